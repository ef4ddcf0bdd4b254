/*
 * Answers Graph drive requests from an in-memory tree of items keyed by id. A deleted item stays
 * in the map as a tombstone so that delta() can still report it. serve() splits requests by base
 * path and form: path addresses go to addressed(), item ids to children() and delta(), and
 * pre-signed addresses to upload() or a plain download. Direct edits and requests both end in
 * store() and drop(), which stamp the item with the next m_version, the number that delta links
 * compare against. The public edits and readers take m_mutex themselves, while the private helpers
 * take no lock and rely on their caller.
 */
#include "FakeGraph.h"

#include "TovraFoundation/JSONValue.h"

#include <QtCore/QStringList>

#include <algorithm>
#include <functional>

namespace tovra {

namespace {

using Reply = LoopbackHttpServer::Reply;

// The code goes into the JSON text unescaped, so it has to be a plain literal without quotes or
// backslashes.
Reply graphError(int status, const char *code)
{
    return Reply::json(status, QByteArray(R"({"error":{"code":")") + code + R"(","message":"..."}})");
}

JSONValue::Object parentOf(const QString &id)
{
    return JSONValue::Object{{QStringLiteral("id"), id}};
}

} // namespace

FakeGraph::FakeGraph(QUrl graph, QUrl presigned) : m_graph(std::move(graph)), m_presigned(std::move(presigned))
{
    m_token = QStringLiteral("graph-token");
    // The root goes straight into m_items without a name entry. Its empty parent is what ends the
    // walks in drivePath() and within().
    m_items[QStringLiteral("root")] = {QStringLiteral("root"), QStringLiteral("root"), {}, true, false, {}, 0, 0};
    add({QStringLiteral("apps"), QStringLiteral("Apps"), QStringLiteral("root"), true, false, {}, 0, 0});
    // With these folders drivePath("approot") gives "/drive/root:/Apps/TovraNotes", whose parent
    // part matches appParent. All three folders have version 0, so no change read starting from
    // version 0 or later reports them.
    add({QStringLiteral("approot"), QStringLiteral("TovraNotes"), QStringLiteral("apps"), true, false, {}, 0, 0});
}

void FakeGraph::expireDeltaLinks()
{
    std::lock_guard lock(m_mutex);
    // Delta links carry the epoch they were made in, so raising it turns the older ones into a 410
    // while items and versions stay as they are. The page links of children() hold just an offset
    // and keep working.
    ++m_epoch;
}

// For "a/b.txt" the folder "a" is found or made first, then child() gives the id of a live "b.txt"
// or an empty string. That id decides in store() between new content for the same item and a new
// item.
void FakeGraph::put(const QString &path, const QByteArray &data)
{
    std::lock_guard lock(m_mutex);
    QStringList parts = path.split(QLatin1Char('/'));
    const QString name = parts.takeLast();
    const QString parent = ensureFolders(parts);
    store(parent, name, child(parent, name), data);
}

void FakeGraph::erase(const QString &path)
{
    std::lock_guard lock(m_mutex);
    // A path that leads nowhere is ignored, so erasing twice has no further effect and uses up no
    // version.
    if (const auto id = resolve(path.split(QLatin1Char('/'))))
        drop(*id);
}

void FakeGraph::addFolder(const QString &path)
{
    std::lock_guard lock(m_mutex);
    ensureFolders(path.split(QLatin1Char('/')));
}

// A missing or deleted path gives nullopt. A folder resolves as well and gives empty bytes, so an
// empty result does not prove that a file is there.
std::optional<QByteArray> FakeGraph::content(const QString &path) const
{
    std::lock_guard lock(m_mutex);
    const auto id = resolve(path.split(QLatin1Char('/')));
    return id ? std::optional(m_items.at(*id).data) : std::nullopt;
}

std::vector<QString> FakeGraph::paths() const
{
    std::lock_guard lock(m_mutex);
    std::vector<QString> out;
    // The trailing slash is part of the prefix, so cutting it off leaves "a/b.txt" and not
    // "/a/b.txt".
    const QString app = drivePath(QStringLiteral("approot")) + QLatin1Char('/');
    for (const auto &[id, item] : m_items) {
        if (!item.folder && !item.deleted && within(id, QStringLiteral("approot")))
            out.push_back(drivePath(id).mid(app.size()));
    }
    // The map runs in id order, which says nothing about paths, hence the sort.
    std::sort(out.begin(), out.end());
    return out;
}

// drop() leaves the name entry in place, so a hit may point to a tombstone. It counts only while
// the item is live and still under this parent.
QString FakeGraph::child(const QString &parent, const QString &name) const
{
    const auto it = m_names.find(parent + QLatin1Char('/') + name.toLower());
    if (it == m_names.end())
        return {};
    const Item &item = m_items.at(it->second);
    return !item.deleted && item.parent == parent ? it->second : QString();
}

// Writing over the name entry lets a new item take the name of a deleted one. The tombstone
// remains in m_items under its own id, so delta() can report both.
void FakeGraph::add(const Item &item)
{
    m_items[item.id] = item;
    m_names[item.parent + QLatin1Char('/') + item.name.toLower()] = item.id;
}

// Walks down from the app folder by live names and gives up at the first missing one. Empty parts
// are skipped: an empty list means the app folder itself, and "a//b" finds the same item as "a/b".
std::optional<QString> FakeGraph::resolve(const QStringList &parts) const
{
    QString at = QStringLiteral("approot");
    for (const QString &part : parts) {
        if (part.isEmpty())
            continue;
        at = child(at, part);
        if (at.isEmpty())
            return std::nullopt;
    }
    return at;
}

QString FakeGraph::ensureFolders(const QStringList &parts)
{
    QString at = QStringLiteral("approot");
    for (const QString &part : parts) {
        QString next = child(at, part);
        if (next.isEmpty()) {
            // Folders and files draw on the same counter, so the numbers in "F1" and "I2" do not
            // repeat and an id is not used again after a deletion. The fresh version makes the new
            // folder show up in change reads before whatever is stored in it.
            next = QStringLiteral("F%1").arg(++m_ids);
            add({next, part, at, true, false, {}, ++m_version, 0});
        }
        at = next;
    }
    return at;
}

// A new file is added with version 0 and no edits, then takes the same steps as an overwrite, so
// its first eTag ends in 1 and the next in 2. An overwrite leaves the stored name alone, which
// keeps the case it was created with. A non-empty `existing` must be an id in m_items, as the
// lookup below would otherwise insert a blank item.
QString FakeGraph::store(const QString &parent, const QString &name, const QString &existing, const QByteArray &data)
{
    QString id = existing;
    if (id.isEmpty()) {
        id = QStringLiteral("I%1").arg(++m_ids);
        add({id, name, parent, false, false, {}, 0, 0});
    }
    Item &item = m_items[id];
    item.data = data;
    item.version = ++m_version;
    ++item.edits;
    return id;
}

// Children go first: with m_version at 7, a folder with two files gives the files 8 and 9 and
// itself 10, so a change read lists the contents before the folder. The recursion runs inside a
// loop over m_items, which works because items are just flagged; erasing them here would break the
// iteration.
void FakeGraph::drop(const QString &id)
{
    for (auto &[other, item] : m_items) {
        if (!item.deleted && item.parent == id)
            drop(other);
    }
    Item &item = m_items[id];
    item.deleted = true;
    item.version = ++m_version;
}

// Builds the path from the root down by recursion. The root gives its fixed prefix instead of its
// name, and at() throws for an unknown id.
QString FakeGraph::drivePath(const QString &id) const
{
    const Item &item = m_items.at(id);
    return item.parent.isEmpty() ? QStringLiteral("/drive/root:") : drivePath(item.parent) + QLatin1Char('/') + item.name;
}

// A folder counts as within itself, so delta() has to leave it out separately. Tombstones keep
// their parent, so the walk works for deleted items too.
bool FakeGraph::within(const QString &id, const QString &folder) const
{
    for (QString at = id; !at.isEmpty(); at = m_items.at(at).parent) {
        if (at == folder)
            return true;
    }
    return false;
}

// The number counts content writes, not m_version: the second content of I4 has the tag "{I4},2",
// quotes included. If-Match is compared with this text byte for byte.
QString FakeGraph::etag(const Item &item) const
{
    return QStringLiteral("\"{%1},%2\"").arg(item.id).arg(item.edits);
}

// Listings and single items pass withPath as true; delta() passes false, which leaves out the
// parent's path and the download address. A tombstone has its ids, name, kind and the deleted
// mark, but no eTag or size.
QByteArray FakeGraph::json(const Item &item, bool withPath) const
{
    JSONValue::Object o{{QStringLiteral("id"), item.id}, {QStringLiteral("name"), item.name}};
    JSONValue::Object parent = parentOf(item.parent);
    if (withPath)
        parent.insert_or_assign(QStringLiteral("path"), drivePath(item.parent));
    o.insert_or_assign(QStringLiteral("parentReference"), JSONValue(std::move(parent)));
    if (item.deleted)
        o.insert_or_assign(QStringLiteral("deleted"), JSONValue(JSONValue::Object{{QStringLiteral("state"), "deleted"}}));
    if (item.folder) {
        o.insert_or_assign(QStringLiteral("folder"), JSONValue(JSONValue::Object{}));
    } else {
        o.insert_or_assign(QStringLiteral("file"), JSONValue(JSONValue::Object{}));
        if (!item.deleted) {
            o.insert_or_assign(QStringLiteral("eTag"), etag(item));
            o.insert_or_assign(QStringLiteral("size"), double(item.data.size()));
            // QUrl::resolved() replaces what follows the last slash of the base, so the pre-signed
            // base has to end in one for "download/" to land below it.
            if (withPath)
                o.insert_or_assign(QStringLiteral("@microsoft.graph.downloadUrl"),
                                   m_presigned.resolved(QUrl(QStringLiteral("download/") + item.id)).toString());
        }
    }
    return JSONValue(std::move(o)).encoded(false);
}

// Pre-signed addresses work without the bearer token. Just the path is compared, here and in
// serve(), so the two bases must differ in path and not merely in host or port.
bool FakeGraph::needsToken(const Request &request) const
{
    return request.path().startsWith(m_graph.path().toUtf8());
}

LoopbackHttpServer::Reply FakeGraph::serve(const Request &request)
{
    const QByteArray base = m_graph.path().toUtf8();
    const QByteArray path = request.path();
    if (!path.startsWith(base)) {
        const QString rest = QString::fromUtf8(path.mid(m_presigned.path().size()));
        if (rest.startsWith(QLatin1String("download/")) && request.method == "GET") {
            // 9 is the length of "download/", which leaves the item id. Content is read at the
            // time of the request, so an old address gives the newest bytes, or 404 once the file
            // is deleted.
            const auto it = m_items.find(rest.mid(9));
            if (it == m_items.end() || it->second.deleted || it->second.folder)
                return Reply::text(404, "");
            return Reply::text(200, it->second.data);
        }
        if (rest.startsWith(QLatin1String("upload/")) && request.method == "PUT")
            return upload(request);
        return Reply::text(404, "");
    }
    const QString rest = QString::fromUtf8(path.mid(base.size()));
    if (rest == QLatin1String("me") && request.method == "GET")
        return Reply::json(200, R"({"id":"u-1","mail":"ada@example.org","userPrincipalName":"ada@example.onmicrosoft.com"})");
    // 24 is the length of the prefix. What is left is empty for the app folder itself, "/children"
    // or "/delta" on it, or a path form such as ":/a/b.txt:/content".
    if (rest.startsWith(QLatin1String("me/drive/special/approot")))
        return addressed(request, rest.mid(24));
    if (rest.startsWith(QLatin1String("me/drive/items/"))) {
        // "me/drive/items/F1/children" gives the parts "F1" and "children". The id is decoded
        // after the split, and a tombstone is answered like an unknown id.
        const QStringList parts = rest.mid(15).split(QLatin1Char('/'));
        const QString id = QUrl::fromPercentEncoding(parts[0].toUtf8());
        const auto it = m_items.find(id);
        if (it == m_items.end() || it->second.deleted)
            return graphError(404, "itemNotFound");
        const auto items = LoopbackHttpServer::formItems(request.query());
        if (parts.size() == 1 && request.method == "GET")
            return Reply::json(200, json(it->second, true));
        if (parts.size() == 1 && request.method == "DELETE") {
            drop(id);
            return Reply::text(204, "");
        }
        // By id, this listing and the delta below are served only with the token that the model
        // puts into its own links. The first page of either is asked for by path through
        // addressed().
        if (parts.size() == 2 && parts[1] == QLatin1String("children") && request.method == "GET" && items.size() == 1 &&
            items[0].first == QLatin1String("$skiptoken"))
            return children(it->second, items[0].second.toInt());
        if (parts.size() == 2 && parts[1] == QLatin1String("delta") && request.method == "GET" && items.size() == 1 &&
            items[0].first == QLatin1String("token"))
            return delta(it->second, items[0].second);
    }
    return graphError(400, "invalidRequest");
}

LoopbackHttpServer::Reply FakeGraph::addressed(const Request &request, const QString &rest)
{
    QStringList parts;
    QString suffix = rest;
    if (rest.startsWith(QLatin1String(":/"))) {
        // The path runs from after ":/" to the next colon, which is required even if nothing
        // follows it: ":/a/b.txt:" means the item itself, and ":/a/b.txt" alone gets a 400.
        const qsizetype end = rest.indexOf(QLatin1Char(':'), 2);
        if (end < 0)
            return graphError(400, "invalidRequest");
        for (const QString &part : rest.mid(2, end - 2).split(QLatin1Char('/'))) {
            // Every component arrives percent-encoded: nothing but unreserved characters raw.
            for (const QChar c : part) {
                if (!(c.isLetterOrNumber() && c.unicode() < 128) && !QStringLiteral("-._~%").contains(c))
                    return graphError(400, "invalidRequest");
            }
            // Decoding comes after the split, so an encoded slash stays inside its component and
            // does not divide it.
            parts << QUrl::fromPercentEncoding(part.toUtf8());
        }
        suffix = rest.mid(end + 1);
    }
    const auto items = LoopbackHttpServer::formItems(request.query());
    const auto id = resolve(parts);
    if (suffix.isEmpty() && request.method == "GET") {
        if (!id)
            return graphError(404, "itemNotFound");
        return Reply::json(200, json(m_items[*id], true));
    }
    if (suffix.isEmpty() && request.method == "DELETE") {
        if (!id)
            return graphError(404, "itemNotFound");
        drop(*id);
        return Reply::text(204, "");
    }
    if (suffix == QLatin1String("/children") && request.method == "GET") {
        if (!id || !m_items[*id].folder)
            return graphError(404, "itemNotFound");
        return children(m_items[*id], 0);
    }
    // A first delta has no query and starts a full read with an empty token. With a query it
    // matches none of the forms below and ends in a 400.
    if (suffix == QLatin1String("/delta") && request.method == "GET" && items.empty()) {
        if (!id || !m_items[*id].folder)
            return graphError(404, "itemNotFound");
        return delta(m_items[*id], {});
    }
    // From here on the request must write a file. The one query accepted is conflictBehavior=fail;
    // without it an existing file is overwritten.
    const bool fail = items.size() == 1 && items[0] == std::pair(QStringLiteral("@microsoft.graph.conflictBehavior"),
                                                                 QStringLiteral("fail"));
    if (!items.empty() && !fail)
        return graphError(400, "invalidRequest");
    const auto ifMatch = request.header("If-Match");
    if (parts.isEmpty())
        return graphError(400, "invalidRequest");
    const QString name = parts.last();
    // The parent may still be missing. It is created further down, once the checks have passed, so
    // a refused upload leaves no folders behind.
    const auto parent = resolve(parts.mid(0, parts.size() - 1));
    const QString existing = id && !m_items[*id].folder ? *id : QString();
    if (id && m_items[*id].folder)
        return graphError(409, "nameAlreadyExists");
    // This has to come before the comparison: with an empty id, m_items[existing] would insert a
    // blank item.
    if (ifMatch && existing.isEmpty())
        return graphError(404, "itemNotFound");
    if (ifMatch && *ifMatch != etag(m_items[existing]).toUtf8())
        return graphError(412, "resourceModified");
    if (suffix == QLatin1String("/content") && request.method == "PUT") {
        if (request.header("Content-Type") != "application/octet-stream")
            return graphError(400, "invalidRequest");
        // A body of exactly 4194304 bytes still passes; one byte more gets a 413. Upload sessions
        // have no such limit here.
        if (request.body.size() > 4194304)
            return graphError(413, "requestTooLarge");
        if (fail && !existing.isEmpty())
            return graphError(409, "nameAlreadyExists");
        const QString folder = parent ? *parent : ensureFolders(parts.mid(0, parts.size() - 1));
        const QString stored = store(folder, name, existing, request.body);
        // 201 tells the client that the file is new, 200 that it replaced the content of an
        // existing one.
        return Reply::json(existing.isEmpty() ? 201 : 200, json(m_items[stored], true));
    }
    if (suffix == QLatin1String("/createUploadSession") && request.method == "POST" && items.empty()) {
        JSONValue body;
        try {
            body = JSONValue::decode(request.body);
        } catch (const JSONError &) {
            return graphError(400, "invalidRequest");
        }
        const JSONValue *item = body.find(QStringLiteral("item"));
        const JSONValue *behaviour = item ? item->find(QStringLiteral("@microsoft.graph.conflictBehavior")) : nullptr;
        // A missing item or behaviour leaves this empty and leads to the 400 below: unlike a
        // direct upload, a session has to state its conflict behaviour.
        const auto how = behaviour ? behaviour->stringValue() : std::nullopt;
        if (request.header("Content-Type") != "application/json" || !how ||
            (*how != QLatin1String("fail") && *how != QLatin1String("replace")))
            return graphError(400, "invalidRequest");
        if (*how == QLatin1String("fail") && !existing.isEmpty())
            return graphError(409, "nameAlreadyExists");
        // Missing folders are made when the session opens, so they exist even if no chunk arrives.
        // The file itself appears with the last chunk.
        const QString folder = parent ? *parent : ensureFolders(parts.mid(0, parts.size() - 1));
        const QString session = QString::number(++m_ids);
        m_sessions[session] = {folder, name, existing, *how == QLatin1String("fail"), {}};
        const QString url = m_presigned.resolved(QUrl(QStringLiteral("upload/") + session)).toString();
        return Reply::json(200, JSONValue(JSONValue::Object{{QStringLiteral("uploadUrl"), url}}).encoded(false));
    }
    return graphError(400, "invalidRequest");
}

// Chunks must arrive in order without gaps. For 10 bytes sent as 6 and 4, "bytes 0-5/10" fits
// because 5 - 0 + 1 is 6, and it is answered with 202 and "6-". Then "bytes 6-9/10" fills the
// total and stores the file. A refused chunk leaves the session as it was, so the client can send
// it again.
LoopbackHttpServer::Reply FakeGraph::upload(const Request &request)
{
    const QString session = QString::fromUtf8(request.path()).section(QLatin1Char('/'), -1);
    const auto it = m_sessions.find(session);
    if (it == m_sessions.end())
        return graphError(404, "itemNotFound");
    const auto range = request.header("Content-Range");
    const QByteArray expected = "bytes " + QByteArray::number(it->second.data.size()) + '-';
    if (!range || !range->startsWith(expected) || request.header("Content-Type"))
        return graphError(400, "invalidRange");
    // Dropping "bytes " leaves "6-9/10", from which the sections take 9 as the last byte and 10 as
    // the total.
    const QString numbers = QString::fromLatin1(range->mid(6));
    const qint64 last = numbers.section(QLatin1Char('-'), 1, 1).section(QLatin1Char('/'), 0, 0).toLongLong();
    const qint64 total = numbers.section(QLatin1Char('/'), 1, 1).toLongLong();
    if (last - it->second.data.size() + 1 != request.body.size() || last >= total)
        return graphError(400, "invalidRange");
    it->second.data += request.body;
    if (it->second.data.size() < total)
        return Reply::json(202, R"({"nextExpectedRanges":[")" + QByteArray::number(it->second.data.size()) + R"(-"]})");
    // The copy is needed because erase() invalidates the iterator. The session is used up even if
    // the conflict check below refuses the file.
    const Session done = it->second;
    m_sessions.erase(it);
    // The name is looked up again, since a file may have appeared or gone while the chunks came
    // in.
    const QString existing = child(done.parent, done.name);
    if (done.fail && !existing.isEmpty())
        return graphError(409, "nameAlreadyExists");
    const QString stored = store(done.parent, done.name, existing, done.data);
    return Reply::json(201, json(m_items[stored], true));
}

// The offset counts live children in id order. With a pageSize of 2 and five children the pages
// start at 0, 2 and 4, and the last has no next link. The list is built anew for each page, so a
// change between two pages can shift what the offset points at.
LoopbackHttpServer::Reply FakeGraph::children(const Item &folder, int offset)
{
    std::vector<const Item *> live;
    for (const auto &[id, item] : m_items) {
        if (!item.deleted && item.parent == folder.id)
            live.push_back(&item);
    }
    QByteArray out = R"({"value":[)";
    const int end = std::min<int>(int(live.size()), offset + pageSize);
    for (int i = offset; i < end; ++i)
        out += (i > offset ? "," : "") + json(*live[size_t(i)], true);
    out += ']';
    if (end < int(live.size()))
        out += R"(,"@odata.nextLink":")" +
               m_graph.resolved(QUrl(QStringLiteral("me/drive/items/%1/children?$skiptoken=%2").arg(folder.id).arg(end))).toEncoded() + '"';
    return Reply::json(200, out + '}');
}

LoopbackHttpServer::Reply FakeGraph::delta(const Item &folder, const QString &token)
{
    // A token: epoch.seen.offset, where offset >= 0 pages the first full read.
    int epoch = m_epoch, seen = m_version, offset = 0;
    if (!token.isEmpty()) {
        const QStringList parts = token.split(QLatin1Char('.'));
        if (parts.size() != 3)
            return graphError(400, "invalidRequest");
        epoch = parts[0].toInt();
        seen = parts[1].toInt();
        offset = parts[2].toInt();
        // A link from before expireDeltaLinks() gets a 410, and the client has to start again
        // without a token.
        if (epoch != m_epoch)
            return graphError(410, "resyncRequired");
    }
    std::vector<const Item *> items;
    if (offset >= 0) {
        // Parents before their children, as the service sends them.
        std::function<void(const Item &)> visit = [&](const Item &at) {
            items.push_back(&at);
            for (const auto &[id, item] : m_items) {
                if (!item.deleted && item.parent == at.id)
                    visit(item);
            }
        };
        // The full read begins with the folder itself and leaves out tombstones, as a client
        // starting afresh has nothing to remove.
        visit(folder);
    } else {
        // A change read includes tombstones, which is how a client learns of deletions. An item
        // changed several times appears once, in its latest state.
        for (const auto &[id, item] : m_items) {
            if (item.version > seen && id != folder.id && within(id, folder.id))
                items.push_back(&item);
        }
        // Version order lets a cut page resume from the version of its last item. Changes get
        // distinct versions, so none is skipped or sent twice at the cut.
        std::sort(items.begin(), items.end(), [](const Item *a, const Item *b) { return a->version < b->version; });
    }
    const int from = std::max(offset, 0);
    const int end = std::min<int>(int(items.size()), from + pageSize);
    QByteArray out = R"({"value":[)";
    for (int i = from; i < end; ++i)
        out += (i > from ? "," : "") + json(*items[size_t(i)], false);
    out += ']';
    const auto link = [&](int next) {
        return m_graph.resolved(QUrl(QStringLiteral("me/drive/items/%1/delta?token=%2.%3.%4").arg(folder.id).arg(m_epoch).arg(seen).arg(next)))
            .toEncoded();
    };
    // A full read moves on by offset and ends with the version it began at: if it started at 7 and
    // an edit made 8 during paging, the delta link says 7 and the next read reports the edit. A
    // change read moves on by version: after 7, with changes 8, 9 and 10 and a pageSize of 2, the
    // next link says 9. Its last page ends at the current m_version.
    if (offset >= 0 && end < int(items.size()))
        out += R"(,"@odata.nextLink":")" + link(end) + '"';
    else if (offset < 0 && end < int(items.size()))
        out += R"(,"@odata.nextLink":")" +
               m_graph.resolved(QUrl(QStringLiteral("me/drive/items/%1/delta?token=%2.%3.-1").arg(folder.id).arg(m_epoch).arg(items[size_t(end - 1)]->version))).toEncoded() + '"';
    else
        out += R"(,"@odata.deltaLink":")" +
               m_graph.resolved(QUrl(QStringLiteral("me/drive/items/%1/delta?token=%2.%3.-1").arg(folder.id).arg(m_epoch).arg(offset >= 0 ? seen : m_version))).toEncoded() + '"';
    return Reply::json(200, out + '}');
}

} // namespace tovra
