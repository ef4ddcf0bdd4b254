/*
 * Builds the account service's addresses, its error texts, and the profile and credentials with
 * their JSON forms. A server is chosen from the environment or the built-in address, and its base
 * is normalised once in the constructor so that endpoint() can simply resolve relative paths
 * against it. Profiles read from the service are checked and cleaned on the way in, while
 * credentials are written and read back field by field. Unusable input gives an empty result or
 * the built-in server instead of an exception.
 */
#include "TovraAuth/Account/AccountTypes.h"

#include "TovraAuth/Account/AccountBuildSettings.h"
#include "TovraFoundation/JSONValue.h"
#include "TovraPlatform/Unicode.h"

#include <QtCore/QProcessEnvironment>

namespace tovra {

namespace {

QString clientIDText(AccountApp app)
{
    return app == AccountApp::mac ? QStringLiteral("tovranotes-mac") : QStringLiteral("tovranotes-ios");
}

bool isLoopbackHost(const QString &host)
{
    const QString h = host.toLower();
    return h == QLatin1String("127.0.0.1") || h == QLatin1String("::1") || h == QLatin1String("[::1]")
           || h == QLatin1String("localhost");
}

// A missing member and one that isn't a string both come back as nullopt.
std::optional<QString> stringMember(const JSONValue &object, const char *name)
{
    const JSONValue *v = object.find(QLatin1String(name));
    return v ? v->stringValue() : std::nullopt;
}

} // namespace

QString AccountApps::clientID(AccountApp app)
{
    return clientIDText(app);
}

AccountServer::AccountServer(const QUrl &base)
{
    const QString text = base.toString(QUrl::FullyEncoded);
    if (base.isEmpty() || text.endsWith(QLatin1Char('/'))) {
        m_base = base;
        return;
    }
    const QUrl slashed(text + QLatin1Char('/'), QUrl::StrictMode);
    m_base = slashed.isValid() ? slashed : base;
}

AccountServer AccountServer::production()
{
    // Worked out on the first call and kept for the life of the process. An address that isn't
    // https with a host gives a default-constructed server.
    static const AccountServer server = [] {
        const QUrl url(QString::fromUtf8(AccountBuildSettings::accountURL), QUrl::StrictMode);
        if (!url.isValid() || url.scheme().toLower() != QLatin1String("https") || url.host().isEmpty())
            return AccountServer();
        return AccountServer(url);
    }();
    return server;
}

AccountServer AccountServer::current(const QHash<QString, QString> &environment)
{
    // The address override counts only when a data directory is set as well; otherwise it isn't
    // even read.
    if (environment.value(QStringLiteral("TOVRANOTES_DATA_DIR")).isEmpty())
        return production();
    const auto found = environment.constFind(QStringLiteral("TOVRANOTES_ACCOUNT_URL"));
    if (found == environment.constEnd())
        return production();
    const QUrl url(*found, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return production();
    const QString scheme = url.scheme().toLower();
    // Plain http would carry codes and tokens in the clear: only to this computer.
    if (scheme == QLatin1String("https") || (scheme == QLatin1String("http") && isLoopbackHost(url.host())))
        return AccountServer(url);
    return production();
}

AccountServer AccountServer::current()
{
    const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    QHash<QString, QString> map;
    for (const char *name : {"TOVRANOTES_DATA_DIR", "TOVRANOTES_ACCOUNT_URL"}) {
        if (env.contains(QLatin1String(name)))
            map.insert(QLatin1String(name), env.value(QLatin1String(name)));
    }
    return current(map);
}

bool AccountServer::isCallback(const QUrl &url)
{
    // Checks scheme and host only; the path and the state are left to AccountClient::code.
    return url.scheme().compare(callbackScheme, Qt::CaseInsensitive) == 0
           && url.host(QUrl::FullyEncoded).compare(QLatin1String("account"), Qt::CaseInsensitive) == 0;
}

QUrl AccountServer::endpoint(const QString &path) const
{
    if (!available())
        return {};
    return m_base.resolved(QUrl(path));
}

QUrl AccountServer::sealingKey(const QString &keyID) const
{
    if (!available())
        return {};
    const QUrl keys = sealingKeys();
    QUrl url = keys;
    // Encoding the ID first keeps it a single path segment: "a/b" becomes "a%2Fb". Both halves are
    // already encoded, and StrictMode takes them that way, where DecodedMode would turn each "%"
    // into "%25".
    url.setPath(keys.path(QUrl::FullyEncoded) + QLatin1Char('/') + QString::fromLatin1(QUrl::toPercentEncoding(keyID)),
                QUrl::StrictMode);
    return url;
}

AccountError::AccountError(Kind kind, QString text) : m_kind(kind), m_text(std::move(text))
{
    setWhat(description().toStdString());
}

AccountError AccountError::refused(const QString &code)
{
    // The code may come from outside, so its length is capped before it reaches descriptions and
    // what().
    return AccountError(Kind::refused, Unicode::graphemePrefix(code, 64));
}

QString AccountError::description() const
{
    switch (m_kind) {
    case Kind::refused: return QStringLiteral("refused(%1)").arg(m_text);
    case Kind::signedOut: return QStringLiteral("signedOut");
    case Kind::cancelled: return QStringLiteral("cancelled");
    case Kind::stateMismatch: return QStringLiteral("stateMismatch");
    case Kind::unreachable: return QStringLiteral("unreachable");
    case Kind::badResponse: return QStringLiteral("badResponse");
    case Kind::conflict: return QStringLiteral("conflict");
    }
    return {};
}

void PrintTo(const AccountError &error, std::ostream *os)
{
    *os << "AccountError." << error.description().toStdString();
}

AccountProfile::AccountProfile(QString id_, const QString &displayName_, const QString &email_)
    : id(std::move(id_)), displayName(clean(displayName_)), email(clean(email_))
{
}

QString AccountProfile::clean(const QString &text)
{
    // Trimming follows the removal of control characters, which could otherwise shield spaces at
    // the ends. Cutting comes last, so the 200 counts only characters that remain.
    return Unicode::graphemePrefix(Unicode::withoutControlOrFormat(text).trimmed(), 200);
}

std::optional<AccountProfile> AccountProfile::fromJSON(const JSONValue &json)
{
    const JSONValue *id = json.find(QStringLiteral("id"));
    // The fallback applies only when "id" is absent. An "id" that is present but empty gives
    // nullopt, even beside a good "username".
    if (!id)
        id = json.find(QStringLiteral("username"));
    if (!id)
        return std::nullopt;
    const auto text = id->stringValue();
    // A long ID is refused, not shortened, since a cut one could match a different account.
    if (!text || text->isEmpty() || Unicode::graphemeCount(*text) > 256)
        return std::nullopt;
    const JSONValue *name = json.find(QStringLiteral("displayName"));
    if (!name)
        name = json.find(QStringLiteral("name"));
    // A name that isn't a string becomes empty and doesn't cost the whole profile.
    const QString displayName = name ? name->stringValue().value_or(QString()) : QString();
    return AccountProfile(*text, displayName, stringMember(json, "email").value_or(QString()));
}

// Member names and the millisecond unit must stay in step with fromJSON, or saved credentials no
// longer load.
QByteArray AccountCredentials::toJSON() const
{
    JSONValue::Object profile{{QStringLiteral("id"), account.id},
                              {QStringLiteral("displayName"), account.displayName},
                              {QStringLiteral("email"), account.email}};
    JSONValue::Object object{{QStringLiteral("accessToken"), accessToken},
                             {QStringLiteral("refreshToken"), refreshToken},
                             {QStringLiteral("expiresAt"), JSONValue(double(expiresAt.millis()))},
                             {QStringLiteral("account"), JSONValue(std::move(profile))}};
    return JSONValue(std::move(object)).encoded();
}

std::optional<AccountCredentials> AccountCredentials::fromJSON(const QByteArray &json)
{
    JSONValue v;
    try {
        v = JSONValue::decode(json, 192);
    } catch (const AppError &) {
        return std::nullopt;
    }
    const auto access = stringMember(v, "accessToken");
    const auto refresh = stringMember(v, "refreshToken");
    const JSONValue *expires = v.find(QStringLiteral("expiresAt"));
    const JSONValue *account = v.find(QStringLiteral("account"));
    // All members must be there with the right type, so a partial record gives nullopt, never
    // half-filled credentials. Empty strings pass.
    if (!access || !refresh || !expires || !expires->numberValue() || !account)
        return std::nullopt;
    const auto id = stringMember(*account, "id");
    const auto name = stringMember(*account, "displayName");
    const auto email = stringMember(*account, "email");
    if (!id || !name || !email)
        return std::nullopt;
    AccountCredentials c;
    c.accessToken = *access;
    c.refreshToken = *refresh;
    // Stored as milliseconds, while Instant takes seconds: 1500 becomes 1.5.
    c.expiresAt = Instant(*expires->numberValue() / 1000.0);
    // Assigned directly, without the constructor's cleaning, so the stored text comes back
    // unchanged.
    c.account.id = *id;
    c.account.displayName = *name;
    c.account.email = *email;
    return c;
}

void PrintTo(const AccountProfile &profile, std::ostream *os)
{
    *os << "AccountProfile(" << profile.id.toStdString() << ", " << profile.displayName.toStdString() << ", "
        << profile.email.toStdString() << ")";
}

// Prints the expiry and the account but neither token, which keeps them out of test output.
void PrintTo(const AccountCredentials &credentials, std::ostream *os)
{
    *os << "AccountCredentials(expiresAt " << credentials.expiresAt.millis() << ", ";
    PrintTo(credentials.account, os);
    *os << ")";
}

} // namespace tovra
