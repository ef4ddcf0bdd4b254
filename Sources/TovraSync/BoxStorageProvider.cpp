/*
 * Keeps repository files in one Box folder over Box's HTTP API, turning paths into folder and file
 * ids. Reads and writes split the path and run through again(), which drops both caches and
 * repeats the work once when a folder id turns out dead. m_folders maps paths to folder ids and
 * m_listed maps a folder id to its files by name; m_mutex guards both and isn't held during a
 * request. A revision is the file id, a dot and the etag, so a conditional write knows both its
 * target and its If-Match value. changes() replays Box's event stream from a cursor and falls back
 * to a full walk when the events don't suffice.
 */
#include "TovraSync/BoxStorageProvider.h"

#include "TovraSync/CloudRequests.h"
#include "TovraSync/RepositoryFormat.h"

#include "TovraFoundation/JSONValue.h"
#include "TovraTransport/AccessTokenSource.h"
#include "TovraTransport/HTTPTransport.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QRegularExpression>
#include <QtCore/QStringList>
#include <QtCore/QUuid>

#include <chrono>
#include <set>
#include <thread>

namespace tovra {

namespace {

// Marks a cursor as a Box stream position: position 123 becomes "box-events:123". changes()
// answers a cursor without this prefix with a full walk.
const QString boxPrefix = QStringLiteral("box-events:");

QString boxJoined(const QString &parent, const QString &name)
{
    // The repository's root has the empty path, so a name directly in it must stay "name" and not
    // become "/name".
    return parent.isEmpty() ? name : parent + QLatin1Char('/') + name;
}

QString codeOf(const std::optional<JSONValue> &body)
{
    // An answer without a code gives an empty string, which gone() takes for a name conflict when
    // the status is 409.
    return CloudRequests::text(body, QStringLiteral("code")).value_or(QString());
}

// A 202's wait: the Retry-After seconds, 1 when missing or not a number, within 0...10.
double preparingWait(const HTTPResponse &response)
{
    double wait = 1;
    if (const auto value = response.header("Retry-After")) {
        bool ok = false;
        const double parsed = value->trimmed().toDouble(&ok);
        if (ok)
            wait = parsed;
    }
    // Written as a negation so that NaN, which fails every comparison, gives 0 as well. A header
    // of 120 gives 10, one of -3 gives 0.
    if (!(wait >= 0))
        return 0;
    return std::min(wait, 10.0);
}

QByteArray sha1Digest(const QByteArray &bytes)
{
    // The header carries the raw 20 hash bytes in base64, not the usual hex digits. Used for each
    // part and, at the commit, for the whole file.
    return "sha=" + QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toBase64();
}

// A folder-relative path split into folder and name; corrupt("path") when invalid.
std::pair<QString, QString> boxSplit(const QString &path)
{
    if (!RepositoryPath::isValid(path))
        throw StorageError::corrupt(QStringLiteral("path"));
    // "items/a/b.json" gives "items/a" and "b.json"; a bare "b.json" gives an empty folder, which
    // stands for the repository's root. takeLast() needs a non-empty list, so the validity check
    // has to come first.
    QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    const QString name = parts.takeLast();
    return {parts.join(QLatin1Char('/')), name};
}

} // namespace

// A name taken, or a folder or file that no longer exists. The writes settle it where they can;
// one that reaches a caller is a StorageError like every failure of a place: a taken name or a
// vanished file a conflict, a vanished folder the place unavailable.
struct BoxStorageProvider::Gone : StorageError {
    // `folder` makes again() drop the caches and start over; `file` and `nameInUse` are for
    // writeItem(), which tries another target or reports a conflict, depending on the write
    // condition.
    enum class Reason { nameInUse, folder, file };
    Gone(Reason reason, std::optional<QString> holder)
        : StorageError(reason == Reason::folder ? StorageError::unavailable(QStringLiteral("Box folder"))
                                                : StorageError::conflict(std::nullopt)),
          reason(reason), holder(std::move(holder))
    {
    }
    Reason reason;
    // The id of the file that has the name, so that an unconditional write can go to it without a
    // listing; none when the answer didn't tell.
    std::optional<QString> holder; // nameInUse
};

// The raw bytes stay beside the parsed JSON because position() needs digits that a double can't
// hold.
struct BoxStorageProvider::Answer {
    std::optional<JSONValue> json;
    QByteArray bytes;
    HTTPResponse response;
};

// Folders are given by name only: refresh() has put their ids into m_folders by then.
struct BoxStorageProvider::Refreshed {
    std::map<QString, Item> files;
    QStringList folders;
};

BoxStorageProvider::BoxStorageProvider(std::shared_ptr<AccessTokenSource> tokens,
                                       std::shared_ptr<HTTPTransport> transport, const QString &root,
                                       qint64 partsAbove, Endpoints endpoints, Seams seams)
    : m_tokens(std::move(tokens)), m_transport(std::move(transport)), m_partsAbove(partsAbove),
      m_endpoints(std::move(endpoints)), m_seams(std::move(seams))
{
    QString cleaned = root;
    const auto trimmable = [](QChar c) { return c == QLatin1Char('/') || c == QLatin1Char(' '); };
    // Slashes and spaces go from both ends only: " /My Notes/ " becomes "My Notes". A root of
    // nothing else falls back to the default name, so m_root is never empty.
    while (!cleaned.isEmpty() && trimmable(cleaned.front()))
        cleaned.remove(0, 1);
    while (!cleaned.isEmpty() && trimmable(cleaned.back()))
        cleaned.chop(1);
    m_root = cleaned.isEmpty() ? QStringLiteral("TovraNotes") : cleaned;
    // Seams left empty get a real sleep and a random UUID, so the code below calls them without
    // testing.
    if (!m_seams.sleep)
        m_seams.sleep = [](double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); };
    if (!m_seams.uuid)
        m_seams.uuid = [] { return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(); };
}

QUrl BoxStorageProvider::api(const QString &path) const
{
    // The path must come percent-encoded and without a leading slash: by the rules of URL
    // resolution a leading slash would replace the path of the configured base.
    return m_endpoints.api.resolved(QUrl::fromEncoded(path.toUtf8(), QUrl::StrictMode));
}

