// The task's priority and assignee choosers, shared by the task sheet and the task inspector.
// Each shows checkable buttons in a group managed by hand (an exclusive button group can't show
// "nothing selected") and reports a choice through `onChange`; the host decides what a change
// means. Main thread only.
#pragma once

#include "TovraTasks/TaskRecord.h"

#include <QtWidgets/QWidget>

#include <functional>
#include <optional>
#include <vector>

class QToolButton;
class QPushButton;

namespace tovra {

// "Low", "Medium", "High", and "Clear" while a priority is chosen.
class PriorityPicker : public QWidget {
    Q_OBJECT
public:
    explicit PriorityPicker(QWidget *parent = nullptr);
    const std::optional<TaskPriority> &value() const { return m_value; }
    // Shows the value without reporting it.
    void setValue(const std::optional<TaskPriority> &value);
    std::function<void(const std::optional<TaskPriority> &)> onChange;
    QToolButton *segment(TaskPriority priority) const { return m_segments[std::size_t(priority)]; }
    QPushButton *clearButton() const { return m_clear; }

private:
    void choose(const std::optional<TaskPriority> &value);
    std::optional<TaskPriority> m_value;
    std::vector<QToolButton *> m_segments;
    QPushButton *m_clear;
};

// "Unassigned" (none) and "Me" ("me"); any other stored text selects neither.
class AssigneePicker : public QWidget {
    Q_OBJECT
public:
    explicit AssigneePicker(QWidget *parent = nullptr);
    const std::optional<QString> &value() const { return m_value; }
    void setValue(const std::optional<QString> &value);
    std::function<void(const std::optional<QString> &)> onChange;
    QToolButton *unassigned() const { return m_unassigned; }
    QToolButton *me() const { return m_me; }

private:
    void choose(const std::optional<QString> &value);
    std::optional<QString> m_value;
    QToolButton *m_unassigned;
    QToolButton *m_me;
};

} // namespace tovra
