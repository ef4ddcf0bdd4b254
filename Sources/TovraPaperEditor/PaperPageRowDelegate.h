// Draws the page sidebar's rows: the page's picture in its paper colour with a bookmark mark,
// then the page number and label in the caption font; the row without a page is the dashed
// tile that adds one. The rows carry what is drawn in the roles below, so the list needs no
// document of its own. Main thread only.
#pragma once

#include <QtWidgets/QStyledItemDelegate>

namespace tovra {

class PaperPageRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    enum Role {
        pageIDRole = Qt::UserRole,      // QString; empty on the add tile
        thumbnailKeyRole,               // QString
        numberRole,                     // int, the page's place among all pages plus one
        labelRole,                      // QString, empty when the page has none
        bookmarkRole,                   // bool
        tintRole,                       // QColor, the paper colour
        aspectRole,                     // double, width over height
        thumbnailRole,                  // QImage, absent until it has arrived
        loadingRole,                    // bool, the page's objects are still being read
    };
    static constexpr int padding = 4;     // above and below a row, between its parts
    static constexpr int tileHeight = 60; // the add tile

    using QStyledItemDelegate::QStyledItemDelegate;
    // Rows are this wide whether or not the list shows its scroll bar, so their heights never
    // wait for the list's layout.
    void setRowWidth(int width) { m_rowWidth = width; }
    int rowWidth() const { return m_rowWidth; }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // Where the parts of a row go, for a row of the given width; the thumbnail's height follows
    // the page's proportions, never the picture.
    struct Layout {
        QRectF thumbnail;
        QRectF bookmark;
        QRectF caption;
        int height = 0;
    };
    static Layout layout(int width, double aspect, const QFont &caption);
    static QFont captionFont(const QFont &base);

private:
    int m_rowWidth = 184;
};

} // namespace tovra
