/*
 * Drives a real note editor in Vim mode with synthetic key, mouse and input method events, then
 * checks text, cursor, status and painted pixels. VimEditor builds and shows the editor, turns Vim
 * on and keeps what the callbacks report. Keys go to the canvas, Vim's engine changes the note
 * through the buffer over the text view, and the cursor drawing follows. Tests send events first,
 * let the event queue run, and then compare the engine's cursor with the view. The groups cover
 * the buffer, the controller and the cursor drawing in turn.
 */
#include "CanvasFixture.h"
#include "../Support/EventWait.h"

#include "TovraEditor/BlockHandle.h"
#include "TovraEditor/EditorActions.h"
#include "TovraEditor/LineNumberGutter.h"
#include "TovraEditor/NoteEditorView.h"
#include "TovraEditor/SearchHighlights.h"
#include "TovraEditor/TextViewVimBuffer.h"
#include "TovraEditor/VimController.h"
#include "TovraEditor/VimCursorDrawing.h"

#include <QtCore/QRegularExpression>
#include <QtGui/QAction>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QScrollBar>

using namespace tovra;
using namespace tovra::testing;

namespace {

// A note editor shown offscreen with Vim mode on, and what Vim reported to it.
struct VimEditor {
    // Declared before the editor that is built from it: members are destroyed in reverse order, so
    // the style goes last.
    std::unique_ptr<EditorStyle> style;
    std::unique_ptr<NoteEditorView> editor;
    // The latest status reported; it is empty before the first report and after Vim reports that
    // it is off.
    std::optional<VimStatus> status;
    int statuses = 0;
    std::vector<VimExCommand> exCommands;

    // The order matters: the editor is shown, focused and laid out before Vim is turned on, so the
    // first status and cursor drawing already have a layout to work from.
    explicit VimEditor(const std::vector<Block> &blocks, double textSize = 15, QSize size = QSize(700, 400),
                       VimOptions options = {})
    {
        // The application font is set before any widget exists, so the editor is built with it.
        QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), 10));
        style = std::make_unique<EditorStyle>(textSize, false);
        editor = std::make_unique<NoteEditorView>(blocks, *style);
        editor->resize(size);
        editor->show();
        editor->activateWindow();
        editor->scrollView().setFocus();
        // With idle layout off, the explicit layoutColumn() and layoutNow() calls below bring the
        // layout up to date at a known point.
        editor->scrollView().setIdleLayout(false);
        QCoreApplication::processEvents();
        editor->layoutColumn();
        editor->scrollView().layoutNow();
        // The three callbacks are, in order, for ex commands, for changed options and for the
        // status. Two of them capture this, so a VimEditor has to stay where it was built; after a
        // move they would still write to the old object.
        editor->setVimMode(
            true, options,
            [this](VimExCommand command) {
                exCommands.push_back(command);
                return std::optional<VimMessage>();
            },
            {},
            [this](const std::optional<VimStatus> &s) {
                status = s;
                ++statuses;
            });
    }

    // Dereferences the controller, so call it only while Vim mode is on; once Vim is turned off
    // the editor returns no controller.
    VimController &vim() { return *editor->vimController(); }
    TovraTextView &view() { return editor->textView(); }
    EditorCanvas &canvas() { return editor->scrollView(); }
    // Removes at most one closing line break: "abc\n" reads as "abc", while a note ending in an
    // empty paragraph still shows one break.
    QString text() { return view().string().chopped(view().string().endsWith(u'\n') ? 1 : 0); }
    // Each character becomes its own key click through toLatin1(), so this suits plain Latin-1
    // text only. Named keys and chords go through key(). Events are processed once, after the last
    // key.
    void keys(const QString &typed)
    {
        for (const QChar c : typed)
            QTest::keyClick(&canvas(), c.toLatin1());
        QCoreApplication::processEvents();
    }
    void key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(&canvas(), key, modifiers);
        QCoreApplication::processEvents();
    }
    // Repaints at once before grabbing, so the picture and the overlay state belong to the current
    // text and cursor.
    QImage grab()
    {
        canvas().viewport()->repaint();
        return canvas().viewport()->grab().toImage();
    }
};

// The picture takes one position in the text, the object character U+FFFC, followed by its break.
// After a paragraph "a" it is therefore at offset 2.
Block vimImage()
{
    ImageAttributes picture;
    picture.resourceID = QStringLiteral("r");
    return atom(BlockKind::image(picture));
}

} // namespace

// ---------------------------------------------------------------------------
// The buffer over the text view

TEST(TextViewVimBuffer, ReplacingDropsObjectAndControlCharactersAndSaysSo)
{
    VimEditor e({para(QStringLiteral("xy"))});
    const VimRange put = e.vim().buffer().replace({1, 0}, QStringLiteral("a") + QChar(0xFFFC) + QChar(0) + QStringLiteral("b"));
    // The returned range covers what really went in: four characters were given and two dropped,
    // so it starts at 1 with length 2. A caller that used the given length would point past the
    // new text.
    EXPECT_EQ(put, (VimRange{1, 2}));
    EXPECT_EQ(e.text(), QStringLiteral("xaby"));
    // A deletion is a plain replacement by nothing, recorded as one undo step.
    const int steps = e.view().undoManager().count();
    e.vim().buffer().replace({0, 1}, QString());
    // Closes a group that is still open, so the deletion counts as a finished step below.
    e.view().undoManager().closeOpenGroup();
    EXPECT_EQ(e.text(), QStringLiteral("aby"));
    EXPECT_EQ(e.view().undoManager().count(), steps + 1);
}

TEST(TextViewVimBuffer, RichYankAndPutKeepBlocksAndAttachments)
{
    {
        VimEditor e({heading(2, QStringLiteral("Title"), QStringLiteral("a1")), para(QStringLiteral("body"))});
        // The whole heading line is yanked and put, so the copy has to arrive as a level 2 heading
        // and not as plain text.
        e.keys(QStringLiteral("yyp"));
        EXPECT_EQ(dumpText(e.view().textStorage().text()), QStringLiteral("h2: Title | h2: Title | p: body"));
        EXPECT_EQ(e.view().undoManager().undoActionName(), QStringLiteral("Put"));
    }
    {
        VimEditor e({para(QStringLiteral("a")), vimImage(), para(QStringLiteral("b"))});
        e.view().selection().setSelectedRange(TextRange(2, 0));
        // Vim learns of a selection made outside it through events; without this pass its cursor
        // could still be at the old place when "x" is typed.
        QCoreApplication::processEvents();
        ASSERT_EQ(e.vim().engine().cursorLocation(), 2);
        e.keys(QStringLiteral("x"));
        EXPECT_FALSE(e.view().string().contains(QChar(0xFFFC))) << qPrintable(dumpText(e.view().textStorage().text()));
        EXPECT_TRUE(e.text().startsWith(QStringLiteral("a\n"))) << qPrintable(visible(e.text()));
    }
}

TEST(TextViewVimBuffer, ShiftingUsesTheListIndentLevelByLevel)
{
    const ListLevel b1 = level(ListKind::bullet(), "B1");
    VimEditor e({para(QStringLiteral("one"), at({b1})), para(QStringLiteral("two"), at({b1})),
                 para(QStringLiteral("three"), at({b1}))});
    // "j" moves to the second item and ">>" shifts that line alone. The dump shows a second level
    // in front of "two", and its neighbours keep one.
    e.keys(QStringLiteral("j>>"));
    EXPECT_EQ(dumpText(e.view().textStorage().text()), QStringLiteral("p b1: one | p b1b2: two | p b1: three"));
    EXPECT_EQ(e.text(), QStringLiteral("one\ntwo\nthree")) << "no whitespace goes in";
    e.keys(QStringLiteral("<<"));
    EXPECT_EQ(dumpText(e.view().textStorage().text()), QStringLiteral("p b1: one | p b1: two | p b1: three"));
    // Three levels over the last two items: the paragraphs are read again for every level.
    const VimRange lastTwo{4, int(e.view().length()) - 5};
    e.vim().buffer().shiftParagraphs(lastTwo, 3);
    const QString dump = dumpText(e.view().textStorage().text());
    // Only the beginning is compared: the first item keeps its single level and the second has
    // gained at least one.
    EXPECT_TRUE(dump.startsWith(QStringLiteral("p b1: one | p b1b"))) << qPrintable(dump);
    EXPECT_EQ(e.text(), QStringLiteral("one\ntwo\nthree"));
}

