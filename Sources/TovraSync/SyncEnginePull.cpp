// The pull: reading what other devices wrote and handing it to the decision step.
#include "TovraPlatform/Continuation.h"
#include "TovraSync/SyncEngine.h"
#include "TovraSync/SyncEngineReceiving.h"

#include "TovraPlatform/Log.h"
#include "TovraPlatform/SerialQueue.h"

#include <QtCore/QHash>

#include <algorithm>
#include <deque>
#include <map>

namespace tovra {

namespace {

QString kindsList()
{
    QStringList kinds;
    for (SyncKind kind : SyncKinds::allCases)
        kinds << SyncKinds::rawValue(kind);
    return kinds.join(u',');
}

// Files read ahead of the oldest still decoding, and how many a pool task reads or decodes:
// a task for each file costs the thread that hands them out more than its reading.
constexpr std::int64_t decodeWindow = 64;
constexpr std::int64_t readGroup = 8;

// One file of a pull as read and decoded.
struct Read {
    std::optional<RemoteFile> file;
    std::exception_ptr error; // the read's
    std::optional<ItemEnvelope> envelope;
    std::exception_ptr undecodable; // the decoding's
};

struct Keyed {
    QString path;
    SyncKind kind;
    QString id;
};

// Whether the failed read stops the run in its turn (a corrupt file is deferred in its turn
// and the others read; any other error stops the run at it, nothing after it read).
bool readOne(StorageProvider &provider, const QString &path, Read &r)
{
    try {
        r.file = provider.read(path);
    } catch (const StorageError &e) {
        r.error = std::current_exception();
        return e.kind() != StorageError::Kind::corrupt;
    } catch (...) {
        r.error = std::current_exception();
        return true;
    }
    return false;
}

void decodeOne(Read &r, const Keyed &k)
{
    if (!r.file)
        return;
    try {
        r.envelope = ItemEnvelope::decode(r.file->data, k.kind, k.id);
    } catch (...) {
        r.undecodable = std::current_exception();
    }
}

// Read and decoded in order, up to a read that stops the run.
std::vector<Read> readGroupOf(StorageProvider &provider, const std::vector<Keyed> &keyed)
{
    std::vector<Read> read;
    read.reserve(keyed.size());
    for (const Keyed &k : keyed) {
        const bool stop = readOne(provider, k.path, read.emplace_back());
        decodeOne(read.back(), k);
        if (stop)
            break;
    }
    return read;
}

QString recordKey(SyncKind kind, const QString &id)
{
    return SyncKinds::rawValue(kind) + u'/' + id;
}

} // namespace

void SyncEngine::pull(SyncReport &report)
{
    const QString kinds = kindsList();
    checkCancelled();
    const bool incremental = m_store->syncMeta(key(QStringLiteral(".kinds"))) == kinds;
    std::optional<QString> cursor;
    if (incremental)
        cursor = m_store->syncMeta(key(QStringLiteral(".cursor")));
    checkCancelled();
    // The records are read on the store's side while the place is listed.
    std::function<Records()> readingRecords = m_store->startReadingSyncRecords(m_target);
    RemoteChanges changes = m_provider->changes(cursor);
    Records records = readingRecords();
    // A whole library's records are many small blocks: freed on the pool, after every use below.
    struct FreeRecords {
        Records &records;
        ~FreeRecords() { freeOnPool(std::move(records)); }
    } freeRecords{records};
    m_pendingUploads = m_store->pendingUploads(m_target);
    QStringList deferredPaths;
    if (const auto saved = m_store->syncMeta(key(QStringLiteral(".deferred"))))
        deferredPaths = saved->split(u'\n', Qt::SkipEmptyParts);

    m_rereading = std::set<QString>(deferredPaths.begin(), deferredPaths.end());
    struct Done {
        std::set<QString> &set;
        ~Done() { set.clear(); }
    } done{m_rereading};

    // A path may be listed more than once (it changed again since the cursor, or between the
    // listing's pages): it is read once, at the last revision listed, so that two versions of an
    // item never meet in one batch. A listing in the order of its paths (as a folder's is) is
    // searched in that order; any other is hashed, as the paths share long prefixes.
    const auto byPath = [](const RemoteEntry &a, const RemoteEntry &b) { return a.path < b.path; };
    const bool ordered = std::is_sorted(changes.changed.begin(), changes.changed.end(), byPath);
    std::vector<RemoteEntry> entries;
    QHash<QString, std::size_t> listedAt;
    entries.reserve(changes.changed.size());
    if (!ordered)
        listedAt.reserve(qsizetype(changes.changed.size()));
    for (RemoteEntry &e : changes.changed) {
        if (ordered) {
            if (!entries.empty() && entries.back().path == e.path)
                entries.back() = std::move(e);
            else
                entries.push_back(std::move(e));
            continue;
        }
        const auto it = listedAt.constFind(e.path);
        if (it == listedAt.cend()) {
            listedAt.insert(e.path, entries.size());
            entries.push_back(std::move(e));
        } else {
            entries[*it] = std::move(e);
        }
    }
    const std::size_t listed = entries.size();
    const auto find = [&](const QString &path) -> std::optional<std::size_t> {
        if (!ordered) {
            const auto it = listedAt.constFind(path);
            return it == listedAt.cend() ? std::nullopt : std::optional<std::size_t>(*it);
        }
        const auto it = std::lower_bound(entries.begin(), entries.begin() + std::ptrdiff_t(listed),
                                         RemoteEntry{path, RemoteRevision(), 0}, byPath);
        return it != entries.begin() + std::ptrdiff_t(listed) && it->path == path
                   ? std::optional<std::size_t>(std::size_t(it - entries.begin()))
                   : std::nullopt;
    };

    // Each record's path looked up once: a listed entry at the revision its record agreed is
    // left as it is (what an unchanged library lists is nothing else), and an item this target
    // wrote that a complete listing no longer shows goes out again.
    // The records come in the order of their keys, and so mostly of their paths: an ordered
    // listing is then read once from start to end beside them.
    std::vector<bool> agreed(entries.size());
    QString recordPath, previousPath; // two buffers for every record's path
    std::size_t next = 0;             // in an ordered listing, the first entry past the previous record's path
    for (const auto &[recordKeyText, record] : records) {
        if (!record.remoteRevision || !ItemEnvelope::pathOfKey(recordKeyText, recordPath))
            continue;
        std::optional<std::size_t> at;
        if (ordered && (previousPath.isEmpty() || previousPath < recordPath)) {
            while (next < listed && entries[next].path < recordPath)
                ++next;
            if (next < listed && entries[next].path == recordPath)
                at = next;
            std::swap(previousPath, recordPath);
        } else {
            at = find(recordPath);
        }
        if (at) {
            const RemoteEntry &e = entries[*at];
            if (!e.revision.value.isEmpty() && e.revision.value == *record.remoteRevision && !m_rereading.count(e.path))
                agreed[*at] = true;
            continue;
        }
        if (!changes.complete)
            continue;
        const qsizetype slash = recordKeyText.indexOf(u'/');
        checkCancelled();
        saveRecord(*SyncKinds::fromRawValue(QStringView(recordKeyText).left(slash)), recordKeyText.mid(slash + 1),
                   SyncRecord{record.hash, std::nullopt}, std::nullopt, true);
    }
    for (const QString &path : deferredPaths)
        if (!find(path))
            entries.push_back({path, RemoteRevision(), 0});

    struct Candidate {
        RemoteEntry entry;
        SyncKind kind;
        QString id;
    };
    std::vector<Candidate> candidates;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (i < agreed.size() && agreed[i])
            continue;
        const RemoteEntry &e = entries[i];
        const auto parsed = ItemEnvelope::key(e.path);
        if (!parsed)
            continue;
        // A deferred path is read again even at the revision recorded for it.
        if (!e.revision.value.isEmpty() && !m_rereading.count(e.path)) {
            const auto record = records.find(recordKey(parsed->first, parsed->second));
            if (record != records.end() && record->second.remoteRevision == e.revision.value)
                continue;
        }
        candidates.push_back({e, parsed->first, parsed->second});
    }
    freeOnPool(std::pair(std::move(entries), std::move(listedAt)));

