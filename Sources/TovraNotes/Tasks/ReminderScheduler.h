// Turns the task repository's reminders into alerts at the right moment. The planner decides
// when a reminder fires; the scheduler runs one planning pass at a time, hands at most 50
// alerts to the notification client (or, without permission, lists due alerts in
// `inAppAlerts`), records what became of each alert in the store, lists alerts that came due
// unseen in `missed`, takes alerts back before the computer sleeps (remembering their keys in
// the app value "reminders.withdrawn") and carries out the user's answers to an alert.
// Collaborators, held weakly: the task repository, the presentation (errors, notices, the
// task details) and the opener of tasks. Clock and timer are seams. Main thread only.
#pragma once

#include "TovraTasks/Reminders.h"
#include "TovraNotes/Tasks/NotificationClient.h"
#include "TovraNotes/Support/SaveTimer.h"
#include "TovraNotes/Support/WeakPart.h"
#include "TovraNotes/Tasks/TaskHost.h"

#include <QtCore/QFuture>
#include <QtCore/QObject>
#include <QtCore/QPromise>
#include <QtCore/QPointer>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace tovra {

class TaskRepository;
class TaskStore;

struct MissedReminder {
    QString key;
    QString taskID;
    QString title;
    Instant fireAt;
    friend bool operator==(const MissedReminder &, const MissedReminder &) = default;
};

class ReminderScheduler : public QObject {
    Q_OBJECT
public:
    static constexpr int handOverLimit = 50;
    static constexpr double horizon = 1209600;      // 14 days
    static constexpr double longestWait = 21600;    // 6 hours
    static constexpr double sleepForgotten = 120;   // a sleep without a wake counts this long
    static inline const QString withdrawnKey = QStringLiteral("reminders.withdrawn");

    // The client is not owned (may be null: nothing is delivered, everything is in-app).
    explicit ReminderScheduler(NotificationClient *client, QObject *parent = nullptr);
    ~ReminderScheduler() override;

    // The library's parts; all held weakly.
    void setModel(TaskRepository *tasks, std::shared_ptr<TaskStore> store, WeakPart<TaskNotices> presentation);
    void setClock(std::function<Instant()> clock) { m_clock = std::move(clock); }
    void setTimerFactory(const SaveTimerFactory &factory) { m_timer = factory(); }
    // Whether an encrypted library is open: alerts then never show task titles.
    std::function<bool()> encryptedLibrary;
    // Whether the user wants titles in alerts; read afresh for every alert.
    std::function<bool()> detailedNotifications;

    NotificationClient *client() const { return m_client; }
    NotificationAuthorization authorization() const { return m_authorization; }
    const std::vector<MissedReminder> &missed() const { return m_missed; }
    const std::vector<MissedReminder> &inAppAlerts() const { return m_inAppAlerts; }
    // The reminder screens empty both lists together when the user dismisses them.
    void dismissAlerts();
    const std::vector<ReminderPlanner::Alert> &upcoming() const { return m_upcoming; }
    const std::set<QString> &withdrawn() const { return m_withdrawn; }
    bool sleeping() const { return m_sleeping; }
    bool started() const { return m_started; }
    // When the next-pass timer fires, counted from the last completed pass; none before one.
    std::optional<Instant> nextPass() const { return m_nextPass; }

    // After the repository's first load; every call ends with a pass being asked for.
    void start();
    void reconcileSoon();
    // Finishes when the pass it enqueued has ended.
    QFuture<void> reconcile();
    // The user added a reminder: asks for permission once, then plans.
    void reminderAdded();
    // The computer is about to sleep or power off / has woken up.
    void willSleep();
    void didWake();
    void preferencesChanged();
    // The user's answer to an alert. Finishes when it was carried out.
    QFuture<void> handle(const QString &action, const QString &key);

    AlertRequest request(const ReminderPlanner::Alert &alert) const;
    // The app value of a set of keys: a compact, sorted JSON array; none for an empty set.
    static std::optional<QString> encode(const std::set<QString> &keys);
    // The keys a stored value holds; none when it isn't an array.
    static std::optional<std::set<QString>> decode(const QString &text);

signals:
    void authorizationChanged();
    void missedChanged();
    void inAppAlertsChanged();
    void upcomingChanged();

private:
    using Unit = std::function<void(std::function<void()> done)>;
    struct Pass;

    void enqueue(Unit unit, std::shared_ptr<QPromise<void>> finished = {});
    void runNext();
    void runPass(std::function<void()> done);
    void passWithDeliveries(std::shared_ptr<Pass> pass, std::vector<ReminderDelivery> records, std::function<void()> done);
    void finishPass(std::shared_ptr<Pass> pass, std::function<void()> done);
    void loadWithdrawn(std::function<void()> next);
    void saveWithdrawn();
    void scheduleNextPass(Instant now, const ReminderPlanner::Plan &plan, std::optional<Instant> cap);
    void setAuthorization(NotificationAuthorization authorization);
    void appendOnce(std::vector<MissedReminder> &list, const ReminderPlanner::Alert &alert);
    void act(const QString &action, const QString &key);
    bool hasModel() const;
    Instant now() const { return m_clock(); }

    QPointer<NotificationClient> m_client;
    QPointer<TaskRepository> m_tasks;
    std::shared_ptr<TaskStore> m_store;
    WeakPart<TaskNotices> m_presentation;
    std::function<Instant()> m_clock;
    std::unique_ptr<SaveTimer> m_timer;

    NotificationAuthorization m_authorization = NotificationAuthorization::notDetermined;
    std::vector<MissedReminder> m_missed;
    std::vector<MissedReminder> m_inAppAlerts;
    std::vector<ReminderPlanner::Alert> m_upcoming;
    std::set<QString> m_withdrawn;
    bool m_withdrawnLoaded = false;
    bool m_firstPass = true;
    bool m_sleeping = false;
    std::optional<Instant> m_sleepStarted;
    std::map<QString, AlertRequest> m_handedOver;
    std::deque<Unit> m_units;
    bool m_running = false;
    bool m_started = false;
    bool m_showsTitles = false;
    std::optional<Instant> m_nextPass;
};

} // namespace tovra
