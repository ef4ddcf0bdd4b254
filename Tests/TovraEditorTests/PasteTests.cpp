/*
 * Copies, cuts, pastes and drops in a live editor view, then checks the formats written, the text
 * and blocks that result, the undo name and what the delegate is told. The tests on the shared
 * fixture work with a fake clipboard, while the spreadsheet test uses the application's own. The
 * drop tests extend that fixture with a view that records task identity and a canvas that takes
 * drop events. Clipboard contents have to be set before the command runs, and what was copied has
 * to be read afresh after each copy.
 */
#include "CanvasFixture.h"

#include "TovraEditor/EditorCommands.h"
#include "TovraEditor/TovraTextViewClipboard.h"

#include "../TovraTextTests/FakeClipboard.h"

#include <QtCore/QMimeData>
#include <QtGui/QClipboard>
#include <QtGui/QDropEvent>
#include <QtWidgets/QApplication>

namespace tovra::testing {
namespace {

struct Paste : ::testing::Test, ScopedFakeClipboard {
    // The HTML writer is set for the whole process, and the one in the first test refers to a
    // counter local to that test. It has to be taken out before another test copies. With none
    // set, copying still writes HTML, which later tests read.
    ~Paste() override { TextViewClipboard::setHTMLWriter({}); }
    // The reference is to what the clipboard holds now. The next copy may replace it, so it must
    // not be kept across one.
    const QMimeData &copied() { return *board.mimeData(); }
};

TEST_F(Paste, WrittenTypesFollowTheSelection)
{
    EditorFixture f;
    // "a" is unit 0, its paragraph end 1 and the picture 2, so {2, 1} selects the picture alone.
    TovraTextView &v = f.make({para("a"), atom(BlockKind::image(ImageAttributes{QStringLiteral("r1")}))}, {2, 1});
    EditorCommands::run(v, EditorCommand::copy);
    EXPECT_TRUE(copied().hasFormat(Clipboard::fragmentType()));
    EXPECT_FALSE(copied().hasText()) << "a picture alone has no plain text";

    // {0, 4} covers "a", its paragraph end, the task's unit and its end. The delegate has no
    // record for the task yet, so the text shows an open box and the bare word "Task".
    TovraTextView &task = f.make({para("a"), atom(BlockKind::taskRef(TaskBlock{fixedID(5), fixedID(6)}))}, {0, 4});
    EditorCommands::run(task, EditorCommand::copy);
    EXPECT_EQ(copied().text(), "a\n☐ Task") << "other programs get the task's text";
    const auto fragment = Clipboard::decode(copied().data(Clipboard::fragmentType()));
    ASSERT_TRUE(fragment);
    EXPECT_TRUE(fragment->blocks.back().kind.taskBlock()) << "the fragment keeps the reference";

    // With the task's record the copy carries it, and other programs read its title and mark.
    TaskRecord record;
    record.id = fixedID(5);
    record.title = QStringLiteral("Call the bakery");
    record.status = TaskStatus::completed;
    record.flagged = true;
    // Filled in so that its absence from the copied record below shows it was left out, and not
    // that it was never there.
    record.details = DocNode(QStringLiteral("doc"));
    f.delegate.taskRecords[record.id] = record;
    task.selection().setSelectedRange({0, 4});
    EditorCommands::run(task, EditorCommand::copy);
    EXPECT_EQ(copied().text(), "a\n☑ Call the bakery");
    const auto withRecord = Clipboard::decode(copied().data(Clipboard::fragmentType()));
    ASSERT_TRUE(withRecord);
    // Counted before at() is used, which throws for a missing key.
    ASSERT_EQ(withRecord->tasks.count(record.id), 1u);
    const TaskRecord &carried = withRecord->tasks.at(record.id);
    EXPECT_EQ(carried.title, record.title);
    EXPECT_EQ(carried.status, TaskStatus::completed);
    EXPECT_TRUE(carried.flagged);
    EXPECT_FALSE(carried.details) << "only title, status, flag and due travel";
    EXPECT_TRUE(carried.noteID.isEmpty());

    // A task row not yet tied to a record still reads as an open task.
    TovraTextView &untied = f.make({para("b"), atom(BlockKind::taskRef(TaskBlock{QString(), fixedID(7)}))}, {0, 4});
    EditorCommands::run(untied, EditorCommand::copy);
    EXPECT_EQ(copied().text(), "b\n☐ Task");

    int written = 0;
    TextViewClipboard::setHTMLWriter([&](const std::vector<Block> &) {
        ++written;
        return QStringLiteral("<p>stand-in</p>");
    });
    // One unit over what still gets HTML. The plain text and the fragment are written at this size
    // all the same.
    TovraTextView &big = f.make({para(QString(2000001, QLatin1Char('a')))});
    big.selection().selectAll();
    EditorCommands::run(big, EditorCommand::copy);
    EXPECT_FALSE(copied().hasHtml()) << "2,000,001 units";
    EXPECT_EQ(copied().text().size(), 2000001);
    EXPECT_TRUE(copied().hasFormat(Clipboard::fragmentType()));
    big.selection().setSelectedRange({0, 2000000});
    EditorCommands::run(big, EditorCommand::copy);
    EXPECT_EQ(copied().html(), "<p>stand-in</p>");
    // Two copies, one call: the big copy never reached the writer, and the one of exactly
    // 2,000,000 units did. So the limit is inclusive and is checked before any HTML is built.
    EXPECT_EQ(written, 1);
}

// The HTML other programs read carries what a rich copy must: each level's list with the
// numbers the plain text gives its items, links and colours.
TEST_F(Paste, TheCopiedHTMLCarriesListsLinksAndColours)
{
    // The list starts at 3, so "a" is 3 and "b" is 4. The coloured paragraph has no level and
    // interrupts it, and "deep" carries both levels, which puts its bullet list inside the item of
    // "c".
    const ListLevel o1 = level(ListKind::ordered(), "O1", 3);
    const ListLevel b1 = level(ListKind::bullet(), "B1");
    const Block coloured = textBlock(
        BlockKind::paragraph(),
        {Inline::run(QStringLiteral("site"), {}, QStringLiteral("https://example.org/")),
         Inline::run(QStringLiteral(" red"), {}, std::nullopt, TextColors(QStringLiteral("#DC2626"), QStringLiteral("#FFE066")))});
    EditorFixture f;
    TovraTextView &v = f.make({para("a", at({o1})), para("b", at({o1})), coloured, para("c", at({o1})),
                               para("deep", at({o1, b1}))});
    v.selection().selectAll();
    EditorCommands::run(v, EditorCommand::copy);
    const QStringList lines = copied().text().split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 5);
    EXPECT_EQ(lines[0], QStringLiteral("3. a"));
    EXPECT_EQ(lines[4], QStringLiteral("    • deep"));
    const QString html = copied().html();
    EXPECT_TRUE(html.contains(QStringLiteral("<ol start=\"3\"><li><p>a</p></li><li><p>b</p></li></ol>"))) << html.toStdString();
    // The number is cut from the fourth line of the plain text, up to its dot, and then looked for
    // in the HTML. The check thus holds the two forms to each other and not to a number written
    // here.
    const QString third = lines[3].section(QLatin1Char('.'), 0, 0);
    EXPECT_TRUE(html.contains(QStringLiteral("<ol start=\"") + third + QStringLiteral("\"><li><p>c</p><ul><li><p>deep</p></li></ul></li></ol>")))
        << "the bullet level sits in the numbered item, numbered as in the plain text";
    EXPECT_TRUE(html.contains(QStringLiteral("<a href=\"https://example.org/\">site</a>")));
    EXPECT_TRUE(html.contains(QStringLiteral("color:#DC2626")));
    EXPECT_TRUE(html.contains(QStringLiteral("background-color:#FFE066")));
}

// A web address pasted over text within one paragraph links that text. In the other cases the
// address takes the selection's place, and whether it is linked depends on what it is and where it
// lands.
TEST_F(Paste, AnAddressOverASelectionLinksIt)
{
    struct Case {
        const char *name;
        std::vector<Block> blocks;
        TextRange selection;
        QString board;
        QString after;
    };
    // Blanks around the address do not count, so "this" keeps its letters and gains the link. In
    // "ab" and "cd", {1, 3} covers "b", the paragraph end and "c": the address replaces them and
    // leaves one paragraph from "a" to "d". With a blank inside, the link's address ends at the
    // blank and the rest follows as text. Code takes no link, nor does the ftp address.
    const Case cases[] = {
        {"a word", {para("see this")}, {4, 4}, " https://example.org\n", "p: see <https://example.org>this"},
        {"two paragraphs", {para("ab"), para("cd")}, {1, 3}, "https://example.org",
         "p: a<https://example.org>https://example.orgd"},
        {"code", {textBlock(BlockKind::codeBlock(), {run("abc")})}, {0, 1}, "https://example.org",
         "code: https://example.orgbc"},
        {"a space inside", {para("abc")}, {0, 1}, "https://example.org/a b",
         "p: <https://example.org/a>https://example.org/a bbc"},
        {"another scheme", {para("abc")}, {0, 1}, "ftp://example.org", "p: ftp://example.orgbc"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        board.otherProgramCopies(c.board);
        EditorFixture f;
        TovraTextView &v = f.make(c.blocks, c.selection);
        EditorCommands::run(v, EditorCommand::paste);
        f.settle();
        EXPECT_EQ(f.dump(), c.after);
        EXPECT_EQ(f.undoName(), "Paste");
    }
}

TEST_F(Paste, APastePastAReadersLimitComesAsPlainTextAndSaysSo)
{
    // More paragraphs than the HTML reader takes, with the plain text beside them.
    QString html;
    // Counting up to and including maxBlocks makes maxBlocks + 1 paragraphs, one more than the
    // reader takes.
    for (std::size_t i = 0; i <= HTMLImport::maxBlocks; ++i)
        html += QStringLiteral("<p>x</p>");
    auto *data = new QMimeData;
    data->setHtml(html);
    // The fallback is the clipboard's own plain text. Its wording differs from the paragraphs of
    // "x", so the dump shows which of the two was read.
    data->setText(QStringLiteral("all of it"));
    board.setMimeData(data);
    EditorFixture f;
    TovraTextView &v = f.make({para("")}, {0, 0});
    EditorCommands::run(v, EditorCommand::paste);
    f.settle();
    EXPECT_EQ(f.dump(), "p: all of it");
    // The refusal is reported exactly once, although the paste itself goes through as text.
    ASSERT_EQ(f.delegate.pastesRefused.size(), 1u);
    EXPECT_EQ(f.delegate.pastesRefused[0], QStringLiteral("Couldn't import the pasted text: it is larger than 50,000 "
                                                          "paragraphs. It came in as plain text."));
}

TEST_F(Paste, AClosedNoteLetsGoTheAttributeSetsOfALargePaste)
{
    // Every paragraph a link of its own: a set each, and a table grown for them all.
    QString html;
    // Each number gives an address of its own, so no two links can share a set.
    for (int i = 0; i < 20000; ++i)
        html += QStringLiteral("<p><a href=\"https://example.org/%1\">link %1</a></p>").arg(i);
    auto *data = new QMimeData;
    data->setHtml(html);
    board.setMimeData(data);
    {
        // The inner block ends the fixture and its view before the second count. While the view
        // lives, its text still holds the sets and the table could not shrink.
        EditorFixture f;
        TovraTextView &v = f.make({para("")}, {0, 0});
        EditorCommands::run(v, EditorCommand::paste);
        f.settle();
        // Makes sure that the whole paste came in. Had it been cut short, the count of slots would
        // say nothing about a large one.
        ASSERT_GE(v.length(), 20000);
        EXPECT_GE(AttributeSet::internSlots(), 40000u) << "the pasted links' sets are interned";
    }
    board.clear();
    EXPECT_LE(AttributeSet::internSlots(), 8192u) << "the closed view's sets went with it, and the table shrank";
}

TEST_F(Paste, CodeTakesPlainTextAndMatchStyleTakesTheCaretsStyle)
{
    auto *data = new QMimeData;
    data->setText(QStringLiteral("a\r\nb\rc"));
    data->setHtml(QStringLiteral("<b>ignored</b>"));
    board.setMimeData(data);
    EditorFixture f;
    TovraTextView &v = f.make({textBlock(BlockKind::codeBlock(), {run("x")})}, {1, 0});
    EditorCommands::run(v, EditorCommand::paste);
    // CR LF and a lone CR each come out as one line break within the same code block, and the HTML
    // beside the text is not read.
    EXPECT_EQ(f.dump(), "code: xa\\Lb\\Lc");

    EditorFixture source;
    Block h = textBlock(BlockKind::heading(1), {run("Title", MarkSet::bold, QStringLiteral("https://a.org"))});
    // "Title" is 5 units and the sixth is its paragraph end. With that end selected the fragment
    // is a closed heading, which comes in as a block of its own.
    TovraTextView &from = source.make({h, para("x")}, {0, 6});
    EditorCommands::run(from, EditorCommand::copy);

    Block target = para("");
    target.textAlign = TextAlignment::center;
    TovraTextView &to = f.make({para("ab"), target}, {3, 0});
    // Turned on at a bare caret, italic applies to what is put in next. The pasted title takes it
    // on and leaves its copied bold and link behind.
    EditorCommands::run(to, EditorCommand::tovraToggleItalic);
    EditorCommands::run(to, EditorCommand::pasteAsPlainText);
    EXPECT_EQ(f.dump(), "p: ab | h1: {2}Title") << "a closed fragment takes the empty paragraph's place";
    // The heading's kind comes with the fragment, the alignment stays that of the paragraph it
    // replaced. The 3 is a position in the text, behind "ab" and its end, and not the number of a
    // block.
    EXPECT_EQ(to.structure().block(3)->textAlign(), TextAlignment::center);
    EXPECT_EQ(f.undoName(), "Paste and Match Style");

    auto *foreign = new QMimeData;
    foreign->setData(Clipboard::fragmentType(), QByteArray(R"({"format":"notes-fragment","version":9})"));
    foreign->setText(QStringLiteral("plain"));
    board.setMimeData(foreign);
    EditorCommands::run(to, EditorCommand::paste);
    EXPECT_EQ(f.dump(), "p: ab | h1: {2}Titleplain") << "a refused fragment falls back to the text";

    board.clear();
    const QString before = f.dump();
    EditorCommands::run(to, EditorCommand::paste);
    EXPECT_EQ(f.dump(), before) << "nothing to read";
}

// Copied with Ctrl+C, an ordered list that a paragraph interrupts keeps its numbers in every
// form: the plain text, the HTML, and the note that Ctrl+V pastes it into.
TEST_F(Paste, ACopiedListKeepsItsNumbersPastAParagraph)
{
    const ListLevel o = level(ListKind::ordered(), "O");
    // Reads the marker at the start of each paragraph as the view holds it, with "-" where there
    // is none, so that the numbering of two notes can be compared as one text.
    const auto markers = [](const TovraTextView &v) {
        QStringList out;
        for (const auto &p : v.structure().paragraphs(TextRange(0, v.length()))) {
            const AttributeValue *m = v.textStorage().text().attribute(AttributeKey::ListMarker, p.content.location);
            out << (m && m->asString() ? *m->asString() : QStringLiteral("-"));
        }
        return out.join(QLatin1Char(' '));
    };
    CanvasFixture from;
    from.make({para("one", at({o})), para("two", at({o})), para("between"), para("three", at({o}))});
    ASSERT_EQ(markers(*from.view), "1. 2. - 3.");
    from.shortcut(QKeySequence::SelectAll);
    from.shortcut(QKeySequence::Copy);
    EXPECT_EQ(copied().text(), "1. one\n2. two\nbetween\n3. three");
    // The paragraph closes the first HTML list, so the third item opens a new one, which has to
    // say that it starts at 3.
    EXPECT_TRUE(copied().html().contains(QStringLiteral("<ol start=\"3\"><li><p>three</p>"))) << copied().html().toStdString();

    // A second note, empty at first, so its numbers can only have come by way of the clipboard.
    CanvasFixture to;
    to.make({para("")});
    to.shortcut(QKeySequence::Paste);
    EXPECT_EQ(markers(*to.view), "1. 2. - 3.");
}

// What an office suite's spreadsheet puts on the system clipboard for a copied range: its own
// type, RTF and plain text, with no HTML table. Ctrl+V in a note reads the RTF's table rows as
// the sign of a spreadsheet; every cell's text comes cleaned.
TEST(SpreadsheetPaste, CtrlVReadsTheRTFsTableRows)
{
    const QString suiteType = QStringLiteral("application/x-openoffice-embed-source-xml;windows_formatname=\"Star Embed Source (XML)\"");
    // A single row of two cells, whatever the plain text beside it holds. In the second case the
    // expected table has two rows, "a|b" and "c|d", of which the RTF knows only the first: the
    // cells come from the plain text, and the RTF only tells that this is a spreadsheet's range.
    const QByteArray rows = "{\\rtf1\\ansi\\trowd\\cellx1000\\cellx2000 a\\cell b\\cell\\row}";
    const struct Case {
        const char *name;
        QString plain;
        QByteArray rtf;
        QString table; // the pasted table's cells, rows by " / " and cells by "|"; empty for none
        QString text;  // the note afterwards
    } cases[] = {
        {"one row of two cells", QStringLiteral("a\tb\n"), rows, QStringLiteral("a|b"), {}},
        {"control characters and a byte order mark cleaned", QStringLiteral("a\u0001\tb\uFEFF\nc\td\n"), rows,
         QStringLiteral("a|b / c|d"), {}},
        {"one cell is its text, the paragraph left open", QStringLiteral("Forty two\n"), rows, {},
         QStringLiteral("p: Forty two")},
        {"one cell, cleaned", QStringLiteral("Forty\u0007 two\n"), rows, {}, QStringLiteral("p: Forty two")},
        {"RTF without table rows is no spreadsheet's range", QStringLiteral("a\tb\n"),
         "{\\rtf1\\ansi a\\tab b\\par}", {}, QStringLiteral("p: a\\tb")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto *data = new QMimeData;
        data->setData(suiteType, QByteArray("<office:document/>"));
        data->setData(QStringLiteral("text/rtf"), c.rtf);
        data->setText(c.plain);
        QGuiApplication::clipboard()->setMimeData(data);
        // Stops here if the clipboard does not give the RTF back, as the rest would then test a
        // paste of plain text alone.
        ASSERT_TRUE(QGuiApplication::clipboard()->mimeData()->hasFormat(QStringLiteral("text/rtf")));

        CanvasFixture f;
        f.make({para("")});
        f.shortcut(QKeySequence::Paste);
        const TovraTextView &v = *f.view;
        const auto tables = v.structure().tableCharacters(TextRange(0, v.length()));
        // Where no table is expected the note's text is compared instead, which also shows that
        // one cell adds no paragraph of its own.
        if (c.table.isEmpty()) {
            EXPECT_TRUE(tables.empty());
            EXPECT_EQ(f.dump(), c.text);
            continue;
        }
        ASSERT_EQ(tables.size(), 1u) << f.dump().toStdString();
        QStringList shown;
        for (const auto &row : tables.front().table->rows) {
            QStringList cells;
            for (const TableCell &cell : row)
                cells << cell.plainText();
            shown << cells.join(QLatin1Char('|'));
        }
        EXPECT_EQ(shown.join(QStringLiteral(" / ")), c.table);
    }
    QGuiApplication::clipboard()->clear();
}

TEST_F(Paste, CutAfterSelectAllLeavesOneEmptyParagraph)
{
    EditorFixture f;
    TovraTextView &v = f.make({heading(1, "a", fixedID(1)), para("b", at({level(ListKind::bullet(), "B")}))});
    v.selection().selectAll();
    EditorCommands::run(v, EditorCommand::cut);
    f.settle();
    // The heading and the bullet are both gone: what is left is a plain paragraph, not the first
    // block with its text taken out.
    EXPECT_EQ(f.dump(), "p: ");
    EXPECT_EQ(f.undoName(), "Delete");
    EXPECT_EQ(board.text(), "a\n• b");
    EXPECT_EQ(f.selection(), TextRange(0, 0));
}

// Records whether dropped blocks keep their task identity.
struct DropRecordingView : TovraTextView {
    using TovraTextView::TovraTextView;
    using TovraTextView::taskPasteKeepsIdentity;
    // One entry for each time blocks are prepared, in order. The list is not emptied between
    // drops, so a check compares the view's whole history.
    std::vector<bool> keptIdentity;
    std::vector<Block> prepareTaskBlocksForPaste(std::vector<Block> blocks, const std::map<QString, TaskRecord> &) override
    {
        // Noted inside the call, because the flag is back to false once the drop is over. The
        // blocks go on unchanged.
        keptIdentity.push_back(taskPasteKeepsIdentity);
        return blocks;
    }
};

// Drops reach the canvas as they would from the window system's drag manager.
struct DropCanvas : EditorCanvas {
    using EditorCanvas::EditorCanvas;
    using EditorCanvas::dropEvent;
};

// The order of the members matters: they are destroyed from last to first, so the canvas goes
// before the view it refers to.
struct Drops : Paste {
    std::unique_ptr<DropRecordingView> view;
    std::unique_ptr<DropCanvas> canvas;
    CanvasFixture helper;

    void make(const QString &text)
    {
        // The canvas reads its view as it goes: it goes first.
        canvas.reset();
        QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), 10));
        view = std::make_unique<DropRecordingView>(editorStyle(), Projection::attributedString({para(text)}, editorStyle()));
        canvas = std::make_unique<DropCanvas>(*view);
        canvas->resize(800, 300);
        canvas->setIdleLayout(false);
        canvas->setTextColumn(44, 600);
        canvas->show();
        CanvasFixture::settle();
    }
    QPoint pointAt(qsizetype at) const
    {
        // The caret's rectangle counts from the start of the contents and the event from the
        // visible part, so the scroll offset is taken off.
        return (canvas->caretRect(at).center() - canvas->scrollOffset()).toPoint();
    }
    void drop(QMimeData *data, qsizetype at, Qt::KeyboardModifiers modifiers)
    {
        // Both copying and moving are on offer, which leaves the choice to the canvas, by the
        // modifiers and the source. The event only borrows the data; the caller keeps it and has
        // to free it.
        QDropEvent event(QPointF(pointAt(at)), Qt::CopyAction | Qt::MoveAction, data, Qt::LeftButton, modifiers);
        canvas->dropEvent(&event);
        CanvasFixture::settle();
    }
};

