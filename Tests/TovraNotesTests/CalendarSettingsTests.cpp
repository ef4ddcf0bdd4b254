// The Calendar pane of Settings on a temporary library: accounts and their rows, the connect
// options in both forms, the disconnect confirmation and the user's own OAuth clients, with the
// Google secret over a stand-in keyring. Screens go to build/screenshots.
#include "PaneTestSupport.h"
#include "TestSupport.h"

#include "TovraAuth/OAuth/OAuthTypes.h"
#include "TovraCalendarSync/CalendarSettings.h"
#include "TovraNotes/Support/Settings.h"
#include "TovraNotes/Tasks/CalendarClientSecret.h"
#include "TovraNotes/Tasks/CalendarService.h"
#include "TovraNotes/Views/CalendarViews/CalendarConnectOptions.h"
#include "TovraNotes/Views/CalendarViews/CalendarSettingsView.h"
#include "TovraNotes/Views/CalendarViews/CalendarSwatch.h"
#include "TovraNotes/Views/CalendarViews/ConnectionRow.h"
#include "TovraNotes/Views/CalendarViews/DesktopCalendarButton.h"
#include "TovraPlatform/Continuation.h"
#include "TovraStore/NoteStoreCalendar.h"
#include "TovraTransport/URLError.h"

#include <QtCore/QSettings>
#include <QtTest/QTest>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLayout>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

