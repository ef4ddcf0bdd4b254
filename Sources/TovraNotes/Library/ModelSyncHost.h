// The library model as the sync service's host: the store, the pending saves, and what a sync
// or a conflict action changed reaching the lists, the tasks and the open editors; notices,
// alerts and failures go to the presentation. Main thread.
#pragma once

#include "TovraStorage/SyncService.h"

namespace tovra {

class AppModel;

class ModelSyncHost final : public SyncHost {
public:
    explicit ModelSyncHost(AppModel &model) : m_model(model) {}

    NoteStore &store() override;
    bool hasSyncVault() const override;
    QFuture<void> flushAll() override;
    bool holdsUnsavedEdits(const QString &noteID) const override;
    // Lists and tasks are read again; an open editor of a changed note reloads unless it holds
    // typing of its own, which merges with the new version at its save.
    QFuture<void> syncBrought(const SyncReport &report) override;
    QFuture<void> conflictVersionTaken(const SyncConflict &conflict) override;
    void syncNotice(const QString &text) override;
    void syncAlert(const QString &text) override;
    void syncFailed(std::exception_ptr error, const QString &title) override;

private:
    AppModel &m_model;
};

} // namespace tovra
