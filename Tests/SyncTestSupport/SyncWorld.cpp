/*
 * Runs several libraries against one repository in a single process, with sync runs held at their
 * store and provider calls so that a seeded generator can choose the order. The constructor builds
 * the repository, copies a ready library for each device and wires its engine through two wrappers
 * that report to one Scheduler. A run has its own thread, which startRun() starts, step() lets go
 * one call further and endRun() joins. Edits write unique tokens, which check() looks for after
 * converge() has brought the devices to rest. Devices count from 0 here but from 1 in the
 * scheduler, where 0 is the driver.
 */
#include "SyncTestSupport/SyncWorld.h"

#include "SyncTestSupport/FakeBox.h"
#include "SyncTestSupport/FakeDropbox.h"
#include "SyncTestSupport/FakeGraph.h"
#include "SyncTestSupport/ModelTransport.h"
#include "SyncTestSupport/TestTokens.h"

#include "TovraFoundation/ID.h"
#include "TovraPlatform/Continuation.h"
#include "TovraTasks/TaskCommands.h"
#include "TovraStore/StoreError.h"
#include "TovraSync/BoxStorageProvider.h"
#include "TovraSync/DropboxStorageProvider.h"
#include "TovraSync/FolderStorageProvider.h"
#include "TovraSync/ICloudStorageProvider.h"
#include "TovraSync/OneDriveStorageProvider.h"
#include "TovraTransport/CurlTransport.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QFile>
#include <QtCore/QRegularExpression>

#include <algorithm>
#include <cstdio>
#include <map>
#include <mutex>

