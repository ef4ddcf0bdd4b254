// Decoded pictures of one open paper note by resource id, shared with the tile renderer, and
// the ids being fetched. Entries live as long as the cache. The lock is held for one look-up or
// one update only. Any thread.
#pragma once

#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtGui/QImage>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

namespace tovra {

class PaperImageCache : public std::enable_shared_from_this<PaperImageCache> {
public:
    std::optional<QImage> image(const QString &id) const;
    // For the renderer: holds the cache weakly.
    std::function<std::optional<QImage>(const QString &)> lookup();

    // False when the picture is cached or already being fetched; else marks it fetched.
    bool beginLoading(const QString &id);
    // Ends the fetch; a picture is kept, none leaves the id to the next request.
    void finishLoading(const QString &id, const std::optional<QImage> &image);
    bool isLoading(const QString &id) const;

private:
    mutable std::mutex m_mutex;
    std::map<QString, QImage> m_images;
    QSet<QString> m_loading;
};

} // namespace tovra