TEST_F(Drops, ADropFromTheViewItselfKeepsTaskIdentityUnlessCtrlCopies)
{
    make(QStringLiteral("one two"));
    view->selection().setSelectedRange({0, 3});
    std::unique_ptr<QMimeData> data(canvas->selectionDragData());
    // Position 7 is the end of "one two", counted before the dragged word is taken out. What
    // remains is " two" with "one" behind it, hence the two blanks in the dump: its own and the
    // text's.
    drop(data.get(), 7, Qt::NoModifier);
    EXPECT_EQ(view->keptIdentity, std::vector<bool>{true});
    EXPECT_FALSE(view->taskPasteKeepsIdentity) << "only while the drop runs";
    EXPECT_EQ(dumpText(view->textStorage().text()), "p:  twoone") << "moved";
    EXPECT_EQ(view->undoManager().undoActionName(), "Paste");

    // In " twoone" the range {0, 4} is " two". With Ctrl it stays where it is and is added again
    // at 7, the end.
    view->selection().setSelectedRange({0, 4});
    data.reset(canvas->selectionDragData());
    drop(data.get(), 7, Qt::ControlModifier);
    EXPECT_EQ(view->keptIdentity, (std::vector<bool>{true, false}));
    EXPECT_EQ(dumpText(view->textStorage().text()), "p:  twoone two") << "copied";

    // This data does not come from the view, so identity is not kept, though Ctrl is not held.
    QMimeData foreign;
    foreign.setText(QStringLiteral("x"));
    drop(&foreign, 0, Qt::NoModifier);
    EXPECT_EQ(view->keptIdentity, (std::vector<bool>{true, false, false}));
}

