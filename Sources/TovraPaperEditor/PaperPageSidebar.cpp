/*
 * Shows the editor's pages as list rows and turns each gesture on a row into an editor command.
 * Data runs one way: a click, key, drop or menu entry calls the editor, the editor's signals
 * trigger a rebuild, and the rows are made afresh from what the editor then lists. Thumbnails are
 * looked up first in a local map, then in the session's memory cache, and otherwise rendered in
 * the background and matched back to rows by key. A parallel set of accessible elements mirrors
 * the rows and is remade when the list's generation or count changes. An item without a page ID is
 * the add tile, a convention that the handlers here share.
 */
#include "TovraPaperEditor/PaperPageSidebar.h"

#include "TovraPaperEditor/PaperAccessibility.h"
#include "TovraPaperEditor/PaperEditor.h"
#include "TovraPaperEditor/PaperMenus.h"
#include "TovraPaperEditor/PaperPageRowDelegate.h"
#include "TovraPaperEngine/PaperPageLayer.h"
#include "TovraPaperEngine/PaperRenderer.h"
#include "TovraPaperEngine/PaperThumbnails.h"
#include "TovraPlatform/Continuation.h"

#include <QtCore/QPointer>
#include <QtCore/QPromise>
#include <QtGui/QAccessible>
#include <QtGui/QDropEvent>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QAccessibleWidget>
#include <QtWidgets/QButtonGroup>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QInputDialog>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

namespace tovra {

namespace {

using RowRoles = PaperPageRowDelegate;

// The list hands drops to the sidebar, which moves the page in the document; the rows follow
// from the document's change, never from the list's own move.
class PaperPageListWidget : public QListWidget {
public:
    // Receives the dragged row and a position between rows: 0 is before the first row, count() is
    // after the last one. The position is counted with the dragged row still in place.
    std::function<void(int, int)> onDrop;
    std::function<void(const QString &)> onBookmark;
    // A row chosen: clicked, pressed by assistive technologies, or Return on it.
    std::function<void(QListWidgetItem *)> onChoose;
    // The keys moved the highlight onto another row.
    std::function<void(QListWidgetItem *)> onKeyMove;
    // Raised by every rebuild of the rows.
    int generation = 0;
    using QListWidget::QListWidget;

protected:
    // Return and Enter are taken here and not passed to the base class, so the row is chosen once
    // through onChoose. Other keys go to QListWidget first, and the highlight is compared before
    // and after.
    void keyPressEvent(QKeyEvent *event) override
    {
        if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && currentItem()) {
            if (onChoose)
                onChoose(currentItem());
            event->accept();
            return;
        }
        // Comparing items around the base call reports moves made by the keys alone. A row made
        // current by code, as showCurrent() does, does not come through here, so it cannot send
        // the editor back to a page.
        QListWidgetItem *before = currentItem();
        QListWidget::keyPressEvent(event);
        if (currentItem() && currentItem() != before && onKeyMove)
            onKeyMove(currentItem());
    }

