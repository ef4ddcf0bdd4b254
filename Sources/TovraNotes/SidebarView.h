// The sidebar column: the library's places as one tree (All Notes, Tasks, Calendar, the
// shortcuts, stacks with their notebooks, the tag tree with Untagged, saved searches, Trash)
// with their counts. Selecting a row sets the note list's scope; the scope's row shows
// selected. Tasks, Calendar and shortcut rows act when clicked and are never selected.
// Main thread only.
#pragma once

#include "TovraCore/Entities.h"
#include "TovraStore/NoteStoreAPI.h"

#include <QtCore/QPointer>
#include <QtGui/QStandardItemModel>
#include <QtWidgets/QStyledItemDelegate>
#include <QtWidgets/QWidget>

#include <optional>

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

    QPointer<AppModel> m_model;
    QTreeView *m_tree;
    QStandardItemModel *m_rows;
    QSet<QString> m_collapsedStacks;
    QPointer<QMessageBox> m_confirmEmptyTrash;
    bool m_syncing = false;
};

} // namespace tovra
