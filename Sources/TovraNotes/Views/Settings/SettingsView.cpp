/*
 * Builds the General pane and keeps its controls in step with the stored preferences. The
 * constructor lays out four sections, wires each control to a setter on m_settings, then calls
 * load() to fill the controls from the store. load() runs again whenever SettingsSignals::changed
 * fires, and it sets controls with their signals blocked so that showing a value never writes it
 * back. The pane pins itself to a fixed size and measures its height again when its layout asks. A
 * small status row under Reminders asks the notification client for its authorization after each
 * show.
 */
#include "TovraNotes/Views/Settings/SettingsView.h"

#include "TovraNotes/Tasks/ReminderScheduler.h"
#include "TovraNotes/Support/Settings.h"

#include <QtCore/QSignalBlocker>
#include <QtCore/QEvent>
#include <QtCore/QTimer>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QVBoxLayout>

namespace tovra {

namespace {

// The text takes the palette's placeholder colour rather than a fixed one, so it follows the
// theme. Captions shrink to 85 percent of the label's own point size: a 10 pt font gives 8.5 pt.
QLabel *secondary(const QString &text, QWidget *parent, bool caption = false)
{
    auto *label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setForegroundRole(QPalette::PlaceholderText);
    if (caption) {
        QFont font = label->font();
        font.setPointSizeF(font.pointSizeF() * 0.85);
        label->setFont(font);
    }
    return label;
}

// Hands the new form back through `form`, which the constructor reuses for one section after
// another. The box starts without a parent; adding it to `into` gives it to the widget that layout
// is installed on.
QGroupBox *section(const QString &header, QVBoxLayout *into, QFormLayout *&form)
{
    auto *box = new QGroupBox(header);
    form = new QFormLayout(box);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    into->addWidget(box);
    return box;
}

// Each choice carries its stored value as item data. The write handlers read it with currentData()
// and select() looks it up again, so a label can be reworded freely but a tag must match what the
// setting returns.
QComboBox *picker(QWidget *parent, const QString &name, std::initializer_list<std::pair<QString, QVariant>> choices)
{
    auto *box = new QComboBox(parent);
    box->setObjectName(name);
    for (const auto &[label, tag] : choices)
        box->addItem(label, tag);
    return box;
}

QCheckBox *toggle(QWidget *parent, const QString &name, const QString &title)
{
    auto *box = new QCheckBox(title, parent);
    box->setObjectName(name);
    return box;
}

// A stored value that isn't among the choices makes findData() return -1, which leaves the picker
// blank and the setting untouched. With the text sizes 13, 15, 17 and 20, a stored 15 picks index
// 1 and a stored 16 picks nothing.
void select(QComboBox *box, const QVariant &tag)
{
    const QSignalBlocker quiet(box);
    box->setCurrentIndex(box->findData(tag));
}

// setChecked() emits toggled() for changes made in code too, and the toggled handlers write to the
// settings. Without the blocker, load() would store what it had just read.
void check(QCheckBox *box, bool on)
{
    const QSignalBlocker quiet(box);
    box->setChecked(on);
}

} // namespace

NotificationStatusRow::NotificationStatusRow(NotificationClient *client, QWidget *parent)
    : QWidget(parent), m_client(client), m_busy(new QProgressBar(this)), m_label(secondary(QString(), this))
{
    setObjectName(QStringLiteral("notificationStatus"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    // A minimum and maximum of 0 turn the bar into a moving busy mark with no percentage.
    m_busy->setRange(0, 0);
    m_busy->setTextVisible(false);
    m_busy->setFixedWidth(48);
    if (client)
        m_outside += connect(client, &NotificationClient::authorizationChanged, this, [this] {
            // Before the first answer there is nothing to correct: the query started by
            // showEvent() is still to come and will read the current state.
            if (m_status)
                setStatus(m_client ? m_client->authorization() : NotificationAuthorization::denied);
        });
    row->addWidget(m_busy);
    row->addWidget(m_label, 1);
    setStatus(std::nullopt);
}

// Done here while this class's members still exist; QObject drops leftover connections only in its
// own destructor, after those members are gone.
NotificationStatusRow::~NotificationStatusRow() { m_outside.cut(); }

QString NotificationStatusRow::text() const
{
    if (!m_status)
        return {};
    switch (*m_status) {
    case NotificationAuthorization::authorized: return QStringLiteral("On");
    case NotificationAuthorization::denied: return QStringLiteral("Off — reminders show in TovraNotes only");
    case NotificationAuthorization::notDetermined: return QStringLiteral("Asked when you add a reminder");
    }
    return {};
}

// The one place where the status changes, so the busy mark, the label and text() can't disagree:
// no value shows the mark beside an empty label, a value hides the mark and shows its wording.
void NotificationStatusRow::setStatus(std::optional<NotificationAuthorization> status)
{
    m_status = status;
    m_busy->setVisible(!status);
    m_label->setText(text());
}

void NotificationStatusRow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Once the row is on screen, so the busy mark shows while the desktop answers.
    QTimer::singleShot(0, this, [this] {
        // Runs after every show. On later shows the previous status stays visible until this line,
        // as nothing sets it back to empty. A client that is gone or was never given reads as
        // denied. With `this` as the timer's context, the call is dropped if the row is destroyed
        // first.
        setStatus(m_client ? m_client->authorization() : NotificationAuthorization::denied);
    });
}

SettingsView::SettingsView(ReminderScheduler *reminders, QWidget *parent)
    : QWidget(parent), m_settings(std::make_unique<Settings>())
{
    setObjectName(QStringLiteral("general"));
    auto *sections = new QVBoxLayout(this);
    QFormLayout *form = nullptr;

    section(QStringLiteral("Editor"), sections, form);
    m_textSize = picker(this, QStringLiteral("textSize"),
                        {{QStringLiteral("Small"), 13.0}, {QStringLiteral("Medium"), 15.0},
                         {QStringLiteral("Large"), 17.0}, {QStringLiteral("Extra Large"), 20.0}});
    form->addRow(QStringLiteral("Text size"), m_textSize);
    m_highContrast = toggle(this, QStringLiteral("highContrastColors"), QStringLiteral("High-contrast text colors"));
    form->addRow(m_highContrast);
    form->addRow(secondary(QStringLiteral("Colored text and highlights are drawn with enough contrast to read on the "
                                          "current background. Notes keep the colors that were chosen."),
                           this, true));
    m_pastedTodos = picker(this, QStringLiteral("pastedTodos"),
                           {{QStringLiteral("Ask"), QStringLiteral("ask")},
                            {QStringLiteral("Make Tasks"), QStringLiteral("makeTasks")},
                            {QStringLiteral("Keep as Text"), QStringLiteral("keepAsText")}});
    form->addRow(QStringLiteral("Pasted to-do lists"), m_pastedTodos);
    form->addRow(secondary(QStringLiteral("Lines pasted from other apps that start with ☐, [ ] or - [ ] can become "
                                          "tasks in the note or a checklist. Ask offers both after the paste; undo "
                                          "gives the pasted text back."),
                           this, true));
    m_paperResolution = picker(this, QStringLiteral("paperResolution"),
                               {{QStringLiteral("150 dpi"), 150}, {QStringLiteral("300 dpi"), 300}});
    form->addRow(QStringLiteral("Paper Note pages exported as pictures"), m_paperResolution);

    section(QStringLiteral("Reminders"), sections, form);
    m_reminderTime = new QComboBox(this);
    m_reminderTime->setObjectName(QStringLiteral("dateOnlyReminderTime"));
    for (const int minutes : reminderTimes())
        m_reminderTime->addItem(reminderTimeLabel(minutes), minutes);
    form->addRow(QStringLiteral("Reminders for a due date without a time"), m_reminderTime);
    m_detailedNotifications = toggle(this, QStringLiteral("detailedNotifications"),
                                     QStringLiteral("Show task titles in notifications"));
    form->addRow(m_detailedNotifications);
    form->addRow(QStringLiteral("Notifications"),
                 new NotificationStatusRow(reminders ? reminders->client() : nullptr, this));
    form->addRow(secondary(QStringLiteral("Without titles, notifications say only “Task reminder”, so nothing private "
                                          "shows on a locked screen. Reminders alert only while your computer is on; "
                                          "ones missed while it was asleep or off are listed once when you return."),
                           this));

    section(QStringLiteral("Keyboard"), sections, form);
    m_vimMode = toggle(this, QStringLiteral("vimMode"), QStringLiteral("Vim mode"));
    m_vimDisplayLines = toggle(this, QStringLiteral("vimDisplayLines"), QStringLiteral("j and k move by displayed line"));
    m_vimLineNumbers = toggle(this, QStringLiteral("vimLineNumbers"), QStringLiteral("Show line numbers in Vim"));
    form->addRow(m_vimMode);
    form->addRow(m_vimDisplayLines);
    form->addRow(m_vimLineNumbers);
    form->addRow(secondary(QStringLiteral("Modal editing with normal, insert and visual modes. Press Esc or Ctrl-[ to "
                                          "return to normal mode. Line numbers are also :set number and :set "
                                          "relativenumber."),
                           this));

    section(QStringLiteral("Labs"), sections, form);
    // addLabs() needs this form after construction, while `form` is only a local that moves from
    // section to section.
    m_labs = form;
    m_paperNotes = toggle(this, QStringLiteral("paperNotes"), QStringLiteral("Create and edit Paper Notes"));
    form->addRow(m_paperNotes);
    m_labsFooter = secondary(QStringLiteral("Handwritten pages with pens, shapes, text boxes and pictures. With this "
                                            "off, Paper Notes made on other devices are shown read-only."),
                             this);
    m_labsFooter->setObjectName(QStringLiteral("labsFooter"));
    form->addRow(m_labsFooter);
    // Set once all rows are in place: event() tests this pointer, so layout requests that arrive
    // earlier in construction are passed over.
    m_sections = sections;
    fitHeight();

    // activated() comes only from a choice by the user, not from setCurrentIndex(), so the pickers
    // write only when someone picks an item.
    connect(m_textSize, &QComboBox::activated, this,
            [this] { m_settings->setEditorTextSize(m_textSize->currentData().toDouble()); });
    connect(m_highContrast, &QCheckBox::toggled, this, [this](bool on) { m_settings->setHighContrastColors(on); });
    connect(m_pastedTodos, &QComboBox::activated, this,
            [this] { m_settings->setPastedTodos(m_pastedTodos->currentData().toString()); });
    connect(m_paperResolution, &QComboBox::activated, this,
            [this] { m_settings->setPaperResolution(m_paperResolution->currentData().toInt()); });
    connect(m_reminderTime, &QComboBox::activated, this,
            [this] { m_settings->setDateOnlyReminderMinutes(m_reminderTime->currentData().toInt()); });
    connect(m_detailedNotifications, &QCheckBox::toggled, this,
            [this](bool on) { m_settings->setDetailedNotifications(on); });
    connect(m_vimMode, &QCheckBox::toggled, this, [this](bool on) { m_settings->setVimMode(on); });
    connect(m_vimDisplayLines, &QCheckBox::toggled, this, [this](bool on) { m_settings->setVimDisplayLines(on); });
    connect(m_vimLineNumbers, &QCheckBox::toggled, this, [this](bool on) {
        // One switch stands for both kinds: on means absolute numbers, off clears both.
        m_settings->setVimLineNumbers(on);
        if (!on)
            m_settings->setVimRelativeNumbers(false);
    });
    connect(m_paperNotes, &QCheckBox::toggled, this, [this](bool on) { m_settings->setPaperNotes(on); });
    // The sender is shared and lives outside this view, so the connection is kept in m_outside and
    // cut in the destructor.
    m_outside += connect(&Settings::changes(), &SettingsSignals::changed, this, &SettingsView::load);
    load();
}

SettingsView::~SettingsView() { m_outside.cut(); }

void SettingsView::fitHeight()
{
    // Fixed to its ideal size: 760 wide, as tall as its sections need at that width, measured
    // in the fonts and margins the pane is drawn with.
    ensurePolished();
    setFixedWidth(760);
    // Wrapped labels get taller as the width shrinks, so the height is asked for at exactly the
    // width fixed above. sizeHint() serves only a layout whose height doesn't depend on its width.
    const int height =
        m_sections->hasHeightForWidth() ? m_sections->heightForWidth(760) : m_sections->sizeHint().height();
    // Fixing the height can set off further layout requests, which come back here through event().
    // Leaving an unchanged height alone ends that cycle.
    if (height != minimumHeight() || height != maximumHeight())
        setFixedHeight(height);
}

bool SettingsView::event(QEvent *event)
{
    // A row shown or hidden later (the Labs rows' set-up button) changes the height it needs.
    if (event->type() == QEvent::LayoutRequest && m_sections)
        fitHeight();
    return QWidget::event(event);
}

void SettingsView::addLabs(QWidget *rows, const QString &footer)
{
    // The footer is the last row, so rowCount() - 1 is its index and new rows land just above it.
    // With the switch and the footer there are 2 rows and the first call inserts at 1; a second
    // call sees 3 rows and inserts at 2, below the earlier addition. The Labs box becomes the
    // parent of `rows`.
    m_labs->insertRow(m_labs->rowCount() - 1, rows);
    m_labsFooter->setText(m_labsFooter->text() + QLatin1Char(' ') + footer);
    // The column keeps the section's old height until the section says it changed.
    m_labs->parentWidget()->updateGeometry();
    m_sections->invalidate();
    // Measured at once, so the height is right on return without waiting for a posted layout
    // request.
    fitHeight();
}

// Gives 31 entries, both ends included. load() matches the stored minutes against them, so a time
// off the half hour, such as 375 (06:15), leaves the picker blank.
std::vector<int> SettingsView::reminderTimes()
{
    std::vector<int> times;
    for (int minutes = 360; minutes <= 1260; minutes += 30)
        times.push_back(minutes);
    return times;
}

// A 24-hour clock with both parts zero-padded, whatever the locale: for 450, 450 / 60 is 7 and 450
// % 60 is 30, which gives "07:30".
QString SettingsView::reminderTimeLabel(int minutes)
{
    return QString::asprintf("%02d:%02d", minutes / 60, minutes % 60);
}

void SettingsView::load()
{
    select(m_textSize, m_settings->editorTextSize());
    check(m_highContrast, m_settings->highContrastColors());
    select(m_pastedTodos, m_settings->pastedTodos());
    select(m_paperResolution, m_settings->paperResolution());
    select(m_reminderTime, m_settings->dateOnlyReminderMinutes());
    check(m_detailedNotifications, m_settings->detailedNotifications());
    const bool vim = m_settings->vimMode();
    check(m_vimMode, vim);
    check(m_vimDisplayLines, m_settings->vimDisplayLines());
    // On for absolute or relative numbers. If only relative numbers are stored the box still shows
    // on, and an unblocked toggled() would then switch absolute numbers on as well.
    check(m_vimLineNumbers, m_settings->vimLineNumbers() || m_settings->vimRelativeNumbers());
    // Greyed out while Vim mode is off, yet both boxes still show their stored values, so turning
    // Vim mode on again finds them as they were.
    m_vimDisplayLines->setEnabled(vim);
    m_vimLineNumbers->setEnabled(vim);
    check(m_paperNotes, m_settings->paperNotes());
}

} // namespace tovra
