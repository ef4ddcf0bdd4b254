// The multi-device sync harness: each device a temporary folder with a real NoteStore, a
// "primary" engine and its own provider over one shared repository (a folder, an in-memory
// cloud record store under the root "lib", or a storage service model reached through
// ModelTransport or, over the wire, through the real transport), a skewed fake clock, and every store
// and provider call of a run made an interleave point of one Scheduler. The driving thread
// (the test's) owns the world; runs work only while the driver waits for them.
#pragma once

#include "SyncTestSupport/Scheduler.h"

#include "TovraStore/NoteStore.h"
#include "TovraSync/CloudRecordStore.h"
#include "TovraSync/SyncEngine.h"

#include <QtCore/QStringList>
#include <QtCore/QTemporaryDir>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <thread>
#include <vector>

namespace tovra {
class HTTPTransport;
class LoopbackHttpServer;
class ServiceModel;
} // namespace tovra

namespace tovra::synctest {

enum class Backend { folder, iCloud, dropbox, oneDrive, oneDriveLib, box };
const char *backendName(Backend backend);
std::optional<Backend> backendNamed(const QByteArray &name);

// The edits a schedule makes, each through the ordinary store API.
enum class Op {
    createNote,
    editText,
    style,
    retitle,
    move,
    tag,
    tagTree,
    trash,
    restore,
    deleteNote,
    notebook,
    attachment,
    task,
    taskTitle,
    reminder,
};

class SyncWorld {
public:
    // `overWire`: the service model of a cloud backend behind LoopbackHttpServer and the real
    // transport, whose connections are reset or cut now and then until converge().
    SyncWorld(Backend backend, int devices, std::uint64_t seed, bool overWire = false);
    ~SyncWorld();
    SyncWorld(const SyncWorld &) = delete;
    SyncWorld &operator=(const SyncWorld &) = delete;

    // From now on each device syncs through wrap(device from 0, its interleaved provider, its store)
    // (engines rebuilt, and again after a crash), and check() reads the repository through
    // `view`: for libraries whose repository isn't plain.
    using Wrap = std::function<std::shared_ptr<StorageProvider>(int, std::shared_ptr<StorageProvider>, NoteStore &)>;
    void wrapProviders(Wrap wrap, std::shared_ptr<StorageProvider> view);
    // The folder backend's repository folder.
    QString repositoryFolder() const { return m_dir.filePath(QStringLiteral("repository")); }
    // Every token an edit wrote.
    const std::set<QString> &tokens() const { return m_written; }

    int devices() const { return int(m_devices.size()); }
    NoteStore &store(int device);
    std::shared_ptr<StorageProvider> repository() const { return m_raw; }
    Scheduler &scheduler() { return m_scheduler; }
    std::mt19937_64 &random() { return m_random; }
    const QStringList &trace() const { return m_trace; }
    // A line of the trace; printed at once too while a seed is replayed (TOVRA_SYNC_SEED).
    void say(const QString &line);

    // Straight through with the scheduler off; the report, or the run's error rethrown.
    SyncReport syncNow(int device);

    // Interleaved runs. REQUIRES: the scheduler is on.
    void startRun(int device);
    bool running(int device) const;
    // Lets the parked run go on to its next call, the parked one failing as `fault` says.
    void step(int device, Fault fault = Fault::none);
    // Steps until the run ends; a crash there drops the engine and reopens the store.
    void finishRun(int device);
    void finishAll();
    // Drops the device's engine, reopens its store and builds a new engine.
    void crash(int device);

    // One edit on a device: writes a fresh token, notes removals. False when it had nothing
    // to act on.
    bool edit(int device, Op op);
    Op randomOp();

    // A seeded schedule of `ops` steps over every device: continue or switch runs, local
    // edits, new runs, faults (`faultPercent`) and crashes, at most `preemptions` switches away
    // from an unfinished run when not negative. Ends with every run finished.
    void randomSchedule(int ops, int faultPercent, int preemptions = -1);

    // Faults off: sync the devices in turn until a round moves nothing. A failure text, if any.
    std::optional<QString> converge(int maxRounds = 6);
    // The invariants; an empty list when they hold. `noConcurrentEdits`: no conflict may exist.
    QStringList check(bool noConcurrentEdits);
    // Conflicts counted by every run so far.
    std::int64_t conflictsSeen() const { return m_conflicts; }

private:
    struct Device;
    class InterleavedProvider;
    class InterleavedStore;

    void openDevice(Device &d);
    void buildEngine(Device &d);
    void endRun(Device &d);
    QString token();
    std::set<QString> tokensIn(const QString &text) const;
    QString everything(int device, bool currentOnly);
    template <typename T>
    T pick(const std::vector<T> &from)
    {
        return from[size_t(m_random() % from.size())];
    }
    std::vector<QString> column(int device, const char *sql);

    Backend m_backend;
    std::uint64_t m_seed;
    std::mt19937_64 m_random;
    QTemporaryDir m_dir;
    std::shared_ptr<LocalCloudRecordStore> m_records; // iCloud
    std::shared_ptr<ServiceModel> m_service;          // the cloud backends
    std::unique_ptr<LoopbackHttpServer> m_server;     // over the wire
    std::shared_ptr<std::atomic<bool>> m_wireFaults = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<StorageProvider> m_raw;           // the repository seen without faults
    Wrap m_wrap;
    Scheduler m_scheduler;
    std::shared_ptr<std::atomic<std::int64_t>> m_millis;
    std::vector<std::unique_ptr<Device>> m_devices;
    QStringList m_trace;
    bool m_live = qEnvironmentVariableIsSet("TOVRA_SYNC_SEED");
    int m_tokens = 0;
    std::set<QString> m_written;
    std::set<QString> m_removed;
    std::set<QString> m_deletedNotes;
    std::map<QString, QString> m_taskNotes; // task title token to its note
    std::int64_t m_conflicts = 0;
};

} // namespace tovra::synctest