QUrl BoxStorageProvider::uploadURL(const QString &path) const
{
    return m_endpoints.upload.resolved(QUrl::fromEncoded(path.toUtf8(), QUrl::StrictMode));
}

QUrl BoxStorageProvider::page(const QString &folderID, const std::optional<QString> &marker) const
{
    // `fields` asks for just what refresh() and child() read. usemarker switches Box to marker
    // paging: the first page is asked for without a marker, each later one with the next_marker of
    // the page before.
    QString address = QStringLiteral("folders/") + QString::fromLatin1(QUrl::toPercentEncoding(folderID)) +
                      QStringLiteral("/items?fields=type,id,name,etag,size&limit=1000&usemarker=true");
    if (marker)
        address += QStringLiteral("&marker=") + QString::fromLatin1(QUrl::toPercentEncoding(*marker));
    return api(address);
}

// Turns a status into a StorageError. A 202 passes as success and a 404 ends as corrupt, so
// callers that give these, or a taken name, a meaning of their own must look at them before
// calling this.
void BoxStorageProvider::check(const HTTPResponse &response, const std::optional<JSONValue> &body)
{
    const int status = response.status;
    if (status >= 200 && status <= 299)
        return;
    const QString code = codeOf(body);
    // Box answers 403 both for a full account and for a refusal; only the code in the body tells
    // them apart.
    if (status == 403)
        throw code == QLatin1String("storage_limit_exceeded") ? StorageError::quotaExceeded() : StorageError::permissionDenied();
    // 412 is a failed If-Match: the file has changed since the revision that the caller holds.
    if (status == 409 || status == 412)
        throw StorageError::conflict(std::nullopt);
    if (status == 413 || status == 507)
        throw StorageError::quotaExceeded();
    if (status == 429)
        throw StorageError::rateLimited(response.retryAfter());
    if (status >= 500 && status <= 599)
        throw StorageError::unavailable(QStringLiteral("Box ") + QString::number(status));
    throw StorageError::corrupt(QStringLiteral("Box ") + QString::number(status) + QLatin1Char(' ') + code);
}

void BoxStorageProvider::gone(const HTTPResponse &response, const std::optional<JSONValue> &body,
                              const std::optional<QString> &version)
{
    // With `version` the request was addressed to a file, so that file is missing; without it only
    // the parent folder can be what wasn't found.
    if (response.status == 404)
        throw Gone{version ? Gone::Reason::file : Gone::Reason::folder, std::nullopt};
    if (response.status == 409) {
        const QString code = codeOf(body);
        // A 409 with any other code is left to check(), which makes it a plain conflict. Only a
        // file is looked for as the holder, so a folder with that name gives none.
        if (code.isEmpty() || code == QLatin1String("item_name_in_use"))
            throw Gone{Gone::Reason::nameInUse, conflicting(body, QStringLiteral("file"))};
    }
}

// Finds the id of the item that stands in the way. `type` matters because a folder and a file can
// compete for one name: child() can use only a folder, an upload only a file.
std::optional<QString> BoxStorageProvider::conflicting(const std::optional<JSONValue> &body, const QString &type)
{
    const JSONValue *info = body ? body->find(QStringLiteral("context_info")) : nullptr;
    const JSONValue *conflicts = info ? info->find(QStringLiteral("conflicts")) : nullptr;
    if (!conflicts)
        return std::nullopt;
    const auto matches = [&](const JSONValue &element) {
        return CloudRequests::text(&element, QStringLiteral("type")) == type;
    };
    // The conflicts may be a list or a single object; both shapes are read.
    if (const auto *array = conflicts->arrayValue()) {
        for (const JSONValue &element : *array) {
            if (matches(element))
                return CloudRequests::text(&element, QStringLiteral("id"));
        }
        return std::nullopt;
    }
    if (conflicts->objectValue() && matches(*conflicts))
        return CloudRequests::text(conflicts, QStringLiteral("id"));
    return std::nullopt;
}

BoxStorageProvider::Item BoxStorageProvider::uploaded(const std::optional<JSONValue> &body, std::int64_t size)
{
    const JSONValue *entries = body ? body->find(QStringLiteral("entries")) : nullptr;
    const auto *array = entries ? entries->arrayValue() : nullptr;
    // The revision is built from id and etag, so an answer without either can't be used, even
    // though the upload itself went through.
    if (!array || array->empty())
        throw StorageError::corrupt(QStringLiteral("upload result"));
    const JSONValue &first = array->front();
    const auto id = CloudRequests::text(&first, QStringLiteral("id"));
    const auto etag = CloudRequests::text(&first, QStringLiteral("etag"));
    if (!id || !etag)
        throw StorageError::corrupt(QStringLiteral("upload result"));
    const JSONValue *given = first.find(QStringLiteral("size"));
    const auto whole = given ? given->integerValue() : std::nullopt;
    // Without a usable size in the answer, the number of bytes sent stands in for it.
    return {*id, *etag, whole.value_or(size)};
}

// Gives the stream position as text: it is only stored in a cursor and sent back, so no digit may
// be lost on the way.
std::optional<QString> BoxStorageProvider::position(const JSONValue *value, const QByteArray &raw)
{
    if (!value)
        return std::nullopt;
    if (const auto text = value->stringValue())
        return text;
    const auto number = value->numberValue();
    if (!number)
        return std::nullopt;
    // Positions pass 2^53: the digits come from the answer's own text when they match.
    static const QRegularExpression pattern(QStringLiteral(R"("next_stream_position"\s*:\s*(\d+))"));
    const QString text = QString::fromUtf8(raw);
    const QRegularExpressionMatch match = pattern.match(text);
    if (match.hasMatch()) {
        const QString digits = match.captured(1);
        // 9007199254740993 is parsed as the double 9007199254740992; the captured digits convert
        // to that same double, so the exact text is returned. If they don't match, the pattern met
        // some other number and the parsed value is used.
        if (digits.toDouble() == *number)
            return digits;
    }
    // This format writes a large value out in full, without an exponent, as the query needs it.
    return QString::asprintf("%.0f", *number);
}

// No status is judged here, so that each caller can first give a 404 or 400 its own meaning and
// then call check().
BoxStorageProvider::Answer BoxStorageProvider::get(const QUrl &url)
{
    const HTTPAnswer answer = CloudRequests::authorised(*m_tokens, *m_transport, [&] {
        HTTPRequest r("GET", url);
        r.timeout = 120;
        return r;
    });
    return {CloudRequests::json(answer.body), answer.body, answer.response};
}

