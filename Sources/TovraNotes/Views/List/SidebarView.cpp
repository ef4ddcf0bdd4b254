/*
 * Builds the navigation tree from the organization controller and turns clicks, selections, drops
 * and menu choices into calls on the controllers. Rows carry their meaning in item roles (a scope
 * key, an action name or a shortcut offset), which the tree, its drag model and the menus all
 * read. User actions don't edit the rows: the controllers' change signals come back to rebuild
 * them or to refresh counts and selection. m_syncing is set while code itself moves the selection
 * or folds rows, so the handlers don't take that for the user's doing.
 */
#include "TovraNotes/Views/List/SidebarView.h"

#include "TovraFoundation/UserText.h"

#include "TovraNotes/Views/Account/AccountRow.h"
#include "TovraNotes/Library/NoteController.h"
#include "TovraNotes/Library/NoteListController.h"
#include "TovraNotes/Library/OrganizationController.h"
#include "TovraNotes/Library/PresentationController.h"
#include "TovraNotes/Services/LibraryServices.h"
#include "TovraNotes/Services/StorageService.h"
#include "TovraNotes/Tasks/TaskRepository.h"
#include "TovraNotes/Views/List/ListSymbols.h"
#include "TovraPlatform/Continuation.h"
#include "TovraNotes/Views/Common/NameSheet.h"
#include "TovraNotes/Views/List/NoteDrag.h"
#include "TovraNotes/Views/List/SavedSearchSheet.h"
#include "TovraNotes/Views/List/TagColorViews.h"

#include <QtCore/QMimeData>
#include <QtGui/QAction>
#include <QtGui/QDrag>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QTreeView>
#include <QtWidgets/QVBoxLayout>

namespace tovra {

// Joins the case number, a colon and the id: case 3 with id "x" gives "3:x". The same key marks
// the rows, finds them again and records which are closed.
QString scopeKey(const NoteScope &scope)
{
    return QString::number(int(scope.scopeCase)) + QLatin1Char(':') + scope.id;
}

// Splits at the first colon, so an id may hold colons itself. An index without a scope yields an
// empty string, which has no colon and gives nullopt; callers rely on this to tell places from
// sections and action rows.
std::optional<NoteScope> scopeFromKey(const QString &key)
{
    const qsizetype colon = key.indexOf(QLatin1Char(':'));
    bool ok = false;
    const int value = key.left(colon).toInt(&ok);
    // Takes all and trash as the lowest and highest case numbers; a case added outside that range
    // would be refused here.
    if (colon < 0 || !ok || value < int(NoteScope::Case::all) || value > int(NoteScope::Case::trash))
        return std::nullopt;
    return NoteScope{NoteScope::Case(value), key.mid(colon + 1)};
}

namespace sidebarrows {

// Draws three symbols by hand and leaves the other names to listSymbolIcon. The colour is baked
// into the pixels, so a change of palette needs new icons.
QIcon symbolIcon(const QString &name, const QColor &color)
{
    if (name != u"book.closed.fill" && name != u"tag.slash" && name != u"plus")
        return listSymbolIcon(name, color);
    // 32 pixels at a ratio of 2 make a canvas of 16 by 16 units, the space the coordinates below
    // are given in.
    QPixmap pixmap(32, 32);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(color, 1.3);
    pen.setCapStyle(Qt::RoundCap);
    // Erases along a line down to transparency, so whatever lies behind the icon shows through.
    // The save and restore keep the clearing mode from reaching later strokes.
    const auto cut = [&](const QPointF &from, const QPointF &to, qreal width) {
        painter.save();
        painter.setCompositionMode(QPainter::CompositionMode_Clear);
        painter.setPen(QPen(Qt::black, width, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(from, to);
        painter.restore();
    };
    if (name == u"book.closed.fill") {
        QPainterPath book;
        book.addRoundedRect(QRectF(3, 1.5, 10, 13), 1.5, 1.5);
        painter.fillPath(book, color);
        cut(QPointF(5.5, 2.5), QPointF(5.5, 13.5), 1);
    } else if (name == u"tag.slash") {
        drawListSymbol(&painter, QStringLiteral("tag"), QRectF(0, 0, 16, 16), color);
        // The wide gap has to be cleared before the slash is drawn into it, or it would erase the
        // slash. A 1.3 stroke in a 3.2 gap leaves 0.95 clear on each side.
        cut(QPointF(2, 14), QPointF(14, 2), 3.2);
        painter.setPen(pen);
        painter.drawLine(QPointF(2, 14), QPointF(14, 2));
    } else {
        painter.setPen(pen);
        painter.drawLine(QPointF(8, 3), QPointF(8, 13));
        painter.drawLine(QPointF(3, 8), QPointF(13, 8));
    }
    return QIcon(pixmap);
}

// Paints a row's count at its trailing edge; a count of 0 shows nothing.
class BadgeDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // A row that was never given a count reads as 0 here, so sections and most action rows
        // need no special case.
        const qint64 count = index.data(SidebarView::CountRole).toLongLong();
        // The base class paints background, icon and title first; the number then goes on top.
        // Drawn earlier, it would be covered by a selected row's highlight.
        QStyledItemDelegate::paint(painter, option, index);
        if (count <= 0)
            return;
        const QString badge = QString::number(count);
        painter->save();
        QColor color = option.palette.color(QPalette::Text);
        color.setAlphaF(0.5);
        painter->setPen(color);
        painter->drawText(option.rect.adjusted(0, 0, -8, 0), Qt::AlignRight | Qt::AlignVCenter, badge);
        painter->restore();
    }
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        // Sets a least height of the text height plus 10, so a font 16 high gives rows of at least
        // 26. The width is left alone: no room is set aside for the count.
        size.setHeight(std::max(size.height(), option.fontMetrics.height() + 10));
        return size;
    }
};

QStandardItem *section(const QString &title)
{
    auto *item = new QStandardItem(title);
    // Not enabled, so neither a click nor an arrow key makes a section the current row, which
    // would clear the selection while the list kept its scope.
    item->setFlags(Qt::NoItemFlags);
    QFont font = item->font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * 0.9);
    item->setFont(font);
    item->setForeground(QColor(128, 128, 128));
    return item;
}

