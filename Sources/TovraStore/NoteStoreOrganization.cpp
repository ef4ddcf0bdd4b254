#include "TovraStore/NoteStore.h"

#include "TovraStore/OrganizationWriter.h"
#include "TovraStore/TagWriter.h"

namespace tovra {

QFuture<std::vector<Notebook>> NoteStore::notebooks()
{
    return onReader([this] { return m_reader->notebooks(); });
}

QFuture<std::vector<Stack>> NoteStore::stacks()
{
    return onReader([this] { return m_reader->stacks(); });
}

QFuture<std::vector<Tag>> NoteStore::tags()
{
    return onReader([this] { return m_reader->tags(); });
}

QFuture<std::vector<Shortcut>> NoteStore::shortcuts()
{
    return onReader([this] { return m_reader->shortcuts(); });
}

QFuture<Notebook> NoteStore::createNotebook(const QString &name, const std::optional<QString> &stackID)
{
    return onWriter([this, name, stackID] { return OrganizationWriter(*m_writer).createNotebook(name, stackID); });
}

QFuture<Notebook> NoteStore::renameNotebook(const QString &id, const QString &name)
{
    return onWriter([this, id, name] { return OrganizationWriter(*m_writer).renameNotebook(id, name); });
}

QFuture<void> NoteStore::deleteNotebook(const QString &id)
{
    return onWriter([this, id] { OrganizationWriter(*m_writer).deleteNotebook(id); });
}

QFuture<std::int64_t> NoteStore::notesToDelete(const QString &notebookID)
{
    return onWriter([this, notebookID] { return OrganizationWriter(*m_writer).notesToDelete(notebookID); });
}

QFuture<std::vector<QString>> NoteStore::deleteNotebookTrashingNotes(const QString &id, std::int64_t expectedNotes)
{
    return onWriter([this, id, expectedNotes] {
        return OrganizationWriter(*m_writer).deleteNotebookTrashingNotes(id, expectedNotes);
    });
}

QFuture<Notebook> NoteStore::setStack(const QString &notebookID, const std::optional<QString> &stackID)
{
    return onWriter(
        [this, notebookID, stackID] { return OrganizationWriter(*m_writer).setStack(notebookID, stackID); });
}

QFuture<Stack> NoteStore::createStack(const QString &name)
{
    return onWriter([this, name] { return OrganizationWriter(*m_writer).createStack(name); });
}

QFuture<Stack> NoteStore::renameStack(const QString &id, const QString &name)
{
    return onWriter([this, id, name] { return OrganizationWriter(*m_writer).renameStack(id, name); });
}

QFuture<void> NoteStore::deleteStack(const QString &id)
{
    return onWriter([this, id] { OrganizationWriter(*m_writer).deleteStack(id); });
}

QFuture<Tag> NoteStore::createTag(const QString &name, const std::optional<QString> &parentID)
{
    return onWriter([this, name, parentID] { return TagWriter(*m_writer).createTag(name, parentID); });
}

QFuture<Tag> NoteStore::ensureTag(const QString &name)
{
    return onWriter([this, name] { return TagWriter(*m_writer).ensureTag(name); });
}

QFuture<Tag> NoteStore::renameTag(const QString &id, const QString &name)
{
    return onWriter([this, id, name] { return TagWriter(*m_writer).renameTag(id, name); });
}

QFuture<Tag> NoteStore::setTagColor(const QString &id, const std::optional<QString> &color)
{
    return onWriter([this, id, color] { return TagWriter(*m_writer).setTagColor(id, color); });
}

QFuture<Tag> NoteStore::moveTag(const QString &id, const std::optional<QString> &parentID)
{
    return onWriter([this, id, parentID] { return TagWriter(*m_writer).moveTag(id, parentID); });
}

QFuture<void> NoteStore::deleteTag(const QString &id)
{
    return onWriter([this, id] { TagWriter(*m_writer).deleteTag(id); });
}

QFuture<NoteSummary> NoteStore::setTags(const QString &noteID, const QSet<QString> &tagIDs)
{
    return onWriter([this, noteID, tagIDs] { return TagWriter(*m_writer).setTags(noteID, tagIDs); });
}

QFuture<std::vector<NoteSummary>> NoteStore::addTag(const QString &tagID, const std::vector<QString> &noteIDs)
{
    return onWriter([this, tagID, noteIDs] { return TagWriter(*m_writer).addTag(tagID, noteIDs); });
}

QFuture<std::vector<NoteSummary>> NoteStore::removeTag(const QString &tagID, const std::vector<QString> &noteIDs)
{
    return onWriter([this, tagID, noteIDs] { return TagWriter(*m_writer).removeTag(tagID, noteIDs); });
}

QFuture<Shortcut> NoteStore::addShortcut(const ShortcutTarget &target)
{
    return onWriter([this, target] { return OrganizationWriter(*m_writer).addShortcut(target); });
}

QFuture<void> NoteStore::removeShortcut(const ShortcutTarget &target)
{
    return onWriter([this, target] { OrganizationWriter(*m_writer).removeShortcut(target); });
}

QFuture<void> NoteStore::moveShortcut(const QString &id, const std::optional<QString> &before)
{
    return onWriter([this, id, before] { OrganizationWriter(*m_writer).moveShortcut(id, before); });
}

} // namespace tovra