namespace tovra::test::calendar_settings_tests {

// Fixed because the status texts below are compared word for word, including their relative times.
const QLocale english(QLocale::English, QLocale::UnitedStates);

// Builds the id with the same function as the sync code, so rows and store entries can be found by
// it. The two empty values are the last success and the last error, which a test sets afterwards
// if it needs them.
CalendarConnection connectionOf(CalendarProviderKind provider, const QString &account,
                                ConnectionStatus status = ConnectionStatus::connected)
{
    return {CalendarSync::connectionID(provider, account), provider, account, status, std::nullopt, std::nullopt};
}

TEST(ConnectionRowTexts, StatusLines)
{
    const Instant now(1.7e9);
    CalendarConnection google = connectionOf(CalendarProviderKind::google, QStringLiteral("a@example.org"));
    CalendarConnection expired = connectionOf(CalendarProviderKind::microsoft, QStringLiteral("b@example.org"),
                                              ConnectionStatus::needsReconnect);
    // Differs from expired in its error text alone, so the pair shows what that text changes in
    // the row.
    CalendarConnection expiredWithText = expired;
    expiredWithText.lastError = QStringLiteral("Your sign-in expired.");
    CalendarConnection failing = connectionOf(CalendarProviderKind::eventKit, QStringLiteral("This Computer"),
                                              ConnectionStatus::failing);
    CalendarConnection updated = google;
    // 300 seconds before now, which the row words as "Updated 5 minutes ago".
    updated.lastSuccess = now.adding(-300);
    // A connected account's old error isn't shown.
    updated.lastError = QStringLiteral("old trouble");
    // The provider's name comes first and the state after it. An expired account shows its own
    // error if it has one and "Sign in again" if not. A connected account shows the time of its
    // last success, or just "Connected" while there is none.
    const std::vector<std::pair<CalendarConnection, QString>> cases{
        {google, QStringLiteral("Google Calendar \u00B7 Connected")},
        {expired, QStringLiteral("Microsoft Outlook \u00B7 Sign in again")},
        {expiredWithText, QStringLiteral("Microsoft Outlook \u00B7 Your sign-in expired.")},
        {failing, QStringLiteral("Calendars on this computer \u00B7 Couldn't refresh")},
        {updated, QStringLiteral("Google Calendar \u00B7 Updated 5 minutes ago")},
    };
    for (const auto &[connection, text] : cases)
        EXPECT_EQ(ConnectionRow::statusText(connection, now, english), text);
}

// A keyring that keeps one item, or refuses every write like a session without one. Its item
// is shared with the functions it hands out: writes queued on the pool may land after the test.
class StandInKeyring {
public:
    // Hands out the read, write and delete functions in that order. Each holds its own share of
    // the item, so a function that is still queued keeps the item alive after this object is gone.
    CalendarClientSecret::Keyring keyring() const
    {
        return {[kept = m_kept] { return kept->read(); },
                [kept = m_kept](const QByteArray &data) {
                    const std::lock_guard lock(kept->mutex);
                    // Counted before the refusal, so the number covers attempts as well as writes
                    // that succeeded.
                    ++kept->writes;
                    // The throw comes before the item is touched, so a refused write leaves the
                    // former item as it was.
                    if (kept->refuses)
                        throw CalendarSyncError::transient(QStringLiteral("keychain -25291"));
                    kept->item = data;
                },
                [kept = m_kept] {
                    const std::lock_guard lock(kept->mutex);
                    kept->item.reset();
                }};
    }
    std::optional<QByteArray> item() const { return m_kept->read(); }
    void setItem(const QByteArray &data)
    {
        const std::lock_guard lock(m_kept->mutex);
        m_kept->item = data;
    }
    // Concerns writes alone: reading and deleting go on working while it is set. It can be
    // switched in the middle of a test because the functions look at the flag on each call.
    void setRefuses(bool refuses)
    {
        const std::lock_guard lock(m_kept->mutex);
        m_kept->refuses = refuses;
    }
    int writes() const
    {
        const std::lock_guard lock(m_kept->mutex);
        return m_kept->writes;
    }

private:
    // The mutex guards all three values, since writes run on pool threads while the test reads
    // from its own.
    struct Kept {
        std::mutex mutex;
        std::optional<QByteArray> item;
        bool refuses = false;
        int writes = 0;
        // Takes the lock itself and the mutex isn't recursive, so it must not be called by code
        // that already holds it.
        std::optional<QByteArray> read()
        {
            const std::lock_guard lock(mutex);
            return item;
        }
    };
    // Copies of this object share one item, as do the functions it has handed out.
    std::shared_ptr<Kept> m_kept = std::make_shared<Kept>();
};

TEST(CalendarClientSecretStore, TrimsDeletesOnBlankAndKeepsInMemoryWithoutAKeyring)
{
    StandInKeyring keyring;
    CalendarClientSecret secret(keyring.keyring());
    using Place = CalendarClientSecret::Place;
    // Spaces and the line break around the secret are removed before it is stored, so the keyring
    // holds the six letters and digits alone.
    EXPECT_EQ(secret.store(QStringLiteral("  s3cret \n")), Place::keyring);
    EXPECT_EQ(keyring.item(), QByteArray("s3cret"));
    EXPECT_EQ(secret.value(), QStringLiteral("s3cret"));
    // A text of nothing but spaces is blank once trimmed. It deletes the stored item instead of
    // storing an empty one.
    EXPECT_EQ(secret.store(QStringLiteral("   ")), Place::none);
    EXPECT_FALSE(keyring.item());
    EXPECT_EQ(secret.value(), std::nullopt);

    keyring.setRefuses(true);
    // The keyring's error doesn't reach the caller. The trimmed text is kept in memory, and the
    // returned place tells where it went.
    EXPECT_EQ(secret.store(QStringLiteral(" kept ")), Place::memory);
    EXPECT_FALSE(keyring.item());
    EXPECT_EQ(secret.value(), QStringLiteral("kept"));
    // Blank forgets the memory's too.
    EXPECT_EQ(secret.store(QString()), Place::none);
    EXPECT_EQ(secret.value(), std::nullopt);

    // Queued writes: the last text wins whatever order the pool runs them in.
    keyring.setRefuses(false);
    // Twenty writes are started without waiting in between, so several may be under way at the
    // same time.
    std::vector<QFuture<Place>> writes;
    for (int i = 0; i < 20; ++i)
        writes.push_back(secret.storeLater(QString::number(i)));
    // All of them are awaited, not just the last one, because an earlier write could still finish
    // after it.
    for (QFuture<Place> &write : writes)
        write.waitForFinished();
    EXPECT_EQ(keyring.item(), QByteArray("19"));
}

// Lists one calendar per connection and counts how often it was asked.
class CountingAdapter final : public CalendarAdapter {
public:
    // The counter is shared with the fixture, so it adds up over all adapters made during a test,
    // whichever connection they serve.
    explicit CountingAdapter(CalendarConnection connection, std::shared_ptr<std::atomic<int>> asked)
        : m_connection(std::move(connection)), m_asked(std::move(asked))
    {
    }
    CalendarProviderKind provider() const override { return m_connection.provider; }
    // Without cursors there is no sync position to keep between two refreshes.
    bool supportsCursors() const override { return false; }
    std::vector<CalendarInfo> calendars() override
    {
        // Atomic, because adapters may work on a pool thread while the test reads the count.
        ++*m_asked;
        // The names and colours are those that the switch test stores itself, so a refresh leaves
        // that test's two calendars recognisable. The colour "#12" can't be read as a colour on
        // purpose.
        return {CalendarInfo(m_connection.id, QStringLiteral("work"), QStringLiteral("Work"), QStringLiteral("#3366CC"),
                             true),
                CalendarInfo(m_connection.id, QStringLiteral("home"), QStringLiteral("Home"), QStringLiteral("#12"),
                             false)};
    }
    // An empty page, since the tests look at accounts and calendars and not at events.
    EventPage events(const QString &, const DateInterval &, const std::optional<QString> &,
                     const std::optional<QString> &) override
    {
        return {};
    }

private:
    CalendarConnection m_connection;
    std::shared_ptr<std::atomic<int>> m_asked;
};

// Runs the real model and service on a temporary library. The seams replace what lies outside the
// process: the clock, the desktop's calendars, the sign-in and the providers' adapters.
class CalendarSettingsPane : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // Set before the model exists, so nothing made below reads or changes the settings of the
        // person running the tests.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir.path());
        model = std::make_unique<AppModel>(tickingStore(dir));
        CalendarService &calendar = model->calendar();
        calendar.seams().clock = [] { return Instant(1.7e9); };
        // The seams outlive the test's own members on the pool: they own what they read.
        calendar.seams().desktopAccess = [answers = desktopAnswers] { return answers->load(); };
        // Each connection gets a counting adapter in place of one that would ask a provider over
        // the network.
        calendar.seams().adapterOverride = [asked = asked](const CalendarConnection &connection) {
            return std::make_shared<CountingAdapter>(connection, asked);
        };
        // Every sign-in is cancelled unless a test answers it.
        calendar.seams().signIn = nullptr;
        // A loopback address, so a request that is made after all doesn't leave the machine.
        calendar.seams().hosts = CalendarHosts::at(QUrl(QStringLiteral("http://127.0.0.1:9")));
        // Every provider but this computer's calendars gets a configuration, since those are
        // reached without an OAuth sign-in.
        calendar.seams().oauthConfig = [](CalendarProviderKind kind) -> std::optional<OAuthConfig> {
            if (kind == CalendarProviderKind::eventKit)
                return std::nullopt;
            return OAuthConfig{};
        };
        // The seams are in place before the model loads, so whatever loading starts already meets
        // them.
        await(model->load());
    }
    // The pane works on the service inside the model, so it has to go first.
    void TearDown() override
    {
        pane.reset();
        model.reset();
    }

    // Puts an account straight into the store, without a sign-in. The connection is saved before
    // its calendars, which name it by id. The reload then brings the service, and with it an open
    // pane, up to date.
    void addConnection(const CalendarConnection &connection, std::vector<CalendarInfo> calendars = {})
    {
        NoteStoreCalendar &store = model->store().calendar();
        await(store.saveCalendarConnection(connection));
        // An account without calendars is left that way, which gives a row without switches.
        if (!calendars.empty())
            await(store.replaceCalendars(calendars, connection.id));
        await(model->calendar().reload());
    }

    // To be called after the test has set up its answers and settings. The question about the
    // desktop's calendars is answered later than the pane appears, so this waits until the options
    // show the expected answer.
    void showPane()
    {
        pane = std::make_unique<CalendarSettingsView>(model->calendar(), secret);
        pane->resize(760, 520);
        pane->show();
        awaitUntil([&] { return pane->options()->access() == (*desktopAnswers ? DesktopCalendarAccess::allowed
                                                                               : DesktopCalendarAccess::refused); });
    }

    QTemporaryDir dir;
    // Kept apart from the library's directory, so settings files and the store don't mix.
    QTemporaryDir settingsDir;
    // Shared with the seam, which may still read it on the pool after the fixture has gone. The
    // same holds for the counter below.
    std::shared_ptr<std::atomic<bool>> desktopAnswers = std::make_shared<std::atomic<bool>>(true);
    std::shared_ptr<std::atomic<int>> asked = std::make_shared<std::atomic<int>>(0);
    StandInKeyring keyring;
    // Built from the keyring above, so it has to be declared after it.
    CalendarClientSecret secret{keyring.keyring()};
    std::unique_ptr<AppModel> model;
    std::unique_ptr<CalendarSettingsView> pane;
};

