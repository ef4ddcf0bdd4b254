/*
 * Models Box storage in memory as a tree of nodes keyed by id, with an index from parent and name
 * to id. serve() splits requests into API calls and uploads. Direct and chunked uploads both end
 * in stored(), as does put(), so conflicts, version numbers and events follow the same rules by
 * each way in. Trashing only flags a node; live() and child() hide it afterwards. Changes recorded
 * by record() form the event stream that a client reads by position.
 */
#include "FakeBox.h"

#include "TovraFoundation/JSONValue.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QStringList>

#include <algorithm>

namespace tovra {

namespace {

using Reply = LoopbackHttpServer::Reply;

// The conflicts text is JSON already and goes in as it stands. Without it, 404 and not_found give
// {"type":"error","status":404,"code":"not_found"}; the last brace is added in the return.
Reply boxError(int status, const char *code, const QByteArray &conflicts = {})
{
    QByteArray body = R"({"type":"error","status":)" + QByteArray::number(status) + R"(,"code":")" + code + '"';
    if (!conflicts.isEmpty())
        body += R"(,"context_info":{"conflicts":)" + conflicts + '}';
    return Reply::json(status, body + '}');
}

// Missing input, a missing key and a value that is not text all come out as nullopt, so callers
// need a single test.
std::optional<QString> textOf(const std::optional<JSONValue> &v, const char *key)
{
    const JSONValue *m = v ? v->find(QString::fromLatin1(key)) : nullptr;
    return m ? m->stringValue() : std::nullopt;
}

// Written as the Digest header carries it: "sha=" and then the Base64 of the raw SHA-1 bytes, not
// of their hex form.
QByteArray digest(const QByteArray &bytes)
{
    return "sha=" + QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toBase64();
}

} // namespace

FakeBox::FakeBox(QUrl api, QUrl upload) : m_api(std::move(api)), m_upload(std::move(upload))
{
    m_token = QStringLiteral("box-token");
    // The root has an empty parent, and that is where the walks in live() and json() stop. It does
    // not go through add(), so it has no entry in the name index.
    m_nodes[QStringLiteral("0")] = {QStringLiteral("0"), QStringLiteral("All Files"), {}, true, false, {}, 0};
}

// The last digit tells the kinds apart, so a file and a folder cannot share an id. When the
// counter reaches 5 the id is 50 for a file and 51 for a folder.
QString FakeBox::mint(bool folder)
{
    return QString::number(++m_ids * 10 + (folder ? 1 : 0));
}

// Walks up to the root, because trashing a folder flags that folder alone and its contents are
// hidden only through it. An empty id gives true, so callers must first make sure that the node
// exists.
bool FakeBox::live(const QString &id) const
{
    for (QString at = id; !at.isEmpty();) {
        const auto it = m_nodes.find(at);
        if (it == m_nodes.end() || it->second.trashed)
            return false;
        at = it->second.parent;
    }
    return true;
}

// Names match without regard to case. Trashing leaves the index entry behind, so the node found is
// checked as well. Ancestors are not checked here; request handlers test the parent with live()
// first. An empty result means the name is free.
QString FakeBox::child(const QString &parent, const QString &name) const
{
    const auto it = m_names.find(parent + QLatin1Char('/') + name.toLower());
    if (it == m_names.end())
        return {};
    const Node &node = m_nodes.at(it->second);
    return !node.trashed && node.parent == parent ? it->second : QString();
}

// The index entry is overwritten, so a new item can take over the name of a trashed one. Callers
// must first check with child() that the name is free.
void FakeBox::add(const Node &node)
{
    m_nodes[node.id] = node;
    m_names[node.parent + QLatin1Char('/') + node.name.toLower()] = node.id;
}