TEST(TextViewVimBuffer, FoldCommandsGoThroughTheEditorsFolding)
{
    VimEditor plain({para(QStringLiteral("no headings"))});
    EXPECT_TRUE(plain.vim().buffer().fold(VimFoldCommand::CloseAll));
    EXPECT_TRUE(plain.vim().buffer().fold(VimFoldCommand::OpenAll));
    // Closing or opening all folds reports success even with nothing to fold, while toggling needs
    // something foldable at the caret and otherwise returns false.
    EXPECT_FALSE(plain.vim().buffer().fold(VimFoldCommand::Toggle)) << "nothing folds at the caret";
    EXPECT_EQ(plain.text(), QStringLiteral("no headings"));

    VimEditor e({heading(1, QStringLiteral("H"), QStringLiteral("a1")), para(QStringLiteral("inside")),
                 heading(1, QStringLiteral("K"), QStringLiteral("a2")), para(QStringLiteral("after"))});
    e.keys(QStringLiteral("zM"));
    QCoreApplication::processEvents();
    // In "H\ninside" offset 4 is the "s" of "inside", so it lies in the body that closing the
    // folds hides. The end of the range is exclusive, hence the strict comparison below.
    const auto hidden = e.vim().buffer().hiddenRange(4);
    ASSERT_TRUE(hidden);
    EXPECT_LE(hidden->location, 4);
    EXPECT_GT(hidden->end(), 4);
    e.keys(QStringLiteral("zR"));
    QCoreApplication::processEvents();
    EXPECT_FALSE(e.vim().buffer().hiddenRange(4));
}

// A rich note for edits made at once: a heading, bold and plain runs, a list, a picture.
std::vector<Block> vimRichNote()
{
    const ListLevel b1 = level(ListKind::bullet(), "B1");
    // The paragraph reads "cat cat bold cat" in three runs, so replacements meet a run's start,
    // its end and a change of marks.
    Block mixed = para(QStringLiteral("cat "));
    mixed.inlines.push_back(run(QStringLiteral("cat bold"), MarkSet::bold));
    mixed.inlines.push_back(run(QStringLiteral(" cat")));
    return {heading(2, QStringLiteral("A cat title"), QStringLiteral("a1")), mixed,
            para(QStringLiteral("one cat"), at({b1})), para(QStringLiteral("two cat"), at({b1})),
            vimImage(), para(QStringLiteral("cat at the start, cat at the end cat")), para(QStringLiteral("last"))};
}

