#include "TovraSync/MigrationEngine.h"

#include "TovraFoundation/ID.h"
#include "TovraPlatform/Continuation.h"
#include "TovraPlatform/Log.h"
#include "TovraPlatform/SerialQueue.h"
#include "TovraSync/RepositoryFormat.h"
#include "TovraSync/StorageProvider.h"
#include "TovraSync/SyncEngine.h"
#include "TovraSync/SyncStore.h"

#include <algorithm>
#include <deque>
#include <exception>
#include <functional>
#include <set>

namespace tovra {

namespace {

const QString migrationBlobPrefix = QStringLiteral("blobs/");
// Keys the destination check reads from the store in one call, and such calls kept in flight.
constexpr std::int64_t verifyPage = 256;
constexpr size_t pagesAhead = 2;

// The blob names below "blobs/" of a listing.
std::set<QString> migrationBlobNames(StorageProvider &provider)
{
    std::set<QString> names;
    for (const RemoteEntry &entry : provider.list(QStringLiteral("blobs")))
        names.insert(entry.path.mid(migrationBlobPrefix.size()));
    return names;
}

} // namespace

MigrationError::MigrationError(Kind kind, QString reason, std::int64_t count)
    : AppError(kind == Kind::anotherLibrary ? std::string("migration: another library")
                                            : "migration: " + reason.toStdString() + " " + std::to_string(count)),
      m_kind(kind), m_reason(std::move(reason)), m_count(count)
{
}

MigrationError MigrationError::verificationFailed(QString reason, std::int64_t count)
{
    return MigrationError(Kind::verificationFailed, std::move(reason), count);
}

MigrationError MigrationError::anotherLibrary()
{
    return MigrationError(Kind::anotherLibrary, {}, 0);
}

MigrationEngine::MigrationEngine(std::shared_ptr<SyncStore> store, std::shared_ptr<StorageProvider> source,
                                 std::shared_ptr<StorageProvider> destination, const QString &migrationID, bool joining,
                                 Progress progress)
    : MigrationEngine(std::move(store), std::move(source), std::move(destination), migrationID, joining,
                      std::move(progress), SyncEngine::defaultDeviceName())
{
}

MigrationEngine::MigrationEngine(std::shared_ptr<SyncStore> store, std::shared_ptr<StorageProvider> source,
                                 std::shared_ptr<StorageProvider> destination, const QString &migrationID, bool joining,
                                 Progress progress, QString deviceName)
    : m_store(std::move(store)), m_source(std::move(source)), m_destination(std::move(destination)),
      m_target(QStringLiteral("migration-") + migrationID), m_joining(joining), m_progress(std::move(progress)),
      m_deviceName(std::move(deviceName)), m_queue(QStringLiteral("migration.") + migrationID)
{
}

MigrationEngine::~MigrationEngine() = default;

QFuture<MigrationSummary> MigrationEngine::run()
{
    return m_queue.async([this] { return runOnQueue(); });
}

MigrationSummary MigrationEngine::runSynchronously()
{
    return m_queue.sync([this] { return runOnQueue(); });
}

void MigrationEngine::cancel()
{
    m_cancelled = true;
    const std::lock_guard lock(m_engineMutex);
    if (m_running)
        m_running->cancel();
}

void MigrationEngine::checkCancelled() const
{
    if (m_cancelled)
        throw Cancelled();
}

void MigrationEngine::report(MigrationState::Phase phase, std::int64_t done, std::int64_t total) const
{
    if (m_progress)
        m_progress(phase, done, total);
}

void MigrationEngine::syncWith(const std::shared_ptr<StorageProvider> &provider, const QString &target)
{
    checkCancelled();
    const Progress forward = m_progress;
    SyncEngine engine(m_store, provider, target, SyncEngine::Mode::bidirectional, m_deviceName, schema,
                      [forward](const SyncProgress &p) {
                          if (forward)
                              forward(p.stage == SyncProgress::Stage::receiving ? MigrationState::Phase::pulling
                                                                                : MigrationState::Phase::copying,
                                      p.done, p.total);
                      });
    {
        const std::lock_guard lock(m_engineMutex);
        m_running = &engine;
        if (m_cancelled)
            engine.cancel();
    }
    struct Unregister {
        MigrationEngine *self;
        ~Unregister()
        {
            const std::lock_guard lock(self->m_engineMutex);
            self->m_running = nullptr;
        }
    } unregister{this};
    engine.syncSynchronously();
}

MigrationSummary MigrationEngine::runOnQueue()
{
    qCInfo(logSync, "MIGRATION_STARTED");
    if (m_source) {
        report(MigrationState::Phase::pulling, 0, 0);
        syncWith(m_source, QStringLiteral("primary"));
    }
    MigrationSummary summary;
    if (m_destination) {
        if (!m_joining)
            checkIdentity();
        checkCancelled();
        // Every item counts as unsent here, also after an earlier attempt got part of the way.
        m_store->clearSyncTarget(m_target);
        const std::vector<SyncKey> keys = m_store->allSyncKeys();
        const auto total = static_cast<std::int64_t>(keys.size());
        report(MigrationState::Phase::copying, 0, total);
        syncWith(m_destination, m_target);
        report(MigrationState::Phase::verifying, 0, total);
        summary = checkDestination(keys);
    } else if (m_source) {
        report(MigrationState::Phase::verifying, 0, 0);
        summary = checkLibrary();
    }
    qCInfo(logSync, "MIGRATION_VALIDATION_COMPLETED");
    return summary;
}

void MigrationEngine::checkIdentity()
{
    checkCancelled();
    const std::optional<RemoteFile> file = m_destination->read(RepositoryDescriptor::path);
    if (!file)
        return; // an empty destination
    const RepositoryDescriptor descriptor = RepositoryDescriptor::decode(file->data, schema);
    const std::optional<QString> library = m_store->syncMeta(QStringLiteral("library.id"));
    if (!library || *library != descriptor.libraryID)
        throw MigrationError::anotherLibrary();
}

MigrationSummary MigrationEngine::checkDestination(const std::vector<SyncKey> &keys)
{
    checkCancelled();
    const std::set<QString> present = migrationBlobNames(*m_destination);
    const auto total = static_cast<std::int64_t>(keys.size());
    const auto pageEnd = [total](std::int64_t first) { return std::min(total, first + verifyPage); };

    // Three things overlap: the store reads the library's items a page or two ahead, this
    // queue reads one page's files, and the pool compares the page before it. Results are
    // still taken key by key, in order. The store reads in flight are waited for however the
    // check ends: the store must outlive every call made on it.
    // The store reads a page's rows on its reader and leaves their documents to the pool, as the
    // push's reads do.
    using Page = SyncStore::ItemsAndRecords;
    struct Ahead {
        std::deque<std::function<Page()>> pages;
        ~Ahead()
        {
            for (std::function<Page()> &page : pages) {
                try {
                    if (page)
                        page();
                } catch (...) {
                    // its failure matters only to a check still going
                }
            }
        }
    } ahead;
    std::int64_t nextRead = 0;
    const auto readAhead = [&] {
        while (ahead.pages.size() < pagesAhead && nextRead < total) {
            const std::int64_t to = pageEnd(nextRead);
            // A store that reads at once fails here: the failure waits for its page's turn.
            try {
                ahead.pages.push_back(m_store->startReadingSyncItemsAndRecords(
                    m_target, std::vector<SyncKey>(keys.begin() + nextRead, keys.begin() + to)));
            } catch (...) {
                ahead.pages.push_back([error = std::current_exception()]() -> Page { std::rethrow_exception(error); });
            }
            nextRead = to;
        }
    };

    MigrationSummary summary;
    std::set<QString> needed;
    struct Check {
        bool content = false;     // the library's item has content
        bool file = false;        // and its file came back
        QFuture<bool> same;       // the file's content is the item's
        std::exception_ptr error; // this key's store or read call failed
    };
    // One page's files read and their comparisons started; a failure is kept in its key's
    // turn and nothing after it is read.
    const auto readPage = [&](std::int64_t first) {
        std::vector<Check> checks(size_t(pageEnd(first) - first));
        Page items;
        try {
            checkCancelled();
            items = std::exchange(ahead.pages.front(), {})();
        } catch (...) {
            checks.front().error = std::current_exception();
            return checks;
        }
        ahead.pages.pop_front();
        readAhead();
        for (size_t k = 0; k < checks.size(); ++k) {
            const auto &[kind, id] = keys[size_t(first) + k];
            Check &check = checks[k];
            SyncItem &item = items[k].first;
            if (item.isDeleted())
                continue; // nothing to copy
            check.content = true;
            ++summary.items;
            needed.insert(item.blobs.begin(), item.blobs.end());
            std::optional<RemoteFile> file;
            try {
                checkCancelled();
                file = m_destination->read(ItemEnvelope::path(kind, id));
            } catch (...) {
                check.error = std::current_exception();
                break;
            }
            if (!file)
                continue;
            check.file = true;
            // Decoding checks the file's hash against its payload: that hash is the file's. A
            // copy written here holds the item's own encoding, which one look at its bytes finds.
            check.same = SharedPool::async([data = std::move(file->data), item = std::move(item)] {
                try {
                    const QByteArray bytes = item.payload->encoded(false);
                    const QString hash = SHA256Hex::digest(bytes);
                    return ItemEnvelope::carries(data, item.kind, item.id, bytes, hash)
                        || ItemEnvelope::decode(data, item.kind, item.id).itemHash() == hash;
                } catch (const StorageError &) {
                    return false; // a damaged file differs
                } catch (const SyncError &) {
                    return false;
                }
            });
        }
        return checks;
    };
    std::int64_t missing = 0;
    std::int64_t differing = 0;
    const auto takePage = [&](std::int64_t first, std::vector<Check> &checks) {
        for (size_t k = 0; k < checks.size(); ++k) {
            const std::int64_t i = first + std::int64_t(k);
            const SyncKind kind = keys[size_t(i)].first;
            Check &check = checks[k];
            struct ReportStep {
                const MigrationEngine *self;
                std::int64_t done, total;
                ~ReportStep() { self->report(MigrationState::Phase::verifying, done, total); }
            } step{this, i + 1, total};
            if (check.error)
                std::rethrow_exception(check.error);
            if (!check.content)
                continue;
            if (!check.file) {
                ++missing;
                qCCritical(logSync, "MIGRATION_ITEM_FAILED missing %s", qUtf8Printable(SyncKinds::rawValue(kind)));
                continue;
            }
            if (takeFinished(check.same)) {
                ++summary.verified;
            } else {
                ++differing;
                qCCritical(logSync, "MIGRATION_ITEM_FAILED differs %s", qUtf8Printable(SyncKinds::rawValue(kind)));
            }
        }
    };

    readAhead();
    std::optional<std::pair<std::int64_t, std::vector<Check>>> previous;
    for (std::int64_t first = 0; first < total; first = pageEnd(first)) {
        std::vector<Check> checks = readPage(first);
        const bool stopped =
            std::any_of(checks.begin(), checks.end(), [](const Check &check) { return bool(check.error); });
        if (previous)
            takePage(previous->first, previous->second);
        previous.emplace(first, std::move(checks));
        if (stopped)
            break; // the failure is thrown in its turn
    }
    if (previous)
        takePage(previous->first, previous->second);
    if (missing > 0)
        throw MigrationError::verificationFailed(MigrationError::itemsMissing, missing);
    if (differing > 0)
        throw MigrationError::verificationFailed(MigrationError::itemsDiffering, differing);
    std::int64_t absent = 0;
    for (const QString &name : needed)
        absent += present.count(name) ? 0 : 1;
    if (absent > 0)
        throw MigrationError::verificationFailed(MigrationError::attachmentsMissing, absent);
    summary.blobs = static_cast<std::int64_t>(needed.size());
    return summary;
}

MigrationSummary MigrationEngine::checkLibrary()
{
    checkCancelled();
    MigrationSummary summary;
    std::int64_t missing = 0;
    for (const RemoteEntry &entry : m_source->list(QStringLiteral("items"))) {
        checkCancelled();
        const QStringList parts = entry.path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
        if (parts.size() != 3 || parts[0] != QLatin1String("items") || !parts[2].endsWith(QLatin1String(".json")))
            continue;
        const std::optional<SyncKind> kind = SyncKinds::fromRawValue(parts[1]);
        const QString id = parts[2].chopped(5);
        if (!kind || !ID::isValid(id))
            continue;
        const std::optional<RemoteFile> file = m_source->read(entry.path);
        if (!file)
            continue;
        SyncItem remote;
        try {
            remote = ItemEnvelope::decode(file->data, *kind, id).item;
        } catch (const StorageError &) {
            continue; // a damaged or foreign file is passed over
        } catch (const SyncError &) {
            continue;
        }
        ++summary.items;
        const SyncItem local = m_store->syncItem(*kind, id);
        // A deletion, the same content, or a newer edit here all count; only content this
        // library lacks is missing.
        if (!remote.isDeleted() && local.isDeleted())
            ++missing;
        else
            ++summary.verified;
    }
    for (const RemoteEntry &entry : m_source->list(QStringLiteral("blobs"))) {
        checkCancelled();
        if (m_store->hasBlob(entry.path.mid(migrationBlobPrefix.size())))
            ++summary.blobs;
    }
    if (missing > 0)
        throw MigrationError::verificationFailed(MigrationError::itemsNotHere, missing);
    return summary;
}

} // namespace tovra
