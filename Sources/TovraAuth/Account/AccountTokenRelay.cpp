/*
 * Sends a form through the account client as one blocking call and turns the client's failures
 * into storage errors. The client can be replaced at any time, so the mutex guards just the
 * pointer and every method works on its own copy.
 */
#include "TovraAuth/Account/AccountTokenRelay.h"

#include "TovraAuth/Account/AccountClient.h"
#include "TovraAuth/Account/AccountVault.h"
#include "TovraAuth/OAuth/OAuth.h"
#include "TovraPlatform/Continuation.h"
#include "TovraTransport/StorageError.h"

namespace tovra {

AccountTokenRelay::AccountTokenRelay(QString path, std::shared_ptr<AccountClient> account)
    : m_path(std::move(path)), m_client(std::move(account))
{
}

std::shared_ptr<AccountClient> AccountTokenRelay::client() const
{
    // The returned copy keeps the client alive after use() replaces it, and the lock is gone
    // before any vault or network work starts.
    std::lock_guard lock(m_mutex);
    return m_client;
}

void AccountTokenRelay::use(std::shared_ptr<AccountClient> account)
{
    std::lock_guard lock(m_mutex);
    m_client = std::move(account);
}

bool AccountTokenRelay::isSignedIn() const
{
    const auto account = client();
    return account && account->vault().load().has_value();
}

QByteArray AccountTokenRelay::post(const std::map<QString, QString> &fields)
{
    // One copy serves the sign-in check, the address and the request, so a concurrent use() can't
    // mix two clients.
    const auto account = client();
    if (!account || !account->vault().load())
        throw StorageError::accountSignInRequired();
    HTTPRequest request("POST", account->server().endpoint(m_path));
    request.timeout = AccountClient::requestTimeout;
    request.setHeader("Content-Type", "application/x-www-form-urlencoded");
    request.setHeader("Accept", "application/json");
    request.body = OAuth::form(fields);
    HTTPAnswer answer;
    try {
        QFuture<HTTPAnswer> sent = account->authorized(std::move(request));
        answer = resultOf(sent);
    } catch (const AccountError &error) {
        switch (error.kind()) {
        case AccountError::Kind::signedOut:
        case AccountError::Kind::refused: throw StorageError::accountSignInRequired();
        case AccountError::Kind::unreachable: throw StorageError::offline();
        default: throw StorageError::unavailable(QStringLiteral("TovraNotes account"));
        }
    }
    // A 404 arrives here as an ordinary answer, because authorized() fails only on a second 401
    // among the statuses.
    if (answer.response.status == 404)
        throw StorageError::unavailable(QStringLiteral("not set up at TovraNotes' account service"));
    return OAuth::tokenAnswer(answer);
}

} // namespace tovra
