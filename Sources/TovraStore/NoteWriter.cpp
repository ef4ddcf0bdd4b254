// The writer's operations on single notes and on notes in bulk.
#include "TovraStore/NoteWriter.h"

#include "TovraCore/DocumentSchema.h"
#include "TovraFoundation/ID.h"
#include "TovraMerge/NoteMerge.h"
#include "TovraMerge/NoteMergePaper.h"
#include "TovraPlatform/Unicode.h"
#include "TovraStore/CalendarLinkWriter.h"
#include "TovraStore/ResourceWriter.h"
#include "TovraStore/RevisionWriter.h"
#include "TovraStore/NoteRows.h"
#include "TovraStore/SearchIndex.h"
#include "TovraStore/SignatureWriter.h"
#include "TovraStore/SyncWriter.h"
#include "TovraStore/TaskWriter.h"

namespace tovra {

namespace {

// Ends a query's head with the summary columns, so that a SELECT and an UPDATE with RETURNING can
// both be read by Rows::summary. The callers keep the text in a static, so it is built once.
std::string withSummary(const char *head)
{
    return head + Rows::summaryColumns(QString()).toStdString();
}

SQLValue seqValue(std::int64_t seq)
{
    return SQLValue::integer(seq);
}

} // namespace

QString NoteWriter::defaultNotebookID()
{
    const auto id = m_db->queryOne("SELECT id FROM notebooks WHERE is_default = 1", {}, [](const Row &r) { return r.text(0); });
    if (!id)
        throw StoreError(StoreError::Kind::notFound);
    return *id;
}

// Lets trash and restore tell a note already in the wanted state, which passes, from an unknown
// id, which throws notFound. An UPDATE that changed no row looks the same in both cases.
void NoteWriter::assertExists(const QString &id)
{
    if (!m_db->queryOne("SELECT EXISTS (SELECT 1 FROM notes WHERE id = ?)", {id}, [](const Row &r) { return r.boolean(0); })
             .value_or(false))
        throw StoreError(StoreError::Kind::notFound);
}

NoteSummary NoteWriter::summary(const QString &id)
{
    static const std::string sql = withSummary("SELECT ") + " FROM notes WHERE id = ?";
    auto s = m_db->queryOne(sql, {id}, Rows::summary);
    if (!s)
        throw StoreError(StoreError::Kind::notFound);
    return std::move(*s);
}

NoteSummary NoteWriter::summaryBySeq(std::int64_t seq)
{
    static const std::string sql = withSummary("SELECT ") + " FROM notes WHERE seq = ?";
    auto s = m_db->queryOne(sql, {seqValue(seq)}, Rows::summary);
    if (!s)
        throw StoreError(StoreError::Kind::notFound);
    return std::move(*s);
}

// The summary is put together from the arguments instead of being read back, so it has to match
// what insertNote stores. A new summary field needs setting here as well, unless its default fits
// a new note.
NoteSummary NoteWriter::createNote(const std::optional<QString> &notebookID, const QString &title,
                                   const PreparedDocument &document)
{
    const Stamp stamp = now();
    const QString id = ID::make();
    // IMMEDIATE takes the write lock at the start, so no other connection can remove the notebook
    // between the check and the insert.
    return m_db->transaction("IMMEDIATE", [&] {
        QString notebook;
        if (notebookID) {
            if (!m_db->queryOne("SELECT EXISTS (SELECT 1 FROM notebooks WHERE id = ?)", {*notebookID},
                                [](const Row &r) { return r.boolean(0); })
                     .value_or(false))
                throw StoreError(StoreError::Kind::notFound);
            notebook = *notebookID;
        } else {
            notebook = defaultNotebookID();
        }
        insertNote(id, notebook, title, document, NewNoteTimes{stamp.text, stamp.text, std::nullopt, false, std::nullopt}, stamp);
        NoteSummary s;
        s.id = id;
        s.title = title;
        s.snippet = document.snippet;
        s.notebookID = notebook;
        s.createdAt = stamp.date;
        s.updatedAt = stamp.date;
        s.coverResourceID = document.coverResourceID;
        s.bodyKind = document.bodyKind;
        s.revision = 1; // a new note's
        return s;
    });
}

// Unlike createNote this takes the id and the times from its caller. An id that already exists
// gives nullopt and writes nothing, so importing the same note twice leaves the first in place.
std::optional<NoteSummary> NoteWriter::importNote(const QString &id, const std::optional<QString> &notebookID,
                                                  const QString &title, const PreparedDocument &document,
                                                  const NewNoteTimes &times, const QSet<QString> &tagIDs)
{
    const Stamp stamp = now();
    return m_db->transaction("IMMEDIATE", [&]() -> std::optional<NoteSummary> {
        if (m_db->queryOne("SELECT EXISTS (SELECT 1 FROM notes WHERE id = ?)", {id},
                           [](const Row &r) { return r.boolean(0); })
                .value_or(false))
            return std::nullopt;
        // The default is looked up even when a notebook is named, so a library without one ends
        // here with notFound in both cases.
        QString notebook = defaultNotebookID();
        if (notebookID) {
            if (!m_db->queryOne("SELECT EXISTS (SELECT 1 FROM notebooks WHERE id = ?)", {*notebookID},
                                [](const Row &r) { return r.boolean(0); })
                     .value_or(false))
                throw StoreError(StoreError::Kind::notFound);
            notebook = *notebookID;
        }
        // Tags are checked before the first insert, so an unknown one is reported as notFound with
        // nothing written yet.
        for (const QString &tag : tagIDs)
            if (!m_db->queryOne("SELECT EXISTS (SELECT 1 FROM tags WHERE id = ?)", {tag},
                                [](const Row &r) { return r.boolean(0); })
                     .value_or(false))
                throw StoreError(StoreError::Kind::notFound);
        const std::int64_t seq = insertNote(id, notebook, title, document, times, stamp, tagIDs);
        return summaryBySeq(seq);
    });
}

// Writes the note row first, since the rows that follow need its id or the seq it returns, and
// hands that seq back. It opens no transaction of its own, so callers wrap it in one, as
// createNote and importNote do. With indexed false the search row and the task refresh are
// skipped.
std::int64_t NoteWriter::insertNote(const QString &id, const QString &notebookID, const QString &title,
                                   const PreparedDocument &document, const NewNoteTimes &times, const Stamp &stamp,
                                   const QSet<QString> &tagIDs, bool indexed)
{
    const auto seq = m_db->queryOne(
        "INSERT INTO notes (id, notebook_id, title, snippet, document_schema_version, created_at, updated_at,"
        " deleted_at, is_pinned, cover_resource_id, body_kind, location)\n"
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12) RETURNING seq",
        {id, notebookID, title, document.snippet, document.schemaVersion, times.createdAt, times.updatedAt,
         times.deletedAt, times.pinned ? 1 : 0, document.coverResourceID, rawValue(document.bodyKind), times.location},
        [](const Row &r) { return r.integer(0); });
    if (!seq)
        throw StoreError(StoreError::Kind::notFound);
    m_db->execute("INSERT INTO note_documents (note_id, document_json, updated_at, document_mark) VALUES (?, ?, ?, ?)",
                  {id, SQLValue::utf8(document.json), times.updatedAt, markOf(document)});
    // The tags go in before the search row: rewriting that row later means indexing the
    // whole body again, seconds for a long note.
    for (const QString &tag : StoreWriter::sorted(tagIDs))
        m_db->execute("INSERT INTO note_tags (note_id, tag_id) VALUES (?, ?)", {id, tag});
    // tagNames looks the tags up by note id, so it has to run after the inserts above; an untagged
    // note saves the query.
    if (indexed)
        SearchIndex::insert(*m_db, *seq, title, document.searchText,
                            tagIDs.isEmpty() ? QString() : SearchIndex::tagNames(*m_db, id));
    // Empty lists are skipped because a new note has no earlier references to clear. saveUnchecked
    // can't do this: there an empty list has to remove what the previous document left.
    if (!document.resourceIDs.isEmpty()) {
        ResourceWriter(m_writer).replaceResourceReferences(id, document.resourceIDs, stamp);
        SignatureWriter(m_writer).forgetTextOfSignaturePictures(document.signatureImageIDs);
    }
    if (!document.noteLinks.empty())
        replaceNoteLinks(id, document.noteLinks);
    if (!document.taskBlocks.empty()) {
        TaskWriter(m_writer).reconcileTasks(id, document.taskBlocks, stamp);
        if (indexed)
            SearchIndex::refreshTasks(*m_db, {id});
    }
    if (!document.eventLinks.isEmpty())
        CalendarLinkWriter(m_writer).reconcileCalendarLinks(id, document.eventLinks);
    return *seq;
}

