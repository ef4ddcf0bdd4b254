/*
 * Exercises the text view's selection, mouse, keyboard, undo and structure queries through a
 * fixture that needs no real window or layout. Most tests build a small document, send one command
 * or event, and compare a compact dump of the blocks, the selection and sometimes the undo name.
 * Where the view would ask its surroundings, a fake host, delegate or overriding subclass answers
 * and records the request. Offsets count UTF-16 units and include one terminator per paragraph,
 * which explains most of the expected ranges.
 */
#include "EditorFixture.h"

#include "TovraText/AppPasteboard.h"
#include "TovraText/PrivateTyping.h"

#include <QtGui/QKeyEvent>

namespace tovra::testing {
namespace {

// Start and end are clamped separately, and the length follows from them. {-3, 5} ends at 2 and
// starts before the text, so it becomes {0, 2} and is not moved along to {0, 5}. {4, 3} ends at 7,
// behind the last terminator, and loses one unit.
TEST(Selection, IsClampedBeforeTheFinalTerminator)
{
    struct Case {
        const char *name;
        TextRange proposed;
        TextRange clamped;
    };
    // "abc\nde\n": the last selectable position is 6.
    const Case cases[] = {
        {"inside", {1, 2}, {1, 2}},
        {"up to the very end", {4, 3}, {4, 2}},
        {"past the end", {40, 5}, {6, 0}},
        {"negative", {-3, 5}, {0, 2}},
        {"everything", {0, 7}, {0, 6}},
    };
    EditorFixture f;
    TovraTextView &v = f.make({para("abc"), para("de")});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        v.selection().setSelectedRange(c.proposed);
        EXPECT_EQ(f.selection(), c.clamped);
    }
    v.selection().selectAll();
    EXPECT_EQ(f.selection(), TextRange(0, 6));
}

TEST(Selection, AFinishedChangeNotifiesAndMarksTheGrip)
{
    EditorFixture f;
    TovraTextView &v = f.make({para("abc")});
    int changes = 0;
    ObserverHooks observer(&v);
    observer.onSelectionChange = [&] { ++changes; };
    // Clears any request left from building the document, so the checks below see only what the
    // next selection change does.
    v.pipeline().cancelGripForCaret();
    // The last argument says the selection is still in progress, as during a drag. Observers and
    // the grip wait for the finishing change, which the plain setter below counts as.
    v.selection().setSelectedRanges({TextRange(1, 1)}, TovraTextView::Affinity::downstream, true);
    EXPECT_EQ(changes, 0) << "still selecting";
    EXPECT_FALSE(v.pipeline().gripForCaretRequested());
    v.selection().setSelectedRange(TextRange(2, 0));
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(v.pipeline().gripForCaretRequested());
    // A selection change made by an edit shows no grip.
    v.pipeline().cancelGripForCaret();
    v.insertText(QStringLiteral("x"));
    EXPECT_FALSE(v.pipeline().gripForCaretRequested());
}

// Records the mouse-down route.
struct ClickView : TovraTextView {
    using TovraTextView::TovraTextView;
    // Log of every handler asked, in order; the observers and the test itself add to it too.
    QStringList seen;
    // Name of the one handler that claims the click. It must match the string passed to offer()
    // exactly.
    QString consumer;
    // Logs before answering, so the handler that takes the click is itself the last entry of a
    // route cut short.
    bool offer(const char *name)
    {
        seen << QString::fromLatin1(name);
        return consumer == QLatin1String(name);
    }
    void hideBlockHandle() override { seen << QStringLiteral("hide handle"); }
    bool showLanguageMenuIfLabelClicked(const MouseEvent &) override { return offer("language"); }
    bool handleLinkClick(const MouseEvent &) override { return offer("link"); }
    bool handleCheckboxClick(const MouseEvent &) override { return offer("checkbox"); }
    bool handleFoldClick(const MouseEvent &) override { return offer("fold"); }
    bool handleTableOfContentsClick(const MouseEvent &) override { return offer("contents"); }
    bool handleResourceMouseDown(const MouseEvent &) override { return offer("resource"); }
    // Replaces the real opening, so no browser starts and the test can look for the address in the
    // log.
    void openLink(const QString &link) override { seen << QStringLiteral("open ") + link; }
};

TEST(MouseDown, OffersTheClickInOrder)
{
    struct Case {
        const char *name;
        QString consumer;
        QStringList seen;
    };
    // The complete route. Hiding the handle comes first and cannot claim the click, since it
    // returns nothing; the others are asked until one returns true.
    const QStringList all{"hide handle", "language", "link", "checkbox", "fold", "contents", "resource"};
    const Case cases[] = {
        {"nobody takes it", "", all + QStringList{"down", "track", "up"}},
        {"the checkbox takes it", "checkbox", {"hide handle", "language", "link", "checkbox"}},
        {"an attachment takes it", "resource", all},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EditorFixture f;
        auto &v = f.make<ClickView>({para("abc")});
        v.consumer = c.consumer;
        ObserverHooks observer(&v);
        // The observer's "down" is expected only after every handler has declined, so it is
        // missing from the rows where one takes the press.
        observer.onMouseDown = [&] { v.seen << "down"; };
        observer.onMouseUp = [&] { v.seen << "up"; };
        TovraTextView::MouseEvent e{{1, 0}, {1, 0}};
        // The widget tracks a press nobody took and ends it on the release.
        if (v.mouse().mouseDown(e)) {
            v.seen << "track";
            v.mouse().mouseTrackingEnded(e);
        }
        EXPECT_EQ(v.seen, c.seen);
    }
}

// The link opens on release, not on press, and only for a single click without modifiers that
// moved less than 4 points and left no selection. The text is "go here", so the link covers
// offsets 3 to 6 and offset 4 lies inside it.
TEST(MouseDown, APlainClickOnALinkOpensIt)
{
    const QString url = QStringLiteral("https://example.com");
    struct Case {
        const char *name;
        QPointF upAt;
        Qt::KeyboardModifiers modifiers;
        int clicks;
        TextRange selectionAfter;
        bool opens;
    };
    const Case cases[] = {
        {"a click", {4, 0}, Qt::NoModifier, 1, {4, 0}, true},
        {"moved 3.9 points", {4, 3.9}, Qt::NoModifier, 1, {4, 0}, true},
        {"moved 4 points", {4, 4}, Qt::NoModifier, 1, {4, 0}, false},
        {"a drag that selects", {4, 0}, Qt::NoModifier, 1, {3, 3}, false},
        {"with Command held", {4, 0}, Qt::ControlModifier, 1, {4, 0}, false},
        {"a double click", {4, 0}, Qt::NoModifier, 2, {4, 0}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EditorFixture f;
        auto &v = f.make<ClickView>({textBlock(BlockKind::paragraph(), {run("go "), run("here", {}, url)})});
        TovraTextView::MouseEvent down{{4, 0}, {4, 0}, c.clicks, c.modifiers};
        TovraTextView::MouseEvent up = down;
        // Only the window position changes between press and release; that is the distance the 3.9
        // and 4 point rows measure.
        up.window = c.upAt;
        if (v.mouse().mouseDown(down)) {
            // Stands for what tracking would have selected by the time the button is released; {3,
            // 3} is a drag across "her".
            v.selection().setSelectedRange(c.selectionAfter);
            v.mouse().mouseTrackingEnded(up);
        }
        EXPECT_EQ(v.seen.contains(QStringLiteral("open ") + url), c.opens);
    }
}

// The selection afterwards covers the new text, whose length can differ: "straße" has 6
// characters, "STRASSE" has 7. In the dump a number in braces precedes a run with marks, here 1
// for bold and 2 for italic, so a lost or merged run shows up as a different string.
TEST(CaseChanges, KeepRunsAndSelectTheResult)
{
    struct Case {
        const char *name;
        std::vector<Block> blocks;
        TextRange selection;
        EditorCommand command;
        QString after;
        TextRange selected;
        QString undoName;
    };
    const Case cases[] = {
        {"upper case of the word at the caret", {para("one two")}, {5, 0}, EditorCommand::uppercaseWord,
         "p: one TWO", {4, 3}, "Make Upper Case"},
        {"sharp s grows, runs kept", {textBlock(BlockKind::paragraph(), {run("stra"), run("ße", MarkSet::bold)})},
         {0, 6}, EditorCommand::uppercaseWord, "p: STRA{1}SSE", {0, 7}, "Make Upper Case"},
        {"capitalize keeps bold and italic",
         {textBlock(BlockKind::paragraph(), {run("hello ", MarkSet::bold), run("wORLD", MarkSet::italic)})},
         {0, 11}, EditorCommand::capitalizeWord, "p: {1}Hello {2}World", {0, 11}, "Capitalize"},
        {"lower case", {para("ABC Def")}, {0, 7}, EditorCommand::lowercaseWord, "p: abc def", {0, 7},
         "Make Lower Case"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EditorFixture f;
        TovraTextView &v = f.make(c.blocks, c.selection);
        const QString before = f.dump();
        v.keys().doCommand(c.command);
        EXPECT_EQ(f.dump(), c.after);
        EXPECT_EQ(f.selection(), c.selected);
        EXPECT_EQ(f.undoName(), c.undoName);
        f.settle();
        // Run twice: nothing changes, no second step.
        v.keys().doCommand(c.command);
        f.settle();
        EXPECT_EQ(v.undoManager().count(), 1);
        f.expectUndoRoundTrip(before, c.after);
    }
}

TEST(CaseChanges, LeaveAttachmentsAlone)
{
    EditorFixture f;
    ImageAttributes picture;
    picture.resourceID = QStringLiteral("r1");
    // "ab" takes 0 to 2, the picture and its terminator 3 and 4, and "cd" starts at 5. The
    // selection {0, 7} therefore runs across the picture, whose character must come through
    // unchanged.
    TovraTextView &v = f.make({para("ab"), atom(BlockKind::image(picture)), para("cd")}, {0, 7});
    v.keys().doCommand(EditorCommand::uppercaseWord);
    EXPECT_EQ(f.dump(), "p: AB | img: \\O | p: CD");
}

// Swaps the characters on both sides of the caret, or the last two at the end of a paragraph. In
// "abcd", caret 2 gives "acbd" and caret 4 gives "abdc". An emoji takes two units, so caret 3 in
// the last row sits between it and "b", and both units move together.
TEST(Transpose, SwapsAroundTheCaretAndRefusesAttachments)
{
    ImageAttributes picture;
    picture.resourceID = QStringLiteral("r1");
    struct Case {
        const char *name;
        std::vector<Block> blocks;
        qsizetype caret;
        QString after;
        int beeps;
    };
    const Case cases[] = {
        {"inside a word", {para("abcd")}, 2, "p: acbd", 0},
        {"at the paragraph end", {para("abcd")}, 4, "p: abdc", 0},
        {"at the paragraph start", {para("abcd")}, 0, "p: abcd", 0},
        {"just after an attachment", {atom(BlockKind::image(picture)), para("ab")}, 2, "img: \\O | p: ab", 1},
        {"a surrogate pair stays whole", {para(QStringLiteral("a\U0001F600b"))}, 3,
         QStringLiteral("p: ab\U0001F600"), 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EditorFixture f;
        TovraTextView &v = f.make(c.blocks, {c.caret, 0});
        v.keys().doCommand(EditorCommand::transpose);
        EXPECT_EQ(f.dump(), c.after);
        // The beep tells a refusal next to an attachment from the start of the text, where nothing
        // happens silently.
        EXPECT_EQ(f.host.beeps, c.beeps);
    }
}

// These commands work from the text alone. Deletion follows graphemes: in the first row the caret
// at 3 follows "e" and its accent, both go, and the caret lands at 1. Word deletion leaves the
// surrounding spaces, hence the two spaces in "one  three", and moving a word right stops at the
// word's end, 3, not at the next word.
TEST(Commands, DeleteAndMoveWithoutLayout)
{
    struct Case {
        const char *name;
        QString text;
        TextRange selection;
        EditorCommand command;
        QString after;
        TextRange selected;
    };
    const Case cases[] = {
        {"backspace a grapheme", QStringLiteral("ae\u0301b"), {3, 0}, EditorCommand::deleteBackward, "p: ab", {1, 0}},
        {"delete forward a pair", QStringLiteral("a\U0001F600b"), {1, 0}, EditorCommand::deleteForward, "p: ab",
         {1, 0}},
        {"backspace a word", "one two three", {7, 0}, EditorCommand::deleteWordBackward, "p: one  three", {4, 0}},
        {"delete a word forward", "one two three", {4, 0}, EditorCommand::deleteWordForward, "p: one  three",
         {4, 0}},
        {"to the paragraph start", "one two", {4, 0}, EditorCommand::deleteToBeginningOfParagraph, "p: two", {0, 0}},
        {"to the paragraph end", "one two", {3, 0}, EditorCommand::deleteToEndOfParagraph, "p: one", {3, 0}},
        {"Tab inserts a tab", "ab", {1, 0}, EditorCommand::insertTab, "p: a\\tb", {2, 0}},
        {"Return splits", "ab", {1, 0}, EditorCommand::insertNewline, "p: a | p: b", {2, 0}},
        {"line break", "ab", {1, 0}, EditorCommand::insertLineBreak, "p: a\\Lb", {2, 0}},
        {"backspace at the start", "ab", {0, 0}, EditorCommand::deleteBackward, "p: ab", {0, 0}},
        {"word right", "one two", {0, 0}, EditorCommand::moveWordRight, "p: one two", {3, 0}},
        {"word left", "one two", {6, 0}, EditorCommand::moveWordLeft, "p: one two", {4, 0}},
        {"end of document", "one two", {0, 0}, EditorCommand::moveToEndOfDocument, "p: one two", {7, 0}},
        {"extend right", "one", {1, 0}, EditorCommand::moveRightAndModifySelection, "p: one", {1, 1}},
        {"select word", "one two", {5, 0}, EditorCommand::selectWord, "p: one two", {4, 3}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EditorFixture f;
        TovraTextView &v = f.make({para(c.text)}, c.selection);
        v.keys().doCommand(c.command);
        EXPECT_EQ(f.dump(), c.after);
        EXPECT_EQ(f.selection(), c.selected);
    }
}

// The visual line comes from the host, as the text view cannot work it out itself. With 4
// characters to a line, caret 5 is on the line starting at 4, so only "e" is deleted. That line
// then ends after the terminator, at 8, and the caret is held at 7.
TEST(Commands, LineCommandsAskTheHost)
{
    EditorFixture f;
    TovraTextView &v = f.make({para("abcdefgh")}, {5, 0});
    v.keys().doCommand(EditorCommand::deleteToBeginningOfLine);
    EXPECT_EQ(f.host.beeps, 1) << "no layout, no line";
    f.host.lineLength = 4;
    v.keys().doCommand(EditorCommand::deleteToBeginningOfLine);
    EXPECT_EQ(f.dump(), "p: abcdfgh");
    v.keys().doCommand(EditorCommand::moveToEndOfLine);
    EXPECT_EQ(f.selection(), TextRange(7, 0)) << "clamped before the final terminator";
}

TEST(Commands, InterceptorsComeFirst)
{
    EditorFixture f;
    TovraTextView &v = f.make({para("ab")}, {1, 0});
    // Returning true claims the command, and the view then leaves the text alone.
    f.delegate.commandInterceptor = [](EditorCommand c) { return c == EditorCommand::deleteBackward; };
    v.keys().doCommand(EditorCommand::deleteBackward);
    EXPECT_EQ(f.dump(), "p: ab");
    // This hook sees the raw key before it types or runs a command: "x" is swallowed, while "y"
    // gets through and lands at the caret.
    f.delegate.keyInterceptor = [](const QKeyEvent &e) { return e.key() == Qt::Key_X; };
    v.keys().keyDown(QKeyEvent(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("x")));
    v.keys().keyDown(QKeyEvent(QEvent::KeyPress, Qt::Key_Y, Qt::NoModifier, QStringLiteral("y")));
    EXPECT_EQ(f.dump(), "p: ayb");
    // Backspace passes the key hook, becomes deleteBackward and is stopped by the command hook, so
    // a command is intercepted whether it comes from code or from a key.
    v.keys().keyDown(QKeyEvent(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier));
    EXPECT_EQ(f.dump(), "p: ayb") << "backspace is the intercepted command";
    f.delegate.commandInterceptor = nullptr;
    v.keys().keyDown(QKeyEvent(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier));
    EXPECT_EQ(f.dump(), "p: ab");
}

// Printable characters type without consulting the key bindings; a command modifier still
// reaches them.
TEST(Commands, KeysTypeOrRunTheirBinding)
{
    struct Row {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        QString text;
        const char *dump;
        TextRange selection;
    };
    // Shift still types. Control+A can carry either a control character or a plain "a" as its
    // text, and neither may reach the document; both rows must select everything instead.
    const Row rows[] = {
        {Qt::Key_X, Qt::NoModifier, QStringLiteral("x"), "p: axb", TextRange(2, 0)},
        {Qt::Key_X, Qt::ShiftModifier, QStringLiteral("X"), "p: aXb", TextRange(2, 0)},
        {Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "), "p: a b", TextRange(2, 0)},
        {Qt::Key_A, Qt::ControlModifier, QStringLiteral("\x01"), "p: ab", TextRange(0, 2)},
        {Qt::Key_A, Qt::ControlModifier, QStringLiteral("a"), "p: ab", TextRange(0, 2)},
    };
    for (const Row &row : rows) {
        EditorFixture f;
        TovraTextView &v = f.make({para("ab")}, {1, 0});
        v.keys().keyDown(QKeyEvent(QEvent::KeyPress, row.key, row.modifiers, row.text));
        EXPECT_EQ(f.dump(), row.dump) << row.text.toStdString();
        EXPECT_EQ(f.selection(), row.selection) << row.text.toStdString();
    }
}

// The three letters and the backspace share one undo step although the fixture settles after each.
// Moving the caret ends that run, so "x" becomes a step of its own: the first undo removes only
// "x", the second all the earlier typing.
TEST(Undo, TypingCoalescesUntilTheCaretMoves)
{
    EditorFixture f;
    TovraTextView &v = f.make({para("")}, {0, 0});
    int hooks = 0;
    ObserverHooks observer(&v);
    observer.onWillUndoOrRedo = [&] { ++hooks; };
    observer.onDidUndoOrRedo = [&] { ++hooks; };
    for (const char *c : {"a", "b", "c"}) {
        v.insertText(QString::fromLatin1(c));
        f.settle();
    }
    v.keys().doCommand(EditorCommand::deleteBackward);
    f.settle();
    EXPECT_EQ(v.undoManager().count(), 1);
    v.selection().setSelectedRange(TextRange(0, 0));
    v.insertText(QStringLiteral("x"));
    f.settle();
    EXPECT_EQ(v.undoManager().count(), 2) << "a click breaks the run";
    v.undo();
    EXPECT_EQ(f.dump(), "p: ab");
    v.undo();
    EXPECT_EQ(f.dump(), "p: ");
    // Each undo calls one hook before and one after, so two undos make 4. The check stands before
    // the redo, which would add two more.
    EXPECT_EQ(hooks, 4);
    v.redo();
    EXPECT_EQ(f.dump(), "p: ab");
}

TEST(FindActions, UseSelectionForFindIsIgnoredUnderPrivateTyping)
{
    EditorFixture f;
    TovraTextView &v = f.make({para("ab")});
    EXPECT_TRUE(v.keys().performFindAction(7));
    PrivateTyping::start();
    // Private typing refuses action 7 but not action 2, so the refusal is specific to one action
    // and does not switch finding off.
    EXPECT_FALSE(v.keys().performFindAction(7));
    EXPECT_TRUE(v.keys().performFindAction(2));
    // The state belongs to the process, not to this view, so it has to be switched off again or
    // later tests would run under it.
    PrivateTyping::stop();
}

TEST(AttachmentMoves, PressDragAndDropBar)
{
    EditorFixture f;
    // Opens inherited members to the test and replaces the two steps that need a real drag or
    // layout.
    struct DropView : TovraTextView {
        using TovraTextView::TovraTextView;
        using TovraTextView::dropIndicatorFrame;
        using TovraTextView::movingResource;
        using TovraTextView::pendingResourceDrag;
        int drags = 0;
        std::optional<std::pair<qsizetype, double>> target;
        void startResourceDrag(TextRange) override
        {
            // Like a real start, this marks the picture at offset 0 as the one being moved; the
            // drop checks further down depend on it.
            ++drags;
            movingResource = 0;
        }
        std::optional<std::pair<qsizetype, double>> blockDropTarget(QPointF) const override { return target; }
    };
    ImageAttributes picture;
    picture.resourceID = QStringLiteral("r1");
    auto &v = f.make<DropView>({atom(BlockKind::image(picture)), para("text")});
    v.pendingResourceDrag = TovraTextView::PendingResourceDrag{TextRange(0, 1), QPointF(10, 10)};
    // The press was at x = 10. A move of 2 points keeps it pending, a move of 3 starts the drag,
    // and the pending press is then cleared so that further movement cannot start a second one.
    EXPECT_FALSE(v.mouse().mouseDragged(QPointF(12, 10)));
    EXPECT_EQ(v.drags, 0) << "2 points is no drag";
    EXPECT_FALSE(v.mouse().mouseDragged(QPointF(13, 10)));
    EXPECT_EQ(v.drags, 1);
    EXPECT_FALSE(v.pendingResourceDrag);

    using Op = TovraTextView::DragOperation;
    EXPECT_EQ(v.mouse().draggingUpdated(QPointF(5, 5), true, Op::copy), Op::none) << "no landing place";
    EXPECT_FALSE(v.dropIndicatorFrame);
    // The target is a text offset and a height. The bar is 3 points thick and centred on that
    // height: 40 - 1.5 = 38.5.
    v.target = std::make_pair(qsizetype(2), 40.0);
    EXPECT_EQ(v.mouse().draggingUpdated(QPointF(5, 5), true, Op::copy), Op::move);
    EXPECT_EQ(v.dropIndicatorFrame, QRectF(32, 38.5, 600, 3));
    EXPECT_EQ(v.mouse().dragSourceOperations(false, Op::copy), Op::copy);
    // The pasteboard policy is also shared by the whole process. While it is in force, a drag is
    // offered nothing with the first argument false but keeps copy and move with it true; the
    // general policy is put back afterwards.
    AppPasteboard::set(AppPasteboard::Policy::keptInApp);
    EXPECT_EQ(v.mouse().dragSourceOperations(false, Op::copy), Op::none) << "kept in the application";
    EXPECT_EQ(v.mouse().dragSourceOperations(true, Op::copy), Op::copyOrMove);
    AppPasteboard::set(AppPasteboard::Policy::general);
    // Ending the drag has to clear both the moved item and the bar, or the next drag would start
    // from old state.
    v.mouse().draggingEnded();
    EXPECT_FALSE(v.movingResource);
    EXPECT_FALSE(v.dropIndicatorFrame);

    // The first release uses up the pending press and returns false; the second finds nothing
    // pending and returns true, so ordinary release handling can go on.
    v.pendingResourceDrag = TovraTextView::PendingResourceDrag{TextRange(0, 1), QPointF(10, 10)};
    EXPECT_FALSE(v.mouse().mouseUp()) << "a press released without dragging goes no further";
    EXPECT_TRUE(v.mouse().mouseUp());
}

TEST(NeighbourQueries, FindAttachmentsTablesTasksAndHeadings)
{
    EditorFixture f;
    TableData table({{TableCell::withText(QStringLiteral("cell"))}});
    TaskBlock task{fixedID(7), fixedID(8)};
    TovraTextView &v = f.make({heading(1, "Top", "top"), atom(BlockKind::table(table)), para("x"),
                               atom(BlockKind::taskRef(task)), heading(2, "Sub", "sub")});
    // "Top\n" 0-3, table 4-5, "x\n" 6-7, task 8-9, "Sub\n" 10-13.
    EXPECT_TRUE(v.structure().resourceParagraph(4));
    EXPECT_FALSE(v.structure().resourceParagraph(6));
    // The table and the task each stand in the text as one object character plus a terminator, so
    // both count as resources, while the table query below returns only the one at 4.
    EXPECT_EQ(v.structure().resourceCharacters(TextRange(0, v.length())).size(), 2u);
    ASSERT_EQ(v.structure().tableCharacters(TextRange(0, v.length())).size(), 1u);
    EXPECT_EQ(v.structure().tableCharacters(TextRange(0, v.length()))[0].location, 4);
    EXPECT_EQ(v.structure().taskBlocks(TextRange(0, v.length())), std::vector<TaskBlock>{task});
    EXPECT_EQ(v.structure().blockIndex(11), 4);
    // Headings are found by their ID "sub", not by the title "Sub". An unknown ID gives no value
    // instead of 0, because 0 is a real location, that of "Top".
    EXPECT_EQ(v.structure().headingLocation(QStringLiteral("sub")), 10);
    EXPECT_FALSE(v.structure().headingLocation(QStringLiteral("none")));
    EXPECT_FALSE(v.structure().isFolded(0));
}

} // namespace
} // namespace tovra::testing