    void dropEvent(QDropEvent *event) override
    {
        // The source is the current row, read before the handler runs, because the handler can
        // change the document and so replace the rows.
        const int from = currentRow();
        const QModelIndex at = indexAt(event->position().toPoint());
        // A drop below the last row hits no item, so the position starts at the end of the list.
        int to = count();
        if (at.isValid()) {
            to = at.row();
            const QRect rect = visualRect(at);
            // The lower half of a row means the gap after it. For row 2 with its top at 100 and a
            // height of 50, the centre is at 124, so a drop at 140 gives position 3 and one at 110
            // gives position 2.
            if (event->position().y() > rect.center().y())
                ++to;
        }
        // A drag that ends as a move makes the view remove the source row itself. Reporting
        // IgnoreAction prevents that, while accept() still marks the event as handled.
        event->setDropAction(Qt::IgnoreAction);
        event->accept();
        if (onDrop && from >= 0)
            onDrop(from, to);
    }
};

// One row of the page list as assistive technologies see it: its spoken label, pressed it goes to
// its page (or adds one, for the add tile), and a page row offers "Bookmark".
class PageRowAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    // Copies the ID and label but refers to its row by number, so an element describes the rows of
    // one generation. PageListAccessible replaces it once they are rebuilt.
    PageRowAccessible(PaperPageListWidget *list, int row, QString pageID, QString label)
        : m_list(list), m_row(row), m_pageID(std::move(pageID)), m_label(std::move(label))
    {
    }
    // The list pointer clears itself when the widget is destroyed, and the row may be past the end
    // after a rebuild. Methods that look up the item check this first, since item() returns null
    // for a row out of range.
    bool isValid() const override { return m_list && m_row < m_list->count(); }
    QObject *object() const override { return nullptr; }
    QWindow *window() const override { return parent() ? parent()->window() : nullptr; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    QAccessibleInterface *parent() const override
    {
        return m_list ? QAccessible::queryAccessibleInterface(m_list.data()) : nullptr;
    }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QString text(QAccessible::Text t) const override { return t == QAccessible::Name ? m_label : QString(); }
    void setText(QAccessible::Text, const QString &) override {}
    QRect rect() const override
    {
        if (!isValid())
            return {};
        // visualItemRect() answers in viewport coordinates, while accessibility works in screen
        // coordinates, so the corner is mapped and the size kept.
        const QRect r = m_list->visualItemRect(m_list->item(m_row));
        return QRect(m_list->viewport()->mapToGlobal(r.topLeft()), r.size());
    }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    QAccessible::State state() const override
    {
        QAccessible::State s;
        s.selectable = true;
        s.selected = isValid() && m_list->item(m_row)->isSelected();
        return s;
    }
    void *interface_cast(QAccessible::InterfaceType type) override
    {
        // The class has two bases, so the action interface lies at a different address from the
        // object itself. The static_cast gives the adjusted pointer that the caller needs from a
        // void pointer.
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface *>(this) : nullptr;
    }
    QStringList actionNames() const override
    {
        // No page ID means the add tile, which can be pressed but has no bookmark to toggle.
        if (m_pageID.isEmpty())
            return {pressAction()};
        return {pressAction(), QStringLiteral("Bookmark")};
    }
    void doAction(const QString &name) override
    {
        if (!isValid())
            return;
        if (name == pressAction()) {
            // A press takes the same path as a click, so the add tile and the page rows need no
            // separate handling here.
            if (m_list->onChoose)
                m_list->onChoose(m_list->item(m_row));
        } else if (name == QLatin1String("Bookmark") && !m_pageID.isEmpty() && m_list->onBookmark)
            m_list->onBookmark(m_pageID);
    }
    QStringList keyBindingsForAction(const QString &) const override { return {}; }

private:
    QPointer<PaperPageListWidget> m_list;
    int m_row;
    QString m_pageID;
    QString m_label;
};

// The page list: one element per row, made again after every rebuild of the rows.
class PageListAccessible : public QAccessibleWidget {
public:
    explicit PageListAccessible(PaperPageListWidget *list) : QAccessibleWidget(list, QAccessible::List) {}
    // The row elements are registered with QAccessible, which holds them by ID, so they must be
    // deleted there explicitly. This touches the IDs alone and not the list widget, which may
    // already be partly destroyed.
    ~PageListAccessible() override { clear(); }

    // Each query refreshes first, so the rows are built lazily and a rebuild costs nothing here
    // until an assistive technology asks.
    int childCount() const override
    {
        refresh();
        return int(m_rows.size());
    }
    QAccessibleInterface *child(int index) const override
    {
        refresh();
        return index >= 0 && index < int(m_rows.size()) ? QAccessible::accessibleInterface(m_rows[std::size_t(index)])
                                                         : nullptr;
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        refresh();
        for (int i = 0; i < int(m_rows.size()); ++i)
            if (QAccessible::accessibleInterface(m_rows[std::size_t(i)]) == child)
                return i;
        return -1;
    }
    QAccessibleInterface *childAt(int x, int y) const override
    {
        refresh();
        for (QAccessible::Id id : m_rows)
            if (QAccessibleInterface *row = QAccessible::accessibleInterface(id); row && row->rect().contains(x, y))
                return row;
        return nullptr;
    }

private:
    PaperPageListWidget *list() const { return static_cast<PaperPageListWidget *>(widget()); }
    // Deleting through QAccessible also drops the IDs from its registry. The vector is emptied
    // afterwards so that no deleted ID is looked up again.
    void clear() const
    {
        for (QAccessible::Id id : m_rows)
            QAccessible::deleteAccessibleInterface(id);
        m_rows.clear();
    }
    void refresh() const
    {
        // The generation alone is not enough, because it is raised before the new rows are added.
        // A query made after 2 of 10 rows stores (5, 2), and the next one sees (5, 10) and builds
        // the elements again.
        const auto key = std::pair(list()->generation, list()->count());
        if (m_key && *m_key == key)
            return;
        m_key = key;
        clear();
        for (int row = 0; row < list()->count(); ++row) {
            const QListWidgetItem *item = list()->item(row);
            // Registering hands the element to QAccessible and returns an ID. Keeping IDs instead
            // of pointers lets each lookup go through the registry.
            m_rows.push_back(QAccessible::registerAccessibleInterface(
                new PageRowAccessible(list(), row, item->data(RowRoles::pageIDRole).toString(),
                                      item->data(Qt::AccessibleTextRole).toString())));
        }
    }