// The mark is made from both the JSON and its schema version, so it must be rewritten together
// with document_json. An empty mark is stored as NULL, otherwise as lower-case hex: the bytes 0F
// A0 become 0fa0.
SQLValue NoteWriter::markOf(const PreparedDocument &document) const
{
    const QByteArray mark = m_writer.documentMarks().mark(document.json, document.schemaVersion);
    return mark.isEmpty() ? SQLValue() : SQLValue(QString::fromLatin1(mark.toHex()));
}

// The full-text row is found through notes.seq, so this has to run while the note row is still
// there. With an unknown id the subquery is NULL and matches nothing.
void NoteWriter::forgetTopics(const QString &noteID)
{
    m_db->execute("DELETE FROM note_topics_fts WHERE rowid = (SELECT seq FROM notes WHERE id = ?)", {noteID});
    m_db->execute("DELETE FROM note_topics WHERE note_id = ?", {noteID});
}

// Saves a title, a document or both; nullopt leaves that part alone. It doesn't look at the
// editor's sequence or base version, which saveFromEditor does first. It opens no transaction, so
// the caller has to hold one for its statements to land together.
NoteSummary NoteWriter::saveUnchecked(const QString &id, const std::optional<QString> &title,
                                      const std::optional<PreparedDocument> &document, bool checkpoint,
                                      bool keepsKind)
{
    struct Stored {
        std::int64_t seq;
        QString title;
        QString bodyKind;
    };
    const auto stored = m_db->queryOne("SELECT seq, title, body_kind FROM notes WHERE id = ?", {id},
                                       [](const Row &r) { return Stored{r.integer(0), r.text(1), r.text(2)}; });
    if (!stored)
        throw StoreError(StoreError::Kind::notFound);
    // With keepsKind, which the editor's saves pass, a paper note can't be turned into another
    // kind. The opposite change, to paper, gets through.
    if (keepsKind && document && stored->bodyKind == QLatin1String("paper") && document->bodyKind != BodyKind::paper)
        throw StoreError(StoreError::Kind::documentRejected);

    // Canonical equality ignores how accents are encoded: é as one code point or as e plus a
    // combining accent is the same title and counts as no change.
    std::optional<QString> newTitle = title;
    if (newTitle && Unicode::canonicallyEqual(*newTitle, stored->title))
        newTitle.reset();
    // The document is compared as stored JSON text. A note without a document row gives no result,
    // which counts as a difference, so the document is written.
    const PreparedDocument *newDocument = document ? &*document : nullptr;
    if (newDocument
        && m_db->queryOne("SELECT document_json = ? FROM note_documents WHERE note_id = ?",
                          {SQLValue::utf8(newDocument->json), id}, [](const Row &r) { return r.boolean(0); })
               .value_or(false))
        newDocument = nullptr;
    // A save that changes nothing ends before the stamp: no new revision, date or checkpoint.
    if (!newTitle && !newDocument)
        return summaryBySeq(stored->seq);

    const Stamp stamp = now();
    // Has to come before the document is overwritten, while the old content can still be read.
    if (checkpoint)
        RevisionWriter(m_writer).checkpointBeforeSave(id, stamp);
    // A title change also dates the document row, keeping it in step with notes.updated_at.
    if (!newDocument) {
        m_db->execute("UPDATE note_documents SET updated_at = ? WHERE note_id = ?", {stamp.text, id});
    } else {
        m_db->execute("INSERT INTO note_documents (note_id, document_json, updated_at, document_mark)"
                      " VALUES (?1, ?2, ?3, ?4)\n"
                      "ON CONFLICT (note_id) DO UPDATE SET document_json = excluded.document_json,"
                      " updated_at = excluded.updated_at, document_mark = excluded.document_mark",
                      {id, SQLValue::utf8(newDocument->json), stamp.text, markOf(*newDocument)});
        ResourceWriter(m_writer).replaceResourceReferences(id, newDocument->resourceIDs, stamp);
        SignatureWriter(m_writer).forgetTextOfSignaturePictures(newDocument->signatureImageIDs);
        replaceNoteLinks(id, newDocument->noteLinks);
        TaskWriter(m_writer).reconcileTasks(id, newDocument->taskBlocks, stamp);
        CalendarLinkWriter(m_writer).reconcileCalendarLinks(id, newDocument->eventLinks);
    }
    // coalesce keeps the stored value for a NULL parameter, but a cover may itself be NULL, so ?6
    // says whether there is a new document. With ?6 = 1 and ?7 NULL the cover is cleared; with ?6
    // = 0 it stays, and the text passed as ?8 isn't used.
    static const std::string update = withSummary(
        "UPDATE notes SET title = coalesce(?1, title), snippet = coalesce(?2, snippet),"
        " document_schema_version = coalesce(?3, document_schema_version), updated_at = ?4,"
        " revision = revision + 1, cover_resource_id = CASE WHEN ?6 THEN ?7 ELSE cover_resource_id END,"
        " body_kind = CASE WHEN ?6 THEN ?8 ELSE body_kind END\nWHERE seq = ?5 RETURNING ");
    auto summary = m_db->queryOne(
        update,
        {newTitle, newDocument ? SQLValue(newDocument->snippet) : SQLValue(),
         newDocument ? SQLValue(newDocument->schemaVersion) : SQLValue(), stamp.text, seqValue(stored->seq),
         newDocument ? 1 : 0, newDocument ? SQLValue(newDocument->coverResourceID) : SQLValue(),
         newDocument ? SQLValue(rawValue(newDocument->bodyKind)) : SQLValue(QStringLiteral("text"))},
        Rows::summary);
    if (!summary)
        throw StoreError(StoreError::Kind::notFound);
    SearchIndex::update(*m_db, stored->seq, newTitle,
                        newDocument ? std::optional(newDocument->searchText) : std::nullopt);
    return std::move(*summary);
}

