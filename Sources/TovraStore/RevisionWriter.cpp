/*
 * Stores numbered versions of a note's title and document, decides before a save whether one is
 * due, restores an older one and thins the history. Each new version goes through insertRevision,
 * which skips a repeat of the newest, records the attachments the document names and then calls
 * pruneRevisions. Pruning passes the attachments of deleted versions to ResourceWriter, which
 * marks those left without a reference. checkpointBeforeSave reads the stored document, so it has
 * to run before the new content is written.
 */
#include "TovraStore/RevisionWriter.h"

#include "TovraCore/Blocks.h"
#include "TovraFoundation/ID.h"
#include "TovraFoundation/ISODate.h"
#include "TovraStore/Timestamp.h"
#include "TovraCore/PlainText.h"
#include "TovraStore/Rows.h"
#include "TovraStore/NoteWriter.h"
#include "TovraStore/ResourceWriter.h"

#include <QtCore/QStringList>

#include <cmath>

namespace tovra {

namespace RevisionReasons {

namespace {
struct Entry {
    RevisionReason reason;
    const char *raw;
    const char *label;
};
// Indexed by the enum's integer value, so the order must match RevisionReason: manual is 4 and its
// row is at index 4. The raw texts are stored in the database and 'manual' and 'conflict' also
// appear in the SQL below; changing one would make existing rows undecodable.
constexpr Entry kEntries[] = {
    {RevisionReason::session, "session", "Before an editing session"},
    {RevisionReason::periodic, "periodic", "While editing"},
    {RevisionReason::largePaste, "large_paste", "Before a large paste"},
    {RevisionReason::destructiveChange, "destructive_change", "Before a large deletion"},
    {RevisionReason::manual, "manual", "Saved version"},
    {RevisionReason::restore, "restore", "Restored version"},
    {RevisionReason::beforeRestore, "before_restore", "Before a restore"},
    {RevisionReason::sync, "sync", "Before a change from another device"},
    {RevisionReason::conflict, "conflict", "Another device's version"},
    {RevisionReason::importing, "import", "Imported"},
};
} // namespace

QString rawValue(RevisionReason reason)
{
    return QLatin1String(kEntries[int(reason)].raw);
}

// Searches by text, so unlike the two lookups by index it can fail; a text outside the table gives
// nullopt.
std::optional<RevisionReason> fromRawValue(const QString &raw)
{
    for (const Entry &e : kEntries)
        if (raw == QLatin1String(e.raw))
            return e.reason;
    return std::nullopt;
}

QString label(RevisionReason reason)
{
    return QString::fromUtf8(kEntries[int(reason)].label);
}

} // namespace RevisionReasons

// The reason is decoded first, and a null or unknown one drops the whole row instead of falling
// back to a default. The other fields are read by their position in revisionColumns, which leaves
// out the document itself.
std::optional<NoteRevision> Rows::revision(const Row &row)
{
    if (row.isNull(4))
        return std::nullopt;
    const auto reason = RevisionReasons::fromRawValue(row.text(4));
    if (!reason)
        return std::nullopt;
    NoteRevision r;
    r.id = row.text(0);
    r.noteID = row.text(1);
    r.number = row.integer(2);
    r.title = row.text(3);
    r.reason = *reason;
    r.contentAt = requiredTime(row, 5);
    r.createdAt = requiredTime(row, 6);
    r.wordCount = row.integer(7);
    r.documentSchemaVersion = row.integer(8);
    return r;
}

namespace {

// Tab, the range from line feed to carriage return, and U+0085 are control characters in Unicode,
// so the separator categories miss them and they are tested by value. The categories cover the
// rest, such as the no-break space U+00A0.
bool isWhiteSpace(char32_t c)
{
    if (c == 0x09 || (c >= 0x0A && c <= 0x0D) || c == 0x85)
        return true;
    const auto cat = QChar::category(c);
    return cat == QChar::Separator_Space || cat == QChar::Separator_Line || cat == QChar::Separator_Paragraph;
}

std::optional<Instant> timeOf(const std::optional<QString> &text)
{
    if (!text)
        return std::nullopt;
    return Timestamp::date(*text);
}

// Reduces the time to whole milliseconds before formatting. Both the stored content_at and the
// pruning cutoffs pass through here, which gives them the same precision when SQL compares them as
// text.
QString millisText(Instant instant)
{
    return ISODate::string(Instant::fromMillis(instant.millis()));
}

// The condition for versions that pruning may delete. Manual versions are never eligible; conflict
// versions become eligible once the note has no unresolved conflict. It names note_revisions
// directly, so a query using it must select from that table without an alias.
const char *const kPrunable =
    "reason != 'manual' AND NOT (reason = 'conflict' AND EXISTS (\n"
    "  SELECT 1 FROM sync_conflicts WHERE kind = 'note' AND item_id = note_revisions.note_id AND resolved_at IS NULL))";

} // namespace

// Counts each step from white space into a word: " two  words " gives 2, however many spaces there
// are. Working on UCS-4 keeps a character outside the basic plane as one unit.
std::int64_t RevisionWriter::wordCount(const QString &text)
{
    std::int64_t words = 0;
    bool inWord = false;
    for (char32_t c : text.toUcs4()) {
        const bool space = isWhiteSpace(c);
        if (!space && !inWord)
            ++words;
        inWord = !space;
    }
    return words;
}

// Reads only the two times first and loads the document only when a version is due, since this
// runs before saves. A note without a document row is passed over silently, whereas checkpoint
// throws notFound.
void RevisionWriter::checkpointBeforeSave(const QString &noteID, const Stamp &stamp)
{
    struct Times {
        std::optional<Instant> updatedAt;
        std::optional<Instant> lastAt;
    };
    // A note with no versions uses its creation time as lastAt, so its first periodic version
    // waits for the full interval from then.
    const auto times = m_db->queryOne(
        "SELECT d.updated_at,\n  coalesce((SELECT max(created_at) FROM note_revisions WHERE note_id = n.id), n.created_at)\n"
        "FROM notes n JOIN note_documents d ON d.note_id = n.id WHERE n.id = ?",
        {noteID}, [](const Row &r) { return Times{timeOf(r.optionalText(0)), timeOf(r.optionalText(1))}; });
    if (!times)
        return;
    const double now = stamp.date.secondsSince1970;
    std::optional<RevisionReason> reason;
    // With content last saved at 10:00, a save at 10:30 is 1800 seconds later and gives a session
    // version. During steady editing the second test applies: a last version at 10:00 makes a
    // periodic one due at 10:10. A stored time later than now, as after the clock is set back,
    // counts as due; its negative difference would otherwise block versions until the clock caught
    // up.
    if (times->updatedAt
        && (now - times->updatedAt->secondsSince1970 >= RevisionPolicy::sessionGap || *times->updatedAt > stamp.date))
        reason = RevisionReason::session;
    else if (!times->lastAt || now - times->lastAt->secondsSince1970 >= RevisionPolicy::periodicInterval
             || *times->lastAt > stamp.date)
        reason = RevisionReason::periodic;
    if (!reason)
        return;
    struct Content {
        QString title;
        std::int64_t schemaVersion;
        QByteArray json;
    };
    const auto content = m_db->queryOne("SELECT n.title, n.document_schema_version, d.document_json\n"
                                        "FROM notes n JOIN note_documents d ON d.note_id = n.id WHERE n.id = ?",
                                        {noteID}, [](const Row &r) { return Content{r.text(0), r.integer(1), r.bytes(2)}; });
    if (!content)
        return;
    // The version is dated by when the stored content was last updated, not by the save about to
    // happen. skipEmpty is true here, so a blank note leaves no version.
    insertRevision(noteID, content->title, content->json, content->schemaVersion, *reason,
                   times->updatedAt.value_or(stamp.date), stamp, true);
}

std::optional<NoteRevision> RevisionWriter::checkpoint(const QString &noteID, const std::optional<QString> &title,
                                                       const std::optional<PreparedDocument> &document,
                                                       std::optional<Instant> at, RevisionReason reason)
{
    struct Stored {
        QString title;
        std::int64_t schemaVersion;
        std::optional<QString> updatedAt;
        QByteArray json;
    };
    const auto stored = m_db->queryOne("SELECT n.title, n.document_schema_version, d.updated_at, d.document_json\n"
                                       "FROM notes n JOIN note_documents d ON d.note_id = n.id WHERE n.id = ?",
                                       {noteID}, [](const Row &r) {
                                           return Stored{r.text(0), r.integer(1), r.optionalText(2), r.bytes(3)};
                                       });
    if (!stored)
        throw StoreError(StoreError::Kind::notFound);
    const Stamp stamp = now();
    const QString versionTitle = title.value_or(stored->title);
    if (document) {
        // A given time is capped at now, so a version cannot claim content from the future.
        // Without a document, `at` is not used and the stored document's own update time applies.
        const Instant contentAt = std::min(at.value_or(stamp.date), stamp.date);
        return insertRevision(noteID, versionTitle, document->json, document->schemaVersion, reason, contentAt, stamp,
                              false);
    }
    return insertRevision(noteID, versionTitle, stored->json, stored->schemaVersion, reason,
                          timeOf(stored->updatedAt).value_or(stamp.date), stamp, false);
}

std::optional<NoteRevision> RevisionWriter::insertRevision(const QString &noteID, const QString &title,
                                                           const QByteArray &json, std::int64_t schemaVersion,
                                                           RevisionReason reason, Instant contentAt, const Stamp &stamp,
                                                           bool skipEmpty)
{
    struct Newest {
        QByteArray json;
        QString title;
        QString id;
        QString reason;
    };
    // Only the version with the highest number is compared, byte for byte on the JSON. Returning
    // to the content of an older version therefore still stores a new one.
    const auto newest = m_db->queryOne(
        "SELECT document_json, title, id, reason FROM note_revisions WHERE note_id = ? ORDER BY number DESC LIMIT 1",
        {noteID}, [](const Row &r) { return Newest{r.bytes(0), r.text(1), r.text(2), r.text(3)}; });
    if (newest && newest->json == json && newest->title == title) {
        // A manual request for content that is already the newest version promotes that version
        // instead of copying it: a 'periodic' one keeps its id, number and times but becomes
        // 'manual', and so is protected from pruning. If it is already manual, nothing changes and
        // the result is absent.
        if (reason != RevisionReason::manual || newest->reason == QLatin1String("manual"))
            return std::nullopt;
        m_db->execute("UPDATE note_revisions SET reason = 'manual' WHERE id = ?", {newest->id});
        static const std::string readBack = (QStringLiteral("SELECT ") + QLatin1String(Rows::revisionColumns)
                                             + QStringLiteral(" FROM note_revisions WHERE id = ?"))
                                                .toStdString();
        // The outer optional stands for a missing row and the inner one for an unknown reason;
        // both become nullopt.
        return m_db->queryOne(readBack, {newest->id}, Rows::revision).value_or(std::nullopt);
    }

    QString plain;
    QSet<QString> resources;
    // A document that does not load is still stored as a version, with a word count of 0 and no
    // attachment rows, and is never treated as empty.
    const auto loaded = PreparedDocument::load(json, schemaVersion);
    if (loaded) {
        plain = plainText(*loaded);
        resources = PreparedDocument::resourceIDsIn(*loaded);
        // Empty means no title, no text other than white space and no atom block. A note holding
        // just an atom block is therefore kept.
        if (skipEmpty && title.isEmpty() && plain.trimmed().isEmpty()) {
            bool hasAtom = false;
            for (const Block &b : Blocks::flatten(*loaded))
                hasAtom = hasAtom || b.kind.isAtom();
            if (!hasAtom)
                return std::nullopt;
        }
    }

    // max over no rows yields one row holding NULL, hence the second value_or; the first version
    // gets number 1. Gaps left by pruning are not filled: after 1, 2 and 5 comes 6.
    const std::int64_t number =
        m_db->queryOne("SELECT max(number) FROM note_revisions WHERE note_id = ?", {noteID},
                       [](const Row &r) { return r.optionalInt(0); })
            .value_or(std::nullopt)
            .value_or(0)
        + 1;
    NoteRevision revision;
    revision.id = ID::make();
    revision.noteID = noteID;
    revision.number = number;
    revision.title = title;
    revision.reason = reason;
    revision.contentAt = contentAt;
    revision.createdAt = stamp.date;
    revision.wordCount = wordCount(plain);
    revision.documentSchemaVersion = schemaVersion;
    m_db->execute("INSERT INTO note_revisions (id, note_id, number, title, document_schema_version, document_json, reason,\n"
                  "  content_at, created_at, word_count)\nVALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                  {revision.id, noteID, SQLValue::integer(number), title, SQLValue::integer(schemaVersion),
                   SQLValue::utf8(json), RevisionReasons::rawValue(reason), millisText(contentAt), stamp.text,
                   SQLValue::integer(revision.wordCount)});
    // These rows keep the attachments alive after the note drops them, because both the orphan
    // mark and the cleanup test revision_resources.
    for (const QString &resource : resources)
        m_db->execute("INSERT OR IGNORE INTO revision_resources (revision_id, resource_id) VALUES (?, ?)",
                      {revision.id, resource});
    // Runs after the insert, so the new version counts towards the cap.
    pruneRevisions(noteID, stamp);
    return revision;
}

