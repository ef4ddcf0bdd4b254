/*
 * Builds the calendar page of the settings: the connected accounts, the options to connect
 * another, and a folded section for the user's own OAuth clients. The service's connection list
 * drives the account rows, which are matched by id at each change and not rebuilt. Client ids go
 * straight to the settings as they are typed, while the secret passes through an asynchronous
 * store. Numbered reads and writes keep a late answer from that store from replacing newer input.
 */
#include "TovraNotes/Views/CalendarViews/CalendarSettingsView.h"

#include "TovraCalendarSync/CalendarSettings.h"
#include "TovraNotes/Support/Settings.h"
#include "TovraNotes/Tasks/CalendarClientSecret.h"
#include "TovraNotes/Tasks/CalendarService.h"
#include "TovraNotes/Views/CalendarViews/CalendarConnectOptions.h"
#include "TovraNotes/Views/CalendarViews/CalendarViewParts.h"
#include "TovraNotes/Views/CalendarViews/ConnectionRow.h"
#include "TovraNotes/Views/Settings/SettingsWindow.h"
#include "TovraNotes/Views/Common/SchemeTint.h"
#include "TovraPlatform/Continuation.h"

#include <QtCore/QSettings>
#include <QtGui/QAction>
#include <QtWidgets/QApplication>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

