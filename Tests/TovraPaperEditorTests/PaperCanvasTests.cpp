// The canvas following what is on screen: the working set, the ink chunks and pictures of the
// visible pages, the current page, and a note left unchanged by only looking at it.
#include "../Support/EventWait.h"
#include "PaperScreensTestSupport.h"

#include "TovraPaperEditor/PaperPageRowDelegate.h"
#include "TovraPaperEngine/PaperFixtures.h"
#include "TovraPaperEngine/PaperInkCache.h"
#include "TovraMerge/NoteMergePaper.h"
#include "TovraPaperEngine/PaperSealer.h"
#include "TovraPaperModel/PaperSealing.h"
#include "TovraStore/NoteStorePaper.h"
#include "TovraStore/NoteStoreVersions.h"

#include <QtWidgets/QScrollBar>

namespace tovra::test {
namespace {

class Canvas : public PaperScreensTest {
protected:
    // A note of handwriting whose every page's strokes sit in a chunk of the store, as a long
    // note is kept once saved; pictures on the pages given (0-based).
    QString sealedNote(int pages, const std::vector<int> &pictured = {})
    {
        Paper paper = *Paper::fromNode(*PaperNote::paper(PaperFixtures::document(pages, 12, 30, 7)));
        for (const int i : pictured)
            paper.pages[std::size_t(i)].objects.emplace_back(
                PaperImage(oid(500 + i), picture(i), 300, 500, 200, 150));
        const DocNode plain(QStringLiteral("doc"), std::nullopt, std::vector<DocNode>{paper.node()});
        for (const PaperPage &page : paper.pages) {
            std::vector<QByteArray> entries;
            for (const PaperSealer::Entry &e : PaperSealer::inlineEntries(page))
                entries.push_back(*InkCodec::decodeBase64(e.pts));
            store->paper().sealInkSynchronously(entries);
        }
        MemoryInkChunks memory;
        return create(PaperFixtures::sealed(plain, memory));
    }
    static QString picture(int page) { return QStringLiteral("pic-%1").arg(page + 1); }
    void showNote(const QString &note)
    {
        noteID = note;
        editor = await(PaperEditor::open(options(noteID, true)));
        view = std::make_unique<PaperEditorView>(*editor);
        view->resize(1000, 700);
        view->show();
        settle();
    }
    // Pages whose frame meets the viewport.
    std::vector<int> visiblePages() const
    {
        PaperCanvasView &canvas = *view->canvas();
        const QRectF port(QPointF(), QSizeF(canvas.viewport()->size()));
        std::vector<int> shown;
        for (int i = 0; i < int(editor->pages().size()); ++i) {
            const PaperPage &page = editor->pages()[std::size_t(i)];
            const QRectF frame(canvas.widgetPoint(page.id, {0, 0}), canvas.widgetPoint(page.id, {page.width, page.height}));
            if (frame.intersects(port))
                shown.push_back(i);
        }
        return shown;
    }
    // Pixels of the canvas within a page rectangle that pass the test.
    int pixels(int index, QRectF inPage, const std::function<bool(QColor)> &test)
    {
        PaperCanvasView &canvas = *view->canvas();
        const QString &page = editor->pages()[std::size_t(index)].id;
        const QImage shot = canvas.viewport()->grab().toImage();
        const QRect area = QRectF(canvas.widgetPoint(page, inPage.topLeft()), canvas.widgetPoint(page, inPage.bottomRight()))
                               .toAlignedRect()
                               .intersected(shot.rect());
        int count = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                count += test(shot.pixelColor(x, y)) ? 1 : 0;
        return count;
    }
    static bool dark(QColor c) { return c.lightness() < 150; } // ink, not the ruling
    static bool blue(QColor c) { return c.blue() > 200 && c.red() < 60 && c.green() < 60; }
    // Every visible page has its chunks and its strokes' points.
    void expectVisibleInk(const char *where)
    {
        const std::shared_ptr<PaperInkCache> &ink = editor->session().ink();
        const std::vector<int> shown = visiblePages();
        ASSERT_FALSE(shown.empty()) << where;
        for (const int i : shown) {
            const PaperPage &page = editor->pages()[std::size_t(i)];
            EXPECT_TRUE(ink->unloadedChunks(page).isEmpty()) << where << ": page " << i + 1;
            EXPECT_TRUE(editor->session().workingSet().contains(page.id)) << where << ": page " << i + 1;
            for (const PaperObject &o : page.objects) {
                if (const InkStroke *stroke = o.ink()) {
                    EXPECT_TRUE(ink->points(*stroke, page.id)) << where << ": page " << i + 1;
                }
            }
        }
    }
    // Hands each asked-for picture its solid blue image.
    void deliverPictures()
    {
        QImage solid(40, 30, QImage::Format_ARGB32_Premultiplied);
        solid.fill(Qt::blue);
        for (const auto &promise : resources.pending)
            if (!promise->future().isFinished()) {
                promise->addResult(std::optional<QImage>(solid));
                promise->finish();
            }
        settle();
    }
    bool asked(const QString &resource) const
    {
        return std::find(resources.requested.begin(), resources.requested.end(), resource) != resources.requested.end();
    }
    // What the store holds of a note: its document with the ink's storage set aside, each
    // stroke's points wherever they are kept, how many strokes keep them inline, and the note's
    // modified time, revision and versions.
    struct Stored {
        JSONValue document;
        std::map<QString, InkCodec::Points> points;
        int inlineStrokes = 0;
        Instant updatedAt;
        std::int64_t revision = 0;
        std::size_t versions = 0;
    };
    Stored stored(const QString &note)
    {
        const DocNode document = await(store->paper().loadPaper(note)).document;
        Stored out;
        out.document = NoteMergePaper::unsealed(document.json());
        const Paper paper = *Paper::fromNode(*PaperNote::paper(document));
        for (const PaperPage &page : paper.pages)
            for (const InkStroke &stroke : PaperSealing::strokes(page)) {
                out.inlineStrokes += stroke.isInline() ? 1 : 0;
                out.points[stroke.id.value_or(QString())] = await(store->paper().inkPoints(stroke)).value();
            }
        const NoteSummary summary = await(store->notes().summary(note));
        out.updatedAt = summary.updatedAt;
        out.revision = summary.revision;
        out.versions = await(store->versions().revisions(note)).size();
        return out;
    }
    // Everything but where the ink is kept: the note reads as it did, unchanged.
    static void expectSameNote(const Stored &after, const Stored &before, const char *how)
    {
        EXPECT_EQ(after.document, before.document) << how;
        EXPECT_EQ(after.points, before.points) << how;
        EXPECT_EQ(after.updatedAt, before.updatedAt) << how;
        EXPECT_EQ(after.revision, before.revision) << how;
        EXPECT_EQ(after.versions, before.versions) << how;
    }
    void closeNote()
    {
        if (editor)
            await(editor->close());
        view.reset();
        editor.reset();
        drain();
    }
};

// A long sealed note shows the ink and pictures of the pages it is opened and moved to, by the
// page command and by the scroll bar, and the page label follows.
TEST_F(Canvas, ALongSealedNoteDrawsTheInkAndPicturesOnScreen)
{
    showNote(sealedNote(100, {0, 39, 96}));
    const QRectF strokes(40, 50, 500, 120); // where each page's first strokes are
    expectVisibleInk("at opening");
    EXPECT_GT(pixels(0, strokes, dark), 20) << "page 1's ink is drawn at opening";
    EXPECT_TRUE(asked(picture(0)));
    EXPECT_FALSE(asked(picture(39))) << "a picture far off screen waits";
    deliverPictures();
    EXPECT_GT(pixels(0, {300, 500, 200, 150}, blue), 1000);

    struct Move {
        const char *how;
        int page;
        std::function<void()> go;
    };
    const std::vector<Move> moves = {
        {"the page command", 39, [this] { editor->goToPage(editor->pages()[39].id); }},
        {"the scroll bar", 96, [this] {
             PaperCanvasView &canvas = *view->canvas();
             const QString &page = editor->pages()[96].id;
             const double top = canvas.widgetPoint(page, {0, 0}).y();
             canvas.verticalScrollBar()->setValue(canvas.verticalScrollBar()->value() + int(top) - 6);
         }},
    };
    for (const Move &move : moves) {
        move.go();
        settle();
        expectVisibleInk(move.how);
        EXPECT_GT(pixels(move.page, strokes, dark), 20) << move.how;
        EXPECT_TRUE(asked(picture(move.page))) << move.how;
        deliverPictures();
        EXPECT_GT(pixels(move.page, {300, 500, 200, 150}, blue), 1000) << move.how;
        EXPECT_EQ(view->pageLabel()->text(), PaperEditorView::pageText(move.page, 100)) << move.how;
    }
    shoot(QStringLiteral("paper-canvas-page-97.png"));

    // A change of the page list keeps the decoded ink of the pages on screen.
    const QString shownPage = editor->pages()[96].id;
    editor->deletePage(editor->pages()[99].id);
    drain();
    EXPECT_TRUE(editor->session().ink()->cachedPages().contains(shownPage));
}

// Reading every page's chunk, as the thumbnails do in page order, never drops the chunks of the
// pages on screen past the cache's limit.
TEST_F(Canvas, TheChunksOfVisiblePagesOutliveTheCacheLimit)
{
    showNote(sealedNote(40));
    editor->goToPage(editor->pages()[39].id);
    settle();
    shoot(QStringLiteral("paper-canvas-40-pages-at-40.png"));
    const std::shared_ptr<PaperInkCache> &ink = editor->session().ink();
    ASSERT_LT(ink->chunkLimit(), 40);
    for (const PaperPage &page : editor->pages())
        await(ink->load(page, false));
    for (const QString &id : editor->session().workingSet())
        EXPECT_TRUE(ink->unloadedChunks(*editor->page(id)).isEmpty()) << id.toStdString();
    EXPECT_FALSE(ink->unloadedChunks(editor->pages()[0]).isEmpty()) << "the limit still holds elsewhere";
}

// Ink and a picture missing when the note opened are asked for again after a sync, and drawn.
TEST_F(Canvas, ASyncBringsTheMissingInkAndPictures)
{
    Paper paper = *Paper::fromNode(*PaperNote::paper(PaperFixtures::document(1, 12, 30, 7)));
    paper.pages[0].objects.emplace_back(PaperImage(oid(500), picture(0), 300, 500, 200, 150));
    const DocNode plain(QStringLiteral("doc"), std::nullopt, std::vector<DocNode>{paper.node()});
    MemoryInkChunks elsewhere; // sealed on another computer: the chunk is not here yet
    showNote(create(PaperFixtures::sealed(plain, elsewhere)));
    const PaperPage &page = editor->pages().front();
    ASSERT_EQ(editor->session().ink()->knownMissing(editor->session().ink()->unloadedChunks(page)).size(), 1);
    ASSERT_TRUE(asked(picture(0)));
    resources.pending.front()->finish(); // the picture's file is not here either
    // The page's thumbnail: dark ink pixels, none while the chunk is missing.
    const auto thumbnailInk = [this] {
        const QImage image = view->pageSidebar()->list()->item(0)->data(PaperPageRowDelegate::thumbnailRole).value<QImage>();
        int count = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                count += dark(image.pixelColor(x, y));
        return count;
    };
    settle();
    const int inkBefore = thumbnailInk();

    std::vector<QByteArray> entries;
    for (const PaperSealer::Entry &e : PaperSealer::inlineEntries(paper.pages[0]))
        entries.push_back(*InkCodec::decodeBase64(e.pts));
    store->paper().sealInkSynchronously(entries); // the sync brought both
    resources.requested.clear();
    await(editor->syncBrought());
    settle();
    EXPECT_TRUE(editor->session().ink()->unloadedChunks(editor->pages().front()).isEmpty());
    EXPECT_TRUE(asked(picture(0)));
    deliverPictures();
    EXPECT_GT(pixels(0, {40, 50, 500, 120}, dark), 20);
    EXPECT_GT(pixels(0, {300, 500, 200, 150}, blue), 1000);
    settle();
    EXPECT_GT(thumbnailInk(), inkBefore + 20) << "the sidebar's picture of the page is made again with the ink";
}

// The sidebar's picture of a page shows the page's pictures once they are read, not the grey
// stand-in drawn while they were still coming: in the session that read them and the next one.
TEST_F(Canvas, ThePageThumbnailShowsItsPicturesOnceRead)
{
    const QTemporaryDir thumbnails;
    const QString note = sealedNote(1, {0});
    for (const char *session : {"first opening", "after a restart"}) {
        PaperEditor::OpenOptions o = options(note, true);
        o.thumbnailDirectory = thumbnails.path();
        editor = await(PaperEditor::open(o));
        view = std::make_unique<PaperEditorView>(*editor);
        view->resize(1000, 700);
        view->show();
        settle(); // the thumbnail is drawn while the picture is still being read
        ASSERT_TRUE(asked(picture(0))) << session;
        deliverPictures();
        settle();
        const QImage image =
            view->pageSidebar()->list()->item(0)->data(PaperPageRowDelegate::thumbnailRole).value<QImage>();
        const double k = image.width() / editor->pages().front().width;
        int count = 0;
        for (const QPoint p : {QPoint(320, 520), QPoint(400, 575), QPoint(480, 630)})
            count += blue(image.pixelColor(QPointF(p * k).toPoint())) ? 1 : 0;
        EXPECT_EQ(count, 3) << session << ": the picture's own pixels";
        closeNote();
        resources.pending.clear();
        resources.requested.clear();
    }
}

// Opening a note, scrolling, zooming and closing it changes nothing the user sees: its modified
// time, revision, versions and ink stay as they were, whether the ink is sealed or still inline
// (which then moves into a chunk).
TEST_F(Canvas, LookingAtANoteLeavesItUnsaved)
{
    const std::vector<std::pair<const char *, std::function<QString()>>> notes = {
        {"inline ink", [this] { return create(document(6, {line(oid(1), {60, 80}, {300, 160})})); }},
        {"sealed ink", [this] { return sealedNote(6); }},
    };
    for (const auto &[kind, make] : notes) {
        const QString note = make();
        const Stored before = stored(note);
        const DocNode document = await(store->paper().loadPaper(note)).document;
        showNote(note);
        view->canvas()->verticalScrollBar()->setValue(3000);
        settle();
        editor->zoomIn();
        settle();
        closeNote();
        expectSameNote(stored(note), before, kind);
        if (before.inlineStrokes == 0) {
            EXPECT_EQ(await(store->paper().loadPaper(note)).document, document) << kind << ": not written at all";
        }
    }
}

// A page not edited since the note opened may still hold its ink inline (an import, a page a
// sync brought): it is sealed as it leaves the screen, at close and when the application goes
// to the background, and the note reads the same, its modified time and revision unchanged.
TEST_F(Canvas, AnUneditedPageIsSealedWithoutChangingTheNote)
{
    struct Route {
        const char *how;
        std::function<void()> go;
    };
    const std::vector<Route> routes = {
        {"leaving the screen",
         [this] {
             view->canvas()->verticalScrollBar()->setValue(3000);
             settle();
             ASSERT_FALSE(editor->session().workingSet().contains(editor->pages()[0].id));
             tovra::test::awaitUntil([&] { return PaperSealer::inlineEntries(editor->pages()[0]).empty(); });
             await(editor->flush()); // saves, seals nothing
         }},
        {"closing", [this] { await(editor->close()); }},
        {"going to the background", [this] { await(editor->enterBackground()); }},
    };
    for (const Route &route : routes) {
        const QString note =
            create(document(6, {line(oid(1), {60, 80}, {300, 160}), line(oid(2), {60, 180}, {260, 120})}));
        const Stored before = stored(note);
        ASSERT_EQ(before.inlineStrokes, 2);
        showNote(note);
        route.go();
        const Stored after = stored(note);
        EXPECT_EQ(after.inlineStrokes, 0) << route.how << ": sealed";
        expectSameNote(after, before, route.how);
        closeNote();
    }

    // An edit still moves the modified time, the sealing with it.
    const QString note = create(document(2, {line(oid(1), {60, 80}, {300, 160})}));
    const Stored before = stored(note);
    showNote(note);
    editor->controller().addStroke(line(oid(2), {60, 80}, {200, 90}), editor->pages()[1].id);
    closeNote();
    const Stored after = stored(note);
    EXPECT_EQ(after.inlineStrokes, 0);
    EXPECT_NE(after.updatedAt, before.updatedAt);
    EXPECT_GT(after.revision, before.revision);
}

} // namespace
} // namespace tovra::test
