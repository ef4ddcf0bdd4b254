// What the note column shows while two or more notes are selected: how many, and the actions
// on all of them. In the Trash: "Restore" and "Delete Permanently…" (after a confirmation);
// elsewhere: "Move to Notebook", "Tags" (a toggle per tag and "New Tag…"), "Pin" or "Unpin", and
// "Move to Trash". Every action is one call of the note or organisation controller, which
// reports its own failure; titles and checks follow the rows' current state. Main thread only.
#pragma once

#include "TovraNotes/Views/Common/OutsideConnections.h"
#include <QtCore/QPointer>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtWidgets/QWidget>

#include <vector>

class QLabel;
class QMessageBox;
class QPushButton;
class QToolButton;

namespace tovra {

class NameSheet;
class NoteController;
class NoteListController;
class OrganizationController;
class SearchController;

class MultiSelectionView : public QWidget {
    Q_OBJECT
public:
    // The rows come from the list (the search's while it searches); none is owned.
    MultiSelectionView(NoteController &notes, OrganizationController &organization, NoteListController &list,
                       SearchController &search, QWidget *parent = nullptr);
    ~MultiSelectionView() override;

    // The selected notes in list order; the view acts on exactly these.
    const std::vector<QString> &ids() const { return m_ids; }
    void setIDs(std::vector<QString> ids);

    // True when every note is pinned (also with no notes): by its row, or for a listed note
    // whose row isn't loaded, by the store; a note the list doesn't hold counts as not pinned.
    bool allPinned() const;
    // True when there are notes and every one has a row carrying the tag.
    bool allCarry(const QString &tagID) const;

    QLabel *title() const { return m_title; }
    QToolButton *notebookButton() const { return m_notebooks; }
    QToolButton *tagsButton() const { return m_tags; }
    QPushButton *pinButton() const { return m_pin; }
    QPushButton *trashButton() const { return m_trash; }
    QPushButton *restoreButton() const { return m_restore; }
    QPushButton *deleteButton() const { return m_delete; }
    // The confirmation of permanent deletion while it is shown.
    QMessageBox *deleteConfirmation() const;
    // The "New Tag" sheet while it is shown.
    NameSheet *newTagSheet() const;

    // Draws the title, the buttons and the menus again from the list's rows.
    void refresh();
    void confirmDelete();
    void askNewTag();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void rebuildMenus();
    // Reads from the store whether the notes without a loaded row are pinned, then shows it.
    void readStoredPins();

    QPointer<NoteController> m_notes;
    QPointer<OrganizationController> m_organization;
    QPointer<NoteListController> m_list;
    std::vector<QString> m_ids;
    QSet<QString> m_idSet; // m_ids, looked up as each row changes
    // Of the notes without a loaded row, those the store last said are pinned.
    QSet<QString> m_storedPinned;

    QLabel *m_title;
    QWidget *m_trashRow;
    QWidget *m_actionRow;
    QPushButton *m_restore;
    QPushButton *m_delete;
    QToolButton *m_notebooks;
    QToolButton *m_tags;
    QPushButton *m_pin;
    QPushButton *m_trash;
    QPointer<QMessageBox> m_confirmDelete;
    QPointer<NameSheet> m_newTag;
    OutsideConnections m_outside;
};

} // namespace tovra