namespace tovra {

namespace {

QString calendarPaneSetting(const char *key) { return Settings().backing().value(QLatin1String(key)).toString(); }

void storeCalendarPaneSetting(const char *key, const QString &text)
{
    // Kept exactly as typed; readers trim it.
    Settings().backing().setValue(QLatin1String(key), text);
    // Announced after the write, so that whoever reads the setting in response finds the new text.
    // The connect options on this page look up the ids again on a settings change, so a sign-in
    // can become available while its id is being typed.
    Settings::announce();
}

} // namespace

const QString &CalendarSettingsView::memoryOnlyText()
{
    static const QString text = QStringLiteral(
        "No keyring is available, so the secret is kept only until TovraNotes quits.");
    return text;
}

CalendarSettingsView::CalendarSettingsView(CalendarService &calendar, CalendarClientSecret &secret, QWidget *parent)
    : QScrollArea(parent), m_calendar(calendar), m_secretStore(secret)
{
    setObjectName(QStringLiteral("calendarSettings"));
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    auto *content = new QWidget(this);
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(16);

    m_accounts = new QGroupBox(QStringLiteral("Accounts"), content);
    m_accountRows = new QVBoxLayout(m_accounts);
    m_accountRows->setSpacing(14);
    layout->addWidget(m_accounts);

    m_connecting = new QGroupBox(content);
    auto *connecting = new QVBoxLayout(m_connecting);
    // The full form, with an explanation in each row.
    m_options = new CalendarConnectOptions(calendar, false, m_connecting);
    connecting->addWidget(m_options);
    connecting->addWidget(
        calendarCaption(QStringLiteral("TovraNotes only reads your calendars; it never changes events."), m_connecting));
    layout->addWidget(m_connecting);

    // The layout is already installed on the content widget here; buildAdvanced() asks it for that
    // widget to use as the parent of its group.
    buildAdvanced(layout);
    // Takes the spare height, so the groups stay together at the top of a tall window.
    layout->addStretch(1);
    // Done after the layout is in place, as QScrollArea requires. The scroll area owns the content
    // from here on.
    setWidget(content);

    m_outside += connect(&calendar, &CalendarSync::connectionsChanged, this, &CalendarSettingsView::updateConnections);
    // The signal reports later changes; the connections that exist already are read here.
    updateConnections();
}

void CalendarSettingsView::buildAdvanced(QVBoxLayout *layout)
{
    auto *group = new QGroupBox(layout->parentWidget());
    auto *column = new QVBoxLayout(group);
    m_advancedToggle = new QToolButton(group);
    m_advancedToggle->setText(QStringLiteral("Advanced: your own OAuth apps"));
    m_advancedToggle->setCheckable(true);
    m_advancedToggle->setAutoRaise(true);
    m_advancedToggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_advancedToggle->setArrowType(Qt::RightArrow);
    column->addWidget(m_advancedToggle);

    m_advanced = new QWidget(group);
    auto *form = new QFormLayout(m_advanced);
    // The ids are read from the settings right away, unlike the secret, whose field stays empty
    // until the section is first opened.
    m_googleID = new QLineEdit(calendarPaneSetting(CalendarSettings::googleClientIDKey), m_advanced);
    m_googleID->setPlaceholderText(QStringLiteral("\u2026.apps.googleusercontent.com"));
    m_secret = new QLineEdit(m_advanced);
    m_secret->setEchoMode(QLineEdit::Password);
    m_secret->setPlaceholderText(QStringLiteral("If the client has one"));
    m_secretNote = calendarCaption(memoryOnlyText(), m_advanced);
    showInTint(m_secretNote, TextTint::orange);
    m_secretNote->hide();
    m_microsoftID = new QLineEdit(calendarPaneSetting(CalendarSettings::microsoftClientIDKey), m_advanced);
    m_microsoftID->setPlaceholderText(QStringLiteral("Application (client) ID"));
    form->addRow(QStringLiteral("Google client ID"), m_googleID);
    form->addRow(QStringLiteral("Google client secret"), m_secret);
    form->addRow(QString(), m_secretNote);
    form->addRow(QStringLiteral("Microsoft client ID"), m_microsoftID);
    m_help = calendarCaption(
        QStringLiteral("For developers and work accounts: a client of your own takes the place of TovraNotes'. "
                       "Google: a \"Desktop app\" OAuth client with the Google Calendar API enabled. Microsoft: an app "
                       "registration with a \"Mobile and desktop\" redirect of http://127.0.0.1 and the "
                       "Calendars.Read permission. Secrets are kept in your keyring."),
        m_advanced);
    form->addRow(m_help);
    // Matches the unchecked toggle and its right arrow. From here on the toggled handler changes
    // arrow and visibility together.
    m_advanced->hide();
    column->addWidget(m_advanced);
    layout->addWidget(group);

    // Clicks and setShowsAdvanced() both end up here, as each changes the checked state. Setting
    // the state it already has emits nothing, so the secret isn't asked for again.
    connect(m_advancedToggle, &QToolButton::toggled, this, [this](bool shows) {
        m_advancedToggle->setArrowType(shows ? Qt::DownArrow : Qt::RightArrow);
        m_advanced->setVisible(shows);
        if (shows)
            loadSecret();
    });
    // textEdited reports the user's edits and not setText(), so filling the field from code
    // wouldn't write the setting back.
    connect(m_googleID, &QLineEdit::textEdited, this,
            [](const QString &text) { storeCalendarPaneSetting(CalendarSettings::googleClientIDKey, text); });
    connect(m_microsoftID, &QLineEdit::textEdited, this,
            [](const QString &text) { storeCalendarPaneSetting(CalendarSettings::microsoftClientIDKey, text); });
    // textChanged also fires for setText(), which is why loadSecret() raises a flag while it fills
    // the field.
    connect(m_secret, &QLineEdit::textChanged, this, &CalendarSettingsView::saveSecret);
    connect(m_secret, &QLineEdit::returnPressed, this, &CalendarSettingsView::saveSecret);
}

bool CalendarSettingsView::showsAdvanced() const { return m_advancedToggle->isChecked(); }

void CalendarSettingsView::setShowsAdvanced(bool shows) { m_advancedToggle->setChecked(shows); }

// Null for an id without a row, which updateConnections() takes as a new connection.
ConnectionRow *CalendarSettingsView::row(const QString &connectionID) const
{
    const auto found = m_rows.find(connectionID);
    return found == m_rows.end() ? nullptr : found->second;
}

// Moves the surviving rows from m_rows to a new map and deletes what is left over. With rows for A
// and B and a service that now lists B and C, B is updated and moved, C is created, and A remains
// in m_rows and is deleted.
void CalendarSettingsView::updateConnections()
{
    const std::vector<CalendarConnection> &connections = m_calendar.connections();
    // Rows are kept by connection id, so a running reconnect and its failure stay with them.
    std::map<QString, ConnectionRow *> kept;
    for (const CalendarConnection &connection : connections) {
        ConnectionRow *existing = row(connection.id);
        if (existing) {
            existing->setConnection(connection);
            // Takes the row out of the map without deleting it, so the clean-up below doesn't
            // count it as gone.
            m_rows.erase(connection.id);
        } else {
            existing = new ConnectionRow(m_calendar, connection, m_accounts);
            connect(existing, &ConnectionRow::disconnectRequested, this, &CalendarSettingsView::askToDisconnect);
        }
        kept[connection.id] = existing;
        // Taken out and added at the end, in the service's order, so after the loop the rows on
        // screen follow that order. For a new row the removal does nothing.
        m_accountRows->removeWidget(existing);
        m_accountRows->addWidget(existing);
    }
    // Deleting a widget also takes it out of its layout and its parent.
    for (const auto &[id, gone] : m_rows)
        delete gone;
    m_rows = std::move(kept);
    m_accounts->setVisible(!connections.empty());
    m_connecting->setTitle(connections.empty() ? QStringLiteral("Connect a Calendar") : QStringLiteral("Connect Another"));
}

QMessageBox *CalendarSettingsView::disconnectDialog() const { return m_dialog; }

void CalendarSettingsView::askToDisconnect(const CalendarConnection &connection)
{
    // One question at a time: a request made while the box is open is dropped.
    if (m_dialog)
        return;
    // A copy, because the box stays open while the program runs on, and the row that sent the
    // request may be deleted by a change of connections before the answer comes.
    m_disconnecting = connection;
    auto *box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Disconnect ") + connection.account + QLatin1Char('?'),
                                QStringLiteral("Disconnect ") + connection.account + QLatin1Char('?'), QMessageBox::NoButton,
                                this);
    box->setInformativeText(QStringLiteral("Your notes stay as they are. Event cards in notes show saved details, or a "
                                           "placeholder if you remove them."));
    QPushButton *keep = box->addButton(QStringLiteral("Disconnect and Keep Saved Events"), QMessageBox::AcceptRole);
    QPushButton *remove = box->addButton(QStringLiteral("Disconnect and Remove Saved Events"), QMessageBox::DestructiveRole);
    box->addButton(QMessageBox::Cancel);
    // Return picks the choice that keeps the saved events.
    box->setDefaultButton(keep);
    box->setAttribute(Qt::WA_DeleteOnClose);
    m_dialog = box;
    connect(box, &QMessageBox::finished, this, [this, box, keep, remove] {
        // Taken out and cleared before the answer is looked at, so every way of closing the box
        // leaves the view ready for the next question.
        const std::optional<CalendarConnection> chosen = m_disconnecting;
        m_disconnecting.reset();
        // Deleted later; the next question mustn't wait for that.
        m_dialog = nullptr;
        // The button itself is compared, not the result code. Cancel, Escape and closing the
        // window all give something other than the two disconnect buttons, and nothing is
        // disconnected.
        QAbstractButton *clicked = box->clickedButton();
        if (!chosen || (clicked != keep && clicked != remove))
            return;
        // The row leaves at once: the service drops the connection before its work.
        m_calendar.disconnect(*chosen, clicked == remove);
    });
    // open() returns at once and the answer arrives in the handler above, which therefore has to
    // be connected first.
    box->open();
}

