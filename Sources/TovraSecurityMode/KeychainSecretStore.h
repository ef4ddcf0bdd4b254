// Secret items kept in the desktop keyring, one keyring service per store, each item filed
// under its account. Every call is a blocking round trip to the Secret Service: call from a
// worker thread. Keeps no state between calls; any thread.
#pragma once

#include "TovraSecurityMode/SecretStore.h"

namespace tovra {

class KeychainSecretStore final : public SecretStoreInventory {
public:
    explicit KeychainSecretStore(QString service);

    const QString &service() const { return m_service; }

    std::optional<QByteArray> read(const QString &account) override;
    void write(const QByteArray &data, const QString &account) override;
    void remove(const QString &account) override;
    QList<SecretItemInfo> inventory() override;
    void removeAll() override;

private:
    QString m_service;
};

} // namespace tovra
