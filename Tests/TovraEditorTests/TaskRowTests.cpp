// Task rows in a note: the state a row shows and its detail text, drafts typed with "/task"
// and the insert action, title commits, the paste rules, removed-block reports, undo pairs of
// task commands, the row menu and the checklist conversions, through a provider that applies
// commands in memory and records them; the screens of rows and of the menu.
#include "CanvasFixture.h"
#include "TableFixture.h"
#include "../Support/EventWait.h"

#include "TovraEditor/EditorCommands.h"
#include "TovraEditor/ResourceRendering.h"
#include "TovraEditor/TaskAttachment.h"
#include "TovraEditor/TaskEditing.h"
#include "TovraEditor/TaskRowView.h"
#include "TovraTasks/TaskDateText.h"

#include <QtCore/QRegularExpression>
#include <QtCore/QScopeGuard>
#include <QtCore/QTimer>
#include <QtGui/QAccessible>
#include <QtTest/QTest>
#include <QtWidgets/QMenu>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QToolButton>

#include <set>

namespace tovra::testing {
namespace {

// The id the fixtures give the view and that add() gives a record by default. A row counts as the
// task itself only when the record's note and its block id both match, so tests that want a
// reference change one of the two.
const QString rowNote = QStringLiteral("note");

// Applies the commands the editor sends to records in memory, and records them.
class MemoryTasks : public TaskProvider {
public:
    // A map keeps its elements in place, so the references add() hands out stay valid while more
    // tasks are added, and they show what perform() later writes into the same record.
    std::map<QString, TaskRecord> records;
    // In order of arrival, with the commands sent by undo and redo among them. Tests compare its
    // size before and after a step to show that nothing, or exactly one command, was sent.
    std::vector<TaskCommand> performed;
    // One inner list for each report, so a test can tell one report of two blocks from two reports
    // of one.
    std::vector<std::vector<TaskBlock>> removed;
    QSet<QString> detached;
    std::vector<QString> revealed, details;
    std::map<QString, TaskIndicators> signs;

    std::optional<TaskRecord> task(const QString &id) const override
    {
        // Gives a copy, or nothing for an id without a record. That empty answer is what makes a
        // row a draft or an unavailable one, depending on the view's draft ids.
        const auto it = records.find(id);
        return it == records.end() ? std::nullopt : std::optional<TaskRecord>(it->second);
    }
    void perform(const TaskCommand &command, TaskTextView *) override
    {
        // Recorded before it is applied, and whatever its kind: ConvertToChecklist, for one,
        // matches no branch below and changes no record, yet last() still finds it.
        performed.push_back(command);
        std::visit(
            [this](const auto &c) {
                using T = std::decay_t<decltype(c)>;
                // The place of a new task travels beside the record, not in it: the command's
                // record says position 0 while the command says 1. The stored record takes the
                // command's value, or 0 when there is none.
                if constexpr (std::is_same_v<T, TaskCommand::Create>) {
                    TaskRecord r = c.record;
                    r.position = c.position.value_or(0);
                    records[r.id] = r;
                } else if constexpr (std::is_same_v<T, TaskCommand::CreateMany>) {
                    // Records made in bulk carry their own positions, so they are stored as they
                    // come.
                    for (const TaskRecord &r : c.records)
                        records[r.id] = r;
                } else if constexpr (std::is_same_v<T, TaskCommand::Update>) {
                    // The check matters because operator[] would insert a blank record for an
                    // unknown id, and the task would then seem to exist.
                    if (records.contains(c.id))
                        records[c.id] = c.patch.applied(records[c.id]);
                } else if constexpr (std::is_same_v<T, TaskCommand::Complete>) {
                    records[c.id].status = TaskStatus::completed;
                } else if constexpr (std::is_same_v<T, TaskCommand::Reopen> || std::is_same_v<T, TaskCommand::Uncomplete>) {
                    // Both commands end in the same open state. A test that must tell an undone
                    // completion from a reopened task therefore has to look at the command
                    // recorded, not at the record.
                    records[c.id].status = TaskStatus::open;
                }
            },
            command.payload);
    }
    // Looked up by block id and not by task id, so one row of a task can be detached while another
    // row of the same task is not.
    bool isDetached(const TaskBlock &block) const override { return detached.contains(block.blockID); }
    void taskBlocksRemoved(const std::vector<TaskBlock> &blocks, TaskTextView *) override { removed.push_back(blocks); }
    void showTaskDetails(const QString &id, QWidget *, TaskTextView *) override { details.push_back(id); }
    void chooseNoteForTask(const QString &, QWidget *, TaskTextView *) override {}
    void revealTask(const QString &id) override { revealed.push_back(id); }
    TaskIndicators indicators(const QString &id) const override
    {
        const auto it = signs.find(id);
        return it == signs.end() ? TaskIndicators{} : it->second;
    }
    void createFollowUp(const QString &, QWidget *, TaskTextView *) override {}
    QString timeZoneIdentifier() const override { return QStringLiteral("Europe/Berlin"); }

    // Puts a record in the store without a command, so performed stays empty, and returns the
    // stored record for the caller to set a due date, a flag or a status on. An id already there
    // is overwritten.
    TaskRecord &add(const QString &id, const QString &blockID, const QString &title, const QString &note = rowNote)
    {
        TaskRecord r;
        r.id = id;
        r.blockID = blockID;
        r.noteID = note;
        r.title = title;
        return records[id] = r;
    }
    // Null both when nothing was sent and when the latest command is of another kind, so one check
    // covers both. The pointer leads into performed and is good only until the next command is
    // added, which may move the elements.
    template <typename T>
    const T *last() const
    {
        return performed.empty() ? nullptr : std::get_if<T>(&performed.back().payload);
    }
};

// The first id names the task, the second this row. Two rows may name one task, as t1 with b1 and
// b2 do, and the record's own block id then decides which of them is the task and which is a
// reference.
Block taskRowBlock(const char *task, const char *block, std::optional<ListContext> list = std::nullopt)
{
    return atom(BlockKind::taskRef({QString::fromLatin1(task), QString::fromLatin1(block)}), std::move(list));
}

Block checklistLine(const QString &text, const char *listID, bool checked = false, bool continuation = false)
{
    // The list context has to be there before the two flags are set, since both are written
    // through b.list.
    Block b = para(text, at({level(ListKind::task(), listID)}));
    b.list->checked = checked;
    b.list->continuation = continuation;
    return b;
}

// A text view whose task paragraphs carry their attachments, with a provider and a note id.
struct TaskFixture {
    // Declared first and so destroyed last: the view in it outlives the provider and the
    // rendering, which the destructor needs in order to take them out of the view.
    EditorFixture f;
    MemoryTasks tasks;
    std::unique_ptr<ResourceRendering> rendering;

