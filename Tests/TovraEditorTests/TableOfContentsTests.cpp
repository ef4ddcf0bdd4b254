/*
 * Tests the contents card of a note: its row arithmetic, the outline read from the note's text,
 * how long that outline stays cached, and the jump from an entry to its heading. The click and
 * screen tests go through one fixture that ties resource rendering, folding and the contents
 * object to a single view, lays it out and settles before a point on the card is worked out. Jump
 * tests then look for the same state by every route: the fold open, the caret at the heading's
 * start, the heading 24 points below the visible top and the find indicator over its text.
 */
#include "CanvasFixture.h"

#include "TovraEditor/Folding.h"
#include "TovraEditor/NoteEditorView.h"
#include "TovraEditor/ResourceRendering.h"
#include "TovraEditor/TableOfContents.h"

#include <QtGui/QStyleHints>
#include <QtTest/QTest>
#include <QtWidgets/QMenu>

#include <gtest/gtest.h>

namespace tovra {
namespace {

using namespace tovra::testing;

// The flag is set after heading() has built the block, so the block differs from an ordinary
// heading in that one field. A collapsed level 2 heading hides a deeper heading after it, which is
// how the jump tests get a folded target.
Block tocCollapsedHeading(std::int64_t level, const QString &text, const QString &anchor)
{
    Block b = heading(level, text, anchor);
    b.collapsed = true;
    return b;
}

TEST(TableOfContentsLayout, Geometry)
{
    EXPECT_EQ(TableOfContentsLayout::rowHeight(15), 25);
    // Both row heights fit 1.65 times the font size, rounded: 15 gives 24.75 and so 25, 17 gives
    // 28.05 and so 28.
    EXPECT_EQ(TableOfContentsLayout::rowHeight(17), 28) << "28.05 rounds to 28";
    EXPECT_EQ(TableOfContentsLayout::size(900, 0, 15), QSizeF(560, 46 + 25)) << "no headings: one row";
    // The width asked for is held between 120 and 560, so 80 is raised and 900 above is cut, while
    // 300 passes unchanged. The height is 46 plus one row for each heading, with one row as the
    // least.
    EXPECT_EQ(TableOfContentsLayout::size(80, 3, 15), QSizeF(120, 46 + 75));
    EXPECT_EQ(TableOfContentsLayout::size(300, 2, 15), QSizeF(300, 96));

    // Rows start 34 below the card's top and are 25 high at size 15, and each row owns its upper
    // edge but not its lower one. So 58.9 is still row 0, 59 is row 1, and 109 (34 + 75) is past
    // three rows. With no headings, 40 falls on the single hint row, which must not count as an
    // entry.
    struct Case {
        double y;
        int count;
        std::optional<int> entry;
    } cases[] = {
        {10, 3, std::nullopt}, // the caption
        {33.9, 3, std::nullopt},
        {34, 3, 0},
        {58.9, 3, 0},
        {59, 3, 1},
        {34 + 3 * 25 - 0.1, 3, 2},
        {34 + 3 * 25, 3, std::nullopt}, // below the last row
        {40, 0, std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TableOfContentsLayout::entry(c.y, c.count, 15), c.entry) << c.y;
}

TEST(TableOfContents, OutlineListsEveryHeadingCleaned)
{
    // The text carries a space and a tab in front, a Unicode line separator in the middle and two
    // spaces behind. The outline is expected to trim the ends and turn the separator into one
    // space, so an entry stays on one line.
    Block broken = heading(3, QStringLiteral(" \tTwo\u2028lines  "), QStringLiteral("b"));
    const std::vector<Block> blocks = {para("intro"),
                                       heading(2, "First", "f"),
                                       para("body"),
                                       broken,
                                       tocCollapsedHeading(2, "Folded", "c"),
                                       heading(4, "Inside the fold", "i"),
                                       heading(2, "", "e")};
    EditorFixture f;
    TovraTextView &v = f.make(blocks);
    // The outline is built from the stored text and takes no notice of folding, so the heading
    // inside the fold is listed too. Paragraphs are passed over, and a heading without text keeps
    // its entry with an empty title.
    const auto outline = TableOfContents::buildOutline(v.textStorage().text());
    const std::vector<OutlineEntry> expected = {
        {2, QStringLiteral("First"), QStringLiteral("f")},         {3, QStringLiteral("Two lines"), QStringLiteral("b")},
        {2, QStringLiteral("Folded"), QStringLiteral("c")},        {4, QStringLiteral("Inside the fold"), QStringLiteral("i")},
        {2, QString(), QStringLiteral("e")},
    };
    EXPECT_EQ(outline, expected);
}

TEST(TableOfContents, OnlyHeadingEditsDropTheOutline)
{
    EditorFixture f;
    TovraTextView &v = f.make({heading(2, "Plan", "p"), para("body"), atom(BlockKind::tableOfContents())});
    TableOfContents toc(v);
    EXPECT_TRUE(toc.mayHaveTableOfContents());
    // Asking for the outline also fills the cache that the next checks watch, so this call has to
    // come before the typing.
    ASSERT_EQ(toc.outline().size(), 1u);

    // "Plan" takes offsets 0 to 3 and its paragraph end 4, so "body" starts at 5 and offset 7 is
    // in its middle.
    v.selection().setSelectedRange(TextRange(7, 0)); // in "body"
    v.insertText(QStringLiteral("x"));
    f.settle();
    EXPECT_TRUE(toc.hasCachedOutline()) << "typing in a body paragraph rebuilds nothing";

    v.selection().setSelectedRange(TextRange(4, 0)); // end of "Plan"
    v.insertText(QStringLiteral("s"));
    // Looked at before settle(): the edit itself drops the cached outline, and the next outline()
    // call builds a new one with the changed title.
    EXPECT_FALSE(toc.hasCachedOutline());
    f.settle();
    EXPECT_EQ(toc.outline().front().text, QStringLiteral("Plans"));

    // The second half starts with no contents card in the note. The static insert() is handed just
    // the view, so the object made beforehand has to learn of the new card from the change to the
    // text.
    EditorFixture plain;
    TovraTextView &w = plain.make({heading(1, "A", "a"), para("b")});
    TableOfContents none(w);
    EXPECT_FALSE(none.mayHaveTableOfContents());
    w.selection().setSelectedRange(TextRange(w.length(), 0));
    TableOfContents::insert(w);
    EXPECT_TRUE(none.mayHaveTableOfContents()) << "inserting one raises the flag";
    EXPECT_EQ(plain.undoName(), QStringLiteral("Table of Contents"));
    EXPECT_EQ(TableOfContents::characters(w, TextRange(0, w.length())).size(), 1u);
}

// The base fixture owns the canvas and the view, and this struct adds the helpers a contents card
// needs. They refer to the view, so they must be gone before the base part is destroyed.
struct TocCanvas : CanvasFixture {
    std::unique_ptr<ResourceRendering> rendering;
    std::unique_ptr<Folding> folds;
    std::unique_ptr<TableOfContents> toc;

    EditorCanvas &build(const std::vector<Block> &blocks, QSize size = QSize(640, 420))
    {
        EditorCanvas &c = make(blocks, size);
        rendering = std::make_unique<ResourceRendering>(nullptr, view.get());
        // The view gets a bare pointer here and does not own the renderer, so the destructor has
        // to clear it again.
        view->layoutHelpers().resourceRendering = rendering.get();
        rendering->attach(TextRange(0, view->length()), view->textStorage());
        folds = std::make_unique<Folding>(*view);
        toc = std::make_unique<TableOfContents>(*view);
        // The whole text is laid out again once the helpers are in place, so that no layout made
        // without them is used for the card's frame.
        c.invalidateLayout(TextRange(0, view->length()));
        c.layoutNow();
        settle();
        return c;
    }
    // The body runs before the members and the base are destroyed. The contents object and the
    // folding go first, while the view still exists, and the view's pointer is cleared because the
    // renderer it names is destroyed right after this body.
    ~TocCanvas()
    {
        toc.reset();
        folds.reset();
        if (view)
            view->layoutHelpers().resourceRendering = nullptr;
    }
    // Viewport point in row `row` of the card at `atom`.
    QPoint rowPoint(qsizetype atom, int row) const
    {
        // A failed EXPECT does not leave the function, so the frame is tested once more before it
        // is read.
        const auto frame = canvas->attachmentFrame(atom);
        EXPECT_TRUE(frame);
        if (!frame)
            return QPoint();
        // The point lies 12 below the top of a 25-point row. Row 2 gives 34 + 50 + 12 = 96, inside
        // that row's band from 84 to 109. The numbers hold for a row height of 25, the one for
        // size 15.
        const QPointF p(frame->left() + 40, frame->top() + 34 + 25 * row + 12);
        return (p - canvas->scrollOffset()).toPoint();
    }
};

TEST(TableOfContents, ClickingAnEntryRevealsItsHeading)
{
    TocCanvas f;
    // The entries are "Start", "Folded part", "Deep inside" and "After", so row 2 is the heading
    // within the fold. The fillers in front make a jump scroll, and those behind leave enough text
    // for the heading to reach the top of the window.
    std::vector<Block> blocks = {atom(BlockKind::tableOfContents()), heading(2, "Start", "s")};
    for (int i = 0; i < 30; ++i)
        blocks.push_back(para(QStringLiteral("filler %1").arg(i)));
    blocks.push_back(tocCollapsedHeading(2, "Folded part", "c"));
    blocks.push_back(heading(3, "Deep inside", "d"));
    blocks.push_back(heading(2, "After", "a"));
    for (int i = 0; i < 30; ++i)
        blocks.push_back(para(QStringLiteral("more %1").arg(i)));
    EditorCanvas &canvas = f.build(blocks);
    const qsizetype deep = f.view->string().indexOf(QStringLiteral("Deep inside"));
    ASSERT_TRUE(f.view->structure().isFolded(deep));
    const QPoint third = f.rowPoint(0, 2);

    TovraTextView::MouseEvent second;
    // handleClick() takes a point in the document, while rowPoint() gives one in the viewport, so
    // the scroll offset is added back.
    second.point = QPointF(third) + canvas.scrollOffset();
    second.clickCount = 2;
    EXPECT_FALSE(TableOfContents::handleClick(*f.view, second)) << "the second click of a double click doesn't jump";
    TovraTextView::MouseEvent shifted;
    shifted.point = second.point;
    shifted.modifiers = Qt::ShiftModifier;
    EXPECT_FALSE(TableOfContents::handleClick(*f.view, shifted)) << "nor a shift-click";
    // Row 0's point is 46 below the card's top, and 30 less makes 16, well above the 34 where
    // entries begin.
    f.click(f.rowPoint(0, 0) - QPoint(0, 30));
    EXPECT_TRUE(f.view->structure().isFolded(deep)) << "the caption jumps nowhere";
    EXPECT_EQ(f.view->undoManager().undoActionName(), QString());
    f.settle();
    // Waits out the double-click interval, so that the next click counts as a first click. As a
    // second one it would be refused, as checked above.
    QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 20);

    f.click(third);
    EXPECT_FALSE(f.view->structure().isFolded(deep)) << "the fold opened";
    EXPECT_EQ(f.view->selection().selectedRange(), TextRange(deep, 0));
    EXPECT_EQ(f.view->undoManager().undoActionName(), QStringLiteral("Expand"));
    const QRectF caret = canvas.caretRect(deep);
    EXPECT_NEAR(caret.top() - canvas.scrollOffset().y(), 24, 1) << "the heading sits 24 below the top";
    EXPECT_EQ(canvas.findIndicator(), TextRange(deep, 11)) << "the find indicator marks the heading's text";
    // The indicator goes away by itself, and the limit of ten times its duration leaves room for a
    // slow machine. It has to be seen gone without any further input.
    QTRY_VERIFY_WITH_TIMEOUT(!canvas.findIndicator(), 10 * EditorCanvas::findIndicatorMilliseconds);
    f.view->undoManager().undo();
    EXPECT_TRUE(f.view->structure().isFolded(deep)) << "one undo step folds it again";
}

// Every jump to a heading lands the way a contents entry does: a link to a heading of the same
// note opened from its context menu, and the editor's own reveal (a link from another note):
// the folded heading opens as one "Expand" step, the caret stands at its start 24 points below
// the top of the visible area, and the find indicator marks its text (none for an empty one).
TEST(TableOfContents, EveryJumpToAHeadingLandsAsAnEntryDoes)
{
    QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), 10));
    const QString noteID = fixedID(1);
    const QString deepAnchor = fixedID(2);
    const QString emptyAnchor = fixedID(3);
    const NoteLink link{noteID, deepAnchor};
    std::vector<Block> blocks = {textBlock(BlockKind::paragraph(), {run("see "), run("there", {}, link.href())})};
    for (int i = 0; i < 30; ++i)
        blocks.push_back(para(QStringLiteral("filler %1").arg(i)));
    blocks.push_back(tocCollapsedHeading(2, "Folded part", fixedID(4)));
    blocks.push_back(heading(3, "Deep inside", deepAnchor));
    blocks.push_back(heading(2, QString(), emptyAnchor));
    for (int i = 0; i < 30; ++i)
        blocks.push_back(para(QStringLiteral("more %1").arg(i)));

    enum class Route { contextMenu, reveal };
    for (const Route route : {Route::contextMenu, Route::reveal}) {
        SCOPED_TRACE(route == Route::contextMenu ? "Open Link from the context menu" : "the editor's reveal");
        // Each route gets an editor of its own. The first jump opens the fold, so a shared editor
        // would have nothing left to unfold for the second.
        NoteEditorView editor(blocks, editorStyle());
        editor.textView().setNoteID(noteID);
        editor.resize(640, 420);
        editor.show();
        editor.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&editor));
        EditorCanvas &canvas = editor.scrollView();
        canvas.layoutNow();
        TovraTextView &view = editor.textView();
        const qsizetype deep = view.string().indexOf(QStringLiteral("Deep inside"));
        ASSERT_TRUE(view.structure().isFolded(deep));

        if (route == Route::contextMenu) {
            // "see " takes offsets 0 to 3 and "there" 4 to 8, so the caret at 6 stands inside the
            // link and the menu opens over it.
            const QPoint onLink = (canvas.caretRect(6).center() - canvas.scrollOffset()).toPoint();
            std::unique_ptr<QMenu> menu(canvas.contextMenu(onLink));
            QAction *open = nullptr;
            for (QAction *a : menu->actions())
                if (a->text() == QStringLiteral("Open Link"))
                    open = a;
            ASSERT_TRUE(open);
            ASSERT_TRUE(open->isEnabled());
            open->trigger();
        } else {
            ASSERT_TRUE(editor.revealHeading(deepAnchor));
        }
        // Lets events that the menu action or the reveal left in the queue run before the result
        // is looked at.
        QCoreApplication::processEvents();
        EXPECT_FALSE(view.structure().isFolded(deep)) << "the fold opened";
        EXPECT_EQ(view.undoManager().undoActionName(), QStringLiteral("Expand"));
        EXPECT_EQ(view.selection().selectedRange(), TextRange(deep, 0));
        EXPECT_NEAR(canvas.caretRect(deep).top() - canvas.scrollOffset().y(), 24, 1) << "24 below the top";
        EXPECT_EQ(canvas.findIndicator(), TextRange(deep, 11));

        if (route == Route::reveal) {
            // The fold is open by now and the indicator from the first jump may still be showing.
            // Jumping to an empty heading must take that mark away as well as set none of its own.
            const qsizetype empty = view.structure().headingLocation(emptyAnchor).value();
            ASSERT_TRUE(editor.revealHeading(emptyAnchor));
            EXPECT_EQ(view.selection().selectedRange(), TextRange(empty, 0));
            EXPECT_NEAR(canvas.caretRect(empty).top() - canvas.scrollOffset().y(), 24, 1);
            EXPECT_FALSE(canvas.findIndicator()) << "an empty heading has no text to mark";
        }
    }
}

