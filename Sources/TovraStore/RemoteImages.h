// Remote pictures pasted from the web: the queued request (kept in app_meta), what one
// download pass did with it, and the fetcher that downloads one picture from a public
// HTTPS host. Downloads are untrusted input: caps are enforced while streaming.
#pragma once

#include "TovraFoundation/Instant.h"
#include "TovraCore/RemoteImagePolicy.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <exception>
#include <functional>
#include <optional>
#include <vector>

namespace tovra {

class RemoteImageError : public std::exception {
public:
    // `cancelled`: the fetcher was cancelled (the library is closing); the request is kept as it was.
    enum class Kind : std::uint8_t { refused, notAllowed, notAnImage, tooLarge, tooManyRedirects, unreachable, cancelled };

    explicit RemoteImageError(Kind kind, int status = 0) : m_kind(kind), m_status(status) {}
    static RemoteImageError refused(int status) { return RemoteImageError(Kind::refused, status); }

    Kind kind() const { return m_kind; }
    int status() const { return m_status; }
    bool isTransient() const { return m_kind == Kind::unreachable; }
    const char *what() const noexcept override;

    friend bool operator==(const RemoteImageError &a, const RemoteImageError &b)
    {
        return a.m_kind == b.m_kind && a.m_status == b.m_status;
    }

private:
    Kind m_kind;
    int m_status;
};

struct RemoteImageDownload {
    QByteArray data{};
    RemoteImagePolicy::ImageType type = RemoteImagePolicy::ImageType::png;
    QString url{}; // after redirects
};

// Downloads one picture; may serve several downloads at once. Blocking: call it off the
// main thread. Throws RemoteImageError.
class RemoteImageFetcher {
public:
    struct Rules {
        std::int64_t maxBytes = RemoteImagePolicy::maxBytes;
        // Also plain HTTP to 127.0.0.1, for test servers.
        bool allowsLoopbackForTesting = false;

        static Rules standard() { return Rules{}; }
        std::optional<QString> downloadURL(const QString &source) const;
    };

    // The addresses of a host name, 4 or 16 bytes each; throws unreachable when there are none.
    using Resolver = std::function<std::vector<QByteArray>(const QString &host)>;

    explicit RemoteImageFetcher(Rules rules = Rules::standard(), Resolver resolver = {});
    virtual ~RemoteImageFetcher();
    RemoteImageFetcher(const RemoteImageFetcher &) = delete;
    RemoteImageFetcher &operator=(const RemoteImageFetcher &) = delete;

    const Rules &rules() const { return m_rules; }
    // Follows up to 5 redirects itself, each target checked again; the transfer is pinned
    // to the addresses that were checked. Blocks for at most 60 s per request.
    virtual RemoteImageDownload download(const QString &url);

    // Ends every download under way at once and refuses new ones, with `cancelled`. Any thread.
    void cancel();
    bool isCancelled() const { return m_cancelled; }

    // getaddrinfo for port 443, IPv4 and IPv6.
    static std::vector<QByteArray> resolve(const QString &host);
    // A libcurl result code as our error.
    static RemoteImageError classify(int curlCode);

private:
    struct Response;
    std::vector<QByteArray> check(const QString &url) const;
    Response fetch(const QString &url, const std::vector<QByteArray> &addresses);
    bool allows(const QByteArray &address) const;
    void acquireHost(const QString &host);
    void releaseHost(const QString &host);
    // curl_easy_perform, but through a multi handle that cancel() can wake.
    int perform(void *easy);

    Rules m_rules;
    Resolver m_resolver;
    std::mutex m_hostsMutex;
    std::condition_variable m_hostsChanged;
    std::map<QString, int> m_transfersPerHost;
    std::atomic<bool> m_cancelled{false};
    std::mutex m_transfersMutex;
    std::vector<void *> m_transfers; // the multi handles of the downloads under way
};

struct RemoteImageRequest {
    QString id{};
    QString source{};
    std::optional<QString> alt{};
    std::optional<QString> noteID{};
    std::int64_t attempts = 0;
    Instant notBefore{};
    bool failed = false;
    Instant createdAt{};

    static RemoteImageRequest make(QString id, QString source, std::optional<QString> alt,
                                   std::optional<QString> noteID, Instant createdAt)
    {
        return RemoteImageRequest{std::move(id), std::move(source), std::move(alt), std::move(noteID), 0, createdAt, false,
                                  createdAt};
    }

    PastedImage image() const { return PastedImage{source, alt, std::nullopt, std::nullopt}; }
    // Compact JSON; instants as milliseconds since 1970.
    QByteArray toJSON() const;
    // Absent when a required member is missing or of the wrong type.
    static std::optional<RemoteImageRequest> fromJSON(const QByteArray &json);
    static QString key(const QString &id) { return QStringLiteral("remote-image/") + id; }

    friend bool operator==(const RemoteImageRequest &, const RemoteImageRequest &) = default;
};

struct RemoteImageOutcome {
    enum class Kind : std::uint8_t { stored, failed, waiting, dropped };
    Kind kind = Kind::stored;
    QString id{};
    std::optional<RemoteImageRequest> request{}; // failed: the request as stored

    static RemoteImageOutcome stored(QString id) { return {Kind::stored, std::move(id), {}}; }
    static RemoteImageOutcome waiting(QString id) { return {Kind::waiting, std::move(id), {}}; }
    static RemoteImageOutcome dropped(QString id) { return {Kind::dropped, std::move(id), {}}; }
    static RemoteImageOutcome failedFor(RemoteImageRequest request)
    {
        QString id = request.id;
        return {Kind::failed, std::move(id), std::move(request)};
    }
    friend bool operator==(const RemoteImageOutcome &, const RemoteImageOutcome &) = default;
};

} // namespace tovra