TEST_F(CalendarSettingsPane, AccountsAppearWithTheFirstConnection)
{
    showPane();
    // Asks whether the group would show inside the pane, so the answer doesn't depend on the
    // window itself being on screen.
    EXPECT_FALSE(pane->accounts()->isVisibleTo(pane.get()));
    EXPECT_EQ(pane->connecting()->title(), QStringLiteral("Connect a Calendar"));
    EXPECT_TRUE(pane->options()->lists(CalendarProviderKind::eventKit));

    // Added while the pane is open, so the checks below also show that the pane follows the
    // service.
    const CalendarConnection desktop = connectionOf(CalendarProviderKind::eventKit, QStringLiteral("This Computer"));
    addConnection(desktop, {CalendarInfo(desktop.id, QStringLiteral("personal"), QStringLiteral("Personal"),
                                         QStringLiteral("#2E8B57"), true)});
    CalendarConnection google = connectionOf(CalendarProviderKind::google, QStringLiteral("Work"),
                                             ConnectionStatus::needsReconnect);
    addConnection(google);
    EXPECT_TRUE(pane->accounts()->isVisibleTo(pane.get()));
    EXPECT_EQ(pane->connecting()->title(), QStringLiteral("Connect Another"));
    // With this computer connected its option is gone.
    EXPECT_FALSE(pane->options()->lists(CalendarProviderKind::eventKit));
    ConnectionRow *row = pane->row(desktop.id);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->account()->text(), QStringLiteral("This Computer"));
    EXPECT_EQ(row->status()->text(), QStringLiteral("Calendars on this computer \u00B7 Connected"));
    // Of the two buttons a row shows the one that helps: refresh for an account that works,
    // reconnect for one whose sign-in has run out.
    EXPECT_TRUE(row->refreshButton()->isVisibleTo(row));
    ASSERT_EQ(row->switches().size(), 1u);
    EXPECT_TRUE(row->switches()[0]->isChecked());
    ConnectionRow *work = pane->row(google.id);
    ASSERT_NE(work, nullptr);
    EXPECT_TRUE(work->reconnectButton()->isVisibleTo(work));
    EXPECT_FALSE(work->refreshButton()->isVisibleTo(work));
    // No calendars were stored for this account, so it has nothing to switch.
    EXPECT_TRUE(work->switches().empty());
    // Opens the group so that the saved picture contains the client fields too.
    pane->setShowsAdvanced(true);
    EXPECT_TRUE(saveScreen(*pane, QStringLiteral("settings-calendar.png")));
}

