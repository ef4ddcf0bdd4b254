/*
 * Keeps one set of note ids and draws a title, two button rows and two menus from it, while the
 * controllers do the work on the notes. setIDs() and the controllers' signals lead to refresh(),
 * which picks the row for the current scope and names the pin button. Pin state comes from loaded
 * rows first and otherwise from m_storedPinned, which readStoredPins() fills asynchronously, so
 * the button text can change once more after a refresh. Menus are rebuilt only while the view is
 * visible, when it shows, or just before one opens.
 */
#include "TovraNotes/Views/NotePane/MultiSelectionView.h"

#include "TovraFoundation/UserText.h"

#include "TovraNotes/Library/NoteController.h"
#include "TovraNotes/Library/NoteListController.h"
#include "TovraNotes/Library/OrganizationController.h"
#include "TovraNotes/Library/SearchController.h"
#include "TovraNotes/Views/Common/NameSheet.h"
#include "TovraNotes/Views/NotePane/PaneSymbols.h"
#include "TovraPlatform/Continuation.h"

#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>

namespace tovra {

namespace {

// InstantPopup makes the whole button open its menu, with no click action of its own. The menu
// starts empty and belongs to the button; rebuildMenus() fills it.
QToolButton *selectionMenuButton(const QString &name, const QString &title, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(name);
    button->setText(title);
    button->setPopupMode(QToolButton::InstantPopup);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    button->setMenu(new QMenu(button));
    return button;
}

QPushButton *selectionButton(const QString &name, const QString &title, QWidget *parent)
{
    auto *button = new QPushButton(title, parent);
    button->setObjectName(name);
    button->setAutoDefault(false);
    return button;
}

} // namespace

MultiSelectionView::MultiSelectionView(NoteController &notes, OrganizationController &organization,
                                       NoteListController &list, SearchController &search, QWidget *parent)
    : QWidget(parent), m_notes(&notes), m_organization(&organization), m_list(&list)
{
    setObjectName(QStringLiteral("multipleSelection"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(30, 30, 30, 30);
    column->setSpacing(14);
    column->addStretch();

    auto *symbol = new QLabel(this);
    symbol->setObjectName(QStringLiteral("symbol"));
    // Secondary by its role, so that it takes the colour of whichever scheme shows.
    symbol->setForegroundRole(QPalette::PlaceholderText);
    showSymbol(symbol, QStringLiteral("doc.on.doc"), 52);
    column->addWidget(symbol, 0, Qt::AlignHCenter);

    m_title = new QLabel(this);
    m_title->setObjectName(QStringLiteral("title"));
    QFont heading = m_title->font();
    heading.setPointSizeF(heading.pointSizeF() * 1.55);
    heading.setWeight(QFont::DemiBold);
    m_title->setFont(heading);
    column->addWidget(m_title, 0, Qt::AlignHCenter);

    m_trashRow = new QWidget(this);
    auto *trashRow = new QHBoxLayout(m_trashRow);
    trashRow->setContentsMargins(0, 0, 0, 0);
    m_restore = selectionButton(QStringLiteral("restore"), QStringLiteral("Restore"), m_trashRow);
    m_delete = selectionButton(QStringLiteral("deletePermanently"), QStringLiteral("Delete Permanently\u2026"), m_trashRow);
    trashRow->addWidget(m_restore);
    trashRow->addWidget(m_delete);
    column->addWidget(m_trashRow, 0, Qt::AlignHCenter);

    m_actionRow = new QWidget(this);
    auto *actionRow = new QHBoxLayout(m_actionRow);
    actionRow->setContentsMargins(0, 0, 0, 0);
    actionRow->setSpacing(10);
    // Holds the row at its size hint, so it resizes with its contents when the pin button changes
    // between "Pin" and "Unpin".
    actionRow->setSizeConstraint(QLayout::SetFixedSize);
    m_notebooks = selectionMenuButton(QStringLiteral("moveToNotebook"), QStringLiteral("Move to Notebook"), m_actionRow);
    m_tags = selectionMenuButton(QStringLiteral("tags"), QStringLiteral("Tags"), m_actionRow);
    m_pin = selectionButton(QStringLiteral("pin"), QStringLiteral("Pin"), m_actionRow);
    m_trash = selectionButton(QStringLiteral("moveToTrash"), QStringLiteral("Move to Trash"), m_actionRow);
    for (QWidget *control : std::initializer_list<QWidget *>{m_notebooks, m_tags, m_pin, m_trash})
        actionRow->addWidget(control);
    column->addWidget(m_actionRow, 0, Qt::AlignHCenter);
    column->addStretch();

    // Every action takes the notes shown when it is chosen.
    connect(m_restore, &QPushButton::clicked, this, [this] {
        if (m_notes)
            m_notes->restoreNotes(m_ids);
    });
    connect(m_delete, &QPushButton::clicked, this, &MultiSelectionView::confirmDelete);
    // The new state is worked out at the click: with two of three notes pinned, allPinned() is
    // false and all three are pinned; a second click then unpins all three.
    connect(m_pin, &QPushButton::clicked, this, [this] {
        if (!m_notes)
            return;
        // Notes without a loaded row change only in the store: they are read again after.
        whenFinished(this, m_notes->setPinned(m_ids, !allPinned()), [this](QFuture<void>) {
            // The store may answer later than this turn. refresh() draws what is known now, and
            // the answer sets the button text again itself.
            readStoredPins();
            refresh();
        });
    });
    connect(m_trash, &QPushButton::clicked, this, [this] {
        if (m_notes)
            m_notes->trashNotes(m_ids);
    });

    // aboutToShow comes before the menu is visible, so the visibility check in rebuildMenus()
    // doesn't stop this rebuild.
    connect(m_notebooks->menu(), &QMenu::aboutToShow, this, &MultiSelectionView::rebuildMenus);
    connect(m_tags->menu(), &QMenu::aboutToShow, this, &MultiSelectionView::rebuildMenus);
    // Rows loaded or let go change which notes the store is asked about.
    for (auto rowsChanged : {&NoteListController::itemsChanged, &NoteListController::windowMoved})
        m_outside += connect(&list, rowsChanged, this, [this] {
            readStoredPins();
            refresh();
        });
    // The scope decides whether the Trash row or the ordinary row of buttons shows.
    m_outside += connect(&list, &NoteListController::scopeChanged, this, &MultiSelectionView::refresh);
    m_outside += connect(&search, &SearchController::searchItemsChanged, this, &MultiSelectionView::refresh);
    m_outside += connect(&organization, &OrganizationController::notebooksChanged, this, &MultiSelectionView::refresh);
    m_outside += connect(&organization, &OrganizationController::tagsChanged, this, &MultiSelectionView::refresh);
    // The signal carries whichever row changed; the set lookup drops those outside the selection
    // without walking m_ids.
    m_outside += connect(&NoteItem::changes(), &NoteItemChanges::changed, this, [this](NoteItem *row) {
        if (m_idSet.contains(row->id()))
            refresh();
    });
    // Gives the title, rows and pin button a first state with no ids yet: "0 Notes Selected", and
    // "Unpin", since allPinned() holds for an empty selection. The menus wait for showEvent().
    refresh();
}

// The box deletes itself after closing, and the QPointer then reads as null.
QMessageBox *MultiSelectionView::deleteConfirmation() const { return m_confirmDelete; }

NameSheet *MultiSelectionView::newTagSheet() const { return m_newTag; }

void MultiSelectionView::setIDs(std::vector<QString> ids)
{
    // The order counts too: the same notes in another order are taken as a new selection. An
    // identical one costs neither a store read nor a redraw.
    if (ids == m_ids)
        return;
    m_ids = std::move(ids);
    // Built from m_ids, as `ids` has just been moved from. The two must change together, or row
    // changes would be matched against an old selection.
    m_idSet = QSet<QString>(m_ids.begin(), m_ids.end());
    readStoredPins();
    refresh();
}

// A loaded row outranks the store, so an old entry in m_storedPinned does no harm once the row is
// there. With A loaded and pinned and B not loaded, the result is true only if m_storedPinned
// holds B.
bool MultiSelectionView::allPinned() const
{
    NoteListController *list = m_list.data();
    return std::all_of(m_ids.begin(), m_ids.end(), [this, list](const QString &id) {
        const NoteItemPtr row = list ? list->item(id) : nullptr;
        return row ? row->isPinned() : m_storedPinned.contains(id);
    });
}

void MultiSelectionView::readStoredPins()
{
    NoteListController *list = m_list.data();
    if (!list)
        return;
    // The list holds every selected note (the selection names only those), loaded or not.
    std::vector<QString> unloaded;
    for (const QString &id : m_ids)
        if (!list->item(id))
            unloaded.push_back(id);
    // Until the store answers, what it said last stands.
    if (unloaded.empty()) {
        // Every selected note has a row, so allPinned() no longer needs the store's word. The
        // button isn't redrawn here; the callers follow with refresh().
        m_storedPinned.clear();
        return;
    }
    whenFinished(this, list->storedSummaries(unloaded), [this, unloaded](QFuture<std::vector<NoteSummary>> done) {
        // The store answers in the order it was asked: only the notes asked about change; a gone or unread one counts as not pinned.
        for (const QString &id : unloaded)
            m_storedPinned.remove(id);
        // If the read failed, resultOf() throws and the notes asked about stay out of
        // m_storedPinned, so the button offers "Pin".
        try {
            for (const NoteSummary &summary : resultOf(done))
                if (summary.isPinned && !summary.deletedAt)
                    m_storedPinned.insert(summary.id);
        } catch (const std::exception &) {
        }
        // Only the button depends on this answer, so the title and menus are left alone.
        m_pin->setText(allPinned() ? QStringLiteral("Unpin") : QStringLiteral("Pin"));
    });
}

// Unlike allPinned(), this has no store to fall back on: one selected note without a loaded row
// leaves the tag unchecked. The empty test is needed because all_of is true over nothing.
bool MultiSelectionView::allCarry(const QString &tagID) const
{
    NoteListController *list = m_list.data();
    return !m_ids.empty() && std::all_of(m_ids.begin(), m_ids.end(), [list, &tagID](const QString &id) {
        const NoteItemPtr row = list ? list->item(id) : nullptr;
        return row && std::find(row->tagIDs().begin(), row->tagIDs().end(), tagID) != row->tagIDs().end();
    });
}

void MultiSelectionView::refresh()
{
    // Either controller may be gone before the view; what was drawn last then stays.
    if (!m_list || !m_organization)
        return;
    m_title->setText(m_ids.size() == 1 ? QStringLiteral("1 Note Selected")
                                       : QStringLiteral("%1 Notes Selected").arg(m_ids.size()));
    const bool trash = m_list->scope().scopeCase == NoteScope::Case::trash;
    m_trashRow->setVisible(trash);
    m_actionRow->setVisible(!trash);
    m_pin->setText(allPinned() ? QStringLiteral("Unpin") : QStringLiteral("Pin"));
    // Hidden behind a single note, the view follows every search and page: its menus are
    // made when it shows (and again when one opens), not at each of those.
    if (isVisible())
        rebuildMenus();
}

void MultiSelectionView::showEvent(QShowEvent *event)
{
    // refresh() skips the menus while the view is hidden, so they may be out of date by now.
    rebuildMenus();
    QWidget::showEvent(event);
}

void MultiSelectionView::rebuildMenus()
{
    OrganizationController *organization = m_organization.data();
    // An open menu keeps its entries; it is rebuilt when it opens next.
    if (!organization || m_notebooks->menu()->isVisible() || m_tags->menu()->isVisible())
        return;
    QMenu *notebooks = m_notebooks->menu();
    // Also deletes the menu's own actions, and with them their connections.
    notebooks->clear();
    for (const Notebook &notebook : organization->notebooks()) {
        // Queued, so the move runs after the action has finished emitting: a change signal it
        // causes can lead back here and clear this menu. The id is copied because `notebook` lives
        // only for this pass of the loop, whereas m_ids is read when the move runs.
        connect(notebooks->addAction(asMenuText(notebook.name)), &QAction::triggered, this, [this, id = notebook.id] {
            if (m_notes)
                m_notes->moveNotes(m_ids, id);
        }, Qt::QueuedConnection);
    }
    QMenu *tags = m_tags->menu();
    tags->clear();
    for (const Tag &tag : organization->tags()) {
        QAction *toggle = tags->addAction(asMenuText(tag.name));
        toggle->setCheckable(true);
        // A tag carried by two of three selected notes shows unchecked; there is no mixed state.
        toggle->setChecked(allCarry(tag.id));
        // Whatever the check says, the controller decides by the rows: off for all, else on for all.
        connect(toggle, &QAction::triggered, this, [this, id = tag.id] {
            if (m_organization)
                m_organization->toggleTag(id, m_ids);
        }, Qt::QueuedConnection);
    }
    if (!organization->tags().empty())
        tags->addSeparator();
    connect(tags->addAction(QStringLiteral("New Tag\u2026")), &QAction::triggered, this, &MultiSelectionView::askNewTag,
            Qt::QueuedConnection);
}

void MultiSelectionView::confirmDelete()
{
    // A box still open from an earlier request was made for the selection of that time, so it is
    // dismissed before a new one replaces it.
    if (m_confirmDelete)
        m_confirmDelete->reject();
    const QString heading = QStringLiteral("Delete %1 notes permanently?").arg(m_ids.size());
    m_confirmDelete = new QMessageBox(QMessageBox::Warning, heading, heading, QMessageBox::Cancel, window());
    m_confirmDelete->setObjectName(QStringLiteral("deleteConfirmation"));
    m_confirmDelete->setInformativeText(QStringLiteral("This can't be undone."));
    QPushButton *confirm = m_confirmDelete->addButton(QStringLiteral("Delete Permanently"), QMessageBox::DestructiveRole);
    confirm->setObjectName(QStringLiteral("deletePermanently"));
    // What can't be undone takes a click of its own: Return cancels.
    m_confirmDelete->setDefaultButton(QMessageBox::Cancel);
    m_confirmDelete->setAttribute(Qt::WA_DeleteOnClose);
    m_confirmDelete->setWindowModality(Qt::WindowModal);
    QPointer<NoteController> notes = m_notes;
    // The ids are copied when the box opens, so what is deleted matches the number in the heading
    // even if the selection moves meanwhile. With the view as context, the click does nothing once
    // the view is gone, though the box belongs to the window.
    connect(confirm, &QPushButton::clicked, this, [notes, ids = m_ids] {
        if (notes)
            notes->deletePermanently(ids);
    });
    // Returns at once instead of running an event loop here; the answer arrives through the click
    // above.
    m_confirmDelete->open();
}

void MultiSelectionView::askNewTag()
{
    if (m_newTag)
        m_newTag->reject();
    QPointer<OrganizationController> organization = m_organization;
    // The callback holds copied ids and a weak controller pointer, not the view: the tag goes to
    // the notes selected when the sheet opened, and a controller that has gone is skipped.
    m_newTag = new NameSheet(QStringLiteral("New Tag"), QStringLiteral("Add"), QString(),
                             [organization, ids = m_ids](const QString &name) {
                                 if (organization)
                                     organization->addTag(name, ids);
                             },
                             window());
    m_newTag->setObjectName(QStringLiteral("newTagSheet"));
    m_newTag->setAttribute(Qt::WA_DeleteOnClose);
    m_newTag->open();
}

// Cut before the members are destroyed. QObject drops its connections only in its own destructor,
// which runs later, and a signal in between would reach refresh() with m_ids already gone.
MultiSelectionView::~MultiSelectionView() { m_outside.cut(); }

} // namespace tovra
