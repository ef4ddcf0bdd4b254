// The lock screen's state over an encrypted library's vault folder: which secrets may open it,
// one unlock attempt at a time off the main thread, and every failure as one sentence for the
// user. Main thread.
#pragma once

#include "TovraCrypto/VaultManifest.h"
#include "TovraVault/Vault.h"
#include "TovraVault/VaultDirectory.h"

#include <QtCore/QFuture>
#include <QtCore/QObject>
#include <QtCore/QPromise>
#include <QtCore/QString>

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>

class QSettings;

namespace tovra {

class VaultStore;

// What unlocking hands the launch: the vault store and the library read back from it.
struct UnlockedLibrary {
    std::shared_ptr<VaultStore> vault;
    Vault::Opened opened;
};

namespace VaultDefaults {
inline constexpr char sharedDevice[] = "vault.sharedDevice";
inline constexpr char quickUnlock[] = "vault.quickUnlock";
inline constexpr char autoLockMinutes[] = "vault.autoLockMinutes";
} // namespace VaultDefaults

class VaultLock : public QObject {
    Q_OBJECT
public:
    struct Secret {
        enum class Kind { passphrase, recoveryKey, device };
        Kind kind = Kind::passphrase;
        QString text; // as typed; empty for the device key
        static Secret passphrase(QString text) { return {Kind::passphrase, std::move(text)}; }
        static Secret recoveryKey(QString text) { return {Kind::recoveryKey, std::move(text)}; }
        static Secret device() { return {Kind::device, {}}; }
    };

    // Reads the manifest at once; an unreadable one becomes the error, never a failed launch.
    // `defaults` holds "vault.sharedDevice" and "vault.quickUnlock"; `pins` the rollback pins.
    // With quick unlock on, asks the key store whether it can hand keys out here (`changed` when
    // it answered).
    VaultLock(VaultDirectory directory, std::shared_ptr<QSettings> defaults, std::shared_ptr<DeviceKeyStore> deviceKeys,
              std::shared_ptr<PinSettings> pins, std::optional<QString> notice, QObject *parent = nullptr);
    ~VaultLock() override; // closes a prompt still up

    const VaultDirectory &directory() const { return m_directory; }
    const std::shared_ptr<QSettings> &defaults() const { return m_defaults; }
    const std::shared_ptr<DeviceKeyStore> &deviceKeys() const { return m_deviceKeys; }
    bool unlocking() const { return m_unlocking; }
    const std::optional<QString> &error() const { return m_error; }
    void setError(const std::optional<QString> &error);
    const std::optional<QString> &notice() const { return m_notice; }
    const std::optional<VaultManifest> &manifest() const { return m_manifest; }
    // Whether the lock screen offers quick unlock; never prompts and never waits on the key
    // store. False until the key store said, off the window thread, that it can hand keys out
    // here and keeps this library's key for the current epoch (`changed` when it answered).
    bool canQuickUnlock() const;
    // The key store has answered both, or quick unlock is off here.
    bool quickUnlockKnown() const { return m_quickUnlockKnown; }
    // A quick unlock waits for the person at the desktop's prompt.
    bool awaitingOwner() const { return m_awaitingOwner; }

    // One attempt: a future of the opened library, or of none after setting the error. None at
    // once while an attempt runs (nothing changes) or when the manifest couldn't be read. The
    // device key comes once the person passed the desktop's prompt; the window goes on meanwhile.
    QFuture<std::shared_ptr<UnlockedLibrary>> unlock(const Secret &secret);
    // Ends a quick unlock still at the prompt: the prompt closes and the attempt gives none,
    // with no error; an answer coming later changes nothing.
    void cancel();

    // The sentence for a failed attempt with this secret.
    static QString message(const std::exception_ptr &failure, Secret::Kind kind);

signals:
    void changed();

private:
    using Opening = QPromise<std::shared_ptr<UnlockedLibrary>>;
    void setUnlocking(bool unlocking);
    void open(const Secret &secret, const std::optional<QByteArray> &deviceKey, const std::shared_ptr<Opening> &promise);
    void failed(const QString &error, const std::shared_ptr<Opening> &promise);
    void settleQuickUnlock(bool keyKept);

    VaultDirectory m_directory;
    std::shared_ptr<QSettings> m_defaults;
    std::shared_ptr<DeviceKeyStore> m_deviceKeys;
    std::shared_ptr<PinSettings> m_pins;
    bool m_unlocking = false;
    std::optional<QString> m_error;
    std::optional<QString> m_notice;
    std::optional<VaultManifest> m_manifest;
    bool m_ownerCheckable = false; // the key store can hand keys out here
    bool m_keyKept = false;        // and keeps this library's key
    bool m_quickUnlockKnown = false;
    bool m_awaitingOwner = false;
    std::uint64_t m_attempt = 0;      // a cancelled quick unlock's late answer has an older number
    std::shared_ptr<Opening> m_atPrompt; // the quick unlock waiting for the person
};

} // namespace tovra
