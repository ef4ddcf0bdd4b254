#include "TovraStore/NoteStore.h"

#include "TovraStore/StoreError.h"
#include "TovraStore/SyncItem.h"
#include "TovraStore/SyncWriter.h"

#include <QtCore/QFile>

#include <limits>

namespace tovra {

QFuture<SyncChanges> NoteStore::syncChanges(std::int64_t after, std::int64_t limit)
{
    return onReader([=, this] { return SyncReader::changes(m_reader->db(), after, limit); });
}

QFuture<std::int64_t> NoteStore::latestSyncChange()
{
    return onReader([this] { return SyncReader::latestChange(m_reader->db()); });
}

QFuture<std::vector<SyncKey>> NoteStore::allSyncKeys()
{
    return onReader([this] { return SyncReader::allKeys(m_reader->db()); });
}

QFuture<SyncItem> NoteStore::syncItem(SyncKind kind, const QString &id)
{
    return onReader([=, this] { return SyncSerializer(m_reader->db()).item(kind, id); });
}

QFuture<void> NoteStore::markSyncChanged(SyncKind kind, const QString &id)
{
    return onWriter([=, this] { SyncWriter(*m_writer).markSyncChanged(kind, id); });
}

QFuture<std::optional<SyncRecord>> NoteStore::syncRecord(const QString &target, SyncKind kind, const QString &id)
{
    return onReader([=, this] { return SyncReader::record(m_reader->db(), target, kind, id); });
}

QFuture<std::map<QString, SyncRecord>> NoteStore::syncRecords(const QString &target)
{
    return onReader([=, this] { return SyncReader::records(m_reader->db(), target); });
}

QFuture<void> NoteStore::saveSyncRecord(const QString &target, SyncKind kind, const QString &id,
                                        const SyncRecord &record, const std::optional<SyncItem> &agreed)
{
    return onWriter([=, this] { SyncWriter(*m_writer).saveSyncRecord(target, kind, id, record, agreed); });
}

QFuture<std::optional<JSONValue>> NoteStore::syncBase(const QString &target, SyncKind kind, const QString &id)
{
    return onReader([=, this] { return SyncReader::base(m_reader->db(), target, kind, id); });
}

QFuture<std::optional<QString>> NoteStore::syncMeta(const QString &key)
{
    return onReader([=, this] { return SyncReader::meta(m_reader->db(), key); });
}

QFuture<void> NoteStore::setSyncMeta(const QString &key, const std::optional<QString> &value)
{
    return onWriter([=, this] { SyncWriter(*m_writer).setSyncMeta(key, value); });
}

QFuture<void> NoteStore::clearSyncTarget(const QString &target)
{
    return onWriter([=, this] { SyncWriter(*m_writer).clearSyncTarget(target); });
}

QFuture<void> NoteStore::forgetRemoteRevisions(const QString &target)
{
    return onWriter([=, this] { SyncWriter(*m_writer).forgetRemoteRevisions(target); });
}

QFuture<void> NoteStore::renameSyncTarget(const QString &from, const QString &to)
{
    return onWriter([=, this] { SyncWriter(*m_writer).renameSyncTarget(from, to); });
}

bool NoteStore::hasBlob(const QString &sha256) const { return QFile::exists(m_blobs->url(sha256)); }

QFuture<std::optional<QByteArray>> NoteStore::blobData(const QString &sha256)
{
    return onPool([=, this]() -> std::optional<QByteArray> {
        if (!hasBlob(sha256))
            return std::nullopt;
        return m_blobs->data(sha256);
    });
}

QFuture<void> NoteStore::storeBlob(const QByteArray &data, const QString &sha256)
{
    return onPool([=, this] {
        if (SHA256Hex::digest(data) != sha256)
            throw StoreError(StoreError::Kind::documentRejected);
        const BlobStore::Stored stored =
            m_blobs->store(ResourceSource::fromData(data), std::numeric_limits<std::int64_t>::max());
        if (stored.sha256 != sha256)
            throw StoreError(StoreError::Kind::documentRejected);
    });
}

QFuture<bool> NoteStore::isResourceInUse(const QString &id)
{
    return onReader([=, this] { return SyncReader::isResourceInUse(m_reader->db(), id); });
}

QFuture<bool> NoteStore::isResourceUsedByNotes(const QString &id)
{
    return onReader([=, this] { return SyncReader::isResourceUsedByNotes(m_reader->db(), id); });
}

QFuture<LibrarySummary> NoteStore::librarySummary()
{
    return onReader([this] { return SyncReader::librarySummary(m_reader->db()); });
}

bool NoteStore::lacksBlob(const SyncItem &item) const
{
    if (item.kind != SyncKind::resource || !item.payload)
        return false;
    const JSONValue *sha256 = item.payload->find(QStringLiteral("sha256"));
    const auto text = sha256 ? sha256->stringValue() : std::nullopt;
    return text && !hasBlob(*text);
}

QFuture<bool> NoteStore::applySyncItem(const SyncItem &item)
{
    return preparedWrite([=, this] { return lacksBlob(item); }, [=, this](bool lacking) {
        if (lacking)
            return false;
        const bool applied = SyncWriter(*m_writer).applySyncItem(item);
        if (applied && item.kind == SyncKind::resource)
            m_jobSignal.fire();
        return applied;
    });
}

QFuture<std::optional<bool>> NoteStore::applySyncItem(const SyncItem &item, const QString &ifUnchangedFrom)
{
    return preparedWrite([=, this] { return lacksBlob(item); }, [=, this](bool lacking) -> std::optional<bool> {
        if (lacking)
            return false;
        const auto applied = SyncWriter(*m_writer).applySyncItem(item, ifUnchangedFrom);
        if (applied == true && item.kind == SyncKind::resource)
            m_jobSignal.fire();
        return applied;
    });
}

QFuture<AppliedSyncItem> NoteStore::applySyncItem(const SyncItem &item, const QString &ifUnchangedFrom,
                                                  const QString &target, const QString &remoteRevision)
{
    return preparedWrite([=, this] { return lacksBlob(item); }, [=, this](bool lacking) -> AppliedSyncItem {
        if (lacking)
            return {false, {}, false};
        AppliedSyncItem result = m_writer->db().transaction(
            "IMMEDIATE", [&] { return applyAndRecord(item, ifUnchangedFrom, target, remoteRevision); });
        if (result.applied == true && item.kind == SyncKind::resource)
            m_jobSignal.fire();
        return result;
    });
}

// Writer thread, inside a transaction.
AppliedSyncItem NoteStore::applyAndRecord(const SyncItem &item, const QString &ifUnchangedFrom, const QString &target,
                                          const QString &remoteRevision)
{
    Connection &db = m_writer->db();
    SyncWriter writer(*m_writer);
    AppliedSyncItem r{writer.applySyncItem(item, ifUnchangedFrom), {}, false};
    if (r.applied != true)
        return r;
    r.now = SyncSerializer(db).item(item.kind, item.id);
    const QString hash = r.now.hash();
    if (hash == item.hash()) {
        writer.saveSyncRecord(target, item.kind, item.id, SyncRecord{hash, remoteRevision}, r.now);
        r.recorded = true;
    }
    return r;
}

QFuture<std::vector<AppliedSyncItem>> NoteStore::applySyncItems(const std::vector<SyncItemToApply> &items,
                                                                const QString &target)
{
    auto lackingBlobs = [=, this] {
        std::vector<bool> lacking;
        lacking.reserve(items.size());
        for (const SyncItemToApply &a : items)
            lacking.push_back(lacksBlob(a.item));
        return lacking;
    };
    return preparedWrite(lackingBlobs, [=, this](const std::vector<bool> &lacking) {
        std::vector<AppliedSyncItem> results = m_writer->db().transaction("IMMEDIATE", [&] {
            std::vector<AppliedSyncItem> out;
            out.reserve(items.size());
            for (size_t i = 0; i < items.size(); ++i) {
                if (lacking[i]) {
                    out.push_back({false, {}, false});
                    continue;
                }
                const SyncItemToApply &a = items[i];
                out.push_back(applyAndRecord(a.item, a.ifUnchangedFrom, target, a.remoteRevision));
            }
            return out;
        });
        for (size_t i = 0; i < items.size(); ++i)
            if (results[i].applied == true && items[i].item.kind == SyncKind::resource) {
                m_jobSignal.fire();
                break;
            }
        return results;
    });
}

QFuture<std::optional<bool>> NoteStore::applyMergedNote(const SyncItem &merged, const QString &ifUnchangedFrom,
                                                        const SyncItem &theirs, int overlaps,
                                                        const std::optional<QString> &device)
{
    return onWriter([=, this] {
        return SyncWriter(*m_writer).applyMergedNote(merged, ifUnchangedFrom, theirs, overlaps, device);
    });
}

QFuture<void> NoteStore::recordSyncConflict(const SyncItem &item, const std::optional<QString> &device)
{
    return onWriter([=, this] { SyncWriter(*m_writer).recordSyncConflict(item, device); });
}

QFuture<std::vector<SyncConflict>> NoteStore::unresolvedSyncConflicts()
{
    return onReader([this] { return SyncReader::unresolvedConflicts(m_reader->db(), Instant::now()); });
}

QFuture<void> NoteStore::resolveSyncConflicts(SyncKind kind, const QString &itemID)
{
    return onWriter([=, this] { SyncWriter(*m_writer).resolveSyncConflicts(kind, itemID); });
}

QFuture<bool> NoteStore::useSyncConflictVersion(const QString &id)
{
    return onWriter([=, this] {
        const auto item = SyncReader::conflictVersion(m_writer->db(), id);
        if (!item || lacksBlob(*item))
            return false;
        return SyncWriter(*m_writer).useSyncConflictVersion(*item);
    });
}

QFuture<void> NoteStore::adoptSyncedDefaultNotebook(const QString &target)
{
    return onWriter([=, this] { SyncWriter(*m_writer).adoptSyncedDefaultNotebook(target); });
}

} // namespace tovra
