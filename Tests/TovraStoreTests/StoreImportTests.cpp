/*
 * These tests bring notes, tasks, reminders and series in through the store's import calls and
 * compare what they return with the rows they leave. Notes go in before the tasks that belong to
 * them, because a task whose note is absent is skipped. The batch test builds one note through the
 * step-by-step calls and uses its search row and row counts as the yardstick for notes that arrive
 * through importNotes. Time comes from the fixture's clock, which stays at kStart here, so past
 * and future reminders are set around that value.
 */
#include "StoreTasksFixture.h"

#include "TovraStore/NoteStoreOrganization.h"
#include "TovraStore/NoteStoreResources.h"
#include "TovraStore/StoreError.h"

namespace tovra::test {
namespace {

class StoreImport : public TaskCommands {
protected:
    // Imports a pinned note and returns its summary, or no value when the id is already taken. The
    // dates have fractions on either side of half a millisecond, so rounding shows in the stored
    // text: .0004 is expected as .000 and .0006 as .001.
    std::optional<NoteSummary> importNote(const QString &id, const DocNode &document = doc({"p:hello"}),
                                          std::optional<Instant> deletedAt = std::nullopt,
                                          const std::optional<NoteLocation> &location = std::nullopt,
                                          const std::optional<QString> &notebook = std::nullopt)
    {
        return get(store->imports().importNote(id, notebook, QStringLiteral("Imported"), document,
                                               Instant(1.6e9 + 0.0004), Instant(1.7e9 + 0.0006), deletedAt, true,
                                               location));
    }
    // Gives the kind of the StoreError an import raises. An import that goes through yields
    // sqlite, so a test expecting invalidID or notFound fails in that case too; sqlite itself
    // can't be told apart from success here.
    StoreError::Kind importFailure(const QString &id, const std::optional<QString> &notebook = std::nullopt)
    {
        try {
            importNote(id, doc({"p:x"}), std::nullopt, std::nullopt, notebook);
        } catch (const StoreError &e) {
            return e.kind();
        }
        return StoreError::Kind::sqlite;
    }
    // Builds a reminder with a generation of 7 and a snooze a minute after it is due. Neither is a
    // fresh reminder's state, so the test can see that the import resets them to 1 and NULL
    // instead of carrying them over.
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
    // A note with a tag, a place, an attachment and a task with a reminder, under `id`.
    ImportedNote fullNote(const QString &id, const char *word, const QString &tagID, const QString &resourceID)
    {
        ImportedNote note;
        note.id = id;
        note.title = QStringLiteral("Imported ") + QString::fromUtf8(word);
        // The word names the task, its block and, further down, the reminder through uid, so the
        // same word yields the same ids on every call. Task and reminder even share one id, each
        // in its own table. The tag and the resource must already be in the library.
        TaskRecord task = record(word, id);
        task.createdAt = task.updatedAt = Instant(1.6e9);
        Block text;
        text.inlines.push_back(Inline::run(QStringLiteral("body ") + QString::fromUtf8(word)));
        Block row;
        // The row carries the same task and block ids as the record in note.tasks; that pair ties
        // the document to its task.
        row.kind = BlockKind::taskRef(TaskBlock{task.id, task.blockID});
        Block file;
        file.kind = BlockKind::attachment(AttachmentAttributes{resourceID, QStringLiteral("minutes.txt")});
        note.document = Blocks::build({text, row, file});
        note.createdAt = Instant(1.6e9);
        note.updatedAt = Instant(1.7e9);
        note.location = NoteLocation::make(38.7, -9.1, 100, Instant(1.6e9), QStringLiteral("Lisbon"),
                                           QStringLiteral("evernote"));
        note.tagIDs = {tagID};
        note.reminders = {reminder(word, task.id, Instant(kStart + 86400))};
        note.tasks = {task};
        return note;
    }
    // The note's search row, attachment references and change-feed entries, its id left out.
    QString footprint(const QString &id)
    {
        return text("SELECT f.title || '|' || f.headings || '|' || f.tags || '|' || f.files || '|'"
                    " || f.body || '|' || f.tasks FROM notes_fts f JOIN notes n ON n.seq = f.rowid"
                    " WHERE n.id = ?",
                    {id})
            + QLatin1Char('#')
            + text("SELECT count(*) || ' ' || (SELECT count(*) FROM note_resources WHERE note_id = ?1) || ' '"
                   " || (SELECT count(*) FROM note_tags WHERE note_id = ?1) || ' '"
                   " || (SELECT count(*) FROM tasks WHERE note_id = ?1) || ' '"
                   " || (SELECT count(*) FROM reminders r JOIN tasks t ON t.id = r.task_id WHERE t.note_id = ?1)"
                   " FROM sync_changes WHERE kind = 'note' AND item_id = ?1",
                   {id});
    }
};

TEST_F(StoreImport, NoteKeepsItsIdDatesPinAndLocationOnceOnly)
{
    // An upper-case id must be stored in lower case, and must count as the same note when it is
    // offered again in either spelling.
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
    // The column text is checked apart from the summary because this is where the times are cut to
    // milliseconds.
    EXPECT_EQ(text("SELECT created_at || ' ' || updated_at || ' ' || deleted_at FROM notes WHERE id = ?", {id}),
              QStringLiteral("2020-09-13T12:26:40.000Z 2023-11-14T22:13:20.001Z 2025-06-15T15:06:40.000Z"));
    // The place name is searchable through the tags column although the note has no tag, and the
    // row is there even though the note is in the trash.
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
    // The fixture's text() spells SQL NULL as "NULL" and a missing row as "none", so this proves
    // the note exists and its location is unset. The empty string expected next is a real, empty
    // tags value.
    EXPECT_EQ(text("SELECT location FROM notes WHERE id = ?", {id}), QStringLiteral("NULL"));
    EXPECT_EQ(text("SELECT f.tags FROM notes_fts f JOIN notes n ON n.seq = f.rowid WHERE n.id = ?", {id}), QString());

    EXPECT_EQ(importFailure(QStringLiteral("not-an-id")), StoreError::Kind::invalidID);
    // The id is kept in a variable so that the count below can show the refused import left no
    // note behind.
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
    // Unlike a note's id, a task's upper-case id is not folded to lower case: the task is skipped.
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
    // r-homeless hangs on a task that is itself skipped, so it has to be skipped as well, without
    // failing the rest of the import.
    const std::vector<Reminder> reminders{reminder("r-past", ok.id, past),
                                          reminder("r-future", ok.id, Instant(kStart + 86400)),
                                          reminder("r-homeless", homeless.id, past)};
    Reminder malformed = reminder("r-bad", ok.id, past);
    malformed.id = QStringLiteral("bad");
    std::vector<Reminder> withBad = reminders;
    withBad.push_back(malformed);

    const int added = get(store->imports().importTasks(
        {ok, upper, homeless, trashedOfLive, trashedOfTrashed, liveOfTrashed, untitled}, withBad, {}));
    // Of the seven tasks, upper, homeless and untitled drop out, which leaves four. The number
    // covers tasks alone; the two reminders that go in with them are not part of it.
    EXPECT_EQ(added, 4);
    EXPECT_EQ(count("SELECT count(*) FROM tasks WHERE id IN (?, ?, ?)", {upper.id.toLower(), homeless.id, untitled.id}), 0);
    // deleted_with records what took the task away: "block" when its note is still live, "note"
    // when the note is in the trash too. A live task stays unmarked even in a trashed note.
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
    // No delivery row exists yet for the future reminder; the import writes one for the past
    // reminder, already canceled.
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
    // The last value is 3, yet the stored row is expected to start at revision 1.
    TaskSeries series{uid("series"), daily, When::date(LocalDate::parse(QStringLiteral("2026-01-01")).value(),
                                                       QStringLiteral("UTC")),
                      true, 3};
    get(store->imports().importTasks({}, {}, {series}));
    EXPECT_EQ(text("SELECT revision FROM task_series WHERE id = ?", {series.id}), QStringLiteral("1"));
    // The changed copy goes in with the same id. The row must stay active, which shows that an
    // existing series is not overwritten, while the new task that refers to it is still added.
    series.active = false;
    TaskRecord task = record("serial", noteID);
    task.seriesID = series.id;
    task.occurrenceKey = QStringLiteral("0");
    task.due = series.anchor;
    EXPECT_EQ(get(store->imports().importTasks({task}, {}, {series})), 1);
    EXPECT_EQ(text("SELECT active FROM task_series WHERE id = ?", {series.id}), QStringLiteral("1"));
}

TEST_F(StoreImport, BatchWritesWhatSingleImportsWriteAndFailsWhole)
{
    const QString tag = get(store->organization().ensureTag(QStringLiteral("travel"))).id;
    ResourceInspection file;
    file.filename = QStringLiteral("minutes.txt");
    file.kind = ResourceKind::file;
    const QString resource = get(store->resources().importResource(ID::make(), ResourceSource::fromData("minutes"), file,
                                                                   1000)).id;

    // The one-by-one path: the note with its place, then its tags and tasks.
    const ImportedNote single = fullNote(ID::make(), "alone", tag, resource);
    ASSERT_TRUE(get(store->imports().importNote(single.id, std::nullopt, single.title, single.document,
                                                single.createdAt, single.updatedAt, std::nullopt, false,
                                                single.location)));
    get(store->organization().setTags(single.id, single.tagIDs));
    ASSERT_EQ(get(store->imports().importTasks(single.tasks, single.reminders, {})), 1);

    const QString taken = ID::make();
    ASSERT_TRUE(importNote(taken));
    // The taken id stands between two good notes, so the test also sees that a skipped note
    // doesn't stop the one after it and that outcomes keep the order of the input.
    std::vector<ImportedNote> batch{fullNote(ID::make(), "first", tag, resource), fullNote(taken, "taken", tag, resource),
                                    fullNote(ID::make(), "second", tag, resource)};
    const std::vector<ImportedNoteOutcome> outcomes = get(store->imports().importNotes(batch));
    ASSERT_EQ(outcomes.size(), 3u);
    EXPECT_TRUE(outcomes[0].summary && outcomes[2].summary);
    EXPECT_FALSE(outcomes[1].summary) << "a taken id is left as it is";
    EXPECT_EQ(outcomes[0].tasks, 1);
    EXPECT_EQ(outcomes[1].tasks, 0);
    // fullNote sets no notebook, so the note has to land in the default one.
    EXPECT_EQ(outcomes[0].summary->notebookID, text("SELECT id FROM notebooks WHERE is_default = 1"));
    // Turns the single note's footprint into the one expected for another word. This works because
    // the word is the only part that differs: ids are left out and the tag, place and file are
    // shared.
    const auto expected = [&](const char *word) {
        return footprint(single.id).replace(QStringLiteral("alone"), QString::fromUtf8(word));
    };
    // Spelled out once, so that the comparisons below can't pass on two equally empty footprints.
    // The first 1 after the # means one feed entry, though the note was built through three calls.
    EXPECT_EQ(footprint(single.id), QStringLiteral("Imported alone||travel Lisbon|minutes.txt|body alone\nminutes.txt|Task alone#1 1 1 1 1"));
    EXPECT_EQ(footprint(batch[0].id), expected("first"));
    EXPECT_EQ(footprint(batch[2].id), expected("second"));
    EXPECT_EQ(count("SELECT count(*) FROM tasks WHERE note_id = ?", {taken}), 0);

    // One refusal anywhere leaves nothing of its batch; what came before stays, and the
    // next batch goes in.
    const std::int64_t changes = count("SELECT count(*) FROM sync_changes");
    const std::int64_t rows = count("SELECT count(*) FROM notes_fts");
    const std::vector<std::pair<const char *, std::function<void(ImportedNote &)>>> refusals{
        {"missing tag", [](ImportedNote &n) { n.tagIDs = {ID::make()}; }},
        {"missing notebook", [](ImportedNote &n) { n.notebookID = ID::make(); }},
        {"bad id", [](ImportedNote &n) { n.id = QStringLiteral("not-an-id"); }},
    };
    for (const auto &[name, spoil] : refusals) {
        // The good note goes first and the spoiled one second, so a refusal must also undo work on
        // a note that was fine. The words repeat each round and so do the task ids; only the note
        // ids are new.
        std::vector<ImportedNote> doomed{fullNote(ID::make(), "kept", tag, resource),
                                         fullNote(ID::make(), "spoiled", tag, resource)};
        spoil(doomed[1]);
        // Any StoreError will do here; the kind is not compared.
        EXPECT_THROW(get(store->imports().importNotes(doomed)), StoreError) << name;
        EXPECT_EQ(count("SELECT count(*) FROM notes WHERE id IN (?, ?)", {doomed[0].id, doomed[1].id}), 0) << name;
        EXPECT_EQ(count("SELECT count(*) FROM tasks WHERE note_id = ?", {doomed[0].id}), 0) << name;
        EXPECT_EQ(count("SELECT count(*) FROM sync_changes"), changes) << name;
        EXPECT_EQ(count("SELECT count(*) FROM notes_fts"), rows) << name;
    }
    EXPECT_EQ(footprint(batch[0].id), expected("first"));
    const ImportedNote later = fullNote(ID::make(), "later", tag, resource);
    ASSERT_EQ(get(store->imports().importNotes({later})).size(), 1u);
    EXPECT_EQ(footprint(later.id), expected("later"));
    EXPECT_TRUE(get(store->imports().importNotes({})).empty());
}

} // namespace
} // namespace tovra::test
