#include "TovraVault/ItemLedger.h"

#include "TovraStore/NoteStore.h"
#include "TovraStore/NoteStoreSync.h"

namespace tovra {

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

std::optional<std::uint64_t> StoreItemLedger::highest(const QString &name)
{
    const std::optional<QString> stored = m_store.sync().syncMeta(key(name)).result();
    return stored ? parse(*stored) : std::nullopt;
}

void StoreItemLedger::record(const QString &name, std::uint64_t version)
{
    m_store.sync().raiseSyncMeta(key(name), version).waitForFinished();
}

} // namespace tovra