// Returns the id of the last folder, making those that are missing, and the root's "0" for an
// empty list. Folders made here leave no event.
QString FakeBox::ensure(const QStringList &folders)
{
    QString at = QStringLiteral("0");
    for (const QString &name : folders) {
        QString next = child(at, name);
        if (next.isEmpty()) {
            next = mint(true);
            add({next, name, at, true, false, {}, 0});
        }
        at = next;
    }
    return at;
}

void FakeBox::put(const QString &path, const QByteArray &data)
{
    std::lock_guard lock(m_mutex);
    QStringList parts = path.split(QLatin1Char('/'));
    const QString name = parts.takeLast();
    const QString parent = ensure(parts);
    // An existing file gets a new version, and otherwise child() returns an empty id, which makes
    // stored() create one. Putting "A/B.txt" over "a/b.txt" finds the same file and changes its
    // name to the new spelling.
    stored(parent, name, child(parent, name), data, std::nullopt);
}

void FakeBox::trash(const QString &path)
{
    std::lock_guard lock(m_mutex);
    QString at = QStringLiteral("0");
    for (const QString &part : path.split(QLatin1Char('/'))) {
        at = child(at, part);
        // A path that does not exist is ignored, and no event is recorded.
        if (at.isEmpty())
            return;
    }
    Node &node = m_nodes[at];
    // Flagged before the event is recorded, so that the event's copy of the item says "trashed".
    node.trashed = true;
    record(QStringLiteral("ITEM_TRASH"), node);
}

std::optional<QByteArray> FakeBox::content(const QString &path) const
{
    std::lock_guard lock(m_mutex);
    QString at = QStringLiteral("0");
    for (const QString &part : path.split(QLatin1Char('/'))) {
        at = child(at, part);
        if (at.isEmpty())
            return std::nullopt;
    }
    // A folder's path gives empty bytes rather than nullopt, which is kept for a path that cannot
    // be found.
    return m_nodes.at(at).data;
}

std::vector<QString> FakeBox::paths() const
{
    std::lock_guard lock(m_mutex);
    std::vector<QString> out;
    for (const auto &[id, node] : m_nodes) {
        // live() drops files below a trashed folder, whose own flag is not set.
        if (node.folder || !live(id))
            continue;
        QStringList names;
        for (QString at = id; at != QLatin1String("0"); at = m_nodes.at(at).parent)
            names.prepend(m_nodes.at(at).name);
        out.push_back(names.join(QLatin1Char('/')));
    }
    // Nodes are visited by id, so sorting is what gives tests a list that does not depend on the
    // order of creation.
    std::sort(out.begin(), out.end());
    return out;
}

void FakeBox::forgetEvents()
{
    std::lock_guard lock(m_mutex);
    // Positions before the present one are refused from now on, as when a service has dropped old
    // history. The present position itself stays valid and reads as an empty list.
    m_oldest = m_position;
    m_events.clear();
}

void FakeBox::record(const QString &type, const Node &node)
{
    // The item is written out now, so the event keeps the state of this moment whatever happens to
    // the node later. m_position is the number the next event will get.
    m_events.push_back({m_position++, type, node.id, json(node, true)});
}

QByteArray FakeBox::json(const Node &node, bool full) const
{
    JSONValue::Object o{{QStringLiteral("type"), node.folder ? "folder" : "file"},
                        {QStringLiteral("id"), node.id},
                        {QStringLiteral("name"), node.name}};
    if (!node.folder) {
        o.insert_or_assign(QStringLiteral("etag"), QString::number(node.etag));
        o.insert_or_assign(QStringLiteral("size"), double(node.data.size()));
    }
    if (full) {
        // The walk goes upwards and inserts at the front, so the path reads from the root down to
        // the direct parent.
        JSONValue::Array chain;
        for (QString at = node.parent; !at.isEmpty(); at = m_nodes.at(at).parent)
            chain.insert(chain.begin(), JSONValue(JSONValue::Object{{QStringLiteral("type"), "folder"},
                                                                    {QStringLiteral("id"), at},
                                                                    {QStringLiteral("name"), m_nodes.at(at).name}}));
        // Counted before the chain is moved into the object below.
        const double count = double(chain.size());
        o.insert_or_assign(QStringLiteral("path_collection"),
                           JSONValue(JSONValue::Object{{QStringLiteral("total_count"), count},
                                                       {QStringLiteral("entries"), JSONValue(std::move(chain))}}));
        o.insert_or_assign(QStringLiteral("parent"), JSONValue(JSONValue::Object{{QStringLiteral("type"), "folder"},
                                                                                 {QStringLiteral("id"), node.parent}}));
        // Tells of the node's own flag only: a file inside a trashed folder still reads "active".
        o.insert_or_assign(QStringLiteral("item_status"), node.trashed ? "trashed" : "active");
    }
    return JSONValue(std::move(o)).encoded(false);
}

