/*
 * Runs the reminder scheduler one pass at a time against a fake notification client and a clock
 * that the tests move by hand. Tasks and reminders are scripted into the repository's cache, while
 * delivery records and the set of withdrawn keys go to a real store in a temporary folder and are
 * read back from there. A test scripts its reminders, loads the repository, runs a pass and looks
 * at what the client was handed or had taken back. Reminders scripted after the last load are
 * unknown to a pass. Store writes finish on other threads, so they are waited for before reading.
 */
#include "TaskTestSupport.h"

#include "TovraNotes/Services/LibraryServices.h"
#include "TovraNotes/Library/PresentationController.h"
#include "TovraNotes/Tasks/ReminderScheduler.h"
#include "TovraNotes/Session/SavingController.h"
#include "TovraNotes/Tasks/TaskRepository.h"
#include "TovraPlatform/Continuation.h"
#include "TovraPlatform/SignalHub.h"

#include <QtCore/QDeadlineTimer>
#include <QtCore/QThread>

using namespace tovra;
using namespace tovra::test;

namespace {

// The tests' present, in seconds since 1970. Because it is fixed, expected times are plain sums
// such as kNow + 30 * 60.
constexpr double kNow = 1.8e9;

class Scheduler : public ::testing::Test {
protected:
    Scheduler()
    {
        // The repository asks for no passes here: the tests run each pass themselves.
        repo.setModel(&saving, &presentation, nullptr);
        scheduler.setModel(&repo, tasks, &presentation);
        // This callback and those below read the fixture's members at each call, so a test moves
        // the time or switches a setting by assigning to now, detailed or encrypted.
        scheduler.setClock([this] { return Instant(now); });
        scheduler.setTimerFactory([this] { return std::make_unique<ManualTimer>(timer); });
        scheduler.detailedNotifications = [this] { return detailed; };
        scheduler.encryptedLibrary = [this] { return encrypted; };
        noteID = resultOf(store->notes().createNote(std::nullopt, QStringLiteral("Reminders"))).id;
    }
    // Tasks in the cache with one absolute reminder each, `minutes` after now.
    std::vector<Reminder> remind(const std::vector<int> &minutes)
    {
        std::vector<Reminder> made;
        // Reminders add up over the calls of one test, but only the new ones are returned. Zero
        // minutes is due now and a negative number is already past.
        for (int m : minutes) {
            TaskRecord task = makeTask(ID::make(), noteID, QStringLiteral("Task %1").arg(m));
            scripted.push_back(task);
            // Counted from kNow and not from now, so a test that moves the clock doesn't shift
            // reminders it scripts later.
            made.push_back(makeReminder(task.id, Instant(kNow + m * 60.0)));
            reminders.push_back(made.back());
        }
        return made;
    }
    void loadRepo()
    {
        // The whole lists are handed over each time, so a task or reminder erased from them is
        // gone from the cache after the next load.
        tasks->scriptedAll = scripted;
        tasks->scriptedReminders = reminders;
        // The first call loads and later ones reload everything, so a test can change its script
        // and call this again.
        await(repo.loaded() ? repo.reloadAll() : repo.load());
    }
    void pass() { await(scheduler.reconcile()); }
    // The records once every write queued before has been made (the writer runs in order).
    std::vector<ReminderDelivery> deliveries()
    {
        store->tasks().recordDeliveries({}).waitForFinished();
        return resultOf(store->tasks().reminderDeliveries());
    }
    std::optional<QString> withdrawnValue()
    {
        // The empty write only marks a place in the writer's queue, so this reads correctly just
        // for a write queued before the call, as the one of willSleep is. After a pass, use
        // withdrawnValueBecomes.
        store->tasks().recordDeliveries({}).waitForFinished();
        return resultOf(store->tasks().appValue(ReminderScheduler::withdrawnKey));
    }
    // The stored set once it reads `expected`, or as it stands after ten seconds: the scheduler
    // writes it through the store's pool, from which writes may reach the writer in any order,
    // so no write queued after it marks when it has landed.
    std::optional<QString> withdrawnValueBecomes(const std::optional<QString> &expected)
    {
        QDeadlineTimer cap(10000);
        std::optional<QString> value = resultOf(store->tasks().appValue(ReminderScheduler::withdrawnKey));
        // An expected nullopt waits for the value to be removed.
        while (value != expected && !cap.hasExpired()) {
            QThread::msleep(2);
            value = resultOf(store->tasks().appValue(ReminderScheduler::withdrawnKey));
        }
        // When the time runs out the last value read is returned, so the caller's comparison fails
        // showing what was stored.
        return value;
    }
    QStringList addedKeys() const
    {
        // Order and repeats are kept, so comparing with a list also catches an alert handed over
        // twice.
        QStringList keys;
        for (const AlertRequest &request : client.added)
            keys << request.key;
        return keys;
    }