TEST(TextViewVimBuffer, ReplacementsAtOnceMatchOneByOne)
{
    // Each case replaces every occurrence of a needle; one editor makes them at once, the
    // other one by one from the last, as the base buffer does.
    struct Case {
        const char *name;
        QString needle;
        QString with;
    } cases[] = {
        {"same length, in heading, bold run, list and plain", QStringLiteral("cat"), QStringLiteral("dog")},
        {"longer and shorter", QStringLiteral("cat"), QStringLiteral("elephant")},
        {"removed", QStringLiteral("cat"), QString()},
        {"split into paragraphs", QStringLiteral("cat"), QStringLiteral("x\ny")},
        {"paragraphs joined", QStringLiteral("cat\n"), QStringLiteral("+")},
        {"control characters dropped", QStringLiteral("cat"), QStringLiteral("a") + QChar(0) + QStringLiteral("b")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        VimEditor together(vimRichNote());
        VimEditor single(vimRichNote());
        std::vector<VimBuffer::Replacement> replacements;
        // All ranges are taken from the text before any edit. Stepping on by the needle's length
        // keeps them ascending and apart. Replacing "cat" with "elephant" moves everything after
        // it by 5, so a buffer that makes them at once must allow for the shift; going from the
        // last one avoids it.
        const QString text = together.view().string();
        for (qsizetype at = text.indexOf(c.needle); at >= 0; at = text.indexOf(c.needle, at + c.needle.size()))
            replacements.push_back({VimRange{int(at), int(c.needle.size())}, c.with});
        // With a single replacement both ways would do the same work and the comparison would show
        // nothing.
        ASSERT_GE(replacements.size(), 2u);
        // The editors host their own pictures and give split headings fresh anchors, so texts
        // compare by what their runs say, fresh anchors masked.
        const auto runs = [](VimEditor &e) {
            // Matches anchors shaped like a UUID: 8 hex digits, a hyphen and 27 more characters.
            // The note's own "a1" does not fit and is still compared.
            static const QRegularExpression fresh(QStringLiteral("anchor: [0-9a-f]{8}-[0-9a-f-]{27}"));
            return e.view().textStorage().text().debugDump().replace(fresh, QStringLiteral("anchor: new"));
        };
        const QString before = runs(together);
        // Naming the base class in buffer.VimBuffer::replaceEach() skips virtual dispatch, so the
        // second editor runs the one by one version. Both run inside an undo group, which is why a
        // single undo() below has to restore the whole note.
        for (VimEditor *e : {&together, &single}) {
            VimBuffer &buffer = e->vim().buffer();
            buffer.beginUndoGroup();
            if (e == &together)
                buffer.replaceEach(replacements);
            else
                buffer.VimBuffer::replaceEach(replacements);
            buffer.endUndoGroup();
        }
        EXPECT_EQ(runs(together), runs(single));
        // The two ways must also agree on the number of undo steps, not just on the text.
        EXPECT_EQ(together.view().undoManager().count(), single.view().undoManager().count());
        together.view().undoManager().undo();
        single.view().undoManager().undo();
        EXPECT_EQ(runs(together), before);
        EXPECT_EQ(runs(single), before);
        together.view().undoManager().redo();
        single.view().undoManager().redo();
        EXPECT_EQ(runs(together), runs(single));
    }
}

TEST(TextViewVimBuffer, LineNumbersFollowMovesAndEditsAnywhere)
{
    VimEditor e(numberedParagraphs(60, [](int i) { return QStringLiteral("line %1").arg(i); }));
    TextViewVimBuffer &buffer = e.vim().buffer();
    // Compares lineIndex() with a plain count of the line breaks before each offset. The offsets
    // jump about on purpose, as the answer must not depend on which one was asked before.
    const auto expectLines = [&](const char *step) {
        SCOPED_TRACE(step);
        const QString text = e.view().string();
        // Far and near, forward and back, from wherever the last question left the count.
        for (const int p : {300, 0, int(text.size()), 150, 151, 149, 30, int(text.size()) - 1, 7, 299}) {
            // Edits shorten the text, so offsets beyond its end are cut back to the end.
            const int at = std::min(p, int(text.size()));
            // A failed ASSERT leaves only this lambda; the test goes on to the next edit, and the
            // trace names the step.
            ASSERT_EQ(buffer.lineIndex(at), int(QStringView(text).left(at).count(u'\n'))) << "at " << at;
        }
    };
    expectLines("as loaded");
    // The edits add up: each range applies to the text the ones before it have left.
    struct Edit {
        const char *name;
        VimRange range;
        QString with;
    } edits[] = {
        {"lines added after the last line asked about", {400, 0}, QStringLiteral("a\nb\n")},
        {"lines added before it", {10, 0}, QStringLiteral("c\nd\ne\n")},
        {"lines removed before it", {0, 40}, QString()},
        {"a line break removed at it", {6, 1}, QString()},
        {"in the last line", {int(e.view().length()) - 60, 0}, QStringLiteral("f\n")},
    };
    for (const Edit &edit : edits) {
        // Asks for offset 299 first, so that the buffer's last question lies before the edit at
        // 400 and after the one at 10. Lines added or removed before that place must change the
        // count, those after it must not.
        buffer.lineIndex(299);
        buffer.replace(edit.range, edit.with);
        expectLines(edit.name);
    }
    buffer.lineIndex(299);
    e.view().undoManager().closeOpenGroup();
    // An undo changes the text without passing through buffer.replace(), and the line count still
    // has to follow.
    e.view().undoManager().undo();
    expectLines("after an undo");
    // Typing outside Vim, and the ruler Vim publishes after keys.
    buffer.lineIndex(299);
    e.view().insertText(QStringLiteral("\n\n"), TextRange(3, 0));
    expectLines("after typing");
    // Goes to the top, down five lines, deletes that line, moves up and deletes a character, so
    // the ruler is read after both a line edit and a small one.
    e.keys(QStringLiteral("gg5jddkx"));
    const QString text = e.view().string();
    const int cursor = e.vim().engine().cursorLocation();
    // Lines count from 1 in the ruler: with no break before the cursor this gives 1, and the ruler
    // starts with "1,".
    const int line = int(QStringView(text).left(cursor).count(u'\n')) + 1;
    ASSERT_TRUE(e.status);
    EXPECT_TRUE(e.status->ruler.startsWith(QString::number(line) + u',')) << qPrintable(e.status->ruler);
}

// After "u" and Ctrl+R the cursor is where Vim puts it: on a line brought back whole, its
// first non-blank; inside a line, at the change.
TEST(TextViewVimBuffer, UndoPutsTheCursorOnTheRestoredLine)
{
    struct Case {
        const char *name;
        std::vector<const char *> lines;
        const char *keys;
        bool redo;
        int line;
        int column;
    };
    // Lines and columns count from 1. In "  two" the first non-blank is column 3. For "hello",
    // "lll" goes to offset 3 and "x" deletes there, so undo and redo both return to column 4.
    const Case cases[] = {
        {"dd on the last line", {"The first line!", "second"}, "jddu", false, 2, 1},
        {"dd in the middle", {"one", "  two", "three"}, "jddu", false, 2, 3},
        {"x inside a line", {"hello", "world"}, "lllxu", false, 1, 4},
        {"redo of x", {"hello", "world"}, "lllxu", true, 1, 4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Block> blocks;
        for (const char *line : c.lines)
            blocks.push_back(para(QString::fromUtf8(line)));
        VimEditor e(blocks);
        // Every case starts from the first character, so the keys lead to the same place in each
        // editor.
        e.keys(QStringLiteral("gg0"));
        e.keys(QString::fromUtf8(c.keys));
        if (c.redo)
            e.key(Qt::Key_R, Qt::ControlModifier);
        const QString text = e.view().string();
        const int cursor = e.vim().engine().cursorLocation();
        const QStringView before = QStringView(text).left(cursor);
        EXPECT_EQ(int(before.count(u'\n')) + 1, c.line);
        // On the first line lastIndexOf() returns -1, so offset 3 gives 3 - (-1) = 4. On a later
        // line the distance to the preceding break gives the column directly, as the first
        // character is 1 away.
        EXPECT_EQ(int(cursor - before.lastIndexOf(u'\n')), c.column);
    }
}

// The grip beside a block never covers the line numbers, whatever the block.
TEST(TextViewVimBuffer, TheGripStaysClearOfTheLineNumbers)
{
    VimEditor e({heading(1, QStringLiteral("Title"), QStringLiteral("h1")), para(QStringLiteral("Some text")),
                 para(QStringLiteral("item"), at({level(ListKind::bullet(), "L")}))});
    e.editor->showLineNumbers(true, false);
    QCoreApplication::processEvents();
    // The line numbers need room beside the column, so it is laid out again before positions are
    // measured.
    e.editor->layoutColumn();
    e.canvas().layoutNow();
    const LineNumberGutterView *gutter = e.editor->lineNumberGutter();
    ASSERT_TRUE(gutter && !gutter->isHidden());
    // In the margin: the smallest inset and the gutter left of the column, less 4.
    EXPECT_EQ(gutter->geometry().left(), std::lround(e.canvas().textContainerX() - e.editor->minimumHorizontalInset()
                                                     - gutter->geometry().width() + 4));
    for (const char *text : {"Title", "Some text", "item"}) {
        SCOPED_TRACE(text);
        const qsizetype location = e.view().string().indexOf(QString::fromUtf8(text));
        // The caret rectangle is in the coordinates of the whole text; taking off the scroll
        // offset gives the viewport position that a mouse event carries. The 4 extra points put
        // the pointer inside the text.
        const QPointF at = e.canvas().caretRect(location).center() - e.canvas().scrollOffset() + QPointF(4, 0);
        QMouseEvent move(QEvent::MouseMove, at, e.canvas().viewport()->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        // A move without a button, sent straight to the viewport, is enough to bring up the grip
        // for the block under it.
        QCoreApplication::sendEvent(e.canvas().viewport(), &move);
        QCoreApplication::processEvents();
        BlockHandle *handle = BlockHandle::of(e.canvas(), false);
        ASSERT_TRUE(handle && handle->isShowing());
        // QRect::right() is the last column inside the rectangle, so right() + 1 is the first one
        // free of the line numbers. The grip may start exactly there.
        EXPECT_GE(handle->handleView()->geometry().left(), gutter->geometry().right() + 1);
    }
}

// ":set nu" typed in Vim mode moves the column right by the line numbers' width: a grip shown
// beside a list item moves with the item.
TEST(TextViewVimBuffer, TheGripFollowsItsItemWhenLineNumbersMoveTheColumn)
{
    VimEditor e({para(QStringLiteral("Some text")), para(QStringLiteral("item"), at({level(ListKind::bullet(), "L")}))});
    const qsizetype item = e.view().string().indexOf(QStringLiteral("item"));
    // Works the position out anew at each call, so the same lambda serves before and after the
    // column moves.
    const auto itemStart = [&] { return e.canvas().caretRect(item).translated(-e.canvas().scrollOffset()).topLeft(); };
    const QPointF at = itemStart() + QPointF(4, 4);
    QMouseEvent move(QEvent::MouseMove, at, e.canvas().viewport()->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(e.canvas().viewport(), &move);
    QCoreApplication::processEvents();
    BlockHandle *handle = BlockHandle::of(e.canvas(), false);
    ASSERT_TRUE(handle && handle->isShowing());
    // The distance from the item to its grip. It should stay the same while both move, and so it
    // is the value compared at the end.
    const auto besideItem = [&] { return QRectF(handle->handleView()->geometry()).topLeft() - itemStart(); };
    const QPointF startBefore = itemStart(), before = besideItem();

    e.keys(QStringLiteral(":set nu"));
    e.key(Qt::Key_Return);
    ASSERT_TRUE(e.editor->lineNumberGutter());
    // Waits first for the column to move by more than 10. Without this the next wait could be met
    // at once by the old layout, where neither the item nor the grip has moved.
    test::awaitUntil([&] { return itemStart().x() > startBefore.x() + 10; });
    // Allows less than one unit of difference, as the grip's place is in whole pixels and the
    // text's is not.
    test::awaitUntil([&] { return handle->isShowing() && QLineF(besideItem(), before).length() < 1; });
}

// ---------------------------------------------------------------------------
// The controller

TEST(VimController, KeyEventsReachVimOrTheMenus)
{
    struct Row {
        const char *name;
        QString setup; // keys typed first
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        std::function<void(VimEditor &)> check;
    };
    // For Ctrl+Z both halves matter: the text is back to "abc", yet lastChange() is set, so the
    // typed "hi" was recorded before it was undone. For Ctrl+R, "x" leaves "bc", "u" restores
    // "abc" and the redo gives "bc" again.
    const std::vector<Row> rows = {
        {"Ctrl+[ leaves insert mode", QStringLiteral("ihi"), Qt::Key_BracketLeft, Qt::ControlModifier,
         [](VimEditor &e) { EXPECT_EQ(e.vim().engine().mode(), VimMode::Normal); }},
        {"Ctrl+C leaves insert mode", QStringLiteral("ihi"), Qt::Key_C, Qt::ControlModifier,
         [](VimEditor &e) { EXPECT_EQ(e.vim().engine().mode(), VimMode::Normal); }},
        {"Ctrl+Shift+C passes in insert mode", QStringLiteral("ihi"), Qt::Key_C,
         Qt::ControlModifier | Qt::ShiftModifier, [](VimEditor &e) { EXPECT_EQ(e.vim().engine().mode(), VimMode::Insert); }},
        {"Ctrl+Z in insert mode records the typing before the undo", QStringLiteral("ihi"), Qt::Key_Z,
         Qt::ControlModifier,
         [](VimEditor &e) {
             EXPECT_TRUE(e.vim().engine().lastChange().has_value());
             EXPECT_EQ(e.text(), QStringLiteral("abc"));
         }},
        {"Ctrl+R redoes in normal mode", QStringLiteral("xu"), Qt::Key_R, Qt::ControlModifier,
         [](VimEditor &e) { EXPECT_EQ(e.text(), QStringLiteral("bc")); }},
        {"Escape leaves insert mode", QStringLiteral("ihi"), Qt::Key_Escape, Qt::NoModifier,
         [](VimEditor &e) { EXPECT_EQ(e.vim().engine().mode(), VimMode::Normal); }},
        {"a key without text in normal mode changes nothing", QString(), Qt::Key_F5, Qt::NoModifier,
         [](VimEditor &e) {
             EXPECT_EQ(e.text(), QStringLiteral("abc"));
             EXPECT_EQ(e.vim().engine().mode(), VimMode::Normal);
         }},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        VimEditor e({para(QStringLiteral("abc"))});
        e.keys(row.setup);
        e.key(row.key, row.modifiers);
        row.check(e);
    }
}

// Outside insert mode an Alt or Meta chord is the Vim key without it: the text view never types,
// splits or deletes with one.
TEST(VimController, AltAndMetaChordsAreVimKeysOutsideInsertMode)
{
    struct Row {
        const char *name;
        QString setup; // keys typed first
        // A letter is sent as a character so that the event carries its text, while named keys
        // such as Return go by key code. Zero selects the second way.
        char character; // 0 for `key`
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        QString text;
        qsizetype cursor;
        VimMode mode;
    };
    const QString untouched = QStringLiteral("abc\ndef");
    // In "abc\ndef" the break is at 3, so both moving down and Enter land at 4. "ll" then
    // Backspace goes from 2 to 1 and deletes nothing. "vl" selects "ab", the character under the
    // cursor included, so deleting leaves "c".
    const Row rows[] = {
        {"Alt+x deletes as x", QString(), 'x', Qt::Key_unknown, Qt::AltModifier, "bc\ndef", 0, VimMode::Normal},
        {"Meta+x deletes as x", QString(), 'x', Qt::Key_unknown, Qt::MetaModifier, "bc\ndef", 0, VimMode::Normal},
        {"Alt+j moves down", QString(), 'j', Qt::Key_unknown, Qt::AltModifier, untouched, 4, VimMode::Normal},
        {"Alt+Return is Enter", QString(), 0, Qt::Key_Return, Qt::AltModifier, untouched, 4, VimMode::Normal},
        {"Meta+Return is Enter", QString(), 0, Qt::Key_Return, Qt::MetaModifier, untouched, 4, VimMode::Normal},
        {"Meta+keypad Enter is Enter", QString(), 0, Qt::Key_Enter, Qt::MetaModifier | Qt::KeypadModifier, untouched,
         4, VimMode::Normal},
        {"Alt+Backspace moves left", "ll", 0, Qt::Key_Backspace, Qt::AltModifier, untouched, 1, VimMode::Normal},
        {"Alt+x in visual mode deletes the selection", "vl", 'x', Qt::Key_unknown, Qt::AltModifier, "c\ndef", 0,
         VimMode::Normal},
        {"Alt+l in visual mode extends it", "v", 'l', Qt::Key_unknown, Qt::AltModifier, untouched, 1, VimMode::Visual},
        {"Alt+F5 does nothing", QString(), 0, Qt::Key_F5, Qt::AltModifier, untouched, 0, VimMode::Normal},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        VimEditor e({para(QStringLiteral("abc")), para(QStringLiteral("def"))});
        e.keys(row.setup);
        if (row.character)
            QTest::keyClick(&e.canvas(), row.character, row.modifiers);
        else
            QTest::keyClick(&e.canvas(), row.key, row.modifiers);
        QCoreApplication::processEvents();
        EXPECT_EQ(e.text(), row.text);
        EXPECT_EQ(e.vim().engine().cursorLocation(), row.cursor);
        EXPECT_EQ(e.vim().engine().mode(), row.mode);
    }
}

// The command line's editing chords reach Vim even where a window shortcut holds the key.
TEST(VimController, CommandLineChordsWinOverTheMenus)
{
    struct Row {
        const char *name;
        Qt::Key key;
        QString shown;
    };
    const Row rows[] = {
        {"Ctrl+H deletes the last character", Qt::Key_H, QStringLiteral(":s/a b")},
        {"Ctrl+W deletes the last word", Qt::Key_W, QStringLiteral(":s/a ")},
        {"Ctrl+U clears the line", Qt::Key_U, QStringLiteral(":")},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        VimEditor e({para(QStringLiteral("abc"))});
        // The action is a local object whose parent is the editor. It is declared after e and so
        // is destroyed first, which takes it off its parent; the other way round the parent would
        // delete an object on the stack.
        QAction menuItem(QStringLiteral("Menu item"), e.editor.get());
        menuItem.setShortcut(QKeySequence(Qt::ControlModifier | row.key));
        e.editor->addAction(&menuItem);
        // Counts the times the shortcut fires. A zero count together with the changed command line
        // shows that the key reached Vim and the menu item stayed quiet.
        QSignalSpy menu(&menuItem, &QAction::triggered);
        e.keys(QStringLiteral(":s/a bc"));
        // The command line must be open already: the chords edit it, and the checks below
        // dereference it.
        ASSERT_TRUE(e.status && e.status->commandLine);
        // From ":s/a bc", Ctrl+H takes off the "c", Ctrl+W the word "bc" but not the space before
        // it, and Ctrl+U everything after the colon. The colon stays, so the command line is still
        // open.
        e.key(row.key, Qt::ControlModifier);
        EXPECT_EQ(menu.count(), 0);
        ASSERT_TRUE(e.status->commandLine);
        EXPECT_EQ(*e.status->commandLine, row.shown);
    }
}

TEST(VimController, CtrlBReachesTheBoldActionInNormalMode)
{
    VimEditor e({para(QStringLiteral("abc"))});
    // Watches the editor's own Bold action, so the test fails if Vim takes the chord or if the
    // action runs twice.
    QSignalSpy bold(e.editor->actions().action(EditorCommand::tovraToggleBold), &QAction::triggered);
    e.key(Qt::Key_B, Qt::ControlModifier);
    EXPECT_EQ(bold.count(), 1);
    EXPECT_EQ(e.vim().engine().cursorLocation(), 0) << "Ctrl+B is not Vim's page up here";
}

TEST(VimController, AKeyWhileAnInputMethodComposesGoesToTheInputMethod)
{
    VimEditor e({para(QStringLiteral("abc"))});
    // Preedit text with no commit starts a composition, which the view holds as marked text.
    QInputMethodEvent compose(QStringLiteral("k"), {});
    QCoreApplication::sendEvent(&e.canvas(), &compose);
    ASSERT_TRUE(e.view().selection().hasMarkedText());
    e.keys(QStringLiteral("x"));
    // In normal mode "x" would have deleted a character of "abc". The check asks for contained
    // text because the preedit may be in the note as well.
    EXPECT_TRUE(e.text().contains(QStringLiteral("abc"))) << "Vim did not delete";
}

// In insert mode the input method hears where the caret is after typing and an arrow.
TEST(VimController, InInsertModeTheInputMethodHearsWhereTheCaretIs)
{
    VimEditor e({para(QStringLiteral("abc def")), para(QStringLiteral("second line"))});
    // Qt sends input method traffic to the focus object, so the test waits until that is the
    // canvas.
    test::awaitUntil([&] { return QGuiApplication::focusObject() == &e.canvas(); });
    e.keys(QStringLiteral("i"));
    // Created after "i" was typed, so it starts listening in insert mode and the first caret it is
    // asked about is the one after "xy".
    InputMethodEar ear;
    e.keys(QStringLiteral("xy"));
    EXPECT_EQ(ear.waitFor(caretInWindow(e.canvas())), caretInWindow(e.canvas())) << "after typing";
    e.key(Qt::Key_Down);
    EXPECT_EQ(ear.waitFor(caretInWindow(e.canvas())), caretInWindow(e.canvas())) << "after Down";
}

// What the platform's input method hears when it asks the note whether it may take keys, and
// which hints it is given, as Qt asks the focused widget.
QVariant vimInputMethodAnswer(QWidget &canvas, Qt::InputMethodQuery query)
{
    // sendEvent() returns once the widget has filled in its answer, so the value can be read
    // straight away. A query left unanswered gives an invalid QVariant, which reads as false or 0.
    QInputMethodQueryEvent asked(query);
    QCoreApplication::sendEvent(&canvas, &asked);
    return asked.value(query);
}

// Outside insert mode the input method gets no key (a dead key there would compose into the
// note), unless it is composing already; it is asked again as the mode changes.
TEST(VimController, AnInputMethodTakesKeysOnlyInInsertModeOrWhileComposing)
{
    struct Row {
        const char *name;
        QString setup; // keys typed first
        bool enabled;
    };
    // Insert mode is the one row that expects true. Open command and search lines refuse as well,
    // though text is typed into them.
    const Row rows[] = {
        {"normal mode", QString(), false},
        {"insert mode", QStringLiteral("i"), true},
        {"visual mode", QStringLiteral("v"), false},
        {"visual line mode", QStringLiteral("V"), false},
        {"an open command line", QStringLiteral(":"), false},
        {"an open search line", QStringLiteral("/"), false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        VimEditor e({para(QStringLiteral("abc"))});
        e.keys(row.setup);
        EXPECT_EQ(vimInputMethodAnswer(e.canvas(), Qt::ImEnabled).toBool(), row.enabled);
    }

    // Entering and leaving insert mode tells the input method, which asks again.
    VimEditor e({para(QStringLiteral("abc"))});
    std::vector<bool> asked; // the answers the input method got, in order
    struct Spy : QObject {
        std::vector<bool> *answers;
        QWidget *canvas;
        // Guards against recursion: asking the canvas sends it another query, which passes through
        // this same filter. Without the flag the filter would call itself without end.
        bool asking = false;
        bool eventFilter(QObject *watched, QEvent *event) override
        {
            // One query event can ask for several things at once, so the bit for ImEnabled is
            // tested instead of the whole value.
            if (watched == canvas && !asking && event->type() == QEvent::InputMethodQuery
                && (static_cast<QInputMethodQueryEvent *>(event)->queries() & Qt::ImEnabled)) {
                asking = true;
                answers->push_back(vimInputMethodAnswer(*canvas, Qt::ImEnabled).toBool());
                asking = false;
            }
            // The event is only watched; returning false lets the canvas answer it as usual.
            return false;
        }
    } spy;
    spy.answers = &asked;
    spy.canvas = &e.canvas();
    test::awaitUntil([&] { return QGuiApplication::focusObject() == &e.canvas(); });
    // Installed after the focus has arrived, so queries made on gaining focus are not taken for
    // those of the mode change.
    e.canvas().installEventFilter(&spy);
    e.keys(QStringLiteral("i"));
    ASSERT_FALSE(asked.empty()) << "asked again on entering insert mode";
    // Just the last answer counts: the input method may ask more than once while the mode changes,
    // and what it hears last is what it keeps.
    EXPECT_TRUE(asked.back());
    // Emptied so that an answer from entering insert mode cannot pass for one given on leaving it.
    asked.clear();
    e.key(Qt::Key_Escape);
    ASSERT_FALSE(asked.empty()) << "asked again on leaving it";
    EXPECT_FALSE(asked.back());
    e.canvas().removeEventFilter(&spy);

    // A composition under way keeps the input method's keys until it ends.
    QInputMethodEvent compose(QStringLiteral("k"), {});
    QCoreApplication::sendEvent(&e.canvas(), &compose);
    ASSERT_TRUE(e.view().selection().hasMarkedText());
    EXPECT_TRUE(vimInputMethodAnswer(e.canvas(), Qt::ImEnabled).toBool());
    // A commit with no preedit text ends the composition, and normal mode refuses keys again.
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("か"));
    QCoreApplication::sendEvent(&e.canvas(), &commit);
    EXPECT_FALSE(vimInputMethodAnswer(e.canvas(), Qt::ImEnabled).toBool());
}

// Text an input method commits outside insert mode, with no composition of its own under way
// (a dead key then Space), is typed to Vim: it never goes into the note.
TEST(VimController, InputMethodTextOutsideInsertModeIsTypedToVim)
{
    struct Row {
        const char *name;
        QString setup; // keys typed first
        QString preedit; // a composition shown before the commit
        QString committed;
        QString text;
        qsizetype cursor;
        std::optional<QString> commandLine;
    };
    // In "  abc" the first non-blank is at 2, so "^" goes there from the end. "wvl" selects "ab"
    // from offset 2, and "x" leaves "  c" with the cursor on 2. In the last row the preedit opens
    // a composition first, so its commit belongs to the note even in normal mode, and the position
    // is 1, after the new character.
    const Row rows[] = {
        {"^ in normal mode goes to the first non-blank", QStringLiteral("$"), QString(), QStringLiteral("^"),
         QStringLiteral("  abc"), 2, std::nullopt},
        {"x in visual mode deletes the selection", QStringLiteral("wvl"), QString(), QStringLiteral("x"),
         QStringLiteral("  c"), 2, std::nullopt},
        {"é on the command line is typed there", QStringLiteral(":"), QString(), QStringLiteral("é"),
         QStringLiteral("  abc"), 0, QStringLiteral(":é")},
        {"in insert mode it goes into the note", QStringLiteral("i"), QString(), QStringLiteral("é"),
         QStringLiteral("é  abc"), 1, std::nullopt},
        {"a composition's own text goes into the note", QString(), QStringLiteral("ka"), QStringLiteral("か"),
         QStringLiteral("か  abc"), 1, std::nullopt},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        VimEditor e({para(QStringLiteral("  abc"))});
        e.keys(row.setup);
        // Rows with an empty preedit send the commit alone, so it reaches Vim with no composition
        // under way.
        if (!row.preedit.isEmpty()) {
            QInputMethodEvent compose(row.preedit, {});
            QCoreApplication::sendEvent(&e.canvas(), &compose);
        }
        QInputMethodEvent commit;
        commit.setCommitString(row.committed);
        QCoreApplication::sendEvent(&e.canvas(), &commit);
        QCoreApplication::processEvents();
        EXPECT_EQ(e.text(), row.text);
        // In insert mode the view's caret holds the position, while in the other modes the
        // engine's cursor does, so each is compared where it counts.
        if (e.vim().engine().mode() == VimMode::Insert)
            EXPECT_EQ(e.view().selection().selectedRange(), TextRange(row.cursor, 0));
        else
            EXPECT_EQ(e.vim().engine().cursorLocation(), row.cursor);
        ASSERT_TRUE(e.status);
        EXPECT_EQ(e.status->commandLine, row.commandLine);
    }
}

TEST(VimController, PredictionsAreOffWhileVimIsOn)
{
    VimEditor e({para(QStringLiteral("abc"))});
    // The hints are a set of flags, so one bit is tested; others may be set beside it.
    EXPECT_TRUE(vimInputMethodAnswer(e.canvas(), Qt::ImHints).toInt() & Qt::ImhNoPredictiveText);
    // Turning Vim off has to undo both changes: the hint goes, and the input method is enabled
    // although no insert mode exists any more.
    e.editor->setVimMode(false, {}, {}, {}, {});
    EXPECT_FALSE(vimInputMethodAnswer(e.canvas(), Qt::ImHints).toInt() & Qt::ImhNoPredictiveText);
    EXPECT_TRUE(vimInputMethodAnswer(e.canvas(), Qt::ImEnabled).toBool()) << "the input method is back";
}

// Delete (the key that deletes forward; X11 gives it the text DEL) is no Vim key: outside insert
// mode it does nothing, with Ctrl too.
TEST(VimController, DeleteDoesNothingOutsideInsertMode)
{
    struct Row {
        const char *name;
        QString setup; // keys typed first
        Qt::KeyboardModifiers modifiers;
        QString text;
        qsizetype cursor;
        VimMode mode;
        std::optional<QString> commandLine;
    };
    const QString untouched = QStringLiteral("abc");
    // The setups leave something to delete, so a key that did act would show. After "lvl" the
    // selection is "bc" with the cursor on 2, and both text and mode have to stay. In insert mode
    // the caret is before "a", which goes, giving "bc".
    const Row rows[] = {
        {"normal mode", QStringLiteral("ll"), Qt::NoModifier, untouched, 2, VimMode::Normal, std::nullopt},
        {"Ctrl in normal mode", QStringLiteral("ll"), Qt::ControlModifier, untouched, 2, VimMode::Normal, std::nullopt},
        {"visual mode", QStringLiteral("lvl"), Qt::NoModifier, untouched, 2, VimMode::Visual, std::nullopt},
        {"the command line", QStringLiteral(":ab"), Qt::NoModifier, untouched, 0, VimMode::Normal, QStringLiteral(":ab")},
        {"insert mode deletes forward", QStringLiteral("i"), Qt::NoModifier, QStringLiteral("bc"), 0, VimMode::Insert,
         std::nullopt},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        VimEditor e({para(untouched)});
        e.keys(row.setup);
        // Sends the key together with the text DEL, so a handler that looks at the text alone
        // would take it for a typed character.
        QTest::sendKeyEvent(QTest::Click, &e.canvas(), Qt::Key_Delete, QString(QChar(0x7F)), row.modifiers);
        QCoreApplication::processEvents();
        EXPECT_EQ(e.text(), row.text);
        EXPECT_EQ(e.vim().engine().cursorLocation(), row.cursor);
        EXPECT_EQ(e.vim().engine().mode(), row.mode);
        ASSERT_TRUE(e.status);
        EXPECT_EQ(e.status->commandLine, row.commandLine);
    }
}

// Outside insert mode Ctrl with Return, Backspace or an arrow is that key to Vim: the editor's own
// Ctrl keys (split the line, delete a word) never edit the note there. In insert mode they stay
// the editor's.
TEST(VimController, CtrlWithANamedKeyIsThatKeyOutsideInsertMode)
{
    struct Row {
        const char *name;
        QString setup; // keys typed first
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        QString text;
        qsizetype cursor;
        VimMode mode;
    };
    const QString untouched = QStringLiteral("abc def\nghi");
    // In "abc def\nghi" the "f" is at 6 and "ghi" starts at 8. From "$" both Ctrl+Left and
    // Ctrl+Backspace go to 5, one character and not a word. Enter goes to 8 without changing the
    // text; in insert mode the same chord puts a break at 0 and leaves the caret at 1.
    const Row rows[] = {
        {"Ctrl+Return is Enter", QString(), Qt::Key_Return, Qt::ControlModifier, untouched, 8, VimMode::Normal},
        {"Ctrl+keypad Enter is Enter", QString(), Qt::Key_Enter, Qt::ControlModifier | Qt::KeypadModifier, untouched,
         8, VimMode::Normal},
        {"Ctrl+Shift+Return is Enter", QString(), Qt::Key_Return, Qt::ControlModifier | Qt::ShiftModifier, untouched,
         8, VimMode::Normal},
        {"Ctrl+Return in visual mode extends it", QStringLiteral("v"), Qt::Key_Return, Qt::ControlModifier, untouched,
         8, VimMode::Visual},
        {"Ctrl+Backspace moves left", QStringLiteral("$"), Qt::Key_Backspace, Qt::ControlModifier, untouched, 5,
         VimMode::Normal},
        {"Ctrl+Left moves left", QStringLiteral("$"), Qt::Key_Left, Qt::ControlModifier, untouched, 5, VimMode::Normal},
        {"Ctrl+Right moves right", QString(), Qt::Key_Right, Qt::ControlModifier, untouched, 1, VimMode::Normal},
        {"Ctrl+Down moves down", QString(), Qt::Key_Down, Qt::ControlModifier, untouched, 8, VimMode::Normal},
        {"Ctrl+Return in insert mode splits the line", QStringLiteral("i"), Qt::Key_Return, Qt::ControlModifier,
         QStringLiteral("\nabc def\nghi"), 1, VimMode::Insert},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        VimEditor e({para(QStringLiteral("abc def")), para(QStringLiteral("ghi"))});
        e.keys(row.setup);
        e.key(row.key, row.modifiers);
        EXPECT_EQ(e.text(), row.text);
        if (row.mode == VimMode::Insert)
            EXPECT_EQ(e.view().selection().selectedRange(), TextRange(row.cursor, 0));
        else
            EXPECT_EQ(e.vim().engine().cursorLocation(), row.cursor);
        EXPECT_EQ(e.vim().engine().mode(), row.mode);
    }
}

// In visual mode the cursor is the selection's moving end, above its start too: the view shows
// the cursor after a jump, not the start the selection was begun at.
namespace {

// Vim's cursor is inside the visible part of the view.
void expectCursorInView(VimEditor &e)
{
    // Asks the engine and not the view's selection, whose start may be far from the moving end.
    const qsizetype cursor = e.vim().engine().cursorLocation();
    const QRectF shown(QPointF(0, 0), e.canvas().viewport()->size());
    // Brought into viewport coordinates, where the visible part starts at (0, 0). The whole caret
    // must fit inside, so a line cut off by the edge fails.
    const QRectF caret = e.canvas().caretRect(cursor).translated(-e.canvas().scrollOffset());
    EXPECT_TRUE(shown.contains(caret)) << "the cursor's line at " << caret.y() << " in a view " << shown.height()
                                       << " high";
}

} // namespace

TEST(VimController, VisualModeKeepsTheCursorInViewWhereverItGoes)
{
    struct Row {
        const char *name;
        QString setup; // keys typed first
        QString keys;
    };
    const Row rows[] = {
        {"V then gg from line 100", QStringLiteral("100G"), QStringLiteral("Vgg")},
        {"v then gg from line 100", QStringLiteral("100G"), QStringLiteral("vgg")},
        {"v then 60k from line 100", QStringLiteral("100G"), QStringLiteral("v60k")},
        {"V then G from line 1", QString(), QStringLiteral("VG")},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        VimEditor e(numberedParagraphs(200, [](int i) { return QStringLiteral("line %1").arg(i); }));
        e.keys(row.setup);
        e.keys(row.keys);
        // Checks that the jump kept the visual mode; if it had fallen back to normal mode, the
        // view would follow an ordinary cursor and the case would show nothing.
        ASSERT_TRUE(e.vim().engine().mode() == VimMode::Visual || e.vim().engine().mode() == VimMode::VisualLine);
        expectCursorInView(e);
    }
}

// The editor's own moves, Ctrl chords Vim leaves to it, still bring the caret into view.
TEST(VimController, CtrlEndAndCtrlHomeScrollOutsideInsertMode)
{
    struct Row {
        const char *name;
        QString setup; // keys typed first
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    };
    const Row rows[] = {
        {"Ctrl+End in normal mode", QString(), Qt::Key_End, Qt::ControlModifier},
        {"Ctrl+Home in normal mode", QStringLiteral("G"), Qt::Key_Home, Qt::ControlModifier},
        {"Ctrl+End in visual mode", QStringLiteral("v"), Qt::Key_End, Qt::ControlModifier},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        VimEditor e(numberedParagraphs(200, [](int i) { return QStringLiteral("line %1").arg(i); }));
        e.keys(row.setup);
        // Kept to show that the view really scrolled. Without it a chord that did nothing would
        // pass, as the old cursor is in view too.
        const int before = e.canvas().verticalScrollBar()->value();
        QTest::keyClick(&e.canvas(), row.key, row.modifiers);
        QCoreApplication::processEvents();
        EXPECT_NE(e.canvas().verticalScrollBar()->value(), before) << "the view moved";
        expectCursorInView(e);
    }
}

TEST(VimController, PulsesOnlyAfterAJumpBeyondAThirdOfTheView)
{
    // A third of 300 is 100, yet the threshold is 120, so a lower bound holds in small views. For
    // 900 the third itself, 300, is used.
    EXPECT_EQ(VimController::pulseThreshold(300), 120);
    EXPECT_EQ(VimController::pulseThreshold(900), 300);
    VimEditor e(numberedParagraphs(200, [](int i) { return QStringLiteral("line %1").arg(i); }));
    e.keys(QStringLiteral("j"));
    EXPECT_FALSE(e.vim().drawing().pulseView()) << "a short move";
    e.keys(QStringLiteral("G"));
    ASSERT_TRUE(e.vim().drawing().pulseView());
    EXPECT_FALSE(e.vim().drawing().pulseView()->reducesMotion());
    EXPECT_EQ(e.vim().drawing().pulseView()->duration(), 450);
    // The source is static and so shared by all drawings in the process. It is put back right
    // after the keys and before the next ASSERT, because a failed ASSERT returns at once and would
    // leave it set for later tests.
    VimCursorDrawing::setReduceMotionSource([] { return true; });
    e.keys(QStringLiteral("gg"));
    VimCursorDrawing::setReduceMotionSource({});
    ASSERT_TRUE(e.vim().drawing().pulseView());
    EXPECT_TRUE(e.vim().drawing().pulseView()->reducesMotion());
    // The pulse made with reduced motion has its own length, 600 against 450 for the moving one.
    EXPECT_EQ(e.vim().drawing().pulseView()->duration(), 600);
}

TEST(VimController, AClickedImageStaysSelectedInNormalMode)
{
    VimEditor e({para(QStringLiteral("a")), vimImage(), para(QStringLiteral("b"))});
    // A range of length 1 at offset 2 covers the picture's single character, as a click on it
    // would. Vim normally keeps a bare cursor in normal mode and must leave this range alone.
    e.view().selection().setSelectedRange(TextRange(2, 1));
    QCoreApplication::processEvents();
    EXPECT_EQ(e.view().selection().selectedRange(), TextRange(2, 1));
}

TEST(VimController, FirstRefreshPublishesNormalModeAndTheRuler)
{
    VimEditor e({para(QStringLiteral("abc"))});
    // No key has been typed yet: the status comes from turning Vim on in the constructor.
    ASSERT_TRUE(e.status);
    EXPECT_EQ(*e.status, (VimStatus{VimMode::Normal, std::nullopt, std::nullopt, std::nullopt, QString(), QStringLiteral("1,1")}));
    e.keys(QStringLiteral("d"));
    // "d" waits for a motion, so it shows as pending. The Escape below drops it, so that ":" opens
    // the command line and is not read as the motion.
    EXPECT_EQ(e.status->pending, QStringLiteral("d"));
    e.key(Qt::Key_Escape);
    e.keys(QStringLiteral(":"));
    EXPECT_EQ(e.status->commandLine, QStringLiteral(":"));
}

TEST(VimController, DetachGivesTheCaretAndKeysBack)
{
    // With these options the line numbers appear as soon as Vim is on. The test then shows that
    // turning Vim off removes them too.
    VimEditor e({para(QStringLiteral("abc"))}, 15, QSize(700, 400), VimOptions{false, false, true, false});
    ASSERT_TRUE(e.editor->lineNumberGutter());
    // The new status callback is told of the end by an empty status, which clears the stored one.
    e.editor->setVimMode(false, {}, {}, {}, [&](const std::optional<VimStatus> &s) { e.status = s; });
    EXPECT_FALSE(e.status) << "no status once Vim is off";
    EXPECT_FALSE(e.editor->vimController());
    EXPECT_FALSE(e.editor->lineNumberGutter());
    e.keys(QStringLiteral("x"));
    // The same "x" that deletes in normal mode is now ordinary typing at offset 0.
    EXPECT_EQ(e.text(), QStringLiteral("xabc"));
}

TEST(VimController, ExCommandsAndOptionChangesReachTheHost)
{
    VimEditor e({para(QStringLiteral("abc"))});
    std::optional<VimOptions> stored;
    // Called while Vim is already on, to hand over new callbacks: this time options are listened
    // to and the status is not.
    e.editor->setVimMode(
        true, {}, [&](VimExCommand c) { e.exCommands.push_back(c); return std::optional<VimMessage>(); },
        [&](const VimOptions &o) { stored = o; }, {});
    e.keys(QStringLiteral(":w"));
    e.key(Qt::Key_Return);
    e.keys(QStringLiteral(":set nu"));
    e.key(Qt::Key_Return);
    // ":set nu" is carried out without the host, so just the write command is in the list; the
    // host hears of the option through the other callback.
    EXPECT_EQ(e.exCommands, std::vector<VimExCommand>{VimExCommand::Write});
    ASSERT_TRUE(stored);
    EXPECT_TRUE(stored->number);
    ASSERT_TRUE(e.editor->lineNumberGutter()) << ":set nu shows the numbers";
    e.keys(QStringLiteral("j"));
    EXPECT_EQ(e.editor->lineNumberGutter()->cursorLocation(), e.vim().engine().cursorLocation());
}

// ---------------------------------------------------------------------------
// The cursor drawing

TEST(VimCursorDrawing, DrawingNeverTouchesTheTextOrTheHistory)
{
    VimEditor e({para(QStringLiteral("alpha beta")), para(QStringLiteral("gamma")), para(QString()),
                 para(QStringLiteral("delta"))});
    // Makes some real edits first, so that there is a history and a changed text that drawing
    // could disturb.
    e.keys(QStringLiteral("ixy"));
    e.key(Qt::Key_Escape);
    e.keys(QStringLiteral("wdwjVjd"));
    // Closes the group those edits may have left open; a group found open at the end would then
    // come from the moves and the drawing.
    e.view().undoManager().closeOpenGroup();
    const std::size_t hash = e.view().textStorage().text().contentHash();
    const int steps = e.view().undoManager().count();
    // Moves, visual selections and painting in every mode.
    for (const QString &keys : {QStringLiteral("jkl"), QStringLiteral("v"), QStringLiteral("ll"), QStringLiteral("V"),
                                QStringLiteral("j")}) {
        e.keys(keys);
        // Painting is part of what is tested, as the overlay is worked out when the view draws.
        e.grab();
    }
    e.key(Qt::Key_Escape);
    // Entering and leaving insert mode without typing must not add an undo step either.
    e.keys(QStringLiteral("i"));
    e.grab();
    e.key(Qt::Key_Escape);
    e.grab();
    EXPECT_EQ(e.view().textStorage().text().contentHash(), hash);
    EXPECT_EQ(e.view().undoManager().count(), steps);
    EXPECT_FALSE(e.view().undoManager().hasOpenGroup());
}

TEST(VimCursorDrawing, OverlaysForEmptyLinesNarrowGlyphsAndImages)
{
    {
        VimEditor e({para(QStringLiteral("a")), para(QString()), para(QStringLiteral("b"))});
        e.keys(QStringLiteral("j"));
        const auto &overlay = e.vim().drawing().overlay();
        ASSERT_TRUE(overlay);
        EXPECT_EQ(overlay->style, VimCursorOverlay::Style::block);
        // An empty line has no glyph to measure, so the block gets a width from the text size: at
        // least 0.55 × 15 = 8.25. With no character to invert, blockRange() stays empty.
        EXPECT_GE(overlay->rect.width(), 0.55 * 15);
        EXPECT_FALSE(e.vim().drawing().blockRange());
    }
    {
        VimEditor e({para(QStringLiteral("i"))}, 16);
        const auto &block = e.vim().drawing().blockRange();
        ASSERT_TRUE(block);
        const auto rects = e.canvas().geometry().rangeRects(*block);
        ASSERT_FALSE(rects.empty());
        const auto &overlay = e.vim().drawing().overlay();
        ASSERT_TRUE(overlay);
        EXPECT_EQ(overlay->style, VimCursorOverlay::Style::halo);
        // An "i" is too narrow for a clear block, so a halo is drawn round it, 3 wider than the
        // glyph in total.
        EXPECT_DOUBLE_EQ(overlay->rect.width(), rects.front().width() + 3);
    }
    {
        VimEditor e({para(QStringLiteral("a")), vimImage(), para(QStringLiteral("b"))});
        e.keys(QStringLiteral("j"));
        ASSERT_EQ(e.vim().engine().cursorLocation(), 2);
        const auto frame = e.canvas().attachmentFrame(2);
        ASSERT_TRUE(frame);
        const auto &overlay = e.vim().drawing().overlay();
        ASSERT_TRUE(overlay);
        EXPECT_EQ(overlay->style, VimCursorOverlay::Style::ring);
        // The ring lies 4 outside the picture on each side, so it is 8 wider and 8 higher than the
        // frame.
        EXPECT_EQ(overlay->rect, frame->adjusted(-4, -4, 4, 4));
    }
}

// The overlay is worked out again before every draw: a relayout with no key moves it with the text.
TEST(VimCursorDrawing, TheOverlayFollowsANarrowerWindowAndANewTextSize)
{
    struct Case {
        const char *name;
        std::vector<Block> blocks;
        VimCursorOverlay::Style style;
    };
    // A first line that wraps again at another width, moving what lies below it.
    const QString wrapping = QStringLiteral("word ").repeated(60).trimmed();
    // The wrapping line has 299 characters, so with its break the next paragraph starts at 300.
    // "j" goes there in one step, however many rows the first paragraph wraps onto.
    const qsizetype cursor = wrapping.size() + 1;
    const Case cases[] = {
        {"a block on an empty line", {para(wrapping), para(QString()), para(QStringLiteral("b"))},
         VimCursorOverlay::Style::block},
        {"a ring round a picture", {para(wrapping), vimImage(), para(QStringLiteral("b"))},
         VimCursorOverlay::Style::ring},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const EditorStyle larger(30, false); // outlives the view that applies it
        VimEditor e(c.blocks);
        e.keys(QStringLiteral("j"));
        ASSERT_EQ(e.vim().engine().cursorLocation(), cursor);
        // Works out the right place from the current layout, independently of the overlay: the
        // picture's frame for the ring, the caret rectangle for the block.
        const auto expected = [&]() -> std::optional<QRectF> {
            if (c.style == VimCursorOverlay::Style::ring) {
                const auto frame = e.canvas().attachmentFrame(cursor);
                return frame ? std::optional<QRectF>(frame->adjusted(-4, -4, 4, 4)) : std::nullopt;
            }
            auto caret = e.canvas().geometry().caretRect(cursor);
            // A caret is thin, so it is widened to 0.55 of the text size, 8.25 at 15 and 16.5 at
            // 30. The size is read from the view, so it follows the new style.
            if (caret)
                caret->setWidth(std::max(caret->width(), 0.55 * e.view().style().baseSize()));
            return caret;
        };
        const std::optional<QRectF> before = expected();
        ASSERT_TRUE(before);
        ASSERT_TRUE(e.vim().drawing().overlay());
        EXPECT_EQ(e.vim().drawing().overlay()->rect, *before);

        // A narrower window wraps the first line onto more lines.
        e.editor->resize(400, 400);
        e.editor->layoutColumn();
        // Drawing is what brings the overlay up to date; no key is sent between the resize and the
        // check.
        e.grab();
        const std::optional<QRectF> narrower = expected();
        ASSERT_TRUE(narrower);
        // If the line had stayed where it was, an overlay left over from before would pass the
        // comparison below.
        ASSERT_NE(*narrower, *before) << "the line moved";
        ASSERT_TRUE(e.vim().drawing().overlay());
        EXPECT_EQ(e.vim().drawing().overlay()->rect, *narrower);
        EXPECT_EQ(e.vim().drawing().overlay()->style, c.style);

        // A larger text size lays the lines out again.
        e.editor->apply(larger);
        e.grab();
        const std::optional<QRectF> bigger = expected();
        ASSERT_TRUE(bigger);
        ASSERT_NE(*bigger, *narrower);
        ASSERT_TRUE(e.vim().drawing().overlay());
        EXPECT_EQ(e.vim().drawing().overlay()->rect, *bigger);
    }
}

TEST(VimCursorDrawing, ThePulseScrollsWithTheText)
{
    VimEditor e(numberedParagraphs(200, [](int i) { return QStringLiteral("line %1").arg(i); }));
    e.keys(QStringLiteral("G"));
    // A QPointer, because the view owns the pulse and may delete it when it ends. It then turns
    // null, and the ASSERT after the scroll reports that instead of reading a dead object.
    QPointer<VimPulseView> pulse = e.vim().drawing().pulseView();
    ASSERT_TRUE(pulse);
    const QPoint at = pulse->pos();
    QScrollBar *bar = e.canvas().verticalScrollBar();
    // There must be room to scroll back by the full 40, otherwise the bar would stop early and the
    // distance would differ.
    ASSERT_GE(bar->value(), 40);
    bar->setValue(bar->value() - 40);
    ASSERT_TRUE(pulse);
    // A scroll value 40 lower shows earlier text, so everything in the view moves down by 40, the
    // pulse included.
    EXPECT_EQ(pulse->pos(), at + QPoint(0, 40));
}

TEST(VimCursorDrawing, TheBlockInvertsItsCharacterAndSearchMarksComeBack)
{
    VimEditor e({para(QStringLiteral("MMMM MMMM"))}, 20);
    e.view().setSearchHighlights({TextRange(0, 4)});
    const QImage before = e.grab();
    const QPointF offset = e.canvas().scrollOffset();
    // Gives a character's cell in viewport coordinates, those of the grabbed picture. It is empty
    // when the character has no rectangle.
    const auto cellOf = [&](qsizetype at) {
        const auto rects = e.canvas().geometry().rangeRects(TextRange(at, 1));
        return rects.empty() ? QRectF() : rects.front().translated(-offset);
    };
    const QRectF cell = cellOf(0);
    ASSERT_FALSE(cell.isEmpty());
    // Below the glyph's middle, the block is in the text colour across most of the cell.
    const int probeY = int(cell.bottom()) - 4;
    int dark = 0;
    // Leaves out the outermost pixels, where the edge may be blended, and counts those darker than
    // lightness 80. More than half must be dark, which the strokes of a letter alone are not meant
    // to reach.
    for (int x = int(cell.left()) + 1; x < int(cell.right()) - 1; ++x)
        if (QColor(before.pixel(x, probeY)).lightness() < 80)
            ++dark;
    EXPECT_GT(dark, int(cell.width()) / 2) << "the block is painted";
    // Taken one pixel inside the cell of the second character, which carries the mark but not the
    // cursor, so it gives the colour to expect later in the first cell.
    const QColor markBeside = before.pixel(int(cellOf(1).left()) + 1, probeY);
    EXPECT_NE(markBeside, QColor(Qt::white)) << "the next character carries the search mark";
    // The cursor moves on: the first character shows its search mark again.
    e.keys(QStringLiteral("w"));
    const QImage after = e.grab();
    EXPECT_EQ(QColor(after.pixel(int(cell.left()) + 1, probeY)), markBeside);
}
