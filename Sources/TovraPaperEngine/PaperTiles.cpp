/*
 * Turns a visible part of a page into tile keys, renders the tiles that are not cached and keeps
 * them in a map with a running byte total. A render works outside the lock and carries the epoch
 * it started from; invalidate() and removeAll() raise the epoch, so store() drops a picture that a
 * change has overtaken. Tiles crowded with objects are split into bands shared between the calling
 * thread and the pool. The layout at the end is independent of the cache: it stacks page frames in
 * canvas units and answers which pages a rectangle meets.
 */
#include "TovraPaperEngine/PaperTiles.h"

#include "TovraPaperEngine/PaperPageLayer.h"
#include "TovraPaperGeometry/PaperHit.h"

#include <QtCore/QThreadPool>
#include <QtGui/QPainter>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <ostream>

namespace tovra {

namespace {

// A tile meeting this many objects is drawn in bands at once: one tile can hold most of a
// page's ink, which one core would otherwise draw alone while the others wait.
constexpr int bandedObjects = 48;
// Bands split the rows by integer division: 1023 rows give edges at 0, 255, 511, 767 and 1023,
// with no gap or overlap.
constexpr int bandCount = 4;

// The unit added on each side also lets a perfectly flat line count, since a rectangle without
// height intersects nothing. Objects without bounds are not counted.
int objectsMeeting(const PaperPage &page, const QRectF &rect, const PaperGeometryContext &geometry)
{
    int count = 0;
    for (const PaperObject &object : page.objects)
        if (const auto b = PaperMath::bounds(PaperHit::corners(object, geometry));
            b && QRectF(b->x, b->y, b->w, b->h).adjusted(-1, -1, 1, 1).intersects(rect))
            ++count;
    return count;
}

// Rows `from` to `to` of the n × n picture of the page square `rect` whose pixels start at
// `pixels`, drawn into those rows alone: the same picture the whole render draws there.
void drawRows(const PaperRenderer &renderer, const PaperPage &page, const QRectF &rect, uchar *pixels,
              qsizetype bytesPerLine, int n, int from, int to)
{
    // Wraps the tile's own memory without copying it, so the painter writes straight into the
    // caller's image.
    QImage rows(pixels + qsizetype(from) * bytesPerLine, n, to - from, bytesPerLine,
                QImage::Format_ARGB32_Premultiplied);
    const double s = rect.width();
    QPainter painter(&rows);
    painter.setRenderHint(QPainter::Antialiasing, true);
    // The last call applies first to a point. With s = 256, n = 1024, a tile top of 256 and from =
    // 256, page y 320 becomes 64, then 256 pixels, then row 0 of this band.
    painter.translate(0, -from);
    painter.scale(n / s, n / s);
    painter.translate(-rect.left(), -rect.top());
    // The rows' own edges clip; the page square beyond them by a pixel is only culled.
    const double pixel = s / n;
    renderer.draw(page, painter,
                  QRectF(rect.left(), rect.top() + (from - 1) * pixel, s, (to - from + 2) * pixel).intersected(rect));
}

// Draws the bands of one tile: each band is claimed by whoever reaches it first, the tile pool's
// threads or the caller, which waits for the bands the pool took. The caller's page and image
// outlive every band drawn, since it waits for them.
void drawBanded(const PaperRenderer &renderer, const PaperPage &page, const QRectF &rect, QImage &image)
{
    struct Bands {
        std::array<std::atomic<bool>, bandCount> claimed{};
        std::mutex mutex;
        std::condition_variable done;
        int left = bandCount;
    };
    auto bands = std::make_shared<Bands>();
    // Fetched once before any band starts, because bits() may detach the image and so move its
    // pixels.
    uchar *const pixels = image.bits();
    const qsizetype bytesPerLine = image.bytesPerLine();
    const int n = image.height();
    const auto run = [&renderer, &page, &rect, pixels, bytesPerLine, n](Bands &state, int band) {
        // The exchange returns false to one runner per band. A pool task that starts after the
        // tile is finished stops here, before it uses the references to the caller's data; the
        // shared pointer keeps the state itself alive.
        if (state.claimed[std::size_t(band)].exchange(true))
            return;
        drawRows(renderer, page, rect, pixels, bytesPerLine, n, band * n / bandCount, (band + 1) * n / bandCount);
        // Counting under the mutex keeps the last notification from falling between the caller's
        // check and its wait.
        std::lock_guard lock(state.mutex);
        if (--state.left == 0)
            state.done.notify_all();
    };
    for (int band = 1; band < bandCount; ++band)
        PaperPageLayer::queue().start([bands, band, run] { run(*bands, band); });
    // The caller tries every band, the offered ones included, so the tile gets finished even when
    // no pool thread is free, as when this call itself runs on one.
    for (int band = 0; band < bandCount; ++band)
        run(*bands, band);
    std::unique_lock lock(bands->mutex);
    bands->done.wait(lock, [&] { return bands->left == 0; });
}

} // namespace

void PrintTo(const PaperTileKey &key, std::ostream *os)
{
    *os << key.page.toStdString() << "@" << key.level << "[" << key.column << "," << key.row << "]";
}

PaperTiles::PaperTiles(PaperRenderer renderer, double screenScale, qint64 budget)
    : m_renderer(std::move(renderer)), m_screenScale(screenScale), m_budget(budget)
{
}

int PaperTiles::level(double zoom)
{
    // Rounds up so that a tile is shrunk rather than enlarged up to zoom 4: 1.5 gives level 1,
    // drawn at 2, and 0.3 gives level -1, drawn at 0.5. Zooms under 0.25, zero and negative ones
    // included, skip the logarithm and take level -2.
    const int l = zoom >= 0.25 ? int(std::ceil(std::log2(std::min(zoom, 4.0)))) : -2;
    return std::clamp(l, -2, 2);
}

std::vector<PaperTileKey> PaperTiles::keys(const PaperPage &page, const QRectF &rect, double zoom)
{
    const int l = level(zoom);
    const double s = 512.0 / std::pow(2.0, l);
    const QRectF r = rect.intersected(QRectF(0, 0, page.width, page.height));
    if (r.isNull() || r.isEmpty())
        return {};
    // The small step back keeps out a tile that the rectangle merely touches: at level 0, x from
    // 500 to 1024 gives columns 0 and 1, not 2.
    const int firstColumn = int(std::floor(r.left() / s)), lastColumn = int(std::floor((r.right() - 0.001) / s));
    const int firstRow = int(std::floor(r.top() / s)), lastRow = int(std::floor((r.bottom() - 0.001) / s));
    std::vector<PaperTileKey> keys;
    for (int row = firstRow; row <= lastRow; ++row)
        for (int column = firstColumn; column <= lastColumn; ++column)
            keys.push_back({page.id, l, column, row});
    return keys;
}

int PaperTiles::pixelSize() const { return int(std::round(tileSize * m_screenScale)); }

std::optional<QImage> PaperTiles::cached(const PaperTileKey &key)
{
    std::lock_guard lock(m_mutex);
    const auto it = m_tiles.find(key);
    if (it == m_tiles.end())
        return std::nullopt;
    it->second.used = ++m_clock;
    return it->second.image;
}

int PaperTiles::currentEpoch() const
{
    std::lock_guard lock(m_mutex);
    return m_epoch;
}

std::optional<QImage> PaperTiles::tile(const PaperTileKey &key, const PaperPage &page)
{
    // The epoch is read only now, so the page must still be current at this call; a copy taken
    // earlier needs the epoch taken along with it.
    return tile(key, page, currentEpoch());
}

std::optional<QImage> PaperTiles::tile(const PaperTileKey &key, const PaperPage &page, int epoch)
{
    if (auto image = cached(key))
        return image;
    // Asked before drawing: a chunk that arrives midway may be absent from part of the picture, so
    // such a tile is returned but not stored.
    const bool incomplete = !m_renderer.cache()->unloadedChunks(page).isEmpty();
    const int n = pixelSize();
    QImage image(n, n, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return std::nullopt;
    // A tile inside the page is covered whole by the page's opaque background.
    if (!QRectF(0, 0, page.width, page.height).contains(key.rect()))
        image.fill(Qt::transparent);
    if (n >= bandCount && objectsMeeting(page, key.rect(), m_renderer.cache()->geometryContext()) >= bandedObjects) {
        drawBanded(m_renderer, page, key.rect(), image);
    } else {
        const QRectF rect = key.rect();
        const double s = rect.width();
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.scale(n / s, n / s);
        painter.translate(-rect.left(), -rect.top());
        m_renderer.draw(page, painter, rect);
    }
    {
        std::lock_guard lock(m_mutex);
        ++m_rendered;
    }
    if (!incomplete)
        store(key, image, epoch);
    return image;
}

void PaperTiles::store(const PaperTileKey &key, const QImage &image, int epoch)
{
    std::lock_guard lock(m_mutex);
    // One epoch serves all pages, so a change elsewhere also discards this picture; it is then
    // rendered again on the next request.
    if (epoch != m_epoch)
        return;
    ++m_clock;
    // At screen scale 2 a tile is 1024 by 1024 at four bytes a pixel, 4194304 bytes, so a budget
    // of 100663296 holds 24 of them.
    const qint64 cost = qint64(image.bytesPerLine()) * image.height();
    if (const auto it = m_tiles.find(key); it != m_tiles.end())
        m_bytes -= it->second.cost;
    m_tiles[key] = Entry{image, cost, m_clock};
    m_bytes += cost;
    if (m_bytes <= m_budget)
        return;
    // The keys are copied out, so erasing from the map does not disturb the loop.
    std::vector<std::pair<std::uint64_t, PaperTileKey>> byUse;
    for (const auto &[k, entry] : m_tiles)
        byUse.emplace_back(entry.used, k);
    std::stable_sort(byUse.begin(), byUse.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    for (const auto &[used, k] : byUse) {
        if (m_bytes <= m_budget)
            break;
        // The new tile stays even if it exceeds the budget by itself.
        if (k == key)
            continue;
        m_bytes -= m_tiles[k].cost;
        m_tiles.erase(k);
    }
}

std::vector<PaperTileKey> PaperTiles::invalidate(const PaperDamage &damage)
{
    std::lock_guard lock(m_mutex);
    // Raised even when no cached tile is hit, because a render under way may still show the old
    // content.
    ++m_epoch;
    std::vector<PaperTileKey> removed;
    for (auto it = m_tiles.begin(); it != m_tiles.end();) {
        if (damage.touches(it->first.page, it->first.rect().adjusted(-1, -1, 1, 1))) {
            m_bytes -= it->second.cost;
            removed.push_back(it->first);
            it = m_tiles.erase(it);
        } else {
            ++it;
        }
    }
    return removed;
}

// The epoch stays as it is: the dropped tiles are unwanted, not outdated, so a render under way
// may still be stored.
void PaperTiles::retain(const QSet<QString> &pages, std::optional<int> level)
{
    std::lock_guard lock(m_mutex);
    for (auto it = m_tiles.begin(); it != m_tiles.end();) {
        if (!pages.contains(it->first.page) || (level && it->first.level != *level)) {
            m_bytes -= it->second.cost;
            it = m_tiles.erase(it);
        } else {
            ++it;
        }
    }
}

void PaperTiles::removeAll()
{
    std::lock_guard lock(m_mutex);
    ++m_epoch;
    m_tiles.clear();
    m_bytes = 0;
}

int PaperTiles::renderCount() const
{
    std::lock_guard lock(m_mutex);
    return m_rendered;
}

int PaperTiles::cachedCount() const
{
    std::lock_guard lock(m_mutex);
    return int(m_tiles.size());
}

qint64 PaperTiles::cachedBytes() const
{
    std::lock_guard lock(m_mutex);
    return m_bytes;
}

PaperLayout::PaperLayout(const std::vector<PaperPage> &pages, double gap)
{
    double widest = 0;
    for (const PaperPage &p : pages)
        widest = std::max(widest, p.width);
    // With gap 24, pages of 600 by 800 and 400 by 500 get frames at (24, 24) and (124, 848), and
    // the size is 648 by 1372. No pages give 48 by 24.
    double y = gap;
    for (const PaperPage &p : pages) {
        frames.emplace_back(gap + (widest - p.width) / 2, y, p.width, p.height);
        pageIDs.push_back(p.id);
        y += p.height + gap;
    }
    size = QSizeF(widest + 2 * gap, y);
}

double PaperLayout::clampZoom(double zoom) { return std::min(std::max(zoom, minZoom), maxZoom); }

double PaperLayout::fitWidthZoom(double width) const { return clampZoom(width / std::max(size.width(), 1.0)); }

// Fits the widest page with its own inset instead of the layout's gaps: a width of 1248, an inset
// of 24 and a page of 600 give zoom 2.
double PaperLayout::fitWidthZoom(double width, double inset) const
{
    return clampZoom((width - 2 * inset) / std::max(widestPage(), 1.0));
}

double PaperLayout::widestPage() const
{
    double widest = 0;
    for (const QRectF &f : frames)
        widest = std::max(widest, f.width());
    return widest;
}

PaperLayout::Range PaperLayout::visible(const QRectF &rect) const
{
    int first = -1, last = -1;
    for (int i = 0; i < int(frames.size()); ++i) {
        if (!frames[std::size_t(i)].intersects(rect))
            continue;
        if (first < 0)
            first = i;
        last = i;
    }
    // A rectangle that lies in a gap or off the column meets no frame and gives the empty range.
    return first < 0 ? Range{0, 0} : Range{first, last + 1};
}

PaperLayout::Range PaperLayout::workingSet(const QRectF &rect) const
{
    const Range v = visible(rect);
    // Widening an empty range would wrongly turn {0, 0} into {0, 1}; a range {2, 4} of ten pages
    // becomes {1, 5}.
    if (v.isEmpty())
        return v;
    return {std::max(v.first - 1, 0), std::min(v.last + 1, int(frames.size()))};
}

} // namespace tovra