// Makes a selectable row for a scope. Only Trash, notebook and tag rows accept drops;
// PlaceModel::target names the same three cases, so the two have to change together.
QStandardItem *place(const QString &title, const NoteScope &scope)
{
    auto *item = new QStandardItem(title);
    const bool takesNotes = scope.scopeCase == NoteScope::Case::trash || scope.scopeCase == NoteScope::Case::notebook
                         || scope.scopeCase == NoteScope::Case::tag;
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | (takesNotes ? Qt::ItemIsDropEnabled : Qt::NoItemFlags));
    item->setData(scopeKey(scope), SidebarView::ScopeRole);
    return item;
}

// The row keeps the symbol's name for whoever asks what it shows. A selected row draws it in
// `selected`, the colour of its title there.
void markSymbol(QStandardItem *item, const QString &name, const QColor &color, const QColor &selected)
{
    QIcon icon = symbolIcon(name, color);
    // The second pixmap is for the selected state, where the highlight lies behind the symbol. It
    // is asked for at ratio 2 so that it stays as sharp as the first.
    icon.addPixmap(symbolIcon(name, selected).pixmap(QSize(16, 16), 2), QIcon::Selected);
    item->setIcon(icon);
    item->setData(name, SidebarView::SymbolRole);
}

// A row that acts when clicked and is never selected.
QStandardItem *button(const QString &title, const QString &action)
{
    // Carries no scope key, so SidebarView::row never finds such a row and selectionEdited has
    // nothing to read from it.
    auto *item = new QStandardItem(title);
    item->setFlags(Qt::ItemIsEnabled);
    item->setData(action, SidebarView::ActionRole);
    return item;
}

// Walks the tag tree depth first and adds each tag's children to its row before that row joins the
// parent. An empty list adds nothing.
void addTags(QStandardItem *parent, const std::vector<TagNode> &nodes)
{
    for (const TagNode &node : nodes) {
        auto *item = place(node.tag.name, NoteScope::tag(node.id()));
        item->setIcon(tagIcon(node.tag.color));
        // Tag rows are both drag source and drop target, which is how one tag is moved under
        // another.
        item->setFlags(item->flags() | Qt::ItemIsDragEnabled);
        if (node.children)
            addTags(item, *node.children);
        parent->appendRow(item);
    }
}

const QString shortcutsTitle = QStringLiteral("Shortcuts");
constexpr char shortcutRowType[] = "application/x-app.tovranotes.shortcut-row";

// A shortcut row dragged inside the sidebar that made it; never read from outside.
class ShortcutRowData : public QMimeData {
public:
    ShortcutRowData(const QAbstractItemModel *source, int row) : source(source), row(row)
    {
        // The bytes make the format show up in hasFormat; the drop code reads the row number from
        // the object itself.
        setData(QLatin1String(shortcutRowType), QByteArray::number(row));
    }
    // Only compared with the model receiving the drop, never dereferenced.
    const QAbstractItemModel *source;
    int row;
};

// Takes note references on the Trash, notebook and tag rows, tag references on tag rows and
// its own shortcut rows among the shortcuts.
class PlaceModel : public QStandardItemModel {
public:
    PlaceModel(HeldParts<SidebarView::Parts> parts, QObject *parent) : QStandardItemModel(parent), m_parts(parts) {}
    QStringList mimeTypes() const override
    {
        return {QLatin1String(noteReferenceType), QLatin1String(tagReferenceType), QLatin1String(shortcutRowType)};
    }
    // Copy is accepted beside move so that a source offering only a copy can drop here too.
    // dropMimeData does the same for either action.
    Qt::DropActions supportedDropActions() const override { return Qt::MoveAction | Qt::CopyAction; }
    Qt::DropActions supportedDragActions() const override { return Qt::MoveAction; }
    // Describes only the first index, as one row is dragged at a time. The caller owns the
    // returned object; null means the row can't be dragged.
    QMimeData *mimeData(const QModelIndexList &indexes) const override
    {
        if (indexes.isEmpty())
            return nullptr;
        const QModelIndex &index = indexes.first();
        if (index.data(SidebarView::ActionRole).toString() == u"shortcut")
            return new ShortcutRowData(this, index.data(SidebarView::ShortcutRole).toInt());
        // Of the places, only tags can be dragged. A notebook, a stack or the Trash gives null,
        // and PlacesTree::startDrag then starts nothing.
        const auto scope = scopeFromKey(index.data(SidebarView::ScopeRole).toString());
        if (!scope || scope->scopeCase != NoteScope::Case::tag)
            return nullptr;
        auto *data = new QMimeData;
        data->setData(QLatin1String(tagReferenceType), encodeTagDrag(scope->id));
        return data;
    }
    bool canDropMimeData(const QMimeData *data, Qt::DropAction, int row, int, const QModelIndex &parent) const override
    {
        // The formats are tried in a fixed order: shortcut, tag, notes. Data with the shortcut
        // format is decided here alone and never falls through to the others.
        if (data && data->hasFormat(QLatin1String(shortcutRowType)))
            return shortcutOffset(data, row, parent).has_value();
        if (const auto dragged = tagDragged(data)) {
            const auto scope = target(parent);
            // A tag can't be dropped on itself. Deeper cycles, such as a tag onto one of its own
            // children, pass this test.
            return dragged && scope && scope->scopeCase == NoteScope::Case::tag && *dragged != scope->id;
        }
        const auto ids = droppedNotes(data);
        return ids && !ids->empty() && target(parent);
    }
    bool dropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column, const QModelIndex &parent) override
    {
        // Repeating the full check is what allows the code below to dereference the target and the
        // decoded ids without testing them again.
        if (!m_parts || !canDropMimeData(data, action, row, column, parent))
            return false;
        // An offset comes back only after shortcutOffset's dynamic_cast has succeeded, so the
        // static_cast below can't meet another type.
        if (const auto offset = shortcutOffset(data, row, parent)) {
            m_parts->organization.moveShortcuts({static_cast<const ShortcutRowData *>(data)->row}, *offset);
            return false;
        }
        if (const auto dragged = tagDragged(data)) {
            // Cycles and depth are the store's to refuse; the model shows why.
            m_parts->organization.moveTag(*dragged, target(parent)->id);
            return false;
        }
        // Ids and scope are copied out before any controller is called, as a change signal may
        // rebuild the rows and leave parent pointing at nothing.
        const std::vector<QString> ids = *droppedNotes(data);
        const NoteScope scope = *target(parent);
        if (scope.scopeCase == NoteScope::Case::trash) {
            m_parts->notes.trashNotes(ids);
        } else if (scope.scopeCase == NoteScope::Case::notebook) {
            m_parts->notes.moveNotes(ids, scope.id);
        } else {
            m_parts->organization.addTagByID(scope.id, ids);
        }
        // The rows stay where they are: the drop changed the library, not this model.
        return false;
    }