// Merges the editor's version with a stored one changed outside, using outside_base as the common
// ancestor. It returns nullopt if there is no base, a stored version can't be decoded, the merge
// fails or a result is invalid; saveFromEditor then records a conflict instead.
std::optional<EditorSave> NoteWriter::rebase(const QString &id, const std::optional<QString> &title,
                                             const std::optional<PreparedDocument> &document,
                                             const QString &currentTitle, const QByteArray &currentJSON,
                                             std::int64_t version)
{
    const auto baseText = m_db->queryOne("SELECT outside_base FROM notes WHERE id = ?", {id},
                                         [](const Row &r) { return r.optionalText(0); });
    if (!baseText || !*baseText)
        return std::nullopt;
    // An unreadable version can't be merged: the caller then keeps both versions.
    auto decode = [](const QByteArray &bytes) -> std::optional<JSONValue> {
        try {
            return JSONValue::decode(bytes, DocumentSchema::maxJSONDepth);
        } catch (const JSONError &) {
        } catch (const TooDeeplyNested &) {
        }
        return std::nullopt;
    };
    const auto base = decode(baseText->value().toUtf8());
    if (!base)
        return std::nullopt;
    // The base is an object with title and document, the same shape that this method writes back
    // near its end.
    const JSONValue *baseDocument = base->find(QStringLiteral("document"));
    const JSONValue *baseTitleValue = base->find(QStringLiteral("title"));
    if (!baseDocument || !baseTitleValue || !baseTitleValue->isString())
        return std::nullopt;
    const QString baseTitle = *baseTitleValue->stringValue();
    const auto theirs = decode(currentJSON);
    if (!theirs)
        return std::nullopt;
    // The editor's own document was validated before it got here, so a failure is a real error.
    const JSONValue ours = document ? JSONValue::decode(document->json, DocumentSchema::maxJSONDepth) : *baseDocument;
    // A part the editor didn't send is one it didn't change, so the base stands in for it, as it
    // does for the document above.
    const QString ourTitle = title.value_or(baseTitle);

    const auto merged = NoteMerge::mergeDocuments(*baseDocument, ours, *theirs);
    if (!merged)
        return std::nullopt;
    // The editor's own version is validated along with the merge, since the result hands both back
    // as document nodes.
    auto validMerged = DocumentSchema::validate(merged->value, [] { return ID::make(); });
    auto validOurs = DocumentSchema::validate(ours, [] { return ID::make(); });
    if (!validMerged.isValid() || !validOurs.isValid())
        return std::nullopt;

    // The title is merged separately. Base A, editor A, stored B gives B. Base A, editor C, stored
    // A gives C. Base A, editor C, stored B keeps C and adds one overlap.
    int overlaps = merged->overlaps;
    QString mergedTitle = ourTitle;
    const bool oursIsStored = Unicode::canonicallyEqual(ourTitle, currentTitle);
    const bool storedIsBase = Unicode::canonicallyEqual(currentTitle, baseTitle);
    if (!oursIsStored && !storedIsBase) {
        if (Unicode::canonicallyEqual(ourTitle, baseTitle))
            mergedTitle = currentTitle; // only the outside changed it
        else
            ++overlaps;
    }
    // Recorded before saveUnchecked, while the row still holds the stored version that the
    // conflict has to keep.
    if (overlaps > 0)
        SyncWriter(m_writer).recordSyncConflict(SyncSerializer(*m_db).item(SyncKind::note, id), std::nullopt);

    EditorSave result;
    const DocNode mergedDocument = std::move(validMerged).document();
    result.summary = saveUnchecked(id, mergedTitle, PreparedDocument::prepare(mergedDocument), true, true);
    // The editor's version is the base of its next save; the note stays pending until it confirms.
    const JSONValue newBase(JSONValue::Object{{QStringLiteral("title"), JSONValue(ourTitle)},
                                              {QStringLiteral("document"), ours}});
    // outside_pending stays set. Say outside_version is 7 and the editor saved on 5: it gets 7
    // back in rebased, and its next save based on 7 skips the merge and clears both the flag and
    // the base.
    m_db->execute("UPDATE notes SET outside_base = ? WHERE id = ?", {QString::fromUtf8(newBase.encoded()), id});
    result.keptOther = overlaps > 0;
    result.rebased = EditorSave::Rebased{mergedTitle, mergedDocument, std::move(validOurs).document(), version};
    return result;
}

