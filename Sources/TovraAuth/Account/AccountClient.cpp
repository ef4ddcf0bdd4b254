#include "TovraAuth/Account/AccountClient.h"

#include "TovraAuth/Account/AccountVault.h"
#include "TovraAuth/OAuth/OAuth.h"
#include "TovraAuth/OAuth/PKCE.h"
#include "TovraFoundation/JSONValue.h"
#include "TovraPlatform/Continuation.h"
#include "TovraPlatform/Log.h"
#include "TovraPlatform/SerialQueue.h"
#include "TovraTransport/StorageError.h"

#include <QtCore/QPromise>

#include <atomic>

namespace tovra {

struct AccountClient::Refresh {
    QPromise<AccountCredentials> promise;
    QFuture<AccountCredentials> future;
    std::atomic<bool> cancel{false};
};

namespace {

const QByteArray jsonType = "application/json";

template <typename T>
T awaited(QFuture<T> future)
{
    if constexpr (std::is_void_v<T>)
        future.waitForFinished(); // rethrows
    else
        return resultOf(std::move(future));
}

bool isSuccess(int status)
{
    return status >= 200 && status <= 299;
}

// The usual verdict on a failed API answer.
[[noreturn]] void failAPI(int status)
{
    if (status == 401)
        throw AccountError::refused(QStringLiteral("unauthorized"));
    if (status == 429 || status >= 500)
        throw AccountError::unreachable();
    throw AccountError::badResponse();
}

JSONValue readAnswer(const QByteArray &body)
{
    try {
        return JSONValue::decode(body, 192);
    } catch (const AppError &) {
        throw AccountError::badResponse();
    }
}

JSONValue memberOr(const JSONValue &object, const char *name, JSONValue fallback)
{
    const JSONValue *v = object.find(QLatin1String(name));
    return v ? *v : fallback;
}

StoredSettings storedSettings(const JSONValue &answer)
{
    StoredSettings s;
    s.settings = AccountSettings::document(memberOr(answer, "settings", JSONValue(JSONValue::Object{})));
    s.version = memberOr(answer, "version", JSONValue()).integerValue().value_or(0);
    return s;
}

HTTPRequest jsonRequest(const QByteArray &method, const QUrl &url, double timeout)
{
    HTTPRequest request(method, url);
    request.timeout = timeout;
    request.setHeader("Accept", jsonType);
    return request;
}

} // namespace

AccountClient::AccountClient(AccountApp app, AccountServer server, std::shared_ptr<AccountVault> vault,
                             std::shared_ptr<HTTPTransport> transport, Clock clock)
    : m_app(app), m_server(std::move(server)), m_vault(std::move(vault)), m_transport(std::move(transport)),
      m_clock(std::move(clock)), m_queue(std::make_unique<SerialQueue>(QStringLiteral("account")))
{
    // Callers waiting for one refresh block their workers; leave room for them.
    m_workers.setMaxThreadCount(32);
}

AccountClient::~AccountClient()
{
    m_workers.waitForDone();
}

template <typename F>
auto AccountClient::run(F &&work) -> QFuture<std::invoke_result_t<F>>
{
    using R = std::invoke_result_t<F>;
    auto promise = std::make_shared<QPromise<R>>();
    QFuture<R> future = promise->future();
    promise->start();
    m_workers.start([promise, work = std::forward<F>(work)]() mutable {
        try {
            if constexpr (std::is_void_v<R>) {
                work();
            } else {
                promise->addResult(work());
            }
        } catch (...) {
            promise->setException(std::current_exception());
        }
        promise->finish();
    });
    return future;
}

void AccountClient::onSignedOut(std::function<void()> handler)
{
    m_queue->sync([&] { m_signedOutHandler = std::move(handler); });
}

std::optional<AccountProfile> AccountClient::profile() const
{
    const auto stored = m_vault->load();
    return stored ? std::optional(stored->account) : std::nullopt;
}

AccountClient::SignIn AccountClient::beginSignIn(bool createAccount) const
{
    SignIn s;
    s.verifier = PKCE::verifier();
    s.state = PKCE::verifier();
    s.url = authorizeURL(s.state, PKCE::challenge(s.verifier), createAccount);
    return s;
}

QUrl AccountClient::authorizeURL(const QString &state, const QString &challenge, bool createAccount) const
{
    std::vector<std::pair<QString, QString>> items = {
        {QStringLiteral("client_id"), AccountApps::clientID(m_app)},
        {QStringLiteral("redirect_uri"), AccountServer::redirectURI},
        {QStringLiteral("response_type"), QStringLiteral("code")},
        {QStringLiteral("code_challenge"), challenge},
        {QStringLiteral("code_challenge_method"), QStringLiteral("S256")},
        {QStringLiteral("state"), state},
    };
    if (createAccount)
        items.emplace_back(QStringLiteral("prompt"), QStringLiteral("create"));
    QByteArray query;
    for (const auto &item : items) {
        if (!query.isEmpty())
            query += '&';
        query += QUrl::toPercentEncoding(item.first) + '=' + QUrl::toPercentEncoding(item.second);
    }
    QUrl url = m_server.authorize();
    url.setQuery(QString::fromLatin1(query), QUrl::StrictMode);
    return url;
}

QString AccountClient::code(const QUrl &callback, const QString &state)
{
    if (!callback.isValid() || !AccountServer::isCallback(callback)
        || callback.path(QUrl::FullyEncoded) != QLatin1String("/callback"))
        throw AccountError::stateMismatch();
    const auto items = OAuth::queryItems(callback);
    const auto given = items.find(QStringLiteral("state"));
    if (given == items.end() || given->second != state)
        throw AccountError::stateMismatch();
    if (const auto error = items.find(QStringLiteral("error")); error != items.end())
        throw AccountError::refused(error->second);
    if (const auto code = items.find(QStringLiteral("code")); code != items.end() && !code->second.isEmpty())
        return code->second;
    throw AccountError::badResponse();
}

QFuture<AccountProfile> AccountClient::finishSignIn(const SignIn &signIn, const QUrl &callback)
{
    return run([this, signIn, callback] {
        const QString code = AccountClient::code(callback, signIn.state);
        const JSONValue answer = postToken({
            {QStringLiteral("grant_type"), QStringLiteral("authorization_code")},
            {QStringLiteral("code"), code},
            {QStringLiteral("code_verifier"), signIn.verifier},
            {QStringLiteral("client_id"), AccountApps::clientID(m_app)},
            {QStringLiteral("redirect_uri"), AccountServer::redirectURI},
        });
        const AccountCredentials fresh = credentials(answer, std::nullopt, m_clock());
        m_queue->sync([&] {
            if (m_refreshing) {
                m_refreshing->cancel = true;
                m_refreshing.reset();
            }
            try {
                m_vault->save(fresh);
            } catch (const std::exception &) {
                qCWarning(logAccount) << "ACCOUNT_SIGN_IN_FAILED keychain";
                throw AccountError::refused(QStringLiteral("keychain"));
            }
        });
        qCInfo(logAccount) << "ACCOUNT_SIGNED_IN";
        return fresh.account;
    });
}

QFuture<QString> AccountClient::accessToken()
{
    return run([this] { return currentToken(); });
}

QString AccountClient::currentToken()
{
    // Reading the credentials and joining a refresh are one step on the queue, so no refresh
    // can end between them.
    QString stale;
    std::optional<QFuture<AccountCredentials>> shared;
    std::shared_ptr<Refresh> mine;
    m_queue->sync([&] {
        const auto stored = m_vault->load();
        if (!stored)
            throw AccountError::signedOut();
        stale = stored->accessToken;
        if (stored->expiresAt <= m_clock().adding(refreshMargin))
            shared = joinRefresh(mine);
    });
    if (!shared)
        return stale;
    return awaitRefresh(stale, mine, *shared).accessToken;
}

AccountCredentials AccountClient::refreshed(const QString &stale)
{
    std::shared_ptr<Refresh> mine;
    const QFuture<AccountCredentials> shared = m_queue->sync([&] { return joinRefresh(mine); });
    return awaitRefresh(stale, mine, shared);
}

QFuture<AccountCredentials> AccountClient::joinRefresh(std::shared_ptr<Refresh> &mine)
{
    if (m_refreshing)
        return m_refreshing->future;
    mine = std::make_shared<Refresh>();
    mine->future = mine->promise.future();
    mine->promise.start();
    m_refreshing = mine;
    return mine->future;
}

AccountCredentials AccountClient::awaitRefresh(const QString &stale, const std::shared_ptr<Refresh> &mine,
                                               QFuture<AccountCredentials> shared)
{
    if (mine) {
        std::optional<AccountCredentials> fresh;
        std::exception_ptr failure;
        try {
            fresh = performRefresh(stale, mine);
        } catch (...) {
            failure = std::current_exception();
        }
        // Emptied before the waiters hear, so a caller that tries again starts a new refresh.
        m_queue->sync([&] {
            if (m_refreshing == mine)
                m_refreshing.reset();
        });
        if (fresh)
            mine->promise.addResult(*fresh);
        else
            mine->promise.setException(failure);
        mine->promise.finish();
    }
    return awaited(shared);
}

AccountCredentials AccountClient::performRefresh(const QString &stale, const std::shared_ptr<Refresh> &refresh)
{
    const auto current = m_queue->sync([&] { return m_vault->load(); });
    if (!current)
        throw AccountError::signedOut();
    if (current->accessToken != stale && current->expiresAt > m_clock().adding(refreshMargin))
        return *current; // another refresh already did the work
    JSONValue answer;
    try {
        answer = postToken({{QStringLiteral("grant_type"), QStringLiteral("refresh_token")},
                            {QStringLiteral("refresh_token"), current->refreshToken},
                            {QStringLiteral("client_id"), AccountApps::clientID(m_app)}},
                           &refresh->cancel);
    } catch (const AccountError &error) {
        if (error.kind() != AccountError::Kind::refused
            || (error.text() != QLatin1String("invalid_grant") && error.text() != QLatin1String("unauthorized")))
            throw;
        // The service withdrew the sign-in; a sign-in finished meanwhile survives.
        m_queue->sync([&] {
            const auto now = m_vault->load();
            if (!now || now->refreshToken != current->refreshToken)
                return;
            m_vault->remove();
            qCInfo(logAccount) << "ACCOUNT_SIGNED_OUT withdrawn";
            if (m_signedOutHandler)
                m_signedOutHandler();
        });
        throw AccountError::signedOut();
    } catch (const Cancelled &) {
        // A sign-out or a sign-in dropped this refresh.
        const auto now = m_queue->sync([&] { return m_vault->load(); });
        if (!now)
            throw AccountError::signedOut();
        if (now->refreshToken != current->refreshToken)
            return *now;
        throw AccountError::unreachable();
    }
    const AccountCredentials fresh = credentials(answer, current, m_clock());
    return m_queue->sync([&] {
        const auto stored = m_vault->load();
        if (!stored)
            throw AccountError::signedOut();
        if (stored->refreshToken != current->refreshToken)
            return *stored;
        if (!m_vault->replace(fresh))
            throw AccountError::signedOut();
        return fresh;
    });
}

AccountCredentials AccountClient::credentials(const JSONValue &answer,
                                              const std::optional<AccountCredentials> &previous, Instant now)
{
    const auto access = memberOr(answer, "access_token", JSONValue()).stringValue();
    const auto refresh = memberOr(answer, "refresh_token", JSONValue()).stringValue();
    if (!access || access->isEmpty() || !refresh || refresh->isEmpty())
        throw AccountError::badResponse();
    std::optional<AccountProfile> account;
    if (const JSONValue *member = answer.find(QStringLiteral("account")))
        account = AccountProfile::fromJSON(*member);
    if (!account && previous)
        account = previous->account;
    if (!account)
        throw AccountError::badResponse();
    std::int64_t lifetime = 3600;
    if (const auto seconds = memberOr(answer, "expires_in", JSONValue()).integerValue())
        lifetime = std::clamp<std::int64_t>(*seconds, 60, 86400);
    AccountCredentials c;
    c.accessToken = *access;
    c.refreshToken = *refresh;
    c.expiresAt = now.adding(double(lifetime));
    c.account = *account;
    return c;
}

JSONValue AccountClient::postToken(const std::map<QString, QString> &form, const std::atomic<bool> *cancel)
{
    HTTPRequest request = jsonRequest("POST", m_server.token(), requestTimeout);
    request.setHeader("Content-Type", "application/x-www-form-urlencoded");
    request.body = OAuth::form(form);
    request.cancel = cancel;
    const HTTPAnswer answer = send(request);
    const int status = answer.response.status;
    if (isSuccess(status))
        return readAnswer(answer.body);
    if (status == 401)
        throw AccountError::refused(QStringLiteral("unauthorized"));
    if (status == 400) {
        std::optional<QString> error;
        try {
            error = memberOr(JSONValue::decode(answer.body, 192), "error", JSONValue()).stringValue();
        } catch (const AppError &) {
        }
        throw AccountError::refused(error.value_or(QStringLiteral("unauthorized")));
    }
    if (status == 429 || status >= 500)
        throw AccountError::unreachable();
    throw AccountError::badResponse();
}

QFuture<HTTPAnswer> AccountClient::authorized(HTTPRequest request)
{
    return run([this, request = std::move(request)]() mutable { return authorizedNow(std::move(request)); });
}

HTTPAnswer AccountClient::authorizedNow(HTTPRequest request)
{
    const QString token = currentToken();
    request.setHeader("Authorization", "Bearer " + token.toUtf8());
    HTTPAnswer answer = send(request);
    if (answer.response.status != 401)
        return answer;
    const AccountCredentials fresh = refreshed(token);
    request.setHeader("Authorization", "Bearer " + fresh.accessToken.toUtf8());
    answer = send(request);
    if (answer.response.status == 401)
        throw AccountError::refused(QStringLiteral("unauthorized"));
    return answer;
}

JSONValue AccountClient::getJSON(const QUrl &url)
{
    const HTTPAnswer answer = authorizedNow(jsonRequest("GET", url, requestTimeout));
    if (!isSuccess(answer.response.status))
        failAPI(answer.response.status);
    return readAnswer(answer.body);
}

QFuture<AccountProfile> AccountClient::me()
{
    return run([this] {
        const auto profile = AccountProfile::fromJSON(getJSON(m_server.me()));
        if (!profile)
            throw AccountError::badResponse();
        m_queue->sync([&] {
            auto stored = m_vault->load();
            if (stored && !(stored->account == *profile)) {
                stored->account = *profile;
                m_vault->replace(*stored);
            }
        });
        return *profile;
    });
}

QFuture<StoredSettings> AccountClient::settings()
{
    return run([this] { return storedSettings(getJSON(m_server.settings())); });
}

QFuture<AccountClient::PutResult> AccountClient::putSettings(const SettingsDocument &document, std::int64_t basedOn)
{
    return run([this, document, basedOn] { return putNow(document, basedOn); });
}

AccountClient::PutResult AccountClient::putNow(const SettingsDocument &document, std::int64_t basedOn)
{
    HTTPRequest request = jsonRequest("PUT", m_server.settings(), requestTimeout);
    request.setHeader("Content-Type", jsonType);
    request.setHeader("If-Match", '"' + QByteArray::number(qlonglong(basedOn)) + '"');
    request.body = JSONValue(JSONValue::Object{{QStringLiteral("settings"), AccountSettings::json(document)}}).encoded();
    const HTTPAnswer answer = authorizedNow(std::move(request));
    const int status = answer.response.status;
    if (isSuccess(status)) {
        const auto version = memberOr(readAnswer(answer.body), "version", JSONValue()).integerValue();
        if (!version)
            throw AccountError::badResponse();
        return PutResult{PutResult::Kind::saved, *version, {}};
    }
    if (status == 409)
        return PutResult{PutResult::Kind::conflict, 0, storedSettings(readAnswer(answer.body))};
    failAPI(status);
}

QFuture<StoredSettings> AccountClient::pushSettings(const SettingsDocument &document, std::int64_t basedOn,
                                                    int attempts)
{
    return run([this, document, basedOn, attempts] {
        SettingsDocument sending = document;
        std::int64_t base = basedOn;
        for (int upload = 1;; ++upload) {
            const PutResult result = putNow(sending, base);
            if (result.kind == PutResult::Kind::saved)
                return StoredSettings{sending, result.version};
            const SettingsDocument merged = AccountSettings::merge(result.current.settings, sending);
            if (merged == result.current.settings)
                return result.current;
            if (upload >= std::max(attempts, 1))
                throw AccountError::conflict();
            sending = merged;
            base = result.current.version;
        }
    });
}

std::optional<AccountCredentials> AccountClient::forgetSignIn()
{
    return m_queue->sync([&] {
        auto stored = m_vault->load();
        m_vault->remove();
        if (m_refreshing) {
            m_refreshing->cancel = true;
            m_refreshing.reset();
        }
        return stored;
    });
}

QFuture<void> AccountClient::signOut()
{
    return run([this] {
        const auto forgotten = forgetSignIn();
        if (!forgotten)
            return;
        qCInfo(logAccount) << "ACCOUNT_SIGNED_OUT";
        if (!m_server.available())
            return;
        HTTPRequest request("POST", m_server.signOut());
        request.timeout = signOutTimeout;
        request.setHeader("Authorization", "Bearer " + forgotten->accessToken.toUtf8());
        try {
            m_transport->send(request);
        } catch (const std::exception &) {
            // Best effort: the sign-in is already gone here.
        }
    });
}

void AccountClient::confirmedCall(HTTPRequest request)
{
    request.setHeader("Content-Type", jsonType);
    const HTTPAnswer answer = authorizedNow(std::move(request));
    if (!isSuccess(answer.response.status))
        failAPI(answer.response.status);
    forgetSignIn();
}

QFuture<void> AccountClient::deleteAccount()
{
    return run([this] {
        HTTPRequest request = jsonRequest("DELETE", m_server.account(), requestTimeout);
        request.body = JSONValue(JSONValue::Object{{QStringLiteral("confirm"), "delete"}}).encoded();
        confirmedCall(std::move(request));
        qCInfo(logAccount) << "ACCOUNT_DELETED";
    });
}

QFuture<void> AccountClient::signOutEverywhere()
{
    return run([this] {
        HTTPRequest request = jsonRequest("POST", m_server.signOutEverywhere(), requestTimeout);
        request.body = "{}";
        confirmedCall(std::move(request));
        qCInfo(logAccount) << "ACCOUNT_SIGNED_OUT everywhere";
    });
}

QFuture<AccountReachability> AccountClient::probe(double timeout)
{
    return run([this, timeout] {
        if (!m_server.available())
            return AccountReachability::unreachable;
        try {
            const HTTPAnswer answer = m_transport->send(jsonRequest("GET", m_server.authorize(), timeout));
            const int status = answer.response.status;
            return status == 400 || isSuccess(status) ? AccountReachability::reachable
                                                      : AccountReachability::unreachable;
        } catch (const std::exception &) {
            return AccountReachability::unreachable;
        }
    });
}

HTTPAnswer AccountClient::send(const HTTPRequest &request)
{
    if (!m_server.available())
        throw AccountError::unreachable();
    try {
        return m_transport->send(request);
    } catch (const AccountError &) {
        throw;
    } catch (const Cancelled &) {
        throw;
    } catch (const std::exception &) {
        throw AccountError::unreachable();
    }
}

} // namespace tovra