BoxStorageProvider::Answer BoxStorageProvider::post(const QUrl &url, const JSONValue &json, const HTTPHeaders &headers)
{
    // Encoded once outside the lambda, so every request built from it carries the same bytes.
    const QByteArray body = json.encoded(false);
    const HTTPAnswer answer = CloudRequests::authorised(*m_tokens, *m_transport, [&] {
        HTTPRequest r("POST", url);
        r.timeout = 120;
        r.setHeader("Content-Type", "application/json");
        for (const auto &[name, value] : headers)
            r.setHeader(name, value);
        r.body = body;
        return r;
    });
    return {CloudRequests::json(answer.body), answer.body, answer.response};
}

// The operation may run twice, so it must leave its captures intact and look its folder ids up
// itself: an id resolved outside would still be the dead one on the second run.
template <typename F>
auto BoxStorageProvider::again(F &&operation) -> decltype(operation())
{
    try {
        return operation();
    } catch (const Gone &gone) {
        // A vanished file or a taken name wouldn't change with fresh folder ids, so these go
        // straight on.
        if (gone.reason != Gone::Reason::folder)
            throw;
    }
    {
        // Everything is dropped, because Gone doesn't say which folder is missing and the ids
        // below it are dead too. The block releases the lock before the second run, which takes
        // m_mutex again.
        std::lock_guard lock(m_mutex);
        m_folders.clear();
        m_listed.clear();
    }
    try {
        return operation();
    } catch (const Gone &gone) {
        // Missing even with ids looked up from the top: there is no third run.
        if (gone.reason != Gone::Reason::folder)
            throw;
        throw StorageError::unavailable(QStringLiteral("Box folder"));
    }
}

// Without this, file() would go on giving out the dead id. Just the one name goes; the rest of the
// listing stays usable.
void BoxStorageProvider::forget(const QString &folderID, const QString &name)
{
    std::lock_guard lock(m_mutex);
    if (const auto it = m_listed.find(folderID); it != m_listed.end())
        it->second.erase(name);
}

// Starts a listing when the folder has none, so a listing may hold nothing but names that were
// written here. A name missing from m_listed therefore proves nothing; file() and writeItem() list
// afresh before they conclude that it is absent.
void BoxStorageProvider::remember(const QString &folderID, const QString &name, const Item &item)
{
    std::lock_guard lock(m_mutex);
    m_listed[folderID][name] = item;
}

// Resolves a path level by level from the root: "a/b" needs the id of "a", which needs the id of
// the root. With `create`, missing levels are made on the way; without it the first missing level
// gives none.
std::optional<QString> BoxStorageProvider::folderID(const QString &path, bool create)
{
    const auto cached = [&]() -> std::optional<QString> {
        std::lock_guard lock(m_mutex);
        const auto it = m_folders.find(path);
        return it == m_folders.end() ? std::nullopt : std::optional(it->second);
    };
    if (auto id = cached())
        return id;
    if (path.isEmpty()) {
        // "0" is Box's id for the top folder of an account; the repository's folder lies directly
        // in it.
        const auto id = child(m_root, QStringLiteral("0"), create);
        if (id) {
            std::lock_guard lock(m_mutex);
            m_folders[QString()] = *id;
        }
        return id;
    }
    QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    const QString last = parts.takeLast();
    const QString parentPath = parts.join(QLatin1Char('/'));
    const auto parent = folderID(parentPath, create);
    if (!parent)
        return std::nullopt;
    if (auto id = cached())
        return id;
    // Listing the parent stores the ids of all its subfolders, so their siblings need no further
    // request. The lookup after it is by exact case; a folder that differs only in case is left to
    // child().
    refresh(*parent, parentPath);
    if (auto id = cached())
        return id;
    if (!create)
        return std::nullopt;
    const auto id = child(last, *parent, true);
    if (id) {
        std::lock_guard lock(m_mutex);
        m_folders[path] = *id;
    }
    return id;
}

// With `create` it posts first and lists only if that brings no id: in the common cases, folder
// made or folder already there, one request is enough. Without `create` it only searches.
std::optional<QString> BoxStorageProvider::child(const QString &name, const QString &parentID, bool create)
{
    if (create) {
        const JSONValue body(JSONValue::Object{{QStringLiteral("name"), name},
                                               {QStringLiteral("parent"), JSONValue(JSONValue::Object{{QStringLiteral("id"), parentID}})}});
        const Answer made = post(api(QStringLiteral("folders")), body, {});
        const int status = made.response.status;
        if (status == 201) {
            // A 201 without an id isn't an error: the listing below finds the new folder.
            if (const auto id = CloudRequests::text(made.json, QStringLiteral("id")))
                return id;
        } else if (status == 409) {
            // When a file has the name there is no folder id here; the listing then finds no
            // folder either, and writeOnce() reports the path as corrupt.
            if (const auto id = conflicting(made.json, QStringLiteral("folder")))
                return id;
        } else if (status == 404) {
            // The parent's id came from the cache or an earlier answer and no longer exists;
            // again() starts over from the root.
            throw Gone{Gone::Reason::folder, std::nullopt};
        } else {
            check(made.response, made.json);
        }
    }
    std::optional<QString> marker;
    for (;;) {
        const Answer answer = get(page(parentID, marker));
        if (answer.response.status == 404)
            throw Gone{Gone::Reason::folder, std::nullopt};
        check(answer.response, answer.json);
        const JSONValue *entries = answer.json ? answer.json->find(QStringLiteral("entries")) : nullptr;
        if (entries && entries->arrayValue()) {
            for (const JSONValue &entry : *entries->arrayValue()) {
                const auto entryName = CloudRequests::text(&entry, QStringLiteral("name"));
                // Compared without case, so "tovranotes" is taken for "TovraNotes".
                if (CloudRequests::text(&entry, QStringLiteral("type")) == QLatin1String("folder") && entryName &&
                    entryName->toLower() == name.toLower())
                    return CloudRequests::text(&entry, QStringLiteral("id"));
            }
        }
        marker = CloudRequests::text(answer.json, QStringLiteral("next_marker"));
        // An empty marker ends the paging just as a missing one does; going on with it would ask
        // for the first page again.
        if (!marker || marker->isEmpty())
            return std::nullopt;
    }
}

