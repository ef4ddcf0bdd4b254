#include "TovraNotes/Views/TaskDialog/RepeatPicker.h"

#include "TovraEditor/Popover.h"
#include "TovraNotes/Library/TaskDraft.h"
#include "TovraNotes/Tasks/TaskRepository.h"
#include "TovraNotes/Views/TaskDialog/DuePickers.h"

#include <QtGui/QUndoStack>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDateEdit>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

namespace tovra {

namespace RepeatChoices {

QString tag(const std::optional<RecurrenceRule> &rule)
{
    if (!rule)
        return QStringLiteral("never");
    using Kind = RecurrenceRule::Frequency::Kind;
    switch (rule->frequency.kind) {
    case Kind::daily:
        return QStringLiteral("daily");
    case Kind::weekdays:
        return QStringLiteral("weekdays");
    case Kind::weekly:
        return QStringLiteral("weekly");
    case Kind::monthly:
        return QStringLiteral("monthly");
    case Kind::yearly:
        return QStringLiteral("yearly");
    }
    return QStringLiteral("daily");
}

LocalDate dueDay(const When &due)
{
    return due.isDateOnly() ? due.dateValue() : LocalDate::in(due.instantValue(), due.timeZone());
}

std::optional<RecurrenceRule> choose(const QString &choice, const When &due, const std::optional<RecurrenceRule> &current)
{
    if (choice == tag(current))
        return current;
    if (choice == QLatin1String("never"))
        return std::nullopt;
    const std::int64_t interval =
        choice == QLatin1String("weekdays") ? 1 : std::max<std::int64_t>(1, current ? current->interval : 1);
    return RecurrenceRule(RecurrenceRule::defaultFrequency(choice, dueDay(due)), interval,
                          current ? current->mode : RecurrenceRule::Mode::schedule,
                          current ? current->end : RecurrenceRule::End::never());
}

QString endTag(const RecurrenceRule &rule)
{
    switch (rule.end.kind) {
    case RecurrenceRule::End::Kind::until:
        return QStringLiteral("until");
    case RecurrenceRule::End::Kind::count:
        return QStringLiteral("count");
    case RecurrenceRule::End::Kind::never:
        break;
    }
    return QStringLiteral("never");
}

RecurrenceRule withEnd(RecurrenceRule rule, const QString &endTag, LocalDate anchor)
{
    if (endTag == QLatin1String("until"))
        rule.end = RecurrenceRule::End::until(anchor.addingMonths(3));
    else if (endTag == QLatin1String("count"))
        rule.end = RecurrenceRule::End::times(10);
    else
        rule.end = RecurrenceRule::End::never();
    return rule;
}

RecurrenceRule toggling(RecurrenceRule rule, Weekday day)
{
    std::set<Weekday> days = rule.frequency.days;
    if (days.contains(day)) {
        if (days.size() < 2)
            return rule;
        days.erase(day);
    } else {
        days.insert(day);
    }
    rule.frequency = RecurrenceRule::Frequency::weekly(std::move(days));
    return rule;
}

} // namespace RepeatChoices

namespace {

QWidget *labelledRow(const QString &title, QWidget *field, QWidget *parent, QLabel **label = nullptr)
{
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *text = new QLabel(title, row);
    // The label names the field for screen readers too.
    text->setBuddy(field);
    layout->addWidget(text);
    layout->addWidget(field);
    layout->addStretch();
    if (label)
        *label = text;
    return row;
}

} // namespace

RuleEditor::RuleEditor(const RecurrenceRule &rule, LocalDate anchor, QWidget *parent)
    : QWidget(parent), m_rule(rule), m_anchor(anchor)
{
    setObjectName(QStringLiteral("ruleEditor"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);

    m_interval = new QSpinBox(this);
    m_interval->setObjectName(QStringLiteral("interval"));
    m_interval->setRange(1, 999);
    m_intervalRow = labelledRow(QString(), m_interval, this, &m_intervalLabel);
    column->addWidget(m_intervalRow);
    connect(m_interval, &QSpinBox::valueChanged, this, [this](int value) {
        RecurrenceRule changed = m_rule;
        changed.interval = std::clamp(value, 1, 999);
        offer(changed);
    });

    m_weekdays = new QWidget(this);
    auto *days = new QHBoxLayout(m_weekdays);
    days->setContentsMargins(0, 0, 0, 0);
    days->setSpacing(4);
    for (Weekday day : Weekdays::allCases) {
        auto *button = new QToolButton(m_weekdays);
        button->setText(Weekdays::shortName(day));
        button->setCheckable(true);
        connect(button, &QToolButton::clicked, this, [this, day] { offer(RepeatChoices::toggling(m_rule, day)); });
        days->addWidget(button);
        m_days[std::size_t(int(day) - 1)] = button;
    }
    days->addStretch();
    column->addWidget(m_weekdays);

    m_mode = new QComboBox(this);
    m_mode->setObjectName(QStringLiteral("mode"));
    m_mode->addItem(QStringLiteral("On schedule"));
    m_mode->addItem(QStringLiteral("After completion"));
    column->addWidget(labelledRow(QStringLiteral("Next due date"), m_mode, this));
    connect(m_mode, &QComboBox::activated, this, [this](int index) {
        RecurrenceRule changed = m_rule;
        changed.mode = index == 1 ? RecurrenceRule::Mode::afterCompletion : RecurrenceRule::Mode::schedule;
        offer(changed);
    });

    m_end = new QComboBox(this);
    m_end->setObjectName(QStringLiteral("ends"));
    m_end->addItem(QStringLiteral("Never"), QStringLiteral("never"));
    m_end->addItem(QStringLiteral("On a Date"), QStringLiteral("until"));
    m_end->addItem(QStringLiteral("After a Number of Times"), QStringLiteral("count"));
    column->addWidget(labelledRow(QStringLiteral("Ends"), m_end, this));
    connect(m_end, &QComboBox::activated, this, [this](int index) { setEnd(m_end->itemData(index).toString()); });

    m_until = new QDateEdit(this);
    m_until->setObjectName(QStringLiteral("lastDate"));
    m_until->setCalendarPopup(true);
    m_untilRow = labelledRow(QStringLiteral("Last date"), m_until, this);
    column->addWidget(m_untilRow);
    connect(m_until, &QDateEdit::dateChanged, this, [this](QDate date) {
        RecurrenceRule changed = m_rule;
        changed.end = RecurrenceRule::End::until(fromQDate(date));
        offer(changed);
    });

    m_count = new QSpinBox(this);
    m_count->setObjectName(QStringLiteral("count"));
    m_count->setRange(1, 999);
    m_countRow = labelledRow(QString(), m_count, this, &m_countLabel);
    column->addWidget(m_countRow);
    connect(m_count, &QSpinBox::valueChanged, this, [this](int value) {
        RecurrenceRule changed = m_rule;
        changed.end = RecurrenceRule::End::times(std::max(1, value));
        offer(changed);
    });
    show();
}

QString RuleEditor::unit(const RecurrenceRule &rule)
{
    using Kind = RecurrenceRule::Frequency::Kind;
    QString word;
    switch (rule.frequency.kind) {
    case Kind::weekly:
        word = QStringLiteral("week");
        break;
    case Kind::monthly:
        word = QStringLiteral("month");
        break;
    case Kind::yearly:
        word = QStringLiteral("year");
        break;
    default:
        word = QStringLiteral("day");
        break;
    }
    return rule.interval == 1 ? word : word + QLatin1Char('s');
}

void RuleEditor::setRule(const RecurrenceRule &rule, LocalDate anchor)
{
    m_rule = rule;
    m_anchor = anchor;
    show();
}

void RuleEditor::show()
{
    m_showing = true;
    using Kind = RecurrenceRule::Frequency::Kind;
    m_intervalRow->setVisible(m_rule.frequency.kind != Kind::weekdays);
    m_interval->setValue(int(m_rule.interval));
    m_intervalLabel->setText(QStringLiteral("Every %1 %2").arg(m_rule.interval).arg(unit(m_rule)));
    m_weekdays->setVisible(m_rule.frequency.kind == Kind::weekly);
    for (Weekday day : Weekdays::allCases)
        weekdayButton(day)->setChecked(m_rule.frequency.days.contains(day));
    m_mode->setCurrentIndex(m_rule.mode == RecurrenceRule::Mode::afterCompletion ? 1 : 0);
    const QString end = RepeatChoices::endTag(m_rule);
    m_end->setCurrentIndex(m_end->findData(end));
    m_untilRow->setVisible(end == QLatin1String("until"));
    m_countRow->setVisible(end == QLatin1String("count"));
    if (end == QLatin1String("until"))
        m_until->setDate(toQDate(m_rule.end.untilDate));
    if (end == QLatin1String("count")) {
        m_count->setValue(int(m_rule.end.count));
        m_countLabel->setText(m_rule.end.count == 1 ? QStringLiteral("1 time")
                                                    : QStringLiteral("%1 times").arg(m_rule.end.count));
    }
    m_showing = false;
}

void RuleEditor::offer(const RecurrenceRule &rule)
{
    if (m_showing)
        return;
    if (rule == m_rule || !rule.isValid()) {
        show(); // the controls go back to the rule shown
        return;
    }
    m_rule = rule;
    show();
    if (onChange)
        onChange(rule);
}

void RuleEditor::setEnd(const QString &tag)
{
    // Choosing an end kind always starts it from its first values.
    m_rule = RepeatChoices::withEnd(m_rule, tag, m_anchor);
    show();
    if (onChange)
        onChange(m_rule);
}

RepeatPicker::RepeatPicker(TaskDraft &draft, QString zoneID, QWidget *parent)
    : QFrame(parent, Qt::Popup), m_draft(&draft), m_zoneID(std::move(zoneID))
{
    setObjectName(QStringLiteral("repeatPicker"));
    Popover::install(this, QStringLiteral("Repeat"));
    setAttribute(Qt::WA_DeleteOnClose);
    setFrameShape(QFrame::StyledPanel);
    setFixedWidth(320);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(10);

    m_firstDayPage = new QWidget(this);
    auto *first = new QVBoxLayout(m_firstDayPage);
    first->setContentsMargins(0, 0, 0, 0);
    auto *prompt = new QLabel(QStringLiteral("A repeating task starts on a due date. Choose its first day:"), this);
    prompt->setWordWrap(true);
    first->addWidget(prompt);
    m_firstDay = new QDateEdit(this);
    m_firstDay->setObjectName(QStringLiteral("firstDay"));
    m_firstDay->setCalendarPopup(true);
    m_firstDay->setDate(toQDate(LocalDate::in(Instant::now(), DueZone::of(std::nullopt, m_zoneID).zone)));
    first->addWidget(labelledRow(QStringLiteral("First day"), m_firstDay, this));
    auto *use = new QPushButton(QStringLiteral("Use This Day"), this);
    use->setObjectName(QStringLiteral("useThisDay"));
    use->setDefault(true);
    connect(use, &QPushButton::clicked, this, &RepeatPicker::useFirstDay);
    first->addWidget(use, 0, Qt::AlignRight);
    column->addWidget(m_firstDayPage);

    m_rulePage = new QWidget(this);
    auto *rules = new QVBoxLayout(m_rulePage);
    rules->setContentsMargins(0, 0, 0, 0);
    m_choice = new QComboBox(this);
    m_choice->setObjectName(QStringLiteral("repeatChoice"));
    for (const auto &[label, tag] : RepeatChoices::choices)
        m_choice->addItem(QString::fromLatin1(label), QString::fromLatin1(tag));
    connect(m_choice, &QComboBox::activated, this, [this](int index) { choose(m_choice->itemData(index).toString()); });
    rules->addWidget(labelledRow(QStringLiteral("Repeat"), m_choice, this));
    m_editor = new RuleEditor(RecurrenceRule(), LocalDate(), this);
    m_editor->onChange = [this](const RecurrenceRule &rule) {
        if (m_draft)
            m_draft->setRule(rule);
    };
    rules->addWidget(m_editor);
    m_summary = new QLabel(this);
    m_summary->setObjectName(QStringLiteral("repeatSummary"));
    m_summary->setWordWrap(true);
    m_summary->setForegroundRole(QPalette::PlaceholderText);
    rules->addWidget(m_summary);
    column->addWidget(m_rulePage);

    m_outside += connect(&draft, &TaskDraft::changed, this, &RepeatPicker::refresh);
    refresh();
}

void RepeatPicker::useFirstDay()
{
    if (!m_draft)
        return;
    const QDate date = m_firstDay->date();
    m_draft->setDue(When::date(fromQDate(date), m_zoneID));
}

void RepeatPicker::choose(const QString &tag)
{
    if (!m_draft || !m_draft->due())
        return;
    m_draft->setRule(RepeatChoices::choose(tag, *m_draft->due(), m_draft->rule()));
}

void RepeatPicker::refresh()
{
    if (!m_draft)
        return;
    const std::optional<When> &due = m_draft->due();
    m_firstDayPage->setVisible(!due);
    m_rulePage->setVisible(due.has_value());
    if (!due)
        return;
    const std::optional<RecurrenceRule> &rule = m_draft->rule();
    m_choice->setCurrentIndex(m_choice->findData(RepeatChoices::tag(rule)));
    m_editor->setVisible(rule.has_value());
    m_summary->setVisible(rule.has_value());
    if (rule) {
        m_editor->setRule(*rule, RepeatChoices::dueDay(*due));
        m_summary->setText(rule->summary());
    }
    adjustSize();
}

} // namespace tovra

namespace tovra {

RepeatSection::RepeatSection(TaskRepository &tasks, QString taskID, QUndoStack *undoStack, QWidget *parent)
    : QWidget(parent), m_tasks(tasks), m_taskID(std::move(taskID)), m_undo(undoStack)
{
    setObjectName(QStringLiteral("repeatSection"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    auto *header = new QLabel(QStringLiteral("Repeat"), this);
    QFont bold = header->font();
    bold.setBold(true);
    header->setFont(bold);
    column->addWidget(header);
    m_value = new QLabel(this);
    m_value->setObjectName(QStringLiteral("repeatValue"));
    m_value->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(m_value);
    m_choice = new QComboBox(this);
    m_choice->setObjectName(QStringLiteral("repeatChoice"));
    m_choice->setAccessibleName(header->text());
    for (const auto &[label, tag] : RepeatChoices::choices)
        m_choice->addItem(QString::fromLatin1(label), QString::fromLatin1(tag));
    connect(m_choice, &QComboBox::activated, this, [this](int index) { choose(m_choice->itemData(index).toString()); });
    column->addWidget(m_choice);
    m_editor = new RuleEditor(RecurrenceRule(), LocalDate(), this);
    m_editor->onChange = [this](const RecurrenceRule &rule) { apply(rule, activeRule()); };
    column->addWidget(m_editor);
    m_summary = new QLabel(this);
    m_summary->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(m_summary);
    m_footer = new QLabel(QStringLiteral("Changes apply to this and future occurrences. Changing this task's due date "
                                         "changes only this occurrence."),
                          this);
    m_footer->setWordWrap(true);
    m_footer->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(m_footer);
    m_outside += connect(&tasks, &TaskRepository::changed, this, &RepeatSection::refresh);
    refresh();
}

std::optional<RecurrenceRule> RepeatSection::activeRule() const
{
    const std::optional<TaskSeries> series = m_tasks.seriesFor(m_taskID);
    return series && series->active ? std::optional<RecurrenceRule>(series->rule) : std::nullopt;
}

void RepeatSection::refresh()
{
    const std::optional<TaskRecord> task = m_tasks.task(m_taskID);
    const std::optional<RecurrenceRule> rule = activeRule();
    const bool active = task && TaskStatuses::isActive(task->status);
    const bool editable = active && task->due;
    m_value->setVisible(!editable);
    if (!active)
        m_value->setText(rule ? rule->summary() : QStringLiteral("Never"));
    else if (!editable)
        m_value->setText(QStringLiteral("Set a due date first"));
    m_choice->setVisible(editable);
    m_editor->setVisible(editable && rule);
    m_summary->setVisible(editable && rule);
    if (editable) {
        m_choice->setCurrentIndex(m_choice->findData(RepeatChoices::tag(rule)));
        if (rule) {
            m_editor->setRule(*rule, RepeatChoices::dueDay(*task->due));
            m_summary->setText(rule->summary());
        }
    }
    m_footer->setVisible(rule.has_value());
    setEnabled(!task || task->isLive());
}

void RepeatSection::choose(const QString &tag)
{
    const std::optional<TaskRecord> task = m_tasks.task(m_taskID);
    if (!task || !task->due)
        return;
    const std::optional<RecurrenceRule> current = activeRule();
    if (tag == RepeatChoices::tag(current))
        return;
    apply(RepeatChoices::choose(tag, *task->due, current), current);
}

void RepeatSection::apply(const std::optional<RecurrenceRule> &rule, const std::optional<RecurrenceRule> &previous)
{
    TaskRepository::Submission how;
    how.undo = TaskCommand::SetRepeat{m_taskID, previous};
    how.undoStack = m_undo;
    how.actionName = rule ? QStringLiteral("Repeat") : QStringLiteral("Stop Repeating");
    m_tasks.submit(TaskCommand::SetRepeat{m_taskID, rule}, how);
}

RepeatPicker::~RepeatPicker() { m_outside.cut(); }

RepeatSection::~RepeatSection() { m_outside.cut(); }

} // namespace tovra
