// Quick unlock's key store: a vault's root key kept in the desktop's keyring (the Secret
// Service), one item per library and key epoch, and handed out only after the desktop's own
// owner check (polkit asks for the login password). No plaintext fallback: without a keyring
// nothing is kept. The owner check never blocks: its answers come through the asking thread's
// event loop (the main thread); the keyring calls block, so their callers make them off the
// window thread.
#pragma once

#include "TovraVault/Vault.h"

#include <QtCore/QFuture>
#include <QtCore/QString>
#include <QtDBus/QDBusConnection>

#include <memory>
#include <optional>

namespace tovra {

// Asks whether the person at the computer is its owner.
class OwnerCheck {
public:
    enum class Answer { yes, no, cancelled, absent };
    virtual ~OwnerCheck() = default;
    // The person's answer, while the window goes on. One question at a time: asking again
    // withdraws the open one.
    virtual QFuture<Answer> ask(const QString &reason) = 0;
    // Withdraws the open question, if any: its prompt closes, it answers `cancelled` at once and
    // whatever comes later is dropped.
    virtual void cancel() {}
    // Whether `ask` can be answered here at all (without asking the person); when not, one
    // sentence why, for the switch that would offer it.
    virtual QFuture<std::optional<QString>> unavailable() { return QtFuture::makeReadyFuture(std::optional<QString>()); }
};

// polkit's CheckAuthorization of "org.tovranotes.quick-unlock" (auth_self) for this process,
// interaction allowed: the desktop's authentication agent asks, with the action's own message
// (polkit takes details only from root or the action's owner). No polkit, no agent or an action
// not installed: absent.
// Cancelling sends polkit CancelCheckAuthorization with the question's cancellation id.
class PolkitOwnerCheck final : public OwnerCheck {
public:
    static constexpr char action[] = "org.tovranotes.quick-unlock";
    explicit PolkitOwnerCheck(QDBusConnection systemBus);
    ~PolkitOwnerCheck() override; // withdraws the open question
    QFuture<Answer> ask(const QString &reason) override;
    void cancel() override;
    // The same check without interaction, asked once: polkit must answer for the action with a
    // yes or a challenge an agent could take.
    QFuture<std::optional<QString>> unavailable() override;

private:
    struct Question;
    struct Availability;

    QDBusConnection m_bus;
    std::shared_ptr<Question> m_open;
    std::shared_ptr<Availability> m_availability;
};

class KeychainDeviceKeyStore final : public DeviceKeyStore {
public:
    static constexpr char label[] = "TovraNotes quick unlock";
    // `service`: empty takes serviceName().
    explicit KeychainDeviceKeyStore(std::shared_ptr<OwnerCheck> owner, QString service = {});

    // "app.tovranotes.vault", with the ".test-" suffix under TOVRANOTES_DATA_DIR.
    static QString serviceName();
    // The workspace as an upper-case UUID, ".", the epoch.
    static QString account(const QUuid &workspace, std::uint32_t epoch);
    const QString &service() const { return m_service; }

    // Replaces the workspace's items by one for this epoch; VaultError::storage("Keychain <status>").
    void save(const QByteArray &key, const QUuid &workspace, std::uint32_t epoch) override;
    // None without an item; VaultError::storage("no device authentication") without an owner
    // check; VaultCryptoError::authenticationFailed when the person didn't pass it.
    QFuture<std::optional<QByteArray>> read(const QUuid &workspace, std::uint32_t epoch, const QString &reason) override;
    void cancelRead() override;
    // Every item of the workspace, whatever its epoch; failures are ignored.
    void remove(const QUuid &workspace) override;
    // Never prompts, never loads a secret.
    // Asks the keyring, blocking: called off the window thread only (`read` asks it on a thread
    // of its own).
    bool has(const QUuid &workspace, std::uint32_t epoch) const override;
    // The owner check's reason, asked once.
    QFuture<std::optional<QString>> unavailable() const override;

private:
    std::shared_ptr<OwnerCheck> m_owner;
    QString m_service;
};

} // namespace tovra
