#include "TovraTransport/StorageError.h"

#include "TovraTransport/URLError.h"

namespace tovra {

StorageError::StorageError(Kind kind) : m_kind(kind)
{
    m_what = description().toStdString();
}

StorageError StorageError::rateLimited(double retryAfter)
{
    StorageError e(Kind::rateLimited);
    e.m_retryAfter = retryAfter;
    e.m_what = e.description().toStdString();
    return e;
}

StorageError StorageError::conflict(std::optional<RemoteRevision> current)
{
    StorageError e(Kind::conflict);
    e.m_current = std::move(current);
    e.m_what = e.description().toStdString();
    return e;
}

StorageError StorageError::corrupt(QString what)
{
    StorageError e(Kind::corrupt);
    e.m_text = std::move(what);
    e.m_what = e.description().toStdString();
    return e;
}

StorageError StorageError::unavailable(QString what)
{
    StorageError e(Kind::unavailable);
    e.m_text = std::move(what);
    e.m_what = e.description().toStdString();
    return e;
}

StorageError StorageError::mapped(const URLError &error)
{
    switch (error.code()) {
    case URLError::notConnectedToInternet:
    case URLError::networkConnectionLost:
    case URLError::cannotFindHost:
    case URLError::cannotConnectToHost:
    case URLError::timedOut:
    case URLError::dnsLookupFailed:
    case URLError::dataNotAllowed:
    case URLError::internationalRoamingOff: return offline();
    default: return unavailable(QString::number(error.code()));
    }
}

QString StorageError::description() const
{
    switch (m_kind) {
    case Kind::offline: return QStringLiteral("offline");
    case Kind::authenticationRequired: return QStringLiteral("authenticationRequired");
    case Kind::rateLimited: return QStringLiteral("rateLimited(%1)").arg(m_retryAfter);
    case Kind::quotaExceeded: return QStringLiteral("quotaExceeded");
    case Kind::permissionDenied: return QStringLiteral("permissionDenied");
    case Kind::conflict:
        return QStringLiteral("conflict(%1)").arg(m_current ? m_current->value : QStringLiteral("nil"));
    case Kind::corrupt: return QStringLiteral("corrupt(%1)").arg(m_text);
    case Kind::unavailable: return QStringLiteral("unavailable(%1)").arg(m_text);
    case Kind::notConfigured: return QStringLiteral("notConfigured");
    case Kind::accountSignInRequired: return QStringLiteral("accountSignInRequired");
    }
    return QStringLiteral("unknown");
}

bool operator==(const StorageError &a, const StorageError &b)
{
    return a.m_kind == b.m_kind && a.m_retryAfter == b.m_retryAfter && a.m_current == b.m_current
           && a.m_text == b.m_text;
}

void PrintTo(const StorageError &error, std::ostream *os)
{
    *os << error.description().toStdString();
}

} // namespace tovra
