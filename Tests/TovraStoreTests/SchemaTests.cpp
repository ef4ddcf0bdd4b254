/*
 * Checks the chain of schema migrations by running it and then asking SQLite what it holds. The
 * tests of content work in memory, where no path is given; the tests of upgrades use a real file
 * in a temporary directory, because backups are written beside it. An old database is made by
 * migrating with a shortened list of steps and is then taken on with the full list. Time is fixed,
 * so backup names can be predicted. A new step calls for edits to the literal 29s and the loop
 * bound 28, and to the lists of tables, indexes and triggers if it touches those.
 */
#include "TovraStore/LocalSchema.h"

#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <sqlite3.h>

#include <map>
#include <set>

namespace tovra {
namespace {

// The fraction matters: the milliseconds end up in backup names, where this value reads
// 20250102T030405678Z.
const Instant kNow(1735787045.678); // 2025-01-02T03:04:05.678Z

// Relies on step i standing at index i - 1, which StepsAreNumberedInOrder checks: prefix(3) copies
// indexes 0 to 2, which are versions 1 to 3. The version must lie between 0 and the size of the
// list, or the iterator runs past the end. The result is a copy, so a test may append to it.
std::vector<LocalMigration> prefix(int version)
{
    const auto &all = localMigrations();
    return {all.begin(), all.begin() + version};
}

// Reads just the first column of each row, so a query that needs several values joins them in SQL,
// as in kind || ':' || item_id.
std::vector<QString> strings(Connection &db, const char *sql, const SQLValues &values = {})
{
    return db.query(sql, values, [](const Row &r) { return r.text(0); });
}

std::vector<QString> columns(Connection &db, const QString &table)
{
    return strings(db, "SELECT name FROM pragma_table_xinfo(?) WHERE hidden != 1 ORDER BY cid", {table});
}

// The whole schema as text, for comparing two databases.
std::vector<QString> schemaDump(Connection &db)
{
    // SQLite stores no SQL for the indexes it makes itself for PRIMARY KEY and UNIQUE constraints.
    // Joining NULL with || gives NULL, so without coalesce those rows would lose their type and
    // name as well.
    return db.query("SELECT type || ' ' || name || ' ' || coalesce(sql, '') FROM sqlite_master ORDER BY type, name", {},
                    [](const Row &r) { return r.text(0); });
}

std::unique_ptr<Connection> freshDatabase()
{
    auto db = Connection::memory(std::nullopt, Connection::Mode::readWrite);
    db->executeScript("PRAGMA foreign_keys = ON;");
    Migrator::migrate(*db, std::nullopt, localMigrations(), kNow);
    return db;
}

TEST(LocalSchema, StepsAreNumberedInOrder)
{
    const auto &m = localMigrations();
    ASSERT_EQ(m.size(), 29u);
    // Index 0 must hold step 1 and index 28 step 29. With a gap, a repeat or a swap, prefix()
    // would pick the wrong steps.
    for (size_t i = 0; i < m.size(); ++i)
        EXPECT_EQ(m[i].version, int(i) + 1);
}

TEST(LocalSchema, NewLibraryHasTheTablesAndColumnsOfVersion29)
{
    auto db = freshDatabase();
    EXPECT_EQ(db->pragmaInt("user_version"), 29);
    // Each value lists the columns in declared order, separated by single spaces. A double space
    // would give an empty name after the split, which matches no column.
    const std::map<QString, QString> expected = {
        {"notebooks", "id name stack_id is_default created_at updated_at"},
        {"notes", "seq id notebook_id title snippet document_schema_version created_at updated_at deleted_at "
                  "source_url source_type is_pinned revision cover_resource_id outside_version outside_pending "
                  "outside_base body_kind location"},
        {"note_documents", "note_id document_json updated_at document_mark"},
        {"resources", "id sha256 filename mime_type type_identifier byte_size kind pixel_width pixel_height "
                      "page_count processing_status sync_state created_at orphaned_at role"},
        {"note_resources", "note_id resource_id"},
        {"stacks", "id name created_at updated_at"},
        {"tags", "id name name_key parent_id created_at updated_at color"},
        {"note_tags", "note_id tag_id"},
        {"shortcuts", "id entity_type entity_id position created_at"},
        {"saved_searches", "id name query created_at updated_at"},
        {"note_links", "source_id target_id anchor_id"},
        {"notes_fts", "title headings tags files body tasks"},
        {"note_files_fts", "text"},
        {"search_index_pending", "id"},
        {"app_meta", "key value"},
        {"tasks", "id owner_id note_id block_id title details_json details_text status due_kind due_date due_at "
                  "due_zone flagged waiting_on next_check_kind next_check_date next_check_at next_check_zone "
                  "follow_up_of series_id occurrence_key completed_at deleted_at deleted_with note_position "
                  "created_at updated_at revision generated_from priority assignee"},
        {"task_blocks", "note_id block_id task_id position"},
        {"task_activity", "id task_id action at operation_id fields"},
        {"operations", "id actor entity entity_id command expected_revision payload state created_at applied_at "
                       "sync_state command_hash"},
        {"task_series", "id rule anchor_kind anchor_date anchor_at anchor_zone active created_at updated_at revision"},
        {"reminders", "id task_id kind absolute_at offset_minutes date_only_hour date_only_minute snoozed_until "
                      "generation enabled created_at updated_at"},
        {"reminder_deliveries", "reminder_id generation channel fire_at state updated_at"},
        {"calendar_connections", "id provider account status last_success last_error created_at"},
        {"calendars", "connection_id calendar_id name color selected cursor cursor_window_end"},
        {"calendar_events", "key connection_id calendar_id provider_event_id series_id original_start title all_day "
                            "start_at end_at start_date end_date time_zone status location conference_url organizer "
                            "attendees details revision fetched_at removed_at sort_start"},
        {"local_events", "id owner title all_day start_at end_at start_date end_date time_zone location details "
                         "sort_start revision created_at updated_at deleted_at"},
        {"calendar_links", "id note_id external_key local_event_id event_key created_at deleted_at creation_key"},
        {"calendar_blocks", "note_id link_id"},
        {"signatures", "id name resource_id width height position created_at updated_at deleted_at"},
        {"sync_changes", "seq kind item_id"},
        {"sync_items", "target kind item_id hash remote_revision synced_at"},
        {"sync_meta", "key value"},
        {"sync_conflicts", "id kind item_id payload device detected_at resolved_at"},
        {"sync_bases", "target kind item_id hash payload"},
        {"sync_pending", "target kind item_id hash payload"},
        {"note_revisions", "id note_id number title document_schema_version document_json reason content_at "
                           "created_at word_count"},
        {"revision_resources", "revision_id resource_id"},
        {"jobs", "id kind subject state attempts not_before last_error created_at updated_at"},
        {"resource_text", "id sha256 source text version extracted_at"},
        {"resource_fts", "text"},
        {"note_topics", "note_id content_hash terms model checked_at note_revision"},
        {"note_topics_fts", "terms"},
        {"ai_excluded_notebooks", "notebook_id"},
        {"paper_journal", "note_id seq op_json created_at"},
        {"note_tally", "notebook_id live trashed"},
        {"note_list_stamp", "id stamp"},
    };
    for (const auto &[table, cols] : expected) {
        SCOPED_TRACE(table.toStdString());
        const QStringList want = cols.split(QLatin1Char(' '));
        EXPECT_EQ(columns(*db, table), std::vector<QString>(want.begin(), want.end()));
    }
    // Nothing beyond them, apart from SQLite's own and the full-text shadow tables.
    const auto tables = strings(*db,
                                "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'"
                                " AND name NOT GLOB '*_fts_*' ORDER BY name");
    // Equal counts together with the membership test below make the two sets the same, because
    // table names are unique in a schema. The GLOB pattern needs an underscore after fts, so
    // notes_fts itself is counted, while names that go on after it, as those of shadow tables do,
    // are not.
    EXPECT_EQ(tables.size(), expected.size());
    for (const QString &t : tables)
        EXPECT_TRUE(expected.count(t)) << t.toStdString();

    const auto strictOnes = strings(*db, "SELECT name FROM pragma_table_list WHERE strict = 0 AND type = 'table'"
                                         " AND name NOT LIKE 'sqlite_%' AND name NOT GLOB '*_fts*'");
    // The streamed text is evaluated just when the check fails, so front() is not called on an
    // empty vector.
    EXPECT_TRUE(strictOnes.empty()) << strictOnes.front().toStdString();
}

TEST(LocalSchema, NewLibraryHasTheIndexesAndTriggersOfVersion29)
{
    auto db = freshDatabase();
    // Indexes that SQLite makes for constraints have no SQL and carry generated names, so the list
    // is limited to those the schema creates by statement.
    const auto indexes = strings(*db, "SELECT name FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL ORDER BY name");
    const std::set<QString> expectedIndexes = {
        "notebooks_single_default", "notebooks_stack", "notes_live", "notes_nb_live", "notes_trash",
        "notes_live_updated_asc", "notes_live_created_desc", "notes_live_created_asc", "notes_live_title_desc",
        "notes_live_title_asc",
        "resources_sha256", "resources_orphaned", "note_resources_resource", "tags_parent", "note_tags_tag",
        "note_links_target", "tasks_owner_status_due", "tasks_note", "tasks_follow_up", "tasks_series_occurrence",
        "tasks_next_check", "tasks_generated_from", "task_blocks_task", "task_activity_task", "operations_pending",
        "operations_entity", "reminders_task", "reminder_deliveries_state", "calendar_events_calendar",
        "calendar_events_start", "local_events_start", "calendar_links_event", "calendar_links_local",
        "calendar_blocks_link", "signatures_resource", "sync_conflicts_item", "note_revisions_note",
        "revision_resources_resource", "jobs_queued", "jobs_claim",
    };
    EXPECT_EQ(std::set<QString>(indexes.begin(), indexes.end()), expectedIndexes);

    const auto triggers = strings(*db, "SELECT name FROM sqlite_master WHERE type = 'trigger' ORDER BY name");
    const auto syncTriggers = std::count_if(triggers.begin(), triggers.end(),
                                            [](const QString &n) { return n.startsWith(QLatin1String("sync_")); });
    EXPECT_EQ(syncTriggers, 36);
    // The sum is 49, so 13 triggers must have names that do not start with sync_. The names looked
    // up below are samples: a renamed trigger that is not among them still passes as long as both
    // counts hold.
    EXPECT_EQ(triggers.size(), 36u + 2 + 3 + 2 + 6);
    for (const char *name : {"sync_task_series_update", "sync_note_documents_insert", "sync_note_tags_delete",
                             "sync_calendar_links_update", "sync_signatures_delete", "resource_text_au",
                             "note_topics_kept_out", "calendar_links_external_insert", "note_tally_update",
                             "note_list_untagged"})
        EXPECT_NE(std::find(triggers.begin(), triggers.end(), QString::fromLatin1(name)), triggers.end()) << name;
    // The steps leave one pending row in a new database. The search index tests show its use: a
    // store that opens with such a row rebuilds its full-text index and removes the row.
    EXPECT_EQ(db->queryOne("SELECT count(*) FROM search_index_pending", {}, [](const Row &r) { return r.integer(0); }),
              1);
}

TEST(LocalSchema, ConstraintsRefuseWhatTheSchemaForbids)
{
    auto db = freshDatabase();
    // Gives the cases something to collide with or refer to: a default notebook, a note in it and
    // an all-day event.
    db->executeScript(
        "INSERT INTO notebooks (id, name, is_default, created_at, updated_at) VALUES ('nb', 'Default', 1, 't', 't');"
        "INSERT INTO notes (id, notebook_id, document_schema_version, created_at, updated_at) VALUES ('n1', 'nb', 19, 't', 't');"
        "INSERT INTO local_events (id, title, all_day, start_date, end_date, sort_start, created_at, updated_at)"
        " VALUES ('e1', 'Party', 1, '2025-01-01', '2025-01-02', '2025-01-01', 't', 't');");
    // The cases share one database and run in this order, and accepted rows stay. Tag t2 takes the
    // key 'b', so t3 with the same key is refused; the first thumbnail job goes in, so the
    // identical second one is refused. Moving or dropping an accepted case can change the result
    // of a later one.
    struct Case {
        const char *sql;
        // These are SQLite's extended codes. The primary code SQLITE_CONSTRAINT is shared by all
        // these kinds of failure and could not tell a CHECK from a foreign key.
        int code; // 0: accepted
        // Null means that just the code is compared. The trigger case sets it, since the code for
        // a trigger does not say which rule refused the row.
        const char *message = nullptr;
    } cases[] = {
        {"INSERT INTO notebooks (id, name, is_default, created_at, updated_at) VALUES ('nb2', 'B', 1, 't', 't')",
         SQLITE_CONSTRAINT_UNIQUE},
        {"INSERT INTO notebooks (id, name, is_default, created_at, updated_at) VALUES ('nb3', '   ', 0, 't', 't')",
         SQLITE_CONSTRAINT_CHECK},
        {"INSERT INTO notebooks (id, name, is_default, created_at, updated_at) VALUES ('nb4', 'C', 0, 't', 't')", 0},
        {"INSERT INTO notes (id, notebook_id, title, document_schema_version, created_at, updated_at)"
         " VALUES ('n2', 'nb', '', 19, 't', 't')", 0},
        {"INSERT INTO notes (id, notebook_id, document_schema_version, created_at, updated_at)"
         " VALUES ('n3', 'missing', 19, 't', 't')", SQLITE_CONSTRAINT_FOREIGNKEY},
        {"DELETE FROM notebooks WHERE id = 'nb'", SQLITE_CONSTRAINT_FOREIGNKEY},
        {"INSERT INTO tags (id, name, name_key, created_at, updated_at, color) VALUES ('t1', 'a', 'a', 't', 't', '#00ff00')",
         SQLITE_CONSTRAINT_CHECK},
        {"INSERT INTO tags (id, name, name_key, created_at, updated_at, color) VALUES ('t2', 'b', 'b', 't', 't', '#00FF00')", 0},
        {"INSERT INTO tags (id, name, name_key, created_at, updated_at) VALUES ('t3', 'B', 'b', 't', 't')",
         SQLITE_CONSTRAINT_UNIQUE},
        {"INSERT INTO resources (id, sha256, filename, mime_type, byte_size, kind, created_at)"
         " VALUES ('r1', 'ABCDEF0123456789abcdef0123456789abcdef0123456789abcdef0123456789', 'f', 'm', 1, 'file', 't')",
         SQLITE_CONSTRAINT_CHECK},
        {"INSERT INTO search_index_pending (id) VALUES (2)", SQLITE_CONSTRAINT_CHECK},
        {"INSERT INTO tasks (id, note_id, block_id, due_kind, due_date, created_at, updated_at)"
         " VALUES ('k1', 'n1', 'b', 'date', '2025-01-01', 't', 't')", SQLITE_CONSTRAINT_CHECK},
        {"INSERT INTO tasks (id, note_id, block_id, deleted_at, created_at, updated_at)"
         " VALUES ('k2', 'n1', 'b', 't', 't', 't')", SQLITE_CONSTRAINT_CHECK},
        {"INSERT INTO reminders (id, task_id, kind, created_at, updated_at) VALUES ('r', 'k', 'absolute', 't', 't')",
         SQLITE_CONSTRAINT_CHECK},
        {"INSERT INTO calendar_links (id, note_id, external_key, local_event_id, created_at)"
         " VALUES ('l1', 'n1', 'x', 'e1', 't')", SQLITE_CONSTRAINT_CHECK},
        {"INSERT INTO calendar_links (id, note_id, external_key, created_at) VALUES ('l2', 'n1', 'local/tovranotes/e1', 't')",
         SQLITE_CONSTRAINT_TRIGGER, "external_key names a local event"},
        {"INSERT INTO local_events (id, title, all_day, start_at, end_at, time_zone, sort_start, created_at, updated_at)"
         " VALUES ('e2', 'x', 0, '2025-01-01T00:00:00.000Z', '2025-01-01T00:00:00.000Z', 'UTC', 's', 't', 't')",
         SQLITE_CONSTRAINT_CHECK},
        {"INSERT INTO jobs (kind, subject, not_before, created_at, updated_at) VALUES ('thumbnail', 's', 't', 't', 't')", 0},
        {"INSERT INTO jobs (kind, subject, not_before, created_at, updated_at) VALUES ('thumbnail', 's', 't', 't', 't')",
         SQLITE_CONSTRAINT_UNIQUE},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.sql);
        try {
            db->execute(c.sql);
            // Reached when the statement was accepted, so a case that expects a refusal fails
            // here.
            EXPECT_EQ(c.code, 0);
        } catch (const StoreError &e) {
            // The reverse fails too: an error in a case marked 0 carries a code other than 0.
            EXPECT_EQ(e.code(), c.code) << e.what();
            if (c.message) {
                EXPECT_TRUE(e.message().contains(QLatin1String(c.message))) << e.what();
            }
        }
    }
    // A local link's event key is computed from the event it names.
    db->execute("INSERT INTO calendar_links (id, note_id, local_event_id, created_at) VALUES ('l3', 'n1', 'e1', 't')");
    // The event 'e1' gives the same key that case l2 was refused for passing in as an external
    // key.
    EXPECT_EQ(strings(*db, "SELECT event_key FROM calendar_links WHERE id = 'l3'"),
              std::vector<QString>{"local/tovranotes/e1"});
}

TEST(LocalSchema, ChangeFeedKeepsOneRowPerItemAtTheEnd)
{
    auto db = freshDatabase();
    db->executeScript(
        "INSERT INTO notebooks (id, name, is_default, created_at, updated_at) VALUES ('nb', 'D', 1, 't', 't');"
        "INSERT INTO notes (id, notebook_id, document_schema_version, created_at, updated_at) VALUES ('n1', 'nb', 19, 't', 't');"
        "INSERT INTO notes (id, notebook_id, document_schema_version, created_at, updated_at) VALUES ('n2', 'nb', 19, 't', 't');"
        "UPDATE notes SET title = 'a' WHERE id = 'n1';"
        "UPDATE notes SET title = 'b' WHERE id = 'n1';");
    // Five writes leave three rows. The inserts put nb, n1 and n2 in that order; updating n1 then
    // moves its row behind n2 and adds no second one.
    EXPECT_EQ(strings(*db, "SELECT kind || ':' || item_id FROM sync_changes ORDER BY seq"),
              (std::vector<QString>{"notebook:nb", "note:n2", "note:n1"}));
    db->executeScript("DELETE FROM notes WHERE id = 'n2'");
    // A deletion counts as a change: the row of n2 outlives the note and moves to the end, behind
    // n1.
    EXPECT_EQ(strings(*db, "SELECT item_id FROM sync_changes WHERE kind = 'note' ORDER BY seq"),
              (std::vector<QString>{"n1", "n2"}));
    // A provider event's link never enters the feed.
    db->executeScript("INSERT INTO calendar_links (id, note_id, external_key, created_at) VALUES ('l', 'n1', 'g/1', 't')");
    EXPECT_TRUE(strings(*db, "SELECT item_id FROM sync_changes WHERE kind = 'eventLink'").empty());
}

// Googletest builds a new fixture object per test, and QTemporaryDir removes its directory when
// destroyed. The tests can therefore share one file name without seeing each other's files.
class MigratorFile : public ::testing::Test {
protected:
    QString path() const { return m_dir.filePath(QStringLiteral("tovranotes.sqlite3")); }

