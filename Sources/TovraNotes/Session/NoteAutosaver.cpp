/*
 * Turns the edits of one note into numbered saves, with one queued save under way at a time.
 * Changes mark the document or title as pending and start a timer; the timer, or a caller, enters
 * flush, which starts the loop unless it is running. Each turn takes the pending content as one
 * batch and queues the store call, and its outcome either starts the next turn or puts the batch
 * back and schedules a retry. Batches stay in m_inFlight until their outcome arrives, so the
 * synchronous flush and unsavedContent can still reach them. After a discard, changes are ignored
 * and a late outcome only finishes the waiting futures.
 */
#include "TovraNotes/Session/NoteAutosaver.h"

#include "TovraPlatform/AppError.h"
#include "TovraPlatform/Continuation.h"
#include "TovraNotes/Support/SaveQueue.h"
#include "TovraNotes/Support/SaveSequencer.h"
#include "TovraPlatform/Log.h"
#include "TovraStore/NoteStore.h"
#include "TovraStore/StoreError.h"


namespace tovra {

namespace {
using Outcome = std::pair<EditorSave, std::optional<std::int64_t>>;

// An error of another type counts as false, so it takes the path that keeps the content and
// retries.
bool isNotFound(const std::exception_ptr &error)
{
    return ifError<StoreError>(error, [](const StoreError &e) { return e.kind() == StoreError::Kind::notFound; })
        .value_or(false);
}
} // namespace

const char *rawValue(NoteAutosaver::State state)
{
    switch (state) {
    case NoteAutosaver::State::saved:
        return "saved";
    case NoteAutosaver::State::editing:
        return "editing";
    case NoteAutosaver::State::saving:
        return "saving";
    case NoteAutosaver::State::failed:
        return "failed";
    }
    return "?";
}

// A null timer is replaced by the event loop's, so callers without special needs may pass none.
NoteAutosaver::NoteAutosaver(QString noteID, NoteStore &store, SaveQueue &queue, SaveSequencer &sequencer,
                             std::unique_ptr<SaveTimer> timer, QObject *parent)
    : QObject(parent), m_noteID(std::move(noteID)), m_store(store), m_queue(queue), m_sequencer(sequencer),
      m_timer(timer ? std::move(timer) : makeEventLoopTimer())
{
}

NoteAutosaver::~NoteAutosaver()
{
    // The timer's callback captures this, so it is cancelled first. Finishing the loop then
    // releases callers still waiting on a flush.
    m_timer->cancel();
    finishLoop();
}

std::chrono::milliseconds NoteAutosaver::retryDelay(int failures)
{
    // Raising low counts to 1 keeps the shift from going negative. One failure gives 1 << 0 = 1 s,
    // five give 1 << 4 = 16 s, and six or more give the fixed 30 s.
    if (failures < 1)
        failures = 1;
    if (failures > 5)
        return std::chrono::seconds(30);
    return std::chrono::seconds(1LL << (failures - 1));
}

void NoteAutosaver::setState(State state)
{
    if (state == m_state)
        return;
    // Stored before anyone is told, so a listener that reads state() sees the new value.
    m_state = state;
    if (onStateChange)
        onStateChange(state);
    emit stateChanged(state);
}

void NoteAutosaver::documentChanged(SnapshotProvider snapshot)
{
    if (m_isDiscarded)
        return;
    // The same provider is kept twice: takePending uses up the first, while the second stays after
    // the save so that liveOr can still ask the editor for its current text.
    m_snapshotProvider = snapshot;
    m_liveSnapshot = std::move(snapshot);
    m_documentDirty = true;
    // A failure stays visible while the user goes on typing; the next save attempt moves the state
    // on.
    if (m_state != State::failed)
        setState(State::editing);
    schedule(delay);
}

void NoteAutosaver::titleChanged(const QString &title)
{
    if (m_isDiscarded)
        return;
    m_pendingTitle = title;
    if (m_state != State::failed)
        setState(State::editing);
    schedule(delay);
}

void NoteAutosaver::schedule(std::chrono::milliseconds after)
{
    m_timer->start(after, [this] { flush(); });
}

QFuture<void> NoteAutosaver::flush()
{
    m_timer->cancel();
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<void> future = promise->future();
    // Added before the loop starts: with nothing pending, runLoop finishes all waiters at once and
    // the future returned here is already finished.
    m_waiters.push_back(std::move(promise));
    // A running loop takes whatever is pending before it stops, so joining it is enough.
    if (!m_looping) {
        // Stays true while a save is in flight, so a second flush only adds its waiter and starts
        // no parallel save.
        m_looping = true;
        runLoop();
    }
    return future;
}

void NoteAutosaver::finishLoop()
{
    // The flag is cleared and the list emptied before any promise finishes, because a continuation
    // may call flush again; it then starts a new loop and its waiter goes into the fresh list.
    m_looping = false;
    auto waiters = std::exchange(m_waiters, {});
    for (auto &waiter : waiters)
        waiter->finish();
}

std::optional<NoteAutosaver::Pending> NoteAutosaver::takePending()
{
    if (m_isDiscarded)
        return std::nullopt;
    SnapshotPtr snapshot;
    // A title change alone leaves the snapshot null, and the store is then given no document. With
    // neither a dirty document nor a title there is no batch and no number is drawn.
    if (m_documentDirty) {
        if (m_snapshotProvider)
            snapshot = m_snapshotProvider();
    } else if (!m_pendingTitle) {
        return std::nullopt;
    }
    std::optional<Pending> pending(std::in_place);
    pending->snapshot = std::move(snapshot);
    pending->title.swap(m_pendingTitle);
    pending->sequence = m_sequencer.next(m_noteID);
    m_documentDirty = false;
    m_snapshotProvider = nullptr;
    return pending;
}

void NoteAutosaver::runLoop()
{
    std::optional<Pending> pending = takePending();
    if (!pending) {
        finishLoop();
        return;
    }
    const std::uint64_t sequence = pending->sequence;
    // This copy is what a failed save is restored from. Keys are sequence numbers, so the last
    // entry of the map is the newest batch.
    m_inFlight[sequence] = *pending;
    setState(State::saving);

    // The queued call captures copies and a pointer to the store, not this, because it may still
    // run after the autosaver is gone.
    NoteStore *store = &m_store;
    QFuture<Outcome> outcome = m_queue.reserve(
        [store, id = m_noteID, basedOn = basedOn, snapshot = pending->snapshot, title = pending->title,
         sequence]() -> Outcome {
            std::optional<DocNode> document;
            std::optional<std::int64_t> words;
            // Building the document and counting words happens here, on the queue's thread, to
            // spare the main thread.
            if (snapshot) {
                document = snapshot->document();
                words = snapshot->wordCount();
            }
            // Without a base version the store returns a plain summary, wrapped here so both paths
            // give the same type.
            if (!basedOn) {
                NoteSummary summary = resultOf(store->notes().save(id, title, document, sequence));
                return {EditorSave{summary, std::nullopt, false, std::nullopt}, words};
            }
            return {resultOf(store->notes().save(id, title, document, sequence, *basedOn)), words};
        });
    // The save ends on the queue's thread, perhaps after this autosaver is gone.
    whenFinished(this, outcome, [this, sequence](QFuture<Outcome> done) { handleOutcome(sequence, done); });
}

void NoteAutosaver::handleOutcome(std::uint64_t sequence, QFuture<Outcome> done)
{
    auto flown = m_inFlight.find(sequence);
    std::optional<Pending> pending;
    // The entry can be gone already, since flushSynchronously and discard clear the map; there is
    // then no batch to restore.
    if (flown != m_inFlight.end()) {
        pending = flown->second;
        m_inFlight.erase(flown);
    }
    if (m_isDiscarded) {
        finishLoop();
        return;
    }
    Outcome result;
    try {
        result = resultOf(done);
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        // The store no longer has the note, so retrying is pointless and the autosaver discards
        // itself.
        if (isNotFound(error)) {
            discard();
            finishLoop();
            return;
        }
        // Put back before the state changes, so a listener told of the failure already finds the
        // text in unsavedContent.
        if (pending)
            restore(*pending);
        setState(State::failed);
        ++m_failures;
        qCCritical(logSave, "Save failed for note %s: %s", qUtf8Printable(privateValue(m_noteID)),
                   errorName(error));
        // Waiters finish after a failure too: a finished flush means the attempt ended, not that
        // the text was stored. The loop must be marked as stopped for the scheduled flush to start
        // it again; after a third failure in a row that is 4 s later.
        finishLoop();
        schedule(retryDelay(m_failures));
        return;
    }
    m_failures = 0;
    const EditorSave &save = result.first;
    // Must come before runLoop, because the next save captures basedOn when it is queued.
    took(save);
    if (save.summary && onSaved)
        onSaved(*save.summary, result.second);
    // Edits made during the save are still pending, and then the state goes straight on to the
    // next save. runLoop is called either way, as it also finishes the waiters once nothing is
    // left.
    if (isIdle())
        setState(State::saved);
    runLoop();
}

void NoteAutosaver::took(const EditorSave &save)
{
    // The base version only moves forward: with basedOn at 7, a reported 5 is ignored and a 9 is
    // taken.
    if (save.outsideVersion && (!basedOn || *save.outsideVersion > *basedOn))
        basedOn = save.outsideVersion;
    if (save.keptOther && onKeptOther)
        onKeptOther();
    if (save.rebased && onRebased)
        onRebased(*save.rebased);
}

SnapshotPtr NoteAutosaver::liveOr(const SnapshotPtr &taken) const
{
    SnapshotPtr now = m_liveSnapshot ? m_liveSnapshot() : nullptr;
    return now ? now : taken;
}

void NoteAutosaver::restore(const Pending &pending)
{
    // Content that arrived during the failed save wins. If title "A" failed and "B" was typed
    // meanwhile, "B" stays pending and "A" is dropped.
    if (pending.snapshot && !m_documentDirty) {
        m_documentDirty = true;
        // The editor's text is newer than the failed snapshot, but an editor that has gone
        // answers nothing: the failed snapshot is then the newest text there is.
        m_snapshotProvider = [this, failed = pending.snapshot] { return liveOr(failed); };
    }
    if (pending.title && !m_pendingTitle)
        m_pendingTitle = pending.title;
}

bool NoteAutosaver::flushSynchronously()
{
    m_timer->cancel();
    if (m_isDiscarded)
        return true;
    // takePending leaves m_inFlight alone, so this pointer stays valid until the map is cleared.
    const Pending *latest = m_inFlight.empty() ? nullptr : &m_inFlight.rbegin()->second;
    std::optional<Pending> pending = takePending();

    SnapshotPtr snapshot;
    // Document and title are chosen separately, pending content first. If a title is in flight and
    // only the document changed since, both go into this one save.
    if (pending && pending->snapshot)
        snapshot = pending->snapshot;
    else if (latest)
        snapshot = liveOr(latest->snapshot);
    std::optional<QString> title;
    if (pending && pending->title)
        title = pending->title;
    else if (latest)
        title = latest->title;
    if (!snapshot && !title)
        return true;

    try {
        std::optional<DocNode> document;
        if (snapshot)
            document = snapshot->document();
        // Higher than every number in flight, so a late queued save changes nothing.
        const std::uint64_t sequence = m_sequencer.next(m_noteID);
        if (!basedOn)
            m_store.notes().saveSynchronously(m_noteID, title, document, sequence);
        else
            took(m_store.notes().saveSynchronously(m_noteID, title, document, sequence, *basedOn));
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        if (isNotFound(error)) {
            discard();
            return true;
        }
        // Only the batch taken here is put back; one in flight keeps its entry and awaits its own
        // outcome.
        if (pending)
            restore(*pending);
        setState(State::failed);
        qCCritical(logSave, "Synchronous save failed for note %s", qUtf8Printable(privateValue(m_noteID)));
        return false;
    }
    // What was in flight is covered by this save. Dropping the entries makes isIdle true, and
    // their late outcomes find nothing to restore.
    m_inFlight.clear();
    setState(State::saved);
    return true;
}

std::optional<std::pair<SnapshotPtr, std::optional<QString>>> NoteAutosaver::unsavedContent() const
{
    if (m_isDiscarded || isIdle())
        return std::nullopt;
    const Pending *latest = m_inFlight.empty() ? nullptr : &m_inFlight.rbegin()->second;
    SnapshotPtr snapshot;
    // Reads without taking: the dirty flag, provider and title stay pending for the next save.
    if (m_documentDirty) {
        if (m_snapshotProvider)
            snapshot = m_snapshotProvider();
    } else {
        snapshot = liveOr(latest ? latest->snapshot : nullptr);
    }
    std::optional<QString> title = m_pendingTitle;
    if (!title && latest)
        title = latest->title;
    if (!snapshot && !title)
        return std::nullopt;
    return std::make_pair(snapshot, title);
}

void NoteAutosaver::discard()
{
    // Set before the state is announced, so edits a listener makes in response are already
    // ignored. Waiters are not finished here; the outcome in flight or the destructor does that.
    m_isDiscarded = true;
    m_timer->cancel();
    m_documentDirty = false;
    m_pendingTitle.reset();
    m_snapshotProvider = nullptr;
    m_liveSnapshot = nullptr;
    m_inFlight.clear();
    setState(State::saved);
}

} // namespace tovra
