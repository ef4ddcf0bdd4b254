/*
 * Keeps the notification client, the stored delivery records and the in-app alert lists in step
 * with the tasks' reminders. Each trigger, such as a timer, a wake, a preference or an
 * authorization change, ends in a pass that is queued as a unit, and units run strictly one after
 * another. A pass reads the records, settles them, plans, takes back and hands over alerts, writes
 * the changes and finally sets the timer for the next pass. The set of withdrawn keys is shared by
 * all of this and stored between runs: it marks alerts that were taken back, so their silence
 * isn't mistaken for delivery. User answers to an alert go to the task repository as commands.
 */
#include "TovraNotes/Tasks/ReminderScheduler.h"

#include "TovraFoundation/ID.h"
#include "TovraFoundation/JSONValue.h"
#include "TovraTasks/TaskDateText.h"
#include "TovraPlatform/Continuation.h"
#include "TovraNotes/Support/TaskFutures.h"
#include "TovraNotes/Tasks/TaskRepository.h"
#include "TovraNotes/Tasks/TaskStore.h"
#include "TovraPlatform/Log.h"
#include "TovraPlatform/SignalHub.h"

#include <QtCore/QTimer>

#include <algorithm>

namespace tovra {

using namespace tasks_internal;

// What one pass carries across its asynchronous reads and writes; the callbacks share it.
struct ReminderScheduler::Pass {
    // The withdrawn keys as the pass found them, compared at the end so that an unchanged set
    // isn't written again.
    std::set<QString> startingWithdrawn;
    std::vector<ReminderDelivery> records; // as read, then settled
    // Only the records this pass altered or made; these are what gets written back.
    std::vector<ReminderDelivery> changes;
    Instant now;
    ReminderPlanner::Plan plan;
    // Reminders of tasks with unanswered commands. The pass decides nothing about them and keeps
    // their withdrawn marks.
    QSet<QString> busyReminders;
    // Fire time of the last alert handed over when the schedule was longer than the limit, else
    // none.
    std::optional<Instant> cap;
};

namespace {
// Filters the client's pending keys down to those that parse as reminder keys, so other
// identifiers are not taken back.
bool isReminderKey(const QString &key)
{
    return Reminder::parseKey(key).has_value();
}

QStringList sorted(QStringList keys)
{
    keys.sort();
    return keys;
}

// Those of `keys` that name an alert of the list, without making a key for every alert: the
// lists are long and the key sets short.
QSet<QString> keysIn(const std::vector<ReminderPlanner::Alert> &alerts, const QSet<QString> &keys)
{
    // Keys are grouped by reminder id, and the generation is compared per alert. With keys "a#1"
    // and "a#2" and an alert for reminder a at generation 2, only "a#2" is found.
    QSet<QString> found;
    QHash<QString, std::vector<std::pair<std::int64_t, QString>>> byID;
    for (const QString &key : keys)
        if (const std::optional<Reminder::ParsedKey> parsed = Reminder::parseKey(key))
            byID[parsed->id].emplace_back(parsed->generation, key);
    if (byID.isEmpty())
        return found;
    for (const ReminderPlanner::Alert &alert : alerts) {
        const auto named = byID.constFind(alert.reminder.id);
        if (named == byID.cend())
            continue;
        for (const auto &[generation, key] : *named)
            if (generation == alert.reminder.generation)
                found.insert(key);
    }
    return found;
}

ReminderDelivery recordOf(const ReminderPlanner::Alert &alert, DeliveryState state)
{
    return ReminderDelivery{alert.reminder.id, alert.reminder.generation, alert.fireAt, state};
}
} // namespace

ReminderScheduler::ReminderScheduler(NotificationClient *client, QObject *parent)
    : QObject(parent), m_client(client), m_clock([] { return Instant::now(); }), m_timer(makeEventLoopTimer())
{
    // Until the application replaces these, alerts carry the generic text, because request() shows
    // a title only when detailedNotifications answers true.
    encryptedLibrary = [] { return false; };
    detailedNotifications = [] { return false; };
    // A pass reads the authorization again and hands over or takes back what it now allows.
    if (m_client)
        connect(m_client.data(), &NotificationClient::authorizationChanged, this, [this] { reconcile(); });
}

ReminderScheduler::~ReminderScheduler() = default;

void ReminderScheduler::setModel(TaskRepository *tasks, std::shared_ptr<TaskStore> store,
                                 WeakPart<TaskNotices> presentation)
{
    m_tasks = tasks;
    m_store = std::move(store);
    m_presentation = presentation;
    // The baseline that preferencesChanged compares with, so a call that doesn't alter this
    // setting starts no pass.
    m_showsTitles = detailedNotifications();
}

bool ReminderScheduler::hasModel() const
{
    return m_tasks && m_store;
}

void ReminderScheduler::setAuthorization(NotificationAuthorization authorization)
{
    if (authorization == m_authorization)
        return;
    m_authorization = authorization;
    emit authorizationChanged();
}

// Clears only the lists shown in the application. The delivery records stay as written. Each
// signal goes out only when its list had entries.
void ReminderScheduler::dismissAlerts()
{
    if (!m_missed.empty()) {
        m_missed.clear();
        emit missedChanged();
    }
    if (!m_inAppAlerts.empty()) {
        m_inAppAlerts.clear();
        emit inAppAlertsChanged();
    }
}

void ReminderScheduler::start()
{
    m_started = true;
    reconcileSoon();
}

// Lets the caller finish its own work before the pass is queued. Calls are not merged: two calls
// queue two passes, which run in turn.
void ReminderScheduler::reconcileSoon()
{
    QPointer<ReminderScheduler> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self)
            self->reconcile();
    });
}