// Stores what the editor holds without losing a change made outside meanwhile. If such a change is
// pending, the editor's base is another version and the contents differ, rebase merges the two;
// failing that, the stored version is recorded as a conflict and the editor's is written. As with
// saveUnchecked, the caller has to hold the transaction.
EditorSave NoteWriter::saveFromEditor(const QString &id, const std::optional<QString> &title,
                                      const std::optional<PreparedDocument> &document,
                                      std::optional<std::uint64_t> sequence, std::int64_t basedOn)
{
    struct Outside {
        std::int64_t version;
        bool pending;
    };
    const auto outside = m_db->queryOne("SELECT outside_version, outside_pending FROM notes WHERE id = ?", {id},
                                        [](const Row &r) { return Outside{r.integer(0), r.boolean(1)}; });
    if (!outside)
        throw StoreError(StoreError::Kind::notFound);
    // An out-of-date sequence, or a save with neither part, gives a default result and writes
    // nothing to the note.
    if (!m_writer.isNewer(id, sequence) || (!title && !document))
        return {};
    bool confirm = true;
    bool keptOther = false;
    // Both conditions count. With outside_version 5 and a base of 4, a pending flag leads to the
    // comparison below; without the flag the save goes straight through.
    if (basedOn != outside->version && outside->pending) {
        struct Current {
            QString title;
            QByteArray json;
        };
        // The inner join finds nothing for a note without a document row; there is then nothing to
        // merge with, and the save takes the conflict path.
        const auto current = m_db->queryOne(
            "SELECT n.title, d.document_json FROM notes n JOIN note_documents d ON d.note_id = n.id WHERE n.id = ?",
            {id}, [](const Row &r) { return Current{r.text(0), r.bytes(1)}; });
        const bool titleSame = !title || (current && Unicode::canonicallyEqual(*title, current->title));
        if (document && titleSame && current && document->json == current->json) {
            // The editor already holds exactly the stored content.
        } else if (!document && titleSame) {
            // An unchanged title alone doesn't show that the editor has the outside document, so
            // the flag stays set and no outsideVersion is reported.
            confirm = false;
        } else {
            if (current)
                if (auto rebased = rebase(id, title, document, current->title, current->json, outside->version))
                    return std::move(*rebased);
            // No sound merge: the stored version is kept as a conflict and the editor's content stored.
            SyncWriter(m_writer).recordSyncConflict(SyncSerializer(*m_db).item(SyncKind::note, id), std::nullopt);
            keptOther = true;
        }
    }
    EditorSave result;
    result.summary = saveUnchecked(id, title, document, true, true);
    if (outside->pending && confirm)
        m_db->execute("UPDATE notes SET outside_pending = 0, outside_base = NULL WHERE id = ?", {id});
    if (confirm)
        result.outsideVersion = outside->version;
    result.keptOther = keptOther;
    return result;
}