// Selects versions in two passes, first by age and then by count, and deletes them together at the
// end.
void RevisionWriter::pruneRevisions(const QString &noteID, const Stamp &stamp)
{
    const QString keepAllSince = millisText(stamp.date.adding(-RevisionPolicy::keepAll));
    const QString keepDailySince = millisText(stamp.date.adding(-RevisionPolicy::keepDaily));
    // Versions from the last 604800 seconds (7 days) all stay. Older ones are grouped by day, the
    // first 10 characters of content_at, and those past 7776000 seconds (90 days) by month, the
    // first 7. Position 1 is the latest of its group and stays: of three versions at 9:00, 12:00
    // and 18:00 on a day ten days ago, only the 18:00 one survives. Protected versions are
    // filtered out before grouping, so they do not take a group's place.
    static const std::string thinning =
        (QStringLiteral("SELECT id FROM (SELECT id, row_number() OVER (\n"
                        "  PARTITION BY CASE WHEN content_at < ?3 THEN substr(content_at, 1, 7) ELSE substr(content_at, 1, 10) END\n"
                        "  ORDER BY content_at DESC, number DESC) AS position\n"
                        "FROM note_revisions WHERE note_id = ?1 AND content_at < ?2 AND ")
         + QLatin1String(kPrunable) + QStringLiteral(") WHERE position > 1"))
            .toStdString();
    std::vector<QString> selected =
        m_db->query(thinning, {noteID, keepAllSince, keepDailySince}, [](const Row &r) { return r.text(0); });

    const std::int64_t count = m_db->queryOne("SELECT count(*) FROM note_revisions WHERE note_id = ?", {noteID},
                                              [](const Row &r) { return r.integer(0); })
                                   .value_or(0);
    // Counts what would remain after thinning: 520 versions with 12 selected leave 508, so 8 more
    // must go. Protected versions are part of the count but cannot be chosen, so a note with many
    // of them can stay above the cap.
    std::int64_t excess = count - std::int64_t(selected.size()) - RevisionPolicy::maxPerNote;
    if (excess > 0) {
        static const std::string oldest = (QStringLiteral("SELECT id FROM note_revisions WHERE note_id = ? AND ")
                                           + QLatin1String(kPrunable) + QStringLiteral(" ORDER BY content_at, number"))
                                              .toStdString();
        // The thinned versions are not deleted yet, so the query below returns them again.
        // Skipping them keeps the excess from being counted down for a version already selected.
        const QSet<QString> already(selected.begin(), selected.end());
        for (const QString &id : m_db->query(oldest, {noteID}, [](const Row &r) { return r.text(0); })) {
            if (excess <= 0)
                break;
            if (already.contains(id))
                continue;
            selected.push_back(id);
            --excess;
        }
    }
    if (selected.empty())
        return;
    // A JSON array read through json_each passes any number of ids as one bound parameter.
    const QString ids = StoreWriter::jsonArray(selected);
    // Read before the versions are deleted, while their links to attachments can still be looked
    // up. The orphan marking has to wait until after the DELETE, as a remaining link prevents the
    // mark.
    const auto resources =
        m_db->query("SELECT DISTINCT resource_id FROM revision_resources WHERE revision_id IN (SELECT value FROM json_each(?))",
                    {ids}, [](const Row &r) { return r.text(0); });
    m_db->execute("DELETE FROM note_revisions WHERE id IN (SELECT value FROM json_each(?))", {ids});
    if (!resources.empty())
        ResourceWriter(m_writer).orphanIfUnreferenced(QSet<QString>(resources.begin(), resources.end()), stamp);
}

} // namespace tovra

