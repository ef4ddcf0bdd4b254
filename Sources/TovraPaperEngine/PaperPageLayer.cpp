/*
 * Keeps the set of tiles that makes up one page on screen and fetches their images. show() adds
 * and removes tiles for the visible area, and update() asks again for the ones an edit touched;
 * both go through request(), which takes the image from the tile cache or starts a render on the
 * pool. A finished render is posted back to the main thread and accepted only if its tile and its
 * pending stamp still match. Once nothing is pending at the shown level, the other levels' tiles
 * go. The latency meter at the end is independent of this.
 */
#include "TovraPaperEngine/PaperPageLayer.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QPointer>
#include <QtCore/QThreadPool>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <mutex>

namespace tovra {

QThreadPool &PaperPageLayer::queue()
{
    // The pool is created on first use and never deleted, so no static destructor has to join its
    // threads at exit.
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool;
        p->setObjectName(QStringLiteral("app.tovranotes.paper.tiles"));
        return p;
    }();
    return *pool;
}

// Shared by the layer and its pool jobs through a shared_ptr, so a job that starts after the layer
// has gone can still lock the mutex and read `gone`. The mutex guards the other fields.
struct PaperPageLayer::Renders {
    std::mutex mutex;
    std::condition_variable idle;
    int running = 0;
    bool gone = false;
};

PaperPageLayer::PaperPageLayer(PaperPage page, std::shared_ptr<PaperTiles> tiles, QObject *parent)
    : QObject(parent), m_page(std::move(page)), m_tiles(std::move(tiles)), m_renders(std::make_shared<Renders>())
{
}

PaperPageLayer::~PaperPageLayer()
{
    // Renders not yet started see `gone` and draw nothing; a running one is waited for.
    std::unique_lock lock(m_renders->mutex);
    m_renders->gone = true;
    // Waiting releases the mutex, which lets a worker finish and lower `running`. Workers only
    // queue their answer to the main thread, so that post can't deadlock with this wait.
    m_renders->idle.wait(lock, [this] { return m_renders->running == 0; });
}

QColor PaperPageLayer::background() const { return PaperPalette::tint(m_page.tint); }

// The map has no order of its own, hence the sort by z, row and column. The pointers lead into the
// map and hold only until their tile is removed.
std::vector<const PaperPageLayer::Tile *> PaperPageLayer::tiles() const
{
    std::vector<const Tile *> list;
    for (const auto &[key, tile] : m_tileLayers)
        list.push_back(&tile);
    std::sort(list.begin(), list.end(), [](const Tile *a, const Tile *b) {
        return std::tie(a->z, a->key.row, a->key.column) < std::tie(b->z, b->key.row, b->key.column);
    });
    return list;
}

const PaperPageLayer::Tile *PaperPageLayer::tile(const PaperTileKey &key) const
{
    const auto it = m_tileLayers.find(key);
    return it == m_tileLayers.end() ? nullptr : &it->second;
}

void PaperPageLayer::show(const QRectF &visible, double zoom)
{
    const std::vector<PaperTileKey> keys = PaperTiles::keys(m_page, visible, zoom);
    const int level = PaperTiles::level(zoom);
    std::unordered_map<PaperTileKey, bool, PaperTileKeyHash> wanted;
    for (const PaperTileKey &key : keys)
        wanted[key] = true;
    for (const PaperTileKey &key : keys) {
        if (m_tileLayers.count(key))
            continue;
        Tile tile;
        tile.key = key;
        tile.frame = key.rect().intersected(bounds());
        const double side = key.rect().width();
        if (!tile.frame.isNull() && side > 0) {
            const double hf = tile.frame.height() / side, wf = tile.frame.width() / side;
            // A square 256 wide cut to 64 high by the page's bottom edge gives hf = 0.25, so the
            // rectangle starts at y = 0.75: the top quarter, with y up.
            tile.contentsRect = QRectF(0, 1 - hf, wf, hf);
        } else {
            tile.contentsRect = QRectF(0, 0, 1, 1);
        }
        tile.z = level + 10;
        // The tile must be in the map before request(), which on a cache hit writes the image
        // straight into it.
        m_tileLayers.emplace(key, std::move(tile));
        request(key);
    }
    bool removed = false;
    for (auto it = m_tileLayers.begin(); it != m_tileLayers.end();) {
        if (!wanted.count(it->first) && it->first.level == level) {
            // A tile no longer wanted is no longer waited for: its render's answer is dropped.
            m_pending.erase(it->first);
            it = m_tileLayers.erase(it);
            removed = true;
        } else {
            ++it;
        }
    }
    m_shownLevel = level;
    if (removed)
        emit changed();
}

