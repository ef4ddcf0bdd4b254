/*
 * Ties one open note together: the document controller, its autosave, the ink cache, the tiles and
 * the thumbnails. Opening reads the document and journal, replays the journal and hands out the
 * session after a save of the replayed state. From then on the controller's changes arrive at
 * changed(), which trims and invalidates what was drawn and queues sealing of heavy pages. The
 * working set decides which pages keep ink and chunks. Sealing, retrying and closing use
 * shared_from_this(), so a session must be owned by a shared_ptr.
 */
#include "TovraPaperEngine/PaperSession.h"

#include "TovraPaperEngine/PaperSealer.h"
#include "TovraPlatform/Continuation.h"
#include "TovraPlatform/Log.h"
#include "TovraStore/StoreError.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QPointer>
#include <QtCore/QPromise>

namespace tovra {

namespace {

// Runs the steps one after another, each once the previous one's future finished.
QFuture<void> sequentially(QObject *context, std::vector<std::function<QFuture<void>()>> steps)
{
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    QFuture<void> result = done->future();
    auto list = std::make_shared<std::vector<std::function<QFuture<void>()>>>(std::move(steps));
    // The stored function refers to itself through a weak pointer, as a strong one would form a
    // cycle that never frees the steps. Between steps the pending continuation holds the strong
    // reference.
    auto next = std::make_shared<std::function<void(std::size_t)>>();
    *next = [context, list, done, weak = std::weak_ptr<std::function<void(std::size_t)>>(next)](std::size_t i) {
        if (i == list->size()) {
            done->finish();
            return;
        }
        auto step = weak.lock();
        // The finished future is not looked at, so a failed step does not stop the ones after it.
        whenFinished(context, (*list)[i](), [step, i](QFuture<void>) {
            if (step)
                (*step)(i + 1);
        });
    };
    (*next)(0);
    return result;
}

} // namespace

PaperSession::PaperSession(QString noteID, std::unique_ptr<PaperDocumentController> controller,
                           std::unique_ptr<PaperAutosave> autosave, const Options &options, int recovered)
    : m_noteID(std::move(noteID)), m_controller(std::move(controller)), m_autosave(std::move(autosave)),
      m_chunks(options.chunks ? options.chunks : std::make_shared<UnavailableInkChunks>()), m_recovered(recovered)
{
    m_ink = std::make_shared<PaperInkCache>(m_chunks, chunkLimit, options.textHeight);
    const PaperRenderer renderer(m_ink, options.images, options.text);
    m_tiles = std::make_shared<PaperTiles>(renderer, options.screenScale, options.tileBudget);
    m_thumbnails = std::make_shared<PaperThumbnails>(renderer, options.thumbnailDirectory, options.screenScale);
    // The session owns the controller, so the observer holds no owning pointer: that would keep
    // the session alive for good.
    QPointer<PaperSession> self(this);
    m_observer = m_controller->addObserver([self](const PaperDocumentController::Change &change) {
        if (self)
            self->changed(change);
    });
}

PaperSession::~PaperSession()
{
    m_controller->removeObserver(m_observer);
    // The autosave goes before the controller it observes.
    m_autosave.reset();
}

QFuture<std::shared_ptr<PaperSession>> PaperSession::open(const QString &noteID,
                                                          std::shared_ptr<PaperPersistence> persistence,
                                                          Options options, PaperUndoManager *undoManager)
{
    using Result = std::shared_ptr<PaperSession>;
    // Shared between the continuations by pointer, because they copy their captures and neither
    // the unique_ptr nor the promise can be copied.
    struct Opening {
        std::unique_ptr<PaperDocumentController> controller;
        std::int64_t basedOn = 0;
        QPromise<Result> done;
    };
    auto opening = std::make_shared<Opening>();
    opening->done.start();
    QFuture<Result> result = opening->done.future();
    QObject *app = QCoreApplication::instance();
    // Call this only inside a catch block: it passes on the exception being handled.
    const auto fail = [opening] {
        opening->done.setException(std::current_exception());
        opening->done.finish();
    };
    whenFinished(app, persistence->loadPaperStaged(noteID, firstPages), [=](QFuture<PaperPersistence::Staged> loading) {
        // The journal comes with the document when the store reads both at once; else it is
        // read after the document, while the document becomes the controller's.
        QFuture<std::vector<PaperJournalEntry>> journal;
        try {
            PaperPersistence::Staged loaded = takeFinished(loading);
            journal = loaded.first.journal ? QtFuture::makeReadyFuture(std::move(*loaded.first.journal))
                                           : persistence->paperJournal(noteID);
            opening->basedOn = loaded.first.outsideVersion;
            opening->controller =
                std::make_unique<PaperDocumentController>(std::move(loaded.first.document), undoManager);
            // With a staged load the controller starts on the first pages alone; it is told how
            // many there are and gets the rest through this future.
            if (loaded.rest)
                opening->controller->completeLater(
                    // Typed on the thread that read it.
                    loaded.rest->then(QtFuture::Launch::Sync,
                                      [](QFuture<DocNode> rest) {
                                          return PaperDocumentController::whole(takeFinished(rest));
                                      }),
                    std::size_t(firstPages), std::move(loaded.hurry));
        } catch (...) {
            fail();
            return;
        }
        whenFinished(app, journal, [=](QFuture<std::vector<PaperJournalEntry>> reading) {
            std::vector<PaperJournalEntry> rows;
            try {
                rows = resultOf(reading);
            } catch (...) {
                fail();
                return;
            }
            // An unreadable row is skipped but still counts for lastSeq. With rows 5, 6 and 7 and
            // 6 unreadable, two operations are replayed, the session is given 2 as its recovered
            // count, and autosave starts from 7.
            std::vector<PaperOp> operations;
            for (const PaperJournalEntry &row : rows) {
                std::optional<PaperOp> op;
                try {
                    op = PaperOp::fromJSON(JSONValue::decode(row.json.toUtf8(), journalDepth));
                } catch (const std::exception &) {
                    op.reset();
                }
                if (op)
                    operations.push_back(std::move(*op));
                else
                    qCCritical(logPaperEngine, "paper journal entry %lld unreadable; skipped", (long long)row.seq);
            }
            const std::int64_t lastSeq = rows.empty() ? 0 : rows.back().seq;
            // The reference stays valid when the unique_ptr moves into the session below:
            // ownership moves, the object does not. Autosave needs the controller before the
            // session exists.
            PaperDocumentController &controller = *opening->controller;
            auto autosave = std::make_unique<PaperAutosave>(noteID, controller, persistence, opening->basedOn, lastSeq,
                                                            options.timing, options.clock);
            auto session = std::make_shared<PaperSession>(noteID, std::move(opening->controller), std::move(autosave),
                                                          options, int(operations.size()));
            // Rows decide here, not operations: a journal of nothing but unreadable rows still
            // goes through the save below.
            if (rows.empty()) {
                opening->done.addResult(session);
                opening->done.finish();
                return;
            }
            try {
                session->controller().replayJournal(operations);
            } catch (const PaperOps::OpError &) {
                // The rest of the note did not read: nothing opens, as when none of it reads.
                opening->done.setException(std::make_exception_ptr(StoreError::invalidDocument(noteID)));
                opening->done.finish();
                return;
            }
            if (const int dropped = session->controller().lastDropped(); dropped > 0)
                qCWarning(logPaperEngine, "paper journal replay dropped %d operations that no longer apply", dropped);
            // The session is handed out once this save is over. Its outcome is not examined, so a
            // failed save does not stop the note from opening.
            session->autosave().markDirty();
            whenFinished(session.get(), session->autosave().save(), [opening, session](QFuture<void>) {
                opening->done.addResult(session);
                opening->done.finish();
            });
        });
    });
    return result;
}

void PaperSession::changed(const PaperDocumentController::Change &change)
{
    using Kind = PaperDocumentController::ChangeKind;
    // Pages may have come or gone. Tiles stay for every page that still exists, ink only for those
    // also in the working set: with pages A, B and C and a working set of B and D, ink remains for
    // B alone.
    if (change.damage.layout || change.kind == Kind::remote || change.kind == Kind::merged) {
        QSet<QString> ids;
        for (const PaperPage &p : m_controller->pages())
            ids.insert(p.id);
        m_tiles->retain(ids, std::nullopt);
        m_ink->retain(ids & m_workingSet);
    }
    m_tiles->invalidate(change.damage);
    if (change.kind == Kind::local)
        sealOversizedPages(change.damage);
    if (!m_workingSet.isEmpty())
        keepWorkingChunks();
    if (onDamage)
        onDamage(change.damage);
}

// Queued rather than called directly, because a request can come from changed() while the
// controller is still notifying, and sealing changes the page through that same controller.
void PaperSession::sealLater(const QString &page)
{
    // The task keeps the session until it has run.
    std::shared_ptr<PaperSession> self = shared_from_this();
    QMetaObject::invokeMethod(
        this, [self, page] { self->seal(page); }, Qt::QueuedConnection);
}

void PaperSession::sealOversizedPages(const PaperDamage &damage)
{
    // The limit itself still passes: 262144 characters stay inline, 262145 are sealed. An id the
    // controller no longer knows is skipped.
    for (const auto &[id, rects] : damage.rects)
        if (const PaperPage *p = m_controller->page(id); p && PaperSealer::inlineByteSize(*p) > PaperSealer::inlineLimit)
            sealLater(id);
}

void PaperSession::setWorkingSet(const QSet<QString> &pages)
{
    // Must be computed before the set is replaced. Going from A and B to B and C leaves A, which
    // is queued for sealing however little inline ink it has.
    const QSet<QString> leaving = m_workingSet - pages;
    m_workingSet = pages;
    m_ink->retain(pages);
    m_tiles->retain(pages, std::nullopt);
    keepWorkingChunks();
    for (const QString &page : leaving)
        sealLater(page);
}

void PaperSession::keepWorkingChunks()
{
    QSet<QString> chunks;
    for (const QString &id : m_workingSet)
        if (const PaperPage *page = m_controller->page(id))
            chunks |= PaperInkCache::chunkIDs(*page);
    m_ink->keepChunks(std::move(chunks));
}

QFuture<int> PaperSession::seal(const QString &page)
{
    // The mark lasts from before the store call until the swap is over. Without it a second call
    // could store the same inline text in another chunk.
    if (m_sealing.contains(page))
        return QtFuture::makeReadyFuture(0);
    m_sealing.insert(page);
    auto done = std::make_shared<QPromise<int>>();
    done->start();
    QFuture<int> result = done->future();
    std::shared_ptr<PaperSession> self = shared_from_this();
    whenFinished(this, PaperSealer::seal(page, *m_controller, m_chunks), [self, page, done](QFuture<int> sealed) {
        // Cleared before the result is read, so a failed seal does not keep the page from being
        // sealed later.
        self->m_sealing.remove(page);
        int count = 0;
        try {
            count = resultOf(sealed);
        } catch (const AppError &) {
            count = 0;
        } catch (...) {
            done->setException(std::current_exception());
            done->finish();
            return;
        }
        done->addResult(count);
        done->finish();
    });
    return result;
}

QFuture<QSet<QString>> PaperSession::prepare(const QString &pageID, bool retry)
{
    const PaperPage *page = m_controller->page(pageID);
    if (!page)
        return QtFuture::makeReadyFuture(QSet<QString>());
    const QSet<QString> unloaded = m_ink->unloadedChunks(*page);
    if (unloaded.isEmpty())
        return QtFuture::makeReadyFuture(QSet<QString>());
    // Taken before loading starts, so the continuation can tell newly missing chunks from those
    // already known to be missing.
    const QSet<QString> known = m_ink->knownMissing(unloaded);
    auto done = std::make_shared<QPromise<QSet<QString>>>();
    done->start();
    QFuture<QSet<QString>> result = done->future();
    QPointer<PaperSession> self(this);
    whenFinished(this, m_ink->load(*page, retry), [self, pageID, unloaded, known, done](QFuture<QSet<QString>> f) {
        QSet<QString> still;
        try {
            still = resultOf(f);
        } catch (const AppError &) {
            still = unloaded;
        } catch (...) {
            done->setException(std::current_exception());
            done->finish();
            return;
        }
        // The page is redrawn only if a chunk arrived or is newly missing. Say a and b are
        // unloaded and b is known missing: when a loads, the first difference is {a} and the page
        // is redrawn. If only b was unloaded and it stays missing, both differences are empty and
        // nothing is redrawn.
        if (self && (!(unloaded - still).isEmpty() || !(still - known).isEmpty())) {
            PaperDamage damage;
            damage.addWhole(pageID);
            self->m_tiles->invalidate(damage);
            if (self->onDamage)
                self->onDamage(damage);
        }
        done->addResult(still);
        done->finish();
    });
    return result;
}

QFuture<void> PaperSession::retryMissingChunks()
{
    std::vector<std::function<QFuture<void>()>> steps;
    std::shared_ptr<PaperSession> self = shared_from_this();
    for (const QString &id : m_workingSet) {
        steps.push_back([self, id]() -> QFuture<void> {
            // Looked up when the step runs, not when it is listed, since the page may be gone or
            // its chunks loaded by then.
            const PaperPage *page = self->m_controller->page(id);
            if (!page || self->m_ink->knownMissing(self->m_ink->unloadedChunks(*page)).isEmpty())
                return QtFuture::makeReadyFuture();
            return tovra::then(self->prepare(id, true), [](const QSet<QString> &) {});
        });
    }
    return sequentially(this, std::move(steps));
}

QFuture<void> PaperSession::sealAll()
{
    std::vector<std::function<QFuture<void>()>> steps;
    std::shared_ptr<PaperSession> self = shared_from_this();
    for (const PaperPage &page : m_controller->pages()) {
        // The id is copied because the page reference may no longer be valid when the step runs.
        steps.push_back([self, id = page.id]() -> QFuture<void> {
            if (self->m_sealing.contains(id))
                return QtFuture::makeReadyFuture();
            return tovra::then(self->seal(id), [](int) {});
        });
    }
    return sequentially(this, std::move(steps));
}

QFuture<void> PaperSession::close()
{
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    QFuture<void> result = done->future();
    std::shared_ptr<PaperSession> self = shared_from_this();
    // Sealing comes first so that the flush also covers the points it swapped. The captured
    // pointer keeps the session alive until the flush has been started.
    whenFinished(this, sealAll(), [self, done](QFuture<void>) {
        whenFinished(self.get(), self->m_autosave->flush(), [done](QFuture<void>) { done->finish(); });
    });
    return result;
}

} // namespace tovra
