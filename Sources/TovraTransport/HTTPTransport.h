// One HTTP exchange as plain values, and the interface every outside service is called through.
// A transport sends a request exactly as built and hands back whatever status the server gave;
// callers judge the status. Implementations are blocking and called from executor threads,
// never from the GUI thread.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QPair>
#include <QtCore/QUrl>

#include <atomic>
#include <optional>

namespace tovra {

using HTTPHeaders = QList<QPair<QByteArray, QByteArray>>;

struct HTTPRequest {
    // Largest body read for JSON answers and for file bytes; past these the call fails with
    // URLError::dataLengthExceedsMaximum.
    static constexpr qint64 jsonBodyLimit = qint64(16) << 20;
    static constexpr qint64 fileBodyLimit = qint64(1) << 30;

    QByteArray method = "GET";
    QUrl url;
    HTTPHeaders headers; // Sent in this order; names as given.
    QByteArray body;
    // Seconds without a byte moving, and seconds to connect.
    double timeout = 60;
    qint64 maxBody = jsonBodyLimit;
    // Not owned; when set and raised, the call ends with Cancelled.
    const std::atomic<bool> *cancel = nullptr;

    HTTPRequest() = default;
    HTTPRequest(QByteArray method, QUrl url) : method(std::move(method)), url(std::move(url)) {}
    // Replaces every header of that name (compared without case).
    void setHeader(const QByteArray &name, const QByteArray &value);
    std::optional<QByteArray> header(const QByteArray &name) const;
};

struct HTTPResponse {
    int status = 0;
    QUrl url;            // Where the answer came from, after redirects.
    HTTPHeaders headers; // As received, names as the server spelled them.
    // The first value of a header, its name compared without case.
    std::optional<QByteArray> header(const QByteArray &name) const;
    // The wait "Retry-After" asks for: its decimal seconds, 60 when absent or not a number,
    // kept within 1...3600 so that a caller neither stalls for ever nor hammers the server.
    double retryAfter() const;
    static double retryAfter(const std::optional<QByteArray> &value);
};

struct HTTPAnswer {
    QByteArray body;
    HTTPResponse response;
};

class HTTPTransport {
public:
    virtual ~HTTPTransport() = default;
    // Blocking. Throws URLError for a transport failure and Cancelled when the request's cancel
    // flag was raised; any status, 404 and 500 included, is an answer.
    virtual HTTPAnswer send(const HTTPRequest &request) = 0;
};

} // namespace tovra
