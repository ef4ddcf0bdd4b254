/*
 * Keeps full-text rows in step with the stored notes, keyed by the note's seq as rowid. Small
 * queries gather the tags, tasks and attachment text, PreparedDocument supplies the document's
 * columns, and insertRow writes the whole notes_fts row. Targeted updates change only their own
 * columns and fall back on reindex when the row turns out to be missing, so a gap heals at the
 * next change. Tags and tasks are read back from the tables, so callers must store those changes
 * before they ask for a refresh. No state is held between calls; everything lives in the database.
 */
#include "TovraStore/SearchIndex.h"

#include "TovraCore/PlainText.h"
#include "TovraPlatform/Log.h"
#include "TovraStore/PreparedDocument.h"

#include <set>

namespace tovra {

namespace {

SQLValue indexSeqValue(std::int64_t seq)
{
    return SQLValue::integer(seq);
}

// Reads the first column of a one-row query about a note; no row gives an empty string, so callers
// need no separate case for a missing note.
QString scalarText(Connection &db, const char *sql, const QString &noteID)
{
    return db.queryOne(sql, {noteID}, [](const Row &r) { return r.text(0); }).value_or(QString());
}

std::optional<std::int64_t> seqOf(Connection &db, const QString &noteID)
{
    return db.queryOne("SELECT seq FROM notes WHERE id = ?", {noteID}, [](const Row &r) { return r.integer(0); });
}

// A plain INSERT, so the rowid must be free: a caller that may meet an existing row deletes it
// first.
void insertRow(Connection &db, std::int64_t seq, const QString &title, const SearchIndex::DocumentText &text,
               const QString &tags, const QString &tasks)
{
    db.execute("INSERT INTO notes_fts (rowid, title, headings, tags, files, body, tasks) VALUES (?, ?, ?, ?, ?, ?, ?)",
               {indexSeqValue(seq), title, text.headings, tags, text.files, text.body, tasks});
}

// Calls `each` with the id and its seq, in the order given. A repeated id is skipped before its
// seq is looked up, so it costs no second query or rewrite.
template <typename F>
void forEachNote(Connection &db, const std::vector<QString> &noteIDs, F &&each)
{
    std::set<QString> seen;
    for (const QString &id : noteIDs) {
        if (!seen.insert(id).second)
            continue;
        if (const auto seq = seqOf(db, id))
            each(id, *seq);
    }
}

} // namespace

SearchIndex::DocumentText SearchIndex::text(const DocNode &document, const QString &plainText)
{
    return PreparedDocument::searchTextOf(document, plainText);
}

std::optional<SearchIndex::DocumentText> SearchIndex::storedText(const QByteArray &json, std::int64_t schemaVersion)
{
    const auto document = PreparedDocument::load(json, schemaVersion);
    if (!document)
        return std::nullopt;
    // The plain text is derived from the loaded document rather than the raw JSON, so both
    // arguments describe the same content.
    return text(*document, plainText(*document));
}

QString SearchIndex::tagNames(Connection &db, const QString &noteID)
{
    // Either half may be NULL, and NULL would swallow the whole concatenation, hence both
    // coalesces. The trim removes the joining space when one half is empty: no tags and the place
    // "Oslo" give " Oslo", stored as "Oslo". Both subqueries share the one bound id through ?1.
    return scalarText(db,
                      "SELECT trim(coalesce((SELECT group_concat(t.name, ' ') FROM note_tags nt JOIN tags t ON t.id = nt.tag_id\n"
                      "  WHERE nt.note_id = ?1), '') || ' ' || coalesce((SELECT json_extract(location, '$.place') FROM notes\n"
                      "  WHERE id = ?1), ''))",
                      noteID);
}

QString SearchIndex::taskTitles(Connection &db, const QString &noteID)
{
    // group_concat over no rows yields NULL, which coalesce turns into the empty string.
    return scalarText(db,
                      "SELECT coalesce(group_concat(title, char(10)), '') FROM tasks\n"
                      "WHERE note_id = ? AND deleted_at IS NULL AND title != ''",
                      noteID);
}

QString SearchIndex::attachmentText(Connection &db, const QString &noteID)
{
    // Testing sha256 with IN, instead of joining, keeps two resources of the same content from
    // repeating its text. The age used for ordering is that of the oldest resource with that
    // content, whichever note holds it, and t.id settles ties. The cut counts characters of the
    // joined text, line breaks included; its number must agree with attachmentTextLimit.
    return scalarText(db,
                      "SELECT coalesce(substr(group_concat(text, char(10)), 1, 4000000), '') FROM (\n"
                      "  SELECT t.text FROM resource_text t\n"
                      "  WHERE t.text != '' AND t.sha256 IN (SELECT r.sha256 FROM note_resources nr JOIN resources r ON r.id = nr.resource_id\n"
                      "    WHERE nr.note_id = ?)\n"
                      "  ORDER BY (SELECT min(r.created_at) FROM resources r WHERE r.sha256 = t.sha256), t.id)",
                      noteID);
}

void SearchIndex::finishPendingRebuild(Connection &db)
{
    // The marker table may not exist, and counting its rows would then fail, so its presence is
    // checked first.
    const bool hasTable = db.queryOne("SELECT EXISTS (SELECT 1 FROM sqlite_schema WHERE type = 'table'"
                                      " AND name = 'search_index_pending')",
                                      {}, [](const Row &r) { return r.boolean(0); })
                              .value_or(false);
    if (!hasTable)
        return;
    if (db.queryOne("SELECT count(*) FROM search_index_pending", {}, [](const Row &r) { return r.integer(0); })
            .value_or(0)
        < 1)
        return;
    // The marker goes in the same transaction as the rebuild, so it cannot vanish while the index
    // is still incomplete.
    db.transaction("IMMEDIATE", [&] {
        const std::int64_t count = rebuild(db);
        clearRebuildMarker(db);
        qCInfo(logStore, "Rebuilt the search index for %s notes", qUtf8Printable(privateValue(QString::number(count))));
    });
}

std::int64_t SearchIndex::rebuild(Connection &db)
{
    for (const char *table : {"notes_fts", "note_files_fts"}) {
        // The definition has to be read before the DROP, which removes it from sqlite_schema. If
        // the second table has none, the first has already been replaced when this throws, so
        // undoing that rests on the surrounding transaction.
        const auto definition = db.queryOne("SELECT sql FROM sqlite_schema WHERE type = 'table' AND name = ?",
                                            {table}, [](const Row &r) { return r.text(0); });
        if (!definition)
            throw StoreError(StoreError::Kind::notFound);
        db.execute(std::string("DROP TABLE ") + table, {}, false);
        db.execute(definition->toStdString(), {}, false);
    }
    struct Stored {
        std::int64_t seq;
        QString id;
        QString title;
        std::int64_t schemaVersion;
        std::optional<QByteArray> json;
    };
    // The LEFT JOIN keeps notes without a document; their JSON comes back NULL and becomes
    // nullopt.
    const auto notes = db.query("SELECT n.seq, n.id, n.title, n.document_schema_version, d.document_json\n"
                                "FROM notes n LEFT JOIN note_documents d ON d.note_id = n.id",
                                {}, [](const Row &r) {
                                    return Stored{r.integer(0), r.text(1), r.text(2), r.integer(3),
                                                  r.isNull(4) ? std::nullopt : std::optional(r.bytes(4))};
                                });
    // A note whose document is absent or can't be read still gets a row, with empty document
    // columns, so it stays findable by title, tags and tasks.
    for (const Stored &note : notes) {
        const DocumentText text =
            note.json ? storedText(*note.json, note.schemaVersion).value_or(DocumentText()) : DocumentText();
        insertRow(db, note.seq, note.title, text, tagNames(db, note.id), taskTitles(db, note.id));
        const QString files = attachmentText(db, note.id);
        if (!files.isEmpty())
            db.execute("INSERT INTO note_files_fts (rowid, text) VALUES (?, ?)", {indexSeqValue(note.seq), files});
    }
    // FTS5's special command that merges the index's segments into one, worthwhile after so many
    // single inserts.
    db.execute("INSERT INTO notes_fts (notes_fts) VALUES ('optimize')");
    db.execute("INSERT INTO note_files_fts (note_files_fts) VALUES ('optimize')");
    return std::int64_t(notes.size());
}

void SearchIndex::reindex(Connection &db, std::int64_t seq, const std::optional<QString> &title,
                          const std::optional<DocumentText> &text)
{
    struct Stored {
        QString id;
        QString title;
        std::int64_t schemaVersion;
        std::optional<QByteArray> json;
    };
    const auto stored = db.queryOne("SELECT n.id, n.title, n.document_schema_version, d.document_json\n"
                                    "FROM notes n LEFT JOIN note_documents d ON d.note_id = n.id WHERE n.seq = ?",
                                    {indexSeqValue(seq)}, [](const Row &r) {
                                        return Stored{r.text(0), r.text(1), r.integer(2),
                                                      r.isNull(3) ? std::nullopt : std::optional(r.bytes(3))};
                                    });
    if (!stored)
        return;
    // Given text wins and spares decoding the stored JSON; without either, the document columns
    // are written empty.
    DocumentText documentText;
    if (text)
        documentText = *text;
    else if (stored->json)
        documentText = storedText(*stored->json, stored->schemaVersion).value_or(DocumentText());
    // The old row must go first, since insertRow needs a free rowid. The note's row in
    // note_files_fts is left alone.
    db.execute("DELETE FROM notes_fts WHERE rowid = ?", {indexSeqValue(seq)});
    insertRow(db, seq, title.value_or(stored->title), documentText, tagNames(db, stored->id),
              taskTitles(db, stored->id));
}

void SearchIndex::insertMissing(Connection &db, std::int64_t seq, const QString &noteID, const QString &title,
                                const DocumentText &text)
{
    insertRow(db, seq, title, text, tagNames(db, noteID), taskTitles(db, noteID));
}

void SearchIndex::insert(Connection &db, std::int64_t seq, const QString &title, const DocumentText &text,
                         const QString &tags)
{
    db.execute("DELETE FROM notes_fts WHERE rowid = ?", {indexSeqValue(seq)});
    insertRow(db, seq, title, text, tags, QString());
}

void SearchIndex::update(Connection &db, std::int64_t seq, const std::optional<QString> &title,
                         const std::optional<DocumentText> &text)
{
    if (!title && !text)
        return;
    // An absent value is bound as NULL and coalesce then keeps the column: with only a title
    // given, ?2 to ?4 are NULL and headings, files and body stay. Tags and tasks are never touched
    // here.
    const std::int64_t changed =
        db.execute("UPDATE notes_fts SET title = coalesce(?1, title), headings = coalesce(?2, headings),\n"
                   "  files = coalesce(?3, files), body = coalesce(?4, body)\nWHERE rowid = ?5",
                   {title, text ? SQLValue(text->headings) : SQLValue(), text ? SQLValue(text->files) : SQLValue(),
                    text ? SQLValue(text->body) : SQLValue(), indexSeqValue(seq)});
    // No row was changed, so there was none: the full row is written, with the given values taking
    // precedence over the stored ones.
    if (changed == 0)
        reindex(db, seq, title, text);
}

void SearchIndex::remove(Connection &db, std::int64_t seq)
{
    db.execute("DELETE FROM notes_fts WHERE rowid = ?", {indexSeqValue(seq)});
    db.execute("DELETE FROM note_files_fts WHERE rowid = ?", {indexSeqValue(seq)});
    db.execute("DELETE FROM note_topics_fts WHERE rowid = ?", {indexSeqValue(seq)});
}

void SearchIndex::refreshTags(Connection &db, const std::vector<QString> &noteIDs)
{
    forEachNote(db, noteIDs, [&](const QString &id, std::int64_t seq) {
        // The fallback needs no tags passed on, as reindex reads them itself.
        if (db.execute("UPDATE notes_fts SET tags = ? WHERE rowid = ?", {tagNames(db, id), indexSeqValue(seq)}) == 0)
            reindex(db, seq);
    });
}

void SearchIndex::refreshTasks(Connection &db, const std::vector<QString> &noteIDs)
{
    forEachNote(db, noteIDs, [&](const QString &id, std::int64_t seq) {
        if (db.execute("UPDATE notes_fts SET tasks = ? WHERE rowid = ?", {taskTitles(db, id), indexSeqValue(seq)}) == 0)
            reindex(db, seq);
    });
}

void SearchIndex::refreshAttachments(Connection &db, const std::vector<QString> &noteIDs)
{
    forEachNote(db, noteIDs, [&](const QString &id, std::int64_t seq) {
        // Deleting first also covers a note whose last attachment text is gone: it ends with no
        // row rather than an empty one. A missing row needs no fallback here.
        db.execute("DELETE FROM note_files_fts WHERE rowid = ?", {indexSeqValue(seq)});
        const QString files = attachmentText(db, id);
        if (!files.isEmpty())
            db.execute("INSERT INTO note_files_fts (rowid, text) VALUES (?, ?)", {indexSeqValue(seq), files});
    });
}

} // namespace tovra