// Lists one folder completely. Files are gathered in `out` and published after the last page only,
// so a failure halfway leaves the earlier listing in place; folder ids are stored page by page,
// since each is right on its own.
BoxStorageProvider::Refreshed BoxStorageProvider::refresh(const QString &folderID, const QString &path)
{
    Refreshed out;
    std::optional<QString> marker;
    for (;;) {
        const Answer answer = get(page(folderID, marker));
        if (answer.response.status == 404)
            throw Gone{Gone::Reason::folder, std::nullopt};
        check(answer.response, answer.json);
        const JSONValue *entries = answer.json ? answer.json->find(QStringLiteral("entries")) : nullptr;
        if (entries && entries->arrayValue()) {
            std::lock_guard lock(m_mutex);
            for (const JSONValue &entry : *entries->arrayValue()) {
                const auto name = CloudRequests::text(&entry, QStringLiteral("name"));
                const auto id = CloudRequests::text(&entry, QStringLiteral("id"));
                // Without an id an entry can't be addressed, without a name it has no path.
                if (!name || !id)
                    continue;
                const auto type = CloudRequests::text(&entry, QStringLiteral("type"));
                if (type == QLatin1String("folder")) {
                    m_folders[boxJoined(path, *name)] = *id;
                    out.folders << *name;
                } else if (type == QLatin1String("file")) {
                    const JSONValue *size = entry.find(QStringLiteral("size"));
                    out.files[*name] = {*id, CloudRequests::text(&entry, QStringLiteral("etag")).value_or(QString()),
                                        size ? size->integerValue().value_or(0) : 0};
                }
            }
        }
        marker = CloudRequests::text(answer.json, QStringLiteral("next_marker"));
        if (!marker || marker->isEmpty())
            break;
    }
    std::lock_guard lock(m_mutex);
    // Replaces the old listing whole, so files deleted since then disappear from it. m_folders is
    // only added to; dead ids there go when a request meets a 404 and again() clears the map.
    m_listed[folderID] = out.files;
    return out;
}

// A cached hit may be out of date, and readOnce() finds that out from the answer to its next
// request. A miss always costs a fresh listing.
std::optional<BoxStorageProvider::Item> BoxStorageProvider::file(const QString &name, const QString &folderID,
                                                                  const QString &folder)
{
    {
        std::lock_guard lock(m_mutex);
        if (const auto it = m_listed.find(folderID); it != m_listed.end()) {
            if (const auto found = it->second.find(name); found != it->second.end())
                return found->second;
        }
    }
    const Refreshed fresh = refresh(folderID, folder);
    const auto it = fresh.files.find(name);
    return it == fresh.files.end() ? std::nullopt : std::optional(it->second);
}

std::optional<RemoteFile> BoxStorageProvider::read(const QString &path)
{
    const auto [folder, name] = boxSplit(path);
    return again([&, folder = folder, name = name] { return readOnce(path, folder, name); });
}

// Resolves the id, asks for its current etag and version, then downloads exactly that version.
// Downloading by id alone could return content newer than the etag, and the revision would then
// vouch for bytes it doesn't belong to.
std::optional<RemoteFile> BoxStorageProvider::readOnce(const QString &path, const QString &folder, const QString &name)
{
    const auto folderId = folderID(folder, false);
    if (!folderId)
        return std::nullopt;
    // The first look may use a cached id of a file that was deleted and uploaded anew under
    // another id. After forget() the second look lists the folder afresh; a file that vanishes
    // twice is reported as absent.
    for (int look = 0; look < 2; ++look) {
        const auto item = file(name, *folderId, folder);
        if (!item)
            return std::nullopt;
        const Answer state =
            get(api(QStringLiteral("files/") + QString::fromLatin1(QUrl::toPercentEncoding(item->id)) +
                    QStringLiteral("?fields=etag,size,file_version")));
        if (state.response.status == 404) {
            forget(*folderId, name);
            continue;
        }
        check(state.response, state.json);
        // Starts from the listed values and takes over what the newer answer gives, so a missing
        // field doesn't blank the item.
        Item now = *item;
        if (const auto etag = CloudRequests::text(state.json, QStringLiteral("etag")))
            now.etag = *etag;
        if (const JSONValue *size = state.json ? state.json->find(QStringLiteral("size")) : nullptr; size && size->integerValue())
            now.size = *size->integerValue();
        const auto version =
            CloudRequests::text(state.json ? state.json->find(QStringLiteral("file_version")) : nullptr, QStringLiteral("id"));
        auto data = download(item->id, version);
        // The file went away between the two requests; handled like the 404 above.
        if (!data) {
            forget(*folderId, name);
            continue;
        }
        remember(*folderId, name, now);
        // File id 123 with etag 4 gives the revision "123.4", which writeItem() takes apart again.
        return RemoteFile{path, std::move(*data), RemoteRevision(now.id + QLatin1Char('.') + now.etag)};
    }
    return std::nullopt;
}

// Shared by downloads still being prepared and commits still being assembled. Without a cancel
// flag it is a single sleep.
void BoxStorageProvider::wait(const HTTPResponse &response)
{
    const double seconds = preparingWait(response);
    if (!m_cancel) {
        m_seams.sleep(seconds);
        return;
    }
    // In short steps, so that a cancelled sync stops here at once rather than after the wait.
    constexpr double step = 0.05;
    // A wait of 0.12 sleeps 0.05, 0.05 and 0.02 seconds. The flag is read before each step and
    // once more after the last, so even a wait of 0 notices a cancelled sync.
    for (double left = seconds;; left -= step) {
        if (*m_cancel)
            throw Cancelled();
        if (left <= 0)
            return;
        m_seams.sleep(std::min(left, step));
    }
}

