// A layout that places its items left to right in lines wrapping at the available width, each
// item centred vertically in its line: the process editor's chips, the paper tool bar, the
// paper tool's row of controls and the note header's row. Main thread only, as every layout.
#pragma once

#include <QtWidgets/QLayout>

#include <climits>
#include <vector>

namespace tovra {

class FlowLayout : public QLayout {
public:
    struct Entry {
        int index = 0;
        QSize size;
    };
    using Line = std::vector<Entry>;

    FlowLayout(int spacing, int lineSpacing, QWidget *parent = nullptr);
    ~FlowLayout() override;

    // The items from `index` on keep to the right end of the line they are on, at least `gap`
    // further from the item before them than the spacing.
    void setTrailingFrom(int index, int gap);
    // Items keep their width, wrapping onto a line of their own rather than narrowing, except
    // those that wrap their text; the layout is at least as wide as the widest of them. Without
    // it an item wider than the line is narrowed to it.
    void setKeepsItemsWhole(bool keeps);
    // The item at `index` takes what its line leaves beside the trailing items, down to its
    // minimum width before it wraps and up to its size hint (a field whose contents scroll).
    void setNarrowing(int index);
    // A layout as one item: it moves to the next line as a whole.
    void addLayout(QLayout *layout);

    // The lines of items at a width inside the margins; an unbounded width is INT_MAX. A hidden
    // widget takes no place.
    std::vector<Line> lines(int width) const;
    // Width: the offered width, or the widest line when `width` is unbounded; margins included.
    QSize sizeThatFits(int width) const;

    void addItem(QLayoutItem *item) override;
    int count() const override;
    QLayoutItem *itemAt(int index) const override;
    QLayoutItem *takeAt(int index) override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    void setGeometry(const QRect &rect) override;
    Qt::Orientations expandingDirections() const override { return {}; }

private:
    std::vector<QLayoutItem *> m_items;
    int m_spacing;
    int m_lineSpacing;
    int m_trailingFrom = INT_MAX;
    int m_trailingGap = 0;
    bool m_keepsItemsWhole = false;
    int m_narrowing = -1;
};

} // namespace tovra
