// A clock moved by hand with the timers it fires, a host over a real store, and a provider that
// fails on demand: the sync service's tests run without waiting and without a network.
#pragma once

#include "../Support/EventWait.h"
#include "TovraStorage/SyncService.h"
#include "TovraStore/NoteStore.h"
#include "TovraSync/FolderStorageProvider.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFuture>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThread>

#include <atomic>
#include <map>
#include <mutex>
#include <memory>
#include <set>

namespace tovra::storagetest {

class ManualSyncTimers final : public SyncTimers {
public:
    struct Shared {
        Instant now{1.7e9};
        struct Entry {
            double due = 0;
            double every = 0; // 0: once
            std::function<void()> fire;
        };
        std::map<int, Entry> entries;
        int next = 0;
    };

    ManualSyncTimers() : m_shared(std::make_shared<Shared>()) {}
    std::shared_ptr<Shared> shared() const { return m_shared; }

    Instant now() const override { return m_shared->now; }
    std::unique_ptr<SyncTimer> every(double seconds, std::function<void()> tick) override
    {
        return add(seconds, seconds, std::move(tick));
    }
    std::unique_ptr<SyncTimer> after(double seconds, std::function<void()> fire) override
    {
        return add(seconds, 0, std::move(fire));
    }

private:
    class Handle final : public SyncTimer {
    public:
        Handle(std::weak_ptr<Shared> shared, int id) : m_shared(std::move(shared)), m_id(id) {}
        ~Handle() override
        {
            if (auto shared = m_shared.lock())
                shared->entries.erase(m_id);
        }

    private:
        std::weak_ptr<Shared> m_shared;
        int m_id;
    };

    std::unique_ptr<SyncTimer> add(double due, double every, std::function<void()> fire)
    {
        const int id = m_shared->next++;
        m_shared->entries[id] = {m_shared->now.secondsSince1970 + due, every, std::move(fire)};
        return std::make_unique<Handle>(m_shared, id);
    }

    std::shared_ptr<Shared> m_shared;
};

// Lets queued main-thread work run.
inline void spin()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

template <typename T>
void await(const QFuture<T> &future, std::source_location where = std::source_location::current())
{
    tovra::test::awaitFinished(future, 60000, where);
    spin();
}

// The future's error once it ended; none when it succeeded.
template <typename T>
std::exception_ptr failureOf(QFuture<T> future)
{
    await(future);
    try {
        future.waitForFinished();
    } catch (const std::exception &) {
        return std::current_exception();
    }
    return nullptr;
}

// Lets a running sync end (the engine works on a thread of its own).
inline void settle(const SyncService &service)
{
    spin();
    for (int i = 0; i < 10000 && service.syncing(); ++i) {
        QCoreApplication::processEvents();
        QThread::msleep(2);
    }
    spin();
}

// Moves the clock by `seconds`, firing what falls due on the way, in order, each sync it starts
// let to end.
inline void advance(ManualSyncTimers::Shared &timers, double seconds, const SyncService &service)
{
    const double end = timers.now.secondsSince1970 + seconds;
    for (;;) {
        int nextID = -1;
        double nextDue = end;
        for (const auto &[id, entry] : timers.entries) {
            if (entry.due <= nextDue && (nextID < 0 || entry.due < nextDue)) {
                nextID = id;
                nextDue = entry.due;
            }
        }
        if (nextID < 0)
            break;
        timers.now = Instant(std::max(timers.now.secondsSince1970, nextDue));
        auto entry = timers.entries.at(nextID);
        if (entry.every > 0)
            timers.entries[nextID].due += entry.every;
        else
            timers.entries.erase(nextID);
        entry.fire();
        settle(service);
    }
    timers.now = Instant(end);
    settle(service);
}

// A folder place that answers as another kind and fails every call while `failure` is set.
class FailingFolder final : public StorageProvider {
public:
    FailingFolder(const QString &root, StorageProviderKind kind) : m_folder(root, kind) {}
    // Told the path of each call ("" for listings).
    std::function<void(const QString &path)> failure;

    StorageProviderKind kind() const override { return m_folder.kind(); }
    ProviderAccount validate() override { return check({}), m_folder.validate(); }
    std::optional<RemoteFile> read(const QString &path) override { return check(path), m_folder.read(path); }
    RemoteRevision write(const QString &path, const QByteArray &data, const WriteCondition &condition) override
    {
        return check(path), m_folder.write(path, data, condition);
    }
    std::vector<RemoteEntry> list(const QString &prefix) override { return check(prefix), m_folder.list(prefix); }
    RemoteChanges changes(const std::optional<QString> &cursor) override { return check({}), m_folder.changes(cursor); }
    using StorageProvider::changes;

private:
    void check(const QString &path)
    {
        if (failure)
            failure(path);
    }
    FolderStorageProvider m_folder;
};

// A folder place that must be readied, as an encrypted library's is: it tells the news it is
// given after each run, refuses to be readied while `refusal` is set and refuses a run before
// anything is synced while `runRefusal` is.
class PreparedFolder final : public StorageProvider, public PreparedProvider {
public:
    PreparedFolder(const QString &root, StorageProviderKind kind) : m_folder(root, kind) {}
    std::optional<PlaceRefusal::Kind> refusal;
    std::optional<PlaceRefusal::Kind> runRefusal;
    PlaceNews nextNews;
    std::atomic<int> readied{0};
    std::atomic<int> writes{0};
    std::atomic<int> writesBeforeReadied{0};
    std::atomic<bool> offline{false};

