// The writer's notebooks, stacks, shortcuts and saved searches.
#pragma once

#include "TovraCore/Entities.h"
#include "TovraStore/StoreWriter.h"

#include <optional>
#include <vector>

namespace tovra {

class OrganizationWriter : public AggregateWriter {
public:
    using AggregateWriter::AggregateWriter;

    Notebook createNotebook(const QString &name, const std::optional<QString> &stackID);
    Notebook renameNotebook(const QString &id, const QString &name);
    void deleteNotebook(const QString &id);
    // Live notes of the notebook (0 for a missing one).
    std::int64_t notesToDelete(const QString &notebookID);
    // The ids of the notes moved to the trash, in creation order.
    std::vector<QString> deleteNotebookTrashingNotes(const QString &id, std::int64_t expectedNotes);
    Stack createStack(const QString &name);
    Stack renameStack(const QString &id, const QString &name);
    void deleteStack(const QString &id);
    Notebook setStack(const QString &notebookID, const std::optional<QString> &stackID);

    Shortcut addShortcut(const ShortcutTarget &target);
    void removeShortcut(const ShortcutTarget &target);
    void moveShortcut(const QString &id, const std::optional<QString> &before);
    SavedSearch createSavedSearch(const QString &name, const QString &query);
    SavedSearch updateSavedSearch(const QString &id, const std::optional<QString> &name,
                                  const std::optional<QString> &query);
    void deleteSavedSearch(const QString &id);
};

} // namespace tovra