namespace tovra::synctest {

// These names are also what backendNamed() accepts and what a failing seed prints in its replay
// command, so changing one changes the command line. The switch has no default, which lets the
// compiler warn about a new backend left out.
const char *backendName(Backend backend)
{
    switch (backend) {
    case Backend::folder: return "Folder";
    case Backend::iCloud: return "iCloud";
    case Backend::dropbox: return "Dropbox";
    case Backend::oneDrive: return "OneDrive";
    case Backend::oneDriveLib: return "OneDriveLib";
    case Backend::box: return "Box";
    }
    return "?";
}

// Matches exactly, case included: "Folder" is found, "folder" is not. A new backend has to be
// added to this list as well as to backendName().
std::optional<Backend> backendNamed(const QByteArray &name)
{
    for (const Backend b : {Backend::folder, Backend::iCloud, Backend::dropbox, Backend::oneDrive, Backend::oneDriveLib, Backend::box}) {
        if (name == backendName(b))
            return b;
    }
    return std::nullopt;
}

namespace {

const char *opName(Op op)
{
    switch (op) {
    case Op::createNote: return "create-note";
    case Op::editText: return "edit-text";
    case Op::style: return "style";
    case Op::retitle: return "retitle";
    case Op::move: return "move";
    case Op::tag: return "tag";
    case Op::tagTree: return "tag-tree";
    case Op::trash: return "trash";
    case Op::restore: return "restore";
    case Op::deleteNote: return "delete";
    case Op::notebook: return "notebook";
    case Op::attachment: return "attachment";
    case Op::task: return "task";
    case Op::taskTitle: return "task-title";
    case Op::reminder: return "reminder";
    }
    return "?";
}

// One migrated library per device slot per process: opening a fresh library migrates it,
// which is the slow part. Each slot has its own default notebook, as separate libraries do.
// Made before a world installs its generator, with identifiers of their own: made from the
// world's, the notebooks would take the very identifiers a later world of the same seed hands
// out in this process, which then collide.
QString templateLibrary(int slot)
{
    // The map and its directories live as long as the process, so later worlds only copy the
    // files. The lock is held while a library is made, so two callers cannot make the same slot
    // twice.
    static std::mutex mutex;
    static std::map<int, std::unique_ptr<QTemporaryDir>> made;
    std::lock_guard lock(mutex);
    auto &dir = made[slot];
    if (!dir) {
        dir = std::make_unique<QTemporaryDir>();
        auto ids = std::make_shared<std::pair<std::mt19937_64, std::uint64_t>>(std::mt19937_64(0x7e3b1a7e + slot), 0);
        // The slot goes in the second group and a counter in the third, so slot 1 begins with
        // 01a28348-0001-7001. The identifiers of a world begin with 01a28349, so the two sets
        // cannot meet.
        ID::setGeneratorForTesting([ids, slot] {
            return QString::asprintf("01a28348-%04x-7%03x-8000-%012llx", unsigned(slot) & 0xffff,
                                     unsigned(++ids->second) & 0xfff,
                                     static_cast<unsigned long long>(ids->first() & 0xffffffffffffULL));
        });
        // The returned store is dropped at the end of this statement, which closes the library
        // before anyone copies its file. The clock stands still, so the templates do not depend on
        // when they are made.
        NoteStore::open(dir->filePath(QStringLiteral("tovranotes.sqlite3")), [] { return Instant(1.7e9); });
        ID::setGeneratorForTesting(nullptr);
    }
    return dir->filePath(QStringLiteral("tovranotes.sqlite3"));
}

DocNode paragraph(const QString &text)
{
    return DocNode(QStringLiteral("paragraph"), std::nullopt,
                   std::vector<DocNode>{DocNode(QStringLiteral("text"), std::nullopt, std::nullopt, std::nullopt, text)});
}

} // namespace

// One simulated machine. The engine's store wrapper refers to `store`, so the engine has to go
// first; the declaration order gives that on destruction, and every reset in this code keeps to
// it. `report` and `error` are written by the runner thread and read by the driver only after the
// join.
struct SyncWorld::Device {
    int index = 0;
    QString name;
    QString path;
    // Milliseconds added to the clock that all devices share, so that their timestamps disagree as
    // those of real machines do.
    std::int64_t skew = 0;
    std::unique_ptr<NoteStore> store;
    std::shared_ptr<StorageProvider> provider;
    std::unique_ptr<SyncEngine> engine;
    std::thread runner;
    // True from startRun() until endRun() has joined the runner, so also while the run is parked.
    bool active = false;
    std::optional<SyncReport> report;
    std::exception_ptr error;
};

// Every call an interleave point; faults as the driver chose them.
class SyncWorld::InterleavedProvider : public StorageProvider {
    // Parks first, then applies the fault. The faults in the switch throw before the call is made,
    // while offlineAfter makes the call and then throws, so the engine sees a failure although the
    // repository may have changed. `out` hands the fault to a caller that has its own way to apply
    // it.
    template <typename F>
    auto around(const char *call, F &&f, Fault *out = nullptr)
    {
        const Fault fault = m_scheduler.point(m_device, false, call);
        if (out)
            *out = fault;
        switch (fault) {
        case Fault::offlineBefore: throw StorageError::offline();
        case Fault::rateLimited: throw StorageError::rateLimited(1);
        case Fault::quota: throw StorageError::quotaExceeded();
        case Fault::expiredToken: throw StorageError::authenticationRequired();
        default: break;
        }
        // The result is held in a variable so that a fault can still follow the call, which means
        // that `f` has to return a value.
        auto result = f();
        if (fault == Fault::offlineAfter)
            throw StorageError::offline();
        return result;
    }


public:
    InterleavedProvider(std::shared_ptr<StorageProvider> inner, Scheduler &scheduler, int device)
        : m_inner(std::move(inner)), m_scheduler(scheduler), m_device(device)
    {
    }
    StorageProviderKind kind() const override { return m_inner->kind(); }
    ProviderAccount validate() override
    {
        return around("validate", [&] { return m_inner->validate(); });
    }
    std::optional<RemoteFile> read(const QString &path) override
    {
        Fault fault = Fault::none;
        auto file = around("read", [&] { return m_inner->read(path); }, &fault);
        // Only a read that found a file can be damaged; on the other provider calls corruptItem
        // has no effect. The literal is split because "da" are hex digits and would otherwise be
        // taken into the \x escape.
        if (fault == Fault::corruptItem && file)
            file->data.append("\x01" "damaged");
        return file;
    }
    RemoteRevision write(const QString &path, const QByteArray &data, const WriteCondition &condition) override
    {
        return around("write", [&] { return m_inner->write(path, data, condition); });
    }
    std::vector<RemoteEntry> list(const QString &prefix) override
    {
        return around("list", [&] { return m_inner->list(prefix); });
    }
    RemoteChanges changes(const std::optional<QString> &cursor) override
    {
        return around("changes", [&] { return m_inner->changes(cursor); });
    }
    using StorageProvider::changes;

private:
    std::shared_ptr<StorageProvider> m_inner;
    Scheduler &m_scheduler;
    int m_device;
};

// The store side of the interleaving. The overrides that are points name themselves to at() before
// they forward, so a fault thrown there leaves the library untouched by that call. The name is
// what the trace shows for a parked run, which is why overloads have different ones.
class SyncWorld::InterleavedStore : public SyncStore {
public:
    InterleavedStore(NoteStore &store, Scheduler &scheduler, int device)
        : m_inner(store), m_scheduler(scheduler), m_device(device)
    {
    }
    SyncItem syncItem(SyncKind kind, const QString &id) override
    {
        at("syncItem");
        return m_inner.syncItem(kind, id);
    }
    std::optional<SyncRecord> syncRecord(const QString &target, SyncKind kind, const QString &id) override
    {
        at("syncRecord");
        return m_inner.syncRecord(target, kind, id);
    }
    std::map<QString, SyncRecord> syncRecords(const QString &target) override
    {
        at("syncRecords");
        return m_inner.syncRecords(target);
    }
    void saveSyncRecord(const QString &target, SyncKind kind, const QString &id, const SyncRecord &record,
                        const std::optional<SyncItem> &agreed) override
    {
        at("saveSyncRecord");
        m_inner.saveSyncRecord(target, kind, id, record, agreed);
        // Printed after the inner call has returned, so the line means that the record was saved.
        // Only the first eight characters of the hash are shown.
        if (qEnvironmentVariableIsSet("TOVRA_SYNC_SEED"))
            std::fprintf(stderr, "  %d saved %s/%s %s %s\n", m_device, qUtf8Printable(SyncKinds::rawValue(kind)),
                         qUtf8Printable(id), qUtf8Printable(record.hash.left(8)),
                         qUtf8Printable(record.remoteRevision.value_or(QStringLiteral("-"))));
    }
    void recordPendingUploads(const QString &target, const std::vector<PendingUpload> &uploads) override
    {
        at("recordPendingUploads");
        m_inner.recordPendingUploads(target, uploads);
        if (qEnvironmentVariableIsSet("TOVRA_SYNC_SEED"))
            for (const auto &[key, hash, payload] : uploads)
                std::fprintf(stderr, "  %d pending %s/%s %s\n", m_device, qUtf8Printable(SyncKinds::rawValue(key.first)),
                             qUtf8Printable(key.second), qUtf8Printable(hash.left(8)));
    }
    std::map<QString, QString> pendingUploads(const QString &target) override
    {
        at("pendingUploads");
        return m_inner.pendingUploads(target);
    }
    std::optional<JSONValue> pendingUploadPayload(const QString &target, SyncKind kind, const QString &id,
                                                  const QString &hash) override
    {
        at("pendingUploadPayload");
        return m_inner.pendingUploadPayload(target, kind, id, hash);
    }
    std::optional<JSONValue> syncBase(const QString &target, SyncKind kind, const QString &id) override
    {
        at("syncBase");
        return m_inner.syncBase(target, kind, id);
    }
    bool applySyncItem(const SyncItem &item) override
    {
        at("applySyncItem");
        return m_inner.applySyncItem(item);
    }
    std::optional<bool> applySyncItem(const SyncItem &item, const QString &ifUnchangedFrom) override
    {
        at("applySyncItemIfUnchanged");
        return m_inner.applySyncItem(item, ifUnchangedFrom);
    }
    AppliedSyncItem applySyncItem(const SyncItem &item, const QString &ifUnchangedFrom, const QString &target,
                                  const QString &remoteRevision) override
    {
        at("applySyncItemRecorded");
        // The result is kept so that the trace can tell an item that was applied and recorded from
        // one that was not, shown as "unrecorded".
        AppliedSyncItem result = m_inner.applySyncItem(item, ifUnchangedFrom, target, remoteRevision);
        if (qEnvironmentVariableIsSet("TOVRA_SYNC_SEED"))
            std::fprintf(stderr, "  %d applied %s/%s %s %s\n", m_device, qUtf8Printable(SyncKinds::rawValue(item.kind)),
                         qUtf8Printable(item.id), result.recorded ? qUtf8Printable(item.hash().left(8)) : "unrecorded",
                         qUtf8Printable(remoteRevision));
        return result;
    }
    std::vector<AppliedSyncItem> applySyncItems(const std::vector<SyncItemToApply> &items,
                                                const QString &target) override
    {
        // The whole batch is one point, so no other run and no edit by the driver can come between
        // two of its items.
        at("applySyncItems");
        std::vector<AppliedSyncItem> results = m_inner.applySyncItems(items, target);
        // Pairs results[i] with items[i], so it relies on one result for each item, in the order
        // given.
        if (qEnvironmentVariableIsSet("TOVRA_SYNC_SEED"))
            for (size_t i = 0; i < items.size(); ++i)
                std::fprintf(stderr, "  %d applied %s/%s %s %s (batch)\n", m_device,
                             qUtf8Printable(SyncKinds::rawValue(items[i].item.kind)), qUtf8Printable(items[i].item.id),
                             results[i].recorded ? qUtf8Printable(items[i].item.hash().left(8)) : "unrecorded",
                             qUtf8Printable(items[i].remoteRevision));
        return results;
    }
    std::optional<bool> applyMergedNote(const SyncItem &merged, const QString &ifUnchangedFrom, const SyncItem &theirs,
                                        int overlaps, const std::optional<QString> &device, const QString &target,
                                        const QString &remoteRevision) override
    {
        at("applyMergedNote");
        return m_inner.applyMergedNote(merged, ifUnchangedFrom, theirs, overlaps, device, target, remoteRevision);
    }
    void recordSyncConflict(const SyncItem &item, const std::optional<QString> &device) override
    {
        at("recordSyncConflict");
        m_inner.recordSyncConflict(item, device);
    }
    void markSyncChanged(SyncKind kind, const QString &id) override
    {
        at("markSyncChanged");
        if (qEnvironmentVariableIsSet("TOVRA_SYNC_SEED"))
            std::fprintf(stderr, "  %d marked %s/%s\n", m_device, qUtf8Printable(SyncKinds::rawValue(kind)), qUtf8Printable(id));
        m_inner.markSyncChanged(kind, id);
    }
    SyncChanges syncChanges(std::int64_t after, std::int64_t limit) override
    {
        at("syncChanges");
        return m_inner.syncChanges(after, limit);
    }
    std::int64_t latestSyncChange() override
    {
        at("latestSyncChange");
        return m_inner.latestSyncChange();
    }
    std::optional<std::map<SyncKey, std::int64_t>> syncChangePlaces(std::int64_t after) override
    {
        at("syncChangePlaces");
        return m_inner.syncChangePlaces(after);
    }
    std::vector<SyncKey> allSyncKeys() override
    {
        at("allSyncKeys");
        return m_inner.allSyncKeys();
    }
    void clearSyncTarget(const QString &target) override
    {
        at("clearSyncTarget");
        m_inner.clearSyncTarget(target);
    }
    std::optional<QString> syncMeta(const QString &key) override
    {
        at("syncMeta");
        return m_inner.syncMeta(key);
    }
    void setSyncMeta(const QString &key, const std::optional<QString> &value) override
    {
        at("setSyncMeta");
        m_inner.setSyncMeta(key, value);
    }
    bool hasBlob(const QString &sha256) override
    {
        at("hasBlob");
        return m_inner.hasBlob(sha256);
    }
    void storeBlob(const QByteArray &data, const QString &sha256) override
    {
        at("storeBlob");
        m_inner.storeBlob(data, sha256);
    }
    std::optional<QByteArray> blobData(const QString &sha256) override
    {
        at("blobData");
        return m_inner.blobData(sha256);
    }
    bool isResourceInUse(const QString &id) override
    {
        at("isResourceInUse");
        return m_inner.isResourceInUse(id);
    }
    void adoptSyncedDefaultNotebook(const QString &target) override
    {
        at("adoptSyncedDefaultNotebook");
        m_inner.adoptSyncedDefaultNotebook(target);
    }
    // Not points of the schedule, so that seeded schedules stay as they were.
    bool leaveOutNoteListIndexes() override { return m_inner.leaveOutNoteListIndexes(); }
    void makeNoteListIndexes() override { m_inner.makeNoteListIndexes(); }

private:
    // The numbers are SQLite's own result codes, SQLITE_BUSY and SQLITE_FULL. Network faults fall
    // to the default and change nothing here, so whoever drives the run has to choose a fault that
    // fits the kind of call.
    void at(const char *call)
    {
        switch (m_scheduler.point(m_device, true, call)) {
        case Fault::sqliteBusy: throw StoreError::sqlite(5, QStringLiteral("database is locked"));
        case Fault::sqliteFull: throw StoreError::sqlite(13, QStringLiteral("database or disk is full"));
        default: break;
        }
    }

