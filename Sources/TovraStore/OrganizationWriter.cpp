// The writer's operations on notebooks and stacks.
#include "TovraStore/OrganizationWriter.h"

#include "TovraFoundation/ID.h"
#include "TovraStore/NoteWriter.h"
#include "TovraStore/NoteRows.h"

namespace tovra {

namespace {

// The SQL must take one parameter and return a boolean in its first column. A query without a row
// counts as false.
bool exists(Connection &db, const char *sql, const QString &id)
{
    return db.queryOne(sql, {id}, [](const Row &r) { return r.boolean(0); }).value_or(false);
}

// Shared by the two RETURNING clauses whose rows go to Rows::notebook, so a change to the list or
// its order has to be made together with that reader.
#define TOVRA_NOTEBOOK_COLUMNS "id, name, is_default, created_at, updated_at, stack_id"

// notFound for a missing notebook, cannotDeleteDefaultNotebook for the default one.
void checkDeletable(Connection &db, const QString &id)
{
    // The optional tells two cases apart: no value means there is no such notebook, while a false
    // value means it exists and is not the default.
    const auto isDefault = db.queryOne("SELECT is_default FROM notebooks WHERE id = ?", {id},
                                       [](const Row &r) { return r.boolean(0); });
    if (!isDefault)
        throw StoreError(StoreError::Kind::notFound);
    if (*isDefault)
        throw StoreError(StoreError::Kind::cannotDeleteDefaultNotebook);
}

// Shortcuts point at a notebook by type and ID, so they are removed along with it and none is left
// dangling. Both callers run this inside their transaction, after checkDeletable and after making
// sure that the notebook holds no notes.
void deleteNotebookRows(Connection &db, const QString &id)
{
    db.execute("DELETE FROM shortcuts WHERE entity_type = 'notebook' AND entity_id = ?", {id});
    db.execute("DELETE FROM notebooks WHERE id = ?", {id});
}

} // namespace

Notebook OrganizationWriter::createNotebook(const QString &name, const std::optional<QString> &stackID)
{
    const QString valid = StoreWriter::validName(name);
    // The timestamp and ID are made before the transaction starts, so the write lock isn't held
    // for them.
    const Stamp stamp = now();
    const QString id = ID::make();
    return m_db->transaction("IMMEDIATE", [&] {
        // IMMEDIATE takes SQLite's write lock at the start, so no other connection can delete the
        // stack between this check and the insert.
        if (stackID && !exists(*m_db, "SELECT EXISTS (SELECT 1 FROM stacks WHERE id = ?)", *stackID))
            throw StoreError(StoreError::Kind::notFound);
        m_db->execute("INSERT INTO notebooks (id, name, is_default, created_at, updated_at, stack_id)"
                      " VALUES (?1, ?2, 0, ?3, ?3, ?4)",
                      {id, valid, stamp.text, stackID});
        // Built from the values just written instead of being read again, so it must stay in step
        // with the INSERT, including the 0 for is_default.
        return Notebook{id, valid, false, stackID, stamp.date, stamp.date};
    });
}

Notebook OrganizationWriter::renameNotebook(const QString &id, const QString &name)
{
    const QString valid = StoreWriter::validName(name);
    // A single statement updates and reads the row back, so no explicit transaction is needed. No
    // returned row means that the ID matched nothing.
    auto notebook = m_db->queryOne("UPDATE notebooks SET name = ?1, updated_at = ?2 WHERE id = ?3 RETURNING "
                                   TOVRA_NOTEBOOK_COLUMNS, {valid, now().text, id}, Rows::notebook);
    if (!notebook)
        throw StoreError(StoreError::Kind::notFound);
    return std::move(*notebook);
}

void OrganizationWriter::deleteNotebook(const QString &id)
{
    m_db->transaction("IMMEDIATE", [&] {
        checkDeletable(*m_db, id);
        // Trashed notes count too, because the query doesn't look at deleted_at. A notebook that
        // shows no live notes can therefore still be refused as not empty.
        if (exists(*m_db, "SELECT EXISTS (SELECT 1 FROM notes WHERE notebook_id = ?)", id))
            throw StoreError(StoreError::Kind::notebookNotEmpty);
        deleteNotebookRows(*m_db, id);
    });
}

std::int64_t OrganizationWriter::notesToDelete(const QString &notebookID)
{
    // Counts live notes only, by the same test as the live flag in deleteNotebookTrashingNotes,
    // which compares its expectedNotes with that number. An unknown notebook gives 0.
    return m_db->queryOne("SELECT count(*) FROM notes WHERE notebook_id = ? AND deleted_at IS NULL", {notebookID},
                          [](const Row &r) { return r.integer(0); })
        .value_or(0);
}

// Empties the notebook into the default one and then deletes it, all in one transaction. Returns
// the IDs of the notes trashed by this call, in seq order; notes that were already in the trash
// are moved but not listed.
std::vector<QString> OrganizationWriter::deleteNotebookTrashingNotes(const QString &id, std::int64_t expectedNotes)
{
    return m_db->transaction("IMMEDIATE", [&] {
        checkDeletable(*m_db, id);
        NoteWriter notes(m_writer);
        const QString target = notes.defaultNotebookID();
        struct Entry {
            QString id;
            bool live;
        };
        const auto entries = m_db->query("SELECT id, deleted_at IS NULL FROM notes WHERE notebook_id = ? ORDER BY seq",
                                         {id}, [](const Row &r) { return Entry{r.text(0), r.boolean(1)}; });
        const auto live = std::count_if(entries.begin(), entries.end(), [](const Entry &e) { return e.live; });
        // Guards against notes that came or went since the caller's count. If 3 were expected and
        // a fourth has been added, the call throws before a single note is touched.
        if (live != expectedNotes)
            throw StoreError(StoreError::Kind::notebookNotesChanged);
        std::vector<QString> trashed;
        for (const Entry &e : entries) {
            if (e.live) {
                notes.trash(e.id);
                trashed.push_back(e.id);
            }
            // Trashed notes have to move as well, since they still refer to this notebook and its
            // row is about to be deleted. checkDeletable has already turned away the default
            // notebook, so a note isn't moved into the one being removed.
            notes.move(e.id, target);
        }
        deleteNotebookRows(*m_db, id);
        return trashed;
    });
}

Stack OrganizationWriter::createStack(const QString &name)
{
    const QString valid = StoreWriter::validName(name);
    const Stamp stamp = now();
    const QString id = ID::make();
    // One INSERT with nothing to check beforehand, so it runs without an explicit transaction.
    // Using ?3 twice gives both dates the same value.
    m_db->execute("INSERT INTO stacks (id, name, created_at, updated_at) VALUES (?1, ?2, ?3, ?3)", {id, valid, stamp.text});
    return Stack{id, valid, stamp.date, stamp.date};
}

Stack OrganizationWriter::renameStack(const QString &id, const QString &name)
{
    const QString valid = StoreWriter::validName(name);
    auto stack = m_db->queryOne("UPDATE stacks SET name = ?1, updated_at = ?2 WHERE id = ?3 RETURNING "
                                "id, name, created_at, updated_at",
                                {valid, now().text, id}, Rows::stack);
    if (!stack)
        throw StoreError(StoreError::Kind::notFound);
    return std::move(*stack);
}

// Deletes the stack but keeps its notebooks, which become unstacked.
void OrganizationWriter::deleteStack(const QString &id)
{
    m_db->transaction("IMMEDIATE", [&] {
        if (!exists(*m_db, "SELECT EXISTS (SELECT 1 FROM stacks WHERE id = ?)", id))
            throw StoreError(StoreError::Kind::notFound);
        const Stamp stamp = now();
        // References go before the row they point to: notebooks are detached first, then shortcuts
        // removed, then the stack itself. Detached notebooks also get a new updated_at, since
        // their own row changed.
        m_db->execute("UPDATE notebooks SET stack_id = NULL, updated_at = ?1 WHERE stack_id = ?2", {stamp.text, id});
        m_db->execute("DELETE FROM shortcuts WHERE entity_type = 'stack' AND entity_id = ?", {id});
        m_db->execute("DELETE FROM stacks WHERE id = ?", {id});
    });
}

// An absent stackID takes the notebook out of its stack and skips the stack check. A missing stack
// and a missing notebook both throw notFound, so the caller can't tell them apart by kind.
Notebook OrganizationWriter::setStack(const QString &notebookID, const std::optional<QString> &stackID)
{
    return m_db->transaction("IMMEDIATE", [&] {
        if (stackID && !exists(*m_db, "SELECT EXISTS (SELECT 1 FROM stacks WHERE id = ?)", *stackID))
            throw StoreError(StoreError::Kind::notFound);
        auto notebook = m_db->queryOne("UPDATE notebooks SET stack_id = ?1, updated_at = ?2 WHERE id = ?3 RETURNING "
                                       TOVRA_NOTEBOOK_COLUMNS, {stackID, now().text, notebookID}, Rows::notebook);
        if (!notebook)
            throw StoreError(StoreError::Kind::notFound);
        return std::move(*notebook);
    });
}

// --- Shortcuts and saved searches ---

Shortcut OrganizationWriter::addShortcut(const ShortcutTarget &target)
{
    // Adding the same target again returns the stored shortcut with its old ID and position. The
    // lookup and the insert share one transaction, so two callers can't both find nothing and
    // insert twice.
    return m_db->transaction("IMMEDIATE", [&] {
        static const char *const tables[] = {
            "SELECT EXISTS (SELECT 1 FROM notes WHERE id = ?)",
            "SELECT EXISTS (SELECT 1 FROM notebooks WHERE id = ?)",
            "SELECT EXISTS (SELECT 1 FROM stacks WHERE id = ?)",
            "SELECT EXISTS (SELECT 1 FROM tags WHERE id = ?)",
            "SELECT EXISTS (SELECT 1 FROM saved_searches WHERE id = ?)",
        };
        // The enum value is used directly as an index, so the order of tables must follow the
        // order of the target cases: a new case needs its query at the matching place.
        if (!exists(*m_db, tables[int(target.targetCase)], target.entityID))
            throw StoreError(StoreError::Kind::notFound);
        if (auto existing = m_db->queryOne("SELECT id, position FROM shortcuts WHERE entity_type = ? AND entity_id = ?",
                                           {target.kind(), target.entityID},
                                           [&](const Row &r) { return Shortcut{r.text(0), target, r.integer(1)}; }))
            return std::move(*existing);
        // max over an empty table still returns one row, holding NULL, hence an optional inside an
        // optional; value_or merges the two.
        const auto max = m_db->queryOne("SELECT max(position) FROM shortcuts", {},
                                        [](const Row &r) { return r.optionalInt(0); })
                             .value_or(std::nullopt);
        // New shortcuts go last: with a highest position of 4 the next is 5, and the first
        // shortcut gets 0. Gaps left by removals don't matter, because only the order counts.
        const std::int64_t position = max ? *max + 1 : 0;
        const QString id = ID::make();
        m_db->execute("INSERT INTO shortcuts (id, entity_type, entity_id, position, created_at) VALUES (?, ?, ?, ?, ?)",
                      {id, target.kind(), target.entityID, SQLValue::integer(position), now().text});
        return Shortcut{id, target, position};
    });
}

void OrganizationWriter::removeShortcut(const ShortcutTarget &target)
{
    // The number of deleted rows is ignored, so removing a shortcut that doesn't exist is no
    // error.
    m_db->execute("DELETE FROM shortcuts WHERE entity_type = ? AND entity_id = ?", {target.kind(), target.entityID});
}

// Rebuilds the whole order in memory and writes it back. With A, B, C, D, moving D before B first
// gives A, B, C and then A, D, B, C, stored as positions 0 to 3.
void OrganizationWriter::moveShortcut(const QString &id, const std::optional<QString> &before)
{
    m_db->transaction("IMMEDIATE", [&] {
        // The ID breaks ties, so equal positions still give a stable order.
        auto order = m_db->query("SELECT id FROM shortcuts ORDER BY position, id", {}, [](const Row &r) { return r.text(0); });
        const auto it = std::find(order.begin(), order.end(), id);
        if (it == order.end())
            throw StoreError(StoreError::Kind::notFound);
        order.erase(it);
        // Searched after the erase, which would have invalidated an iterator found earlier. If
        // before is absent or isn't in the list, the place is the end and the shortcut goes last.
        auto place = before ? std::find(order.begin(), order.end(), *before) : order.end();
        order.insert(place, id);
        // Each row is rewritten, which also closes gaps and resolves duplicate positions.
        for (size_t k = 0; k < order.size(); ++k)
            m_db->execute("UPDATE shortcuts SET position = ? WHERE id = ?", {SQLValue::integer(std::int64_t(k)), order[k]});
    });
}

SavedSearch OrganizationWriter::createSavedSearch(const QString &name, const QString &query)
{
    const QString valid = StoreWriter::validName(name);
    const QString id = ID::make();
    const Stamp stamp = now();
    // The name goes through validName, while the query is stored just as given.
    m_db->execute("INSERT INTO saved_searches (id, name, query, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?4)",
                  {id, valid, query, stamp.text});
    return SavedSearch{id, valid, query, stamp.date, stamp.date};
}

SavedSearch OrganizationWriter::updateSavedSearch(const QString &id, const std::optional<QString> &name,
                                                  const std::optional<QString> &query)
{
    const std::optional<QString> valid = name ? std::optional(StoreWriter::validName(*name)) : std::nullopt;
    // An absent argument is bound as NULL, and coalesce then keeps the stored column. Passing only
    // a query leaves the name alone; passing neither still renews updated_at.
    auto search = m_db->queryOne("UPDATE saved_searches SET name = coalesce(?1, name), query = coalesce(?2, query),"
                                 " updated_at = ?3\nWHERE id = ?4 RETURNING id, name, query, created_at, updated_at",
                                 {valid, query, now().text, id}, Rows::savedSearch);
    if (!search)
        throw StoreError(StoreError::Kind::notFound);
    return std::move(*search);
}

void OrganizationWriter::deleteSavedSearch(const QString &id)
{
    m_db->transaction("IMMEDIATE", [&] {
        // The deletion's row count doubles as the existence check, so no separate lookup is
        // needed. Shortcuts are cleared afterwards in the same transaction, so none keeps pointing
        // at the deleted search.
        if (m_db->execute("DELETE FROM saved_searches WHERE id = ?", {id}) == 0)
            throw StoreError(StoreError::Kind::notFound);
        m_db->execute("DELETE FROM shortcuts WHERE entity_type = 'saved_search' AND entity_id = ?", {id});
    });
}

} // namespace tovra

#undef TOVRA_NOTEBOOK_COLUMNS
