// The running, unlocked encrypted library: when it locks again (inactivity, sleep, screen lock,
// session switch, leaving the application, the Lock command), the lock itself (hide, save what
// is pending, end the process through a relaunch so nothing decrypted stays in memory), the
// notices of the vault's writes, background compaction, the lifetime of a pairing key and the
// quick-unlock switch. Locking is one-way. Main thread.
#pragma once

#include "TovraCrypto/RecoveryKey.h"
#include "TovraFoundation/Instant.h"
#include "TovraVault/Vault.h"

#include <QtCore/QFuture>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtCore/QUuid>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QSettings;
class QTimer;

namespace tovra {

class AppModel;
class LockTriggers;
class SerialQueue;
class VaultStore;

namespace VaultPreferences {
// The stored "vault.autoLockMinutes" whenever it holds a value (0 and negatives too); without
// one 1 on a shared computer, else 5. 1 or more: minutes without input; 0: lock whenever the
// application stops being active; negative: neither.
int autoLockMinutes(const QSettings &defaults);
} // namespace VaultPreferences

class VaultSession : public QObject {
    Q_OBJECT
public:
    struct Pairing {
        QUuid slotID;
        double ends = 0; // seconds since 1970
    };

    VaultSession(std::shared_ptr<VaultStore> vault, const Vault::Opened &opened, std::shared_ptr<QSettings> defaults,
                 std::shared_ptr<DeviceKeyStore> deviceKeys, bool highRisk, QObject *parent = nullptr);
    ~VaultSession() override;

    VaultStore &vault() const { return *m_vault; }
    const std::shared_ptr<VaultStore> &vaultStore() const { return m_vault; }
    QSettings &defaults() const { return *m_defaults; }
    bool highRisk() const { return m_highRisk; }
    // Assigned by the launch right after construction; held weakly.
    void setModel(AppModel *model);

    const std::optional<QString> &warning() const { return m_warning; }
    void setWarning(const std::optional<QString> &warning);
    static std::optional<QString> warningFor(std::int64_t droppedChanges, bool rolledBack);
    bool locking() const { return m_locking; }
    // The reason of the lock under way, for the log and tests.
    const QString &lockReason() const { return m_lockReason; }

    // Replaceable hooks (the defaults are set in the constructor).
    std::function<void()> restart;
    // The default restart: a relaunch, or, when the quit is refused, ending this process with
    // nothing decrypted left behind.
    static void standardRestart();
    std::function<QFuture<void>(AppModel *, const std::shared_ptr<VaultStore> &)> saveForLock;
    std::function<bool()> askToRetrySaving;
    std::function<void()> concealWindows;
    std::chrono::milliseconds lockDeadline{5000};
    // Clocks: wall time for inactivity and pairings, monotonic seconds for leaving the application.
    std::function<Instant()> wallClock;
    std::function<double()> monotonic;

    // A long operation that must not be interrupted holds locks: a request only hides the
    // windows and is remembered; releasing runs it with the reason "held".
    void holdLocks();
    void releaseLocks();
    bool holdsLocks() const { return m_holdsLocks; }
    bool lockHeld() const { return m_lockHeld; }

    // Installs the triggers: the given buses' (see LockTriggers), the application's activation,
    // input to the application, and the 15-second check.
    void start();
    void start(std::unique_ptr<LockTriggers> triggers);
    void lock(const QString &reason);

    // The triggers' work, public for the tests' fake clocks.
    void noteActivity(Instant now);
    void checkInactivity(Instant now);
    void left(double now);
    void returned(double now);
    void tick(Instant now, double monotonicNow);
    void applicationStateChanged(bool active);
    std::optional<double> leftAt() const { return m_leftAt; }

    // Pairing keys: a slot that lets another device join for 600 s.
    RecoveryKey startPairing(Instant now);
    bool endPairing(bool syncing);
    std::optional<Pairing> pairing() const;
    static std::optional<Pairing> parsePairing(const QString &record);
    QString pairingKey() const;

    // Quick unlock on this computer. The keyring is a daemon: it is asked on a thread of its own,
    // one call after another, never on the window thread. Whether the key is kept is asked once
    // at construction; until it answered (quickUnlockKnown) quick unlock reads as off.
    bool quickUnlockEnabled() const;
    bool quickUnlockKnown() const;
    // Why quick unlock can't be offered on this computer, if it can't; the key store may take a
    // while to say.
    QFuture<std::optional<QString>> quickUnlockUnavailable() const;
    // Fails with what the key store throws, leaving quick unlock off; nothing on a shared
    // computer or in the high-risk mode. A disableQuickUnlock before it finished wins.
    QFuture<void> enableQuickUnlock();
    // Off at once; the key leaves the keyring after the calls before it.
    void disableQuickUnlock();

signals:
    void warningChanged();
    void lockingChanged();
    void quickUnlockChanged();

private:
    void unsaved();
    void end();
    void compactIfNeeded();
    void endExpiredPairing(Instant now);
    void record(const QUuid &slotID, double ends);
    void setLocking(bool locking);
    SerialQueue &keyring();
    void keyKept(bool kept);

    std::shared_ptr<VaultStore> m_vault;
    std::shared_ptr<QSettings> m_defaults;
    std::shared_ptr<DeviceKeyStore> m_deviceKeys;
    QPointer<AppModel> m_model;
    std::optional<QString> m_warning;
    bool m_highRisk = false;
    bool m_holdsLocks = false;
    bool m_lockHeld = false;
    bool m_ending = false;
    bool m_locking = false;
    QString m_lockReason;
    Instant m_lastActivity;
    std::optional<double> m_leftAt;
    QTimer *m_timer = nullptr;
    QTimer *m_deadline = nullptr;
    std::unique_ptr<LockTriggers> m_triggers;
    std::unique_ptr<QObject> m_inputFilter;
    int m_lockRound = 0;
    std::unique_ptr<SerialQueue> m_keyring; // made on first use
    bool m_keyKept = false;
    bool m_keyKnown = false;
    std::uint64_t m_keyRound = 0; // raised by every change, so an older answer changes nothing
};

} // namespace tovra
