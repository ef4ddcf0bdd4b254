// The keychain backend over the desktop's Secret Service. Without a reachable service every
// call fails with notAvailable (-25291), logged once per process; nothing is ever written
// anywhere else. Thread-safe; blocking.
#pragma once

#include "TovraAuth/Keychain/KeychainStore.h"

namespace tovra {

class SecretServiceKeychain final : public KeychainBackend {
public:
    KeychainRead read(const QString &service, const QString &account, bool interactive) override;
    int save(const QByteArray &data, const QString &service, const QString &account) override;
    int update(const QByteArray &data, const QString &service, const QString &account) override;
    int remove(const QString &service, const QString &account) override;
    std::optional<QStringList> accounts(const QString &service) override;
};

} // namespace tovra
