// Saves one note's edits: 0.4 s after the last change it takes one snapshot, numbers it and
// queues the save; failed saves keep their content and are retried after 1, 2, 4, 8, 16 s,
// then every 30 s. Main thread only; only the queued store call runs elsewhere.
#pragma once

#include "TovraNotes/Support/SaveSnapshot.h"
#include "TovraNotes/Support/SaveTimer.h"
#include "TovraCore/Entities.h"
#include "TovraStore/NoteStoreAPI.h"

#include <QtCore/QFuture>
#include <QtCore/QObject>
#include <QtCore/QPromise>

#include <chrono>
#include <map>
#include <optional>
#include <vector>

namespace tovra {

class NoteStore;
class SaveQueue;
class SaveSequencer;

class NoteAutosaver : public QObject {
    Q_OBJECT
public:
    enum class State { saved, editing, saving, failed };

    struct Pending {
        SnapshotPtr snapshot;
        std::optional<QString> title;
        std::uint64_t sequence = 0;
    };

    // Store, queue and sequencer are not owned and must outlive the autosaver.
    NoteAutosaver(QString noteID, NoteStore &store, SaveQueue &queue, SaveSequencer &sequencer,
                  std::unique_ptr<SaveTimer> timer, QObject *parent = nullptr);
    ~NoteAutosaver() override;

    static constexpr std::chrono::milliseconds delay{400};
    // The pause before the retry after `failures` failed saves in a row (from 1).
    static std::chrono::milliseconds retryDelay(int failures);

    const QString &noteID() const { return m_noteID; }
    State state() const { return m_state; }
    bool isDiscarded() const { return m_isDiscarded; }
    bool documentDirty() const { return m_documentDirty; }
    const std::optional<QString> &pendingTitle() const { return m_pendingTitle; }
    bool hasInFlight() const { return !m_inFlight.empty(); }
    // Nothing pending and nothing in flight.
    bool isIdle() const { return !m_documentDirty && !m_pendingTitle && m_inFlight.empty(); }
    int failures() const { return m_failures; }

    int users = 0; // kept by the library model
    std::optional<std::int64_t> basedOn;
    std::function<void(State)> onStateChange;
    std::function<void(const NoteSummary &, std::optional<std::int64_t>)> onSaved;
    std::function<void()> onKeptOther;
    std::function<void(const EditorSave::Rebased &)> onRebased;

    void documentChanged(SnapshotProvider snapshot);
    void titleChanged(const QString &title);
    // Saves what is pending now; the future finishes after this and every earlier flush.
    QFuture<void> flush();
    // Saves everything pending and in flight, blocking on the store's writer. True when
    // nothing is left unsaved. REQUIRES: not on the store's writer queue.
    bool flushSynchronously();
    std::optional<std::pair<SnapshotPtr, std::optional<QString>>> unsavedContent() const;
    // The note is gone for good: ignore everything from now on.
    void discard();

signals:
    void stateChanged(tovra::NoteAutosaver::State state);

private:
    void schedule(std::chrono::milliseconds after);
    void runLoop();
    void finishLoop();
    void handleOutcome(std::uint64_t sequence, QFuture<std::pair<EditorSave, std::optional<std::int64_t>>> outcome);
    std::optional<Pending> takePending();
    void restore(const Pending &pending);
    // The editor's current snapshot, or `taken` when there is no editor to ask or it answers none.
    SnapshotPtr liveOr(const SnapshotPtr &taken) const;
    void took(const EditorSave &save);
    void setState(State state);

    QString m_noteID;
    NoteStore &m_store;         // Not owned.
    SaveQueue &m_queue;         // Not owned.
    SaveSequencer &m_sequencer; // Not owned.
    std::unique_ptr<SaveTimer> m_timer;
    SnapshotProvider m_snapshotProvider;
    SnapshotProvider m_liveSnapshot;
    bool m_documentDirty = false;
    std::optional<QString> m_pendingTitle;
    std::map<std::uint64_t, Pending> m_inFlight;
    int m_failures = 0;
    bool m_isDiscarded = false;
    State m_state = State::saved;
    bool m_looping = false;
    std::vector<std::shared_ptr<QPromise<void>>> m_waiters;
};

const char *rawValue(NoteAutosaver::State state);

} // namespace tovra
