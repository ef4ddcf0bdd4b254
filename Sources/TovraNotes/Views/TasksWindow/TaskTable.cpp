#include "TovraNotes/Views/TasksWindow/TaskTable.h"

#include "TovraNotes/Tasks/TaskRepository.h"
#include "TovraNotes/Views/TasksWindow/TasksWindowState.h"
#include "TovraTasks/TaskDateText.h"

#include <QtCore/QRegularExpression>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QStyleOption>

namespace tovra {

namespace {

constexpr quintptr taskGroupMarker = 0;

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

const QColor badgeOrange(0xe0, 0x8a, 0x00);

// One badge as drawn after the title: a symbol, or a priority's word in a tinted capsule.
struct BadgePiece {
    QString text;
    QColor color;
    bool capsule = false;
};

std::vector<BadgePiece> badgePieces(const QStringList &badges, const QColor &secondary)
{
    std::vector<BadgePiece> pieces;
    for (const QString &badge : badges) {
        if (badge == u"repeat")
            pieces.push_back({QStringLiteral("\u21BB"), secondary});
        else if (badge == u"flag")
            pieces.push_back({QStringLiteral("\u2691"), badgeOrange});
        else if (badge == u"reminder")
            pieces.push_back({QStringLiteral("\u23F0"), secondary});
        else if (badge == u"priority:high")
            pieces.push_back({priorityWord(TaskPriority::high), QColor(0xd0, 0x30, 0x30), true});
        else if (badge == u"priority:medium")
            pieces.push_back({priorityWord(TaskPriority::medium), badgeOrange, true});
        else if (badge == u"priority:low")
            pieces.push_back({priorityWord(TaskPriority::low), QColor(0x1f, 0x6f, 0xd6), true});
    }
    return pieces;
}

QFont capsuleFont(const QFont &base)
{
    QFont font = base;
    font.setPointSizeF(base.pointSizeF() * 0.85);
    font.setWeight(QFont::DemiBold);
    return font;
}

} // namespace

void TaskTableModel::reset(std::vector<TaskGroup> groups, Context context)
{
    beginResetModel();
    m_groups = std::move(groups);
    m_context = std::move(context);
    endResetModel();
}

const TaskRecord *TaskTableModel::task(const QModelIndex &index) const
{
    if (!index.isValid())
        return nullptr;
    if (flat())
        return &m_groups.front().tasks[std::size_t(index.row())];
    if (index.internalId() == taskGroupMarker)
        return nullptr;
    return &m_groups[std::size_t(index.internalId() - 1)].tasks[std::size_t(index.row())];
}

const TaskGroup *TaskTableModel::group(const QModelIndex &index) const
{
    if (!index.isValid() || flat() || index.internalId() != taskGroupMarker || index.row() >= int(m_groups.size()))
        return nullptr;
    return &m_groups[std::size_t(index.row())];
}

QModelIndex TaskTableModel::indexOf(const QString &taskID) const
{
    for (std::size_t g = 0; g < m_groups.size(); ++g)
        for (std::size_t t = 0; t < m_groups[g].tasks.size(); ++t)
            if (m_groups[g].tasks[t].id == taskID)
                return flat() ? createIndex(int(t), 0, quintptr(1)) : createIndex(int(t), 0, quintptr(g + 1));
    return {};
}

QModelIndex TaskTableModel::index(int row, int column, const QModelIndex &parent) const
{
    if (row < 0 || column < 0 || column >= columnCount_)
        return {};
    if (flat()) {
        if (parent.isValid() || row >= int(m_groups.front().tasks.size()))
            return {};
        return createIndex(row, column, quintptr(1));
    }
    if (!parent.isValid())
        return row < int(m_groups.size()) ? createIndex(row, column, taskGroupMarker) : QModelIndex();
    if (parent.internalId() != taskGroupMarker || row >= int(m_groups[std::size_t(parent.row())].tasks.size()))
        return {};
    return createIndex(row, column, quintptr(parent.row() + 1));
}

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
    if (parent.internalId() != taskGroupMarker || parent.column() != 0)
        return 0;
    return int(m_groups[std::size_t(parent.row())].tasks.size());
}

