// How notes are organised: notebooks and stacks, tags and the tags of notes, shortcuts.
// Futures fail with StoreError; any thread.
#pragma once

#include "TovraCore/Entities.h"

#include <QtCore/QFuture>
#include <QtCore/QSet>
#include <QtCore/QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace tovra {

class NoteStore;

class NoteStoreOrganization {
public:
    explicit NoteStoreOrganization(NoteStore &store)
        : m_store(store)
    {
    }
    NoteStoreOrganization(const NoteStoreOrganization &) = delete;
    NoteStoreOrganization &operator=(const NoteStoreOrganization &) = delete;

    QFuture<std::vector<Notebook>> notebooks();
    QFuture<std::vector<Stack>> stacks();
    QFuture<std::vector<Tag>> tags();
    QFuture<std::vector<Shortcut>> shortcuts();
    QFuture<Notebook> createNotebook(const QString &name, const std::optional<QString> &stackID = std::nullopt);
    QFuture<Notebook> renameNotebook(const QString &id, const QString &name);
    QFuture<void> deleteNotebook(const QString &id);
    // Counted on the writer, in the order of writes; 0 for a missing notebook.
    QFuture<std::int64_t> notesToDelete(const QString &notebookID);
    // The ids of the notes moved to the trash; notebookNotesChanged when the live count is
    // no longer `expectedNotes` (nothing changes then).
    QFuture<std::vector<QString>> deleteNotebookTrashingNotes(const QString &id, std::int64_t expectedNotes);
    QFuture<Notebook> setStack(const QString &notebookID, const std::optional<QString> &stackID);
    QFuture<Stack> createStack(const QString &name);
    QFuture<Stack> renameStack(const QString &id, const QString &name);
    QFuture<void> deleteStack(const QString &id);

    QFuture<Tag> createTag(const QString &name, const std::optional<QString> &parentID = std::nullopt);
    QFuture<Tag> ensureTag(const QString &name);
    QFuture<Tag> renameTag(const QString &id, const QString &name);
    QFuture<Tag> setTagColor(const QString &id, const std::optional<QString> &color);
    QFuture<Tag> moveTag(const QString &id, const std::optional<QString> &parentID);
    QFuture<void> deleteTag(const QString &id);
    QFuture<NoteSummary> setTags(const QString &noteID, const QSet<QString> &tagIDs);
    QFuture<std::vector<NoteSummary>> addTag(const QString &tagID, const std::vector<QString> &noteIDs);
    QFuture<std::vector<NoteSummary>> removeTag(const QString &tagID, const std::vector<QString> &noteIDs);

    QFuture<Shortcut> addShortcut(const ShortcutTarget &target);
    QFuture<void> removeShortcut(const ShortcutTarget &target);
    QFuture<void> moveShortcut(const QString &id, const std::optional<QString> &before);

private:
    NoteStore &m_store;
};

} // namespace tovra