private:
    // Note references take precedence: data holding both formats is treated as notes, not as a
    // tag.
    static std::optional<QString> tagDragged(const QMimeData *data)
    {
        if (!data || data->hasFormat(QLatin1String(noteReferenceType)) || !data->hasFormat(QLatin1String(tagReferenceType)))
            return std::nullopt;
        return decodeTagDrag(data->data(QLatin1String(tagReferenceType)));
    }
    // Where a dragged shortcut lands: the offset among the shortcuts before the move.
    std::optional<int> shortcutOffset(const QMimeData *data, int row, const QModelIndex &parent) const
    {
        // The cast fails for data that is not this class, and the source test refuses a row from
        // another sidebar, whose offsets belong to a different model.
        const auto *rows = dynamic_cast<const ShortcutRowData *>(data);
        if (!rows || rows->source != this || !m_parts)
            return std::nullopt;
        // The shortcuts may have changed since the drag began, so the row is checked against the
        // list as it is now.
        const int count = int(m_parts->organization.shortcuts().size());
        if (rows->row < 0 || rows->row >= count)
            return std::nullopt;
        // Dropped on a shortcut row, the dragged one takes that row's offset.
        if (parent.data(SidebarView::ActionRole).toString() == u"shortcut")
            return parent.data(SidebarView::ShortcutRole).toInt();
        // Otherwise only the top-level Shortcuts header will do. A notebook with the same title
        // has a parent of its own and is refused, and so is empty space, which has no title.
        if (parent.parent().isValid() || parent.data().toString() != shortcutsTitle)
            return std::nullopt;
        // The offset is read from the row at the drop position, as row number and offset can
        // differ. With three shortcuts of which the middle one has no label, row 1 carries offset
        // 2.
        if (row >= 0 && row < rowCount(parent))
            return index(row, 0, parent).data(SidebarView::ShortcutRole).toInt();
        // A drop on the header itself (row -1) or below the last row means the end of the list.
        return count;
    }
    // Gives the scope under a drop only if it can take one. Sections, stacks, saved searches, All
    // Notes and Untagged all give nullopt.
    std::optional<NoteScope> target(const QModelIndex &index) const
    {
        const auto scope = scopeFromKey(index.data(SidebarView::ScopeRole).toString());
        if (!scope)
            return std::nullopt;
        switch (scope->scopeCase) {
        case NoteScope::Case::trash:
        case NoteScope::Case::notebook:
        case NoteScope::Case::tag: return scope;
        default: return std::nullopt;
        }
    }

    HeldParts<SidebarView::Parts> m_parts;
};

