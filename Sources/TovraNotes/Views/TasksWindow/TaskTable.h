// The task table's model and row painter: groups as parents (none for the single group of
// "None"), tasks as children, four columns (title, due, note, assignee). The row painter draws the
// check circle, the title (struck when completed, over at most two lines), the first details line,
// the badges and the due, note and assignee cells with their symbols, and takes clicks on the
// check and on the note cell. Main thread only.
#pragma once

#include "TovraTasks/TaskQuery.h"

#include <QtCore/QAbstractItemModel>
#include <QtCore/QTimeZone>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QStyledItemDelegate>

#include <functional>
#include <vector>

namespace tovra {

class TaskRepository;

class TaskTableModel : public QAbstractItemModel {
    Q_OBJECT
public:
    enum Role {
        TaskIDRole = Qt::UserRole + 1,
        GroupKeyRole,
        IsGroupRole,
        DetailsRole,
        BadgesRole,
        CompletedRole,
        OverdueRole,
        GroupTitleRole,
        OpenCountRole,
        // Of the header: "up" or "down" for the column the table is sorted by, else nothing.
        SortChevronRole,
        // Of a due, note or assignee cell: the symbol before its text, or nothing.
        SymbolRole,
        // Of a due, note or assignee cell: a `Tone`, the colour its text is drawn in.
        ToneRole,
        // Whether the task has an assignee, whoever it is.
        HasAssigneeRole
    };
    enum Tone { primaryTone, secondaryTone, tertiaryTone, overdueTone };
    enum Column { titleColumn, dueColumn, noteColumn, assigneeColumn };

    struct Context {
        const TaskRepository *repository = nullptr;
        std::function<QString(const TaskGroup::Key &)> groupTitle;
        std::function<QString(const TaskGroup::Key &)> groupKey;
        std::function<QString(const QString &noteID)> noteTitle;
        Instant now;
        QTimeZone zone;
        // Title and Due date sort from their headers; the other sorts name no column.
        TaskSort sort = TaskSort::due;
        bool descending = false;
    };

    explicit TaskTableModel(QObject *parent = nullptr) : QAbstractItemModel(parent) {}
    void reset(std::vector<TaskGroup> groups, Context context);
    // A single group with the key `all` shows its rows without a header.
    bool flat() const { return m_groups.size() == 1 && m_groups.front().key.kind == TaskGroup::Key::Kind::all; }
    const TaskRecord *task(const QModelIndex &index) const;
    // The group a header row stands for, else null.
    const TaskGroup *group(const QModelIndex &index) const;
    QModelIndex indexOf(const QString &taskID) const;

    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex & = QModelIndex()) const override { return columnCount_; }
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    // The first non-blank line of a text, any line break counting.
    static QString firstLine(const QString &text);
    // Whether the due cell shows overdue: only an open or waiting task past its due.
    static bool showsOverdue(const TaskRecord &task, Instant now);
    // "repeat", "priority:<raw>", "flag", "reminder", in that order, for the task's badges.
    static QStringList badges(const TaskRecord &task, const TaskRepository *repository);

private:
    static constexpr int columnCount_ = 4;
    std::vector<TaskGroup> m_groups;
    Context m_context;
};

// The column headers: the model's titles, with a small chevron after the one the table is
// sorted by (up ascending, down descending).
class TaskTableHeader : public QHeaderView {
    Q_OBJECT
public:
    // Left-aligned titles, movable sections.
    explicit TaskTableHeader(QWidget *parent = nullptr);
    // In a layout a row of titles is as tall as its titles, not a scroll area's least.
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const override;
};

class TaskTableRow : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    static constexpr int checkWidth = 24;
    // Where a group header draws its add button.
    static QRect addButtonRect(const QStyleOptionViewItem &option, const QModelIndex &index);

    // Below 640 px only the title column shows; a caption line under the title then carries the
    // due date, the note and the assignee.
    bool narrow() const { return m_narrow; }
    void setNarrow(bool narrow) { m_narrow = narrow; }
    // A due, note or assignee cell as drawn: its symbol, then its text, on one line.
    struct Cell {
        QString symbol, text;
        QColor color;
        QRect symbolRect, textRect;
        QRect rect() const { return symbolRect.isNull() ? textRect : symbolRect.united(textRect); }
    };
    // The cell of `cellIndex` placed at `topLeft`, at most `room` wide (its text elided at the
    // tail), in `font`: the row's in a column, the caption font in the caption line.
    static Cell cell(const QStyleOptionViewItem &option, const QModelIndex &cellIndex, QPoint topLeft, int room,
                     const QFont &font);
    struct Caption {
        // The assignee is empty when the task has none.
        QString due, note, assignee;
        // Each cell's symbol and text together.
        QRect dueRect, noteRect, assigneeRect;
        std::vector<Cell> cells;
    };
    // The caption line of a task row at `option.rect`.
    static Caption caption(const QStyleOptionViewItem &option, const QModelIndex &index);
    // The title as drawn in a title cell `width` wide: one line, or two where it wraps, the second
    // elided; the badges take their room after it.
    static QStringList titleLines(const QStyleOptionViewItem &option, const QModelIndex &index, int width);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;

signals:
    void checkClicked(const QString &taskID);
    void noteClicked(const QString &taskID);
    // The add button of the group header at that row.
    void addClicked(const QModelIndex &groupIndex);

private:
    bool m_narrow = false;
};

} // namespace tovra
