// The launch state of the windowed application and the steps that decide it: the start-up
// checks, opening the store and building the library model. Main thread; the functions
// block on file work and on opening the store.
#pragma once

#include "TovraNotes/Library/HighRiskLaunch.h"
#include "TovraNotes/Library/LaunchOutcome.h"

#include <QtCore/QFuture>

#include <QtCore/QString>

#include <memory>
#include <optional>

namespace tovra {

class AppModel;
class HighRiskGate;
class NoteStore;
class SecretStore;
class VaultLock;
struct UnlockedLibrary;

class Launch {
public:
    enum class State { ready, locked, secured, failed, resuming };

    static Launch ready(std::shared_ptr<AppModel> model);
    static Launch locked(std::shared_ptr<VaultLock> lock);
    static Launch failed(QString message);
    static Launch resuming();
    static Launch secured(std::shared_ptr<HighRiskGate> gate);

    State state() const { return m_state; }
    // ready: the model; else null.
    const std::shared_ptr<AppModel> &model() const { return m_model; }
    // failed: the text shown to the user.
    const QString &message() const { return m_message; }
    // The state and model as the account service's launch decision takes them.
    LaunchOutcome outcome() const;
    // locked: the lock screen's state.
    const std::shared_ptr<VaultLock> &lock() const { return m_lock; }
    // secured: the high-risk mode's unlock gate.
    const std::shared_ptr<HighRiskGate> &gate() const { return m_gate; }

    // The self-test guard, migration clean-up, high-risk check, then `opened`.
    static Launch start();
    static Launch opened(const std::optional<QString> &notice);
    // After `resuming`: the high-risk mode's repairs, on a thread of their own (they wait on the
    // keyring, the TPM and its lock) while the window shows the waiting screen.
    static QFuture<HighRiskLaunch::Repaired> repairHighRisk(const QString &data);
    // Then, on the main thread: the mode's gate (`secured`), the ordinary opening when the mode
    // isn't in force, or `failed` when the keyring can't be reached.
    static Launch resumedHighRisk(const QString &data, HighRiskLaunch::Repaired repaired);
    // The mode's parts as the application gives them to both steps: the keyring, the pins file,
    // Argon2id. Tests pass their own changes of it (a cheap key derivation) to these overloads.
    static HighRiskLaunch::Environment highRiskEnvironment();
    static QFuture<HighRiskLaunch::Repaired> repairHighRisk(const QString &data,
                                                            const HighRiskLaunch::Environment &environment);
    static Launch resumedHighRisk(const QString &data, const HighRiskLaunch::Environment &environment,
                                  HighRiskLaunch::Repaired repaired);
    // The mode's own settings file: the rollback pins of its libraries.
    static QString highRiskPinsFile();
    // What a gate hands over: the opened library or the failure of building its model.
    static Launch unlockedHighRisk(std::shared_ptr<AppModel> model, const std::optional<QString> &failure);
    // Throws what building the model throws.
    static std::shared_ptr<AppModel> makeModel(std::unique_ptr<NoteStore> store, bool highRisk);
    // The hand-over once the lock screen has opened the vault: the library model over the
    // working copy and its started session, with the lock's settings and key store.
    static Launch unlocked(const VaultLock &lock, UnlockedLibrary unlocked);
    // main() marks the application process, whose models run jobs in a worker process (this
    // very executable, "/proc/self/exe"); unmarked processes (tests) run them in process.
    static void markApplicationProcess();
    static bool isApplicationProcess();
    // Tests: where the high-risk mode's secrets are read and kept (null: the keyring).
    static void setHighRiskSecrets(std::shared_ptr<SecretStore> secrets);
private:
    State m_state = State::failed;
    std::shared_ptr<AppModel> m_model;
    std::shared_ptr<VaultLock> m_lock;
    std::shared_ptr<HighRiskGate> m_gate;
    QString m_message;
};

} // namespace tovra
