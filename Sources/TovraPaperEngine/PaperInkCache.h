// The decoded ink of one open paper: stroke points and outlines (with their fill paths) by
// stroke id, the entries of the ink chunks loaded so far (the oldest load dropped past the
// limit), and the chunks found missing. A stroke id always names the same points, so nothing
// is invalidated by edits. One mutex, never held while decoding or reading; any thread.
#pragma once

#include "TovraPaperGeometry/InkOutline.h"
#include "TovraPaperGeometry/PaperHit.h"
#include "TovraPaperEngine/InkChunks.h"

#include <QtCore/QSet>
#include <QtGui/QPainterPath>

#include <deque>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace tovra {

class PaperInkCache : public std::enable_shared_from_this<PaperInkCache> {
public:
    // A stroke's outline with the path that fills it.
    struct Drawn {
        InkOutline outline;
        QPainterPath path;
    };

    PaperInkCache(std::shared_ptr<InkChunkStore> chunks, int chunkLimit = 32,
                  std::function<double(const PaperTextBox &)> textHeight = {});

    std::optional<InkCodec::Points> points(const InkStroke &stroke, const QString &page);
    std::shared_ptr<const Drawn> outline(const InkStroke &stroke, const QString &page);
    // Reads loaded chunks only; holds the cache weakly.
    PaperGeometryContext geometryContext();
    bool isMissing(const InkStroke &stroke) const;
    QSet<QString> unloadedChunks(const PaperPage &page) const;
    QSet<QString> knownMissing(const QSet<QString> &ids) const;
    // Loads the page's unloaded chunks one at a time (a known-missing one only with `retry`);
    // the future holds those still unavailable.
    QFuture<QSet<QString>> load(const PaperPage &page, bool retry);
    // Forgets points and outlines of strokes on other pages; chunks stay.
    void retain(const QSet<QString> &pages);
    // Chunks the limit never drops (those of the pages on screen); past the limit when they
    // alone exceed it.
    void keepChunks(QSet<QString> ids);
    // The chunk ids a page's strokes and shapes' source strokes point into.
    static QSet<QString> chunkIDs(const PaperPage &page);
    void removeAll();

    int decodeCount() const;
    int cachedStrokeCount() const;
    QSet<QString> cachedPages() const;
    int chunkLimit() const { return m_chunkLimit; }

    static QPainterPath path(const InkOutline &outline);

private:
    struct OutlineKey {
        QString stroke;
        QString brush;
        double width;
        std::optional<double> opacity;
        friend bool operator<(const OutlineKey &a, const OutlineKey &b)
        {
            return std::tie(a.stroke, a.brush, a.width, a.opacity) < std::tie(b.stroke, b.brush, b.width, b.opacity);
        }
    };
    std::optional<InkCodec::Points> decode(const InkStroke &stroke) const;
    void received(const QString &id, std::optional<InkChunkStore::Entries> entries);
    void evict(); // under the lock

    std::shared_ptr<InkChunkStore> m_chunks;
    std::function<double(const PaperTextBox &)> m_textHeight;
    int m_chunkLimit;

    mutable std::mutex m_mutex;
    std::unordered_map<QString, InkCodec::Points> m_points;
    std::map<OutlineKey, std::shared_ptr<const Drawn>> m_outlines;
    std::unordered_map<QString, QString> m_pageOf;
    std::unordered_map<QString, InkChunkStore::Entries> m_chunkEntries;
    std::deque<QString> m_chunkOrder;
    QSet<QString> m_kept;
    QSet<QString> m_missing;
    int m_decodes = 0;
};

} // namespace tovra