// Stores a document that differs from the stored one just in its sealed ink: the two must be equal
// once unsealed. The note's updated_at, revision, checkpoints and search row are therefore left
// alone. A default result means that nothing was saved.
EditorSave NoteWriter::saveInkFormFromEditor(const QString &id, const PreparedDocument &document,
                                             std::optional<std::uint64_t> sequence, std::int64_t basedOn)
{
    struct Stored {
        std::int64_t seq;
        std::int64_t outsideVersion;
        bool pending;
        std::int64_t schemaVersion;
        std::optional<QByteArray> json;
    };
    // The left join keeps a note without a document row apart from an unknown id: the first
    // returns a default result, the second throws.
    const auto stored = m_db->queryOne(
        "SELECT n.seq, n.outside_version, n.outside_pending, n.document_schema_version, d.document_json"
        " FROM notes n LEFT JOIN note_documents d ON d.note_id = n.id WHERE n.id = ?",
        {id}, [](const Row &r) {
            return Stored{r.integer(0), r.integer(1), r.boolean(2), r.integer(3),
                          r.isNull(4) ? std::nullopt : std::optional<QByteArray>(r.bytes(4))};
        });
    if (!stored)
        throw StoreError(StoreError::Kind::notFound);
    // A note changed outside since the editor's base keeps that version: the sealed ink goes
    // with the editor's next edit, which merges.
    if (!m_writer.isNewer(id, sequence) || !stored->json || (basedOn != stored->outsideVersion && stored->pending))
        return {};
    // Identical JSON skips the writes but still goes on to confirm a pending outside version
    // below.
    if (*stored->json != document.json) {
        // JSON of another schema version is migrated first, since otherwise the two could differ
        // for reasons that have nothing to do with the ink. If loading or decoding the stored text
        // fails, before stays empty and nothing is saved.
        std::optional<JSONValue> before;
        try {
            if (stored->schemaVersion == document.schemaVersion)
                before = JSONValue::decode(*stored->json, DocumentSchema::maxJSONDepth);
            else if (const auto migrated = PreparedDocument::load(*stored->json, stored->schemaVersion))
                before = migrated->json();
        } catch (const JSONError &) {
        } catch (const TooDeeplyNested &) {
        }
        // Anything else that differs was written by another hand (a second editor of the note):
        // a sealing must not take it back.
        if (!before
            || NoteMergePaper::unsealed(*before)
                   != NoteMergePaper::unsealed(JSONValue::decode(document.json, DocumentSchema::maxJSONDepth)))
            return {};
        const Stamp stamp = now();
        m_db->execute("UPDATE note_documents SET document_json = ?1, document_mark = ?2 WHERE note_id = ?3",
                      {SQLValue::utf8(document.json), markOf(document), id});
        // The stored JSON may have been of an older version, so the number has to change with it.
        m_db->execute("UPDATE notes SET document_schema_version = ?1 WHERE seq = ?2",
                      {SQLValue(document.schemaVersion), seqValue(stored->seq)});
        ResourceWriter(m_writer).replaceResourceReferences(id, document.resourceIDs, stamp);
    }
    // With the flag set, this point is reached only if basedOn equals outside_version, as the
    // check above returned otherwise, so the editor has that version.
    if (stored->pending)
        m_db->execute("UPDATE notes SET outside_pending = 0, outside_base = NULL WHERE id = ?", {id});
    EditorSave result;
    result.summary = summaryBySeq(stored->seq);
    result.outsideVersion = stored->outsideVersion;
    return result;
}

