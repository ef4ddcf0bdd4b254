/*
 * Downloads one picture with libcurl, one hop at a time. For each address download() has check()
 * resolve and judge the host, then fetch() make a single transfer pinned to the addresses just
 * judged; a redirect comes back as data and goes round the loop under the same rules. The libcurl
 * callbacks record what they saw in a DownloadDelegate, and fetch() turns that record into a
 * result or an error once the transfer has ended. Downloads on several threads share the cancel
 * flag, the transfer count per host and the list of multi handles, the last two each under its own
 * mutex.
 */
#include "TovraStore/RemoteImages.h"

#include <curl/curl.h>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>

namespace tovra {

namespace {

using Kind = RemoteImageError::Kind;
using WebAddress = RemoteImagePolicy::WebAddress;

// The length is passed because the bytes include zeros, at which a plain C string would end.
const QByteArray kLoopback("\x7f\x00\x00\x01", 4);

struct CurlGlobal {
    CurlGlobal() { curl_global_init(CURL_GLOBAL_DEFAULT); }
};

// The static local runs curl_global_init once, even when two fetchers are constructed at the same
// time. CurlGlobal has no destructor, so libcurl stays initialised until the process ends.
void initCurlOnce()
{
    static CurlGlobal global;
}

// What one request's callbacks saw; the transfer runs on the calling thread, so no lock.
struct DownloadDelegate {
    std::int64_t maxBytes = 0;
    std::function<bool(const QByteArray &)> allows;
    std::vector<QByteArray> pinned; // empty: any address `allows` accepts
    QByteArray data;
    // Status of the latest response; 0 until a status line has arrived.
    int status = 0;
    std::optional<QString> location;
    bool challenged = false;
    // Why a callback stopped the transfer. fetch() looks at it before libcurl's own code, which
    // would only say that a callback gave up.
    std::optional<RemoteImageError> failure;
    // Set once onOpenSocket turns an address down; fetch() then reports notAllowed, whatever else
    // happened.
    bool refusedAddress = false;
};

// libcurl calls this once per header line, the status line and the closing empty line included.
// Returning anything but the line's length aborts the transfer, so each `return 0` is a deliberate
// stop whose reason fetch() reads from the delegate.
size_t onHeader(char *buffer, size_t size, size_t count, void *user)
{
    auto *d = static_cast<DownloadDelegate *>(user);
    const size_t length = size * count;
    const QByteArray line = QByteArray(buffer, qsizetype(length)).trimmed();
    if (line.startsWith("HTTP/")) {
        // A new response (also after an interim 1xx): forget the last one's headers.
        const QList<QByteArray> parts = line.split(' ');
        // The second word of the line is the code: "HTTP/2 200" gives 200. A line without one, or
        // with text there, gives 0, which fetch() ends up treating as refused.
        d->status = parts.size() >= 2 ? parts[1].toInt() : 0;
        d->location.reset();
        d->challenged = false;
        return length;
    }
    if (line.isEmpty()) {
        // The empty line ends an interim response only; the real one is still to come on the same
        // transfer.
        if (d->status >= 100 && d->status < 200)
            return length;
        if (d->status >= 300 && d->status <= 399)
            return 0; // the redirect is ours to follow; no body wanted
        // A demand for credentials is final, as none are ever sent. Stopping here also avoids
        // downloading the error page.
        if ((d->status == 401 || d->status == 407) && d->challenged) {
            d->failure = RemoteImageError::refused(0);
            return 0;
        }
        return length;
    }
    const qsizetype colon = line.indexOf(':');
    if (colon <= 0)
        return length;
    const QByteArray name = line.left(colon).trimmed().toLower();
    const QByteArray value = line.mid(colon + 1).trimmed();
    if (name == "location") {
        d->location = QString::fromUtf8(value);
    } else if (name == "www-authenticate" || name == "proxy-authenticate") {
        d->challenged = true;
    } else if (name == "content-length" && d->status >= 200 && d->status <= 299) {
        bool ok = false;
        const qlonglong announced = value.toLongLong(&ok);
        // Stops before any body arrives. With a cap of 1000, "1001" is too large; a 20-digit
        // number doesn't fit qlonglong but is longer than 18 characters, so it counts as too large
        // as well. Short unreadable text is ignored, leaving the cap to onData.
        if (!ok || announced > d->maxBytes) {
            if (ok || value.size() > 18) {
                d->failure = RemoteImageError(Kind::tooLarge);
                return 0;
            }
        }
    }
    return length;
}

size_t onData(char *buffer, size_t size, size_t count, void *user)
{
    auto *d = static_cast<DownloadDelegate *>(user);
    const size_t length = size * count;
    // Tested before appending, so the buffer never grows past the cap; a body of exactly maxBytes
    // still passes. This holds for servers that announce no length or a wrong one.
    if (d->data.size() + qint64(length) > d->maxBytes) {
        if (!d->failure)
            d->failure = RemoteImageError(Kind::tooLarge);
        return 0;
    }
    d->data.append(buffer, qsizetype(length));
    return length;
}

// The raw address in network byte order, 4 bytes for IPv4 and 16 for IPv6, empty for other
// families. resolve() and onOpenSocket both use it, so pinned and actual peers can be compared
// byte for byte.
QByteArray addressBytes(const sockaddr *address)
{
    if (address->sa_family == AF_INET) {
        const auto *v4 = reinterpret_cast<const sockaddr_in *>(address);
        return QByteArray(reinterpret_cast<const char *>(&v4->sin_addr), 4);
    }
    if (address->sa_family == AF_INET6) {
        const auto *v6 = reinterpret_cast<const sockaddr_in6 *>(address);
        return QByteArray(reinterpret_cast<const char *>(&v6->sin6_addr), 16);
    }
    return {};
}

// The connection is judged when it is made, so a changed DNS answer still reaches nothing private.
curl_socket_t onOpenSocket(void *user, curlsocktype purpose, curl_sockaddr *address)
{
    auto *d = static_cast<DownloadDelegate *>(user);
    const QByteArray peer = purpose == CURLSOCKTYPE_IPCXN ? addressBytes(&address->addr) : QByteArray();
    const bool pinned = d->pinned.empty() || std::find(d->pinned.begin(), d->pinned.end(), peer) != d->pinned.end();
    // Both tests must pass: the peer is one that check() approved, and it is still allowed by the
    // rules. CURL_SOCKET_BAD makes libcurl drop this connection attempt before a packet is sent.
    if (peer.isEmpty() || !pinned || !d->allows(peer)) {
        d->refusedAddress = true;
        return CURL_SOCKET_BAD;
    }
    return socket(address->family, address->socktype, address->protocol);
}

QString addressText(const QByteArray &address)
{
    char text[INET6_ADDRSTRLEN] = {};
    inet_ntop(address.size() == 4 ? AF_INET : AF_INET6, address.constData(), text, sizeof text);
    // IPv6 goes in brackets because its colons would otherwise blur with those separating the
    // parts of a CURLOPT_RESOLVE entry.
    return address.size() == 4 ? QString::fromLatin1(text) : QLatin1Char('[') + QString::fromLatin1(text) + QLatin1Char(']');
}

// Bytes outside printable ASCII percent-encoded, so the request line carries what was checked.
QByteArray requestTarget(const QString &url)
{
    QByteArray out;
    for (const char c : url.toUtf8()) {
        const auto u = static_cast<unsigned char>(c);
        // A space becomes %20 and é, two bytes in UTF-8, becomes %C3%A9. An existing % is kept, so
        // an address that is already encoded isn't encoded twice.
        if (u <= 0x20 || u >= 0x7f)
            out += '%' + QByteArray::number(u, 16).toUpper().rightJustified(2, '0');
        else
            out += c;
    }
    return out;
}

// A Location against the address it came from.
std::optional<QString> resolvedLocation(const QString &location, const WebAddress &current)
{
    const QString origin = current.scheme + QStringLiteral("://") + current.host
                           + (current.port ? QLatin1Char(':') + QString::number(*current.port) : QString());
    // Must come before the single-slash test, which would take "//host/a.png" for a path on the
    // current host.
    if (location.startsWith(QLatin1String("//")))
        return current.scheme + QLatin1Char(':') + location;
    if (location.startsWith(QLatin1Char('/')))
        return origin + location;
    if (WebAddress::split(location))
        return location;
    if (location.contains(QLatin1Char(':')) && location.indexOf(QLatin1Char(':')) < location.indexOf(QLatin1Char('/')))
        return std::nullopt;
    // A bare query keeps the current path and only adds to it.
    if (location.startsWith(QLatin1Char('?')))
        return origin + current.path + location;
    // Cuts the path after its last slash: from "/a/b.png" a location "c.png" leads to "/a/c.png".
    // Without a slash lastIndexOf gives -1, the cut is empty, and the root is used.
    QString directory = current.path.left(current.path.lastIndexOf(QLatin1Char('/')) + 1);
    if (directory.isEmpty())
        directory = QStringLiteral("/");
    return origin + directory + location;
}

} // namespace

// What one hop gave: either a redirect target exactly as the server sent it, with an empty body,
// or no redirect and the whole body.
struct RemoteImageFetcher::Response {
    std::optional<QString> redirect;
    QByteArray body;
};

RemoteImageFetcher::RemoteImageFetcher(Rules rules, Resolver resolver)
    : m_rules(rules), m_resolver(resolver ? std::move(resolver) : Resolver(&RemoteImageFetcher::resolve))
{
    initCurlOnce();
}

RemoteImageFetcher::~RemoteImageFetcher() = default;

// Asks the system's resolver and blocks until it answers. Each address is listed once, in the
// order found; a failed lookup and an answer without usable addresses both count as unreachable,
// so the request is tried again later.
std::vector<QByteArray> RemoteImageFetcher::resolve(const QString &host)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    if (getaddrinfo(host.toUtf8().constData(), "443", &hints, &found) != 0 || !found)
        throw RemoteImageError(Kind::unreachable);
    std::vector<QByteArray> out;
    for (addrinfo *a = found; a; a = a->ai_next) {
        QByteArray bytes = addressBytes(a->ai_addr);
        if (!bytes.isEmpty() && std::find(out.begin(), out.end(), bytes) == out.end())
            out.push_back(std::move(bytes));
    }
    // Freed before the empty test, since the throw would skip it.
    freeaddrinfo(found);
    if (out.empty())
        throw RemoteImageError(Kind::unreachable);
    return out;
}

