// The card an event block shows in the text: a rounded card with the calendar's colour bar,
// the title (struck through when cancelled), the date and time with the calendar's name, a
// status word, a disclosure button, an actions button and, when expanded, the detail lines
// with a "Join Meeting" button for https links. One element for assistive technologies, with
// its own actions. Main thread only.
#pragma once

#include "TovraEditor/EventAttachment.h"

#include <QtWidgets/QWidget>

#include <memory>
#include <vector>

class QLabel;
class QMenu;
class QPushButton;
class QToolButton;

namespace tovra {

class EventCardView final : public QWidget {
    Q_OBJECT
public:
    EventCardView(std::shared_ptr<const EventAttachment> attachment, QWidget *parent = nullptr);
    ~EventCardView() override;

    const EventAttachment &attachment() const { return *m_attachment; }
    // Shows the attachment's content.
    void reload();

    QToolButton &disclosure() { return *m_disclosure; }
    QToolButton &moreButton() { return *m_more; }
    QPushButton &joinButton() { return *m_join; }
    QLabel &titleLabel() { return *m_title; }
    QLabel &timeLabel() { return *m_time; }
    QLabel &statusLabel() { return *m_status; }
    const std::vector<QLabel *> &lineLabels() const { return m_lines; }
    QColor color() const { return m_color; }

    void toggleCollapsed();
    void showMenu();
    void join();

    // The card's own actions for assistive technologies ("Join Meeting", "Show details" or
    // "Hide details", "Linked Notes", "Unlink Event"); `known` when it shows an event.
    QStringList accessibilityActions() const;
    // False when the action can't be done now.
    bool performAccessibilityAction(const QString &name);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void layoutCard();
    bool isDark() const;

    std::shared_ptr<const EventAttachment> m_attachment;
    QToolButton *m_disclosure;
    QLabel *m_title;
    QLabel *m_status;
    QLabel *m_time;
    QToolButton *m_more;
    QPushButton *m_join;
    std::vector<QLabel *> m_lines;
    // The texts shown, elided to the labels' widths at every layout.
    QString m_titleText;
    QString m_timeText;
    std::vector<EventCardLine> m_shownLines;
    QColor m_color;
    bool m_neutral = true;
};

} // namespace tovra