TEST_F(CalendarSettingsPane, TheDisconnectDialogKeepsOrRemovesSavedEvents)
{
    const CalendarConnection work = connectionOf(CalendarProviderKind::google, QStringLiteral("Work"));
    const CalendarConnection home = connectionOf(CalendarProviderKind::microsoft, QStringLiteral("Home"));
    addConnection(work);
    addConnection(home);
    showPane();

    // Cancelling changes nothing.
    pane->row(work.id)->disconnectButton()->click();
    // The click returns while the question is still open, so the test can look at the dialog and
    // answer it without a nested event loop.
    QMessageBox *box = pane->disconnectDialog();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), QStringLiteral("Disconnect Work?"));
    // The pane remembers which connection the question is about until it is answered.
    EXPECT_EQ(pane->disconnecting()->id, work.id);
    box->button(QMessageBox::Cancel)->click();
    // The pending connection is cleared by cancelling as well, so no later answer can apply to it.
    EXPECT_FALSE(pane->disconnecting());
    EXPECT_EQ(model->calendar().connections().size(), 2u);

    // Opens the question for an account and answers it by the button's text. The texts are what a
    // person chooses by, and a failed assertion in here leaves just this lambda, not the test.
    auto choose = [&](const CalendarConnection &connection, const QString &button) {
        pane->row(connection.id)->disconnectButton()->click();
        QMessageBox *dialog = pane->disconnectDialog();
        ASSERT_NE(dialog, nullptr);
        for (QAbstractButton *candidate : dialog->buttons())
            if (candidate->text() == button)
                candidate->click();
        EXPECT_FALSE(pane->disconnecting());
    };
    choose(work, QStringLiteral("Disconnect and Keep Saved Events"));
    // Disconnecting goes on after the dialog has closed, so the row is awaited rather than
    // expected gone at once.
    awaitUntil([&] { return pane->row(work.id) == nullptr; });
    choose(home, QStringLiteral("Disconnect and Remove Saved Events"));
    awaitUntil([&] { return model->calendar().connections().empty(); });
    // With the last account gone the pane is back in the state it had before the first one.
    EXPECT_FALSE(pane->accounts()->isVisibleTo(pane.get()));
    EXPECT_EQ(pane->connecting()->title(), QStringLiteral("Connect a Calendar"));
    // The store's rows go after the keyring's tokens.
    awaitUntil([&] { return resultOf(model->store().calendar().calendarConnections()).empty(); });
}

