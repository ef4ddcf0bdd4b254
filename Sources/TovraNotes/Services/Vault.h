// The lock screen's state over an encrypted library's vault folder: which secrets may open it,
// one unlock attempt at a time off the main thread, and every failure as one sentence for the
// user. Main thread.
#pragma once

#include "TovraCrypto/VaultManifest.h"
#include "TovraVault/Vault.h"
#include "TovraVault/VaultDirectory.h"

#include <QtCore/QFuture>
#include <QtCore/QObject>
#include <QtCore/QString>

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
    VaultLock(VaultDirectory directory, std::shared_ptr<QSettings> defaults, std::shared_ptr<DeviceKeyStore> deviceKeys,
              std::shared_ptr<PinSettings> pins, std::optional<QString> notice, QObject *parent = nullptr);

    const VaultDirectory &directory() const { return m_directory; }
    const std::shared_ptr<QSettings> &defaults() const { return m_defaults; }
    const std::shared_ptr<DeviceKeyStore> &deviceKeys() const { return m_deviceKeys; }
    bool unlocking() const { return m_unlocking; }
    const std::optional<QString> &error() const { return m_error; }
    void setError(const std::optional<QString> &error);
    const std::optional<QString> &notice() const { return m_notice; }
    const std::optional<VaultManifest> &manifest() const { return m_manifest; }
    // Whether the lock screen offers quick unlock; asks the key store, never prompts.
    bool canQuickUnlock() const;

    // One attempt: a future of the opened library, or of none after setting the error. None at
    // once while an attempt runs (nothing changes) or when the manifest couldn't be read. The
    // device key is read here, on the calling thread, while the desktop's prompt is up.
    QFuture<std::shared_ptr<UnlockedLibrary>> unlock(const Secret &secret);

    // The sentence for a failed attempt with this secret.
    static QString message(const std::exception_ptr &failure, Secret::Kind kind);

signals:
    void changed();

private:
    void setUnlocking(bool unlocking);

    VaultDirectory m_directory;
    std::shared_ptr<QSettings> m_defaults;
    std::shared_ptr<DeviceKeyStore> m_deviceKeys;
    std::shared_ptr<PinSettings> m_pins;
    bool m_unlocking = false;
    std::optional<QString> m_error;
    std::optional<QString> m_notice;
    std::optional<VaultManifest> m_manifest;
};

} // namespace tovra
