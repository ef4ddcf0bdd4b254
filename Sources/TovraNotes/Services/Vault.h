// An encrypted library as the launch and the library model see it: the lock screen's state
// and the unlocked session. The vault itself comes with the encrypted library; until then
// nothing unlocks, and a session only carries what the launch hands over. Main thread.
#pragma once

#include <QtCore/QJsonObject>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>

#include <cstdint>
#include <memory>
#include <optional>

namespace tovra {

class NoteStore;

// What opening a vault gives: the working copy's store and how reading it back went.
struct VaultOpened {
    std::unique_ptr<NoteStore> store;
    std::int64_t droppedChanges = 0;
    bool rolledBack = false;
};

// The lock screen's state.
class VaultLock : public QObject {
    Q_OBJECT
public:
    // `vaultFolder`: the data folder's "vault" folder. Reads its manifest; an unreadable one
    // becomes the lock screen's error, never a failed launch.
    VaultLock(QString vaultFolder, std::optional<QString> notice, QObject *parent = nullptr);

    const QString &directory() const { return m_directory; }
    bool unlocking = false;
    std::optional<QString> error;
    std::optional<QString> notice;
    std::optional<QJsonObject> manifest;

private:
    QString m_directory;
};

// The unlocked encrypted library.
class VaultSession : public QObject {
    Q_OBJECT
public:
    VaultSession(const VaultOpened &opened, bool highRisk, QObject *parent = nullptr);

    // What the user must be told about the unlocked copy; none when all is well.
    const std::optional<QString> &warning() const { return m_warning; }
    bool highRisk() const { return m_highRisk; }
    bool locking() const { return m_locking; }
    void setLocking(bool locking) { m_locking = locking; }
    void start() { m_started = true; }
    bool started() const { return m_started; }
    // No device pairing exists yet, so there is never one to end.
    bool endPairing(bool syncing);
    int pairingEnds() const { return m_pairingEnds; }


    static std::optional<QString> warningFor(std::int64_t droppedChanges, bool rolledBack);

private:
    std::optional<QString> m_warning;
    bool m_highRisk = false;
    bool m_locking = false;
    bool m_started = false;
    int m_pairingEnds = 0;
};

} // namespace tovra
