#include "StoreTasksFixture.h"

#include "TovraStore/StoreError.h"

namespace tovra::test {
namespace {

class StoreImport : public TaskCommands {
protected:
    std::optional<NoteSummary> importNote(const QString &id, const DocNode &document = doc({"p:hello"}),
                                          std::optional<Instant> deletedAt = std::nullopt,
                                          const std::optional<NoteLocation> &location = std::nullopt,
                                          const std::optional<QString> &notebook = std::nullopt)
    {
        return get(store->imports().importNote(id, notebook, QStringLiteral("Imported"), document,
                                               Instant(1.6e9 + 0.0004), Instant(1.7e9 + 0.0006), deletedAt, true,
                                               location));
    }
    StoreError::Kind importFailure(const QString &id, const std::optional<QString> &notebook = std::nullopt)
    {
        try {
            importNote(id, doc({"p:x"}), std::nullopt, std::nullopt, notebook);
        } catch (const StoreError &e) {
            return e.kind();
        }
        return StoreError::Kind::sqlite;
    }
    Reminder reminder(const char *name, const QString &taskID, Instant at)
    {
        Reminder r;
        r.id = uid(name);
        r.taskID = taskID;
        r.kind = Reminder::Kind::absolute(at);
        r.generation = 7;
        r.snoozedUntil = at.adding(60);
        return r;
    }
};

TEST_F(StoreImport, NoteKeepsItsIdDatesPinAndLocationOnceOnly)
{
    const QString upper = ID::make().toUpper();
    const auto location = NoteLocation::make(38.7223, -9.1393, 100, Instant(1.6e9), QStringLiteral("Lisbon"),
                                             QStringLiteral("evernote"));
    const auto summary = importNote(upper, doc({"p:hello"}), Instant(1.75e9 + 0.0004), location);
    ASSERT_TRUE(summary);
    const QString id = upper.toLower();
    EXPECT_EQ(summary->id, id);
    EXPECT_EQ(summary->createdAt, Instant(1.6e9 + 0.0004));
    EXPECT_EQ(summary->deletedAt, Instant(1.75e9 + 0.0004));
    EXPECT_TRUE(summary->isPinned);
    EXPECT_EQ(summary->location, location);
    EXPECT_EQ(text("SELECT created_at || ' ' || updated_at || ' ' || deleted_at FROM notes WHERE id = ?", {id}),
              QStringLiteral("2020-09-13T12:26:40.000Z 2023-11-14T22:13:20.001Z 2025-06-15T15:06:40.000Z"));
    EXPECT_EQ(text("SELECT f.tags FROM notes_fts f JOIN notes n ON n.seq = f.rowid WHERE n.id = ?", {id}),
              QStringLiteral("Lisbon"));

    EXPECT_FALSE(importNote(id));
    EXPECT_FALSE(importNote(upper));
    EXPECT_EQ(count("SELECT count(*) FROM notes WHERE id = ?", {id}), 1);
}

TEST_F(StoreImport, NoteWithoutLocationAndRefusals)
{
    const QString id = ID::make();
    ASSERT_TRUE(importNote(id));
    EXPECT_EQ(text("SELECT location FROM notes WHERE id = ?", {id}), QStringLiteral("NULL"));
    EXPECT_EQ(text("SELECT f.tags FROM notes_fts f JOIN notes n ON n.seq = f.rowid WHERE n.id = ?", {id}), QString());

    EXPECT_EQ(importFailure(QStringLiteral("not-an-id")), StoreError::Kind::invalidID);
    const QString orphan = ID::make();
    EXPECT_EQ(importFailure(orphan, ID::make()), StoreError::Kind::notFound);
    EXPECT_EQ(count("SELECT count(*) FROM notes WHERE id = ?", {orphan}), 0);
}

TEST_F(StoreImport, TasksAndRemindersSkipWhatTheyMust)
{
    const QString live = ID::make();
    const QString trashed = ID::make();
    ASSERT_TRUE(importNote(live));
    ASSERT_TRUE(importNote(trashed, doc({"p:x"}), Instant(1.75e9)));

    TaskRecord ok = record("ok", live);
    TaskRecord upper = record("upper", live);
    upper.id = ID::make().toUpper();
    TaskRecord homeless = record("homeless", ID::make());
    TaskRecord trashedOfLive = record("trashedOfLive", live);
    trashedOfLive.deletedAt = Instant(1.7e9);
    TaskRecord trashedOfTrashed = record("trashedOfTrashed", trashed);
    trashedOfTrashed.deletedAt = Instant(1.7e9);
    TaskRecord liveOfTrashed = record("liveOfTrashed", trashed);
    TaskRecord untitled = record("untitled", live);
    untitled.title = QString();

    const Instant past(kStart - 86400);
    const std::vector<Reminder> reminders{reminder("r-past", ok.id, past),
                                          reminder("r-future", ok.id, Instant(kStart + 86400)),
                                          reminder("r-homeless", homeless.id, past)};
    Reminder malformed = reminder("r-bad", ok.id, past);
    malformed.id = QStringLiteral("bad");
    std::vector<Reminder> withBad = reminders;
    withBad.push_back(malformed);

    const int added = get(store->imports().importTasks(
        {ok, upper, homeless, trashedOfLive, trashedOfTrashed, liveOfTrashed, untitled}, withBad, {}));
    EXPECT_EQ(added, 4);
    EXPECT_EQ(count("SELECT count(*) FROM tasks WHERE id IN (?, ?, ?)", {upper.id.toLower(), homeless.id, untitled.id}), 0);
    EXPECT_EQ(column("coalesce(deleted_with, '-')", QStringLiteral("trashedOfLive")), QStringLiteral("block"));
    EXPECT_EQ(column("coalesce(deleted_with, '-')", QStringLiteral("trashedOfTrashed")), QStringLiteral("note"));
    EXPECT_EQ(column("coalesce(deleted_with, '-')", QStringLiteral("liveOfTrashed")), QStringLiteral("-"));
    EXPECT_EQ(column("revision", QStringLiteral("ok")), QStringLiteral("1"));
    EXPECT_EQ(history(QStringLiteral("ok")), QStringLiteral("imported"));

    EXPECT_EQ(count("SELECT count(*) FROM reminders"), 2);
    EXPECT_EQ(text("SELECT group_concat(generation || ':' || coalesce(snoozed_until, '-'), ' ') FROM reminders"),
              QStringLiteral("1:- 1:-"));
    // The reminder of yesterday never alerts late.
    EXPECT_EQ(text("SELECT state FROM reminder_deliveries WHERE reminder_id = ?", {uid("r-past")}),
              QStringLiteral("canceled"));
    EXPECT_EQ(count("SELECT count(*) FROM reminder_deliveries WHERE reminder_id = ?", {uid("r-future")}), 0);

    // A second run adds nothing.
    EXPECT_EQ(get(store->imports().importTasks({ok}, reminders, {})), 0);
    EXPECT_EQ(count("SELECT count(*) FROM reminders"), 2);
    EXPECT_EQ(get(store->imports().importTasks({}, {}, {})), 0);
}

TEST_F(StoreImport, ExistingSeriesStaysAndItsTasksStillCome)
{
    const QString noteID = ID::make();
    ASSERT_TRUE(importNote(noteID));
    const RecurrenceRule daily(RecurrenceRule::Frequency::daily(), 1, RecurrenceRule::Mode::schedule,
                               RecurrenceRule::End::never());
    TaskSeries series{uid("series"), daily, When::date(LocalDate::parse(QStringLiteral("2026-01-01")).value(),
                                                       QStringLiteral("UTC")),
                      true, 3};
    get(store->imports().importTasks({}, {}, {series}));
    EXPECT_EQ(text("SELECT revision FROM task_series WHERE id = ?", {series.id}), QStringLiteral("1"));
    series.active = false;
    TaskRecord task = record("serial", noteID);
    task.seriesID = series.id;
    task.occurrenceKey = QStringLiteral("0");
    task.due = series.anchor;
    EXPECT_EQ(get(store->imports().importTasks({task}, {}, {series})), 1);
    EXPECT_EQ(text("SELECT active FROM task_series WHERE id = ?", {series.id}), QStringLiteral("1"));
}

} // namespace
} // namespace tovra::test