    // Builds the view, then the attachments, then gives it the note id and the provider. Leaving
    // out the provider or the note id gives the two situations in which a task can't be made: a
    // pasted row turns to plain text, and a typed title stays a draft without a note.
    TovraTextView &make(const std::vector<Block> &blocks, TextRange selection = TextRange(), bool provider = true,
                        bool note = true)
    {
        f.make(blocks, selection);
        rendering = std::make_unique<ResourceRendering>(nullptr, f.view.get());
        f.view->layoutHelpers().resourceRendering = rendering.get();
        rendering->attach(TextRange(0, f.view->length()), f.view->textStorage());
        if (note)
            f.view->setNoteID(rowNote);
        if (provider)
            f.view->taskView().setTaskProvider(&tasks);
        return *f.view;
    }
    // The view holds plain pointers to the provider and the rendering, and both of these members
    // go before the view does. They are cleared here, while everything still lives. The view is
    // tested first because a fixture on which make() was not called has none.
    ~TaskFixture()
    {
        if (f.view) {
            f.view->taskView().setTaskProvider(nullptr);
            f.view->layoutHelpers().resourceRendering = nullptr;
        }
    }
    // The index counts task rows and not blocks: in a note of "a" followed by a task, that task is
    // attachment 0.
    std::shared_ptr<const TaskAttachment> attachment(std::size_t i) const
    {
        return TaskEditing::taskAttachments(*f.view).at(i);
    }
    QString dump() const { return f.dump(); }
};

// Flattens a menu to texts so that a whole menu compares as one string. A separator becomes "-"
// and a submenu is written after its title in brackets, as in "Due [Today, Tomorrow, Next Week]";
// nested menus go through the same function.
QStringList taskMenuTexts(const QMenu *menu)
{
    QStringList out;
    for (QAction *a : menu->actions()) {
        if (a->isSeparator())
            out << QStringLiteral("-");
        else if (a->menu())
            out << a->text() + QStringLiteral(" [") + taskMenuTexts(a->menu()).join(QStringLiteral(", ")) + QLatin1Char(']');
        else
            out << a->text();
    }
    return out;
}

// Searches depth first in the order shown, comparing the whole text, and looks at a submenu's own
// title before what is in it. "Next Week" is thus found inside "Due". Null when no item has the
// title.
QAction *menuItem(QMenu *menu, const QString &title)
{
    for (QAction *a : menu->actions()) {
        if (a->text() == title)
            return a;
        if (a->menu())
            if (QAction *inner = menuItem(a->menu(), title))
                return inner;
    }
    return nullptr;
}

// A shown row for the first task block, for the menu (which needs a row).
struct ShownRow {
    std::unique_ptr<TaskRowView> view;
    // The row is made without a parent, so the unique_ptr is its sole owner. The cast relies on
    // the attachment being a task's, whose widget is a TaskRowView.
    explicit ShownRow(const std::shared_ptr<const TaskAttachment> &attachment)
        : view(static_cast<TaskRowView *>(attachment->createWidget(nullptr)))
    {
    }
};

// A full hour on a given day in the given zone. The date is dereferenced without a check, so
// callers must pass a day that exists.
Instant moment(int year, int month, int day, int hour, const QTimeZone &zone)
{
    return LocalDate::make(year, month, day)->instant(hour, 0, zone);
}

} // namespace

// Three parts that need no screen: which state a block gets from the store, the drafts and the
// note id; the detail text built from a record; and the short date texts around one fixed moment.
TEST(TaskRows, StateDetailTextAndDates)
{
    TaskFixture t;
    TovraTextView &v = t.make({taskRowBlock("t1", "b1")});
    t.tasks.add(QStringLiteral("t1"), QStringLiteral("b1"), QStringLiteral("Home"));
    // t2 is stored with block "other" while its row below has b2, so the block alone makes it a
    // reference. t3 is the opposite case: its block fits and its note doesn't.
    t.tasks.add(QStringLiteral("t2"), QStringLiteral("other"), QStringLiteral("Elsewhere"));
    t.tasks.add(QStringLiteral("t3"), QStringLiteral("b3"), QStringLiteral("Other note"), QStringLiteral("n2"));
    v.draftTaskIDs().insert(QStringLiteral("t1"));
    // No record exists for "d" and none for "gone". Being listed here is all that separates a
    // draft from an unavailable task.
    v.draftTaskIDs().insert(QStringLiteral("d"));
    using K = TaskRowState::Kind;
    const std::pair<TaskBlock, K> cases[] = {
        {{"t1", "b1"}, K::task}, // a known draft id shows the task
        {{"t2", "b2"}, K::reference},
        {{"t3", "b3"}, K::reference}, // block matches, note differs
        {{"d", "bd"}, K::draft},
        {{"gone", "bg"}, K::unavailable},
    };
    for (const auto &[block, kind] : cases)
        EXPECT_EQ(TaskEditing::taskState(v, block).kind, kind) << block.taskID.toStdString();
    // The block id of t3 matches its record, and the note alone made it a reference above. With no
    // note id on the view there is nothing to compare, and the row counts as the task.
    v.setNoteID(std::nullopt);
    EXPECT_EQ(TaskEditing::taskState(v, {"t3", "b3"}).kind, K::task) << "no note id: never a reference by note";

    // Every part, in order, three spaces apart; the date red only while open or waiting.
    const QTimeZone zone("Europe/Berlin");
    const QLocale locale(QLocale::English, QLocale::UnitedStates);
    // A Thursday morning in Berlin, passed in as the present so that words such as "Yesterday" and
    // "Saturday" come out the same on whatever day the test runs.
    const Instant now = moment(2024, 3, 7, 10, zone);
    TaskRecord r;
    r.title = QStringLiteral("All signs");
    r.status = TaskStatus::waiting;
    r.waitingOn = QStringLiteral("Ana");
    r.due = When::date(*LocalDate::make(2024, 3, 6), QStringLiteral("Europe/Berlin"));
    r.flagged = true;
    r.deletedAt = now;
    // The title of the home note is given but empty, which reads "In Untitled". The call further
    // down passes no title at all, and the same reference then reads just "Reference".
    const auto parts = TaskRowView::detailText(r, true, QString(), {true, true}, now, zone, locale);
    EXPECT_EQ(TaskRowView::plainDetailText(parts),
              "In Untitled   Deleted   Waiting: Ana   Yesterday   [bell]   [repeat]   [flag.fill]");
    // Counted from zero in the text above: "In Untitled" is 0, "Deleted" 1, "Waiting: Ana" 2, the
    // date 3, the two signs 4 and 5, and the flag 6.
    EXPECT_EQ(parts.at(3).tone, TaskDetailPart::Tone::red);
    EXPECT_EQ(parts.at(6).tone, TaskDetailPart::Tone::orange);
    // waitingOn is still "Ana" after this, yet the text drops it, because the waiting part depends
    // on the status. The overdue date stays but loses its red, since a finished task is no longer
    // late.
    r.status = TaskStatus::completed;
    r.deletedAt.reset();
    const auto done = TaskRowView::detailText(r, true, std::nullopt, {}, now, zone, locale);
    EXPECT_EQ(TaskRowView::plainDetailText(done), "Reference   Yesterday   [flag.fill]");
    EXPECT_EQ(done.at(1).tone, TaskDetailPart::Tone::secondary);

    const QString berlin = QStringLiteral("Europe/Berlin");
    // Picked at the edges. Two days on is a weekday name, but seven days on would be Thursday
    // again, the same name as today, and is written as a date. Two days back is a date at once,
    // and the year appears only when it isn't the present one.
    const std::pair<When, QString> dates[] = {
        {When::date(*LocalDate::make(2024, 3, 6), berlin), "Yesterday"},
        {When::date(*LocalDate::make(2024, 3, 7), berlin), "Today"},
        {When::date(*LocalDate::make(2024, 3, 8), berlin), "Tomorrow"},
        {When::date(*LocalDate::make(2024, 3, 9), berlin), "Saturday"},
        {When::date(*LocalDate::make(2024, 3, 14), berlin), "Mar 14"},
        {When::date(*LocalDate::make(2024, 3, 5), berlin), "Mar 5"},
        {When::date(*LocalDate::make(2025, 1, 2), berlin), "Jan 2, 2025"},
        {When::instant(moment(2024, 3, 7, 14, zone), berlin), "Today 2:00 PM"},
    };
    // Some locale data puts a narrow no-break space, U+202F, before "PM" and some a plain one.
    // Replacing it lets one expected text hold for both.
    for (const auto &[when, text] : dates)
        EXPECT_EQ(TaskDateText::shortText(when, now, zone, locale).replace(QChar(0x202f), QLatin1Char(' ')), text);
    // Only the ending is checked, the zone in parentheses; the words before it are the locale's to
    // choose.
    EXPECT_TRUE(TaskDateText::fullText(When::date(*LocalDate::make(2024, 3, 6), berlin), locale).endsWith(" (Europe/Berlin)"));
}

// In the dumps " | " separates paragraphs, "task: \O" is a task row with its object character,
// "b1" marks a bulleted line and "+" a line that continues its item. Each case states the whole
// note after the step, so an extra or missing paragraph fails it too.
TEST(TaskDrafts, SlashTaskAndTheInsertAction)
{
    const ListLevel bullets = level(ListKind::bullet(), "B1");
    // The typed line is itself a checked bullet. The expected "task b1+" shows that the task row
    // joins the item above and that the check is not carried over.
    Block checkedBullet = para("/task", at({bullets}));
    checkedBullet.list->checked = true;
    struct Case {
        const char *name;
        std::vector<Block> blocks;
        TextRange caret;
        QString after;
    };
    const Case returns[] = {
        {"lower case", {para("/task")}, {5, 0}, "task: \\O"},
        {"any case", {para("/ToDo"), para("x")}, {5, 0}, "task: \\O | p: x"},
        {"a bulleted line continues the item", {para("item", at({bullets})), checkedBullet}, {10, 0},
         "p b1: item | task b1+: \\O"},
        {"trailing space", {para("/task ")}, {6, 0}, "p: /task  | p: "},
        {"caret inside", {para("/task")}, {3, 0}, "p: /ta | p: sk"},
        {"in a heading", {heading(2, "/task", "h")}, {5, 0}, "h2: /task | p: "},
    };
    for (const Case &c : returns) {
        TaskFixture t;
        TovraTextView &v = t.make(c.blocks, c.caret);
        v.keys().doCommand(EditorCommand::insertNewline);
        EXPECT_EQ(t.dump(), c.after) << c.name;
        // True for the cases whose first paragraph is the new task row. The bulleted one begins
        // with "p b1", so its dump is what is compared.
        if (c.after.startsWith("task")) {
            EXPECT_EQ(t.f.undoName(), "New Task") << c.name;
            ASSERT_EQ(v.draftTaskIDs().size(), 1) << c.name;
            EXPECT_TRUE(v.pendingTaskFocus().has_value()) << c.name;
            EXPECT_EQ(TaskEditing::taskState(v, t.attachment(0)->block()).kind, TaskRowState::Kind::draft);
        }
    }

    // The insert action never splits text: with the caret at 1 in "ab" the task goes below the
    // whole line. Just an empty line is replaced, and an existing task row gets the new one after
    // it.
    const Case inserts[] = {
        {"an empty line becomes the task", {para("a"), para("")}, {2, 0}, "p: a | task: \\O"},
        {"after text", {para("ab"), para("z")}, {1, 0}, "p: ab | task: \\O | p: z"},
        {"after an object line", {taskRowBlock("t", "b"), para("z")}, {0, 0}, "task: \\O | task: \\O | p: z"},
        {"in a list it continues", {para("item", at({bullets}))}, {2, 0}, "p b1: item | task b1+: \\O"},
    };
    for (const Case &c : inserts) {
        TaskFixture t;
        TovraTextView &v = t.make(c.blocks, c.caret);
        // Goes through the command dispatcher, not a direct call to the draft function, so the
        // result and the undo name are those of the editor's own action.
        EditorCommands::run(v, EditorCommand::tovraInsertTask, {});
        EXPECT_EQ(t.dump(), c.after) << c.name;
        EXPECT_EQ(t.f.undoName(), "New Task") << c.name;
    }
}

// Each block has its own fixture, because the checks read the first or last command sent and a
// count of drafts, which earlier steps would disturb.
TEST(TaskDrafts, TitleCommitsRenamesAndDiscards)
{
    using Reason = TaskRowView::CommitReason;
    {
        TaskFixture t;
        // A provider but no note id. The caret 7 is the end of "/task": "a" and its break take two
        // characters, the command five.
        TovraTextView &v = t.make({para("a"), para("/task")}, {7, 0}, true, false);
        v.keys().doCommand(EditorCommand::insertNewline);
        TaskEditing::commitTaskTitle(v, *t.attachment(0), QStringLiteral("Call"), Reason::endEditing);
        EXPECT_TRUE(t.tasks.performed.empty()) << "without a note id it stays a draft";
        EXPECT_EQ(v.draftTaskIDs().size(), 1);

        v.setNoteID(rowNote);
        // The same row is committed again, now that a note is known. The title is put on one line
        // first: the tab becomes a space and the break at the end goes, so "Call\tAna\n" arrives
        // as "Call Ana".
        TaskEditing::commitTaskTitle(v, *t.attachment(0), QStringLiteral("Call\tAna\n"), Reason::newline);
        // at() rather than an index, so that a missing command ends the test with an exception and
        // not with a read past the end.
        const auto *create = std::get_if<TaskCommand::Create>(&t.tasks.performed.at(0).payload);
        ASSERT_TRUE(create);
        EXPECT_EQ(create->record.title, "Call Ana");
        EXPECT_EQ(create->record.status, TaskStatus::open);
        EXPECT_EQ(create->record.revision, 1);
        EXPECT_EQ(create->record.position, 0);
        EXPECT_EQ(create->position, 1) << "the block index";
        EXPECT_EQ(create->record.noteID, rowNote);
        // Still one draft, but another one: the id of the created task has left the set and that
        // of the row below has joined it.
        EXPECT_TRUE(v.draftTaskIDs().size() == 1 && !v.draftTaskIDs().contains(create->record.id))
            << "Return started the next draft";
        EXPECT_EQ(t.dump(), "p: a | task: \\O | task: \\O");

        // Return on the empty second draft leaves an empty line in its place.
        TaskEditing::commitTaskTitle(v, *t.attachment(1), QString(), Reason::newline);
        EXPECT_EQ(t.dump(), "p: a | task: \\O | p: ");
    }
    {
        TaskFixture t;
        TovraTextView &v = t.make({taskRowBlock("t1", "b1"), para("z")});
        t.tasks.add(QStringLiteral("t1"), QStringLiteral("b1"), QStringLiteral("Old"));
        const auto a = t.attachment(0);
        // A blank title can't clear a task's name. Together with the unchanged title these are
        // commits that must leave no command and so no undo step.
        for (const QString &same : {QStringLiteral("Old"), QStringLiteral("  "), QString()})
            TaskEditing::commitTaskTitle(v, *a, same, Reason::endEditing);
        EXPECT_TRUE(t.tasks.performed.empty()) << "same or blank title sends nothing";
        // One character over the limit: the title is cut to 1000 and still sent, not refused.
        TaskEditing::commitTaskTitle(v, *a, QString(1001, QLatin1Char('x')), Reason::endEditing);
        const auto *update = t.tasks.last<TaskCommand::Update>();
        ASSERT_TRUE(update);
        EXPECT_EQ(update->patch.title->size(), 1000);
        // The patch names the one field that changed, so the command can't overwrite a flag or a
        // due date with values the row happened to hold.
        EXPECT_EQ(update->patch.fieldNames(), QStringList{"title"});
        EXPECT_EQ(t.f.undoName(), "Edit Task");
        t.f.settle();
        v.undo();
        // Undo does not reach into the store. It sends a further Update with the former title,
        // which is why the last command is looked at again here.
        EXPECT_EQ(*t.tasks.last<TaskCommand::Update>()->patch.title, "Old");
    }
    // Backspace on an empty draft: below the first line the line goes, caret at the end of
    // the line above; as the first line an empty line stays.
    {
        TaskFixture t;
        TovraTextView &v = t.make({para("ab"), para("")}, {3, 0});
        // Position 3 is the empty second line, after "ab" and its break. Discarding the draft
        // takes that paragraph away with it, and the caret ends at 2, behind "ab".
        TaskEditing::insertTaskDraft(v, 3, TaskEditing::newTaskName);
        TaskEditing::discardTaskDraft(v, *t.attachment(0), false, false);
        EXPECT_EQ(t.dump(), "p: ab");
        EXPECT_EQ(t.f.selection(), TextRange(2, 0));
    }
    {
        TaskFixture t;
        TovraTextView &v = t.make({para(""), para("z")});
        // With no line above to take the caret, the discarded draft turns back into an empty
        // paragraph and "z" stays the second line.
        TaskEditing::insertTaskDraft(v, 0, TaskEditing::newTaskName);
        TaskEditing::discardTaskDraft(v, *t.attachment(0), false, false);
        EXPECT_EQ(t.dump(), "p:  | p: z");
    }
}

TEST(TaskBlocks, PasteRules)
{
    // The cases below fill these members by position and leave out the trailing ones that keep
    // their defaults. A new member put anywhere but at the end shifts the values of each case.
    struct Case {
        const char *name;
        bool provider = true;
        bool note = true;
        bool move = false;
        bool detached = false;
        std::optional<TaskRecord> known;          // in the store
        std::optional<TaskRecord> snapshot;       // carried with the text
        QString after;
        // Left empty when the pasted row is to name a new task. Its id is made up during the paste
        // and can't be written in the table, so the loop compares it with the id of the copy
        // instead.
        QString taskID;                           // of the pasted row, when one
        bool newBlock = false;
        int copies = 0;
    };
    // The pasted row is always task "t" in block "b". This record lives in exactly that block, so
    // the row is the task itself; elsewhere has another block, which makes the same row a
    // reference.
    TaskRecord home;
    home.id = "t";
    home.blockID = "b";
    home.noteID = rowNote;
    home.title = "Write";
    home.flagged = true;
    TaskRecord done = home;
    done.status = TaskStatus::completed;
    TaskRecord elsewhere = home;
    elsewhere.blockID = "home";
    // The store decides first: a move, a detached block and a reference keep the task id, and a
    // plain copy of the task's own row makes a new task. The snapshot that came with the text is
    // used when the store lacks the task. Without a provider or a note id no task can be made, and
    // the row becomes text with ☐ or ☑.
    const Case cases[] = {
        {"a move keeps its ids", true, true, true, false, home, {}, "task: \\O", "t"},
        {"a cut re-attaches", true, true, false, true, home, {}, "task: \\O", "t"},
        {"a copy makes a new task", true, true, false, false, home, {}, "task: \\O", "", true, 1},
        {"a reference stays a reference", true, true, false, false, elsewhere, {}, "task: \\O", "t", true},
        {"an unknown task duplicates its snapshot", true, true, false, false, {}, home, "task: \\O", "", true, 1},
        {"no snapshot gives \"Task\"", true, true, false, false, {}, {}, "p: Task"},
        {"no provider: open", false, true, false, false, {}, home, "p: ☐ Write"},
        {"no provider: done", false, true, false, false, {}, done, "p: ☑ Write"},
        {"no note id", true, false, false, false, home, {}, "p: ☐ Write"},
    };
    for (const Case &c : cases) {
        TaskFixture t;
        TovraTextView &v = t.make({para("")}, {}, c.provider, c.note);
        if (c.known)
            t.tasks.records[c.known->id] = *c.known;
        if (c.detached)
            t.tasks.detached.insert("b");
        std::map<QString, TaskRecord> snapshots;
        if (c.snapshot)
            snapshots["t"] = *c.snapshot;
        const std::vector<Block> blocks{taskRowBlock("t", "b")};
        // The rules are asked directly, because a dump shows no ids. The paste that follows checks
        // the text they lead to, and as it prepares its own ids, the two results are not compared
        // with each other.
        const auto prepared = TaskEditing::prepareTaskBlocksForPaste(v, blocks, snapshots, c.move);
        EXPECT_EQ(int(prepared.copies.size()), c.copies) << c.name;
        if (!c.move) {
            v.insertFragment(FragmentCodec::Fragment{blocks, false}, "Paste", false, false, &snapshots);
            EXPECT_EQ(t.dump(), c.after) << c.name;
        }
        // Null for the cases that became a plain paragraph, which have no ids left to check.
        const TaskBlock *pasted = prepared.blocks.at(0).kind.taskBlock();
        if (!pasted)
            continue;
        if (!c.taskID.isEmpty()) {
            EXPECT_EQ(pasted->taskID, c.taskID) << c.name;
        }
        // A pasted reference keeps its task id but gets a block id of its own, so that the two
        // rows of one task can still be told apart.
        EXPECT_EQ(pasted->blockID != "b", c.newBlock) << c.name;
        if (c.copies) {
            const TaskRecord &copy = prepared.copies.at(0);
            EXPECT_EQ(copy.title, "Write") << c.name;
            // A copy starts open, whatever the state of the task it was made from, and the pasted
            // row must name the copy and not the original.
            EXPECT_EQ(copy.status, TaskStatus::open) << c.name;
            EXPECT_NE(copy.id, "t") << c.name;
            EXPECT_EQ(pasted->taskID, copy.id) << c.name;
        }
    }

    // Through the paste itself: the copies are created once, at the index where they landed.
    TaskFixture t;
    TovraTextView &v = t.make({para("a"), para("")}, {2, 0});
    t.tasks.records["t"] = home;
    // Empty on purpose: the copy has to come from the record in the store.
    const std::map<QString, TaskRecord> none;
    v.insertFragment(FragmentCodec::Fragment{{taskRowBlock("t", "b")}, false}, "Paste", false, false, &none);
    const auto *many = t.tasks.last<TaskCommand::CreateMany>();
    ASSERT_TRUE(many);
    ASSERT_EQ(many->records.size(), 1u);
    // The caret stood on the empty second paragraph, so the row lands at index 1, counted from
    // zero.
    EXPECT_EQ(many->records[0].position, 1);
    // Copying writes the store's records with the text.
    const auto snapshots = TaskEditing::taskSnapshots(v, {taskRowBlock("t", "b"), taskRowBlock("gone", "x")});
    EXPECT_EQ(snapshots.size(), 1u);
}

TEST(TaskBlocks, RemovedRowsAndCompletionUndo)
{
    TaskFixture t;
    TovraTextView &v = t.make({para("a"), taskRowBlock("t1", "b1"), taskRowBlock("t1", "b2"), para("z")});
    t.tasks.add("t1", "b1", "One");
    // Deleting a row and its reference reports both once; the text keeps nothing of them.
    v.selection().setSelectedRange(TextRange(2, 4));
    v.keys().doCommand(EditorCommand::deleteBackward);
    ASSERT_EQ(t.tasks.removed.size(), 1u);
    EXPECT_EQ(t.tasks.removed[0].size(), 2u);
    // A further edit, to show that the removed blocks are not held and reported again with the
    // next change.
    v.insertText("x");
    EXPECT_EQ(t.tasks.removed.size(), 1u) << "reported once";

    TaskFixture c;
    TovraTextView &w = c.make({taskRowBlock("t1", "b1")});
    c.tasks.add("t1", "b1", "One");
    TaskEditing::toggleTaskCompletion(w, {"t1", "b1"});
    EXPECT_TRUE(c.tasks.last<TaskCommand::Complete>());
    EXPECT_EQ(c.f.undoName(), "Complete Task");
    c.f.settle();
    w.undo();
    // Undoing a completion sends Uncomplete, a command of its own. Ticking a task that is already
    // closed sends Reopen, as the end of this test shows with a canceled one.
    EXPECT_TRUE(c.tasks.last<TaskCommand::Uncomplete>());
    w.redo();
    EXPECT_TRUE(c.tasks.last<TaskCommand::Complete>());
    w.undo();
    EXPECT_TRUE(c.tasks.last<TaskCommand::Uncomplete>()) << "undo and redo alternate";
    // Set in the store directly, with no command, so the toggle has to decide from the present
    // record and not from the last command it sent.
    c.tasks.records["t1"].status = TaskStatus::canceled;
    TaskEditing::toggleTaskCompletion(w, {"t1", "b1"});
    EXPECT_TRUE(c.tasks.last<TaskCommand::Reopen>());
    EXPECT_EQ(c.f.undoName(), "Reopen Task");
}

TEST(TaskMenu, ItemsByStateDueFlagAndConversions)
{
    TaskFixture t;
    TovraTextView &v = t.make({taskRowBlock("t1", "b1"), taskRowBlock("t1", "b2"), taskRowBlock("gone", "b3"), para("z")});
    // The commands below write into this same map element, so r shows their results without being
    // fetched again.
    TaskRecord &r = t.tasks.add("t1", "b1", "One");
    // Declared after the fixture, so the rows are destroyed before the view they belong to.
    ShownRow home(t.attachment(0)), reference(t.attachment(1)), unavailable(t.attachment(2));
    const QTimeZone berlin("Europe/Berlin");
    // Passed to each menu as the present, so the days behind "Today" and "Next Week" are fixed,
    // and late enough in December for a week to cross the year.
    const Instant dec28 = moment(2024, 12, 28, 15, berlin);
    auto menu = TaskEditing::taskMenu(v, *t.attachment(0), dec28);
    EXPECT_EQ(taskMenuTexts(menu.get()).join(" | "),
              "Details… | Complete | Flag | Due [Today, Tomorrow, Next Week] | - | Move to Note… | Create Follow-up… | "
              "Duplicate | Convert to Checklist Item | - | Delete");
    EXPECT_EQ(taskMenuTexts(TaskEditing::taskMenu(v, *t.attachment(1), dec28).get()).join(" | "), "Show Task | Remove Reference");
    EXPECT_EQ(taskMenuTexts(TaskEditing::taskMenu(v, *t.attachment(2), dec28).get()).join(" | "), "Remove");

    // Next Week on 28 December is 4 January of the next year, as a date; undo restores none.
    menuItem(menu.get(), "Next Week")->trigger();
    ASSERT_TRUE(r.due);
    // The moment given was three in the afternoon. The due date must take the day and its zone
    // from it and leave the hour out.
    EXPECT_TRUE(r.due->isDateOnly());
    EXPECT_EQ(r.due->dateValue(), *LocalDate::make(2025, 1, 4));
    EXPECT_EQ(r.due->timeZoneID(), "Europe/Berlin");
    EXPECT_EQ(t.f.undoName(), "Set Due Date");
    t.f.settle();
    v.undo();
    EXPECT_FALSE(t.tasks.records["t1"].due);
    v.redo();
    // A menu's items are settled when it is built, so it is built again to see the date. "No Due
    // Date" appears only while there is one to remove.
    menu = TaskEditing::taskMenu(v, *t.attachment(0), dec28);
    EXPECT_TRUE(taskMenuTexts(menu.get()).contains("Due [Today, Tomorrow, Next Week, -, No Due Date]"));

    menuItem(menu.get(), "Flag")->trigger();
    EXPECT_TRUE(t.tasks.records["t1"].flagged);
    EXPECT_EQ(t.f.undoName(), "Flag Task");
    t.f.settle();
    v.undo();
    EXPECT_FALSE(t.tasks.records["t1"].flagged);
    // Redone so that the task holds both a flag and a due date, which the conversion further down
    // must find for its question to be asked.
    v.redo();
    EXPECT_TRUE(t.tasks.records["t1"].flagged);

    // The menu is a temporary that lives to the end of this statement, so the item has to be found
    // and triggered within it.
    menuItem(TaskEditing::taskMenu(v, *t.attachment(1), dec28).get(), "Show Task")->trigger();
    EXPECT_EQ(t.tasks.revealed, std::vector<QString>{"t1"});

    v.setEditable(false);
    EXPECT_EQ(taskMenuTexts(TaskEditing::taskMenu(v, *t.attachment(0), dec28).get()).join(" | "), "Details…");
    v.setEditable(true);

    // Convert to checklist: asks only when something would be lost.
    int asked = 0;
    bool answer = false;
    const auto saved = TaskEditing::confirmChecklistConversion;
    TaskEditing::confirmChecklistConversion = [&](QWidget *) {
        ++asked;
        return answer;
    };
    TaskEditing::convertTaskToChecklist(v, *t.attachment(0));
    EXPECT_EQ(asked, 1) << "due and flag would be lost";
    EXPECT_EQ(t.dump(), "task: \\O | task: \\O | task: \\O | p: z") << "Cancel changes nothing";
    t.tasks.records["t1"].due.reset();
    t.tasks.records["t1"].flagged = false;
    // Being completed is not a loss: the checklist line can show it as a check, "p t1x", so no
    // question is asked and the count stays at 1.
    t.tasks.records["t1"].status = TaskStatus::completed;
    TaskEditing::convertTaskToChecklist(v, *t.attachment(0));
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(t.dump(), "p t1x: One | task: \\O | task: \\O | p: z");
    EXPECT_EQ(t.f.undoName(), "Convert to Checklist Item");
    // The store hears of the conversion through this command. MemoryTasks only records it, so the
    // check is on the command and not on the record.
    EXPECT_TRUE(t.tasks.last<TaskCommand::ConvertToChecklist>());
    TaskEditing::confirmChecklistConversion = saved;
}

TEST(TaskMenu, ChecklistLinesBecomeTasks)
{
    Block nested = para("child", at({level(ListKind::task(), "T1"), level(ListKind::task(), "T2")}));
    nested.list->checked = true;
    const std::vector<Block> blocks{checklistLine("Buy milk", "T1", true), nested, checklistLine("   ", "T1"),
                                    para("between"), checklistLine(QString(1001, QLatin1Char('x')), "T1"),
                                    checklistLine("Call", "T1"), para("after")};
    {
        // A caret in one line: that line only; the unselected child moves up, keeping its check.
        TaskFixture t;
        TovraTextView &v = t.make(blocks, {3, 0});
        EditorCommands::run(v, EditorCommand::tovraConvertChecklistToTasks, {});
        const QStringList lines = t.dump().split(" | ");
        // Converting replaces a paragraph in its place, so the count of seven doesn't change. The
        // check also keeps the indexes below within the list.
        ASSERT_EQ(lines.size(), 7);
        EXPECT_EQ(lines[0], "task: \\O");
        EXPECT_EQ(lines[1], "p t1x: child");
        EXPECT_EQ(lines[2], "p t2:    ");
        const auto *many = t.tasks.last<TaskCommand::CreateMany>();
        ASSERT_TRUE(many);
        ASSERT_EQ(many->records.size(), 1u);
        EXPECT_EQ(many->records[0].title, "Buy milk");
        // The check on the line becomes the status: "Buy milk" was ticked and arrives completed,
        // while "Call" in the next block was not and arrives open.
        EXPECT_EQ(many->records[0].status, TaskStatus::completed);
        EXPECT_EQ(many->records[0].revision, 1);
    }
    {
        // From the blank line to the end: blank and over-long lines stay, the paragraph between
        // stays, the paragraph after is not replaced; one step, one createMany.
        TaskFixture t;
        TovraTextView &v = t.make(blocks);
        const qsizetype from = v.string().indexOf(QStringLiteral("   "));
        // Starts at the three spaces of the blank line and ends one short of the text's length, so
        // it reaches into "after", the plain paragraph that must survive.
        v.selection().setSelectedRange(TextRange(from, v.length() - 1 - from));
        EditorCommands::run(v, EditorCommand::tovraConvertChecklistToTasks, {});
        const QStringList lines = t.dump().split(" | ");
        ASSERT_EQ(lines.size(), 7);
        EXPECT_EQ(lines[2], "p t1:    ");
        EXPECT_EQ(lines[3], "p: between");
        // A rename cuts a title that is too long, but here the line is left as it is, so no text
        // of the note is lost by converting.
        EXPECT_TRUE(lines[4].startsWith("p t1: xxx"));
        EXPECT_EQ(lines[5], "task: \\O");
        EXPECT_EQ(lines[6], "p: after");
        EXPECT_EQ(t.f.undoName(), "Convert to Task");
        ASSERT_EQ(t.tasks.performed.size(), 1u);
        const auto *many = t.tasks.last<TaskCommand::CreateMany>();
        ASSERT_TRUE(many);
        ASSERT_EQ(many->records.size(), 1u);
        EXPECT_EQ(many->records[0].title, "Call");
        EXPECT_EQ(many->records[0].status, TaskStatus::open);
        // The index of the paragraph in the whole note, not among the lines converted: "Call" is
        // the sixth of seven.
        EXPECT_EQ(many->records[0].position, 5);
        t.f.settle();
        v.undo();
        EXPECT_TRUE(t.dump().endsWith("p t1: Call | p: after")) << "one undo step";
    }
    {
        // Only a blank line selected: nothing happens.
        TaskFixture t;
        TovraTextView &v = t.make(blocks);
        // An empty range on the blank line. As no line qualifies, not even an empty CreateMany may
        // be sent.
        v.selection().setSelectedRange(TextRange(v.string().indexOf(QStringLiteral("   ")), 0));
        const QString before = t.dump();
        EditorCommands::run(v, EditorCommand::tovraConvertChecklistToTasks, {});
        EXPECT_EQ(t.dump(), before);
        EXPECT_TRUE(t.tasks.performed.empty());
    }
}

// The canvas fixture's note shown with its task rows: attachments rendered, the rows' note and
// tasks given, laid out once. The rendering is the caller's to keep while the view lives.
std::unique_ptr<ResourceRendering> showTaskRows(CanvasFixture &f, MemoryTasks &tasks, NoteLinking *linking = nullptr)
{
    // The view and the layout helpers refer to this rendering without owning it. Callers make it
    // after the fixture, so it is destroyed first, and they must clear the helpers' pointer before
    // that happens.
    auto rendering = std::make_unique<ResourceRendering>(nullptr, f.view.get());
    f.view->layoutHelpers().resourceRendering = rendering.get();
    rendering->attach(TextRange(0, f.view->length()), f.view->textStorage());
    f.view->setNoteID(rowNote);
    if (linking)
        f.view->setNoteLinking(linking);
    f.view->taskView().setTaskProvider(&tasks);
    // The note was built before its rows had attachments, a note id or a provider. The whole
    // layout is dropped once all of these are set, so the rows are laid out with their tasks from
    // the start.
    f.canvas->invalidateLayout(TextRange(0, f.view->length()));
    f.canvas->layoutNow();
    return rendering;
}

// On screen: "/task" and Return focuses a draft, a title and Return makes the task and a
// second draft; the rows of every state and the menu are written as screens.
TEST(TaskRowsOnScreen, TypingDraftsAndScreens)
{
    CanvasFixture f;
    MemoryTasks tasks;
    // The rows on screen compare with the real clock, so the due dates are counted from today and
    // not fixed.
    const QTimeZone zone = QTimeZone::systemTimeZone();
    const LocalDate today = LocalDate::in(Instant::now(), zone);
    const QString zoneID = QString::fromUtf8(zone.id());
    TaskRecord &open = tasks.add("t1", "b1", "Send the quarterly report");
    open.due = When::date(today.addingDays(3), zoneID);
    TaskRecord &late = tasks.add("t2", "b2", "Renew the passport");
    late.due = When::date(today.addingDays(-2), zoneID);
    tasks.add("t3", "b3", "Book the venue").status = TaskStatus::completed;
    TaskRecord &flagged = tasks.add("t4", "b4", "Water the plants");
    flagged.flagged = true;
    flagged.due = When::date(today.addingDays(1), zoneID);
    tasks.signs["t4"] = {true, true};
    // Its record lives in another block and another note, so row b5 is a reference, named after
    // the title that the linking gives for n2.
    tasks.add("t5", "home", "Call the bank", "n2");
    tasks.add("t6", "b6", "Old errand").deletedAt = Instant::now();
    FakeNoteLinking linking;
    linking.titles["n2"] = "Finances";
    f.make({para("Errands"), taskRowBlock("t1", "b1"), taskRowBlock("t2", "b2"), taskRowBlock("t3", "b3"), taskRowBlock("t4", "b4"), taskRowBlock("t5", "b5"),
            taskRowBlock("t6", "b6"), para("")},
           QSize(760, 420));
    const auto rendering = showTaskRows(f, tasks, &linking);
    f.settle();
    EXPECT_EQ(TaskEditing::visibleTaskRows(*f.view), 6);

    // The last line: "/task", Return, then a title typed into the focused draft.
    f.view->selection().setSelectedRange(TextRange(f.view->length() - 1, 0));
    f.canvas->setFocus();
    QTest::keyClicks(f.canvas->viewport(), "/task");
    QTest::keyClick(f.canvas->viewport(), Qt::Key_Return);
    // The focus reaches the new title field only after events have run, so the test waits for it.
    // The keys that follow go to whatever widget has the focus.
    QTRY_VERIFY(dynamic_cast<TaskTitleField *>(QApplication::focusWidget()));
    QTest::keyClicks(QApplication::focusWidget(), "Buy stamps");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    const auto *create = tasks.last<TaskCommand::Create>();
    ASSERT_TRUE(create);
    EXPECT_EQ(create->record.title, "Buy stamps");
    EXPECT_EQ(create->position, 7);
    QTRY_VERIFY(TaskEditing::taskTitleEditor(*f.view) && TaskEditing::taskTitleEditor(*f.view) != nullptr);
    QTest::keyClicks(QApplication::focusWidget(), "Post the letter");
    // An empty set stands for every row. The draft being typed is among them, and its text exists
    // nowhere but in the field.
    f.view->tasksChanged({});
    EXPECT_EQ(TaskEditing::taskTitleEditor(*f.view)->text(), "Post the letter") << "a reload keeps the typed title";
    f.canvas->layoutNow();
    f.settle();
    EXPECT_TRUE(saveScreen(*f.canvas, QStringLiteral("task-rows.png"), Widths::asShown));
    {
        // The rows follow a live change to a dark palette.
        const QPalette light = f.canvas->palette();
        QPalette dark = light;
        dark.setColor(QPalette::Base, QColor(30, 30, 30));
        dark.setColor(QPalette::Text, QColor(230, 230, 230));
        dark.setColor(QPalette::Window, QColor(40, 40, 40));
        dark.setColor(QPalette::WindowText, QColor(230, 230, 230));
        f.canvas->setPalette(dark);
        f.settle();
        // Every title light, the one being typed and those greyed or typed before too.
        for (const auto &row : TaskEditing::taskAttachments(*f.view)) {
            // Rows that have no widget at present are passed over. Lightness goes up to 255, so a
            // text colour left over from the light palette falls below the limit.
            if (row->rowView()) {
                EXPECT_GT(row->rowView()->titleField()->palette().color(QPalette::Text).lightness(), 128)
                    << row->rowView()->titleField()->text().toStdString();
            }
        }
        EXPECT_TRUE(saveScreen(*f.canvas, QStringLiteral("task-rows-dark.png"), Widths::asShown));
        f.canvas->setPalette(light);
        f.settle();
    }

    // Escape on the draft being typed empties its line; the title typed is not created.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_TRUE(f.dump().endsWith("task: \\O | p: "));
    // The one command is the Create for "Buy stamps". "Post the letter" was typed but never
    // committed, and Escape drops it with its row.
    EXPECT_EQ(tasks.performed.size(), 1u);

    const auto attachments = TaskEditing::taskAttachments(*f.view);
    TaskRowView *first = attachments.at(0)->rowView();
    ASSERT_TRUE(first);
    // The row's menu button opens the task's menu, read and closed once it is shown.
    QStringList shownMenu;
    // The menu runs its own event loop inside the click, so the click does not return until the
    // menu closes. The timer is started before it and fires within that loop. It is stopped first
    // thing, so the handler doesn't run again while the screen is saved.
    QTimer watch;
    watch.setInterval(0);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (!menu || !menu->isVisible())
            return;
        watch.stop();
        shownMenu = taskMenuTexts(menu);
        EXPECT_TRUE(saveScreen(*menu, QStringLiteral("task-menu.png")));
        menu->close();
    });
    watch.start();
    QTest::mouseClick(first->moreButton(), Qt::LeftButton);
    EXPECT_FALSE(shownMenu.isEmpty());
    EXPECT_EQ(shownMenu, taskMenuTexts(TaskEditing::taskMenu(*f.view, *attachments.at(0)).get()));

    // Escape puts back the title from when editing began and sends nothing.
    const std::size_t sent = tasks.performed.size();
    first->focusTitle();
    ASSERT_TRUE(first->isEditingTitle());
    QTest::keyClicks(first->titleField(), " now");
    QTest::keyClick(first->titleField(), Qt::Key_Escape);
    EXPECT_EQ(first->titleField()->text(), "Send the quarterly report");
    EXPECT_FALSE(first->isEditingTitle());
    EXPECT_EQ(tasks.performed.size(), sent);

    // Ticking the first row completes it, one undo step.
    first->checkbox()->click();
    EXPECT_TRUE(tasks.last<TaskCommand::Complete>());
    // MemoryTasks changes its record and tells nobody, so the test reports the change itself. The
    // row then reads the record anew, and the state offered to assistive technologies is checked
    // after that.
    f.view->tasksChanged({"t1"});
    QAccessibleInterface *box = QAccessible::queryAccessibleInterface(first->checkbox());
    ASSERT_TRUE(box);
    EXPECT_EQ(box->role(), QAccessible::CheckBox);
    EXPECT_TRUE(box->state().checked);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(first)->role(), QAccessible::Grouping);
    // The provider and the rendering are declared after the fixture and go before it, so the view
    // must let go of both while they still exist.
    f.view->taskView().setTaskProvider(nullptr);
    f.view->layoutHelpers().resourceRendering = nullptr;
}

