/*
 * Turns a queued picture request into the JSON text kept for it and back, gives each download
 * error its message, and adds a test-server exception to the address rules. toJSON and fromJSON
 * form a pair: they must agree on member names and on milliseconds as the unit of time, or rows
 * already queued stop loading. fromJSON builds a request only after the required members have
 * passed their checks, so a damaged row yields nothing rather than a half-filled request.
 */
#include "TovraStore/RemoteImages.h"

#include "TovraCore/LinkPolicy.h"

#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>

#include <cmath>

namespace tovra {

const char *RemoteImageError::what() const noexcept
{
    switch (m_kind) {
    case Kind::refused: return "The server refused the picture.";
    case Kind::notAllowed: return "The picture's address is not a public web address.";
    case Kind::notAnImage: return "The download is not a picture.";
    case Kind::tooLarge: return "The picture is larger than 25 MB.";
    case Kind::tooManyRedirects: return "The picture's address redirected more than 5 times.";
    case Kind::unreachable: return "The picture's server can't be reached right now.";
    case Kind::cancelled: return "The download was cancelled.";
    }
    return "";
}

std::optional<QString> RemoteImageFetcher::Rules::downloadURL(const QString &source) const
{
    if (allowsLoopbackForTesting && source.startsWith(QLatin1String("http://"))) {
        const auto address = RemoteImagePolicy::WebAddress::split(source);
        if (address && !address->hasUserInfo && address->host == QLatin1String("127.0.0.1")
            && LinkPolicy::isAllowed(source))
            return source;
    }
    return RemoteImagePolicy::downloadURL(source);
}

QByteArray RemoteImageRequest::toJSON() const
{
    QJsonObject object;
    object.insert(QStringLiteral("id"), id);
    object.insert(QStringLiteral("source"), source);
    // An absent text is left out instead of written as null; fromJSON reads both as absent.
    if (alt)
        object.insert(QStringLiteral("alt"), *alt);
    if (noteID)
        object.insert(QStringLiteral("noteID"), *noteID);
    // The cast picks QJsonValue's qint64 constructor; where std::int64_t is long, the call would
    // otherwise be ambiguous.
    object.insert(QStringLiteral("attempts"), static_cast<qint64>(attempts));
    object.insert(QStringLiteral("notBefore"), notBefore.secondsSince1970 * 1000.0);
    object.insert(QStringLiteral("failed"), failed);
    object.insert(QStringLiteral("createdAt"), createdAt.secondsSince1970 * 1000.0);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<RemoteImageRequest> RemoteImageRequest::fromJSON(const QByteArray &json)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject o = document.object();
    // Gives false only for a member that is present with a non-text type. A missing or null one
    // counts as success and leaves `out` untouched.
    const auto optionalText = [&](const char *key, std::optional<QString> &out) {
        const QJsonValue v = o.value(QLatin1String(key));
        if (v.isUndefined() || v.isNull())
            return true;
        if (!v.isString())
            return false;
        out = v.toString();
        return true;
    };
    const QJsonValue id = o.value(QLatin1String("id"));
    const QJsonValue source = o.value(QLatin1String("source"));
    const QJsonValue attempts = o.value(QLatin1String("attempts"));
    const QJsonValue notBefore = o.value(QLatin1String("notBefore"));
    const QJsonValue failed = o.value(QLatin1String("failed"));
    const QJsonValue createdAt = o.value(QLatin1String("createdAt"));
    if (!id.isString() || !source.isString() || !attempts.isDouble() || !notBefore.isDouble() || !failed.isBool()
        || !createdAt.isDouble())
        return std::nullopt;
    const double count = attempts.toDouble();
    // JSON numbers arrive as doubles, so 2.5 attempts is rejected here. The bound lies just under
    // 2^53, where whole doubles are still exact, which keeps the cast to an integer below well
    // defined.
    if (count != std::floor(count) || std::abs(count) > 9.0e15 || !std::isfinite(notBefore.toDouble())
        || !std::isfinite(createdAt.toDouble()))
        return std::nullopt;
    RemoteImageRequest request;
    request.id = id.toString();
    request.source = source.toString();
    if (!optionalText("alt", request.alt) || !optionalText("noteID", request.noteID))
        return std::nullopt;
    request.attempts = static_cast<std::int64_t>(count);
    // Back from milliseconds: 1500 becomes 1.5 seconds.
    request.notBefore = Instant(notBefore.toDouble() / 1000.0);
    request.failed = failed.toBool();
    request.createdAt = Instant(createdAt.toDouble() / 1000.0);
    return request;
}

} // namespace tovra
