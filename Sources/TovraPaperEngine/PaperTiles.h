// The tile cache of one open paper: square bitmaps of a page at a level chosen from the zoom,
// rendered on demand, kept within a byte budget (least recently used first out) and dropped
// where a change damaged them; and the one-column layout of pages on the canvas. The cache is
// shared between the main thread and the tile queue; one lock, never held while rendering.
#pragma once

#include "TovraPaperEngine/PaperDamage.h"
#include "TovraPaperEngine/PaperRenderer.h"

#include <QtCore/QSizeF>

#include <cmath>
#include <mutex>
#include <unordered_map>

namespace tovra {

struct PaperTileKey {
    QString page;
    int level = 0;
    int column = 0;
    int row = 0;

    double span() const { return 512.0 / std::pow(2.0, level); }
    double zoom() const { return std::pow(2.0, level); }
    QRectF rect() const { return QRectF(span() * column, span() * row, span(), span()); }
    friend bool operator==(const PaperTileKey &, const PaperTileKey &) = default;
};

void PrintTo(const PaperTileKey &key, std::ostream *os);

struct PaperTileKeyHash {
    std::size_t operator()(const PaperTileKey &k) const noexcept
    {
        return qHash(k.page) ^ (std::size_t(k.level + 2) << 1) ^ (std::size_t(k.column) * 2654435761u)
            ^ (std::size_t(k.row) * 40503u);
    }
};

class PaperTiles {
public:
    static constexpr int tileSize = 512;

    PaperTiles(PaperRenderer renderer, double screenScale, qint64 budget);

    static int level(double zoom);
    // Row by row from the top, left to right.
    static std::vector<PaperTileKey> keys(const PaperPage &page, const QRectF &rect, double zoom);
    // The pixel side of every tile.
    int pixelSize() const;

    std::optional<QImage> cached(const PaperTileKey &key);
    int currentEpoch() const;
    std::optional<QImage> tile(const PaperTileKey &key, const PaperPage &page);
    // Renders when not cached; stores only when nothing was invalidated since `epoch` and the
    // page's chunks were all loaded.
    std::optional<QImage> tile(const PaperTileKey &key, const PaperPage &page, int epoch);
    void store(const PaperTileKey &key, const QImage &image, int epoch);
    std::vector<PaperTileKey> invalidate(const PaperDamage &damage);
    void retain(const QSet<QString> &pages, std::optional<int> level);
    void removeAll();

    int renderCount() const;
    int cachedCount() const;
    qint64 cachedBytes() const;
    const PaperRenderer &renderer() const { return m_renderer; }

private:
    struct Entry {
        QImage image;
        qint64 cost = 0;
        std::uint64_t used = 0;
    };

    PaperRenderer m_renderer;
    double m_screenScale;
    qint64 m_budget;

    mutable std::mutex m_mutex;
    std::unordered_map<PaperTileKey, Entry, PaperTileKeyHash> m_tiles;
    qint64 m_bytes = 0;
    std::uint64_t m_clock = 0;
    int m_rendered = 0;
    int m_epoch = 0;
};

// Pages in one column, centred, with a gap above, between, below and beside them.
struct PaperLayout {
    static constexpr double gap = 24;
    static constexpr double minZoom = 0.25;
    static constexpr double maxZoom = 4;

    std::vector<QRectF> frames;
    std::vector<QString> pageIDs;
    QSizeF size;

    // Indexes from `first` to one before `last`.
    struct Range {
        int first = 0;
        int last = 0;
        bool isEmpty() const { return first >= last; }
        friend bool operator==(const Range &, const Range &) = default;
    };

    explicit PaperLayout(const std::vector<PaperPage> &pages, double gap = PaperLayout::gap);
    static double clampZoom(double zoom);
    double fitWidthZoom(double width) const;
    double fitWidthZoom(double width, double inset) const;
    double widestPage() const;
    Range visible(const QRectF &rect) const;
    // The visible pages and one more on each side.
    Range workingSet(const QRectF &rect) const;

    friend bool operator==(const PaperLayout &, const PaperLayout &) = default;
};

} // namespace tovra