// Decides which transport failures are worth a retry, because only `unreachable` is transient.
// Codes not listed, such as a failed certificate check, become a final refusal with status 0,
// meaning no HTTP status is known.
RemoteImageError RemoteImageFetcher::classify(int code)
{
    switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_PARTIAL_FILE:
    case CURLE_GOT_NOTHING:
        return RemoteImageError(Kind::unreachable);
    default:
        return RemoteImageError::refused(0);
    }
}

// The one rule for addresses, asked by check() before a transfer and by onOpenSocket during it, so
// the two can't disagree.
bool RemoteImageFetcher::allows(const QByteArray &address) const
{
    if (m_rules.allowsLoopbackForTesting && address == kLoopback)
        return true;
    return RemoteImagePolicy::isPublic(address);
}

// Gives the addresses fetch() may connect to, never an empty list. An IP literal is judged
// directly and skips the resolver; a name has to pass the host rule before it is looked up.
std::vector<QByteArray> RemoteImageFetcher::check(const QString &url) const
{
    const auto address = WebAddress::split(url);
    if (!address || address->host.isEmpty())
        throw RemoteImageError(Kind::notAllowed);
    QString host = address->host;
    // An IPv6 literal is bracketed in a web address, while the parser and the resolver take it
    // bare.
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
        host = host.mid(1, host.size() - 2);
    if (const auto ip = RemoteImagePolicy::ipAddress(host)) {
        const bool ok = m_rules.allowsLoopbackForTesting ? allows(*ip)
                                                         : RemoteImagePolicy::isAllowedHost(address->host) && allows(*ip);
        if (!ok)
            throw RemoteImageError(Kind::notAllowed);
        return {*ip};
    }
    if (!RemoteImagePolicy::isAllowedHost(host))
        throw RemoteImageError(Kind::notAllowed);
    const std::vector<QByteArray> addresses = m_resolver(host);
    if (addresses.empty())
        throw RemoteImageError(Kind::unreachable);
    // One forbidden address rejects the whole host, even when the others are public; otherwise it
    // would depend on libcurl's choice which one is reached.
    for (const QByteArray &a : addresses)
        if (!allows(a))
            throw RemoteImageError(Kind::notAllowed);
    return addresses;
}