// A title typed in a row, then another window in front: the title still holds its window's
// focus, so a reload or the wheel scrolling the row far away and back keeps the typing, and
// the commit before a save writes it; an empty draft goes as it would with the note's window
// in front.
TEST(TaskRowsOnScreen, ATitleTypedBehindAnotherWindowIsKeptAndCommitted)
{
    enum class Reload { everyRow, theTask, scrolledAway };
    struct Case {
        const char *name;
        bool draft;
        const char *typed; // added to the title as keys
        Reload reload;
    };
    // Each way of disturbing the row is tried on a rename, and where it applies on a draft, whose
    // title has no record to fall back on. The typed text " today" begins with a space, to give
    // "Call the bank today".
    const Case cases[] = {
        {"draft, every row reloaded", true, "Buy stamps", Reload::everyRow},
        {"rename, every row reloaded", false, " today", Reload::everyRow},
        {"rename, the task changed elsewhere", false, " today", Reload::theTask},
        {"draft, scrolled far away and back", true, "Buy stamps", Reload::scrolledAway},
        {"rename, scrolled far away and back", false, " today", Reload::scrolledAway},
        {"empty draft", true, "", Reload::everyRow},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CanvasFixture f;
        MemoryTasks tasks;
        tasks.add("t1", "b1", "Call the bank");
        // Rows at both ends: scrolled far away, a row not holding the focus is reused there.
        std::vector<Block> blocks{para("Errands"), taskRowBlock("t1", "b1")};
        for (int i = 0; i < 60; ++i)
            blocks.push_back(para(QStringLiteral("Line %1").arg(i)));
        for (const char *id : {"t2", "t3", "t4"}) {
            tasks.add(id, id, QStringLiteral("Errand ") + QLatin1String(id));
            blocks.push_back(taskRowBlock(id, id));
        }
        blocks.push_back(para(""));
        f.make(blocks, QSize(760, 300));
        const auto rendering = showTaskRows(f, tasks);
        // A guard and not closing lines, because an ASSERT can leave the loop early. It is
        // declared after the rendering and the tasks and so runs before either is destroyed.
        const auto detach = qScopeGuard([&] {
            f.view->taskView().setTaskProvider(nullptr);
            f.view->layoutHelpers().resourceRendering = nullptr;
        });
        f.settle();
        TaskRowView *row = nullptr;
        if (c.draft) {
            f.view->selection().setSelectedRange(TextRange(f.view->length() - 1, 0));
            f.canvas->setFocus();
            QTest::keyClicks(f.canvas->viewport(), "/task");
            QTest::keyClick(f.canvas->viewport(), Qt::Key_Return);
            tovra::test::awaitUntil([&] { return dynamic_cast<TaskTitleField *>(QApplication::focusWidget()); });
            row = TaskEditing::taskAttachments(*f.view).back()->rowView();
        } else {
            row = TaskEditing::taskAttachments(*f.view).at(0)->rowView();
            ASSERT_TRUE(row);
            QTest::mouseClick(row->titleField(), Qt::LeftButton);
            tovra::test::awaitUntil([&] { return row->titleField()->hasFocus(); });
            // The click leaves the caret where it hit the title; End moves it behind the last
            // letter, so the typed text is added there.
            QTest::keyClick(row->titleField(), Qt::Key_End);
        }
        ASSERT_TRUE(row);
        ASSERT_EQ(QApplication::focusWidget(), row->titleField());
        QTest::keyClicks(row->titleField(), QString::fromUtf8(c.typed));
        const QString typed = row->titleField()->text();

        // Another active window takes the application's focus, so hasFocus() is false for the
        // title, but its own window still remembers it as the focus widget. Editing goes by the
        // latter.
        QWidget other;
        other.resize(200, 100);
        other.show();
        other.activateWindow();
        tovra::test::awaitUntil([&] { return other.isActiveWindow(); });
        ASSERT_FALSE(row->titleField()->hasFocus());
        EXPECT_TRUE(row->isEditingTitle()) << "its window's focus is still the title's";
        const std::size_t sent = tasks.performed.size();

        switch (c.reload) {
        case Reload::everyRow: f.view->tasksChanged({}); break;
        case Reload::theTask:
            // A real change to the record, so that the row has something new to show and may still
            // not touch the title being typed.
            tasks.records["t1"].flagged = true;
            f.view->tasksChanged({"t1"});
            break;
        case Reload::scrolledAway: {
            // The wheel over the window behind, to the other end of the note and back.
            QScrollBar *bar = f.canvas->verticalScrollBar();
            // A rename begins at the top of the note and a draft at its end. Whichever it is, the
            // first turn goes to the opposite end and the second comes back.
            const bool atTop = bar->value() == 0;
            const auto wheel = [&](bool down) {
                for (int turn = 0; turn < 400 && bar->value() != (down ? bar->maximum() : 0); ++turn) {
                    const QPointF at = f.canvas->viewport()->rect().center();
                    // One notch is 120 units, negative for down. The event is sent to the viewport
                    // directly, as its window is not the active one, and the loop ends after 400
                    // notches if the end is never reached.
                    QWheelEvent event(at, f.canvas->viewport()->mapToGlobal(at), QPoint(), QPoint(0, down ? -120 : 120),
                                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
                    QCoreApplication::sendEvent(f.canvas->viewport(), &event);
                    f.canvas->layoutNow();
                    f.settle();
                }
                // A failed ASSERT in the lambda leaves only the lambda, which is why both calls
                // are wrapped to end the test as well.
                ASSERT_EQ(bar->value(), down ? bar->maximum() : 0);
            };
            ASSERT_NO_FATAL_FAILURE(wheel(atTop));
            ASSERT_NO_FATAL_FAILURE(wheel(!atTop));
            const auto attachments = TaskEditing::taskAttachments(*f.view);
            // Asked for again after the scrolling and not taken from before, since a row far out
            // of view may have been given up or reused.
            row = (c.draft ? attachments.back() : attachments.front())->rowView();
            ASSERT_TRUE(row);
            break;
        }
        }
        EXPECT_EQ(row->titleField()->text(), typed) << "the typing is kept";
        EXPECT_TRUE(row->isEditingTitle());

        f.view->commitTaskEditing();
        EXPECT_NE(f.canvas->window()->focusWidget(), row->titleField());
        // The empty draft has no title to send. Its row is taken away instead, which leaves the
        // four tasks made above, and the number of commands doesn't move.
        if (!*c.typed) {
            tovra::test::awaitUntil([&] { return TaskEditing::taskAttachments(*f.view).size() == 4; });
            EXPECT_EQ(tasks.performed.size(), sent);
            continue;
        }
        ASSERT_EQ(tasks.performed.size(), sent + 1) << "the commit before a save sends the title";
        if (c.draft) {
            const auto *create = tasks.last<TaskCommand::Create>();
            ASSERT_TRUE(create);
            EXPECT_EQ(create->record.title, QStringLiteral("Buy stamps"));
        } else {
            const auto *update = tasks.last<TaskCommand::Update>();
            ASSERT_TRUE(update);
            EXPECT_EQ(update->patch.title, QStringLiteral("Call the bank today"));
        }
    }
}

// A task command from a row adds an undo step without changing the text: the formatting bar's
// Undo follows it at once, and Redo once Ctrl+Z undid it. Through the checkbox clicked and the
// row menu's Flag.
TEST(TaskRowsOnScreen, TheBarsUndoFollowsATaskCommandFromItsRow)
{
    enum class Route { checkbox, menuFlag };
    for (const Route route : {Route::checkbox, Route::menuFlag}) {
        SCOPED_TRACE(route == Route::checkbox ? "checkbox" : "menu");
        // Declared before the fixture and so destroyed after it; the guard below still takes the
        // provider out of the view first.
        MemoryTasks tasks;
        tasks.add("t1", "b1", "Call the bank");
        BarFixture f({para("Errands"), taskRowBlock("t1", "b1"), para("Later")});
        f.text().setNoteID(rowNote);
        f.text().taskView().setTaskProvider(&tasks);
        const auto detach = qScopeGuard([&] { f.text().taskView().setTaskProvider(nullptr); });
        // The editor was built before it had a provider, so its rows are told to read their tasks
        // now.
        f.text().tasksChanged({});
        f.window.activateWindow();
        tovra::test::awaitUntil([&] { return f.window.isActiveWindow(); });
        EditorCanvas &canvas = f.editor->scrollView();
        canvas.layoutNow();
        const auto attachments = TaskEditing::taskAttachments(f.text());
        tovra::test::awaitUntil([&] { return attachments.front()->rowView() && attachments.front()->rowView()->isVisible(); });
        TaskRowView *row = attachments.front()->rowView();

        // A click in the text: the caret there, no history yet.
        const QRectF caret = canvas.caretRect(0);
        QTest::mouseClick(canvas.viewport(), Qt::LeftButton, {}, caret.center().toPoint());
        tovra::test::awaitUntil([&] { return canvas.hasFocus(); });
        // The starting point must be an empty history and a disabled button. Otherwise an enabled
        // Undo after the command would prove nothing.
        ASSERT_FALSE(f.text().undoManager().canUndo());
        ASSERT_FALSE(f.button(Formatting::Item::undo).isEnabled());

        if (route == Route::checkbox) {
            QTest::mouseClick(row->checkbox(), Qt::LeftButton);
            ASSERT_TRUE(tasks.last<TaskCommand::Complete>());
        } else {
            QTimer watch;
            watch.setInterval(0);
            QObject::connect(&watch, &QTimer::timeout, [&] {
                auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
                if (!menu || !menu->isVisible())
                    return;
                watch.stop();
                QAction *flag = menuItem(menu, "Flag");
                // The action is looked up while the menu is open, and the menu is closed before
                // the action runs. Closing ends the menu's own loop, so the click below can
                // return.
                menu->close();
                if (flag)
                    flag->trigger();
            });
            watch.start();
            QTest::mouseClick(row->moreButton(), Qt::LeftButton);
            ASSERT_TRUE(tasks.last<TaskCommand::Update>());
        }
        EXPECT_TRUE(f.button(Formatting::Item::undo).isEnabled()) << "the step the command added";
        EXPECT_FALSE(f.button(Formatting::Item::redo).isEnabled());
        // The row's controls leave the focus in the text. (The offscreen platform leaves no window
        // active once a menu closed; a desktop gives the activation back.)
        EXPECT_EQ(f.window.focusWidget(), &canvas);
        f.window.activateWindow();
        tovra::test::awaitUntil([&] { return canvas.hasFocus(); });

        // The key goes to the text and not to the row, as it would for someone who ticked the box
        // and then pressed undo. The only step is taken back, so the two buttons change places.
        QTest::keyClick(canvas.viewport(), Qt::Key_Z, Qt::ControlModifier);
        EXPECT_FALSE(f.button(Formatting::Item::undo).isEnabled());
        EXPECT_TRUE(f.button(Formatting::Item::redo).isEnabled());
    }
}

// Rows scrolled far away are kept as spares and reused for other tasks: a reused row must
// draw exactly what a row made for its new task draws, whatever its previous task showed.
// A reference row names its task's home note: "In " and the title, "Untitled" for a note
// without one, and "Reference" alone while the home note isn't loaded.
TEST(TaskRowsOnScreen, AReferenceNamesItsHomeNoteWhenItIsKnown)
{
    CanvasFixture f;
    MemoryTasks tasks;
    tasks.add("r1", "home1", "Call the bank", "n2");
    tasks.add("r2", "home2", "Pay the rent", "n3");
    tasks.add("r3", "home3", "File the form", "n4");
    FakeNoteLinking linking;
    linking.titles["n2"] = "Finances";
    // An empty title is a known note without a name. n4 gets no entry at all, which stands for a
    // note that isn't loaded, and the two must read differently.
    linking.titles["n3"] = "";
    f.make({taskRowBlock("r1", "b1"), taskRowBlock("r2", "b2"), taskRowBlock("r3", "b3"), para("")});
    const auto rendering = showTaskRows(f, tasks, &linking);
    f.settle();
    QStringList details;
    for (const auto &attachment : TaskEditing::taskAttachments(*f.view)) {
        TaskRowView *row = attachment->rowView();
        ASSERT_TRUE(row);
        ASSERT_TRUE(row->detailButton());
        details << TaskRowView::plainDetailText(row->detailButton()->parts());
    }
    EXPECT_EQ(details, (QStringList{"In Finances", "In Untitled", "Reference"}));
    f.view->taskView().setTaskProvider(nullptr);
    f.view->layoutHelpers().resourceRendering = nullptr;
}

// A task row under a German or French locale writes a due day more than a week off in that
// locale's order: the day first, "17. März" and "17 mars", never the English "März 17".
TEST(TaskRowsOnScreen, ADueDayFurtherOffIsWrittenAsTheLocaleWritesIt)
{
    // The default locale comes back however the test ends.
    const auto restore = qScopeGuard([before = QLocale()] { QLocale::setDefault(before); });
    const QTimeZone zone = QTimeZone::systemTimeZone();
    const LocalDate today = LocalDate::in(Instant::now(), zone);
    // Eight days on, or back when that would be next year: this year's either way.
    const LocalDate due = today.addingDays(8).year == today.year ? today.addingDays(8) : today.addingDays(-8);
    const struct {
        QLocale locale;
        QString dayFirst; // the day and what follows it
    } cases[] = {{QLocale(QLocale::German, QLocale::Germany), QString::number(due.day) + QStringLiteral(". ")},
                 {QLocale(QLocale::French, QLocale::France), QString::number(due.day) + QStringLiteral(" ")}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.locale.name().toStdString());
        // Set before the fixture is made, since the rows take the locale from the default when
        // they write their text.
        QLocale::setDefault(c.locale);
        CanvasFixture f;
        MemoryTasks tasks;
        tasks.add("t1", "b1", "Renew the passport").due = When::date(due, QString::fromUtf8(zone.id()));
        f.make({para("Errands"), taskRowBlock("t1", "b1"), para("")});
        const auto rendering = showTaskRows(f, tasks);
        f.settle();
        const auto rows = TaskEditing::taskAttachments(*f.view);
        ASSERT_EQ(rows.size(), 1u);
        TaskRowView *row = rows.front()->rowView();
        ASSERT_TRUE(row && row->detailButton());
        const QString shown = TaskRowView::plainDetailText(row->detailButton()->parts());
        EXPECT_TRUE(shown.startsWith(c.dayFirst)) << shown.toStdString();
        // What is left after the day must be the month alone. A digit in it would mean a year, or
        // the day written a second time.
        const QString month = shown.mid(c.dayFirst.size());
        EXPECT_FALSE(month.isEmpty());
        EXPECT_FALSE(month.contains(QRegularExpression(QStringLiteral("[0-9]")))) << "no year, no second number";
        EXPECT_TRUE(saveScreen(*f.canvas, QStringLiteral("task-row-%1.png").arg(c.locale.name()), Widths::asShown));
        f.view->taskView().setTaskProvider(nullptr);
        f.view->layoutHelpers().resourceRendering = nullptr;
    }
}