// The future finishes when this pass ends, also when it stopped early because there was no model
// or the store failed.
QFuture<void> ReminderScheduler::reconcile()
{
    auto finished = startedPromise();
    enqueue([this](std::function<void()> done) { runPass(std::move(done)); }, finished);
    return finished->future();
}

// The user is asked for permission only here, once a reminder exists and no answer is known yet.
// Asking waits for the event loop, so adding the reminder isn't held up by it.
void ReminderScheduler::reminderAdded()
{
    QPointer<ReminderScheduler> self(this);
    QTimer::singleShot(0, this, [self] {
        if (!self)
            return;
        if (self->m_authorization == NotificationAuthorization::notDetermined && self->m_client)
            self->setAuthorization(self->m_client->requestAuthorization());
        self->reconcile();
    });
}

// Wraps the unit so that its end first finishes the caller's future and then lets the queue go on.
// When nothing is running the unit starts right here, within the call.
void ReminderScheduler::enqueue(Unit unit, std::shared_ptr<QPromise<void>> finished)
{
    m_units.push_back([unit = std::move(unit), finished](std::function<void()> done) {
        unit([done, finished] {
            if (finished)
                finished->finish();
            done();
        });
    });
    if (!m_running)
        runNext();
}

// Every unit must call its done callback exactly once, on early exits too. If it never did,
// m_running would stay true and no later pass would start.
void ReminderScheduler::runNext()
{
    if (m_units.empty()) {
        m_running = false;
        return;
    }
    m_running = true;
    Unit unit = std::move(m_units.front());
    m_units.pop_front();
    QPointer<ReminderScheduler> self(this);
    unit([self] {
        // Later units start from the event loop, so a unit's end never nests the next one.
        if (self)
            QTimer::singleShot(0, self, [self] {
                if (self)
                    self->runNext();
            });
    });
}

// --- The planning pass ---

void ReminderScheduler::runPass(std::function<void()> done)
{
    // Planning against tasks that aren't loaded yet would make all alerts look unwanted, so the
    // pass ends without touching anything.
    if (!hasModel() || !m_tasks->loaded())
        return done();
    loadWithdrawn([this, done] {
        if (!hasModel())
            return done();
        // Covers a wake-up that was never announced: once more than sleepForgotten seconds have
        // passed since the sleep began, the pass hands alerts over again.
        if (m_sleeping && m_sleepStarted && now().secondsSince1970 - m_sleepStarted->secondsSince1970 > sleepForgotten)
            m_sleeping = false;
        setAuthorization(m_client ? m_client->authorization() : NotificationAuthorization::denied);
        auto pass = std::make_shared<Pass>();
        // Copied after the stored keys were merged in, so loading them doesn't count as a change.
        pass->startingWithdrawn = m_withdrawn;
        whenFinished(this, m_store->reminderDeliveries(), [this, pass, done](QFuture<std::vector<ReminderDelivery>> read) {
            std::exception_ptr error;
            std::optional<std::vector<ReminderDelivery>> records = take(read, error);
            if (!records) {
                if (m_presentation)
                    m_presentation->report(error, QStringLiteral("Couldn't update reminders"));
                return done();
            }
            // The model may have been taken away while the store was reading.
            if (!hasModel())
                return done();
            passWithDeliveries(pass, std::move(*records), done);
        });
    });
}