    // Mutable because the accessible queries are const yet bring this cache up to date.
    mutable std::vector<QAccessible::Id> m_rows;
    mutable std::optional<std::pair<int, int>> m_key;
};

// Recognises the list by dynamic_cast and not by the class name passed in, since
// PaperPageListWidget has no Q_OBJECT and reports its base's name. Null for other objects lets Qt
// go on to its other factories.
QAccessibleInterface *pageListAccessibleFactory(const QString &, QObject *object)
{
    if (auto *list = dynamic_cast<PaperPageListWidget *>(object))
        return new PageListAccessible(list);
    return nullptr;
}

} // namespace

// Builds the filter and the list, sets the callbacks, then connects to the editor and fills the
// rows. The first rebuild() comes last because it uses both buttons and the list.
PaperPageSidebar::PaperPageSidebar(PaperEditor &editor, QWidget *parent) : QWidget(parent), m_editor(editor), m_alive(&editor)
{
    setObjectName(QStringLiteral("pageSidebar"));
    setFixedWidth(sidebarWidth);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The filter's segments as one named group.
    auto *picker = new QWidget(this);
    picker->setAccessibleName(QStringLiteral("Show"));
    auto *filter = new QHBoxLayout(picker);
    filter->setContentsMargins(8, 8, 8, 8);
    filter->setSpacing(0);
    // A button group is exclusive by default, so checking one segment unchecks the other.
    auto *group = new QButtonGroup(this);
    const auto segment = [&](const QString &title) {
        auto *button = new QToolButton(picker);
        button->setText(title);
        button->setCheckable(true);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        group->addButton(button);
        filter->addWidget(button);
        return button;
    };
    m_all = segment(QStringLiteral("All Pages"));
    m_bookmarked = segment(QStringLiteral("Bookmarked"));
    column->addWidget(picker);
    // A click changes the editor's filter and leaves the rows alone. They follow through
    // bookmarkedOnlyChanged, which also sets the checked segment again.
    connect(m_all, &QAbstractButton::clicked, this, [this] { m_editor.setBookmarkedOnly(false); });
    connect(m_bookmarked, &QAbstractButton::clicked, this, [this] { m_editor.setBookmarkedOnly(true); });

    // A function-local static installs the factory once per process, however many sidebars are
    // made. A second installation would merely repeat the same lookup.
    static const bool accessible = [] {
        QAccessible::installFactory(pageListAccessibleFactory);
        return true;
    }();
    (void)accessible;
    auto *list = new PaperPageListWidget(this);
    list->setObjectName(QStringLiteral("pageList"));
    auto *rows = new PaperPageRowDelegate(list);
    // Leaves room for the vertical scroll bar whether or not it shows, so rows keep their width as
    // pages come and go. With a 16 pixel bar, rows are 200 - 16 = 184 wide.
    rows->setRowWidth(sidebarWidth - list->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, list));
    list->setItemDelegate(rows);
    list->setViewMode(QListView::ListMode);
    list->setFlow(QListView::TopToBottom);
    list->setSpacing(0);
    list->setUniformItemSizes(false);
    list->setFrameShape(QFrame::NoFrame);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Lets rows be dragged within the list. The drop itself ends in the overridden dropEvent(), so
    // the list's own reordering is bypassed.
    list->setDragDropMode(QAbstractItemView::InternalMove);
    list->setDefaultDropAction(Qt::MoveAction);
    list->setContextMenuPolicy(Qt::CustomContextMenu);
    list->onDrop = [this](int from, int to) { dropRow(from, to); };
    list->onBookmark = [this](const QString &page) { m_editor.toggleBookmark(page); };
    m_list = list;
    column->addWidget(m_list, 1);

    askLabel = [this](const QString &label) -> std::optional<QString> {
        QInputDialog dialog(this);
        dialog.setWindowTitle(QStringLiteral("Rename Page"));
        dialog.setTextValue(label);
        // The title asks; the field's grey hint says what goes in it.
        if (auto *field = dialog.findChild<QLineEdit *>())
            field->setPlaceholderText(QStringLiteral("Page title"));
        dialog.setOkButtonText(QStringLiteral("Rename"));
        dialog.setCancelButtonText(QStringLiteral("Cancel"));
        // Cancelling gives no value, while accepting an empty field gives an empty string.
        // rename() relies on the difference: the first changes nothing, the second is passed on as
        // the new label.
        if (dialog.exec() != QDialog::Accepted)
            return std::nullopt;
        return dialog.textValue();
    };

    // Shared by mouse clicks, the Return key and the accessible press action. A page ID leads to
    // that page, an empty one to adding a page.
    list->onChoose = [this](QListWidgetItem *item) {
        const QString id = item->data(RowRoles::pageIDRole).toString();
        if (!id.isEmpty()) {
            m_editor.goToPage(id);
            return;
        }
        // The add tile: a new last page.
        if (!m_editor.pages().empty())
            m_editor.setCurrentPageID(m_editor.pages().back().id);
        // addPage() is given no position, so the last page has been made current beforehand for
        // the new one to follow it.
        m_editor.addPage();
    };
    // The highlight is the current page: moved by the keys, it takes the page along; onto the
    // add tile it adds nothing until chosen.
    list->onKeyMove = [this](QListWidgetItem *item) {
        const QString id = item->data(RowRoles::pageIDRole).toString();
        if (!id.isEmpty())
            m_editor.goToPage(id);
    };
    connect(m_list, &QListWidget::itemClicked, this, [list](QListWidgetItem *item) { list->onChoose(item); });
    // The position arrives in viewport coordinates, which suits itemAt() directly and is mapped to
    // the screen for the menu. Empty space and the add tile have no page ID and open nothing.
    connect(m_list, &QListWidget::customContextMenuRequested, this, [this](const QPoint &at) {
        QListWidgetItem *item = m_list->itemAt(at);
        const QString id = item ? item->data(RowRoles::pageIDRole).toString() : QString();
        if (id.isEmpty())
            return;
        // The menu is a child of the sidebar and would otherwise live as long as it does. Holding
        // it here deletes it as soon as exec() returns.
        std::unique_ptr<QMenu> menu(pageMenu(id));
        menu->exec(m_list->viewport()->mapToGlobal(at));
    });
    // Page content and filter changes rebuild all rows, a change of current page moves the
    // highlight, and redrawn pages renew their pictures alone.
    connect(&editor, &PaperEditor::revisionChanged, this, &PaperPageSidebar::rebuild);
    connect(&editor, &PaperEditor::bookmarkedOnlyChanged, this, &PaperPageSidebar::rebuild);
    connect(&editor, &PaperEditor::currentPageIDChanged, this, &PaperPageSidebar::showCurrent);
    connect(&editor, &PaperEditor::pagesRedrawn, this, &PaperPageSidebar::redrawThumbnails);
    rebuild();
}