void CalendarSettingsView::loadSecret()
{
    // A field with text, typed or loaded earlier, is left alone when the section is opened again.
    if (!m_secret->text().isEmpty())
        return;
    // Edits raise this counter too, in saveSecret(). If this read is number 1 and the user types a
    // letter and deletes it, the counter stands at 3, so the stored text stays out although the
    // field is empty again.
    const int read = ++m_secretReads;
    // The read owns the secret's state: the pane and the secret may be gone before it ends.
    whenFinished(this, m_secretStore.valueLater(),
                 [this, read](QFuture<std::optional<QString>> loaded) {
                     // Set before the check below, so it tells that a read has ended even when its
                     // text is dropped.
                     m_secretLoaded = true;
                     // Typing meanwhile wins over the stored text.
                     if (read != m_secretReads || !m_secret->text().isEmpty())
                         return;
                     // A read that ended without a result is treated like a store without a
                     // secret: the field stays empty.
                     const std::optional<QString> text = loaded.resultCount() > 0 ? resultOf(loaded) : std::nullopt;
                     // setText() emits textChanged before it returns, and saveSecret() ignores it
                     // while this flag is up. Without the flag, loading the secret would store it
                     // again at once.
                     m_fillingSecret = true;
                     m_secret->setText(text.value_or(QString()));
                     m_fillingSecret = false;
                 });
}

void CalendarSettingsView::saveSecret()
{
    // Changes count while the section is open and the text comes from the user, not from
    // loadSecret().
    if (!showsAdvanced() || m_fillingSecret)
        return;
    ++m_secretReads; // a load still running must not overwrite what is being typed
    const int write = ++m_secretWrites;
    // Runs for every change of the text, so several writes can be under way at once. An emptied
    // field is passed to the store like any other text.
    whenFinished(this, m_secretStore.storeLater(m_secret->text()),
                 [this, write](QFuture<CalendarClientSecret::Place> stored) {
                     // The newest write decides about the note: if writes 1 and 2 are running, the
                     // answer to 1 is dropped even when it arrives last.
                     if (write != m_secretWrites)
                         return;
                     // Equals m_secretWrites once the newest write has ended, and is lower while
                     // it is still running.
                     m_secretLanded = write;
                     // The note appears when the secret was kept in memory. Any other place, or a
                     // write that ended without a result, hides it.
                     m_secretNote->setVisible(stored.resultCount() > 0
                                              && resultOf(stored) == CalendarClientSecret::Place::memory);
                 });
}

void openCalendarSettings(QWidget *from)
{
    openSettingsTab(from, SettingsTab::calendar);
}

// Cut while the row map and widgets still exist, so a late change of connections can't run
// updateConnections() on a view that is half destroyed.
CalendarSettingsView::~CalendarSettingsView() { m_outside.cut(); }

} // namespace tovra