// Drags the row under the press, which for shortcut rows is never the selected one.
class PlacesTree : public QTreeView {
public:
    using QTreeView::QTreeView;

protected:
    // Only the left button selects a row, and with it the scope: a right press opens the row's
    // menu (the context menu event that follows it) and leaves the scope, the search and the
    // filters as they are.
    void mousePressEvent(QMouseEvent *event) override
    {
        // Remembered for the move and release that follow, which have to be held back from the
        // base class as well.
        m_rightPress = event->button() == Qt::RightButton;
        if (m_rightPress) {
            event->accept();
            return;
        }
        // Row and point are kept from the press, because by the time the drag starts the pointer
        // may be over another row.
        m_pressed = indexAt(event->position().toPoint());
        m_pressedAt = event->position().toPoint();
        m_dragged = false;
        QTreeView::mousePressEvent(event);
    }
    // A row that can be dragged goes with the pointer from where it was pressed, selected or not:
    // the view itself starts a drag only from its selection, and a shortcut row is never selected.
    void mouseMoveEvent(QMouseEvent *event) override
    {
        if (m_rightPress && event->buttons() == Qt::RightButton) {
            event->accept();
            return;
        }
        // A press on a section header drags nothing and selects no row the pointer then crosses.
        if ((event->buttons() & Qt::LeftButton) && m_pressed.isValid()
            && !(model()->flags(m_pressed) & Qt::ItemIsEnabled)) {
            event->accept();
            return;
        }
        if ((event->buttons() & Qt::LeftButton) && m_pressed.isValid()
            && (model()->flags(m_pressed) & Qt::ItemIsDragEnabled)) {
            event->accept();
            // The distance adds both directions. With a start distance of 10, moving 6 across and
            // 4 down makes 10 and is still a click; 11 starts the drag. After that m_dragged keeps
            // further moves from starting a second one.
            if (m_dragged
                || (event->position().toPoint() - m_pressedAt).manhattanLength() <= QApplication::startDragDistance())
                return;
            // Has to be set before startDrag, which returns only when the drag is over; events
            // arriving meanwhile need to see it.
            m_dragged = true;
            startDrag(model()->supportedDragActions());
            // The base class's move handler isn't reached on this path, so the view is put back at
            // rest here. Otherwise a drop on this same tree could leave it in its dragging state
            // and still scrolling.
            setState(NoState);
            stopAutoScroll();
            return;
        }
        QTreeView::mouseMoveEvent(event);
    }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (m_rightPress && event->button() == Qt::RightButton) {
            m_rightPress = false;
            event->accept();
            return;
        }
        // The press ended in a drag, not a click.
        if (m_dragged && event->button() == Qt::LeftButton) {
            // Passing this release on could make the view emit clicked, and activated would then
            // open the shortcut that was just moved.
            m_dragged = false;
            event->accept();
            return;
        }
        QTreeView::mouseReleaseEvent(event);
    }
    void mouseDoubleClickEvent(QMouseEvent *event) override
    {
        // Qt reports the second of two quick right presses as a double click, so it needs the same
        // treatment as in mousePressEvent.
        if (event->button() == Qt::RightButton) {
            event->accept();
            return;
        }
        QTreeView::mouseDoubleClickEvent(event);
    }
    // Notes and tags land on the row under the pointer, its edges included (an item view hands
    // a drop in a row's top or bottom band to the row's parent); shortcuts go between rows.
    void dragEnterEvent(QDragEnterEvent *event) override
    {
        setDragDropOverwriteMode(!event->mimeData()->hasFormat(QLatin1String(shortcutRowType)));
        QTreeView::dragEnterEvent(event);
    }
    void startDrag(Qt::DropActions actions) override
    {
        // The base class may call this as well, so the pressed row is checked again here.
        if (!m_pressed.isValid() || !(model()->flags(m_pressed) & Qt::ItemIsDragEnabled))
            return;
        QMimeData *data = model()->mimeData({QModelIndex(m_pressed)});
        if (!data)
            return;
        // From the viewport, where the press was, not from the view: the view refuses a move
        // of its own onto the selected row or any row inside it before the model is asked,
        // and here the model judges every drop (a tag onto a tag inside it is the store's to
        // refuse, and the model says why).
        auto *drag = new QDrag(viewport());
        // The drag object takes ownership of the data.
        drag->setMimeData(data);
        drag->exec(actions, Qt::MoveAction);
    }

private:
    // Persistent, so if the rows are rebuilt between the press and a later move, it turns invalid
    // instead of naming a different row.
    QPersistentModelIndex m_pressed;
    QPoint m_pressedAt;
    bool m_rightPress = false;
    bool m_dragged = false;
};

} // namespace sidebarrows
using namespace sidebarrows;