// The editor may be destroyed first, leaving m_editor a dangling reference, so the QPointer is
// asked before it is used. Disconnecting here and not leaving it to QObject's destructor matters
// because the members that the slots use are gone by then.
PaperPageSidebar::~PaperPageSidebar()
{
    // Nothing of the editor reaches what is left of the sidebar.
    if (m_alive)
        disconnect(&m_editor, nullptr, this, nullptr);
}

int PaperPageSidebar::pageRowCount() const { return m_list->count() - (addTile() ? 1 : 0); }

QListWidgetItem *PaperPageSidebar::addTile() const
{
    if (m_list->count() == 0)
        return nullptr;
    QListWidgetItem *last = m_list->item(m_list->count() - 1);
    // The tile is appended last, so looking at the final row is enough. When the tile is hidden,
    // that row is a page with an ID and the result is null.
    return last->data(RowRoles::pageIDRole).toString().isEmpty() ? last : nullptr;
}

// The index counts from 0 and the text from 1: index 2 with the label "Notes" gives "3  Notes",
// and with no label or an empty one just "3".
QString PaperPageSidebar::rowText(int index, const PaperPage &page)
{
    QString text = QString::number(index + 1);
    if (page.label && !page.label->isEmpty())
        text += QStringLiteral("  ") + *page.label;
    return text;
}

QMenu *PaperPageSidebar::pageMenu(const QString &pageID)
{
    // The rename callback is kept by the menu's entries and may run when the sidebar is gone. The
    // guarded pointer then turns it into nothing.
    QPointer<PaperPageSidebar> self(this);
    return PaperMenus::menu(PaperMenus::pageEntries(m_editor, pageID,
                                                    [self](const QString &id) {
                                                        if (self)
                                                            self->rename(id);
                                                    }),
                            this);
}