// A 404 gives none rather than an error, so that readOnce() can look the file up once more.
std::optional<QByteArray> BoxStorageProvider::download(const QString &fileID, const std::optional<QString> &version)
{
    QString address = QStringLiteral("files/") + QString::fromLatin1(QUrl::toPercentEncoding(fileID)) + QStringLiteral("/content");
    if (version)
        address += QStringLiteral("?version=") + QString::fromLatin1(QUrl::toPercentEncoding(*version));
    const QUrl url = api(address);
    for (int preparing = 0;;) {
        const HTTPAnswer answer = CloudRequests::authorised(*m_tokens, *m_transport, [&] {
            HTTPRequest r("GET", url);
            r.timeout = 120;
            r.maxBody = HTTPRequest::fileBodyLimit;
            return r;
        });
        if (answer.response.status == 404)
            return std::nullopt;
        if (answer.response.status == 202) {
            wait(answer.response);
            // The tenth 202 gives up, after its own wait. With each wait capped at 10 seconds,
            // that is at most 100 seconds of waiting.
            if (++preparing == 10)
                throw StorageError::unavailable(QStringLiteral("Box download"));
            continue;
        }
        // The body is file content and not JSON, so none is passed; a 403 here always means
        // permission denied.
        check(answer.response, std::nullopt);
        return answer.body;
    }
}

RemoteRevision BoxStorageProvider::write(const QString &path, const QByteArray &data, const WriteCondition &condition)
{
    const auto [folder, name] = boxSplit(path);
    // The name goes into a quoted multipart header: these would break out of it.
    if (name.contains(QLatin1Char('"')) || name.contains(QLatin1Char('\r')) || name.contains(QLatin1Char('\n')))
        throw StorageError::corrupt(QStringLiteral("path"));
    if (condition.kind == WriteCondition::Kind::revision && !condition.revision.value.contains(QLatin1Char('.')))
        throw StorageError::conflict(std::nullopt); // not a revision of this place: nothing to send
    return again([&, folder = folder, name = name] { return writeOnce(folder, name, data, condition); });
}

// Makes the folder if needed and remembers the result, so a second write of the same path already
// knows the file id. The revision returned can serve directly as the condition of that next write.
RemoteRevision BoxStorageProvider::writeOnce(const QString &folder, const QString &name, const QByteArray &data,
                                             const WriteCondition &condition)
{
    const auto id = folderID(folder, true);
    // Creating gives no id when, for instance, a file already has the folder's name.
    if (!id)
        throw StorageError::corrupt(QStringLiteral("folder"));
    const Item item = writeItem(data, name, *id, folder, condition);
    remember(*id, name, item);
    return RemoteRevision(item.id + QLatin1Char('.') + item.etag);
}

// A revision goes to its own file id with If-Match; `absent` uploads a new file and lets a taken
// name fail; `any` tries the cached id, then a new file, then whichever file holds the name.
BoxStorageProvider::Item BoxStorageProvider::writeItem(const QByteArray &data, const QString &name,
                                                       const QString &folderID, const QString &folder,
                                                       const WriteCondition &condition)
{
    switch (condition.kind) {
    case WriteCondition::Kind::revision: {
        // Split at the last dot: "123.4" gives the file id "123" and the etag "4".
        const qsizetype dot = condition.revision.value.lastIndexOf(QLatin1Char('.'));
        if (dot < 0)
            throw StorageError::conflict(std::nullopt);
        const QString fileID = condition.revision.value.left(dot);
        // A new version goes to the file id whatever its name: a revision of another path
        // would overwrite (and rename) that file. The listing at hand refuses it; a listing
        // that lacks the name may be partial (writes add only their own names), so a fresh one
        // decides.
        std::optional<std::optional<QString>> listedID;
        {
            // Two levels of none: the outer one means that the folder has no listing at hand, the
            // inner one that there is a listing but it lacks the name.
            std::lock_guard lock(m_mutex);
            if (const auto it = m_listed.find(folderID); it != m_listed.end()) {
                const auto found = it->second.find(name);
                listedID = found == it->second.end() ? std::nullopt : std::optional(found->second.id);
            }
        }
        if (listedID && !*listedID) {
            const Refreshed fresh = refresh(folderID, folder);
            const auto found = fresh.files.find(name);
            listedID = found == fresh.files.end() ? std::nullopt : std::optional(found->second.id);
        }
        // An inner none differs from every id, so a name that even the fresh listing lacks is a
        // conflict. With no listing at all the test is skipped and the upload's answer decides.
        if (listedID && *listedID != fileID)
            throw StorageError::conflict(std::nullopt);
        try {
            return upload(data, name, folderID, fileID, condition.revision.value.mid(dot + 1));
        } catch (const Gone &gone) {
            // Other reasons pass through: a vanished folder has to reach again().
            if (gone.reason != Gone::Reason::file)
                throw;
            forget(folderID, name);
            throw StorageError::conflict(std::nullopt);
        }
    }
    case WriteCondition::Kind::absent:
        try {
            // The cache isn't asked: Box itself refuses a name that is taken, so an outdated
            // listing can neither block the write nor let it replace a file.
            return upload(data, name, folderID, std::nullopt, std::nullopt);
        } catch (const Gone &gone) {
            if (gone.reason != Gone::Reason::nameInUse)
                throw;
            throw StorageError::conflict(std::nullopt);
        }
    case WriteCondition::Kind::any: break;
    }
    std::optional<Item> cached;
    {
        std::lock_guard lock(m_mutex);
        if (const auto it = m_listed.find(folderID); it != m_listed.end()) {
            if (const auto found = it->second.find(name); found != it->second.end())
                cached = found->second;
        }
    }
    if (cached) {
        try {
            // No If-Match is sent: an unconditional write replaces whatever version is there.
            return upload(data, name, folderID, cached->id, std::nullopt);
        } catch (const Gone &gone) {
            if (gone.reason != Gone::Reason::file)
                throw;
            // The cached file is gone, so the write goes on below as an upload of a new file.
            forget(folderID, name);
        }
    }
    try {
        return upload(data, name, folderID, std::nullopt, std::nullopt);
    } catch (const Gone &gone) {
        if (gone.reason != Gone::Reason::nameInUse)
            throw;
        // The name was taken after all, by a file that the cache didn't know. The id in the
        // conflict saves a listing, and the data goes in as its next version.
        if (gone.holder)
            return upload(data, name, folderID, *gone.holder, std::nullopt);
    }
    const Refreshed fresh = refresh(folderID, folder);
    const auto it = fresh.files.find(name);
    // The name is taken but no file of exactly this name is listed, as when a folder holds it:
    // there is nothing to replace.
    if (it == fresh.files.end())
        throw StorageError::conflict(std::nullopt);
    return upload(data, name, folderID, it->second.id, std::nullopt);
}

