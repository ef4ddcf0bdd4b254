// Shared by the paper engine's tests: waiting on futures while the event loop runs, small
// paper documents, and a persistence that answers from memory.
#pragma once

#include "../Support/EventWait.h"
#include "TovraPaperEngine/PaperFixtures.h"
#include "TovraPaperEngine/PaperPersistence.h"
#include "TovraPlatform/Continuation.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QPromise>

#include <gtest/gtest.h>

#include <stdexcept>

namespace tovra::test {

// Waits for the future, then runs the event loop once more, so that follow-ups its finish posted
// to this thread have run before the test looks. The default location is evaluated at the call, so
// the wait is given the test's own line.
template <typename T>
void spinUntilFinished(const QFuture<T> &future, std::source_location where = std::source_location::current())
{
    awaitFinished(future, 60000, where);
    QCoreApplication::processEvents();
}

// Passes the caller's location on; left to its default inside here, it would name this helper
// instead of the test.
template <typename T>
T await(QFuture<T> future, std::source_location where = std::source_location::current())
{
    spinUntilFinished(future, where);
    return resultOf(future);
}

// There is no value to take, but waitForFinished() rethrows an exception stored in the future, so
// a failed operation still throws in the test.
inline void await(QFuture<void> future)
{
    spinUntilFinished(future);
    future.waitForFinished();
}

inline void drainEvents()
{
    // One handler may post the next event, so several passes let short chains run out. It does not
    // wait for work on other threads.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

// The error sits in a future that has already finished, so the caller meets it on taking the
// result and not at the call.
template <typename T>
QFuture<T> failedFuture(const char *message)
{
    QPromise<T> promise;
    promise.start();
    promise.setException(std::make_exception_ptr(std::runtime_error(message)));
    promise.finish();
    return promise.future();
}

// The same number gives the same id, so a test can name a stroke again later. Strokes take low
// numbers, clear of 999 and of the pages from 1000 up.
inline QString uuid(int n) { return PaperFixtures::id(0xabc, std::uint64_t(n)); }

// A stroke of a few points starting near (x, y).
inline InkStroke stroke(const QString &id, double x, double y, int points = 5)
{
    // The seed comes from the position: (10, 10) gives 10010. Equal arguments therefore give equal
    // strokes, which tests comparing whole documents rely on.
    PaperFixtures::Random random(std::uint64_t(x * 1000 + y));
    return PaperFixtures::stroke(id, x, y, points, random, QStringLiteral("ballpoint"));
}

// A paper of `pages` empty letter pages, ids uuid(1000 + i); the paper uuid(999).
inline DocNode paperDocument(int pages = 1)
{
    // Fixed ids make two calls with the same page count equal, so a loaded document can be
    // compared with a fresh one.
    Paper paper(uuid(999));
    for (int i = 0; i < pages; ++i)
        paper.pages.emplace_back(uuid(1000 + i), 612, 792);
    return DocNode(QStringLiteral("doc"), std::nullopt, std::vector<DocNode>{paper.node()});
}

inline QString pageID(int i = 0) { return uuid(1000 + i); }

// The asynchronous append and save run their synchronous twins and wrap the outcome in a finished
// future, turning an exception into a failed one. A held save is the exception: it stays open
// until the test releases it.
class FakePersistence : public PaperPersistence {
public:
    // The arguments of one save call, recorded whether it is then stored, held, answered or
    // failed.
    struct Save {
        DocNode document;
        std::optional<std::uint64_t> sequence;
        std::int64_t basedOn = 0;
        std::optional<std::int64_t> journalThrough;
        PaperSaveKind kind = PaperSaveKind::edit;
    };

    DocNode stored = paperDocument();
    // Handed out by loads and saves alike; the fake does not advance it, so a test sets it to play
    // an outside change.
    std::int64_t outsideVersion = 0;
    // Appending keeps this sorted with one row per seq. A test that assigns it directly is read
    // back exactly as it wrote it.
    std::vector<PaperJournalEntry> journal;
    std::vector<std::vector<PaperJournalEntry>> appends;
    std::vector<Save> saves;
    // How many of the next appends fail: at 2, two throw and the third is stored.
    int failingAppends = 0;
    int failingSaves = 0;
    // Answers a save instead of storing it.
    std::function<std::optional<EditorSave>(const Save &)> answer;
    // Saves wait for release() while set.
    bool holdSaves = false;
    // The load carries the journal, as the store's does.
    bool journalWithLoad = false;
    int journalReads = 0;
    // One promise per held save, in call order. The index matches `saves` only if no save went
    // through unheld before.
    std::vector<std::shared_ptr<QPromise<EditorSave>>> held;

    // Finishes the promise with the given result and leaves `stored` and `journal` as they are.
    void release(std::size_t index, const EditorSave &result)
    {
        held[index]->addResult(result);
        held[index]->finish();
    }

    QFuture<void> appendPaperJournal(const QString &noteID, const std::vector<PaperJournalEntry> &entries) override
    {
        try {
            appendPaperJournalSynchronously(noteID, entries);
        } catch (const std::exception &) {
            return failedFuture<void>("The disk is full.");
        }
        return QtFuture::makeReadyFuture();
    }
    void appendPaperJournalSynchronously(const QString &, const std::vector<PaperJournalEntry> &entries) override
    {
        // Checked before anything is recorded, so a failed append leaves both `appends` and
        // `journal` untouched.
        if (failingAppends > 0) {
            --failingAppends;
            throw std::runtime_error("The disk is full.");
        }
        appends.push_back(entries);
        for (const PaperJournalEntry &e : entries) {
            // A row with a seq already present replaces the old one, also within one batch.
            std::erase_if(journal, [&](const PaperJournalEntry &j) { return j.seq == e.seq; });
            journal.push_back(e);
        }
        std::sort(journal.begin(), journal.end(), [](const auto &a, const auto &b) { return a.seq < b.seq; });
    }
    QFuture<std::vector<PaperJournalEntry>> paperJournal(const QString &) override
    {
        ++journalReads;
        return QtFuture::makeReadyFuture(journal);
    }
    QFuture<EditorSave> savePaper(const QString &id, const DocNode &document, std::optional<std::uint64_t> sequence,
                                  std::int64_t basedOn, std::optional<std::int64_t> journalThrough,
                                  PaperSaveKind kind) override
    {
        // Comes before the failure count and `answer`, so a held save uses up neither.
        if (holdSaves) {
            saves.push_back({document, sequence, basedOn, journalThrough, kind});
            held.push_back(std::make_shared<QPromise<EditorSave>>());
            held.back()->start();
            return held.back()->future();
        }
        try {
            return QtFuture::makeReadyFuture(
                savePaperSynchronously(id, document, sequence, basedOn, journalThrough, kind));
        } catch (const std::exception &) {
            return failedFuture<EditorSave>("The library is locked.");
        }
    }
    EditorSave savePaperSynchronously(const QString &, const DocNode &document, std::optional<std::uint64_t> sequence,
                                      std::int64_t basedOn, std::optional<std::int64_t> journalThrough,
                                      PaperSaveKind kind) override
    {
        // Recorded ahead of the failure check, so tests can count attempts that failed.
        saves.push_back({document, sequence, basedOn, journalThrough, kind});
        if (failingSaves > 0) {
            --failingSaves;
            throw std::runtime_error("The library is locked.");
        }
        if (answer)
            if (auto custom = answer(saves.back()))
                return *custom;
        stored = document;
        // The bound is inclusive: through 6, rows 5 and 6 go and 7 stays. Without a bound the
        // journal is left whole.
        if (journalThrough)
            std::erase_if(journal, [&](const PaperJournalEntry &j) { return j.seq <= *journalThrough; });
        EditorSave result;
        result.summary = NoteSummary();
        result.outsideVersion = outsideVersion;
        return result;
    }
    QFuture<Loaded> loadPaper(const QString &) override
    {
        if (journalWithLoad)
            return QtFuture::makeReadyFuture(Loaded{stored, outsideVersion, journal});
        return QtFuture::makeReadyFuture(Loaded{stored, outsideVersion});
    }
};

} // namespace tovra::test

namespace tovra::test {

// A chunk store whose seals wait for release().
class HeldInkChunks : public InkChunkStore {
public:
    std::vector<Entries> sealed;
    std::vector<std::shared_ptr<QPromise<QString>>> held;
    QFuture<QString> sealInk(const Entries &entries) override
    {
        sealed.push_back(entries);
        held.push_back(std::make_shared<QPromise<QString>>());
        held.back()->start();
        return held.back()->future();
    }
    // Answers that there is no such chunk, even for one that was released.
    QFuture<std::optional<Entries>> inkEntries(const QString &) override
    {
        return QtFuture::makeReadyFuture(std::optional<Entries>());
    }
    void release(std::size_t index, const QString &id)
    {
        held[index]->addResult(id);
        held[index]->finish();
    }
};

// A stroke of `count` points all at (1, 1), without channels: two point bytes each.
inline InkStroke flatStroke(const QString &id, int count)
{
    InkCodec::Points points(InkChannels::none(), std::size_t(count));
    std::fill(points.x.begin(), points.x.end(), 20);
    std::fill(points.y.begin(), points.y.end(), 20);
    return InkStroke(id, QStringLiteral("ballpoint"), QStringLiteral("#000000"), 1, {1, 1, 0, 0}, count,
                     InkChannels::none(), InkStroke::Inline{InkCodec::encodeBase64(points)});
}

} // namespace tovra::test