// Moving a note to the notebook it is already in returns its summary without a new date or
// revision. An unknown notebook throws before the note is looked up.
NoteSummary NoteWriter::move(const QString &id, const QString &notebookID)
{
    return m_db->transaction("IMMEDIATE", [&] {
        if (!m_db->queryOne("SELECT EXISTS (SELECT 1 FROM notebooks WHERE id = ?)", {notebookID},
                            [](const Row &r) { return r.boolean(0); })
                 .value_or(false))
            throw StoreError(StoreError::Kind::notFound);
        const auto current = m_db->queryOne("SELECT notebook_id FROM notes WHERE id = ?", {id},
                                            [](const Row &r) { return r.text(0); });
        if (!current)
            throw StoreError(StoreError::Kind::notFound);
        if (*current == notebookID)
            return summary(id);
        static const std::string sql = withSummary(
            "UPDATE notes SET notebook_id = ?1, updated_at = ?2, revision = revision + 1 WHERE id = ?3 RETURNING ");
        auto s = m_db->queryOne(sql, {notebookID, now().text, id}, Rows::summary);
        if (!s)
            throw StoreError(StoreError::Kind::notFound);
        return std::move(*s);
    });
}

// The condition on is_pinned makes a repeated call change nothing. No returned row then means
// already set or no such note, and summary tells them apart by throwing notFound.
NoteSummary NoteWriter::setPinned(const QString &id, bool pinned)
{
    static const std::string sql = withSummary("UPDATE notes SET is_pinned = ?1, updated_at = ?2, revision = revision + 1"
                                               " WHERE id = ?3 AND is_pinned != ?1 RETURNING ");
    auto s = m_db->queryOne(sql, {pinned ? 1 : 0, now().text, id}, Rows::summary);
    return s ? std::move(*s) : summary(id);
}

NoteSummary NoteWriter::setLocation(const QString &id, const std::optional<NoteLocation> &location)
{
    return m_db->transaction("IMMEDIATE", [&] {
        const std::optional<QString> value = location ? std::optional(location->jsonText()) : std::nullopt;
        // IS NOT treats NULL as a value. A != comparison with NULL is never true, so a first
        // location could not be set, nor an existing one cleared.
        static const std::string sql = withSummary("UPDATE notes SET location = ?1, updated_at = ?2, revision = revision + 1"
                                                   " WHERE id = ?3 AND location IS NOT ?1 RETURNING ");
        auto s = m_db->queryOne(sql, {value, now().text, id}, Rows::summary);
        if (!s)
            return summary(id);
        SearchIndex::refreshTags(*m_db, {id});
        return std::move(*s);
    });
}

// Adds a place name to a location that has none. The update applies only while the stored text
// still equals the given location; if it was changed or cleared meanwhile, nullopt comes back. The
// note's date and revision don't move.
std::optional<NoteSummary> NoteWriter::fillPlace(const QString &id, const NoteLocation &location, const QString &place)
{
    const auto normalized = NoteLocation::normalizedPlace(place);
    if (!normalized || location.place)
        return std::nullopt;
    const NoteLocation filled = location.withPlace(normalized);
    return m_db->transaction("IMMEDIATE", [&]() -> std::optional<NoteSummary> {
        static const std::string sql =
            withSummary("UPDATE notes SET location = ?1 WHERE id = ?2 AND location = ?3 RETURNING ");
        auto s = m_db->queryOne(sql, {filled.jsonText(), id, location.jsonText()}, Rows::summary);
        if (s)
            SearchIndex::refreshTags(*m_db, {id});
        return s;
    });
}

