// The sidebar column: the library's places as one tree (All Notes, Tasks, Calendar, the
// shortcuts, stacks with their notebooks, the tag tree with Untagged, saved searches, Trash)
// with their counts. Selecting a row sets the note list's scope; the scope's row shows
// selected. Tasks, Calendar and shortcut rows act when clicked and are never selected.
// Main thread only.
#pragma once

#include "TovraNotes/NameSheet.h"
#include "TovraCore/Entities.h"
#include "TovraStore/NoteStoreAPI.h"

#include <QtCore/QPointer>
#include <QtGui/QStandardItemModel>
#include <QtWidgets/QStyledItemDelegate>
#include <QtWidgets/QWidget>

#include <functional>
#include <optional>

class QMenu;
class QMessageBox;
class QTreeView;

namespace tovra {

class AppModel;


// A scope as the sidebar keeps it in a row: "<case>:<id>".
QString scopeKey(const NoteScope &scope);
std::optional<NoteScope> scopeFromKey(const QString &key);

class SidebarView : public QWidget {
    Q_OBJECT
public:
    enum Role { ScopeRole = Qt::UserRole + 1, CountRole, ActionRole, ShortcutRole };
    explicit SidebarView(AppModel &model, QWidget *parent = nullptr);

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
    // The open name sheet; null when none is.
    NameSheet *nameSheet() const { return m_naming; }

signals:
    // Tasks or Calendar was clicked: the window of that identifier should show.
    void windowRequested(const QString &identifier);

private:
    void rebuild();
    void showCounts();
    void showScope();
    void activated(const QModelIndex &index);
    void selectionEdited();
    void contextMenu(const QPoint &at);
    // Opens the name sheet, replacing one that is open; `commit` gets a trimmed, non-empty name.
    void askName(const QString &title, const QString &action, const QString &name,
                 std::function<void(AppModel &, const QString &)> commit);

    QPointer<AppModel> m_model;
    QTreeView *m_tree;
    QStandardItemModel *m_rows;
    QSet<QString> m_collapsedStacks;
    QPointer<QMessageBox> m_confirmEmptyTrash;
    QPointer<NameSheet> m_naming;
    bool m_syncing = false;
};

} // namespace tovra