// Waits until fewer than two transfers to this host are under way, then counts itself in. When it
// throws, nothing was counted, so releaseHost must be called only after a normal return.
void RemoteImageFetcher::acquireHost(const QString &host)
{
    std::unique_lock lock(m_hostsMutex);
    m_hostsChanged.wait(lock, [&] { return m_cancelled || m_transfersPerHost[host] < 2; });
    if (m_cancelled)
        throw RemoteImageError(Kind::cancelled);
    ++m_transfersPerHost[host];
}

void RemoteImageFetcher::cancel()
{
    // Set before waking anyone: a woken thread looks at the flag again and would go back to sleep
    // if it were still false. It is never cleared, so a cancelled fetcher stays unusable.
    m_cancelled = true;
    {
        std::lock_guard lock(m_transfersMutex);
        for (void *multi : m_transfers)
            curl_multi_wakeup(static_cast<CURLM *>(multi));
    }
    {
        // Taken so that a download between its check and its wait hears the notification.
        std::lock_guard lock(m_hostsMutex);
    }
    m_hostsChanged.notify_all();
}

// Runs the transfer on the calling thread and returns its CURLcode. The multi handle exists so
// that cancel() can interrupt the wait, which curl_easy_perform doesn't offer.
int RemoteImageFetcher::perform(void *easy)
{
    CURLM *multi = curl_multi_init();
    if (!multi)
        return CURLE_OUT_OF_MEMORY;
    curl_multi_add_handle(multi, static_cast<CURL *>(easy));
    {
        // Registered before the loop first reads m_cancelled. A cancel() that comes earlier is
        // seen by that read; a later one finds the handle in the list and wakes it, and libcurl
        // keeps a wake-up that arrives before the poll.
        std::lock_guard lock(m_transfersMutex);
        m_transfers.push_back(multi);
    }
    CURLcode result = CURLE_OK;
    for (int running = 1;;) {
        if (m_cancelled) {
            result = CURLE_ABORTED_BY_CALLBACK;
            break;
        }
        if (curl_multi_perform(multi, &running) != CURLM_OK) {
            result = CURLE_FAILED_INIT;
            break;
        }
        // Nothing left running means the transfer ended, well or badly; the result is found only
        // in the message queue.
        if (!running) {
            int left = 0;
            while (CURLMsg *message = curl_multi_info_read(multi, &left))
                if (message->msg == CURLMSG_DONE)
                    result = message->data.result;
            break;
        }
        // Wakes on the sockets, on cancel(), or after a second for libcurl's own timers.
        curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
    }
    {
        // Taken off the list before the cleanup below, so cancel() can't wake a handle that has
        // been freed.
        std::lock_guard lock(m_transfersMutex);
        std::erase(m_transfers, static_cast<void *>(multi));
    }
    curl_multi_remove_handle(multi, static_cast<CURL *>(easy));
    curl_multi_cleanup(multi);
    return result;
}

