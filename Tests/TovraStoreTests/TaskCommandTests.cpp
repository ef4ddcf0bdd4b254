#include "TovraCore/PlainText.h"
#include "TovraStore/TaskCommandWriter.h"
#include "TovraPlatform/Continuation.h"

#include "StoreTasksFixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

namespace tovra {
namespace {

using namespace test;

TEST_F(TaskCommands, RecordsAreCleanedOrRefusedBeforeWriting)
{
    const Instant ten = ISODate::parse(QStringLiteral("2026-01-01T10:00:00.000Z")).value();
    struct Case {
        const char *name;
        std::function<void(TaskRecord &)> change;
        std::optional<TaskError> error;
        bool rejected = false;
        std::function<void(const TaskRecord &)> check = {};
    };
    const Case cases[] = {
        {"blank title", [](TaskRecord &t) { t.title = QStringLiteral(" \t\u0001 "); }, TaskError::emptyTitle},
        {"line breaks", [](TaskRecord &t) { t.title = QStringLiteral("a\nb"); }, std::nullopt, false,
         [](const TaskRecord &t) { EXPECT_EQ(t.title, QStringLiteral("a b")); }},
        {"0.4 ms rounds down", [&](TaskRecord &t) { t.due = When::instant(ten.adding(0.0004), QStringLiteral("UTC")); },
         std::nullopt, false,
         [&](const TaskRecord &t) { EXPECT_EQ(ISODate::string(t.due->instantValue()), QStringLiteral("2026-01-01T10:00:00.000Z")); }},
        {"0.6 ms rounds up", [&](TaskRecord &t) { t.due = When::instant(ten.adding(0.0006), QStringLiteral("UTC")); },
         std::nullopt, false,
         [&](const TaskRecord &t) { EXPECT_EQ(ISODate::string(t.due->instantValue()), QStringLiteral("2026-01-01T10:00:00.001Z")); }},
        {"day without zone",
         [](TaskRecord &t) { t.due = When::date(LocalDate::parse(QStringLiteral("2026-03-01")).value(), QString()); },
         TaskError::invalidTimeZone},
        {"next check in year 10000", [](TaskRecord &t) { t.nextCheck = When::instant(Instant(253402300800.0), QStringLiteral("UTC")); },
         TaskError::invalidDate},
        {"instant past 64-bit milliseconds", [](TaskRecord &t) { t.due = When::instant(Instant(1e300), QStringLiteral("UTC")); },
         TaskError::invalidDate},
        {"assignee Me", [](TaskRecord &t) { t.assignee = QStringLiteral("Me"); }, std::nullopt, false,
         [](const TaskRecord &t) { EXPECT_FALSE(t.assignee); }},
        {"assignee me", [](TaskRecord &t) { t.assignee = QStringLiteral("me"); }, std::nullopt, false,
         [](const TaskRecord &t) { EXPECT_EQ(t.assignee, QStringLiteral("me")); }},
        {"waiting on spaces", [](TaskRecord &t) { t.waitingOn = QStringLiteral("   "); }, std::nullopt, false,
         [](const TaskRecord &t) { EXPECT_FALSE(t.waitingOn); }},
        {"details off schema", [](TaskRecord &t) { t.details = DocNode(QStringLiteral("nonsense"), std::nullopt, std::vector<DocNode>{}); },
         std::nullopt, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TaskRecord t = record("t", QStringLiteral("n"));
        c.change(t);
        try {
            const TaskRecord cleaned = TaskWriter::validated(t);
            EXPECT_FALSE(c.error || c.rejected);
            if (c.check)
                c.check(cleaned);
        } catch (const TaskException &e) {
            EXPECT_EQ(std::optional(e.error()), c.error);
        } catch (const StoreError &e) {
            EXPECT_TRUE(c.rejected);
            EXPECT_EQ(e.kind(), StoreError::Kind::documentRejected);
        }
    }
}

TEST_F(TaskCommands, UnreadableColumnsReadAsTheirFallbacks)
{
    const QString a = note();
    run(TaskCommand::Create{record("t", a), std::nullopt}, "create");
    struct Case {
        const char *name;
        const char *sql;
        std::function<void(const TaskRecord &)> check;
    };
    const Case cases[] = {
        {"unknown status", "UPDATE tasks SET status = 'archived'",
         [](const TaskRecord &t) { EXPECT_EQ(t.status, TaskStatus::open); }},
        {"unknown priority", "UPDATE tasks SET priority = 'urgent'",
         [](const TaskRecord &t) { EXPECT_FALSE(t.priority); }},
        {"unreadable due instant", "UPDATE tasks SET due_kind = 'instant', due_at = 'soon', due_zone = 'UTC'",
         [](const TaskRecord &t) { EXPECT_FALSE(t.due); }},
        {"next check without zone", "UPDATE tasks SET next_check_kind = 'date', next_check_date = '2026-01-01'",
         [](const TaskRecord &t) { EXPECT_FALSE(t.nextCheck); }},
        {"details off schema", "UPDATE tasks SET details_json = '{\"type\":\"nonsense\"}'",
         [](const TaskRecord &t) {
             EXPECT_FALSE(t.details);
             EXPECT_EQ(t.title, QStringLiteral("Task t"));
         }},
        {"unreadable creation time", "UPDATE tasks SET created_at = 'yesterday'",
         [](const TaskRecord &t) { EXPECT_EQ(t.createdAt, Instant(0)); }},
    };
    exec("PRAGMA ignore_check_constraints = ON"); // rows as an older or damaged file may hold them
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        exec(c.sql);
        const auto t = get(store->tasks().task(uid("t")));
        ASSERT_TRUE(t);
        c.check(*t);
    }

    struct Fields {
        const char *stored;
        QStringList read;
    };
    const Fields fields[] = {
        {"[\"a\",1]", {QStringLiteral("a")}},
        {"{\"a\":1}", {}},
        {"not json", {}},
    };
    for (const Fields &f : fields) {
        SCOPED_TRACE(f.stored);
        exec("UPDATE task_activity SET fields = ?", {QString::fromUtf8(f.stored)});
        const auto entries = get(store->tasks().taskActivity(uid("t")));
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].fields, f.read);
        EXPECT_EQ(entries[0].action, QStringLiteral("created"));
    }
}

