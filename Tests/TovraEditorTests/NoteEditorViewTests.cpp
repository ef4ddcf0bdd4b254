/*
 * Checks a note view as a whole: the width of its text column, revealing a heading, moving title
 * text into the body, the find bar, and widgets hosted in the text. The tests build a view from
 * blocks, act on it or on its canvas, and read back geometry, blocks, selection and highlights. A
 * view starts hidden, and effects such as revealing a heading wait until it is shown and events
 * have run, so the order of show, process events and check matters. Private typing is switched on
 * and off without naming a view, so a test that starts it stops it again before going on.
 */
#include "CanvasFixture.h"

#include "TovraEditor/FindBar.h"
#include "TovraEditor/NoteEditorView.h"
#include "TovraText/PrivateTyping.h"

#include <QtCore/QMimeData>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QScrollBar>

using namespace tovra;
using namespace tovra::testing;

namespace {

// The canvas viewport is as wide as the view: no vertical scroll bar takes room.
std::unique_ptr<NoteEditorView> makeView(const std::vector<Block> &blocks, int width)
{
    // The view is returned hidden. A caller that needs geometry runs layoutColumn() itself or
    // shows the view and processes events.
    auto view = std::make_unique<NoteEditorView>(blocks, editorStyle());
    view->scrollView().setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->resize(width, 500);
    return view;
}

} // namespace

TEST(NoteEditorView, TextColumnInsets)
{
    struct Row {
        int width;
        double gutter;
        bool leading;
        // Half of the space beside the column, so the column is the width less twice this value.
        // With leading alignment it is an average of the two sides, not the left edge.
        double inset;
        // The real left edge, gutter included, when text is aligned to the leading side; empty
        // when the column is centred and the plain inset serves both sides.
        std::optional<double> leadingInset;
        double columnX;
    };
    // The first row caps the column at 1000 - 2 * 120 = 760 and puts it at 44, leaving 196 on the
    // right. In the third, the left side is 44 + 30 = 74 and the right 44, so the inset is (74 +
    // 44) / 2 = 59 and the column 482 wide. Centred, the fourth row gives the gutter's room to
    // both sides: 74 each, and a column of 452.
    const Row rows[] = {
        {1000, 0, true, 120, 44, 44},
        {600, 0, true, 44, 44, 44},
        {600, 30, true, 59, 74, 74},
        {600, 30, false, 74, std::nullopt, 74},
        {1000, 0, false, 120, std::nullopt, 120},
    };
    for (const Row &row : rows) {
        auto view = makeView({para(QStringLiteral("x"))}, row.width);
        view->setAlignsTextLeading(row.leading);
        view->setGutterWidth(row.gutter);
        view->layoutColumn();
        EXPECT_DOUBLE_EQ(view->columnInset(), row.inset) << row.width << " " << row.gutter;
        EXPECT_EQ(view->textView().leadingContainerInset(), row.leadingInset) << row.width << " " << row.gutter;
        EXPECT_DOUBLE_EQ(view->scrollView().textContainerX(), row.columnX);
        EXPECT_DOUBLE_EQ(view->scrollView().textContainerWidth(), row.width - 2 * row.inset);
    }
}

// A pane narrower than the widest column keeps its inset as it is resized; the column follows the width.
TEST(NoteEditorView, TheColumnFollowsANarrowPanesWidth)
{
    auto view = makeView({para(QStringLiteral("x"))}, 600);
    view->layoutColumn();
    const double inset = view->columnInset();
    for (const int width : {100, 420, 560}) {
        view->resize(width, 500);
        view->layoutColumn();
        EXPECT_DOUBLE_EQ(view->columnInset(), inset) << width;
        // The floor of 1 keeps the container's width positive even where the two insets would use
        // up the whole pane.
        EXPECT_DOUBLE_EQ(view->scrollView().textContainerWidth(), std::max(1.0, width - 2 * inset)) << width;
    }
}

