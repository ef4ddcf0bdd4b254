/*
 * Turns paths into restricted ASCII record names and back, and keeps an in-memory record store
 * with one database per account. Accounts, databases, the pending failure and the hook are all
 * guarded by m_lock; check() and databaseLocked() expect the caller to hold it already. Saves and
 * removals draw numbers from one sequence per database, and changes() compares that sequence and
 * the database's epoch with the caller's token to choose between a delta and a full listing.
 */
#include "TovraSync/CloudRecordStore.h"

#include "TovraPlatform/TextDecoding.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QRegularExpression>
#include <QtCore/QStringList>
#include <QtCore/QUuid>

#include <algorithm>

namespace tovra {

namespace CloudRecordNames {

// "%" is outside this set, so a literal one in a path is escaped too and path() can undo the
// encoding unambiguously.
bool isAllowed(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.'
           || c == '~';
}

// Works on UTF-8 bytes, not characters: "a/é" becomes "a%2F%C3%A9".
QString name(const QString &path)
{
    const QByteArray utf8 = path.toUtf8();
    QByteArray encoded;
    static const char hex[] = "0123456789ABCDEF";
    for (char c : utf8) {
        if (isAllowed(c)) {
            encoded.append(c);
        } else {
            // char may be signed; without the cast a byte such as 0xC3 could be negative and index
            // outside the hex table.
            const auto b = static_cast<unsigned char>(c);
            encoded.append('%').append(hex[b >> 4]).append(hex[b & 15]);
        }
    }
    if (encoded.isEmpty())
        return path;
    if (encoded.size() <= 255)
        return QString::fromLatin1(encoded);
    // The hash covers the unescaped bytes and gives a fixed 71 characters, but can't be turned
    // back into a path. Twenty-nine characters of three UTF-8 bytes each escape to 261 bytes and
    // end up here; twenty-eight take 252 and stay readable.
    return QStringLiteral("sha256-")
           + QString::fromLatin1(QCryptographicHash::hash(utf8, QCryptographicHash::Sha256).toHex());
}

// Inverse of name() for escaped names; nullopt means that the path can't be recovered from the
// name alone.
std::optional<QString> path(const QString &name)
{
    if (name.startsWith(QStringLiteral("sha256-")))
        return std::nullopt;
    // Finds a "%" without two hex digits after it, as in "a%G1" or a trailing "%", before the
    // decoder gets to interpret it.
    static const QRegularExpression broken(QStringLiteral("%(?![0-9A-Fa-f]{2})"));
    if (broken.match(name).hasMatch())
        return std::nullopt;
    const QByteArray out = QByteArray::fromPercentEncoding(name.toUtf8());
    const QString decoded = TextDecoding::utf8(out);
    // Invalid bytes don't survive decoding, so encoding the text again gives different bytes.
    if (decoded.toUtf8() != out)
        return std::nullopt; // not UTF-8
    return decoded;
}

} // namespace CloudRecordNames

// Creates the account's database on first use. Callers hold m_lock.
std::shared_ptr<LocalCloudRecordStore::Database> LocalCloudRecordStore::databaseLocked(const QString &account)
{
    auto &db = m_databases[account];
    if (!db)
        db = std::make_shared<Database>();
    return db;
}

// Gate for the calls that act for the signed-in account; the caller holds m_lock. An injected
// failure comes first, even when there is no account, and is thrown once: it is copied out and
// cleared before the throw.
std::pair<QString, std::shared_ptr<LocalCloudRecordStore::Database>> LocalCloudRecordStore::check(bool refusesDeletedZone)
{
    if (m_failure) {
        StorageError failure = *m_failure;
        m_failure.reset();
        throw failure;
    }
    if (!m_account)
        throw StorageError::authenticationRequired();
    auto db = databaseLocked(*m_account);
    if (refusesDeletedZone && db->deletedByUser)
        throw ICloudDataDeleted();
    return {*m_account, db};
}

QString LocalCloudRecordStore::accountID()
{
    QString account;
    std::function<void()> hook;
    {
        std::lock_guard guard(m_lock);
        account = check(false).first;
    }
    {
        std::lock_guard guard(m_lock);
        hook = std::exchange(m_accountHook, nullptr);
    }
    // Runs without the lock, so the hook can call setAccount() or other methods that lock. The
    // answer stays the account read before the hook ran.
    if (hook)
        hook();
    return account;
}

// Lifts the deleted-by-user state, which is why it passes false to check(); with true it would
// throw on the very flag it has to clear.
void LocalCloudRecordStore::prepare()
{
    std::lock_guard guard(m_lock);
    auto [account, db] = check(false);
    db->deletedByUser = false;
    m_prepared.insert(account);
}

std::optional<CloudFileRecord> LocalCloudRecordStore::fetch(const QString &path)
{
    std::shared_ptr<Database> db;
    {
        std::lock_guard guard(m_lock);
        db = check(true).second;
    }
    std::lock_guard guard(m_lock);
    const auto it = db->records.find(path);
    if (it == db->records.end())
        return std::nullopt;
    return CloudFileRecord{path, it->second.data.size(), it->second.tag, it->second.data};
}

// The condition is tested and the record replaced under one lock, so no other save can slip in
// between. A conflict carries the current tag, or nullopt when the expected record is gone.
QString LocalCloudRecordStore::save(const QString &path, const QByteArray &data, const CloudSaveCondition &condition)
{
    std::shared_ptr<Database> db;
    {
        std::lock_guard guard(m_lock);
        db = check(true).second;
    }
    std::lock_guard guard(m_lock);
    const auto it = db->records.find(path);
    switch (condition.kind) {
    case CloudSaveCondition::Kind::any: break;
    case CloudSaveCondition::Kind::absent:
        if (it != db->records.end())
            throw StorageError::conflict(RemoteRevision(it->second.tag));
        break;
    case CloudSaveCondition::Kind::tag:
        if (it == db->records.end())
            throw StorageError::conflict(std::nullopt);
        if (it->second.tag != condition.tag)
            throw StorageError::conflict(RemoteRevision(it->second.tag));
        break;
    }
    const std::int64_t sequence = ++db->sequence;
    // Every save yields a new tag, even for identical data, in the form "t7-1A2B3C4D" for sequence
    // 7.
    const QString tag = QStringLiteral("t%1-").arg(sequence)
                        + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().left(8);
    db->records[path] = Stored{data, tag, sequence};
    // A path saved again must not be reported as both changed and deleted.
    std::erase_if(db->deletions, [&](const auto &d) { return d.first == path; });
    return tag;
}

// A token reads "account|epoch:sequence". With epoch 1, saves numbered 1 and 2 and a removal
// numbered 3, the token "A|1:2" yields just the deletion. A token that is missing, malformed, from
// another account or from another epoch leaves `since` at 0, which gives a listing of the records
// marked complete.
CloudChanges LocalCloudRecordStore::changes(const std::optional<QByteArray> &token)
{
    std::pair<QString, std::shared_ptr<Database>> found;
    {
        std::lock_guard guard(m_lock);
        found = check(true);
    }
    const auto &[account, db] = found;
    std::lock_guard guard(m_lock);
    bool valid = false;
    std::int64_t since = 0;
    if (token) {
        const QString text = QString::fromUtf8(*token);
        // At most one split at "|", empty parts left out.
        QStringList parts;
        const qsizetype bar = text.indexOf(u'|');
        if (bar < 0) {
            if (!text.isEmpty())
                parts << text;
        } else {
            if (bar > 0)
                parts << text.left(bar);
            if (bar + 1 < text.size())
                parts << text.mid(bar + 1);
        }
        if (parts.size() == 2 && parts[0] == account) {
            std::vector<std::int64_t> numbers;
            for (const QString &p : parts[1].split(u':', Qt::SkipEmptyParts)) {
                bool ok = false;
                const qlonglong n = p.toLongLong(&ok);
                if (ok)
                    numbers.push_back(n);
            }
            if (numbers.size() == 2 && numbers[0] == db->epoch) {
                valid = true;
                since = numbers[1];
            }
        }
    }
    CloudChanges answer;
    for (const auto &[path, stored] : db->records)
        if (stored.sequence > since)
            answer.changed.push_back({path, stored.data.size(), stored.tag, std::nullopt});
    // A complete listing carries no deletions; what it doesn't name is absent.
    if (valid)
        for (const auto &[path, sequence] : db->deletions)
            if (sequence > since)
                answer.deleted.push_back(path);
    // Built under the same lock as the lists, so the next call starts exactly after what this
    // answer covers.
    answer.token = (account + QStringLiteral("|%1:%2").arg(db->epoch).arg(db->sequence)).toUtf8();
    answer.complete = !valid;
    return answer;
}

void LocalCloudRecordStore::removeZone()
{
    QString account;
    {
        std::lock_guard guard(m_lock);
        account = m_account.value_or(QString());
    }
    // resetZone() takes m_lock itself, so the lock above has to be released first.
    resetZone(account);
}

std::optional<QString> LocalCloudRecordStore::account() const
{
    std::lock_guard guard(m_lock);
    return m_account;
}

void LocalCloudRecordStore::setAccount(std::optional<QString> account)
{
    std::lock_guard guard(m_lock);
    m_account = std::move(account);
}

std::set<QString> LocalCloudRecordStore::prepared() const
{
    std::lock_guard guard(m_lock);
    return m_prepared;
}

void LocalCloudRecordStore::inject(StorageError failure)
{
    std::lock_guard guard(m_lock);
    m_failure = std::move(failure);
}

void LocalCloudRecordStore::duringNextAccountCheck(std::function<void()> hook)
{
    std::lock_guard guard(m_lock);
    m_accountHook = std::move(hook);
}

// Keeps the records but moves the epoch on, so tokens issued earlier get a complete listing.
void LocalCloudRecordStore::expireTokens()
{
    std::lock_guard guard(m_lock);
    ++databaseLocked(m_account.value_or(QString()))->epoch;
}

// Bypasses check(), so it neither uses up an injected failure nor minds a deleted zone. Removing
// an unknown path records no deletion and leaves the sequence alone.
void LocalCloudRecordStore::remove(const QString &path)
{
    std::lock_guard guard(m_lock);
    auto db = databaseLocked(m_account.value_or(QString()));
    if (db->records.erase(path) == 0)
        return;
    db->deletions.emplace_back(path, ++db->sequence);
}

// Puts a new database in place instead of emptying the old one, so a call that already holds the
// old pointer finishes on that. The raised epoch keeps tokens of the replaced database from
// matching the new one.
void LocalCloudRecordStore::resetZone(const QString &account)
{
    std::lock_guard guard(m_lock);
    const auto it = m_databases.find(account);
    auto fresh = std::make_shared<Database>();
    fresh->epoch = it != m_databases.end() ? it->second->epoch + 1 : 1;
    m_databases[account] = fresh;
}

// Until prepare() runs for this account, fetch(), save() and changes() throw ICloudDataDeleted.
void LocalCloudRecordStore::deleteZoneByUser(const QString &account)
{
    resetZone(account);
    std::lock_guard guard(m_lock);
    m_databases[account]->deletedByUser = true;
}

std::vector<QString> LocalCloudRecordStore::paths(const QString &account) const
{
    std::lock_guard guard(m_lock);
    std::vector<QString> out;
    // Looks up with find(), so asking about an unknown account gives an empty list and creates no
    // database.
    if (const auto it = m_databases.find(account); it != m_databases.end())
        for (const auto &[path, stored] : it->second->records)
            out.push_back(path);
    return out;
}

} // namespace tovra
