#include "TovraTransport/CurlTransport.h"

#include "TovraTransport/StorageError.h"
#include "TovraTransport/URLError.h"
#include "TovraPlatform/Quitting.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QThread>

#include <curl/curl.h>

#include <cerrno>
#include <cmath>
#include <memory>
#include <mutex>

namespace tovra {

URLError URLError::fromCurl(int curlCode, long osErrno)
{
    switch (curlCode) {
    case CURLE_COULDNT_RESOLVE_HOST: return URLError(cannotFindHost);
    case CURLE_COULDNT_CONNECT:
        return URLError(osErrno == ENETUNREACH ? notConnectedToInternet : cannotConnectToHost);
    case CURLE_OPERATION_TIMEDOUT: return URLError(timedOut);
    case CURLE_PARTIAL_FILE:
    case CURLE_GOT_NOTHING:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR: return URLError(networkConnectionLost);
    case CURLE_SSL_CONNECT_ERROR: return URLError(secureConnectionFailed);
    case CURLE_PEER_FAILED_VERIFICATION: return URLError(serverCertificateUntrusted);
    case CURLE_TOO_MANY_REDIRECTS: return URLError(httpTooManyRedirects);
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_UNSUPPORTED_PROTOCOL: return URLError(badServerResponse);
    case CURLE_URL_MALFORMAT: return URLError(badURL);
    default: return URLError(unknown);
    }
}

namespace {

struct EasyHandle {
    CURL *handle = nullptr;
    EasyHandle()
    {
        static std::once_flag once;
        std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
        handle = curl_easy_init();
    }
    ~EasyHandle() { curl_easy_cleanup(handle); }
};

CURL *threadHandle()
{
    thread_local EasyHandle easy;
    curl_easy_reset(easy.handle);
    return easy.handle;
}

bool isLoopbackHost(const QUrl &url)
{
    const QString host = url.host();
    return host == QLatin1String("127.0.0.1") || host == QLatin1String("::1")
           || host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0;
}

bool sameOrigin(const QUrl &a, const QUrl &b)
{
    return a.scheme() == b.scheme() && a.host().compare(b.host(), Qt::CaseInsensitive) == 0
           && a.port(a.scheme() == QLatin1String("https") ? 443 : 80) == b.port(b.scheme() == QLatin1String("https") ? 443 : 80);
}

struct Exchange {
    QByteArray body;
    HTTPHeaders headers;
    qint64 maxBody = 0;
    bool overCap = false;
    const std::atomic<bool> *cancel = nullptr;
};

size_t onBody(char *data, size_t size, size_t count, void *user)
{
    auto *x = static_cast<Exchange *>(user);
    const size_t n = size * count;
    if (x->body.size() + qint64(n) > x->maxBody) {
        x->overCap = true;
        return 0;
    }
    x->body.append(data, qsizetype(n));
    return n;
}

size_t onHeader(char *data, size_t size, size_t count, void *user)
{
    auto *x = static_cast<Exchange *>(user);
    const size_t n = size * count;
    // Viewed in place: only the name and the value are copied out.
    const QByteArrayView line = QByteArrayView(data, qsizetype(n)).trimmed();
    if (line.startsWith("HTTP/")) {
        x->headers.clear(); // a new answer (after 100 Continue) starts over
    } else if (const qsizetype colon = line.indexOf(':'); colon > 0) {
        x->headers.append({line.first(colon).trimmed().toByteArray(), line.sliced(colon + 1).trimmed().toByteArray()});
    }
    return n;
}

int onProgress(void *user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    auto *x = static_cast<Exchange *>(user);
    // Nothing waits for an answer once the application quits.
    return (x->cancel && x->cancel->load()) || Quitting::underway() ? 1 : 0;
}

struct HeaderList {
    curl_slist *list = nullptr;
    ~HeaderList() { curl_slist_free_all(list); }
    void add(const QByteArray &line) { list = curl_slist_append(list, line.constData()); }
};

// One request without following redirects.
HTTPAnswer sendOnce(const HTTPRequest &request)
{
    CURL *curl = threadHandle();
    Exchange x;
    x.maxBody = request.maxBody;
    x.cancel = request.cancel;

    const QByteArray url = request.url.toEncoded();
    curl_easy_setopt(curl, CURLOPT_URL, url.constData());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    const long seconds = std::max(1L, long(std::ceil(request.timeout)));
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, seconds);
    // An idle time-out: less than one byte a second for that long.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, seconds);