TEST_F(CalendarSettingsPane, TurningACalendarOnRefreshesItsAccountAndOffDoesNot)
{
    const CalendarConnection work = connectionOf(CalendarProviderKind::google, QStringLiteral("Work"));
    // One calendar starts on with a readable colour, the other off with a broken one, so a single
    // row covers both directions and both swatches.
    addConnection(work, {CalendarInfo(work.id, QStringLiteral("work"), QStringLiteral("Work"), QStringLiteral("#3366CC"),
                                      true),
                         CalendarInfo(work.id, QStringLiteral("home"), QStringLiteral("Home"), QStringLiteral("#12"),
                                      false)});
    showPane();
    ConnectionRow *row = pane->row(work.id);
    ASSERT_EQ(row->switches().size(), 2u);
    // Looks a switch up by name on each call and answers null if there is none. Holding on to a
    // pointer would depend on the row keeping its switches when the calendars change.
    auto switchOf = [&](const QString &name) -> QCheckBox * {
        for (QCheckBox *box : row->switches())
            if (box->accessibleName() == name)
                return box;
        return nullptr;
    };
    // Reads the service's state, not the check box, so it tells whether the change has arrived
    // there. An unknown name counts as not selected.
    auto selected = [&](const QString &name) {
        for (const CalendarInfo &info : model->calendar().calendars())
            if (info.name == name)
                return info.selected;
        return false;
    };
    ASSERT_TRUE(switchOf(QStringLiteral("Work")) && switchOf(QStringLiteral("Home")));
    // An unreadable colour draws in the accent colour.
    auto swatch = [&](const QString &name) {
        // The swatch sits beside its switch under a common parent, which is how it is found
        // without an accessor.
        return switchOf(name)->parentWidget()->findChild<CalendarSwatch *>()->fill();
    };
    EXPECT_EQ(swatch(QStringLiteral("Work")), QColor(0x33, 0x66, 0xCC));
    EXPECT_EQ(swatch(QStringLiteral("Home")), QGuiApplication::palette().color(QPalette::Highlight));

    // Taken after the pane has settled, so requests made earlier don't count.
    const int before = asked->load();
    switchOf(QStringLiteral("Work"))->setChecked(false);
    awaitUntil([&] { return !selected(QStringLiteral("Work")); });
    // That nothing happens can't be waited for as a condition. The short pause gives an unwanted
    // refresh time to show in the count.
    QTest::qWait(50);
    EXPECT_EQ(asked->load(), before);
    // The switch may be missing for a moment or still show the old state, so both are part of the
    // condition.
    awaitUntil([&] { return switchOf(QStringLiteral("Work")) && !switchOf(QStringLiteral("Work"))->isChecked(); });

    // Turning a calendar on asks the account again, because its events have yet to be fetched.
    switchOf(QStringLiteral("Home"))->setChecked(true);
    awaitUntil([&] { return asked->load() > before; });
    EXPECT_TRUE(selected(QStringLiteral("Home")));
}

TEST_F(CalendarSettingsPane, AFailedReconnectShowsItsTextAndKeepsTheConnection)
{
    const CalendarConnection work = connectionOf(CalendarProviderKind::google, QStringLiteral("work@example.org"),
                                                 ConnectionStatus::needsReconnect);
    addConnection(work);
    showPane();
    ConnectionRow *row = pane->row(work.id);
    QPromise<OAuthTokens> answer;
    // The promise stays with the test, so the sign-in remains open until the test answers it and
    // the state in between can be checked.
    model->calendar().seams().signIn = [&answer](const OAuthConfig &) {
        answer.start();
        return answer.future();
    };
    row->reconnectButton()->click();
    EXPECT_TRUE(row->reconnecting());
    EXPECT_FALSE(row->reconnectButton()->isVisibleTo(row));
    // An account must stay removable while its sign-in is pending, for example when the browser
    // window was closed.
    EXPECT_TRUE(row->disconnectButton()->isEnabled());
    // Valid tokens, expiring well after the fixed clock, but for another account than the row's.
    // The mismatch of addresses is thus the one reason to refuse them.
    OAuthTokens other;
    other.accessToken = QStringLiteral("t");
    other.expiresAt = Instant(2e9);
    other.account = QStringLiteral("other@example.org");
    answer.addResult(other);
    // A result alone doesn't end the future: finish does, and the row waits for that.
    answer.finish();
    awaitUntil([&] { return !row->reconnecting(); });
    EXPECT_TRUE(row->failure()->isVisibleTo(row));
    // The start of the sentence is enough to show which account was named.
    EXPECT_TRUE(row->failure()->text().startsWith(QStringLiteral("You signed in as other@example.org")))
        << row->failure()->text().toStdString();
    // The tokens of the other account haven't turned this connection into a working one, and the
    // button is offered again.
    EXPECT_EQ(model->calendar().connections()[0].status, ConnectionStatus::needsReconnect);
    EXPECT_TRUE(row->reconnectButton()->isVisibleTo(row));
}

