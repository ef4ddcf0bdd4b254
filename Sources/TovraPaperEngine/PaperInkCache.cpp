/*
 * Keeps three layers of ink ready for drawing: chunk bytes read from the store, points decoded
 * from them or from inline text, and outlines built from the points. load() is what reads the
 * store; points() and outline() work from what is already in memory and return nothing while a
 * stroke's chunk is not loaded. Chunk bytes are limited in number by evict(), while points and
 * outlines stay until retain() or removeAll() drops them. One mutex guards the shared maps and is
 * released during decoding and outline building.
 */
#include "TovraPaperEngine/PaperInkCache.h"

#include "TovraPlatform/AppError.h"
#include "TovraPlatform/Continuation.h"

#include <QtCore/QPromise>

namespace tovra {

PaperInkCache::PaperInkCache(std::shared_ptr<InkChunkStore> chunks, int chunkLimit,
                             std::function<double(const PaperTextBox &)> textHeight)
    : m_chunks(std::move(chunks)), m_textHeight(std::move(textHeight)), m_chunkLimit(chunkLimit)
{
}

std::optional<InkCodec::Points> PaperInkCache::decode(const InkStroke &stroke) const
{
    QByteArray bytes;
    if (const auto *chunk = std::get_if<InkStroke::Chunk>(&stroke.points)) {
        // The bytes are taken out under the lock and decoded after it is released, so an eviction
        // meanwhile does no harm. A chunk of three entries accepts 0 to 2.
        std::lock_guard lock(m_mutex);
        const auto it = m_chunkEntries.find(chunk->resourceID);
        if (it == m_chunkEntries.end() || chunk->entry < 0 || chunk->entry >= std::int64_t(it->second.size()))
            return std::nullopt;
        bytes = it->second[std::size_t(chunk->entry)];
    } else {
        const auto decoded = InkCodec::decodeBase64(std::get<InkStroke::Inline>(stroke.points).text);
        if (!decoded)
            return std::nullopt;
        bytes = *decoded;
    }
    try {
        // Damaged data ends like a chunk that is not loaded: the caller gets no points and cannot
        // tell the cases apart.
        return InkCodec::decode(bytes, stroke.count, stroke.channels);
    } catch (const InkCodec::CodecError &) {
        return std::nullopt;
    }
}

std::optional<InkCodec::Points> PaperInkCache::points(const InkStroke &stroke, const QString &page)
{
    // Without an id there is no key to cache under, so such a stroke is decoded on each call and
    // not counted.
    if (!stroke.id)
        return decode(stroke);
    {
        std::lock_guard lock(m_mutex);
        // The key is the id alone, so a stroke whose points moved from inline text into a chunk
        // still hits.
        if (const auto it = m_points.find(*stroke.id); it != m_points.end())
            return it->second;
    }
    auto decoded = decode(stroke);
    // A failure is not remembered, so the same stroke succeeds on a later call once its chunk has
    // arrived.
    if (!decoded)
        return std::nullopt;
    std::lock_guard lock(m_mutex);
    m_points[*stroke.id] = *decoded;
    m_pageOf[*stroke.id] = page;
    ++m_decodes;
    return decoded;
}

QPainterPath PaperInkCache::path(const InkOutline &outline)
{
    QPainterPath path;
    // With Qt's default odd-even rule, places where polygons of one stroke overlap could turn into
    // holes.
    path.setFillRule(Qt::WindingFill);
    for (const std::vector<double> &polygon : outline.polygons) {
        // Coordinates lie flat as x, y pairs, so fewer than six values make no triangle. The loop
        // below also ignores a last x without its y.
        if (polygon.size() < 6)
            continue;
        path.moveTo(polygon[0], polygon[1]);
        for (std::size_t i = 2; i + 1 < polygon.size(); i += 2)
            path.lineTo(polygon[i], polygon[i + 1]);
        path.closeSubpath();
    }
    return path;
}

std::shared_ptr<const PaperInkCache::Drawn> PaperInkCache::outline(const InkStroke &stroke, const QString &page)
{
    const auto build = [&](const InkCodec::Points &points) {
        auto drawn = std::make_shared<Drawn>();
        drawn->outline = InkOutline(points, stroke.brush, stroke.width, stroke.opacity);
        drawn->path = path(drawn->outline);
        return std::shared_ptr<const Drawn>(std::move(drawn));
    };
    if (!stroke.id) {
        const auto p = points(stroke, page);
        return p ? build(*p) : nullptr;
    }
    // Brush, width and opacity belong to the key because the outline is built from them: a
    // restyled stroke gets a new outline over the same cached points. Colour is left out, so
    // recolouring hits the old one.
    const OutlineKey key{*stroke.id, stroke.brush, stroke.width, stroke.opacity};
    {
        std::lock_guard lock(m_mutex);
        if (const auto it = m_outlines.find(key); it != m_outlines.end())
            return it->second;
    }
    // Called with the lock released, since points() takes it itself. Two threads may build the
    // same outline at once; the later one replaces an equal one.
    const auto p = points(stroke, page);
    if (!p)
        return nullptr;
    auto drawn = build(*p);
    std::lock_guard lock(m_mutex);
    m_outlines[key] = drawn;
    return drawn;
}

PaperGeometryContext PaperInkCache::geometryContext()
{
    PaperGeometryContext context;
    // A weak reference, so a context held somewhere does not keep the cache alive. Once the cache
    // is gone, or when no shared_ptr ever owned it, chunk reads return nothing.
    std::weak_ptr<PaperInkCache> weak = weak_from_this();
    context.readChunk = [weak](const QString &id, std::int64_t entry) -> std::optional<QByteArray> {
        const auto self = weak.lock();
        if (!self)
            return std::nullopt;
        std::lock_guard lock(self->m_mutex);
        const auto it = self->m_chunkEntries.find(id);
        if (it == self->m_chunkEntries.end() || entry < 0 || entry >= std::int64_t(it->second.size()))
            return std::nullopt;
        return it->second[std::size_t(entry)];
    };
    context.textHeight = m_textHeight;
    return context;
}

QSet<QString> PaperInkCache::chunkIDs(const PaperPage &page)
{
    QSet<QString> ids;
    const auto add = [&ids](const InkStroke &stroke) {
        if (const auto *chunk = std::get_if<InkStroke::Chunk>(&stroke.points))
            ids.insert(chunk->resourceID);
    };
    for (const PaperObject &o : page.objects) {
        // Ink kept inside a shape counts too, since it can lie in a chunk like any other stroke.
        if (const InkStroke *ink = o.ink())
            add(*ink);
        else if (const PaperShape *shape = o.shape(); shape && shape->sourceInk)
            add(*shape->sourceInk);
    }
    return ids;
}

bool PaperInkCache::isMissing(const InkStroke &stroke) const
{
    const auto *chunk = std::get_if<InkStroke::Chunk>(&stroke.points);
    if (!chunk)
        return false;
    std::lock_guard lock(m_mutex);
    // Both tests are needed: a failed read can mark a chunk whose earlier entries are still held,
    // and those can still be drawn.
    return m_missing.contains(chunk->resourceID) && !m_chunkEntries.count(chunk->resourceID);
}

QSet<QString> PaperInkCache::unloadedChunks(const PaperPage &page) const
{
    QSet<QString> ids = chunkIDs(page);
    if (ids.isEmpty())
        return ids;
    std::lock_guard lock(m_mutex);
    for (auto it = ids.begin(); it != ids.end();)
        it = m_chunkEntries.count(*it) ? ids.erase(it) : std::next(it);
    return ids;
}

QSet<QString> PaperInkCache::knownMissing(const QSet<QString> &ids) const
{
    QSet<QString> result;
    std::lock_guard lock(m_mutex);
    for (const QString &id : ids)
        if (m_missing.contains(id) && !m_chunkEntries.count(id))
            result.insert(id);
    return result;
}

void PaperInkCache::received(const QString &id, std::optional<InkChunkStore::Entries> entries)
{
    std::lock_guard lock(m_mutex);
    // No entries means the read failed. Entries received earlier under this id are left in place.
    if (!entries) {
        m_missing.insert(id);
        return;
    }
    m_chunkEntries[id] = std::move(*entries);
    // Taken out before it is added again, so each id stands once in the order and evict() can
    // count chunks by its size. The order follows arrival, not use.
    std::erase(m_chunkOrder, id);
    m_chunkOrder.push_back(id);
    m_missing.remove(id);
    evict();
}

void PaperInkCache::evict()
{
    // Oldest first, past the kept ones.
    auto it = m_chunkOrder.begin();
    // The caller holds m_mutex. With a limit of 2, order A, B, C, D and A kept, A is passed over,
    // B and C go, and A and D remain. Kept chunks may exceed the limit; when they fill it, a chunk
    // just received goes at once unless it is kept too.
    while (int(m_chunkOrder.size()) > m_chunkLimit && it != m_chunkOrder.end()) {
        if (m_kept.contains(*it)) {
            ++it;
            continue;
        }
        m_chunkEntries.erase(*it);
        it = m_chunkOrder.erase(it);
    }
}

void PaperInkCache::keepChunks(QSet<QString> ids)
{
    std::lock_guard lock(m_mutex);
    // Replaces the former set, so chunks no longer named can be evicted right here. The ids need
    // not be loaded yet.
    m_kept = std::move(ids);
    evict();
}

QFuture<QSet<QString>> PaperInkCache::load(const PaperPage &page, bool retry)
{
    struct Run {
        std::shared_ptr<PaperInkCache> cache;
        std::vector<QString> ids;
        QSet<QString> unavailable;
        QPromise<QSet<QString>> promise;
    };
    auto run = std::make_shared<Run>();
    // Holds the cache alive until the last read is done; the cache must be owned by a shared_ptr
    // for this call.
    run->cache = shared_from_this();
    const QSet<QString> unloaded = unloadedChunks(page);
    const QSet<QString> missing = knownMissing(unloaded);
    for (const QString &id : unloaded) {
        // A chunk that failed before is reported as unavailable without another read, unless the
        // caller asks for a retry.
        if (!retry && missing.contains(id))
            run->unavailable.insert(id);
        else
            run->ids.push_back(id);
    }
    run->promise.start();
    QFuture<QSet<QString>> result = run->promise.future();
    // One read at a time: each finished read starts the next.
    auto next = std::make_shared<std::function<void(std::size_t)>>();
    *next = [run, weakNext = std::weak_ptr<std::function<void(std::size_t)>>(next)](std::size_t i) {
        // Also reached at once when nothing has to be read, so the future finishes in that case
        // too.
        if (i == run->ids.size()) {
            run->promise.addResult(run->unavailable);
            run->promise.finish();
            return;
        }
        const QString id = run->ids[i];
        QFuture<std::optional<InkChunkStore::Entries>> reading;
        try {
            reading = run->cache->m_chunks->inkEntries(id);
        } catch (const AppError &) {
            // A store that throws at the call is treated like one whose future fails: the chunk is
            // marked and the chain goes on, so one bad chunk does not end the load.
            run->cache->received(id, std::nullopt);
            run->unavailable.insert(id);
            if (auto step = weakNext.lock())
                (*step)(i + 1);
            return;
        }
        // The function holds only a weak reference to itself, as a strong one would form a cycle
        // that is never freed. The strong one taken here passes to the continuation.
        const auto step = weakNext.lock();
        tovra::then(reading, [run, id, i, step](QFuture<std::optional<InkChunkStore::Entries>> f) {
            std::optional<InkChunkStore::Entries> entries;
            try {
                entries = resultOf(f);
            } catch (const AppError &) {
                entries.reset(); // the store's failure: this chunk is unavailable for now
            } catch (...) {
                // Out of memory or a fault in the code: the load fails with it, not as missing ink.
                run->promise.setException(std::current_exception());
                // The ids after this one are not read, and this chunk is not marked missing.
                run->promise.finish();
                return;
            }
            if (!entries)
                run->unavailable.insert(id);
            // Stored before the next step runs, so the entries have gone through the cache by the
            // time the promise finishes.
            run->cache->received(id, std::move(entries));
            if (step)
                (*step)(i + 1);
        });
    };
    // The chain keeps the step alive through each continuation's capture.
    (*next)(0);
    return result;
}

void PaperInkCache::retain(const QSet<QString> &pages)
{
    std::lock_guard lock(m_mutex);
    QSet<QString> dropped;
    for (auto it = m_pageOf.begin(); it != m_pageOf.end();) {
        // Goes by the page given when the stroke was decoded. Chunk bytes are untouched, so a page
        // that comes back can often be decoded without a new read.
        if (!pages.contains(it->second)) {
            dropped.insert(it->first);
            m_points.erase(it->first);
            it = m_pageOf.erase(it);
        } else {
            ++it;
        }
    }
    if (dropped.isEmpty())
        return;
    for (auto it = m_outlines.begin(); it != m_outlines.end();)
        it = dropped.contains(it->first.stroke) ? m_outlines.erase(it) : std::next(it);
}

void PaperInkCache::removeAll()
{
    std::lock_guard lock(m_mutex);
    m_points.clear();
    m_outlines.clear();
    m_pageOf.clear();
    m_chunkEntries.clear();
    m_chunkOrder.clear();
    // With the marks gone, the next load() tries failed chunks again even without `retry`. The
    // kept ids and the decode count are not reset.
    m_missing.clear();
}

int PaperInkCache::decodeCount() const
{
    std::lock_guard lock(m_mutex);
    // Counts decodes that entered the cache since it was made; hits, failures and strokes without
    // an id do not add to it.
    return m_decodes;
}

int PaperInkCache::cachedStrokeCount() const
{
    std::lock_guard lock(m_mutex);
    return int(m_points.size());
}

QSet<QString> PaperInkCache::cachedPages() const
{
    std::lock_guard lock(m_mutex);
    QSet<QString> pages;
    for (const auto &[stroke, page] : m_pageOf)
        pages.insert(page);
    return pages;
}

} // namespace tovra
