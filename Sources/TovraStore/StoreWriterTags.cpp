// The writer's tag tree, tagging notes, shortcuts and saved searches.
#include "TovraStore/StoreWriter.h"

#include "TovraCore/ID.h"
#include "TovraCore/TagColor.h"
#include "TovraPlatform/Unicode.h"
#include "TovraStore/Rows.h"
#include "TovraStore/SearchIndex.h"

namespace tovra {

namespace {

// Shared by the SELECT and RETURNING clauses whose rows go to Rows::tag, so all of them deliver
// the same columns in the same order.
#define TOVRA_TAG_COLUMNS "id, name, parent_id, created_at, updated_at, color"

// Counted in levels, with a top tag on level 1. The literal 17 in the functions below is one more
// than this and means "too deep", so a change here has to be made there as well.
constexpr int kMaxDepth = 16;

bool exists(Connection &db, const char *sql, const QString &id)
{
    return db.queryOne(sql, {id}, [](const Row &r) { return r.boolean(0); }).value_or(false);
}

bool tagExists(Connection &db, const QString &id)
{
    return exists(db, "SELECT EXISTS (SELECT 1 FROM tags WHERE id = ?)", id);
}

} // namespace

QString StoreWriter::validTagName(const QString &name)
{
    const QString valid = validName(name);
    // Length is measured in graphemes, so an emoji made of several code units counts once. Exactly
    // 100 is still accepted.
    if (valid.contains(QLatin1Char(',')) || valid.contains(QLatin1Char('"')) || Unicode::graphemeCount(valid) > 100)
        throw StoreError(StoreError::Kind::invalidName);
    return valid;
}

// The key decides whether two names are the same tag, here and for tags received by sync. Trimming
// and composing first give one key for an accented letter however it was typed; composing again
// puts the folded result in composed form too. Changing this would leave the name_key values
// already stored out of step.
QString StoreWriter::tagNameKey(const QString &name)
{
    return Unicode::composed(Unicode::foldedKey(Unicode::composed(name.trimmed())));
}

// The row and the column are both optional, and value_or flattens them. A top tag and a missing
// tag therefore look alike, so callers that care must check that the tag exists first.
std::optional<QString> StoreWriter::tagParent(const QString &id)
{
    return m_db->queryOne("SELECT parent_id FROM tags WHERE id = ?", {id}, [](const Row &r) { return r.optionalText(0); })
        .value_or(std::nullopt);
}

// A top tag gives 0, its child 1. The count stops at 17, which ends the walk on a cycle and is
// already more than either caller accepts.
int StoreWriter::ancestorCount(const QString &id)
{
    std::optional<QString> p = tagParent(id);
    int count = 0;
    while (p) {
        if (count == 17)
            break;
        p = tagParent(*p);
        ++count;
    }
    return count;
}

// Walks down breadth first with one query per level. A tag without children gives 1, one with
// children and grandchildren gives 3, and anything deeper than 16 levels gives 17.
int StoreWriter::subtreeHeight(const QString &id)
{
    std::vector<QString> frontier{id};
    // Tags already visited are not queued again, so a cycle among the rows can't keep the walk
    // going.
    QSet<QString> seen{id};
    int height = 1;
    for (;;) {
        std::vector<QString> next;
        // The whole level is bound as one JSON array, so the statement has a single parameter
        // however many tags there are. The callback gathers its result in next; the 0 it returns
        // goes unused.
        m_db->query("SELECT id FROM tags WHERE parent_id IN (SELECT value FROM json_each(?))", {jsonArray(frontier)},
                    [&](const Row &r) {
                        const QString child = r.text(0);
                        if (!seen.contains(child)) {
                            seen.insert(child);
                            next.push_back(child);
                        }
                        return 0;
                    });
        if (next.empty())
            return height;
        // A non-empty next level adds one to the height. Stopping at 17 spares the queries further
        // down, since the caller refuses that height anyway.
        if (++height == 17)
            return 17;
        frontier = std::move(next);
    }
}

std::vector<QString> StoreWriter::notesTaggedWith(const QString &tagID)
{
    return m_db->query("SELECT note_id FROM note_tags WHERE tag_id = ?", {tagID}, [](const Row &r) { return r.text(0); });
}

Tag StoreWriter::createTag(const QString &name, const std::optional<QString> &parentID)
{
    const QString valid = validTagName(name);
    return m_db->transaction("IMMEDIATE", [&] {
        if (parentID) {
            if (!tagExists(*m_db, *parentID))
                throw StoreError(StoreError::Kind::notFound);
            // The 2 stands for the parent and the new tag. A parent on level 15 has 14 ancestors,
            // and 14 + 2 = 16 is allowed; one on level 16 gives 17 and is refused.
            if (ancestorCount(*parentID) + 2 > kMaxDepth)
                throw StoreError(StoreError::Kind::invalidParent);
        }
        const QString key = tagNameKey(valid);
        // Keys are compared across the whole tree, not among siblings, so one name can't be used
        // under two different parents.
        if (m_db->queryOne("SELECT id FROM tags WHERE name_key = ?", {key}, [](const Row &r) { return r.text(0); }))
            throw StoreError(StoreError::Kind::duplicateName);
        const Stamp stamp = now();
        const QString id = ID::make();
        m_db->execute("INSERT INTO tags (id, name, name_key, parent_id, created_at, updated_at)"
                      " VALUES (?1, ?2, ?3, ?4, ?5, ?5)",
                      {id, valid, key, parentID, stamp.text});
        Tag tag;
        tag.id = id;
        tag.name = valid;
        tag.parentID = parentID;
        tag.createdAt = stamp.date;
        tag.updatedAt = stamp.date;
        return tag;
    });
}

// Returns the tag that has this name's key, with its stored spelling and place in the tree, or
// makes a new one at the top.
Tag StoreWriter::ensureTag(const QString &name)
{
    const QString valid = validTagName(name);
    return m_db->transaction("IMMEDIATE", [&] {
        if (auto tag = m_db->queryOne("SELECT " TOVRA_TAG_COLUMNS " FROM tags WHERE name_key = ?", {tagNameKey(valid)},
                                      Rows::tag))
            return std::move(*tag);
        // createTag starts its own transaction inside this one, so Connection::transaction has to
        // allow nesting. The outer one keeps the lookup and the insert together, so no other
        // writer can add the name in between.
        return createTag(valid, std::nullopt);
    });
}

Tag StoreWriter::renameTag(const QString &id, const QString &name)
{
    const QString valid = validTagName(name);
    return m_db->transaction("IMMEDIATE", [&] {
        const QString key = tagNameKey(valid);
        const auto holder = m_db->queryOne("SELECT id FROM tags WHERE name_key = ?", {key}, [](const Row &r) { return r.text(0); });
        // A holder that is the tag itself is fine, which lets a rename change only the spelling
        // while the key stays the same.
        if (holder && *holder != id)
            throw StoreError(StoreError::Kind::duplicateName);
        auto tag = m_db->queryOne("UPDATE tags SET name = ?1, name_key = ?2, updated_at = ?3 WHERE id = ?4 RETURNING "
                                  TOVRA_TAG_COLUMNS,
                                  {valid, key, now().text, id}, Rows::tag);
        if (!tag)
            throw StoreError(StoreError::Kind::notFound);
        // The notes' search entries contain tag names, so they are refreshed after the update,
        // when the new name can be read. The notes' revisions stay as they are, unlike in
        // deleteTag.
        SearchIndex::refreshTags(*m_db, notesTaggedWith(id));
        return std::move(*tag);
    });
}

Tag StoreWriter::setTagColor(const QString &id, const std::optional<QString> &color)
{
    // Stays empty when no colour is given, which clears the stored one. A colour that can't be
    // normalised is refused before the transaction starts.
    std::optional<QString> normalized;
    if (color) {
        normalized = TagColor::normalized(*color);
        if (!normalized)
            throw StoreError(StoreError::Kind::invalidColor);
    }
    return m_db->transaction("IMMEDIATE", [&] {
        auto current = m_db->queryOne("SELECT " TOVRA_TAG_COLUMNS " FROM tags WHERE id = ?", {id}, Rows::tag);
        if (!current)
            throw StoreError(StoreError::Kind::notFound);
        // Compares in normalised form, with two empty colours counting as equal. An unchanged
        // colour writes nothing and leaves updated_at alone.
        if (current->color == normalized)
            return std::move(*current);
        auto tag = m_db->queryOne("UPDATE tags SET color = ?1, updated_at = ?2 WHERE id = ?3 RETURNING " TOVRA_TAG_COLUMNS,
                                  {normalized, now().text, id}, Rows::tag);
        if (!tag)
            throw StoreError(StoreError::Kind::notFound);
        return std::move(*tag);
    });
}

Tag StoreWriter::moveTag(const QString &id, const std::optional<QString> &parentID)
{
    return m_db->transaction("IMMEDIATE", [&] {
        if (!tagExists(*m_db, id))
            throw StoreError(StoreError::Kind::notFound);
        // A move to the top skips these checks: it can't create a cycle, and it can't put the
        // subtree any deeper than it was.
        if (parentID) {
            if (!tagExists(*m_db, *parentID))
                throw StoreError(StoreError::Kind::notFound);
            // Climbs from the new parent to the top; meeting the moved tag means it would end up
            // below itself. With A over B over C, moving A under C visits C, B and A and is
            // refused. The first step catches a tag moved under itself.
            QString cur = *parentID;
            for (int steps = 0;; ++steps) {
                if (cur == id)
                    throw StoreError(StoreError::Kind::invalidParent);
                const auto parent = tagParent(cur);
                // Ends the climb if the stored rows form a cycle that doesn't contain the moved
                // tag.
                if (steps == 10000)
                    throw StoreError(StoreError::Kind::invalidParent);
                if (!parent)
                    break;
                cur = *parent;
            }
            // Adds the levels above the parent, the parent and the moved subtree. A parent on
            // level 3 with a subtree of height 13 gives 2 + 1 + 13 = 16 and passes; height 14
            // gives 17 and is refused. Both helpers stop at 17, which is enough to decide this.
            if (ancestorCount(*parentID) + 1 + subtreeHeight(id) >= 17)
                throw StoreError(StoreError::Kind::invalidParent);
        }
        auto tag = m_db->queryOne("UPDATE tags SET parent_id = ?1, updated_at = ?2 WHERE id = ?3 RETURNING " TOVRA_TAG_COLUMNS,
                                  {parentID, now().text, id}, Rows::tag);
        if (!tag)
            throw StoreError(StoreError::Kind::notFound);
        return std::move(*tag);
    });
}

void StoreWriter::deleteTag(const QString &id)
{
    m_db->transaction("IMMEDIATE", [&] {
        // Both levels of the optional are kept here, unlike in tagParent: no row means notFound,
        // while a row without a parent is a top tag.
        const auto parent = m_db->queryOne("SELECT parent_id FROM tags WHERE id = ?", {id},
                                           [](const Row &r) { return r.optionalText(0); });
        if (!parent)
            throw StoreError(StoreError::Kind::notFound);
        const Stamp stamp = now();
        // Has to be read while the tag and its links still exist; the refresh at the end needs
        // these ids. The revision update below relies on the links in the same way.
        const std::vector<QString> tagged = notesTaggedWith(id);
        m_db->execute("UPDATE notes SET revision = revision + 1 WHERE id IN (SELECT note_id FROM note_tags WHERE tag_id = ?)",
                      {id});
        // Children move up to the deleted tag's parent before the row goes. With A over B over C,
        // deleting B puts C under A; deleting a top tag makes its children top tags.
        m_db->execute("UPDATE tags SET parent_id = ?1, updated_at = ?2 WHERE parent_id = ?3", {*parent, stamp.text, id});
        m_db->execute("DELETE FROM shortcuts WHERE entity_type = 'tag' AND entity_id = ?", {id});
        m_db->execute("DELETE FROM tags WHERE id = ?", {id});
        SearchIndex::refreshTags(*m_db, tagged);
    });
}

// Replaces the note's whole set of tags; an empty set removes them all.
NoteSummary StoreWriter::setTags(const QString &noteID, const QSet<QString> &tagIDs)
{
    return m_db->transaction("IMMEDIATE", [&] {
        assertExists(noteID);
        // All wanted tags are checked before the first link changes, in sorted order because a
        // QSet has none.
        std::vector<QString> wanted(tagIDs.begin(), tagIDs.end());
        std::sort(wanted.begin(), wanted.end());
        for (const QString &tag : wanted)
            if (!tagExists(*m_db, tag))
                throw StoreError(StoreError::Kind::notFound);
        QSet<QString> current;
        m_db->query("SELECT tag_id FROM note_tags WHERE note_id = ?", {noteID}, [&](const Row &r) {
            current.insert(r.text(0));
            return 0;
        });
        // An unchanged set returns early, so the note's revision and search entry stay as they
        // are.
        if (current == tagIDs)
            return summary(noteID);
        // subtract changes the set it is called on, hence the copies. With current {a, b} and
        // wanted {b, c}, a is removed, c is added and the link to b is left alone.
        const QSet<QString> removed = QSet<QString>(current).subtract(tagIDs);
        const QSet<QString> added = QSet<QString>(tagIDs).subtract(current);
        for (const QString &tag : removed)
            m_db->execute("DELETE FROM note_tags WHERE note_id = ? AND tag_id = ?", {noteID, tag});
        for (const QString &tag : added)
            m_db->execute("INSERT INTO note_tags (note_id, tag_id) VALUES (?, ?)", {noteID, tag});
        // The revision rises by one for the whole call, however many links changed.
        m_db->execute("UPDATE notes SET revision = revision + 1 WHERE id = ?", {noteID});
        SearchIndex::refreshTags(*m_db, {noteID});
        return summary(noteID);
    });
}

std::vector<NoteSummary> StoreWriter::addTag(const QString &tagID, const std::vector<QString> &noteIDs)
{
    return m_db->transaction("IMMEDIATE", [&] {
        if (!tagExists(*m_db, tagID))
            throw StoreError(StoreError::Kind::notFound);
        std::vector<NoteSummary> out;
        for (const QString &note : noteIDs) {
            assertExists(note);
            // The row count is 0 when the note already has the tag, and then revision and index
            // are left alone. The summary is returned either way, so the result matches noteIDs
            // one for one, repeated ids included.
            if (m_db->execute("INSERT OR IGNORE INTO note_tags (note_id, tag_id) VALUES (?, ?)", {note, tagID}) > 0) {
                m_db->execute("UPDATE notes SET revision = revision + 1 WHERE id = ?", {note});
                SearchIndex::refreshTags(*m_db, {note});
            }
            out.push_back(summary(note));
        }
        return out;
    });
}

// The tag's existence isn't checked: an unknown tag or a missing link deletes no row, and the note
// is still summarised. A missing note is caught by assertExists.
std::vector<NoteSummary> StoreWriter::removeTag(const QString &tagID, const std::vector<QString> &noteIDs)
{
    return m_db->transaction("IMMEDIATE", [&] {
        std::vector<NoteSummary> out;
        for (const QString &note : noteIDs) {
            assertExists(note);
            if (m_db->execute("DELETE FROM note_tags WHERE note_id = ? AND tag_id = ?", {note, tagID}) > 0) {
                m_db->execute("UPDATE notes SET revision = revision + 1 WHERE id = ?", {note});
                SearchIndex::refreshTags(*m_db, {note});
            }
            out.push_back(summary(note));
        }
        return out;
    });
}

// --- Shortcuts and saved searches ---

Shortcut StoreWriter::addShortcut(const ShortcutTarget &target)
{
    return m_db->transaction("IMMEDIATE", [&] {
        // Indexed by the numeric value of targetCase, so the order here must follow that
        // enumeration. A new kind of target needs its query in the matching place.
        static const char *const tables[] = {
            "SELECT EXISTS (SELECT 1 FROM notes WHERE id = ?)",
            "SELECT EXISTS (SELECT 1 FROM notebooks WHERE id = ?)",
            "SELECT EXISTS (SELECT 1 FROM stacks WHERE id = ?)",
            "SELECT EXISTS (SELECT 1 FROM tags WHERE id = ?)",
            "SELECT EXISTS (SELECT 1 FROM saved_searches WHERE id = ?)",
        };
        if (!exists(*m_db, tables[int(target.targetCase)], target.entityID))
            throw StoreError(StoreError::Kind::notFound);
        // Adding the same target again returns the shortcut already there, with its old id and
        // position.
        if (auto existing = m_db->queryOne("SELECT id, position FROM shortcuts WHERE entity_type = ? AND entity_id = ?",
                                           {target.kind(), target.entityID},
                                           [&](const Row &r) { return Shortcut{r.text(0), target, r.integer(1)}; }))
            return std::move(*existing);
        // max over an empty table still yields one row, holding NULL, so the column is read as
        // optional and the two levels are flattened.
        const auto max = m_db->queryOne("SELECT max(position) FROM shortcuts", {},
                                        [](const Row &r) { return r.optionalInt(0); })
                             .value_or(std::nullopt);
        // Goes one past the highest position rather than by the number of rows, because removals
        // leave gaps. Positions 0, 1 and 4 give 5, where counting would give 3; an empty table
        // gives 0.
        const std::int64_t position = max ? *max + 1 : 0;
        const QString id = ID::make();
        m_db->execute("INSERT INTO shortcuts (id, entity_type, entity_id, position, created_at) VALUES (?, ?, ?, ?, ?)",
                      {id, target.kind(), target.entityID, SQLValue::integer(position), now().text});
        return Shortcut{id, target, position};
    });
}

// Removing a shortcut that isn't there does nothing and raises no error.
void StoreWriter::removeShortcut(const ShortcutTarget &target)
{
    m_db->execute("DELETE FROM shortcuts WHERE entity_type = ? AND entity_id = ?", {target.kind(), target.entityID});
}

void StoreWriter::moveShortcut(const QString &id, const std::optional<QString> &before)
{
    m_db->transaction("IMMEDIATE", [&] {
        // The id settles equal positions, so the starting order is always defined.
        auto order = m_db->query("SELECT id FROM shortcuts ORDER BY position, id", {}, [](const Row &r) { return r.text(0); });
        const auto it = std::find(order.begin(), order.end(), id);
        if (it == order.end())
            throw StoreError(StoreError::Kind::notFound);
        // Erasing comes before the search for the target place, since it invalidates iterators
        // into the vector. Moving D before B in A, B, C, D searches A, B, C and gives A, D, B, C.
        order.erase(it);
        // The end is used when before is empty, names no shortcut, or is the moved id itself,
        // which has just been taken out.
        auto place = before ? std::find(order.begin(), order.end(), *before) : order.end();
        order.insert(place, id);
        // Rewrites all positions as 0, 1, 2 and so on, which also closes the gaps left by
        // removals.
        for (size_t k = 0; k < order.size(); ++k)
            m_db->execute("UPDATE shortcuts SET position = ? WHERE id = ?", {SQLValue::integer(std::int64_t(k)), order[k]});
    });
}

SavedSearch StoreWriter::createSavedSearch(const QString &name, const QString &query)
{
    const QString valid = validName(name);
    const QString id = ID::make();
    const Stamp stamp = now();
    m_db->execute("INSERT INTO saved_searches (id, name, query, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?4)",
                  {id, valid, query, stamp.text});
    return SavedSearch{id, valid, query, stamp.date, stamp.date};
}

SavedSearch StoreWriter::updateSavedSearch(const QString &id, const std::optional<QString> &name,
                                           const std::optional<QString> &query)
{
    const std::optional<QString> valid = name ? std::optional(validName(*name)) : std::nullopt;
    // An argument left out is bound as NULL, and coalesce then keeps the stored column. updated_at
    // changes even if both are left out.
    auto search = m_db->queryOne("UPDATE saved_searches SET name = coalesce(?1, name), query = coalesce(?2, query),"
                                 " updated_at = ?3\nWHERE id = ?4 RETURNING id, name, query, created_at, updated_at",
                                 {valid, query, now().text, id}, Rows::savedSearch);
    if (!search)
        throw StoreError(StoreError::Kind::notFound);
    return std::move(*search);
}

void StoreWriter::deleteSavedSearch(const QString &id)
{
    m_db->transaction("IMMEDIATE", [&] {
        // The number of deleted rows doubles as the existence check, so the shortcuts are cleared
        // only for a search that was really there.
        if (m_db->execute("DELETE FROM saved_searches WHERE id = ?", {id}) == 0)
            throw StoreError(StoreError::Kind::notFound);
        m_db->execute("DELETE FROM shortcuts WHERE entity_type = 'saved_search' AND entity_id = ?", {id});
    });
}

} // namespace tovra
