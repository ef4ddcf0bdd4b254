// An OAuth provider for tests on a LoopbackHttpServer: an authorise endpoint that redirects at
// once (granting, denying or asking for an administrator), and a token endpoint for codes and
// refresh tokens. Strict: a request off the expected shape gets 400 "fake: <why>". It checks the
// client id, one redirect_uri for both steps, the S256 challenge against the verifier, the
// client secret (Box requires it, the others refuse one) and the form's bytes. Profiles: Dropbox
// (no secret, refresh answers carry no refresh token), Microsoft (an ID token, consent errors),
// Box (a secret, refresh tokens rotate). Thread-safe.
#pragma once

#include "LoopbackHttpServer.h"

#include "TovraAuth/OAuth/OAuthTypes.h"

#include <QtCore/QString>

#include <map>
#include <memory>
#include <mutex>

namespace tovra {

class FakeAuthServer {
public:
    enum class Profile { dropbox, microsoft, box };
    enum class Outcome { grant, deny, adminConsent };

    explicit FakeAuthServer(Profile profile);

    // A configuration for this server's endpoints (loopback redirect, PKCE).
    OAuthConfig config() const;
    LoopbackHttpServer &server() { return *m_server; }
    // The model itself, for ModelTransport.
    LoopbackHttpServer::Handler model();

    void setOutcome(Outcome outcome);
    void setGrantedScope(std::optional<QString> scope);
    void setExpiresIn(int seconds);
    void setRefuseGrants(bool refuse); // the token endpoint answers 400 invalid_grant
    // A refresh token the endpoint accepts, as if signed in earlier.
    void acceptRefreshToken(const QString &token);
    QString currentRefreshToken() const;
    int tokenRequests() const;

    static constexpr char clientID[] = "fake-client";
    static constexpr char clientSecret[] = "fake-secret";
    static constexpr char account[] = "someone@example.org";

private:
    LoopbackHttpServer::Reply handle(const LoopbackHttpServer::Request &request);
    LoopbackHttpServer::Reply authorize(const LoopbackHttpServer::Request &request);
    LoopbackHttpServer::Reply token(const LoopbackHttpServer::Request &request);
    LoopbackHttpServer::Reply issue(bool withRefreshToken);

    struct Grant {
        QString challenge;
        QString redirect;
    };

    const Profile m_profile;
    mutable std::mutex m_mutex;
    Outcome m_outcome = Outcome::grant;
    std::optional<QString> m_grantedScope;
    int m_expiresIn = 3600;
    bool m_refuse = false;
    int m_issued = 0;
    int m_tokenRequests = 0;
    QString m_refreshToken;
    std::map<QString, Grant> m_codes;
    std::unique_ptr<LoopbackHttpServer> m_server;
};

} // namespace tovra
