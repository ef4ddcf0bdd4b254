/*
 * Runs the provider's half of an OAuth sign-in from memory, with the profile deciding how secrets,
 * refresh tokens and ID tokens behave. handle() takes the mutex and passes the request to
 * authorize() or token(). The first stores a code with its challenge and redirect, the second
 * checks and spends it, and issue() writes the answer. One refresh token is valid at a time, so a
 * new one, issued or set by a test, displaces the last. The private methods rely on the lock being
 * held and must not call the public setters.
 */
#include "FakeAuthServer.h"

#include "TovraAuth/OAuth/OAuth.h"
#include "TovraAuth/OAuth/PKCE.h"

#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>

namespace tovra {

namespace {
using Reply = LoopbackHttpServer::Reply;

} // namespace

// The server comes after the other members, as its handler captures this and may use them all.
FakeAuthServer::FakeAuthServer(Profile profile) : m_profile(profile)
{
    m_server = std::make_unique<LoopbackHttpServer>(model());
}

LoopbackHttpServer::Handler FakeAuthServer::model()
{
    return [this](const LoopbackHttpServer::Request &r) { return handle(r); };
}

// The URLs carry the server's real port, so the result suits this instance only. The secret is set
// for Box alone, matching what token() demands or refuses.
OAuthConfig FakeAuthServer::config() const
{
    OAuthConfig c;
    c.authorizeURL = m_server->url("/oauth2/authorize");
    c.tokenURL = m_server->url("/oauth2/token");
    c.clientID = QString::fromLatin1(clientID);
    if (m_profile == Profile::box)
        c.clientSecret = QString::fromLatin1(clientSecret);
    c.scopes = m_profile == Profile::microsoft ? QStringLiteral("Files.ReadWrite.AppFolder offline_access") : QString();
    c.redirectPath = QStringLiteral("/");
    return c;
}

void FakeAuthServer::setOutcome(Outcome outcome) { std::lock_guard l(m_mutex); m_outcome = outcome; }
void FakeAuthServer::setGrantedScope(std::optional<QString> scope) { std::lock_guard l(m_mutex); m_grantedScope = std::move(scope); }
void FakeAuthServer::setExpiresIn(int seconds) { std::lock_guard l(m_mutex); m_expiresIn = seconds; }
// Takes effect only after the content type, form and client checks, so a malformed request still
// gets its own refusal text.
void FakeAuthServer::setRefuseGrants(bool refuse) { std::lock_guard l(m_mutex); m_refuse = refuse; }
// Replaces the token accepted until now. An empty string makes every refresh fail.
void FakeAuthServer::acceptRefreshToken(const QString &token) { std::lock_guard l(m_mutex); m_refreshToken = token; }
QString FakeAuthServer::currentRefreshToken() const { std::lock_guard l(m_mutex); return m_refreshToken; }
int FakeAuthServer::tokenRequests() const { std::lock_guard l(m_mutex); return m_tokenRequests; }

LoopbackHttpServer::Reply FakeAuthServer::handle(const LoopbackHttpServer::Request &request)
{
    std::lock_guard lock(m_mutex);
    if (request.method == "GET" && request.path() == "/oauth2/authorize")
        return authorize(request);
    if (request.method == "POST" && request.path() == "/oauth2/token") {
        // Counted before any check, so refused requests are included in tokenRequests().
        ++m_tokenRequests;
        return token(request);
    }
    return Reply::text(404, "fake: no such endpoint");
}

LoopbackHttpServer::Reply FakeAuthServer::authorize(const LoopbackHttpServer::Request &request)
{
    const auto items = LoopbackHttpServer::formItems(request.query());
    const QStringList expected = {"client_id", "response_type", "redirect_uri", "scope", "state", "code_challenge",
                                  "code_challenge_method"};
    QStringList names;
    for (const auto &item : items)
        names.append(item.first);
    // Compares names and order together, so scope must be present even for a profile whose
    // configured scope is empty. Its value is not checked.
    if (names != expected)
        return Reply::refusal("query items out of order: " + names.join(QLatin1Char(',')).toUtf8());
    std::map<QString, QString> q(items.begin(), items.end());
    if (q["client_id"] != QLatin1String(clientID))
        return Reply::refusal("unknown client_id");
    if (q["response_type"] != QLatin1String("code") || q["code_challenge_method"] != QLatin1String("S256"))
        return Reply::refusal("response_type or challenge method");
    if (q["code_challenge"].size() != 43 || q["state"].isEmpty())
        return Reply::refusal("challenge or state");
    const QString redirect = q["redirect_uri"];
    if (!redirect.startsWith(QLatin1String("http://127.0.0.1:")) && !redirect.contains(QLatin1String(":/")))
        return Reply::refusal("redirect_uri");
    const QByteArray state = QUrl::toPercentEncoding(q["state"]);
    // A redirect that already has a query is continued with &; otherwise ? starts one.
    const QByteArray base = redirect.toUtf8() + (redirect.contains(QLatin1Char('?')) ? "&" : "?");
    // The outcome is looked at only once the request has passed its checks, so a malformed request
    // is refused even when set to deny. No code is stored unless the outcome is grant.
    switch (m_outcome) {
    case Outcome::deny: return Reply::redirect(302, base + "error=access_denied&state=" + state);
    case Outcome::adminConsent:
        return Reply::redirect(302, base + "error=invalid_client&error_description=AADSTS65001%3A%20consent&state=" + state);
    case Outcome::grant: break;
    }
    const QString code = QStringLiteral("code-%1").arg(m_codes.size() + 1);
    m_codes[code] = Grant{q["code_challenge"], redirect};
    return Reply::redirect(302, base + "code=" + code.toUtf8() + "&state=" + state);
}

LoopbackHttpServer::Reply FakeAuthServer::token(const LoopbackHttpServer::Request &request)
{
    if (request.header("Content-Type") != QByteArray("application/x-www-form-urlencoded"))
        return Reply::refusal("content type");
    const auto items = LoopbackHttpServer::formItems(request.body);
    std::map<QString, QString> f(items.begin(), items.end());
    // The map sorts the fields and drops duplicates, so only a body in the very bytes
    // OAuth::form() writes comes out equal.
    if (OAuth::form(f) != request.body)
        return Reply::refusal("form bytes are not canonical");
    if (f["client_id"] != QLatin1String(clientID))
        return Reply::refusal("unknown client_id");
    // count() looks without adding a key. For profiles other than Box the mere presence of the
    // field is refused, even when it is empty.
    const bool hasSecret = f.count(QStringLiteral("client_secret")) > 0;
    if (m_profile == Profile::box && f[QStringLiteral("client_secret")] != QLatin1String(clientSecret))
        return Reply::refusal("client_secret missing or wrong");
    if (m_profile != Profile::box && hasSecret)
        return Reply::refusal("unexpected client_secret");
    // Placed before the code is looked up, so a code refused here is not spent and works once
    // refusal is switched off.
    if (m_refuse)
        return Reply::json(400, R"({"error":"invalid_grant"})");
    const QString grant = f["grant_type"];
    if (grant == QLatin1String("authorization_code")) {
        const auto it = m_codes.find(f["code"]);
        if (it == m_codes.end())
            return Reply::json(400, R"({"error":"invalid_grant"})");
        // Copied, then erased before the checks, so each code gets one try: a wrong redirect or
        // verifier uses it up.
        const Grant g = it->second;
        m_codes.erase(it);
        if (f["redirect_uri"] != g.redirect)
            return Reply::refusal("redirect_uri differs from the authorise step");
        if (PKCE::challenge(f["code_verifier"]) != g.challenge)
            return Reply::refusal("code_verifier does not match the challenge");
        return issue(true);
    }
    if (grant == QLatin1String("refresh_token")) {
        // The empty test is needed because a missing refresh_token reads as the empty string,
        // which would equal m_refreshToken before any sign-in.
        if (m_refreshToken.isEmpty() || f["refresh_token"] != m_refreshToken)
            return Reply::json(400, R"({"error":"invalid_grant"})");
        // For Box a sign-in gives refresh-1 and the first refresh gives refresh-2, after which
        // refresh-1 gets invalid_grant. The other profiles keep accepting the same token.
        return issue(m_profile == Profile::box);
    }
    return Reply::refusal("grant_type");
}

LoopbackHttpServer::Reply FakeAuthServer::issue(bool withRefreshToken)
{
    ++m_issued;
    QJsonObject o;
    o["access_token"] = QStringLiteral("access-%1").arg(m_issued);
    o["token_type"] = QStringLiteral("bearer");
    o["expires_in"] = m_expiresIn;
    if (withRefreshToken) {
        m_refreshToken = QStringLiteral("refresh-%1").arg(m_issued);
        o["refresh_token"] = m_refreshToken;
    }
    // Left out unless a test sets it, so that a client can be shown an answer with no scope at
    // all.
    if (m_grantedScope)
        o["scope"] = *m_grantedScope;
    if (m_profile == Profile::microsoft) {
        const QByteArray payload = QJsonDocument(QJsonObject{{"preferred_username", QString::fromLatin1(account)}}).toJson(QJsonDocument::Compact);
        // Three parts joined by dots, as in a JWT. Only the middle one is built here; the last is
        // a fixed word and no real signature, so this token suits only a client that does not
        // verify it.
        o["id_token"] = QStringLiteral("eyJhbGciOiJub25lIn0.") + PKCE::base64URL(payload) + QStringLiteral(".sig");
    }
    return Reply::json(200, QJsonDocument(o).toJson(QJsonDocument::Compact));
}

} // namespace tovra