    // Kind by kind, in the order items depend on each other; within a kind as listed.
    {
        std::vector<Candidate> byKind;
        byKind.reserve(candidates.size());
        for (SyncKind kind : SyncKinds::allCases)
            for (Candidate &c : candidates)
                if (c.kind == kind)
                    byKind.push_back(std::move(c));
        candidates = std::move(byKind);
    }

    // Many notes into an empty library: written without the note list's indexes, each made
    // once at the end of the receive (by the next open, if this run is cut short).
    struct ListIndexes {
        SyncStore &store;
        bool out = false;
        void make()
        {
            store.makeNoteListIndexes();
            out = false;
        }
        ~ListIndexes()
        {
            if (!out)
                return;
            try {
                store.makeNoteListIndexes();
            } catch (...) {
                qCWarning(logSync, "NOTE_LIST_INDEXES_LEFT_FOR_NEXT_OPEN");
            }
        }
    } listIndexes{*m_store};
    if (std::count_if(candidates.begin(), candidates.end(), [](const Candidate &c) { return c.kind == SyncKind::note; })
        >= std::ptrdiff_t(receiveBatch)) {
        checkCancelled();
        listIndexes.out = m_store->leaveOutNoteListIndexes();
    }

    std::set<QString> deferredSet;
    m_keptDeletions.clear();
    std::vector<Pair> later;
    Receiving receiving(*this, records, report, later);
    // Each kind is taken whole before the next starts; tags once all are read, parents first.
    std::optional<SyncKind> taking;
    std::vector<Pair> tags;
    const auto endKind = [&] {
        for (Pair &pair : parentsFirst(std::exchange(tags, {})))
            receiving.add(std::move(pair));
        receiving.finish();
    };
    const auto taken = [&](SyncKind kind, Pair pair) {
        if (taking != kind) {
            endKind();
            taking = kind;
        }
        if (kind == SyncKind::tag)
            tags.push_back(std::move(pair));
        else
            receiving.add(std::move(pair));
    };
    const std::int64_t total = std::int64_t(candidates.size());
    // Every file is read and checked before any is applied: one written by a newer version ends
    // the pull with nothing of it applied. Files are decoded (parsed, their hash checked) on the
    // pool while the next ones are read, and taken in order.
    std::vector<std::pair<SyncKind, Pair>> received;
    received.reserve(candidates.size());
    // The oldest file read, taken once decoded: checked and kept for applying, or deferred.
    std::int64_t oldest = 0; // the candidate it is
    const auto takeRead = [&](Read &r) {
        const Candidate &c = candidates[size_t(oldest)];
        struct Progress {
            SyncEngine *engine;
            std::int64_t done, total;
            ~Progress() { engine->report(SyncProgress::Stage::receiving, done, total); }
        } progress{this, ++oldest, total};
        try {
            checkCancelled();
            if (r.error)
                std::rethrow_exception(r.error);
            if (!r.file)
                return;
            if (r.undecodable)
                std::rethrow_exception(r.undecodable);
            if (r.envelope->documentSchema.value_or(0) > m_schema)
                throw SyncError(SyncError::Kind::newerVersion);
            received.emplace_back(c.kind, Pair(RemoteEntry{c.entry.path, r.file->revision, r.file->data.size()},
                                               std::move(*r.envelope)));
        } catch (const StorageError &e) {
            if (e.kind() != StorageError::Kind::corrupt)
                throw;
            ++report.deferred;
            deferredSet.insert(c.entry.path);
            qCCritical(logSync, "SYNC_ITEM_UNREADABLE %s", qUtf8Printable(SyncKinds::rawValue(c.kind)));
        }
    };
    // Files go to the pool a group at a time, decodeWindow files ahead of the oldest not taken.
    // A place that serves reads side by side is read there too; any other is read here, in order.
    const bool sideBySide = m_provider->readsSideBySide();
    std::deque<QFuture<std::vector<Read>>> groups;
    bool stopped = false; // read here: a read failed that stops the run in its turn
    for (std::int64_t first = 0; first < total && !stopped; first += readGroup) {
        checkCancelled();
        std::vector<Keyed> keyed;
        for (std::int64_t i = first; i < std::min(total, first + readGroup); ++i)
            keyed.push_back({candidates[size_t(i)].entry.path, candidates[size_t(i)].kind, candidates[size_t(i)].id});
        if (sideBySide) {
            groups.push_back(SharedPool::async(
                [provider = m_provider, keyed = std::move(keyed)] { return readGroupOf(*provider, keyed); }));
        } else {
            std::vector<Read> read;
            for (const Keyed &k : keyed) {
                checkCancelled();
                stopped = readOne(*m_provider, k.path, read.emplace_back());
                if (stopped)
                    break;
            }
            groups.push_back(SharedPool::async([read = std::move(read), keyed = std::move(keyed)]() mutable {
                for (size_t i = 0; i < read.size(); ++i)
                    decodeOne(read[i], keyed[i]);
                return std::move(read);
            }));
        }
        while (std::int64_t(groups.size()) * readGroup > decodeWindow) {
            for (Read &r : takeFinished(groups.front()))
                takeRead(r);
            groups.pop_front();
        }
    }
    while (!groups.empty()) {
        for (Read &r : takeFinished(groups.front()))
            takeRead(r);
        groups.pop_front();
    }
    for (auto &[kind, pair] : received)
        taken(kind, std::move(pair));
    freeOnPool(std::move(received));
    endKind();

