// Storing a note received from another device, new or existing.
#include "TovraStore/SyncWriter.h"

#include "TovraCore/DocumentSchema.h"
#include "TovraFoundation/ID.h"
#include "TovraFoundation/ISODate.h"
#include "TovraStore/Timestamp.h"
#include "TovraCore/NoteLocation.h"
#include "TovraMerge/NoteMergePaper.h"
#include "TovraPaperModel/PaperSealing.h"
#include "TovraPlatform/Unicode.h"
#include "TovraStore/NoteWriter.h"
#include "TovraStore/OrganizationWriter.h"
#include "TovraStore/RevisionWriter.h"
#include "TovraStore/Rows.h"
#include "TovraStore/SearchIndex.h"
#include "TovraStore/StoreError.h"

#include <algorithm>
#include <set>
#include <utility>

namespace tovra {

namespace {

// The canonical text of a received time; absent when it doesn't read.
std::optional<QString> canonicalTime(const JSONValue *value)
{
    // A missing value, one that isn't a string and text that doesn't parse all come out absent, so
    // callers test one thing. What does parse is written again by Rows::timestamp, so the same
    // instant spelled two ways is stored as one text.
    const auto text = value ? value->stringValue() : std::nullopt;
    const auto instant = text ? ISODate::parse(*text) : std::nullopt;
    return instant ? std::optional(Rows::timestamp(*instant)) : std::nullopt;
}

// The tag ids a payload names, each once.
std::set<QString> namedTags(const JSONValue &payload)
{
    std::set<QString> named;
    // A missing or non-array tagIds gives an empty set, and entries that aren't strings are
    // skipped. For an existing note applySyncedNote takes an empty set as no tags and removes the
    // ones it has.
    if (const JSONValue *tags = payload.find(QStringLiteral("tagIds")); tags && tags->arrayValue())
        for (const JSONValue &tag : *tags->arrayValue())
            if (const auto tagID = tag.stringValue())
                named.insert(*tagID);
    return named;
}

// In SQLite's order of the text: by UTF-8 bytes.
std::vector<QString> storedTagOrder(const std::set<QString> &tags)
{
    std::vector<QString> out(tags.begin(), tags.end());
    // QString compares UTF-16 units, which disagrees with UTF-8 beyond the basic plane. U+1F600
    // starts with the unit D83D and so sorts before U+FF5E as a QString, but its first UTF-8 byte
    // F0 comes after EF. The set's own order can therefore not be used here.
    std::sort(out.begin(), out.end(), [](const QString &a, const QString &b) { return a.toUtf8() < b.toUtf8(); });
    return out;
}

// Whether the received document only moved the stored one's ink into chunks: the same content.
bool onlySealed(const QByteArray &storedJSON, std::int64_t storedSchema, const DocNode &received)
{
    if (!PaperNote::isPaper(received))
        return false;
    // The cheap tests come first: both documents must be paper notes and equal once unsealed. Only
    // then are the two papers built and compared. A stored document that doesn't load counts as a
    // real change, so applySyncedNote keeps a revision of it.
    const auto stored = PreparedDocument::load(storedJSON, storedSchema);
    if (!stored || !PaperNote::isPaper(*stored)
        || NoteMergePaper::unsealed(stored->json()) != NoteMergePaper::unsealed(received.json()))
        return false;
    const auto before = Paper::fromNode(*PaperNote::paper(*stored));
    const auto after = Paper::fromNode(*PaperNote::paper(received));
    return before && after && PaperSealing::onlySealed(*before, *after);
}

} // namespace

// Finds the notebook flagged as default, or creates and flags one, so a call may write to the
// database. applySyncedNote falls back to it when a payload names no notebook or one that isn't
// here.
QString SyncWriter::defaultNotebookID()
{
    if (const auto id = m_db->queryOne("SELECT id FROM notebooks WHERE is_default = 1 LIMIT 1", {},
                                       [](const Row &r) { return r.text(0); }))
        return *id;
    // Marked default so that it is made once.
    const Notebook made = OrganizationWriter(m_writer).createNotebook(QStringLiteral("My Notebook"), std::nullopt);
    m_db->execute("UPDATE notebooks SET is_default = 1 WHERE id = ?", {made.id});
    return made.id;
}

std::optional<PreparedDocument> SyncWriter::prepareNoteDocument(const JSONValue &payload)
{
    // A payload refused for its times is refused before its document is prepared.
    const JSONValue *deletedValue = payload.find(QStringLiteral("deletedAt"));
    // createdAt and updatedAt must both read. deletedAt may be missing or something other than a
    // string, such as null, which means not deleted; a string there has to read as a time.
    if (!canonicalTime(payload.find(QStringLiteral("createdAt"))) || !canonicalTime(payload.find(QStringLiteral("updatedAt")))
        || (deletedValue && deletedValue->isString() && !canonicalTime(deletedValue)))
        return std::nullopt;
    const JSONValue *document = payload.find(QStringLiteral("document"));
    if (!document)
        return std::nullopt;
    auto valid = DocumentSchema::validate(*document);
    if (!valid.isValid())
        return std::nullopt;
    return PreparedDocument::prepareValidated(std::move(valid).document());
}

// Does the work for a note that needs no look at the database: the document, the expected rows,
// the encoded payload and its hash. An absent document means the payload is refused. A document
// without rows means only that the rows couldn't be foretold, as when notebookId isn't a string.
ReadyNote SyncWriter::prepareNote(const QString &id, const JSONValue &payload)
{
    ReadyNote ready{prepareNoteDocument(payload), std::nullopt, {}, {}};
    const JSONValue *notebookValue = payload.find(QStringLiteral("notebookId"));
    const auto notebook = notebookValue ? notebookValue->stringValue() : std::nullopt;
    if (!ready.document || !notebook)
        return ready;
    // The rows applySyncedNote stores for a new note whose notebook and tags are all here.
    const JSONValue *titleValue = payload.find(QStringLiteral("title"));
    const JSONValue *deletedValue = payload.find(QStringLiteral("deletedAt"));
    const JSONValue *pinValue = payload.find(QStringLiteral("isPinned"));
    const auto location = NoteLocation::fromJSON(payload.find(QStringLiteral("location")));
    ready.rows = SyncSerializer::NoteRows{*notebook,
                                          titleValue ? titleValue->stringValue().value_or(QString()) : QString(),
                                          canonicalTime(payload.find(QStringLiteral("createdAt"))),
                                          canonicalTime(payload.find(QStringLiteral("updatedAt"))),
                                          deletedValue && deletedValue->isString() ? canonicalTime(deletedValue)
                                                                                  : std::nullopt,
                                          pinValue && pinValue->boolValue() == true,
                                          location ? std::optional(location->jsonText()) : std::nullopt,
                                          storedTagOrder(namedTags(payload))};
    // Rows, bytes and hash stand or fall together. When no bytes come back the rows are dropped
    // too, so a caller that sees rows can rely on the other two.
    ready.bytes = SyncSerializer::encodedNotePayload(id, *ready.rows, ready.document->json);
    if (ready.bytes.isEmpty())
        ready.rows.reset();
    else
        ready.hash = SHA256Hex::digest(ready.bytes);
    return ready;
}

// Returns false for a refused payload and true once the note is stored. Every refusal comes before
// the first database statement, so false means nothing was changed; later failures leave as
// exceptions. Keep new payload checks above the notebook lookup, which may already create a
// notebook.
bool SyncWriter::applySyncedNote(const QString &id, const JSONValue &payload)
{
    // Cleared first, so a refused payload or an existing note can't leave the previous call's new
    // note behind.
    m_newNote.reset();
    // A document handed over in m_ready serves one call: the pointer is taken and nulled at once,
    // even if this call then refuses. A set pointer to an empty optional means preparation already
    // refused the payload, and it isn't tried again.
    const std::optional<PreparedDocument> *ready = std::exchange(m_ready, nullptr);
    std::optional<PreparedDocument> own;
    if (!ready)
        own = prepareNoteDocument(payload);
    const std::optional<PreparedDocument> &document = ready ? *ready : own;
    if (!document)
        return false;
    // Read here even when the document came ready, because m_ready hands over the document alone
    // and the canonical texts are needed for the rows.
    const auto createdAt = canonicalTime(payload.find(QStringLiteral("createdAt")));
    const auto updatedAt = canonicalTime(payload.find(QStringLiteral("updatedAt")));
    if (!createdAt || !updatedAt)
        return false;
    // A deletion time that doesn't read is refused rather than taken as a restore.
    const JSONValue *deletedValue = payload.find(QStringLiteral("deletedAt"));
    const bool deletedGiven = deletedValue && deletedValue->isString();
    const auto deletedAt = deletedGiven ? canonicalTime(deletedValue) : std::nullopt;
    if (deletedGiven && !deletedAt)
        return false;
    const PreparedDocument &prepared = *document;
    const auto location = NoteLocation::fromJSON(payload.find(QStringLiteral("location")));
    const std::optional<QString> locationText = location ? std::optional(location->jsonText()) : std::nullopt;

    const JSONValue *titleValue = payload.find(QStringLiteral("title"));
    const QString title = titleValue ? titleValue->stringValue().value_or(QString()) : QString();
    const JSONValue *notebookValue = payload.find(QStringLiteral("notebookId"));
    const auto named = notebookValue ? notebookValue->stringValue() : std::nullopt;
    const QString notebook = named && Rows::exists(*m_db, "SELECT EXISTS (SELECT 1 FROM notebooks WHERE id = ?)", *named)
        ? *named
        : defaultNotebookID();
    const JSONValue *pinValue = payload.find(QStringLiteral("isPinned"));
    const bool pinned = pinValue && pinValue->boolValue() == true;
    NoteWriter notes(m_writer);
    // The row left for later is written whole, with the tags, place and tasks below.
    bool searchRowLeft = false;

    // Decided before anything is written to the note. The steps below rely on it to skip reading
    // old tags and place, and to skip the final update.
    const bool isNew = !Rows::exists(*m_db, "SELECT EXISTS (SELECT 1 FROM notes WHERE id = ?)", id);
    if (!isNew) {
        struct Stored {
            QString title;
            QByteArray json;
            std::int64_t schemaVersion;
            std::optional<QString> updatedAt;
        };
        const auto stored = m_db->queryOne(
            "SELECT n.title, d.document_json, n.document_schema_version, n.updated_at"
            " FROM notes n JOIN note_documents d ON d.note_id = n.id WHERE n.id = ?",
            {id}, [](const Row &r) { return Stored{r.text(0), r.bytes(1), r.integer(2), r.optionalText(3)}; });
        // Titles are compared by canonical equivalence, so "é" as one code point and as "e" with a
        // combining accent don't count as a change. A note without a document row gives no stored
        // value and gets no revision.
        if (stored && (stored->json != prepared.json || !Unicode::canonicallyEqual(stored->title, title))) {
            const Stamp stamp = now();
            // The revision is dated by when the old content was last updated, not by its
            // replacement; the current time stands in when that is missing or doesn't read.
            const auto contentAt = stored->updatedAt ? Timestamp::date(*stored->updatedAt) : std::nullopt;
            // A sealing alone keeps the content the note goes on showing: no version of it.
            if (!Unicode::canonicallyEqual(stored->title, title)
                || !onlySealed(stored->json, stored->schemaVersion, prepared.document))
                RevisionWriter(m_writer).insertRevision(id, stored->title, stored->json, stored->schemaVersion,
                                                        RevisionReason::sync, contentAt.value_or(stamp.date), stamp,
                                                        false);
            // An open editor learns of the change on its next save; only the first outside
            // change since it last confirmed sets the base it is merged from.
            const JSONValue base(JSONValue::Object{
                {QStringLiteral("title"), JSONValue(stored->title)},
                {QStringLiteral("document"), JSONValue::decode(stored->json, DocumentSchema::maxJSONDepth)}});
            // SQLite evaluates every right-hand side against the row as it was, so the CASE sees
            // outside_pending before it becomes 1. Two changes in a row from version 4 with
            // nothing pending give version 6, with the base still the content before the first.
            m_db->execute("UPDATE notes SET outside_version = outside_version + 1,"
                          " outside_base = CASE WHEN outside_pending = 0 THEN ?1 ELSE outside_base END,"
                          " outside_pending = 1 WHERE id = ?2",
                          {QString::fromUtf8(base.encoded(false)), id});
            notes.forgetTopics(id);
        }
        notes.saveUnchecked(id, title, prepared, false, false);
        // trash and restore run only when the state really changes. The update further down then
        // writes the received deletion time itself.
        const bool trashed = Rows::exists(*m_db, "SELECT deleted_at IS NOT NULL FROM notes WHERE id = ?", id);
        if (deletedAt && !trashed)
            notes.trash(id);
        else if (!deletedAt && trashed)
            notes.restore(id);
    } else {
        if (!Rows::exists(*m_db, "SELECT EXISTS (SELECT 1 FROM notebooks WHERE id = ?)", notebook))
            throw StoreError(StoreError::Kind::notFound);
        const std::int64_t seq = notes.insertNote(
            id, notebook, title, prepared, NoteWriter::NewNoteTimes{*createdAt, *updatedAt, deletedAt, pinned, locationText},
            StoreWriter::stamp(*ISODate::parse(*updatedAt)), {}, !m_searchLater);
        // With a list to collect into, insertNote is told not to write the search row, and what
        // that row needs is queued here under the sequence number it returned.
        if (m_searchLater) {
            m_searchLater->push_back({seq, id, title, prepared.searchText});
            searchRowLeft = true;
        }
    }

    // Only tags that exist here are kept, and only differences are written. If the payload names
    // A, B, B and C, C is unknown and the note has A and D, then D is deleted, B is inserted once
    // and A is left alone.
    std::set<QString> wanted;
    for (const QString &tagID : namedTags(payload))
        if (Rows::exists(*m_db, "SELECT EXISTS (SELECT 1 FROM tags WHERE id = ?)", tagID))
            wanted.insert(tagID);
    const auto current = isNew ? std::vector<QString>()
                               : m_db->query("SELECT tag_id FROM note_tags WHERE note_id = ? ORDER BY tag_id", {id},
                                             [](const Row &r) { return r.text(0); });
    bool tagsChanged = false;
    for (const QString &tag : current)
        if (!wanted.contains(tag)) {
            m_db->execute("DELETE FROM note_tags WHERE note_id = ? AND tag_id = ?", {id, tag});
            tagsChanged = true;
        }
    for (const QString &tag : wanted)
        if (std::find(current.begin(), current.end(), tag) == current.end()) {
            m_db->execute("INSERT INTO note_tags (note_id, tag_id) VALUES (?, ?)", {id, tag});
            tagsChanged = true;
        }

    // Has to be read before the update below replaces the location. The value_or folds a missing
    // row and a NULL place into the same absent value.
    const auto placeBefore = isNew ? std::nullopt
                                   : m_db->queryOne("SELECT json_extract(location, '$.place') FROM notes WHERE id = ?",
                                                    {id}, [](const Row &r) { return r.optionalText(0); })
                                         .value_or(std::nullopt);
    // A new note was inserted with all of these.
    if (!isNew)
        m_db->execute("UPDATE notes SET notebook_id = ?, is_pinned = ?, created_at = ?, updated_at = ?, deleted_at = ?,"
                      " location = ? WHERE id = ?",
                      {notebook, pinned ? 1 : 0, *createdAt, *updatedAt, deletedAt, locationText, id});
    const std::optional<QString> placeAfter = location ? location->place : std::nullopt;
    // These are the rows as stored, which can differ from those prepareNote foretold: the notebook
    // may be the default and unknown tags are gone. Set only for a ready document, because the
    // pointer must outlive this call and a document prepared here ends with it.
    if (isNew && ready)
        m_newNote = NewNote{{notebook, title, *createdAt, *updatedAt, deletedAt, pinned, locationText, storedTagOrder(wanted)},
                            &prepared.json};
    if (searchRowLeft)
        return true;
    // The tag part of the index is refreshed for a changed place as well as for changed tags. A
    // new note has no place before, so having one is enough. Tasks are refreshed either way.
    if (tagsChanged || placeAfter != placeBefore)
        SearchIndex::refreshTags(*m_db, {id});
    SearchIndex::refreshTasks(*m_db, {id});
    return true;
}

} // namespace tovra