    StorageProviderKind kind() const override { return m_folder.kind(); }
    ProviderAccount validate() override { return m_folder.validate(); }
    std::optional<RemoteFile> read(const QString &path) override { return m_folder.read(path); }
    RemoteRevision write(const QString &path, const QByteArray &data, const WriteCondition &condition) override
    {
        if (offline)
            throw StorageError::offline();
        ++writes;
        if (readied == 0)
            ++writesBeforeReadied;
        return m_folder.write(path, data, condition);
    }
    std::vector<RemoteEntry> list(const QString &prefix) override { return m_folder.list(prefix); }
    RemoteChanges changes(const std::optional<QString> &cursor) override { return m_folder.changes(cursor); }
    using StorageProvider::changes;

    void beforeSync(const QString &target) override
    {
        if (runRefusal)
            throw PlaceRefusal(*runRefusal);
        std::lock_guard guard(m_lock);
        m_news[target] = nextNews;
        m_news[target].converted = false;
    }
    void afterSync(const QString &target) override
    {
        std::lock_guard guard(m_lock);
        m_news[target].converted = nextNews.converted;
    }
    void prepareRepository() override
    {
        if (refusal)
            throw PlaceRefusal(*refusal);
        ++readied;
    }
    PlaceNews takeNews(const QString &target) override
    {
        std::lock_guard guard(m_lock);
        const PlaceNews news = m_news[target];
        m_news.erase(target);
        return news;
    }

private:
    FolderStorageProvider m_folder;
    std::mutex m_lock;
    std::map<QString, PlaceNews> m_news;
};

class RecordingSyncHost final : public SyncHost {
public:
    explicit RecordingSyncHost(NoteStore &store) : m_store(store) {}

    NoteStore &store() override { return m_store; }
    QFuture<void> flushAll() override
    {
        ++flushes;
        return flushWaits ? *flushWaits : QtFuture::makeReadyFuture();
    }
    bool holdsUnsavedEdits(const QString &noteID) const override { return unsaved.contains(noteID); }
    QFuture<void> syncBrought(const SyncReport &report) override
    {
        brought.push_back(report);
        return QtFuture::makeReadyFuture();
    }
    QFuture<void> conflictVersionTaken(const SyncConflict &conflict) override
    {
        taken.push_back(conflict.id);
        return QtFuture::makeReadyFuture();
    }
    void syncNotice(const QString &text) override { notices.push_back(text); }
    void syncAlert(const QString &text) override { alerts.push_back(text); }
    void syncFailed(std::exception_ptr, const QString &title) override { failures.push_back(title); }

    int flushes = 0;
    // While set, saving ends only when this does.
    std::optional<QFuture<void>> flushWaits;
    std::set<QString> unsaved;
    std::vector<SyncReport> brought;
    std::vector<QString> taken;
    std::vector<QString> notices;
    std::vector<QString> alerts;
    std::vector<QString> failures;

private:
    NoteStore &m_store;
};

// One library with its own store and data folder, syncing with a shared place through the
// provider override.
struct StorageLibrary {
    // `vfs`: the SQLite VFS the store is opened with (SQLite's default when empty).
    explicit StorageLibrary(const QString &placeRoot, StorageProviderKind kind = StorageProviderKind::dropbox,
                            const QString &vfs = QString())
    {
        store = NoteStore::open(dir.filePath(QStringLiteral("tovranotes.sqlite3")), [] { return Instant::now(); },
                                StoreOpenOptions{vfs, nullptr, {}});
        host = std::make_unique<RecordingSyncHost>(*store);
        place = std::make_shared<FailingFolder>(placeRoot, kind);
        const StorageConfigurationStore configurations(dir.path());
        ProviderConfiguration primary;
        primary.kind = kind;
        primary.credentialID = QStringLiteral("dropbox.test");
        configurations.save(StorageConfiguration::make(primary, std::nullopt, std::nullopt, Instant(1.7e9)));
        auto manual = std::make_unique<ManualSyncTimers>();
        timers = manual->shared();
        service = std::make_unique<SyncService>(configurations, std::move(manual));
        service->providerOverride = [place = place](const ProviderConfiguration &) { return place; };
    }
    // Starts the service over this library and lets its first sync end.
    void start()
    {
        service->start(host.get());
        settle(*service);
    }
    ~StorageLibrary()
    {
        service.reset();
        host.reset();
        store.reset();
    }

    QTemporaryDir dir;
    std::unique_ptr<NoteStore> store;
    std::unique_ptr<RecordingSyncHost> host;
    std::shared_ptr<FailingFolder> place;
    std::shared_ptr<ManualSyncTimers::Shared> timers;
    std::unique_ptr<SyncService> service;
};

} // namespace tovra::storagetest
