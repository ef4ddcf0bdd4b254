// Saving the notes' edits: one autosaver per open note (shared by its editors), the save
// queue and its numbering, flushing one, several or all notes, the quit's synchronous flush,
// and the editor places kept for notes whose save was rebased until their editor reloads.
// Collaborators: the store, and the task repository and attachments the quit flush finishes
// too. Main thread only.
#pragma once

#include "TovraNotes/Session/NoteAutosaver.h"
#include "TovraNotes/Session/RebasedView.h"
#include "TovraNotes/Support/SaveQueue.h"
#include "TovraNotes/Support/SaveSequencer.h"
#include "TovraNotes/Support/SaveTimer.h"
#include "TovraNotes/Tasks/TaskHost.h"

#include <QtCore/QFuture>
#include <QtCore/QObject>

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace tovra {

class NoteStore;
class ResourceLibrary;
class TaskRepository;

// A save that waits for a timer of its own and that a flush of its note runs at once (a paper
// note's delayed rename).
class PendingSave {
public:
    virtual ~PendingSave() = default;
    // Starts it now unless it started or was cancelled; the future ends once it is stored or failed.
    virtual QFuture<void> runNow() = 0;
    // Blocks on the store's writer; true unless it failed.
    virtual bool runSynchronously() = 0;
};

class SavingController : public QObject, public NoteSaves {
    Q_OBJECT
public:
    // None is owned; all outlive the controller.
    SavingController(NoteStore &store, TaskRepository &tasks, ResourceLibrary &resources, QObject *parent = nullptr);
    ~SavingController() override;

    SaveQueue &saveQueue() override { return m_saveQueue; }
    SaveSequencer &sequencer() { return m_sequencer; }
    std::uint64_t nextSaveNumber(const QString &noteID) override;
    std::set<QString> notesWithUnsavedWork() const override;
    // The note's editor holds changes the store doesn't have yet (dirty, a title, a save in flight).
    bool hasUnsavedWork(const QString &noteID) const;
    void noteDocumentChanged(const QString &noteID, SnapshotProvider snapshot) override;
    // Tests hand in a timer they drive; by default autosavers use the event loop.
    void setTimerFactory(SaveTimerFactory factory) { m_timerFactory = std::move(factory); }
    std::unique_ptr<SaveTimer> makeTimer() const { return m_timerFactory ? m_timerFactory() : makeEventLoopTimer(); }
    // The note's save waiting for its timer, held weakly; replaces the one before.
    void setPendingSave(const QString &noteID, std::weak_ptr<PendingSave> save);
    // A pending save that failed, kept until it lands (the flushes and the quit run it again,
    // also once its note was left); replaces the one before.
    void holdPendingSave(const QString &noteID, std::shared_ptr<PendingSave> save);
    // The note's kept save, still kept; null when none.
    std::shared_ptr<PendingSave> heldPendingSave(const QString &noteID) const;
    // Lets go of the note's kept save when it is `save`.
    void releasePendingSave(const QString &noteID, const PendingSave *save);

    // The note's autosaver, made on first use; each acquire needs one release.
    NoteAutosaver *acquireAutosaver(const QString &noteID);
    // The autosaver goes once it has saved and nobody uses it.
    void releaseAutosaver(const QString &noteID);
    NoteAutosaver *existingAutosaver(const QString &noteID) const;
    std::vector<QString> autosaverIDs() const;
    // The note is gone for good: its autosaver, and a paper editor held for its unsaved
    // changes, drop what they hold and go.
    void discardAutosaver(const QString &noteID);
    // Runs the note's pending save at once, then flushes its autosaver.
    QFuture<void> flush(const QString &noteID);
    // Flushes the notes' autosavers one after the other.
    QFuture<void> flushNotes(const std::vector<QString> &ids);
    // Saves every open editor's pending edits now.
    QFuture<void> flushAll();
    // The note holds edits that aren't stored yet (its last save failed).
    bool holdsUnsavedEdits(const QString &noteID) const;
    // Blocks on the store's writer; true when everything was saved.
    bool flushAllSynchronously();
    // Tells everyone who follows saves that the note was saved (autosavers call it).
    void noteSaved(const NoteSummary &summary);

    // Editor places kept for notes whose save was rebased, until their editor reloads.
    const std::map<QString, RebasedView> &rebasedViews() const { return m_rebasedViews; }
    void keepRebasedView(const QString &noteID, RebasedView view);
    // The kept place, taken out; none when nothing was kept.
    std::optional<RebasedView> takeRebasedView(const QString &noteID);
    const std::map<QString, int> &editorReloads() const { return m_editorReloads; }
    // Makes the note's open editor load the note again from the store.
    void requestEditorReload(const QString &noteID);

signals:
    void saved(const tovra::NoteSummary &summary);
    void editorReloadsChanged();

private:
    std::shared_ptr<PendingSave> takePendingSave(const QString &noteID);
    QFuture<void> flushAutosaver(const QString &noteID);
    void flushFrom(std::shared_ptr<std::vector<QString>> ids, std::size_t index, std::shared_ptr<QPromise<void>> done);

    NoteStore &m_store;              // Not owned.
    TaskRepository &m_tasks;         // Not owned.
    ResourceLibrary &m_resources;    // Not owned.
    SaveQueue m_saveQueue;
    SaveSequencer m_sequencer;
    SaveTimerFactory m_timerFactory;
    std::map<QString, std::unique_ptr<NoteAutosaver>> m_autosavers;
    std::map<QString, std::weak_ptr<PendingSave>> m_pendingSaves;
    std::map<QString, std::shared_ptr<PendingSave>> m_heldSaves;
    std::map<QString, RebasedView> m_rebasedViews;
    std::map<QString, int> m_editorReloads;
};

} // namespace tovra