    NoteStoreSyncStore m_inner;
    Scheduler &m_scheduler;
    int m_device;
};

SyncWorld::SyncWorld(Backend backend, int devices, std::uint64_t seed, bool overWire)
    : m_backend(backend), m_seed(seed), m_random(seed),
      m_millis(std::make_shared<std::atomic<std::int64_t>>(1'750'000'000'000))
{
    // Making a template installs a generator of its own and then clears it, so all slots must be
    // ready before the world installs its generator below.
    for (int i = 0; i < devices; ++i)
        templateLibrary(i);
    // Identifiers from the seed too, so that a seed replays.
    auto ids = std::make_shared<std::pair<std::mt19937_64, std::uint64_t>>(std::mt19937_64(seed ^ 0x5eed), 0);
    // The counter fills the third and then the second group, so identifiers sort in the order they
    // were made: number 4097, 0x1001, gives 0001-7001. The top 14 bits of the random tail, or'ed
    // with 0x8000, keep the fourth group between 8000 and bfff, and its low 48 bits fill the last
    // group.
    ID::setGeneratorForTesting([ids] {
        const std::uint64_t n = ++ids->second;
        const std::uint64_t tail = ids->first();
        return QString::asprintf("01a28349-%04x-7%03x-%04x-%012llx", unsigned(n >> 12) & 0xffff, unsigned(n & 0xfff),
                                 unsigned(0x8000 | (tail >> 50)), static_cast<unsigned long long>(tail & 0xffffffffffffULL));
    });
    const QString repository = m_dir.filePath(QStringLiteral("repository"));
    // How each device reaches the repository, given the transport of a cloud place.
    std::function<std::shared_ptr<StorageProvider>(std::shared_ptr<HTTPTransport>)> place;
    // The folder and iCloud places have no HTTP service, so for them `overWire` makes no server
    // and m_service stays empty.
    const bool cloud = backend != Backend::folder && backend != Backend::iCloud;
    if (cloud && overWire) {
        // A pointer to a pointer, because each side needs the other: the server's handler needs
        // the service, and FakeBox and FakeGraph need addresses that exist only once the server
        // does. The handler looks inside when a request arrives, after the switch below has filled
        // it.
        auto service = std::make_shared<std::shared_ptr<ServiceModel>>();
        auto faults = m_wireFaults;
        auto count = std::make_shared<std::atomic<int>>(0);
        m_server = std::make_unique<LoopbackHttpServer>([service, faults, count](const LoopbackHttpServer::Request &r) {
            LoopbackHttpServer::Reply reply = (*service)->handle(r);
            const int n = ++*count;
            // Every 17th reply is spoiled while wire faults are on: 17 is cut short, 34 is reset,
            // 51 is cut again. The service has already handled the request by then, so the client
            // loses the answer to something that did happen.
            if (faults->load() && n % 17 == 0)
                reply.fault = n % 34 == 0 ? LoopbackHttpServer::Fault::reset : LoopbackHttpServer::Fault::cutBody;
            return reply;
        });
        const auto base = [this](const char *path, bool other) { return m_server->url(path, other); };
        switch (backend) {
        case Backend::dropbox: *service = std::make_shared<FakeDropbox>(); break;
        case Backend::box: *service = std::make_shared<FakeBox>(base("/2.0/", false), base("/api/2.0/", true)); break;
        default: *service = std::make_shared<FakeGraph>(base("/v1.0/", false), base("/", true)); break;
        }
        m_service = *service;
    } else if (cloud) {
        switch (backend) {
        case Backend::dropbox: m_service = std::make_shared<FakeDropbox>(); break;
        case Backend::box:
            // No server is made in this case, so the addresses are fixed. They have to agree with
            // what `url` below builds for the same paths, where port 1 is the main host and port 2
            // the other.
            m_service = std::make_shared<FakeBox>(QUrl(QStringLiteral("http://127.0.0.1:1/2.0/")),
                                                  QUrl(QStringLiteral("http://127.0.0.1:2/api/2.0/")));
            break;
        default:
            m_service = std::make_shared<FakeGraph>(QUrl(QStringLiteral("http://127.0.0.1:1/v1.0/")),
                                                    QUrl(QStringLiteral("http://127.0.0.1:2/")));
            break;
        }
    }
    const auto url = [this](const char *path, bool other) {
        return m_server ? m_server->url(path, other)
                        : QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(other ? 2 : 1).arg(QString::fromLatin1(path)));
    };
    switch (backend) {
    case Backend::folder:
        // The transport is ignored, as it is for iCloud, so `place` may be called with a null one.
        // Each call makes a new provider over the same directory.
        place = [repository](auto) { return std::make_shared<FolderStorageProvider>(repository); };
        break;
    case Backend::iCloud:
        // One record store for all devices and for m_raw; it is the repository that they share.
        m_records = std::make_shared<LocalCloudRecordStore>();
        place = [this](auto) { return std::make_shared<ICloudStorageProvider>(m_records, QStringLiteral("lib")); };
        break;
    case Backend::dropbox: {
        // Both of the Dropbox hosts point to the same base, so one model answers for them.
        const DropboxEndpoints hosts{url("/2/", false), url("/2/", false)};
        place = [hosts](std::shared_ptr<HTTPTransport> t) {
            return std::make_shared<DropboxStorageProvider>(std::make_shared<TestTokens>(QStringLiteral("dropbox-token")), t,
                                                            QStringLiteral("Apps/TovraNotes"), hosts);
        };
        break;
    }
    case Backend::oneDrive:
    case Backend::oneDriveLib: {
        // The two OneDrive places differ only in their root: a folder named "lib", which has to
        // exist in the model before a provider uses it, or an empty root. The cast holds because
        // the switches above make a FakeGraph for every cloud backend that is neither Dropbox nor
        // Box.
        const QString root = backend == Backend::oneDriveLib ? QStringLiteral("lib") : QString();
        if (!root.isEmpty())
            static_cast<FakeGraph &>(*m_service).addFolder(root);
        const GraphEndpoints hosts{url("/v1.0/", false)};
        place = [hosts, root](std::shared_ptr<HTTPTransport> t) {
            return std::make_shared<OneDriveStorageProvider>(std::make_shared<TestTokens>(QStringLiteral("graph-token")), t,
                                                             root, hosts);
        };
        break;
    }
    case Backend::box: {
        // Small parts, so that attachments go through upload sessions too.
        static_cast<FakeBox &>(*m_service).partSize = 16 * 1024;
        const BoxEndpoints hosts{url("/2.0/", false), url("/api/2.0/", true)};
        place = [hosts](std::shared_ptr<HTTPTransport> t) {
            return std::make_shared<BoxStorageProvider>(std::make_shared<TestTokens>(QStringLiteral("box-token")), t,
                                                        QStringLiteral("TovraNotes"), 64 * 1024, hosts);
        };
        break;
    }
    }
    // The repository as it stands, seen past any wire fault.
    std::shared_ptr<HTTPTransport> direct;
    // The lambda holds its own reference to the service, so the transport does not depend on how
    // long this world keeps its own.
    if (m_service) {
        auto service = m_service;
        direct = std::make_shared<ModelTransport>([service](const LoopbackHttpServer::Request &r) { return service->handle(r); });
    }
    std::shared_ptr<HTTPTransport> wire = m_server ? std::shared_ptr<HTTPTransport>(std::make_shared<CurlTransport>()) : direct;
    // Built on the direct transport even when the devices go through the server, so check() reads
    // the repository without cut replies and without interleave points. For folder and iCloud the
    // transport is null and not used.
    m_raw = place(direct);
    // Device A keeps the shared time, B runs 7 seconds ahead and C 5 seconds behind; a fourth
    // device would start again at 0.
    static const std::int64_t skews[] = {0, 7000, -5000};
    for (int i = 0; i < devices; ++i) {
        auto d = std::make_unique<Device>();
        d->index = i + 1;
        d->name = QStringLiteral("Device %1").arg(QChar(u'A' + i));
        d->path = m_dir.filePath(QStringLiteral("device%1/tovranotes.sqlite3").arg(i));
        d->skew = skews[i % 3];
        // QFile::copy does not create directories, so the device's own has to exist first.
        QDir().mkpath(QFileInfo(d->path).absolutePath());
        QFile::copy(templateLibrary(i), d->path);
        // Set before openDevice(), because buildEngine() wraps this provider.
        d->provider = place(wire);
        openDevice(*d);
        m_devices.push_back(std::move(d));
    }
    // Switched on last, so that no reply is spoiled while the devices are being set up. It has no
    // effect without a server, whose handler is what reads it.
    m_wireFaults->store(overWire);
}

