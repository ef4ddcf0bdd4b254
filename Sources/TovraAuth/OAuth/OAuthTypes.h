// One provider's OAuth set-up, the tokens of one connection and the OAuth machinery's errors.
// Plain values; any thread.
#pragma once

#include "TovraFoundation/Instant.h"

#include <QtCore/QByteArray>
#include <QtCore/QMap>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QUrl>

#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <ostream>

namespace tovra {

// Where token requests go instead of the token endpoint (the account service's relay).
// Implementations are thread-safe and block.
class TokenRelay {
public:
    virtual ~TokenRelay() = default;
    // Posts the form fields; the body of an accepted token answer. Throws the relay's errors.
    virtual QByteArray post(const std::map<QString, QString> &fields) = 0;
};

// A redirect into the application through a custom URL scheme.
struct OAuthAppRedirect {
    QString scheme;
    QString uri; // begins with the scheme
    // The one derived from a Google installed-app client id, or none.
    static std::optional<OAuthAppRedirect> google(const QString &clientID);
    friend bool operator==(const OAuthAppRedirect &, const OAuthAppRedirect &) = default;
};

struct OAuthConfig {
    QUrl authorizeURL;
    QUrl tokenURL;
    std::optional<QUrl> revokeURL;
    QString clientID;
    std::optional<QString> clientSecret; // sent only when not empty, never through a relay
    QString scopes;                      // joined with single spaces
    std::map<QString, QString> extra;    // further authorise items, after the standard ones
    std::optional<std::uint16_t> redirectPort;
    QString redirectPath;                // "/" or empty
    bool usesPKCE = true;
    std::shared_ptr<TokenRelay> tokenRelay; // compared by identity
    bool scopesOnRefresh = false;
    std::optional<OAuthAppRedirect> appRedirect;
    QStringList requiredScopes;
    QStringList coveringScopes;

    friend bool operator==(const OAuthConfig &, const OAuthConfig &) = default;
};

struct OAuthTokens {
    QString accessToken;
    std::optional<QString> refreshToken;
    Instant expiresAt; // already 60 s before the provider's stated expiry
    std::optional<QString> account;

    // {"accessToken", "refreshToken"?, "expiresAt" (seconds since 2001-01-01 UTC), "account"?}.
    QByteArray toJSON() const;
    // None unless "accessToken" is a string and "expiresAt" a number; other keys are ignored.
    static std::optional<OAuthTokens> fromJSON(const QByteArray &json);
    friend bool operator==(const OAuthTokens &, const OAuthTokens &) = default;
};

class OAuthError : public std::exception {
public:
    enum class Kind {
        denied,      // text: the provider's "error" code
        wrongAccount, // text: the account name
        cancelled,
        timedOut,
        stateMismatch,
        badResponse,
        listenerFailed,
        adminConsentRequired,
        scopesNotGranted,
    };
    OAuthError(Kind kind, QString text = {}) : m_kind(kind), m_text(std::move(text)) {}
    static OAuthError denied(QString error) { return {Kind::denied, std::move(error)}; }
    Kind kind() const { return m_kind; }
    const QString &text() const { return m_text; }
    const char *what() const noexcept override { return "OAuthError"; }
    friend bool operator==(const OAuthError &a, const OAuthError &b) { return a.m_kind == b.m_kind && a.m_text == b.m_text; }

private:
    Kind m_kind;
    QString m_text;
};

void PrintTo(const OAuthError &error, std::ostream *os);
void PrintTo(const OAuthTokens &tokens, std::ostream *os);

} // namespace tovra