// The order matters: settle old records, plan from the settled ones, take back, then hand over.
// Withdrawn marks are read while settling, before later steps change them.
void ReminderScheduler::passWithDeliveries(std::shared_ptr<Pass> pass, std::vector<ReminderDelivery> records,
                                           std::function<void()> done)
{
    // Both key sets are read once, so the whole pass works from one view of what the client holds.
    const QSet<QString> pending = m_client ? m_client->pendingKeys() : QSet<QString>();
    const QSet<QString> delivered = m_client ? m_client->deliveredKeys() : QSet<QString>();
    const Instant now = this->now();
    const NotificationAuthorization authorization = m_authorization;
    const bool authorized = authorization == NotificationAuthorization::authorized;
    pass->now = now;

    // Nothing this process handed over survives it: what a record still calls scheduled from an
    // earlier run is counted as taken back, so an alert due while the app was closed is missed.
    if (std::exchange(m_firstPass, false))
        for (const ReminderDelivery &record : records)
            if (record.state == DeliveryState::scheduled)
                m_withdrawn.insert(record.key());

    // Settle what was scheduled.
    for (ReminderDelivery &record : records) {
        if (record.state != DeliveryState::scheduled)
            continue;
        const QString key = record.key();
        // Without a direct sign of delivery, an alert counts as shown when it is no longer
        // pending, wasn't taken back, alerts are permitted and its time has come, give or take a
        // second. For example, a record for second 100 is settled at 99.5, since 100 is not above
        // 100.5. A withdrawn key fails this test, which leaves the alert to the planner.
        const bool shown = delivered.contains(key)
                           || (!pending.contains(key) && !m_withdrawn.contains(key) && authorized
                               && record.fireAt <= now.adding(1));
        if (shown) {
            record.state = DeliveryState::delivered;
            m_withdrawn.erase(key);
            pass->changes.push_back(record);
        }
    }

    // Tasks with commands on their way are left out until the store has answered.
    const QSet<QString> busyTasks = m_tasks->busyTaskIDs();
    std::vector<Reminder> reminders = m_tasks->allReminders();
    if (!busyTasks.isEmpty()) {
        std::erase_if(reminders, [&](const Reminder &reminder) {
            if (!busyTasks.contains(reminder.taskID))
                return false;
            pass->busyReminders.insert(reminder.id);
            return true;
        });
    }
    pass->records = std::move(records);
    // When tasks are busy, the planner gets neither their reminders nor the matching records.
    // Records without their reminders would otherwise look like leftovers of removed ones.
    if (pass->busyReminders.isEmpty()) {
        pass->plan = ReminderPlanner::plan(m_tasks->tasks(), reminders, pass->records, now, horizon);
    } else {
        std::vector<ReminderDelivery> deliveries;
        for (const ReminderDelivery &record : pass->records)
            if (!pass->busyReminders.contains(record.reminderID))
                deliveries.push_back(record);
        pass->plan = ReminderPlanner::plan(m_tasks->tasks(), reminders, deliveries, now, horizon);
    }
    const std::vector<ReminderDelivery> &settled = pass->records;
    const ReminderPlanner::Plan &plan = pass->plan;
    // Of the pending keys, those the schedule still wants.
    const QSet<QString> scheduledPending = keysIn(plan.schedule, pending);

    // Take back what is no longer wanted.
    QStringList takeBack(plan.cancel.begin(), plan.cancel.end());
    // Missed alerts that are still pending are taken back too, or the client could show them in
    // addition to the missed list.
    for (const ReminderPlanner::Alert &alert : plan.missed)
        if (pending.contains(alert.key()))
            takeBack.append(alert.key());
    // A key in no plan is stale only when the plan covers all tasks. With a busy task left out,
    // its pending alert would be missing from the schedule and be withdrawn wrongly.
    if (busyTasks.isEmpty()) {
        QStringList stale;
        for (const QString &key : pending)
            if (isReminderKey(key) && !scheduledPending.contains(key) && !takeBack.contains(key))
                stale.append(key);
        takeBack += sorted(stale);
    }
    if (!takeBack.isEmpty() && m_client)
        m_client->remove(takeBack);
    // A canceled alert needs no withdrawn mark any more, as its record leaves the scheduled state.
    // Keys without a record are only dropped from memory.
    for (const QString &key : plan.cancel) {
        m_withdrawn.erase(key);
        m_handedOver.erase(key);
        const auto record = std::find_if(settled.cbegin(), settled.cend(),
                                         [&](const ReminderDelivery &one) { return one.key() == key; });
        if (record != settled.cend()) {
            ReminderDelivery canceled = *record;
            canceled.state = DeliveryState::canceled;
            pass->changes.push_back(canceled);
        }
    }
    for (const ReminderPlanner::Alert &alert : plan.missed) {
        m_withdrawn.erase(alert.key());
        pass->changes.push_back(recordOf(alert, DeliveryState::missed));
        appendOnce(m_missed, alert);
    }

    if (authorized) {
        // While the computer sleeps nothing is handed over, although missed and canceled alerts
        // are still settled above.
        if (!m_sleeping) {
            // Only the earliest alerts go to the client, up to handOverLimit. If the limit were 3
            // and five alerts were planned, the first three would be handed over and the cap would
            // be the third one's fire time.
            const std::size_t wanted = std::min<std::size_t>(plan.schedule.size(), handOverLimit);
            if (plan.schedule.size() > std::size_t(handOverLimit))
                pass->cap = plan.schedule[handOverLimit - 1].fireAt;
            QSet<QString> wantedKeys;
            for (std::size_t i = 0; i < wanted; ++i)
                wantedKeys.insert(plan.schedule[i].key());
            // Alerts pushed out by earlier ones are still wanted, so they are marked as withdrawn
            // and not canceled. Without the mark, settling would later take their absence for
            // delivery.
            QStringList overflow;
            for (const QString &key : pending)
                if (scheduledPending.contains(key) && !wantedKeys.contains(key))
                    overflow.append(key);
            if (!overflow.isEmpty()) {
                overflow.sort();
                if (m_client)
                    m_client->remove(overflow);
                for (const QString &key : overflow) {
                    m_withdrawn.insert(key);
                    m_handedOver.erase(key);
                }
            }
            for (std::size_t i = 0; i < wanted; ++i) {
                const ReminderPlanner::Alert &alert = plan.schedule[i];
                const AlertRequest alertRequest = request(alert);
                const auto handed = m_handedOver.find(alert.key());
                // An alert is left alone only if it is pending, not withdrawn, and was handed over
                // by this process with the same content. A new title or a changed privacy
                // preference makes the request differ, so it is added again.
                if (pending.contains(alert.key()) && !m_withdrawn.contains(alert.key()) && handed != m_handedOver.end()
                    && handed->second == alertRequest)
                    continue;
                try {
                    if (m_client)
                        m_client->add(alertRequest);
                } catch (const NotificationError &) {
                    qCCritical(logReminders, "Scheduling an alert failed");
                    // No scheduled record is written for the failed alert; a later pass tries
                    // again if it is still in the schedule.
                    continue;
                }
                m_handedOver[alert.key()] = alertRequest;
                m_withdrawn.erase(alert.key());
                pass->changes.push_back(recordOf(alert, DeliveryState::scheduled));
            }
        }
    } else {
        // Without permission the client's pending reminder alerts are taken back and marked, so
        // that settling doesn't count them as shown.
        QStringList shown;
        for (const QString &key : pending)
            if (isReminderKey(key))
                shown.append(key);
        if (!shown.isEmpty()) {
            if (m_client)
                m_client->remove(shown);
            m_withdrawn.insert(shown.cbegin(), shown.cend());
        }
        // Due alerts are listed in the application and recorded as delivered. Those still ahead
        // wait for the timer, which scheduleNextPass sets to the first of them.
        for (const ReminderPlanner::Alert &alert : plan.schedule) {
            if (alert.fireAt > now)
                continue;
            m_withdrawn.erase(alert.key());
            pass->changes.push_back(recordOf(alert, DeliveryState::delivered));
            appendOnce(m_inAppAlerts, alert);
        }
    }

    // The withdrawn set is pruned and the timer set only after the changes are stored, since both
    // rest on the new records.
    whenFinished(this, m_store->recordDeliveries(pass->changes), [this, pass, done](QFuture<void> written) {
        std::exception_ptr error;
        if (!succeeded(written, error)) {
            if (m_presentation)
                m_presentation->report(error, QStringLiteral("Couldn't update reminders"));
            return done();
        }
        finishPass(pass, done);
    });
}

