// The small colour bar that stands for a calendar: 4 px wide, rounded by 2 px, in the
// calendar's "#RRGGBB" colour or the accent colour. The height is the layout's. Main thread.
#pragma once

#include <QtGui/QColor>
#include <QtWidgets/QWidget>

#include <optional>

namespace tovra {

class CalendarSwatch : public QWidget {
    Q_OBJECT
public:
    explicit CalendarSwatch(std::optional<QString> color, QWidget *parent = nullptr);

    void setColor(std::optional<QString> color);
    QColor fill() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::optional<QString> m_color;
};

} // namespace tovra
