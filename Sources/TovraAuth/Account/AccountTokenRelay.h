// The detour of a provider's token requests through the account service, for a provider whose
// client secret the application doesn't have (Box): the form goes to a path of the service
// with the signed-in account's token, and the service's answer comes back. Thread-safe; post()
// blocks on the network, so call it from worker threads. Compared by identity.
#pragma once

#include "TovraAuth/OAuth/OAuthTypes.h"

#include <memory>
#include <mutex>

namespace tovra {

class AccountClient;

class AccountTokenRelay final : public TokenRelay {
public:
    static inline const QString boxPath = QStringLiteral("api/storage/box/token");

    explicit AccountTokenRelay(QString path, std::shared_ptr<AccountClient> account = {});

    const QString &path() const { return m_path; }
    std::shared_ptr<AccountClient> client() const;
    // None stops relaying (sign-out).
    void use(std::shared_ptr<AccountClient> account);
    // A client whose vault holds credentials; reads the vault each time.
    bool isSignedIn() const;

    // The body of the accepted answer. Throws StorageError accountSignInRequired (no client or
    // not signed in, without a request; the account refused), offline (unreachable),
    // unavailable("not set up at TovraNotes' account service") for 404 and
    // unavailable("TovraNotes account") for the account's other failures; the token answer's
    // failures as OAuth::tokenAnswer gives them.
    QByteArray post(const std::map<QString, QString> &fields) override;

private:
    const QString m_path;
    mutable std::mutex m_mutex;
    std::shared_ptr<AccountClient> m_client;
};

} // namespace tovra
