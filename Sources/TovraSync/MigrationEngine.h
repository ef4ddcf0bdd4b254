// One move of a library from one storage place (the source) to another (the destination):
// bring the library up to date from the source, copy everything to the destination under the
// move's own target ("migration-" + id) and verify the destination item by item and blob by
// blob. A move back to this computer (no destination) verifies the library against the source.
// The engine never touches storage.json and never switches the library over: its caller does.
//
// Threading: one engine per run; the run lives on the engine's own SerialQueue and blocks it
// while the two sync engines, the store and the places work, one step after another. Any
// thread may call run(), runSynchronously() and cancel(); target() needs no queue. The
// progress callback is called from the engine's queue and from the sync engines' queues: it
// must be safe on any thread and hand the values on to the caller's own thread.
#pragma once

#include "TovraPlatform/AppError.h"
#include "TovraPlatform/SerialQueue.h"
#include "TovraSync/StorageConfiguration.h"
#include "TovraSyncItems/SyncItem.h"

#include <QtCore/QFuture>
#include <QtCore/QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace tovra {

class StorageProvider;
class SyncEngine;
class SyncStore;

struct MigrationSummary {
    std::int64_t items = 0;    // library items with content (back home: readable item files on the source)
    std::int64_t verified = 0; // of those, the ones whose copy matches
    std::int64_t blobs = 0;    // distinct blobs needed and present (back home: source blobs the library holds)
    friend bool operator==(const MigrationSummary &, const MigrationSummary &) = default;
};

// No text for the user: the caller words it.
class MigrationError : public AppError {
public:
    enum class Kind { verificationFailed, anotherLibrary };
    static inline const QString itemsMissing = QStringLiteral("items missing");
    static inline const QString itemsDiffering = QStringLiteral("items differing");
    static inline const QString attachmentsMissing = QStringLiteral("attachments missing");
    static inline const QString itemsNotHere = QStringLiteral("items not on this computer");

    static MigrationError verificationFailed(QString reason, std::int64_t count);
    static MigrationError anotherLibrary();

    Kind kind() const { return m_kind; }
    const QString &reason() const { return m_reason; }
    std::int64_t count() const { return m_count; }
    friend bool operator==(const MigrationError &a, const MigrationError &b)
    {
        return a.m_kind == b.m_kind && a.m_reason == b.m_reason && a.m_count == b.m_count;
    }

private:
    MigrationError(Kind kind, QString reason, std::int64_t count);
    Kind m_kind;
    QString m_reason;
    std::int64_t m_count = 0;
};

class MigrationEngine {
public:
    using Progress = std::function<void(MigrationState::Phase phase, std::int64_t done, std::int64_t total)>;
    // The document schema the move's sync engines understand and write.
    static constexpr std::int64_t schema = 19;

    // No I/O. Either place may be absent. `joining`: the destination holds the repository the
    // library is to join, so its identity is not checked.
    MigrationEngine(std::shared_ptr<SyncStore> store, std::shared_ptr<StorageProvider> source,
                    std::shared_ptr<StorageProvider> destination, const QString &migrationID, bool joining,
                    Progress progress = {});
    MigrationEngine(std::shared_ptr<SyncStore> store, std::shared_ptr<StorageProvider> source,
                    std::shared_ptr<StorageProvider> destination, const QString &migrationID, bool joining,
                    Progress progress, QString deviceName);
    // Waits for a queued or running run.
    ~MigrationEngine();
    MigrationEngine(const MigrationEngine &) = delete;
    MigrationEngine &operator=(const MigrationEngine &) = delete;

    const QString &target() const { return m_target; }

    // The future fails with MigrationError, SyncError, StorageError, StoreError or Cancelled.
    // Nothing is undone on failure; a retry under the same id copies again from scratch.
    QFuture<MigrationSummary> run();
    // The same, blocking. REQUIRES: not called on the engine's queue.
    MigrationSummary runSynchronously();
    // The run stops with Cancelled at its next step (a running sync engine is cancelled too).
    void cancel();

private:
    MigrationSummary runOnQueue();
    // Runs one sync of `provider` under `target`, its progress forwarded.
    void syncWith(const std::shared_ptr<StorageProvider> &provider, const QString &target);
    void checkIdentity();
    MigrationSummary checkDestination(const std::vector<std::pair<SyncKind, QString>> &keys);
    MigrationSummary checkLibrary();
    void report(MigrationState::Phase phase, std::int64_t done, std::int64_t total) const;
    void checkCancelled() const;

    std::shared_ptr<SyncStore> m_store;
    std::shared_ptr<StorageProvider> m_source;
    std::shared_ptr<StorageProvider> m_destination;
    const QString m_target;
    const bool m_joining;
    const Progress m_progress;
    const QString m_deviceName;
    std::atomic<bool> m_cancelled{false};
    std::mutex m_engineMutex;
    SyncEngine *m_running = nullptr; // guarded by m_engineMutex
    // Last, so that it is joined before the state above goes.
    SerialQueue m_queue;
};

} // namespace tovra