void ReminderScheduler::finishPass(std::shared_ptr<Pass> pass, std::function<void()> done)
{
    // Membership is tested only for the withdrawn keys, which spares building a key for each
    // planned alert.
    const QSet<QString> scheduleKeys =
        keysIn(pass->plan.schedule, QSet<QString>(m_withdrawn.cbegin(), m_withdrawn.cend()));
    QSet<QString> stillScheduled;
    for (const ReminderDelivery &record : pass->records)
        if (record.state == DeliveryState::scheduled)
            stillScheduled.insert(record.key());
    // A mark is kept while its alert is in the schedule, its record still reads scheduled, or its
    // reminder belongs to a busy task. Any other mark has served its purpose, and dropping it
    // keeps the stored set from growing.
    std::erase_if(m_withdrawn, [&](const QString &key) {
        if (scheduleKeys.contains(key) || stillScheduled.contains(key))
            return false;
        const std::optional<Reminder::ParsedKey> parsed = Reminder::parseKey(key);
        return !(parsed && pass->busyReminders.contains(parsed->id));
    });
    if (m_withdrawn != pass->startingWithdrawn)
        saveWithdrawn();

    // Must come before the schedule is moved from below, because it reads the alerts' fire times.
    scheduleNextPass(pass->now, pass->plan, pass->cap);
    // The schedule is in order of fire time: what is still ahead is its tail.
    std::vector<ReminderPlanner::Alert> &schedule = pass->plan.schedule;
    const auto ahead = std::find_if(schedule.begin(), schedule.end(),
                                    [&](const ReminderPlanner::Alert &alert) { return alert.fireAt > pass->now; });
    // Listeners hear of a change only when the list differs in length, time, reminder, task
    // revision or title. The comparison has to come before the assignment that replaces the old
    // list.
    const bool same = std::size_t(schedule.end() - ahead) == m_upcoming.size()
                      && std::equal(ahead, schedule.end(), m_upcoming.begin(),
                                    [](const ReminderPlanner::Alert &a, const ReminderPlanner::Alert &b) {
                                        return a.fireAt == b.fireAt && a.reminder.id == b.reminder.id
                                               && a.reminder.generation == b.reminder.generation
                                               && a.task->revision == b.task->revision && a.task->title == b.task->title;
                                    });
    m_upcoming.assign(std::make_move_iterator(ahead), std::make_move_iterator(schedule.end()));
    if (!same)
        emit upcomingChanged();
    done();
}