// Sends a new file, or with `version`, which is a file id, the next version of that file. Data of
// exactly m_partsAbove bytes still goes in one request.
BoxStorageProvider::Item BoxStorageProvider::upload(const QByteArray &data, const QString &name,
                                                    const QString &folderID, const std::optional<QString> &version,
                                                    const std::optional<QString> &ifMatch)
{
    if (data.size() > m_partsAbove)
        return uploadInParts(data, name, folderID, version, ifMatch);
    const QUrl url = version ? uploadURL(QStringLiteral("files/") + QString::fromLatin1(QUrl::toPercentEncoding(*version)) +
                                         QStringLiteral("/content"))
                             : uploadURL(QStringLiteral("files/content"));
    JSONValue::Object attributes{{QStringLiteral("name"), name}};
    // A new version stays in the folder where its file lies; only a new file has to be told its
    // parent.
    if (!version)
        attributes.insert_or_assign(QStringLiteral("parent"), JSONValue(JSONValue::Object{{QStringLiteral("id"), folderID}}));
    // A random boundary for each upload, so that the file's own bytes can't be expected to contain
    // it and end the part early.
    const QByteArray boundary = "TovraNotes-" + m_seams.uuid().toLatin1();
    QByteArray body;
    body.reserve(data.size() + 512);
    body += "--" + boundary + "\r\n";
    // Box wants the attributes before the file's content, so these two parts can't change places.
    body += "Content-Disposition: form-data; name=\"attributes\"\r\n\r\n";
    body += JSONValue(std::move(attributes)).encoded(false);
    body += "\r\n--" + boundary + "\r\n";
    body += "Content-Disposition: form-data; name=\"file\"; filename=\"" + name.toUtf8() + "\"\r\n";
    body += "Content-Type: application/octet-stream\r\n\r\n";
    body += data;
    body += "\r\n--" + boundary + "--\r\n";
    const HTTPAnswer answer = CloudRequests::authorised(*m_tokens, *m_transport, [&] {
        HTTPRequest r("POST", url);
        r.timeout = 300;
        r.setHeader("Content-Type", "multipart/form-data; boundary=" + boundary);
        // If the file has moved on from this etag, Box answers 412 and check() makes that a
        // conflict.
        if (ifMatch)
            r.setHeader("If-Match", ifMatch->toUtf8());
        r.body = body;
        return r;
    });
    const auto json = CloudRequests::json(answer.body);
    gone(answer.response, json, version);
    check(answer.response, json);
    return uploaded(json, data.size());
}

// Opens an upload session, sends the parts in order and commits them. Until the commit the file at
// its path is unchanged, so a failure in between leaves the old content.
BoxStorageProvider::Item BoxStorageProvider::uploadInParts(const QByteArray &data, const QString &name,
                                                           const QString &folderID, const std::optional<QString> &version,
                                                           const std::optional<QString> &ifMatch)
{
    const qint64 total = data.size();
    // JSON numbers are doubles here; a size is exact up to 2^53 bytes.
    JSONValue::Object request{{QStringLiteral("file_size"), double(total)}};
    if (!version) {
        request.insert_or_assign(QStringLiteral("folder_id"), folderID);
        request.insert_or_assign(QStringLiteral("file_name"), name);
    }
    const QUrl url = version ? uploadURL(QStringLiteral("files/") + QString::fromLatin1(QUrl::toPercentEncoding(*version)) +
                                         QStringLiteral("/upload_sessions"))
                             : uploadURL(QStringLiteral("files/upload_sessions"));
    const Answer session = post(url, JSONValue(std::move(request)), {});
    gone(session.response, session.json, version);
    check(session.response, session.json);
    const JSONValue *partSize = session.json ? session.json->find(QStringLiteral("part_size")) : nullptr;
    // Box sets the part size. A missing one becomes 0 and is refused below: with 0 the loop over
    // the parts would never advance.
    const std::int64_t size = partSize ? partSize->integerValue().value_or(0) : 0;
    const JSONValue *endpoints = session.json ? session.json->find(QStringLiteral("session_endpoints")) : nullptr;
    const auto partLink = CloudRequests::text(endpoints, QStringLiteral("upload_part"));
    const auto commitLink = CloudRequests::text(endpoints, QStringLiteral("commit"));
    const QUrl partURL = partLink ? QUrl(*partLink, QUrl::StrictMode) : QUrl();
    const QUrl commitURL = commitLink ? QUrl(*commitLink, QUrl::StrictMode) : QUrl();
    // The token goes with every part and the commit: only to the configured upload host.
    if (size < 1 || !CloudRequests::sameOrigin(partURL, m_endpoints.upload) ||
        !CloudRequests::sameOrigin(commitURL, m_endpoints.upload))
        throw StorageError::corrupt(QStringLiteral("upload session"));

    JSONValue::Array parts;
    // With 20 bytes and a part size of 8 the parts are 0-7, 8-15 and 16-19: the last may be
    // shorter, and Content-Range names the last byte itself, hence `end - 1`.
    for (qint64 offset = 0; offset < total;) {
        const qint64 end = std::min(total, offset + size);
        const QByteArray part = data.mid(offset, end - offset);
        const HTTPAnswer answer = CloudRequests::authorised(*m_tokens, *m_transport, [&] {
            HTTPRequest r("PUT", partURL);
            r.timeout = 300;
            r.setHeader("Content-Type", "application/octet-stream");
            r.setHeader("Content-Range", "bytes " + QByteArray::number(offset) + '-' + QByteArray::number(end - 1) + '/' +
                                             QByteArray::number(total));
            r.setHeader("Digest", sha1Digest(part));
            r.body = part;
            return r;
        });
        const auto json = CloudRequests::json(answer.body);
        check(answer.response, json);
        const JSONValue *stored = json ? json->find(QStringLiteral("part")) : nullptr;
        if (!stored)
            throw StorageError::corrupt(QStringLiteral("upload part"));
        // Box's own record of the part is kept as it came: the commit has to list them all.
        parts.push_back(*stored);
        offset = end;
    }
    // This digest covers the whole file, not a part. If-Match goes with the commit alone, since
    // the new version comes into being there and not while the parts are sent.
    HTTPHeaders headers{{"Digest", sha1Digest(data)}};
    if (ifMatch)
        headers.append({"If-Match", ifMatch->toUtf8()});
    const JSONValue commit(JSONValue::Object{{QStringLiteral("parts"), JSONValue(std::move(parts))}});
    for (int attempt = 0;; ++attempt) {
        const Answer answer = post(commitURL, commit, headers);
        // A name can be taken, or the target deleted, while the parts were under way, so this is
        // tested again and not only when the session opens.
        gone(answer.response, answer.json, version);
        if (answer.response.status == 202) {
            wait(answer.response);
            // Box is still putting the parts together, and the same commit is sent again after the
            // wait. The thirtieth 202 gives up, which with the cap of 10 seconds is at most 300
            // seconds of waiting.
            if (attempt == 29)
                throw StorageError::unavailable(QStringLiteral("Box upload commit"));
            continue;
        }
        check(answer.response, answer.json);
        return uploaded(answer.json, total);
    }
}

