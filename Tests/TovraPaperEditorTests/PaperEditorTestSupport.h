// Shared by the paper editor's tests: a paper note opened over a temporary library into a real
// editor, with a fake attachment service and viewport, and small objects to put on its pages.
#pragma once

#include "../Support/EventWait.h"
#include "TovraEditor/ResourceProvider.h"
#include "TovraPaperEditor/PaperEditor.h"
#include "TovraPaperEditor/PaperTools.h"
#include "TovraPaperEngine/PaperPageLayer.h"
#include "TovraPaperEngine/PaperUndoManager.h"
#include "TovraPlatform/Continuation.h"
#include "TovraStore/NoteStore.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QPromise>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

namespace tovra::test {

// Waits for a future and gives its result, or throws the exception it holds, which lets a test
// expect a failed opening. The default argument takes the caller's place in the source, so a wait
// that fails is reported against the test and not against this helper.
template <typename T>
T await(QFuture<T> future, std::source_location where = std::source_location::current())
{
    awaitFinished(future, 60000, where);
    // Lets work queued on this thread by the finished future run before the test looks at the
    // outcome.
    QCoreApplication::processEvents();
    // A void future has no result to take. Waiting on it still rethrows a stored exception.
    if constexpr (std::is_void_v<T>)
        future.waitForFinished();
    else
        return resultOf(future);
}

// Several passes, because handling one event can post another. The fixed number keeps it from
// running on when events keep coming.
inline void drain()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

// The number is padded to twelve decimal digits, so oid(1) ends in 8000-000000000001. Page ids
// differ in the fourth part, which keeps oid(1) and pid(1) apart.
inline QString oid(int n) { return QStringLiteral("00000000-0000-7000-8000-%1").arg(n, 12, 10, QLatin1Char('0')); }
inline QString pid(int n) { return QStringLiteral("00000000-0000-7000-9000-%1").arg(n, 12, 10, QLatin1Char('0')); }

// Sets only place and time; the other fields of the sample keep their defaults.
inline LiveStroke::Sample sample(QPointF location, double seconds)
{
    LiveStroke::Sample s;
    s.location = location;
    s.timestamp = seconds;
    return s;
}

// A straight stroke through the points, sampled every point.
inline InkStroke line(const std::optional<QString> &id, QPointF from, QPointF to, std::optional<QString> group = std::nullopt)
{
    LiveStroke live(QStringLiteral("ballpoint"), QStringLiteral("#202020"), 1.2, std::nullopt, InkChannels::time());
    // At least two steps, so even a very short line has three samples and the division below never
    // meets a zero. A line of 100 points gets 101 samples, both ends included, the last at 1
    // second.
    const int steps = std::max(2, int(std::hypot(to.x() - from.x(), to.y() - from.y())));
    std::vector<LiveStroke::Sample> samples;
    for (int i = 0; i <= steps; ++i)
        samples.push_back(sample(from + (to - from) * (double(i) / steps), double(i) / 100));
    live.add(samples);
    // finish returns a list of strokes and the first is taken, so the points must yield at least
    // one.
    InkStroke stroke = live.finish(id).front();
    // The live stroke is made without a group, so it is set on the finished one.
    stroke.group = std::move(group);
    return stroke;
}

inline PaperShape rect(const QString &id, QRectF r, std::optional<QString> group = std::nullopt)
{
    // The corners run from the top left by way of the top right, so points[0] is the top left one,
    // which the move test relies on.
    PaperShape shape(id, QStringLiteral("rect"),
                     {{r.left(), r.top()}, {r.right(), r.top()}, {r.right(), r.bottom()}, {r.left(), r.bottom()}},
                     QStringLiteral("#202020"), 1);
    shape.group = std::move(group);
    return shape;
}

inline DocNode paragraph(const QString &text)
{
    // An empty paragraph has no children at all, not a text node holding an empty string.
    if (text.isEmpty())
        return DocNode(QStringLiteral("paragraph"));
    return DocNode(QStringLiteral("paragraph"), std::nullopt,
                   std::vector<DocNode>{DocNode(QStringLiteral("text"), std::nullopt, std::nullopt, std::nullopt, text)});
}

// A4 pages pid(0), pid(1), ... with the given objects on the first.
inline DocNode document(int pages, const std::vector<PaperObject> &objects = {}, double width = 595.28)
{
    // The paper's own id is far from the page ids, which count up from 0.
    Paper paper(pid(999));
    for (int i = 0; i < pages; ++i)
        paper.pages.emplace_back(pid(i), width, 841.89);
    // Needs at least one page.
    paper.pages[0].objects = objects;
    return DocNode(QStringLiteral("doc"), std::nullopt, std::vector<DocNode>{paper.node()});
}

// The controller's document less the objects `ids`.
inline DocNode withoutObjects(const PaperDocumentController &controller, const std::vector<QString> &ids)
{
    // Works on a copy; the controller changes only when the test makes it adopt the result.
    Paper paper = controller.paper();
    for (PaperPage &p : paper.pages)
        std::erase_if(p.objects, [&](const PaperObject &o) { return std::count(ids.begin(), ids.end(), o.id()); });
    return DocNode(QStringLiteral("doc"), std::nullopt, std::vector<DocNode>{paper.node()});
}

// An attachment service that keeps its records in memory and notes what the editor asks for.
// Pictures requested from it stay unloaded until a test finishes the matching promise.
class FakeResources : public ResourceProvider {
public:
    std::map<QString, ResourceDisplayInfo> infos;
    // What ingest makes of the items, in order: a picture's size, or none for a kept file.
    std::vector<std::optional<QSizeF>> accepts;
    // One entry for each call, so a test can tell how often ingest ran as well as with what.
    std::vector<std::vector<IncomingResource>> ingested;
    std::vector<QString> requested;
    // In the same order as requested: the promise at an index answers the id at that index. They
    // are shared pointers because a QPromise cannot be copied.
    std::vector<std::shared_ptr<QPromise<std::optional<QImage>>>> pending;
    // Never reset, so ids stay distinct across calls to ingest.
    int made = 0;