// The notes controller goes first when the library closes.
SidebarView::SidebarView(const Parts &parts, QWidget *parent) : QWidget(parent), m_parts(parts, &parts.notes)
{
    setObjectName(QStringLiteral("sidebarView"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_rows = new PlaceModel(m_parts, this);
    m_tree = new PlacesTree(this);
    m_tree->setObjectName(QStringLiteral("places"));
    // Setting the model also creates the selection model, so the connection to selectionChanged
    // below has to come after this. Setting another model later would leave that connection on the
    // old one.
    m_tree->setModel(m_rows);
    m_tree->setHeaderHidden(true);
    m_tree->setFrameShape(QFrame::NoFrame);
    m_tree->setItemDelegate(new BadgeDelegate(m_tree));
    m_tree->setSelectionMode(QAbstractItemView::SingleSelection);
    m_tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_tree->setContextMenuPolicy(Qt::CustomContextMenu);
    m_tree->setIndentation(14);
    m_tree->setDragDropMode(QAbstractItemView::DragDrop);
    m_tree->setDragEnabled(true);
    m_tree->setAcceptDrops(true);
    m_tree->setDropIndicatorShown(true);
    // A role, not a copied colour, so the sidebar follows a change of appearance.
    m_tree->viewport()->setBackgroundRole(QPalette::Window);
    layout->addWidget(m_tree);
    layout->addWidget(footer());

    // Clicks serve the action rows and selectionChanged serves the places, which therefore follow
    // the arrow keys as well as the mouse.
    connect(m_tree, &QTreeView::clicked, this, &SidebarView::activated);
    connect(m_tree->selectionModel(), &QItemSelectionModel::selectionChanged, this, &SidebarView::selectionEdited);
    connect(m_tree, &QTreeView::customContextMenuRequested, this, &SidebarView::contextMenu);
    // Only the user's opening and closing count, not the rebuild's.
    connect(m_tree, &QTreeView::collapsed, this, [this](const QModelIndex &index) {
        if (!m_syncing)
            m_collapsed.insert(openingKey(index));
    });
    connect(m_tree, &QTreeView::expanded, this, [this](const QModelIndex &index) {
        if (!m_syncing)
            m_collapsed.remove(openingKey(index));
    });

    OrganizationController &organization = parts.organization;
    // Any of these six signals leads to a full rebuild. The connections to objects the view
    // doesn't own are gathered in m_outside for the destructor to end.
    for (auto signal : {&OrganizationController::notebooksChanged, &OrganizationController::stacksChanged,
                        &OrganizationController::tagsChanged, &OrganizationController::shortcutsChanged,
                        &OrganizationController::savedSearchesChanged, &OrganizationController::noteTitlesChanged})
        m_outside += connect(&organization, signal, this, &SidebarView::rebuild);
    // Counts and scope change no rows, so they take the cheaper refresh.
    m_outside += connect(&parts.list, &NoteListController::countsChanged, this, &SidebarView::showCounts);
    m_outside += connect(&parts.list, &NoteListController::scopeChanged, this, &SidebarView::showScope);
    m_outside += connect(&parts.tasks, &TaskRepository::changed, this, &SidebarView::showCounts);
    m_outside += connect(&parts.tasks, &TaskRepository::loadedChanged, this, &SidebarView::showCounts);
    rebuild();
}

void SidebarView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The row symbols are drawn in the text colour of the appearance they were built for.
    // Without the footer the constructor hasn't finished.
    if (event->type() != QEvent::PaletteChange || !m_new)
        return;
    rebuild();
    // The plus button lies outside the tree, so rebuild doesn't renew its icon.
    m_new->setIcon(symbolIcon(QStringLiteral("plus"), palette().color(QPalette::ButtonText)));
}

QString SidebarView::openingKey(const QModelIndex &index)
{
    // A section is known by its title, any other row by the place it shows.
    const QString scope = index.data(ScopeRole).toString();
    // The prefix keeps titles apart from scope keys, which begin with a number. As places go by
    // id, a renamed stack or tag stays closed.
    return scope.isEmpty() ? QStringLiteral("section:") + index.data().toString() : scope;
}

// Compares the exact title among top-level rows only. Null when there is no such row, as with
// Shortcuts while there are none.
QStandardItem *SidebarView::topRow(const QString &title) const
{
    for (int i = 0; i < m_rows->rowCount(); ++i)
        if (m_rows->item(i)->text() == title)
            return m_rows->item(i);
    return nullptr;
}

// Searches all levels and stops at the first hit. A shortcut to the same notebook is never
// returned, as shortcut rows hold no scope key. Null when the scope has no row.
QStandardItem *SidebarView::row(const NoteScope &scope) const
{
    const QModelIndexList found = m_rows->match(m_rows->index(0, 0), ScopeRole, scopeKey(scope), 1,
                                                Qt::MatchExactly | Qt::MatchRecursive);
    return found.isEmpty() ? nullptr : m_rows->itemFromIndex(found.first());
}

// Throws all rows away and builds them anew in display order, then restores closed rows, counts
// and selection. Item pointers and plain indexes from before the call are dead afterwards.
void SidebarView::rebuild()
{
    if (!m_parts)
        return;
    OrganizationController &organization = m_parts->organization;
    // The collapse calls below emit the same signal as a user's click; without the flag they would
    // be recorded as the user's own.
    m_syncing = true;
    m_rows->clear();
    QColor ink = palette().color(QPalette::Text);
    ink.setAlphaF(0.75);
    const QColor lit = palette().color(QPalette::HighlightedText);
    QStandardItem *all = place(QStringLiteral("All Notes"), NoteScope::all());
    markSymbol(all, QStringLiteral("note.text"), ink, lit);
    m_rows->appendRow(all);
    // Help texts name the keys as the window menu shows them.
    QStandardItem *tasks = button(QStringLiteral("Tasks"), QStringLiteral("tasks"));
    markSymbol(tasks, QStringLiteral("checklist"), ink, lit);
    tasks->setToolTip(QStringLiteral("Show Tasks (Ctrl+Shift+0)"));
    m_rows->appendRow(tasks);
    QStandardItem *calendar = button(QStringLiteral("Calendar"), QStringLiteral("calendar"));
    markSymbol(calendar, QStringLiteral("calendar"), ink, lit);
    calendar->setToolTip(QStringLiteral("Show Calendar (Ctrl+Shift+9)"));
    m_rows->appendRow(calendar);

    if (!organization.shortcuts().empty()) {
        QStandardItem *shortcuts = section(shortcutsTitle);
        // A drop between two shortcut rows reaches the model with this header as parent, so the
        // header needs the drop flag although it stays disabled.
        shortcuts->setFlags(shortcuts->flags() | Qt::ItemIsDropEnabled);
        for (std::size_t i = 0; i < organization.shortcuts().size(); ++i) {
            const Shortcut &shortcut = organization.shortcuts()[i];
            const auto label = organization.shortcutLabel(shortcut);
            // A shortcut without a label gets no row but still counts in the list, so the offset
            // stored below is i, not the row number.
            if (!label)
                continue;
            QStandardItem *item = button(label->title, QStringLiteral("shortcut"));
            item->setData(int(i), ShortcutRole);
            item->setFlags(item->flags() | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled);
            if (shortcut.target.targetCase == ShortcutTarget::Case::tag) {
                const auto tag = organization.tag(shortcut.target.entityID);
                // A tag shortcut shows the tag's own colour, as in the Tags section; if the tag
                // isn't found, the icon is made without one.
                item->setIcon(tagIcon(tag ? tag->color : std::nullopt));
            } else {
                markSymbol(item, label->symbol, ink, lit);
            }
            shortcuts->appendRow(item);
        }
        m_rows->appendRow(shortcuts);
    }

    QStandardItem *notebooks = section(QStringLiteral("Notebooks"));
    const auto notebookRow = [&](const Notebook &notebook) {
        QStandardItem *item = place(notebook.name, NoteScope::notebook(notebook.id));
        const QString symbol = notebook.isDefault ? QStringLiteral("book.closed.fill") : QStringLiteral("book.closed");
        markSymbol(item, symbol, ink, lit);
        return item;
    };
    // Stacks come first with their notebooks inside; notebooks outside any stack follow at the
    // same level.
    for (const Stack &stack : organization.stacks()) {
        QStandardItem *stackRow = place(stack.name, NoteScope::stack(stack.id));
        markSymbol(stackRow, QStringLiteral("books.vertical"), ink, lit);
        for (const Notebook &notebook : organization.notebooks(stack.id))
            stackRow->appendRow(notebookRow(notebook));
        notebooks->appendRow(stackRow);
    }
    for (const Notebook &notebook : organization.notebooks(std::nullopt))
        notebooks->appendRow(notebookRow(notebook));
    m_rows->appendRow(notebooks);

    QStandardItem *tags = section(QStringLiteral("Tags"));
    addTags(tags, organization.tagTree());
    // Added whether or not there are tags, so the Tags section has at least this row and can
    // always be opened and closed.
    QStandardItem *untagged = place(QStringLiteral("Untagged"), NoteScope::untagged());
    markSymbol(untagged, QStringLiteral("tag.slash"), QColor(128, 128, 128), lit);
    untagged->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    untagged->setForeground(QColor(128, 128, 128));
    tags->appendRow(untagged);
    m_rows->appendRow(tags);

    if (!organization.savedSearches().empty()) {
        QStandardItem *searches = section(QStringLiteral("Saved Searches"));
        for (const SavedSearch &search : organization.savedSearches()) {
            QStandardItem *item = place(search.name, NoteScope::savedSearch(search.id));
            markSymbol(item, QStringLiteral("magnifyingglass"), ink, lit);
            // Qt shows a tooltip that looks like HTML as rich text, hence the conversion of what
            // the user typed.
            item->setToolTip(asPlainToolTip(search.query));
            searches->appendRow(item);
        }
        m_rows->appendRow(searches);
    }
    QStandardItem *trash = place(QStringLiteral("Trash"), NoteScope::trash());
    markSymbol(trash, QStringLiteral("trash"), ink, lit);
    m_rows->appendRow(trash);

    // Sections, stacks and tags the user closed stay closed when the rows are built again.
    m_tree->expandAll();
    // Goes on into the children of a closed row too, so a closed tag inside a closed tag is still
    // closed when the outer one is opened. Rows without children are skipped.
    std::function<void(const QModelIndex &)> close = [&](const QModelIndex &parent) {
        for (int i = 0; i < m_rows->rowCount(parent); ++i) {
            const QModelIndex index = m_rows->index(i, 0, parent);
            if (!m_rows->hasChildren(index))
                continue;
            if (m_collapsed.contains(openingKey(index)))
                m_tree->collapse(index);
            close(index);
        }
    };
    close(QModelIndex());
    m_syncing = false;
    // The new rows have neither counts nor a selection yet. showScope sets m_syncing for itself,
    // so clearing the flag first does no harm.
    showCounts();
    showScope();
}

// Walks all rows and writes each count into its role, from where BadgeDelegate paints it.
void SidebarView::showCounts()
{
    if (!m_parts)
        return;
    const NoteCounts &counts = m_parts->list.counts();
    const auto lookup = [](const std::map<QString, std::int64_t> &table, const QString &id) {
        const auto found = table.find(id);
        // A notebook, stack or tag missing from its table counts as 0, which also clears a number
        // shown before.
        return found == table.end() ? std::int64_t(0) : found->second;
    };
    std::function<void(QStandardItem *)> visit = [&](QStandardItem *item) {
        if (const auto scope = scopeFromKey(item->data(ScopeRole).toString())) {
            std::int64_t count = 0;
            switch (scope->scopeCase) {
            case NoteScope::Case::all: count = counts.all; break;
            case NoteScope::Case::trash: count = counts.trash; break;
            case NoteScope::Case::notebook: count = lookup(counts.perNotebook, scope->id); break;
            case NoteScope::Case::stack: count = lookup(counts.perStack, scope->id); break;
            case NoteScope::Case::tag: count = lookup(counts.perTag, scope->id); break;
            case NoteScope::Case::untagged: count = counts.untagged; break;
            // Saved searches end up here and keep 0, so they show no number.
            default: break;
            }
            item->setData(qint64(count), CountRole);
        }
        // Tasks has no scope; its number is the repository's count of active tasks.
        if (item->data(ActionRole).toString() == u"tasks")
            item->setData(qint64(m_parts->tasks.activeCount()), CountRole);
        for (int i = 0; i < item->rowCount(); ++i)
            visit(item->child(i));
    };
    for (int i = 0; i < m_rows->rowCount(); ++i)
        visit(m_rows->item(i));
}

void SidebarView::showScope()
{
    if (!m_parts)
        return;
    // Without the flag, selecting the row would run selectionEdited and set the very scope that is
    // being shown.
    m_syncing = true;
    QStandardItem *item = row(m_parts->list.scope());
    if (item)
        m_tree->selectionModel()->setCurrentIndex(item->index(), QItemSelectionModel::ClearAndSelect);
    else
        m_tree->selectionModel()->clearSelection();
    m_syncing = false;
}

// Runs for clicks on any enabled row but acts only on those with an action. Places fall through,
// as selectionEdited has dealt with them.
void SidebarView::activated(const QModelIndex &index)
{
    if (!m_parts || m_syncing)
        return;
    const QString action = index.data(ActionRole).toString();
    if (action == u"tasks" || action == u"calendar") {
        emit windowRequested(action);
        // The application's own action opens or raises the window.
        if (auto *show = window()->findChild<QAction *>(QStringLiteral("show-") + action))
            show->trigger();
        // The clicked row can't be selected, and the press may have cleared the selection, so the
        // row of the current scope is selected again.
        showScope();
        return;
    }
    if (action == u"shortcut") {
        const int at = index.data(ShortcutRole).toInt();
        const auto &shortcuts = m_parts->organization.shortcuts();
        // The offset dates from the last rebuild and is checked against the current list before
        // use.
        if (at >= 0 && at < int(shortcuts.size()))
            m_parts->notes.open(shortcuts[std::size_t(at)].target);
        showScope();
        return;
    }
}

void SidebarView::selectionEdited()
{
    if (!m_parts || m_syncing)
        return;
    // A cleared selection leaves the scope as it is.
    const QModelIndexList selected = m_tree->selectionModel()->selectedIndexes();
    if (selected.isEmpty())
        return;
    // The scope comes back through scopeChanged to showScope, which marks its row.
    if (const auto scope = scopeFromKey(selected.first().data(ScopeRole).toString()))
        m_parts->list.setScope(*scope);
}

void SidebarView::contextMenu(const QPoint &at)
{
    // Over empty space the index is invalid and its data empty, so neither test below finds
    // anything and no menu opens.
    const QModelIndex index = m_tree->indexAt(at);
    if (m_parts && index.data(ActionRole).toString() == u"shortcut") {
        QMenu *menu = shortcutMenu(index.data(ShortcutRole).toInt(), this);
        // popup returns at once, so the menu has to delete itself when it closes.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(m_tree->viewport()->mapToGlobal(at));
        return;
    }
    const auto scope = scopeFromKey(index.data(ScopeRole).toString());
    if (!m_parts || !scope)
        return;
    QMenu *built = nullptr;
    OrganizationController &organization = m_parts->organization;
    if (scope->scopeCase == NoteScope::Case::stack) {
        // The row holds only an id, so the stack is looked up as it is now. If it has gone, built
        // stays null and no menu appears.
        for (const Stack &stack : organization.stacks())
            if (stack.id == scope->id)
                built = stackMenu(stack, this);
    } else if (scope->scopeCase == NoteScope::Case::notebook) {
        for (const Notebook &notebook : organization.notebooks())
            if (notebook.id == scope->id)
                built = notebookMenu(notebook, this);
    } else if (scope->scopeCase == NoteScope::Case::tag) {
        if (const auto tag = organization.tag(scope->id))
            built = tagMenu(*tag, this);
    } else if (scope->scopeCase == NoteScope::Case::savedSearch) {
        if (const auto search = organization.savedSearch(scope->id))
            built = savedSearchMenu(*search, this);
    }
    if (built) {
        built->setAttribute(Qt::WA_DeleteOnClose);
        built->popup(m_tree->viewport()->mapToGlobal(at));
        return;
    }
    if (scope->scopeCase != NoteScope::Case::trash)
        return;
    auto *menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QAction *empty = menu->addAction(QStringLiteral("Empty Trash\u2026"), this, &SidebarView::confirmEmptyTrash);
    // The item stays visible but disabled while the Trash count is 0.
    empty->setEnabled(m_parts->list.counts().trash > 0);
    menu->popup(m_tree->viewport()->mapToGlobal(at));
}

void SidebarView::askName(const QString &title, const QString &action, const QString &name,
                          std::function<void(const Parts &, const QString &)> commit)
{
    // One name sheet at a time: an open one is dismissed without committing before the next is
    // made.
    if (m_naming)
        m_naming->reject();
    // The sheet can stay open while the library closes, so its callback tests its own copy and
    // drops the name if the parts are gone.
    HeldParts<Parts> held = m_parts;
    m_naming = new NameSheet(title, action, name,
                             [held, commit = std::move(commit)](const QString &entered) {
                                 if (held)
                                     commit(*held.get(), entered);
                             },
                             window());
    m_naming->setObjectName(QStringLiteral("nameSheet"));
    m_naming->setAttribute(Qt::WA_DeleteOnClose);
    // open returns at once; the name arrives later through the callback.
    m_naming->open();
}

QMenu *SidebarView::shortcutMenu(int row, QWidget *parent)
{
    auto *menu = new QMenu(parent);
    const auto &shortcuts = m_parts->organization.shortcuts();
    // A row out of range gives an empty menu, not null, so the caller can show and delete it like
    // any other.
    if (row < 0 || row >= int(shortcuts.size()))
        return menu;
    HeldParts<Parts> held = m_parts;
    // The action keeps the target rather than the row number, which could name another shortcut if
    // the list changes while the menu is open.
    menu->addAction(QStringLiteral("Remove from Shortcuts"), this, [held, target = shortcuts[std::size_t(row)].target] {
        if (held)
            held->organization.toggleShortcut(target);
    });
    return menu;
}

QMenu *SidebarView::stackMenu(const Stack &stack, QWidget *parent)
{
    auto *menu = new QMenu(parent);
    if (!m_parts)
        return menu;
    HeldParts<Parts> held = m_parts;
    // The stack is captured by value, as the controller's list may change before the user picks an
    // item. Its name only fills the field; the rename goes by id.
    menu->addAction(QStringLiteral("Rename\u2026"), this, [this, stack] {
        askName(QStringLiteral("Rename Stack"), QStringLiteral("Rename"), stack.name,
                [id = stack.id](const Parts &m, const QString &name) { m.organization.renameStack(id, name); });
    });
    menu->addAction(QStringLiteral("New Notebook in Stack\u2026"), this, [this, stack] {
        // The field starts empty, and the stack's id goes along so that the new notebook is
        // created inside it.
        askName(QStringLiteral("New Notebook"), QStringLiteral("Create"), QString(),
                [id = stack.id](const Parts &m, const QString &name) { m.organization.createNotebook(name, id); });
    });
    shortcutButton(ShortcutTarget::stack(stack.id), menu);
    menu->addSeparator();
    menu->addAction(QStringLiteral("Delete Stack"), this, [held, id = stack.id] {
        if (held)
            held->organization.deleteStack(id);
    });
    return menu;
}

QMenu *SidebarView::notebookMenu(const Notebook &notebook, QWidget *parent)
{
    auto *menu = new QMenu(parent);
    if (!m_parts)
        return menu;
    HeldParts<Parts> held = m_parts;
    menu->addAction(QStringLiteral("Rename\u2026"), this, [this, notebook] {
        askName(QStringLiteral("Rename Notebook"), QStringLiteral("Rename"), notebook.name,
                [id = notebook.id](const Parts &m, const QString &name) { m.organization.renameNotebook(id, name); });
    });
    QMenu *stacks = menu->addMenu(QStringLiteral("Move to Stack"));
    for (const Stack &stack : m_parts->organization.stacks()) {
        // Qt reads an ampersand in menu text as a shortcut marker, so the name is converted first.
        // The stack the notebook is already in is disabled; for a notebook in no stack, all are
        // enabled.
        stacks->addAction(asMenuText(stack.name), this, [held, id = notebook.id, stackID = stack.id] {
            if (held)
                held->organization.setStack(id, stackID);
        })->setEnabled(notebook.stackID != stack.id);
    }
    if (!m_parts->organization.stacks().empty())
        stacks->addSeparator();
    // The notebook's id goes with the request, so the new stack can be tied to the notebook this
    // menu was opened on.
    stacks->addAction(QStringLiteral("New Stack\u2026"), this, [this, id = notebook.id] { askNewStack(id); });
    if (notebook.stackID)
        stacks->addAction(QStringLiteral("Remove from Stack"), this, [held, id = notebook.id] {
            if (held)
                held->organization.setStack(id, std::nullopt);
        });
    // Read once while the menu is built and used for both label and action, so the click does what
    // the label said even if the setting changes meanwhile.
    const bool keptOut = m_parts->ai.keptOut().contains(notebook.id);
    menu->addAction(keptOut ? QStringLiteral("Let AI Use This Notebook") : QStringLiteral("Keep Out of AI"), this,
                    [held, id = notebook.id, keptOut] {
                        if (held)
                            held->ai.setNotebook(id, !keptOut);
                    });
    shortcutButton(ShortcutTarget::notebook(notebook.id), menu);
    // The default notebook's menu ends here, so it offers no deletion.
    if (notebook.isDefault)
        return menu;
    menu->addSeparator();
    menu->addAction(QStringLiteral("Delete Notebook\u2026"), this, [this, notebook] {
        if (!m_parts)
            return;
        // The answer comes later, when the view may be gone; the guarded pointer is then null. An
        // empty answer ends the matter without a question.
        QPointer<SidebarView> self(this);
        whenFinished(this, m_parts->organization.notebookDeletion(notebook),
                     [self](const std::optional<NotebookDeletion> &asked) {
                         if (self && asked)
                             self->confirmDeleteNotebook(*asked);
                     });
    });
    return menu;
}

void SidebarView::confirmEmptyTrash()
{
    // While the question is open, a second request does nothing.
    if (m_confirmEmptyTrash || !m_parts)
        return;
    m_confirmEmptyTrash = new QMessageBox(QMessageBox::Warning, QStringLiteral("TovraNotes"),
                                          QStringLiteral("Permanently delete all notes in the Trash?"),
                                          QMessageBox::Cancel, window());
    m_confirmEmptyTrash->setObjectName(QStringLiteral("emptyTrashConfirmation"));
    m_confirmEmptyTrash->setInformativeText(QStringLiteral("This can't be undone."));
    QPushButton *empty = m_confirmEmptyTrash->addButton(QStringLiteral("Empty Trash"), QMessageBox::DestructiveRole);
    empty->setObjectName(QStringLiteral("emptyTrash"));
    // What can't be undone takes a click of its own: Return cancels.
    m_confirmEmptyTrash->setDefaultButton(QMessageBox::Cancel);
    m_confirmEmptyTrash->setAttribute(Qt::WA_DeleteOnClose);
    m_confirmEmptyTrash->setWindowModality(Qt::WindowModal);
    HeldParts<Parts> held = m_parts;
    // Tied to this one button and not to the dialog closing, so Cancel and Escape delete nothing.
    connect(empty, &QPushButton::clicked, this, [held] {
        if (held)
            held->notes.emptyTrash();
    });
    m_confirmEmptyTrash->open();
}

// Qt would end these connections too, but only in the base class, after this class's members are
// gone. A signal arriving in between would reach rebuild on a half-destroyed view.
SidebarView::~SidebarView() { m_outside.cut(); }

} // namespace tovra