TEST(NoteEditorView, RevealsAHeadingOnceShownAndLaidOut)
{
    // Eighty lines push the heading well below a view 500 high, so reaching it has to move the
    // scroll bar.
    std::vector<Block> blocks = numberedParagraphs(80, [](int i) { return QStringLiteral("line %1").arg(i); });
    blocks.push_back(heading(2, QStringLiteral("Far down"), fixedID(9)));
    auto view = makeView(blocks, 700);
    // An unknown id returns false and leaves nothing waiting. A known one returns true even though
    // the scrolling itself is put off.
    EXPECT_FALSE(view->revealHeading(QStringLiteral("missing")));
    EXPECT_FALSE(view->pendingHeading());
    EXPECT_TRUE(view->revealHeading(fixedID(9)));
    EXPECT_EQ(view->pendingHeading(), fixedID(9)) << "deferred until shown";
    view->showSearchMatches({QStringLiteral("far")}, true, std::nullopt);
    EXPECT_TRUE(view->hasPendingSearch());
    view->show();
    // More than one pass is needed, because the heading is revealed first and the waiting search
    // is handled in a later pass.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    EXPECT_FALSE(view->pendingHeading());
    const qsizetype location = *view->textView().structure().headingLocation(fixedID(9));
    // The caret is still at the heading after the search has run, so painting its matches must not
    // take the selection.
    EXPECT_EQ(view->textView().selection().selectedRange(), TextRange(location, 0));
    EXPECT_GT(view->scrollView().verticalScrollBar()->value(), 0);
    EXPECT_FALSE(view->hasPendingSearch()) << "the search follows at the next pass";
    // "far" finds the heading "Far down" whatever the case; the numbered lines don't contain it.
    EXPECT_EQ(view->textView().searchHighlights().size(), 1u);
}

TEST(NoteEditorView, SnapshotsWordsAndMovingTitleTextIntoTheBody)
{
    auto view = makeView({para(QStringLiteral("body"))}, 700);
    int changes = 0;
    view->onChange = [&] { ++changes; };
    // The spaces and the line break around the text are trimmed, and the rest becomes a paragraph
    // ahead of the existing body.
    view->moveIntoBody(QStringLiteral("  moved line\n"), QStringLiteral("Title"));
    EXPECT_EQ(dumpText(view->textView().textStorage().text()), QStringLiteral("p: moved line | p: body"));
    EXPECT_EQ(view->textView().undoManager().undoActionName(), QStringLiteral("Paste"));
    EXPECT_GT(changes, 0);
    // The three words are "moved", "line" and "body"; the title passed along is not counted.
    EXPECT_EQ(view->snapshot().wordCount(), 3);
    view->moveIntoBody(QStringLiteral(" \n "), QStringLiteral("Title"));
    EXPECT_EQ(view->blocks().size(), 2u) << "blank text moves nothing";

    // Read as pasted plain text: the address linked, what a note can't hold left out.
    view->moveIntoBody(QStringLiteral("Booking:\u0007 \uFEFFhttps://example.com/b\uFFFC"), QStringLiteral("Trip plan"));
    const Block moved = view->blocks().front();
    EXPECT_EQ(moved.plainText(), QStringLiteral("Booking: https://example.com/b"));
    // The two runs are "Booking: " and the linked address. The assertion stops the test before
    // inlines[1] could be read out of range.
    ASSERT_EQ(moved.inlines.size(), 2u);
    EXPECT_EQ(moved.inlines[1].link, QStringLiteral("https://example.com/b"));
    EXPECT_EQ(view->blocks().size(), 3u) << "the moved line stays a paragraph of its own";
}

