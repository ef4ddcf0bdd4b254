// A keychain backend in memory for tests, with statuses to fail on demand and a call log.
#pragma once

#include "TovraAuth/Keychain/KeychainStore.h"

#include <map>
#include <mutex>
#include <utility>

namespace tovra {

// The state is shared and not owned by one backend, so a test can put a second store over the same
// items and see what a later launch would. Every override holds the mutex for its whole length,
// since a store may be used from another thread than the test's.
class MemoryKeychain final : public KeychainBackend {
public:
    struct State {
        std::mutex mutex;
        // Keyed by service, then account, so the accounts of one service are listed in sorted
        // order.
        std::map<std::pair<QString, QString>, QByteArray> items;
        // Set to a status to make the next calls of that kind fail with it.
        int saveStatus = 0;
        int updateStatus = 0;
        // Silent and interactive read outcomes for items that exist; found unless set.
        std::optional<KeychainRead::Kind> silentRead;
        std::optional<KeychainRead::Kind> interactiveRead;
        // Calls in the order they arrived, failed ones included; an interactive read is logged as
        // "read!".
        QStringList calls;
    };

    explicit MemoryKeychain(std::shared_ptr<State> state) : m_state(std::move(state)) {}

    KeychainRead read(const QString &service, const QString &account, bool interactive) override
    {
        std::lock_guard lock(m_state->mutex);
        m_state->calls.append(interactive ? QStringLiteral("read!") : QStringLiteral("read"));
        const auto it = m_state->items.find({service, account});
        // Looked up before the forced outcome, so an absent item is missing even when reads are
        // set to be refused.
        if (it == m_state->items.end())
            return KeychainRead::missing();
        const auto forced = interactive ? m_state->interactiveRead : m_state->silentRead;
        if (forced == KeychainRead::Kind::refused)
            return KeychainRead::refused();
        if (forced == KeychainRead::Kind::missing)
            return KeychainRead::missing();
        // Reached when no outcome is forced or when it is found.
        return KeychainRead::found(it->second);
    }
    int save(const QByteArray &data, const QString &service, const QString &account) override
    {
        std::lock_guard lock(m_state->mutex);
        m_state->calls.append(QStringLiteral("save"));
        // A forced failure returns before the items are touched, so an old value survives it.
        if (m_state->saveStatus != 0)
            return m_state->saveStatus;
        m_state->items[{service, account}] = data;
        return 0;
    }
    int update(const QByteArray &data, const QString &service, const QString &account) override
    {
        std::lock_guard lock(m_state->mutex);
        m_state->calls.append(QStringLiteral("update"));
        // Checked before the lookup, which lets a test force itemNotFound on an item that exists.
        if (m_state->updateStatus != 0)
            return m_state->updateStatus;
        const auto it = m_state->items.find({service, account});
        if (it == m_state->items.end())
            return KeychainStatus::itemNotFound;
        it->second = data;
        return 0;
    }
    int remove(const QString &service, const QString &account) override
    {
        std::lock_guard lock(m_state->mutex);
        m_state->calls.append(QStringLiteral("remove"));
        // erase returns how many items it removed, 0 or 1 for a map.
        return m_state->items.erase({service, account}) ? 0 : KeychainStatus::itemNotFound;
    }
    std::optional<QStringList> accounts(const QString &service) override
    {
        std::lock_guard lock(m_state->mutex);
        m_state->calls.append(QStringLiteral("accounts"));
        QStringList out;
        for (const auto &[key, data] : m_state->items) {
            if (key.first == service)
                out.append(key.second);
        }
        // An unknown service gives an empty list, never nullopt.
        return out;
    }

private:
    std::shared_ptr<State> m_state;
};

} // namespace tovra
