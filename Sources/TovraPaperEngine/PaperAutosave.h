// Keeps one open paper note safe: each local operation is numbered and written to the note's
// journal shortly after it is made, and the whole document is saved a little later, at most a
// fixed time after the first unsaved change, trimming the journal rows it absorbed. A save the
// store merged with an outside change replaces the open document and replays what was made
// since. A save that carries only sealed ink leaves the note's modified time as it was. Failed
// saves are retried. Main thread only.
#pragma once

#include "TovraPaperEngine/PaperClock.h"
#include "TovraPaperEngine/PaperDocumentController.h"
#include "TovraPaperEngine/PaperPersistence.h"

#include <QtCore/QFuture>
#include <QtCore/QObject>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>

namespace tovra {

class PaperAutosave : public QObject {
    Q_OBJECT
public:
    struct Timing {
        std::chrono::milliseconds journalDelay{100};
        std::chrono::milliseconds saveDelay{400};
        std::chrono::milliseconds maxDelay{2000};
        friend bool operator==(const Timing &, const Timing &) = default;
    };

    PaperAutosave(QString noteID, PaperDocumentController &controller, std::shared_ptr<PaperPersistence> persistence,
                  std::int64_t basedOn, std::int64_t lastSeq, Timing timing,
                  std::shared_ptr<PaperClock> clock = PaperClock::system(), QObject *parent = nullptr);
    ~PaperAutosave() override;

    const QString &noteID() const { return m_noteID; }
    PaperDocumentController &controller() const { return m_controller; }
    const Timing &timing() const { return m_timing; }
    std::int64_t basedOn() const { return m_basedOn; }
    std::int64_t lastSeq() const { return m_lastSeq; }
    bool isDirty() const { return m_dirty; }
    // The latest failed journal write or save, as a plain sentence; none once a save lands.
    const std::optional<QString> &lastError() const { return m_lastError; }
    int saveCount() const { return m_saveCount; }
    std::function<void(const EditorSave &)> onSaved;

    // Dirty with an edit: the next save moves the note's modified time.
    void markDirty();
    QFuture<void> writeJournal();
    // One save after any save still running; finishes when it has.
    QFuture<void> save();
    QFuture<void> flush();
    // At quit: the journal and a save on the calling thread. False when the note stays unsaved.
    bool flushSynchronously();

    // The save sequence every autosave of the process draws from.
    static std::uint64_t nextSequence();

signals:
    void lastErrorChanged();

private:
    void changed(const PaperDocumentController::Change &change);
    void setDirty();
    void scheduleJournal();
    void scheduleSave();
    QFuture<void> performSave();
    void landed(const EditorSave &result, std::int64_t snapshot);
    void setLastError(std::optional<QString> error);
    std::optional<std::int64_t> journalThrough(std::int64_t snapshot) const;

    QString m_noteID;
    PaperDocumentController &m_controller;
    std::shared_ptr<PaperPersistence> m_persistence;
    Timing m_timing;
    std::shared_ptr<PaperClock> m_clock;
    std::int64_t m_basedOn;
    std::int64_t m_lastSeq;
    // The highest seq known to be in the store's journal: every lower one is there too.
    std::int64_t m_journaled;
    bool m_dirty = false;
    // An edit since the last save was taken; without one a save carries only sealed ink.
    bool m_edited = false;
    std::optional<QString> m_lastError;
    int m_saveCount = 0;
    std::vector<PaperJournalEntry> m_unjournaled;
    std::vector<std::pair<std::int64_t, PaperOp>> m_unsaved;
    PaperDocumentController::BelowMap m_below;
    std::optional<PaperClock::TimePoint> m_firstDirty;
    std::unique_ptr<PaperClock::Timer> m_journalTimer;
    std::unique_ptr<PaperClock::Timer> m_saveTimer;
    std::optional<QFuture<void>> m_saving;
    int m_observer = 0;
};

} // namespace tovra