    // A library file left at `version` by an older program.
    void createAt(int version)
    {
        // The connection is local, so the file is closed on return and the test opens it anew.
        Connection db(path(), Connection::Mode::readWrite);
        // With synchronous off SQLite does not wait for data to reach the disk. That saves time
        // over many migrations, and a file that lives for one test needs no protection from a
        // power cut.
        db.executeScript("PRAGMA foreign_keys = ON; PRAGMA synchronous = OFF;");
        Migrator::migrate(db, path(), prefix(version), kNow);
    }

    QTemporaryDir m_dir;
};

TEST_F(MigratorFile, EveryOlderVersionMigratesToTheSameSchemaAfterABackup)
{
    // The reference also comes from running the steps, but in one go. The loop checks that
    // stopping at a version from 1 to 28, closing the file and going on later ends in the same
    // schema.
    const auto fresh = schemaDump(*freshDatabase());
    for (int version = 1; version <= 28; ++version) {
        SCOPED_TRACE(version);
        // In the first round there is no file and remove() just returns false. Later it makes
        // createAt() start from an empty database again.
        QFile::remove(path());
        createAt(version);
        Connection db(path(), Connection::Mode::readWrite);
        db.executeScript("PRAGMA foreign_keys = ON; PRAGMA synchronous = OFF;");
        const auto outcome = Migrator::migrate(db, path(), localMigrations(), kNow);
        // arg() applies to the literal alone, so a percent sign in the path stays as it is. For
        // version 7 the name ends in .backup-v7-20250102T030405678Z.
        const QString backup = path() + QStringLiteral(".backup-v%1-20250102T030405678Z").arg(version);
        EXPECT_EQ(outcome, (Migrator::Outcome{version, 29, backup}));
        // Compares the stored SQL text, so a table with the same columns but a differently written
        // definition also fails.
        EXPECT_EQ(schemaDump(db), fresh);
        ASSERT_TRUE(QFile::exists(backup));
        Connection copy(backup, Connection::Mode::readOnly);
        // The copy still has the old version, so it was taken before the first step was committed.
        EXPECT_EQ(copy.pragmaInt("user_version"), version);
        QFile::remove(backup);
    }
}

TEST_F(MigratorFile, FreshCurrentAndNewerDatabases)
{
    {
        // The inner block closes the connection before the directory is listed, so files that
        // SQLite keeps beside an open database do not count.
        Connection db(path(), Connection::Mode::readWrite);
        // A new file has user_version 0 and nothing to save, so the outcome names no backup.
        EXPECT_EQ(Migrator::migrate(db, path(), localMigrations(), kNow), (Migrator::Outcome{0, 29, std::nullopt}));
        // No step is left to run, so both versions are 29 and again no backup is made.
        EXPECT_EQ(Migrator::migrate(db, path(), localMigrations(), kNow), (Migrator::Outcome{29, 29, std::nullopt}));
        // Sets the version by hand to one more than the steps reach. Going on would mean working
        // on an unknown schema, so migrate() has to throw; if it returns, FAIL() is reached.
        db.executeScript("PRAGMA user_version = 30");
        try {
            Migrator::migrate(db, path(), localMigrations(), kNow);
            FAIL();
        } catch (const StoreError &e) {
            EXPECT_EQ(e, StoreError::schemaTooNew(30, 29));
        }
    }
    // A single entry means that none of the three calls, the refused one included, left a backup.
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files), QStringList{"tovranotes.sqlite3"});
}

