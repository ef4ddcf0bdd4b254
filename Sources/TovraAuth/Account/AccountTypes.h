// The account service's client identities, its address and endpoints, the error of every
// account operation and the signed-in account's values. Plain values; any thread.
#pragma once

#include "TovraFoundation/Instant.h"
#include "TovraPlatform/AppError.h"

#include <QtCore/QHash>
#include <QtCore/QString>
#include <QtCore/QUrl>

#include <array>
#include <optional>
#include <ostream>

namespace tovra {

class JSONValue;

enum class AccountApp { mac, ios };

namespace AccountApps {
inline constexpr std::array<AccountApp, 2> allCases{AccountApp::mac, AccountApp::ios};
// "tovranotes-mac", "tovranotes-ios"; the raw value is the client id.
QString clientID(AccountApp app);
} // namespace AccountApps

class AccountServer {
public:
    // The base always ends with "/", so every endpoint resolves below its last component; an
    // empty base stays empty: no server.
    explicit AccountServer(const QUrl &base);

    // The build's server (TOVRA_ACCOUNT_URL, https only); a server with no base when the build
    // names none, and then every call is unreachable.
    static AccountServer production();
    // The server of this run: TOVRANOTES_ACCOUNT_URL is honoured only when TOVRANOTES_DATA_DIR
    // is set and not empty, with https, or http to 127.0.0.1, ::1 or localhost; anything else
    // is production.
    static AccountServer current(const QHash<QString, QString> &environment);
    static AccountServer current();
    // Scheme "tovranotes" and host "account", both without case; the path is not looked at.
    static bool isCallback(const QUrl &url);

    static inline const QString redirectURI = QStringLiteral("tovranotes://account/callback");
    static inline const QString callbackScheme = QStringLiteral("tovranotes");

    const QUrl &base() const { return m_base; }
    // Whether there is a server at all (false for a build without one).
    bool available() const { return !m_base.isEmpty(); }

    QUrl endpoint(const QString &path) const;
    QUrl authorize() const { return endpoint(QStringLiteral("native/authorize")); }
    QUrl token() const { return endpoint(QStringLiteral("native/token")); }
    QUrl signOut() const { return endpoint(QStringLiteral("native/signout")); }
    QUrl account() const { return endpoint(QStringLiteral("api/account")); }
    QUrl signOutEverywhere() const { return endpoint(QStringLiteral("api/account/signout-everywhere")); }
    QUrl me() const { return endpoint(QStringLiteral("api/me")); }
    QUrl settings() const { return endpoint(QStringLiteral("api/settings")); }
    QUrl sealingKeys() const { return endpoint(QStringLiteral("api/sealing-keys")); }
    // The key id as one more path component, percent-encoded.
    QUrl sealingKey(const QString &keyID) const;
    QUrl sealingKeyLookup() const { return endpoint(QStringLiteral("api/people/sealing-keys")); }
    QUrl sealingDeviceList() const { return endpoint(QStringLiteral("api/sealing-devices")); }

    friend bool operator==(const AccountServer &, const AccountServer &) = default;

private:
    AccountServer() = default;
    QUrl m_base;
};

class AccountError : public AppError {
public:
    enum class Kind { refused, signedOut, cancelled, stateMismatch, unreachable, badResponse, conflict };

    static AccountError refused(const QString &code); // cut to 64 characters
    static AccountError signedOut() { return AccountError(Kind::signedOut); }
    static AccountError cancelled() { return AccountError(Kind::cancelled); }
    static AccountError stateMismatch() { return AccountError(Kind::stateMismatch); }
    static AccountError unreachable() { return AccountError(Kind::unreachable); }
    static AccountError badResponse() { return AccountError(Kind::badResponse); }
    static AccountError conflict() { return AccountError(Kind::conflict); }

    Kind kind() const { return m_kind; }
    const QString &text() const { return m_text; } // refused only
    // "refused(invalid_grant)", "unreachable": safe to log.
    QString description() const;

    friend bool operator==(const AccountError &a, const AccountError &b)
    {
        return a.m_kind == b.m_kind && a.m_text == b.m_text;
    }

private:
    explicit AccountError(Kind kind, QString text = {});
    Kind m_kind;
    QString m_text;
};

void PrintTo(const AccountError &error, std::ostream *os);

struct AccountProfile {
    QString id;
    QString displayName;
    QString email;

    AccountProfile() = default;
    // The id is kept as given; name and e-mail are cleaned (clean()).
    AccountProfile(QString id, const QString &displayName, const QString &email);
    // From the service's profile object: "id" (else "username"), a non-empty string of at most
    // 256 characters, never falling back when present but unusable; "displayName" (else
    // "name") and "email", anything but a string counting as empty.
    static std::optional<AccountProfile> fromJSON(const JSONValue &json);
    // Without control and format characters, trimmed, at most 200 characters.
    static QString clean(const QString &text);

    QString title() const { return displayName.isEmpty() ? email : displayName; }
    friend bool operator==(const AccountProfile &, const AccountProfile &) = default;
};

struct AccountCredentials {
    QString accessToken;
    QString refreshToken;
    Instant expiresAt;
    AccountProfile account;

    // {"accessToken", "refreshToken", "expiresAt" (ms since 1970), "account": {id, displayName,
    // email}}; read back without cleaning. None for anything else.
    QByteArray toJSON() const;
    static std::optional<AccountCredentials> fromJSON(const QByteArray &json);
    friend bool operator==(const AccountCredentials &, const AccountCredentials &) = default;
};

// Never prints the tokens.
void PrintTo(const AccountCredentials &credentials, std::ostream *os);
void PrintTo(const AccountProfile &profile, std::ostream *os);

enum class AccountReachability { reachable, unreachable };

} // namespace tovra
