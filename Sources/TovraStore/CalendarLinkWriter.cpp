// The writer's side of calendar links: which notes' documents hold each link's card, and
// the link's liveness and owner following them.
#include "TovraStore/CalendarLinkWriter.h"

#include "TovraCore/Blocks.h"
#include "TovraCalendarModel/EventCards.h"
#include "TovraCalendarModel/LocalEvents.h"
#include "TovraFoundation/ID.h"
#include "TovraTasks/TaskCommands.h"
#include "TovraStore/CalendarRows.h"
#include "TovraStore/NoteWriter.h"

#include <algorithm>

namespace tovra {

// Compares the stored rows with the wanted set and touches just the difference. With A and B
// stored and B and C wanted, A is removed, C is added, and B is neither rewritten nor settled. It
// opens no transaction itself, so the caller's has to cover the deletes, inserts and settling
// together.
void CalendarLinkWriter::reconcileCalendarLinks(const QString &noteID, const QSet<QString> &linkIDs)
{
    QSet<QString> current;
    m_db->query("SELECT link_id FROM calendar_blocks WHERE note_id = ?", {noteID}, [&](const Row &r) {
        current.insert(r.text(0));
        return 0;
    });
    if (current == linkIDs)
        return;
    const Stamp stamp = now();
    // subtract() changes the set it is called on, hence the copies: `current` must still be whole
    // when `added` is computed.
    const QSet<QString> removed = QSet<QString>(current).subtract(linkIDs);
    const QSet<QString> added = QSet<QString>(linkIDs).subtract(current);
    for (const QString &id : removed)
        m_db->execute("DELETE FROM calendar_blocks WHERE note_id = ? AND link_id = ?", {noteID, id});
    for (const QString &id : added)
        m_db->execute("INSERT OR IGNORE INTO calendar_blocks (note_id, link_id) VALUES (?, ?)", {noteID, id});
    // Settling waits until every row change is done, because settleLink reads calendar_blocks to
    // find the remaining holders. Sorting replaces the unspecified order of a QSet, so the links
    // are updated in the same order for the same change.
    std::vector<QString> settle(removed.begin(), removed.end());
    settle.insert(settle.end(), added.begin(), added.end());
    std::sort(settle.begin(), settle.end());
    for (const QString &id : settle)
        settleLink(id, stamp);
}

void CalendarLinkWriter::settleLink(const QString &linkID, const Stamp &stamp)
{
    // min() without GROUP BY yields one row even when nothing matches, with NULL in it. An outer
    // value holding an empty inner one therefore means no note holds the card, which is why both
    // levels are tested.
    const auto holder = m_db->queryOne("SELECT min(note_id) FROM calendar_blocks WHERE link_id = ?", {linkID},
                                       [](const Row &r) { return r.optionalText(0); });
    if (holder && *holder) {
        // The owner stays if it still holds the card; otherwise the smallest holder id takes over.
        // If n1 owned the link and now just n2 and n3 hold it, note_id becomes n2. Clearing
        // deleted_at revives a link whose card came back.
        m_db->execute("UPDATE calendar_links SET deleted_at = NULL,"
                      " note_id = CASE WHEN note_id IN (SELECT note_id FROM calendar_blocks WHERE link_id = ?1)"
                      " THEN note_id ELSE ?2 END WHERE id = ?1",
                      {linkID, **holder});
    } else {
        // A link already marked deleted keeps its first deletion time.
        m_db->execute("UPDATE calendar_links SET deleted_at = ? WHERE id = ? AND deleted_at IS NULL",
                      {stamp.text, linkID});
    }
}

QSet<QString> CalendarLinkWriter::calendarLinkIDs(const NoteSelection &notes)
{
    QSet<QString> out;
    const QString sql = QStringLiteral("SELECT DISTINCT link_id FROM calendar_blocks WHERE note_id IN (")
        + notes.idsSQL() + QLatin1Char(')');
    // The bound values belong to the placeholders inside idsSQL(), so both must come from the same
    // selection.
    m_db->query(sql.toStdString(), notes.values(), [&](const Row &r) {
        out.insert(r.text(0));
        return 0;
    });
    return out;
}

// Fills exactly one of the two fields, matching the two nullable columns that the link inserts
// write.
CalendarLinkWriter::LinkTarget CalendarLinkWriter::linkTarget(const QString &eventKey)
{
    if (!LocalCalendar::isLocalKey(eventKey))
        return {eventKey, std::nullopt};
    const auto id = LocalCalendar::eventID(eventKey);
    if (!id || !m_db->queryOne("SELECT 1 FROM local_events WHERE id = ?", {*id}, [](const Row &) { return true; }))
        throw CalendarStoreError::unknownEvent;
    return {std::nullopt, *id};
}

// Repeating a call with the same link id is harmless: the stored link comes back, even if it is
// deleted or names another event or note, and the document isn't saved.
CalendarLink CalendarLinkWriter::linkEvent(const QString &eventKey, const QString &noteID, const QString &linkID,
                                           const std::optional<PreparedDocument> &document,
                                           std::optional<std::uint64_t> sequence, bool &documentSaved)
{
    documentSaved = false;
    return m_db->transaction("IMMEDIATE", [&] {
        if (!ID::isCanonical(linkID))
            throw TaskError::invalidID;
        const Stamp stamp = now();
        const auto existing = m_db->queryOne(
            "SELECT id, note_id, event_key, created_at, deleted_at FROM calendar_links WHERE id = ?", {linkID}, Rows::link);
        if (existing)
            return *existing;
        // Resolved before the insert, so an unknown local event throws before this method has
        // written anything.
        const LinkTarget target = linkTarget(eventKey);
        m_db->execute("INSERT INTO calendar_links (id, note_id, external_key, local_event_id, created_at)"
                      " VALUES (?, ?, ?, ?, ?)",
                      {linkID, noteID, target.externalKey, target.localEventID, stamp.text});
        // A document that isn't newer is skipped, but the link inserted above stays.
        if (document && m_writer.isNewer(noteID, sequence)) {
            NoteWriter(m_writer).saveUnchecked(noteID, std::nullopt, document, true, true);
            documentSaved = true;
        }
        return CalendarLink{linkID, noteID, eventKey, stamp.date, std::nullopt};
    });
}

// The IMMEDIATE transaction takes the write lock before the creation key is looked up, so two
// calls with the same key can't both miss and create two notes.
NoteSummary CalendarLinkWriter::createMeetingNote(const CalendarEvent &event, const std::optional<QString> &notebookID,
                                                  const QString &creationKey, const QString &title)
{
    return m_db->transaction("IMMEDIATE", [&] {
        NoteWriter notes(m_writer);
        const auto earlier = m_db->queryOne("SELECT note_id FROM calendar_links WHERE creation_key = ?", {creationKey},
                                            [](const Row &r) { return r.text(0); });
        if (earlier)
            return notes.summary(*earlier);
        // The link id is made first because the card in the document carries it, while the link
        // row needs the id of the note created from that document.
        const QString linkID = ID::make();
        const PreparedDocument document = PreparedDocument::prepare(Blocks::build(MeetingNote::blocks(linkID)));
        NoteSummary note = notes.createNote(notebookID, title, document);
        const LinkTarget target = linkTarget(event.key);
        m_db->execute("INSERT INTO calendar_links (id, note_id, external_key, local_event_id, created_at, creation_key)"
                      " VALUES (?, ?, ?, ?, ?, ?)",
                      {linkID, note.id, target.externalKey, target.localEventID, now().text, creationKey});
        // Has to follow the link insert: settleLink updates an existing row and would change
        // nothing without it.
        reconcileCalendarLinks(note.id, {linkID});
        return note;
    });
}

} // namespace tovra