void SyncWorld::say(const QString &line)
{
    m_trace << line;
    if (m_live)
        std::fprintf(stderr, "%s\n", qUtf8Printable(line));
}

// The reference holds only until the device is reopened: endRun() after a simulated crash and
// crash() both replace the store, so fetch it again after stepping a run.
NoteStore &SyncWorld::store(int device)
{
    return *m_devices[size_t(device)]->store;
}

SyncWorld::~SyncWorld()
{
    // Runs must end first: destroying a thread that is still joinable terminates the process, and
    // a parked run still uses the engine, the store and the scheduler.
    finishAll();
    for (auto &d : m_devices) {
        d->engine.reset();
        d->store.reset();
    }
    m_devices.clear();
    m_server.reset();
    // The generator is global to the process, so it is cleared once no device is left that could
    // ask it for an identifier.
    ID::setGeneratorForTesting(nullptr);
}

void SyncWorld::openDevice(Device &d)
{
    auto millis = m_millis;
    const std::int64_t skew = d.skew;
    // Each reading moves the shared clock on by one millisecond, so time depends on the order of
    // calls and not on the real clock. With the counter at 1750000000000, device B reads
    // 1750000007000 and the next reader starts from 1750000000001.
    d.store = NoteStore::open(d.path, [millis, skew] { return Instant::fromMillis(millis->fetch_add(1) + skew); });
    buildEngine(d);
}

// Puts a caller's provider around each device's own and makes `view` what check() reads as the
// repository. The engines are rebuilt at once while the stores stay open, so no run may be active:
// its thread would be left with an engine that is gone.
void SyncWorld::wrapProviders(Wrap wrap, std::shared_ptr<StorageProvider> view)
{
    m_wrap = std::move(wrap);
    m_raw = std::move(view);
    for (const auto &d : m_devices)
        buildEngine(*d);
}

void SyncWorld::buildEngine(Device &d)
{
    auto millis = m_millis;
    const std::int64_t skew = d.skew;
    std::shared_ptr<StorageProvider> provider = std::make_shared<InterleavedProvider>(d.provider, m_scheduler, d.index);
    // The wrapper goes outside the interleaved provider, so what it passes on still reaches an
    // interleave point. It is given the device counted from 0, hence the minus one.
    if (m_wrap)
        provider = m_wrap(d.index - 1, provider, *d.store);
    d.engine = std::make_unique<SyncEngine>(
        std::make_shared<InterleavedStore>(*d.store, m_scheduler, d.index), provider, QStringLiteral("primary"),
        SyncEngine::Mode::bidirectional, d.name, ItemEnvelope::currentDocumentSchema, SyncEngine::Progress(),
        [millis, skew] { return Instant::fromMillis(millis->fetch_add(1) + skew); });
}

SyncReport SyncWorld::syncNow(int device)
{
    Device &d = *m_devices[size_t(device)];
    const bool was = m_scheduler.enabled();
    // This sync runs on the driver's own thread. With the scheduler on, it would park at its first
    // call and nobody would be left to resume it.
    m_scheduler.setEnabled(false);
    // Puts the old setting back even when the sync throws, which converge() relies on catching. In
    // that case no conflicts are added to the count.
    struct Restore {
        Scheduler &s;
        bool was;
        ~Restore() { s.setEnabled(was); }
    } restore{m_scheduler, was};
    const SyncReport report = d.engine->syncSynchronously();
    m_conflicts += report.conflicts;
    return report;
}

// Starts a sync on a thread of its own and returns once it is parked at its first call or has
// ended. It does nothing when the device already has a run, so there is one runner for each
// device.
void SyncWorld::startRun(int device)
{
    Device &d = *m_devices[size_t(device)];
    if (d.active)
        return;
    d.active = true;
    d.report.reset();
    d.error = nullptr;
    // Comes before the thread is created, so that the wait below is for this run and does not take
    // the finished state of an earlier one for it.
    m_scheduler.begin(d.index);
    SyncEngine *engine = d.engine.get();
    Device *dp = &d;
    // An exception that left the thread function would terminate the process, so whatever is
    // thrown is kept for endRun() to sort out.
    d.runner = std::thread([this, engine, dp] {
        try {
            dp->report = engine->syncSynchronously();
        } catch (...) {
            dp->error = std::current_exception();
        }
        // Last on this thread, so `report` or `error` is already set when the driver goes on.
        m_scheduler.finish(dp->index);
    });
    m_scheduler.awaitParkedOrFinished(d.index);
    // With the scheduler off, points do not park: the run goes straight through and is joined
    // here, and the device is free again when startRun() returns.
    if (!m_scheduler.isParked(d.index))
        endRun(d);
}

