// The push: writing what changed here, blobs first, under write conditions.
#include "TovraSync/SyncEngine.h"

#include "TovraPlatform/AppError.h"
#include "TovraPlatform/Continuation.h"
#include "TovraPlatform/Log.h"

#include <QtCore/QRegularExpression>

#include <algorithm>

namespace tovra {

namespace {

constexpr std::int64_t feedPage = 500;

std::optional<std::int64_t> decimal(const std::optional<QString> &text)
{
    static const QRegularExpression form(QStringLiteral("^[+-]?[0-9]+$"));
    if (!text || !form.match(*text).hasMatch())
        return std::nullopt;
    bool ok = false;
    const qlonglong n = text->toLongLong(&ok);
    return ok ? std::optional<std::int64_t>(n) : std::nullopt;
}

// A note agreed before keeps its payload beside its pending hash: should another device build
// on this upload before its record is saved, it is the base of the next merge.
std::optional<JSONValue> pendingPayload(SyncKind kind, const SyncItem &local, const std::optional<SyncRecord> &record)
{
    return kind == SyncKind::note && record ? local.payload : std::nullopt;
}

int kindOrder(SyncKind kind)
{
    return int(std::find(SyncKinds::allCases.begin(), SyncKinds::allCases.end(), kind) - SyncKinds::allCases.begin());
}

} // namespace

void SyncEngine::push(SyncReport &report)
{
    checkCancelled();
    std::vector<SyncKey> pending;
    std::int64_t cursor = 0;
    if (const auto saved = decimal(m_store->syncMeta(key(QStringLiteral(".pushed"))))) {
        cursor = *saved;
        for (;;) {
            checkCancelled();
            const SyncChanges page = m_store->syncChanges(cursor, feedPage);
            if (page.keys.empty())
                break;
            pending.insert(pending.end(), page.keys.begin(), page.keys.end());
            cursor = page.last;
        }
    } else {
        cursor = m_store->latestSyncChange();
        pending = m_store->allSyncKeys();
        // Records whose item is gone from the library too: their tombstones are written, or a
        // deletion made before the first push would never leave this library.
        for (const auto &[recordKey, record] : m_store->syncRecords(m_target)) {
            const qsizetype slash = recordKey.indexOf(u'/');
            if (const auto kind = SyncKinds::fromRawValue(recordKey.left(slash)); kind && slash > 0)
                pending.emplace_back(*kind, recordKey.mid(slash + 1));
        }
    }

    std::set<SyncKey> seen;
    std::vector<SyncKey> unique;
    for (SyncKey &k : pending)
        if (seen.insert(k).second)
            unique.push_back(std::move(k));
    std::stable_sort(unique.begin(), unique.end(),
                     [](const SyncKey &a, const SyncKey &b) { return kindOrder(a.first) < kindOrder(b.first); });
    leaveOutRecordedHere(unique);

    std::optional<std::set<QString>> remoteBlobs;
    try {
        pushPages(unique, remoteBlobs, report);
    } catch (...) {
        awaitSaves(true);
        throw;
    }
    checkCancelled();
    m_store->setSyncMeta(key(QStringLiteral(".pushed")), QString::number(cursor));
}

void SyncEngine::pushPages(const std::vector<SyncKey> &unique, std::optional<std::set<QString>> &remoteBlobs,
                           SyncReport &report)
{
    const std::int64_t total = std::int64_t(unique.size());
    const auto startReading = [&](std::int64_t start) {
        checkCancelled();
        return m_store->startReadingSyncItemsAndRecords(
            m_target, std::vector<SyncKey>(unique.begin() + start, unique.begin() + std::min(total, start + feedPage)));
    };
    // A page's items and records in one store call, the next page's read while this one is sent.
    std::function<SyncStore::ItemsAndRecords()> reading;
    if (total > 0)
        reading = startReading(0);
    for (std::int64_t start = 0; start < total; start += feedPage) {
        const std::int64_t end = std::min(total, start + feedPage);
        // The page's hashes are kept before any of it is written, in one transaction: a process
        // that dies between an upload and its record save then finds its own version at the next pull.
        std::vector<std::optional<Outgoing>> page;
        std::vector<PendingUpload> hashes;
        checkCancelled();
        SyncStore::ItemsAndRecords read = std::exchange(reading, {})();
        if (end < total)
            reading = startReading(end);
        // Each item's hash and file (each a whole payload encoded), and what the provider can do
        // of its write ahead (an encrypting place seals it), made on the pool, taken in order.
        const Instant writtenAt = m_clock();
        std::vector<QFuture<Outgoing>> hashing;
        hashing.reserve(read.size());
        for (auto &[item, itemRecord] : read)
            hashing.push_back(SharedPool::async([item = std::move(item), itemRecord = std::move(itemRecord),
                                                 device = m_deviceID, name = m_deviceName, writtenAt,
                                                 schema = m_schema, provider = m_provider]() mutable {
                Outgoing out = outgoing(std::move(item), std::move(itemRecord));
                if (needsSending(out)) {
                    out.file = fileFor(out, device, name, writtenAt, schema);
                    out.prepared = provider->prepareWrite(ItemEnvelope::path(out.local.kind, out.local.id), out.file);
                }
                return out;
            }));
        freeOnPool(std::move(read));
        for (std::int64_t i = start; i < end; ++i) {
            const auto &[kind, id] = unique[size_t(i)];
            checkCancelled();
            Outgoing out = takeFinished(hashing[size_t(i - start)]);
            if (!needsSending(out)) {
                page.emplace_back();
                continue;
            }
            if (m_mode != Mode::pushOnly) {
                hashes.push_back(PendingUpload{SyncKey(kind, id), out.hash, pendingPayload(kind, out.local, out.record)});
                out.pendingKept = true;
            }
            page.emplace_back(std::move(out));
        }
        checkCancelled();
        m_store->recordPendingUploads(m_target, hashes);
        // Each record is saved right after its upload, not with the page's: an upload left
        // unrecorded longer is more often built on elsewhere before this library records it,
        // and its pending hash then no longer matches what the next pull finds.
        for (std::int64_t i = start; i < end; ++i) {
            if (auto &out = page[size_t(i - start)])
                send(unique[size_t(i)].first, unique[size_t(i)].second, remoteBlobs, report, 2, std::move(*out));
            this->report(SyncProgress::Stage::sending, i + 1, total);
        }
        // The page's records all saved before the next page is sent.
        awaitSaves();
    }
}

SyncEngine::Outgoing SyncEngine::outgoing(SyncItem local, std::optional<SyncRecord> record)
{
    // Hashing encodes the whole payload: once an item, not at every step of the push (the record
    // save keeps these bytes as its base).
    QByteArray bytes = local.payload ? local.payload->encoded(false) : QByteArray();
    QString hash = local.payload ? SHA256Hex::digest(bytes) : SyncCodec::hash(std::nullopt);
    return Outgoing{std::move(local), std::move(record), false, std::move(hash), {}, std::move(bytes), std::nullopt};
}

QByteArray SyncEngine::fileFor(const Outgoing &out, const QString &device, const QString &deviceName,
                               Instant writtenAt, std::int64_t schema)
{
    std::optional<std::int64_t> documentSchema;
    if (out.local.kind == SyncKind::note && out.local.payload)
        documentSchema = schema;
    return ItemEnvelope::make(out.local, device, deviceName, writtenAt, documentSchema).encoded(out.hash);
}

bool SyncEngine::needsSending(const Outgoing &out)
{
    if (out.record && out.record->hash == out.hash && out.record->remoteRevision)
        return false;
    return out.local.payload || out.record;
}

void SyncEngine::send(SyncKind kind, const QString &id, std::optional<std::set<QString>> &remoteBlobs,
                      SyncReport &report, int attempts, std::optional<Outgoing> outgoing)
{
    checkCancelled();
    if (!outgoing) {
        outgoing = SyncEngine::outgoing(m_store->syncItem(kind, id), m_store->syncRecord(m_target, kind, id));
        if (!needsSending(*outgoing))
            return;
    }
    const SyncItem &local = outgoing->local;
    const std::optional<SyncRecord> &record = outgoing->record;
    const QString hash = outgoing->hash;
    if (!outgoing->pendingKept && m_mode != Mode::pushOnly) {
        checkCancelled();
        m_store->recordPendingUploads(m_target, {{SyncKey(kind, id), hash, pendingPayload(kind, local, record)}});
    }

    for (const QString &blob : local.blobs) {
        if (!remoteBlobs) {
            checkCancelled();
            remoteBlobs.emplace();
            for (const RemoteEntry &e : m_provider->list(QStringLiteral("blobs")))
                remoteBlobs->insert(e.path.mid(6));
        }
        if (remoteBlobs->count(blob))
            continue;
        const std::optional<QByteArray> data = m_store->blobData(blob);
        if (!data)
            continue;
        checkCancelled();
        m_provider->write(QStringLiteral("blobs/") + blob, *data, WriteCondition::any());
        remoteBlobs->insert(blob);
        ++report.blobsUploaded;
    }

    // Made on the pool with the page, or here for an item sent again.
    const QByteArray file = outgoing->file.isEmpty()
                                ? fileFor(*outgoing, m_deviceID, m_deviceName, m_clock(), m_schema)
                                : std::move(outgoing->file);
    WriteCondition condition = WriteCondition::absent();
    if (m_mode == Mode::pushOnly)
        condition = WriteCondition::any();
    else if (record && record->remoteRevision)
        condition = WriteCondition::matching(RemoteRevision(*record->remoteRevision));

    const QString path = ItemEnvelope::path(kind, id);
    // An item left for the next run goes back on the feed, which this push's cursor passes.
    const auto defer = [&] {
        ++report.deferred;
        checkCancelled();
        m_store->markSyncChanged(kind, id);
    };
    RemoteRevision written;
    try {
        checkCancelled();
        written = outgoing->prepared ? m_provider->writePrepared(path, file, condition, std::move(*outgoing->prepared))
                                     : m_provider->write(path, file, condition);
    } catch (const StorageError &e) {
        if (e.kind() != StorageError::Kind::conflict || attempts < 1)
            throw;
        // What follows reads the store: every record started is saved first.
        awaitSaves();
        // Someone else wrote the file: take their version in, then try again.
        std::optional<RemoteFile> file;
        try {
            checkCancelled();
            file = m_provider->read(path);
        } catch (const StorageError &readError) {
            if (readError.kind() != StorageError::Kind::corrupt)
                throw;
            defer();
            qCCritical(logSync, "SYNC_ITEM_UNREADABLE %s", qUtf8Printable(SyncKinds::rawValue(kind)));
            return;
        }
        if (!file) {
            saveRecord(kind, id, {record ? record->hash : QString(), std::nullopt}, std::nullopt);
            send(kind, id, remoteBlobs, report, attempts - 1);
            return;
        }
        std::optional<ItemEnvelope> theirs;
        try {
            theirs = ItemEnvelope::decode(file->data, kind, id);
        } catch (const AppError &) {
            defer();
            return;
        }
        Records records;
        if (record)
            records.emplace(SyncKinds::rawValue(kind) + u'/' + id, *record);
        if (!take(*theirs, RemoteEntry{path, file->revision, file->data.size()}, records, report)) {
            defer();
            return;
        }
        // A deletion the store kept gets its record now: the write again goes under its revision.
        settleKeptDeletions(report);
        send(kind, id, remoteBlobs, report, attempts - 1);
        return;
    }
    // Saved in the store's order while the next upload goes out: a record still being saved when
    // the process dies is one never saved, which the pending hash covers.
    startSavingRecord(kind, id, {hash, written.value}, local, outgoing->payloadBytes);
    ++report.pushed;
}

} // namespace tovra
