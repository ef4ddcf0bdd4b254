// The filter panel of the Tasks window: a 280 px popup that edits the window's TaskFilters in
// place (every change is written back at once) and shows how many tasks match. Main thread only.
#pragma once

#include "TovraTasks/TaskFilters.h"

#include <QtWidgets/QFrame>

#include <functional>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QPushButton;
class QToolButton;

namespace tovra {

class TaskFilterMenu : public QFrame {
    Q_OBJECT
public:
    struct Binding {
        std::function<TaskFilters()> get;
        std::function<void(const TaskFilters &)> set;
        std::function<int()> matching;
        std::function<LocalDate()> today;
    };
    explicit TaskFilterMenu(Binding binding, QWidget *parent = nullptr);

    void refresh();
    QCheckBox *toggle(const QString &name) const;
    QComboBox *duePicker() const { return m_due; }
    QToolButton *priorityMenu() const { return m_priority; }
    QDateEdit *fromField() const { return m_from; }
    QDateEdit *throughField() const { return m_through; }
    QPushButton *clearButton() const { return m_clear; }
    QLabel *matchingLabel() const { return m_matching; }
    // The due picker's tag for a filter: "any", "overdue", "today", "tomorrow", "next7Days", "none", "range".
    static QString dueTag(const std::optional<TaskFilters::Due> &due);

private:
    void edit(const std::function<void(TaskFilters &)> &change);
    void setRange();

    Binding m_binding;
    QCheckBox *m_recurring;
    QCheckBox *m_flagged;
    QCheckBox *m_completedOnly;
    QCheckBox *m_shared;
    QCheckBox *m_includeCompleted;
    QComboBox *m_due;
    QWidget *m_rangeRow;
    QDateEdit *m_from;
    QDateEdit *m_through;
    QToolButton *m_priority;
    QLabel *m_matching;
    QPushButton *m_clear;
    bool m_filling = false;
};

} // namespace tovra
