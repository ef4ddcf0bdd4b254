/*
 * Keeps a paper note's edit operations as numbered rows until a save has absorbed them. append()
 * adds a batch, entries() reads it back through the query that paperJournalRows() also offers to
 * other connections, and clear() with a bound hands over to trim().
 */
#include "TovraStore/StorePaperJournal.h"

#include "TovraStore/SQLiteConnection.h"
#include "TovraStore/StoreError.h"

namespace tovra {

void PaperJournalWriter::append(const QString &noteID, const std::vector<PaperJournalEntry> &entries)
{
    // Returning ahead of the transaction also skips the note check, so an empty list for an
    // unknown note raises no error.
    if (entries.empty())
        return;
    m_db->transaction("IMMEDIATE", [&] {
        const bool exists = m_db->queryOne("SELECT 1 FROM notes WHERE id = ?", {noteID},
                                           [](const Row &) { return true; })
                                .value_or(false);
        // Thrown before the first insert, so a refused batch leaves no rows behind.
        if (!exists)
            throw StoreError(StoreError::Kind::notFound);
        const QString createdAt = now().text;
        for (const PaperJournalEntry &entry : entries)
            m_db->execute("INSERT OR REPLACE INTO paper_journal (note_id, seq, op_json, created_at) "
                          "VALUES (?1, ?2, ?3, ?4)",
                          {noteID, entry.seq, entry.json, createdAt});
    });
}

std::vector<PaperJournalEntry> paperJournalRows(Connection &db, const QString &noteID)
{
    // A NULL operation is read as an empty string and its row is kept, so the sequence shows no
    // gap.
    return db.query("SELECT seq, op_json FROM paper_journal WHERE note_id = ? ORDER BY seq", {noteID},
                       [](const Row &r) { return PaperJournalEntry{r.integer(0), r.optionalText(1).value_or(QString())}; });
}

std::vector<PaperJournalEntry> PaperJournalWriter::entries(const QString &noteID)
{
    return paperJournalRows(*m_db, noteID);
}

void PaperJournalWriter::clear(const QString &noteID, std::optional<std::int64_t> through)
{
    if (through)
        trim(noteID, *through);
    else
        m_db->execute("DELETE FROM paper_journal WHERE note_id = ?", {noteID});
}

void PaperJournalWriter::trim(const QString &noteID, std::int64_t through)
{
    // The bound is inclusive: with rows 5 to 8 and through = 7, row 8 stays for the next save.
    m_db->execute("DELETE FROM paper_journal WHERE note_id = ? AND seq <= ?", {noteID, through});
}

} // namespace tovra
