// Note links in the editor: the picker after "[[" and for Link to Note…, what a chosen note
// inserts, opening links, links to headings and pasted note-link addresses.
#include "../Support/EventWait.h"
#include "CanvasFixture.h"
#include "PopoverKeys.h"

#include "TovraEditor/Clipboard.h"
#include "TovraEditor/HeadingLinks.h"
#include "TovraEditor/NoteEditorView.h"
#include "TovraEditor/NoteLinkEditing.h"
#include "TovraEditor/NoteLinkPicker.h"

#include <QtWidgets/QLabel>
#include "TovraEditor/TovraTextViewClipboard.h"

#include <QtCore/QMimeData>
#include <QtGui/QAction>
#include <QtGui/QClipboard>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QMenu>
#include <QtTest/QTest>

namespace tovra::testing {
namespace {

// The address comes from NoteLink's own href(), so the expected texts below follow whatever form
// that writes. Without an anchor the link is to the note as a whole, with one to a heading in it.
QString noteHref(int id, std::optional<QString> anchor = std::nullopt)
{
    return NoteLink{fixedID(id), std::move(anchor)}.href();
}

// The pickers open now; closes them when the test ends.
struct PickerWatch {
    // Tests declare the watch before the fixture and the linker, so it is destroyed after them and
    // closes the pickers still open then. In a loop it belongs to one round: a picker left from
    // one case would otherwise be counted in the next.
    ~PickerWatch()
    {
        for (NoteLinkPicker *p : open())
            p->close();
        QCoreApplication::processEvents();
    }
    // Counts visible pickers only. One that has been closed but not yet deleted can still be among
    // the top-level widgets, and must not pass for an open one.
    static std::vector<NoteLinkPicker *> open()
    {
        std::vector<NoteLinkPicker *> found;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *p = qobject_cast<NoteLinkPicker *>(w); p && p->isVisible())
                found.push_back(p);
        return found;
    }
};

NoteLinkCandidate candidate(int id, const QString &title, const QString &detail = QStringLiteral("Notes"))
{
    return {fixedID(id), title, detail};
}

// Each case sets up the text, acts on it and counts the open pickers. The inline-code case calls
// the trigger itself, with the caret behind two brackets that are already there, so it tests the
// trigger's own look at the code mark.
TEST(NoteLinks, TheTriggerOpensThePickerOnlyOutsideCode)
{
    struct Case {
        const char *name;
        std::vector<Block> blocks;
        TextRange selection;
        std::function<void(TovraTextView &)> act;
        bool opens;
    };
    // Two inserts of one bracket each, as two key presses give them. The second must find the
    // first in front of the caret, the same state as in the case that starts with "see [" and adds
    // one bracket.
    const auto typeBrackets = [](TovraTextView &v) {
        v.insertText(QStringLiteral("["));
        v.insertText(QStringLiteral("["));
    };
    // The composing case starts with "[" and marks a second "[" as an input method does. Two
    // brackets then stand side by side, yet the insert that follows must not open a picker.
    const std::vector<Case> cases{
        {"[[ at the note's start", {para("")}, {0, 0}, typeBrackets, true},
        {"a [ after an existing [", {para("see [")}, {5, 0}, [](TovraTextView &v) { v.insertText(QStringLiteral("[")); },
         true},
        {"in a code block", {textBlock(BlockKind::codeBlock(), {})}, {0, 0}, typeBrackets, false},
        {"inside inline code", {textBlock(BlockKind::paragraph(), {run("[[", MarkSet::code)})}, {2, 0},
         [](TovraTextView &v) { NoteLinkEditing::noteLinkTriggerTyped(v); }, false},
        {"while composing",
         {para("[")},
         {1, 0},
         [](TovraTextView &v) {
             v.selection().setMarkedText(QStringLiteral("["), TextRange(1, 0), std::nullopt);
             v.insertText(QStringLiteral("["));
         },
         false},
        {"one bracket only", {para("a")}, {1, 0}, [](TovraTextView &v) { v.insertText(QStringLiteral("[")); }, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PickerWatch watch;
        EditorFixture f;
        FakeNoteLinking linking;
        TovraTextView &v = f.make(c.blocks, c.selection);
        v.setNoteLinking(&linking);
        c.act(v);
        EXPECT_EQ(PickerWatch::open().size(), c.opens ? 1u : 0u);
    }

    PickerWatch watch;
    EditorFixture f;
    // No linker is set on this view. Typed brackets are then plain text and stay silent, while
    // asking for the picker outright beeps and returns null, which callers of showNoteLinkPicker
    // have to expect.
    TovraTextView &v = f.make({para("")});
    v.insertText(QStringLiteral("[["));
    v.insertText(QStringLiteral("["));
    EXPECT_TRUE(PickerWatch::open().empty()) << "no note linking, no picker and no beep";
    EXPECT_EQ(f.host.beeps, 0);
    EXPECT_EQ(NoteLinkEditing::showNoteLinkPicker(v, QString(), TextRange(0, 0), false), nullptr);
    EXPECT_EQ(f.host.beeps, 1) << "asked for without note linking";
}

// chooseNoteLink gets the range the brackets stood in and the text they had. Only if the note
// still holds that text there is it replaced; otherwise the title goes in at the selection, so an
// edit made while the picker was open is not overwritten. With linkSelection set the text stays
// and only gains the link.
TEST(NoteLinks, AChosenNoteBecomesALinkedTitleOrLinksTheSelection)
{
    const QString link1 = noteHref(1);
    struct Case {
        const char *name;
        std::vector<Block> blocks;
        TextRange selection;
        std::function<void(TovraTextView &)> act;
        QString after;
        QString undo;
    };
    // Everything is captured by value: the returned function runs later, when the arguments of
    // choose are gone.
    const auto choose = [](NoteLinkCandidate c, TextRange range, QString replaced, bool linkSelection) {
        return [=](TovraTextView &v) { NoteLinkEditing::chooseNoteLink(v, c, range, replaced, linkSelection); };
    };
    // In "see [[" the brackets are units 4 and 5, so range {4, 2} matches and "Plans" takes their
    // place. In "see [x" the same range holds "[x", and the title goes to the caret at 1, between
    // "s" and "ee". In "ab" the range starts beyond the end, so the caret at 2 is used. In the
    // last case "a" is unit 0, its paragraph end 1 and the divider 2, which takes no text.
    const std::vector<Case> cases{
        {"the brackets become the title", {para("see [[")}, {6, 0}, choose(candidate(1, "Plans"), {4, 2}, "[[", false),
         "p: see <" + link1 + ">Plans", "Link to Note"},
        {"brackets edited meanwhile: the title goes to the selection", {para("see [x")}, {1, 0},
         choose(candidate(1, "Plans"), {4, 2}, "[[", false), "p: s<" + link1 + ">Plans" + "ee [x", "Link to Note"},
        {"text shorter than the range: the selection", {para("ab")}, {2, 0},
         choose(candidate(1, "Plans"), {4, 2}, "[[", false), "p: ab<" + link1 + ">Plans", "Link to Note"},
        {"an empty title", {para("")}, {0, 0}, choose(candidate(1, ""), {0, 0}, "", false),
         "p: <" + link1 + ">Untitled", "Link to Note"},
        {"line breaks become blanks", {para("")}, {0, 0}, choose(candidate(1, "two\nlines\r\nhere"), {0, 0}, "", false),
         "p: <" + link1 + ">two lines here", "Link to Note"},
        {"the selection gains the link", {para("our plans")}, {4, 5},
         choose(candidate(1, "Plans"), {4, 5}, "plans", true), "p: our <" + link1 + ">plans", "Link to Note"},
        {"into an attachment paragraph: a beep", {para("a"), atom(BlockKind::divider())}, {2, 0},
         choose(candidate(1, "Plans"), {2, 0}, "", false), "p: a | div: \\O", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EditorFixture f;
        TovraTextView &v = f.make(c.blocks, c.selection);
        c.act(v);
        EXPECT_EQ(f.dump(), c.after);
        f.settle();
        EXPECT_EQ(f.undoName(), c.undo);
        // The case that names no undo step is the refused one, and it alone beeps.
        EXPECT_EQ(f.host.beeps, c.undo.isEmpty() ? 1 : 0);
    }

    // Link to Note…: the selection is the query up to 200 units in one paragraph.
    for (const auto &[name, selected, query] :
         {std::tuple{"a short selection", TextRange(0, 5), QStringLiteral("plans")},
          std::tuple{"201 units", TextRange(0, 201), QString()}}) {
        SCOPED_TRACE(name);
        PickerWatch watch;
        EditorFixture f;
        FakeNoteLinking linking;
        // The text is 5 + 300 = 305 units in one paragraph, so both selections fit. 201 is one
        // more than the limit: the query is dropped, but the selection is still what gets linked.
        TovraTextView &v = f.make({para(QStringLiteral("plans") + QString(300, QLatin1Char('x')))}, selected);
        v.setNoteLinking(&linking);
        EditorCommands::run(v, EditorCommand::tovraInsertNoteLink);
        const auto pickers = PickerWatch::open();
        ASSERT_EQ(pickers.size(), 1u);
        ASSERT_FALSE(linking.searches.empty());
        EXPECT_EQ(linking.searches.back().query, query);
        // Answers the latest search, as opening the picker may have started more than one. The
        // answer gives the list the row that choose(0) takes.
        linking.answer(linking.searches.size() - 1, {candidate(1, "Plans")});
        pickers.front()->choose(0);
        // Looks at the last selected unit, 4 or 200, so a link that stopped short of the
        // selection's end would fail.
        const AttributeValue *linked = v.textStorage().text().attribute(AttributeKey::Link, selected.end() - 1);
        ASSERT_TRUE(linked && linked->asString());
        EXPECT_EQ(*linked->asString(), link1)
            << "the selection is linked";
        // The note's title has a capital P, so this shows that the words were kept and not
        // replaced by the title.
        EXPECT_EQ(v.string().left(5), "plans");
    }
}

// Link to Note… as the menu sends it, then the keys as typed in the picker's field: Return
// links the highlighted note, Escape closes the picker and leaves the note as it was.
TEST(NoteLinks, ThePickerAnswersReturnAndEscapeAsADialog)
{
    struct Case {
        const char *name;
        std::vector<NoteLinkCandidate> found;
        std::vector<Qt::Key> keys;
        QString after;
        bool stays; // the picker is still open
    };
    const std::vector<NoteLinkCandidate> two = {candidate(1, "Plans"), candidate(2, "Ideas")};
    // The first row is highlighted once the answer is in, which is why Return alone links "Plans"
    // and one Down before it links "Ideas". With no match Return has nothing to choose.
    const std::vector<Case> cases = {
        {"Return links the first note", two, {Qt::Key_Return}, "p: <" + noteHref(1) + ">Plans", false},
        {"Enter on the keypad too", two, {Qt::Key_Enter}, "p: <" + noteHref(1) + ">Plans", false},
        {"Down then Return links the second", two, {Qt::Key_Down, Qt::Key_Return}, "p: <" + noteHref(2) + ">Ideas",
         false},
        {"Return with no match stays", {}, {Qt::Key_Return}, "p: ", true},
        {"Escape closes, the note unchanged", two, {Qt::Key_Escape}, "p: ", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PickerWatch watch;
        EditorFixture f;
        FakeNoteLinking linking;
        TovraTextView &v = f.make({para("")}, TextRange(0, 0));
        v.setNoteLinking(&linking);
        EditorCommands::run(v, EditorCommand::tovraInsertNoteLink, CommandSender::menuItem());
        const auto pickers = PickerWatch::open();
        ASSERT_EQ(pickers.size(), 1u);
        // Choosing a note or pressing Escape closes the picker, which may delete it. The guarded
        // pointer then turns null, so the last check can ask about the picker without touching a
        // deleted widget.
        QPointer<NoteLinkPicker> picker(pickers.front());
        expectAccessibleDialog(picker, "Link to Note");
        ASSERT_FALSE(linking.searches.empty());
        linking.answer(linking.searches.size() - 1, c.found);
        EXPECT_EQ(picker->focusWidget(), picker->field()) << "the field takes the keys";
        // A key that closes the picker is the last in its list, so the keys before it still have a
        // picker to go to.
        for (Qt::Key key : c.keys)
            typeInPopover(picker, key);
        EXPECT_EQ(f.dump(), c.after);
        EXPECT_EQ(picker && picker->isVisible(), c.stays);
    }
}

// Link to Note… as the menu sends it, then a click in the list as the mouse gives it: a row
// links its note; below the last row, or on "No matching notes", the click chooses nothing and
// beeps, and the picker stays.
TEST(NoteLinks, AClickInThePickerChoosesItsRowOrBeeps)
{
    struct Case {
        const char *name;
        std::vector<NoteLinkCandidate> found;
        std::function<QPoint(NoteLinkPicker &)> where; // in the list's viewport
        QString after;
        int beeps;
    };
    const std::vector<NoteLinkCandidate> two = {candidate(1, "Plans"), candidate(2, "Ideas")};
    // The point is worked out when the case runs, as a row has no rectangle until the answer has
    // filled the list. The number is copied into the inner function, since the outer one has
    // returned by then.
    const auto row = [](int r) {
        return [r](NoteLinkPicker &p) { return p.list()->visualItemRect(p.list()->item(r)).center(); };
    };
    // Aims 30 below the last row's bottom edge. Should the rows grow so tall that this leaves the
    // viewport, the assert before the click stops the test.
    const auto belowTheRows = [](NoteLinkPicker &p) {
        const QRect last = p.list()->visualItemRect(p.list()->item(p.list()->count() - 1));
        return QPoint(last.center().x(), last.bottom() + 30);
    };
    const auto onTheEmptyState = [](NoteLinkPicker &p) {
        const QLabel *empty = nullptr;
        for (const QLabel *label : p.list()->findChildren<QLabel *>())
            if (label->text() == QStringLiteral("No matching notes"))
                empty = label;
        return empty ? p.list()->viewport()->mapFrom(p.list(), empty->geometry().center()) : QPoint();
    };
    const std::vector<Case> cases = {
        {"the second row links its note", two, row(1), "p: <" + noteHref(2) + ">Ideas", 0},
        {"below the last row: a beep", two, belowTheRows, "p: ", 1},
        {"on \"No matching notes\": a beep", {}, onTheEmptyState, "p: ", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PickerWatch watch;
        EditorFixture f;
        FakeNoteLinking linking;
        TovraTextView &v = f.make({para("")}, TextRange(0, 0));
        v.setNoteLinking(&linking);
        EditorCommands::run(v, EditorCommand::tovraInsertNoteLink, CommandSender::menuItem());
        const auto pickers = PickerWatch::open();
        ASSERT_EQ(pickers.size(), 1u);
        QPointer<NoteLinkPicker> picker(pickers.front());
        ASSERT_FALSE(linking.searches.empty());
        linking.answer(linking.searches.size() - 1, c.found);
        // The click needs a list that is filled. For two notes that means two results and rows to
        // show them. Where nothing is found, a count of zero says little about whether the answer
        // has come, so the empty state is waited for.
        test::awaitUntil([&] { return picker->results().size() == c.found.size() && (c.found.empty()
                                                                                     ? picker->showsEmptyState()
                                                                                     : picker->list()->count() > 0); });
        QWidget *viewport = picker->list()->viewport();
        const QPoint at = c.where(*picker);
        ASSERT_TRUE(viewport->rect().contains(at)) << at.x() << ", " << at.y();
        // Through the window, so the click lands where the pointer is.
        QTest::mouseClick(picker->windowHandle(), Qt::LeftButton, Qt::NoModifier, viewport->mapTo(picker, at));
        // Waits for the text and the beep together, then checks each by itself: the outcome of the
        // wait is not used, and the separate checks tell which of the two is wrong.
        test::awaitUntil([&] { return f.dump() == c.after && f.host.beeps == c.beeps; });
        EXPECT_EQ(f.dump(), c.after);
        EXPECT_EQ(f.host.beeps, c.beeps);
        EXPECT_EQ(picker && picker->isVisible(), c.beeps > 0) << "a click on no row leaves the picker open";
    }
}

// The picker is driven without being shown. The fake linker keeps each search until answer() is
// called with its index, so answers can be delivered in any order to see which of them the picker
// takes.
TEST(NoteLinks, ThePickerShowsOnlyTheNewestSearch)
{
    PickerWatch watch;
    FakeNoteLinking linking;
    std::vector<NoteLinkCandidate> chosen;
    NoteLinkPicker picker(QStringLiteral("  pl\t"),
                          [&](const QString &q) { return linking.noteLinkCandidates(q); });
    picker.onChoose = [&](const NoteLinkCandidate &c) { chosen.push_back(c); };
    picker.runSearch();
    // Setting the text starts no search by itself here; the two runSearch calls account for both
    // recorded searches.
    picker.field()->setText(QStringLiteral("pla"));
    picker.runSearch();
    ASSERT_EQ(linking.searches.size(), 2u);
    EXPECT_EQ(linking.searches[0].query, "pl") << "trimmed of spaces and tabs";
    // The second search is answered first. The late answer to search 0 has a single note, so a
    // picker that took it would show one result in place of two.
    linking.answer(1, {candidate(1, "Plans"), candidate(2, "Planets")});
    linking.answer(0, {candidate(3, "Old")});
    ASSERT_EQ(picker.results().size(), 2u) << "the superseded answer is dropped";
    EXPECT_EQ(picker.list()->currentRow(), 0);
    // With two rows, one step goes from row 0 to 1, the next stays at 1, and -5 from there stops
    // at 0: the ends clamp and do not wrap round.
    picker.moveSelection(1);
    picker.moveSelection(1);
    EXPECT_EQ(picker.list()->currentRow(), 1) << "stays at the last row";
    picker.moveSelection(-5);
    EXPECT_EQ(picker.list()->currentRow(), 0);
    // A row beyond the list must not reach onChoose. Rows count from zero, so row 1 below is the
    // second note of the newest answer.
    picker.choose(7);
    EXPECT_TRUE(chosen.empty()) << "no such row";
    picker.choose(1);
    ASSERT_EQ(chosen.size(), 1u);
    EXPECT_EQ(chosen.front(), candidate(2, "Planets"));

    // The same picker goes on searching after a choice. This is its third search, hence index 2
    // for the answer.
    picker.runSearch();
    linking.answer(2, {});
    EXPECT_TRUE(picker.showsEmptyState()) << "\"No matching notes\"";

    // A title and a notebook name are shown as typed, never as markup.
    picker.runSearch();
    // The title has both a tag and an entity. Drawn as rich text it would read "Plans & more",
    // with the first word in bold.
    linking.answer(3, {candidate(4, QStringLiteral("<b>Plans</b> &amp; more"), QStringLiteral("<i>Work</i>"))});
    QWidget *row = picker.list()->itemWidget(picker.list()->item(0));
    ASSERT_TRUE(row);
    const QList<QLabel *> labels = row->findChildren<QLabel *>();
    ASSERT_EQ(labels.size(), 2);
    EXPECT_EQ(labels[0]->text(), QStringLiteral("<b>Plans</b> &amp; more"));
    // A QLabel's text() gives back its source whatever the format, so comparing texts cannot tell
    // how they are drawn. Left to guess, Qt would take such strings for rich text, hence the check
    // of the format on both labels.
    for (const QLabel *label : labels)
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
}

TEST(NoteLinks, ThePickerTrimsSpacesOfAnyWidthAsTheyAreTyped)
{
    PickerWatch watch;
    FakeNoteLinking linking;
    NoteLinkPicker picker(QString(), [&](const QString &q) { return linking.noteLinkCandidates(q); });
    picker.show();
    // Showing the picker has already started a search, before anything is typed.
    ASSERT_FALSE(linking.searches.empty());
    // A CJK input method's Space commits a full-width space.
    QInputMethodEvent space;
    space.setCommitString(QStringLiteral("\u3000"));
    QCoreApplication::sendEvent(picker.field(), &space);
    // Only the query is trimmed; the field keeps the blank as it was committed.
    ASSERT_EQ(picker.field()->text(), QStringLiteral("\u3000"));
    EXPECT_EQ(linking.searches.back().query, QString()) << "a blank query lists the newest notes";
    // The field now holds the full-width space, "pl" and a no-break space. Both ends are cut,
    // though neither blank is an ordinary space.
    QTest::keyClicks(picker.field(), QStringLiteral("pl\u00A0"));
    EXPECT_EQ(linking.searches.back().query, QStringLiteral("pl"));
}

// A link to the view's own note moves the caret, one to another note goes to the linker. The
// single entry in opened at the end also shows that the three links into this note never reached
// the linker.
TEST(NoteLinks, LinksOpenInThisNoteOrThroughTheLinker)
{
    EditorFixture f;
    FakeNoteLinking linking;
    // "top" takes units 0 to 2 and its paragraph end 3, so the heading starts at 4. The caret
    // begins at 10, inside the heading, so the jumps to 4 and to 0 both show as a move.
    TovraTextView &v = f.make({para("top"), heading(2, QStringLiteral("Section"), fixedID(7)), para("end")}, {10, 0});
    v.setNoteID(fixedID(1));
    v.setNoteLinking(&linking);
    NoteLinkEditing::openNoteLink(v, NoteLink{fixedID(1), fixedID(7)});
    EXPECT_EQ(f.selection(), TextRange(4, 0)) << "the heading";
    NoteLinkEditing::openNoteLink(v, NoteLink{fixedID(1), std::nullopt});
    EXPECT_EQ(f.selection(), TextRange(0, 0)) << "the note's start";
    NoteLinkEditing::openNoteLink(v, NoteLink{fixedID(1), fixedID(8)});
    EXPECT_EQ(f.host.beeps, 1) << "no heading carries the anchor";
    NoteLinkEditing::openNoteLink(v, NoteLink{fixedID(2), std::nullopt});
    ASSERT_EQ(linking.opened.size(), 1u);
    EXPECT_EQ(linking.opened.front().noteID, fixedID(2));
}

// By units the text is "Two" 0 to 2, the hard break 3, "lines" 4 to 8, the paragraph end 9, "Bare"
// 10 to 13, its end 14 and "body" from 15. So 2 lies in the heading with an anchor, 11 in the one
// without and 16 in the paragraph.
TEST(HeadingLinks, HeadingsWithAnchorsGiveLinksAndMenuItems)
{
    Block unanchored = textBlock(BlockKind::heading(2), {run("Bare")});
    Block broken = textBlock(BlockKind::heading(1), {run("Two"), Inline::hardBreak(), run("lines")});
    broken.anchorID = fixedID(5);
    EditorFixture f;
    TovraTextView &v = f.make({broken, unanchored, para("body")});
    // This heading has an anchor, but the address needs the note's id too; the same heading gives
    // a link once the id is set.
    EXPECT_FALSE(HeadingLinks::headingLink(v, 0)) << "a note without an id";
    v.setNoteID(fixedID(1));
    const auto link = HeadingLinks::headingLink(v, 2);
    ASSERT_TRUE(link);
    EXPECT_EQ(link->text, "Two lines");
    EXPECT_EQ(link->link.href(), noteHref(1, fixedID(5)));
    EXPECT_FALSE(HeadingLinks::headingLink(v, 11)) << "no anchor";
    EXPECT_FALSE(HeadingLinks::headingLink(v, 16)) << "not a heading";

    // A heading without an anchor cannot be linked. Run all the same, the command beeps, and
    // validate reports it as disabled to the menu.
    v.selection().setSelectedRange({11, 0});
    EditorCommands::run(v, EditorCommand::tovraCopyLinkToHeading);
    EXPECT_EQ(f.host.beeps, 1);
    EXPECT_FALSE(EditorCommands::validate(v, EditorCommand::tovraCopyLinkToHeading, CommandSender::menuItem()).enabled);

    QObject parent;
    f.host.lineLength = 100;
    EXPECT_TRUE(HeadingLinks::headingMenuItems(v, QPointF(12, 0), &parent).isEmpty());
    QList<QAction *> items = HeadingLinks::headingMenuItems(v, QPointF(1, 0), &parent);
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(items[0]->text(), "Copy Link to Heading");
    EXPECT_EQ(items[1]->text(), "Collapse Section");
    EXPECT_TRUE(items[2]->isSeparator());
    items[1]->trigger();
    EXPECT_TRUE(v.structure().block(0)->collapsed());
    // The items are made anew, since their wording follows the section's state at the moment they
    // are built.
    EXPECT_EQ(HeadingLinks::headingMenuItems(v, QPointF(1, 0), &parent)[1]->text(), "Expand Section");
}

// The second round gives no text for the link, and the address then serves as its own label.
TEST(HeadingLinks, WriteLinkGivesTheFragmentHTMLAndTheAddress)
{
    for (const auto &[text, label] : {std::pair{QStringLiteral("Plans"), QStringLiteral("Plans")},
                                      std::pair{QString(), noteHref(1)}}) {
        QMimeData data;
        // Text that is already in the data must be replaced by the address.
        data.setText(QStringLiteral("old"));
        Clipboard::writeLink(text, noteHref(1), data);
        EXPECT_EQ(data.text(), noteHref(1)) << "the plain text is always the address";
        const auto fragment = Clipboard::decode(data.data(Clipboard::fragmentType()));
        ASSERT_TRUE(fragment);
        ASSERT_EQ(fragment->blocks.size(), 1u);
        EXPECT_EQ(fragment->blocks[0].inlines, std::vector<Inline>{run(label, {}, noteHref(1))});
        EXPECT_TRUE(data.html().contains(noteHref(1)));
        EXPECT_FALSE(data.hasFormat(QStringLiteral("text/rtf")));
    }
}

// An address pasted on its own becomes a link labelled by what it points to. The label of another
// note comes from the linker, that of a heading in this note from the note's own text. Where
// neither has a name to give, a fixed wording stands in and the link is kept.
TEST(HeadingLinks, APastedNoteLinkBecomesItsTitle)
{
    struct Case {
        const char *name;
        QString pasted;
        std::map<QString, QString> titles;
        QString after;
        bool html = false;
    };
    const QString other = noteHref(2);
    const QString mine = noteHref(1, fixedID(5));
    const QString missing = noteHref(1, fixedID(6));
    const std::vector<Case> cases{
        {"blanks and a line break around a link to another note", "  " + other + " \n", {{fixedID(2), "Plans"}},
         "h1: Goals | p: x<" + other + ">Plans"},
        {"a heading of this note", mine, {}, "h1: Goals | p: x<" + mine + ">Goals"},
        {"no heading with the anchor", missing, {}, "h1: Goals | p: x<" + missing + ">Untitled heading"},
        {"an unknown note", other, {}, "h1: Goals | p: x<" + other + ">Linked note"},
        {"a title of spaces and tabs", other, {{fixedID(2), " \t "}}, "h1: Goals | p: x<" + other + ">Linked note"},
        {"not a note link", QStringLiteral("tovranotes://note/nope"), {},
         "h1: Goals | p: xtovranotes://note/nope"},
        {"HTML offered too: the ordinary paste", other, {{fixedID(2), "Plans"}}, "h1: Goals | p: x<" + other + ">" + other, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EditorFixture f;
        FakeNoteLinking linking;
        linking.titles = c.titles;
        Block goals = heading(1, QStringLiteral("Goals"), fixedID(5));
        // "Goals" is units 0 to 4, its paragraph end 5 and "x" 6, so the caret at 7 stands right
        // behind the "x".
        TovraTextView &v = f.make({goals, para("x")}, {7, 0});
        v.setNoteID(fixedID(1));
        v.setNoteLinking(&linking);
        QMimeData data;
        data.setText(c.pasted);
        if (c.html)
            data.setHtml(QStringLiteral("<a href=\"%1\">%1</a>").arg(c.pasted));
        TextViewClipboard::readSelection(v, data);
        EXPECT_EQ(f.dump(), c.after);
    }

    // Here the step is called directly: false says that it took nothing, which leaves the address
    // to the ordinary paste.
    EditorFixture f;
    TovraTextView &v = f.make({textBlock(BlockKind::codeBlock(), {run("x")})}, {1, 0});
    QMimeData data;
    data.setText(other);
    EXPECT_FALSE(HeadingLinks::pasteNoteLinkText(v, data)) << "in code the address pastes as text";
}

// Ctrl+V of a note's address that comes with RTF (either RTF type) is the ordinary paste,
// as with HTML: the richer copy came from somewhere that had more to say than the link.
TEST(HeadingLinks, AnAddressPastedWithRTFOfEitherTypeIsTheOrdinaryPaste)
{
    const QString other = noteHref(2);
    // The round that names no RTF type is the comparison: the same address as plain text alone
    // becomes the title. With either RTF type it stays an address without a link.
    for (const char *rtfType : {"", "text/rtf", "application/rtf"}) {
        SCOPED_TRACE(rtfType);
        auto *data = new QMimeData;
        data->setText(other);
        if (*rtfType)
            data->setData(QLatin1String(rtfType), "{\\rtf1\\ansi " + other.toUtf8() + "\\par}");
        // The clipboard takes ownership of the data, so it is made with new and must not be
        // deleted here.
        QGuiApplication::clipboard()->setMimeData(data);
        CanvasFixture f;
        FakeNoteLinking linking;
        linking.titles = {{fixedID(2), QStringLiteral("Plans")}};
        f.make({para("x")});
        f.view->setNoteID(fixedID(1));
        f.view->setNoteLinking(&linking);
        f.view->selection().setSelectedRange(TextRange(1, 0));
        f.shortcut(QKeySequence::Paste);
        EXPECT_EQ(f.dump(), *rtfType ? "p: x" + other : "p: x<" + other + ">Plans");
    }
    // The application's clipboard outlives the test; without this the address would still be there
    // for the next one.
    QGuiApplication::clipboard()->clear();
}

// Ctrl+V of a link to a heading of this note labels it with the heading as the outline lists it:
// blanks typed around the heading's text stay out of the label, a hard break becomes a blank.
TEST(HeadingLinks, APastedHeadingLinkTakesTheOutlinesText)
{
    const QString mine = noteHref(1, fixedID(5));
    const std::pair<QString, QString> headings[] = {
        {QStringLiteral("Goals "), QStringLiteral("Goals")},
        {QStringLiteral("\t Goals\u2028for May  "), QStringLiteral("Goals for May")},
    };
    for (const auto &[typed, label] : headings) {
        SCOPED_TRACE(typed.toStdString());
        auto *data = new QMimeData;
        data->setText(mine);
        QGuiApplication::clipboard()->setMimeData(data);
        CanvasFixture f;
        f.make({heading(1, typed, fixedID(5)), para("x")});
        // No linker is set, as the label of a heading in this very note needs only the note's own
        // id and text.
        f.view->setNoteID(fixedID(1));
        // The heading's length, plus one for its paragraph end and one for the "x". For "Goals "
        // that is 6 + 2 = 8.
        f.view->selection().setSelectedRange(TextRange(typed.size() + 2, 0));
        f.shortcut(QKeySequence::Paste);
        EXPECT_TRUE(f.dump().endsWith(" | p: x<" + mine + ">" + label)) << f.dump().toStdString();
    }
    QGuiApplication::clipboard()->clear();
}

TEST(NoteLinks, Screens)
{
    PickerWatch watch;
    // Set for the whole application, so the saved pictures do not depend on the machine's default
    // font.
    QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), 10));
    FakeNoteLinking linking;
    NoteEditorView editor({para("Meeting notes, see [[")}, editorStyle());
    editor.resize(640, 400);
    editor.textView().setNoteLinking(&linking);
    editor.show();
    QCoreApplication::processEvents();
    // "Meeting notes, see " is 19 units and the brackets bring it to 21, so the caret stands right
    // behind them. They are in the text from the start, hence the direct call of the trigger in
    // place of typing.
    editor.textView().selection().setSelectedRange({21, 0});
    NoteLinkEditing::noteLinkTriggerTyped(editor.textView());
    auto pickers = PickerWatch::open();
    ASSERT_EQ(pickers.size(), 1u);
    ASSERT_EQ(linking.searches.size(), 1u);
    linking.answer(0, {candidate(1, "Project plans", "Work"), candidate(2, "Planets of the solar system", "School"),
                       candidate(3, "", "Inbox")});
    // All three notes get a row, the one without a title included.
    ASSERT_EQ(pickers.front()->list()->count(), 3);
    EXPECT_TRUE(saveScreen(*pickers.front(), QStringLiteral("note-link-picker.png")));
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
    QApplication::sendEvent(pickers.front()->field(), &down);
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(pickers.front()->field(), &enter);
    QCoreApplication::processEvents();
    EXPECT_EQ(dumpText(editor.textView().textStorage().text()),
              "p: Meeting notes, see <" + noteHref(2) + ">Planets of the solar system");

    CanvasFixture f;
    Block goals = heading(1, QStringLiteral("Goals for the spring"), fixedID(5));
    EditorCanvas &canvas = f.make({goals, para("Plant the beans early.")}, QSize(520, 240));
    f.view->setNoteID(fixedID(1));
    // The caller owns the returned menu; the unique_ptr deletes it also when an assert leaves the
    // test early.
    std::unique_ptr<QMenu> menu(canvas.contextMenu(QPoint(40, 20)));
    ASSERT_TRUE(menu);
    ASSERT_GE(menu->actions().size(), 2);
    EXPECT_EQ(menu->actions()[0]->text(), "Copy Link to Heading");
    // popup returns at once, where exec would wait for a choice and not get to the picture.
    menu->popup(QPoint(0, 0));
    QCoreApplication::processEvents();
    EXPECT_TRUE(saveScreen(*menu, QStringLiteral("heading-menu.png")));
    menu->close();
}

} // namespace
} // namespace tovra::testing
