// Unlocking a vault folder with a secret (passphrase, recovery key or pairing code, or the
// key this computer keeps) and opening the library from it, with the rollback pin this
// computer keeps per library. Unlocking and opening block the caller (key stretching runs
// there): never on the main thread.
#pragma once

#include "TovraCrypto/VaultManifest.h"
#include "TovraVault/VaultDirectory.h"

#include <QtCore/QByteArray>
#include <QtCore/QFuture>
#include <QtCore/QString>
#include <QtCore/QUuid>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

class QSettings;

namespace tovra {
class SerialQueue;
}

namespace tovra {

class NoteStore;
class VaultStore;

// Where pins are kept: the application's settings file, or an INI file a test names. A
// value reads back at once; the file is written on a thread of its own (a settings sync
// flushes to the disk, too slow for every save), at most once a second with every value
// pending then, and at the latest when this object goes: a crash loses at most the last
// second's moves of a pin. Thread-safe (the journal's writer records pins while the main
// thread may read them).
class PinSettings {
public:
    // No path: the application's own settings.
    explicit PinSettings(QString iniPath = {});
    ~PinSettings();
    std::optional<QByteArray> value(const QString &key) const;
    void setValue(const QString &key, const QByteArray &value);

private:
    std::unique_ptr<QSettings> open() const;
    void flush();

    const QString m_path;
    mutable std::mutex m_lock;
    mutable std::map<QString, std::optional<QByteArray>> m_known; // read or set in this process
    std::map<QString, QByteArray> m_pending;                      // set, not yet in the file
    bool m_flushQueued = false;
    bool m_closing = false;
    std::chrono::steady_clock::time_point m_lastFlush;
    std::condition_variable m_wake;
    std::unique_ptr<SerialQueue> m_writer; // last: it finishes its writes before the rest goes
};

// The newest (epoch, sequence) this computer has seen of each library, under
// "vault.pin.<workspace>" as JSON {"epoch":…,"sequence":…}. Copies share their settings.
class VaultPins {
public:
    struct Pin {
        std::uint32_t epoch = 0;
        std::uint64_t sequence = 0;
        friend auto operator<=>(const Pin &, const Pin &) = default;
    };

    explicit VaultPins(std::shared_ptr<PinSettings> settings);

    static QString key(const QUuid &workspace);
    // None when missing or not a pin.
    std::optional<Pin> pin(const VaultManifest &manifest) const;
    bool isRollback(const VaultManifest &manifest, std::uint64_t sequence) const;
    // Stores the pin, also a lower one.
    void accept(const VaultManifest &manifest, std::uint64_t sequence);
    // Stores the pin only when it is newer than the stored one.
    void record(const VaultManifest &manifest, std::uint64_t sequence);

    static std::optional<Pin> decode(const QByteArray &json);

private:
    std::shared_ptr<PinSettings> m_settings;
};

// Where this computer keeps a vault's root key for quick unlock. The person's answers come
// through the event loop of the thread that asks (the main thread), never a nested one.
class DeviceKeyStore {
public:
    virtual ~DeviceKeyStore() = default;
    virtual void save(const QByteArray &key, const QUuid &workspace, std::uint32_t epoch) = 0;
    // The key once the person passed the check: none when no key is kept for them; the future
    // fails with the store's error when the person's authentication fails.
    virtual QFuture<std::optional<QByteArray>> read(const QUuid &workspace, std::uint32_t epoch,
                                                    const QString &reason) = 0;
    // Withdraws a read still waiting for the person: the prompt closes.
    virtual void cancelRead() {}
    virtual void remove(const QUuid &workspace) = 0;
    virtual bool has(const QUuid &workspace, std::uint32_t epoch) const = 0;
    // When keys can't be handed out here (no way to check the person), one sentence why.
    virtual QFuture<std::optional<QString>> unavailable() const
    {
        return QtFuture::makeReadyFuture(std::optional<QString>());
    }
};

// Keeps nothing (the high-risk mode's libraries).
class NoDeviceKeys final : public DeviceKeyStore {
public:
    void save(const QByteArray &, const QUuid &, std::uint32_t) override {}
    QFuture<std::optional<QByteArray>> read(const QUuid &, std::uint32_t, const QString &) override
    {
        return QtFuture::makeReadyFuture(std::optional<QByteArray>());
    }
    void remove(const QUuid &) override {}
    bool has(const QUuid &, std::uint32_t) const override { return false; }
};

struct Vault {
    struct Opened {
        std::unique_ptr<NoteStore> store;
        int droppedChanges = 0; // journal files set aside
        bool rolledBack = false; // older than the pin
    };

    // Each throws VaultError::noVault without a manifest, the manifest's read or decoding
    // error, or VaultCryptoError (authenticationFailed for a wrong secret or a key text that
    // doesn't parse). Nothing is written.
    static std::shared_ptr<VaultStore> unlockWithPassphrase(const VaultDirectory &directory, const QString &passphrase);
    static std::shared_ptr<VaultStore> unlockWithRecoveryKey(const VaultDirectory &directory, const QString &typed);
    static std::shared_ptr<VaultStore> unlockWithDeviceKey(const VaultDirectory &directory, const QByteArray &key);

    // Builds the working copy from the newest snapshot and the journal, sets unusable journal
    // files aside, checks and moves the pin, and has every later write move it on.
    static Opened open(const std::shared_ptr<VaultStore> &store, VaultPins pins);
};

} // namespace tovra
