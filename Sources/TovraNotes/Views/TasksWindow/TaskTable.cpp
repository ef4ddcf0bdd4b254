/*
 * Supplies the task table's model, its header and the delegate that draws its rows. The model
 * presents groups of tasks as a two-level tree, or the first group's tasks as a plain list when
 * flat() holds, and hands out text, tones, symbols and badges through roles. TaskTableRow
 * measures, draws and hit-tests from those roles, and its shared geometry functions keep row
 * height, drawing and clicks in agreement. A spacing changed in one of them must change in the
 * others too. Indexes and the pointers from task() and group() refer to the current groups and
 * don't outlive a reset().
 */
#include "TovraNotes/Views/TasksWindow/TaskTable.h"

#include "TovraNotes/Tasks/TaskRepository.h"
#include "TovraNotes/Views/List/ListSymbols.h"
#include "TovraNotes/Views/TasksWindow/TasksWindowState.h"
#include "TovraTasks/TaskDateText.h"

#include <QtCore/QRegularExpression>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QTextLayout>
#include <QtWidgets/QApplication>
#include <QtWidgets/QStyleOption>
#include <QtWidgets/QTreeView>

namespace tovra {

namespace {

// An index's internal id tells what the row is: 0 for a group, and the group's position plus one
// for a task. Tasks of the first group carry 1, so they can't be mistaken for a group row. In the
// flat list every task carries 1.
constexpr quintptr taskGroupMarker = 0;

// The part after "priority:" in a badge string; badgePieces() matches these words, so both must
// change together. The return after the switch covers a value outside the enum.
QString taskPriorityRaw(TaskPriority priority)
{
    switch (priority) {
    case TaskPriority::low: return QStringLiteral("low");
    case TaskPriority::medium: return QStringLiteral("medium");
    case TaskPriority::high: return QStringLiteral("high");
    }
    return QString();
}

// The word a priority badge shows.
QString priorityWord(TaskPriority priority)
{
    switch (priority) {
    case TaskPriority::low: return QStringLiteral("Low");
    case TaskPriority::medium: return QStringLiteral("Medium");
    case TaskPriority::high: return QStringLiteral("High");
    }
    return QString();
}

// Shared by the flag and the medium priority.
const QColor badgeOrange(0xe0, 0x8a, 0x00);

// One badge as drawn after the title: a symbol, or a priority's word in a tinted capsule.
struct BadgePiece {
    // Left empty when `symbol` is set.
    QString text;
    QColor color;
    bool capsule = false;
    // Drawn from the list's symbols instead of the text, a square as high as the caption.
    QString symbol = QString();
};

// Turns the strings from TaskTableModel::badges() into something to draw, in the same order. A
// string not listed here is dropped without notice, so a new badge needs a branch here as well as
// a spoken label in data(). `secondary` comes from the caller because it depends on whether the
// row is selected.
std::vector<BadgePiece> badgePieces(const QStringList &badges, const QColor &secondary)
{
    std::vector<BadgePiece> pieces;
    for (const QString &badge : badges) {
        if (badge == u"repeat")
            pieces.push_back({QString(), secondary, false, QStringLiteral("repeat")});
        else if (badge == u"flag")
            pieces.push_back({QString(), badgeOrange, false, QStringLiteral("flag.fill")});
        else if (badge == u"reminder")
            pieces.push_back({QString(), secondary, false, QStringLiteral("bell")});
        else if (badge == u"priority:high")
            pieces.push_back({priorityWord(TaskPriority::high), QColor(0xd0, 0x30, 0x30), true});
        else if (badge == u"priority:medium")
            pieces.push_back({priorityWord(TaskPriority::medium), badgeOrange, true});
        else if (badge == u"priority:low")
            pieces.push_back({priorityWord(TaskPriority::low), QColor(0x1f, 0x6f, 0xd6), true});
    }
    return pieces;
}

// The caption font: the details line and the narrow layout's caption line.
QFont rowCaptionFont(const QFont &base)
{
    QFont font = base;
    // Relative to the view's font, so captions grow with it: 10 points gives 8.5.
    font.setPointSizeF(base.pointSizeF() * 0.85);
    return font;
}

// A completed task's check, as the task sheet's.
const QColor completedPurple(0x8e, 0x44, 0xad);

// The priority word's: caption 2, smaller than the caption.
QFont capsuleFont(const QFont &base)
{
    QFont font = base;
    font.setPointSizeF(base.pointSizeF() * 0.8);
    font.setWeight(QFont::DemiBold);
    return font;
}

} // namespace

// Replaces groups and context together, between the begin and end calls, so a view can't see new
// groups with an old context. A model reset makes views drop their selection and current index; a
// caller that wants to keep them can remember task ids and look them up with indexOf() afterwards.
void TaskTableModel::reset(std::vector<TaskGroup> groups, Context context)
{
    beginResetModel();
    m_groups = std::move(groups);
    m_context = std::move(context);
    endResetModel();
}

// Null means an invalid index or a group row, and callers use that to tell groups from tasks. The
// row isn't compared with the list's size, so the index must come from the model's current state.
const TaskRecord *TaskTableModel::task(const QModelIndex &index) const
{
    if (!index.isValid())
        return nullptr;
    if (flat())
        return &m_groups.front().tasks[std::size_t(index.row())];
    if (index.internalId() == taskGroupMarker)
        return nullptr;
    // Undoes the plus one of the internal id: a task with id 3 lies in m_groups[2].
    return &m_groups[std::size_t(index.internalId() - 1)].tasks[std::size_t(index.row())];
}

// Null in the flat list, although the tasks shown there still lie in a group.
const TaskGroup *TaskTableModel::group(const QModelIndex &index) const
{
    if (!index.isValid() || flat() || index.internalId() != taskGroupMarker || index.row() >= int(m_groups.size()))
        return nullptr;
    return &m_groups[std::size_t(index.row())];
}

// Searches the groups in order and returns the title-side index of the first match, so a task
// listed in two groups is found in the earlier one. The ids are made the same way as in index();
// otherwise the view would take the result for a different row.
QModelIndex TaskTableModel::indexOf(const QString &taskID) const
{
    for (std::size_t g = 0; g < m_groups.size(); ++g)
        for (std::size_t t = 0; t < m_groups[g].tasks.size(); ++t)
            if (m_groups[g].tasks[t].id == taskID)
                return flat() ? createIndex(int(t), 0, quintptr(1)) : createIndex(int(t), 0, quintptr(g + 1));
    // The task isn't in the current groups, for example because a filter left it out.
    return {};
}

QModelIndex TaskTableModel::index(int row, int column, const QModelIndex &parent) const
{
    if (row < 0 || column < 0 || column >= columnCount_)
        return {};
    // In the flat list a task has no children, so any valid parent gives an invalid index.
    if (flat()) {
        if (parent.isValid() || row >= int(m_groups.front().tasks.size()))
            return {};
        return createIndex(row, column, quintptr(1));
    }
    if (!parent.isValid())
        return row < int(m_groups.size()) ? createIndex(row, column, taskGroupMarker) : QModelIndex();
    // Only group rows have children; a task as parent gives none.
    if (parent.internalId() != taskGroupMarker || row >= int(m_groups[std::size_t(parent.row())].tasks.size()))
        return {};
    // The child remembers its group: under group row 2 its id is 3.
    return createIndex(row, column, quintptr(parent.row() + 1));
}

// Rebuilds the group's index from the child's id alone: id 3 gives row 2. It is made in column 0,
// the column under which rowCount() reports children; another column would make the view lose the
// tree.
QModelIndex TaskTableModel::parent(const QModelIndex &child) const
{
    if (!child.isValid() || flat() || child.internalId() == taskGroupMarker)
        return {};
    return createIndex(int(child.internalId() - 1), 0, taskGroupMarker);
}

int TaskTableModel::rowCount(const QModelIndex &parent) const
{
    if (flat())
        return parent.isValid() ? 0 : int(m_groups.front().tasks.size());
    if (!parent.isValid())
        return int(m_groups.size());
    // Tasks are leaves, and a group's children hang on its first column alone, as parent()
    // expects.
    if (parent.internalId() != taskGroupMarker || parent.column() != 0)
        return 0;
    return int(m_groups[std::size_t(parent.row())].tasks.size());
}

Qt::ItemFlags TaskTableModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    // A group row can be used but not selected, so a selection holds tasks only.
    if (!task(index))
        return Qt::ItemIsEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

QVariant TaskTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal)
        return {};
    QString title;
    switch (section) {
    case titleColumn: title = QStringLiteral("Title"); break;
    case dueColumn: title = QStringLiteral("Due date"); break;
    case noteColumn: title = QStringLiteral("Assigned note"); break;
    case assigneeColumn: title = QStringLiteral("Assigned to"); break;
    default: return {};
    }
    if (role == Qt::DisplayRole)
        return title;
    // Title and due date are the columns that offer sorting; the other two answer neither the
    // chevron role nor the accessible text.
    const bool sorts = section == titleColumn || section == dueColumn;
    const bool sorted = (section == titleColumn && m_context.sort == TaskSort::title)
        || (section == dueColumn && m_context.sort == TaskSort::due);
    // An unsorted column falls through to an empty value, which the header reads as "no chevron".
    if (role == SortChevronRole && sorted)
        return m_context.descending ? QStringLiteral("down") : QStringLiteral("up");
    // The chevron is drawn, so its meaning is also put in words: "Due date, sorted descending" for
    // the sorted column, "Sort by Title" for one that could be.
    if (role == Qt::AccessibleTextRole && sorts)
        return sorted ? title + QStringLiteral(", sorted ")
                            + (m_context.descending ? QStringLiteral("descending") : QStringLiteral("ascending"))
                      : QStringLiteral("Sort by ") + title;
    return {};
}

