/*
 * Holds the default update, built from a store's own read and write, and the store that keeps
 * items in memory. That store has two maps keyed by account, one for the bytes and one for the
 * dates, and both change under the same lock so that an item and its dates stay in step. Stored
 * bytes are wiped before they are replaced or dropped.
 */
#include "TovraSecurityMode/SecretStore.h"

#include "TovraSecurityMode/SecurityModeError.h"

#include "TovraCrypto/Zeroize.h"

#include <algorithm>
#include <ostream>

namespace tovra {

void SecretStore::update(const QByteArray &data, const QString &account)
{
    std::optional<QByteArray> existing = read(account);
    if (!existing)
        throw SecurityModeError::keychain(SecurityModeError::itemNotFound);
    // The old value was read only to prove that the item exists, so this copy is wiped before the
    // write.
    zeroize(*existing);
    write(data, account);
}

void PrintTo(const SecretItemInfo &info, std::ostream *os)
{
    const auto stamp = [](const std::optional<QDateTime> &d) {
        return d ? d->toString(Qt::ISODateWithMs).toStdString() : std::string("-");
    };
    *os << info.account.toStdString() << " " << info.size << " bytes, created " << stamp(info.created)
        << ", modified " << stamp(info.modified);
}

std::optional<QByteArray> MemorySecretStore::read(const QString &account)
{
    std::lock_guard guard(m_lock);
    const auto it = m_items.constFind(account);
    if (it == m_items.constEnd())
        return std::nullopt;
    // Copies the bytes into a new buffer. A plain QByteArray copy would share the stored one, and
    // the wipe in a later write or remove needs a buffer that belongs to the map alone.
    return QByteArray(it->constData(), it->size());
}

void MemorySecretStore::write(const QByteArray &data, const QString &account)
{
    std::lock_guard guard(m_lock);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    auto it = m_items.find(account);
    if (it != m_items.end())
        zeroize(*it);
    // A deep copy again, so the stored item shares no buffer with the caller's array.
    m_items.insert(account, QByteArray(data.constData(), data.size()));
    // A rewrite keeps the creation date. The modified date also moves forward when the clock is
    // set back: with 500 ms stored and a clock at 300 ms, it becomes 501 ms.
    Dates &dates = m_dates[account];
    if (!dates.created.isValid())
        dates.created = now;
    // Every write changes the item, so its date moves even within the millisecond of the last
    // one: the device check tells what an unlock wrote by the dates.
    dates.modified = dates.modified.isValid() && now <= dates.modified ? dates.modified.addMSecs(1) : now;
}

void MemorySecretStore::remove(const QString &account)
{
    std::lock_guard guard(m_lock);
    auto it = m_items.find(account);
    if (it != m_items.end()) {
        zeroize(*it);
        m_items.erase(it);
    }
    // Dropping the dates too gives an account written again later a new creation date.
    m_dates.remove(account);
}

QList<SecretItemInfo> MemorySecretStore::inventory()
{
    std::lock_guard guard(m_lock);
    QList<SecretItemInfo> out;
    for (auto it = m_items.constBegin(); it != m_items.constEnd(); ++it) {
        SecretItemInfo info{it.key(), it->size(), std::nullopt, std::nullopt};
        const auto d = m_dates.constFind(it.key());
        if (d != m_dates.constEnd()) {
            info.created = d->created;
            info.modified = d->modified;
        }
        out.append(info);
    }
    // QHash iterates in no fixed order, so the sort gives the order callers are promised.
    std::stable_sort(out.begin(), out.end(), [](const auto &a, const auto &b) { return a.account < b.account; });
    return out;
}

void MemorySecretStore::removeAll()
{
    std::lock_guard guard(m_lock);
    for (QByteArray &bytes : m_items)
        zeroize(bytes);
    m_items.clear();
    m_dates.clear();
}

QStringList MemorySecretStore::accounts() const
{
    std::lock_guard guard(m_lock);
    QStringList names = m_items.keys();
    names.sort();
    return names;
}

} // namespace tovra