// Successive passes may bring the same alert again; its key keeps it to one entry. The address of
// the list tells which of the two signals to send.
void ReminderScheduler::appendOnce(std::vector<MissedReminder> &list, const ReminderPlanner::Alert &alert)
{
    const QString key = alert.key();
    if (std::any_of(list.cbegin(), list.cend(), [&](const MissedReminder &one) { return one.key == key; }))
        return;
    list.push_back(MissedReminder{key, alert.task->id, alert.task->title, alert.fireAt});
    emit(&list == &m_missed ? missedChanged() : inAppAlertsChanged());
}

// Replaces any earlier timer and picks the nearest of three times: the longest wait, the next
// alert to show in the application when the client isn't permitted to, and shortly before the last
// handed-over alert fires.
void ReminderScheduler::scheduleNextPass(Instant now, const ReminderPlanner::Plan &plan, std::optional<Instant> cap)
{
    m_timer->cancel();
    double due = now.secondsSince1970 + longestWait;
    if (m_authorization != NotificationAuthorization::authorized) {
        for (const ReminderPlanner::Alert &alert : plan.schedule)
            if (alert.fireAt > now) {
                due = std::min(due, alert.fireAt.secondsSince1970);
                break; // the schedule is in order of fire time
            }
    }
    // Refills the client a minute before its last alert, but no sooner than 30 seconds from now.
    // At second 1000, a cap of 1200 gives 1140, while a cap of 1050 gives 1030, because 990 has
    // already passed.
    if (cap)
        due = std::min(due, std::max(now.secondsSince1970 + 30, cap->secondsSince1970 - 60));
    // At least one second, so a due time at or before now can't make the passes run back to back.
    const double interval = std::max(1.0, due - now.secondsSince1970);
    m_nextPass = now.adding(interval);
    QPointer<ReminderScheduler> self(this);
    m_timer->start(std::chrono::milliseconds(std::int64_t(interval * 1000)), [self] {
        if (self)
            self->reconcileSoon();
    });
}

