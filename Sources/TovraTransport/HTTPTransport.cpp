#include "TovraTransport/HTTPTransport.h"

namespace tovra {

namespace {
std::optional<QByteArray> find(const HTTPHeaders &headers, const QByteArray &name)
{
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return std::nullopt;
}
} // namespace

void HTTPRequest::setHeader(const QByteArray &name, const QByteArray &value)
{
    headers.removeIf([&](const auto &h) { return h.first.compare(name, Qt::CaseInsensitive) == 0; });
    headers.append({name, value});
}

std::optional<QByteArray> HTTPRequest::header(const QByteArray &name) const
{
    return find(headers, name);
}

std::optional<QByteArray> HTTPResponse::header(const QByteArray &name) const
{
    return find(headers, name);
}

double HTTPResponse::retryAfter() const
{
    return retryAfter(header("Retry-After"));
}

double HTTPResponse::retryAfter(const std::optional<QByteArray> &value)
{
    double wait = 60;
    if (value) {
        bool ok = false;
        const double parsed = value->trimmed().toDouble(&ok);
        if (ok)
            wait = parsed;
    }
    if (wait > 3600)
        wait = 3600;
    if (!(wait >= 1))
        wait = 1;
    return wait;
}

} // namespace tovra