bool SyncWorld::running(int device) const
{
    return m_devices[size_t(device)]->active;
}

void SyncWorld::endRun(Device &d)
{
    // Joining first makes the runner's writes to `report` and `error` visible here and lets
    // `runner` be assigned again by the next run.
    d.runner.join();
    d.active = false;
    if (d.report)
        m_conflicts += d.report->conflicts;
    if (d.error) {
        // Rethrown only to tell the kinds apart. A simulated crash reopens the device, while any
        // other failure is traced and the same engine and store are kept for the next run, as
        // after an ordinary sync error.
        try {
            std::rethrow_exception(d.error);
        } catch (const Crashed &) {
            say(QStringLiteral("  %1 crashed").arg(d.name));
            // The engine goes before the store that its wrapper refers to. openDevice() then opens
            // the same file, so what was committed before the crash is still there and what was
            // only in memory is gone.
            d.engine.reset();
            d.store.reset();
            openDevice(d);
        } catch (...) {
            say(QStringLiteral("  %1 run failed: %2").arg(d.name, SyncEngine::logDescription(d.error)));
        }
    }
}

// Lets a parked run make the call it is waiting at, with `fault` applied to it, and go on to its
// next point. A device without a run is left alone, so callers need not check first.
void SyncWorld::step(int device, Fault fault)
{
    Device &d = *m_devices[size_t(device)];
    if (!d.active)
        return;
    if (fault != Fault::none)
        say(QStringLiteral("  %1 %2 at %3").arg(d.name, QString::fromLatin1(faultName(fault)),
                                                      m_scheduler.parkedCall(d.index)));
    // The trace line above has to be written before this, since resuming moves the run on and
    // parkedCall() would then name another call.
    m_scheduler.resume(d.index, fault);
    if (!m_scheduler.isParked(d.index))
        endRun(d);
}

void SyncWorld::finishRun(int device)
{
    while (running(device))
        step(device);
}

void SyncWorld::finishAll()
{
    for (int i = 0; i < devices(); ++i)
        finishRun(i);
}

// Here a run that is under way first finishes without faults, and only then is the device reopened
// from its file. To stop a run in the middle, pass Fault::crash to step().
void SyncWorld::crash(int device)
{
    Device &d = *m_devices[size_t(device)];
    finishRun(device);
    say(QStringLiteral("  %1 reopened").arg(d.name));
    d.engine.reset();
    d.store.reset();
    openDevice(d);
}

QString SyncWorld::token()
{
    // With seed 7 the third token is t7-3. It counts as written from the moment it is handed out,
    // so the caller has to store it: check() will look for it.
    const QString t = QStringLiteral("t%1-%2").arg(m_seed).arg(++m_tokens);
    m_written.insert(t);
    return t;
}

std::set<QString> SyncWorld::tokensIn(const QString &text) const
{
    std::set<QString> out;
    // The whole number is taken, so t7-12 is not also read as t7-1. Having the seed in the pattern
    // keeps out text that another world wrote.
    const QRegularExpression form(QStringLiteral("t%1-\\d+(?!\\d)").arg(m_seed));
    auto it = form.globalMatch(text);
    while (it.hasNext())
        out.insert(it.next().captured(0));
    return out;
}

std::vector<QString> SyncWorld::column(int device, const char *sql)
{
    NoteStore &s = store(device);
    // The query runs on the reader's own queue, which owns the database connection. Only the first
    // column is returned, and a null becomes an empty string.
    return s.reader().queue().sync(
        [&] { return s.reader().db().query(sql, {}, [](const Row &r) { return r.isNull(0) ? QString() : r.text(0); }); });
}

Op SyncWorld::randomOp()
{
    // The repeats are weights: of 18 entries, three edit text, two create a note and each other
    // operation has one. Adding or reordering entries changes what every earlier seed does.
    static const Op ops[] = {Op::createNote, Op::createNote, Op::editText, Op::editText, Op::editText,
                             Op::retitle,    Op::move,       Op::tag,      Op::tagTree,  Op::trash,
                             Op::restore,    Op::deleteNote, Op::notebook, Op::attachment, Op::task,
                             Op::taskTitle,  Op::style,      Op::reminder};
    return ops[m_random() % std::size(ops)];
}