namespace tovra {

// Both checks come before any write. The version and its document arrive as values, so the restore
// still works if pruning in the first insertRevision deletes that version's row.
NoteSummary RevisionWriter::restoreRevision(const NoteRevision &revision, const PreparedDocument &document,
                                            std::optional<std::uint64_t> sequence)
{
    struct Current {
        QString title;
        std::int64_t schemaVersion;
        std::optional<QString> updatedAt;
        QByteArray json;
        bool trashed;
    };
    const auto current = m_db->queryOne(
        "SELECT n.title, n.document_schema_version, d.updated_at, d.document_json, n.deleted_at IS NOT NULL\n"
        "FROM notes n JOIN note_documents d ON d.note_id = n.id WHERE n.id = ?",
        {revision.noteID},
        [](const Row &r) { return Current{r.text(0), r.integer(1), r.optionalText(2), r.bytes(3), r.boolean(4)}; });
    if (!current)
        throw StoreError(StoreError::Kind::notFound);
    if (current->trashed)
        throw StoreError(StoreError::Kind::inTrash);
    const Stamp stamp = now();
    // Has to precede the save, which replaces the content read above. If that content already
    // equals the newest version, nothing is added, as the history holds it already.
    insertRevision(revision.noteID, current->title, current->json, current->schemaVersion,
                   RevisionReason::beforeRestore, timeOf(current->updatedAt).value_or(stamp.date), stamp, false);
    NoteSummary summary = NoteWriter(m_writer).saveUnchecked(revision.noteID, revision.title, document, false, true);
    // Dated with the time of the restore and not that of the original version, so the restored
    // content becomes the newest entry in the history.
    insertRevision(revision.noteID, revision.title, document.json, document.schemaVersion, RevisionReason::restore,
                   stamp.date, stamp, false);
    m_writer.recordSequence(revision.noteID, sequence);
    return summary;
}

} // namespace tovra
