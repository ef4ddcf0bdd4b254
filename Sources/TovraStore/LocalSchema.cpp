/*
 * Brings a local SQLite database up to the newest schema, and can take the note list's indexes out
 * for a first fill. buildMigrations holds the schema as ordered steps of SQL; Migrator::migrate
 * compares user_version with the last step, backs up an existing database, then runs each newer
 * step together with its version number. NoteListIndexes shares its index definitions with those
 * steps and keeps its state in app_meta, so dropping the indexes and making them again may happen
 * in separate runs of the application. A step already applied isn't run again, so a schema change
 * belongs in a new last step.
 */
#include "TovraStore/LocalSchema.h"

#include "TovraStore/SearchIndex.h"

#include "TovraPlatform/Log.h"
#include "TovraPlatform/PrivateFiles.h"
#include "TovraFoundation/ISODate.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>

namespace tovra {

namespace {

// unicode61 folds case and remove_diacritics 2 strips accents, so a search for resume finds
// résumé. An FTS table keeps the tokenizer it was made with: a change here reaches only databases
// that have yet to run the step. The file, resource and topic indexes of steps 11, 12 and 17 spell
// the same text out themselves.
const char *const kTokenizer = "tokenize='unicode61 remove_diacritics 2'";

// FTS5 columns can't be altered once the table exists, so every step that changes them drops the
// table and calls this again with the full new list.
std::string fts(const std::string &table, const std::string &columns)
{
    return "CREATE VIRTUAL TABLE " + table + " USING fts5(\n  " + columns + ", " + kTokenizer + ")";
}

// Run as a statement in steps 6, 11 and 12 after notes_fts has been made anew and empty; those
// steps copy no text into it themselves.
const char *const kRebuildMarker = SearchIndex::rebuildMarker;

// The name has to equal the one written inside sql: leaveOut drops by name, and makeLeftOut looks
// the name up before it runs sql. The steps pick entries by position, 0 to 2 in step 1 and 3 to 7
// in step 25, so a new entry goes at the end and needs a step of its own.
struct IndexDefinition {
    const char *name;
    const char *sql;
};

// Every index on notes but its id's: made by steps 1 and 25, left out and made again by
// NoteListIndexes.
const IndexDefinition kNoteListIndexes[] = {
    {"notes_live", "CREATE INDEX notes_live ON notes (is_pinned DESC, updated_at DESC, id DESC) WHERE deleted_at IS NULL"},
    {"notes_nb_live", "CREATE INDEX notes_nb_live ON notes (notebook_id, is_pinned DESC, updated_at DESC, id DESC)"
                      " WHERE deleted_at IS NULL"},
    {"notes_trash", "CREATE INDEX notes_trash ON notes (deleted_at DESC) WHERE deleted_at IS NOT NULL"},
    {"notes_live_updated_asc", "CREATE INDEX notes_live_updated_asc ON notes (is_pinned DESC, updated_at ASC, id ASC)"
                               " WHERE deleted_at IS NULL"},
    {"notes_live_created_desc", "CREATE INDEX notes_live_created_desc ON notes (is_pinned DESC, created_at DESC, id DESC)"
                                " WHERE deleted_at IS NULL"},
    {"notes_live_created_asc", "CREATE INDEX notes_live_created_asc ON notes (is_pinned DESC, created_at ASC, id ASC)"
                               " WHERE deleted_at IS NULL"},
    {"notes_live_title_desc", "CREATE INDEX notes_live_title_desc ON notes (is_pinned DESC, title COLLATE NOCASE DESC,"
                              " id DESC) WHERE deleted_at IS NULL"},
    {"notes_live_title_asc", "CREATE INDEX notes_live_title_asc ON notes (is_pinned DESC, title COLLATE NOCASE ASC,"
                             " id ASC) WHERE deleted_at IS NULL"},
};

// The app_meta key whose row says the indexes above are out, written with their dropping.
const char *const kListIndexesOut = "note_list_indexes_out";

// One change-feed trigger: the item moves to the end of the feed.
std::string syncTrigger(const std::string &table, const std::string &event, const std::string &kind,
                        const std::string &column, const std::string &when = {})
{
    // A deleted row can be read only as OLD. For an insert or update NEW is right, as it names the
    // item as it is after the change.
    const std::string row = event == "delete" ? "OLD" : "NEW";
    std::string upper = event;
    // The cast is needed because std::toupper is undefined for a negative char.
    for (char &c : upper)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    // The name is made of table and event, as in sync_note_tags_insert, so a table can have one
    // such trigger for each event.
    std::string sql = "CREATE TRIGGER sync_" + table + "_" + event + " AFTER " + upper + " ON " + table;
    if (!when.empty())
        sql += " WHEN " + when;
    // Deletes and inserts instead of updating, because only a new row takes a new seq. If an item
    // sits at seq 5 and 9 is the highest used, its next change removes 5 and adds 10, so a reader
    // that had stopped at 9 meets it again. The delete also keeps the insert from breaking UNIQUE
    // (kind, item_id).
    sql += "\nBEGIN\n  DELETE FROM sync_changes WHERE kind = '" + kind + "' AND item_id = " + row + "." + column
        + ";\n  INSERT INTO sync_changes (kind, item_id) VALUES ('" + kind + "', " + row + "." + column
        + ");\nEND";
    return sql;
}

// The condition goes unchanged into each trigger made, so one that reads NEW can't be used
// together with the delete event.
void addSyncTriggers(std::vector<std::string> &out, const std::string &table, const std::string &kind,
                     const std::string &column, std::initializer_list<const char *> events,
                     const std::string &when = {})
{
    for (const char *event : events)
        out.push_back(syncTrigger(table, event, kind, column, when));
}

// The steps have to stand in ascending order of version: migrate takes the last one as the latest
// and runs the list as it stands. Editing a step reaches only databases still below it, while the
// others keep what the old text made. SQLite can't change a CHECK in place, so steps 14 and 16
// build a new table, copy the rows and rename it.
std::vector<LocalMigration> buildMigrations()
{
    std::vector<LocalMigration> m;

    // seq is an alias of the rowid and gives each note the integer that the search tables use as
    // their rowid, while other tables refer to id. The partial unique index covers only rows with
    // is_default = 1: a second default notebook is refused, but zeros may repeat. A notebook that
    // still has notes can't be deleted while foreign keys are enforced. json_valid keeps anything
    // but JSON out of document_json, which steps 3 and 4 need when they walk it with json_tree.
    m.push_back({1, QStringLiteral("notebooks, notes, note documents, full-text index"), {
        "CREATE TABLE notebooks (\n"
        "  id TEXT PRIMARY KEY NOT NULL,\n"
        "  name TEXT NOT NULL CHECK (length(trim(name)) > 0),\n"
        "  stack_id TEXT,\n"
        "  is_default INTEGER NOT NULL DEFAULT 0,\n"
        "  created_at TEXT NOT NULL,\n"
        "  updated_at TEXT NOT NULL\n"
        ") STRICT",
        "CREATE UNIQUE INDEX notebooks_single_default ON notebooks (is_default) WHERE is_default = 1",
        "CREATE TABLE notes (\n"
        "  seq INTEGER PRIMARY KEY,\n"
        "  id TEXT NOT NULL UNIQUE,\n"
        "  notebook_id TEXT NOT NULL REFERENCES notebooks(id),\n"
        "  title TEXT NOT NULL DEFAULT '',\n"
        "  snippet TEXT NOT NULL DEFAULT '',\n"
        "  document_schema_version INTEGER NOT NULL,\n"
        "  created_at TEXT NOT NULL,\n"
        "  updated_at TEXT NOT NULL,\n"
        "  deleted_at TEXT,\n"
        "  source_url TEXT,\n"
        "  source_type TEXT,\n"
        "  is_pinned INTEGER NOT NULL DEFAULT 0,\n"
        "  revision INTEGER NOT NULL DEFAULT 1\n"
        ") STRICT",
        kNoteListIndexes[0].sql,
        kNoteListIndexes[1].sql,
        kNoteListIndexes[2].sql,
        "CREATE TABLE note_documents (\n"
        "  note_id TEXT PRIMARY KEY NOT NULL REFERENCES notes(id) ON DELETE CASCADE,\n"
        "  document_json TEXT NOT NULL CHECK (json_valid(document_json)),\n"
        "  updated_at TEXT NOT NULL\n"
        ") STRICT",
        fts("notes_fts", "title, body"),
    }});

    // sha256 takes 64 lower-case hex digits, and its index isn't unique: several resources may
    // share one blob, which is why step 11 keeps jobs and text by hash. note_resources.resource_id
    // has no foreign key, so a note may name a resource without a row. Its extra index serves the
    // way from a resource to its notes, which the primary key can't, as it starts with note_id.
    m.push_back({2, QStringLiteral("resources and note references"), {
        "CREATE TABLE resources (\n"
        "  id TEXT PRIMARY KEY NOT NULL,\n"
        "  sha256 TEXT NOT NULL CHECK (length(sha256) = 64 AND sha256 NOT GLOB '*[^0-9a-f]*'),\n"
        "  filename TEXT NOT NULL,\n"
        "  mime_type TEXT NOT NULL,\n"
        "  type_identifier TEXT,\n"
        "  byte_size INTEGER NOT NULL CHECK (byte_size >= 0),\n"
        "  kind TEXT NOT NULL CHECK (kind IN ('image', 'pdf', 'file')),\n"
        "  pixel_width INTEGER,\n"
        "  pixel_height INTEGER,\n"
        "  page_count INTEGER,\n"
        "  processing_status TEXT NOT NULL DEFAULT 'ready',\n"
        "  sync_state TEXT NOT NULL DEFAULT 'pending',\n"
        "  created_at TEXT NOT NULL,\n"
        "  orphaned_at TEXT\n"
        ") STRICT",
        "CREATE INDEX resources_sha256 ON resources (sha256)",
        "CREATE INDEX resources_orphaned ON resources (orphaned_at) WHERE orphaned_at IS NOT NULL",
        "CREATE TABLE note_resources (\n"
        "  note_id TEXT NOT NULL REFERENCES notes(id) ON DELETE CASCADE,\n"
        "  resource_id TEXT NOT NULL,\n"
        "  PRIMARY KEY (note_id, resource_id)\n"
        ") STRICT, WITHOUT ROWID",
        "CREATE INDEX note_resources_resource ON note_resources (resource_id)",
    }});

    // The last statement fills the new cover column from stored documents. json_tree lists every
    // element; the test for 'object' keeps json_extract off plain values, which needn't be JSON on
    // their own, and the lowest tree id picks the first image. Without an image the subquery has
    // no row and the cover stays NULL. Tags are unique by name_key, not by name. Neither
    // tags.parent_id nor shortcuts.entity_id is a foreign key, so they don't follow when the row
    // they name is deleted.
    m.push_back({3, QStringLiteral("stacks, tags, shortcuts, saved searches, note covers"), {
        "CREATE TABLE stacks (\n"
        "  id TEXT PRIMARY KEY NOT NULL,\n"
        "  name TEXT NOT NULL CHECK (length(trim(name)) > 0),\n"
        "  created_at TEXT NOT NULL,\n"
        "  updated_at TEXT NOT NULL\n"
        ") STRICT",
        "CREATE INDEX notebooks_stack ON notebooks (stack_id) WHERE stack_id IS NOT NULL",
        "CREATE TABLE tags (\n"
        "  id TEXT PRIMARY KEY NOT NULL,\n"
        "  name TEXT NOT NULL CHECK (length(trim(name)) > 0),\n"
        "  name_key TEXT NOT NULL UNIQUE,\n"
        "  parent_id TEXT,\n"
        "  created_at TEXT NOT NULL,\n"
        "  updated_at TEXT NOT NULL\n"
        ") STRICT",
        "CREATE INDEX tags_parent ON tags (parent_id) WHERE parent_id IS NOT NULL",
        "CREATE TABLE note_tags (\n"
        "  note_id TEXT NOT NULL REFERENCES notes(id) ON DELETE CASCADE,\n"
        "  tag_id TEXT NOT NULL REFERENCES tags(id) ON DELETE CASCADE,\n"
        "  PRIMARY KEY (note_id, tag_id)\n"
        ") STRICT, WITHOUT ROWID",
        "CREATE INDEX note_tags_tag ON note_tags (tag_id)",
        "CREATE TABLE shortcuts (\n"
        "  id TEXT PRIMARY KEY NOT NULL,\n"
        "  entity_type TEXT NOT NULL CHECK (entity_type IN ('note', 'notebook', 'stack', 'tag', 'saved_search')),\n"
        "  entity_id TEXT NOT NULL,\n"
        "  position INTEGER NOT NULL,\n"
        "  created_at TEXT NOT NULL,\n"
        "  UNIQUE (entity_type, entity_id)\n"
        ") STRICT",
        "CREATE TABLE saved_searches (\n"
        "  id TEXT PRIMARY KEY NOT NULL,\n"
        "  name TEXT NOT NULL CHECK (length(trim(name)) > 0),\n"
        "  query TEXT NOT NULL,\n"
        "  created_at TEXT NOT NULL,\n"
        "  updated_at TEXT NOT NULL\n"
        ") STRICT",
        "ALTER TABLE notes ADD COLUMN cover_resource_id TEXT",
        "UPDATE notes SET cover_resource_id = (\n"
        "  SELECT json_extract(t.value, '$.attrs.resourceId')\n"
        "  FROM note_documents d, json_tree(d.document_json) t\n"
        "  WHERE d.note_id = notes.id AND t.type = 'object' AND json_extract(t.value, '$.type') = 'image'\n"
        "  ORDER BY t.id LIMIT 1)",
    }});

    m.push_back({4, QStringLiteral("note links (backlinks)"), {
        "CREATE TABLE note_links (\n"
        "  source_id TEXT NOT NULL REFERENCES notes(id) ON DELETE CASCADE,\n"
        "  target_id TEXT NOT NULL,\n"
        "  anchor_id TEXT NOT NULL DEFAULT '',\n"
        "  PRIMARY KEY (source_id, target_id, anchor_id)\n"
        ") STRICT, WITHOUT ROWID",
        "CREATE INDEX note_links_target ON note_links (target_id)",
        "INSERT OR IGNORE INTO note_links (source_id, target_id, anchor_id)\n"
        "SELECT h.note_id, substr(h.href, 19, 36), CASE WHEN length(h.href) = 91 THEN substr(h.href, 56, 36) ELSE '' END\n"
        "FROM (SELECT d.note_id AS note_id, json_extract(t.value, '$.attrs.href') AS href\n"
        "      FROM note_documents d, json_tree(d.document_json) t\n"
        "      WHERE t.type = 'object' AND json_extract(t.value, '$.type') = 'link') h\n"
        "WHERE typeof(h.href) = 'text' AND h.href GLOB 'tovranotes://note/*' AND length(h.href) IN (54, 91)",
    }});

    // Title and tags can be taken straight from tables, so they are indexed here; headings, files
    // and body get nothing in this step. Each row's rowid is the note's seq, which leads from a
    // hit back to its note. coalesce gives an untagged note '' where group_concat would give NULL.
    // The CHECK limits search_index_pending to a single row, and the step leaves that row set.
    m.push_back({5, QStringLiteral("search index: headings, tags, file names"), {
        "DROP TABLE notes_fts",
        fts("notes_fts", "title, headings, tags, files, body"),
        "INSERT INTO notes_fts (rowid, title, tags)\n"
        "SELECT n.seq, n.title, coalesce((SELECT group_concat(t.name, ' ') FROM note_tags nt\n"
        "  JOIN tags t ON t.id = nt.tag_id WHERE nt.note_id = n.id), '') FROM notes n",
        "CREATE TABLE search_index_pending (id INTEGER PRIMARY KEY CHECK (id = 1)) STRICT",
        "INSERT INTO search_index_pending (id) VALUES (1)",
    }});

    // The CHECK on due dates allows three shapes: all four columns NULL, 'date' with due_date and
    // due_zone, or 'instant' with due_at and due_zone. deleted_at and deleted_with are set and
    // cleared together. task_blocks rows go with their note, but tasks.note_id is no foreign key,
    // so a task's row outlives the note's. tasks_series_occurrence stops one occurrence of a
    // series from being stored twice; tasks without a series are outside it. The primary key of
    // operations lets an operation id be recorded once, which LocalEventWriter builds on.
    m.push_back({6, QStringLiteral("tasks, task blocks, task activity, operations outbox"), {
        "CREATE TABLE tasks (\n"
        "  id TEXT PRIMARY KEY NOT NULL,\n"
        "  owner_id TEXT NOT NULL DEFAULT 'local',\n"
        "  note_id TEXT NOT NULL,\n"
        "  block_id TEXT NOT NULL,\n"
        "  title TEXT NOT NULL DEFAULT '',\n"
        "  details_json TEXT CHECK (details_json IS NULL OR json_valid(details_json)),\n"
        "  details_text TEXT NOT NULL DEFAULT '',\n"
        "  status TEXT NOT NULL DEFAULT 'open' CHECK (status IN ('open', 'waiting', 'completed', 'canceled')),\n"
        "  due_kind TEXT CHECK (due_kind IN ('date', 'instant')),\n"
        "  due_date TEXT,\n"
        "  due_at TEXT,\n"
        "  due_zone TEXT,\n"
        "  flagged INTEGER NOT NULL DEFAULT 0,\n"
        "  waiting_on TEXT,\n"
        "  next_check_kind TEXT CHECK (next_check_kind IN ('date', 'instant')),\n"
        "  next_check_date TEXT,\n"
        "  next_check_at TEXT,\n"
        "  next_check_zone TEXT,\n"
        "  follow_up_of TEXT,\n"
        "  series_id TEXT,\n"
        "  occurrence_key TEXT,\n"
        "  completed_at TEXT,\n"
        "  deleted_at TEXT,\n"
        "  deleted_with TEXT CHECK (deleted_with IN ('block', 'note', 'user', 'converted')),\n"
        "  note_position INTEGER NOT NULL DEFAULT 0,\n"
        "  created_at TEXT NOT NULL,\n"
        "  updated_at TEXT NOT NULL,\n"
        "  revision INTEGER NOT NULL DEFAULT 1,\n"
        "  CHECK (\n"
        "    (due_kind IS NULL AND due_date IS NULL AND due_at IS NULL AND due_zone IS NULL)\n"
        "    OR (due_kind = 'date' AND due_date IS NOT NULL AND due_at IS NULL AND due_zone IS NOT NULL)\n"
        "    OR (due_kind = 'instant' AND due_at IS NOT NULL AND due_date IS NULL AND due_zone IS NOT NULL)),\n"
        "  CHECK ((deleted_at IS NULL) = (deleted_with IS NULL))\n"
        ") STRICT",
        "CREATE INDEX tasks_owner_status_due ON tasks (owner_id, status, due_date, due_at) WHERE deleted_at IS NULL",
        "CREATE INDEX tasks_note ON tasks (note_id)",
        "CREATE INDEX tasks_follow_up ON tasks (follow_up_of) WHERE follow_up_of IS NOT NULL",
        "CREATE UNIQUE INDEX tasks_series_occurrence ON tasks (series_id, occurrence_key) WHERE series_id IS NOT NULL",
        "CREATE INDEX tasks_next_check ON tasks (next_check_at) WHERE next_check_at IS NOT NULL",
        "CREATE TABLE task_blocks (\n"
        "  note_id TEXT NOT NULL REFERENCES notes(id) ON DELETE CASCADE,\n"
        "  block_id TEXT NOT NULL,\n"
        "  task_id TEXT NOT NULL,\n"
        "  position INTEGER NOT NULL,\n"
        "  PRIMARY KEY (note_id, block_id)\n"
        ") STRICT, WITHOUT ROWID",
        "CREATE INDEX task_blocks_task ON task_blocks (task_id)",
        "CREATE TABLE task_activity (\n"
        "  id TEXT PRIMARY KEY NOT NULL,\n"
        "  task_id TEXT NOT NULL,\n"
        "  action TEXT NOT NULL,\n"
        "  at TEXT NOT NULL,\n"
        "  operation_id TEXT,\n"
        "  fields TEXT CHECK (fields IS NULL OR json_valid(fields))\n"
        ") STRICT",
        "CREATE INDEX task_activity_task ON task_activity (task_id, at)",
        "CREATE TABLE operations (\n"
        "  id TEXT PRIMARY KEY NOT NULL,\n"
        "  actor TEXT NOT NULL DEFAULT 'local',\n"
        "  entity TEXT NOT NULL,\n"
        "  entity_id TEXT NOT NULL,\n"
        "  command TEXT NOT NULL,\n"
        "  expected_revision INTEGER,\n"
        "  payload TEXT NOT NULL CHECK (json_valid(payload)),\n"
        "  state TEXT NOT NULL CHECK (state IN ('pending', 'applied')),\n"
        "  created_at TEXT NOT NULL,\n"
        "  applied_at TEXT,\n"
        "  sync_state TEXT NOT NULL DEFAULT 'local'\n"
        ") STRICT",
        "CREATE INDEX operations_pending ON operations (created_at) WHERE state = 'pending'",
        "CREATE INDEX operations_entity ON operations (entity_id)",
        "CREATE TABLE app_meta (\n"
        "  key TEXT PRIMARY KEY NOT NULL,\n"
        "  value TEXT NOT NULL\n"
        ") STRICT, WITHOUT ROWID",
        "DROP TABLE notes_fts",
        fts("notes_fts", "title, headings, tags, files, body, tasks"),
        kRebuildMarker,
    }});

    // The two CHECKs on reminders compare truth values and so bind both ways: absolute_at is set
    // exactly for 'absolute', offset_minutes exactly for 'due_offset', and 'next_check' has
    // neither. An offset of 0 counts as set. Deliveries are keyed by reminder, generation and
    // channel, so a raised generation gets its own row beside the old one. command_hash may be
    // NULL, because operations recorded before this step have none.
    m.push_back({7, QStringLiteral("task series, reminders, reminder deliveries"), {
        "CREATE TABLE task_series (\n"
        "  id TEXT PRIMARY KEY NOT NULL,\n"
        "  rule TEXT NOT NULL CHECK (json_valid(rule)),\n"
        "  anchor_kind TEXT NOT NULL CHECK (anchor_kind IN ('date', 'instant')),\n"
        "  anchor_date TEXT,\n"
        "  anchor_at TEXT,\n"
        "  anchor_zone TEXT NOT NULL,\n"
        "  active INTEGER NOT NULL DEFAULT 1,\n"
        "  created_at TEXT NOT NULL,\n"
        "  updated_at TEXT NOT NULL,\n"
        "  revision INTEGER NOT NULL DEFAULT 1,\n"
        "  CHECK (\n"
        "    (anchor_kind = 'date' AND anchor_date IS NOT NULL AND anchor_at IS NULL)\n"
        "    OR (anchor_kind = 'instant' AND anchor_at IS NOT NULL AND anchor_date IS NULL))\n"
        ") STRICT",
        "ALTER TABLE tasks ADD COLUMN generated_from TEXT",
        "CREATE INDEX tasks_generated_from ON tasks (generated_from) WHERE generated_from IS NOT NULL",
        "CREATE TABLE reminders (\n"
        "  id TEXT PRIMARY KEY NOT NULL,\n"
        "  task_id TEXT NOT NULL,\n"
        "  kind TEXT NOT NULL CHECK (kind IN ('absolute', 'due_offset', 'next_check')),\n"
        "  absolute_at TEXT,\n"
        "  offset_minutes INTEGER,\n"
        "  date_only_hour INTEGER NOT NULL DEFAULT 9 CHECK (date_only_hour BETWEEN 0 AND 23),\n"
        "  date_only_minute INTEGER NOT NULL DEFAULT 0 CHECK (date_only_minute BETWEEN 0 AND 59),\n"
        "  snoozed_until TEXT,\n"
        "  generation INTEGER NOT NULL DEFAULT 1,\n"
        "  enabled INTEGER NOT NULL DEFAULT 1,\n"
        "  created_at TEXT NOT NULL,\n"
        "  updated_at TEXT NOT NULL,\n"
        "  CHECK ((kind = 'absolute') = (absolute_at IS NOT NULL)),\n"
        "  CHECK ((kind = 'due_offset') = (offset_minutes IS NOT NULL))\n"
        ") STRICT",
        "CREATE INDEX reminders_task ON reminders (task_id)",
        "CREATE TABLE reminder_deliveries (\n"
        "  reminder_id TEXT NOT NULL,\n"
        "  generation INTEGER NOT NULL,\n"
        "  channel TEXT NOT NULL DEFAULT 'local',\n"
        "  fire_at TEXT NOT NULL,\n"
        "  state TEXT NOT NULL CHECK (state IN ('scheduled', 'delivered', 'missed', 'canceled')),\n"
        "  updated_at TEXT NOT NULL,\n"
        "  PRIMARY KEY (reminder_id, generation, channel)\n"
        ") STRICT, WITHOUT ROWID",
        "CREATE INDEX reminder_deliveries_state ON reminder_deliveries (state, fire_at)",
        "ALTER TABLE operations ADD COLUMN command_hash TEXT",
    }});

    // Deleting a connection takes its calendars along, but calendar_events has no foreign key and
    // its rows stay. sort_start is required for every event, so one index orders all-day and timed
    // events together although they fill different columns. creation_key is UNIQUE yet may be
    // NULL, and SQLite accepts any number of NULLs there, so links without a key don't collide.
    // calendar_links refers to note and event by plain text, so a link's row outlives both.
    m.push_back({8, QStringLiteral("calendar connections, calendars, cached events, note links to events"), {
        "CREATE TABLE calendar_connections (\n"
        "  id TEXT PRIMARY KEY NOT NULL,\n"
        "  provider TEXT NOT NULL CHECK (provider IN ('google', 'microsoft', 'eventKit')),\n"
        "  account TEXT NOT NULL,\n"
        "  status TEXT NOT NULL DEFAULT 'connected' CHECK (status IN ('connected', 'needsReconnect', 'failing')),\n"
        "  last_success TEXT,\n"
        "  last_error TEXT,\n"
        "  created_at TEXT NOT NULL\n"
        ") STRICT",
        "CREATE TABLE calendars (\n"
        "  connection_id TEXT NOT NULL REFERENCES calendar_connections(id) ON DELETE CASCADE,\n"
        "  calendar_id TEXT NOT NULL,\n"
        "  name TEXT NOT NULL,\n"
        "  color TEXT,\n"
        "  selected INTEGER NOT NULL DEFAULT 1,\n"
        "  cursor TEXT,\n"
        "  PRIMARY KEY (connection_id, calendar_id)\n"
        ") STRICT, WITHOUT ROWID",
        "CREATE TABLE calendar_events (\n"
        "  key TEXT PRIMARY KEY NOT NULL,\n"
        "  connection_id TEXT NOT NULL,\n"
        "  calendar_id TEXT NOT NULL,\n"
        "  provider_event_id TEXT NOT NULL,\n"
        "  series_id TEXT,\n"
        "  original_start TEXT,\n"
        "  title TEXT NOT NULL DEFAULT '',\n"
        "  all_day INTEGER NOT NULL,\n"
        "  start_at TEXT,\n"
        "  end_at TEXT,\n"
        "  start_date TEXT,\n"
        "  end_date TEXT,\n"
        "  time_zone TEXT,\n"
        "  status TEXT NOT NULL DEFAULT 'confirmed',\n"
        "  location TEXT,\n"
        "  conference_url TEXT,\n"
        "  organizer TEXT,\n"
        "  attendees TEXT CHECK (attendees IS NULL OR json_valid(attendees)),\n"
        "  details TEXT,\n"
        "  revision TEXT,\n"
        "  fetched_at TEXT NOT NULL,\n"
        "  removed_at TEXT,\n"
        "  sort_start TEXT NOT NULL,\n"
        "  CHECK (\n"
        "    (all_day = 1 AND start_date IS NOT NULL AND end_date IS NOT NULL)\n"
        "    OR (all_day = 0 AND start_at IS NOT NULL AND end_at IS NOT NULL))\n"
        ") STRICT",
        "CREATE INDEX calendar_events_calendar ON calendar_events (connection_id, calendar_id)",
        "CREATE INDEX calendar_events_start ON calendar_events (sort_start)",
        "CREATE TABLE calendar_links (\n"
        "  id TEXT PRIMARY KEY NOT NULL,\n"
        "  note_id TEXT NOT NULL,\n"
        "  event_key TEXT NOT NULL,\n"
        "  created_at TEXT NOT NULL,\n"
        "  deleted_at TEXT,\n"
        "  creation_key TEXT UNIQUE\n"
        ") STRICT",
        "CREATE INDEX calendar_links_event ON calendar_links (event_key)",
        "CREATE TABLE calendar_blocks (\n"
        "  note_id TEXT NOT NULL REFERENCES notes(id) ON DELETE CASCADE,\n"
        "  link_id TEXT NOT NULL,\n"
        "  PRIMARY KEY (note_id, link_id)\n"
        ") STRICT, WITHOUT ROWID",
        "CREATE INDEX calendar_blocks_link ON calendar_blocks (link_id)",
    }});

    // Calendars already stored get NULL here: their cursor was saved without its reach.
    m.push_back({9, QStringLiteral("how far each calendar's incremental cursor reaches"), {
        "ALTER TABLE calendars ADD COLUMN cursor_window_end TEXT",
    }});

    // reason is a closed list inside a CHECK, so another reason needs the table rebuilt, as step
    // 16 does. number is unique within a note, not across notes. Deleting a revision takes its
    // revision_resources rows along, which step 16 has to allow for when it drops this table.
    m.push_back({10, QStringLiteral("note revisions (version history)"), {
        "CREATE TABLE note_revisions (\n"
        "  id TEXT PRIMARY KEY NOT NULL,\n"
        "  note_id TEXT NOT NULL REFERENCES notes(id) ON DELETE CASCADE,\n"
        "  number INTEGER NOT NULL,\n"
        "  title TEXT NOT NULL,\n"
        "  document_schema_version INTEGER NOT NULL,\n"
        "  document_json TEXT NOT NULL,\n"
        "  reason TEXT NOT NULL CHECK (reason IN ('session', 'periodic', 'large_paste', 'destructive_change',"
        " 'manual', 'restore', 'before_restore', 'import')),\n"
        "  content_at TEXT NOT NULL,\n"
        "  created_at TEXT NOT NULL,\n"
        "  word_count INTEGER NOT NULL DEFAULT 0,\n"
        "  UNIQUE (note_id, number)\n"
        ") STRICT",
        "CREATE INDEX note_revisions_note ON note_revisions (note_id, content_at)",
        "CREATE TABLE revision_resources (\n"
        "  revision_id TEXT NOT NULL REFERENCES note_revisions(id) ON DELETE CASCADE,\n"
        "  resource_id TEXT NOT NULL,\n"
        "  PRIMARY KEY (revision_id, resource_id)\n"
        ") STRICT, WITHOUT ROWID",
        "CREATE INDEX revision_resources_resource ON revision_resources (resource_id)",
    }});

    // resource_fts holds tokens but reads its text from resource_text, so only the triggers keep
    // the two in step. FTS5 needs the old text with its 'delete' command to know which tokens to
    // remove; an update therefore deletes with OLD before it inserts NEW. UNIQUE (kind, subject)
    // gives a blob one job of each kind. The backfill groups by hash: a blob behind three
    // resources gets one text job, dated by the oldest of them, and a thumbnail job only if an
    // image or PDF is among them.
    m.push_back({11, QStringLiteral("background jobs, recognized resource text, attachments in the search index"), {
        "CREATE TABLE jobs (\n"
        "  id INTEGER PRIMARY KEY,\n"
        "  kind TEXT NOT NULL CHECK (kind IN ('extract_text', 'thumbnail')),\n"
        "  subject TEXT NOT NULL,\n"
        "  state TEXT NOT NULL DEFAULT 'queued' CHECK (state IN ('queued', 'running', 'done', 'failed')),\n"
        "  attempts INTEGER NOT NULL DEFAULT 0,\n"
        "  not_before TEXT NOT NULL,\n"
        "  last_error TEXT,\n"
        "  created_at TEXT NOT NULL,\n"
        "  updated_at TEXT NOT NULL,\n"
        "  UNIQUE (kind, subject)\n"
        ") STRICT",
        "CREATE INDEX jobs_queued ON jobs (not_before, id) WHERE state = 'queued'",
        "CREATE TABLE resource_text (\n"
        "  id INTEGER PRIMARY KEY,\n"
        "  sha256 TEXT NOT NULL UNIQUE,\n"
        "  source TEXT NOT NULL CHECK (source IN ('ocr', 'pdf', 'document', 'text', 'none')),\n"
        "  text TEXT NOT NULL,\n"
        "  version INTEGER NOT NULL,\n"
        "  extracted_at TEXT NOT NULL\n"
        ") STRICT",
        "CREATE VIRTUAL TABLE resource_fts USING fts5(\n"
        "  text, content='resource_text', content_rowid='id', tokenize='unicode61 remove_diacritics 2')",
        "CREATE TRIGGER resource_text_ai AFTER INSERT ON resource_text\nBEGIN\n"
        "  INSERT INTO resource_fts (rowid, text) VALUES (NEW.id, NEW.text);\nEND",
        "CREATE TRIGGER resource_text_ad AFTER DELETE ON resource_text\nBEGIN\n"
        "  INSERT INTO resource_fts (resource_fts, rowid, text) VALUES ('delete', OLD.id, OLD.text);\nEND",
        "CREATE TRIGGER resource_text_au AFTER UPDATE ON resource_text\nBEGIN\n"
        "  INSERT INTO resource_fts (resource_fts, rowid, text) VALUES ('delete', OLD.id, OLD.text);\n"
        "  INSERT INTO resource_fts (rowid, text) VALUES (NEW.id, NEW.text);\nEND",
        "INSERT OR IGNORE INTO jobs (kind, subject, not_before, created_at, updated_at)\n"
        "SELECT 'extract_text', sha256, min(created_at), min(created_at), min(created_at)\n"
        "FROM resources GROUP BY sha256",
        "INSERT OR IGNORE INTO jobs (kind, subject, not_before, created_at, updated_at)\n"
        "SELECT 'thumbnail', sha256, min(created_at), min(created_at), min(created_at)\n"
        "FROM resources WHERE kind IN ('image', 'pdf') GROUP BY sha256",
        "DROP TABLE notes_fts",
        fts("notes_fts", "title, headings, tags, files, body, tasks, attachments"),
        kRebuildMarker,
    }});

    // Takes the attachments column of step 11 out of notes_fts again and gives that text a table
    // of its own. jobs_claim holds the claiming order: newest first, and among jobs created
    // together kind = 'extract_text' is 0 for a thumbnail and 1 for text, so thumbnails lead.
    // SQLite uses an index on an expression only when the query spells the same expression, so a
    // query's ORDER BY has to follow this text.
    m.push_back({12, QStringLiteral("file text in its own index; an index for claiming jobs"), {
        "DROP TABLE notes_fts",
        fts("notes_fts", "title, headings, tags, files, body, tasks"),
        "CREATE VIRTUAL TABLE note_files_fts USING fts5(text, tokenize='unicode61 remove_diacritics 2')",
        kRebuildMarker,
        "CREATE INDEX jobs_claim ON jobs (created_at DESC, kind = 'extract_text', id DESC) WHERE state = 'queued'",
    }});

    // Tasks already there get NULL in both columns. That passes the CHECK, since NULL IN (...) is
    // NULL and a CHECK fails only when it is false.
    m.push_back({13, QStringLiteral("task priority and assignee"), {
        "ALTER TABLE tasks ADD COLUMN priority TEXT CHECK (priority IN ('low', 'medium', 'high'))",
        "ALTER TABLE tasks ADD COLUMN assignee TEXT",
    }});

    // A link now names a provider's event or a local one, exactly one by its CHECK. event_key is
    // worked out from whichever is set, so local event abc reads as local/tovranotes/abc and
    // queries by event_key go on working. A generated column can't be written, so the copy puts
    // the old event_key into external_key. DROP TABLE takes the old index with it, hence the new
    // one after the rename. For local events the CHECK wants an end later than the start; as
    // end_date is exclusive, a one-day event ends on the following day.
    m.push_back({14, QStringLiteral("local calendar events; calendar links with a typed target"), {
        "CREATE TABLE local_events (\n"
        "  id TEXT PRIMARY KEY NOT NULL,\n"
        "  owner TEXT NOT NULL DEFAULT 'local',\n"
        "  title TEXT NOT NULL CHECK (length(title) > 0),\n"
        "  all_day INTEGER NOT NULL CHECK (all_day IN (0, 1)),\n"
        "  start_at TEXT,\n"
        "  end_at TEXT,\n"
        "  start_date TEXT,\n"
        "  end_date TEXT,\n"
        "  time_zone TEXT,\n"
        "  location TEXT,\n"
        "  details TEXT,\n"
        "  sort_start TEXT NOT NULL,\n"
        "  revision INTEGER NOT NULL DEFAULT 1,\n"
        "  created_at TEXT NOT NULL,\n"
        "  updated_at TEXT NOT NULL,\n"
        "  deleted_at TEXT,\n"
        "  CHECK (\n"
        "    (all_day = 1 AND start_date IS NOT NULL AND end_date > start_date\n"
        "      AND start_at IS NULL AND end_at IS NULL AND time_zone IS NULL)\n"
        "    OR (all_day = 0 AND start_at IS NOT NULL AND end_at > start_at AND time_zone IS NOT NULL\n"
        "      AND start_date IS NULL AND end_date IS NULL))\n"
        ") STRICT",
        "CREATE INDEX local_events_start ON local_events (sort_start) WHERE deleted_at IS NULL",
        "CREATE TABLE calendar_links_v14 (\n"
        "  id TEXT PRIMARY KEY NOT NULL,\n"
        "  note_id TEXT NOT NULL,\n"
        "  external_key TEXT,\n"
        "  local_event_id TEXT REFERENCES local_events(id),\n"
        "  event_key TEXT GENERATED ALWAYS AS (coalesce(external_key, 'local/tovranotes/' || local_event_id)) VIRTUAL,\n"
        "  created_at TEXT NOT NULL,\n"
        "  deleted_at TEXT,\n"
        "  creation_key TEXT UNIQUE,\n"
        "  CHECK ((external_key IS NULL) <> (local_event_id IS NULL))\n"
        ") STRICT",
        "INSERT INTO calendar_links_v14 (id, note_id, external_key, local_event_id, created_at, deleted_at, creation_key)\n"
        "SELECT id, note_id, event_key, NULL, created_at, deleted_at, creation_key FROM calendar_links",
        "DROP TABLE calendar_links",
        "ALTER TABLE calendar_links_v14 RENAME TO calendar_links",
        "CREATE INDEX calendar_links_event ON calendar_links (event_key)",
        "CREATE INDEX calendar_links_local ON calendar_links (local_event_id) WHERE local_event_id IS NOT NULL",
    }});

    // An external key with this prefix would produce the same event_key as a local event, and the
    // two could not be told apart. The table is left as it is and triggers do the refusing, on
    // insert and on a change of external_key. For a link to a local event external_key is NULL,
    // the LIKE gives NULL and the trigger doesn't fire.
    m.push_back({15, QStringLiteral("a provider event's link can't name a local event"), {
        "CREATE TRIGGER calendar_links_external_insert BEFORE INSERT ON calendar_links\n"
        "WHEN NEW.external_key LIKE 'local/tovranotes/%'\nBEGIN\n"
        "  SELECT RAISE(ABORT, 'external_key names a local event');\nEND",
        "CREATE TRIGGER calendar_links_external_update BEFORE UPDATE OF external_key ON calendar_links\n"
        "WHEN NEW.external_key LIKE 'local/tovranotes/%'\nBEGIN\n"
        "  SELECT RAISE(ABORT, 'external_key names a local event');\nEND",
    }});

    {
        // Built piece by piece because the trigger statements come from addSyncTriggers. The order
        // counts: sync_changes comes before the triggers that write to it, and the rebuild of
        // note_revisions at the end needs its statements exactly in turn.
        LocalMigration s{16, QStringLiteral(
                                 "synchronization: change log, sync records, conflicts; sync and conflict revisions"),
                         {}};
        auto &st = s.statements;
        // AUTOINCREMENT keeps a seq from being used again, even when the row with the highest one
        // is deleted, which the triggers do whenever the item changed last changes again. A plain
        // rowid could hand out the same number twice, and a reader at that position would miss the
        // change.
        st.push_back("CREATE TABLE sync_changes (\n"
                     "  seq INTEGER PRIMARY KEY AUTOINCREMENT,\n"
                     "  kind TEXT NOT NULL,\n"
                     "  item_id TEXT NOT NULL,\n"
                     "  UNIQUE (kind, item_id)\n"
                     ") STRICT");
        // The key begins with target, so every place synchronized with has its own record of the
        // same item.
        st.push_back("CREATE TABLE sync_items (\n"
                     "  target TEXT NOT NULL,\n"
                     "  kind TEXT NOT NULL,\n"
                     "  item_id TEXT NOT NULL,\n"
                     "  hash TEXT NOT NULL,\n"
                     "  remote_revision TEXT,\n"
                     "  synced_at TEXT NOT NULL,\n"
                     "  PRIMARY KEY (target, kind, item_id)\n"
                     ") STRICT, WITHOUT ROWID");
        st.push_back("CREATE TABLE sync_meta (\n"
                     "  key TEXT PRIMARY KEY NOT NULL,\n"
                     "  value TEXT NOT NULL\n"
                     ") STRICT, WITHOUT ROWID");
        st.push_back("CREATE TABLE sync_conflicts (\n"
                     "  id TEXT PRIMARY KEY NOT NULL,\n"
                     "  kind TEXT NOT NULL,\n"
                     "  item_id TEXT NOT NULL,\n"
                     "  payload TEXT CHECK (payload IS NULL OR json_valid(payload)),\n"
                     "  device TEXT,\n"
                     "  detected_at TEXT NOT NULL,\n"
                     "  resolved_at TEXT\n"
                     ") STRICT");
        // Only open conflicts are indexed; a resolved one leaves the index but stays in the table.
        st.push_back("CREATE INDEX sync_conflicts_item ON sync_conflicts (kind, item_id) WHERE resolved_at IS NULL");
        // The triggers take the table's name and the feed's kind separately, and the two differ:
        // task_series reports as series, local_events as localEvent. The kind is stored in the
        // rows of sync_changes, so it has to stay the same once used.
        const auto all = {"insert", "update", "delete"};
        addSyncTriggers(st, "stacks", "stack", "id", all);
        addSyncTriggers(st, "notebooks", "notebook", "id", all);
        addSyncTriggers(st, "tags", "tag", "id", all);
        addSyncTriggers(st, "resources", "resource", "id", all);
        addSyncTriggers(st, "task_series", "series", "id", all);
        addSyncTriggers(st, "tasks", "task", "id", all);
        addSyncTriggers(st, "reminders", "reminder", "id", all);
        addSyncTriggers(st, "local_events", "localEvent", "id", all);
        // Notes, their documents and their tags all report as the note itself, so saving a note
        // with its text and tags leaves a single entry in the feed.
        addSyncTriggers(st, "notes", "note", "id", all);
        // No delete trigger: a document's row goes with its note by cascade, and the note's own
        // trigger reports that.
        addSyncTriggers(st, "note_documents", "note", "note_id", {"insert", "update"});
        // A row here is nothing but its key, so tagging is an insert and untagging a delete.
        addSyncTriggers(st, "note_tags", "note", "note_id", {"insert", "delete"});
        // Links to provider events stay out of the feed. The condition reads NEW, which a delete
        // trigger doesn't have, so only inserts and updates are covered.
        addSyncTriggers(st, "calendar_links", "eventLink", "id", {"insert", "update"},
                        "NEW.local_event_id IS NOT NULL");
        // The table of step 10 with 'sync' and 'conflict' added to the reasons; the other columns
        // and constraints are the same, so the rows can be copied as they are.
        st.push_back("CREATE TABLE note_revisions_v16 (\n"
                     "  id TEXT PRIMARY KEY NOT NULL,\n"
                     "  note_id TEXT NOT NULL REFERENCES notes(id) ON DELETE CASCADE,\n"
                     "  number INTEGER NOT NULL,\n"
                     "  title TEXT NOT NULL,\n"
                     "  document_schema_version INTEGER NOT NULL,\n"
                     "  document_json TEXT NOT NULL,\n"
                     "  reason TEXT NOT NULL CHECK (reason IN ('session', 'periodic', 'large_paste',"
                     " 'destructive_change', 'manual', 'restore', 'before_restore', 'import', 'sync', 'conflict')),\n"
                     "  content_at TEXT NOT NULL,\n"
                     "  created_at TEXT NOT NULL,\n"
                     "  word_count INTEGER NOT NULL DEFAULT 0,\n"
                     "  UNIQUE (note_id, number)\n"
                     ") STRICT");
        st.push_back("INSERT INTO note_revisions_v16 (id, note_id, number, title, document_schema_version,"
                     " document_json, reason, content_at, created_at, word_count)\n"
                     "SELECT id, note_id, number, title, document_schema_version, document_json, reason,"
                     " content_at, created_at, word_count FROM note_revisions");
        // With foreign keys enforced, DROP TABLE first deletes the table's rows, and the cascade
        // would empty revision_resources. Enforcement can't be switched off inside a transaction,
        // where this step runs, so the rows are set aside in a temporary table.
        st.push_back("CREATE TEMP TABLE revision_resources_kept AS SELECT revision_id, resource_id FROM revision_resources");
        st.push_back("DROP TABLE note_revisions");
        // revision_resources refers to its parent by name, so after the rename it points to the
        // new table without being rebuilt.
        st.push_back("ALTER TABLE note_revisions_v16 RENAME TO note_revisions");
        // The index of step 10 went with the old table, and its name is free again only now.
        st.push_back("CREATE INDEX note_revisions_note ON note_revisions (note_id, content_at)");
        // Put back after the rename, when the parent rows can be found under the expected name.
        // Where foreign keys weren't enforced nothing was lost, and OR IGNORE passes over the rows
        // still there.
        st.push_back("INSERT OR IGNORE INTO revision_resources (revision_id, resource_id)\n"
                     "SELECT revision_id, resource_id FROM revision_resources_kept");
        // A temporary table lives as long as its connection, so it is dropped here by hand.
        st.push_back("DROP TABLE revision_resources_kept");
        m.push_back(std::move(s));
    }

    // The words are kept twice: in note_topics by note id, and in note_topics_fts for searching,
    // with the note's seq as rowid. A foreign key clears the first with its note but can't reach a
    // virtual table. An excluded notebook is simply a row in ai_excluded_notebooks, which goes
    // with the notebook.
    m.push_back({17, QStringLiteral("search by meaning: on-device topic words per note, notebooks kept out of AI"), {
        "CREATE TABLE note_topics (\n"
        "  note_id TEXT PRIMARY KEY NOT NULL REFERENCES notes(id) ON DELETE CASCADE,\n"
        "  content_hash TEXT NOT NULL,\n"
        "  terms TEXT NOT NULL,\n"
        "  model TEXT NOT NULL,\n"
        "  checked_at TEXT NOT NULL\n"
        ") STRICT, WITHOUT ROWID",
        "CREATE VIRTUAL TABLE note_topics_fts USING fts5(terms, tokenize='unicode61 remove_diacritics 2')",
        "CREATE TABLE ai_excluded_notebooks (\n"
        "  notebook_id TEXT PRIMARY KEY NOT NULL REFERENCES notebooks(id) ON DELETE CASCADE\n"
        ") STRICT, WITHOUT ROWID",
    }});

    // Notes start at revision 1, so the default of -1 matches none and marks every row already
    // there as not yet checked. The DELETE clears search rows whose note or topic row is gone;
    // from then on the triggers do it. The second trigger fires when a note moves into an excluded
    // notebook and removes its words from both tables. Adding a notebook to the excluded ones
    // doesn't fire it, as no note is updated then.
    m.push_back({18, QStringLiteral(
                         "search by meaning: words checked by note revision; forgotten with the note or as it is kept out"), {
        "ALTER TABLE note_topics ADD COLUMN note_revision INTEGER NOT NULL DEFAULT -1",
        "DELETE FROM note_topics_fts WHERE rowid NOT IN (SELECT n.seq FROM notes n JOIN note_topics t ON t.note_id = n.id)",
        "CREATE TRIGGER note_topics_note_deleted AFTER DELETE ON notes\nBEGIN\n"
        "  DELETE FROM note_topics_fts WHERE rowid = OLD.seq;\nEND",
        "CREATE TRIGGER note_topics_kept_out AFTER UPDATE OF notebook_id ON notes\n"
        "WHEN NEW.notebook_id IN (SELECT notebook_id FROM ai_excluded_notebooks)\nBEGIN\n"
        "  DELETE FROM note_topics_fts WHERE rowid = NEW.seq;\n"
        "  DELETE FROM note_topics WHERE note_id = NEW.id;\nEND",
    }});

    // GLOB respects case: #1A2B3C is accepted, #1a2b3c is refused. The last two statements forget
    // which remote revision of each tag was last seen and drop every saved cursor, for all
    // targets. substr(key, -7) takes the last seven characters, the length of '.cursor', so only
    // keys ending in it go and the rest of sync_meta stays.
    m.push_back({19, QStringLiteral("tag colors"), {
        "ALTER TABLE tags ADD COLUMN color TEXT CHECK (color IS NULL OR color GLOB"
        " '#[0-9A-F][0-9A-F][0-9A-F][0-9A-F][0-9A-F][0-9A-F]')",
        "UPDATE sync_items SET remote_revision = NULL WHERE kind = 'tag'",
        "DELETE FROM sync_meta WHERE substr(key, -7) = '.cursor'",
    }});

    // SQLite adds a NOT NULL column to a table only with a default that isn't NULL; notes already
    // there start with version 0 and nothing pending.
    m.push_back({20, QStringLiteral("editor saves checked against changes from outside the editor"), {
        "ALTER TABLE notes ADD COLUMN outside_version INTEGER NOT NULL DEFAULT 0",
        "ALTER TABLE notes ADD COLUMN outside_pending INTEGER NOT NULL DEFAULT 0 CHECK (outside_pending IN (0, 1))",
    }});

    {
        LocalMigration s{21, QStringLiteral("signatures, and a role for the files that aren't attachments"), {}};
        // Assigning replaces the whole list, so the triggers can only be added after it. Resources
        // already stored get a NULL role. signatures.resource_id is no foreign key, so a
        // signature's row may be there without its resource's row.
        s.statements = {
            "ALTER TABLE resources ADD COLUMN role TEXT",
            "CREATE TABLE signatures (\n"
            "  id TEXT PRIMARY KEY NOT NULL,\n"
            "  name TEXT NOT NULL CHECK (length(trim(name)) > 0),\n"
            "  resource_id TEXT NOT NULL,\n"
            "  width INTEGER NOT NULL CHECK (width > 0),\n"
            "  height INTEGER NOT NULL CHECK (height > 0),\n"
            "  position INTEGER NOT NULL DEFAULT 0,\n"
            "  created_at TEXT NOT NULL,\n"
            "  updated_at TEXT NOT NULL,\n"
            "  deleted_at TEXT\n"
            ") STRICT",
            "CREATE INDEX signatures_resource ON signatures (resource_id)",
        };
        // Step 16 covered the tables of its time; a table added later joins the change feed only
        // if its own step asks for it, as here.
        addSyncTriggers(s.statements, "signatures", "signature", "id", {"insert", "update", "delete"});
        m.push_back(std::move(s));
    }

    // Like sync_items, the base is kept for each target, so two places can have agreed on
    // different versions of one note. Payload is required here, as a base without its content
    // would give nothing to merge against. outside_base may be NULL and has to be JSON otherwise.
    m.push_back({22, QStringLiteral(
                         "the last agreed version of each synced note, and what stale editor saves are based on"), {
        "CREATE TABLE sync_bases (\n"
        "  target TEXT NOT NULL,\n"
        "  kind TEXT NOT NULL,\n"
        "  item_id TEXT NOT NULL,\n"
        "  hash TEXT NOT NULL,\n"
        "  payload TEXT NOT NULL CHECK (json_valid(payload)),\n"
        "  PRIMARY KEY (target, kind, item_id)\n"
        ") STRICT, WITHOUT ROWID",
        "ALTER TABLE notes ADD COLUMN outside_base TEXT CHECK (outside_base IS NULL OR json_valid(outside_base))",
    }});

    // Every note already stored becomes a 'text' note through the default. Journal entries are
    // keyed by note and seq, so numbering is separate for each note, reading a note's entries in
    // order needs no sort, and a number used twice within a note is refused. The entries go with
    // the note.
    m.push_back({23, QStringLiteral("Paper Notes: a note's body kind, and the ink journal"), {
        "ALTER TABLE notes ADD COLUMN body_kind TEXT NOT NULL DEFAULT 'text' CHECK (body_kind IN ('text', 'paper'))",
        "CREATE TABLE paper_journal (\n"
        "  note_id TEXT NOT NULL REFERENCES notes(id) ON DELETE CASCADE,\n"
        "  seq INTEGER NOT NULL,\n"
        "  op_json TEXT NOT NULL CHECK (json_valid(op_json)),\n"
        "  created_at TEXT NOT NULL,\n"
        "  PRIMARY KEY (note_id, seq)\n"
        ") STRICT, WITHOUT ROWID",
    }});

    // One JSON value, or NULL for a note without a location; json_valid(NULL) is NULL, and the IS
    // NULL branch makes that case explicit.
    m.push_back({24, QStringLiteral("a note's location"), {
        "ALTER TABLE notes ADD COLUMN location TEXT CHECK (location IS NULL OR json_valid(location))",
    }});

    // The live-notes list in each order it offers besides the newest first (notes_live): a
    // page is read from the index instead of sorting every note's key. Pinned notes lead in
    // every order, so no index serves two orders by reading it backwards.
    m.push_back({25, QStringLiteral("an index for each order of the note list"), {
        kNoteListIndexes[3].sql,
        kNoteListIndexes[4].sql,
        kNoteListIndexes[5].sql,
        kNoteListIndexes[6].sql,
        kNoteListIndexes[7].sql,
    }});

    // A keyed hash of each document the store validated and wrote, so reading it back needn't
    // check it again; absent or not matching, the document is checked in full.
    m.push_back({26, QStringLiteral("a mark on each document the store checked"), {
        "ALTER TABLE note_documents ADD COLUMN document_mark TEXT",
    }});

    // The hash of each item being uploaded, kept until its record is saved: a pull that finds
    // this very version at the place takes it as agreed instead of merging it in a second time.
    m.push_back({27, QStringLiteral("the hash of each item on its way to a place"), {
        "CREATE TABLE sync_pending (\n"
        "  target TEXT NOT NULL,\n"
        "  kind TEXT NOT NULL,\n"
        "  item_id TEXT NOT NULL,\n"
        "  hash TEXT NOT NULL,\n"
        "  PRIMARY KEY (target, kind, item_id)\n"
        ") STRICT, WITHOUT ROWID",
    }});

    // A note's payload beside its pending hash: when another device built on an upload this
    // library never recorded, that upload is the base to merge against, not the older record.
    m.push_back({28, QStringLiteral("the payload of each note on its way to a place"), {
        "ALTER TABLE sync_pending ADD COLUMN payload TEXT CHECK (payload IS NULL OR json_valid(payload))",
    }});

    // Each notebook's live and trashed notes, kept by triggers on notes, so a list's length and
    // the sidebar's counts needn't count every note; and a stamp that every change of a note's
    // list fields or tags moves on, so a page read later can tell its neighbours may have moved.
    // A later step that rebuilds notes or note_tags makes these triggers again.
    m.push_back({29, QStringLiteral("a tally of each notebook's notes, and a stamp of the note list's order"), {
        "CREATE TABLE note_tally (\n"
        "  notebook_id TEXT PRIMARY KEY,\n"
        "  live INTEGER NOT NULL DEFAULT 0,\n"
        "  trashed INTEGER NOT NULL DEFAULT 0\n"
        ") STRICT, WITHOUT ROWID",
        "CREATE TABLE note_list_stamp (\n"
        "  id INTEGER PRIMARY KEY CHECK (id = 1),\n"
        "  stamp INTEGER NOT NULL\n"
        ") STRICT",
        "INSERT INTO note_list_stamp (id, stamp) VALUES (1, 0)",
        "INSERT INTO note_tally (notebook_id, live, trashed)\n"
        "SELECT notebook_id, sum(deleted_at IS NULL), sum(deleted_at IS NOT NULL) FROM notes GROUP BY notebook_id",
        "CREATE TRIGGER note_tally_insert AFTER INSERT ON notes\nBEGIN\n"
        "  UPDATE note_list_stamp SET stamp = stamp + 1;\n"
        "  INSERT INTO note_tally (notebook_id, live, trashed)\n"
        "  VALUES (NEW.notebook_id, NEW.deleted_at IS NULL, NEW.deleted_at IS NOT NULL)\n"
        "  ON CONFLICT (notebook_id) DO UPDATE SET live = live + excluded.live, trashed = trashed + excluded.trashed;\n"
        "END",
        "CREATE TRIGGER note_tally_delete AFTER DELETE ON notes\nBEGIN\n"
        "  UPDATE note_list_stamp SET stamp = stamp + 1;\n"
        "  UPDATE note_tally SET live = live - (OLD.deleted_at IS NULL), trashed = trashed - (OLD.deleted_at IS NOT NULL)\n"
        "  WHERE notebook_id = OLD.notebook_id;\n"
        "END",
        "CREATE TRIGGER note_tally_update AFTER UPDATE OF deleted_at, notebook_id ON notes\n"
        "WHEN (OLD.deleted_at IS NULL) != (NEW.deleted_at IS NULL) OR OLD.notebook_id IS NOT NEW.notebook_id\nBEGIN\n"
        "  UPDATE note_tally SET live = live - (OLD.deleted_at IS NULL), trashed = trashed - (OLD.deleted_at IS NOT NULL)\n"
        "  WHERE notebook_id = OLD.notebook_id;\n"
        "  INSERT INTO note_tally (notebook_id, live, trashed)\n"
        "  VALUES (NEW.notebook_id, NEW.deleted_at IS NULL, NEW.deleted_at IS NOT NULL)\n"
        "  ON CONFLICT (notebook_id) DO UPDATE SET live = live + excluded.live, trashed = trashed + excluded.trashed;\n"
        "END",
        "CREATE TRIGGER note_list_order AFTER UPDATE OF title, created_at, updated_at, is_pinned, deleted_at, notebook_id\n"
        "ON notes\nBEGIN\n  UPDATE note_list_stamp SET stamp = stamp + 1;\nEND",
        "CREATE TRIGGER note_list_tagged AFTER INSERT ON note_tags\nBEGIN\n"
        "  UPDATE note_list_stamp SET stamp = stamp + 1;\nEND",
        "CREATE TRIGGER note_list_untagged AFTER DELETE ON note_tags\nBEGIN\n"
        "  UPDATE note_list_stamp SET stamp = stamp + 1;\nEND",
    }});

    return m;
}

} // namespace

const std::vector<LocalMigration> &localMigrations()
{
    // Built on the first call and kept for the life of the process, so the reference stays valid.
    // C++ makes the initialization of a static local happen once even when threads race for it.
    static const std::vector<LocalMigration> migrations = buildMigrations();
    return migrations;
}

// Needs app_meta, which step 6 makes, so it can be asked only of a database at that version or
// later. The row's presence is the answer; its value isn't read.
bool NoteListIndexes::areOut(Connection &db)
{
    return db.queryOne("SELECT EXISTS (SELECT 1 FROM app_meta WHERE key = ?)", {kListIndexesOut},
                       [](const Row &r) { return r.boolean(0); })
        .value_or(false);
}

// Spares a first fill the upkeep of eight indexes for each note added; makeLeftOut then builds
// each in one pass. True means the indexes are out, also when an earlier call took them out; false
// means notes exist already and nothing was changed.
bool NoteListIndexes::leaveOut(Connection &db)
{
    // Drops and marker row are committed together, so a run that breaks off can't leave a database
    // without its indexes and without a record of it.
    return db.transaction("IMMEDIATE", [&] {
        // Comes before the look at notes: after a fill that broke off there are notes and the
        // indexes are still out, and the answer has to stay true. It also keeps the INSERT below
        // from meeting an existing key.
        if (areOut(db))
            return true;
        // If the query gave no row, value_or(true) would count as notes being present, and the
        // indexes would stay.
        if (db.queryOne("SELECT EXISTS (SELECT 1 FROM notes)", {}, [](const Row &r) { return r.boolean(0); })
                .value_or(true))
            return false;
        // IF EXISTS, because a database below step 25 has only the first three.
        for (const IndexDefinition &index : kNoteListIndexes)
            db.executeScript(std::string("DROP INDEX IF EXISTS ") + index.name);
        db.execute("INSERT INTO app_meta (key, value) VALUES (?, '1')", {kListIndexesOut});
        return true;
    });
}

// The counterpart of leaveOut, for when the fill is done. True only if the marker was found and
// the indexes were attended to; on a database that never left them out it costs one query.
bool NoteListIndexes::makeLeftOut(Connection &db)
{
    // Read outside the transaction. If another connection made the indexes in between, the loop
    // finds each of them present and the DELETE removes nothing.
    if (!areOut(db))
        return false;
    db.transaction("IMMEDIATE", [&] {
        // The definitions are plain CREATE INDEX and would fail on an existing name, so each is
        // looked up first. One can be there already, for instance when step 25 ran after the
        // indexes had been left out.
        for (const IndexDefinition &index : kNoteListIndexes)
            if (!db.queryOne("SELECT EXISTS (SELECT 1 FROM sqlite_schema WHERE type = 'index' AND name = ?)",
                             {index.name}, [](const Row &r) { return r.boolean(0); })
                     .value_or(false))
                db.executeScript(index.sql);
        // In the same transaction as the building: after a failure the marker is still there and
        // the next call starts over.
        db.execute("DELETE FROM app_meta WHERE key = ?", {kListIndexesOut});
    });
    qCInfo(logStore, "Made the note list's indexes after a first fill");
    return true;
}

// Puts the backup beside the database: library.db at version 28 becomes library.db.backup-v28-
// followed by the time. Dashes, colons and dots are taken out of the time, which leaves one
// unbroken stamp. The version is the one being left, so the name tells which schema the copy has.
QString Migrator::backupPath(const QString &databasePath, std::int64_t version, Instant at)
{
    QString stamp = ISODate::string(Instant::fromMillis(at.millis()));
    stamp.remove(QLatin1Char('-')).remove(QLatin1Char(':')).remove(QLatin1Char('.'));
    const QFileInfo info(databasePath);
    return info.dir().filePath(info.fileName() + QStringLiteral(".backup-v") + QString::number(version)
                               + QLatin1Char('-') + stamp);
}

// Each step commits by itself, so a failure at step 29 leaves a database that started at 26 at
// version 28, and the next call goes on from there. Inside a transaction the caller has open, the
// steps join it instead, and the caller decides about all of them together.
Migrator::Outcome Migrator::migrate(Connection &db, const std::optional<QString> &databasePath,
                                    const std::vector<LocalMigration> &migrations, Instant now)
{
    // SQLite reports 0 for a new database, so every step is run on it.
    const std::int64_t current = db.pragmaInt("user_version");
    const std::int64_t latest = migrations.empty() ? 0 : migrations.back().version;
    // Steps only lead upwards. A database from a newer schema is refused here, before a backup or
    // any write.
    if (latest < current)
        throw StoreError::schemaTooNew(current, latest);

    // Starts as no change, which is also the result for a database that is up to date.
    Outcome outcome{current, current, std::nullopt};
    // A new database at version 0 has nothing worth copying, and without a path there is no place
    // for the copy.
    if (current < latest && current >= 1 && databasePath) {
        const QString backup = backupPath(*databasePath, current, now);
        // Made 0600 first: SQLite would make it under the umask, and its journal takes its mode.
        PrivateFiles::createEmpty(backup);
        // VACUUM INTO writes a consistent copy of the whole database and accepts an existing file
        // only if it is empty, as the one just made is. SQLite refuses VACUUM inside a
        // transaction, so a caller with one open can't also ask for a backup. It runs before the
        // first step, so a failure here leaves the database as it was.
        db.execute("VACUUM INTO ?", {backup}, false);
        outcome.backupPath = backup;
        qCInfo(logStore, "Backed up local database v%lld before migrating", static_cast<long long>(current));
    }

    for (const LocalMigration &step : migrations) {
        if (step.version <= current)
            continue;
        // Asked again for each step, since SQLite has no nested BEGIN: in autocommit mode the step
        // opens a transaction and ends it, otherwise it leaves both to the caller.
        const bool ownsTransaction = db.isAutocommit();
        try {
            // IMMEDIATE asks for the write lock at once, so a database busy elsewhere fails here
            // and not halfway through the statements.
            if (ownsTransaction)
                db.executeScript("BEGIN IMMEDIATE");
            for (const std::string &sql : step.statements)
                db.executeScript(sql);
            db.executeScript("PRAGMA user_version = " + std::to_string(step.version));
            if (ownsTransaction) {
                db.executeScript("COMMIT");
                // Called by hand after COMMIT has succeeded. A step inside the caller's
                // transaction doesn't call it, as nothing is committed yet.
                db.runAfterCommitHook();
            }
        } catch (...) {
            // Some SQLite errors end the transaction by themselves, so a plain ROLLBACK could fail
            // and hide the real error.
            if (ownsTransaction)
                db.rollbackIfOpen();
            qCCritical(logStore, "Local migration v%d failed; rolled back", step.version);
            // Passed on after logging, which also stops the loop: later steps may need what this
            // one was to make.
            throw;
        }
        // Moved on only after a step has gone through, so with the untouched first field the
        // outcome shows the whole way from old to new version.
        outcome.toVersion = step.version;
        qCInfo(logStore, "Applied local migration v%d", step.version);
    }
    return outcome;
}

} // namespace tovra
