// The client of the account service: PKCE sign-in, the access token with its refresh (one in
// flight, shared by every caller), authorised requests that recover once from a 401, and the
// profile, settings, sign-out, deletion and reachability calls.
//
// An actor: its own state (the refresh in flight, the signed-out handler) lives on its
// SerialQueue, and each operation's steps hop onto that queue while the network calls run on
// the client's workers, so operations interleave only at their requests. Every operation
// returns a future and may be called from any thread; the futures fail with AccountError (the
// relay and settings sync translate it). Nothing secret is logged.
#pragma once

#include "TovraAuth/Account/AccountTypes.h"
#include "TovraAuth/AccountSettings/AccountSettings.h"
#include "TovraFoundation/Clock.h"
#include "TovraTransport/HTTPTransport.h"

#include <QtCore/QFuture>
#include <QtCore/QThreadPool>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace tovra {

class AccountVault;
class SealingDeviceList;
class SealingListConfirmation;
class SerialQueue;
struct PublishedSealingKey;
struct SealingContact;

class AccountClient {
public:
    // Seconds before expiry at which a token is refreshed first.
    static constexpr double refreshMargin = 120;
    static constexpr double requestTimeout = 30;
    static constexpr double signOutTimeout = 10;
    static constexpr double probeTimeout = 8;

    struct SignIn {
        QUrl url;
        QString state;
        QString verifier;
        friend bool operator==(const SignIn &, const SignIn &) = default;
    };

    struct PutResult {
        enum class Kind { saved, conflict };
        Kind kind = Kind::saved;
        std::int64_t version = 0; // saved
        StoredSettings current;   // conflict: the service's document
        friend bool operator==(const PutResult &, const PutResult &) = default;
    };

    // `vault` and `transport` are shared with the caller (the transport may be the process's).
    AccountClient(AccountApp app, AccountServer server, std::shared_ptr<AccountVault> vault,
                  std::shared_ptr<HTTPTransport> transport, Clock clock = &Instant::now);
    // Waits for the operations still running.
    ~AccountClient();
    AccountClient(const AccountClient &) = delete;
    AccountClient &operator=(const AccountClient &) = delete;

    AccountApp app() const { return m_app; }
    const AccountServer &server() const { return m_server; }
    AccountVault &vault() const { return *m_vault; }

    // Called on the client's queue when the service withdrew the sign-in during a refresh (not
    // when the user signed out). Replaces an earlier handler.
    void onSignedOut(std::function<void()> handler);
    // The signed-in account, from the vault only. Blocks on the keychain vault.
    std::optional<AccountProfile> profile() const;

    // A fresh verifier and state and the authorise address; nothing is kept.
    SignIn beginSignIn(bool createAccount) const;
    QUrl authorizeURL(const QString &state, const QString &challenge, bool createAccount) const;
    // The code of the sign-in's callback. Throws AccountError: stateMismatch (not the account
    // callback, path not "/callback", state missing or different), refused(error), badResponse.
    static QString code(const QUrl &callback, const QString &state);
    // Credentials from a token answer: non-empty "access_token" and "refresh_token", the profile
    // of "account" or else the previous account, a lifetime of "expires_in" kept within 60 s to
    // one day (3600 when it isn't a whole number). Throws AccountError::badResponse.
    static AccountCredentials credentials(const JSONValue &answer, const std::optional<AccountCredentials> &previous,
                                          Instant now);
    // Exchanges the code and saves the credentials; the signed-in account.
    QFuture<AccountProfile> finishSignIn(const SignIn &signIn, const QUrl &callback);

    // A token with more than refreshMargin left, refreshing first when needed.
    QFuture<QString> accessToken();
    // Sends the request with the bearer token; on 401 refreshes once and sends it again.
    // The answer whatever its status but a second 401 (refused("unauthorized")).
    QFuture<HTTPAnswer> authorized(HTTPRequest request);

    QFuture<AccountProfile> me();
    QFuture<StoredSettings> settings();
    QFuture<PutResult> putSettings(const SettingsDocument &document, std::int64_t basedOn);
    // Uploads, merging the service's copy on each 409, at most max(attempts, 1) uploads; fails
    // with conflict when they are used up.
    QFuture<StoredSettings> pushSettings(const SettingsDocument &document, std::int64_t basedOn, int attempts);
    // Forgets the sign-in here, then tells the service, best effort. Never fails.
    QFuture<void> signOut();
    // Forget the sign-in only after the service confirmed.
    QFuture<void> deleteAccount();
    QFuture<void> signOutEverywhere();
    // Never fails.
    QFuture<AccountReachability> probe(double timeout = probeTimeout);

    // The sealing-key calls (Sealing/SealingKeys.h reads their answers). This account's
    // published keys, those that read.
    QFuture<std::vector<PublishedSealingKey>> sealingKeys();
    // Publishes (or renames, or attaches a newer confirmation to) this device's key.
    QFuture<void> publishSealingKey(const QString &id, const QByteArray &agreement, const QByteArray &signing,
                                    const QString &name, const std::optional<SealingListConfirmation> &confirmation);
    // A key the service no longer has (404) counts as removed.
    QFuture<void> removeSealingKey(const QString &id);
    // A new version of this account's device list; conflict when it doesn't follow the service's.
    QFuture<void> putSealingDeviceList(const SealingDeviceList &list);
    // Other people's device lists; `since` gives a pinned seq per address. Refuses malformed
    // addresses and more than 20 before sending anything; none sends nothing.
    QFuture<std::vector<SealingContact>> lookUpSealingKeys(const QStringList &emails,
                                                           const std::map<QString, std::int64_t> &since);

private:
    struct Refresh;
    template <typename F>
    auto run(F &&work) -> QFuture<std::invoke_result_t<F>>;

    QString currentToken();
    AccountCredentials refreshed(const QString &stale);
    // On the queue: the refresh in flight, or a new one that `mine` then owns.
    QFuture<AccountCredentials> joinRefresh(std::shared_ptr<Refresh> &mine);
    // The owner runs the refresh; everyone waits for its one outcome.
    AccountCredentials awaitRefresh(const QString &stale, const std::shared_ptr<Refresh> &mine,
                                    QFuture<AccountCredentials> shared);
    AccountCredentials performRefresh(const QString &stale, const std::shared_ptr<Refresh> &refresh);
    JSONValue postToken(const std::map<QString, QString> &form, const std::atomic<bool> *cancel = nullptr);
    HTTPAnswer authorizedNow(HTTPRequest request);
    JSONValue getJSON(const QUrl &url);
    PutResult putNow(const SettingsDocument &document, std::int64_t basedOn);
    void confirmedCall(HTTPRequest request);
    std::optional<AccountCredentials> forgetSignIn();
    HTTPAnswer send(const HTTPRequest &request);

    const AccountApp m_app;
    const AccountServer m_server;
    const std::shared_ptr<AccountVault> m_vault;
    const std::shared_ptr<HTTPTransport> m_transport;
    const Clock m_clock;
    // Actor state, touched only on m_queue.
    std::shared_ptr<Refresh> m_refreshing;
    std::function<void()> m_signedOutHandler;
    std::unique_ptr<SerialQueue> m_queue;
    QThreadPool m_workers;
};

} // namespace tovra