    std::optional<ResourceDisplayInfo> info(const QString &id) override
    {
        const auto found = infos.find(id);
        return found != infos.end() ? std::optional(found->second) : std::nullopt;
    }
    QFuture<std::optional<QImage>> image(const QString &id, int) override
    {
        requested.push_back(id);
        pending.push_back(std::make_shared<QPromise<std::optional<QImage>>>());
        // Started but not finished here, so the caller holds a future that is still running, as
        // during a real load.
        pending.back()->start();
        return pending.back()->future();
    }
    ResourceIngestResult ingest(const std::vector<IncomingResource> &items) override
    {
        ingested.push_back(items);
        ResourceIngestResult result;
        // The outcome follows accepts and not the items: two entries give two blocks however many
        // items came in. The list is not used up, so a later call gives the same kinds again.
        for (const std::optional<QSizeF> &size : accepts) {
            // A number is spent on a kept file too: with a file first and a picture second, the
            // picture is res-2.
            const QString id = QStringLiteral("res-%1").arg(++made);
            if (!size) {
                result.blocks.push_back(BlockKind::paragraph());
                continue;
            }
            ResourceDisplayInfo info;
            info.id = id;
            info.filename = QStringLiteral("picture %1.png").arg(made);
            info.kind = ResourceDisplayInfo::Kind::image;
            // A default QSizeF is not valid and leaves the size unset, which gives a picture of
            // unknown size.
            if (size->isValid())
                info.pointSize = *size;
            infos[id] = info;
            result.blocks.push_back(BlockKind::image({id}));
        }
        return result;
    }
    std::optional<QString> fileURL(const QString &) override { return std::nullopt; }
    void retry(const QString &) override {}
};

// Records what the editor tells the view to do and does nothing else, so tests read the last entry
// or the count.
class FakeViewport : public PaperViewport {
public:
    std::vector<double> zooms;
    int fits = 0;
    std::vector<QString> revealed;
    void applyZoom(double zoom) override { zooms.push_back(zoom); }
    void fitWidth() override { ++fits; }
    void reveal(const QString &page) override { revealed.push_back(page); }
};

// Gives each test its own store in a temporary folder and, once open() is called, a real editor on
// a new note. The editor holds plain pointers to the store, the tools and the resources here, so
// it has to be gone before them; TearDown sees to that.
class EditorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A clock that moves on by 0.001 at each reading, so no two times are equal and a later
        // one is always greater, however fast the test runs.
        store = NoteStore::open(m_dir.filePath(QStringLiteral("tovranotes.sqlite3")),
                                [this] { return Instant(1.7e9 + double(++m_ticks) / 1000.0); });
    }
    void TearDown() override
    {
        // As the application ends an editor: closed (its ink sealed, its autosave flushed), then
        // released here; and no tile job is left running when the store goes.
        if (editor)
            await(editor->close());
        // Released only after the close has finished, as closing still saves through the store.
        editor.reset();
        PaperPageLayer::queue().waitForDone();
        // Delivers what the close and the last jobs have queued while the store still exists.
        drain();
    }

    QString create(const DocNode &doc)
    {
        return resultOf(store->notes().createNote(std::nullopt, QStringLiteral("Sketch"), doc)).id;
    }
    // Separate from open() so that a test can open a note of its own or expect the opening to
    // fail.
    PaperEditor::OpenOptions options(const QString &note, bool editable)
    {
        PaperEditor::OpenOptions o;
        o.noteID = note;
        o.store = store.get();
        o.resources = &resources;
        o.isEditable = editable;
        o.tools = &tools;
        o.screenScale = 1;
        return o;
    }
    PaperEditor &open(const DocNode &doc, bool editable = true)
    {
        // Each call makes a new note, and noteID then names the latest one.
        noteID = create(doc);
        editor = await(PaperEditor::open(options(noteID, editable)));
        // The callbacks are set once the editor is open, so the counters and the announcements
        // leave out what happened during opening.
        editor->beep = [this] { ++beeps; };
        editor->announce = [this](const QString &text) { announced << text; };
        editor->onGestureChanged = [this] { ++redraws; };
        return *editor;
    }
    // A reference into the editor's pages: fetch it again after a change and do not keep it.
    const PaperPage &firstPage() const { return editor->pages().front(); }
    QString undoName() const { return editor->controller().undoManager().undoActionName(); }
    // In page order, the order in which a selection is reported too.
    std::vector<QString> ids(const PaperPage &page) const
    {
        std::vector<QString> list;
        for (const PaperObject &o : page.objects)
            list.push_back(o.id());
        return list;
    }

    // Declared first and so destroyed last: the folder is removed only after the store that has
    // its file in it.
    QTemporaryDir m_dir;
    // Declared before the store, whose clock reads it.
    int m_ticks = 0;
    std::unique_ptr<NoteStore> store;
    PaperToolState tools;
    FakeResources resources;
    FakeViewport viewport;
    QString noteID;
    std::shared_ptr<PaperEditor> editor;
    int beeps = 0;
    // Counts onGestureChanged calls, not actual painting.
    int redraws = 0;
    QStringList announced;
};

} // namespace tovra::test