// Moved title text keeps the pasted formatting when the paste holds it, less the line that
// stayed in the title; otherwise it goes in as plain lines.
TEST(NoteEditorView, MovingPastedTitleTextKeepsItsFormatting)
{
    struct Case {
        const char *name;
        const char *html;
        const char *plain;
        // Marks of the first run only. Bold shows that the formatted paste was used, an empty set
        // that the text went in as plain lines.
        MarkSet marks;
    };
    // The title line and the empty lines before it are dropped from the paste, and the rest must
    // equal the moved text, "Bold body". The first row leaves just that and keeps its bold. "Bold
    // body and more", or a further paragraph "Another", doesn't match, so the formatting is given
    // up. A web picture is ignored in the comparison and adds no block.
    const Case cases[] = {
        {"the title line is dropped", "<p>Title line</p><p><b>Bold</b> body</p>", "Title line\nBold body", MarkSet::bold},
        {"empty lines before it too", "<p> </p><p>Title line</p><p><b>Bold</b> body</p>", "\nTitle line\nBold body",
         MarkSet::bold},
        {"a paste without the moved text", "<p><b>Bold</b> body</p>", "Something else", MarkSet()},
        {"nothing left but the title", "<p>Title line</p>", "Title line Bold body", MarkSet()},
        {"a paste holding more than the moved line", "<p>Title line</p><p><b>Bold</b> body and more</p>",
         "Title line\nBold body and more", MarkSet()},
        {"a paste holding more lines", "<p>Title line</p><p><b>Bold</b> body</p><p>Another</p>",
         "Title line\nBold body\nAnother", MarkSet()},
        {"a web picture in it adds nothing",
         "<p>Title line</p><p><b>Bold</b> body<img src=\"https://example.com/logo.png\" alt=\"Logo\"></p>",
         "Title line\nBold body", MarkSet::bold},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto view = makeView({para(QStringLiteral("body"))}, 700);
        QMimeData pasted;
        pasted.setHtml(QString::fromUtf8(c.html));
        pasted.setText(QString::fromUtf8(c.plain));
        view->moveIntoBody(QStringLiteral("Bold body\n"), QStringLiteral("Title line"), &pasted);
        const std::vector<Block> blocks = view->blocks();
        ASSERT_EQ(blocks.size(), 2u);
        EXPECT_EQ(blocks[0].plainText(), QStringLiteral("Bold body"));
        EXPECT_EQ(blocks[0].inlines.front().marks, c.marks);
        EXPECT_EQ(blocks[1].plainText(), QStringLiteral("body"));
        EXPECT_EQ(view->textView().undoManager().undoActionName(), QStringLiteral("Paste"));
        // Ends the group that is still open, so that undo() has a finished step to take back. That
        // one undo must remove the new paragraph whether it came from the formatted paste or from
        // plain lines.
        view->textView().undoManager().closeOpenGroup();
        view->textView().undo();
        EXPECT_EQ(view->blocks().size(), 1u) << "one step";
    }
}

// The bar is made when first asked for: the find key on a note never searched still opens it,
// under the text, and Done gives the keys back to the text.
TEST(FindBar, TheFindKeyOpensTheBarUnderTheText)
{
    auto view = makeView({para(QStringLiteral("Apple pie"))}, 700);
    view->show();
    QCoreApplication::processEvents();
    QKeyEvent press(QEvent::KeyPress, Qt::Key_F, Qt::ControlModifier);
    QCoreApplication::sendEvent(&view->scrollView(), &press);
    QCoreApplication::processEvents();
    // Looked up as a child, because findBar() makes the bar on demand and would hide a key press
    // that failed to open it.
    auto *bar = view->findChild<FindBar *>();
    ASSERT_TRUE(bar);
    EXPECT_TRUE(bar->isVisible());
    // QRect::bottom() is top + height - 1, so a bar placed directly beneath the canvas has a top
    // one greater than this.
    EXPECT_GE(bar->geometry().top(), view->scrollView().QWidget::geometry().bottom());
    EXPECT_EQ(&view->findBar(), bar) << "one bar";
    bar->field().setText(QStringLiteral("pie"));
    // Setting the field's text is enough to search: "pie" starts at 6 in "Apple pie", and no find
    // command was given.
    EXPECT_EQ(view->textView().selection().selectedRange(), TextRange(6, 3));
    bar->close();
    EXPECT_FALSE(bar->isVisible());

    // Ctrl+E typed under private typing does nothing: no bar, no search string from the selection.
    view->textView().selection().setSelectedRange(TextRange(0, 5));
    PrivateTyping::start();
    // sendEvent delivers at once and doesn't take ownership, so this event can live on the stack
    // and be sent a second time below.
    QKeyEvent useSelection(QEvent::KeyPress, Qt::Key_E, Qt::ControlModifier);
    QCoreApplication::sendEvent(&view->scrollView(), &useSelection);
    QCoreApplication::processEvents();
    PrivateTyping::stop();
    EXPECT_FALSE(bar->isVisible());
    // The search string was "pie" before the key press, so "Apple" could only have come from the
    // selection.
    EXPECT_NE(bar->finder().searchString(), QStringLiteral("Apple"));
    QCoreApplication::sendEvent(&view->scrollView(), &useSelection);
    QCoreApplication::processEvents();
    EXPECT_TRUE(bar->isVisible());
    EXPECT_EQ(bar->finder().searchString(), QStringLiteral("Apple")) << "without private typing it takes the selection";
}

