/*
 * Passes notebook, stack, tag and shortcut calls on to the store's reader or writer and returns
 * their results as futures. The four list calls run on the reader; everything else runs on the
 * writer, through an OrganizationWriter or TagWriter built for that one call. Arguments are copied
 * into the task because it may run after the caller's references are gone. No transaction is
 * opened and no argument is checked at this level, so those rules belong in the writer classes,
 * and what they throw is delivered by the future.
 */
#include "TovraStore/NoteStore.h"

#include "TovraStore/OrganizationWriter.h"
#include "TovraStore/TagWriter.h"

namespace tovra {

QFuture<std::vector<Notebook>> NoteStoreOrganization::notebooks()
{
    return m_store.onReader([this] { return m_store.m_reader->notebooks(); });
}

QFuture<std::vector<Stack>> NoteStoreOrganization::stacks()
{
    return m_store.onReader([this] { return m_store.m_reader->stacks(); });
}

QFuture<std::vector<Tag>> NoteStoreOrganization::tags()
{
    return m_store.onReader([this] { return m_store.m_reader->tags(); });
}

QFuture<std::vector<Shortcut>> NoteStoreOrganization::shortcuts()
{
    return m_store.onReader([this] { return m_store.m_reader->shortcuts(); });
}

QFuture<Notebook> NoteStoreOrganization::createNotebook(const QString &name, const std::optional<QString> &stackID)
{
    // The stack is optional: nullopt is handed on as it is and stays distinct from an empty
    // string.
    return m_store.onWriter([this, name, stackID] { return OrganizationWriter(*m_store.m_writer).createNotebook(name, stackID); });
}

QFuture<Notebook> NoteStoreOrganization::renameNotebook(const QString &id, const QString &name)
{
    return m_store.onWriter([this, id, name] { return OrganizationWriter(*m_store.m_writer).renameNotebook(id, name); });
}

QFuture<void> NoteStoreOrganization::deleteNotebook(const QString &id)
{
    // Takes no expected number of notes, unlike deleteNotebookTrashingNotes.
    return m_store.onWriter([this, id] { OrganizationWriter(*m_store.m_writer).deleteNotebook(id); });
}

QFuture<std::int64_t> NoteStoreOrganization::notesToDelete(const QString &notebookID)
{
    // Runs on the writer although it asks only for a number. It is a task of its own, so other
    // writes can change the number before a deletion that follows.
    return m_store.onWriter([this, notebookID] { return OrganizationWriter(*m_store.m_writer).notesToDelete(notebookID); });
}

QFuture<std::vector<QString>> NoteStoreOrganization::deleteNotebookTrashingNotes(const QString &id,
                                                                                 std::int64_t expectedNotes)
{
    return m_store.onWriter([this, id, expectedNotes] {
        // expectedNotes travels in the same task as the deletion, so the writer has the caller's
        // number at hand when it acts.
        return OrganizationWriter(*m_store.m_writer).deleteNotebookTrashingNotes(id, expectedNotes);
    });
}

QFuture<Notebook> NoteStoreOrganization::setStack(const QString &notebookID, const std::optional<QString> &stackID)
{
    // Both ids are strings and a plain string converts to the optional, so swapped arguments would
    // still compile: notebook first, then stack.
    return m_store.onWriter(
        [this, notebookID, stackID] { return OrganizationWriter(*m_store.m_writer).setStack(notebookID, stackID); });
}

QFuture<Stack> NoteStoreOrganization::createStack(const QString &name)
{
    return m_store.onWriter([this, name] { return OrganizationWriter(*m_store.m_writer).createStack(name); });
}

QFuture<Stack> NoteStoreOrganization::renameStack(const QString &id, const QString &name)
{
    return m_store.onWriter([this, id, name] { return OrganizationWriter(*m_store.m_writer).renameStack(id, name); });
}

QFuture<void> NoteStoreOrganization::deleteStack(const QString &id)
{
    return m_store.onWriter([this, id] { OrganizationWriter(*m_store.m_writer).deleteStack(id); });
}

QFuture<Tag> NoteStoreOrganization::createTag(const QString &name, const std::optional<QString> &parentID)
{
    // Tag calls use TagWriter, while notebooks, stacks and shortcuts use OrganizationWriter.
    return m_store.onWriter([this, name, parentID] { return TagWriter(*m_store.m_writer).createTag(name, parentID); });
}

QFuture<Tag> NoteStoreOrganization::ensureTag(const QString &name)
{
    // Takes just a name; a parent can be given through createTag or moveTag.
    return m_store.onWriter([this, name] { return TagWriter(*m_store.m_writer).ensureTag(name); });
}

QFuture<Tag> NoteStoreOrganization::renameTag(const QString &id, const QString &name)
{
    return m_store.onWriter([this, id, name] { return TagWriter(*m_store.m_writer).renameTag(id, name); });
}

QFuture<Tag> NoteStoreOrganization::setTagColor(const QString &id, const std::optional<QString> &color)
{
    return m_store.onWriter([this, id, color] { return TagWriter(*m_store.m_writer).setTagColor(id, color); });
}

QFuture<Tag> NoteStoreOrganization::moveTag(const QString &id, const std::optional<QString> &parentID)
{
    // Tag first, then parent. Swapping two plain strings would compile here too.
    return m_store.onWriter([this, id, parentID] { return TagWriter(*m_store.m_writer).moveTag(id, parentID); });
}

QFuture<void> NoteStoreOrganization::deleteTag(const QString &id)
{
    return m_store.onWriter([this, id] { TagWriter(*m_store.m_writer).deleteTag(id); });
}

QFuture<NoteSummary> NoteStoreOrganization::setTags(const QString &noteID, const QSet<QString> &tagIDs)
{
    // Takes a set, so a tag given twice counts once and the order of the tags is not carried.
    return m_store.onWriter([this, noteID, tagIDs] { return TagWriter(*m_store.m_writer).setTags(noteID, tagIDs); });
}

QFuture<std::vector<NoteSummary>> NoteStoreOrganization::addTag(const QString &tagID,
                                                                const std::vector<QString> &noteIDs)
{
    // Takes a list, so a note id given twice reaches the writer twice. The tag comes first here,
    // whereas setTags starts with the note.
    return m_store.onWriter([this, tagID, noteIDs] { return TagWriter(*m_store.m_writer).addTag(tagID, noteIDs); });
}

QFuture<std::vector<NoteSummary>> NoteStoreOrganization::removeTag(const QString &tagID,
                                                                   const std::vector<QString> &noteIDs)
{
    return m_store.onWriter([this, tagID, noteIDs] { return TagWriter(*m_store.m_writer).removeTag(tagID, noteIDs); });
}

QFuture<Shortcut> NoteStoreOrganization::addShortcut(const ShortcutTarget &target)
{
    return m_store.onWriter([this, target] { return OrganizationWriter(*m_store.m_writer).addShortcut(target); });
}

QFuture<void> NoteStoreOrganization::removeShortcut(const ShortcutTarget &target)
{
    // Finds the shortcut by its target, as addShortcut does, while moveShortcut takes an id.
    return m_store.onWriter([this, target] { OrganizationWriter(*m_store.m_writer).removeShortcut(target); });
}

QFuture<void> NoteStoreOrganization::moveShortcut(const QString &id, const std::optional<QString> &before)
{
    // `before` is optional, and nullopt reaches the writer unchanged.
    return m_store.onWriter([this, id, before] { OrganizationWriter(*m_store.m_writer).moveShortcut(id, before); });
}

} // namespace tovra