    if (request.method == "GET") {
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    } else if (request.method == "HEAD") {
        curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    } else {
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.constData());
    }
    if (!request.body.isEmpty() || request.method == "POST" || request.method == "PUT" || request.method == "PATCH") {
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.constData());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(request.body.size()));
    }

    HeaderList headers;
    bool accept = false;
    bool contentType = false;
    for (const auto &[name, value] : request.headers) {
        accept = accept || name.compare("Accept", Qt::CaseInsensitive) == 0;
        contentType = contentType || name.compare("Content-Type", Qt::CaseInsensitive) == 0;
        headers.add(value.isEmpty() ? name + ";" : name + ": " + value);
    }
    headers.add("Expect:");
    if (!accept)
        headers.add("Accept:");
    // Sent as built: curl would give a POST without a body a form content type of its own.
    if (!contentType)
        headers.add("Content-Type:");
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.list);

    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &x);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &x);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &x);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);

    const CURLcode code = curl_easy_perform(curl);
    if (code == CURLE_ABORTED_BY_CALLBACK || (request.cancel && request.cancel->load()) || Quitting::underway())
        throw Cancelled();
    if (x.overCap)
        throw URLError(URLError::dataLengthExceedsMaximum);
    if (code != CURLE_OK) {
        long osErrno = 0;
        curl_easy_getinfo(curl, CURLINFO_OS_ERRNO, &osErrno);
        throw URLError::fromCurl(code, osErrno);
    }
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    if (status < 100 || status > 999)
        throw URLError(URLError::badServerResponse);
    HTTPAnswer answer;
    answer.body = std::move(x.body);
    answer.response.status = int(status);
    answer.response.url = request.url;
    answer.response.headers = std::move(x.headers);
    return answer;
}

} // namespace

bool CurlTransport::allowed(const QUrl &url, bool fromLoopback)
{
    if (url.scheme() == QLatin1String("https"))
        return true;
    return url.scheme() == QLatin1String("http") && fromLoopback && isLoopbackHost(url);
}

HTTPAnswer CurlTransport::send(const HTTPRequest &request)
{
    Q_ASSERT(!QCoreApplication::instance() || QThread::currentThread() != QCoreApplication::instance()->thread());
    const QString scheme = request.url.scheme();
    if (!request.url.isValid() || request.url.host().isEmpty())
        throw URLError(URLError::badURL);
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        throw URLError(URLError::badServerResponse);
    if (!allowed(request.url, isLoopbackHost(request.url)))
        throw URLError(URLError::secureConnectionRequired);

    HTTPRequest current = request;
    for (int redirects = 0;; ++redirects) {
        HTTPAnswer answer = sendOnce(current);
        const int status = answer.response.status;
        const auto location = answer.response.header("Location");
        if (!(status == 301 || status == 302 || status == 303 || status == 307 || status == 308) || !location)
            return answer;
        if (redirects == maxRedirects)
            throw URLError(URLError::httpTooManyRedirects);
        const QUrl next = current.url.resolved(QUrl::fromEncoded(*location));
        if (!next.isValid() || next.host().isEmpty())
            throw URLError(URLError::badServerResponse);
        if (!allowed(next, isLoopbackHost(current.url)))
            throw URLError(URLError::secureConnectionRequired);
        if (!sameOrigin(current.url, next))
            current.headers.removeIf([](const auto &h) { return h.first.compare("Authorization", Qt::CaseInsensitive) == 0; });
        if (status == 303 || ((status == 301 || status == 302) && current.method == "POST")) {
            current.method = "GET";
            current.body.clear();
            current.headers.removeIf([](const auto &h) {
                return h.first.compare("Content-Type", Qt::CaseInsensitive) == 0
                       || h.first.compare("Content-Length", Qt::CaseInsensitive) == 0;
            });
        }
        current.url = next;
    }
}

} // namespace tovra