TEST_F(TaskCommands, AnOperationIDAnswersOnceAndRefusesAnyOtherCommand)
{
    const QString a = note();
    const TaskCommand create = TaskCommand::Create{record("t", a), 2};
    const TaskCommandResult first = run(create, "op");
    const TaskCommandResult again = run(create, "op");
    EXPECT_EQ(again.tasks, first.tasks);
    EXPECT_EQ(again.pending, first.pending);
    EXPECT_TRUE(again.reminders.empty() && again.notices.empty());
    EXPECT_EQ(count("SELECT count(*) FROM task_activity"), 1);

    TaskRecord renamed = record("t", a);
    renamed.title = QStringLiteral("Other");
    struct Case {
        const char *name;
        TaskCommand command;
    };
    const Case cases[] = {
        {"another name", TaskCommand::Complete{uid("t")}},
        {"another task", TaskCommand::Create{record("u", a), 2}},
        {"another argument", TaskCommand::Create{renamed, 2}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(failure(c.command, QStringLiteral("op")), TaskError::operationConflict);
        EXPECT_EQ(count("SELECT count(*) FROM tasks"), 1);
        EXPECT_EQ(count("SELECT count(*) FROM operations"), 1);
    }

    EXPECT_EQ(failure(TaskCommand::Complete{uid("t")}, QString(36, QLatin1Char('z'))), TaskError::invalidID);
    TaskRecord upper = record("v", a);
    upper.id = upper.id.toUpper();
    EXPECT_EQ(failure(TaskCommand::Create{upper, std::nullopt}, QStringLiteral("op2")), TaskError::invalidID);
    EXPECT_NO_THROW(run(TaskCommand::Complete{uid("t")}, uid("op3").toUpper()));
}

TEST_F(TaskCommands, EachCommandWritesItsRowsHistoryAndOutbox)
{
    const QString a = note("A");
    const QString b = note("B");
    const QString trashed = note("Trashed");
    wait(store->notes().trashNote(trashed));
    // Each case works on its own task, created first with its block already in note A.
    struct Case {
        const char *task;
        std::function<TaskCommand(const QString &id)> command;
        QString history;  // after "created"
        QString outbox;   // "command state applied"
        QString pending;  // kinds of the pending changes
        const char *column;
        QString value;
        std::function<void(const QString &id)> before = {};
    };
    const QString from = QStringLiteral(" completed[\"from:open\"]");
    const Case cases[] = {
        {"update", [](const QString &id) { return TaskCommand::Update{id, TaskPatch{.title = QStringLiteral("New")}}; },
         QStringLiteral(" updated[\"title\"]"), QStringLiteral("update applied 1"), QString(), "title", QStringLiteral("New")},
        {"update keeps status",
         [](const QString &id) { return TaskCommand::Update{id, TaskPatch{.flagged = true, .status = TaskStatus::completed}}; },
         QStringLiteral(" updated[\"flagged\"]"), QStringLiteral("update applied 1"), QString(), "status", QStringLiteral("open")},
        {"update to the same", [](const QString &id) { return TaskCommand::Update{id, TaskPatch{.flagged = false}}; },
         QString(), QStringLiteral("update applied 1"), QString(), "revision", QStringLiteral("1")},
        {"complete", [](const QString &id) { return TaskCommand::Complete{id}; }, from,
         QStringLiteral("complete applied 1"), QString(), "status", QStringLiteral("completed")},
        {"reopen", [](const QString &id) { return TaskCommand::Reopen{id}; }, from + QStringLiteral(" reopened"),
         QStringLiteral("reopen applied 1"), QString(), "completed_at", QStringLiteral("NULL"),
         [&](const QString &id) { run(TaskCommand::Complete{id}, QStringLiteral("pre-") + id); }},
        {"trash", [](const QString &id) { return TaskCommand::Trash{{id}}; }, QStringLiteral(" trashed[\"user\"]"),
         QStringLiteral("trash pending 0"), QStringLiteral("remove"), "deleted_with", QStringLiteral("user")},
        {"restore", [](const QString &id) { return TaskCommand::Restore{{id}}; },
         QStringLiteral(" trashed[\"user\"] restored"), QStringLiteral("restore pending 0"), QStringLiteral("insert"), "deleted_at",
         QStringLiteral("NULL"), [&](const QString &id) { run(TaskCommand::Trash{{id}}, QStringLiteral("pre-") + id); }},
        {"move", [&](const QString &id) { return TaskCommand::Move{id, b, 3}; }, QStringLiteral(" moved"),
         QStringLiteral("move pending 0"), QStringLiteral("remove insert"), "note_position", QStringLiteral("3")},
        {"move to a trashed note", [&](const QString &id) { return TaskCommand::Move{id, trashed, 0}; }, QString(),
         QStringLiteral("none"), QString(), "note_id", a},
        {"convert", [](const QString &id) { return TaskCommand::ConvertToChecklist{id}; },
         QStringLiteral(" convertedToChecklist"), QStringLiteral("convertToChecklist applied 1"), QString(),
         "deleted_with", QStringLiteral("converted")},
    };
    std::vector<Block> blocks;
    for (const Case &c : cases) {
        const QString name = QString::fromUtf8(c.task);
        const TaskCommandResult created = run(TaskCommand::Create{record(c.task, a), std::nullopt}, QStringLiteral("create-") + name);
        ASSERT_EQ(kinds(created.pending), QStringLiteral("insert"));
        Block block;
        block.kind = BlockKind::taskRef(TaskBlock{uid(name), uid(QStringLiteral("block-") + name)});
        blocks.push_back(block);
    }
    save(a, Blocks::build(blocks));
    EXPECT_EQ(count("SELECT count(*) FROM operations WHERE state = 'pending'"), 0);

    for (const Case &c : cases) {
        SCOPED_TRACE(c.task);
        const QString name = QString::fromUtf8(c.task);
        const QString id = uid(name);
        if (c.before)
            c.before(id);
        std::vector<TaskDocumentChange> pending;
        try {
            pending = run(c.command(id), name).pending;
        } catch (const TaskException &e) {
            EXPECT_EQ(e.error(), TaskError::noteUnavailable);
        }
        EXPECT_EQ(history(name), QStringLiteral("created") + c.history);
        EXPECT_EQ(operation(name), c.outbox);
        EXPECT_EQ(kinds(pending), c.pending);
        EXPECT_EQ(column(c.column, name), c.value);
    }
}

TEST_F(TaskCommands, CreatingTakesTheStampAndChecksItsLinks)
{
    const QString a = note();
    const QString trashedNote = note("Trashed");
    run(TaskCommand::Create{record("old", a), std::nullopt}, "c0");
    run(TaskCommand::Trash{{uid("old")}}, "t0");
    wait(store->notes().trashNote(trashedNote));

    TaskRecord done = record("done", a);
    done.status = TaskStatus::completed;
    TaskRecord open = record("open", a);
    open.completedAt = Instant(5);
    open.followUpOf = uid("old");
    TaskRecord stray = record("stray", a);
    stray.followUpOf = uid("nobody");
    run(TaskCommand::CreateMany{{done, open, stray}}, "many");
    EXPECT_EQ(column("completed_at", QStringLiteral("done")), stampText());
    EXPECT_EQ(column("completed_at", QStringLiteral("open")), QStringLiteral("NULL"));
    EXPECT_EQ(column("follow_up_of", QStringLiteral("open")), uid("old"));
    EXPECT_EQ(column("follow_up_of", QStringLiteral("stray")), QStringLiteral("NULL"));

    struct Case {
        const char *name;
        TaskCommand command;
        TaskError error;
    };
    const Case cases[] = {
        {"existing id", TaskCommand::Create{record("old", a), std::nullopt}, TaskError::duplicateID},
        {"trashed note", TaskCommand::Create{record("new", trashedNote), std::nullopt}, TaskError::noteUnavailable},
        {"missing task", TaskCommand::Complete{uid("nobody")}, TaskError::notFound},
        {"trashed task", TaskCommand::Complete{uid("old")}, TaskError::inTrash},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(failure(c.command, QString::fromUtf8(c.name)), c.error);
        EXPECT_EQ(operation(QString::fromUtf8(c.name)), QStringLiteral("none"));
    }

    // An empty list changes nothing and is recorded as applied with no entity.
    run(TaskCommand::Trash{{}}, "empty");
    EXPECT_EQ(text("SELECT '[' || entity_id || '] ' || state FROM operations WHERE id = ?", {uid("empty")}),
              QStringLiteral("[] applied"));
}

TEST_F(TaskCommands, AFailingCommandLeavesNoRowOutboxEntryOrSequence)
{
    const QString a = note();
    run(TaskCommand::Create{record("live", a), std::nullopt}, "c");
    const qint64 activity = count("SELECT count(*) FROM task_activity");

    EXPECT_EQ(failure(TaskCommand::Trash{{uid("live"), uid("missing")}}, QStringLiteral("trash")), TaskError::notFound);
    EXPECT_EQ(column("deleted_at", QStringLiteral("live")), QStringLiteral("NULL"));
    EXPECT_EQ(operation(QStringLiteral("trash")), QStringLiteral("none"));
    EXPECT_EQ(count("SELECT count(*) FROM task_activity"), activity);

    // The document of a failed command is rolled back, and its sequence does not hold back the next save.
    const std::vector<TaskDocumentSave> docs{{a, doc({"p:from the command"}), 5}};
    EXPECT_EQ(failure(TaskCommand::Update{uid("missing"), TaskPatch{.flagged = true}}, QStringLiteral("u"), docs),
              TaskError::notFound);
    EXPECT_EQ(body(a), QString());
    get(store->notes().save(a, std::nullopt, doc({"p:saved"}), 5));
    EXPECT_EQ(body(a), QStringLiteral("saved"));
}

TEST_F(TaskCommands, DocumentsSaveWithTheCommandUnlessTheirSequenceIsOld)
{
    const QString a = note();
    get(store->notes().save(a, std::nullopt, doc({"p:newer"}), 3));
    run(TaskCommand::Create{record("t", a), 0}, "c", {{a, doc({"p:older"}), 3}});
    EXPECT_EQ(body(a), QStringLiteral("newer"));
    EXPECT_EQ(count("SELECT count(*) FROM tasks"), 1);
    EXPECT_EQ(operation(QStringLiteral("c")), QStringLiteral("create pending 0"));

    // A document that already shows the block leaves the command applied.
    const TaskCommandResult shown = run(TaskCommand::Create{record("u", a), 1}, "d", {{a, doc({"p:x", "t:u:block-u"}), 4}});
    EXPECT_TRUE(shown.pending.empty());
    EXPECT_EQ(operation(QStringLiteral("d")), QStringLiteral("create applied 1"));
    EXPECT_EQ(get(store->tasks().tasks(a)).size(), 2u);

    // A later command on the same block supersedes the older pending change and stays pending.
    const TaskCommandResult trashed = run(TaskCommand::Trash{{uid("t")}}, "e");
    EXPECT_EQ(kinds(trashed.pending), QStringLiteral("remove"));
    EXPECT_EQ(operation(QStringLiteral("c")), QStringLiteral("create applied 1"));
    EXPECT_EQ(kinds(get(store->tasks().pendingTaskChanges())), QStringLiteral("remove"));
}

TEST_F(TaskCommands, RestoringIntoATrashedNoteUsesTheTasksInbox)
{
    const QString a = note();
    run(TaskCommand::Create{record("t", a), 4}, "c");
    run(TaskCommand::Trash{{uid("t")}}, "trash");
    wait(store->notes().trashNote(a));
    const TaskCommandResult restored = run(TaskCommand::Restore{{uid("t")}}, "restore");
    const QString inbox = get(store->tasks().tasksInboxNoteID());
    ASSERT_EQ(restored.pending.size(), 1u);
    EXPECT_EQ(restored.pending[0].noteID, inbox);
    EXPECT_FALSE(restored.pending[0].position);
    EXPECT_EQ(column("note_id", QStringLiteral("t")), inbox);
    EXPECT_EQ(get(store->notes().summary(inbox)).title, QStringLiteral("Tasks Inbox"));

    // The inbox note is reused while live and made again once trashed.
    EXPECT_EQ(get(store->tasks().tasksInboxNoteID()), inbox);
    wait(store->notes().trashNote(inbox));
    EXPECT_NE(get(store->tasks().tasksInboxNoteID()), inbox);
}

TEST_F(TaskCommands, PendingChangesReachTheNotesNotExcluded)
{
    const QString a = note("A");
    const QString b = note("B");
    run(TaskCommand::Create{record("t", a), std::nullopt}, "c", {{a, doc({"p:a", "t:t:block-t"}), std::nullopt}});
    run(TaskCommand::Move{uid("t"), b, 0}, "move");
    EXPECT_EQ(kinds(get(store->tasks().pendingTaskChanges())), QStringLiteral("remove insert"));

    EXPECT_EQ(get(store->tasks().applyPendingTaskChanges({a})), std::set<QString>{b});
    EXPECT_EQ(kinds(get(store->tasks().pendingTaskChanges())), QStringLiteral("remove"));
    EXPECT_EQ(operation(QStringLiteral("move")), QStringLiteral("move pending 0"));
    EXPECT_EQ(count("SELECT count(*) FROM task_blocks WHERE note_id = ?", {b}), 1);

    EXPECT_EQ(get(store->tasks().applyPendingTaskChanges({})), std::set<QString>{a});
    EXPECT_EQ(body(a), QStringLiteral("a"));
    EXPECT_EQ(operation(QStringLiteral("move")), QStringLiteral("move applied 1"));
    EXPECT_TRUE(get(store->tasks().applyPendingTaskChanges({})).empty());
    EXPECT_EQ(history(QStringLiteral("t")), QStringLiteral("created moved"));
}

TEST_F(TaskCommands, TasksWhoseBlockIsLostNeedRecoveryUnlessOnTheirWay)
{
    const QString a = note();
    run(TaskCommand::Create{record("coming", a), std::nullopt}, "c1");
    run(TaskCommand::Create{record("shown", a), std::nullopt}, "c2");
    save(a, doc({"t:shown:block-shown"}));
    addTask(QStringLiteral("lost"), a, QStringLiteral("nowhere"));
    QStringList ids;
    for (const TaskRecord &t : get(store->tasks().tasksNeedingRecovery()))
        ids.append(t.id);
    EXPECT_EQ(ids, QStringList{uid("lost")});
}

TEST_F(TaskCommands, ReopeningSettlesRemindersThatFiredMeanwhile)
{
    const QString a = note();
    TaskRecord t = record("t", a);
    t.due = When::instant(Instant(kStart + 3600), QStringLiteral("UTC"));
    run(TaskCommand::Create{t, std::nullopt}, "c");
    Reminder r;
    r.id = uid("r");
    r.taskID = t.id;
    r.kind = Reminder::Kind::dueOffset(0);
    run(TaskCommand::SetReminders{t.id, {r}}, "remind");
    run(TaskCommand::Complete{t.id}, "complete");
    tick(7200);
    EXPECT_EQ(count("SELECT count(*) FROM reminder_deliveries"), 0);
    const TaskCommandResult reopened = run(TaskCommand::Reopen{t.id}, "reopen");
    EXPECT_EQ(text("SELECT state || ' ' || generation FROM reminder_deliveries"), QStringLiteral("canceled 1"));
    ASSERT_EQ(reopened.reminders.size(), 1u);
    EXPECT_EQ(reopened.reminders[0].id, r.id);
}

TEST_F(TaskCommands, TheCommandHashCoversEveryArgument)
{
    TaskRecord t = record("t", QStringLiteral("n"));
    const QString base = TaskCommandWriter::commandHash(TaskCommand::Create{t, 1});
    EXPECT_EQ(base.size(), 64);
    EXPECT_EQ(base, base.toLower());
    EXPECT_EQ(TaskCommandWriter::commandHash(TaskCommand::Create{t, 1}), base);
    EXPECT_NE(TaskCommandWriter::commandHash(TaskCommand::Create{t, 2}), base);
    EXPECT_NE(TaskCommandWriter::commandHash(TaskCommand::Create{t, std::nullopt}), base);
    t.flagged = true;
    EXPECT_NE(TaskCommandWriter::commandHash(TaskCommand::Create{t, 1}), base);
    EXPECT_NE(TaskCommandWriter::commandHash(TaskCommand::Update{uid("t"), TaskPatch{.waitingOn = std::make_optional(std::optional<QString>())}}),
              TaskCommandWriter::commandHash(TaskCommand::Update{uid("t"), TaskPatch{}}));
}

// Saves and task commands issued from several threads land in the order each thread issued them,
// even when an earlier one takes far longer to prepare than the one after it.
TEST_F(TaskCommands, WritesLandInTheOrderTheyWereIssued)
{
    constexpr int threads = 4;
    constexpr int rounds = 5;
    auto paragraphs = [](const QString &text, int count) {
        std::vector<Block> blocks(count);
        for (Block &b : blocks)
            b.inlines.push_back(Inline::run(text));
        return Blocks::build(blocks);
    };
    struct Issue {
        QString noteID;
        std::vector<std::pair<DocNode, TaskCommand>> rounds; // a large save, then a command with a small document
        QString last;
    };
    std::vector<Issue> issues;
    for (int t = 0; t < threads; ++t) {
        Issue issue{note(), {}, {}};
        for (int i = 0; i < rounds; ++i) {
            const QString name = QStringLiteral("%1-%2").arg(t).arg(i);
            issue.rounds.emplace_back(paragraphs(QStringLiteral("save ") + name, 3000),
                                      TaskCommand::Create{record(name.toUtf8().constData(), issue.noteID), std::nullopt});
            issue.last = QStringLiteral("command ") + name;
        }
        issues.push_back(std::move(issue));
    }
    std::vector<std::thread> issuers;
    std::vector<std::vector<QFuture<void>>> written(threads);
    for (int t = 0; t < threads; ++t) {
        issuers.emplace_back([&, t] {
            const Issue &issue = issues[t];
            for (int i = 0; i < rounds; ++i) {
                written[t].push_back(tovra::then(store->notes()
                                         .save(issue.noteID, std::nullopt, issue.rounds[i].first, std::nullopt), [](NoteSummary) {}));
                const QString name = QStringLiteral("command %1-%2").arg(t).arg(i);
                written[t].push_back(tovra::then(store->tasks().perform(issue.rounds[i].second, ID::make(),
                                                    {{issue.noteID, paragraphs(name, 1), std::nullopt}}), [](TaskCommandResult) {}));
            }
        });
    }
    for (std::thread &issuer : issuers)
        issuer.join();
    for (auto &futures : written)
        for (QFuture<void> &f : futures)
            f.waitForFinished();
    for (const Issue &issue : issues)
        EXPECT_EQ(body(issue.noteID).left(40), issue.last);
    EXPECT_EQ(count("SELECT count(*) FROM tasks"), threads * rounds);
}

} // namespace
} // namespace tovra