// Answers for group rows first, then for tasks by role and column. Moment, zone and lookups come
// from the context given to reset(); an empty callback there yields empty text.
QVariant TaskTableModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return {};
    const TaskRecord *task = this->task(index);
    if (!task) {
        // A valid index without a task is a group row, so its row number is the group's position.
        const TaskGroup &group = m_groups[std::size_t(index.row())];
        if (role == IsGroupRole)
            return true;
        if (role == GroupKeyRole)
            return m_context.groupKey ? m_context.groupKey(group.key) : QString();
        // The group flag and key above answer in every column; everything below belongs to the
        // title cell.
        if (index.column() != titleColumn)
            return {};
        const QString title = m_context.groupTitle ? m_context.groupTitle(group.key) : QString();
        int open = 0;
        // Only tasks with an active status count, so the number can be smaller than the group's
        // row count.
        for (const TaskRecord &t : group.tasks)
            open += TaskStatuses::isActive(t.status) ? 1 : 0;
        // Title, two spaces, count. The painter draws title and count separately but with the same
        // two spaces between them, and addButtonRect() measures this string, so a change here must
        // be made there too.
        if (role == Qt::DisplayRole)
            return title + QStringLiteral("  ") + QString::number(open);
        if (role == GroupTitleRole)
            return title;
        if (role == OpenCountRole)
            return open;
        if (role == Qt::ToolTipRole)
            return QStringLiteral("New task in ") + title;
        if (role == Qt::AccessibleTextRole)
            return title + QStringLiteral(", ") + QStringLiteral("%1 open").arg(open);
        // The default delegate takes its font from this role, so its size hint measures the
        // group's text in bold, as the title is drawn.
        if (role == Qt::FontRole) {
            QFont bold = QApplication::font();
            bold.setBold(true);
            return bold;
        }
        return {};
    }
    switch (role) {
    case TaskIDRole: return task->id;
    case IsGroupRole: return false;
    case CompletedRole: return task->isCompleted();
    // Judged by the context's moment, not the clock, so all cells agree with each other; a task
    // that passes its due time changes its look when a newer context arrives.
    case OverdueRole: return showsOverdue(*task, m_context.now);
    case DetailsRole: return task->details ? firstLine(taskDetailsText(*task->details)) : QString();
    // The repository is asked on each call, because repeats and reminders aren't fields of the
    // task record.
    case BadgesRole: return badges(*task, m_context.repository);
    case HasAssigneeRole: return task->assignee.has_value();
    case SymbolRole:
        switch (index.column()) {
        case dueColumn:
            return showsOverdue(*task, m_context.now) ? QStringLiteral("exclamationmark.circle") : QString();
        case noteColumn: return QStringLiteral("note.text");
        // Compares with me(), so a task without an assignee and one assigned to somebody else both
        // go without the symbol.
        case assigneeColumn: return task->assignee == TaskRecord::me() ? QStringLiteral("person.crop.circle") : QString();
        default: return {};
        }
    // The tone is a role rather than a colour, since the real colour depends on palette and
    // selection, which only the delegate knows. It is sent as an int for toneColor() to switch on.
    case ToneRole:
        switch (index.column()) {
        case titleColumn: return int(task->isCompleted() ? secondaryTone : primaryTone);
        case dueColumn:
            if (!task->due)
                return int(tertiaryTone);
            return int(showsOverdue(*task, m_context.now) ? overdueTone : secondaryTone);
        case noteColumn: return int(secondaryTone);
        case assigneeColumn: return int(task->assignee == TaskRecord::me() ? secondaryTone : tertiaryTone);
        default: return {};
        }
    case Qt::DisplayRole:
        switch (index.column()) {
        case titleColumn: return task->title;
        case dueColumn:
            return task->due ? TaskDateText::shortText(*task->due, m_context.now, m_context.zone, QLocale())
                             : QStringLiteral("\u2014");
        case noteColumn: return m_context.noteTitle ? m_context.noteTitle(task->noteID) : QString();
        case assigneeColumn: return task->assignee == TaskRecord::me() ? QStringLiteral("Me") : QStringLiteral("\u2014");
        default: return {};
        }
    case Qt::ToolTipRole:
        // The cell shows the short form of the date; the tooltip gives the full one.
        if (index.column() == dueColumn && task->due)
            return TaskDateText::fullText(*task->due, QLocale());
        if (index.column() == noteColumn && m_context.noteTitle)
            return QStringLiteral("Open \u201C") + m_context.noteTitle(task->noteID) + QStringLiteral("\u201D at this task");
        return {};
    case Qt::AccessibleTextRole:
        switch (index.column()) {
        case titleColumn: {
            // The badges are drawn, not written: a screen reader hears them after the title.
            QString spoken = task->title;
            for (const QString &badge : badges(*task, m_context.repository)) {
                // Whatever isn't repeat, flag or reminder is taken for the priority badge, so a
                // new kind of badge needs its own branch here. A repeating task of high priority
                // is read as "Pay rent, Repeats, High priority".
                QString label;
                if (badge == u"repeat")
                    label = QStringLiteral("Repeats");
                else if (badge == u"flag")
                    label = QStringLiteral("Flagged");
                else if (badge == u"reminder")
                    label = QStringLiteral("Has reminders");
                else if (task->priority)
                    label = priorityWord(*task->priority) + QStringLiteral(" priority");
                spoken += QStringLiteral(", ") + label;
            }
            return spoken;
        }
        case dueColumn:
            if (!task->due)
                return QStringLiteral("No due date");
            return (showsOverdue(*task, m_context.now) ? QStringLiteral("Overdue, due ") : QStringLiteral("Due "))
                + TaskDateText::fullText(*task->due, QLocale());
        case noteColumn:
            return QStringLiteral("Open note ") + (m_context.noteTitle ? m_context.noteTitle(task->noteID) : QString());
        case assigneeColumn: return task->assignee == TaskRecord::me() ? QStringLiteral("Me") : QStringLiteral("Unassigned");
        default: return {};
        }
    default: return {};
    }
}

