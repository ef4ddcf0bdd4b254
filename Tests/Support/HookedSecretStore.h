// Secret stores for tests that need a keyring's timing: one that runs a step once, while one
// account's item is being written (a window to do something else in between making a key and
// storing its record); one that answers only once the test lets it.
#pragma once

#include "TovraSecurityMode/SecretStore.h"

#include <QtCore/QThread>

#include <atomic>
#include <functional>
#include <memory>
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

// A keyring that answers only once the test lets it, as one that asks to be unlocked: while
// `held` is set every call waits on its caller's thread, counted in `waiting`.
class HeldSecretStore final : public SecretStore {
public:
    explicit HeldSecretStore(std::shared_ptr<SecretStore> items = std::make_shared<MemorySecretStore>())
        : m_items(std::move(items))
    {
    }
    std::optional<QByteArray> read(const QString &account) override
    {
        wait();
        return m_items->read(account);
    }
    void write(const QByteArray &data, const QString &account) override
    {
        wait();
        m_items->write(data, account);
    }
    void remove(const QString &account) override
    {
        wait();
        m_items->remove(account);
    }
    std::atomic<bool> held{false};
    std::atomic<int> waiting{0};

private:
    void wait()
    {
        if (!held)
            return;
        ++waiting;
        while (held)
            QThread::msleep(1);
    }
    std::shared_ptr<SecretStore> m_items;
};

} // namespace tovra::test
