// The store's small cache of decoded ink chunks, keyed by the chunk's SHA-256 and dropping
// the least recently used chunk past its limit. Keys are content hashes, so nothing ever
// invalidates an entry. One lock, held only for a lookup or an insertion; any thread.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

namespace tovra {

class InkChunkCache {
public:
    using Entries = std::vector<QByteArray>;

    explicit InkChunkCache(int limit = 32) : m_limit(limit) {}

    // The entries of a cached chunk, which becomes the most recently used; none when absent.
    std::optional<Entries> entries(const QString &key);
    // Caches (or replaces) a chunk as the most recently used, then drops the oldest past the limit.
    void remember(const QString &key, Entries entries);

    int limit() const { return m_limit; }
    int count() const;

private:
    void touch(const QString &key);

    mutable std::mutex m_mutex;
    std::deque<QString> m_order; // least recently used first
    std::map<QString, Entries> m_chunks;
    int m_limit;
};

} // namespace tovra
