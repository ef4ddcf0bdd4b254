/*
 * Carries one run from start to finish and keeps the bookkeeping that lets a later run pick up
 * after a failed one. A run settles which library the repository belongs to, saves the records an
 * earlier failure left over, and then pulls, pushes or does both as the mode asks. Records follow
 * changes already made, so one that can't be saved moves to the unsaved list and is tried again
 * before the next pull or push. Errors leave the run only after its partial report is kept and its
 * cancellation flag cleared.
 */
#include "TovraSync/SyncEngine.h"

#include "TovraPlatform/AppError.h"
#include "TovraFoundation/ID.h"
#include "TovraFoundation/ISODate.h"
#include "TovraPlatform/Log.h"
#include "TovraStore/StoreError.h"
#include "TovraSync/CloudRecordStore.h"
#include "TovraSync/PreparedProvider.h"

#include <QtCore/QScopeGuard>
#include <QtCore/QSysInfo>

namespace tovra {

SyncEngine::SyncEngine(std::shared_ptr<SyncStore> store, std::shared_ptr<StorageProvider> provider, QString target,
                       Mode mode, QString deviceName, std::int64_t schema, Progress progress, Clock clock)
    : m_store(std::move(store)), m_provider(std::move(provider)), m_target(std::move(target)), m_mode(mode),
      m_deviceName(std::move(deviceName)), m_schema(schema), m_progress(std::move(progress)),
      m_clock(std::move(clock)), m_queue(QStringLiteral("sync.") + m_target)
{
}

SyncEngine::~SyncEngine() = default;

QString SyncEngine::defaultDeviceName()
{
    // Trimmed first, so a name of nothing but blanks counts as empty.
    const QString host = QSysInfo::machineHostName().trimmed();
    return host.isEmpty() ? QStringLiteral("Computer") : host;
}

QFuture<SyncReport> SyncEngine::sync()
{
    return m_queue.async([this] { return run(); });
}

SyncReport SyncEngine::syncSynchronously()
{
    return m_queue.sync([this] { return run(); });
}

std::optional<SyncReport> SyncEngine::unfinished()
{
    // Goes through the queue, so a call made during a run waits for that run to end.
    return m_queue.sync([this] { return m_unfinished; });
}

std::optional<SyncReport> SyncEngine::takeUnfinished()
{
    // Read and cleared in one queue task: of two callers, only one gets the report.
    return m_queue.sync([this] { return std::exchange(m_unfinished, std::nullopt); });
}

void SyncEngine::checkCancelled() const
{
    // Only reads the flag. run() clears it when it ends, so a cancel() made between runs stops the
    // next one.
    if (m_cancelled)
        throw Cancelled();
}

void SyncEngine::report(SyncProgress::Stage stage, std::int64_t done, std::int64_t total)
{
    if (m_progress)
        m_progress(SyncProgress{stage, done, total});
}

SyncReport SyncEngine::run()
{
    qCInfo(logSync, "SYNC_STARTED %s", qUtf8Printable(m_target));
    SyncReport report;
    m_unfinished.reset();
    m_pendingUploads.clear();
    m_recordedAt.clear();
    auto *prepared = dynamic_cast<PreparedProvider *>(m_provider.get());
    // Waits inside the provider's calls end when the run is cancelled.
    m_provider->watchCancellation(&m_cancelled);
    // The provider is shared and may outlive the engine, so the pointer to m_cancelled is
    // withdrawn on every way out, thrown errors included.
    const auto unwatched = qScopeGuard([this] { m_provider->watchCancellation(nullptr); });
    try {
        // Inside the try, so that a place that can't be readied ends the run with the same cleanup
        // as any other failure.
        if (prepared) {
            checkCancelled();
            prepared->beforeSync(m_target);
        }
        prepare();
        saveUnsavedRecords();
        if (m_mode == Mode::pushOnly) {
            push(report);
        } else {
            pull(report);
            if (m_mode != Mode::pullOnly)
                push(report);
        }
        if (prepared)
            prepared->afterSync(m_target);
    } catch (...) {
        m_cancelled = false;
        // The pull saves its cursor only after settling these, so a run that fails before that
        // lists from the old cursor again next time.
        m_keptDeletions.clear();
        qCCritical(logSync, "SYNC_FAILED %s %s", qUtf8Printable(m_target),
                   qUtf8Printable(logDescription(std::current_exception())));
        m_unfinished = report;
        m_store->runEnded();
        throw;
    }
    // A cancel() that came after the last check is dropped here instead of stopping the next run.
    m_cancelled = false;
    m_store->runEnded();
    qCInfo(logSync, "SYNC_COMPLETED %s pulled %lld pushed %lld conflicts %lld", qUtf8Printable(m_target),
           static_cast<long long>(report.pulled), static_cast<long long>(report.pushed),
           static_cast<long long>(report.conflicts));
    return report;
}

void SyncEngine::saveRecord(SyncKind kind, const QString &id, const SyncRecord &record,
                            const std::optional<SyncItem> &agreed, bool markChanged)
{
    try {
        m_store->saveSyncRecord(m_target, kind, id, record, agreed);
        forgetUnsavedRecord(kind, id);
        if (markChanged)
            m_store->markSyncChanged(kind, id);
    } catch (...) {
        // Each path that adds to the unsaved list first removes the item's older entry, so the
        // list holds at most one record per item, the latest.
        forgetUnsavedRecord(kind, id);
        m_unsavedRecords.push_back({kind, id, record, agreed, markChanged});
        throw;
    }
}

void SyncEngine::startSavingRecord(SyncKind kind, const QString &id, const SyncRecord &record, const SyncItem &agreed,
                                   const QByteArray &agreedBytes)
{
    // Made before the store is called, so the record is still at hand if the save can't even be
    // started.
    UnsavedRecord u{kind, id, record, agreed, false};
    try {
        std::function<void()> wait = m_store->startSavingSyncRecord(m_target, kind, id, record, agreed, agreedBytes);
        m_savesInFlight.push_back({std::move(u), std::move(wait)});
    } catch (...) {
        forgetUnsavedRecord(kind, id);
        m_unsavedRecords.push_back(std::move(u));
        throw;
    }
}

void SyncEngine::awaitSaves(bool quietly)
{
    std::exception_ptr first;
    // Taken out of the member first, so the next push starts with an empty list whatever fails
    // below.
    std::vector<SaveInFlight> saves = std::exchange(m_savesInFlight, {});
    for (SaveInFlight &s : saves) {
        try {
            s.wait();
            forgetUnsavedRecord(s.record.kind, s.record.id);
        } catch (...) {
            // A failure doesn't end the loop, as every started save has to be waited for. Of three
            // saves where the second fails, the first and third are done, the second is kept as
            // unsaved and its error is thrown at the end.
            forgetUnsavedRecord(s.record.kind, s.record.id);
            m_unsavedRecords.push_back(std::move(s.record));
            if (!first)
                first = std::current_exception();
        }
    }
    freeOnPool(std::move(saves));
    if (first && !quietly)
        std::rethrow_exception(first);
}

void SyncEngine::forgetUnsavedRecord(SyncKind kind, const QString &id)
{
    std::erase_if(m_unsavedRecords, [&](const UnsavedRecord &u) { return u.kind == kind && u.id == id; });
}

void SyncEngine::saveUnsavedRecords()
{
    while (!m_unsavedRecords.empty()) {
        checkCancelled();
        const UnsavedRecord u = m_unsavedRecords.front();
        m_store->saveSyncRecord(m_target, u.kind, u.id, u.record, u.agreed);
        if (u.markChanged)
            m_store->markSyncChanged(u.kind, u.id);
        // Erased only once both store calls succeeded. If marking fails, the entry stays in front
        // and the next run repeats the save as well as the mark.
        m_unsavedRecords.erase(m_unsavedRecords.begin());
    }
}

void SyncEngine::prepare()
{
    checkCancelled();
    if (const auto id = m_store->syncMeta(QStringLiteral("device.id"))) {
        m_deviceID = *id;
    } else {
        m_deviceID = ID::make();
        m_store->setSyncMeta(QStringLiteral("device.id"), m_deviceID);
    }
    // A pull-only run needs just the device id: it neither reads nor writes the descriptor and
    // leaves the target's ".repository" value alone.
    if (m_mode == Mode::pullOnly)
        return;

    QString local;
    if (const auto id = m_store->syncMeta(QStringLiteral("library.id"))) {
        local = *id;
    } else {
        local = ID::make();
        m_store->setSyncMeta(QStringLiteral("library.id"), local);
    }

    auto readDescriptor = [&]() -> std::optional<RepositoryDescriptor> {
        checkCancelled();
        if (const auto file = m_provider->read(RepositoryDescriptor::path))
            return RepositoryDescriptor::decode(file->data, m_schema);
        return std::nullopt;
    };
    std::optional<RepositoryDescriptor> descriptor = readDescriptor();
    if (!descriptor) {
        const RepositoryDescriptor fresh{local, m_clock(), m_schema};
        try {
            checkCancelled();
            // Written only if still absent. A conflict means another device created the descriptor
            // since the read above, and that one is then read and used instead of ours.
            m_provider->write(RepositoryDescriptor::path, fresh.encoded(), WriteCondition::absent());
            descriptor = fresh;
        } catch (const StorageError &e) {
            if (e.kind() != StorageError::Kind::conflict)
                throw;
            descriptor = readDescriptor();
        }
        if (!descriptor)
            throw StorageError::corrupt(QStringLiteral("repository descriptor"));
    }

    // Raises an older schema, say 3 to this engine's 4, and never lowers one. A push-only run does
    // so only in its own library's repository; another library's is left for the check below.
    if (descriptor->documentSchema < m_schema && (m_mode == Mode::bidirectional || descriptor->libraryID == local)) {
        RepositoryDescriptor upgraded = *descriptor;
        upgraded.documentSchema = m_schema;
        checkCancelled();
        m_provider->write(RepositoryDescriptor::path, upgraded.encoded(), WriteCondition::any());
        descriptor = readDescriptor().value_or(upgraded);
    }

    // A push-only target may hold another library's id only if this target last recorded that same
    // id. With local B and descriptor A, a recorded A means this library's id has changed since,
    // so the descriptor is rewritten as B; a recorded C, or none, is refused.
    if (m_mode == Mode::pushOnly && descriptor->libraryID != local) {
        if (m_store->syncMeta(key(QStringLiteral(".repository"))) != descriptor->libraryID)
            throw SyncError(SyncError::Kind::anotherLibrary);
        checkCancelled();
        m_provider->write(RepositoryDescriptor::path, RepositoryDescriptor{local, m_clock(), m_schema}.encoded(),
                          WriteCondition::any());
        // Recorded after the descriptor is written: if this fails, the next run finds the
        // descriptor already matching the local id and goes on normally.
        m_store->setSyncMeta(key(QStringLiteral(".repository")), local);
        return;
    }
    // Only the primary target gives the library its repository's id, so syncing with a second
    // repository can't change it.
    if (m_mode == Mode::bidirectional && m_target == u"primary")
        m_store->setSyncMeta(QStringLiteral("library.id"), descriptor->libraryID);
    m_store->setSyncMeta(key(QStringLiteral(".repository")), descriptor->libraryID);
}

std::vector<SyncEngine::Pair> SyncEngine::parentsFirst(std::vector<Pair> pairs)
{
    // Looks at the first pair only, so the list must be of one kind, as the pull's list of tags
    // is.
    if (pairs.empty() || pairs.front().second.item.kind != SyncKind::tag)
        return pairs;
    // Points into `pairs`, which must stay unchanged until the end. Of pairs with the same id the
    // first is kept and the others are left out of the result.
    std::map<QString, const Pair *> byID;
    for (const Pair &p : pairs)
        byID.try_emplace(p.second.item.id, &p);
    std::set<QString> placed;
    std::vector<Pair> out;
    out.reserve(pairs.size());
    std::function<void(const QString &)> place = [&](const QString &id) {
        const auto it = byID.find(id);
        // The id is marked before its parent is visited, which ends a cycle. If A and B name each
        // other as parent, placing A visits B, B finds A already marked, and the result is B, A.
        if (it == byID.end() || !placed.insert(id).second)
            return;
        const Pair &p = *it->second;
        if (p.second.item.payload)
            if (const JSONValue *parent = p.second.item.payload->find(QStringLiteral("parentId")))
                if (const auto parentID = parent->stringValue())
                    place(*parentID);
        out.push_back(p);
    };
    for (const Pair &p : pairs)
        place(p.second.item.id);
    return out;
}

bool SyncEngine::isNewer(const SyncItem &a, const SyncItem &b)
{
    auto updated = [](const SyncItem &item) -> std::optional<Instant> {
        if (!item.payload)
            return std::nullopt;
        const JSONValue *v = item.payload->find(QStringLiteral("updatedAt"));
        const auto text = v ? v->stringValue() : std::nullopt;
        return text ? ISODate::parse(*text) : std::nullopt;
    };
    const auto da = updated(a), db = updated(b);
    if (!da || !db)
        return true; // a without a date is the future; b without one is the past
    // Equal dates count as newer, so with the arguments swapped the answer is true as well; which
    // item is passed first decides a tie.
    return *da >= *db;
}

QString SyncEngine::logDescription(std::exception_ptr error)
{
    if (auto text = ifError<StorageError>(error, [](const StorageError &e) { return e.description(); }))
        return *text;
    if (auto text = ifError<SyncError>(error, [](const SyncError &e) { return e.description(); }))
        return *text;
    if (auto text = ifError<PlaceRefusal>(error, [](const PlaceRefusal &e) { return QString::fromLatin1(e.what()); }))
        return *text;
    // For SQLite failures only the numeric code is logged, and other store errors get one fixed
    // name, so no message text from the store reaches the log.
    if (auto text = ifError<StoreError>(error, [](const StoreError &e) {
            return e.kind() == StoreError::Kind::sqlite ? QStringLiteral("sqlite %1").arg(e.code())
                                                        : QStringLiteral("tovra::StoreError");
        }))
        return *text;
    return errorTypeName(error);
}

} // namespace tovra
