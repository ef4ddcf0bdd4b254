// One line of items that never wraps: as wide as the items where there is room, else scrolled
// sideways without a scroll bar (the wheel, or the focus moving to an item), so the items never
// widen what holds them. A chevron in room of its own marks each edge past which items hide.
// Main thread.
#pragma once

#include <QtWidgets/QScrollArea>

namespace tovra {

class SideScrollStrip : public QScrollArea {
public:
    // The edge marks are named `marks` + "HiddenBefore" and + "HiddenAfter"; the strip is never
    // narrower than `leastChars` average characters, unless its items are.
    SideScrollStrip(const QString &marks, int leastChars, QWidget *parent);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    std::pair<bool, bool> marksWanted() const;
    int markWidth() const;
    QMargins wantedRoom() const;
    void placeMarks();

    QWidget *m_before; // owned by the strip
    QWidget *m_after;  // owned by the strip
    int m_leastChars;
    bool m_makingRoom = false;
};

} // namespace tovra