// The token request can't reach the server: each control that started the sign-in gives way to
// its button again, under the sentence for a failed connection.
TEST_F(CalendarSettingsPane, ASignInWithoutTheNetworkEndsInItsSentence)
{
    // Google's sign-in is offered once a client id is set, and two of the three routes below start
    // from that offer.
    Settings().backing().setValue(QLatin1String(CalendarSettings::googleClientIDKey),
                                  QStringLiteral("id.apps.googleusercontent.com"));
    // Writing to the settings directly tells nobody, so the change is announced by hand.
    Settings::announce();
    const CalendarConnection work = connectionOf(CalendarProviderKind::google, QStringLiteral("work@example.org"),
                                                 ConnectionStatus::needsReconnect);
    addConnection(work);
    showPane();
    // The compact form from the side panel. It works on the same service as the pane's own form,
    // so both are tried against one set of connections.
    CalendarConnectOptions panel(model->calendar(), true);
    panel.resize(272, 240);
    panel.show();
    // Each sign-in waits for the test to fail it. The seam is called on the window thread.
    std::shared_ptr<QPromise<OAuthTokens>> answer;
    // A promise can be answered once, so each sign-in gets a new one. The pointer is replaced on
    // each call and leads the test to the current attempt.
    model->calendar().seams().signIn = [&answer](const OAuthConfig &) {
        answer = std::make_shared<QPromise<OAuthTokens>>();
        answer->start();
        return answer->future();
    };
    CalendarConnectOptions *options = pane->options();
    ConnectionRow *row = pane->row(work.id);
    ASSERT_NE(row, nullptr);
    // Wraps the three controls alike, so one loop can press each, watch its busy state and read
    // its failure. The form is the widget against which the button's visibility is judged.
    struct Route {
        const char *name;
        QAbstractButton *button;
        std::function<bool()> busy;
        std::function<QString()> failure;
        QWidget *form;
    };
    const Route routes[] = {
        {"Sign In\u2026 in the settings", options->connectButton(CalendarProviderKind::google),
         [&] { return options->busy().has_value(); }, [&] { return options->failure(); }, options},
        {"the side panel's plus button", panel.connectButton(CalendarProviderKind::google),
         [&] { return panel.busy().has_value(); }, [&] { return panel.failure(); }, &panel},
        {"Reconnect\u2026", row->reconnectButton(), [&] { return row->reconnecting(); },
         [&] { return row->failure()->isVisibleTo(row) ? row->failure()->text() : QString(); }, row},
    };
    for (const Route &route : routes) {
        SCOPED_TRACE(route.name);
        // Checked for each route in turn, which also shows that the attempt before left this
        // control usable.
        ASSERT_TRUE(route.button->isVisibleTo(route.form) && route.button->isEnabled());
        // Cleared so that the wait below sees the promise of this route and not the one left by
        // the route before.
        answer.reset();
        QTest::mouseClick(route.button, Qt::LeftButton);
        // The control is busy from the click on, before the sign-in itself is called, so a second
        // click can't start another one.
        EXPECT_TRUE(route.busy());
        awaitUntil([&] { return answer != nullptr; });
        // Fails the way an unreachable server does. The expected sentence names the provider and
        // the remedy, not the error.
        answer->setException(std::make_exception_ptr(URLError(URLError::cannotConnectToHost)));
        answer->finish();
        awaitUntil([&] { return !route.busy(); });
        EXPECT_EQ(route.failure(),
                  QStringLiteral("Couldn't connect to Google Calendar. Check your connection and try again."));
        EXPECT_TRUE(route.button->isVisibleTo(route.form) && route.button->isEnabled());
    }
    // The two routes that connect a new account left none behind, and the failed reconnect left
    // the old one as it was.
    EXPECT_EQ(model->calendar().connections().size(), 1u);
    EXPECT_EQ(model->calendar().connections()[0].status, ConnectionStatus::needsReconnect);
}

TEST_F(CalendarSettingsPane, ClientIDsOfferTheSignInAndTheSecretGoesToTheKeyring)
{
    showPane();
    CalendarConnectOptions *options = pane->options();
    // The test build carries no built-in clients.
    EXPECT_EQ(options->rowDetail(CalendarProviderKind::google),
              CalendarConnectOptions::detail(CalendarProviderKind::google, false));
    EXPECT_FALSE(options->connectButton(CalendarProviderKind::google)->isVisibleTo(options));

    pane->setShowsAdvanced(true);
    // The stored secret is read after the group opens. Typing before that has finished could
    // collide with the text being filled in.
    awaitUntil([&] { return pane->secretLoaded(); });
    // A client id of spaces alone is blank once trimmed, so it offers nothing.
    QTest::keyClicks(pane->googleClientID(), QStringLiteral("   "));
    EXPECT_FALSE(CalendarConnectOptions::offered(CalendarProviderKind::google));
    EXPECT_FALSE(options->connectButton(CalendarProviderKind::google)->isVisibleTo(options));
    // Typed behind the three spaces that are already in the field, so the stored value keeps
    // spaces on both sides.
    QTest::keyClicks(pane->googleClientID(), QStringLiteral("id.apps.googleusercontent.com "));
    EXPECT_TRUE(options->connectButton(CalendarProviderKind::google)->isVisibleTo(options));
    // The detail changes together with the button, as the settings change, without opening the
    // pane again.
    EXPECT_EQ(options->rowDetail(CalendarProviderKind::google), QStringLiteral("Sign in with your Google account."));
    // Stored as typed; read trimmed.
    EXPECT_EQ(Settings().backing().value(QLatin1String(CalendarSettings::googleClientIDKey)).toString(),
              QStringLiteral("   id.apps.googleusercontent.com "));

    QTest::keyClicks(pane->googleSecret(), QStringLiteral(" shh "));
    // The field writes its text later than the keystrokes, so the keyring is read once the pane
    // has nothing left to write.
    awaitUntil([&] { return pane->secretSettled(); });
    EXPECT_EQ(keyring.item(), QByteArray("shh"));
    EXPECT_EQ(pane->googleSecret()->echoMode(), QLineEdit::Password);
    // Emptying the field is the way to delete the secret from the keyring.
    pane->googleSecret()->clear();
    awaitUntil([&] { return pane->secretSettled(); });
    EXPECT_FALSE(keyring.item());

    // Without a keyring it is kept in memory and the field says so.
    keyring.setRefuses(true);
    QTest::keyClicks(pane->googleSecret(), QStringLiteral("mine"));
    awaitUntil([&] { return pane->secretSettled(); });
    // The note tells the person that the secret won't outlast the program, since the field itself
    // looks the same in both cases.
    EXPECT_TRUE(pane->secretNote()->isVisibleTo(pane.get()));
    EXPECT_EQ(pane->secretNote()->text(), CalendarSettingsView::memoryOnlyText());
    EXPECT_EQ(secret.value(), QStringLiteral("mine"));
}