void RemoteImageFetcher::releaseHost(const QString &host)
{
    {
        std::lock_guard lock(m_hostsMutex);
        // Dropped at zero, so the map doesn't grow with every host ever visited.
        if (--m_transfersPerHost[host] == 0)
            m_transfersPerHost.erase(host);
    }
    // Waiters for different hosts share one condition, so waking a single one might pick a thread
    // whose host is still busy.
    m_hostsChanged.notify_all();
}

// Makes one request without following redirects. The delegate lives on this stack frame, which is
// enough because perform() returns only after the last callback.
RemoteImageFetcher::Response RemoteImageFetcher::fetch(const QString &url, const std::vector<QByteArray> &addresses)
{
    const auto address = WebAddress::split(url);
    if (!address)
        throw RemoteImageError(Kind::notAllowed);
    DownloadDelegate d;
    d.maxBytes = m_rules.maxBytes;
    d.allows = [this](const QByteArray &a) { return allows(a); };
    d.pinned = addresses;

    CURL *curl = curl_easy_init();
    if (!curl)
        throw RemoteImageError::refused(0);
    const QByteArray target = requestTarget(url);
    // Has to be the port libcurl will use, since a CURLOPT_RESOLVE entry applies only to its exact
    // host and port.
    const int port = address->port.value_or(address->scheme == QLatin1String("http") ? 80 : 443);
    QString host = address->host;
    if (host.startsWith(QLatin1Char('[')))
        host = host.mid(1, host.size() - 2);
    QStringList pins;
    for (const QByteArray &a : addresses)
        pins << addressText(a);
    // Reads "host:443:first,second". With it libcurl does no lookup of its own, so the answer
    // can't differ from the one check() judged.
    const QByteArray resolveEntry = (host + QLatin1Char(':') + QString::number(port) + QLatin1Char(':') + pins.join(u',')).toUtf8();
    // A literal address needs no pinning; a name is pinned to the addresses checked.
    curl_slist *resolveList = RemoteImagePolicy::ipAddress(host) ? nullptr : curl_slist_append(nullptr, resolveEntry.constData());
    curl_slist *headers = curl_slist_append(nullptr, "Accept: image/png,image/jpeg,image/gif,image/webp,image/heic;q=0.9");
    const char *protocols = m_rules.allowsLoopbackForTesting ? "http,https" : "https";

    curl_easy_setopt(curl, CURLOPT_URL, target.constData());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, protocols);
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
    // Left to download(), which sends every target through the address rules and check() again.
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_PROXY, "");
    // Matches every host, so no proxy is used. With one, onOpenSocket would see the proxy's
    // address instead of the picture server's.
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(curl, CURLOPT_NETRC, static_cast<long>(CURL_NETRC_IGNORED));
    // Keeps libcurl from using signals for timeouts, which don't go together with downloads on
    // several threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, long(RemoteImagePolicy::downloadTimeoutSeconds));
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, long(RemoteImagePolicy::requestTimeoutSeconds));
    // Less than one byte a second for the whole of the low-speed time ends the transfer as timed
    // out, hence as unreachable.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, long(RemoteImagePolicy::requestTimeoutSeconds));
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_RESOLVE, resolveList);
    curl_easy_setopt(curl, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &onHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &d);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &onData);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &d);
    curl_easy_setopt(curl, CURLOPT_OPENSOCKETFUNCTION, &onOpenSocket);
    curl_easy_setopt(curl, CURLOPT_OPENSOCKETDATA, &d);

    CURLcode code = CURLE_OK;
    // May block for a free slot and throws on cancel. The curl handle and the lists are plain C
    // pointers, so they are freed here by hand.
    try {
        acquireHost(host);
    } catch (...) {
        curl_easy_cleanup(curl);
        curl_slist_free_all(resolveList);
        curl_slist_free_all(headers);
        throw;
    }
    code = static_cast<CURLcode>(perform(curl));
    releaseHost(host);
    curl_easy_cleanup(curl);
    curl_slist_free_all(resolveList);
    curl_slist_free_all(headers);

    // The order of these tests matters. A cancel outranks whatever error it caused, and the
    // callbacks' own findings come before libcurl's code, which only reports the abort they asked
    // for.
    if (m_cancelled)
        throw RemoteImageError(Kind::cancelled);
    if (d.refusedAddress)
        throw RemoteImageError(Kind::notAllowed);
    if (d.failure)
        throw *d.failure;
    // Looked at before `code`, because onHeader stops the transfer at a redirect and libcurl
    // reports that as an error.
    if (d.status >= 300 && d.status <= 399) {
        if (d.location && !d.location->isEmpty())
            return Response{d.location, {}};
        throw RemoteImageError::refused(d.status);
    }
    if (code != CURLE_OK)
        throw classify(code);
    if (d.status >= 200 && d.status <= 299)
        return Response{std::nullopt, std::move(d.data)};
    // Timeouts, rate limits and server errors may pass, so they count as unreachable and are
    // retried; other statuses, such as 404, are final.
    if (d.status == 408 || d.status == 425 || d.status == 429 || (d.status >= 500 && d.status <= 599))
        throw RemoteImageError(Kind::unreachable);
    throw RemoteImageError::refused(d.status);
}