// A note already in the trash keeps its first deleted_at, but its tasks are still gone through.
// The search refresh follows the task change so that it works from the new state.
void NoteWriter::trash(const QString &id)
{
    const Stamp stamp = now();
    m_db->transaction("IMMEDIATE", [&] {
        if (m_db->execute("UPDATE notes SET deleted_at = ?1, updated_at = ?1, revision = revision + 1"
                          " WHERE id = ?2 AND deleted_at IS NULL",
                          {stamp.text, id})
            == 0)
            assertExists(id);
        TaskWriter(m_writer).trashWithNote(id, stamp);
        SearchIndex::refreshTasks(*m_db, {id});
    });
}

// The reverse of trash: a note outside the trash gets no new date or revision, though its tasks
// are still gone through.
void NoteWriter::restore(const QString &id)
{
    const Stamp stamp = now();
    m_db->transaction("IMMEDIATE", [&] {
        if (m_db->execute("UPDATE notes SET deleted_at = NULL, updated_at = ?1, revision = revision + 1"
                          " WHERE id = ?2 AND deleted_at IS NOT NULL",
                          {stamp.text, id})
            == 0)
            assertExists(id);
        TaskWriter(m_writer).restoreTasks(id, stamp);
        SearchIndex::refreshTasks(*m_db, {id});
    });
}

// Deletes a note that is in the trash; one that isn't throws notInTrash. What must be looked up
// through the note's rows is collected before the DELETE. Calendar links and resources are settled
// after it, when this note no longer counts as a user of them.
void NoteWriter::deletePermanently(const QString &id)
{
    m_db->transaction("IMMEDIATE", [&] {
        struct State {
            std::int64_t seq;
            bool trashed;
        };
        const auto state = m_db->queryOne("SELECT seq, deleted_at IS NOT NULL FROM notes WHERE id = ?", {id},
                                          [](const Row &r) { return State{r.integer(0), r.boolean(1)}; });
        if (!state)
            throw StoreError(StoreError::Kind::notFound);
        if (!state->trashed)
            throw StoreError(StoreError::Kind::notInTrash);
        // Revisions count too: a picture dropped from the current text may still be held by an old
        // revision.
        QSet<QString> resources;
        m_db->query("SELECT resource_id FROM note_resources WHERE note_id = ?1\n"
                    "UNION SELECT DISTINCT rr.resource_id FROM revision_resources rr"
                    " JOIN note_revisions r ON r.id = rr.revision_id WHERE r.note_id = ?1",
                    {id}, [&](const Row &r) {
                        resources.insert(r.text(0));
                        return 0;
                    });
        // Full-text tables can't take part in foreign keys, so deleting the note wouldn't remove
        // this row.
        SearchIndex::remove(*m_db, state->seq);
        m_db->execute("DELETE FROM shortcuts WHERE entity_type = 'note' AND entity_id = ?", {id});
        // Open conflicts are marked resolved rather than deleted; those resolved earlier keep
        // their time.
        m_db->execute("UPDATE sync_conflicts SET resolved_at = ? WHERE kind = 'note' AND item_id = ? AND resolved_at IS NULL",
                      {now().text, id});
        TaskWriter(m_writer).deleteTasks(NoteSelection::note(id));
        CalendarLinkWriter calendar(m_writer);
        const QSet<QString> links = calendar.calendarLinkIDs(NoteSelection::note(id));
        m_db->execute("DELETE FROM notes WHERE seq = ?", {seqValue(state->seq)});
        for (const QString &link : StoreWriter::sorted(links))
            calendar.settleLink(link, now());
        if (!resources.isEmpty())
            ResourceWriter(m_writer).orphanIfUnreferenced(resources, now());
    });
}

