// The pages of a PDF being signed, in one continuous column fitted to the width.
#pragma once

#include "TovraNotes/Services/PDFSigningSession.h"

#include <QtCore/QSet>
#include <QtWidgets/QAbstractScrollArea>

#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace tovra {

// Pages of a PDF fitted to the width, one under the other; pictures are drawn on the shared
// pool at the current scale and kept per page and width. Coordinates on a page are shown page
// points (lower-left origin, y upwards); view coordinates are the viewport's.
class PDFPageView : public QAbstractScrollArea {
    Q_OBJECT
public:
    // `sizes`: each page's shown size in points.
    PDFPageView(std::shared_ptr<PDFPageSource> source, std::vector<QSizeF> sizes, QWidget *parent = nullptr);

    int pageCount() const { return int(m_sizes.size()); }
    double scale() const;
    // The page under a viewport point; with `nearest`, the closest page when it is between pages.
    std::optional<int> pageAt(QPointF viewPoint, bool nearest) const;
    QRectF viewRect(int page, const QRectF &shownRect) const;
    QPointF shownPoint(int page, QPointF viewPoint) const;
    // Scrolls so that the rectangle on the page is in view.
    void goTo(int page, const QRectF &shownRect);
    // The middle of the visible part of the page at the viewport's centre (or the page's middle
    // when no more than a point of it shows).
    std::optional<std::pair<int, QPointF>> visibleCenter() const;
    // Pages whose pictures at the current scale have been painted.
    const QSet<int> &paintedPages() const { return m_painted; }

signals:
    void geometryChanged(); // scrolled or rescaled: what lies above the pages follows
    void pagePainted(int page);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    QRectF pageFrame(int page) const; // in viewport coordinates
    void relayout();
    void request(int page, int pixelWidth);
    void requestVisible();
    int wantedWidth(const QRectF &frame) const;
    bool hasPicture(int page, int wanted) const; // one made for this size (or blank paper)

    std::shared_ptr<PDFPageSource> m_source;
    std::vector<QSizeF> m_sizes;
    std::vector<double> m_tops; // page tops in document pixels at the current scale
    std::map<int, QImage> m_pictures;
    QSet<int> m_pending;
    QSet<int> m_painted;
};

} // namespace tovra