// The task's title and due text leave the application only if detailed notifications are on and
// the library isn't encrypted. The due text is added only when the task has a due date.
AlertRequest ReminderScheduler::request(const ReminderPlanner::Alert &alert) const
{
    AlertRequest made{alert.key(), alert.fireAt, {}, {}};
    if (detailedNotifications() && !encryptedLibrary()) {
        made.title = alert.task->title;
        if (alert.task->due) {
            // Worded relative to the moment the alert fires, not to now: an alert handed over days
            // ahead must still say "today" correctly when it appears.
            QString due = TaskDateText::shortText(*alert.task->due, alert.fireAt, QTimeZone::systemTimeZone(), QLocale());
            // "Due today", "Due tomorrow": only the relative days go lower case after "Due"; weekday
            // and month names and the time's AM/PM stay as the app writes them everywhere else.
            for (const QLatin1StringView day : {QLatin1StringView("Yesterday"), QLatin1StringView("Today"),
                                                QLatin1StringView("Tomorrow")})
                if (due.startsWith(day)) {
                    due[0] = due[0].toLower();
                    break;
                }
            made.body = QStringLiteral("Due ") + due;
        }
    } else {
        made.title = QStringLiteral("Task reminder");
        made.body = QStringLiteral("Open TovraNotes to see it.");
    }
    return made;
}

// --- Sleep, preferences, withdrawn keys ---

void ReminderScheduler::willSleep()
{
    m_sleeping = true;
    m_sleepStarted = now();
    if (!m_handedOver.empty()) {
        QStringList keys;
        for (const auto &[key, request] : m_handedOver)
            keys.append(key);
        if (m_client)
            m_client->remove(keys); // a map's keys come sorted
        // Marked before the keys are stored, so the record written below already includes them.
        m_withdrawn.insert(keys.cbegin(), keys.cend());
        m_handedOver.clear();
        if (hasModel()) {
            try {
                // Written synchronously, because an asynchronous write might not get done before
                // the computer is suspended.
                m_store->setAppValueSynchronously(withdrawnKey, encode(m_withdrawn));
            } catch (const StoreError &) {
                qCCritical(logReminders, "Remembering withdrawn alerts failed");
            } catch (const std::logic_error &) {
                qCCritical(logReminders, "Remembering withdrawn alerts failed");
            }
        }
    }
    enqueue([this](std::function<void()> done) {
        // If the computer woke before this unit got its turn, the sweep would undo alerts that
        // should stand, so it ends here.
        if (!m_sleeping)
            return done();
        loadWithdrawn([this, done] {
            QStringList pending;
            if (m_client)
                for (const QString &key : m_client->pendingKeys())
                    if (isReminderKey(key))
                        pending.append(key);
            if (!pending.isEmpty()) {
                pending.sort();
                m_withdrawn.insert(pending.cbegin(), pending.cend());
                m_client->remove(pending);
                saveWithdrawn();
            }
            done();
        });
    });
}

// The flag is cleared before the pass is requested; the pass then hands over again what the sleep
// withdrew and the schedule still wants.
void ReminderScheduler::didWake()
{
    m_sleeping = false;
    reconcileSoon();
}

void ReminderScheduler::preferencesChanged()
{
    const bool shows = detailedNotifications();
    if (shows == m_showsTitles)
        return;
    m_showsTitles = shows;
    reconcileSoon();
}

void ReminderScheduler::loadWithdrawn(std::function<void()> next)
{
    if (m_withdrawnLoaded || !hasModel())
        return next();
    // Set before the read starts, so the keys are read once per run. Both callers are queued
    // units, so neither can overtake a read in progress.
    m_withdrawnLoaded = true;
    whenFinished(this, m_store->appValue(withdrawnKey), [this, next](QFuture<std::optional<QString>> read) {
        std::exception_ptr error;
        // The outer optional is empty when the read failed, the inner one when nothing was stored.
        // Stored keys are merged in, not assigned, which keeps marks made before the read
        // finished.
        if (std::optional<std::optional<QString>> value = take(read, error); value && *value)
            if (std::optional<std::set<QString>> keys = decode(**value))
                m_withdrawn.insert(keys->begin(), keys->end());
        next();
    });
}