TEST(TaskRowsOnScreen, ReusedRowsDrawTheirNewTask)
{
    CanvasFixture f;
    MemoryTasks tasks;
    std::vector<Block> blocks;
    const auto filler = [&blocks](int count) {
        for (int i = 0; i < count; ++i)
            blocks.push_back(para(QStringLiteral("Filler line %1").arg(i)));
    };
    // First a group of rows that grey or strike their titles, hide the box or show details.
    for (int i = 0; i < 6; ++i) {
        // The remainder of i by 3 picks the kind: 0 and 3 are completed, 1 and 4 flagged, and 2
        // and 5 get no record. Their blocks are added all the same.
        const QByteArray id = "old" + QByteArray::number(i), block = "ob" + QByteArray::number(i);
        if (i % 3 == 0)
            tasks.add(id, block, QStringLiteral("Finished chore %1").arg(i)).status = TaskStatus::completed;
        else if (i % 3 == 1)
            tasks.add(id, block, QStringLiteral("Flagged chore %1").arg(i)).flagged = true;
        // The third of each kind names no task: "Task unavailable".
        blocks.push_back(taskRowBlock(id.constData(), block.constData()));
    }
    filler(80);
    // Then plain open rows far below.
    for (int i = 0; i < 6; ++i) {
        const QByteArray id = "new" + QByteArray::number(i), block = "nb" + QByteArray::number(i);
        tasks.add(id, block, QStringLiteral("Open errand %1").arg(i));
        blocks.push_back(taskRowBlock(id.constData(), block.constData()));
    }
    filler(80);
    f.make(blocks, QSize(760, 300));
    const auto rendering = showTaskRows(f, tasks);
    f.settle();
    // The widgets themselves are remembered and compared by address later, to find out which rows
    // on the second screen were made for the first.
    std::set<QWidget *> firstRows;
    for (QWidget *w : f.canvas->hostedViews().widgets())
        firstRows.insert(w);
    ASSERT_FALSE(firstRows.empty());

    // To the end (every row dropped), then to the open rows.
    QScrollBar *bar = f.canvas->verticalScrollBar();
    bar->setValue(bar->maximum());
    f.canvas->layoutNow();
    f.settle();
    const auto attachments = TaskEditing::taskAttachments(*f.view);
    // Six object characters belong to the first group, so the seventh is the first open row.
    // Starting from -1 makes the first search begin at 0, and each later one begins behind the
    // last hit.
    qsizetype seventh = -1;
    for (int k = 0; k < 7; ++k)
        seventh = f.view->string().indexOf(QChar(Projection::attachmentCharacter), seventh + 1);
    ASSERT_GE(seventh, 0);
    f.canvas->scrollLocationToTop(seventh, 0);
    f.canvas->layoutNow();
    f.settle();

    int reused = 0;
    for (std::size_t i = 6; i < attachments.size(); ++i) {
        TaskRowView *row = attachments[i]->rowView();
        if (!row || !row->isVisible())
            continue;
        reused += firstRows.contains(row) ? 1 : 0;
        // The shown row is captured first, because making another widget for the same attachment
        // comes next. That one gets the same parent and the same geometry, so that a difference in
        // the picture can come only from what the row kept of its former task.
        const QImage shown = row->grab().toImage();
        auto *fresh = static_cast<TaskRowView *>(attachments[i]->createWidget(f.canvas->viewport()));
        fresh->setGeometry(row->geometry());
        fresh->show();
        f.settle();
        EXPECT_EQ(fresh->grab().toImage(), shown) << "row " << i;
        delete fresh;
        // The attachment was just used to make a second row, which is now deleted. The row on
        // screen is handed back to it, so that rowView() leads to the right widget again.
        attachments[i]->adoptWidget(row);
    }
    // Without at least one reused row the comparisons above would hold for new rows alone and show
    // nothing.
    EXPECT_GT(reused, 0) << "rows of the first group were reused";
    f.view->taskView().setTaskProvider(nullptr);
    f.view->layoutHelpers().resourceRendering = nullptr;
}

