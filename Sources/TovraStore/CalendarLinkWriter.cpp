// The writer's side of calendar links: which notes' documents hold each link's card, and
// the link's liveness and owner following them.
#include "TovraStore/CalendarLinkWriter.h"

#include <algorithm>

namespace tovra {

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
    const QSet<QString> removed = QSet<QString>(current).subtract(linkIDs);
    const QSet<QString> added = QSet<QString>(linkIDs).subtract(current);
    for (const QString &id : removed)
        m_db->execute("DELETE FROM calendar_blocks WHERE note_id = ? AND link_id = ?", {noteID, id});
    for (const QString &id : added)
        m_db->execute("INSERT OR IGNORE INTO calendar_blocks (note_id, link_id) VALUES (?, ?)", {noteID, id});
    std::vector<QString> settle(removed.begin(), removed.end());
    settle.insert(settle.end(), added.begin(), added.end());
    std::sort(settle.begin(), settle.end());
    for (const QString &id : settle)
        settleLink(id, stamp);
}

void CalendarLinkWriter::settleLink(const QString &linkID, const Stamp &stamp)
{
    const auto holder = m_db->queryOne("SELECT min(note_id) FROM calendar_blocks WHERE link_id = ?", {linkID},
                                       [](const Row &r) { return r.optionalText(0); });
    if (holder && *holder) {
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
    m_db->query(sql.toStdString(), notes.values(), [&](const Row &r) {
        out.insert(r.text(0));
        return 0;
    });
    return out;
}

} // namespace tovra
