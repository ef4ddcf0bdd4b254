#include "TovraNotes/Library/ModelSyncHost.h"

#include "TovraNotes/Library/AppModel.h"
#include "TovraPlatform/Continuation.h"

#include <QtCore/QPointer>

namespace tovra {

NoteStore &ModelSyncHost::store()
{
    return m_model.store();
}

bool ModelSyncHost::hasSyncVault() const
{
    return m_model.vault() != nullptr;
}

QFuture<void> ModelSyncHost::flushAll()
{
    return m_model.saving().flushAll();
}

bool ModelSyncHost::holdsUnsavedEdits(const QString &noteID) const
{
    return m_model.saving().holdsUnsavedEdits(noteID);
}

QFuture<void> ModelSyncHost::syncBrought(const SyncReport &report)
{
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    QPointer<AppModel> model(&m_model);
    const std::set<QString> changed = report.changedNotes;
    whenFinished(model, m_model.organization().refreshNotebooks(), [model, changed, done](QFuture<void>) {
        whenFinished(model, model->noteList().refreshNotes(), [model, changed, done](QFuture<void>) {
            whenFinished(model, model->notesChangedElsewhere(), [model, changed, done](QFuture<void>) {
                // Only open notes have an autosaver; one holding typing merges at its save instead.
                SavingController &saving = model->saving();
                for (const QString &noteID : changed) {
                    if (saving.existingAutosaver(noteID) && !saving.hasUnsavedWork(noteID))
                        saving.requestEditorReload(noteID);
                }
                done->finish();
            });
        });
    });
    return done->future();
}

QFuture<void> ModelSyncHost::conflictVersionTaken(const SyncConflict &conflict)
{
    return m_model.conflictVersionTaken(conflict);
}

void ModelSyncHost::syncNotice(const QString &text)
{
    m_model.presentation().setNotice(text);
}

void ModelSyncHost::syncAlert(const QString &text)
{
    m_model.presentation().setErrorMessage(text);
}

void ModelSyncHost::syncFailed(std::exception_ptr error, const QString &title)
{
    m_model.presentation().report(error, title);
}

} // namespace tovra