// Proves more than a valid token: it writes a small file and reads it back, so missing rights or a
// full account show up here. As a side effect the repository's folder is made if it is missing,
// and the probe stays in it.
ProviderAccount BoxStorageProvider::validate()
{
    const Answer me = get(api(QStringLiteral("users/me")));
    check(me.response, me.json);
    ProviderAccount account;
    // The login is preferred, then the display name, then "Box", so the account always has
    // something to show.
    account.name = CloudRequests::text(me.json, QStringLiteral("login"))
                       .value_or(CloudRequests::text(me.json, QStringLiteral("name")).value_or(QStringLiteral("Box")));
    account.id = CloudRequests::text(me.json, QStringLiteral("id"));
    const QString probe = QStringLiteral(".tovra-check");
    // Written without a condition, because a probe from an earlier check may still be there. Each
    // step has its own again(), so a retry of the read doesn't repeat the write.
    again([&] { return writeOnce(QString(), probe, "ok", WriteCondition::any()); });
    const auto back = again([&] { return readOnce(probe, QString(), probe); });
    if (!back || back->data != "ok")
        throw StorageError::corrupt(QStringLiteral("probe"));
    return account;
}

// Goes depth first and lists each folder from Box rather than from m_listed, so the result shows
// what is there now. A folder that doesn't exist gives an empty list. It also fills m_folders,
// which events() searches by id.
std::vector<RemoteEntry> BoxStorageProvider::walk(const QString &path)
{
    const auto id = folderID(path, false);
    if (!id)
        return {};
    const Refreshed here = refresh(*id, path);
    std::vector<RemoteEntry> out;
    for (const auto &[name, item] : here.files) {
        // Hidden files (the probe among them) and names no repository path can hold stay out.
        if (!name.startsWith(QLatin1Char('.')) && RepositoryPath::isValid(boxJoined(path, name)))
            out.push_back({boxJoined(path, name), RemoteRevision(item.id + QLatin1Char('.') + item.etag), item.size});
    }
    for (const QString &sub : here.folders) {
        // refresh() has just stored this subfolder's id, so the call normally finds it in the
        // cache and goes straight to its listing.
        for (RemoteEntry &e : walk(boxJoined(path, sub)))
            out.push_back(std::move(e));
    }
    return out;
}

std::vector<RemoteEntry> BoxStorageProvider::list(const QString &prefix)
{
    if (!prefix.isEmpty() && !RepositoryPath::isValid(prefix))
        throw StorageError::corrupt(QStringLiteral("path"));
    // A folder that vanishes during the walk restarts it from the top. The entries are local to
    // each run, so nothing is listed twice. An empty prefix means the whole repository.
    return CloudRequests::sortedByPath(again([&] { return walk(prefix); }));
}

RemoteChanges BoxStorageProvider::changes(const std::optional<QString> &cursor)
{
    return changes(cursor, QStringLiteral("items"));
}

RemoteChanges BoxStorageProvider::changes(const std::optional<QString> &cursor, const QString &folder)
{
    if (!RepositoryPath::isValid(folder))
        throw StorageError::corrupt(QStringLiteral("path"));
    if (cursor && cursor->startsWith(boxPrefix)) {
        // None means that the events can't give a full answer; the walk below then replaces them.
        if (auto result = events(cursor->mid(boxPrefix.size()), folder))
            return *result;
    }
    // Taken before the walk: a change made while the folders are being listed then lies after the
    // cursor and is reported next time. Taken afterwards, it could be missed for good.
    const QString now = streamPosition();
    return RemoteChanges{again([&] { return walk(folder); }), {}, boxPrefix + now, true};
}

QString BoxStorageProvider::streamPosition()
{
    // "now" gives the present end of the stream without any past events.
    const Answer answer = get(api(QStringLiteral("events?stream_type=changes&stream_position=now&limit=500")));
    check(answer.response, answer.json);
    const auto now = position(answer.json ? answer.json->find(QStringLiteral("next_stream_position")) : nullptr, answer.bytes);
    if (!now)
        throw StorageError::corrupt(QStringLiteral("Box events"));
    return *now;
}