TEST_F(CalendarSettingsPane, OpeningTheAdvancedGroupFillsTheStoredSecretOnce)
{
    // Stored before the pane exists, as by an earlier run.
    keyring.setItem(QByteArray("stored"));
    showPane();
    // The keyring isn't asked while the group is closed, because reading it may make the desktop
    // ask for a password.
    EXPECT_TRUE(pane->googleSecret()->text().isEmpty());
    pane->setShowsAdvanced(true);
    awaitUntil([&] { return pane->googleSecret()->text() == QStringLiteral("stored"); });
    // Filling the field isn't taken for typing, so the secret isn't written back to where it came
    // from.
    EXPECT_EQ(keyring.writes(), 0);
    // Typed text survives closing and opening the group.
    pane->googleSecret()->setText(QStringLiteral("typed"));
    pane->setShowsAdvanced(false);
    pane->setShowsAdvanced(true);
    // Time for a second read to arrive if opening the group had started one. It would put "stored"
    // back over the typed text.
    QTest::qWait(50);
    EXPECT_EQ(pane->googleSecret()->text(), QStringLiteral("typed"));
}

TEST_F(CalendarSettingsPane, OneConnectionAtATimeAndItsFailureUntilTheNextAttempt)
{
    // Set and announced before the pane is built, so Microsoft's sign-in is on offer from the
    // start.
    Settings().backing().setValue(QLatin1String(CalendarSettings::microsoftClientIDKey), QStringLiteral("ms-id"));
    Settings::announce();
    showPane();
    CalendarConnectOptions *options = pane->options();
    QPromise<OAuthTokens> answer;
    // The test keeps the promise and leaves it unanswered at first, which holds the form in its
    // busy state.
    model->calendar().seams().signIn = [&answer](const OAuthConfig &) {
        answer.start();
        return answer.future();
    };
    options->connectButton(CalendarProviderKind::microsoft)->click();
    EXPECT_EQ(options->busy(), CalendarProviderKind::microsoft);
    EXPECT_TRUE(options->showsProgress(CalendarProviderKind::microsoft));
    // While one provider is connecting the others can't be started, so the form has one progress
    // and one failure to show.
    EXPECT_FALSE(options->connectButton(CalendarProviderKind::eventKit)->isEnabled());
    // A cancelled sign-in ends as an error of its own kind and gets a plain sentence instead of a
    // connection failure.
    answer.setException(std::make_exception_ptr(OAuthError(OAuthError::Kind::cancelled)));
    answer.finish();
    awaitUntil([&] { return !options->busy(); });
    EXPECT_EQ(options->failure(), QStringLiteral("Sign-in was cancelled."));
    EXPECT_TRUE(options->connectButton(CalendarProviderKind::eventKit)->isEnabled());

    // The next attempt clears it at once; this computer's calendars connect.
    options->connectButton(CalendarProviderKind::eventKit)->click();
    // Checked straight after the click, before any answer, so it is the new attempt that clears
    // the text and not its success.
    EXPECT_TRUE(options->failure().isEmpty());
    awaitUntil([&] { return !options->busy(); });
    EXPECT_TRUE(options->failure().isEmpty()) << options->failure().toStdString();
    // The single connection is this computer's. The cancelled Microsoft attempt has left none.
    ASSERT_EQ(model->calendar().connections().size(), 1u);
    EXPECT_FALSE(options->lists(CalendarProviderKind::eventKit));
    ASSERT_NE(pane->row(model->calendar().connections()[0].id), nullptr);
}