LoopbackHttpServer::Reply FakeBox::serve(const Request &request)
{
    const QByteArray path = request.path();
    const QByteArray api = m_api.path().toUtf8(), upload = m_upload.path().toUtf8();
    // With different ports the port decides. With one shared port the path decides, and a path
    // that fits both prefixes goes to uploads, so the upload base may lie below the API base.
    const bool onApi = request.port == m_api.port() || m_api.port() == m_upload.port();
    if (onApi && path.startsWith(api) && !(m_api.port() == m_upload.port() && path.startsWith(upload)))
        return apiCall(request, QString::fromUtf8(path.mid(api.size())));
    if (request.port == m_upload.port() && path.startsWith(upload))
        return uploadCall(request, QString::fromUtf8(path.mid(upload.size())));
    return boxError(404, "not_found");
}

LoopbackHttpServer::Reply FakeBox::apiCall(const Request &request, const QString &rest)
{
    // For "folders/51/items" this gives three parts with 51 as the id. The branches below test
    // method and shape together, and a request that fits none ends in 400.
    const QStringList parts = rest.split(QLatin1Char('/'));
    const auto query = LoopbackHttpServer::formItems(request.query());
    const QString id = parts.size() > 1 ? QUrl::fromPercentEncoding(parts[1].toUtf8()) : QString();
    if (rest == QLatin1String("users/me") && request.method == "GET")
        return Reply::json(200, R"({"type":"user","id":"77","name":"Ada Example","login":"ada@example.org"})");
    if (rest == QLatin1String("folders") && request.method == "POST") {
        const auto body = jsonBody(request);
        const auto name = textOf(body, "name");
        // The parent is an object inside the body, so it is looked up first and wrapped for
        // textOf(). Any missing step gives nullopt and so a 400.
        const auto parent = body ? textOf(body->find(QStringLiteral("parent")) ? std::optional(*body->find(QStringLiteral("parent"))) : std::nullopt, "id") : std::nullopt;
        if (!name || !parent)
            return boxError(400, "bad_request");
        // count() goes first, because operator[] would add an empty node for an unknown id.
        if (!m_nodes.count(*parent) || !live(*parent) || !m_nodes[*parent].folder)
            return boxError(404, "not_found");
        if (const QString taken = child(*parent, *name); !taken.isEmpty()) {
            const Node &node = m_nodes[taken];
            // A folder conflict lists the taken item inside an array, whereas stored() and the
            // upload sessions give a file conflict as a bare object.
            return boxError(409, "item_name_in_use", "[" + json(node, false) + "]");
        }
        const QString made = mint(true);
        add({made, *name, *parent, true, false, {}, 0});
        return Reply::json(201, json(m_nodes[made], false));
    }
    if (parts.size() == 3 && parts[0] == QLatin1String("folders") && parts[2] == QLatin1String("items") &&
        request.method == "GET") {
        // The items must come in exactly this order, with the marker as the only optional one, in
        // fourth place.
        const bool strict = query.size() >= 3 && query[0] == std::pair(QStringLiteral("fields"), QStringLiteral("type,id,name,etag,size")) &&
                            query[1] == std::pair(QStringLiteral("limit"), QStringLiteral("1000")) &&
                            query[2] == std::pair(QStringLiteral("usemarker"), QStringLiteral("true")) &&
                            (query.size() == 3 || (query.size() == 4 && query[3].first == QLatin1String("marker")));
        if (!strict)
            return boxError(400, "bad_request");
        if (!m_nodes.count(id) || !live(id) || !m_nodes[id].folder)
            return boxError(404, "not_found");
        std::vector<const Node *> inside;
        for (const auto &[key, node] : m_nodes) {
            // Only the child's own flag is needed here, since the folder was found live just
            // above.
            if (!node.trashed && node.parent == id)
                inside.push_back(&node);
        }
        // A marker is "m" and the index to go on from. With a pageSize of 2, five entries come as
        // 0 and 1 with marker m2, 2 and 3 with m4, then 4 with an empty marker. The limit of 1000
        // does not set the page length.
        const int offset = query.size() == 4 ? query[3].second.mid(1).toInt() : 0;
        const int end = std::min<int>(int(inside.size()), offset + pageSize);
        QByteArray out = R"({"entries":[)";
        for (int i = offset; i < end; ++i)
            out += (i > offset ? "," : "") + json(*inside[size_t(i)], false);
        out += R"(],"limit":1000,"next_marker":")" + (end < int(inside.size()) ? "m" + QByteArray::number(end) : QByteArray()) + "\"}";
        return Reply::json(200, out);
    }
    if (parts.size() == 2 && parts[0] == QLatin1String("folders") && request.method == "DELETE") {
        if (query != std::vector{std::pair(QStringLiteral("recursive"), QStringLiteral("true"))})
            return boxError(400, "bad_request");
        if (!m_nodes.count(id) || !live(id) || id == QLatin1String("0"))
            return boxError(404, "not_found");
        // Only the folder is flagged, and one event stands for everything below it, so a client
        // must work out the lost contents itself.
        m_nodes[id].trashed = true;
        record(QStringLiteral("ITEM_TRASH"), m_nodes[id]);
        return Reply::text(204, "");
    }
    if (parts.size() >= 2 && parts[0] == QLatin1String("files") && request.method == "GET") {
        if (!m_nodes.count(id) || !live(id) || m_nodes[id].folder)
            return boxError(404, "not_found");
        const Node &node = m_nodes[id];
        if (parts.size() == 2) {
            if (query != std::vector{std::pair(QStringLiteral("fields"), QStringLiteral("etag,size,file_version"))})
                return boxError(400, "bad_request");
            // The version id joins file id and etag, so file 50 at etag 2 has version "v50-2". The
            // content request below checks against this form.
            return Reply::json(200, R"({"type":"file","id":")" + id.toUtf8() + R"(","etag":")" + QByteArray::number(node.etag) +
                                        R"(","size":)" + QByteArray::number(node.data.size()) +
                                        R"(,"file_version":{"type":"file_version","id":"v)" + id.toUtf8() + '-' +
                                        QByteArray::number(node.etag) + "\"}}");
        }
        if (parts.size() == 3 && parts[2] == QLatin1String("content")) {
            // Only the current version can be asked for: once file 50 reaches etag 3, "v50-2" gets
            // 400. Without a query the current bytes are sent.
            if (!query.empty() && (query.size() != 1 || query[0].first != QLatin1String("version") ||
                                   query[0].second != QStringLiteral("v%1-%2").arg(id).arg(node.etag)))
                return boxError(400, "bad_request");
            // Counts down once for each valid request. Set to 2, it gives two 202 answers with
            // Retry-After and then the content.
            if (preparing > 0) {
                --preparing;
                Reply reply = Reply::text(202, "");
                reply.headers = {{"Retry-After", "1"}};
                return reply;
            }
            return Reply::text(200, node.data);
        }
    }
    if (rest == QLatin1String("events") && request.method == "GET") {
        if (query.size() != 3 || query[0] != std::pair(QStringLiteral("stream_type"), QStringLiteral("changes")) ||
            query[1].first != QLatin1String("stream_position") || query[2] != std::pair(QStringLiteral("limit"), QStringLiteral("500")))
            return boxError(400, "bad_request");
        // Gives the position of the next event and no entries, so a client that starts here sees
        // only what changes afterwards.
        if (query[1].second == QLatin1String("now"))
            return Reply::json(200, R"({"chunk_size":0,"entries":[],"next_stream_position":)" + QByteArray::number(m_position) + '}');
        bool ok = false;
        const qint64 from = query[1].second.toLongLong(&ok);
        // The upper bound is allowed: asking from m_position means the client is up to date, and
        // it gets an empty list and the same position back.
        if (!ok || from < m_oldest || from > m_position)
            return boxError(400, "invalid_stream_position");
        QByteArray entries;
        qint64 next = from;
        int count = 0;
        for (const Event &event : m_events) {
            // At most 500 events go out at once. With events 0 to 619, a read from 0 ends at next
            // position 500, and the read from there gives the other 120 and 620.
            if (event.position < from || count == 500)
                continue;
            const QByteArray one = R"({"type":"event","event_type":")" + event.type.toUtf8() + R"(","source":)" + event.source + '}';
            // A repeated event adds nothing to the count or the position, so a client has to cope
            // with duplicates inside one page.
            for (int copy = 0; copy < (duplicateEvents ? 2 : 1); ++copy)
                entries += (entries.isEmpty() ? "" : ",") + one;
            next = event.position + 1;
            ++count;
        }
        return Reply::json(200, R"({"chunk_size":)" + QByteArray::number(count) + R"(,"entries":[)" + entries +
                                    R"(],"next_stream_position":)" + QByteArray::number(next) + '}');
    }
    return boxError(400, "bad_request");
}

