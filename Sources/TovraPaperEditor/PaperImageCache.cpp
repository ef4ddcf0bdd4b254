/*
 * Guards a map of decoded pictures and a set of ids in flight with one mutex; a caller brackets
 * each fetch with beginLoading and finishLoading, while readers ask through image or lookup.
 */
#include "TovraPaperEditor/PaperImageCache.h"

namespace tovra {

std::optional<QImage> PaperImageCache::image(const QString &id) const
{
    std::lock_guard lock(m_mutex);
    const auto found = m_images.find(id);
    return found != m_images.end() ? std::optional<QImage>(found->second) : std::nullopt;
}

std::function<std::optional<QImage>(const QString &)> PaperImageCache::lookup()
{
    // The cache must already be owned by a shared_ptr, else this pointer is empty and the function
    // returned answers none for each id.
    std::weak_ptr<PaperImageCache> weak = weak_from_this();
    return [weak](const QString &id) -> std::optional<QImage> {
        if (const auto cache = weak.lock())
            return cache->image(id);
        return std::nullopt;
    };
}

bool PaperImageCache::beginLoading(const QString &id)
{
    std::lock_guard lock(m_mutex);
    // Test and insert share one lock, so of two threads asking for the same id just one gets true.
    if (m_images.count(id) || m_loading.contains(id))
        return false;
    m_loading.insert(id);
    return true;
}

void PaperImageCache::finishLoading(const QString &id, const std::optional<QImage> &image)
{
    std::lock_guard lock(m_mutex);
    m_loading.remove(id);
    if (image)
        m_images[id] = *image;
}

bool PaperImageCache::isLoading(const QString &id) const
{
    std::lock_guard lock(m_mutex);
    return m_loading.contains(id);
}

} // namespace tovra