QString TaskTableModel::firstLine(const QString &text)
{
    // U+000A to U+000D, U+0085, U+2028 and U+2029 end a line; only empty lines are passed over.
    static const QRegularExpression breaks(QStringLiteral("[\\x{000A}-\\x{000D}\\x{0085}\\x{2028}\\x{2029}]"));
    // The loop returns on its first pass: "\n\nBuy milk\nand eggs" gives "Buy milk". A line made
    // of spaces isn't empty and would be returned as it is.
    for (const QString &line : text.split(breaks, Qt::SkipEmptyParts))
        return line;
    return QString();
}

// A past due date isn't enough: the status must be active too, so a completed task isn't marked
// however old its date is.
bool TaskTableModel::showsOverdue(const TaskRecord &task, Instant now)
{
    return task.due && TaskStatuses::isActive(task.status) && task.due->isOverdue(now);
}

// The order of the appends is the order in which badges are drawn and read aloud: repeat,
// priority, flag, reminder. With a null repository a default TaskIndicators stands in, while
// priority and flag still come from the task itself.
QStringList TaskTableModel::badges(const TaskRecord &task, const TaskRepository *repository)
{
    const TaskIndicators indicators = repository ? repository->indicators(task.id) : TaskIndicators{};
    QStringList out;
    if (indicators.repeats)
        out.append(QStringLiteral("repeat"));
    if (task.priority)
        out.append(QStringLiteral("priority:") + taskPriorityRaw(*task.priority));
    if (task.flagged)
        out.append(QStringLiteral("flag"));
    if (indicators.hasReminder)
        out.append(QStringLiteral("reminder"));
    return out;
}

