// The writer's tag tree, tagging notes, shortcuts and saved searches.
#include "TovraStore/TagWriter.h"

#include "TovraFoundation/ID.h"
#include "TovraCore/TagColor.h"
#include "TovraPlatform/Unicode.h"
#include "TovraStore/NoteWriter.h"
#include "TovraStore/NoteRows.h"
#include "TovraStore/Rows.h"
#include "TovraStore/SearchIndex.h"

namespace tovra {

namespace {

// Keeps the tag tree and the links between tags and notes. Writes run inside an IMMEDIATE
// transaction, so SQLite holds the write lock from the start and no other writer can slip in
// between a check and the change that relies on it. A tag's name is matched through a key that
// must be unique in the whole tree, not just among siblings. Changing a note's links also raises
// that note's revision and refreshes its tags in the search index. The column list below is the
// shape of the rows passed to Rows::tag, so the two must change together.
#define TOVRA_TAG_COLUMNS "id, name, parent_id, created_at, updated_at, color"

// Levels in the tree, counting a root as 1. The literal 17 in ancestorCount, subtreeHeight and
// moveTag is this limit plus one and has to change with it.
constexpr int kMaxDepth = 16;

bool tagExists(Connection &db, const QString &id)
{
    return Rows::exists(db, "SELECT EXISTS (SELECT 1 FROM tags WHERE id = ?)", id);
}

} // namespace

// Adds the tag rules to the general name check: no comma, no double quote, and at most 100
// graphemes, so exactly 100 passes. Callers store the returned string, not their own input.
QString TagWriter::validTagName(const QString &name)
{
    const QString valid = StoreWriter::validName(name);
    if (valid.contains(QLatin1Char(',')) || valid.contains(QLatin1Char('"')) || Unicode::graphemeCount(valid) > 100)
        throw StoreError(StoreError::Kind::invalidName);
    return valid;
}

QString TagWriter::tagNameKey(const QString &name)
{
    // Composes again after folding because folded text need not be in composed form. Stored keys
    // and lookups must both come from here, or equal names would stop matching.
    return Unicode::composed(Unicode::foldedKey(Unicode::composed(name.trimmed())));
}

// Absent both for a root and for an id that doesn't exist; a caller that must tell them apart
// checks existence itself.
std::optional<QString> TagWriter::tagParent(const QString &id)
{
    return m_db->queryOne("SELECT parent_id FROM tags WHERE id = ?", {id}, [](const Row &r) { return r.optionalText(0); })
        .value_or(std::nullopt);
}

// Counts the tags above this one: 0 for a root, 1 for its child. The count stops at 17, already
// too deep for either caller, which also ends the walk if the stored parents form a loop.
int TagWriter::ancestorCount(const QString &id)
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

// Levels in the subtree including the tag itself, so a leaf gives 1. Goes down one level per round
// and stops at 17, which no move can accept.
int TagWriter::subtreeHeight(const QString &id)
{
    std::vector<QString> frontier{id};
    QSet<QString> seen{id};
    int height = 1;
    for (;;) {
        std::vector<QString> next;
        // The whole level is bound as one JSON array, giving one query per level instead of one
        // per tag.
        m_db->query("SELECT id FROM tags WHERE parent_id IN (SELECT value FROM json_each(?))",
                    {StoreWriter::jsonArray(frontier)},
                    [&](const Row &r) {
                        const QString child = r.text(0);
                        // A tag met before is not followed again, so a loop in the stored parents
                        // runs out of new tags.
                        if (!seen.contains(child)) {
                            seen.insert(child);
                            next.push_back(child);
                        }
                        return 0;
                    });
        if (next.empty())
            return height;
        if (++height == 17)
            return 17;
        frontier = std::move(next);
    }
}

std::vector<QString> TagWriter::notesTaggedWith(const QString &tagID)
{
    return m_db->query("SELECT note_id FROM note_tags WHERE tag_id = ?", {tagID}, [](const Row &r) { return r.text(0); });
}

Tag TagWriter::createTag(const QString &name, const std::optional<QString> &parentID)
{
    const QString valid = validTagName(name);
    return m_db->transaction("IMMEDIATE", [&] {
        if (parentID) {
            if (!tagExists(*m_db, *parentID))
                throw StoreError(StoreError::Kind::notFound);
            // The new tag's level is the parent's ancestors, plus the parent, plus itself. A
            // parent with 14 ancestors gives 16 and is accepted; one with 15 gives 17 and is
            // refused.
            if (ancestorCount(*parentID) + 2 > kMaxDepth)
                throw StoreError(StoreError::Kind::invalidParent);
        }
        const QString key = tagNameKey(valid);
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

// Returns the tag holding this name's key wherever it sits in the tree, keeping its stored
// spelling; otherwise makes a new root. createTag opens its transaction inside this one, so nested
// calls must keep working.
Tag TagWriter::ensureTag(const QString &name)
{
    const QString valid = validTagName(name);
    return m_db->transaction("IMMEDIATE", [&] {
        if (auto tag = m_db->queryOne("SELECT " TOVRA_TAG_COLUMNS " FROM tags WHERE name_key = ?", {tagNameKey(valid)},
                                      Rows::tag))
            return std::move(*tag);
        return createTag(valid, std::nullopt);
    });
}

Tag TagWriter::renameTag(const QString &id, const QString &name)
{
    const QString valid = validTagName(name);
    return m_db->transaction("IMMEDIATE", [&] {
        const QString key = tagNameKey(valid);
        const auto holder = m_db->queryOne("SELECT id FROM tags WHERE name_key = ?", {key}, [](const Row &r) { return r.text(0); });
        // The tag may hold the key itself, as when a rename changes only what the key ignores;
        // another holder is a duplicate.
        if (holder && *holder != id)
            throw StoreError(StoreError::Kind::duplicateName);
        auto tag = m_db->queryOne("UPDATE tags SET name = ?1, name_key = ?2, updated_at = ?3 WHERE id = ?4 RETURNING "
                                  TOVRA_TAG_COLUMNS,
                                  {valid, key, now().text, id}, Rows::tag);
        if (!tag)
            throw StoreError(StoreError::Kind::notFound);
        SearchIndex::refreshTags(*m_db, notesTaggedWith(id));
        return std::move(*tag);
    });
}

// An absent color clears the current one. Text that TagColor can't normalize is refused before the
// transaction begins.
Tag TagWriter::setTagColor(const QString &id, const std::optional<QString> &color)
{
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
        // Compared in normalized form, so setting the same color again writes nothing and leaves
        // updated_at alone.
        if (current->color == normalized)
            return std::move(*current);
        auto tag = m_db->queryOne("UPDATE tags SET color = ?1, updated_at = ?2 WHERE id = ?3 RETURNING " TOVRA_TAG_COLUMNS,
                                  {normalized, now().text, id}, Rows::tag);
        if (!tag)
            throw StoreError(StoreError::Kind::notFound);
        return std::move(*tag);
    });
}

// An absent parent makes the tag a root; the loop and depth checks are skipped, as neither can
// fail there.
Tag TagWriter::moveTag(const QString &id, const std::optional<QString> &parentID)
{
    return m_db->transaction("IMMEDIATE", [&] {
        if (!tagExists(*m_db, id))
            throw StoreError(StoreError::Kind::notFound);
        if (parentID) {
            if (!tagExists(*m_db, *parentID))
                throw StoreError(StoreError::Kind::notFound);
            QString cur = *parentID;
            // Walks up from the new parent; meeting the moved tag means it would become its own
            // ancestor. The first step covers a tag moved under itself, and the step limit ends a
            // walk through parents that already loop.
            for (int steps = 0;; ++steps) {
                if (cur == id)
                    throw StoreError(StoreError::Kind::invalidParent);
                const auto parent = tagParent(cur);
                if (steps == 10000)
                    throw StoreError(StoreError::Kind::invalidParent);
                if (!parent)
                    break;
                cur = *parent;
            }
            // The parent's level plus the height of the moved subtree must stay within 16. A
            // parent with 13 ancestors is on level 14: a subtree of height 2 reaches 16 and fits,
            // one of height 3 reaches 17 and is refused.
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

void TagWriter::deleteTag(const QString &id)
{
    m_db->transaction("IMMEDIATE", [&] {
        // Two layers of optional: the outer is absent when the tag doesn't exist, the inner when
        // it is a root.
        const auto parent = m_db->queryOne("SELECT parent_id FROM tags WHERE id = ?", {id},
                                           [](const Row &r) { return r.optionalText(0); });
        if (!parent)
            throw StoreError(StoreError::Kind::notFound);
        const Stamp stamp = now();
        // Collected before the tag is deleted, since the index refresh at the end still needs
        // these notes. The revision update below reads the same links and must also come first.
        const std::vector<QString> tagged = notesTaggedWith(id);
        m_db->execute("UPDATE notes SET revision = revision + 1 WHERE id IN (SELECT note_id FROM note_tags WHERE tag_id = ?)",
                      {id});
        // Children move up to the deleted tag's parent, or become roots if it had none. Their
        // subtrees only get shallower, so no depth check is needed.
        m_db->execute("UPDATE tags SET parent_id = ?1, updated_at = ?2 WHERE parent_id = ?3", {*parent, stamp.text, id});
        m_db->execute("DELETE FROM shortcuts WHERE entity_type = 'tag' AND entity_id = ?", {id});
        m_db->execute("DELETE FROM tags WHERE id = ?", {id});
        SearchIndex::refreshTags(*m_db, tagged);
    });
}

// Makes the note's tags exactly this set; an empty set removes them all.
NoteSummary TagWriter::setTags(const QString &noteID, const QSet<QString> &tagIDs)
{
    return m_db->transaction("IMMEDIATE", [&] {
        NoteWriter(m_writer).assertExists(noteID);
        for (const QString &tag : StoreWriter::sorted(tagIDs))
            if (!tagExists(*m_db, tag))
                throw StoreError(StoreError::Kind::notFound);
        QSet<QString> current;
        m_db->query("SELECT tag_id FROM note_tags WHERE note_id = ?", {noteID}, [&](const Row &r) {
            current.insert(r.text(0));
            return 0;
        });
        // An unchanged set returns before the revision is raised.
        if (current == tagIDs)
            return NoteWriter(m_writer).summary(noteID);
        // subtract changes the set it is called on, hence the copies. With a, b stored and b, c
        // wanted, a is removed and c added, and the revision rises once for both.
        const QSet<QString> removed = QSet<QString>(current).subtract(tagIDs);
        const QSet<QString> added = QSet<QString>(tagIDs).subtract(current);
        for (const QString &tag : removed)
            m_db->execute("DELETE FROM note_tags WHERE note_id = ? AND tag_id = ?", {noteID, tag});
        for (const QString &tag : added)
            m_db->execute("INSERT INTO note_tags (note_id, tag_id) VALUES (?, ?)", {noteID, tag});
        m_db->execute("UPDATE notes SET revision = revision + 1 WHERE id = ?", {noteID});
        SearchIndex::refreshTags(*m_db, {noteID});
        return NoteWriter(m_writer).summary(noteID);
    });
}

std::vector<NoteSummary> TagWriter::addTag(const QString &tagID, const std::vector<QString> &noteIDs)
{
    return m_db->transaction("IMMEDIATE", [&] {
        if (!tagExists(*m_db, tagID))
            throw StoreError(StoreError::Kind::notFound);
        std::vector<NoteSummary> out;
        for (const QString &note : noteIDs) {
            NoteWriter(m_writer).assertExists(note);
            // A note that already has the tag, or is listed twice, inserts no row and so keeps its
            // revision and index entry. It still gets a summary, so the result matches noteIDs in
            // length and order.
            if (m_db->execute("INSERT OR IGNORE INTO note_tags (note_id, tag_id) VALUES (?, ?)", {note, tagID}) > 0) {
                m_db->execute("UPDATE notes SET revision = revision + 1 WHERE id = ?", {note});
                SearchIndex::refreshTags(*m_db, {note});
            }
            out.push_back(NoteWriter(m_writer).summary(note));
        }
        return out;
    });
}

// The tag itself is not looked up: an unknown one removes nothing and the summaries come back as
// they are. A missing note still throws.
std::vector<NoteSummary> TagWriter::removeTag(const QString &tagID, const std::vector<QString> &noteIDs)
{
    return m_db->transaction("IMMEDIATE", [&] {
        std::vector<NoteSummary> out;
        for (const QString &note : noteIDs) {
            NoteWriter(m_writer).assertExists(note);
            if (m_db->execute("DELETE FROM note_tags WHERE note_id = ? AND tag_id = ?", {note, tagID}) > 0) {
                m_db->execute("UPDATE notes SET revision = revision + 1 WHERE id = ?", {note});
                SearchIndex::refreshTags(*m_db, {note});
            }
            out.push_back(NoteWriter(m_writer).summary(note));
        }
        return out;
    });
}

} // namespace tovra

#undef TOVRA_TAG_COLUMNS