TEST(FindBar, IncrementalNextPreviousAndUseSelection)
{
    // The first block has 25 characters and a break, so the second starts at 26 and the third at
    // 26 + 8 + 1 = 35. That puts the three matches at 0, 14 and 35.
    std::vector<Block> blocks{para(QStringLiteral("Apple pie and \u00E1pple juice")), para(QStringLiteral("no fruit")),
                              para(QStringLiteral("APPLE"))};
    auto view = makeView(blocks, 700);
    view->show();
    QCoreApplication::processEvents();
    FindBar &bar = view->findBar();
    bar.open(false);
    EXPECT_TRUE(bar.isVisible());
    bar.field().setText(QStringLiteral("apple"));
    EXPECT_EQ(bar.finder().matchCount(), 3u) << "case and accents folded";
    EXPECT_EQ(view->textView().selection().selectedRange(), TextRange(0, 5)) << "incremental: the first match is selected";
    EXPECT_EQ(view->textView().searchHighlights().size(), 3u);
    bar.finder().findNext();
    EXPECT_EQ(view->textView().selection().selectedRange(), TextRange(14, 5));
    // From 14, the first of these two steps reaches 35 and the second wraps to 0. Going back from
    // 0 then wraps the other way, to 35.
    bar.finder().findNext();
    bar.finder().findNext();
    EXPECT_EQ(view->textView().selection().selectedRange(), TextRange(0, 5)) << "wraps";
    bar.finder().findPrevious();
    EXPECT_EQ(view->textView().selection().selectedRange().location, 35);
    bar.close();
    EXPECT_TRUE(view->textView().searchHighlights().empty());

    // Selects "fruit", three characters into the block that starts at 26.
    view->textView().selection().setSelectedRange(TextRange(29, 5));
    PrivateTyping::start();
    // EXPECT lets the test run on after a failure, so stop() is still reached; an ASSERT here
    // would return with private typing left on.
    EXPECT_FALSE(bar.finder().useSelectionForFind()) << "refused under private typing";
    PrivateTyping::stop();
    EXPECT_TRUE(bar.finder().useSelectionForFind());
    EXPECT_EQ(bar.finder().searchString(), QStringLiteral("fruit"));

    // At most 2,000 matches are painted.
    auto many = makeView({para(QStringLiteral("a").repeated(3000))}, 700);
    // A finder works on a text view without any bar. It is declared after the view, so it is
    // destroyed first.
    TextFinder finder(many->textView());
    finder.setSearchString(QStringLiteral("a"));
    // The limit applies to painting only; the count still covers all 3,000.
    EXPECT_EQ(finder.matchCount(), 3000u);
    EXPECT_EQ(many->textView().searchHighlights().size(), 2000u);
}