// --- Header ---

TaskTableHeader::TaskTableHeader(QWidget *parent) : QHeaderView(Qt::Horizontal, parent)
{
    setSectionsMovable(true);
    setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

void TaskTableHeader::paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const
{
    // The style's header drawing hands back an empty clip when it found none: drawn after it,
    // the chevron would be clipped away.
    painter->save();
    QHeaderView::paintSection(painter, rect, logicalIndex);
    painter->restore();
    // The direction comes from the model rather than from the header's own sort indicator, so the
    // chevron shows what the tasks were really ordered by.
    const QString chevron = model() ? model()->headerData(logicalIndex, orientation(), TaskTableModel::SortChevronRole).toString()
                                    : QString();
    if (chevron.isEmpty())
        return;
    // The base class doesn't tell where it put the title, so the same option is built again and
    // the style is asked for the label's area.
    QStyleOptionHeader option;
    initStyleOption(&option);
    option.rect = rect;
    option.section = logicalIndex;
    option.text = model()->headerData(logicalIndex, orientation(), Qt::DisplayRole).toString();
    option.textAlignment = defaultAlignment();
    const QRect label = style()->subElementRect(QStyle::SE_HeaderLabel, &option, this);
    const QFontMetrics metrics(font());
    // The label area can be much wider than the title; aligning a box of the text's own size
    // inside it finds where the letters end.
    const QRect text = QStyle::alignedRect(layoutDirection(), option.textAlignment,
                                           QSize(metrics.horizontalAdvance(option.text), metrics.height()), label);
    // A caption-sized chevron 3 px after the title.
    const qreal half = std::max(3.0, metrics.height() * 0.25);
    // QRect::right() is the last pixel inside the rectangle, so one more gives the true edge and
    // three more the gap.
    const qreal left = text.right() + 1 + 3;
    const qreal middle = text.center().y() + 0.5;
    // The y axis points down, so a negative rise puts the tip above the ends. With a half width of
    // 4, "up" gives a rise of -2: the ends lie 2 px below the middle and the tip 2 px above it.
    const qreal rise = chevron == u"up" ? -half / 2 : half / 2;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    QColor color = palette().color(QPalette::ButtonText);
    color.setAlphaF(0.75);
    painter->setPen(QPen(color, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter->drawPolyline(QPolygonF({QPointF(left, middle - rise), QPointF(left + half, middle + rise),
                                     QPointF(left + 2 * half, middle - rise)}));
    painter->restore();
}

// --- Row painter ---

namespace {

// The colour of a cell's tone. On the selection's colour every tone takes the selected text's.
QColor toneColor(int tone, const QStyleOptionViewItem &option)
{
    const bool selected = option.state & QStyle::State_Selected;
    // Quieter tones are mostly this colour made more transparent, so they suit light and dark
    // palettes and the selection alike.
    QColor text = option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
    switch (tone) {
    case TaskTableModel::secondaryTone: text.setAlphaF(selected ? 0.85 : 0.6); return text;
    case TaskTableModel::tertiaryTone:
        if (!selected)
            return option.palette.color(QPalette::PlaceholderText);
        text.setAlphaF(0.45);
        return text;
    case TaskTableModel::overdueTone:
        if (selected)
            return text;
        // A red that reads on the dark theme's base as on the light one's.
        return option.palette.color(QPalette::Base).lightness() < 128 ? QColor(0xff, 0x6b, 0x60) : QColor(0xd0, 0x30, 0x30);
    default: return text;
    }
}

// A cell's symbol is a little smaller than its line, as a symbol beside caption text is.
int symbolSide(int line) { return std::max(8, int(line * 0.8 + 0.5)); }

// Expects a cell made by cell() with the same font, since its text is already elided to fit. The
// painter keeps the font and pen set here, so callers save and restore it around the call.
void paintCell(QPainter *painter, const TaskTableRow::Cell &cell, const QFont &font)
{
    if (!cell.symbol.isEmpty())
        drawListSymbol(painter, cell.symbol, QRectF(cell.symbolRect), cell.color);
    painter->setFont(font);
    painter->setPen(cell.color);
    painter->drawText(cell.textRect, Qt::AlignLeft | Qt::AlignVCenter, cell.text);
}

// The badges after the title, each with its width, and the room they take (each 6 px after what
// precedes it).
struct Badges {
    std::vector<BadgePiece> pieces;
    // Same length and order as `pieces`; paint() walks both with one index.
    std::vector<int> widths;
    int width = 0;
};

Badges titleBadges(const QStyleOptionViewItem &option, const QModelIndex &title, const QColor &secondary)
{
    Badges badges;
    badges.pieces = badgePieces(title.data(TaskTableModel::BadgesRole).toStringList(), secondary);
    const QFontMetrics smallMetrics(capsuleFont(option.font));
    // The symbols are in the caption font, as the details line is.
    const QFontMetrics metrics(rowCaptionFont(option.font));
    for (const BadgePiece &piece : badges.pieces) {
        // A capsule has 5 px on either side of its word, and a symbol is a square as high as the
        // caption line. A word 24 px wide and a symbol of 14 px take 34 + 6 + 14 + 6 = 60 px in
        // all.
        badges.widths.push_back(piece.capsule            ? smallMetrics.horizontalAdvance(piece.text) + 10
                                : !piece.symbol.isEmpty() ? metrics.height()
                                                          : metrics.horizontalAdvance(piece.text));
        badges.width += badges.widths.back() + 6;
    }
    return badges;
}

// The title's text wrapped to `width`: its first line, and the rest on a second line elided.
QStringList wrappedTitle(const QString &title, const QFont &font, int width)
{
    const QFontMetrics metrics(font);
    // With no room the result is still one line, an empty one, so the row keeps the height of a
    // title line.
    if (width <= 0)
        return {QString()};
    if (metrics.horizontalAdvance(title) <= width)
        return {title};
    QTextLayout layout(title, font);
    QTextOption wrap;
    // Breaks between words where possible, and inside a word when that word alone is wider than
    // the line.
    wrap.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(wrap);
    layout.beginLayout();
    QTextLine first = layout.createLine();
    int end = title.size();
    if (first.isValid()) {
        first.setLineWidth(width);
        // Only the first line is laid out; where it ends decides how the title is split.
        end = first.textStart() + first.textLength();
    }
    layout.endLayout();
    const QString rest = title.mid(end).trimmed();
    // Nothing is left for a second line, or the first took no text: the whole title goes on one
    // line, elided.
    if (end <= 0 || rest.isEmpty())
        return {metrics.elidedText(title, Qt::ElideRight, width)};
    // "Call the plumber about the leak" may become "Call the plumber" and "about the leak". Both
    // parts are trimmed, so the second line doesn't begin with the space at the break.
    return {title.left(end).trimmed(), metrics.elidedText(rest, Qt::ElideRight, width)};
}

// How wide the title cell of `index` is laid out: what the view gives its first column less the
// row's indentation, as the view's own drawing does; the option's rectangle elsewhere.
int titleCellWidth(const QStyleOptionViewItem &option, const QModelIndex &index)
{
    // sizeHint() has to wrap the title at the width paint() will get; otherwise the row would be
    // too low or too high for the lines drawn.
    const auto *view = qobject_cast<const QTreeView *>(option.widget);
    if (!view)
        return option.rect.width();
    // Counts the ancestors. A task inside a group has one, and a decorated root adds one more
    // step: a 300 px column with 20 px of indentation leaves 260 px.
    int depth = 0;
    for (QModelIndex parent = index.parent(); parent.isValid(); parent = parent.parent())
        ++depth;
    return view->columnWidth(TaskTableModel::titleColumn)
        - view->indentation() * (depth + (view->rootIsDecorated() ? 1 : 0));
}

} // namespace

// The one place that decides how many lines a title takes; sizeHint(), paint() and caption() all
// rely on it. `width` is that of the whole title cell, before margin, check and badges are taken
// off.
QStringList TaskTableRow::titleLines(const QStyleOptionViewItem &option, const QModelIndex &index, int width)
{
    const QModelIndex title = index.siblingAtColumn(TaskTableModel::titleColumn);
    // The colour doesn't affect the widths, so any will do here.
    const Badges badges = titleBadges(option, title, Qt::black);
    return wrappedTitle(title.data().toString(), option.font, width - 4 - checkWidth - badges.width);
}

QSize TaskTableRow::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    const int line = QFontMetrics(option.font).height();
    const int captionLine = QFontMetrics(rowCaptionFont(option.font)).height();
    int lines = line;
    if (!index.data(TaskTableModel::IsGroupRole).toBool()) {
        // Every column measures the title cell, not its own, so all cells of a row ask for the
        // same height.
        const QModelIndex title = index.siblingAtColumn(TaskTableModel::titleColumn);
        lines = int(titleLines(option, title, titleCellWidth(option, title)).size()) * line;
        if (!title.data(TaskTableModel::DetailsRole).toString().isEmpty())
            lines += captionLine + 4;
        if (m_narrow)
            lines += captionLine + 4;
    }
    // The 12 px are 6 above and 6 below the content. With 17 px lines and 14 px captions, a
    // two-line title with details in the narrow layout needs 34 + 18 + 18 + 12 = 82 px. The
    // style's own hint remains the minimum.
    size.setHeight(std::max(size.height(), lines + 12));
    return size;
}

// Lays out symbol and text from `topLeft` within `room` pixels without painting, so caption() can
// use the result for click areas as well as for drawing.
TaskTableRow::Cell TaskTableRow::cell(const QStyleOptionViewItem &option, const QModelIndex &cellIndex, QPoint topLeft,
                                      int room, const QFont &font)
{
    Cell c;
    c.symbol = cellIndex.data(TaskTableModel::SymbolRole).toString();
    c.color = toneColor(cellIndex.data(TaskTableModel::ToneRole).toInt(), option);
    const QFontMetrics metrics(font);
    const int line = metrics.height();
    // The first pixel past the room; a negative room counts as none, which happens when earlier
    // caption cells have used up the row.
    const int right = topLeft.x() + std::max(0, room);
    int x = topLeft.x();
    if (!c.symbol.isEmpty()) {
        const int side = symbolSide(line);
        // Centred on the text line: a 14 px symbol on a 17 px line starts 1 px down.
        c.symbolRect = QRect(x, topLeft.y() + (line - side) / 2, side, side);
        x += side + 4;
    }
    const QString text = cellIndex.data().toString();
    // A pixel to spare: a text measured to its exact width may still be elided when drawn.
    const int width = std::max(0, std::min(metrics.horizontalAdvance(text) + 2, right - x));
    c.text = metrics.elidedText(text, Qt::ElideRight, width);
    // The rectangle hugs the text instead of filling the room, so the caption's next cell can
    // follow closely after it.
    c.textRect = QRect(x, topLeft.y(), width, line);
    return c;
}

// Places the narrow layout's extra line: due date, note and, for some tasks, assignee, from left
// to right. paint() draws the cells and editorEvent() tests clicks against the note's rectangle,
// so both need the title cell's option to agree.
TaskTableRow::Caption TaskTableRow::caption(const QStyleOptionViewItem &option, const QModelIndex &index)
{
    Caption c;
    const QModelIndex title = index.siblingAtColumn(TaskTableModel::titleColumn);
    const int line = QFontMetrics(option.font).height();
    const QFont small = rowCaptionFont(option.font);
    const bool details = !title.data(TaskTableModel::DetailsRole).toString().isEmpty();
    const int titleHeight = int(titleLines(option, title, option.rect.width()).size()) * line;
    // Follows the vertical steps of paint(): 6 px of margin, the title's lines, a gap of 4, then
    // the details line and its gap if there is one. With 17 px lines, a one-line title and 14 px
    // details, the caption starts 45 px below the row's top.
    const int top = option.rect.top() + 6 + titleHeight + 4 + (details ? QFontMetrics(small).height() + 4 : 0);
    const int right = option.rect.right() + 1;
    int left = option.rect.left() + 4 + checkWidth;
    std::vector<int> columns{TaskTableModel::dueColumn, TaskTableModel::noteColumn};
    // Only a task with an assignee has the cell: "Me", or a dash for anyone else.
    if (title.data(TaskTableModel::HasAssigneeRole).toBool())
        columns.push_back(TaskTableModel::assigneeColumn);
    for (int column : columns) {
        // Each cell is offered all the room still left, so a long note title shortens what follows
        // it, not what precedes it.
        const Cell shown = cell(option, index.siblingAtColumn(column), QPoint(left, top), right - left, small);
        // The full text is kept beside the cell, whose own text may be elided.
        const QString text = index.siblingAtColumn(column).data().toString();
        if (column == TaskTableModel::dueColumn) {
            c.due = text;
            c.dueRect = shown.rect();
        } else if (column == TaskTableModel::noteColumn) {
            c.note = text;
            c.noteRect = shown.rect();
        } else {
            c.assignee = text;
            c.assigneeRect = shown.rect();
        }
        c.cells.push_back(shown);
        // The next cell starts 10 px after the first free pixel.
        left = shown.rect().right() + 1 + 10;
    }
    return c;
}

// Places the "+" after a group's title and count, so it moves right as either grows. paint() draws
// the sign in this rectangle and editorEvent() tests clicks against it.
QRect TaskTableRow::addButtonRect(const QStyleOptionViewItem &option, const QModelIndex &index)
{
    QFont bold = option.font;
    bold.setBold(true);
    const QString shown = index.data(Qt::DisplayRole).toString();
    const int textEnd = option.rect.left() + 4 + QFontMetrics(bold).horizontalAdvance(shown);
    // A little larger than the text to make an easier target: a 17 px font gives a 21 px square.
    const int side = option.fontMetrics.height() + 4;
    return QRect(textEnd + 6, option.rect.center().y() - side / 2, side, side);
}

// Handles three cases in turn: a group's title cell, a group's other cells, and a task's cells.
// For tasks the non-title cells are finished early, and the rest of the method draws check, title,
// badges, details and the narrow caption.
void TaskTableRow::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    if (index.data(TaskTableModel::IsGroupRole).toBool() && index.column() == TaskTableModel::titleColumn) {
        // Title, open count and the add button sit together at the leading edge.
        QStyleOptionViewItem plain = option;
        initStyleOption(&plain, index);
        // With its text removed, the style draws the background and selection but no words; these
        // follow by hand below.
        plain.text.clear();
        QApplication::style()->drawControl(QStyle::CE_ItemViewItem, &plain, painter, option.widget);
        painter->save();
        const QColor text = option.palette.color(option.state & QStyle::State_Selected ? QPalette::HighlightedText : QPalette::Text);
        QColor secondary = text;
        secondary.setAlphaF(0.6);
        QFont bold = option.font;
        bold.setBold(true);
        const QString title = index.data(TaskTableModel::GroupTitleRole).toString();
        const QRect row = option.rect.adjusted(4, 0, 0, 0);
        painter->setFont(bold);
        painter->setPen(text);
        painter->drawText(row, Qt::AlignLeft | Qt::AlignVCenter, title);
        // The count starts where it would stand in the display text, after the bold title and two
        // spaces.
        const int countLeft = row.left() + QFontMetrics(bold).horizontalAdvance(title + QStringLiteral("  "));
        painter->setFont(option.font);
        painter->setPen(secondary);
        painter->drawText(QRect(countLeft, row.top(), row.right() - countLeft, row.height()),
                          Qt::AlignLeft | Qt::AlignVCenter, index.data(TaskTableModel::OpenCountRole).toString());
        painter->setPen(option.palette.color(QPalette::Highlight));
        painter->drawText(addButtonRect(option, index), Qt::AlignCenter, QStringLiteral("+"));
        painter->restore();
        return;
    }
    // A group's remaining columns have no text, so the default drawing is enough.
    if (index.data(TaskTableModel::IsGroupRole).toBool()) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    QStyleOptionViewItem plain = option;
    initStyleOption(&plain, index);
    // As for groups, the style paints the background alone and the content is drawn over it.
    plain.text.clear();
    QApplication::style()->drawControl(QStyle::CE_ItemViewItem, &plain, painter, option.widget);
    const QFontMetrics metrics(option.font);
    const int line = metrics.height();
    if (index.column() != TaskTableModel::titleColumn) {
        // On the title's first line, as the row lines its cells up on the title's baseline.
        painter->save();
        const QRect box = option.rect.adjusted(4, 0, -4, 0);
        // The 6 px offset equals the title's, which keeps the cell level with the title's first
        // line even when the title wraps or details follow.
        paintCell(painter, cell(option, index, QPoint(box.left(), box.top() + 6), box.width(), option.font), option.font);
        painter->restore();
        return;
    }

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const bool completed = index.data(TaskTableModel::CompletedRole).toBool();
    const QColor text = option.palette.color(option.state & QStyle::State_Selected ? QPalette::HighlightedText : QPalette::Text);
    QColor secondary = text;
    secondary.setAlphaF(0.6);
    const QRect box = option.rect.adjusted(4, 0, 0, 0);
    // Centred on the first title line, not on the row: an 18 px line puts the 16 px circle 1 px
    // below the line's top.
    const QRect circle(box.left(), box.top() + 6 + (line - 16) / 2, 16, 16);
    painter->setPen(QPen(completed ? completedPurple : secondary, 1.5));
    painter->setBrush(completed ? completedPurple : Qt::transparent);
    painter->drawEllipse(circle);
    if (completed) {
        painter->setPen(QPen(Qt::white, 1.8));
        // The tick's points are measured from the circle's edges, so it moves along with the
        // circle.
        painter->drawPolyline(QPolygonF({QPointF(circle.left() + 4.5, circle.center().y() + 0.5),
                                         QPointF(circle.left() + 7, circle.bottom() - 4.5),
                                         QPointF(circle.right() - 3.5, circle.top() + 4.5)}));
    }

    const Badges badges = titleBadges(option, index, secondary);
    // The same call as in sizeHint(), so the row has the height for exactly these lines.
    const QStringList lines = titleLines(option, index, option.rect.width());
    QFont font = option.font;
    font.setStrikeOut(completed);
    painter->setFont(font);
    painter->setPen(completed ? secondary : text);
    const int titleLeft = box.left() + checkWidth;
    // The width titleLines() wrapped to: the box has already lost the 4 px margin, so check and
    // badges remain to be taken off.
    const int titleWidth = std::max(0, box.width() - checkWidth - badges.width);
    int widest = 0;
    for (int i = 0; i < lines.size(); ++i) {
        painter->drawText(QRect(titleLeft, box.top() + 6 + i * line, titleWidth, line), Qt::AlignLeft | Qt::AlignVCenter,
                          lines[i]);
        // The badges start after the longer of the lines. Lines of 120 and 90 px put the first
        // badge 126 px from the title's left edge; the cap keeps badges inside the cell when a
        // line is measured wider than its room.
        widest = std::max(widest, std::min(metrics.horizontalAdvance(lines[i]), titleWidth));
    }
    const int titleHeight = int(lines.size()) * line;
    // The badges follow the title's text, centred on its lines.
    const int middle = box.top() + 6 + titleHeight / 2;
    const QFont small = capsuleFont(option.font);
    const QFontMetrics smallMetrics(small);
    int badgeLeft = titleLeft + widest + 6;
    for (std::size_t i = 0; i < badges.pieces.size(); ++i) {
        const BadgePiece &piece = badges.pieces[i];
        const int width = badges.widths[i];
        if (piece.capsule) {
            // On the selection's colour the tint would be unreadable: the word takes the selected text's colour.
            const QColor color = option.state & QStyle::State_Selected ? text : piece.color;
            // 2 px taller than the word; the corner radius of half that height makes the ends
            // round.
            const QRect capsule(badgeLeft, middle - (smallMetrics.height() + 2) / 2, width, smallMetrics.height() + 2);
            QColor fill = color;
            fill.setAlphaF(option.state & QStyle::State_Selected ? 0.25 : 0.16);
            painter->setPen(Qt::NoPen);
            painter->setBrush(fill);
            painter->drawRoundedRect(capsule, capsule.height() / 2.0, capsule.height() / 2.0);
            painter->setFont(small);
            painter->setPen(color);
            painter->drawText(capsule, Qt::AlignCenter, piece.text);
        } else if (!piece.symbol.isEmpty()) {
            // For a symbol, titleBadges() gave the side of a square, so the width serves as the
            // height too.
            drawListSymbol(painter, piece.symbol, QRectF(badgeLeft, middle - width / 2, width, width), piece.color);
        } else {
            painter->setFont(rowCaptionFont(option.font));
            painter->setPen(piece.color);
            painter->drawText(QRect(badgeLeft, middle - line / 2, width, line), Qt::AlignLeft | Qt::AlignVCenter, piece.text);
        }
        badgeLeft += width + 6;
    }
    const QString details = index.data(TaskTableModel::DetailsRole).toString();
    const QFont captionText = rowCaptionFont(option.font);
    if (!details.isEmpty()) {
        const QFontMetrics captionMetrics(captionText);
        painter->setFont(captionText);
        painter->setPen(secondary);
        // The details line lies below the badges, so it may use the width they took from the
        // title.
        const QRect detailsRect(titleLeft, box.top() + 6 + titleHeight + 4, box.width() - checkWidth,
                                captionMetrics.height());
        painter->drawText(detailsRect, Qt::AlignLeft | Qt::AlignVCenter,
                          captionMetrics.elidedText(details, Qt::ElideRight, detailsRect.width()));
    }
    // The row already has room for this line, because sizeHint() adds it under the same condition.
    if (m_narrow)
        for (const Cell &shown : caption(option, index).cells)
            paintCell(painter, shown, captionText);
    painter->restore();
}

// Turns left-button releases into signals: the add button on a group's title, the check and the
// note on a task. Returning true tells the view the event is dealt with; everything else goes to
// the base class.
bool TaskTableRow::editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                               const QModelIndex &index)
{
    if (event->type() == QEvent::MouseButtonRelease && index.data(TaskTableModel::IsGroupRole).toBool()
        && index.column() == TaskTableModel::titleColumn) {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::LeftButton && addButtonRect(option, index).contains(mouse->position().toPoint())) {
            emit addClicked(index);
            return true;
        }
    }
    if (event->type() == QEvent::MouseButtonRelease && !index.data(TaskTableModel::IsGroupRole).toBool()) {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        // The id is read from column 0, so a click in any column leads to its task.
        const QString id = index.siblingAtColumn(0).data(TaskTableModel::TaskIDRole).toString();
        if (mouse->button() == Qt::LeftButton && !id.isEmpty()) {
            // The whole strip left of the title counts as the check, at any height of the row,
            // which is a larger target than the 16 px circle.
            if (index.column() == TaskTableModel::titleColumn
                && mouse->position().x() < option.rect.left() + 4 + checkWidth) {
                emit checkClicked(id);
                return true;
            }
            // In its own column the note's whole cell reacts; in the narrow layout just the note's
            // part of the caption does, so a click on the title or the date isn't taken for it.
            if (index.column() == TaskTableModel::noteColumn
                || (m_narrow && index.column() == TaskTableModel::titleColumn
                    && caption(option, index).noteRect.contains(mouse->position().toPoint()))) {
                emit noteClicked(id);
                return true;
            }
        }
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}

} // namespace tovra