void PaperPageSidebar::rename(const QString &pageID)
{
    const PaperPage *page = m_editor.page(pageID);
    if (!page || !askLabel)
        return;
    // The prompt runs its own event loop, in which the document can change and leave the page
    // pointer stale. The old label is therefore read before the prompt, and afterwards the page is
    // named by its ID.
    if (const std::optional<QString> label = askLabel(page->label.value_or(QString())))
        m_editor.renamePage(pageID, *label);
}

// Row numbers match page positions only while all pages are listed, so the filter rules out a move
// here just as a read-only document does.
void PaperPageSidebar::dropRow(int from, int to)
{
    if (m_editor.bookmarkedOnly() || !m_editor.isEditable())
        return;
    const std::vector<PaperPage> &pages = m_editor.pages();
    // The add tile's row equals the number of pages, so this check also turns away a drag that
    // names the tile as its source.
    if (from < 0 || from >= int(pages.size()))
        return;
    // Taking the page out shifts later places down by one. With pages A B C D, moving row 0 to
    // position 3 gives target 2 and the order B C A D; moving row 3 to position 1 keeps target 1
    // and gives A D B C.
    const int target = from < to ? to - 1 : to;
    m_editor.movePage(pages[std::size_t(from)].id, target);
}

void PaperPageSidebar::rebuild()
{
    m_rebuilding = true;
    m_list->clear();
    // Raised right after clearing, so that the accessible elements of the old rows are replaced at
    // the next query even if the new row count is the same.
    ++static_cast<PaperPageListWidget *>(m_list)->generation;
    const std::vector<PaperPage> &all = m_editor.pages();
    for (const PaperPage &page : m_editor.listedPages()) {
        const auto found =
            std::find_if(all.begin(), all.end(), [&](const PaperPage &p) { return p.id == page.id; });
        // Numbers count among all pages, not among the listed ones: with the filter on, a
        // bookmarked fifth page is still shown as 5 even in the first row.
        const int index = found == all.end() ? 0 : int(found - all.begin());
        const QString key = m_editor.session().thumbnails()->key(page);
        // A page whose objects are still being read shows as loading; its picture is made
        // once they are in (a new revision rebuilds the rows).
        const bool loading = m_editor.controller().isPending(page.id);
        // A page still loading is treated as having no picture, even if the map holds one for its
        // key, so that an incomplete page does not show an outdated image.
        auto cached = loading ? m_images.constEnd() : m_images.constFind(key);
        if (cached == m_images.constEnd() && !loading)
            if (const std::optional<QImage> image = m_editor.session().thumbnails()->cachedInMemory(page))
                cached = m_images.insert(key, *image);
        // Passing the list to the constructor appends the item at once; its roles are filled in
        // afterwards.
        auto *item = new QListWidgetItem(rowText(index, page), m_list);
        item->setData(RowRoles::pageIDRole, page.id);
        item->setData(RowRoles::thumbnailKeyRole, key);
        item->setData(RowRoles::numberRole, index + 1);
        item->setData(RowRoles::labelRole, page.label.value_or(QString()));
        item->setData(RowRoles::bookmarkRole, page.bookmark);
        item->setData(RowRoles::tintRole, PaperPalette::tint(page.tint));
        // Both sides are raised to at least 1, which keeps the division defined. A page of 600 by
        // 800 gives 0.75, and a height of 0 counts as 1.
        item->setData(RowRoles::aspectRole, std::max(page.width, 1.0) / std::max(page.height, 1.0));
        item->setData(RowRoles::loadingRole, loading);
        if (cached != m_images.constEnd())
            item->setData(RowRoles::thumbnailRole, *cached);
        item->setData(Qt::AccessibleTextRole, PaperAccessibility::pageLabel(page, index, qsizetype(all.size()), loading));
        // Dragging is offered under the same two conditions that dropRow() checks, so a drag that
        // would be refused cannot start.
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable |
                       (m_editor.isEditable() && !m_editor.bookmarkedOnly() ? Qt::ItemIsDragEnabled : Qt::NoItemFlags));
        // Asked for after the key is stored on the item, because the finished picture finds its
        // rows by that key.
        if (cached == m_images.constEnd() && !loading)
            loadThumbnail(page);
    }
    // The tile carries no page ID, which is what marks it as the tile. It can be a drop target but
    // not be dragged.
    if (m_editor.isEditable() && !m_editor.bookmarkedOnly()) {
        auto *tile = new QListWidgetItem(m_list);
        tile->setToolTip(QStringLiteral("Add a page at the end"));
        tile->setData(Qt::AccessibleTextRole, QStringLiteral("Add Page"));
        tile->setFlags(Qt::ItemIsEnabled | Qt::ItemIsDropEnabled);
    }
    // setChecked() does not emit clicked(), so showing the filter's state does not set it again in
    // the editor.
    m_all->setChecked(!m_editor.bookmarkedOnly());
    m_bookmarked->setChecked(m_editor.bookmarkedOnly());
    m_rebuilding = false;
    // Clearing the list also lost its selection, so the highlight is put back on the current page.
    showCurrent();
}

