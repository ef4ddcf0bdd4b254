/*
 * Carries a sign-in from the authorise address to usable tokens. authorizeURL builds the address
 * to open, code takes the authorisation code out of the redirect that comes back, and exchange
 * trades it for tokens through requestTokens, which picks the relay or the token endpoint. The
 * state and verifier given to these steps must belong to the same sign-in. Answers from the
 * network pass tokenAnswer, and tokens parses the body for first sign-ins and, with the previous
 * tokens supplied, for later answers that leave fields out.
 */
#include "TovraAuth/OAuth/OAuth.h"

#include "TovraAuth/OAuth/HTTPChecks.h"
#include "TovraCalendarModel/Calendar.h"
#include "TovraFoundation/JSONValue.h"
#include "TovraTransport/HTTPTransport.h"

#include <QtCore/QRegularExpression>

#include <algorithm>

namespace tovra::OAuth {

namespace {

QByteArray encoded(const QString &value)
{
    // Unreserved characters stay; everything else, "+" and "/" included, is escaped.
    return QUrl::toPercentEncoding(value);
}

// A missing member reads as a default JSONValue, so callers can ask for a type at once and treat
// missing and mistyped members alike.
JSONValue member(const JSONValue &object, const char *name)
{
    return object[QLatin1String(name)].value_or(JSONValue());
}

const QLatin1String googleSuffix(".apps.googleusercontent.com");

} // namespace

QUrl authorizeURL(const OAuthConfig &config, const QString &redirect, const QString &state, const QString &challenge)
{
    // A vector keeps the items in the order written here. Entries of config.extra are appended and
    // don't replace a standard item of the same name.
    std::vector<std::pair<QString, QString>> items = {
        {QStringLiteral("client_id"), config.clientID},
        {QStringLiteral("response_type"), QStringLiteral("code")},
        {QStringLiteral("redirect_uri"), redirect},
        {QStringLiteral("scope"), config.scopes},
        {QStringLiteral("state"), state},
    };
    if (config.usesPKCE) {
        items.emplace_back(QStringLiteral("code_challenge"), challenge);
        items.emplace_back(QStringLiteral("code_challenge_method"), QStringLiteral("S256"));
    }
    for (const auto &[name, value] : config.extra)
        items.emplace_back(name, value);
    QByteArray query;
    for (const auto &[name, value] : items) {
        if (!query.isEmpty())
            query += '&';
        query += encoded(name) + '=' + encoded(value);
    }
    QUrl url = config.authorizeURL;
    // The query is already percent-encoded, so it is set as finished text; encoding it again would
    // change the values the provider reads.
    url.setQuery(QString::fromLatin1(query), QUrl::StrictMode);
    return url;
}

std::map<QString, QString> queryItems(const QUrl &url)
{
    std::map<QString, QString> items;
    // The query is split while still encoded, so an escaped "&" or "=" inside a value doesn't cut
    // it apart. "a=1%262&b" gives a = "1&2" and b with an empty value. A "+" stays a plus sign.
    const QByteArray query = url.query(QUrl::FullyEncoded).toLatin1();
    for (const QByteArray &part : query.split('&')) {
        if (part.isEmpty())
            continue;
        const qsizetype eq = part.indexOf('=');
        const QString name = QString::fromUtf8(QByteArray::fromPercentEncoding(eq < 0 ? part : part.left(eq)));
        const QString value = eq < 0 ? QString() : QString::fromUtf8(QByteArray::fromPercentEncoding(part.mid(eq + 1)));
        items.emplace(name, value); // the first occurrence wins
    }
    return items;
}

QString code(const QUrl &url, const QString &state)
{
    if (!url.isValid())
        throw OAuthError(OAuthError::Kind::badResponse);
    const auto items = queryItems(url);
    const auto found = items.find(QStringLiteral("state"));
    // Until the state matches, nothing else in the address is known to belong to this sign-in, so
    // neither its error nor its code is looked at before this check.
    if (found == items.end() || found->second != state)
        throw OAuthError(OAuthError::Kind::stateMismatch);
    // An answer that carries an error throws here, even if it also has a code.
    refusal(items);
    const auto c = items.find(QStringLiteral("code"));
    if (c == items.end() || c->second.isEmpty())
        throw OAuthError(OAuthError::Kind::badResponse);
    return c->second;
}

QString code(const QString &target, const QString &state)
{
    // The host only completes the target into a full address; later steps read just the query.
    // Strict parsing leaves a malformed target invalid, which ends as badResponse.
    return code(QUrl(QStringLiteral("http://127.0.0.1") + target, QUrl::StrictMode), state);
}

RedirectRequest redirectRequest(const QByteArray &firstRead)
{
    const QString text = QString::fromUtf8(firstRead);
    const QStringList lines = text.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    // value() gives an empty string past the end, so an empty or cut-off read needs no length
    // checks. "GET /?code=abc HTTP/1.1" gives the words "GET", "/?code=abc" and "HTTP/1.1".
    const QStringList words = lines.value(0).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    RedirectRequest r;
    r.target = words.value(1);
    r.redirect = words.value(0) == QLatin1String("GET") && r.target.startsWith(QLatin1String("/?"));
    return r;
}

QByteArray form(const std::map<QString, QString> &fields)
{
    QByteArray out;
    for (const auto &[name, value] : fields) {
        if (!out.isEmpty())
            out += '&';
        // Only the value is escaped. Names go out as they are, so they must be plain ones such as
        // "grant_type".
        out += name.toUtf8() + '=' + encoded(value);
    }
    return out;
}

QByteArray post(HTTPTransport &transport, const QUrl &url, const std::map<QString, QString> &fields)
{
    HTTPRequest request("POST", url);
    request.timeout = requestTimeout;
    request.setHeader("Content-Type", "application/x-www-form-urlencoded");
    request.body = form(fields);
    return tokenAnswer(transport.send(request));
}

QByteArray requestTokens(std::map<QString, QString> fields, const OAuthConfig &config, HTTPTransport &transport)
{
    // The relay branch leaves before the secret is added. The map is this call's own copy, so
    // adding the secret below doesn't alter the caller's fields.
    if (config.tokenRelay)
        return config.tokenRelay->post(fields);
    if (config.clientSecret && !config.clientSecret->isEmpty())
        fields[QStringLiteral("client_secret")] = *config.clientSecret;
    return post(transport, config.tokenURL, fields);
}

OAuthTokens exchange(const QString &code, const QString &verifier, const QString &redirect, const OAuthConfig &config,
                     HTTPTransport &transport, Instant now)
{
    std::map<QString, QString> fields = {
        {QStringLiteral("grant_type"), QStringLiteral("authorization_code")},
        {QStringLiteral("code"), code},
        {QStringLiteral("redirect_uri"), redirect},
        {QStringLiteral("client_id"), config.clientID},
    };
    if (config.usesPKCE)
        fields[QStringLiteral("code_verifier")] = verifier;
    // The raw answer is kept because it is read twice: for the tokens, then for the granted
    // scopes. Parsing the tokens first means a malformed answer is reported as badResponse, not as
    // a scope problem.
    const QByteArray answer = requestTokens(std::move(fields), config, transport);
    OAuthTokens result = tokens(answer, now, std::nullopt);
    // On a refusal the new tokens are dropped with the exception, so the caller never gets tokens
    // with too few rights.
    if (!config.requiredScopes.isEmpty() && !grantsRequiredScopes(answer, config))
        throw OAuthError(OAuthError::Kind::scopesNotGranted);
    return result;
}

OAuthTokens tokens(const QByteArray &data, Instant now, const std::optional<OAuthTokens> &previous)
{
    JSONValue v;
    try {
        v = JSONValue::decode(data, 192);
    } catch (const JSONError &) {
        throw OAuthError(OAuthError::Kind::badResponse);
    } catch (const TooDeeplyNested &) {
        throw OAuthError(OAuthError::Kind::badResponse);
    }
    const auto access = member(v, "access_token").stringValue();
    if (!access)
        throw OAuthError(OAuthError::Kind::badResponse);
    const std::int64_t lifetime = member(v, "expires_in").integerValue().value_or(3600);
    OAuthTokens t;
    t.accessToken = *access;
    if (const auto id = member(v, "id_token").stringValue())
        t.account = accountName(*id);
    // An answer may omit the ID token or the refresh token. The previous values are then carried
    // over, since losing the refresh token would force a new sign-in.
    if (!t.account && previous)
        t.account = previous->account;
    t.refreshToken = member(v, "refresh_token").stringValue();
    if (!t.refreshToken && previous)
        t.refreshToken = previous->refreshToken;
    // The 60 seconds keep a token from being used right at its expiry. A lifetime of 3600 gives
    // 3540; lifetimes of 90 and 0 both give the minimum of 60.
    t.expiresAt = now.adding(double(std::max<std::int64_t>(lifetime - 60, 60)));
    return t;
}

bool grants(const QString &scope, const OAuthConfig &config)
{
    // Scopes are compared as whole words, so a required "cal" isn't met by a granted "cal.read".
    const QStringList words = scope.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    // One covering scope is enough by itself; without one, every required scope must be present.
    for (const QString &covering : config.coveringScopes) {
        if (words.contains(covering))
            return true;
    }
    return std::all_of(config.requiredScopes.begin(), config.requiredScopes.end(),
                       [&](const QString &s) { return words.contains(s); });
}

bool grantsRequiredScopes(const QByteArray &answer, const OAuthConfig &config)
{
    if (config.requiredScopes.isEmpty())
        return true;
    try {
        const auto scope = member(JSONValue::decode(answer, 192), "scope").stringValue();
        // OAuth lets a server leave out "scope" when it granted what was asked for, so a missing
        // scope counts as granted. An unreadable answer also returns true: judging its format is
        // the job of tokens, which exchange calls first.
        return !scope || grants(*scope, config);
    } catch (const JSONError &) {
        return true;
    } catch (const TooDeeplyNested &) {
        return true;
    }
}

std::optional<QString> accountName(const QString &idToken)
{
    // An ID token is header, payload and signature joined by dots; the payload is the second
    // segment.
    const QStringList segments = idToken.split(QLatin1Char('.'), Qt::SkipEmptyParts);
    if (segments.size() < 2)
        return std::nullopt;
    QByteArray payload = segments[1].toLatin1();
    if (segments[1].size() != payload.size() || payload.contains('=') )
        return std::nullopt;
    // The payload uses the Base64url alphabet without padding. It is brought to standard Base64 by
    // swapping two characters and filling up to a multiple of four: 6 characters get "==".
    payload.replace('-', '+').replace('_', '/');
    while (payload.size() % 4 != 0)
        payload += '=';
    // Without the abort option illegal characters would be skipped, and a damaged payload could
    // decode to something else.
    const auto decoded = QByteArray::fromBase64Encoding(payload, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    try {
        const JSONValue v = JSONValue::decode(*decoded, 192);
        if (auto email = member(v, "email").stringValue())
            return email;
        return member(v, "preferred_username").stringValue();
    } catch (const JSONError &) {
        return std::nullopt;
    } catch (const TooDeeplyNested &) {
        return std::nullopt;
    }
}

std::optional<std::pair<QString, QString>> appRedirect(const QString &clientID)
{
    if (!clientID.endsWith(googleSuffix))
        return std::nullopt;
    const QString rest = clientID.left(clientID.size() - googleSuffix.size());
    if (rest.isEmpty())
        return std::nullopt;
    // The scheme is built from this part, so it must be a single label of ASCII letters, digits
    // and hyphens. isLetterOrNumber alone would also accept letters of other scripts.
    for (const QChar c : rest) {
        if (!(c.unicode() < 128 && (c.isLetterOrNumber() || c == QLatin1Char('-'))))
            return std::nullopt;
    }
    // Reversing the labels turns "12-ab.apps.googleusercontent.com" into the scheme
    // "com.googleusercontent.apps.12-ab".
    QStringList labels = clientID.split(QLatin1Char('.'));
    std::reverse(labels.begin(), labels.end());
    const QString scheme = labels.join(QLatin1Char('.'));
    return std::make_pair(scheme, scheme + QStringLiteral(":/oauth2redirect"));
}

QByteArray tokenAnswer(const HTTPAnswer &answer)
{
    const int status = answer.response.status;
    // These two are handled before checkHTTP, which would report 400 as invalidResponse and hide
    // that the user has to sign in again or an administrator has to consent.
    if (status == 400 || status == 401) {
        if (MicrosoftConsent::required(answer.body))
            throw OAuthError(OAuthError::Kind::adminConsentRequired);
        throw CalendarSyncError::of(CalendarSyncError::Kind::unauthorized);
    }
    checkHTTP(answer);
    return answer.body;
}

void refusal(const std::map<QString, QString> &items)
{
    const auto error = items.find(QStringLiteral("error"));
    if (error == items.end())
        return;
    const auto description = items.find(QStringLiteral("error_description"));
    // The consent code can stand in either item, so both are searched together. The denied error
    // below carries only the short error code.
    const QString text = error->second + QLatin1Char(' ') + (description == items.end() ? QString() : description->second);
    if (MicrosoftConsent::required(text))
        throw OAuthError(OAuthError::Kind::adminConsentRequired);
    throw OAuthError::denied(error->second);
}

} // namespace tovra::OAuth