TEST(TableOfContents, Screens)
{
    const std::vector<Block> blocks = {heading(1, "Trip notes", "t"),
                                       atom(BlockKind::tableOfContents()),
                                       heading(2, "Getting there", "g"),
                                       para("Train at nine."),
                                       heading(3, "Tickets", "k"),
                                       heading(2, "", "u"),
                                       heading(2, "Where to stay, with a heading long enough to be cut short at the card's edge",
                                               "w")};
    for (const bool dark : {false, true}) {
        TocCanvas f;
        EditorCanvas &canvas = f.build(blocks, QSize(640, 360));
        if (dark) {
            // The colours change on a canvas that is already laid out, and the height is checked
            // after that, so a change of palette must leave the card's geometry alone.
            QPalette palette = canvas.palette();
            palette.setColor(QPalette::Base, QColor(30, 30, 30));
            palette.setColor(QPalette::Text, QColor(230, 230, 230));
            palette.setColor(QPalette::Window, QColor(40, 40, 40));
            canvas.setPalette(palette);
        }
        // An attachment stands in the text as the object replacement character U+FFFC, so the
        // first such character is the card.
        const auto frame = canvas.attachmentFrame(f.view->string().indexOf(QChar(0xFFFC)));
        ASSERT_TRUE(frame);
        // Five headings are listed, counting the level 1 title and the one without text: 46 + 125
        // = 171. The overlong title takes one row like the others, as it is cut and not wrapped.
        EXPECT_EQ(frame->height(), 46 + 25 * 5);
        canvas.repaint();
        EXPECT_TRUE(saveScreen(canvas,
            dark ? QStringLiteral("table-of-contents-dark.png") : QStringLiteral("table-of-contents.png"), Widths::asShown));
        // The jump to "Tickets" with the find indicator over it.
        f.click(f.rowPoint(f.view->string().indexOf(QChar(0xFFFC)), 2));
        ASSERT_TRUE(canvas.findIndicator());
        canvas.repaint();
        EXPECT_TRUE(saveScreen(canvas, dark ? QStringLiteral("heading-jump-dark.png") : QStringLiteral("heading-jump.png"),
                               Widths::asShown));
    }
    TocCanvas empty;
    EditorCanvas &canvas = empty.build({para("No headings yet"), atom(BlockKind::tableOfContents())}, QSize(640, 200));
    const auto frame = canvas.attachmentFrame(empty.view->string().indexOf(QChar(0xFFFC)));
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->height(), 46 + 25) << "one row for the hint";
}

} // namespace
} // namespace tovra
