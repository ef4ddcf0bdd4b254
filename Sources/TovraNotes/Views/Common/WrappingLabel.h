// A plain-text label that wraps between words and, where one word is wider than the label,
// inside it: a title without spaces takes more lines instead of running past the edge. QLabel's
// own wrapping only breaks between words. Main thread only.
#pragma once

#include <QtWidgets/QLabel>

class QTextLayout;

namespace tovra {

class WrappingLabel : public QLabel {
public:
    explicit WrappingLabel(QWidget *parent = nullptr);

    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    // As narrow as its margins and a letter, one line high: the label never widens its column.
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // Lays the text out in lines `width` wide from the top; returns the height they take.
    int layOut(QTextLayout &layout, int width) const;
    int horizontalMargins() const;
    int verticalMargins() const;
};

} // namespace tovra