// A note of many rows opens with the rows it shows made; those near it follow a few a turn.
// Names reach assistive technologies
// once they listen, for rows made before and after.
TEST(TaskRowsOnScreen, RowsOffTheViewportFollowAndNamesWaitForListeners)
{
    CanvasFixture f;
    MemoryTasks tasks;
    std::vector<Block> blocks;
    for (int i = 0; i < 60; ++i) {
        const QByteArray id = "t" + QByteArray::number(i), block = "b" + QByteArray::number(i);
        // Only the first task is flagged, which gives its row a detail text to be read out below.
        tasks.add(id, block, QStringLiteral("Errand %1").arg(i)).flagged = i == 0;
        blocks.push_back(para(QStringLiteral("Line %1").arg(i)));
        blocks.push_back(taskRowBlock(id.constData(), block.constData()));
    }
    f.make(blocks, QSize(760, 300));
    const auto rendering = showTaskRows(f, tasks);
    const auto made = [&] { return f.canvas->hostedViews().widgets(); };
    const QRect shown = f.canvas->viewport()->rect();
    const std::size_t first = made().size();
    ASSERT_GT(first, 0u);
    for (QWidget *w : made())
        EXPECT_TRUE(w->geometry().intersects(shown)) << "only rows on screen are made at once";
    // Each turn makes a few more, until the rows a screen above and two below are there.
    std::size_t before = first;
    // Ends at the first turn that adds no row. Turn 0 is exempt, because the first pass of events
    // may come before any further row is made. Twenty turns are the upper limit.
    for (int turn = 0; turn < 20; ++turn) {
        f.settle();
        const std::size_t now = made().size();
        EXPECT_LE(now, before + HostedViews::nearRowsPerTurn);
        if (now == before && turn > 0)
            break;
        before = now;
    }
    EXPECT_GT(made().size(), first);
    // Rows reload on a change of their task whether made at once or later.
    tasks.records.at("t0").title = QStringLiteral("Renamed errand");
    f.view->tasksChanged({"t0"});
    const auto attachments = TaskEditing::taskAttachments(*f.view);
    ASSERT_TRUE(attachments.front()->rowView());
    EXPECT_EQ(attachments.front()->rowView()->titleField()->text(), "Renamed errand");

    TaskRowView *row = attachments.front()->rowView();
    EXPECT_TRUE(row->accessibleName().isEmpty()) << "no names while nobody listens";
    // Turning accessibility on reaches rows that already exist: the name was empty a line ago and
    // is filled without a reload. The row made further down checks the other order, a widget
    // created while somebody listens.
    QAccessible::setActive(true);
    EXPECT_EQ(row->accessibleName(), "Task: Renamed errand");
    EXPECT_EQ(row->checkbox()->accessibleName(), "Completed");
    EXPECT_EQ(row->titleField()->accessibleName(), "Task title");
    EXPECT_EQ(row->moreButton()->accessibleName(), "Task actions");
    ASSERT_TRUE(row->detailButton());
    EXPECT_EQ(row->detailButton()->accessibleDescription(), "[flag.fill]");
    // Null if this row has no widget yet. It is read before another is made from the same
    // attachment, and given back afterwards only if there was one.
    TaskRowView *shownRow = attachments[1]->rowView();
    auto *fresh = static_cast<TaskRowView *>(attachments[1]->createWidget(nullptr));
    EXPECT_EQ(fresh->accessibleName(), "Task: Errand 1");
    EXPECT_EQ(fresh->checkbox()->accessibleDescription(), "0");
    delete fresh;
    if (shownRow)
        attachments[1]->adoptWidget(shownRow);
    // The setting belongs to the whole process and not to this view, so it is turned off again for
    // the tests that follow.
    QAccessible::setActive(false);
    f.view->taskView().setTaskProvider(nullptr);
    f.view->layoutHelpers().resourceRendering = nullptr;
}

} // namespace tovra::testing
