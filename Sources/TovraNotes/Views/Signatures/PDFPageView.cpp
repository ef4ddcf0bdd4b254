#include "TovraNotes/Views/Signatures/PDFPageView.h"

#include "TovraPlatform/Continuation.h"
#include "TovraPlatform/SerialQueue.h"

#include <QtGui/QPainter>
#include <QtWidgets/QScrollBar>

#include <algorithm>
#include <cmath>

namespace tovra {

namespace {

constexpr int signPDFMargin = 12; // around the column of pages and between pages

} // namespace

PDFPageView::PDFPageView(std::shared_ptr<PDFPageSource> source, std::vector<QSizeF> sizes, QWidget *parent)
    : QAbstractScrollArea(parent)
    , m_source(std::move(source))
    , m_sizes(std::move(sizes))
{
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setAutoFillBackground(true);
    QPalette p = viewport()->palette();
    p.setColor(viewport()->backgroundRole(), QColor(0x8e, 0x8e, 0x93)); // the desk under the pages
    viewport()->setPalette(p);
    verticalScrollBar()->setSingleStep(24);
    relayout();
}

double PDFPageView::scale() const
{
    double widest = 1;
    for (const QSizeF &size : m_sizes)
        widest = std::max(widest, size.width());
    const int width = viewport()->width() - 2 * signPDFMargin;
    return std::max(0.05, double(width) / widest);
}

void PDFPageView::relayout()
{
    const double s = scale();
    m_tops.clear();
    double y = signPDFMargin;
    for (const QSizeF &size : m_sizes) {
        m_tops.push_back(y);
        y += size.height() * s + signPDFMargin;
    }
    verticalScrollBar()->setPageStep(viewport()->height());
    verticalScrollBar()->setRange(0, std::max(0, int(std::ceil(y)) - viewport()->height()));
    m_painted.clear();
    viewport()->update();
    emit geometryChanged();
}

QRectF PDFPageView::pageFrame(int page) const
{
    if (page < 0 || page >= pageCount() || std::size_t(page) >= m_tops.size())
        return {};
    const double s = scale();
    const QSizeF size = m_sizes[std::size_t(page)] * s;
    const double x = (viewport()->width() - size.width()) / 2;
    return QRectF(x, m_tops[std::size_t(page)] - verticalScrollBar()->value(), size.width(), size.height());
}

std::optional<int> PDFPageView::pageAt(QPointF point, bool nearest) const
{
    std::optional<int> best;
    double bestDistance = 0;
    for (int i = 0; i < pageCount(); ++i) {
        const QRectF frame = pageFrame(i);
        if (frame.contains(point))
            return i;
        const double dx = std::max({frame.left() - point.x(), 0.0, point.x() - frame.right()});
        const double dy = std::max({frame.top() - point.y(), 0.0, point.y() - frame.bottom()});
        const double distance = dx * dx + dy * dy;
        if (nearest && (!best || distance < bestDistance)) {
            best = i;
            bestDistance = distance;
        }
    }
    return best;
}

QRectF PDFPageView::viewRect(int page, const QRectF &shown) const
{
    const QRectF frame = pageFrame(page);
    const double s = scale();
    return QRectF(frame.left() + shown.x() * s, frame.bottom() - (shown.y() + shown.height()) * s, shown.width() * s,
                  shown.height() * s);
}

QPointF PDFPageView::shownPoint(int page, QPointF point) const
{
    const QRectF frame = pageFrame(page);
    const double s = scale();
    return QPointF((point.x() - frame.left()) / s, (frame.bottom() - point.y()) / s);
}

void PDFPageView::goTo(int page, const QRectF &shown)
{
    const QRectF rect = viewRect(page, shown);
    if (rect.isNull())
        return;
    QScrollBar *bar = verticalScrollBar();
    if (rect.top() < 0)
        bar->setValue(bar->value() + int(std::floor(rect.top())));
    else if (rect.bottom() > viewport()->height())
        bar->setValue(bar->value() + int(std::ceil(std::min(rect.bottom() - viewport()->height(), rect.top()))));
}

std::optional<std::pair<int, QPointF>> PDFPageView::visibleCenter() const
{
    const std::optional<int> page = pageAt(QRectF(viewport()->rect()).center(), true);
    if (!page)
        return std::nullopt;
    const QSizeF size = m_sizes[std::size_t(*page)];
    const QPointF a = shownPoint(*page, QPointF(0, viewport()->height()));
    const QPointF b = shownPoint(*page, QPointF(viewport()->width(), 0));
    const QRectF visible = QRectF(QPointF(a.x(), a.y()), QPointF(b.x(), b.y())).normalized() &
                           QRectF(0, 0, size.width(), size.height());
    if (visible.width() > 1 && visible.height() > 1)
        return std::pair{*page, visible.center()};
    return std::pair{*page, QPointF(size.width() * 0.5, size.height() * 0.5)};
}

void PDFPageView::request(int page, int pixelWidth)
{
    if (!m_source || m_pending.contains(page))
        return;
    m_pending.insert(page);
    const QSizeF size = m_sizes[std::size_t(page)];
    const int longSide = int(std::lround(pixelWidth * std::max(1.0, size.height() / std::max(size.width(), 1.0))));
    whenFinished(this, SharedPool::async([source = m_source, page, longSide] { return source->render(page, longSide); }),
                 [this, page](QFuture<std::optional<QImage>> done) {
                     m_pending.remove(page);
                     QImage picture;
                     if (!done.isCanceled() && resultOf(done))
                         picture = *resultOf(done);
                     // A picture that didn't come is kept as blank paper rather than asked again.
                     if (picture.isNull()) {
                         const QRectF frame = pageFrame(page);
                         picture = QImage(std::max(1, int(frame.width())), std::max(1, int(frame.height())),
                                          QImage::Format_RGB32);
                         picture.fill(Qt::white);
                         picture.setText(QStringLiteral("blank"), QStringLiteral("1"));
                     }
                     m_pictures[page] = picture;
                     viewport()->update();
                 });
}

int PDFPageView::wantedWidth(const QRectF &frame) const
{
    return std::max(1, int(std::lround(frame.width() * devicePixelRatioF())));
}

bool PDFPageView::hasPicture(int page, int wanted) const
{
    const auto it = m_pictures.find(page);
    return it != m_pictures.end() &&
           (std::abs(it->second.width() - wanted) <= 1 || it->second.text(QStringLiteral("blank")) == u"1");
}

void PDFPageView::requestVisible()
{
    const QRectF visible = viewport()->rect();
    for (int i = 0; i < pageCount(); ++i) {
        const QRectF frame = pageFrame(i);
        const int wanted = wantedWidth(frame);
        if (frame.intersects(visible) && !hasPicture(i, wanted))
            request(i, wanted);
    }
}

void PDFPageView::paintEvent(QPaintEvent *)
{
    QPainter painter(viewport());
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF visible = viewport()->rect();
    for (int i = 0; i < pageCount(); ++i) {
        const QRectF frame = pageFrame(i);
        if (!frame.intersects(visible))
            continue;
        // The shadow shows only right of and below the page.
        const QColor shadow(0, 0, 0, 40);
        painter.fillRect(QRectF(frame.right(), frame.top() + 2, 1, frame.height()), shadow);
        painter.fillRect(QRectF(frame.left() + 1, frame.bottom(), frame.width(), 2), shadow);
        const int wanted = wantedWidth(frame);
        const auto it = m_pictures.find(i);
        if (it == m_pictures.end()) {
            painter.fillRect(frame, Qt::white);
            request(i, wanted);
            continue;
        }
        // A picture made for this very size goes on whole pixels, unscaled; any other is
        // stretched over the paper until its own size comes.
        painter.fillRect(frame, Qt::white);
        const QImage &picture = it->second;
        if (devicePixelRatioF() == 1 && std::abs(picture.width() - frame.width()) <= 1 &&
            std::abs(picture.height() - frame.height()) <= 1)
            painter.drawImage(QPointF(std::round(frame.x()), std::round(frame.y())), picture);
        else
            painter.drawImage(frame, picture);
        if (hasPicture(i, wanted)) {
            if (!m_painted.contains(i)) {
                m_painted.insert(i);
                emit pagePainted(i);
            }
            continue;
        }
        request(i, wanted);
    }
}

void PDFPageView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    relayout();
    if (isVisible())
        requestVisible();
}

// The first pictures are asked for as the pages show, not a paint later.
void PDFPageView::showEvent(QShowEvent *event)
{
    QAbstractScrollArea::showEvent(event);
    requestVisible();
}

void PDFPageView::scrollContentsBy(int, int)
{
    viewport()->update();
    emit geometryChanged();
}

} // namespace tovra
