#include "TovraVault/ItemLedger.h"

#include "TovraPlatform/Continuation.h"
#include "TovraStore/NoteStore.h"
#include "TovraStore/NoteStoreSync.h"

#include <QtCore/QFuture>
#include <QtCore/QHash>
#include <QtCore/QSet>

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

namespace tovra {

namespace {

QString groupOf(const QString &name)
{
    const qsizetype slash = name.indexOf(u'/');
    return slash < 0 ? name : name.left(slash + 1);
}

} // namespace

// Never held across a wait on the store. Shared with the writer's jobs, which may outlive
// the ledger.
struct StoreItemLedger::Memory {
    std::mutex lock;
    QHash<QString, std::uint64_t> highest; // by name
    QSet<QString> loaded;                  // groups read from the store since the last refresh
    std::vector<QFuture<void>> queued;     // records not known to be kept yet
    NoteStoreSync::MetaRaises unsent;      // written versions the queued job hasn't taken yet
    bool sending = false;                  // a job on the writer will take `unsent`
};

StoreItemLedger::StoreItemLedger(NoteStore &store) : m_store(store), m_memory(std::make_shared<Memory>()) {}

StoreItemLedger::~StoreItemLedger() = default;

QString StoreItemLedger::key(const QString &name)
{
    return QStringLiteral("seen.") + name;
}

std::optional<std::uint64_t> StoreItemLedger::parse(const QString &text)
{
    if (text.isEmpty() || text.size() > 20 || (text.size() > 1 && text.front() == u'0'))
        return std::nullopt;
    std::uint64_t value = 0;
    for (const QChar c : text) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        const std::uint64_t digit = c.unicode() - u'0';
        if (value > (UINT64_MAX - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

void StoreItemLedger::remember(const QString &name, std::uint64_t version)
{
    std::uint64_t &kept = m_memory->highest[name];
    kept = std::max(kept, version);
}

void StoreItemLedger::rethrowFailed(bool wait)
{
    std::vector<QFuture<void>> finished;
    {
        std::lock_guard guard(m_memory->lock);
        std::vector<QFuture<void>> &queued = m_memory->queued;
        const auto open = std::partition(queued.begin(), queued.end(),
                                         [wait](const QFuture<void> &f) { return !wait && !f.isFinished(); });
        finished.assign(std::make_move_iterator(open), std::make_move_iterator(queued.end()));
        queued.erase(open, queued.end());
    }
    for (QFuture<void> &record : finished)
        record.waitForFinished(); // throws the store's error
}

std::optional<std::uint64_t> StoreItemLedger::highest(const QString &name)
{
    rethrowFailed(false);
    const QString group = groupOf(name);
    const auto answer = [&]() -> std::optional<std::uint64_t> {
        const auto found = m_memory->highest.constFind(name);
        return found == m_memory->highest.constEnd() ? std::nullopt : std::optional(*found);
    };
    {
        std::lock_guard guard(m_memory->lock);
        if (m_memory->loaded.contains(group))
            return answer();
    }
    const std::map<QString, QString> stored = resultOf(m_store.sync().syncMetaStartingWith(key(group)));
    std::lock_guard guard(m_memory->lock);
    const qsizetype prefix = key(QString()).size();
    for (const auto &[storedKey, value] : stored)
        if (const std::optional<std::uint64_t> version = parse(value))
            remember(storedKey.mid(prefix), *version);
    m_memory->loaded.insert(group);
    return answer();
}

bool StoreItemLedger::highestKnown(const QString &name, std::optional<std::uint64_t> &highest)
{
    std::lock_guard guard(m_memory->lock);
    if (!m_memory->loaded.contains(groupOf(name)))
        return false;
    const auto found = m_memory->highest.constFind(name);
    highest = found == m_memory->highest.constEnd() ? std::nullopt : std::optional(*found);
    return true;
}

void StoreItemLedger::record(const QString &name, std::uint64_t version)
{
    rethrowFailed(false);
    m_store.sync().raiseSyncMeta(key(name), version).waitForFinished();
    std::lock_guard guard(m_memory->lock);
    remember(name, version);
}

void StoreItemLedger::recordWritten(const QString &name, std::uint64_t version)
{
    rethrowFailed(false);
    // The writer takes its jobs in the order they were issued, so a job issued now lands
    // before the engine's record of the upload. A version written while an earlier job still
    // waits for the writer joins that job, which is ahead of that record too: a writer that
    // falls behind keeps many versions in one transaction.
    const std::shared_ptr<Memory> memory = m_memory;
    std::lock_guard guard(memory->lock);
    remember(name, version);
    memory->unsent.emplace_back(key(name), version);
    if (memory->sending)
        return;
    // Issued under the lock, so no version can join it after a later store write was issued.
    memory->sending = true;
    try {
        memory->queued.push_back(m_store.sync().raiseSyncMetas([memory] {
            std::lock_guard taking(memory->lock);
            memory->sending = false;
            return std::exchange(memory->unsent, {});
        }));
    } catch (...) {
        memory->sending = false;
        throw;
    }
}

void StoreItemLedger::flush()
{
    rethrowFailed(true);
}

void StoreItemLedger::refresh()
{
    std::lock_guard guard(m_memory->lock);
    m_memory->loaded.clear();
}

} // namespace tovra