void ReminderScheduler::saveWithdrawn()
{
    if (!hasModel())
        return;
    // A failed write keeps the set in memory; the next change writes it again.
    m_store->setAppValue(withdrawnKey, encode(m_withdrawn));
}

// An empty set gives none and not an empty array. Otherwise the keys become a JSON array of
// strings, in the set's sorted order.
std::optional<QString> ReminderScheduler::encode(const std::set<QString> &keys)
{
    if (keys.empty())
        return std::nullopt;
    JSONValue::Array array;
    for (const QString &key : keys)
        array.push_back(JSONValue(key));
    return QString::fromUtf8(JSONValue(std::move(array)).encoded(false));
}

// Text that isn't a JSON array gives none, and elements that aren't strings are skipped, so
// damaged data costs at most some marks and never stops a pass.
std::optional<std::set<QString>> ReminderScheduler::decode(const QString &text)
{
    try {
        const JSONValue value = JSONValue::decode(text.toUtf8(), 192);
        const JSONValue::Array *array = value.arrayValue();
        if (!array)
            return std::nullopt;
        std::set<QString> keys;
        for (const JSONValue &element : *array)
            if (std::optional<QString> key = element.stringValue())
                keys.insert(*key);
        return keys;
    } catch (const JSONError &) {
        return std::nullopt;
    } catch (const TooDeeplyNested &) {
        return std::nullopt; // unreadable like any other damage: ignored
    }
}

// --- The user's answers ---

QFuture<void> ReminderScheduler::handle(const QString &action, const QString &key)
{
    if (!hasModel())
        return readyFuture();
    auto done = startedPromise();
    whenFinished(this, m_tasks->waitUntilLoaded(), [this, action, key, done](QFuture<void>) {
        if (hasModel())
            act(action, key);
        done->finish();
    });
    return done->future();
}

// Finds the reminder by the id in the key, whatever its generation, and then its task. A live task
// implies that the key parsed and the reminder was found, so both can be dereferenced further
// down.
void ReminderScheduler::act(const QString &action, const QString &key)
{
    const std::optional<Reminder::ParsedKey> parsed = Reminder::parseKey(key);
    std::optional<Reminder> reminder;
    if (parsed)
        for (const Reminder &one : m_tasks->allReminders())
            if (one.id == parsed->id) {
                reminder = one;
                break;
            }
    const std::optional<TaskRecord> task = reminder ? m_tasks->task(reminder->taskID) : std::nullopt;
    if (!task || !task->isLive()) {
        if (m_presentation)
            m_presentation->setNotice(QStringLiteral("This reminder no longer applies."));
        return;
    }
    // A failed record changes nothing the user asked for.
    m_store->recordDeliveries({ReminderDelivery{parsed->id, parsed->generation, now(), DeliveryState::delivered}});

    auto submit = [this](const TaskCommand &command) { m_tasks->submit(command, TaskRepository::Submission{}); };
    if (action == ReminderActions::complete) {
        // Completing works from an outdated alert too; a task that is no longer active is left as
        // it is.
        if (TaskStatuses::isActive(task->status))
            submit(TaskCommand::Complete{task->id});
    } else if (action == ReminderActions::snooze15 || action == ReminderActions::snoozeTomorrow) {
        // A snooze moves the reminder itself, so it must come from the current alert. If the key
        // says generation 2 and the reminder is at 3, the user gets a notice and the newer time
        // stands.
        if (parsed->generation != reminder->generation) {
            if (m_presentation)
                m_presentation->setNotice(QStringLiteral("This reminder has changed since that alert."));
            return;
        }
        const SnoozePreset preset =
            action == ReminderActions::snooze15 ? SnoozePreset::fifteenMinutes : SnoozePreset::tomorrowMorning;
        // The task's own time zone decides what "tomorrow morning" means; without a due date, the
        // system's zone does.
        const QTimeZone zone = task->due ? task->due->timeZone() : QTimeZone::systemTimeZone();
        submit(TaskCommand::Snooze{task->id, reminder->id, ReminderPlanner::snoozeTime(preset, now(), zone)});
    } else if (action == ReminderActions::chooseTime) {
        if (m_presentation)
            m_presentation->setShowingTaskDetails(task->id);
        emit SignalHub::shared().showTasks();
    } else if (m_tasks->openTask) {
        // Reached by a click on the alert itself, and by any action not named above.
        m_tasks->openTask(task->id);
    }
}

} // namespace tovra
