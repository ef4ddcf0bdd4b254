/*
 * Converts tokens to and from the JSON form in which they are stored, and prints errors and tokens
 * for diagnostics. toJSON and fromJSON must stay in step: they share the member names and the
 * shift between the 1970 and 2001 time references, and a change on one side alone would misread
 * entries already stored.
 */
#include "TovraAuth/OAuth/OAuthTypes.h"

#include "TovraAuth/OAuth/OAuth.h"
#include "TovraFoundation/JSONValue.h"

namespace tovra {

namespace {
// Seconds between 1970-01-01 and 2001-01-01, the reference of stored token times.
constexpr double referenceDate = 978307200;
} // namespace

std::optional<OAuthAppRedirect> OAuthAppRedirect::google(const QString &clientID)
{
    const auto r = OAuth::appRedirect(clientID);
    if (!r)
        return std::nullopt;
    return OAuthAppRedirect{r->first, r->second};
}

QByteArray OAuthTokens::toJSON() const
{
    JSONValue::Object o;
    o.insert_or_assign(QStringLiteral("accessToken"), JSONValue(accessToken));
    // Stored times count from 2001: an expiry 978307260 seconds after 1970 is written as 60, and
    // fromJSON adds the difference back.
    o.insert_or_assign(QStringLiteral("expiresAt"), JSONValue(expiresAt.secondsSince1970 - referenceDate));
    // Absent optionals are left out rather than written as null, and fromJSON reads a missing
    // member as none.
    if (refreshToken)
        o.insert_or_assign(QStringLiteral("refreshToken"), JSONValue(*refreshToken));
    if (account)
        o.insert_or_assign(QStringLiteral("account"), JSONValue(*account));
    return JSONValue(std::move(o)).encoded();
}

std::optional<OAuthTokens> OAuthTokens::fromJSON(const QByteArray &json)
{
    JSONValue v;
    try {
        v = JSONValue::decode(json, 192);
    } catch (const JSONError &) {
        return std::nullopt;
    } catch (const TooDeeplyNested &) {
        return std::nullopt;
    }
    const auto access = v[QStringLiteral("accessToken")].value_or(JSONValue()).stringValue();
    const auto expires = v[QStringLiteral("expiresAt")].value_or(JSONValue()).numberValue();
    // Only these two are required; a missing refresh token or account still gives usable tokens.
    if (!access || !expires)
        return std::nullopt;
    OAuthTokens t;
    t.accessToken = *access;
    t.expiresAt = Instant(*expires + referenceDate);
    t.refreshToken = v[QStringLiteral("refreshToken")].value_or(JSONValue()).stringValue();
    t.account = v[QStringLiteral("account")].value_or(JSONValue()).stringValue();
    return t;
}

void PrintTo(const OAuthError &error, std::ostream *os)
{
    // Indexed by the numeric value of Kind, so the names must keep the enum's order, and a new
    // kind needs its name at the same position.
    static const char *const names[] = {"denied", "wrongAccount", "cancelled", "timedOut", "stateMismatch",
                                        "badResponse", "listenerFailed", "adminConsentRequired", "scopesNotGranted"};
    *os << "OAuthError." << names[int(error.kind())];
    if (!error.text().isEmpty())
        *os << "(" << error.text().toStdString() << ")";
}

void PrintTo(const OAuthTokens &tokens, std::ostream *os)
{
    // Tokens are secrets: only their shape is printed.
    *os << "OAuthTokens{access " << tokens.accessToken.size() << " chars, refresh "
        << (tokens.refreshToken ? "set" : "none") << ", expiresAt " << tokens.expiresAt.secondsSince1970 << "}";
}

} // namespace tovra
