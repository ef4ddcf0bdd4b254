#include "TovraLocation/PlaceNameCache.h"
#include "TovraPlatform/Continuation.h"

#include <QtCore/QHash>

#include <mutex>

namespace tovra {

struct PlaceNameCache::Names {
    std::mutex mutex;
    QHash<QString, QString> byKey;
};

PlaceNameCache::PlaceNameCache(std::shared_ptr<PlaceNaming> namer)
    : m_namer(std::move(namer)), m_names(std::make_shared<Names>())
{
}

PlaceNameCache::~PlaceNameCache() = default;

QString PlaceNameCache::key(double latitude, double longitude)
{
    return QString::number(latitude, 'f', 3) + QLatin1Char(',') + QString::number(longitude, 'f', 3);
}

QFuture<std::optional<QString>> PlaceNameCache::placeName(double latitude, double longitude)
{
    const QString k = key(latitude, longitude);
    {
        std::lock_guard lock(m_names->mutex);
        if (const auto known = m_names->byKey.constFind(k); known != m_names->byKey.cend())
            return QtFuture::makeReadyFuture(std::optional<QString>(*known));
    }
    std::weak_ptr<Names> names = m_names;
    return tovra::then(m_namer->placeName(latitude, longitude), [names, k](QFuture<std::optional<QString>> asked) -> std::optional<QString> {
            std::optional<QString> name;
            if (asked.resultCount() > 0)
                name = resultOf(asked);
            if (name) {
                if (const auto held = names.lock()) {
                    std::lock_guard lock(held->mutex);
                    held->byKey.insert(k, *name);
                }
            }
            return name;
        });
}

} // namespace tovra