// Makes one edit through the same services the engine's store sits on. Returns false when there is
// nothing to act on, such as no live note, or when the store refused the edit; randomSchedule()
// counts only the edits that return true.
bool SyncWorld::edit(int device, Op op)
{
    NoteStore &s = store(device);
    // The order is fixed in each of these queries because pick() chooses by random number: rows in
    // another order would make the same seed edit other things.
    const std::vector<QString> live = column(device, "SELECT id FROM notes WHERE deleted_at IS NULL ORDER BY seq");
    const std::vector<QString> trashed = column(device, "SELECT id FROM notes WHERE deleted_at IS NOT NULL ORDER BY seq");
    const std::vector<QString> notebooks = column(device, "SELECT id FROM notebooks ORDER BY rowid");
    const std::vector<QString> tags = column(device, "SELECT id FROM tags ORDER BY rowid");
    const QString who = m_devices[size_t(device)]->name;
    auto log = [&](const QString &what) { say(QStringLiteral("%1 %2 %3").arg(who, QString::fromLatin1(opName(op)), what)); };
    try {
        switch (op) {
        case Op::createNote: {
            const QString t = token();
            s.notes().createNote(pick(notebooks), t, DocNode::emptyDocument())
                .waitForFinished();
            log(t);
            return true;
        }
        case Op::editText: {
            if (live.empty())
                return false;
            const QString id = pick(live);
            // The whole document is read, extended and saved back, so a sync that changed the note
            // on another device meanwhile has two full versions to bring together.
            DocNode doc = resultOf(s.notes().note(id)).second;
            const QString t = token();
            if (!doc.content)
                doc.content.emplace();
            doc.content->push_back(paragraph(t));
            s.notes().saveDocument(id, doc).waitForFinished();
            log(t);
            return true;
        }
        case Op::style: {
            // Bold on or off over one paragraph's text: no token, only marks to merge.
            if (live.empty())
                return false;
            const QString id = pick(live);
            DocNode doc = resultOf(s.notes().note(id)).second;
            // Positions of the top-level paragraphs that have content; paragraphs nested in other
            // blocks are not styled.
            std::vector<size_t> styled;
            for (size_t i = 0; doc.content && i < doc.content->size(); ++i)
                if ((*doc.content)[i].type == QStringLiteral("paragraph") && (*doc.content)[i].content)
                    styled.push_back(i);
            if (styled.empty())
                return false;
            const size_t at = pick(styled);
            const MarkNode bold(QStringLiteral("bold"));
            for (DocNode &text : *(*doc.content)[at].content) {
                if (text.type != QStringLiteral("text"))
                    continue;
                // Decided for each text node by itself: bold is taken off where it is found and
                // put on elsewhere. Putting it on replaces any other marks that the node had.
                if (text.marks && std::find(text.marks->begin(), text.marks->end(), bold) != text.marks->end())
                    text = text.removingMarks({bold.type});
                else
                    text.marks = std::vector<MarkNode>{bold};
            }
            s.notes().saveDocument(id, doc).waitForFinished();
            log(QStringLiteral("paragraph %1").arg(at));
            return true;
        }
        case Op::retitle: {
            if (live.empty())
                return false;
            const QString id = pick(live);
            const QString old = resultOf(s.notes().note(id)).first.title;
            const QString t = token();
            s.notes().updateTitle(id, t).waitForFinished();
            // The old title's tokens disappear on purpose, so check() must not report them as
            // lost. They are read from the title before the update and recorded after it has
            // finished.
            for (const QString &gone : tokensIn(old))
                m_removed.insert(gone);
            log(t);
            return true;
        }
        case Op::move: {
            if (live.empty())
                return false;
            s.notes().moveNote(pick(live), pick(notebooks)).waitForFinished();
            log(QString());
            return true;
        }
        case Op::tag: {
            if (live.empty())
                return false;
            const QString t = token();
            std::optional<QString> parent;
            // About half of the new tags go under an existing one. When there are no tags, no
            // random number is drawn.
            if (!tags.empty() && m_random() % 2)
                parent = pick(tags);
            const Tag tag = resultOf(s.organization().createTag(t, parent));
            s.organization().addTag(tag.id, {pick(live)}).waitForFinished();
            log(t);
            return true;
        }
        case Op::tagTree: {
            if (tags.size() < 2)
                return false;
            const QString id = pick(tags);
            std::optional<QString> parent = pick(tags);
            // A tag cannot be its own parent, so drawing the same tag twice becomes a move to the
            // top level.
            if (*parent == id)
                parent.reset();
            s.organization().moveTag(id, parent).waitForFinished();
            log(QString());
            return true;
        }
        case Op::trash:
            if (live.empty())
                return false;
            s.notes().trashNote(pick(live)).waitForFinished();
            log(QString());
            return true;
        case Op::restore:
            if (trashed.empty())
                return false;
            s.notes().restoreNote(pick(trashed)).waitForFinished();
            log(QString());
            return true;
        case Op::deleteNote: {
            if (trashed.empty())
                return false;
            const QString id = pick(trashed);
            // Read before the deletion, while the payload still exists: every token in it, title
            // and text alike, is about to go on purpose.
            const SyncItem item = resultOf(s.sync().syncItem(SyncKind::note, id));
            if (item.payload)
                for (const QString &gone : tokensIn(QString::fromUtf8(item.payload->encoded())))
                    m_removed.insert(gone);
            s.notes().deleteNotePermanently(id).waitForFinished();
            // Tasks are items of their own, so their titles are not all covered by the payload
            // above. This set, together with m_taskNotes, lets check() excuse them too.
            m_deletedNotes.insert(id);
            log(QString());
            return true;
        }
        case Op::notebook: {
            const QString t = token();
            s.organization().createNotebook(t).waitForFinished();
            log(t);
            return true;
        }
        case Op::attachment: {
            if (live.empty())
                return false;
            const QString id = pick(live);
            const QString t = token();
            ResourceInspection inspection;
            // The token goes into the file name, which both the resource and the document's
            // attachment node carry, and into the content, so each token belongs to content of its
            // own.
            inspection.filename = t + QStringLiteral(".txt");
            inspection.kind = ResourceKind::file;
            const ResourceRecord resource =
                resultOf(s.resources()
                    .importResource(ID::make(), ResourceSource::fromData(("attachment " + t).toUtf8()), inspection,
                                    1 << 20));
            DocNode doc = resultOf(s.notes().note(id)).second;
            if (!doc.content)
                doc.content.emplace();
            doc.content->push_back(DocNode(QStringLiteral("attachment"),
                                           Attrs{{QStringLiteral("resourceId"), JSONValue(resource.id)},
                                                 {QStringLiteral("filename"), JSONValue(inspection.filename)}}));
            s.notes().saveDocument(id, doc).waitForFinished();
            log(t);
            return true;
        }
        case Op::task: {
            if (live.empty())
                return false;
            TaskRecord task;
            task.id = ID::make();
            task.noteID = pick(live);
            task.blockID = ID::make();
            task.title = token();
            s.tasks().perform(TaskCommand::Create{task, std::nullopt}, ID::make()).waitForFinished();
            // Remembers which note the task belongs to, keyed by its title token, so that deleting
            // the note later also accounts for this token.
            m_taskNotes[task.title] = task.noteID;
            log(task.title);
            return true;
        }
        case Op::reminder: {
            const std::vector<QString> tasks = column(device, "SELECT id FROM tasks WHERE deleted_at IS NULL ORDER BY rowid");
            if (tasks.empty())
                return false;
            Reminder reminder;
            reminder.id = ID::make();
            reminder.taskID = pick(tasks);
            // Reads the shared clock without moving it on and without the device's skew. The
            // reminder falls 1 to 48 times 3600 after this.
            reminder.createdAt = Instant::fromMillis(*m_millis);
            reminder.kind = Reminder::Kind::absolute(reminder.createdAt.adding(3600 * double(1 + m_random() % 48)));
            s.tasks().perform(TaskCommand::SetReminders{reminder.taskID, {reminder}}, ID::make()).waitForFinished();
            log(reminder.taskID);
            return true;
        }
        case Op::taskTitle: {
            const std::vector<QString> tasks = column(device, "SELECT id FROM tasks WHERE deleted_at IS NULL ORDER BY rowid");
            if (tasks.empty())
                return false;
            const QString id = pick(tasks);
            const auto old = resultOf(s.tasks().task(id));
            TaskPatch patch;
            patch.title = token();
            s.tasks().perform(TaskCommand::Update{id, patch}, ID::make()).waitForFinished();
            // The new title has to be tied to the same note as the old one, otherwise deleting
            // that note would make the new token look lost.
            if (old)
                m_taskNotes[*patch.title] = old->noteID;
            if (old)
                for (const QString &gone : tokensIn(old->title))
                    m_removed.insert(gone);
            log(*patch.title);
            return true;
        }
        }
    } catch (const std::exception &e) {
        // A refusal is an ordinary outcome in a random schedule. It goes into the trace and the
        // operation counts as not done.
        log(QStringLiteral("refused: %1").arg(QString::fromLatin1(e.what())));
    }
    return false;
}