TEST_F(Drops, KeptInTheApplicationADragOffersOnlyTheToken)
{
    make(QStringLiteral("secret words"));
    // Has to come before the drag data is made, since the policy decides what goes into it.
    AppPasteboard::set(AppPasteboard::Policy::keptInApp);
    view->selection().setSelectedRange({0, 6});
    std::unique_ptr<QMimeData> data(canvas->selectionDragData());
    ASSERT_TRUE(data);
    // With the token as the only format, another program that takes the drop finds no text in it.
    EXPECT_EQ(data->formats(), QStringList{AppPasteboard::dragTokenType});
    drop(data.get(), 12, Qt::ControlModifier);
    EXPECT_EQ(dumpText(view->textStorage().text()), "p: secret wordssecret") << "the drop reads the kept contents";
}

// What hovers as accepted drops something: HTML alone drops as the paste reads it; a web
// address alone, which no paste step reads, is refused on entry and the drop goes elsewhere.
TEST_F(Drops, ADragIsAcceptedOnEntryExactlyWhenItsDropPastesSomething)
{
    struct Case {
        const char *name;
        std::function<void(QMimeData &)> fill;
        bool accepted;
        QString after;
    };
    const std::vector<Case> cases = {
        {"HTML alone", [](QMimeData &d) { d.setHtml(QStringLiteral("<p><b>bold</b> words</p>")); }, true,
         QStringLiteral("abold wordsb\n")},
        {"a web address alone", [](QMimeData &d) { d.setUrls({QUrl(QStringLiteral("https://example.com/page"))}); },
         false, QStringLiteral("ab\n")},
        {"plain text", [](QMimeData &d) { d.setText(QStringLiteral("plain")); }, true, QStringLiteral("aplainb\n")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        make(QStringLiteral("ab"));
        QMimeData data;
        c.fill(data);
        const QPoint at = pointAt(1);
        // Sent to the viewport, where a scroll area gets its drag events, so the whole way from
        // there to the canvas is tested.
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(canvas->viewport(), &enter);
        EXPECT_EQ(enter.isAccepted(), c.accepted);
        // A drop is sent only after an accepted entry, as in a real drag. For the refused address
        // the text must therefore still be "ab" with its paragraph end.
        if (enter.isAccepted()) {
            QDropEvent dropped(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(canvas->viewport(), &dropped);
            CanvasFixture::settle();
            EXPECT_TRUE(dropped.isAccepted());
        }
        EXPECT_EQ(view->string(), c.after);
    }
}

} // namespace
} // namespace tovra::testing