TEST_F(MigratorFile, ABackupThatCannotBeWrittenStopsBeforeAnyStep)
{
    createAt(23);
    // migrate() below gets the same path, version and time, so it arrives at this very name and
    // finds it taken.
    QFile taken(Migrator::backupPath(path(), 23, kNow)); // a backup from the same millisecond
    ASSERT_TRUE(taken.open(QIODevice::WriteOnly));
    taken.write("an earlier backup");
    taken.close();
    Connection db(path(), Connection::Mode::readWrite);
    EXPECT_THROW(Migrator::migrate(db, path(), localMigrations(), kNow), StoreError);
    // Still 23: without a backup no step may be committed, since there would be no copy to go back
    // to.
    EXPECT_EQ(db.pragmaInt("user_version"), 23);
}

TEST_F(MigratorFile, AFailingStepRollsBackAndKeepsEarlierSteps)
{
    Connection db(path(), Connection::Mode::readWrite);
    auto steps = prefix(3);
    // The first statement works and the second fails, because notes exists by version 3. The
    // failure thus falls in the middle of the step, and ok4 shows whether the step is undone as a
    // whole.
    steps.push_back({4, QStringLiteral("broken"), {"CREATE TABLE ok4 (x INTEGER) STRICT", "CREATE TABLE notes (x)"}});
    EXPECT_THROW(Migrator::migrate(db, path(), steps, kNow), StoreError);
    // Steps 1 to 3 ran in the same call and stay, so steps are committed one by one and not as one
    // large transaction.
    EXPECT_EQ(db.pragmaInt("user_version"), 3);
    EXPECT_TRUE(strings(db, "SELECT name FROM sqlite_master WHERE name = 'ok4'").empty());
    // True means that no transaction is left open, so later statements on this connection commit
    // by themselves again.
    EXPECT_TRUE(db.isAutocommit());
}