// Mixes edits, new runs, steps and faults until `ops` edits have succeeded, then lets the
// remaining runs finish. `faultPercent` is the chance of a fault on each turn that has a run open.
// `preemptions` limits how often the schedule may turn away from an unfinished run: 2 allows two
// such switches, 0 none, and a negative value sets no limit.
void SyncWorld::randomSchedule(int ops, int faultPercent, int preemptions)
{
    m_scheduler.setEnabled(true);
    int current = -1; // the run last resumed
    // True when acting on device d would leave the last resumed run hanging in the middle, which
    // is what counts as a preemption.
    auto unfinishedElsewhere = [&](int d) { return current >= 0 && current != d && running(current); };
    for (int edits = 0; edits < ops;) {
        std::vector<int> active;
        for (int i = 0; i < devices(); ++i)
            if (running(i))
                active.push_back(i);
        // With faultPercent at 10, rolls 0 to 9 inject a fault; the others go on to choose an
        // ordinary action.
        const int roll = int(m_random() % 100);
        if (!active.empty() && roll < faultPercent) {
            // The fault goes to the run that was last resumed if it is still going, so that it
            // does not turn into a switch that the bound has not counted.
            const int d = current >= 0 && running(current) ? current : pick(active);
            const bool storeCall = m_scheduler.isStoreCall(m_devices[size_t(d)]->index);
            // The tables follow the kind of call that is parked, since each wrapper acts only on
            // its own faults: a quota error sent to a store call would pass without effect.
            static const Fault provider[] = {Fault::offlineBefore, Fault::offlineAfter, Fault::rateLimited, Fault::quota,
                                             Fault::corruptItem,   Fault::expiredToken, Fault::crash};
            static const Fault store[] = {Fault::sqliteBusy, Fault::sqliteFull, Fault::crash};
            const Fault f = storeCall ? store[m_random() % std::size(store)] : provider[m_random() % std::size(provider)];
            step(d, f);
            continue;
        }
        // Of 20 values, 0 to 6 step a run, 7 to 14 make an edit and 15 to 19 start a run. When no
        // run is active, 0 to 6 make an edit too.
        const int action = int(m_random() % 20);
        if (action < 7 && !active.empty()) {
            int d = current >= 0 && running(current) ? current : pick(active);
            const int other = pick(active);
            // Moves to another active run one time in three when the draw offers one. Each such
            // switch uses up one of a positive bound, and at 0 the schedule stays with the current
            // run.
            if (other != d && m_random() % 3 == 0 && preemptions != 0) {
                if (preemptions > 0 && running(d))
                    --preemptions;
                d = other;
            }
            current = d;
            // Runs go 1 to 12 calls at a stretch, fewer when they end sooner, so that a schedule
            // has long quiet stretches as well as quick changes.
            for (int n = 1 + int(m_random() % 12); n > 0 && running(d); --n)
                step(d);
        } else if (action < 15) {
            const int d = int(m_random() % std::uint64_t(devices()));
            // An edit while another run is unfinished is a switch away from it.
            if (unfinishedElsewhere(d) || (running(d) && current != d)) {
                // With the bound used up, the turn is dropped and a new action drawn, until the
                // open run has been stepped to its end. Editing the device of the current run
                // itself costs nothing.
                if (preemptions == 0)
                    continue;
                if (preemptions > 0)
                    --preemptions;
            }
            if (edit(d, randomOp()))
                ++edits;
        } else {
            const int d = int(m_random() % std::uint64_t(devices()));
            // One run at a time on each device; the turn is simply drawn again.
            if (running(d))
                continue;
            if (unfinishedElsewhere(d)) {
                if (preemptions == 0)
                    continue;
                if (preemptions > 0)
                    --preemptions;
            }
            say(QStringLiteral("%1 starts a run").arg(m_devices[size_t(d)]->name));
            startRun(d);
            current = d;
        }
    }
    finishAll();
    m_scheduler.setEnabled(false);
}

// Syncs the devices in turn, without faults, until a full round moves nothing. Returns nothing
// when they have settled, otherwise a message with the reason.
std::optional<QString> SyncWorld::converge(int maxRounds)
{
    // Open runs are completed before the scheduler is switched off, and the wire stops failing
    // too, so from here on any trouble comes from the sync and not from an injected fault.
    finishAll();
    m_scheduler.setEnabled(false);
    m_wireFaults->store(false);
    for (int round = 0; round < maxRounds; ++round) {
        bool moved = false;
        for (int i = 0; i < devices(); ++i) {
            SyncReport r;
            try {
                r = syncNow(i);
            } catch (...) {
                // With the faults off, a failing sync is itself a result to report, so it ends the
                // attempt instead of being tried again.
                return QStringLiteral("round %1: %2 failed: %3")
                    .arg(round)
                    .arg(m_devices[size_t(i)]->name, SyncEngine::logDescription(std::current_exception()));
            }
            // Merges, conflicts and blob transfers count as movement as well as pushes and pulls,
            // since each can leave something for another device to fetch in its next turn.
            moved = moved || r.pulled || r.pushed || r.conflicts || r.merged || r.blobsUploaded || r.blobsDownloaded;
        }
        // A whole quiet round is needed, not one quiet device: what the last device pushes reaches
        // the first only in the round after.
        if (!moved)
            return std::nullopt;
    }
    return QStringLiteral("still moving after %1 rounds").arg(maxRounds);
}

// All the text a device holds, joined into one string for tokensIn() to search. With `currentOnly`
// it is the payloads of the live items; without it, conflict copies and earlier note revisions are
// added.
QString SyncWorld::everything(int device, bool currentOnly)
{
    NoteStore &s = store(device);
    QString text;
    for (const SyncKey &k : resultOf(s.sync().allSyncKeys())) {
        const SyncItem item = resultOf(s.sync().syncItem(k.first, k.second));
        if (item.payload)
            text += QString::fromUtf8(item.payload->encoded());
    }
    if (currentOnly)
        return text;
    for (const QString &p : column(device, "SELECT payload FROM sync_conflicts"))
        text += p;
    for (const QString &p : column(device, "SELECT title || document_json FROM note_revisions"))
        text += p;
    return text;
}