// Replays the events in order and keeps the last state of each path. A path is never in both
// `changed` and `removed`, since entering one takes it out of the other. None asks the caller for
// a full walk.
std::optional<RemoteChanges> BoxStorageProvider::events(const QString &start, const QString &prefix)
{
    // Without the root's id there is no telling which events belong to the repository.
    const auto rootID = folderID(QString(), false);
    if (!rootID)
        return std::nullopt;
    std::map<QString, RemoteEntry> changed;
    std::set<QString> removed;
    QString current = start;
    QString next;
    for (int page = 0;; ++page) {
        const Answer answer = get(api(QStringLiteral("events?stream_type=changes&stream_position=") +
                                      QString::fromLatin1(QUrl::toPercentEncoding(current)) + QStringLiteral("&limit=500")));
        // Box doesn't accept the position, so it can't be continued from; that isn't treated as a
        // failure.
        if (answer.response.status == 400 || answer.response.status == 404)
            return std::nullopt;
        check(answer.response, answer.json);
        const auto after = position(answer.json ? answer.json->find(QStringLiteral("next_stream_position")) : nullptr, answer.bytes);
        if (!after)
            return std::nullopt;
        // Taken from each page before testing whether it is empty, so the cursor moves on even
        // when there was nothing to report.
        next = *after;
        // `json` can be used without a test here: no position could have been read without it.
        const JSONValue *entries = answer.json->find(QStringLiteral("entries"));
        const auto *array = entries ? entries->arrayValue() : nullptr;
        if (!array || array->empty())
            break;
        for (const JSONValue &event : *array) {
            const JSONValue *source = event.find(QStringLiteral("source"));
            if (!source || CloudRequests::text(source, QStringLiteral("type")) != QLatin1String("file"))
                continue;
            const auto id = CloudRequests::text(source, QStringLiteral("id"));
            const auto name = CloudRequests::text(source, QStringLiteral("name"));
            if (!id || !name)
                continue;
            // Where the file lies: its ancestors from the top, else its parent among known folders.
            std::optional<QString> path;
            const JSONValue *collection = source->find(QStringLiteral("path_collection"));
            const JSONValue *ancestors = collection ? collection->find(QStringLiteral("entries")) : nullptr;
            const auto *chain = ancestors ? ancestors->arrayValue() : nullptr;
            if (chain && !chain->empty()) {
                qsizetype at = -1;
                // With ancestors 0, 55 and 60, the last named "items", and root id 55, the search
                // stops at index 1. The names after it and the file's own then give
                // "items/a.json".
                for (qsizetype i = 0; i < qsizetype(chain->size()); ++i) {
                    if (CloudRequests::text(&(*chain)[size_t(i)], QStringLiteral("id")) == *rootID) {
                        at = i;
                        break;
                    }
                }
                if (at < 0)
                    continue; // elsewhere in the account
                QStringList names;
                for (qsizetype i = at + 1; i < qsizetype(chain->size()); ++i) {
                    if (const auto n = CloudRequests::text(&(*chain)[size_t(i)], QStringLiteral("name")))
                        names << *n;
                }
                names << *name;
                path = names.join(QLatin1Char('/'));
            } else {
                const auto parent = CloudRequests::text(source->find(QStringLiteral("parent")), QStringLiteral("id"));
                // The event can't be placed, and skipping it would lose a change; only a full walk
                // gives a right answer. The same holds below when the parent isn't a known folder.
                if (!parent)
                    return std::nullopt;
                std::lock_guard lock(m_mutex);
                // The map is keyed by path, so finding an id takes a search through all entries.
                for (const auto &[folderPath, folderId] : m_folders) {
                    if (folderId == *parent) {
                        path = boxJoined(folderPath, *name);
                        break;
                    }
                }
                if (!path)
                    return std::nullopt;
            }
            // The slash keeps "items2/a" out when the prefix is "items". Hidden and invalid names
            // are left out as in walk(), so both ways report the same kind of files.
            if (!path->startsWith(prefix + QLatin1Char('/')) || !RepositoryPath::isValid(*path) ||
                name->startsWith(QLatin1Char('.')))
                continue;
            const auto type = CloudRequests::text(&event, QStringLiteral("event_type"));
            // A deletion shows in the event's type or in the item's status; either is enough.
            if (type == QLatin1String("ITEM_TRASH") || type == QLatin1String("ITEM_DELETE") ||
                CloudRequests::text(source, QStringLiteral("item_status")) == QLatin1String("trashed")) {
                removed.insert(*path);
                changed.erase(*path);
                continue;
            }
            const auto etag = CloudRequests::text(source, QStringLiteral("etag"));
            if (!etag)
                continue;
            // A file that was deleted and came back counts as changed, not as removed.
            removed.erase(*path);
            const JSONValue *size = source->find(QStringLiteral("size"));
            changed[*path] = {*path, RemoteRevision(*id + QLatin1Char('.') + *etag), size ? size->integerValue().value_or(0) : 0};
        }
        // Stops after 200 pages, at most 100000 events with this limit. `next` already points past
        // the last page read, so the following call goes on from there and nothing is skipped.
        if (page == 199)
            break;
        current = next;
    }
    RemoteChanges out;
    // The map yields the entries sorted by path.
    for (auto &[path, entry] : changed)
        out.changed.push_back(std::move(entry));
    out.removed.assign(removed.begin(), removed.end());
    out.cursor = boxPrefix + next;
    return out;
}

// Deletes the repository's folder with all it holds. The folder is searched by name in the top
// folder of the account, not taken from m_folders; if none matches, it ends without an error.
void BoxStorageProvider::removeRepository()
{
    if (!read(RepositoryDescriptor::path))
        return; // not a repository: nothing of the user's is touched
    std::optional<QString> marker;
    for (;;) {
        const Answer answer = get(page(QStringLiteral("0"), marker));
        check(answer.response, answer.json);
        if (!answer.json)
            return;
        if (const JSONValue *entries = answer.json->find(QStringLiteral("entries")); entries && entries->arrayValue()) {
            for (const JSONValue &entry : *entries->arrayValue()) {
                const auto name = CloudRequests::text(&entry, QStringLiteral("name"));
                const auto id = CloudRequests::text(&entry, QStringLiteral("id"));
                // The name is compared without case, as child() does when it finds the root, so
                // both mean the same folder.
                if (CloudRequests::text(&entry, QStringLiteral("type")) != QLatin1String("folder") || !name || !id ||
                    name->toLower() != m_root.toLower())
                    continue;
                // Box refuses to delete a folder that isn't empty unless the request says
                // recursive.
                const QUrl target =
                    api(QStringLiteral("folders/") + QString::fromLatin1(QUrl::toPercentEncoding(*id)) + QStringLiteral("?recursive=true"));
                if (!target.isValid())
                    throw StorageError::corrupt(QStringLiteral("folder"));
                const HTTPAnswer deleted = CloudRequests::authorised(*m_tokens, *m_transport, [&] {
                    HTTPRequest r("DELETE", target);
                    r.timeout = 120;
                    return r;
                });
                // A 404 means that the folder is gone already, which is the result wanted.
                if (deleted.response.status != 404)
                    check(deleted.response, CloudRequests::json(deleted.body));
                // All cached ids lay inside the deleted folder; with the maps empty, the next
                // write makes the folder anew.
                std::lock_guard lock(m_mutex);
                m_folders.clear();
                m_listed.clear();
                return;
            }
        }
        marker = CloudRequests::text(answer.json, QStringLiteral("next_marker"));
        if (!marker || marker->isEmpty())
            return;
    }
}

} // namespace tovra