TEST(MigratorData, CoversLinksAndRevisionAttachmentsSurviveTheirSteps)
{
    auto db = Connection::memory(std::nullopt, Connection::Mode::readWrite);
    db->executeScript("PRAGMA foreign_keys = ON;");
    // Stops at version 2, so the document is stored before steps 3 to 15 run, and those have to
    // derive the cover and the links from it.
    Migrator::migrate(*db, std::nullopt, prefix(2), kNow);
    const QString target = QStringLiteral("0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b");
    const QString anchor = QStringLiteral("0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5c");
    // The text carries three links: to a note, to an anchor in that note, and to 'short'. The
    // two-argument arg() fills both places marked %1 with the target.
    const QString doc = QStringLiteral(
        R"({"type":"doc","content":[{"type":"paragraph","content":[{"type":"text","text":"x","marks":[)"
        R"({"type":"link","attrs":{"href":"tovranotes://note/%1"}},)"
        R"({"type":"link","attrs":{"href":"tovranotes://note/%1#%2"}},)"
        R"({"type":"link","attrs":{"href":"tovranotes://note/short"}}]}]},)"
        R"({"type":"image","attrs":{"resourceId":"first"}},{"type":"image","attrs":{"resourceId":"second"}}]})")
                            .arg(target, anchor);
    db->executeScript("INSERT INTO notebooks (id, name, is_default, created_at, updated_at) VALUES ('nb', 'D', 1, 't', 't');"
                      "INSERT INTO notes (id, notebook_id, document_schema_version, created_at, updated_at)"
                      " VALUES ('n1', 'nb', 19, 't', 't');");
    db->execute("INSERT INTO note_documents (note_id, document_json, updated_at) VALUES ('n1', ?, 't')", {doc});
    Migrator::migrate(*db, std::nullopt, prefix(15), kNow);
    // The first of the two images becomes the cover. The test adds no resources row although
    // foreign keys are on, so the id is taken from the JSON as it stands.
    EXPECT_EQ(strings(*db, "SELECT cover_resource_id FROM notes"), std::vector<QString>{"first"});
    // A link without a fragment has an empty anchor and not NULL, which would turn the joined text
    // into NULL; it also sorts first. The link to 'short' yields no row.
    EXPECT_EQ(strings(*db, "SELECT target_id || '|' || anchor_id FROM note_links ORDER BY anchor_id"),
              (std::vector<QString>{target + "|", target + "|" + anchor}));
    db->executeScript("INSERT INTO note_revisions (id, note_id, number, title, document_schema_version, document_json,"
                      " reason, content_at, created_at) VALUES ('v1', 'n1', 1, 't', 19, '{}', 'manual', 't', 't');"
                      "INSERT INTO revision_resources (revision_id, resource_id) VALUES ('v1', 'first');");
    // With foreign keys on, DROP TABLE first deletes the table's rows, and that can cascade into
    // child tables. A step that rebuilds note_revisions must not lose attachments this way, so the
    // row is checked after steps 16 to 29.
    Migrator::migrate(*db, std::nullopt, localMigrations(), kNow);
    EXPECT_EQ(strings(*db, "SELECT resource_id FROM revision_resources"), std::vector<QString>{"first"});
    // Needs no EXPECT: execute() throws when a constraint refuses the row, and an uncaught
    // exception fails the test. The final schema must accept the reason 'conflict'.
    db->execute("INSERT INTO note_revisions (id, note_id, number, title, document_schema_version, document_json,"
                " reason, content_at, created_at) VALUES ('v2', 'n1', 2, 't', 19, '{}', 'conflict', 't', 't')");
}

} // namespace
} // namespace tovra
