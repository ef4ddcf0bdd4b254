// Pasted to-do lists: recognising the markers and runs, and the offer to turn them into task
// rows or checklist items.
#include "CanvasFixture.h"
#include "PopoverKeys.h"

#include "TovraPastedTodos/PastedTodos.h"
#include "TovraEditor/PastedTodoEditing.h"
#include "TovraEditor/TovraTextViewClipboard.h"

#include "../TovraTextTests/FakeClipboard.h"

#include <QtCore/QMimeData>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>

namespace tovra::testing {
namespace {

// Each string becomes one top-level paragraph, so an index into the list is also the block index
// an item carries. An empty string gives a blank paragraph.
std::vector<Block> lines(const QStringList &texts)
{
    std::vector<Block> blocks;
    for (const QString &t : texts)
        blocks.push_back(para(t));
    return blocks;
}

TEST(PastedTodos, Markers)
{
    // An empty marker means the line is not a to-do. Otherwise it holds the text after the marker,
    // whether it is ticked, and how many characters stand before the text, leading space included:
    // "- [ ] a" gives 6.
    struct Case {
        const char *line;
        std::optional<PastedTodos::Marker> marker;
    };
    using M = PastedTodos::Marker;
    // Brackets need a space and some text after them, while a tick sign may touch its text, as in
    // the case with length 1. A list number may have nine digits but not ten. The crosses U+2717
    // and U+2718 count as open, not done, and a variation selector after a sign adds one to the
    // length.
    const std::vector<Case> cases{
        {"[ ] a", M{"a", false, 4}},
        {"[x] b", M{"b", true, 4}},
        {"[X] b", M{"b", true, 4}},
        {"[-] a", std::nullopt},
        {"- [ ] a", M{"a", false, 6}},
        {"* [x] a", M{"a", true, 6}},
        {"+ [ ] a", M{"a", false, 6}},
        {"\u2022 [ ] a", M{"a", false, 6}},
        {"-[ ] a", std::nullopt},
        {"- a", std::nullopt},
        {"1. a", std::nullopt},
        {"1. [ ] a", M{"a", false, 7}},
        {"123456789) [ ] a", M{"a", false, 15}},
        {"1234567890. [ ] a", std::nullopt},
        {"- \u2611 paid", M{"paid", true, 4}},
        {"\u2713text", M{"text", true, 1}},
        {"[ ]text", std::nullopt},
        {"[ ]", std::nullopt},
        {"\u2610", std::nullopt},
        {"\u2714\uFE0F done", M{"done", true, 3}},
        {"\u2717 a", M{"a", false, 2}},
        {"\u2718 a", M{"a", false, 2}},
        {"\t\u00A0\u3000[ ]  a", M{"a", false, 8}},
        {"   ", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        // The length counts QString's UTF-16 units, not the bytes of the literal: the bullet is
        // three bytes in UTF-8 but counts as one, so its case gives 6 as "- [ ] a" does.
        EXPECT_EQ(PastedTodos::marker(QString::fromUtf8(c.line)), c.marker);
    }
}

TEST(PastedTodos, RunsAndLimits)
{
    using PastedTodos::detect;
    using PastedTodos::Source;
    // Returns -1 when detect gives no result at all, which keeps that apart from an empty list of
    // items.
    const auto count = [](const std::vector<Block> &blocks, Source source = Source::external) {
        const auto items = detect(blocks, source);
        return items ? int(items->size()) : -1;
    };
    EXPECT_EQ(count(lines({"[ ] a"})), -1) << "one line";
    // The plain line leaves two runs of one item each, and a run needs at least two.
    EXPECT_EQ(count(lines({"[ ] a", "text", "[ ] b"})), -1) << "broken by text";
    EXPECT_EQ(count(lines({"[ ] a", "", "[ ] b", "tail"})), 2) << "a blank paragraph keeps the run";
    EXPECT_EQ(count({para("[ ] a"), heading(1, QStringLiteral("H"), fixedID(1)), para("[ ] b")}), -1);
    // The same two lines are accepted from an external source in other cases, so it is the source
    // alone that refuses them here.
    EXPECT_EQ(count(lines({"[ ] a", "[ ] b"}), Source::internalFragment), -1);
    QStringList many;
    for (int i = 0; i < 200; ++i)
        many << QStringLiteral("[ ] item %1").arg(i);
    EXPECT_EQ(count(lines(many)), 200);
    // The limit of 200 is inclusive. Item 201 makes detect refuse the whole paste; it does not
    // return the first 200.
    many << QStringLiteral("[ ] one more");
    EXPECT_EQ(count(lines(many)), -1);

    const ListLevel tasks = level(ListKind::task(), "T1");
    // Being a task list item is enough without a typed marker: "milk" takes its tick from the list
    // and has length 0. "eggs" is unticked in the list but its typed [x] wins, and length 4 covers
    // the marker. The empty continuation adds no item and does not end the run.
    const auto items = detect({para("milk", ListContext{{tasks}, false, true}), para("[x] eggs", ListContext{{tasks}, false, false}),
                               para("", ListContext{{tasks}, true, false})},
                              Source::external);
    ASSERT_TRUE(items);
    EXPECT_EQ(*items, (std::vector<PastedTodos::Item>{{0, "milk", true, true, 0}, {1, "eggs", true, true, 4}}));
    EXPECT_EQ(count({para("[ ] a"), para("note", ListContext{{tasks}, true, false}), para("[ ] b")}), -1)
        << "a continuation with text breaks the run";

    EXPECT_EQ(PastedTodos::offerTitle(1), "1 line looks like a to-do");
    EXPECT_EQ(PastedTodos::offerTitle(2), "2 lines look like a to-do list");
    // A missing or unknown stored value falls back to asking, so a setting that cannot be read
    // never converts text without a question.
    for (const auto &[stored, choice] :
         {std::pair{std::optional<QString>(), PastedTodoChoice::ask}, std::pair{std::optional<QString>("ask"), PastedTodoChoice::ask},
          std::pair{std::optional<QString>("bogus"), PastedTodoChoice::ask},
          std::pair{std::optional<QString>("makeTasks"), PastedTodoChoice::makeTasks},
          std::pair{std::optional<QString>("keepAsText"), PastedTodoChoice::keepAsText}})
        EXPECT_EQ(PastedTodoChoices::fromStored(stored), choice);
}

// Records the task commands a conversion issues.
class TaskRecorder : public TaskProvider {
public:
    std::optional<TaskRecord> task(const QString &) const override { return std::nullopt; }
    // Keeps a copy of the command and carries nothing out, so a test can look at the payload after
    // the paste has finished.
    void perform(const TaskCommand &command, TaskTextView *) override { performed.push_back(command); }
    bool isDetached(const TaskBlock &) const override { return false; }
    void taskBlocksRemoved(const std::vector<TaskBlock> &, TaskTextView *) override {}
    void showTaskDetails(const QString &, QWidget *, TaskTextView *) override {}
    void chooseNoteForTask(const QString &, QWidget *, TaskTextView *) override {}
    void revealTask(const QString &) override {}
    TaskIndicators indicators(const QString &) const override { return {}; }
    void createFollowUp(const QString &, QWidget *, TaskTextView *) override {}
    QString timeZoneIdentifier() const override { return QStringLiteral("UTC"); }
    std::vector<TaskCommand> performed;
};

const QString groceries = QStringLiteral("[ ] milk\n[ ] eggs\n[x] bread");

// The data holds plain text only, without the editor's own fragment type, so the paste counts as
// coming from another program. It goes to the view directly and leaves the system clipboard alone.
void pastePlain(TovraTextView &v, const QString &text)
{
    QMimeData data;
    data.setText(text);
    TextViewClipboard::readSelection(v, data);
}

struct OfferFixture : EditorFixture {
    std::vector<PastedTodoOffer> offers;
    // Puts a recorder in place of the popup. The callback captures this, so the fixture must stay
    // in place for as long as its view can make offers. Without a choice the stored setting is
    // absent, which means ask.
    TovraTextView &start(std::vector<Block> blocks, std::optional<QString> choice = std::nullopt)
    {
        delegate.pastedTodoChoice = std::move(choice);
        TovraTextView &v = make(blocks);
        v.pastedTodos().presentOffer = [this](const PastedTodoOffer &o) { offers.push_back(o); };
        return v;
    }
};

TEST(PastedTodoOffer, AskOffersAndTheAnswerConverts)
{
    OfferFixture f;
    TovraTextView &v = f.start({para("")});
    pastePlain(v, groceries);
    ASSERT_EQ(f.offers.size(), 1u);
    EXPECT_EQ(f.offers[0].items.size(), 3u);
    EXPECT_FALSE(f.offers[0].canMakeTasks) << "no task provider";
    EXPECT_TRUE(f.offers[0].canMakeChecklist);
    EXPECT_EQ(f.offers[0].title(), "3 lines look like a to-do list");
    f.settle();
    // This is the state that undoing the checklist has to bring back: the pasted lines, not the
    // empty note, because the conversion is an undo step of its own.
    const QString pasted = f.dump();
    v.pastedTodos().choose(PastedTodoAction::checklist);
    EXPECT_EQ(f.dump(), "p t1: milk | p t1: eggs | p t1x: bread") << "no empty paragraph at the note's end";
    EXPECT_EQ(f.undoName(), "Make Checklist");
    f.expectUndoRoundTrip(pasted, "p t1: milk | p t1: eggs | p t1x: bread");

    // Any edit withdraws the offer; an answer after the text changed is ignored.
    OfferFixture g;
    TovraTextView &w = g.start({para("")});
    pastePlain(w, groceries);
    ASSERT_TRUE(w.pastedTodos().hasOffer());
    w.insertText(QStringLiteral("!"));
    EXPECT_FALSE(w.pastedTodos().hasOffer());
    pastePlain(w, groceries);
    ASSERT_TRUE(w.pastedTodos().hasOffer());
    // The text ends with a paragraph terminator, so length() - 2 is the last letter of the final
    // line.
    const qsizetype inside = w.length() - 2;
    const AttributeSet kept = w.textStorage().text().attributes(inside, nullptr);
    // Writes one character over another straight in the storage, past insertText. The length and
    // the attributes stay the same, so choose can only refuse by noticing that the text itself
    // differs.
    w.textStorage().replaceCharacters(TextRange(inside, 1), QStringLiteral("D"), kept);
    const QString changed = g.dump();
    w.pastedTodos().choose(PastedTodoAction::checklist);
    EXPECT_EQ(g.dump(), changed);
}

TEST(PastedTodoOffer, NoOfferForOneBlockOurFragmentKeepAsTextOrReadOnly)
{
    {
        OfferFixture f;
        TovraTextView &v = f.start({para("")}, QStringLiteral("keepAsText"));
        pastePlain(v, groceries);
        EXPECT_TRUE(f.offers.empty());
        EXPECT_EQ(f.dump(), "p: [ ] milk | p: [ ] eggs | p: [x] bread");
    }
    {
        OfferFixture f;
        TovraTextView &v = f.start({para("")});
        pastePlain(v, QStringLiteral("[ ] milk"));
        EXPECT_TRUE(f.offers.empty()) << "one block";
        QMimeData data;
        // The fragment holds two marked lines, which would be enough for an offer as plain text,
        // so only its type can be what prevents one.
        data.setData(Clipboard::fragmentType(), *Clipboard::encode(Clipboard::Fragment(lines({"[ ] a", "[ ] b"}), true)));
        TextViewClipboard::readSelection(v, data);
        EXPECT_TRUE(f.offers.empty()) << "our own fragment";
    }
    {
        OfferFixture f;
        TovraTextView &v = f.start(lines({"[ ] a", "[ ] b"}));
        v.setEditable(false);
        // Called directly because the check belongs to afterPaste itself. The same call on an
        // editable view does make an offer, as the container cases show.
        v.pastedTodos().afterPaste(TextRange(0, v.length()));
        EXPECT_TRUE(f.offers.empty()) << "read only";
    }
}

// Under makeTasks the conversion runs inside the paste, so the note ID and the provider must both
// be set before the text is pasted.
TEST(PastedTodoOffer, MakeTasksAtOnceIsOneUndoWithThePaste)
{
    OfferFixture f;
    TaskRecorder tasks;
    TovraTextView &v = f.start({para("")}, QStringLiteral("makeTasks"));
    v.setNoteID(fixedID(9));
    v.taskView().setTaskProvider(&tasks);
    pastePlain(v, QStringLiteral("[ ] milk\n[x] eggs"));
    EXPECT_TRUE(f.offers.empty());
    // A task row holds no title in the text and is dumped as \\O. The titles are checked in the
    // command instead.
    EXPECT_EQ(f.dump(), "task: \\O | task: \\O") << "task rows keep their line ends";
    // Both rows go out in a single CreateMany command, not one command for each line.
    ASSERT_EQ(tasks.performed.size(), 1u);
    const auto *created = std::get_if<TaskCommand::CreateMany>(&tasks.performed[0].payload);
    ASSERT_TRUE(created);
    ASSERT_EQ(created->records.size(), 2u);
    EXPECT_EQ(created->records[0].title, "milk");
    EXPECT_EQ(created->records[0].status, TaskStatus::open);
    EXPECT_EQ(created->records[1].status, TaskStatus::completed);
    EXPECT_EQ(created->records[1].noteID, fixedID(9));
    // Positions count from zero in the order of the pasted lines, so the second record has 1.
    EXPECT_EQ(created->records[1].position, 1);
    f.settle();
    // The conversion keeps the name of the paste and adds no step of its own, which is why the
    // single undo below goes back to the empty paragraph.
    EXPECT_EQ(f.undoName(), "Paste");
    v.undo();
    f.settle();
    EXPECT_EQ(f.dump(), "p: ") << "one undo removes the paste and the rows";

    OfferFixture g;
    TovraTextView &w = g.start({para("")}, QStringLiteral("makeTasks"));
    pastePlain(w, QStringLiteral("[ ] milk\n[x] eggs"));
    EXPECT_EQ(g.dump(), "p: [ ] milk | p: [x] eggs") << "without a task provider the paste stays text";
    EXPECT_TRUE(g.offers.empty());
}

// Paste and Match Style, from the text's context menu, takes another program's to-do lines as
// Paste does: it offers to make them a checklist or tasks, and under makeTasks the rows come in
// with the paste as one step of its name.
TEST(PastedTodoOffer, PasteAndMatchStyleOffersAsPasteDoes)
{
    ScopedFakeClipboard clipboard;
    clipboard.board.otherProgramCopies(groceries);
    // Looks the item up by its command's object name, so the visible wording does not matter. It
    // returns false when the menu lacks the item, which the callers assert on, and the menu is
    // deleted on return.
    const auto pasteMatchingStyle = [](CanvasFixture &f) {
        std::unique_ptr<QMenu> menu(f.canvas->contextMenu(f.pointAt(0)));
        for (QAction *a : menu->actions())
            if (a->objectName() == selectorName(EditorCommand::pasteAsPlainText)) {
                a->trigger();
                return true;
            }
        return false;
    };
    {
        CanvasFixture f;
        f.make({para("")});
        std::vector<PastedTodoOffer> offers;
        f.view->pastedTodos().presentOffer = [&](const PastedTodoOffer &o) { offers.push_back(o); };
        ASSERT_TRUE(pasteMatchingStyle(f));
        // While the offer waits for an answer the pasted text keeps its typed markers; only choose
        // changes it.
        EXPECT_EQ(f.dump(), "p: [ ] milk | p: [ ] eggs | p: [x] bread");
        ASSERT_EQ(offers.size(), 1u);
        EXPECT_EQ(offers[0].items.size(), 3u);
        EXPECT_EQ(f.view->undoManager().undoActionName(), "Paste and Match Style");
        f.view->pastedTodos().choose(PastedTodoAction::checklist);
        EXPECT_EQ(f.dump(), "p t1: milk | p t1: eggs | p t1x: bread");
    }
    {
        CanvasFixture f;
        f.delegate.pastedTodoChoice = QStringLiteral("makeTasks");
        f.make({para("")});
        TaskRecorder tasks;
        f.view->setNoteID(fixedID(9));
        f.view->taskView().setTaskProvider(&tasks);
        ASSERT_TRUE(pasteMatchingStyle(f));
        EXPECT_EQ(f.dump(), "task: \\O | task: \\O | task: \\O");
        ASSERT_EQ(tasks.performed.size(), 1u);
        f.settle();
        EXPECT_EQ(f.view->undoManager().undoActionName(), "Paste and Match Style");
        f.view->undo();
        f.settle();
        EXPECT_EQ(f.dump(), "p: ") << "one undo removes the paste and the rows";
        // The recorder is declared after the fixture and so is destroyed before it. Clearing the
        // provider keeps the view from holding a pointer to it while the fixture is torn down.
        f.view->taskView().setTaskProvider(nullptr);
    }
}

TEST(PastedTodoOffer, ChecklistRunsAndContainers)
{
    const ListLevel callout = level(ListKind::callout(CalloutTone::info), "C1");
    const ListLevel tasks = level(ListKind::task(), "T0");
    struct Case {
        const char *name;
        std::vector<Block> blocks;
        QString after;
    };
    // One offer covers all runs in the range. In the first case "text" splits the lines into a, b
    // and c, d, and the blank paragraph keeps c and d in one run although they end up as lists t2
    // and t3. Spaces around the text are trimmed and the asterisks stay literal. In the last case
    // "keep" counts towards the two items a run needs, yet stays in its own list t1.
    const std::vector<Case> cases{
        // Lists around an empty top-level paragraph are two lists in the note's canonical form.
        {"text starts a new list", lines({"[ ] a", "- [ ]  **b**  ", "text", "[ ] c", "", "\u2610 d"}),
         "p t1: a | p t1: **b** | p: text | p t2: c | p:  | p t3: d"},
        {"the container stays", {para("[ ] a", ListContext{{callout}, false, false}), para("[x] b", ListContext{{callout}, false, false})},
         "p c1t2: a | p c1t2x: b"},
        {"items already in a checklist without a marker stay",
         {para("keep", ListContext{{tasks}, false, false}), para("[ ] new")}, "p t1: keep | p t2: new"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        OfferFixture f;
        TovraTextView &v = f.start(c.blocks);
        // The blocks are built in place and passed on as if just pasted, since plain text could
        // not carry the callout or the existing checklist.
        v.pastedTodos().afterPaste(TextRange(0, v.length()));
        ASSERT_EQ(f.offers.size(), 1u);
        v.pastedTodos().choose(PastedTodoAction::checklist);
        EXPECT_EQ(f.dump(), c.after);
        expectBlocksOnEveryCharacter(v.textStorage().text());
    }
}

// The offer keeps the text typing: a key typed as it shows goes on in the text and closes it,
// Escape closes it and changes nothing, and a button Tab has reached answers Return and Space.
TEST(PastedTodoOffer, KeysTypedWhileItShows)
{
    struct Case {
        const char *name;
        std::vector<Qt::Key> keys;
        QString after;
    };
    const QString pasted = "p: Shopping | p: [ ] milk | p: [ ] eggs | p: [x] bread";
    const std::vector<Case> cases = {
        {"Escape", {Qt::Key_Escape}, pasted},
        {"a letter goes on in the text", {Qt::Key_Z}, "p: Shopping | p: [ ] milk | p: [ ] eggs | p: [x] breadz"},
        {"Space goes on in the text", {Qt::Key_Space}, "p: Shopping | p: [ ] milk | p: [ ] eggs | p: [x] bread "},
        {"Return goes on in the text", {Qt::Key_Return}, pasted + " | p: "},
        {"Tab then Return presses Checklist", {Qt::Key_Tab, Qt::Key_Return},
         "p: Shopping | p t1: milk | p t1: eggs | p t1x: bread"},
        {"Tab then Space presses Checklist", {Qt::Key_Tab, Qt::Key_Space},
         "p: Shopping | p t1: milk | p t1: eggs | p t1x: bread"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CanvasFixture f;
        f.delegate.pastedTodoChoice = QStringLiteral("ask");
        f.make({para("Shopping")}, QSize(560, 260));
        // "Shopping" has eight characters, so the caret stands at its end. The newline that opens
        // the pasted text then puts the first item in a paragraph of its own.
        f.view->selection().setSelectedRange({8, 0});
        pastePlain(*f.view, QStringLiteral("\n[ ] milk\n[ ] eggs\n[x] bread"));
        f.settle();
        // Closing may delete the popup, so it is held by a QPointer, which turns null in that
        // case. The check after the keys accepts a deleted popup as well as a hidden one.
        QPointer<PastedTodoOfferPopup> popup = f.view->pastedTodos().popup();
        ASSERT_TRUE(popup);
        expectAccessibleDialog(popup, "3 lines look like a to-do list");
        // The keys go to the popup, yet letters, Space and Return must land in the text after
        // "bread". Only once Tab has moved to a button do Return and Space press it. Without a
        // task provider that first button is Checklist.
        for (Qt::Key key : c.keys)
            typeInPopover(popup, key);
        f.settle();
        EXPECT_EQ(f.dump(), c.after);
        EXPECT_TRUE(!popup || !popup->isVisible()) << "the offer closed";
        EXPECT_FALSE(f.view->pastedTodos().hasOffer());
    }
}

TEST(PastedTodoOffer, Screen)
{
    CanvasFixture f;
    f.delegate.pastedTodoChoice = QStringLiteral("ask");
    EditorCanvas &canvas = f.make({para("Shopping")}, QSize(560, 260));
    f.view->selection().setSelectedRange({8, 0});
    pastePlain(*f.view, QStringLiteral("\n[ ] milk\n[ ] eggs\n[x] bread"));
    f.settle();
    PastedTodoOfferPopup *popup = f.view->pastedTodos().popup();
    ASSERT_TRUE(popup);
    EXPECT_EQ(popup->findChild<QLabel *>(QStringLiteral("pastedTodos.title"))->text(), "3 lines look like a to-do list");
    // Without a task provider the button is not created at all, so a search by object name finds
    // nothing.
    EXPECT_FALSE(popup->findChild<QPushButton *>(QStringLiteral("pastedTodos.makeTasks")));
    // The picture has to be taken before the click, because answering closes the offer.
    EXPECT_TRUE(saveScreen(*popup, QStringLiteral("pasted-todo-offer.png")));
    popup->findChild<QPushButton *>(QStringLiteral("pastedTodos.checklist"))->click();
    f.settle();
    EXPECT_EQ(f.dump(), "p: Shopping | p t1: milk | p t1: eggs | p t1x: bread");
    EXPECT_FALSE(f.view->pastedTodos().hasOffer());
    (void)canvas;
}

} // namespace
} // namespace tovra::testing
