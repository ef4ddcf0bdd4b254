// The editor's state after document changes, its selection, pages and zoom, the selection
// commands, and opening, flushing and closing over a temporary library.
#include "PaperEditorTestSupport.h"

#include "TovraPaperEditor/PaperAccessibility.h"
#include "TovraPaperEngine/PaperDocumentController.h"
#include "TovraPaperEngine/PaperUndoManager.h"
#include "TovraPlatform/Continuation.h"

namespace tovra {
namespace {

using namespace test;

using Model = EditorTest;

// Gives the controller's present document less one page, for a test to hand to adoptRemote. It
// edits a copy of the paper, so the controller is unchanged until the result is adopted.
DocNode withoutPage(const PaperDocumentController &controller, const QString &page)
{
    Paper paper = controller.paper();
    std::erase_if(paper.pages, [&](const PaperPage &p) { return p.id == page; });
    return DocNode(QStringLiteral("doc"), std::nullopt, std::vector<DocNode>{paper.node()});
}

TEST_F(Model, RemoteChangesRepairPageSelectionAndGesture)
{
    open(document(3, {rect(oid(1), {10, 10, 20, 20}), rect(oid(2), {50, 10, 20, 20}), rect(oid(3), {90, 10, 20, 20})}));
    // The page about to vanish has to be the current one, or there would be nothing to repair.
    editor->goToPage(pid(2));
    int pageChanges = 0;
    // Connected after goToPage, so only the change caused by the remote document is counted.
    QObject::connect(editor.get(), &PaperEditor::currentPageIDChanged, [&] { ++pageChanges; });
    editor->controller().adoptRemote(withoutPage(editor->controller(), pid(2)));
    // A page lost to a remote change sends the editor to the first page.
    EXPECT_EQ(editor->currentPageID(), pid(0));
    EXPECT_EQ(pageChanges, 1);

    editor->setSelection({oid(1), oid(2), oid(3)}, pid(0));
    announced.clear();
    // The selection is trimmed to the ids that still exist, here the middle one. Only when none is
    // left does the selection's page go as well, as the next step shows.
    editor->controller().adoptRemote(withoutObjects(editor->controller(), {oid(1), oid(3)}));
    EXPECT_EQ(editor->selection(), std::vector<QString>{oid(2)});
    EXPECT_EQ(editor->selectionPage(), pid(0));
    editor->controller().adoptRemote(withoutObjects(editor->controller(), {oid(2)}));
    EXPECT_TRUE(editor->selection().empty());
    EXPECT_FALSE(editor->selectionPage());

    // A stroke in progress survives a local change and a representation change, not a remote one.
    tools.setTool(PaperTool::pen);
    ASSERT_TRUE(editor->pointerDown(sample(QPointF(100, 300), 0), pid(0), InkChannels::time(), false));
    editor->pointerMoved({sample(QPointF(150, 320), 0.1)}, false);
    editor->controller().add({PaperObject(line(oid(7), {10, 400}, {60, 400}))}, pid(0), QStringLiteral("Draw"));
    EXPECT_TRUE(editor->gesture());
    // The stroke just added is the only object on the page, hence a count of 1. Sealing changes
    // how the ink is stored and not what is drawn, so the gesture may go on.
    EXPECT_EQ(await(editor->session().seal(pid(0))), 1) << "a representation change";
    EXPECT_TRUE(editor->gesture());
    // Read after the local changes, so that the merge alone accounts for the one revision expected
    // below.
    const int before = editor->revision();
    // The same document is handed back, so it is the merge itself, and not a difference in
    // content, that ends the gesture.
    editor->controller().adoptMerge(editor->controller().document(), {}, {});
    EXPECT_FALSE(editor->gesture()) << "a merged change drops it";
    EXPECT_EQ(editor->revision(), before + 1);
    // Only the added line is there: the dropped stroke left no ink behind.
    EXPECT_EQ(firstPage().objects.size(), 1u);
}

TEST_F(Model, SelectionRules)
{
    // The first and third share a group and the second, between them, has none. Widening to the
    // group therefore has to skip a neighbour.
    open(document(2, {rect(oid(1), {10, 10, 20, 20}, oid(500)), rect(oid(2), {50, 10, 20, 20}),
                      rect(oid(3), {90, 10, 20, 20}, oid(500))}));
    editor->setSelection({oid(2)}, pid(0));
    // Counts are compared because the callbacks leave no other trace when a call changes nothing.
    const int redrawsBefore = redraws;
    const qsizetype announcedBefore = announced.size();
    editor->setSelection({oid(2)}, pid(0));
    EXPECT_EQ(redraws, redrawsBefore) << "the same ids twice: no callback";
    EXPECT_EQ(announced.size(), announcedBefore);
    EXPECT_EQ(announced.back(), QStringLiteral("Selected: Rectangle"));

    // The point hits only the third rectangle, and the first comes along through the group.
    EXPECT_TRUE(editor->select({90, 20}, pid(0), false));
    EXPECT_EQ(editor->selection(), (std::vector<QString>{oid(1), oid(3)})) << "a group widens, in page order";
    EXPECT_TRUE(editor->selectionIsGroup());
    // The result is in page order, with the second in the middle, not in the order of the clicks.
    // It is no longer one group, since the second belongs to none.
    EXPECT_TRUE(editor->select({50, 20}, pid(0), true));
    EXPECT_EQ(editor->selection(), (std::vector<QString>{oid(1), oid(2), oid(3)}));
    EXPECT_FALSE(editor->selectionIsGroup());
    // Extending toggles: a hit on the selected first rectangle takes the third out too, so a group
    // is never left half selected by a click.
    EXPECT_TRUE(editor->select({10, 20}, pid(0), true));
    EXPECT_EQ(editor->selection(), std::vector<QString>{oid(2)}) << "extending on a selected member drops its group";
    // The return value tells whether an object was hit, not whether the selection changed.
    EXPECT_FALSE(editor->select({400, 400}, pid(0), true));
    EXPECT_EQ(editor->selection(), std::vector<QString>{oid(2)}) << "an extending miss keeps it";
    EXPECT_FALSE(editor->select({400, 400}, pid(0), false));
    EXPECT_TRUE(editor->selection().empty());
    // No ids means no page either, though one is passed.
    editor->setSelection({}, pid(0));
    EXPECT_FALSE(editor->selectionPage());
}

TEST_F(Model, PagesAndZoom)
{
    open(document(3));
    // The viewport belongs to the fixture and records each zoom it is told to apply.
    editor->setViewport(&viewport);
    struct Row {
        double from;
        bool in;
        double to;
    };
    // Each row starts at a zoom and takes one step to a neighbouring stop. A zoom within a hair of
    // a stop counts as being on it: from 1.2495 the step goes to 1.5, not to 1.25, which would
    // look like no step at all. The same holds for 1.0005 going down. At 4 and 0.25 a step stays
    // put.
    for (const Row &row : {Row{1.0, true, 1.25}, Row{1.1, true, 1.25}, Row{1.2495, true, 1.5}, Row{4.0, true, 4.0},
                           Row{1.0, false, 0.75}, Row{1.0005, false, 0.75}, Row{0.3, false, 0.25}, Row{0.25, false, 0.25}}) {
        editor->setZoomValue(row.from);
        row.in ? editor->zoomIn() : editor->zoomOut();
        EXPECT_DOUBLE_EQ(editor->zoom(), row.to) << row.from << (row.in ? " in" : " out");
        EXPECT_DOUBLE_EQ(viewport.zooms.back(), row.to);
    }
    // A zoom set directly is clamped to the same range of 0.25 to 4.
    editor->setZoom(10);
    EXPECT_DOUBLE_EQ(editor->zoom(), 4);
    editor->setZoom(0.1);
    EXPECT_DOUBLE_EQ(editor->zoom(), 0.25);
    // With no viewport there is no width to fit, and the zoom falls back to 1.
    editor->setViewport(nullptr);
    editor->fitWidth();
    EXPECT_DOUBLE_EQ(editor->zoom(), 1);

    editor->goToPage(pid(1));
    EXPECT_EQ(announced.back(), QStringLiteral("Page 2 of 3, blank, empty"));
    // A number out of range stops at the nearest end, while an unknown id is ignored without an
    // announcement.
    editor->goToPage(-5);
    EXPECT_EQ(editor->currentPageID(), pid(0));
    editor->goToPage(5);
    EXPECT_EQ(editor->currentPageID(), pid(2));
    const qsizetype spoken = announced.size();
    editor->goToPage(QStringLiteral("nowhere"));
    EXPECT_EQ(announced.size(), spoken);

    editor->goToPage(pid(0));
    // The current page is the first, yet it moves: the editor goes to where the deleted page
    // stood, or to the new last page when that place is gone.
    editor->deletePage(pid(2));
    EXPECT_EQ(undoName(), QStringLiteral("Delete Page"));
    EXPECT_EQ(editor->currentPageID(), pid(1)) << "deleting the last of three: the new last page";
    // Twice, so that the second call removes the bookmark. The filtered list below is empty for
    // that reason.
    editor->toggleBookmark(pid(0));
    editor->toggleBookmark(pid(0));
    EXPECT_EQ(undoName(), QStringLiteral("Remove Bookmark"));
    editor->setBookmarkedOnly(true);
    EXPECT_TRUE(editor->listedPages().empty());

    // The ends are trimmed and the line break becomes a space.
    editor->renamePage(pid(0), QStringLiteral("  Plan\nB  "));
    EXPECT_EQ(editor->page(pid(0))->label, QStringLiteral("Plan B"));
    // A name of nothing but white space is stored as no label, not as an empty one.
    editor->renamePage(pid(0), QStringLiteral(" \n "));
    EXPECT_FALSE(editor->page(pid(0))->label);
    EXPECT_EQ(PaperEditor::pageLabel(QString(100, u'x')).size(), 80);
    // The emoji takes two UTF-16 units, 81 with the rest. Cutting at 80 would keep half of it, so
    // the label stops at 79.
    EXPECT_EQ(PaperEditor::pageLabel(QString(79, u'x') + QStringLiteral("\U0001F600")).size(), 79)
        << "a pair is never split";
    EXPECT_EQ(PaperEditor::pageLabel(QStringLiteral("a\tb\u2028c")), QStringLiteral("a b c"));
    editor->renamePage(pid(0), QStringLiteral("tab\there"));
    EXPECT_EQ(editor->page(pid(0))->label, QStringLiteral("tab here")) << "saved without a control";

    // Set to something else first, so that the next call has values to clear. Blank and white are
    // the defaults and are stored as absent.
    editor->setPage(pid(0), QStringLiteral("ruled"), QStringLiteral("blue"), std::nullopt, std::nullopt);
    editor->setPage(pid(0), QStringLiteral("blank"), QStringLiteral("white"), std::nullopt, std::nullopt);
    EXPECT_FALSE(editor->page(pid(0))->templateName);
    EXPECT_FALSE(editor->page(pid(0))->tint);
}

TEST_F(Model, DuplicatePageRenewsIdsAndGroups)
{
    PaperImage picture(oid(3), QStringLiteral("res"), 300, 300, 40, 40);
    open(document(2, {line(oid(1), {10, 10}, {60, 10}, oid(500)),
                      line(oid(2), {10, 30}, {60, 30}, oid(500)), picture}));
    editor->duplicatePage(pid(0));
    ASSERT_EQ(editor->pages().size(), 3u);
    // The copy goes right after its original. This reference points into the editor's own pages
    // and must not be used after the undo below, which removes that page.
    const PaperPage &copy = editor->pages()[1];
    EXPECT_EQ(editor->currentPageID(), copy.id);
    ASSERT_EQ(copy.objects.size(), 3u);
    const std::vector<QString> originals = ids(firstPage());
    for (const PaperObject &o : copy.objects)
        EXPECT_FALSE(std::count(originals.begin(), originals.end(), o.id()));
    // The two lines must still form a group with each other but not with the originals, or
    // selecting a copy would use the old group's id. The picture had no group and gets none.
    EXPECT_TRUE(copy.objects[0].group());
    EXPECT_EQ(copy.objects[0].group(), copy.objects[1].group());
    EXPECT_NE(copy.objects[0].group(), oid(500));
    EXPECT_FALSE(copy.objects[2].group());
    // The page and its objects are one step, so a single undo takes all of it away.
    editor->undo();
    EXPECT_EQ(editor->pages().size(), 2u);
}

// A long note's later pages arrive after the first: duplicating such a page, or announcing it,
// waits for its objects instead of taking the page as empty.
TEST_F(Model, APageWhoseObjectsAreStillToComeIsDuplicatedAndAnnouncedWhole)
{
    open(document(2, {line(oid(1), {10, 10}, {60, 10}), line(oid(2), {10, 30}, {60, 30})}));
    // Kept before the objects are stripped, since this is what arrives later.
    const DocNode whole = editor->controller().document();
    QPromise<PaperDocumentController::Whole> rest;
    // Puts the page into the waiting state: the objects are removed, then the rest of the document
    // is promised. The promise is kept only when the controller calls the callback, so a command
    // that did not ask for the objects would find the page empty.
    const auto arriveLater = [&] {
        editor->controller().adoptRemote(withoutObjects(editor->controller(), {oid(1), oid(2)}));
        // A fresh promise each time, because a finished one cannot deliver again. It lives outside
        // the lambda since the callback refers to it after the lambda has returned.
        rest = QPromise<PaperDocumentController::Whole>();
        rest.start();
        editor->controller().completeLater(rest.future(), 0, [&] {
            rest.addResult(PaperDocumentController::whole(whole));
            rest.finish();
        });
        // On failure this leaves only the lambda, not the test.
        ASSERT_TRUE(editor->controller().isPending(pid(0)));
    };

    arriveLater();
    // Must fetch the objects before it returns, as the copy is checked at once.
    editor->duplicatePage(pid(0));
    ASSERT_EQ(editor->pages().size(), 3u);
    EXPECT_EQ(editor->pages()[1].objects.size(), 2u);

    // Takes the copy away, so that the page count is 2 again, as the label below expects.
    editor->undo();
    arriveLater();
    announced.clear();
    editor->goToPage(pid(0));
    // Exactly one: an announcement of an empty page, corrected afterwards, would make two.
    ASSERT_EQ(announced.size(), 1);
    EXPECT_EQ(announced.front(), PaperAccessibility::pageLabel(*editor->page(pid(0)), 0, 2));
    EXPECT_FALSE(editor->page(pid(0))->objects.empty());
}

TEST_F(Model, SelectionCommands)
{
    // Centred on (50, 10), so a quarter turn gives x from 40 to 60 and y from -40 to 60. The
    // uneven sides make a turn about any other point show.
    PaperImage bar(oid(1), QStringLiteral("res"), 0, 0, 100, 20);
    PaperTextBox box(oid(3), 300, 300, 100, {paragraph(QStringLiteral("hi"))});
    open(document(1, {bar, line(oid(2), {200, 100}, {250, 100}), box}));

    editor->setSelection({oid(1)}, pid(0));
    editor->group();
    EXPECT_FALSE(editor->controller().canUndo()) << "a group of one: nothing";
    editor->rotateSelection(90);
    EXPECT_EQ(undoName(), QStringLiteral("Rotate"));
    const QRectF turned = *editor->selectionBounds();
    EXPECT_NEAR(turned.left(), 40, 1e-6);
    EXPECT_NEAR(turned.right(), 60, 1e-6);
    EXPECT_NEAR(turned.top(), -40, 1e-6);
    EXPECT_NEAR(turned.bottom(), 60, 1e-6);

    // Ink and text together: each command below changes the members it applies to.
    editor->setSelection({oid(2), oid(3)}, pid(0));
    EXPECT_TRUE(editor->restyleSelection(QStringLiteral("#FF0000"), std::nullopt, std::nullopt));
    EXPECT_EQ(editor->controller().object(oid(2))->ink()->color, QStringLiteral("#FF0000"));
    // The undo name still being that of the restyling shows that no step was added.
    editor->ungroup();
    EXPECT_EQ(undoName(), QStringLiteral("Style")) << "no group: no empty step";
    editor->setSticky(QStringLiteral("blue"));
    EXPECT_EQ(editor->controller().object(oid(3))->text()->sticky, QStringLiteral("blue"));
    editor->nudge(0, 10);
    EXPECT_EQ(undoName(), QStringLiteral("Move"));
    editor->revertToInk();
    EXPECT_EQ(undoName(), QStringLiteral("Move")) << "not a recognised shape";
    // Removes the line and the box. The picture was not selected and is what selectAll finds next.
    editor->deleteSelection();
    EXPECT_TRUE(editor->selection().empty());
    EXPECT_EQ(firstPage().objects.size(), 1u);
    editor->selectAll();
    EXPECT_EQ(editor->selection(), std::vector<QString>{oid(1)});
}

TEST_F(Model, ReadOnlyRefusesChangesWithTheBeep)
{
    open(document(2, {rect(oid(1), {10, 10, 20, 20})}), false);
    // Gives the delete and the nudge something to act on, so that it is the read-only state that
    // stops them.
    editor->selectAll();
    EXPECT_EQ(editor->selection(), std::vector<QString>{oid(1)}) << "selecting changes no note";
    editor->deleteSelection();
    editor->nudge(1, 1);
    editor->renamePage(pid(0), QStringLiteral("x"));
    editor->undo();
    // One beep for each of the four refused commands above.
    EXPECT_EQ(beeps, 4);
    // For these two only the outcome is checked, after the beeps were counted.
    editor->addPage();
    editor->deletePage(pid(1));
    EXPECT_EQ(editor->pages().size(), 2u);
    EXPECT_FALSE(editor->controller().canUndo());
    EXPECT_EQ(firstPage().objects.size(), 1u);
}

TEST_F(Model, UndoCommitsTheOpenBoxFirst)
{
    PaperTextBox box(oid(1), 100, 100, 200, {paragraph(QStringLiteral("before"))});
    open(document(1, {box}));
    editor->beginTextEditing(box, pid(0));
    // Stands in for the text view: the editor asks it for the current paragraphs when it commits
    // the box.
    editor->textProvider = [] { return std::vector<DocNode>{paragraph(QStringLiteral("after"))}; };
    // Two things happen in order: the typed text is committed as a step of its own, then that step
    // is undone. The old text is back and the typing can be redone, which would be lost if the box
    // were merely closed.
    editor->undo();
    EXPECT_FALSE(editor->editingText());
    EXPECT_EQ(editor->controller().object(oid(1))->text()->paragraphs, box.paragraphs);
    EXPECT_EQ(editor->controller().undoManager().redoActionName(), QStringLiteral("Typing"));
    // The typing was the only step, so this one finds an empty stack and must leave the box itself
    // in place.
    editor->undo();
    EXPECT_EQ(firstPage().objects.size(), 1u) << "nothing more to undo";
}

TEST_F(Model, OpenFlushAndClose)
{
    // A note with no paper in it, opened without the fixture's open() so that the exception
    // reaches the test.
    const QString textNote = resultOf(store->notes().createNote(std::nullopt, QStringLiteral("Text"), DocNode::emptyDocument())).id;
    resources.accepts = {QSizeF(10, 10)};
    EXPECT_THROW(await(PaperEditor::open(options(textNote, true))), PaperDocumentController::LoadError);
    // The load fails before the attachments are touched.
    EXPECT_TRUE(resources.ingested.empty());
    EXPECT_TRUE(resources.requested.empty());

    open(document(1));
    EXPECT_TRUE(editor->flushSynchronously()) << "nothing changed";
    int saves = 0;
    editor->setSaveObserver([&](const EditorSave &) { ++saves; });
    // The box has no text yet. It is the close that must collect the paragraphs from the provider
    // and save them.
    editor->newTextBox({100, 100}, pid(0), std::nullopt);
    editor->textProvider = [] { return std::vector<DocNode>{paragraph(QStringLiteral("kept"))}; };
    await(editor->close());
    EXPECT_GE(saves, 1) << "the application hears of the save";
    // Read from the store and not from the editor, which would show the text even if it had not
    // been saved.
    const DocNode stored = await(store->paper().loadPaper(noteID)).document;
    const Paper paper = *Paper::fromNode(*PaperNote::paper(stored));
    ASSERT_EQ(paper.pages[0].objects.size(), 1u);
    EXPECT_EQ(paper.pages[0].objects[0].text()->paragraphs[0], paragraph(QStringLiteral("kept")));

    tools.setTool(PaperTool::pen);
    // The closed editor is still held and takes a new stroke, left unfinished for the flush to
    // meet.
    ASSERT_TRUE(editor->pointerDown(sample(QPointF(10, 10), 0), pid(0), InkChannels::time(), false));
    editor->pointerMoved({sample(QPointF(50, 50), 0.1)}, false);
    EXPECT_TRUE(editor->flushSynchronously());
    EXPECT_FALSE(editor->gesture()) << "the stroke is dropped, not drawn";
    // Still only the text box saved before.
    EXPECT_EQ(editor->pages()[0].objects.size(), 1u);

    editor->nudge(0, 0);
    editor->selectAll();
    // Leaves a change that has yet to be saved.
    editor->nudge(5, 5);
    // With the note gone for good, the pending save has nowhere to land. The flush must report
    // that, and the autosave must stay dirty and not count the change as saved.
    await(store->notes().trashNote(noteID));
    await(store->notes().deleteNotePermanently(noteID));
    EXPECT_FALSE(editor->flushSynchronously());
    EXPECT_TRUE(editor->session().autosave().isDirty());
}

} // namespace
} // namespace tovra
