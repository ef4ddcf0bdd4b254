/*
 * Keeps a repository's files in a Dropbox folder, or directly in the app folder when the root is
 * empty. Calls answered in JSON go through rpc(), while write() and read() use the content
 * endpoint and send their arguments in a header. Methods that expect a 409 read its summary before
 * check() judges the other statuses. list(), fullListing() and changes() gather pages that page()
 * has turned into repository paths, and the cursor returned by the latter two is where the next
 * changes() starts.
 */
#include "TovraSync/DropboxStorageProvider.h"

#include "TovraSync/CloudRequests.h"
#include "TovraSync/RepositoryFormat.h"

#include "TovraFoundation/JSONValue.h"
#include "TovraTransport/AccessTokenSource.h"
#include "TovraTransport/HTTPTransport.h"

namespace tovra {

namespace {

JSONValue object(std::initializer_list<std::pair<const char *, JSONValue>> members)
{
    JSONValue::Object o;
    for (const auto &[key, value] : members)
        o.insert_or_assign(QString::fromLatin1(key), value);
    return JSONValue(std::move(o));
}

// Empty when the body isn't JSON or has no summary. The substring tests on it then fail, so the
// callers end in their general corrupt error.
QString summary(const std::optional<JSONValue> &json)
{
    return CloudRequests::text(json, QStringLiteral("error_summary")).value_or(QString());
}

} // namespace

// The body is parsed whatever the status, because the reason for a 409 is in the JSON too. The
// response travels along so that callers can check the status before they use the JSON.
struct DropboxStorageProvider::Answer {
    std::optional<JSONValue> json;
    HTTPResponse response;
};

// Trimming the root here lets remotePath() and page() add their own slashes without doubling them:
// "/a/b/" is kept as "a/b", and "/" becomes the empty root.
DropboxStorageProvider::DropboxStorageProvider(std::shared_ptr<AccessTokenSource> tokens,
                                               std::shared_ptr<HTTPTransport> transport, const QString &root,
                                               Endpoints endpoints)
    : m_tokens(std::move(tokens)), m_transport(std::move(transport)), m_root(CloudRequests::trimmedSlashes(root)),
      m_endpoints(std::move(endpoints))
{
}

// Joins root and path under one leading slash: root "a/b" with path "c" gives "/a/b/c". An empty
// path means the root folder, and when the root is empty too the result is "", Dropbox's own
// spelling of the top folder, not "/". Other paths must be valid repository paths or this throws.
QString DropboxStorageProvider::remotePath(const QString &path) const
{
    if (!path.isEmpty() && !RepositoryPath::isValid(path))
        throw StorageError::corrupt(QStringLiteral("path"));
    QStringList parts;
    if (!m_root.isEmpty())
        parts << m_root;
    if (!path.isEmpty())
        parts << path;
    return parts.isEmpty() ? QString() : QLatin1Char('/') + parts.join(QLatin1Char('/'));
}

QByteArray DropboxStorageProvider::argument(const std::map<QString, JSONValue> &fields)
{
    JSONValue::Object o;
    for (const auto &[key, value] : fields)
        o.insert_or_assign(key, value);
    QByteArray encoded;
    try {
        encoded = JSONValue(std::move(o)).encoded(false);
    } catch (const JSONError &) {
        encoded = "{}";
    }
    const QString text = QString::fromUtf8(encoded);
    QByteArray out;
    out.reserve(text.size() + 16);
    for (const QChar c : text) {
        if (c.unicode() > 127)
            out += "\\u" + QByteArray::number(c.unicode(), 16).rightJustified(4, '0');
        else
            out += char(c.unicode());
    }
    return out;
}

// Turns a failed status into the matching storage error. It knows nothing of endpoint errors: a
// 409 that reaches it is merely corrupt, so callers that tell conflicts or missing files apart
// must look first. A 401 doesn't get this far, since authorised() has already thrown.
void DropboxStorageProvider::check(const HTTPResponse &response)
{
    const int status = response.status;
    if (status >= 200 && status <= 299)
        return;
    if (status == 403)
        throw StorageError::permissionDenied();
    if (status == 507)
        throw StorageError::quotaExceeded();
    if (status == 429)
        throw StorageError::rateLimited(response.retryAfter());
    const QString text = QStringLiteral("Dropbox ") + QString::number(status);
    if (status >= 500 && status <= 599)
        throw StorageError::unavailable(text);
    throw StorageError::corrupt(text);
}

// Without a body, the POST goes out empty and with no Content-Type, as the endpoints that take no
// arguments need. The bytes are encoded once, outside the builder, so a resend after a 401 carries
// the same content.
DropboxStorageProvider::Answer DropboxStorageProvider::rpc(const QString &endpoint, const std::optional<JSONValue> &body)
{
    const QByteArray bytes = body ? body->encoded(false) : QByteArray();
    // The endpoint has to stay relative, with no leading slash: resolving "/users/x" would replace
    // the whole path of the base address.
    const QUrl url = m_endpoints.api.resolved(QUrl(endpoint));
    const HTTPAnswer answer = CloudRequests::authorised(*m_tokens, *m_transport, [&] {
        HTTPRequest request("POST", url);
        request.timeout = 60;
        if (body) {
            request.setHeader("Content-Type", "application/json");
            request.body = bytes;
        }
        return request;
    });
    return {CloudRequests::json(answer.body), answer.response};
}

// Proves more than a working token: the probe file must be written and read back with the same
// content, so missing write or read permission shows up here. The account name falls back from
// email to display name to "Dropbox".
ProviderAccount DropboxStorageProvider::validate()
{
    const Answer account = rpc(QStringLiteral("users/get_current_account"), std::nullopt);
    check(account.response);
    ProviderAccount result;
    if (auto email = CloudRequests::text(account.json, QStringLiteral("email")))
        result.name = *email;
    else if (auto name = CloudRequests::text(account.json ? account.json->find(QStringLiteral("name")) : nullptr,
                                             QStringLiteral("display_name")))
        result.name = *name;
    else
        result.name = QStringLiteral("Dropbox");
    result.id = CloudRequests::text(account.json, QStringLiteral("account_id"));

    const QString probe = QStringLiteral(".tovra-check");
    // The unconditional write lets validation run again over a probe left by an earlier run.
    write(probe, "ok", WriteCondition::any());
    const auto back = read(probe);
    if (!back || back->data != "ok")
        throw StorageError::corrupt(QStringLiteral("probe"));
    return result;
}

// Uploads the whole content in one request and returns the new revision, which a later conditional
// write can name. The condition becomes Dropbox's write mode, so the server itself compares and
// writes in one step, with no gap between a check here and the upload.
RemoteRevision DropboxStorageProvider::write(const QString &path, const QByteArray &data, const WriteCondition &condition)
{
    if (path.isEmpty())
        throw StorageError::corrupt(QStringLiteral("path"));
    const QString dropboxPath = remotePath(path);
    JSONValue mode;
    switch (condition.kind) {
    case WriteCondition::Kind::absent: mode = object({{".tag", "add"}}); break;
    case WriteCondition::Kind::any: mode = object({{".tag", "overwrite"}}); break;
    case WriteCondition::Kind::revision:
        mode = object({{".tag", "update"}, {"update", condition.revision.value}});
        break;
    }
    // Without autorename, a clash is reported instead of being stored under another name. The
    // strict setting also reports clashes Dropbox would otherwise let pass, such as adding a file
    // whose identical content is already there.
    const QByteArray arg = argument({{QStringLiteral("path"), dropboxPath},
                                     {QStringLiteral("mode"), mode},
                                     {QStringLiteral("autorename"), false},
                                     {QStringLiteral("mute"), true},
                                     {QStringLiteral("strict_conflict"), true}});
    const QUrl url = m_endpoints.content.resolved(QUrl(QStringLiteral("files/upload")));
    const HTTPAnswer answer = CloudRequests::authorised(*m_tokens, *m_transport, [&] {
        HTTPRequest request("POST", url);
        request.timeout = 300;
        request.setHeader("Content-Type", "application/octet-stream");
        request.setHeader("Dropbox-API-Arg", arg);
        request.body = data;
        return request;
    });
    const auto json = CloudRequests::json(answer.body);
    // The summary is a slash-separated path of error tags, hence the substring tests. This has to
    // come before check(), which would report a lost race as corrupt data.
    if (answer.response.status == 409) {
        const QString s = summary(json);
        if (s.contains(QLatin1String("conflict")))
            throw StorageError::conflict(std::nullopt);
        if (s.contains(QLatin1String("insufficient_space")))
            throw StorageError::quotaExceeded();
        if (s.contains(QLatin1String("no_write_permission")))
            throw StorageError::permissionDenied();
        throw StorageError::corrupt(s);
    }
    check(answer.response);
    const auto rev = CloudRequests::text(json, QStringLiteral("rev"));
    if (!rev)
        throw StorageError::corrupt(QStringLiteral("upload result"));
    return RemoteRevision(*rev);
}

// The file content is the response body, so its metadata comes as JSON in a response header. A
// missing file is an ordinary absent result; a download without a revision is an error, because a
// later conditional write would have nothing to name.
std::optional<RemoteFile> DropboxStorageProvider::read(const QString &path)
{
    if (path.isEmpty())
        throw StorageError::corrupt(QStringLiteral("path"));
    const QByteArray arg = argument({{QStringLiteral("path"), remotePath(path)}});
    const QUrl url = m_endpoints.content.resolved(QUrl(QStringLiteral("files/download")));
    const HTTPAnswer answer = CloudRequests::authorised(*m_tokens, *m_transport, [&] {
        HTTPRequest request("POST", url);
        request.timeout = 120;
        request.maxBody = HTTPRequest::fileBodyLimit;
        request.setHeader("Dropbox-API-Arg", arg);
        return request;
    });
    if (answer.response.status == 409) {
        const QString s = summary(CloudRequests::json(answer.body));
        if (s.contains(QLatin1String("not_found")))
            return std::nullopt;
        throw StorageError::corrupt(s);
    }
    check(answer.response);
    const auto header = answer.response.header("Dropbox-API-Result");
    const auto rev = header ? CloudRequests::text(CloudRequests::json(*header), QStringLiteral("rev")) : std::nullopt;
    if (!rev)
        throw StorageError::corrupt(QStringLiteral("download metadata"));
    return RemoteFile{path, answer.body, RemoteRevision(*rev)};
}

namespace {

// Where `display` stops matching the lower-cased `prefix` once lower-cased itself, in the display
// text's own units: lower-casing can lengthen a letter ("İ" becomes "i" and a dot above).
std::optional<qsizetype> lowerPrefixEnd(const QString &display, const QString &prefix)
{
    // The two positions advance separately: `matched` counts units of the lower-cased prefix, `at`
    // units of the display text. For "/Backup/x" and "/backup/" both end at 8, and the caller cuts
    // there to get "x".
    qsizetype matched = 0;
    qsizetype at = 0;
    while (matched < prefix.size()) {
        if (at >= display.size())
            return std::nullopt;
        // A surrogate pair is lower-cased as one character, since half a pair has no lower case of
        // its own.
        const qsizetype width = display.at(at).isHighSurrogate() && at + 1 < display.size() ? 2 : 1;
        const QString lower = display.mid(at, width).toLower();
        if (QStringView(prefix).mid(matched, lower.size()) != lower)
            return std::nullopt;
        matched += lower.size();
        at += width;
    }
    return at;
}

} // namespace

// Turns one listing answer into repository paths, keeping the letter case Dropbox displays. Files
// go to `changed` and deletions to `removed`; folders match neither tag and drop out.
DropboxStorageProvider::Page DropboxStorageProvider::page(const std::optional<JSONValue> &json) const
{
    Page out;
    if (!json)
        return out;
    // The closing slash keeps neighbours out: root "backup" gives "/backup/", which "/backup2/x"
    // doesn't match. The entry for the root folder itself is too short to match and is skipped as
    // well.
    const QString prefix = (m_root.isEmpty() ? QStringLiteral("/") : QLatin1Char('/') + m_root + QLatin1Char('/')).toLower();
    if (const JSONValue *entries = json->find(QStringLiteral("entries")); entries && entries->arrayValue()) {
        for (const JSONValue &entry : *entries->arrayValue()) {
            const auto display = CloudRequests::text(&entry, QStringLiteral("path_display"));
            const std::optional<qsizetype> cut = display ? lowerPrefixEnd(*display, prefix) : std::nullopt;
            if (!cut)
                continue;
            const QString path = display->mid(*cut);
            // A name no repository path can hold is no repository file.
            if (!RepositoryPath::isValid(path))
                continue;
            const auto tag = CloudRequests::text(&entry, QStringLiteral(".tag"));
            if (tag == QLatin1String("file")) {
                const auto rev = CloudRequests::text(&entry, QStringLiteral("rev"));
                // Hidden files (the probe among them) are never repository files.
                if (!rev || path.section(QLatin1Char('/'), -1).startsWith(QLatin1Char('.')))
                    continue;
                const JSONValue *size = entry.find(QStringLiteral("size"));
                out.changed.push_back({path, RemoteRevision(*rev), size ? size->integerValue().value_or(0) : 0});
            } else if (tag == QLatin1String("deleted")) {
                out.removed.push_back(path);
            }
        }
    }
    out.cursor = CloudRequests::text(json, QStringLiteral("cursor")).value_or(QString());
    const JSONValue *more = json->find(QStringLiteral("has_more"));
    out.more = more && more->boolValue() == true;
    return out;
}

// Fetches the first page of everything below a folder. A folder that doesn't exist counts as
// empty, as before the first write to a new root, and leaves the cursor empty.
DropboxStorageProvider::Page DropboxStorageProvider::listFolder(const QString &path)
{
    const JSONValue body = object({{"path", remotePath(path)}, {"recursive", true}, {"include_deleted", false}});
    const Answer answer = rpc(QStringLiteral("files/list_folder"), body);
    if (answer.response.status == 409) {
        const QString s = summary(answer.json);
        if (s.contains(QLatin1String("not_found")))
            return {};
        throw StorageError::corrupt(s);
    }
    check(answer.response);
    return page(answer.json);
}

// Fetches the page after a cursor. The summary must stay in the error text, because changes()
// looks there for "reset" to learn that the cursor has expired.
DropboxStorageProvider::Page DropboxStorageProvider::proceed(const QString &cursor)
{
    const Answer answer = rpc(QStringLiteral("files/list_folder/continue"), object({{"cursor", cursor}}));
    if (answer.response.status == 409)
        throw StorageError::corrupt(summary(answer.json));
    check(answer.response);
    return page(answer.json);
}

std::vector<RemoteEntry> DropboxStorageProvider::list(const QString &prefix)
{
    Page current = listFolder(prefix);
    std::vector<RemoteEntry> entries = std::move(current.changed);
    while (current.more && !current.cursor.isEmpty()) {
        current = proceed(current.cursor);
        for (RemoteEntry &e : current.changed)
            entries.push_back(std::move(e));
    }
    return CloudRequests::sortedByPath(std::move(entries));
}

// Reads every page and marks the result complete, so that paths missing from it can be taken as
// gone. The pages' own removals aren't passed on.
RemoteChanges DropboxStorageProvider::fullListing()
{
    RemoteChanges out;
    out.complete = true;
    Page current = listFolder(QString());
    out.changed = std::move(current.changed);
    while (current.more && !current.cursor.isEmpty()) {
        current = proceed(current.cursor);
        for (RemoteEntry &e : current.changed)
            out.changed.push_back(std::move(e));
    }
    out.cursor = current.cursor;
    return out;
}

RemoteChanges DropboxStorageProvider::changes(const std::optional<QString> &cursor)
{
    // An empty cursor comes only from listing a folder that wasn't there yet: listing again is
    // the only way to see what was put there since.
    if (!cursor || cursor->isEmpty())
        return fullListing();
    RemoteChanges out;
    try {
        QString next = *cursor;
        for (;;) {
            Page current = proceed(next);
            for (RemoteEntry &e : current.changed)
                out.changed.push_back(std::move(e));
            for (QString &p : current.removed)
                out.removed.push_back(std::move(p));
            // Each page replaces the cursor, so the caller gets the last one. Starting from c1, a
            // page with more to come and c2 leads to a second request; if that one answers c3 and
            // no more, c3 is returned.
            out.cursor = current.cursor;
            if (!current.more || current.cursor.isEmpty())
                break;
            next = current.cursor;
        }
    } catch (const StorageError &e) {
        // Dropbox no longer honours the cursor. Whatever earlier pages put in `out` is dropped,
        // and the full listing takes its place.
        if (e.kind() == StorageError::Kind::corrupt && e.text().contains(QLatin1String("reset")))
            return fullListing();
        throw;
    }
    return out;
}

// Takes a full Dropbox path, not a repository path, and deletes a folder along with its contents.
// A path already gone counts as done, so deleting it twice does no harm.
void DropboxStorageProvider::remove(const QString &dropboxPath)
{
    const Answer answer = rpc(QStringLiteral("files/delete_v2"), object({{"path", dropboxPath}}));
    if (answer.response.status == 409) {
        const QString s = summary(answer.json);
        if (s.contains(QLatin1String("not_found")))
            return;
        throw StorageError::corrupt(s);
    }
    check(answer.response);
}

void DropboxStorageProvider::removeRepository()
{
    if (!read(RepositoryDescriptor::path))
        return; // not a repository: nothing of the user's is touched
    // Empty only when no root is set. A named root folder can go in a single call, together with
    // all it holds.
    const QString path = remotePath(QString());
    if (!path.isEmpty()) {
        remove(path);
        return;
    }
    // The app folder itself holds the repository: its entries go one by one, the folder stays.
    Answer answer = rpc(QStringLiteral("files/list_folder"), object({{"path", QString()}, {"recursive", false}}));
    for (;;) {
        if (answer.response.status == 409)
            throw StorageError::corrupt(summary(answer.json));
        check(answer.response);
        if (!answer.json)
            return;
        // The raw entries are read here instead of through page(), which would leave out folders
        // and hidden files. The listing needn't be recursive, as deleting a folder takes its
        // contents along.
        if (const JSONValue *entries = answer.json->find(QStringLiteral("entries")); entries && entries->arrayValue()) {
            for (const JSONValue &entry : *entries->arrayValue()) {
                if (const auto lower = CloudRequests::text(&entry, QStringLiteral("path_lower")))
                    remove(*lower);
            }
        }
        const JSONValue *more = answer.json->find(QStringLiteral("has_more"));
        const auto cursor = CloudRequests::text(answer.json, QStringLiteral("cursor"));
        if (!more || more->boolValue() != true || !cursor)
            return;
        answer = rpc(QStringLiteral("files/list_folder/continue"), object({{"cursor", *cursor}}));
    }
}

// Any refusal throws in check(), so a return means that Dropbox accepted the revocation. It ends
// the access token this very request was sent with.
bool DropboxStorageProvider::revokeAccess()
{
    check(rpc(QStringLiteral("auth/token/revoke"), std::nullopt).response);
    return true;
}

} // namespace tovra