// A non-empty target means a new version of that file, and the parent is then ignored; an empty
// one means a new file in the parent. Checks come before changes, so a refusal leaves the tree as
// it was.
LoopbackHttpServer::Reply FakeBox::stored(const QString &parent, const QString &name, const QString &target,
                                         const QByteArray &data, const std::optional<QByteArray> &ifMatch)
{
    QString id = target;
    if (!id.isEmpty()) {
        if (!m_nodes.count(id) || !live(id) || m_nodes[id].folder)
            return boxError(404, "not_found");
        // Compared with the bare number, without quotation marks. Without the header the new
        // version is stored whatever the etag.
        if (ifMatch && *ifMatch != QByteArray::number(m_nodes[id].etag))
            return boxError(412, "precondition_failed");
        if (m_nodes[id].name != name) { // a new version under another name renames the file
            // Finding the file itself is no conflict, which lets a rename change only the case of
            // its letters.
            if (const QString taken = child(m_nodes[id].parent, name); !taken.isEmpty() && taken != id)
                return boxError(409, "item_name_in_use", json(m_nodes[taken], false));
            m_nodes[id].name = name;
            m_names[m_nodes[id].parent + QLatin1Char('/') + name.toLower()] = id;
        }
    } else {
        if (!m_nodes.count(parent) || !live(parent) || !m_nodes[parent].folder)
            return boxError(404, "not_found");
        if (const QString taken = child(parent, name); !taken.isEmpty())
            return boxError(409, "item_name_in_use", json(m_nodes[taken], false));
        id = mint(false);
        add({id, name, parent, false, false, {}, 0});
    }
    Node &node = m_nodes[id];
    node.data = data;
    // A new file starts at 0, so its first stored content has etag 1.
    ++node.etag;
    // Recorded after data and etag are set, as the event keeps a copy of the item with its new
    // size and etag.
    record(QStringLiteral("ITEM_UPLOAD"), node);
    return Reply::json(201, R"({"total_count":1,"entries":[)" + json(node, false) + "]}");
}