void PaperPageLayer::request(const PaperTileKey &key)
{
    if (auto image = m_tiles->cached(key)) {
        m_tileLayers[key].image = std::move(image);
        emit changed();
        return;
    }
    const int stamp = m_generation;
    // A newer request for the same tile overwrites the stamp, so the answer to a request from an
    // older generation no longer matches and is dropped.
    m_pending[key] = stamp;
    const int epoch = m_tiles->currentEpoch();
    ++m_requests;
    QPointer<PaperPageLayer> self(this);
    std::shared_ptr<PaperTiles> tiles = m_tiles;
    // The worker draws from its own copy, since update() may replace m_page on the main thread
    // meanwhile.
    PaperPage copy = m_page;
    std::shared_ptr<Renders> renders = m_renders;
    queue().start([self, tiles, renders, copy = std::move(copy), key, epoch, stamp] {
        {
            std::lock_guard lock(renders->mutex);
            if (renders->gone)
                return;
            ++renders->running;
        }
        std::optional<QImage> image = tiles->tile(key, copy, epoch);
        {
            std::lock_guard lock(renders->mutex);
            if (--renders->running == 0)
                renders->idle.notify_all();
        }
        QCoreApplication *app = QCoreApplication::instance();
        if (!app)
            return;
        // Posted to the application rather than the layer, which may be gone by now; `self` is
        // tested only on the main thread.
        QMetaObject::invokeMethod(
            app,
            [self, key, stamp, image = std::move(image)]() mutable {
                if (!self)
                    return;
                const auto pending = self->m_pending.find(key);
                const auto layer = self->m_tileLayers.find(key);
                if (pending == self->m_pending.end() || pending->second != stamp || !image
                    || layer == self->m_tileLayers.end())
                    return;
                // Erased before dropOtherLevels(), which would otherwise count this tile as still
                // outstanding.
                self->m_pending.erase(pending);
                layer->second.image = std::move(image);
                self->dropOtherLevels(key.level);
                emit self->changed();
            },
            Qt::QueuedConnection);
    });
}

void PaperPageLayer::dropOtherLevels(int level)
{
    if (!m_shownLevel || *m_shownLevel != level)
        return;
    for (const auto &[key, stamp] : m_pending)
        if (key.level == level)
            return;
    std::erase_if(m_tileLayers, [level](const auto &entry) { return entry.first.level != level; });
    std::erase_if(m_pending, [level](const auto &entry) { return entry.first.level != level; });
}

void PaperPageLayer::update(const PaperPage &page, const PaperDamage &damage)
{
    m_page = page;
    // Raised before the requests below so that they carry the new stamp. Renders under way for
    // untouched tiles keep their old stamp and are still accepted.
    ++m_generation;
    // Collected first because request() can emit changed(), and a slot may alter the map during
    // the loop. A tile keeps its old image until the new one arrives.
    std::vector<PaperTileKey> again;
    for (const auto &[key, tile] : m_tileLayers)
        if (damage.touches(m_page.id, key.rect().adjusted(-1, -1, 1, 1)))
            again.push_back(key);
    for (const PaperTileKey &key : again)
        request(key);
    emit changed();
}

void PaperPageLayer::clear()
{
    m_tileLayers.clear();
    // With no pending entry left, renders still under way are dropped when they report back.
    m_pending.clear();
    emit changed();
}

void InkLatencyMeter::record(double seconds)
{
    if (!std::isfinite(seconds) || seconds < 0 || seconds >= 1)
        return;
    m_samples.push_back(seconds);
    while (int(m_samples.size()) > m_limit)
        m_samples.pop_front();
}

std::optional<double> InkLatencyMeter::percentile(double p) const
{
    if (m_samples.empty())
        return std::nullopt;
    std::vector<double> sorted(m_samples.begin(), m_samples.end());
    std::sort(sorted.begin(), sorted.end());
    // Picks the nearest sample without interpolating. For 10, 20, 30 and 40 ms, p = 0.95 gives
    // 2.85, rounded to index 3 (40 ms); the median gives 1.5, rounded up to index 2 (30 ms).
    const double index = std::round(p * double(sorted.size() - 1));
    const auto at = std::clamp<std::ptrdiff_t>(std::ptrdiff_t(index), 0, std::ptrdiff_t(sorted.size()) - 1);
    return sorted[std::size_t(at)];
}

QString InkLatencyMeter::summary() const
{
    const auto m = median(), p = p95();
    if (!m || !p)
        return QStringLiteral("no samples yet");
    return QString::asprintf("median %.1f ms · p95 %.1f ms · %d samples", *m * 1000, *p * 1000, count());
}

} // namespace tovra