// A hosted view holding the focus is kept however far the note scrolls, and goes with its
// paragraph: never left standing over other text.
TEST(NoteEditorView, AFocusedHostedViewFollowsEveryScroll)
{
    std::vector<Block> blocks;
    for (int i = 0; i < 150; ++i)
        blocks.push_back(para(QStringLiteral("Above %1").arg(i)));
    blocks.push_back(atom(BlockKind::process(ProcessDiagram{})));
    for (int i = 0; i < 150; ++i)
        blocks.push_back(para(QStringLiteral("Below %1").arg(i)));
    auto view = makeView(blocks, 700);
    view->show();
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
    EditorCanvas &canvas = view->scrollView();
    // A hosted object takes one placeholder character in the text. Its position finds the object
    // and its frame, and the object's pointer in turn finds its widget.
    const qsizetype at = view->textView().string().indexOf(QChar(Projection::attachmentCharacter));
    const HostedObject *diagram =
        view->textView().textStorage().text().attribute(AttributeKey::Attachment, at)->as<HostedObject>();
    ASSERT_TRUE(diagram);
    QScrollBar &scroll = *canvas.verticalScrollBar();
    ASSERT_GT(scroll.maximum(), 10 * canvas.viewport()->height());
    // The frame is in content coordinates, so this scroll value puts the diagram about 100 pixels
    // below the top of the viewport, where its widget gets made.
    scroll.setValue(int(canvas.attachmentFrame(at)->top()) - 100);
    QCoreApplication::processEvents();
    QWidget *widget = canvas.hostedViews().widget(diagram);
    ASSERT_TRUE(widget);
    widget->setFocus(Qt::OtherFocusReason);
    // The focus may land on the widget or on a child of it. Without focus the loop below would not
    // exercise the rule, so the test stops here.
    ASSERT_TRUE(widget->isAncestorOf(QApplication::focusWidget()) || widget->hasFocus());
    // Worked out afresh at each call, because the scroll offset changes: content coordinates less
    // the offset give the place in the viewport.
    const auto laidOut = [&] { return canvas.attachmentFrame(at)->translated(-canvas.scrollOffset()).toAlignedRect(); };
    // The list is built before the first step, so its last value is the starting position. The
    // diagram goes out of view in both directions and then comes back.
    for (int value : {0, scroll.maximum(), scroll.value()}) {
        SCOPED_TRACE(value);
        scroll.setValue(value);
        QCoreApplication::processEvents();
        // The same pointer is required: a new widget made for the diagram would have lost the
        // focus.
        ASSERT_EQ(canvas.hostedViews().widget(diagram), widget) << "kept for its focus";
        EXPECT_EQ(widget->geometry().topLeft(), laidOut().topLeft());
    }
}

TEST(NoteEditorView, NotificationsReloadHostedViewsWhateverTheirPayload)
{
    auto view = makeView({para(QStringLiteral("a")), atom(BlockKind::process(ProcessDiagram{}))}, 700);
    view->show();
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
    const qsizetype at = view->textView().string().indexOf(QChar(Projection::attachmentCharacter));
    const AttributeValue *hosted = view->textView().textStorage().text().attribute(AttributeKey::Attachment, at);
    ASSERT_TRUE(hosted && hosted->as<HostedObject>());
    const HostedObject *diagram = hosted->as<HostedObject>();
    ASSERT_TRUE(view->scrollView().hostedViews().widget(diagram));
    // The hub is shared and not reached through the view, so the view has to be listening to it by
    // itself.
    auto &hub = EditorNotifications::shared();
    // The payloads are an empty map, a number and then a string list under "ids", and a plain
    // string under "images". The events processed afterwards let reloads that were queued finish
    // before the widget is looked up again.
    emit hub.tasksDidChange({});
    emit hub.tasksDidChange({{QStringLiteral("ids"), 42}});
    emit hub.eventsDidChange({{QStringLiteral("ids"), QStringList{QStringLiteral("x")}}});
    emit hub.remoteImagesFailed({{QStringLiteral("images"), QStringLiteral("not a map")}});
    QCoreApplication::processEvents();
    // Payloads of the wrong shape are read as nothing: the diagram's view stays.
    EXPECT_TRUE(view->scrollView().hostedViews().widget(diagram));
}
