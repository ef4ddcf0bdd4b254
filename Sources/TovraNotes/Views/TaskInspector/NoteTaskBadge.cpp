#include "TovraNotes/Views/TaskInspector/NoteTaskBadge.h"

#include "TovraEditor/Popover.h"
#include "TovraEditor/TovraTextView.h"
#include "TovraNotes/Tasks/TaskRepository.h"
#include "TovraNotes/Views/List/ListSymbols.h"
#include "TovraTasks/TaskDateText.h"

#include <QtCore/QEvent>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

namespace tovra {

NoteTaskBadge::NoteTaskBadge(TaskRepository &tasks, QString noteID, std::function<TovraTextView *()> textView,
                             QWidget *parent)
    : QToolButton(parent), m_tasks(tasks), m_noteID(std::move(noteID)), m_textView(std::move(textView))
{
    setObjectName(QStringLiteral("noteTaskBadge"));
    setAutoRaise(true);
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    setForegroundRole(QPalette::PlaceholderText);
    showSymbol();
    connect(this, &QToolButton::clicked, this, &NoteTaskBadge::toggleList);
    m_outside += connect(&tasks, &TaskRepository::changed, this, &NoteTaskBadge::refresh);
    m_outside += connect(&tasks, &TaskRepository::loadedChanged, this, &NoteTaskBadge::refresh);
    refresh();
}

void NoteTaskBadge::showSymbol()
{
    setIcon(listSymbolIcon(QStringLiteral("checklist"), palette().color(QPalette::PlaceholderText)));
    setProperty("symbol", QStringLiteral("checklist"));
}

void NoteTaskBadge::changeEvent(QEvent *event)
{
    QToolButton::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        showSymbol();
}

void NoteTaskBadge::refresh()
{
    const TaskProgress progress = m_tasks.progress(m_noteID);
    setVisible(progress.total >= 1);
    setText(QStringLiteral("%1/%2").arg(progress.completed).arg(progress.total));
    const QString help = QStringLiteral("%1 of %2 tasks completed").arg(progress.completed).arg(progress.total);
    setToolTip(help);
    setAccessibleName(help);
}

void NoteTaskBadge::toggleList()
{
    if (m_list) {
        m_list->close();
        return;
    }
    auto *list = new QFrame(this, Qt::Popup);
    list->setObjectName(QStringLiteral("noteTaskList"));
    Popover::install(list, QStringLiteral("Tasks in This Note"));
    list->setAttribute(Qt::WA_DeleteOnClose);
    list->setFrameShape(QFrame::StyledPanel);
    list->setFixedWidth(300);
    auto *column = new QVBoxLayout(list);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(6);
    const Instant now = Instant::now();
    for (const TaskRecord &task : m_tasks.tasksInNote(m_noteID)) {
        if (task.status == TaskStatus::canceled)
            continue;
        auto *row = new QPushButton(list);
        row->setObjectName(QStringLiteral("taskRow"));
        row->setFlat(true);
        row->setAutoDefault(false);
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(4, 2, 4, 2);
        auto *mark = new QLabel(task.isCompleted() ? QStringLiteral("\u2714") : QStringLiteral("\u25CB"), row);
        mark->setForegroundRole(task.isCompleted() ? QPalette::Highlight : QPalette::PlaceholderText);
        line->addWidget(mark);
        auto *title = new QLabel(row);
        title->setText(title->fontMetrics().elidedText(task.title, Qt::ElideRight, 190));
        QFont font = title->font();
        font.setStrikeOut(task.isCompleted());
        title->setFont(font);
        line->addWidget(title, 1);
        if (task.due) {
            auto *due = new QLabel(
                TaskDateText::shortText(*task.due, now, QTimeZone::systemTimeZone(), QLocale()), row);
            QFont caption = due->font();
            caption.setPointSizeF(caption.pointSizeF() * 0.85);
            due->setFont(caption);
            const bool late = TaskStatuses::isActive(task.status) && task.due->isOverdue(now);
            due->setObjectName(late ? QStringLiteral("overdue") : QStringLiteral("due"));
            if (late)
                due->setStyleSheet(QStringLiteral("color: red;"));
            else
                due->setForegroundRole(QPalette::PlaceholderText);
            line->addWidget(due);
        }
        row->setMinimumHeight(line->sizeHint().height());
        const QString id = task.id;
        connect(row, &QPushButton::clicked, this, [this, id] { reveal(id); });
        column->addWidget(row);
    }
    m_list = list;
    list->adjustSize();
    Popover::keepBeside(list, this);
    list->show();
}

void NoteTaskBadge::reveal(const QString &taskID)
{
    if (m_list)
        m_list->close();
    if (TovraTextView *text = m_textView ? m_textView() : nullptr)
        text->revealTask(taskID);
}

NoteTaskBadge::~NoteTaskBadge() { m_outside.cut(); }

} // namespace tovra
