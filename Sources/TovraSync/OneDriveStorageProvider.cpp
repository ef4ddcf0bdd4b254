/*
 * Keeps repository files in the app's own OneDrive folder through Microsoft Graph, below an
 * optional root folder. Repository paths become Graph addresses in itemURL(), go out with a token
 * through request(), and have their status turned into a StorageError by check(). File contents
 * and upload chunks travel over presigned links instead, without the token, so such a link is
 * tested before use. Listing walks the folders recursively, while changes() follows Graph's delta
 * feed and carries its link and a map of folder ids in the cursor. Callers that accept a 404 must
 * test for it before check(), which throws on it.
 */
#include "TovraSync/OneDriveStorageProvider.h"

#include "TovraSync/CloudRequests.h"
#include "TovraSync/RepositoryFormat.h"

#include "TovraFoundation/JSONValue.h"
#include "TovraTransport/AccessTokenSource.h"
#include "TovraTransport/CurlTransport.h"
#include "TovraTransport/HTTPTransport.h"

#include <QtCore/QStringList>

namespace tovra {

namespace {

// Only ASCII letters, digits and "-._~" stay as they are.
QByteArray encodedComponent(const QString &component)
{
    // A ":" ends the path part of a Graph address, so one inside a name must be escaped: "a:b"
    // becomes "a%3Ab". The result is pure ASCII, which lets itemURL() read it back as Latin-1.
    return QUrl::toPercentEncoding(component);
}

QString joined(const QString &parent, const QString &name)
{
    // An empty parent adds no slash, so a path never starts with "/".
    return parent.isEmpty() ? name : parent + QLatin1Char('/') + name;
}

std::int64_t sizeOf(const JSONValue &item)
{
    // A size that is absent or no integer counts as 0; the entry itself is still kept.
    const JSONValue *size = item.find(QStringLiteral("size"));
    return size ? size->integerValue().value_or(0) : 0;
}

// A corrupt or unavailable failure of a validation step names the step.
template <typename F>
auto labelled(const char *label, F &&step) -> decltype(step())
{
    try {
        return step();
    } catch (const StorageError &e) {
        // With the label "reading", the text "probe" becomes "probe, reading".
        const QString text = e.text() + QStringLiteral(", ") + QLatin1String(label);
        if (e.kind() == StorageError::Kind::corrupt)
            throw StorageError::corrupt(text);
        if (e.kind() == StorageError::Kind::unavailable)
            throw StorageError::unavailable(text);
        // The other kinds, such as a refused permission or a rate limit, pass on unchanged with
        // the data they carry.
        throw;
    }
}

} // namespace

// The answer to one authorised request. json() parses the body anew on each call, so callers keep
// its result; it is absent for a body that does not parse.
struct OneDriveStorageProvider::Answer {
    QByteArray body;
    HTTPResponse response;
    std::optional<JSONValue> json() const { return CloudRequests::json(body); }
};

QByteArray OneDriveStorageProvider::DeltaCursor::encoded() const
{
    // The folder map travels with the link because a later feed may name a parent only by its id,
    // and parentPath() would otherwise have to ask Graph for it.
    JSONValue::Object map;
    for (const auto &[id, path] : folders)
        map.insert_or_assign(id, path);
    JSONValue::Object o;
    o.insert_or_assign(QStringLiteral("folders"), JSONValue(std::move(map)));
    o.insert_or_assign(QStringLiteral("link"), link);
    // Outside strings JSON has no "/", so every one of them lies inside a string.
    return JSONValue(std::move(o)).encoded(false).replace("/", "\\/");
}

std::optional<OneDriveStorageProvider::DeltaCursor> OneDriveStorageProvider::DeltaCursor::decode(
    const std::optional<QString> &text)
{
    // An absent or empty cursor means a first run, which delta() answers with a complete listing.
    if (!text || text->isEmpty())
        return std::nullopt;
    // Text that is not the expected object is taken whole as a link with no known folders. Folders
    // missing from the map are then looked up again when an item needs them.
    DeltaCursor bare{*text, {}};
    const auto json = CloudRequests::json(text->toUtf8());
    const auto link = CloudRequests::text(json, QStringLiteral("link"));
    const JSONValue *folders = json ? json->find(QStringLiteral("folders")) : nullptr;
    if (!link || !folders || !folders->objectValue())
        return bare;
    DeltaCursor cursor{*link, {}};
    for (const auto &[id, path] : *folders->objectValue()) {
        const auto value = path.stringValue();
        // One path that is not a string discards the whole parsed map, so a partly read cursor is
        // never used.
        if (!value)
            return bare;
        cursor.folders[id] = *value;
    }
    return cursor;
}

// Makes no request. Trimming the root's slashes lets joined() and the prefix in delta() add
// exactly one slash after it.
OneDriveStorageProvider::OneDriveStorageProvider(std::shared_ptr<AccessTokenSource> tokens,
                                                 std::shared_ptr<HTTPTransport> transport, const QString &root,
                                                 Endpoints endpoints)
    : m_tokens(std::move(tokens)), m_transport(std::move(transport)), m_root(CloudRequests::trimmedSlashes(root)),
      m_endpoints(std::move(endpoints))
{
}

// Builds the address of a repository path, with the root put in front. Root "Library", path
// "items/a b.json" and suffix "/content" give
// "me/drive/special/approot:/Library/items/a%20b.json:/content". An empty path means the root
// folder itself.
QUrl OneDriveStorageProvider::itemURL(const QString &path, const QString &suffix) const
{
    // Checked before the root is joined on, so a malformed path fails here and no request is sent
    // for it.
    if (!path.isEmpty() && !RepositoryPath::isValid(path))
        throw StorageError::corrupt(QStringLiteral("path"));
    QStringList encoded;
    for (const QString &part : joined(m_root, path).split(QLatin1Char('/'), Qt::SkipEmptyParts))
        encoded << QString::fromLatin1(encodedComponent(part));
    QString address = QStringLiteral("me/drive/special/approot");
    // The ":/" and ":" enclose a path relative to the app folder. With neither root nor path they
    // are left out, giving for example "me/drive/special/approot/children".
    if (!encoded.isEmpty())
        address += QStringLiteral(":/") + encoded.join(QLatin1Char('/')) + QLatin1Char(':');
    address += suffix;
    // Resolving replaces whatever follows the last "/" of the base address, so the Graph endpoint
    // must end in "/" to keep its last segment.
    const QUrl url = m_endpoints.graph.resolved(QUrl::fromEncoded(address.toUtf8(), QUrl::StrictMode));
    if (!url.isValid() || url.isRelative())
        throw StorageError::corrupt(QStringLiteral("path"));
    return url;
}

// Paging and delta links come from answers or from a stored cursor. Each must pass this test
// before request() attaches the token to it.
bool OneDriveStorageProvider::onGraph(const QUrl &url) const
{
    return CloudRequests::sameOrigin(url, m_endpoints.graph);
}

// Unlike onGraph(), this accepts a foreign host, since presigned links point to storage servers.
// They are requested without the token.
bool OneDriveStorageProvider::presignable(const QUrl &url) const
{
    return url.isValid() && !url.host().isEmpty() && CurlTransport::allowed(url, true);
}

// Gives text such as "OneDrive 404 itemNotFound": the status, then the error code from the JSON
// body if there is one.
QString OneDriveStorageProvider::described(const HTTPResponse &response, const QByteArray &body)
{
    QString text = QStringLiteral("OneDrive ") + QString::number(response.status);
    const auto json = CloudRequests::json(body);
    const auto code = CloudRequests::text(json ? json->find(QStringLiteral("error")) : nullptr, QStringLiteral("code"));
    if (!code)
        return text;
    QString kept;
    int count = 0;
    // Goes by code points, so a character outside the basic plane counts once and is not split.
    // Letters, digits, combining marks and "_" are kept and the rest dropped: "a b/c" becomes
    // "abc". The limit of 48 counts the characters kept, not those read.
    for (const uint c : code->toUcs4()) {
        if (count == 48)
            break;
        const QChar::Category category = QChar::category(c);
        const bool alnum = QChar::isLetterOrNumber(c) || category == QChar::Mark_NonSpacing ||
                           category == QChar::Mark_SpacingCombining || category == QChar::Mark_Enclosing;
        if (alnum || c == '_') {
            kept += QString::fromUcs4(reinterpret_cast<const char32_t *>(&c), 1);
            ++count;
        }
    }
    return kept.isEmpty() ? text : text + QLatin1Char(' ') + kept;
}

// Returns for any 2xx status and throws otherwise. The order matters: 503 and 507 have their own
// meaning and must be tested before the general 5xx range.
void OneDriveStorageProvider::check(const HTTPResponse &response, const QByteArray &body)
{
    const int status = response.status;
    if (status >= 200 && status <= 299)
        return;
    if (status == 403)
        throw StorageError::permissionDenied();
    // 409 answers a create whose name is taken, 412 an If-Match that no longer holds. Both mean
    // that the write condition failed.
    if (status == 409 || status == 412)
        throw StorageError::conflict(std::nullopt);
    if (status == 429 || status == 503)
        throw StorageError::rateLimited(response.retryAfter());
    if (status == 507)
        throw StorageError::quotaExceeded();
    if (status >= 500 && status <= 599)
        throw StorageError::unavailable(described(response, body));
    // Everything left ends here, 404 included.
    throw StorageError::corrupt(described(response, body));
}

// Does not judge the status, so that callers can treat 404 or 410 in their own way first.
OneDriveStorageProvider::Answer OneDriveStorageProvider::request(const QByteArray &method, const QUrl &url,
                                                                 const HTTPHeaders &headers, const QByteArray &body)
{
    // authorised() gets a function that builds the request, not a finished one; each call yields
    // the same method, headers and body. It captures by reference and is valid only during this
    // call.
    const HTTPAnswer answer = CloudRequests::authorised(*m_tokens, *m_transport, [&] {
        HTTPRequest r(method, url);
        r.timeout = 120;
        for (const auto &[name, value] : headers)
            r.setHeader(name, value);
        r.body = body;
        return r;
    });
    return {answer.body, answer.response};
}

// Sets `missing` on a 404 instead of throwing. The returned bytes are then the error answer's body
// and must not be used as file content.
QByteArray OneDriveStorageProvider::fetchPresigned(const QUrl &url, bool *missing)
{
    HTTPRequest r("GET", url);
    r.timeout = 300;
    r.maxBody = HTTPRequest::fileBodyLimit;
    const HTTPAnswer answer = CloudRequests::plain(*m_transport, r);
    *missing = answer.response.status == 404;
    // The body is withheld from check(), so a failure here is described by its status alone.
    if (!*missing)
        check(answer.response, {});
    return answer.body;
}

// Runs from the general to the specific: account, app folder, a write, a read. The label on a
// failure therefore tells how far the connection got.
ProviderAccount OneDriveStorageProvider::validate()
{
    const ProviderAccount account = labelled("account", [&] {
        const Answer me = request("GET", m_endpoints.graph.resolved(QUrl(QStringLiteral("me"))));
        check(me.response, me.body);
        const auto json = me.json();
        ProviderAccount result;
        // The name falls back from the mail address to the sign-in name and then to plain
        // "OneDrive". The id has no substitute and may stay absent.
        result.name = CloudRequests::text(json, QStringLiteral("mail"))
                          .value_or(CloudRequests::text(json, QStringLiteral("userPrincipalName")).value_or(QStringLiteral("OneDrive")));
        result.id = CloudRequests::text(json, QStringLiteral("id"));
        return result;
    });
    labelled("app folder", [&] {
        const Answer folder = request("GET", itemURL(QString(), QString()));
        check(folder.response, folder.body);
        // The value is a placeholder and is ignored; the step matters only for what it throws.
        return 0;
    });
    // The leading dot keeps the probe out of listings and out of the changed entries of the feed.
    // It is not deleted afterwards, and writing it with any() lets the next validation overwrite
    // it.
    const QString probe = QStringLiteral(".tovra-check");
    labelled("writing", [&] { return write(probe, "ok", WriteCondition::any()); });
    labelled("reading", [&] {
        const auto back = read(probe);
        if (!back || back->data != "ok")
            throw StorageError::corrupt(QStringLiteral("probe"));
        return 0;
    });
    return account;
}

// Takes two requests: the metadata gives the revision and a download link, the link gives the
// bytes. The result is absent if the file is gone at either step.
std::optional<RemoteFile> OneDriveStorageProvider::read(const QString &path)
{
    if (path.isEmpty())
        throw StorageError::corrupt(QStringLiteral("path"));
    const Answer meta = request("GET", itemURL(path, QString()));
    if (meta.response.status == 404)
        return std::nullopt;
    check(meta.response, meta.body);
    const auto json = meta.json();
    const auto etag = CloudRequests::text(json, QStringLiteral("eTag"));
    const auto link = CloudRequests::text(json, QStringLiteral("@microsoft.graph.downloadUrl"));
    const QUrl url = link ? QUrl(*link, QUrl::StrictMode) : QUrl();
    // The address is fetched without a token, but only over https (or loopback in tests).
    if (!etag || !presignable(url))
        throw StorageError::corrupt(QStringLiteral("item metadata"));
    bool missing = false;
    QByteArray data = fetchPresigned(url, &missing);
    if (missing)
        return std::nullopt;
    // The revision was taken before the bytes, so if the file changed in between, a later write
    // conditioned on this revision is refused.
    return RemoteFile{path, std::move(data), RemoteRevision(*etag)};
}

// The condition is left to the server to test: "absent" becomes conflictBehavior=fail, "revision"
// becomes an If-Match header, and any() sends neither and overwrites. There is no separate look
// beforehand that another device could slip past.
RemoteRevision OneDriveStorageProvider::write(const QString &path, const QByteArray &data, const WriteCondition &condition)
{
    if (path.isEmpty())
        throw StorageError::corrupt(QStringLiteral("path"));
    // Data of exactly the limit still goes up in one request.
    if (data.size() > singleUploadLimit)
        return uploadInChunks(path, data, condition);
    QString suffix = QStringLiteral("/content");
    if (condition.kind == WriteCondition::Kind::absent)
        suffix += QStringLiteral("?@microsoft.graph.conflictBehavior=fail");
    HTTPHeaders headers{{"Content-Type", "application/octet-stream"}};
    if (condition.kind == WriteCondition::Kind::revision)
        headers.append({"If-Match", condition.revision.value.toUtf8()});
    const Answer answer = request("PUT", itemURL(path, suffix), headers, data);
    // A file that is gone cannot have the expected revision, so this 404 is a conflict. Left to
    // check() it would count as corrupt.
    if (condition.kind == WriteCondition::Kind::revision && answer.response.status == 404)
        throw StorageError::conflict(std::nullopt);
    check(answer.response, answer.body);
    const auto etag = CloudRequests::text(answer.json(), QStringLiteral("eTag"));
    // The caller needs the new revision for its next conditional write, so an answer without one
    // fails even though the upload was accepted.
    if (!etag)
        throw StorageError::corrupt(QStringLiteral("upload"));
    return RemoteRevision(*etag);
}

// Opens an upload session through Graph, then sends the bytes in order to the session's presigned
// link. A failed chunk ends the upload with its error; nothing is resumed, and another attempt
// opens a new session.
RemoteRevision OneDriveStorageProvider::uploadInChunks(const QString &path, const QByteArray &data,
                                                      const WriteCondition &condition)
{
    HTTPHeaders headers{{"Content-Type", "application/json"}};
    if (condition.kind == WriteCondition::Kind::revision)
        headers.append({"If-Match", condition.revision.value.toUtf8()});
    // The session's body looks like {"item":{"@microsoft.graph.conflictBehavior":"fail"}}. The
    // write condition is stated here and not repeated with the chunks.
    JSONValue::Object behaviour;
    behaviour.insert_or_assign(QStringLiteral("@microsoft.graph.conflictBehavior"),
                               condition.kind == WriteCondition::Kind::absent ? "fail" : "replace");
    JSONValue::Object item;
    item.insert_or_assign(QStringLiteral("item"), JSONValue(std::move(behaviour)));
    const Answer session = request("POST", itemURL(path, QStringLiteral("/createUploadSession")), headers,
                                   JSONValue(std::move(item)).encoded(false));
    check(session.response, session.body);
    const auto link = CloudRequests::text(session.json(), QStringLiteral("uploadUrl"));
    const QUrl url = link ? QUrl(*link, QUrl::StrictMode) : QUrl();
    if (!presignable(url))
        throw StorageError::corrupt(QStringLiteral("upload session"));
    const qint64 total = data.size();
    for (qint64 offset = 0; offset < total;) {
        const qint64 end = std::min(total, offset + chunkSize);
        HTTPRequest chunk("PUT", url);
        chunk.timeout = 300;
        // The last byte in Content-Range is inclusive, hence end - 1. For 10 bytes in chunks of 4
        // the headers are "bytes 0-3/10", "bytes 4-7/10" and "bytes 8-9/10".
        chunk.setHeader("Content-Range", "bytes " + QByteArray::number(offset) + '-' + QByteArray::number(end - 1) +
                                             '/' + QByteArray::number(total));
        chunk.body = data.mid(offset, end - offset);
        const HTTPAnswer answer = CloudRequests::plain(*m_transport, chunk);
        check(answer.response, answer.body);
        offset = end;
        // Only the answer to the last chunk describes the finished file; the earlier ones merely
        // acknowledge their bytes.
        if (offset == total) {
            const auto etag = CloudRequests::text(CloudRequests::json(answer.body), QStringLiteral("eTag"));
            if (!etag)
                throw StorageError::corrupt(QStringLiteral("upload"));
            return RemoteRevision(*etag);
        }
    }
    throw StorageError::corrupt(QStringLiteral("upload")); // no bytes: never reached above the limit
}

// Lists the files below `prefix` depth first. The paths include the prefix but not the root,
// because itemURL() adds the root itself. `pages` is shared by the whole recursion, so maxPages
// bounds the total number of requests and not those of one folder.
std::vector<RemoteEntry> OneDriveStorageProvider::walk(const QString &prefix, int *pages)
{
    std::vector<RemoteEntry> out;
    QUrl next = itemURL(prefix, QStringLiteral("/children"));
    while (next.isValid()) {
        if (++*pages > maxPages)
            throw StorageError::corrupt(QStringLiteral("OneDrive listing"));
        const Answer page = request("GET", next);
        // A folder that does not exist lists as empty. One that vanishes during paging keeps the
        // entries found so far.
        if (page.response.status == 404)
            return out;
        check(page.response, page.body);
        const auto json = page.json();
        if (!json)
            return out;
        if (const JSONValue *value = json->find(QStringLiteral("value")); value && value->arrayValue()) {
            for (const JSONValue &element : *value->arrayValue()) {
                const auto name = CloudRequests::text(&element, QStringLiteral("name"));
                if (!name)
                    continue;
                const QString path = joined(prefix, *name);
                if (element.find(QStringLiteral("folder"))) {
                    for (RemoteEntry &e : walk(path, pages))
                        out.push_back(std::move(e));
                    continue;
                }
                const auto etag = CloudRequests::text(&element, QStringLiteral("eTag"));
                // A name no repository path can hold is no repository file (as in the feed).
                if (!etag || name->startsWith(QLatin1Char('.')) || !RepositoryPath::isValid(path))
                    continue;
                out.push_back({path, RemoteRevision(*etag), sizeOf(element)});
            }
        }
        const auto link = CloudRequests::text(json, QStringLiteral("@odata.nextLink"));
        const QUrl url = link ? QUrl(*link, QUrl::StrictMode) : QUrl();
        // An absent link, or one off the Graph host, leaves `next` invalid and ends the loop.
        next = onGraph(url) ? url : QUrl();
    }
    return out;
}

std::vector<RemoteEntry> OneDriveStorageProvider::list(const QString &prefix)
{
    int pages = 0;
    // The walk yields entries in the order the server and the recursion give them, so the sort is
    // what makes the result's order dependable.
    return CloudRequests::sortedByPath(walk(prefix, &pages));
}

OneDriveStorageProvider::AppFolder OneDriveStorageProvider::appFolder()
{
    // The app folder itself, so that paths relative to it hold for any root.
    const Answer answer = request("GET", m_endpoints.graph.resolved(QUrl(QStringLiteral("me/drive/special/approot"))));
    check(answer.response, answer.body);
    const auto json = answer.json();
    const auto name = CloudRequests::text(json, QStringLiteral("name"));
    const auto parent =
        CloudRequests::text(json ? json->find(QStringLiteral("parentReference")) : nullptr, QStringLiteral("path"));
    if (!name || !parent)
        throw StorageError::corrupt(QStringLiteral("app folder"));
    // A parent path "/drive/root:/Apps" and the name "Tovra" give "/drive/root:/Apps/Tovra", the
    // prefix that parentPath() strips from drive paths.
    return {CloudRequests::text(json, QStringLiteral("id")).value_or(QString()), *parent + QLatin1Char('/') + *name};
}

// Finds an item's folder relative to the app folder, cheapest way first: the map of known ids,
// then the drive path in the item, then a request for the parent. Absent means that the item lies
// outside the app folder or its parent cannot be placed.
std::optional<QString> OneDriveStorageProvider::parentPath(const JSONValue &item, std::map<QString, QString> &folders,
                                                           const AppFolder &app)
{
    const JSONValue *reference = item.find(QStringLiteral("parentReference"));
    const auto parentID = CloudRequests::text(reference, QStringLiteral("id"));
    if (parentID) {
        if (const auto it = folders.find(*parentID); it != folders.end())
            return it->second;
    }
    const auto relative = [&](const QString &drivePath) -> std::optional<QString> {
        if (drivePath == app.path)
            return QString();
        // The slash keeps a sibling such as "Tovra2" from passing as part of "Tovra".
        const QString start = app.path + QLatin1Char('/');
        if (!drivePath.startsWith(start))
            return std::nullopt;
        const QString rest = drivePath.mid(start.size());
        const QString decoded = QUrl::fromPercentEncoding(rest.toUtf8());
        // Drive paths may arrive percent-encoded: "a%20b" becomes "a b". If decoding gives no
        // valid UTF-8, the replacement character shows it and the text is kept as it came.
        return decoded.contains(QChar::ReplacementCharacter) ? rest : decoded;
    };
    // A path in the item settles the matter, even when it lies outside the app folder; no request
    // follows.
    if (const auto path = CloudRequests::text(reference, QStringLiteral("path")))
        return relative(*path);
    if (!parentID)
        return std::nullopt;
    const QUrl url = m_endpoints.graph.resolved(
        QUrl::fromEncoded("me/drive/items/" + encodedComponent(*parentID), QUrl::StrictMode));
    const Answer answer = request("GET", url);
    if (answer.response.status == 404)
        return std::nullopt;
    check(answer.response, answer.body);
    const auto json = answer.json();
    const auto name = CloudRequests::text(json, QStringLiteral("name"));
    const auto grand =
        CloudRequests::text(json ? json->find(QStringLiteral("parentReference")) : nullptr, QStringLiteral("path"));
    if (!name || !grand)
        return std::nullopt;
    const auto above = relative(*grand);
    if (!above)
        return std::nullopt;
    const QString path = joined(*above, *name);
    // Remembered for the other items of the same folder, and stored in the cursor for later runs.
    folders[*parentID] = path;
    return path;
}

RemoteChanges OneDriveStorageProvider::changes(const std::optional<QString> &cursor)
{
    return delta(cursor, 0);
}

// Follows the feed page by page and sorts its items into changed and removed files. `restarts`
// counts how often the feed has been begun again, which bounds the recursion.
RemoteChanges OneDriveStorageProvider::delta(const std::optional<QString> &cursorText, int restarts)
{
    const auto restart = [&]() {
        if (restarts >= maxRestarts)
            throw StorageError::unavailable(QStringLiteral("OneDrive delta"));
        // Starting over drops both the link and the folder map, so the new result is a complete
        // one.
        return delta(std::nullopt, restarts + 1);
    };
    const std::optional<DeltaCursor> cursor = DeltaCursor::decode(cursorText);
    QUrl current;
    if (cursor) {
        const QUrl link(cursor->link, QUrl::StrictMode);
        // A stored link is followed only on the Graph host: the token goes nowhere else.
        if (onGraph(link))
            current = link;
    }
    // The feed begins at the root folder, yet the paths built below are relative to the app
    // folder. That is why the root prefix is taken off each one.
    if (!current.isValid())
        current = itemURL(QString(), QStringLiteral("/delta"));
    std::map<QString, QString> folders = cursor ? cursor->folders : std::map<QString, QString>{};
    const AppFolder app = appFolder();
    // Items directly in the app folder then resolve to an empty parent path without a request.
    folders[app.id] = QString();
    const QString rootPrefix = m_root.isEmpty() ? QString() : m_root + QLatin1Char('/');

    RemoteChanges out;
    out.complete = !cursor;
    QString newLink;
    for (int pages = 0;;) {
        if (++pages > maxPages)
            throw StorageError::corrupt(QStringLiteral("OneDrive delta"));
        const Answer page = request("GET", current);
        const int status = page.response.status;
        // 410 means that the server no longer honours the link. A 400 is put down to the cursor
        // only if there was one; without it a restart would repeat the same request.
        if (status == 410 || (status == 400 && cursor))
            return restart();
        // Without a usable feed the folders are walked instead. The result is complete but has no
        // cursor, so the next call begins afresh. A root that does not exist yet gives an empty
        // list.
        if (status == 400 || status == 404) {
            int walked = 0;
            return RemoteChanges{CloudRequests::sortedByPath(walk(QString(), &walked)), {}, {}, true};
        }
        check(page.response, page.body);
        const auto json = page.json();
        if (!json)
            break;
        if (const JSONValue *value = json->find(QStringLiteral("value")); value && value->arrayValue()) {
            for (const JSONValue &item : *value->arrayValue()) {
                const auto name = CloudRequests::text(&item, QStringLiteral("name"));
                if (!name)
                    continue;
                const auto id = CloudRequests::text(&item, QStringLiteral("id"));
                const bool deleted = item.find(QStringLiteral("deleted")) != nullptr;
                // Folders only keep the id map up to date and are never reported. The app folder's
                // own entry is skipped, since its path must stay empty.
                if (item.find(QStringLiteral("folder"))) {
                    if (!id || *id == app.id)
                        continue;
                    if (deleted) {
                        folders.erase(*id);
                    } else if (const auto parent = parentPath(item, folders, app)) {
                        // Replaces the old path, so a renamed or moved folder gives its new path
                        // to the items that follow.
                        folders[*id] = joined(*parent, *name);
                    }
                    continue;
                }
                const auto parent = parentPath(item, folders, app);
                if (!parent)
                    continue;
                QString path = joined(*parent, *name);
                // With root "Library", "Library/items/x.json" becomes "items/x.json", and
                // "Other/x.json" is passed over.
                if (!rootPrefix.isEmpty()) {
                    if (!path.startsWith(rootPrefix))
                        continue;
                    path = path.mid(rootPrefix.size());
                }
                if (!RepositoryPath::isValid(path))
                    continue;
                // Comes before the eTag test, because a removal needs only the path.
                if (deleted) {
                    out.removed.push_back(path);
                    continue;
                }
                const auto etag = CloudRequests::text(&item, QStringLiteral("eTag"));
                if (!etag || name->startsWith(QLatin1Char('.')))
                    continue;
                out.changed.push_back({path, RemoteRevision(*etag), sizeOf(item)});
            }
        }
        const auto next = CloudRequests::text(json, QStringLiteral("@odata.nextLink"));
        const QUrl nextURL = next ? QUrl(*next, QUrl::StrictMode) : QUrl();
        // More pages follow as long as there is a next link; the delta link for the next run is
        // read from the last page.
        if (onGraph(nextURL)) {
            current = nextURL;
            continue;
        }
        newLink = CloudRequests::text(json, QStringLiteral("@odata.deltaLink")).value_or(QString());
        break;
    }
    out.cursor = QString::fromUtf8(DeltaCursor{newLink, folders}.encoded());
    return out;
}

void OneDriveStorageProvider::deleteItem(const QUrl &url)
{
    const Answer answer = request("DELETE", url);
    // Already gone is as good as deleted.
    if (answer.response.status == 404)
        return;
    check(answer.response, answer.body);
}

// Deletes the root folder's children by id, page by page, and then the root folder. Deleting a
// folder item takes its contents with it, so there is no recursion.
void OneDriveStorageProvider::removeRepository()
{
    if (!read(RepositoryDescriptor::path))
        return; // not a repository: nothing of the user's is touched
    QUrl next = itemURL(QString(), QStringLiteral("/children"));
    for (int pages = 0; next.isValid();) {
        if (++pages > maxPages)
            throw StorageError::corrupt(QStringLiteral("OneDrive listing"));
        const Answer page = request("GET", next);
        if (page.response.status == 404)
            return;
        check(page.response, page.body);
        const auto json = page.json();
        if (!json)
            break;
        if (const JSONValue *value = json->find(QStringLiteral("value")); value && value->arrayValue()) {
            for (const JSONValue &element : *value->arrayValue()) {
                if (const auto id = CloudRequests::text(&element, QStringLiteral("id")))
                    deleteItem(m_endpoints.graph.resolved(
                        QUrl::fromEncoded("me/drive/items/" + encodedComponent(*id), QUrl::StrictMode)));
            }
        }
        const auto link = CloudRequests::text(json, QStringLiteral("@odata.nextLink"));
        const QUrl url = link ? QUrl(*link, QUrl::StrictMode) : QUrl();
        next = onGraph(url) ? url : QUrl();
    }
    // With an empty root this address would be the app folder itself, which stays.
    if (!m_root.isEmpty())
        deleteItem(itemURL(QString(), QString()));
}

} // namespace tovra
