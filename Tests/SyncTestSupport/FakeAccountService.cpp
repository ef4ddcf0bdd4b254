/*
 * Plays the account service from memory, so that sign-in and settings sync run against real state.
 * A request enters through handle(), over the loopback server or straight through model(). It is
 * logged, may be met by a queued reply, and otherwise goes through route() to its endpoint.
 * Sign-in takes authorize(), which stores a code with its challenge, then token(), which spends
 * the code, then issue(), which mints the pair that api() checks later. handle() holds the one
 * mutex for the whole request, so the private methods it calls must not call public ones that
 * lock.
 */
#include "FakeAccountService.h"

#include "TovraAuth/OAuth/OAuth.h"
#include "TovraAuth/OAuth/PKCE.h"

namespace tovra {

namespace {

using Reply = LoopbackHttpServer::Reply;
// The trailing slash matters: handle() cuts off exactly this prefix, so inner paths read "api/me"
// with no leading slash, in the log and as keys of m_queued.
const QByteArray basePath = "/tovranotes/";
const QString redirectURI = QStringLiteral("tovranotes://account/callback");

QByteArray json(const JSONValue &value)
{
    return value.encoded(false);
}

// A copy that never holds what was sent, so a merge can never settle.
StoredSettings unsettled(std::int64_t version)
{
    // The entry's value is the version itself, so each further conflict carries a different
    // document as well as a higher version.
    return {{{QStringLiteral("serviceOnly"), SettingEntry{JSONValue(double(version)), version}}}, version};
}

} // namespace

// Header names compare without regard to case and the first match wins. An absent header gives
// nullopt, which a test can tell from one sent empty.
std::optional<QByteArray> FakeAccountService::Logged::header(const QByteArray &name) const
{
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return std::nullopt;
}

FakeAccountService::FakeAccountService(int port)
    : m_profile(JSONValue::Object{{QStringLiteral("id"), QString::fromLatin1(userID)},
                                  {QStringLiteral("displayName"), QStringLiteral("Test User")},
                                  {QStringLiteral("email"), QStringLiteral("test@example.org")}}),
      m_box(std::make_unique<FakeAuthServer>(FakeAuthServer::Profile::box))
{
    // Made last, in the body, because the handler captures this and handle() uses the members set
    // up before it. The server is also the last member declared, so it is destroyed first, while
    // the state is still there.
    m_server = std::make_unique<LoopbackHttpServer>(model(), port);
}

FakeAccountService::~FakeAccountService() = default;

QUrl FakeAccountService::base() const
{
    return m_server->url(basePath);
}

LoopbackHttpServer::Handler FakeAccountService::model()
{
    // The closure holds a plain this, so the service must outlive every copy of it. Calls made
    // through it share tokens, settings and log with the socket server.
    return [this](const LoopbackHttpServer::Request &r) { return handle(r); };
}

void FakeAccountService::setProfile(const JSONValue &profile) { std::lock_guard l(m_mutex); m_profile = profile; }
// Changes only the expires_in number in later token answers. No clock runs here: a token works
// until something removes it from m_access.
void FakeAccountService::setExpiresIn(int seconds) { std::lock_guard l(m_mutex); m_expiresIn = seconds; }
// Refresh tokens are kept, so the next API call gets 401 and a refresh then succeeds.
// latestAccessToken() goes on returning the token that no longer works.
void FakeAccountService::expireAccessTokens() { std::lock_guard l(m_mutex); m_access.clear(); }
void FakeAccountService::setAlwaysConflict(bool on) { std::lock_guard l(m_mutex); m_alwaysConflict = on; }
void FakeAccountService::setBoxRelay(bool on) { std::lock_guard l(m_mutex); m_boxRelay = on; }
void FakeAccountService::clearLog() { std::lock_guard l(m_mutex); m_log.clear(); }
QString FakeAccountService::lastPrompt() const { std::lock_guard l(m_mutex); return m_prompt; }
QString FakeAccountService::latestAccessToken() const { std::lock_guard l(m_mutex); return m_latestAccess; }
QString FakeAccountService::latestRefreshToken() const { std::lock_guard l(m_mutex); return m_latestRefresh; }
bool FakeAccountService::deleted() const { std::lock_guard l(m_mutex); return m_deleted; }
std::vector<FakeAccountService::Logged> FakeAccountService::log() const { std::lock_guard l(m_mutex); return m_log; }

void FakeAccountService::queueReply(const QByteArray &path, Reply reply)
{
    std::lock_guard l(m_mutex);
    // Replies queue per path whatever the method, so one queued for "api/settings" can be taken by
    // a GET or a PUT.
    m_queued[path].push_back(std::move(reply));
}

// Sets both without any check. A client that still holds another version number gets a 409 on its
// next upload, which is how a test plays a change made on a second device.
void FakeAccountService::setSettings(const SettingsDocument &document, std::int64_t version)
{
    std::lock_guard l(m_mutex);
    m_settings = document;
    m_version = version;
}

StoredSettings FakeAccountService::settings() const
{
    std::lock_guard l(m_mutex);
    // Both are copied under one lock, so the document belongs to the version returned with it.
    return {m_settings, m_version};
}

Reply FakeAccountService::handle(const LoopbackHttpServer::Request &request)
{
    const QByteArray full = request.path();
    // A request outside the base is answered before the log is touched, so it does not show up in
    // log().
    if (!full.startsWith(basePath))
        return Reply::text(404, "fake: not below the base");
    const QByteArray path = full.mid(basePath.size());
    // Held until the reply is built. std::mutex is not recursive, so a getter or setter called
    // from route() or below would lock the same thread twice.
    std::unique_lock lock(m_mutex);
    // Logged before any answer is chosen, so refused requests and those met by a queued reply are
    // recorded too.
    m_log.push_back({request.method, path, request.query(), request.headers, request.body, request.timeout});
    auto queued = m_queued.find(path);
    // A queued reply replaces the model altogether: no token is issued, no setting is stored and
    // no header is checked. An emptied queue stays in the map, hence the second test.
    if (queued != m_queued.end() && !queued->second.empty()) {
        Reply reply = queued->second.front();
        queued->second.pop_front();
        return reply;
    }
    return route(path, request);
}

Reply FakeAccountService::route(const QByteArray &path, const LoopbackHttpServer::Request &request)
{
    if (path == "native/authorize" && request.method == "GET")
        return authorize(request);
    if (path == "native/token" && request.method == "POST")
        return token(request);
    if (path == "native/signout" && request.method == "POST") {
        // Tests for presence, so even an empty Accept header is refused.
        if (request.header("Accept"))
            return Reply::refusal("the sign-out notice carries no Accept");
        const QByteArray bearer = request.header("Authorization").value_or(QByteArray());
        // Drops only the access token named, seven characters being the length of "Bearer ". The
        // answer is 200 even when the token is unknown or absent, and the refresh token stays in
        // m_refresh.
        if (bearer.startsWith("Bearer "))
            m_access.erase(QString::fromUtf8(bearer.mid(7)));
        return Reply::json(200, "{}");
    }
    if (path.startsWith("api/"))
        return api(path, request);
    return Reply::text(404, "fake: no such endpoint");
}

Reply FakeAccountService::authorize(const LoopbackHttpServer::Request &request)
{
    const auto query = LoopbackHttpServer::formItems(request.query());
    // Both answers here are refusals; only the text tells a well-formed probe from a request
    // without the JSON Accept.
    if (query.empty()) {
        // The probe; a browser's visit carries no JSON Accept.
        if (request.header("Accept") != QByteArray("application/json"))
            return Reply::refusal("Accept");
        return Reply::refusal("no parameters");
    }
    QStringList names;
    for (const auto &item : query)
        names.append(item.first);
    QStringList expected = {"client_id", "redirect_uri", "response_type", "code_challenge", "code_challenge_method", "state"};
    // The optional prompt is accepted only as the seventh and last item. Any other count leaves
    // six expected names, and the list comparison below then fails.
    if (names.size() == 7)
        expected.append(QStringLiteral("prompt"));
    if (names != expected)
        return Reply::refusal("query items out of order: " + names.join(QLatin1Char(',')).toUtf8());
    std::map<QString, QString> q(query.begin(), query.end());
    if (q["client_id"] != QLatin1String("tovranotes-mac") && q["client_id"] != QLatin1String("tovranotes-ios"))
        return Reply::refusal("unknown client_id");
    // An S256 challenge is a 32-byte SHA-256 digest in unpadded base64url, which takes 43
    // characters.
    if (q["redirect_uri"] != redirectURI || q["response_type"] != QLatin1String("code")
        || q["code_challenge_method"] != QLatin1String("S256") || q["code_challenge"].size() != 43 || q["state"].isEmpty())
        return Reply::refusal("authorise parameters");
    // Recorded only after every check has passed, so a refused request leaves the earlier value in
    // place, while an accepted one without a prompt clears it.
    m_prompt = q.count(QStringLiteral("prompt")) ? q["prompt"] : QString();
    // m_issued is added because a spent code leaves the map. The first code is code-1; once it is
    // exchanged the map is empty but m_issued is 1, so the next is code-2.
    const QString code = QStringLiteral("code-%1").arg(m_codes.size() + 1 + m_issued);
    m_codes[code] = Grant{q["code_challenge"], q["client_id"]};
    // The state comes back percent-encoded, since it is the client's own text and could hold
    // characters such as & that would split the query.
    return Reply::redirect(302, redirectURI.toUtf8() + "?code=" + code.toUtf8() + "&state="
                                    + QUrl::toPercentEncoding(q["state"]));
}

Reply FakeAccountService::token(const LoopbackHttpServer::Request &request)
{
    if (request.header("Content-Type") != QByteArray("application/x-www-form-urlencoded"))
        return Reply::refusal("content type");
    if (request.header("Accept") != QByteArray("application/json"))
        return Reply::refusal("Accept");
    const auto form = LoopbackHttpServer::formItems(request.body);
    std::map<QString, QString> f(form.begin(), form.end());
    // Parsing and writing the form again must give the same bytes. The map drops duplicates and
    // the order sent, so a repeated field, another field order or another escaping is refused.
    if (OAuth::form(f) != request.body)
        return Reply::refusal("form bytes are not canonical");
    const QString grant = f["grant_type"];
    if (grant == QLatin1String("authorization_code")) {
        // The size is tested before further lookups, because operator[] on the map adds a missing
        // key. The five are grant_type, code, client_id, redirect_uri and code_verifier.
        if (f.size() != 5)
            return Reply::refusal("code exchange fields");
        const auto it = m_codes.find(f["code"]);
        if (it == m_codes.end())
            return Reply::json(400, R"({"error":"invalid_grant"})");
        // Copied because the erase below ends the map entry. The code is spent before the checks,
        // so a wrong verifier or client uses it up and a retry gets invalid_grant.
        const Grant g = it->second;
        m_codes.erase(it);
        if (f["client_id"] != g.client || f["redirect_uri"] != redirectURI)
            return Reply::refusal("client_id or redirect_uri differs from the authorise step");
        if (PKCE::challenge(f["code_verifier"]) != g.challenge)
            return Reply::refusal("code_verifier does not match the challenge");
        return issue(true);
    }
    if (grant == QLatin1String("refresh_token")) {
        // client_id need only be present here; it is not compared with the client that signed in.
        if (f.size() != 3 || f["client_id"].isEmpty())
            return Reply::refusal("refresh fields");
        // Deletion already empties m_refresh. The m_deleted test also stops refreshes of a pair
        // obtained by a code exchange after the deletion.
        if (!m_refresh.count(f["refresh_token"]) || m_deleted)
            return Reply::json(400, R"({"error":"invalid_grant"})");
        m_refresh.erase(f["refresh_token"]); // rotated
        return issue(false);
    }
    return Reply::refusal("grant_type");
}

// Adds a pair without removing earlier ones, so several devices can be signed in at once. The
// third call gives access-3 and refresh-3. Only a code exchange asks for the account object.
Reply FakeAccountService::issue(bool withAccount)
{
    ++m_issued;
    m_latestAccess = QStringLiteral("access-%1").arg(m_issued);
    m_latestRefresh = QStringLiteral("refresh-%1").arg(m_issued);
    m_access.insert(m_latestAccess);
    m_refresh.insert(m_latestRefresh);
    JSONValue::Object o{{QStringLiteral("access_token"), m_latestAccess},
                        {QStringLiteral("refresh_token"), m_latestRefresh},
                        {QStringLiteral("expires_in"), m_expiresIn}};
    if (withAccount)
        o.insert_or_assign(QStringLiteral("account"), m_profile);
    return Reply::json(200, json(JSONValue(std::move(o))));
}

Reply FakeAccountService::api(const QByteArray &path, const LoopbackHttpServer::Request &request)
{
    // The Accept and bearer checks come before the path is looked at, so an unknown endpoint
    // called without a valid token gives 401, not 404.
    if (request.header("Accept") != QByteArray("application/json"))
        return Reply::refusal("Accept");
    const QByteArray bearer = request.header("Authorization").value_or(QByteArray());
    if (!bearer.startsWith("Bearer ") || !m_access.count(QString::fromUtf8(bearer.mid(7))))
        return Reply::json(401, R"({"error":"unauthorized"})");
    if (path == "api/me" && request.method == "GET")
        return Reply::json(200, json(m_profile));
    // The version travels as a JSON number made from a double, which is exact for whole numbers up
    // to 2^53.
    if (path == "api/settings" && request.method == "GET")
        return Reply::json(200, json(JSONValue(JSONValue::Object{{QStringLiteral("settings"), AccountSettings::json(m_settings)},
                                                                  {QStringLiteral("version"), JSONValue(double(m_version))}})));
    if (path == "api/settings" && request.method == "PUT")
        return putSettings(request);
    if (path == "api/account" && request.method == "DELETE") {
        // The body is compared byte for byte, so the same JSON with an added space is refused.
        if (request.header("Content-Type") != QByteArray("application/json") || request.body != R"({"confirm":"delete"})")
            return Reply::refusal("deletion body");
        m_deleted = true;
        m_access.clear();
        m_refresh.clear();
        return Reply::json(200, "{}");
    }
    // Drops every pair but leaves m_deleted alone, so a new sign-in gets tokens that can be
    // refreshed again.
    if (path == "api/account/signout-everywhere" && request.method == "POST") {
        if (request.header("Content-Type") != QByteArray("application/json") || request.body != "{}")
            return Reply::refusal("sign-out body");
        m_access.clear();
        m_refresh.clear();
        return Reply::json(200, "{}");
    }
    if (path == "api/storage/box/token" && request.method == "POST")
        return relay(request);
    if (path.startsWith("api/sealing-") || path == "api/people/sealing-keys")
        return sealingAPI(path, request);
    return Reply::text(404, "fake: no such endpoint");
}

Reply FakeAccountService::sealingAPI(const QByteArray &path, const LoopbackHttpServer::Request &request)
{
    const bool hasBody = request.method == "PUT" || request.method == "POST";
    // PUT and POST must declare JSON; other methods must neither declare it nor carry a body.
    // Whether the body parses is left to the directory.
    if (hasBody != (request.header("Content-Type") == QByteArray("application/json")) || (!hasBody && !request.body.isEmpty()))
        return Reply::refusal("Content-Type or body");
    // Read from the profile on each call, so setProfile() takes effect at the next request. A
    // missing or non-text address becomes the empty string.
    const QString email = m_profile.find(QStringLiteral("email")) ? m_profile.find(QStringLiteral("email"))->stringValue().value_or(QString()) : QString();
    const QString name = m_profile.find(QStringLiteral("displayName")) ? m_profile.find(QStringLiteral("displayName"))->stringValue().value_or(QString()) : QString();
    m_sealing->setName(email, name);
    // The closing slash keeps the listing path "api/sealing-keys" apart from paths that name one
    // key, where the rest of the path is the key's name.
    const QByteArray keyPrefix = "api/sealing-keys/";
    if (path == "api/sealing-keys" && request.method == "GET")
        return m_sealing->keys(email);
    if (path.startsWith(keyPrefix) && request.method == "PUT")
        return m_sealing->putKey(email, QString::fromUtf8(path.mid(keyPrefix.size())), request.body);
    if (path.startsWith(keyPrefix) && request.method == "DELETE")
        return m_sealing->removeKey(email, QString::fromUtf8(path.mid(keyPrefix.size())));
    if (path == "api/sealing-devices" && request.method == "PUT")
        return m_sealing->putList(email, request.body);
    if (path == "api/people/sealing-keys" && request.method == "POST")
        return m_sealing->lookUp(request.body);
    return Reply::text(404, "fake: no such endpoint");
}

// A reference taken from sealing() earlier still means the old directory, which is destroyed here
// if nothing else owns it. The pointer must not be null, as sealingAPI() dereferences it.
void FakeAccountService::shareSealing(std::shared_ptr<FakeSealingDirectory> directory)
{
    std::lock_guard l(m_mutex);
    m_sealing = std::move(directory);
}

Reply FakeAccountService::putSettings(const LoopbackHttpServer::Request &request)
{
    if (request.header("Content-Type") != QByteArray("application/json"))
        return Reply::refusal("content type");
    const auto match = request.header("If-Match");
    // The version must stand in quotation marks, so three characters is the least: "7" gives 7. A
    // weak tag beginning with W/ is refused.
    if (!match || match->size() < 3 || !match->startsWith('"') || !match->endsWith('"'))
        return Reply::refusal("If-Match");
    bool ok = false;
    const std::int64_t basedOn = match->mid(1, match->size() - 2).toLongLong(&ok);
    if (!ok)
        return Reply::refusal("If-Match version");
    JSONValue body;
    try {
        body = JSONValue::decode(request.body, 192);
    } catch (const AppError &) {
        return Reply::refusal("body is not JSON");
    }
    const JSONValue *settings = body.find(QStringLiteral("settings"));
    if (!settings || !settings->isObject() || body.objectValue()->size() != 1)
        return Reply::refusal("body is not {\"settings\": ...}");
    const auto conflict = [this](const StoredSettings &current) {
        return Reply::json(409, json(JSONValue(JSONValue::Object{
                                    {QStringLiteral("settings"), AccountSettings::json(current.settings)},
                                    {QStringLiteral("version"), JSONValue(double(current.version))}})));
    };
    if (m_alwaysConflict) {
        // The version rises on each attempt, so even a retry based on the version just returned is
        // refused. m_settings is not touched.
        ++m_version;
        return conflict(unsettled(m_version));
    }
    // Only an exact match may write. With version 4 stored, an upload based on 3 gets 409 with the
    // stored document and 4, while one based on 4 is stored as 5.
    if (basedOn != m_version)
        return conflict({m_settings, m_version});
    m_settings = AccountSettings::document(*settings);
    ++m_version;
    return Reply::json(200, json(JSONValue(JSONValue::Object{{QStringLiteral("version"), JSONValue(double(m_version))}})));
}

Reply FakeAccountService::relay(const LoopbackHttpServer::Request &request)
{
    if (!m_boxRelay)
        return Reply::text(404, "fake: no relay for this provider");
    if (request.header("Content-Type") != QByteArray("application/x-www-form-urlencoded"))
        return Reply::refusal("content type");
    const auto form = LoopbackHttpServer::formItems(request.body);
    std::map<QString, QString> f(form.begin(), form.end());
    if (OAuth::form(f) != request.body)
        return Reply::refusal("form bytes are not canonical");
    // Checked before the secret is added below; otherwise a secret sent by the app would be
    // silently replaced.
    if (f.count(QStringLiteral("client_secret")))
        return Reply::refusal("the app never sends a client secret");
    // The service adds its own secret and asks Box.
    f[QStringLiteral("client_secret")] = QString::fromLatin1(FakeAuthServer::clientSecret);
    // Built by hand and given straight to the Box model, with no socket. The content type and the
    // form written anew are needed because that model makes the same strict checks. Its own mutex
    // is taken while this service's is held.
    LoopbackHttpServer::Request forwarded;
    forwarded.method = "POST";
    forwarded.target = "/oauth2/token";
    forwarded.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
    forwarded.body = OAuth::form(f);
    return m_box->model()(forwarded);
}

} // namespace tovra
