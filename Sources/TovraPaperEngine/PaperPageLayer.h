// The on-screen picture of one paper page, kept as headless bookkeeping the canvas paints:
// one tile per visible square (its image, level, frame and source rectangle), the renders
// still outstanding with the generation they were asked at, and the previous level's tiles
// kept until the new level is complete. Uncached tiles render on the process's tile pool and
// come back to the main thread; late or superseded results are dropped. Also a small recorder
// of ink latency samples. Main thread only.
#pragma once

#include "TovraPaperEngine/PaperTiles.h"

#include <QtCore/QObject>

#include <deque>
#include <memory>

class QThreadPool;

namespace tovra {

class PaperPageLayer : public QObject {
    Q_OBJECT
public:
    struct Tile {
        PaperTileKey key;
        // Page points: the tile's square cut to the page.
        QRectF frame;
        // The part of the image to show, in unit coordinates with y up (edge tiles show their
        // top-left part).
        QRectF contentsRect;
        int z = 0; // finer levels above coarser ones
        std::optional<QImage> image;
    };

    PaperPageLayer(PaperPage page, std::shared_ptr<PaperTiles> tiles, QObject *parent = nullptr);
    ~PaperPageLayer() override;

    // `visible` in page points (the canvas widens it by a quarter page each side).
    void show(const QRectF &visible, double zoom);
    void update(const PaperPage &page, const PaperDamage &damage);
    void clear();

    const PaperPage &page() const { return m_page; }
    QRectF bounds() const { return QRectF(0, 0, m_page.width, m_page.height); }
    QColor background() const;
    // In paint order: coarser levels first.
    std::vector<const Tile *> tiles() const;
    const Tile *tile(const PaperTileKey &key) const;
    int pendingCount() const { return int(m_pending.size()); }
    int generation() const { return m_generation; }
    std::optional<int> shownLevel() const { return m_shownLevel; }
    // Requests sent to the tile pool since creation.
    int requestCount() const { return m_requests; }

    // The one pool of the whole program that renders tiles.
    static QThreadPool &queue();

signals:
    // A tile's image arrived or tiles went away: the canvas repaints.
    void changed();

private:
    void request(const PaperTileKey &key);
    void dropOtherLevels(int level);

    PaperPage m_page;
    std::shared_ptr<PaperTiles> m_tiles;
    // The layer's renders on the pool: the layer waits for the one running when it goes, so
    // none outlives it (or the application it draws with).
    struct Renders;
    std::shared_ptr<Renders> m_renders;
    std::unordered_map<PaperTileKey, Tile, PaperTileKeyHash> m_tileLayers;
    std::unordered_map<PaperTileKey, int, PaperTileKeyHash> m_pending;
    int m_generation = 0;
    std::optional<int> m_shownLevel;
    int m_requests = 0;
};

// Latency samples in seconds, with percentiles and a one-line summary.
class InkLatencyMeter {
public:
    explicit InkLatencyMeter(int limit = 20000) : m_limit(limit) {}
    // Only finite samples from 0 up to but not including 1 second.
    void record(double seconds);
    void reset() { m_samples.clear(); }
    int count() const { return int(m_samples.size()); }
    std::optional<double> percentile(double p) const;
    std::optional<double> median() const { return percentile(0.5); }
    std::optional<double> p95() const { return percentile(0.95); }
    QString summary() const;

private:
    std::deque<double> m_samples;
    int m_limit;
};

} // namespace tovra