Qt::ItemFlags TaskTableModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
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
    const bool sorts = section == titleColumn || section == dueColumn;
    const bool sorted = (section == titleColumn && m_context.sort == TaskSort::title)
        || (section == dueColumn && m_context.sort == TaskSort::due);
    if (role == SortChevronRole && sorted)
        return m_context.descending ? QStringLiteral("down") : QStringLiteral("up");
    if (role == Qt::AccessibleTextRole && sorts)
        return sorted ? title + QStringLiteral(", sorted ")
                            + (m_context.descending ? QStringLiteral("descending") : QStringLiteral("ascending"))
                      : QStringLiteral("Sort by ") + title;
    return {};
}

QVariant TaskTableModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return {};
    const TaskRecord *task = this->task(index);
    if (!task) {
        const TaskGroup &group = m_groups[std::size_t(index.row())];
        if (role == IsGroupRole)
            return true;
        if (role == GroupKeyRole)
            return m_context.groupKey ? m_context.groupKey(group.key) : QString();
        if (index.column() != titleColumn)
            return {};
        const QString title = m_context.groupTitle ? m_context.groupTitle(group.key) : QString();
        int open = 0;
        for (const TaskRecord &t : group.tasks)
            open += TaskStatuses::isActive(t.status) ? 1 : 0;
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
    case OverdueRole: return showsOverdue(*task, m_context.now);
    case DetailsRole: return task->details ? firstLine(taskDetailsText(*task->details)) : QString();
    case BadgesRole: return badges(*task, m_context.repository);
    case Qt::ForegroundRole:
        if (index.column() == dueColumn && showsOverdue(*task, m_context.now))
            return QColor(0xd0, 0x30, 0x30);
        if ((index.column() == dueColumn && !task->due)
            || (index.column() == assigneeColumn && task->assignee != TaskRecord::me()))
            return QApplication::palette().color(QPalette::PlaceholderText);
        return {};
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
    static const QRegularExpression breaks(QStringLiteral("[\\r\\n\\x{0085}\\x{2028}\\x{2029}]"));
    for (const QString &line : text.split(breaks))
        if (!line.trimmed().isEmpty())
            return line.trimmed();
    return QString();
}

bool TaskTableModel::showsOverdue(const TaskRecord &task, Instant now)
{
    return task.due && TaskStatuses::isActive(task.status) && task.due->isOverdue(now);
}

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
    const QString chevron = model() ? model()->headerData(logicalIndex, orientation(), TaskTableModel::SortChevronRole).toString()
                                    : QString();
    if (chevron.isEmpty())
        return;
    QStyleOptionHeader option;
    initStyleOption(&option);
    option.rect = rect;
    option.section = logicalIndex;
    option.text = model()->headerData(logicalIndex, orientation(), Qt::DisplayRole).toString();
    option.textAlignment = defaultAlignment();
    const QRect label = style()->subElementRect(QStyle::SE_HeaderLabel, &option, this);
    const QFontMetrics metrics(font());
    const QRect text = QStyle::alignedRect(layoutDirection(), option.textAlignment,
                                           QSize(metrics.horizontalAdvance(option.text), metrics.height()), label);
    // A caption-sized chevron 3 px after the title.
    const qreal half = std::max(3.0, metrics.height() * 0.25);
    const qreal left = text.right() + 1 + 3;
    const qreal middle = text.center().y() + 0.5;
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

QSize TaskTableRow::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    const int line = option.fontMetrics.height();
    const bool twoLines = !index.siblingAtColumn(0).data(TaskTableModel::DetailsRole).toString().isEmpty();
    int lines = twoLines ? 2 * line + 4 : line;
    if (m_narrow && !index.data(TaskTableModel::IsGroupRole).toBool())
        lines += line + 4;
    size.setHeight(std::max(size.height(), lines + 12));
    return size;
}

