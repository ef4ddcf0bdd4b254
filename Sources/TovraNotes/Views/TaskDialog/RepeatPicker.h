// Choosing a task's repeat: the simple choices and their rules (`RepeatChoices`), the editor
// of one rule's interval, weekdays, mode and end (`RuleEditor`), and the sheet's "Repeat…"
// popup (`RepeatPicker`), which asks for a first day while the draft has no due. Main thread
// only; `RepeatChoices` is pure.
#pragma once

#include "TovraNotes/Views/Common/OutsideConnections.h"
#include "TovraTasks/Recurrence.h"

#include <QtCore/QPointer>
#include <QtWidgets/QFrame>
#include <QtWidgets/QWidget>

#include <array>
#include <functional>
#include <optional>
#include <utility>

class QComboBox;
class QDateEdit;
class QLabel;
class QSpinBox;
class QToolButton;
class QVBoxLayout;
class QUndoStack;

namespace tovra {

class TaskDraft;

namespace RepeatChoices {
// Label and tag of each choice, in the picker's order.
inline const std::array<std::pair<const char *, const char *>, 6> choices{{{"Never", "never"},
                                                                           {"Daily", "daily"},
                                                                           {"Every Weekday", "weekdays"},
                                                                           {"Weekly", "weekly"},
                                                                           {"Monthly", "monthly"},
                                                                           {"Yearly", "yearly"}}};
// "never" without a rule, else the tag of its frequency.
QString tag(const std::optional<RecurrenceRule> &rule);
// A day due's day; a timed due's day in its zone (GMT for an unknown zone).
LocalDate dueDay(const When &due);
// The rule after choosing `tag` on a task due `due`: the current one when the tag is the
// same; none for "never"; else the tag's frequency on the due's day with the current
// interval (1 for "weekdays"), mode and end.
std::optional<RecurrenceRule> choose(const QString &tag, const When &due, const std::optional<RecurrenceRule> &current);
// "until", "count" or "never".
QString endTag(const RecurrenceRule &rule);
// The rule with an end of that kind, starting from its first values: the anchor three months
// later, 10 times, or never.
RecurrenceRule withEnd(RecurrenceRule rule, const QString &endTag, LocalDate anchor);
// The rule with the weekday turned on or off; the last remaining day stays on.
RecurrenceRule toggling(RecurrenceRule rule, Weekday day);
} // namespace RepeatChoices

// Edits one rule; hands each valid change to `onChange` (an end kind always).
class RuleEditor : public QWidget {
    Q_OBJECT
public:
    RuleEditor(const RecurrenceRule &rule, LocalDate anchor, QWidget *parent = nullptr);
    // Shows another rule without reporting it.
    void setRule(const RecurrenceRule &rule, LocalDate anchor);
    const RecurrenceRule &rule() const { return m_rule; }
    std::function<void(const RecurrenceRule &)> onChange;

    QSpinBox *intervalBox() const { return m_interval; }
    QComboBox *modeBox() const { return m_mode; }
    QComboBox *endBox() const { return m_end; }
    QToolButton *weekdayButton(Weekday day) const { return m_days[std::size_t(int(day) - 1)]; }

    // The interval label's unit: "day", "week", "month" or "year", plural unless 1.
    static QString unit(const RecurrenceRule &rule);

private:
    void show();
    // Reports the edited rule when it differs and is valid.
    void offer(const RecurrenceRule &rule);
    void setEnd(const QString &tag);

    RecurrenceRule m_rule;
    LocalDate m_anchor;
    bool m_showing = false;
    QLabel *m_intervalLabel;
    QSpinBox *m_interval;
    QWidget *m_intervalRow;
    QWidget *m_weekdays;
    std::array<QToolButton *, 7> m_days{};
    QComboBox *m_mode;
    QComboBox *m_end;
    QWidget *m_untilRow;
    QDateEdit *m_until;
    QWidget *m_countRow;
    QLabel *m_countLabel;
    QSpinBox *m_count;
};

// The "Repeat…" popup of the sheet's due row; writes only into the draft.
class RepeatPicker : public QFrame {
    Q_OBJECT
public:
    RepeatPicker(TaskDraft &draft, QString zoneID, QWidget *parent = nullptr);
    ~RepeatPicker() override;

    QComboBox *choiceBox() const { return m_choice; }
    QDateEdit *firstDay() const { return m_firstDay; }
    RuleEditor *ruleEditor() const { return m_editor; }
    // "Use This Day": the first day becomes the due, without a time.
    void useFirstDay();
    void choose(const QString &tag);

private:
    void refresh();

    QPointer<TaskDraft> m_draft;
    QString m_zoneID;
    QWidget *m_firstDayPage;
    QDateEdit *m_firstDay;
    QWidget *m_rulePage;
    QComboBox *m_choice;
    RuleEditor *m_editor = nullptr;
    QLabel *m_summary;
    OutsideConnections m_outside;
};

} // namespace tovra

namespace tovra {

class TaskRepository;

// The task inspector's "Repeat" section for one stored task: read-only for a task that is not
// active, "Set a due date first" without a due, else the choices and, with an active series,
// the rule editor. Each change is one `setRepeat` submitted with its undo ("Repeat", or "Stop
// Repeating"); the section redraws from the repository. Main thread only.
class RepeatSection : public QWidget {
    Q_OBJECT
public:
    // The repository is not owned; `undoStack` may be null.
    RepeatSection(TaskRepository &tasks, QString taskID, QUndoStack *undoStack, QWidget *parent = nullptr);
    ~RepeatSection() override;

    QComboBox *choiceBox() const { return m_choice; }
    RuleEditor *ruleEditor() const { return m_editor; }
    QLabel *valueLabel() const { return m_value; }
    QLabel *footer() const { return m_footer; }
    void choose(const QString &tag);

private:
    void refresh();
    void apply(const std::optional<RecurrenceRule> &rule, const std::optional<RecurrenceRule> &previous);
    std::optional<RecurrenceRule> activeRule() const;

    TaskRepository &m_tasks;
    QString m_taskID;
    QPointer<QUndoStack> m_undo;
    QLabel *m_value;
    QComboBox *m_choice;
    RuleEditor *m_editor;
    QLabel *m_summary;
    QLabel *m_footer;
    OutsideConnections m_outside;
};

} // namespace tovra