    // Members are built in this order and destroyed in reverse. Later ones hold on to earlier
    // ones, such as the store inside tasks, the client inside the scheduler and the repository
    // inside saving, so the order can't be changed freely.
    QTemporaryDir dir;
    std::unique_ptr<NoteStore> store = tickingStore(dir);
    std::shared_ptr<ScriptedStore> tasks = std::make_shared<ScriptedStore>(*store);
    PresentationController presentation;
    ResourceLibrary resources;
    FakeNotifications client;
    ReminderScheduler scheduler{&client};
    TaskRepository repo{tasks};
    SavingController saving{*store, repo, resources};
    std::shared_ptr<ManualTimer::Log> timer = std::make_shared<ManualTimer::Log>();
    double now = kNow;
    bool detailed = false;
    bool encrypted = false;
    QString noteID;
    std::vector<TaskRecord> scripted;
    std::vector<Reminder> reminders;
};

TEST_F(Scheduler, FiftyAlertsAreHandedOverNotFiftyOne)
{
    std::vector<int> minutes;
    // Minutes 61 to 110, which leaves room to add a reminder before or after them.
    for (int i = 1; i <= 50; ++i)
        minutes.push_back(60 + i);
    remind(minutes);
    loadRepo();
    pass();
    EXPECT_EQ(client.added.size(), 50u);
    ASSERT_TRUE(scheduler.nextPass());
    // Nothing was left over, so the next pass is six hours away although the first alert fires
    // after 61 minutes: alerts already handed over don't bring it forward.
    EXPECT_DOUBLE_EQ(scheduler.nextPass()->secondsSince1970, kNow + 21600);

    const std::vector<Reminder> extra = remind({200});
    loadRepo();
    // Cleared so that only what the next pass hands over is seen.
    client.added.clear();
    pass();
    EXPECT_TRUE(client.added.empty()) << "the 51st waits; the first 50 are pending and unchanged";
    EXPECT_FALSE(client.pending.contains(extra[0].key()));
    // Due a minute before the 50th alert fires, but not within 30 seconds.
    EXPECT_DOUBLE_EQ(scheduler.nextPass()->secondsSince1970, kNow + 110 * 60 - 60);
    // The one at minute 200 is listed here although the client doesn't have it.
    EXPECT_EQ(scheduler.upcoming().size(), 51u);
}

TEST_F(Scheduler, OverflowIsTakenBackAndAddedAgainWhenItReturns)
{
    std::vector<int> minutes;
    for (int i = 1; i <= 50; ++i)
        minutes.push_back(60 + i);
    const std::vector<Reminder> first = remind(minutes);
    loadRepo();
    pass();
    const QString last = first.back().key();
    ASSERT_TRUE(client.pending.contains(last));

    // An earlier reminder pushes the last one out of the first 50.
    const Reminder early = remind({2})[0];
    // The reminder at minute 2 makes 51, so the one at minute 110 is now the 51st.
    loadRepo();
    pass();
    EXPECT_FALSE(client.pending.contains(last));
    // A key taken back for lack of room is remembered, in memory and in the store, until its alert
    // is handed over again.
    EXPECT_TRUE(scheduler.withdrawn().count(last));
    EXPECT_TRUE(client.pending.contains(early.key()));
    const QString stored = QStringLiteral("[\"%1\"]").arg(last);
    EXPECT_EQ(withdrawnValueBecomes(stored), stored);

    // Without it the last one comes back.
    scripted.erase(std::find_if(scripted.begin(), scripted.end(), [&](const TaskRecord &t) { return t.id == early.taskID; }));
    std::erase_if(reminders, [&](const Reminder &r) { return r.id == early.id; });
    loadRepo();
    client.added.clear();
    pass();
    // The other 49 stayed pending throughout, so they aren't handed over a second time.
    EXPECT_EQ(addedKeys(), QStringList{last});
    EXPECT_FALSE(scheduler.withdrawn().count(last));
    EXPECT_FALSE(withdrawnValueBecomes(std::nullopt)) << "an empty set is no value";
}

TEST_F(Scheduler, WithoutPermissionDueAlertsAreListedInTheApp)
{
    client.answer = NotificationAuthorization::denied;
    // This key has the form of a reminder's, an ID, "#" and a number, but belongs to no scripted
    // reminder. The next one hasn't that form, so it isn't the scheduler's to take back.
    client.pending.insert(ID::make() + QStringLiteral("#1"));
    client.pending.insert(QStringLiteral("not a key"));
    // Minute 0 is due at once and minute 30 isn't, so just the first belongs in the app's list.
    const std::vector<Reminder> made = remind({0, 30});
    loadRepo();
    pass();
    pass();
    EXPECT_TRUE(client.added.empty());
    ASSERT_EQ(scheduler.inAppAlerts().size(), 1u) << "listed once over two passes";
    EXPECT_EQ(scheduler.inAppAlerts()[0].key, made[0].key());
    EXPECT_EQ(scheduler.inAppAlerts()[0].title, QStringLiteral("Task 0"));
    EXPECT_EQ(client.pending, QSet<QString>{QStringLiteral("not a key")}) << "shown reminder alerts are taken back";
    const std::vector<ReminderDelivery> records = deliveries();
    ASSERT_EQ(records.size(), 1u);
    // Being listed in the app counts as delivered, and the second pass adds no second record.
    EXPECT_EQ(records[0].state, DeliveryState::delivered);
    // Without permission nothing is handed over to fire by itself, so a pass has to run at the
    // very time of the next alert.
    EXPECT_DOUBLE_EQ(scheduler.nextPass()->secondsSince1970, kNow + 30 * 60) << "the next alert's time";
    EXPECT_EQ(scheduler.authorization(), NotificationAuthorization::denied);
}

TEST_F(Scheduler, PermissionIsAskedOnlyWhenAReminderIsAddedAndNothingIsKnown)
{
    loadRepo();
    client.answer = NotificationAuthorization::notDetermined;
    EXPECT_EQ(scheduler.authorization(), NotificationAuthorization::notDetermined);
    pass();
    EXPECT_EQ(client.asked, 0) << "a pass never asks";
    client.answer = NotificationAuthorization::denied;
    scheduler.reminderAdded();
    awaitUntil([&] { return scheduler.authorization() == NotificationAuthorization::denied; });
    EXPECT_EQ(client.asked, 1);
    scheduler.reminderAdded();
    // The pass above and the two reminderAdded calls each lead to a timer start. Waiting for the
    // third shows that the second call has been worked through; checked at once, a late question
    // would be missed.
    awaitUntil([&] { return timer->starts.size() >= 3; });
    EXPECT_EQ(client.asked, 1) << "once the answer is known it isn't asked again";

    // This client answers denied from the start and also when asked, which is the answer that
    // makes the scheduler list due alerts in the app.
    InAppNotificationClient inApp;
    EXPECT_EQ(inApp.authorization(), NotificationAuthorization::denied);
    EXPECT_EQ(inApp.requestAuthorization(), NotificationAuthorization::denied);
}

TEST_F(Scheduler, WithdrawnKeysAreACompactSortedArray)
{
    // No keys give no value at all rather than "[]", so an emptied set clears what was stored.
    EXPECT_FALSE(ReminderScheduler::encode({}));
    // Given b before a and written a before b: the same keys always give the same text, which the
    // comparisons with stored values rely on.
    EXPECT_EQ(ReminderScheduler::encode({QStringLiteral("b#2"), QStringLiteral("a#1")}), QStringLiteral("[\"a#1\",\"b#2\"]"));
    struct Case {
        const char *stored;
        std::optional<std::set<QString>> keys;
    };
    // Entries that aren't strings are skipped and the rest kept. Text that holds no array, or
    // breaks off, gives no set at all, which differs from an empty one.
    const std::vector<Case> cases{
        {"[\"a#1\",3,null,\"b#2\"]", std::set<QString>{QStringLiteral("a#1"), QStringLiteral("b#2")}},
        {"{\"a#1\":true}", std::nullopt},
        {"\"a#1\"", std::nullopt},
        {"[", std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ReminderScheduler::decode(QString::fromUtf8(c.stored)), c.keys) << c.stored;
    // Each bracket is closed, so this is well-formed JSON and decode refuses it for its depth
    // alone.
    EXPECT_EQ(ReminderScheduler::decode(QString(193, QLatin1Char('[')) + QString(193, QLatin1Char(']'))), std::nullopt);

    // A stored value that isn't an array changes nothing.
    store->tasks().setAppValue(ReminderScheduler::withdrawnKey, QStringLiteral("{\"x#1\":1}")).waitForFinished();
    loadRepo();
    pass();
    EXPECT_TRUE(scheduler.withdrawn().empty());
}

// A stored set nested past the reader's depth is unreadable, so ignored: the pass ends and hands
// the alerts over, and sleeping writes a readable set in its place.
TEST_F(Scheduler, AWithdrawnSetNestedTooDeeplyIsIgnored)
{
    const QString deep = QString(300, QLatin1Char('[')) + QString(300, QLatin1Char(']'));
    // Waited for, so that the value is in the store before the pass could read it.
    store->tasks().setAppValue(ReminderScheduler::withdrawnKey, deep).waitForFinished();
    const std::vector<Reminder> made = remind({10});
    loadRepo();
    pass();
    EXPECT_EQ(addedKeys(), QStringList{made[0].key()});
    EXPECT_TRUE(scheduler.withdrawn().empty());
    scheduler.willSleep();
    // willSleep takes back the alert that the pass handed over, so its key is the only entry of
    // the new array.
    EXPECT_EQ(withdrawnValueBecomes(QStringLiteral("[\"") + made[0].key() + QStringLiteral("\"]")),
              QStringLiteral("[\"") + made[0].key() + QStringLiteral("\"]"));
    scheduler.didWake();
    pass();
}

TEST_F(Scheduler, SleepTakesAlertsBackAndWakingAddsThemAgain)
{
    const std::vector<Reminder> made = remind({10, 20});
    loadRepo();
    pass();
    ASSERT_EQ(client.added.size(), 2u);

    scheduler.willSleep();
    ASSERT_FALSE(client.removed.empty());
    // The scheduler names the keys in sorted order. The IDs are made anew on each run, so min and
    // max put the two in order here.
    EXPECT_EQ(client.removed.back(), (QStringList{std::min(made[0].key(), made[1].key()), std::max(made[0].key(), made[1].key())}));
    EXPECT_TRUE(scheduler.withdrawn().count(made[0].key()));
    // The plain read is enough: willSleep has queued its write by the time it returns.
    EXPECT_TRUE(withdrawnValue()) << "written before sleeping";
    client.added.clear();
    pass();
    EXPECT_TRUE(client.added.empty()) << "nothing handed over while asleep";

    scheduler.didWake();
    // No pass is run from here, so waking has to set one off by itself.
    awaitUntil([&] { return client.added.size() == 2; });
    pass();
    // The pass after that finds both alerts pending and adds neither again.
    EXPECT_EQ(client.added.size(), 2u);
    EXPECT_TRUE(scheduler.withdrawn().empty());
}

TEST_F(Scheduler, ASleepWithoutWakeEndsAfterTwoMinutes)
{
    remind({10});
    loadRepo();
    pass();
    scheduler.willSleep();
    client.added.clear();
    // At exactly 120 seconds the sleep still holds; one second later, at 121, the pass ends it.
    // Without that limit a wake that is never announced would hold alerts back for good.
    now += 120;
    pass();
    EXPECT_TRUE(client.added.empty());
    now += 1;
    pass();
    EXPECT_EQ(client.added.size(), 1u);
    EXPECT_FALSE(scheduler.sleeping());
}

TEST_F(Scheduler, BusyTasksAreLeftAlone)
{
    const std::vector<Reminder> made = remind({10, 20});
    loadRepo();
    pass();
    client.pending.insert(QStringLiteral("0f0f0f0f-0000-4000-8000-000000000000#3")); // stale
    // With no permits the command can't get through the store, which keeps its task busy for as
    // long as the test needs.
    tasks->gate = std::make_shared<std::counting_semaphore<64>>(0);
    repo.submit(TaskCommand::Trash{{made[0].taskID}}, {});
    client.removed.clear();
    pass();
    EXPECT_TRUE(client.removed.empty()) << "no stale alert is taken back while a command is in flight";
    EXPECT_TRUE(client.pending.contains(made[0].key())) << "the busy task's alert is neither planned nor cancelled";
    // One permit for the one command. The wait for the busy set to empty is needed, as a pass run
    // earlier would leave the alerts alone again.
    tasks->gate->release();
    awaitUntil([&] { return repo.busyTaskIDs().isEmpty(); });
    pass();
    EXPECT_FALSE(client.pending.contains(made[0].key())) << "cancelled once the trash is confirmed";
    EXPECT_FALSE(client.pending.contains(QStringLiteral("0f0f0f0f-0000-4000-8000-000000000000#3")));
}

TEST_F(Scheduler, AlertTextFollowsTheSettingExceptInAnEncryptedLibrary)
{
    TaskRecord task = makeTask(ID::make(), noteID, QStringLiteral("Pay rent"));
    task.due = When::instant(Instant(kNow + 3600), QStringLiteral("UTC"));
    // Built by hand and given straight to request, so the wording is checked without a load or a
    // pass.
    const ReminderPlanner::Alert alert{makeReminder(task.id, Instant(kNow)), std::make_shared<const TaskRecord>(task), Instant(kNow)};
    EXPECT_EQ(scheduler.request(alert).title, QStringLiteral("Task reminder"));
    EXPECT_EQ(scheduler.request(alert).body, QStringLiteral("Open TovraNotes to see it."));
    detailed = true;
    EXPECT_EQ(scheduler.request(alert).title, QStringLiteral("Pay rent"));
    EXPECT_TRUE(scheduler.request(alert).body.startsWith(QStringLiteral("Due today "))) << qPrintable(scheduler.request(alert).body);
    // detailed is still on here, so the encrypted library outweighs the setting.
    encrypted = true;
    EXPECT_EQ(scheduler.request(alert).title, QStringLiteral("Task reminder"));

    // Turning the setting on re-adds the wanted alerts with the other text.
    encrypted = false;
    detailed = false;
    remind({10});
    loadRepo();
    pass();
    detailed = true;
    // The alert is already pending with the general text. With the clock and the reminder
    // unchanged, only the new wording can make the scheduler hand it over again.
    client.added.clear();
    scheduler.preferencesChanged();
    awaitUntil([&] { return !client.added.empty(); });
    EXPECT_EQ(client.added[0].title, QStringLiteral("Task 10"));
}

// The due text handed to the desktop reads as the app writes days elsewhere: the relative days in
// lower case after "Due", weekday and month names capitalised, and the time's AM/PM as the
// locale writes it.
TEST_F(Scheduler, TheAlertsDueTextKeepsTheCapitalsOfNamesAndTimes)
{
    struct EnglishLocale {
        // Initialised before the constructor's body runs, so it keeps the locale in force until
        // then. The destructor puts that back even when an ASSERT leaves the test early.
        QLocale before;
        EnglishLocale() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
        ~EnglishLocale() { QLocale::setDefault(before); }
    } english;
    const QTimeZone zone = QTimeZone::systemTimeZone();
    const LocalDate today = LocalDate::in(Instant(kNow), zone);
    const auto day = [&](int ahead) { return LocalDate::fromDaysSinceEpoch(today.daysSinceEpoch() + ahead); };
    const auto qdate = [](LocalDate d) { return QDate(int(d.year), int(d.month), int(d.day)); };
    // Read after the switch of locale, so it is the English name. Three days ahead is a day the
    // text names by its weekday.
    const QString weekday = QLocale().dayName(qdate(day(3)).dayOfWeek(), QLocale::LongFormat);
    // Nine in the evening, today where the test runs.
    const QDateTime evening(qdate(today), QTime(21, 0), zone);
    struct Case {
        When due;
        QString body;
    };
    const std::vector<Case> cases{
        {When::date(day(0), zone.id()), QStringLiteral("Due today")},
        {When::date(day(1), zone.id()), QStringLiteral("Due tomorrow")},
        {When::date(day(-1), zone.id()), QStringLiteral("Due yesterday")},
        {When::date(day(3), zone.id()), QStringLiteral("Due ") + weekday},
        {When::instant(Instant(evening.toSecsSinceEpoch()), zone.id()), QStringLiteral("Due today 9:00\u202fPM")},
    };
    detailed = true;
    for (const Case &c : cases) {
        TaskRecord task = makeTask(ID::make(), noteID, QStringLiteral("Pay rent"));
        task.due = c.due;
        // The lists are replaced and not added to, so each round has one task with a new ID and
        // its pass hands over one alert.
        scripted = {task};
        // The reminder is a minute ahead whatever the due day, so even the task due yesterday has
        // an alert to hand over.
        reminders = {makeReminder(task.id, Instant(kNow + 60))};
        loadRepo();
        client.added.clear();
        pass();
        ASSERT_EQ(client.added.size(), 1u);
        // The short time's space is the locale's own (a narrow one in some data).
        QString body = client.added[0].body;
        // Spaces on both sides become the narrow one, so either kind passes while the letters and
        // their case are still compared.
        body.replace(QLatin1Char(' '), QChar(0x202f));
        QString expected = c.body;
        expected.replace(QLatin1Char(' '), QChar(0x202f));
        EXPECT_EQ(body, expected) << qPrintable(client.added[0].body);
    }
    // Guards the weekday case above: a name in lower case would make it prove nothing about
    // capitals.
    EXPECT_TRUE(weekday.at(0).isUpper());
}

TEST_F(Scheduler, ActionsOnAnAlert)
{
    const std::vector<Reminder> made = remind({10, 20, 30, 40});
    // Changed in the script before the load, so the cache holds a deleted task whose reminder is
    // still there.
    TaskRecord &trashed = scripted[3];
    trashed.deletedAt = Instant(kNow);
    loadRepo();
    // The scripted tasks aren't in the library, so the store refuses the commands; held until the
    // end, the refusals can't undo the cache's optimistic changes while the test looks at them.
    tasks->gate = std::make_shared<std::counting_semaphore<64>>(0);
    QString opened;
    repo.openTask = [&](const QString &id) { opened = id; };

    await(scheduler.handle(ReminderActions::complete, made[0].key()));
    EXPECT_EQ(repo.task(made[0].taskID)->status, TaskStatus::completed);

    // Generation 7 isn't the reminder's own, as with an alert shown before the reminder was
    // changed, so the user gets a notice.
    await(scheduler.handle(ReminderActions::snooze15, Reminder::makeKey(made[1].id, 7)));
    EXPECT_EQ(presentation.notice(), QStringLiteral("This reminder has changed since that alert."));
    await(scheduler.handle(ReminderActions::snooze15, made[1].key()));
    // Fifteen minutes from the scheduler's clock: 900 seconds after kNow, not after the reminder's
    // own time at minute 20.
    EXPECT_EQ(repo.reminders().value(made[1].taskID)[0].snoozedUntil, Instant(kNow + 900));

    Recorded<> shown(&SignalHub::shared(), &SignalHub::showTasks);
    await(scheduler.handle(ReminderActions::chooseTime, made[2].key()));
    EXPECT_EQ(presentation.showingTaskDetails(), made[2].taskID);
    EXPECT_EQ(shown.count(), 1);

    // An action name the scheduler doesn't know opens the task, just as the open action does.
    await(scheduler.handle(QStringLiteral("SOMETHING_ELSE"), made[2].key()));
    EXPECT_EQ(opened, made[2].taskID);
    opened.clear();
    await(scheduler.handle(ReminderActions::open, made[1].key()));
    EXPECT_EQ(opened, made[1].taskID);

    // Cleared so that the notice checked next can only come from this action.
    presentation.setNotice(std::nullopt);
    await(scheduler.handle(ReminderActions::complete, made[3].key()));
    EXPECT_EQ(presentation.notice(), QStringLiteral("This reminder no longer applies."));
    // A key that can't be read names no reminder; the call still has to finish, or the wait would
    // not end.
    await(scheduler.handle(ReminderActions::open, QStringLiteral("not-a-key")));
    for (const ReminderDelivery &record : deliveries())
        EXPECT_NE(record.reminderID, made[3].id) << "nothing recorded for an alert that no longer applies";
    // 64 is the most this semaphore is declared to hold and more than the commands held above. The
    // queue is then emptied so that no command is still running when the fixture goes.
    tasks->gate->release(64);
    awaitUntil([&] { return repo.queuedCount() == 0; });
}

TEST_F(Scheduler, AReminderDueWhileClosedIsMissedNotDelivered)
{
    // Ten minutes past, with a stored record that says scheduled but nothing pending at the
    // client. A reminder that falls due under a running scheduler without permission is recorded
    // as delivered instead.
    const Reminder due = remind({-10})[0];
    store->tasks().recordDeliveries({ReminderDelivery{due.id, due.generation, Instant(kNow - 600), DeliveryState::scheduled}})
        .waitForFinished();
    loadRepo();
    pass();
    pass();
    ASSERT_EQ(scheduler.missed().size(), 1u) << "listed once";
    EXPECT_EQ(scheduler.missed()[0].key, due.key());
    const std::vector<ReminderDelivery> records = deliveries();
    // The scheduled record turns into the missed one, so the reminder doesn't end up with two.
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].state, DeliveryState::missed);
}

TEST_F(Scheduler, FailedReadsAndAddsAreReportedOrRetried)
{
    const std::vector<Reminder> made = remind({10, 20});
    loadRepo();
    client.failAdds.insert(made[0].key());
    pass();
    EXPECT_EQ(addedKeys(), QStringList{made[1].key()});
    client.failAdds.clear();
    pass();
    // The failed alert wasn't counted as handed over, so it comes second now; the one that
    // succeeded is pending and isn't repeated.
    EXPECT_EQ(addedKeys(), (QStringList{made[1].key(), made[0].key()})) << "tried again on the next pass";

    tasks->failing.insert(QStringLiteral("deliveries"));
    // The earlier passes started timers of their own, which would hide whether the failing pass
    // starts one.
    timer->starts.clear();
    pass();
    EXPECT_EQ(presentation.errorMessage(), QStringLiteral("Couldn't update reminders"));
    EXPECT_TRUE(timer->starts.empty()) << "no new timer";
}

} // namespace
