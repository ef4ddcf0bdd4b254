// The sidebar column: the library's places as one tree (All Notes, Tasks, Calendar, the
// shortcuts, stacks with their notebooks, the tag tree with Untagged, saved searches, Trash)
// with their counts. Selecting a row sets the note list's scope; the scope's row shows
// selected. Tasks, Calendar and shortcut rows act when clicked and are never selected.
// Tags and shortcuts move by dragging their rows. Below the rows, a footer with the account
// row, Settings, the New menu and, while the library syncs with another place, the sync
// status. Main thread only.
#pragma once

#include "TovraNotes/Views/Common/OutsideConnections.h"
#include "TovraNotes/Views/Common/NameSheet.h"
#include "TovraNotes/Views/List/SavedSearchSheet.h"
#include "TovraNotes/Views/Storage/SyncStatusButton.h"
#include "TovraNotes/Views/List/TagColorViews.h"
#include "TovraCore/Entities.h"
#include "TovraNotes/Views/Common/HeldParts.h"
#include "TovraStore/NoteStoreAPI.h"

#include <QtCore/QPointer>
#include <QtGui/QStandardItemModel>
#include <QtWidgets/QStyledItemDelegate>
#include <QtWidgets/QWidget>

#include <functional>
#include <optional>

class QAction;
class QHBoxLayout;
class QMenu;
class QMessageBox;
class QToolButton;
class QTreeView;

namespace tovra {

class AIService;
class NoteController;
class NoteListController;
class OrganizationController;
class PresentationController;
class StorageService;
class TaskRepository;
class TovraNotesAccountRow;


namespace sidebarrows {
// A symbol of the sidebar's rows and footer ("book.closed.fill", "tag.slash", "plus", or one of
// the note list's line symbols) in `color`.
QIcon symbolIcon(const QString &name, const QColor &color);
} // namespace sidebarrows

// A scope as the sidebar keeps it in a row: "<case>:<id>".
QString scopeKey(const NoteScope &scope);
std::optional<NoteScope> scopeFromKey(const QString &key);

class SidebarView : public QWidget {
    Q_OBJECT
public:
    enum Role { ScopeRole = Qt::UserRole + 1, CountRole, ActionRole, ShortcutRole, SymbolRole };
    // What the sidebar shows and changes; none is owned, all are held weakly.
    struct Parts {
        OrganizationController &organization;
        NoteListController &list;
        NoteController &notes;
        PresentationController &presentation;
        TaskRepository &tasks;
        AIService &ai;
        StorageService &storage;
    };
    explicit SidebarView(const Parts &parts, QWidget *parent = nullptr);
    ~SidebarView() override;

    QTreeView *tree() const { return m_tree; }
    QStandardItemModel *rows() const { return m_rows; }
    // The row of a scope; null when none shows it.
    QStandardItem *row(const NoteScope &scope) const;
    // The top-level row titled `title` (a fixed row or a section).
    QStandardItem *topRow(const QString &title) const;
    QMessageBox *emptyTrashConfirmation() const { return m_confirmEmptyTrash; }
    void confirmEmptyTrash();
    // The context menus of a shortcut (by its place among the shortcuts), a stack and a notebook row.
    QMenu *shortcutMenu(int row, QWidget *parent);
    QMenu *stackMenu(const Stack &stack, QWidget *parent);
    QMenu *notebookMenu(const Notebook &notebook, QWidget *parent);
    QMenu *tagMenu(const Tag &tag, QWidget *parent);
    QMenu *savedSearchMenu(const SavedSearch &search, QWidget *parent);
    // "Add to Shortcuts" or "Remove from Shortcuts" for `target`, added to `menu`.
    QAction *shortcutButton(const ShortcutTarget &target, QMenu *menu);
    // The open name sheet; null when none is.
    NameSheet *nameSheet() const { return m_naming; }
    SavedSearchSheet *savedSearchSheet() const { return m_editingSearch; }
    void editSearch(const SavedSearch &search);
    // The custom colour sheet for `tag`, replacing one that is open.
    void chooseCustomColor(const Tag &tag);
    TagColorSheet *tagColorSheet() const { return m_coloringTag; }

    // `id` first, then every tag below it, breadth first in the order of `tags`.
    static std::vector<QString> subtree(const std::vector<Tag> &tags, const QString &id);
    std::vector<QString> subtree(const QString &id) const;

    // The delete-tag confirmation; `notes` is the count of the tag's notes.
    static QString deleteTagTitle(const QString &name);
    static QString deleteTagMessage(std::int64_t notes);
    QMessageBox *tagDeletion() const { return m_deletingTag; }
    void confirmDeleteTag(const Tag &tag);
    // `defaultNotebook`: the loaded default notebook's name, or "the default notebook".
    QString defaultNotebookName() const;
    QMessageBox *notebookDeletion() const { return m_deletingNotebook; }
    void confirmDeleteNotebook(const NotebookDeletion &deletion);

    // The name sheets that create things; none is the top level.
    void askNewTag(const std::optional<QString> &parentID);
    void askNewStack(const std::optional<QString> &notebookID);

    TovraNotesAccountRow *accountRow() const { return m_account; }
    QToolButton *newMenuButton() const { return m_new; }
    // Null while the library doesn't sync with another place.
    SyncStatusButton *syncStatusButton() const { return m_syncStatus; }

protected:
    void changeEvent(QEvent *event) override;

signals:
    // Tasks or Calendar was clicked: the window of that identifier should show.
    void windowRequested(const QString &identifier);

private:
    void rebuild();
    static QString openingKey(const QModelIndex &index);
    void showCounts();
    void showScope();
    void activated(const QModelIndex &index);
    void selectionEdited();
    void contextMenu(const QPoint &at);
    QWidget *footer();
    void showSyncStatus();
    void showSettings();
    // Opens the name sheet, replacing one that is open; `commit` gets a trimmed, non-empty name.
    void askName(const QString &title, const QString &action, const QString &name,
                 std::function<void(const Parts &, const QString &)> commit);

    HeldParts<Parts> m_parts;
    QTreeView *m_tree = nullptr;
    QStandardItemModel *m_rows = nullptr;
    QSet<QString> m_collapsed;
    QPointer<QMessageBox> m_confirmEmptyTrash;
    QPointer<NameSheet> m_naming;
    QPointer<SavedSearchSheet> m_editingSearch;
    QPointer<QMessageBox> m_deletingTag;
    QPointer<TagColorSheet> m_coloringTag;
    QPointer<QMessageBox> m_deletingNotebook;
    TovraNotesAccountRow *m_account = nullptr;
    QToolButton *m_new = nullptr;
    QHBoxLayout *m_footerRow = nullptr;
    QPointer<SyncStatusButton> m_syncStatus;
    bool m_syncing = false;
    OutsideConnections m_outside;
};

} // namespace tovra
