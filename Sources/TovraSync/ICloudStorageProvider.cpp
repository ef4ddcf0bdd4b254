/*
 * Keeps a repository as records in a CloudRecordStore by translating between repository paths and
 * record paths, and between record tags and revisions. Paths going out pass through full(), which
 * puts the root in front, and paths coming back pass through inside(), which takes it off and
 * drops records outside the root. Write conditions are handed to the store's save, with no read
 * beforehand.
 */
#include "TovraSync/ICloudStorageProvider.h"

#include "TovraSync/RepositoryFormat.h"

#include <algorithm>

namespace tovra {

ICloudStorageProvider::ICloudStorageProvider(std::shared_ptr<CloudRecordStore> store, const QString &root)
    : m_store(std::move(store)), m_root(root)
{
    // Slashes inside the root stay: "/a/b/" becomes "a/b", and "/" becomes empty, which means no
    // prefix at all.
    while (m_root.startsWith(u'/'))
        m_root.remove(0, 1);
    while (m_root.endsWith(u'/'))
        m_root.chop(1);
}

QString ICloudStorageProvider::full(const QString &path) const
{
    if (!RepositoryPath::isValid(path))
        throw StorageError::corrupt(QStringLiteral("Not a repository path: ") + path);
    return m_root.isEmpty() ? path : m_root + u'/' + path;
}

std::optional<QString> ICloudStorageProvider::inside(const QString &recordPath) const
{
    if (m_root.isEmpty())
        return recordPath;
    // The slash belongs to the prefix: with root "a/b", "a/b/c" gives "c", while "a/bc/d" and
    // "a/b" itself are outside.
    const QString prefix = m_root + u'/';
    if (!recordPath.startsWith(prefix))
        return std::nullopt;
    return recordPath.mid(prefix.size());
}

ProviderAccount ICloudStorageProvider::validate()
{
    const QString id = m_store->accountID();
    m_store->prepare();
    return {QStringLiteral("iCloud"), id};
}

std::optional<RemoteFile> ICloudStorageProvider::read(const QString &path)
{
    const std::optional<CloudFileRecord> record = m_store->fetch(full(path));
    if (!record)
        return std::nullopt;
    // Kept apart from a missing record, so that a caller can't take a file without content for an
    // absent or empty one.
    if (!record->data)
        throw StorageError::corrupt(QStringLiteral("A file in iCloud came without its content."));
    return RemoteFile{path, *record->data, RemoteRevision(record->tag)};
}

RemoteRevision ICloudStorageProvider::write(const QString &path, const QByteArray &data, const WriteCondition &condition)
{
    CloudSaveCondition mapped;
    switch (condition.kind) {
    case WriteCondition::Kind::absent: mapped.kind = CloudSaveCondition::Kind::absent; break;
    case WriteCondition::Kind::any: mapped.kind = CloudSaveCondition::Kind::any; break;
    case WriteCondition::Kind::revision:
        mapped.kind = CloudSaveCondition::Kind::tag;
        mapped.tag = condition.revision.value;
        break;
    }
    return RemoteRevision(m_store->save(full(path), data, mapped));
}

std::vector<RemoteEntry> ICloudStorageProvider::list(const QString &prefix)
{
    const QString base = prefix.isEmpty() ? m_root : full(prefix);
    const CloudChanges all = m_store->changes(std::nullopt);
    std::vector<RemoteEntry> out;
    for (const CloudFileRecord &r : all.changed) {
        // With base "r/a", "r/a" and "r/a/x" stay but "r/ab" goes. The filter runs here, after the
        // store has answered, so a narrow prefix makes the same request as a full listing.
        if (!base.isEmpty() && r.path != base && !r.path.startsWith(base + u'/'))
            continue;
        if (const auto path = inside(r.path))
            out.push_back({*path, RemoteRevision(r.tag), r.size});
    }
    std::sort(out.begin(), out.end(), [](const RemoteEntry &a, const RemoteEntry &b) { return a.path < b.path; });
    return out;
}

RemoteChanges ICloudStorageProvider::changes(const std::optional<QString> &cursor)
{
    std::optional<QByteArray> token;
    if (cursor) {
        // A cursor that isn't valid Base64 leaves the token unset, so the store is asked as if
        // there were no cursor.
        const auto decoded = QByteArray::fromBase64Encoding(cursor->toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (decoded)
            token = *decoded;
    }
    const CloudChanges answer = m_store->changes(token);
    RemoteChanges out;
    for (const CloudFileRecord &r : answer.changed)
        if (const auto path = inside(r.path))
            out.changed.push_back({*path, RemoteRevision(r.tag), r.size});
    for (const QString &d : answer.deleted)
        if (const auto path = inside(d))
            out.removed.push_back(*path);
    std::sort(out.changed.begin(), out.changed.end(),
              [](const RemoteEntry &a, const RemoteEntry &b) { return a.path < b.path; });
    std::sort(out.removed.begin(), out.removed.end());
    // The token is raw bytes; Base64 makes it text that the next call decodes above.
    out.cursor = QString::fromLatin1(answer.token.toBase64());
    out.complete = answer.complete;
    return out;
}

void ICloudStorageProvider::removeRepository()
{
    // removeZone takes no path, so the removal can't be limited to a root folder.
    if (!m_root.isEmpty())
        throw StorageError::notConfigured();
    if (!read(RepositoryDescriptor::path))
        return; // not a repository: nothing is touched
    m_store->removeZone();
}

} // namespace tovra
