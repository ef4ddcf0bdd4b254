// A secret store in memory that runs a step once, while one account's item is being written:
// a window to do something else in between making a key and storing its record.
#pragma once

#include "TovraSecurityMode/SecretStore.h"

#include <functional>
#include <utility>

namespace tovra::test {

class HookedSecretStore final : public SecretStore {
public:
    explicit HookedSecretStore(QString account) : m_account(std::move(account)) {}

    std::optional<QByteArray> read(const QString &account) override { return m_items.read(account); }
    void write(const QByteArray &data, const QString &account) override
    {
        if (account == m_account)
            if (const std::function<void()> step = std::exchange(whileWriting, {}))
                step();
        m_items.write(data, account);
    }
    void remove(const QString &account) override { m_items.remove(account); }

    std::function<void()> whileWriting;

private:
    const QString m_account;
    MemorySecretStore m_items;
};

} // namespace tovra::test
