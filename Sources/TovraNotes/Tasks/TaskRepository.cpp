#include "TovraNotes/Tasks/TaskRepository.h"

#include "TovraPlatform/Continuation.h"
#include "TovraNotes/Tasks/ReminderScheduler.h"
#include "TovraNotes/Support/SaveQueue.h"
#include "TovraNotes/Support/TaskFutures.h"
#include "TovraNotes/Tasks/TaskPopovers.h"
#include "TovraPlatform/Log.h"
#include "TovraPlatform/SignalHub.h"

#include <algorithm>
#include <limits>

namespace tovra {

using namespace tasks_internal;

namespace {
QHash<QString, TaskRecord> byID(const std::vector<TaskRecord> &list)
{
    QHash<QString, TaskRecord> tasks;
    tasks.reserve(qsizetype(list.size()));
    for (const TaskRecord &task : list)
        if (!tasks.contains(task.id)) // the first of a repeated id wins
            tasks.insert(task.id, task);
    return tasks;
}
} // namespace

TaskRepository::TaskRepository(std::shared_ptr<TaskStore> store, QObject *parent)
    : QObject(parent), m_store(std::move(store)), m_dayTimer(makeEventLoopTimer()), m_clock([] { return Instant::now(); }),
      m_zone([] { return QTimeZone::systemTimeZone(); })
{
}

TaskRepository::~TaskRepository() = default;

void TaskRepository::setModel(WeakPart<NoteSaves> saving, WeakPart<TaskNotices> presentation,
                              ReminderScheduler *reminders)
{
    m_saving = saving;
    m_presentation = presentation;
    m_reminderScheduler = reminders;
}

bool TaskRepository::hasModel() const
{
    return m_saving && m_presentation;
}

void TaskRepository::setPopovers(TaskPopovers *popovers)
{
    m_popovers = popovers;
}

void TaskRepository::notifyChanged(const QSet<QString> &ids)
{
    ++m_version;
    emit changed(ids);
    emit SignalHub::shared().tasksDidChange(ids);
}

void TaskRepository::reconcileReminders()
{
    if (hasModel() && m_reminderScheduler)
        m_reminderScheduler->reconcileSoon();
}

SaveQueue &TaskRepository::saveQueue()
{
    if (m_saving)
        return m_saving->saveQueue();
    if (!m_privateQueue)
        m_privateQueue = std::make_unique<SaveQueue>();
    return *m_privateQueue;
}

void TaskRepository::assignNeedingRecovery(std::vector<TaskRecord> list)
{
    if (list == m_needingRecovery)
        return;
    m_needingRecovery = std::move(list);
    emit needingRecoveryChanged();
}

// --- Loading ---

QFuture<void> TaskRepository::load()
{
    auto done = startedPromise();
    auto fail = [this, done](std::exception_ptr error) {
        if (hasModel())
            m_presentation->report(error, QStringLiteral("Couldn't load tasks"));
        finishLoad(done);
    };
    whenFinished(this, m_store->allTasks(), [this, done, fail](QFuture<std::vector<TaskRecord>> read) {
        std::exception_ptr error;
        std::optional<std::vector<TaskRecord>> all = take(read, error);
        if (!all)
            return fail(error);
        m_tasks = byID(*all);
        whenFinished(this, m_store->tasksNeedingRecovery(), [this, done, fail](QFuture<std::vector<TaskRecord>> read) {
            std::exception_ptr error;
            std::optional<std::vector<TaskRecord>> recovery = take(read, error);
            if (!recovery)
                return fail(error);
            assignNeedingRecovery(std::move(*recovery));
            whenFinished(this, loadSchedules(), [this, done, fail](QFuture<void> schedules) {
                std::exception_ptr error;
                if (!succeeded(schedules, error))
                    return fail(error);
                finishLoad(done);
            });
        });
    });
    return done->future();
}

void TaskRepository::finishLoad(std::shared_ptr<QPromise<void>> done)
{
    if (!m_loaded) {
        m_loaded = true;
        emit loadedChanged();
    }
    for (const std::shared_ptr<QPromise<void>> &waiter : std::exchange(m_loadWaiters, {}))
        waiter->finish();
    notifyChanged({});
    scheduleDayChange();
    done->finish();
}

QFuture<void> TaskRepository::waitUntilLoaded()
{
    if (m_loaded)
        return readyFuture();
    m_loadWaiters.push_back(startedPromise());
    return m_loadWaiters.back()->future();
}

QFuture<void> TaskRepository::loadSchedules()
{
    auto done = startedPromise();
    whenFinished(this, m_store->allReminders(), [this, done](QFuture<std::vector<Reminder>> read) {
        std::exception_ptr error;
        std::optional<std::vector<Reminder>> all = take(read, error);
        if (!all) {
            done->setException(error);
            done->finish();
            return;
        }
        QHash<QString, std::vector<Reminder>> grouped;
        for (Reminder &reminder : *all)
            grouped[reminder.taskID].push_back(std::move(reminder));
        m_reminders = std::move(grouped);
        whenFinished(this, m_store->allSeries(), [this, done](QFuture<std::vector<TaskSeries>> read) {
            std::exception_ptr error;
            std::optional<std::vector<TaskSeries>> all = take(read, error);
            if (!all) {
                done->setException(error);
            } else {
                QHash<QString, TaskSeries> series;
                for (TaskSeries &one : *all)
                    if (!series.contains(one.id))
                        series.insert(one.id, std::move(one));
                m_series = std::move(series);
            }
            done->finish();
        });
    });
    return done->future();
}

bool TaskRepository::takesStoreValue(const QString &id, const TaskRecord *fresh, const TaskRecord *cached,
                                     std::uint64_t read) const
{
    const bool equal = (!fresh && !cached) || (fresh && cached && *fresh == *cached);
    if (equal || changedSince(id, read))
        return false;
    const std::int64_t freshRevision = fresh ? fresh->revision : std::numeric_limits<std::int64_t>::max();
    const std::int64_t cachedRevision = cached ? cached->revision : 0;
    return freshRevision >= cachedRevision;
}

QFuture<void> TaskRepository::reloadAll()
{
    auto done = startedPromise();
    const std::uint64_t began = readBegins();
    whenFinished(this, m_store->allTasks(), [this, done, began](QFuture<std::vector<TaskRecord>> read) {
        std::exception_ptr error;
        std::optional<std::vector<TaskRecord>> all = take(read, error);
        if (!all) {
            done->finish();
            return;
        }
        const QHash<QString, TaskRecord> fresh = byID(*all);
        QSet<QString> ids;
        for (auto it = fresh.cbegin(); it != fresh.cend(); ++it)
            ids.insert(it.key());
        for (auto it = m_tasks.cbegin(); it != m_tasks.cend(); ++it)
            ids.insert(it.key());
        QSet<QString> kept;
        for (const QString &id : ids) {
            const auto freshIt = fresh.constFind(id);
            const auto cachedIt = m_tasks.constFind(id);
            const TaskRecord *freshRecord = freshIt == fresh.cend() ? nullptr : &*freshIt;
            const TaskRecord *cachedRecord = cachedIt == m_tasks.cend() ? nullptr : &*cachedIt;
            if (takesStoreValue(id, freshRecord, cachedRecord, began))
                kept.insert(id);
        }
        for (const QString &id : kept) {
            if (fresh.contains(id))
                m_tasks.insert(id, fresh.value(id));
            else
                m_tasks.remove(id);
        }
        whenFinished(this, m_store->tasksNeedingRecovery(), [this, done, kept](QFuture<std::vector<TaskRecord>> read) {
            std::exception_ptr error;
            if (std::optional<std::vector<TaskRecord>> recovery = take(read, error))
                assignNeedingRecovery(std::move(*recovery));
            whenFinished(this, loadSchedules(), [this, done, kept](QFuture<void>) {
                notifyChanged(kept);
                reconcileReminders();
                done->finish();
            });
        });
    });
    return done->future();
}

void TaskRepository::scheduleDayChange()
{
    m_dayTimer->cancel();
    const Instant current = now();
    const QTimeZone zone = m_zone();
    const Instant firing = LocalDate::in(current, zone).addingDays(1).instant(0, 0, zone).adding(1);
    const double interval = std::max(60.0, firing.secondsSince1970 - current.secondsSince1970);
    m_dayTimer->start(std::chrono::milliseconds(std::int64_t(interval * 1000.0)), [this] {
        notifyChanged({});
        reconcileReminders();
        scheduleDayChange();
    });
}

void TaskRepository::clockChanged()
{
    if (m_loaded)
        scheduleDayChange();
}

// --- Reads ---

std::optional<TaskRecord> TaskRepository::task(const QString &id) const
{
    const auto it = m_tasks.constFind(id);
    if (it == m_tasks.cend())
        return std::nullopt;
    return *it;
}

std::optional<TaskSeries> TaskRepository::seriesFor(const QString &taskID) const
{
    const auto it = m_tasks.constFind(taskID);
    if (it == m_tasks.cend() || !it->seriesID)
        return std::nullopt;
    const auto series = m_series.constFind(*it->seriesID);
    if (series == m_series.cend())
        return std::nullopt;
    return *series;
}

std::vector<TaskRecord> TaskRepository::tasksInNote(const QString &noteID) const
{
    std::vector<TaskRecord> list;
    for (const TaskRecord &task : m_tasks)
        if (task.isLive() && task.noteID == noteID)
            list.push_back(task);
    std::sort(list.begin(), list.end(), [](const TaskRecord &a, const TaskRecord &b) {
        return a.position != b.position ? a.position < b.position : a.id < b.id;
    });
    return list;
}

TaskProgress TaskRepository::progress(const QString &noteID) const
{
    std::vector<TaskRecord> list;
    for (const TaskRecord &task : m_tasks)
        if (task.noteID == noteID)
            list.push_back(task);
    return TaskProgress(list);
}

int TaskRepository::activeCount() const
{
    return int(std::count_if(m_tasks.cbegin(), m_tasks.cend(), [](const TaskRecord &task) {
        return task.isLive() && TaskStatuses::isActive(task.status);
    }));
}

QSet<QString> TaskRepository::busyTaskIDs() const
{
    QSet<QString> busy;
    for (auto it = m_inFlight.cbegin(); it != m_inFlight.cend(); ++it)
        if (it.value() > 0)
            busy.insert(it.key());
    return busy;
}

std::vector<Reminder> TaskRepository::allReminders() const
{
    std::vector<Reminder> all;
    for (const std::vector<Reminder> &list : m_reminders)
        all.insert(all.end(), list.begin(), list.end());
    return all;
}

// --- Open editors ---

void TaskRepository::registerEditor(TaskTextView *view, const QString &noteID)
{
    m_editors.insert(noteID, WeakEditor{view, view->lifetime()});
    view->setTaskProvider(this);
    m_opening.erase(noteID);
    whenFinished(this, m_store->pendingTaskChanges(),
                 [this, noteID, view, lifetime = view->lifetime()](QFuture<std::vector<TaskDocumentChange>> read) {
                     std::exception_ptr error;
                     std::optional<std::vector<TaskDocumentChange>> pending = take(read, error);
                     if (!pending || lifetime.expired())
                         return;
                     for (const TaskDocumentChange &change : *pending)
                         if (change.noteID == noteID)
                             view->applyTaskDocumentChange(change, false);
                 });
}

void TaskRepository::unregisterEditor(TaskTextView *view, const QString &noteID)
{
    const auto it = m_editors.constFind(noteID);
    if (it == m_editors.cend())
        return;
    TaskTextView *live = it->live();
    if (!live || live == view)
        m_editors.remove(noteID);
}

TaskTextView *TaskRepository::editor(const QString &noteID) const
{
    const auto it = m_editors.constFind(noteID);
    return it == m_editors.cend() ? nullptr : it->live();
}

// --- Quit ---

bool TaskRepository::flushSynchronously()
{
    emit aboutToFlush();
    bool answer = true;
    for (const QueuedCommand &queued : m_queued) {
        try {
            m_store->performSynchronously(queued.command, queued.operationID, queued.documents());
        } catch (const TaskException &) {
            // The task's own refusal (gone, in the trash): nothing the flush could do better.
        } catch (const StoreError &error) {
            qCCritical(logTasks, "A task command failed at quit: %s", error.what());
            answer = false;
        } catch (const AppError &error) {
            qCCritical(logTasks, "A task command failed at quit: %s", error.what());
            answer = false;
        } catch (const std::runtime_error &error) {
            qCCritical(logTasks, "A task command failed at quit: %s", error.what());
            answer = false;
        }
    }
    return answer;
}

// --- Refreshing ---

QFuture<void> TaskRepository::refresh(const QStringList &ids)
{
    auto done = startedPromise();
    refreshFrom(std::make_shared<QStringList>(ids), 0, done);
    return done->future();
}

void TaskRepository::refreshFrom(std::shared_ptr<QStringList> ids, qsizetype index, std::shared_ptr<QPromise<void>> done)
{
    if (index == ids->size()) {
        notifyChanged(QSet<QString>(ids->cbegin(), ids->cend()));
        reconcileReminders();
        done->finish();
        return;
    }
    const QString id = ids->at(index);
    const std::uint64_t began = readBegins();
    whenFinished(this, m_store->task(id), [this, ids, index, done, id, began](QFuture<std::optional<TaskRecord>> read) {
        std::exception_ptr error;
        std::optional<std::optional<TaskRecord>> record = take(read, error);
        // A command's own answer is newer than this read.
        if (!changedSince(id, began)) {
            if (record && *record)
                m_tasks.insert(id, **record);
            else
                m_tasks.remove(id);
        }
        refreshFrom(ids, index + 1, done);
    });
}

QFuture<void> TaskRepository::refreshNote(const QString &noteID)
{
    auto done = startedPromise();
    const std::uint64_t began = readBegins();
    whenFinished(this, m_store->tasks(noteID), [this, done, noteID, began](QFuture<std::vector<TaskRecord>> read) {
        std::exception_ptr error;
        std::optional<std::vector<TaskRecord>> listed = take(read, error);
        if (!listed) {
            done->finish();
            return;
        }
        QSet<QString> storeIDs;
        for (const TaskRecord &task : *listed)
            storeIDs.insert(task.id);
        QStringList left;
        for (const TaskRecord &task : m_tasks)
            if (task.noteID == noteID && !storeIDs.contains(task.id) && !changedSince(task.id, began))
                left.append(task.id);
        left.sort();
        auto merge = [this, done, began, listed = std::move(*listed)] {
            QSet<QString> changedIDs;
            for (const TaskRecord &record : listed) {
                if (changedSince(record.id, began))
                    continue;
                const auto cached = m_tasks.constFind(record.id);
                if (cached != m_tasks.cend() && *cached == record)
                    continue;
                if (record.revision < (cached == m_tasks.cend() ? 0 : cached->revision))
                    continue;
                m_tasks.insert(record.id, record);
                changedIDs.insert(record.id);
            }
            if (changedIDs.isEmpty()) {
                done->finish();
                return;
            }
            whenFinished(this, m_store->tasksNeedingRecovery(),
                         [this, done, changedIDs](QFuture<std::vector<TaskRecord>> read) {
                             std::exception_ptr error;
                             if (std::optional<std::vector<TaskRecord>> recovery = take(read, error))
                                 assignNeedingRecovery(std::move(*recovery));
                             notifyChanged(changedIDs);
                             reconcileReminders();
                             done->finish();
                         });
        };
        if (left.isEmpty())
            return merge();
        whenFinished(this, refresh(left), [merge](QFuture<void>) { merge(); });
    });
    return done->future();
}

QFuture<void> TaskRepository::noteSaved(const QString &noteID)
{
    ++m_savesFollowed;
    auto done = startedPromise();
    whenFinished(this, refreshNote(noteID), [this, done](QFuture<void>) {
        whenFinished(this, m_store->pendingTaskChanges(), [this, done](QFuture<std::vector<TaskDocumentChange>> read) {
            std::exception_ptr error;
            std::optional<std::vector<TaskDocumentChange>> pending = take(read, error);
            if (!pending || pending->empty()) {
                done->finish();
                return;
            }
            whenFinished(this, applyPendingToStoredNotes(), [done](QFuture<void>) { done->finish(); });
        });
    });
    return done->future();
}

QFuture<void> TaskRepository::applyPendingToStoredNotes()
{
    std::set<QString> excluded = m_opening;
    for (auto it = m_editors.cbegin(); it != m_editors.cend(); ++it)
        if (it->live())
            excluded.insert(it.key());
    if (m_saving)
        excluded.merge(m_saving->notesWithUnsavedWork());
    auto done = startedPromise();
    std::shared_ptr<TaskStore> store = m_store;
    QFuture<std::set<QString>> applied =
        saveQueue().reserve([store, excluded] { return store->applyPendingTaskChangesSynchronously(excluded); });
    whenFinished(this, applied, [this, done](QFuture<std::set<QString>> finished) {
        std::exception_ptr error;
        std::optional<std::set<QString>> notes = take(finished, error);
        if (!notes) {
            if (hasModel())
                m_presentation->report(error, QStringLiteral("Couldn't apply a task change to its note"));
            done->finish();
            return;
        }
        refreshNotesFrom(std::make_shared<std::vector<QString>>(notes->begin(), notes->end()), 0, done);
    });
    return done->future();
}

void TaskRepository::refreshNotesFrom(std::shared_ptr<std::vector<QString>> ids, std::size_t index,
                                      std::shared_ptr<QPromise<void>> done)
{
    if (index == ids->size()) {
        done->finish();
        return;
    }
    whenFinished(this, refreshNote(ids->at(index)),
                 [this, ids, index, done](QFuture<void>) { refreshNotesFrom(ids, index + 1, done); });
}

} // namespace tovra
