// The provider-neutral steps of the OAuth 2.0 authorisation code grant with PKCE. Pure apart
// from the requests sent through the caller's transport, which block: call those from worker
// threads. Nothing is stored here.
#pragma once

#include "TovraAuth/OAuth/OAuthTypes.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QUrl>

#include <map>
#include <optional>
#include <utility>

namespace tovra {

class HTTPTransport;
struct HTTPAnswer;

namespace OAuth {

// Token requests and revocations wait this long for the server.
inline constexpr double requestTimeout = 30;

// The authorise address: the endpoint with its query replaced by client_id, response_type,
// redirect_uri, scope, state, [code_challenge, code_challenge_method], then `extra` by name.
QUrl authorizeURL(const OAuthConfig &config, const QString &redirect, const QString &state, const QString &challenge);
// The code of a loopback request target ("/?code=...&state=..."). Throws OAuthError:
// stateMismatch first (also for an error answer), then denied/adminConsentRequired, then
// badResponse without a non-empty code.
QString code(const QString &target, const QString &state);
// The same for a full redirect address (app redirect).
QString code(const QUrl &redirectURL, const QString &state);
// The query items of an address, first occurrence of a name winning, values percent-decoded.
std::map<QString, QString> queryItems(const QUrl &url);

// What a loopback listener read from one connection: the request target (the request line's
// second word, empty when there is none) and whether it is a redirect to hand over ("GET" and a
// target beginning "/?"). Invalid UTF-8 is replaced; any bytes are fine.
struct RedirectRequest {
    QString target;
    bool redirect = false;
};
RedirectRequest redirectRequest(const QByteArray &firstRead);

// The form body: fields by name, values percent-encoded except ASCII letters, digits and "-._~".
QByteArray form(const std::map<QString, QString> &fields);
// A 30-second form POST; the body of an accepted answer (tokenAnswer). Transport errors pass.
QByteArray post(HTTPTransport &transport, const QUrl &url, const std::map<QString, QString> &fields);
// One token-endpoint request: through the relay when configured (no secret), else with the
// client secret when it is not empty.
QByteArray requestTokens(std::map<QString, QString> form, const OAuthConfig &config, HTTPTransport &transport);
// The code exchange. Throws scopesNotGranted when the answer names scopes that don't satisfy
// the configuration.
OAuthTokens exchange(const QString &code, const QString &verifier, const QString &redirect, const OAuthConfig &config,
                     HTTPTransport &transport, Instant now);
// Reads a token answer (badResponse when it isn't JSON, deeper than 192 or lacks a string
// access_token). Expiry: now + max(expires_in - 60, 60), expires_in 3600 unless a whole number.
OAuthTokens tokens(const QByteArray &data, Instant now, const std::optional<OAuthTokens> &previous);
bool grants(const QString &scope, const OAuthConfig &config);
bool grantsRequiredScopes(const QByteArray &answer, const OAuthConfig &config);
// The "email" or else "preferred_username" of an ID token's payload. Display only: the
// token's signature is not checked, so nothing may trust it as an identity.
std::optional<QString> accountName(const QString &idToken);
// The (scheme, redirect) of a Google installed-app client id, or none.
std::optional<std::pair<QString, QString>> appRedirect(const QString &googleClientID);

// Token endpoints, relays and revocations: 400 and 401 are adminConsentRequired when the body
// names a consent code, else CalendarSyncError unauthorized; everything else goes through
// checkHTTP. Returns the body of an accepted answer.
QByteArray tokenAnswer(const HTTPAnswer &answer);
// The error of an authorisation redirect's items, if any: adminConsentRequired or denied.
void refusal(const std::map<QString, QString> &items);

} // namespace OAuth
} // namespace tovra
