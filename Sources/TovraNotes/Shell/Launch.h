// The launch state of the windowed application and the steps that decide it: the start-up
// checks, opening the store and building the library model. Main thread; the functions
// block on file work and on opening the store.
#pragma once

#include "TovraNotes/Library/LaunchOutcome.h"

#include <QtCore/QString>

#include <memory>
#include <optional>

namespace tovra {

class AppModel;
class NoteStore;
class VaultLock;
struct UnlockedLibrary;

class Launch {
public:
    enum class State { ready, locked, secured, failed, resuming };

    static Launch ready(std::shared_ptr<AppModel> model);
    static Launch locked(std::shared_ptr<VaultLock> lock);
    static Launch failed(QString message);
    static Launch resuming();

    State state() const { return m_state; }
    // ready: the model; else null.
    const std::shared_ptr<AppModel> &model() const { return m_model; }
    // failed: the text shown to the user.
    const QString &message() const { return m_message; }
    // The state and model as the account service's launch decision takes them.
    LaunchOutcome outcome() const;
    // locked: the lock screen's state.
    const std::shared_ptr<VaultLock> &lock() const { return m_lock; }

    // The self-test guard, migration clean-up, high-risk check, then `opened`.
    static Launch start();
    static Launch opened(const std::optional<QString> &notice);
    // Throws what building the model throws.
    static std::shared_ptr<AppModel> makeModel(std::unique_ptr<NoteStore> store, bool highRisk);
    // The hand-over once the lock screen has opened the vault: the library model over the
    // working copy and its started session, with the lock's settings and key store.
    static Launch unlocked(const VaultLock &lock, UnlockedLibrary unlocked);
    // main() marks the application process, whose models run jobs in a worker process (this
    // very executable, "/proc/self/exe"); unmarked processes (tests) run them in process.
    static void markApplicationProcess();
    static bool isApplicationProcess();
    // The process-wide allocator settings main() makes before anything else (benchmarks too,
    // to measure what the application does).
    static void tuneAllocator();

private:
    State m_state = State::failed;
    std::shared_ptr<AppModel> m_model;
    std::shared_ptr<VaultLock> m_lock;
    QString m_message;
};

} // namespace tovra
