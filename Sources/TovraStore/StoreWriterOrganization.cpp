// The writer's operations on notebooks and stacks.
#include "TovraStore/StoreWriter.h"

#include "TovraCore/ID.h"
#include "TovraStore/Rows.h"

namespace tovra {

namespace {

// The queries passed in are SELECT EXISTS, which yields one row even when nothing matches, so the
// answer comes from that row and the false fallback covers only a query without rows. The SQL must
// have exactly one placeholder, for the id.
bool exists(Connection &db, const char *sql, const QString &id)
{
    return db.queryOne(sql, {id}, [](const Row &r) { return r.boolean(0); }).value_or(false);
}

// A macro rather than a constant, so the compiler joins it to the neighbouring SQL literals.
// Rows::notebook gets its rows in this column order, so the two have to change together.
#define TOVRA_NOTEBOOK_COLUMNS "id, name, is_default, created_at, updated_at, stack_id"

// notFound for a missing notebook, cannotDeleteDefaultNotebook for the default one.
void checkDeletable(Connection &db, const QString &id)
{
    // The optional keeps a missing row (empty) apart from an ordinary notebook (false). Flattening
    // it with value_or would let a missing notebook pass as deletable.
    const auto isDefault = db.queryOne("SELECT is_default FROM notebooks WHERE id = ?", {id},
                                       [](const Row &r) { return r.boolean(0); });
    if (!isDefault)
        throw StoreError(StoreError::Kind::notFound);
    if (*isDefault)
        throw StoreError(StoreError::Kind::cannotDeleteDefaultNotebook);
}

// Both callers run this inside their own transaction, after checkDeletable and once no note
// belongs to the notebook any more. The shortcut is found by type and id together.
void deleteNotebookRows(Connection &db, const QString &id)
{
    db.execute("DELETE FROM shortcuts WHERE entity_type = 'notebook' AND entity_id = ?", {id});
    db.execute("DELETE FROM notebooks WHERE id = ?", {id});
}

} // namespace

Notebook StoreWriter::createNotebook(const QString &name, const std::optional<QString> &stackID)
{
    const QString valid = validName(name);
    const Stamp stamp = now();
    const QString id = ID::make();
    // IMMEDIATE takes SQLite's write lock before the stack is looked up, so no other connection
    // can delete that stack between the check and the insert.
    return m_db->transaction("IMMEDIATE", [&] {
        if (stackID && !exists(*m_db, "SELECT EXISTS (SELECT 1 FROM stacks WHERE id = ?)", *stackID))
            throw StoreError(StoreError::Kind::notFound);
        // ?3 fills both time columns, so a new notebook starts with equal times, and the Notebook
        // returned uses the same stamp. The 0 means that a notebook made here is never the default
        // one.
        m_db->execute("INSERT INTO notebooks (id, name, is_default, created_at, updated_at, stack_id)"
                      " VALUES (?1, ?2, 0, ?3, ?3, ?4)",
                      {id, valid, stamp.text, stackID});
        return Notebook{id, valid, false, stackID, stamp.date, stamp.date};
    });
}

Notebook StoreWriter::renameNotebook(const QString &id, const QString &name)
{
    const QString valid = validName(name);
    // Update and read-back are one statement, so no explicit transaction is needed. An unknown id
    // changes no row, returns none and ends as notFound.
    auto notebook = m_db->queryOne("UPDATE notebooks SET name = ?1, updated_at = ?2 WHERE id = ?3 RETURNING "
                                   TOVRA_NOTEBOOK_COLUMNS, {valid, now().text, id}, Rows::notebook);
    if (!notebook)
        throw StoreError(StoreError::Kind::notFound);
    return std::move(*notebook);
}

void StoreWriter::deleteNotebook(const QString &id)
{
    m_db->transaction("IMMEDIATE", [&] {
        checkDeletable(*m_db, id);
        // Trashed notes count too, as the query doesn't look at deleted_at. A notebook with three
        // trashed notes and no live one is refused here, although notesToDelete gives 0 for it.
        if (exists(*m_db, "SELECT EXISTS (SELECT 1 FROM notes WHERE notebook_id = ?)", id))
            throw StoreError(StoreError::Kind::notebookNotEmpty);
        deleteNotebookRows(*m_db, id);
    });
}

// Counts live notes only, by the same rule deleteNotebookTrashingNotes uses when it checks
// expectedNotes. An unknown notebook gives 0, not an error.
std::int64_t StoreWriter::notesToDelete(const QString &notebookID)
{
    return m_db->queryOne("SELECT count(*) FROM notes WHERE notebook_id = ? AND deleted_at IS NULL", {notebookID},
                          [](const Row &r) { return r.integer(0); })
        .value_or(0);
}

std::vector<QString> StoreWriter::deleteNotebookTrashingNotes(const QString &id, std::int64_t expectedNotes)
{
    return m_db->transaction("IMMEDIATE", [&] {
        // Runs before anything is moved: refusing the default notebook also keeps the notes from
        // being moved into the very notebook that is about to go.
        checkDeletable(*m_db, id);
        const QString target = defaultNotebookID();
        struct Entry {
            QString id;
            bool live;
        };
        // The whole list is read before the loop below trashes and moves the same rows. The order
        // by seq also fixes the order of the ids returned.
        const auto notes = m_db->query("SELECT id, deleted_at IS NULL FROM notes WHERE notebook_id = ? ORDER BY seq", {id},
                                       [](const Row &r) { return Entry{r.text(0), r.boolean(1)}; });
        const auto live = std::count_if(notes.begin(), notes.end(), [](const Entry &e) { return e.live; });
        // The caller's count must still hold. If it was 3 and a note has been added since, live is
        // 4 and the call stops before any note is touched. Notes already in the trash don't enter
        // the comparison.
        if (live != expectedNotes)
            throw StoreError(StoreError::Kind::notebookNotesChanged);
        std::vector<QString> trashed;
        // Every note has to leave the notebook, trashed ones included, but only live ones are
        // trashed here and reported. With two live notes and one trashed, three are moved and two
        // ids are returned.
        for (const Entry &e : notes) {
            if (e.live) {
                trash(e.id);
                trashed.push_back(e.id);
            }
            move(e.id, target);
        }
        deleteNotebookRows(*m_db, id);
        return trashed;
    });
}

Stack StoreWriter::createStack(const QString &name)
{
    const QString valid = validName(name);
    const Stamp stamp = now();
    const QString id = ID::make();
    m_db->execute("INSERT INTO stacks (id, name, created_at, updated_at) VALUES (?1, ?2, ?3, ?3)", {id, valid, stamp.text});
    return Stack{id, valid, stamp.date, stamp.date};
}

Stack StoreWriter::renameStack(const QString &id, const QString &name)
{
    const QString valid = validName(name);
    auto stack = m_db->queryOne("UPDATE stacks SET name = ?1, updated_at = ?2 WHERE id = ?3 RETURNING "
                                "id, name, created_at, updated_at",
                                {valid, now().text, id}, Rows::stack);
    if (!stack)
        throw StoreError(StoreError::Kind::notFound);
    return std::move(*stack);
}

void StoreWriter::deleteStack(const QString &id)
{
    m_db->transaction("IMMEDIATE", [&] {
        if (!exists(*m_db, "SELECT EXISTS (SELECT 1 FROM stacks WHERE id = ?)", id))
            throw StoreError(StoreError::Kind::notFound);
        const Stamp stamp = now();
        // Notebooks outlive their stack. They are detached before the stack's row goes, and get a
        // new updated_at because their own data has changed.
        m_db->execute("UPDATE notebooks SET stack_id = NULL, updated_at = ?1 WHERE stack_id = ?2", {stamp.text, id});
        m_db->execute("DELETE FROM shortcuts WHERE entity_type = 'stack' AND entity_id = ?", {id});
        m_db->execute("DELETE FROM stacks WHERE id = ?", {id});
    });
}

Notebook StoreWriter::setStack(const QString &notebookID, const std::optional<QString> &stackID)
{
    return m_db->transaction("IMMEDIATE", [&] {
        if (stackID && !exists(*m_db, "SELECT EXISTS (SELECT 1 FROM stacks WHERE id = ?)", *stackID))
            throw StoreError(StoreError::Kind::notFound);
        // An empty stackID is bound as NULL and takes the notebook out of its stack. updated_at
        // moves on even when the stack stays the same.
        auto notebook = m_db->queryOne("UPDATE notebooks SET stack_id = ?1, updated_at = ?2 WHERE id = ?3 RETURNING "
                                       TOVRA_NOTEBOOK_COLUMNS, {stackID, now().text, notebookID}, Rows::notebook);
        if (!notebook)
            throw StoreError(StoreError::Kind::notFound);
        return std::move(*notebook);
    });
}

} // namespace tovra
