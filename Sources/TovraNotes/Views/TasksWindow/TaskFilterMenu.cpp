/*
 * Shows a popup of filter controls for a TaskFilters value that lives behind the Binding's
 * callbacks, not in the panel. A change to a control goes through edit(), which reads the current
 * value, alters a copy, writes it back and calls refresh() to load the controls from the binding
 * again. While refresh() sets the controls, m_filling is true, so the signals this raises don't
 * come back as edits. The constructor ends with a refresh(), so the binding's get must be callable
 * by then.
 */
#include "TovraNotes/Views/TasksWindow/TaskFilterMenu.h"

#include "TovraEditor/Popover.h"

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDateEdit>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

namespace tovra {

namespace {

QLabel *filterHeading(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    QFont font = label->font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * 0.85);
    label->setFont(font);
    // A palette role instead of a fixed colour lets the heading follow a change of theme.
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

QFrame *filterDivider(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

// Both conversions carry year, month and day over as they are, with no time zone involved, so a
// day can't shift between a picker and the filter.
QDate filterQDate(LocalDate day) { return QDate(int(day.year), int(day.month), int(day.day)); }
LocalDate filterLocalDate(QDate date) { return LocalDate{date.year(), date.month(), date.day()}; }

// Label and tag of each entry in the due picker. dueTag() returns these tags and the picker's
// handler compares with them, so the three places must change together: a tag missing here makes
// findData() return -1 and leaves the picker blank.
const std::vector<std::pair<QString, QString>> filterDueItems = {
    {QStringLiteral("Any"), QStringLiteral("any")},
    {QStringLiteral("Overdue"), QStringLiteral("overdue")},
    {QStringLiteral("Today"), QStringLiteral("today")},
    {QStringLiteral("Tomorrow"), QStringLiteral("tomorrow")},
    {QStringLiteral("Next 7 Days"), QStringLiteral("next7Days")},
    {QStringLiteral("No Due Date"), QStringLiteral("none")},
    {QStringLiteral("Custom Range\u2026"), QStringLiteral("range")},
};

} // namespace

// No due filter gives "any", and so does a kind outside the enum, so refresh() finds an entry to
// select in either case.
QString TaskFilterMenu::dueTag(const std::optional<TaskFilters::Due> &due)
{
    if (!due)
        return QStringLiteral("any");
    using Kind = TaskFilters::Due::Kind;
    switch (due->kind) {
    case Kind::overdue: return QStringLiteral("overdue");
    case Kind::today: return QStringLiteral("today");
    case Kind::tomorrow: return QStringLiteral("tomorrow");
    case Kind::next7Days: return QStringLiteral("next7Days");
    case Kind::noDate: return QStringLiteral("none");
    case Kind::range: return QStringLiteral("range");
    }
    return QStringLiteral("any");
}

TaskFilterMenu::TaskFilterMenu(Binding binding, QWidget *parent)
    : QFrame(parent, Qt::Popup), m_binding(std::move(binding))
{
    setObjectName(QStringLiteral("taskFilterMenu"));
    Popover::install(this, QStringLiteral("Filter"));
    setFrameShape(QFrame::StyledPanel);
    setFixedWidth(280);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(10);
    column->addWidget(filterHeading(QStringLiteral("Filter by"), this));
    m_recurring = new QCheckBox(QStringLiteral("Recurring"), this);
    m_flagged = new QCheckBox(QStringLiteral("Flagged"), this);
    m_completedOnly = new QCheckBox(QStringLiteral("Completed"), this);
    m_completedOnly->setToolTip(QStringLiteral("Completed tasks only"));
    // Two boxes in this panel read "Completed"; the object name and the tooltip tell them apart.
    m_completedOnly->setObjectName(QStringLiteral("completedOnly"));
    column->addWidget(m_recurring);
    column->addWidget(m_flagged);
    column->addWidget(m_completedOnly);

    auto *dueRow = new QHBoxLayout;
    auto *dueLabel = new QLabel(QStringLiteral("Due date"), this);
    dueRow->addWidget(dueLabel);
    m_due = new QComboBox(this);
    dueLabel->setBuddy(m_due);
    // A combo box reads its current item otherwise, whatever its buddy.
    m_due->setAccessibleName(dueLabel->text());
    // The tag travels as the item's data, so the code doesn't depend on the visible label.
    for (const auto &[label, tag] : filterDueItems)
        m_due->addItem(label, tag);
    dueRow->addWidget(m_due, 1);
    column->addLayout(dueRow);
    m_rangeRow = new QWidget(this);
    auto *range = new QHBoxLayout(m_rangeRow);
    range->setContentsMargins(0, 0, 0, 0);
    m_from = new QDateEdit(m_rangeRow);
    m_from->setAccessibleName(QStringLiteral("From"));
    m_through = new QDateEdit(m_rangeRow);
    m_through->setAccessibleName(QStringLiteral("Through"));
    range->addWidget(m_from);
    range->addWidget(new QLabel(QStringLiteral("\u2013"), m_rangeRow));
    range->addWidget(m_through);
    column->addWidget(m_rangeRow);

    m_priority = new QToolButton(this);
    // The button has no action of its own: a click opens the menu at once.
    m_priority->setPopupMode(QToolButton::InstantPopup);
    auto *priorities = new QMenu(m_priority);
    const std::vector<std::pair<QString, TaskFilters::Priority>> items = {
        {QStringLiteral("Low"), TaskFilters::Priority::low},
        {QStringLiteral("Medium"), TaskFilters::Priority::medium},
        {QStringLiteral("High"), TaskFilters::Priority::high},
        {QStringLiteral("No Priority"), TaskFilters::Priority::noPriority}};
    for (const auto &[label, priority] : items) {
        QAction *action = priorities->addAction(label);
        action->setCheckable(true);
        // refresh() turns this number back into the priority to decide whether the action is
        // checked.
        action->setData(int(priority));
        // The priority is copied into the handler because `items` is gone once the constructor
        // returns. Each action adds or removes its own value, so several priorities can be chosen
        // together.
        connect(action, &QAction::toggled, this, [this, p = priority](bool on) {
            if (m_filling)
                return;
            edit([&](TaskFilters &f) {
                if (on)
                    f.priorities.insert(p);
                else
                    f.priorities.erase(p);
            });
        });
    }
    m_priority->setMenu(priorities);
    column->addWidget(m_priority);
    column->addWidget(filterDivider(this));
    column->addWidget(filterHeading(QStringLiteral("Include"), this));
    m_shared = new QCheckBox(QStringLiteral("Notes shared with me"), this);
    // This box is disabled, has no handler, and refresh() leaves it as it is.
    m_shared->setEnabled(false);
    m_shared->setToolTip(QStringLiteral("Comes with shared notes, which aren't available yet."));
    m_includeCompleted = new QCheckBox(QStringLiteral("Completed"), this);
    m_includeCompleted->setObjectName(QStringLiteral("includeCompleted"));
    m_includeCompleted->setToolTip(QStringLiteral("Open and waiting tasks, and completed ones"));
    column->addWidget(m_shared);
    column->addWidget(m_includeCompleted);
    column->addWidget(filterDivider(this));
    auto *footer = new QHBoxLayout;
    m_matching = new QLabel(this);
    m_matching->setForegroundRole(QPalette::PlaceholderText);
    m_clear = new QPushButton(QStringLiteral("Clear Filters"), this);
    footer->addWidget(m_matching);
    footer->addStretch();
    footer->addWidget(m_clear);
    column->addLayout(footer);

    // toggled is also emitted when code calls setChecked(); edit() drops those signals while
    // refresh() is running.
    connect(m_recurring, &QCheckBox::toggled, this, [this](bool on) { edit([on](TaskFilters &f) { f.recurring = on; }); });
    connect(m_flagged, &QCheckBox::toggled, this, [this](bool on) { edit([on](TaskFilters &f) { f.flagged = on; }); });
    connect(m_completedOnly, &QCheckBox::toggled, this,
            [this](bool on) { edit([on](TaskFilters &f) { f.setCompletedOnly(on); }); });
    connect(m_includeCompleted, &QCheckBox::toggled, this,
            [this](bool on) { edit([on](TaskFilters &f) { f.setIncludeCompleted(on); }); });
    // The user's choice, a repeated one too: choosing Custom Range… again starts the range anew.
    connect(m_due, &QComboBox::activated, this, [this] {
        // activated isn't emitted by setCurrentIndex(), so a refresh() doesn't reach this handler
        // and can't start a range anew.
        const QString tag = m_due->currentData().toString();
        edit([&](TaskFilters &f) {
            using Due = TaskFilters::Due;
            if (tag == u"overdue")
                f.due = Due::of(Due::Kind::overdue);
            else if (tag == u"today")
                f.due = Due::of(Due::Kind::today);
            else if (tag == u"tomorrow")
                f.due = Due::of(Due::Kind::tomorrow);
            else if (tag == u"next7Days")
                f.due = Due::of(Due::Kind::next7Days);
            else if (tag == u"none")
                f.due = Due::of(Due::Kind::noDate);
            else if (tag == u"range") {
                // A new range covers seven days, counting both ends: on 10 March it runs from 10
                // March through 16 March.
                const LocalDate today = m_binding.today();
                f.due = Due::range(today, today.addingDays(6));
            } else
                f.due.reset();
        });
    });
    connect(m_from, &QDateEdit::dateChanged, this, &TaskFilterMenu::setRange);
    connect(m_through, &QDateEdit::dateChanged, this, &TaskFilterMenu::setRange);
    connect(m_clear, &QPushButton::clicked, this, [this] {
        // Clearing keeps nothing of the old value, so it writes a default TaskFilters directly
        // instead of going through edit().
        m_binding.set(TaskFilters());
        refresh();
    });
    refresh();
}

// Finds a box by its filter's name; for the two "Completed" boxes this equals the object name. An
// unknown name gives null.
QCheckBox *TaskFilterMenu::toggle(const QString &name) const
{
    if (name == u"recurring")
        return m_recurring;
    if (name == u"flagged")
        return m_flagged;
    if (name == u"completedOnly")
        return m_completedOnly;
    if (name == u"includeCompleted")
        return m_includeCompleted;
    if (name == u"shared")
        return m_shared;
    return nullptr;
}

// Runs `change` on a copy before returning, so callers may capture locals by reference. The
// refresh() afterwards shows what the binding now holds: if a setter alters a second field as
// well, that field's control follows.
void TaskFilterMenu::edit(const std::function<void(TaskFilters &)> &change)
{
    if (m_filling)
        return;
    TaskFilters filters = m_binding.get();
    change(filters);
    m_binding.set(filters);
    refresh();
}

void TaskFilterMenu::setRange()
{
    if (m_filling)
        return;
    // The two days may come in either order. With From at 20 May and Through at 5 May, the filter
    // stores 5 May through 20 May, while the pickers stay as the user left them.
    const LocalDate a = filterLocalDate(m_from->date());
    const LocalDate b = filterLocalDate(m_through->date());
    edit([&](TaskFilters &f) { f.due = TaskFilters::Due::range(std::min(a, b), std::max(a, b)); });
}

void TaskFilterMenu::refresh()
{
    // Must stay true until the last control is set. An early return added below would leave it
    // true, and every later edit would be ignored.
    m_filling = true;
    const TaskFilters filters = m_binding.get();
    m_recurring->setChecked(filters.recurring);
    m_flagged->setChecked(filters.flagged);
    m_completedOnly->setChecked(filters.completedOnly());
    m_includeCompleted->setChecked(filters.includeCompleted());
    m_due->setCurrentIndex(m_due->findData(dueTag(filters.due)));
    const bool ranged = filters.due && filters.due->kind == TaskFilters::Due::Kind::range;
    if (ranged) {
        // The pickers keep the days as the user set them, a "From" after "Through" too; they
        // take the range when the row appears or when the range is no longer theirs.
        const LocalDate a = filterLocalDate(m_from->date());
        const LocalDate b = filterLocalDate(m_through->date());
        // Compares the ordered pair: pickers at 20 May and 5 May match a filter of 5 through 20
        // May and are left alone. Comparing field by field would swap the days while the user is
        // still editing them.
        const bool theirs = filters.due->from == std::min(a, b) && filters.due->through == std::max(a, b);
        // isHidden() speaks of the row itself, whereas isVisible() would also be false while the
        // whole popup is closed. The test has to come before setVisible() below, which changes its
        // answer.
        if (m_rangeRow->isHidden() || !theirs) {
            m_from->setDate(filterQDate(filters.due->from));
            m_through->setDate(filterQDate(filters.due->through));
        }
    }
    m_rangeRow->setVisible(ranged);
    // setChecked() emits toggled for each action that changes; the handlers return early because
    // m_filling is true.
    for (QAction *action : m_priority->menu()->actions())
        action->setChecked(filters.priorities.count(TaskFilters::Priority(action->data().toInt())) > 0);
    // The count stands in the button's text since the checked items are hidden while the menu is
    // closed: two chosen priorities read "Priority (2)".
    m_priority->setText(filters.priorities.empty()
                            ? QStringLiteral("Priority")
                            : QStringLiteral("Priority (%1)").arg(filters.priorities.size()));
    // The matching callback is optional; without it the label reads "0 tasks".
    const int matching = m_binding.matching ? m_binding.matching() : 0;
    m_matching->setText(matching == 1 ? QStringLiteral("1 task") : QStringLiteral("%1 tasks").arg(matching));
    m_matching->setAccessibleName(QStringLiteral("%1 matching tasks").arg(matching));
    m_clear->setEnabled(filters.activeCount() >= 1);
    m_filling = false;
}

} // namespace tovra
