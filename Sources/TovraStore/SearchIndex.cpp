#include "TovraStore/SearchIndex.h"

#include "TovraCore/PlainText.h"
#include "TovraPlatform/Log.h"
#include "TovraStore/PreparedDocument.h"

#include <set>

namespace tovra {

namespace {

const char *const kTagNames =
    "SELECT coalesce((SELECT group_concat(t.name, ' ') FROM note_tags nt JOIN tags t ON t.id = nt.tag_id"
    " WHERE nt.note_id = n.id), '') || coalesce(' ' || json_extract(n.location, '$.place'), '')"
    " FROM notes n WHERE n.seq = ?";
const char *const kTaskTitles =
    "SELECT coalesce((SELECT group_concat(k.title, ' ') FROM tasks k WHERE k.note_id = n.id"
    " AND k.deleted_at IS NULL), '') FROM notes n WHERE n.seq = ?";

QString scalarText(Connection &db, const char *sql, std::int64_t seq)
{
    return db.queryOne(sql, {static_cast<long long>(seq)}, [](const Row &r) { return r.text(0); }).value_or(QString());
}

} // namespace

void SearchIndex::finishPendingRebuild(Connection &db)
{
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
    db.transaction("IMMEDIATE", [&] {
        const std::int64_t count = rebuild(db);
        db.execute("DELETE FROM search_index_pending");
        qCInfo(logStore, "Rebuilt the search index for %s notes", qUtf8Printable(privateValue(QString::number(count))));
    });
}

std::int64_t SearchIndex::rebuild(Connection &db)
{
    db.execute("DELETE FROM notes_fts");
    db.execute("DELETE FROM note_files_fts");
    const auto seqs = db.query("SELECT seq FROM notes ORDER BY seq", {}, [](const Row &r) { return r.integer(0); });
    for (std::int64_t seq : seqs)
        reindex(db, seq);
    return std::int64_t(seqs.size());
}

void SearchIndex::reindex(Connection &db, std::int64_t seq)
{
    struct Stored {
        QString title;
        std::int64_t version;
        QByteArray json;
    };
    const auto stored = db.queryOne("SELECT n.title, n.document_schema_version, d.document_json FROM notes n"
                                    " LEFT JOIN note_documents d ON d.note_id = n.id WHERE n.seq = ?",
                                    {static_cast<long long>(seq)},
                                    [](const Row &r) { return Stored{r.text(0), r.integer(1), r.bytes(2)}; });
    if (!stored)
        return;
    // A document that can't be read keeps its note findable by title, tags and tasks.
    DocumentText text;
    if (const auto document = PreparedDocument::load(stored->json, stored->version))
        text = PreparedDocument::searchTextOf(*document, plainText(*document));
    db.execute("DELETE FROM notes_fts WHERE rowid = ?", {static_cast<long long>(seq)});
    db.execute("INSERT INTO notes_fts (rowid, title, headings, tags, files, body, tasks) VALUES (?, ?, ?, ?, ?, ?, ?)",
               {static_cast<long long>(seq), stored->title, text.headings, scalarText(db, kTagNames, seq), text.files,
                text.body, scalarText(db, kTaskTitles, seq)});
}

void SearchIndex::insert(Connection &db, std::int64_t seq, const QString &title, const DocumentText &text)
{
    db.execute("DELETE FROM notes_fts WHERE rowid = ?", {static_cast<long long>(seq)});
    db.execute("INSERT INTO notes_fts (rowid, title, headings, tags, files, body, tasks) VALUES (?, ?, ?, '', ?, ?, '')",
               {static_cast<long long>(seq), title, text.headings, text.files, text.body});
}

void SearchIndex::update(Connection &db, std::int64_t seq, const std::optional<QString> &title,
                         const std::optional<DocumentText> &text)
{
    if (!title && !text)
        return;
    std::int64_t changed = 0;
    if (text)
        changed = db.execute("UPDATE notes_fts SET title = coalesce(?1, title), headings = ?2, files = ?3, body = ?4"
                             " WHERE rowid = ?5",
                             {title, text->headings, text->files, text->body, static_cast<long long>(seq)});
    else
        changed = db.execute("UPDATE notes_fts SET title = ?1 WHERE rowid = ?2", {*title, static_cast<long long>(seq)});
    if (changed == 0)
        reindex(db, seq);
}

void SearchIndex::remove(Connection &db, std::int64_t seq)
{
    db.execute("DELETE FROM notes_fts WHERE rowid = ?", {static_cast<long long>(seq)});
    db.execute("DELETE FROM note_files_fts WHERE rowid = ?", {static_cast<long long>(seq)});
}

void SearchIndex::refreshTags(Connection &db, const std::vector<QString> &noteIDs)
{
    std::set<QString> seen;
    for (const QString &id : noteIDs) {
        if (!seen.insert(id).second)
            continue;
        const auto seq = db.queryOne("SELECT seq FROM notes WHERE id = ?", {id}, [](const Row &r) { return r.integer(0); });
        if (!seq)
            continue;
        if (db.execute("UPDATE notes_fts SET tags = ? WHERE rowid = ?",
                       {scalarText(db, kTagNames, *seq), static_cast<long long>(*seq)})
            == 0)
            reindex(db, *seq);
    }
}

void SearchIndex::refreshTasks(Connection &db, const std::vector<QString> &noteIDs)
{
    std::set<QString> seen;
    for (const QString &id : noteIDs) {
        if (!seen.insert(id).second)
            continue;
        const auto seq = db.queryOne("SELECT seq FROM notes WHERE id = ?", {id}, [](const Row &r) { return r.integer(0); });
        if (!seq)
            continue;
        if (db.execute("UPDATE notes_fts SET tasks = ? WHERE rowid = ?",
                       {scalarText(db, kTaskTitles, *seq), static_cast<long long>(*seq)})
            == 0)
            reindex(db, *seq);
    }
}

} // namespace tovra