TEST_F(CalendarSettingsPane, WithoutTheCalendarServerThisComputersOptionIsDisabledAndSaysWhy)
{
    *desktopAnswers = false;
    // The answer was turned to false beforehand, so showPane waits for the refusal here.
    showPane();
    CalendarConnectOptions *options = pane->options();
    // The option stays in the list although it can't be used, so that the note has something to
    // explain.
    EXPECT_TRUE(options->lists(CalendarProviderKind::eventKit));
    EXPECT_FALSE(options->connectButton(CalendarProviderKind::eventKit)->isEnabled());
    EXPECT_TRUE(options->showsUnavailableNote());
    // The second form asks for access on its own, which is why it gets a wait of its own below.
    CalendarConnectOptions panel(model->calendar(), true);
    panel.resize(272, 200);
    panel.show();
    awaitUntil([&] { return panel.access() == DesktopCalendarAccess::refused; });
    EXPECT_FALSE(panel.connectButton(CalendarProviderKind::eventKit)->isEnabled());
    // The compact form has little room for a note, so the reason is given to assistive technology
    // as the button's description.
    EXPECT_EQ(panel.connectButton(CalendarProviderKind::eventKit)->accessibleDescription(),
              DesktopCalendarButton::unavailableText());
    // No client id is set in this test. The compact form keeps the provider's button in view but
    // disabled, where the full form hides it.
    EXPECT_FALSE(panel.connectButton(CalendarProviderKind::google)->isEnabled());
    EXPECT_EQ(panel.rowDetail(CalendarProviderKind::google), QStringLiteral("Google: coming soon"));
    EXPECT_EQ(panel.connectButton(CalendarProviderKind::google)->toolTip(), QStringLiteral("Coming soon"));
    EXPECT_EQ(panel.connectButton(CalendarProviderKind::google)->accessibleDescription(), QStringLiteral("Coming soon"));
    // The server answering again shows as soon as the application is active again.
    *desktopAnswers = true;
    // Called directly, since a test can't depend on the window system to activate the application.
    options->readAccess();
    awaitUntil([&] { return options->access() == DesktopCalendarAccess::allowed; });
    EXPECT_TRUE(options->connectButton(CalendarProviderKind::eventKit)->isEnabled());
    EXPECT_FALSE(options->showsUnavailableNote());
}

TEST_F(CalendarSettingsPane, BothFormsLinkToTheOnlineAccountsSettings)
{
    int opened = 0;
    // Replaces the function that would open the desktop's settings, and counts the calls.
    model->calendar().openOnlineAccounts = [&opened] { ++opened; };
    showPane();
    CalendarConnectOptions panel(model->calendar(), true);
    panel.resize(272, 240);
    panel.show();
    // One loop holds both forms to the same wording and behaviour. They differ in where the link
    // stands.
    for (CalendarConnectOptions *options : {pane->options(), &panel}) {
        SCOPED_TRACE(options->compact() ? "compact" : "full");
        // Layouts are normally worked out later by the event loop. Activating this one now makes
        // the sizes and positions read below valid.
        options->layout()->activate();
        auto *link = options->findChild<QLabel *>(QStringLiteral("addOnlineAccount"));
        ASSERT_TRUE(link);
        EXPECT_TRUE(link->isVisibleTo(options));
        EXPECT_EQ(link->accessibleName(), QStringLiteral("Add a Google or Outlook account to this computer\u2026"));
        // The label holds markup, so the plain name is escaped before it is looked for in the
        // text.
        EXPECT_TRUE(link->text().contains(link->accessibleName().toHtmlEscaped()));
        EXPECT_EQ(link->toolTip(), QStringLiteral("Accounts added in Settings \u203A Online Accounts show up here "
                                                  "with this computer's calendars."));
        // Compares the link's least width with the form's, so a long translation or a wide font
        // mustn't push the form outwards.
        EXPECT_GE(options->width(), link->minimumSizeHint().width()) << "it wraps rather than widen the form";
        const int before = opened;
        // On the link's first word.
        const QPoint word(link->contentsRect().left() + 4, link->contentsRect().top() + link->fontMetrics().height() / 2);
        QTest::mouseClick(link, Qt::LeftButton, {}, word);
        // Counted against the number before the click, since the counter runs on from one form to
        // the next.
        EXPECT_EQ(opened, before + 1);
        const QWidget *google = options->connectButton(CalendarProviderKind::google)->parentWidget();
        // The full form's Google detail points up at it; the compact form puts it under the rows.
        if (options->compact()) {
            EXPECT_GT(link->y(), google->y());
        } else {
            EXPECT_LT(link->y(), google->y());
        }
    }
    // The text says "above", so it holds as long as the full form keeps the link over Google's
    // row, as checked in the loop.
    EXPECT_EQ(CalendarConnectOptions::detail(CalendarProviderKind::google, false),
              QStringLiteral("Coming soon. Meanwhile, add Google to this computer (above)."));
}

} // namespace tovra::test::calendar_settings_tests
