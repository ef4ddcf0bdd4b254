#include "TovraNotes/Library/ModelSyncHost.h"

#include "TovraNotes/Library/AppModel.h"
#include "TovraNotes/Session/PaperEditor.h"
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

namespace {

// One editor after another, each once the previous one's retry finished.
void retryPaperEditors(QPointer<AppModel> model, std::shared_ptr<QPromise<void>> done)
{
    auto editors = std::make_shared<std::vector<QPointer<PaperEditorHandle>>>();
    for (const auto &[noteID, editor] : PaperEditors::open())
        if (editor)
            editors->push_back(editor);
    auto next = std::make_shared<std::function<void(std::size_t)>>();
    *next = [model, done, editors, weak = std::weak_ptr<std::function<void(std::size_t)>>(next)](std::size_t i) {
        while (i < editors->size() && !(*editors)[i])
            ++i;
        const auto step = weak.lock();
        if (i == editors->size() || !model || !step) {
            done->finish();
            return;
        }
        // The application as the context: an editor closed meanwhile still lets the run go on.
        whenFinished(QCoreApplication::instance(), (*editors)[i]->syncBrought(),
                     [step, i](QFuture<void>) { (*step)(i + 1); });
    };
    (*next)(0);
}

} // namespace

QFuture<void> ModelSyncHost::syncBrought(const SyncReport &report)
{
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    QPointer<AppModel> model(&m_model);
    const std::set<QString> changed = report.changedNotes;
    whenFinished(model, m_model.organization().refreshNotebooks(), [model, changed, done](QFuture<void>) {
        whenFinished(model, model->noteList().refreshNotes(), [model, changed, done](QFuture<void>) {
            whenFinished(model, model->notesChangedElsewhere(), [model, changed, done](QFuture<void>) {
                // Typing or ink not yet stored merges at its save instead; every other changed
                // note reloads, a paper note (which has no autosaver) too.
                SavingController &saving = model->saving();
                const auto &papers = PaperEditors::open();
                for (const QString &noteID : changed) {
                    const auto paper = papers.find(noteID);
                    const bool inkPending = paper != papers.end() && paper->second && paper->second->holdsUnsavedChanges();
                    if (!saving.hasUnsavedWork(noteID) && !inkPending)
                        saving.requestEditorReload(noteID);
                }
                // Every open paper note, changed or not: chunks missing at its opening may have come.
                retryPaperEditors(model, done);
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