// Does for the whole trash what deletePermanently does for one note, in statements over the full
// set. They pick their rows by deleted_at, so the DELETE on notes has to stay after them. Returns
// the number of notes deleted.
std::int64_t NoteWriter::emptyTrash()
{
    return m_db->transaction("IMMEDIATE", [&] {
        QSet<QString> resources;
        m_db->query("SELECT DISTINCT r.resource_id FROM note_resources r JOIN notes n ON n.id = r.note_id"
                    " WHERE n.deleted_at IS NOT NULL\n"
                    "UNION SELECT DISTINCT rr.resource_id FROM revision_resources rr"
                    " JOIN note_revisions v ON v.id = rr.revision_id JOIN notes n ON n.id = v.note_id"
                    " WHERE n.deleted_at IS NOT NULL",
                    {}, [&](const Row &r) {
                        resources.insert(r.text(0));
                        return 0;
                    });
        m_db->execute("DELETE FROM notes_fts WHERE rowid IN (SELECT seq FROM notes WHERE deleted_at IS NOT NULL)");
        m_db->execute("DELETE FROM note_files_fts WHERE rowid IN (SELECT seq FROM notes WHERE deleted_at IS NOT NULL)");
        m_db->execute("DELETE FROM shortcuts WHERE entity_type = 'note'"
                      " AND entity_id IN (SELECT id FROM notes WHERE deleted_at IS NOT NULL)");
        TaskWriter(m_writer).deleteTasks(NoteSelection::trashed());
        m_db->execute("UPDATE sync_conflicts SET resolved_at = ? WHERE kind = 'note' AND resolved_at IS NULL"
                      " AND item_id IN (SELECT id FROM notes WHERE deleted_at IS NOT NULL)",
                      {now().text});
        CalendarLinkWriter calendar(m_writer);
        // The link ids are gathered before the notes go and settled afterwards with one shared
        // stamp.
        const QSet<QString> links = calendar.calendarLinkIDs(NoteSelection::trashed());
        const std::int64_t count = m_db->execute("DELETE FROM notes WHERE deleted_at IS NOT NULL");
        const Stamp settled = now();
        for (const QString &link : StoreWriter::sorted(links))
            calendar.settleLink(link, settled);
        if (!resources.isEmpty())
            ResourceWriter(m_writer).orphanIfUnreferenced(resources, now());
        return count;
    });
}

// One transaction covers the rebuild, so a reader doesn't get to see a half-filled index.
std::int64_t NoteWriter::reindexSearch()
{
    return m_db->transaction("IMMEDIATE", [&] { return SearchIndex::rebuild(*m_db); });
}

// The single-note trash opens its own transaction inside this one, so the code relies on the
// connection allowing nesting. The outer one makes the batch a unit, and an unknown id throws out
// of it.
void NoteWriter::trash(const std::vector<QString> &ids)
{
    m_db->transaction("IMMEDIATE", [&] {
        for (const QString &id : ids)
            trash(id);
    });
}

void NoteWriter::restore(const std::vector<QString> &ids)
{
    m_db->transaction("IMMEDIATE", [&] {
        for (const QString &id : ids)
            restore(id);
    });
}

// The result has one summary per id in the given order, so an id listed twice appears twice. An
// empty list returns before a write lock is taken.
std::vector<NoteSummary> NoteWriter::move(const std::vector<QString> &ids, const QString &notebookID)
{
    if (ids.empty())
        return {};
    return m_db->transaction("IMMEDIATE", [&] {
        std::vector<NoteSummary> out;
        for (const QString &id : ids)
            out.push_back(move(id, notebookID));
        return out;
    });
}

std::vector<NoteSummary> NoteWriter::setPinned(const std::vector<QString> &ids, bool pinned)
{
    if (ids.empty())
        return {};
    return m_db->transaction("IMMEDIATE", [&] {
        std::vector<NoteSummary> out;
        for (const QString &id : ids)
            out.push_back(setPinned(id, pinned));
        return out;
    });
}

// Writes just the difference: with A and B stored and B and C given, A is deleted, C is inserted
// and B's row isn't touched. An empty list removes the links the note had.
void NoteWriter::replaceNoteLinks(const QString &noteID, const std::vector<NoteLink> &links)
{
    std::vector<NoteLink> old = m_db->query("SELECT target_id, anchor_id FROM note_links WHERE source_id = ?", {noteID},
                                            [](const Row &r) {
                                                // A link without an anchor is stored as an empty
                                                // string, not NULL, so = matches it in the DELETE
                                                // below. Reading turns it back into nullopt to
                                                // compare with the given links.
                                                const QString anchor = r.text(1);
                                                return NoteLink{r.text(0), anchor.isEmpty() ? std::nullopt
                                                                                            : std::optional(anchor)};
                                            });
    auto contains = [](const std::vector<NoteLink> &list, const NoteLink &l) {
        return std::find(list.begin(), list.end(), l) != list.end();
    };
    for (const NoteLink &l : old)
        if (!contains(links, l))
            m_db->execute("DELETE FROM note_links WHERE source_id = ? AND target_id = ? AND anchor_id = ?",
                          {noteID, l.noteID, l.anchorID.value_or(QString())});
    for (const NoteLink &l : links)
        if (!contains(old, l))
            m_db->execute("INSERT INTO note_links (source_id, target_id, anchor_id) VALUES (?, ?, ?)",
                          {noteID, l.noteID, l.anchorID.value_or(QString())});
}

} // namespace tovra