// Tests the settled world against six rules and returns a line for each breach, empty when all
// hold. Call it after converge(): devices that still have something to exchange differ for good
// reason and would be reported under I3.
QStringList SyncWorld::check(bool noConcurrentEdits)
{
    finishAll();
    QStringList failures;
    // Stops at 20 lines, since one broken item can fail many checks and would bury the trace.
    auto fail = [&](const QString &what) {
        if (failures.size() < 20)
            failures << what;
    };

    // I1: nothing that was not removed on purpose is lost.
    std::vector<std::set<QString>> current, kept;
    // Gathered once for each device, as the loop below looks up every token written. `kept`
    // contains all of `current` and adds the conflict copies and revisions.
    for (int i = 0; i < devices(); ++i) {
        current.push_back(tokensIn(everything(i, true)));
        kept.push_back(tokensIn(everything(i, false)));
    }
    for (const QString &t : m_written) {
        // Deleting a note deletes its tasks too, on every device.
        const auto taskNote = m_taskNotes.find(t);
        if (m_removed.count(t) || (taskNote != m_taskNotes.end() && m_deletedNotes.count(taskNote->second)))
            continue;
        bool everywhere = true, somewhere = false;
        for (int i = 0; i < devices(); ++i) {
            everywhere = everywhere && current[size_t(i)].count(t);
            somewhere = somewhere || kept[size_t(i)].count(t);
        }
        // A token that lost to a concurrent edit may have left the current items, but some device
        // must still have it in a conflict copy or a revision. It is lost only when no device
        // holds it in any of these.
        if (!everywhere && !somewhere)
            fail(QStringLiteral("I1 %1 is lost").arg(t));
    }

    // I2: no token twice in a current document.
    const QRegularExpression form(QStringLiteral("t%1-\\d+(?!\\d)").arg(m_seed));
    for (int i = 0; i < devices(); ++i) {
        for (const QString &id : column(i, "SELECT id FROM notes")) {
            const SyncItem item = resultOf(store(i).sync().syncItem(SyncKind::note, id));
            const JSONValue *doc = item.payload ? item.payload->find(QStringLiteral("document")) : nullptr;
            if (!doc)
                continue;
            // Counted anew for each document, and reported at the second sighting only, so a token
            // found three times gives one line. This catches a merge that inserts the same
            // paragraph twice.
            std::map<QString, int> seen;
            auto it = form.globalMatch(QString::fromUtf8(doc->encoded()));
            while (it.hasNext()) {
                const QString t = it.next().captured(0);
                if (++seen[t] == 2)
                    fail(QStringLiteral("I2 %1 twice in a document on %2").arg(t, m_devices[size_t(i)]->name));
            }
        }
    }

    // I3: one hash per item on every device and in the repository; records agree.
    std::map<QString, RemoteEntry> files;
    for (const RemoteEntry &e : m_raw->list(QStringLiteral("items")))
        files.emplace(e.path, e);
    std::set<SyncKey> keys, tombstones;
    // The keys come from every device and from the repository, so an item that exists in only one
    // of these places is still compared with all the others.
    for (int i = 0; i < devices(); ++i)
        for (const SyncKey &k : resultOf(store(i).sync().allSyncKeys()))
            keys.insert(k);
    for (const auto &[path, entry] : files)
        if (const auto k = ItemEnvelope::key(path))
            keys.insert(*k);
    for (const SyncKey &k : keys) {
        const QString path = ItemEnvelope::path(k.first, k.second);
        const QString label = SyncKinds::rawValue(k.first) + u'/' + k.second;
        // A missing file counts the same as a stored deletion, so a device passes for such an item
        // only if its own hash is "deleted" as well.
        QString repositoryHash = QStringLiteral("deleted");
        std::optional<QString> revision;
        if (const auto file = m_raw->read(path)) {
            try {
                repositoryHash = ItemEnvelope::decode(file->data, k.first, k.second).item.hash();
                revision = file->revision.value;
                if (repositoryHash == QStringLiteral("deleted"))
                    tombstones.insert(k);
            } catch (...) {
                // A file that cannot be decoded has no hash to compare, so the item is reported
                // once and its remaining checks are skipped.
                fail(QStringLiteral("I4 %1 does not decode").arg(label));
                continue;
            }
        }
        for (int i = 0; i < devices(); ++i) {
            const QString local = resultOf(store(i).sync().syncItem(k.first, k.second)).hash();
            // An attachment kept through a remote deletion and no longer used stays here alone.
            const bool unusedLeftover =
                k.first == SyncKind::resource && tombstones.count(k) && !resultOf(store(i).sync().isResourceInUse(k.second));
            if (local != repositoryHash && !unusedLeftover) {
                fail(QStringLiteral("I3 %1 differs on %2").arg(label, m_devices[size_t(i)]->name));
                // Details for replaying a single seed: the device's tags, its sync records for
                // this item, and both versions of the payload.
                if (qEnvironmentVariableIsSet("TOVRA_SYNC_SEED")) {
                    const auto item = resultOf(store(i).sync().syncItem(k.first, k.second));
                    const auto file = m_raw->read(path);
                    for (const QString &tag : column(i, "SELECT id || ' ' || name || ' ' || ifnull(parent_id, '-') FROM tags"))
                        say(QStringLiteral("tag on %1: %2").arg(m_devices[size_t(i)]->name, tag));
                    for (const auto &[key, rec] : resultOf(store(i).sync().syncRecords(QStringLiteral("primary"))))
                        if (key.endsWith(k.second))
                            say(QStringLiteral("record %1 %2 %3").arg(key, rec.hash.left(8), rec.remoteRevision.value_or("-")));
                    m_trace << QStringLiteral("deferred: %1; repository revision %2")
                                   .arg(resultOf(store(i).sync().syncMeta(QStringLiteral("primary.deferred"))).value_or("-"),
                                        revision.value_or("-"));
                    say(QStringLiteral("local %1\nremote %2")
                                   .arg(item.payload ? QString::fromUtf8(item.payload->encoded()) : QStringLiteral("none"),
                                        file ? QString::fromUtf8(file->data) : QStringLiteral("none")));
                }
            }
            // Without a file there is no revision that a record would have to match.
            if (!revision)
                continue;
            // The sync record must describe the file as it stands, in hash and in revision. One
            // that lags behind would fail here even though the contents agree.
            const auto record = resultOf(store(i).sync().syncRecord(QStringLiteral("primary"), k.first, k.second));
            if (!record || record->hash != repositoryHash || record->remoteRevision != revision)
                fail(QStringLiteral("I3 %1 record on %2").arg(label, m_devices[size_t(i)]->name));
        }
    }

    // I4: a well-formed repository.
    int descriptors = 0;
    // An empty prefix lists the whole repository. Each file has to be the descriptor, a blob or an
    // item whose path can be read back into a key; anything else is a stray.
    for (const RemoteEntry &e : m_raw->list(QString())) {
        if (e.path == RepositoryDescriptor::path) {
            ++descriptors;
            try {
                RepositoryDescriptor::decode(m_raw->read(e.path)->data, ItemEnvelope::currentDocumentSchema);
            } catch (...) {
                fail(QStringLiteral("I4 the descriptor does not decode"));
            }
        } else if (e.path.startsWith(QStringLiteral("blobs/"))) {
            const QByteArray data = m_raw->read(e.path)->data;
            // A blob is named after the SHA-256 of its content in hex, and mid(6) drops the
            // "blobs/" in front of it.
            if (QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex()) != e.path.mid(6))
                fail(QStringLiteral("I4 %1 does not match its name").arg(e.path));
        } else if (!ItemEnvelope::key(e.path)) {
            fail(QStringLiteral("I4 stray file %1").arg(e.path));
        }
    }
    // None means that the repository was never completed, and two that devices set it up side by
    // side.
    if (descriptors != 1)
        fail(QStringLiteral("I4 %1 descriptors").arg(descriptors));
    for (int i = 0; i < devices(); ++i) {
        for (const SyncKey &k : resultOf(store(i).sync().allSyncKeys())) {
            if (k.first != SyncKind::resource)
                continue;
            const SyncItem item = resultOf(store(i).sync().syncItem(k.first, k.second));
            // A deleted attachment that no note uses is excused here just as in I3, since its blob
            // need not be anywhere else.
            if (tombstones.count(k) && !resultOf(store(i).sync().isResourceInUse(k.second)))
                continue;
            for (const QString &blob : item.blobs) {
                if (!m_raw->read(QStringLiteral("blobs/") + blob))
                    fail(QStringLiteral("I4 blob of %1 missing in the repository").arg(k.second));
                // Blobs travel apart from the items that name them, so equal items do not prove
                // that the data arrived: each device is asked for each blob.
                for (int j = 0; j < devices(); ++j)
                    if (!store(j).sync().hasBlob(blob))
                        fail(QStringLiteral("I4 blob of %1 missing on %2").arg(k.second, m_devices[size_t(j)]->name));
            }
        }
    }

    // I5: one default notebook; a sound database.
    for (int i = 0; i < devices(); ++i) {
        // Every library starts with a default notebook of its own, so after syncing the devices
        // must have agreed on one; two would mean that another device's was added beside it.
        const auto defaults = column(i, "SELECT id FROM notebooks WHERE is_default = 1");
        if (defaults.size() != 1)
            fail(QStringLiteral("I5 %1 default notebooks on %2").arg(defaults.size()).arg(m_devices[size_t(i)]->name));
        // SQLite answers a single row "ok" when the file is sound and otherwise a row for each
        // problem, so the whole answer is compared.
        const auto integrity = column(i, "PRAGMA integrity_check");
        if (integrity != std::vector<QString>{QStringLiteral("ok")})
            fail(QStringLiteral("I5 integrity on %1").arg(m_devices[size_t(i)]->name));
    }

    // I6: without concurrent edits, no conflict.
    if (noConcurrentEdits) {
        // The count adds up the reports of all completed syncs in this world, while the query
        // below finds copies left in the libraries. Either alone is enough to fail.
        if (m_conflicts)
            fail(QStringLiteral("I6 %1 conflicts counted").arg(m_conflicts));
        for (int i = 0; i < devices(); ++i)
            if (!column(i, "SELECT id FROM sync_conflicts").empty())
                fail(QStringLiteral("I6 conflict copies on %1").arg(m_devices[size_t(i)]->name));
    }
    return failures;
}

} // namespace tovra::synctest