    for (const Pair &pair : later) {
        if (!take(pair.second, pair.first, records, report)) {
            ++report.deferred;
            deferredSet.insert(pair.first.path);
        }
    }

    settleKeptDeletions(report);

    if (listIndexes.out)
        listIndexes.make();

    deferredSet.insert(m_storedOtherwise.begin(), m_storedOtherwise.end());
    m_storedOtherwise.clear();
    QStringList sorted(deferredSet.begin(), deferredSet.end());
    checkCancelled();
    m_store->setSyncMeta(key(QStringLiteral(".deferred")), sorted.join(u'\n'));
    m_store->setSyncMeta(key(QStringLiteral(".cursor")), changes.cursor);
    if (!incremental)
        m_store->setSyncMeta(key(QStringLiteral(".kinds")), kinds);
    m_store->adoptSyncedDefaultNotebook(m_target);
}

void SyncEngine::settleKeptDeletions(SyncReport &report)
{
    const auto kept = std::exchange(m_keptDeletions, {});
    for (const auto &[item, revision] : kept) {
        checkCancelled();
        m_store->applySyncItem(item);
        const SyncItem now = m_store->syncItem(item.kind, item.id);
        // The record and the mark that writes the kept item back go together.
        const bool stays = now.payload && (item.kind != SyncKind::resource || m_store->isResourceInUse(item.id));
        saveRecord(item.kind, item.id, {item.hash(), revision.value}, std::nullopt, stays);
        if (!now.payload)
            ++report.pulled;
    }
}

} // namespace tovra
