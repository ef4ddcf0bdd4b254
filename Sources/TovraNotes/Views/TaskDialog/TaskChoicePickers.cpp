#include "TovraNotes/Views/TaskDialog/TaskChoicePickers.h"

#include "TovraEditor/Popover.h"

#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>

namespace tovra {

namespace {

QToolButton *segmentButton(const QString &text, const QString &name, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(name);
    button->setText(text);
    button->setCheckable(true);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    // The style's pressed shade hardly shows in a dark scheme: the chosen segment takes the
    // selection's colours, in every scheme.
    button->setStyleSheet(QStringLiteral("QToolButton:checked { background: palette(highlight); "
                                         "color: palette(highlighted-text); border: 1px solid palette(highlight); "
                                         "border-radius: 3px; }"));
    return button;
}

} // namespace

PriorityPicker::PriorityPicker(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("priorityPicker"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    auto *segments = new QHBoxLayout;
    segments->setSpacing(0);
    row->addLayout(segments);
    for (TaskPriority priority : TaskPriorities::allCases) {
        QToolButton *button = segmentButton(TaskPriorities::label(priority),
                                            QStringLiteral("priority") + TaskPriorities::label(priority), this);
        connect(button, &QToolButton::clicked, this, [this, priority] { choose(priority); });
        segments->addWidget(button);
        m_segments.push_back(button);
    }
    m_clear = new QPushButton(QStringLiteral("Clear"), this);
    m_clear->setObjectName(QStringLiteral("clearPriority"));
    m_clear->setFlat(true);
    Popover::passReturnToDefault(m_clear);
    m_clear->setCursor(Qt::PointingHandCursor);
    m_clear->setStyleSheet(QStringLiteral("QPushButton { color: palette(link); border: none; }"));
    connect(m_clear, &QPushButton::clicked, this, [this] { choose(std::nullopt); });
    row->addWidget(m_clear);
    row->addStretch();
    setValue(std::nullopt);
}

void PriorityPicker::setValue(const std::optional<TaskPriority> &value)
{
    m_value = value;
    for (TaskPriority priority : TaskPriorities::allCases)
        segment(priority)->setChecked(value == priority);
    m_clear->setVisible(value.has_value());
}

void PriorityPicker::choose(const std::optional<TaskPriority> &value)
{
    setValue(value);
    if (onChange)
        onChange(value);
}

AssigneePicker::AssigneePicker(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("assigneePicker"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    m_unassigned = segmentButton(QStringLiteral("Unassigned"), QStringLiteral("assigneeNone"), this);
    m_me = segmentButton(QStringLiteral("Me"), QStringLiteral("assigneeMe"), this);
    connect(m_unassigned, &QToolButton::clicked, this, [this] { choose(std::nullopt); });
    connect(m_me, &QToolButton::clicked, this, [this] { choose(TaskRecord::me()); });
    row->addWidget(m_unassigned);
    row->addWidget(m_me);
    row->addStretch();
    setValue(std::nullopt);
}

void AssigneePicker::setValue(const std::optional<QString> &value)
{
    m_value = value;
    m_unassigned->setChecked(!value);
    m_me->setChecked(value == TaskRecord::me());
}

void AssigneePicker::choose(const std::optional<QString> &value)
{
    setValue(value);
    if (onChange)
        onChange(value);
}

} // namespace tovra