void PaperPageSidebar::redrawThumbnails(const QStringList &pageIDs)
{
    // A picture made while ink or pictures were still missing has the same key: make it again.
    for (const QString &id : pageIDs) {
        const PaperPage *page = m_editor.page(id);
        if (!page || m_editor.controller().isPending(id))
            continue;
        const QString key = m_editor.session().thumbnails()->key(*page);
        // value() gives false both for an unknown key and for a finished one, so a job still
        // running is the one case skipped.
        if (m_loading.value(key))
            continue; // under way
        m_images.remove(key);
        // The key must be forgotten here, since loadThumbnail() returns early for any key it has
        // seen. The rows keep their old picture until the new one arrives.
        m_loading.remove(key);
        loadThumbnail(*page);
    }
}

// Highlights the current page's row. If the filter hides that page, the selection is cleared so
// that no other row appears to be current.
void PaperPageSidebar::showCurrent()
{
    for (int row = 0; row < m_list->count(); ++row)
        if (m_list->item(row)->data(RowRoles::pageIDRole).toString() == m_editor.currentPageID()) {
            m_list->setCurrentRow(row);
            return;
        }
    m_list->clearSelection();
}

void PaperPageSidebar::loadThumbnail(const PaperPage &page)
{
    const QString key = m_editor.session().thumbnails()->key(page);
    // A key stays in the map as false once its job has ended, so neither a finished nor a failed
    // picture is asked for again at each rebuild. redrawThumbnails() removes it to allow another
    // attempt.
    if (m_loading.contains(key))
        return;
    m_loading.insert(key, true);
    ++m_pending;
    // Held weakly so that waiting for the page's ink does not keep a closed session alive.
    const std::weak_ptr<PaperSession> session = m_editor.session().weak_from_this();
    // Settles the job's bookkeeping before looking at the image, so a failed render also lowers
    // the pending count and ends the loading state.
    const auto arrived = [this, key](const std::optional<QImage> &image) {
        --m_pending;
        m_loading.insert(key, false);
        if (!image)
            return;
        m_images.insert(key, *image);
        // The rows may have been rebuilt since the request, so no item pointer is kept. Each row
        // with the key gets the picture, and if none is left the image still waits in the map.
        for (int row = 0; row < m_list->count(); ++row) {
            QListWidgetItem *item = m_list->item(row);
            if (item->data(RowRoles::thumbnailKeyRole).toString() == key)
                item->setData(RowRoles::thumbnailRole, *image);
        }
    };
    // The ink first, then the picture away from the main thread. The job keeps only what it
    // draws with: the session, its controller and timers end here, with the editor.
    whenFinished(this, m_editor.session().prepare(page.id, false), [this, session, page, arrived, key](QFuture<QSet<QString>>) {
        const std::shared_ptr<PaperSession> open = session.lock();
        // The session closed while its ink was being read. Nothing is rendered, but the count and
        // the loading mark are settled here because arrived will not run.
        if (!open) {
            --m_pending;
            m_loading.insert(key, false);
            return;
        }
        // QPromise can be moved but not copied, so it is shared between this function and the job.
        // Its future is taken before the job starts and stays valid after this function returns.
        auto promise = std::make_shared<QPromise<std::optional<QImage>>>();
        QFuture<std::optional<QImage>> work = promise->future();
        promise->start();
        // The job captures the thumbnails and its own copy of the page, not the sidebar, so it
        // reads nothing that the main thread may be changing.
        PaperPageLayer::queue().start([promise, thumbnails = open->thumbnails(), page] {
            promise->addResult(thumbnails->thumbnail(page));
            promise->finish();
        });
        whenFinished(this, work, arrived);
    });
}

} // namespace tovra
