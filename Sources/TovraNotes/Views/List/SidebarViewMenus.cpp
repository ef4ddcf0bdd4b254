// The sidebar's tag and saved search menus, its confirmations and sheets, and its footer.
#include "TovraNotes/Views/List/SidebarView.h"

#include "TovraNotes/Views/Account/AccountRow.h"
#include "TovraNotes/Library/NoteController.h"
#include "TovraNotes/Library/NoteListController.h"
#include "TovraNotes/Library/OrganizationController.h"
#include "TovraNotes/Library/PresentationController.h"
#include "TovraNotes/Services/LibraryServices.h"
#include "TovraNotes/Services/StorageService.h"
#include "TovraNotes/Tasks/TaskRepository.h"
#include "TovraNotes/Views/Common/AlertText.h"
#include "TovraFoundation/UserText.h"
#include "TovraNotes/Views/List/SavedSearchSheet.h"
#include "TovraNotes/Views/Storage/SyncStatusButton.h"
#include "TovraNotes/Views/List/TagColorViews.h"
#include "TovraNotes/Views/WindowUndo.h"

#include <QtGui/QAction>
#include <QtGui/QUndoStack>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QVBoxLayout>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>

namespace tovra {

// The wording is settled when the menu is built, while the click toggles whatever state `target`
// has by then. Build the menu anew for each showing, as a kept one can carry the wrong label. With
// the parts gone the action still appears, as "Add to Shortcuts", and does nothing.
QAction *SidebarView::shortcutButton(const ShortcutTarget &target, QMenu *menu)
{
    const bool isShortcut = m_parts && m_parts->organization.isShortcut(target);
    // A copy for the lambda, tested again on click: the parts are held weakly and may be gone by
    // the time the user picks the action.
    HeldParts<Parts> held = m_parts;
    return menu->addAction(isShortcut ? QStringLiteral("Remove from Shortcuts") : QStringLiteral("Add to Shortcuts"), this,
                           [held, target] {
                               if (held)
                                   held->organization.toggleShortcut(target);
                           });
}

// `found` is both the result and the queue: `cursor` walks it while children are appended behind.
// With B and C inside A, and D inside B, asking for A gives A, B, C, D. An `id` that no tag has as
// parent gives just itself, whether or not it exists.
std::vector<QString> SidebarView::subtree(const std::vector<Tag> &tags, const QString &id)
{
    std::vector<QString> found{id};
    // The store refuses parent cycles; the cap only keeps a broken library from looping.
    for (std::size_t cursor = 0; cursor < found.size() && found.size() <= tags.size() + 1; ++cursor) {
        // `found` can reallocate during this loop, so the parent is read by index each time; a
        // reference kept across `push_back` would dangle. A top-level tag has no `parentID`, which
        // never equals an ID.
        for (const Tag &tag : tags)
            if (tag.parentID == found[cursor])
                found.push_back(tag.id);
    }
    return found;
}

std::vector<QString> SidebarView::subtree(const QString &id) const
{
    // Without the parts the answer is still `id` itself, so callers never get an empty list.
    return m_parts ? subtree(m_parts->organization.tags(), id) : std::vector<QString>{id};
}

// The actions work on the tag as it was when the menu was built, through copies of it or its ID,
// so they don't depend on the caller's reference. With the parts gone the result is an empty menu,
// not null.
QMenu *SidebarView::tagMenu(const Tag &tag, QWidget *parent)
{
    auto *menu = new QMenu(parent);
    if (!m_parts)
        return menu;
    HeldParts<Parts> held = m_parts;
    OrganizationController &organization = m_parts->organization;
    // No `held` is needed here: `askName` hands the parts to the commit function along with the
    // name.
    menu->addAction(QStringLiteral("Rename\u2026"), this, [this, tag] {
        askName(QStringLiteral("Rename Tag"), QStringLiteral("Rename"), tag.name,
                [id = tag.id](const Parts &m, const QString &name) { m.organization.renameTag(id, name); });
    });
    menu->addAction(QStringLiteral("New Tag Inside\u2026"), this, [this, id = tag.id] { askNewTag(id); });
    QMenu *colors = tagColorMenu(
        tag,
        [held, id = tag.id](const std::optional<QString> &color) {
            if (held)
                held->organization.setTagColor(id, color);
        },
        [this, tag] { chooseCustomColor(tag); }, menu);
    menu->addMenu(colors);

    QMenu *moves = menu->addMenu(QStringLiteral("Move To"));
    QAction *top = moves->addAction(QStringLiteral("Top Level"), this, [held, id = tag.id] {
        if (held)
            held->organization.moveTag(id, std::nullopt);
    });
    // A tag without a parent is already at the top level, so there is nothing to move.
    top->setEnabled(tag.parentID.has_value());
    moves->addSeparator();
    // The tag and everything below it are left out as destinations, since moving it there would
    // close a parent cycle. With Acme inside Clients inside Work, the menu for Clients leaves out
    // Clients and Acme and lists Work, greyed as its present parent.
    const std::vector<QString> inside = subtree(organization.tags(), tag.id);
    for (const Tag &destination : organization.tags()) {
        if (std::find(inside.begin(), inside.end(), destination.id) != inside.end())
            continue;
        QAction *item = moves->addAction(asMenuText(destination.name), this, [held, id = tag.id, under = destination.id] {
            if (held)
                held->organization.moveTag(id, under);
        });
        // The present parent stays in the list but can't be chosen. For a top-level tag the
        // comparison is unequal throughout, so every destination is enabled.
        item->setEnabled(tag.parentID != destination.id);
    }

    // Read once for the label; the action itself toggles the filter.
    const auto &filtered = m_parts->list.filters().tagIDs;
    const bool filtering = std::find(filtered.begin(), filtered.end(), tag.id) != filtered.end();
    menu->addAction(filtering ? QStringLiteral("Stop Filtering by Tag") : QStringLiteral("Filter List by Tag"), this,
                    [held, id = tag.id] {
                        if (held)
                            held->list.toggleTagFilter(id);
                    });
    shortcutButton(ShortcutTarget::tag(tag.id), menu);
    menu->addSeparator();
    menu->addAction(QStringLiteral("Delete Tag\u2026"), this, [this, tag] { confirmDeleteTag(tag); });
    return menu;
}

QMenu *SidebarView::savedSearchMenu(const SavedSearch &search, QWidget *parent)
{
    auto *menu = new QMenu(parent);
    if (!m_parts)
        return menu;
    HeldParts<Parts> held = m_parts;
    menu->addAction(QStringLiteral("Edit Search\u2026"), this, [this, search] { editSearch(search); });
    shortcutButton(ShortcutTarget::savedSearch(search.id), menu);
    menu->addSeparator();
    // Looked up while the menu is built and kept in a QPointer, so if the stack is destroyed
    // before the click, a null pointer is passed on instead of a dangling one. Unlike deleting a
    // tag, this asks for no confirmation.
    QPointer<QUndoStack> undo = windowUndoStack(this);
    menu->addAction(QStringLiteral("Delete Saved Search"), this, [held, undo, id = search.id] {
        if (held)
            held->organization.deleteSavedSearch(id, undo);
    });
    return menu;
}

// At most one edit sheet is open: an earlier one is rejected before its replacement is made.
// `open()` returns at once, so the new name and query arrive later through the callback, which is
// bound to this search's ID and not to the selected row.
void SidebarView::editSearch(const SavedSearch &search)
{
    if (m_editingSearch)
        m_editingSearch->reject();
    HeldParts<Parts> held = m_parts;
    m_editingSearch = new SavedSearchSheet(
        search,
        [held, id = search.id](const QString &name, const QString &query) {
            if (held)
                held->organization.updateSavedSearch(id, name, query);
        },
        window());
    // The sheet deletes itself on closing and the QPointer member then turns null, which is what
    // the check for an open sheet relies on.
    m_editingSearch->setAttribute(Qt::WA_DeleteOnClose);
    m_editingSearch->open();
}

QString SidebarView::deleteTagTitle(const QString &name)
{
    return QStringLiteral("Delete the tag \u201c") + name + QStringLiteral("\u201d?");
}

// The count is left out when it is zero: 1 adds " (1 note)", 3 adds " (3 notes)", and 0 goes
// straight on to the full stop.
QString SidebarView::deleteTagMessage(std::int64_t notes)
{
    QString message = QStringLiteral("Notes keep their content; the tag is removed from them");
    if (notes > 0)
        message += QStringLiteral(" (") + QString::number(notes) + (notes == 1 ? QStringLiteral(" note)") : QStringLiteral(" notes)"));
    return message + QStringLiteral(". Tags inside it move up a level.");
}

void SidebarView::confirmDeleteTag(const Tag &tag)
{
    if (!m_parts)
        return;
    if (m_deletingTag)
        m_deletingTag->reject();
    // A tag without an entry counts as 0 notes. The number is taken once, so an open box doesn't
    // follow later changes.
    const auto &perTag = m_parts->list.counts().perTag;
    const auto count = perTag.find(tag.id);
    m_deletingTag = new QMessageBox(QMessageBox::Warning, QStringLiteral("TovraNotes"), deleteTagTitle(tag.name),
                                    QMessageBox::Cancel, window());
    m_deletingTag->setObjectName(QStringLiteral("deleteTagConfirmation"));
    m_deletingTag->setInformativeText(deleteTagMessage(count == perTag.end() ? 0 : count->second));
    showTextsAsTyped(m_deletingTag);
    QPushButton *remove = m_deletingTag->addButton(QStringLiteral("Delete Tag"), QMessageBox::DestructiveRole);
    remove->setObjectName(QStringLiteral("deleteTag"));
    m_deletingTag->setAttribute(Qt::WA_DeleteOnClose);
    m_deletingTag->setWindowModality(Qt::WindowModal);
    HeldParts<Parts> held = m_parts;
    // Deletion hangs on this button's own click, not on the box's closing, so Cancel, Escape and
    // the `reject()` of a replaced box leave the tag alone.
    connect(remove, &QPushButton::clicked, this, [held, id = tag.id] {
        if (held)
            held->organization.deleteTag(id);
    });
    m_deletingTag->open();
}

// The first notebook marked as default wins; the fixed wording serves when the parts are gone or
// no loaded notebook is marked.
QString SidebarView::defaultNotebookName() const
{
    if (m_parts)
        for (const Notebook &notebook : m_parts->organization.notebooks())
            if (notebook.isDefault)
                return notebook.name;
    return QStringLiteral("the default notebook");
}

// The title, message and button text all come from `deletion`, and the same value is copied into
// the click handler, so what is carried out is what the box described.
void SidebarView::confirmDeleteNotebook(const NotebookDeletion &deletion)
{
    if (!m_parts)
        return;
    if (m_deletingNotebook)
        m_deletingNotebook->reject();
    m_deletingNotebook = new QMessageBox(QMessageBox::Warning, QStringLiteral("TovraNotes"), deletion.title(),
                                         QMessageBox::Cancel, window());
    m_deletingNotebook->setObjectName(QStringLiteral("deleteNotebookConfirmation"));
    m_deletingNotebook->setInformativeText(deletion.message(defaultNotebookName()));
    showTextsAsTyped(m_deletingNotebook);
    QPushButton *remove = m_deletingNotebook->addButton(deletion.button(), QMessageBox::DestructiveRole);
    remove->setObjectName(QStringLiteral("deleteNotebook"));
    m_deletingNotebook->setAttribute(Qt::WA_DeleteOnClose);
    m_deletingNotebook->setWindowModality(Qt::WindowModal);
    HeldParts<Parts> held = m_parts;
    connect(remove, &QPushButton::clicked, this, [held, deletion] {
        if (held)
            held->organization.deleteNotebook(deletion);
    });
    m_deletingNotebook->open();
}

// The parent is looked up for the title alone; the new tag is created under `parentID` as it was
// given.
void SidebarView::askNewTag(const std::optional<QString> &parentID)
{
    QString title = QStringLiteral("New Tag");
    if (parentID) {
        const auto parent = m_parts ? m_parts->organization.tag(*parentID) : std::nullopt;
        title = QStringLiteral("New Tag in \u201c") + (parent ? parent->name : QString()) + QStringLiteral("\u201d");
    }
    askName(title, QStringLiteral("Create"), QString(),
            [parentID](const Parts &m, const QString &name) { m.organization.createTag(name, parentID); });
}

void SidebarView::askNewStack(const std::optional<QString> &notebookID)
{
    askName(QStringLiteral("New Stack"), QStringLiteral("Create"), QString(),
            [notebookID](const Parts &m, const QString &name) { m.organization.createStack(name, notebookID); });
}

void SidebarView::chooseCustomColor(const Tag &tag)
{
    if (m_coloringTag)
        m_coloringTag->reject();
    HeldParts<Parts> held = m_parts;
    m_coloringTag = new TagColorSheet(
        tag,
        [held, id = tag.id](const std::optional<QString> &color) {
            if (held)
                held->organization.setTagColor(id, color);
        },
        window());
    m_coloringTag->setAttribute(Qt::WA_DeleteOnClose);
    m_coloringTag->open();
}

// Call this while the parts are alive, since the storage service is used below without a test.
QWidget *SidebarView::footer()
{
    auto *box = new QWidget(this);
    box->setObjectName(QStringLiteral("sidebarFooter"));
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(12, 8, 12, 8);
    column->setSpacing(8);
    // Signed out until the application gives the account's profile.
    m_account = new TovraNotesAccountRow(std::nullopt, box);
    connect(m_account, &QAbstractButton::clicked, this, &SidebarView::showSettings);
    column->addWidget(m_account);

    auto *row = new QHBoxLayout;
    row->setSpacing(10);
    auto *settings = new QToolButton(box);
    settings->setObjectName(QStringLiteral("settingsButton"));
    settings->setAutoRaise(true);
    settings->setIcon(QIcon::fromTheme(QStringLiteral("preferences-system")));
    // `fromTheme` gives a null icon where the theme lacks that name, so a gear character stands in
    // and the button is never blank.
    if (settings->icon().isNull())
        settings->setText(QStringLiteral("\u2699"));
    settings->setToolTip(QStringLiteral("Settings (Ctrl+,)"));
    settings->setAccessibleName(QStringLiteral("Settings"));
    connect(settings, &QToolButton::clicked, this, &SidebarView::showSettings);
    row->addWidget(settings);

    m_new = new QToolButton(box);
    m_new->setObjectName(QStringLiteral("newMenuButton"));
    m_new->setAutoRaise(true);
    m_new->setText(QStringLiteral("New"));
    m_new->setIcon(sidebarrows::symbolIcon(QStringLiteral("plus"), palette().color(QPalette::ButtonText)));
    m_new->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_new->setToolTip(QStringLiteral("New notebook, stack or tag"));
    m_new->setPopupMode(QToolButton::InstantPopup);
    m_new->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // `setMenu` doesn't take ownership, so the menu is made a child of the button to be deleted
    // with it.
    auto *items = new QMenu(m_new);
    HeldParts<Parts> held = m_parts;
    // This just sets a flag on the presentation controller; the other two items open the name
    // sheet from here.
    items->addAction(QStringLiteral("New Notebook"), this, [held] {
        if (held)
            held->presentation.setCreatingNotebook(true);
    });
    items->addAction(QStringLiteral("New Stack\u2026"), this, [this] { askNewStack(std::nullopt); });
    items->addAction(QStringLiteral("New Tag\u2026"), this, [this] { askNewTag(std::nullopt); });
    m_new->setMenu(items);
    row->addWidget(m_new);
    row->addStretch();
    // Must be set, and the row added to the column, before `showSyncStatus` runs: it takes the new
    // button's parent from this layout, which has none until then.
    m_footerRow = row;
    column->addLayout(row);
    m_outside += connect(&m_parts->storage, &SyncService::isSyncingChanged, this, &SidebarView::showSyncStatus);
    // The signal reports later changes; this call covers a library that is already syncing.
    showSyncStatus();
    return box;
}

// Compares the wanted state with whether the button exists, so repeated signals change nothing: a
// second call while syncing finds the button and returns.
void SidebarView::showSyncStatus()
{
    const bool shown = m_parts && m_parts->storage.isSyncing();
    if (shown == bool(m_syncStatus))
        return;
    if (!shown) {
        // Deleting at once clears the QPointer right away, so the next call sees that there is no
        // button; a deferred delete would leave it set for a while.
        delete m_syncStatus;
        return;
    }
    m_syncStatus = new SyncStatusButton(m_parts->storage, &m_parts->notes, m_footerRow->parentWidget());
    // Added after the row's stretch, so it sits at the far end of the footer.
    m_footerRow->addWidget(m_syncStatus);
}

// Shared by the account row and the Settings button. The signal goes out in any case; the action
// is triggered only if the window has one named "settings".
void SidebarView::showSettings()
{
    emit windowRequested(QStringLiteral("settings"));
    // The menu bar's own Settings command opens or raises the window.
    if (auto *show = window()->findChild<QAction *>(QStringLiteral("settings")))
        show->trigger();
}

} // namespace tovra
