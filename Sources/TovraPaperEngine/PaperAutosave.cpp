/*
 * Moves changes from the open document to the store in two delayed stages. Local operations are
 * numbered as they arrive and queued twice: once as journal text, once as operations to replay if
 * a save comes back merged. A short timer writes the journal, and a longer one saves the whole
 * document. Saves run one after another through m_saving, and each first writes the waiting
 * journal rows, then takes its snapshot. When a save lands, the operations its snapshot covered
 * are dropped; when it fails, the note becomes dirty again and another save is scheduled.
 */
#include "TovraPaperEngine/PaperAutosave.h"

#include "TovraPlatform/Continuation.h"
#include "TovraPlatform/Log.h"

#include <QtCore/QPointer>
#include <QtCore/QPromise>

#include <cstdlib>

namespace tovra {

namespace {

std::atomic<std::uint64_t> s_sequences{0};

// Meant for std::current_exception() inside a catch block, since rethrowing a null pointer is not
// allowed.
QString describe(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

QFuture<void> finished()
{
    return QtFuture::makeReadyFuture();
}

} // namespace

std::uint64_t PaperAutosave::nextSequence()
{
    // fetch_add returns the value before the addition, so the first sequence handed out is 1 and 0
    // can only mean a wrap.
    const std::uint64_t next = s_sequences.fetch_add(1) + 1;
    if (next == 0)
        std::abort(); // the counter wrapped: saves would no longer be ordered
    return next;
}

// Numbering continues after lastSeq, and rows up to it count as journaled from the start, so the
// first save may already trim them.
PaperAutosave::PaperAutosave(QString noteID, PaperDocumentController &controller,
                             std::shared_ptr<PaperPersistence> persistence, std::int64_t basedOn, std::int64_t lastSeq,
                             Timing timing, std::shared_ptr<PaperClock> clock, QObject *parent)
    : QObject(parent), m_noteID(std::move(noteID)), m_controller(controller), m_persistence(std::move(persistence)),
      m_timing(timing), m_clock(std::move(clock)), m_basedOn(basedOn), m_lastSeq(lastSeq), m_journaled(lastSeq)
{
    QPointer<PaperAutosave> self(this);
    m_observer = m_controller.addObserver([self](const PaperDocumentController::Change &change) {
        if (self)
            self->changed(change);
    });
}

// Stops the timers and the observer but writes nothing. An owner that wants pending changes stored
// has to flush before destroying this object.
PaperAutosave::~PaperAutosave()
{
    m_journalTimer.reset();
    m_saveTimer.reset();
    m_controller.removeObserver(m_observer);
}

void PaperAutosave::setLastError(std::optional<QString> error)
{
    // An unchanged error sends no signal, so a retry that fails with the same text doesn't notify
    // again.
    if (m_lastError == error)
        return;
    m_lastError = std::move(error);
    emit lastErrorChanged();
}

void PaperAutosave::changed(const PaperDocumentController::Change &change)
{
    using Kind = PaperDocumentController::ChangeKind;
    // Neither brings anything the store does not hold.
    if (change.kind == Kind::remote || change.kind == Kind::completed)
        return;
    if (change.kind == Kind::local) {
        for (const PaperOp &op : change.operations) {
            // The number is taken before encoding, so journal rows and m_unsaved agree on it even
            // when an operation can't be encoded and leaves a gap in the journal.
            ++m_lastSeq;
            try {
                m_unjournaled.push_back({m_lastSeq, QString::fromUtf8(op.json().encoded(false))});
            } catch (const std::exception &) {
                // An operation that can't be written keeps its number and is saved with the document.
            }
            m_unsaved.emplace_back(m_lastSeq, op);
        }
        // A later entry for the same id replaces the earlier one. The map is kept until no unsaved
        // operation remains, because replaying after a merge needs it.
        for (const auto &[id, below] : change.below)
            m_below[id] = below;
        scheduleJournal();
    }
    // A sealing only moves points into chunks: the note reads the same.
    if (change.kind != Kind::representation)
        m_edited = true;
    setDirty();
}

void PaperAutosave::markDirty()
{
    m_edited = true;
    setDirty();
}

void PaperAutosave::setDirty()
{
    // Set only on the step from clean to dirty. Moving it with each change would let steady
    // editing put off the save without end.
    if (!m_dirty)
        m_firstDirty = m_clock->now();
    m_dirty = true;
    scheduleSave();
}

void PaperAutosave::scheduleJournal()
{
    // A running timer is left alone, so the delay counts from the first waiting operation and a
    // long burst is still journaled at intervals.
    if (m_journalTimer)
        return;
    QPointer<PaperAutosave> self(this);
    m_journalTimer = m_clock->start(m_clock->now() + m_timing.journalDelay, [self] {
        if (!self)
            return;
        // Released after the callback returns: the timer object must outlive its own call.
        auto fired = std::move(self->m_journalTimer);
        self->writeJournal();
        // The queued call does nothing itself; it only owns the timer until the event loop has run
        // it.
        QMetaObject::invokeMethod(self, [fired = std::shared_ptr<PaperClock::Timer>(std::move(fired))] {},
                                  Qt::QueuedConnection);
    });
}

// The returned future finishes normally whether or not the append worked, so a save that waits on
// it still goes ahead. Failure shows in lastError and in the entries being queued again.
QFuture<void> PaperAutosave::writeJournal()
{
    if (m_unjournaled.empty())
        return finished();
    std::vector<PaperJournalEntry> entries = std::exchange(m_unjournaled, {});
    const std::int64_t last = entries.back().seq;
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    QFuture<void> result = done->future();
    whenFinished(this, m_persistence->appendPaperJournal(m_noteID, entries),
                 [this, entries, last, done](QFuture<void> appended) mutable {
                     try {
                         appended.waitForFinished();
                         m_journaled = std::max(m_journaled, last);
                     } catch (...) {
                         const QString error = describe(std::current_exception());
                         // The failed batch goes back in front of what arrived meanwhile, keeping
                         // the numbers ascending: 4 and 5 fail while 6 waits, and the queue
                         // becomes 4, 5, 6.
                         entries.insert(entries.end(), m_unjournaled.begin(), m_unjournaled.end());
                         m_unjournaled = std::move(entries);
                         setLastError(error);
                         qCCritical(logPaperEngine, "paper journal append failed: %s",
                                    qUtf8Printable(privateValue(error)));
                     }
                     done->finish();
                 });
    return result;
}

void PaperAutosave::scheduleSave()
{
    m_saveTimer.reset();
    const auto now = m_clock->now();
    // Each change pushes the save back, but never past the limit set by the first one. With the
    // default timing and changes every 300 ms from 0, the change at 300 aims for 700, while the
    // one at 1,800 aims for 2,000 instead of 2,200.
    const auto deadline = std::min(m_firstDirty.value_or(now) + m_timing.maxDelay, now + m_timing.saveDelay);
    QPointer<PaperAutosave> self(this);
    m_saveTimer = m_clock->start(deadline, [self] {
        if (!self)
            return;
        auto fired = std::move(self->m_saveTimer);
        self->save();
        QMetaObject::invokeMethod(self, [fired = std::shared_ptr<PaperClock::Timer>(std::move(fired))] {},
                                  Qt::QueuedConnection);
    });
}

QFuture<void> PaperAutosave::save()
{
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    QFuture<void> result = done->future();
    // This save's future replaces the stored one before any work starts, so a third caller waits
    // for the second rather than the first and the saves form a chain.
    const std::optional<QFuture<void>> previous = std::exchange(m_saving, result);
    auto run = [this, done](auto) {
        whenFinished(this, performSave(), [done](QFuture<void>) { done->finish(); });
    };
    if (previous && !previous->isFinished())
        whenFinished(this, *previous, [run](QFuture<void> f) { run(f); });
    else
        run(0);
    return result;
}

// With a snapshot at 12 and rows known to be journaled up to 9, only rows through 9 are trimmed.
// None means there is no row to trim.
std::optional<std::int64_t> PaperAutosave::journalThrough(std::int64_t snapshot) const
{
    // Rows later than what is known to be journaled may still be appended after this save;
    // trimming past them would leave older rows to replay over newer state.
    const std::int64_t through = std::min(snapshot, m_journaled);
    return through >= 1 ? std::optional<std::int64_t>(through) : std::nullopt;
}

QFuture<void> PaperAutosave::performSave()
{
    // A save that waited behind another often finds the note clean and ends here without touching
    // the store.
    if (!m_dirty)
        return finished();
    m_saveTimer.reset();
    m_journalTimer.reset();
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    QFuture<void> result = done->future();
    whenFinished(this, writeJournal(), [this, done](QFuture<void>) {
        // The number and the document are read together, after the journal write has ended.
        // Operations made during that write are therefore in both, and the snapshot number matches
        // the document's content.
        const std::int64_t snapshot = m_lastSeq;
        const DocNode document = m_controller.document();
        // The flags are cleared before the save starts, so a change made while it runs marks the
        // note dirty again and isn't lost when the save lands.
        m_dirty = false;
        m_firstDirty.reset();
        const PaperSaveKind kind = std::exchange(m_edited, false) ? PaperSaveKind::edit : PaperSaveKind::inkForm;
        const std::uint64_t sequence = nextSequence();
        QFuture<EditorSave> saving =
            m_persistence->savePaper(m_noteID, document, sequence, m_basedOn, journalThrough(snapshot), kind);
        whenFinished(this, saving, [this, done, snapshot, kind](QFuture<EditorSave> saved) {
            try {
                const EditorSave result = resultOf(saved);
                landed(result, snapshot);
            } catch (...) {
                const QString error = describe(std::current_exception());
                setLastError(error);
                qCCritical(logPaperEngine, "paper save failed: %s", qUtf8Printable(privateValue(error)));
                // Gives the edit back to the retry; otherwise the retry would count as sealed ink
                // only and leave the modified time unchanged.
                if (kind == PaperSaveKind::edit)
                    m_edited = true;
                // The retry gets a fresh time limit unless a newer change has already started one.
                if (!m_dirty)
                    m_firstDirty = m_clock->now();
                m_dirty = true;
                scheduleSave();
            }
            // Finishes after a failure too, so callers learn the outcome from isDirty() or
            // lastError().
            done->finish();
        });
    });
    return result;
}

void PaperAutosave::landed(const EditorSave &result, std::int64_t snapshot)
{
    ++m_saveCount;
    setLastError(std::nullopt);
    // With a snapshot at 12, operations 11 and 12 are in the saved document and go, while 13 stays
    // for a possible replay.
    std::erase_if(m_unsaved, [snapshot](const auto &pair) { return pair.first <= snapshot; });
    if (m_unsaved.empty())
        m_below.clear();
    if (!result.rebased) {
        if (result.outsideVersion)
            m_basedOn = *result.outsideVersion;
    } else {
        // The merged document already contains the outside change, so the next save has to be
        // based on that version.
        m_basedOn = result.rebased->outsideVersion;
        std::vector<PaperOp> replaying;
        // m_unsaved is in the order the operations were made, and the replay keeps that order.
        for (const auto &pair : m_unsaved)
            replaying.push_back(pair.second);
        try {
            m_controller.adoptMerge(result.rebased->document, replaying, m_below);
            if (const int dropped = m_controller.lastDropped(); dropped > 0)
                qCWarning(logPaperEngine, "paper merge dropped %d operations that no longer apply", dropped);
        } catch (const std::exception &e) {
            setLastError(QString::fromUtf8(e.what()));
        }
    }
    // Called last, when the base version, the unsaved list and any merged document are already in
    // place.
    if (onSaved)
        onSaved(result);
}

// Writes the journal at once, even when an earlier save is still running and the new one must
// wait. The save writes it again to catch operations made in between.
QFuture<void> PaperAutosave::flush()
{
    m_journalTimer.reset();
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    QFuture<void> result = done->future();
    whenFinished(this, writeJournal(), [this, done](QFuture<void>) {
        whenFinished(this, save(), [done](QFuture<void>) { done->finish(); });
    });
    return result;
}

bool PaperAutosave::flushSynchronously()
{
    m_journalTimer.reset();
    m_saveTimer.reset();
    if (!m_unjournaled.empty()) {
        try {
            m_persistence->appendPaperJournalSynchronously(m_noteID, m_unjournaled);
            m_journaled = std::max(m_journaled, m_unjournaled.back().seq);
            // Cleared only once the append has returned; after a throw the entries stay queued,
            // and the save below is still attempted.
            m_unjournaled.clear();
        } catch (...) {
            setLastError(describe(std::current_exception()));
        }
    }
    if (!m_dirty)
        return true;
    const std::int64_t snapshot = m_lastSeq;
    try {
        const EditorSave result = m_persistence->savePaperSynchronously(
            m_noteID, m_controller.document(), nextSequence(), m_basedOn, journalThrough(snapshot),
            m_edited ? PaperSaveKind::edit : PaperSaveKind::inkForm);
        // Unlike performSave, the flags are cleared after the save, because it blocks this thread.
        // If it throws they stay set, and the result is false.
        m_dirty = false;
        m_edited = false;
        m_firstDirty.reset();
        landed(result, snapshot);
    } catch (...) {
        setLastError(describe(std::current_exception()));
    }
    return !m_dirty;
}

} // namespace tovra