TaskTableRow::Caption TaskTableRow::caption(const QStyleOptionViewItem &option, const QModelIndex &index)
{
    Caption c;
    c.due = index.siblingAtColumn(TaskTableModel::dueColumn).data().toString();
    c.note = index.siblingAtColumn(TaskTableModel::noteColumn).data().toString();
    const QString assignee = index.siblingAtColumn(TaskTableModel::assigneeColumn).data().toString();
    if (assignee != QStringLiteral("\u2014"))
        c.assignee = assignee;
    const QFontMetrics metrics(option.font);
    const int line = metrics.height();
    const bool details = !index.siblingAtColumn(0).data(TaskTableModel::DetailsRole).toString().isEmpty();
    const int top = option.rect.top() + 6 + line + 4 + (details ? line + 4 : 0);
    const int left = option.rect.left() + 4 + checkWidth;
    const int right = option.rect.right();
    auto place = [&](const QString &text, int from) {
        // A pixel to spare: a text measured to its exact width may still be elided when drawn.
        const int width = std::min(metrics.horizontalAdvance(text) + 2, std::max(0, right - from));
        return QRect(from, top, width, line);
    };
    c.dueRect = place(c.due, left);
    c.noteRect = place(c.note, c.dueRect.right() + 1 + 10);
    if (!c.assignee.isEmpty())
        c.assigneeRect = place(c.assignee, c.noteRect.right() + 1 + 10);
    return c;
}

QRect TaskTableRow::addButtonRect(const QStyleOptionViewItem &option, const QModelIndex &index)
{
    QFont bold = option.font;
    bold.setBold(true);
    const QString shown = index.data(Qt::DisplayRole).toString();
    const int textEnd = option.rect.left() + 4 + QFontMetrics(bold).horizontalAdvance(shown);
    const int side = option.fontMetrics.height() + 4;
    return QRect(textEnd + 6, option.rect.center().y() - side / 2, side, side);
}

