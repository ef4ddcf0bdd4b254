#include "TovraLocation/WebPlaceNamer.h"

#include "TovraLocation/PlaceNameReply.h"
#include "TovraPlatform/SerialQueue.h"
#include "TovraTransport/HTTPTransport.h"

#include <QtCore/QLocale>
#include <QtCore/QUrlQuery>

#include <atomic>
#include <thread>

namespace tovra {

struct WebPlaceNamer::Queue {
    std::atomic<bool> stopping{false};
    std::chrono::steady_clock::time_point lastSent{};
    bool sentBefore = false; // touched on the queue only
    SerialQueue queue{QStringLiteral("place-names")};
};

std::optional<QUrl> WebPlaceNamer::usableServer(const QString &setting)
{
    const QString trimmed = setting.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    QUrl url(trimmed, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty() || url.hasQuery() || url.hasFragment())
        return std::nullopt;
    const QString scheme = url.scheme().toLower();
    const bool loopback = url.host() == QLatin1String("127.0.0.1") || url.host() == QLatin1String("::1");
    if (scheme != QLatin1String("https") && !(scheme == QLatin1String("http") && loopback))
        return std::nullopt;
    if (!url.path().endsWith(QLatin1Char('/')))
        url.setPath(url.path() + QLatin1Char('/'));
    return url;
}

QString WebPlaceNamer::acceptLanguage(const QLocale &locale)
{
    // The C locale names no language; English is what the server answers without one too.
    if (locale.language() == QLocale::C)
        return QStringLiteral("en");
    const QString tag = locale.name().replace(QLatin1Char('_'), QLatin1Char('-'));
    const QString language = tag.section(QLatin1Char('-'), 0, 0);
    if (tag == language || language.isEmpty())
        return tag;
    return tag + QStringLiteral(", ") + language + QStringLiteral(";q=0.9");
}

WebPlaceNamer::WebPlaceNamer(std::shared_ptr<HTTPTransport> transport, Options options)
    : m_transport(std::move(transport)), m_options(std::move(options)), m_queue(std::make_unique<Queue>())
{
}

WebPlaceNamer::~WebPlaceNamer()
{
    // The queue's destructor runs what is queued: each job sees the flag and ends at once.
    m_queue->stopping = true;
}

QUrl WebPlaceNamer::requestURL(double latitude, double longitude) const
{
    QUrl url = m_options.server.resolved(QUrl(QStringLiteral("reverse")));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("format"), QStringLiteral("jsonv2"));
    query.addQueryItem(QStringLiteral("lat"), QString::number(latitude, 'f', 3));
    query.addQueryItem(QStringLiteral("lon"), QString::number(longitude, 'f', 3));
    query.addQueryItem(QStringLiteral("zoom"), QStringLiteral("10"));
    url.setQuery(query);
    return url;
}

QFuture<std::optional<QString>> WebPlaceNamer::placeName(double latitude, double longitude)
{
    HTTPRequest request("GET", requestURL(latitude, longitude));
    request.setHeader("User-Agent", userAgent);
    request.setHeader("Accept", "application/json");
    if (!m_options.acceptLanguage.isEmpty())
        request.setHeader("Accept-Language", m_options.acceptLanguage.toUtf8());
    request.timeout = m_options.timeout;
    request.maxBody = PlaceNameReply::maxBytes;
    request.cancel = &m_queue->stopping;
    Queue *queue = m_queue.get();
    std::shared_ptr<HTTPTransport> transport = m_transport;
    const auto spacing = m_options.spacing;
    // The queue is the namer's own and is emptied before it goes, so `queue` outlives the job.
    return queue->queue.async([queue, transport, request, spacing]() -> std::optional<QString> {
        if (queue->stopping)
            return std::nullopt;
        if (queue->sentBefore) {
            const auto next = queue->lastSent + spacing;
            while (!queue->stopping && std::chrono::steady_clock::now() < next)
                std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
                    next - std::chrono::steady_clock::now(), std::chrono::milliseconds(50)));
        }
        queue->sentBefore = true;
        queue->lastSent = std::chrono::steady_clock::now();
        try {
            const HTTPAnswer answer = transport->send(request);
            if (answer.response.status != 200)
                return std::nullopt;
            return PlaceNameReply::read(answer.body);
        } catch (const std::exception &) {
            return std::nullopt;
        }
    });
}

} // namespace tovra
