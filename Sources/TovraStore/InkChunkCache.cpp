/*
 * Keeps decoded chunks in a map and their keys in a deque; both hold the same keys, since
 * insertion and eviction change them together under the lock.
 */
#include "TovraStore/InkChunkCache.h"

#include <algorithm>

namespace tovra {

// The caller holds m_mutex. Erasing before appending keeps a key in the order once, so eviction
// can't hit a chunk through an older duplicate.
void InkChunkCache::touch(const QString &key)
{
    m_order.erase(std::remove(m_order.begin(), m_order.end(), key), m_order.end());
    m_order.push_back(key);
}

std::optional<InkChunkCache::Entries> InkChunkCache::entries(const QString &key)
{
    std::lock_guard lock(m_mutex);
    const auto it = m_chunks.find(key);
    if (it == m_chunks.end())
        return std::nullopt;
    touch(key);
    return it->second;
}

void InkChunkCache::remember(const QString &key, Entries entries)
{
    std::lock_guard lock(m_mutex);
    touch(key);
    m_chunks[key] = std::move(entries);
    while (int(m_order.size()) > m_limit) {
        m_chunks.erase(m_order.front());
        m_order.pop_front();
    }
}

int InkChunkCache::count() const
{
    std::lock_guard lock(m_mutex);
    return int(m_chunks.size());
}

} // namespace tovra