void TaskTableRow::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    if (index.data(TaskTableModel::IsGroupRole).toBool() && index.column() == TaskTableModel::titleColumn) {
        // Title, open count and the add button sit together at the leading edge.
        QStyleOptionViewItem plain = option;
        initStyleOption(&plain, index);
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
    if (index.data(TaskTableModel::IsGroupRole).toBool() || index.column() != TaskTableModel::titleColumn) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    QStyleOptionViewItem plain = option;
    initStyleOption(&plain, index);
    plain.text.clear();
    QApplication::style()->drawControl(QStyle::CE_ItemViewItem, &plain, painter, option.widget);

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const bool completed = index.data(TaskTableModel::CompletedRole).toBool();
    const QColor text = option.palette.color(option.state & QStyle::State_Selected ? QPalette::HighlightedText : QPalette::Text);
    QColor secondary = text;
    secondary.setAlphaF(0.6);
    const QRect box = option.rect.adjusted(4, 0, 0, 0);
    const int line = option.fontMetrics.height();
    const QRect circle(box.left(), box.top() + 6 + (line - 16) / 2, 16, 16);
    painter->setPen(QPen(completed ? option.palette.color(QPalette::Highlight) : secondary, 1.5));
    painter->setBrush(completed ? option.palette.color(QPalette::Highlight) : Qt::transparent);
    painter->drawEllipse(circle);
    if (completed) {
        painter->setPen(QPen(Qt::white, 1.8));
        painter->drawPolyline(QPolygonF({QPointF(circle.left() + 4.5, circle.center().y() + 0.5),
                                         QPointF(circle.left() + 7, circle.bottom() - 4.5),
                                         QPointF(circle.right() - 3.5, circle.top() + 4.5)}));
    }

    const std::vector<BadgePiece> pieces = badgePieces(index.data(TaskTableModel::BadgesRole).toStringList(), secondary);
    const QFont small = capsuleFont(option.font);
    const QFontMetrics smallMetrics(small);
    std::vector<int> pieceWidths;
    int badgeWidth = 0;
    for (const BadgePiece &piece : pieces) {
        pieceWidths.push_back(piece.capsule ? smallMetrics.horizontalAdvance(piece.text) + 10
                                            : option.fontMetrics.horizontalAdvance(piece.text));
        badgeWidth += pieceWidths.back() + 6;
    }

    QFont font = option.font;
    font.setStrikeOut(completed);
    painter->setFont(font);
    painter->setPen(completed ? secondary : text);
    const QRect titleRect(box.left() + checkWidth, box.top() + 6, box.width() - checkWidth - badgeWidth, line);
    const QString shownTitle = option.fontMetrics.elidedText(index.data().toString(), Qt::ElideRight, titleRect.width());
    painter->drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter, shownTitle);
    // The badges follow the title's text.
    int badgeLeft = titleRect.left() + std::min(option.fontMetrics.horizontalAdvance(shownTitle), titleRect.width()) + 6;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const BadgePiece &piece = pieces[i];
        const int width = pieceWidths[i];
        if (piece.capsule) {
            // On the selection's colour the tint would be unreadable: the word takes the selected text's colour.
            const QColor color = option.state & QStyle::State_Selected ? text : piece.color;
            const QRect capsule(badgeLeft, titleRect.center().y() - (smallMetrics.height() + 2) / 2, width,
                                smallMetrics.height() + 2);
            QColor fill = color;
            fill.setAlphaF(option.state & QStyle::State_Selected ? 0.25 : 0.16);
            painter->setPen(Qt::NoPen);
            painter->setBrush(fill);
            painter->drawRoundedRect(capsule, capsule.height() / 2.0, capsule.height() / 2.0);
            painter->setFont(small);
            painter->setPen(color);
            painter->drawText(capsule, Qt::AlignCenter, piece.text);
        } else {
            painter->setFont(option.font);
            painter->setPen(piece.color);
            painter->drawText(QRect(badgeLeft, titleRect.top(), width, line), Qt::AlignLeft | Qt::AlignVCenter,
                              piece.text);
        }
        badgeLeft += width + 6;
    }
    const QString details = index.data(TaskTableModel::DetailsRole).toString();
    if (!details.isEmpty()) {
        painter->setFont(option.font);
        painter->setPen(secondary);
        const QRect detailsRect(titleRect.left(), titleRect.bottom() + 4, box.width() - checkWidth, line);
        painter->drawText(detailsRect, Qt::AlignLeft | Qt::AlignVCenter,
                          option.fontMetrics.elidedText(details, Qt::ElideRight, detailsRect.width()));
    }
    if (m_narrow) {
        const Caption c = caption(option, index);
        const QFontMetrics metrics(option.font);
        painter->setFont(option.font);
        const QVariant overdue = index.siblingAtColumn(TaskTableModel::dueColumn).data(Qt::ForegroundRole);
        painter->setPen(overdue.canConvert<QColor>() && !(option.state & QStyle::State_Selected) ? overdue.value<QColor>()
                                                                                                  : secondary);
        painter->drawText(c.dueRect, Qt::AlignLeft | Qt::AlignVCenter,
                          metrics.elidedText(c.due, Qt::ElideRight, c.dueRect.width()));
        painter->setPen(secondary);
        painter->drawText(c.noteRect, Qt::AlignLeft | Qt::AlignVCenter,
                          metrics.elidedText(c.note, Qt::ElideRight, c.noteRect.width()));
        if (!c.assignee.isEmpty())
            painter->drawText(c.assigneeRect, Qt::AlignLeft | Qt::AlignVCenter,
                              metrics.elidedText(c.assignee, Qt::ElideRight, c.assigneeRect.width()));
    }
    painter->restore();
}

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
        const QString id = index.siblingAtColumn(0).data(TaskTableModel::TaskIDRole).toString();
        if (mouse->button() == Qt::LeftButton && !id.isEmpty()) {
            if (index.column() == TaskTableModel::titleColumn
                && mouse->position().x() < option.rect.left() + 4 + checkWidth) {
                emit checkClicked(id);
                return true;
            }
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