RemoteImageDownload RemoteImageFetcher::download(const QString &url)
{
    QString current = url;
    int redirects = 0;
    for (;;) {
        if (m_cancelled)
            throw RemoteImageError(Kind::cancelled);
        const std::vector<QByteArray> addresses = check(current);
        Response response = fetch(current, addresses);
        if (!response.redirect) {
            // The type comes from the bytes themselves; the server's Content-Type is never
            // consulted.
            const auto type = RemoteImagePolicy::sniff(response.body);
            if (!type)
                throw RemoteImageError(Kind::notAnImage);
            return RemoteImageDownload{std::move(response.body), *type, current};
        }
        const auto here = WebAddress::split(current);
        const auto absolute = here ? resolvedLocation(response.redirect->trimmed(), *here) : std::nullopt;
        // The target must pass the same rule as a pasted address, so a redirect can't lead
        // anywhere a paste couldn't.
        const auto next = absolute ? m_rules.downloadURL(*absolute) : std::nullopt;
        if (!next)
            throw RemoteImageError(Kind::notAllowed);
        // Compared before counting: with a limit of 5, five redirects are followed and the sixth
        // throws.
        if (redirects == RemoteImagePolicy::maxRedirects)
            throw RemoteImageError(Kind::tooManyRedirects);
        ++redirects;
        current = *next;
    }
}

} // namespace tovra