LoopbackHttpServer::Reply FakeBox::uploadCall(const Request &request, const QString &rest)
{
    const QStringList parts = rest.split(QLatin1Char('/'));
    if (request.method == "POST" && (rest == QLatin1String("files/content") ||
                                     (parts.size() == 3 && parts[0] == QLatin1String("files") && parts[2] == QLatin1String("content")))) {
        // The multipart body exactly as the place builds it.
        const QByteArray type = request.header("Content-Type").value_or(QByteArray());
        const QByteArray prefix = "multipart/form-data; boundary=";
        if (!type.startsWith(prefix))
            return boxError(400, "bad_request");
        const QByteArray b = type.mid(prefix.size());
        const QByteArray head = "--" + b + "\r\nContent-Disposition: form-data; name=\"attributes\"\r\n\r\n";
        const QByteArray tail = "\r\n--" + b + "--\r\n";
        const QByteArray &body = request.body;
        // The first match is the right one, because the attributes come before the file. The same
        // bytes inside the file's content do no harm.
        const qsizetype split = body.indexOf("\r\n--" + b + "\r\n");
        if (!body.startsWith(head) || !body.endsWith(tail) || split < 0)
            return boxError(400, "bad_request");
        JSONValue attributes;
        try {
            attributes = JSONValue::decode(body.mid(head.size(), split - head.size()));
        } catch (const JSONError &) {
            return boxError(400, "bad_request");
        }
        const auto name = textOf(attributes, "name");
        // Skips the line break and two dashes (4), the boundary and the closing line break (2).
        // With a split at 100 and a boundary of 10 characters, the file's headers start at 116.
        const qsizetype fileHead = split + 4 + b.size() + 2;
        const QByteArray disposition = "Content-Disposition: form-data; name=\"file\"; filename=\"" +
                                       name.value_or(QString()).toUtf8() + "\"\r\nContent-Type: application/octet-stream\r\n\r\n";
        if (!name || body.mid(fileHead, disposition.size()) != disposition)
            return boxError(400, "bad_request");
        // The length leaves out the closing boundary with the line break before it, so the content
        // is taken byte for byte and may be empty.
        const QByteArray data = body.mid(fileHead + disposition.size(), body.size() - tail.size() - fileHead - disposition.size());
        if (parts.size() == 3) {
            // A new version stays in its folder, so naming a parent is refused. A new file is the
            // reverse: it needs a parent and may not carry If-Match.
            if (attributes.find(QStringLiteral("parent")))
                return boxError(400, "bad_request");
            return stored({}, *name, QUrl::fromPercentEncoding(parts[1].toUtf8()), data, request.header("If-Match"));
        }
        const JSONValue *parent = attributes.find(QStringLiteral("parent"));
        const auto parentID = parent ? textOf(*parent, "id") : std::nullopt;
        if (!parentID || request.header("If-Match"))
            return boxError(400, "bad_request");
        return stored(*parentID, *name, {}, data, std::nullopt);
    }
    if (request.method == "POST" && (rest == QLatin1String("files/upload_sessions") ||
                                     (parts.size() == 3 && parts[0] == QLatin1String("files") && parts[2] == QLatin1String("upload_sessions")))) {
        const auto body = jsonBody(request);
        const JSONValue *size = body ? body->find(QStringLiteral("file_size")) : nullptr;
        // If-Match is refused when a session opens and with each part; it belongs to the commit,
        // where stored() compares it.
        if (!size || !size->integerValue() || request.header("If-Match"))
            return boxError(400, "bad_request");
        Session session;
        session.size = *size->integerValue();
        if (parts.size() == 3) {
            session.target = QUrl::fromPercentEncoding(parts[1].toUtf8());
            if (!m_nodes.count(session.target) || !live(session.target))
                return boxError(404, "not_found");
        } else {
            const auto folder = textOf(body, "folder_id");
            const auto name = textOf(body, "file_name");
            if (!folder || !name)
                return boxError(400, "bad_request");
            if (!m_nodes.count(*folder) || !live(*folder))
                return boxError(404, "not_found");
            // Refuses a taken name before any bytes are sent. stored() checks again at the commit,
            // since the name may be taken in between.
            if (const QString taken = child(*folder, *name); !taken.isEmpty())
                return boxError(409, "item_name_in_use", json(m_nodes[taken], false));
            session.parent = *folder;
            session.name = *name;
        }
        const QString sid = QStringLiteral("S%1").arg(++m_ids);
        m_sessions[sid] = session;
        // Resolving a relative URL replaces whatever follows the last slash, so the upload base
        // must end in one for its whole path to be kept.
        const QString partURL = m_upload.resolved(QUrl(QStringLiteral("files/upload_sessions/") + sid)).toString();
        return Reply::json(201, R"({"id":")" + sid.toUtf8() + R"(","part_size":)" + QByteArray::number(partSize) +
                                    R"(,"session_endpoints":{"upload_part":")" + partURL.toUtf8() + R"(","commit":")" +
                                    partURL.toUtf8() + R"(/commit"}})");
    }
    if (parts.size() >= 3 && parts[0] == QLatin1String("files") && parts[1] == QLatin1String("upload_sessions")) {
        const auto it = m_sessions.find(parts[2]);
        if (it == m_sessions.end())
            return boxError(404, "not_found");
        Session &session = it->second;
        if (parts.size() == 3 && request.method == "PUT") {
            // The start is the number of bytes held, so parts must arrive in order. The end is
            // inclusive: with 8 bytes held, 8 more arriving and 20 in all, the header must be
            // "bytes 8-15/20".
            const QByteArray range = "bytes " + QByteArray::number(session.data.size()) + '-' +
                                     QByteArray::number(session.data.size() + request.body.size() - 1) + '/' +
                                     QByteArray::number(session.size);
            // Only the part that completes the declared size may be shorter than partSize; none
            // may be longer.
            const bool lastPart = session.data.size() + request.body.size() == session.size;
            if (request.header("Content-Range") != range || request.header("Digest") != digest(request.body) ||
                (request.body.size() != partSize && !lastPart) || request.body.size() > partSize || request.header("If-Match"))
                return boxError(400, "bad_request");
            // Read before the bytes are added, since the answer gives the part's start, which also
            // makes up its id.
            const qint64 offset = session.data.size();
            session.data += request.body;
            return Reply::json(200, R"({"part":{"offset":)" + QByteArray::number(offset) + R"(,"part_id":"P)" +
                                        QByteArray::number(offset) + R"(","size":)" + QByteArray::number(request.body.size()) + "}}");
        }
        if (parts.size() == 4 && parts[3] == QLatin1String("commit") && request.method == "POST") {
            const auto body = jsonBody(request);
            const JSONValue *list = body ? body->find(QStringLiteral("parts")) : nullptr;
            // The parts list must be an array, but its entries are not compared. What counts is
            // that all bytes have arrived and that the digest covers the whole file.
            if (!list || !list->arrayValue() || session.data.size() != session.size ||
                request.header("Digest") != digest(session.data))
                return boxError(400, "bad_request");
            // The session is kept while 202 is answered, so the client can send the same commit
            // again.
            if (assembling > 0) {
                --assembling;
                Reply reply = Reply::text(202, "");
                reply.headers = {{"Retry-After", "1"}};
                return reply;
            }
            // Copied because the erase ends the entry that session refers to. The session is gone
            // even if stored() then refuses, so after a 409 or 412 the client must open a new one.
            const Session done = session;
            m_sessions.erase(it);
            if (done.target.isEmpty())
                return stored(done.parent, done.name, {}, done.data, std::nullopt);
            // The file's present name is passed, so that a commit to an existing file does not
            // rename it.
            return stored({}, m_nodes[done.target].name, done.target, done.data, request.header("If-Match"));
        }
    }
    return boxError(400, "bad_request");
}

} // namespace tovra
