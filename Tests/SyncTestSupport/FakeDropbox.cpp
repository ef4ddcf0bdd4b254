/*
 * Answers Dropbox API requests from an in-memory file table keyed by lower-cased path, plus a
 * change log numbered by m_seq. Direct edits (put, erase) and HTTP calls (upload, delete_v2) both
 * go through store and drop, which change the table and log the change together, so a client sees
 * either kind of edit in its next listing. A listing first pages through the table, then hands out
 * a cursor into the log, and list_folder/continue picks up from whatever that cursor encodes. The
 * server keeps no state per listing; raising m_epoch is enough to make older cursors invalid.
 */
#include "FakeDropbox.h"

#include "TovraFoundation/JSONValue.h"

#include <QtCore/QStringList>

#include <set>

namespace tovra {

namespace {

using Reply = LoopbackHttpServer::Reply;

Reply jsonReply(int status, const JSONValue &value)
{
    return Reply::json(status, value.encoded(false));
}

// Refusals that belong to a call, such as a conflict or a missing path, use status 409 with a
// slash-separated summary; malformed requests get 400 from dropboxBadRequest instead.
Reply refusal(const QString &summary)
{
    JSONValue::Object o;
    o.insert_or_assign(QStringLiteral("error_summary"), summary);
    return jsonReply(409, JSONValue(std::move(o)));
}

Reply dropboxBadRequest(const char *why)
{
    return Reply::text(400, QByteArray("Error in call: ") + why);
}

// A null v or a missing key gives none, so callers can chain lookups without checking each step.
std::optional<QString> member(const JSONValue *v, const char *key)
{
    const JSONValue *m = v ? v->find(QString::fromLatin1(key)) : nullptr;
    return m ? m->stringValue() : std::nullopt;
}

// Both arguments must already be lower-cased. The added slash keeps "/ab/x" from counting as below
// "/a", and a folder is not below itself. The empty string is the root, which has everything below
// it.
bool below(const QString &lower, const QString &folder)
{
    return folder.isEmpty() || lower.startsWith(folder + QLatin1Char('/'));
}

// The folder goes in as base64 because that alphabet has no colon, so a path with colons still
// leaves five fields. Mint 0, after 7, offset 1000 at the root gives "c1:0:7:1000:" with an empty
// last field.
QByteArray cursor(int mint, const QString &folder, int after, int offset)
{
    return QStringLiteral("c1:%1:%2:%3:").arg(mint).arg(after).arg(offset).toUtf8() + folder.toUtf8().toBase64();
}

// An offset of 0 or more is a place in the folder listing, while -1 means the listing is done and
// the cursor reads the log. The log position after is carried through both stages.
struct Cursor {
    int mint = 0, after = 0, offset = -1;
    QString folder;
};

// Gives none unless there are five fields, the c1 prefix and three readable integers;
// list_folder/continue turns that into a 400.
std::optional<Cursor> parseCursor(const QString &text)
{
    const QStringList parts = text.split(QLatin1Char(':'));
    if (parts.size() != 5 || parts[0] != QLatin1String("c1"))
        return std::nullopt;
    Cursor c;
    bool ok1 = false, ok2 = false, ok3 = false;
    c.mint = parts[1].toInt(&ok1);
    c.after = parts[2].toInt(&ok2);
    c.offset = parts[3].toInt(&ok3);
    c.folder = QString::fromUtf8(QByteArray::fromBase64(parts[4].toLatin1()));
    if (!ok1 || !ok2 || !ok3)
        return std::nullopt;
    return c;
}

} // namespace

// Cursors carry the epoch they were minted in, so after this list_folder/continue answers 409
// reset to those handed out before.
void FakeDropbox::resetCursors()
{
    std::lock_guard lock(m_mutex);
    ++m_epoch;
}

void FakeDropbox::put(const QString &path, const QByteArray &data)
{
    std::lock_guard lock(m_mutex);
    store(path, data);
}

void FakeDropbox::erase(const QString &path)
{
    std::lock_guard lock(m_mutex);
    drop(path.toLower());
}

// Lookup ignores case. The bytes are copied out while the lock is held, so the result stays valid
// when the file later changes.
std::optional<QByteArray> FakeDropbox::content(const QString &path) const
{
    std::lock_guard lock(m_mutex);
    const auto it = m_files.find(path.toLower());
    return it == m_files.end() ? std::nullopt : std::optional(it->second.data);
}

std::vector<QString> FakeDropbox::paths() const
{
    std::lock_guard lock(m_mutex);
    std::vector<QString> out;
    for (const auto &[lower, file] : m_files)
        out.push_back(file.display);
    return out;
}

// Takes no lock itself; put holds m_mutex around the call. Storing identical bytes still yields a
// new rev and a new log entry.
QString FakeDropbox::store(const QString &display, const QByteArray &data)
{
    const QString lower = display.toLower();
    File &file = m_files[lower];
    // The spelling of the first upload stays: storing "/a.txt" over "/A.txt" changes the data but
    // still shows "/A.txt".
    if (file.display.isEmpty())
        file.display = display;
    file.data = data;
    // Nine hex digits padded with zeros, so revision 26 becomes "00000001a".
    file.rev = QStringLiteral("%1").arg(++m_revs, 9, 16, QLatin1Char('0'));
    m_log.push_back({++m_seq, file.display, false});
    return file.rev;
}

// Removes a file or a whole folder. The log gets one deletion for each file removed and none for
// the folder itself.
void FakeDropbox::drop(const QString &lower)
{
    for (auto it = m_files.begin(); it != m_files.end();) {
        if (it->first == lower || below(it->first, lower)) {
            // Logged before the erase, since the display path is gone with the entry.
            m_log.push_back({++m_seq, it->second.display, true});
            it = m_files.erase(it);
        } else {
            ++it;
        }
    }
}

LoopbackHttpServer::Reply FakeDropbox::serve(const Request &request)
{
    if (request.method != "POST")
        return dropboxBadRequest("method");
    const QByteArray path = request.path();
    const auto metadata = [](const File &f) {
        JSONValue::Object o;
        o.insert_or_assign(QStringLiteral(".tag"), "file");
        o.insert_or_assign(QStringLiteral("name"), f.display.section(QLatin1Char('/'), -1));
        o.insert_or_assign(QStringLiteral("path_display"), f.display);
        o.insert_or_assign(QStringLiteral("path_lower"), f.display.toLower());
        o.insert_or_assign(QStringLiteral("rev"), f.rev);
        o.insert_or_assign(QStringLiteral("size"), double(f.data.size()));
        return JSONValue(std::move(o));
    };
    // Remote calls carry JSON or nothing; up- and downloads their argument in a header.
    const auto arg = [&]() -> std::optional<JSONValue> {
        const auto header = request.header("Dropbox-API-Arg");
        if (!header)
            return std::nullopt;
        // The argument travels in an HTTP header, so it must be plain ASCII, with other characters
        // escaped inside the JSON. The cast matters where char is signed: byte 0xC3 would
        // otherwise compare as -61 and pass.
        for (const char c : *header) {
            if (static_cast<unsigned char>(c) > 127)
                return std::nullopt;
        }
        try {
            return JSONValue::decode(*header);
        } catch (const JSONError &) {
            return std::nullopt;
        }
    };
    const auto str = [](const std::optional<JSONValue> &v, const char *key) {
        const JSONValue *m = v ? v->find(QString::fromLatin1(key)) : nullptr;
        return m ? m->stringValue() : std::nullopt;
    };
    // The root is "" and not "/": "/a" passes, while "a", "/a/" and "/" are refused. Calls that
    // need a real file or folder also reject the empty path.
    const auto validPath = [](const QString &p) { return p.isEmpty() || (p.startsWith(QLatin1Char('/')) && !p.endsWith(QLatin1Char('/'))); };

    if (path == "/2/users/get_current_account") {
        if (!request.body.isEmpty() || request.header("Content-Type"))
            return dropboxBadRequest("body");
        JSONValue::Object name{{QStringLiteral("display_name"), "Ada Example"}};
        return jsonReply(200, JSONValue(JSONValue::Object{{QStringLiteral("account_id"), "dbid:AAA"},
                                                          {QStringLiteral("email"), "ada@example.org"},
                                                          {QStringLiteral("name"), JSONValue(std::move(name))}}));
    }
    if (path == "/2/auth/token/revoke") {
        if (!request.body.isEmpty() || request.header("Content-Type"))
            return dropboxBadRequest("body");
        m_token = QStringLiteral("revoked");
        return Reply::text(200, "null");
    }
    if (path == "/2/files/upload") {
        const auto a = arg();
        const auto target = str(a, "path");
        if (!a || !target || !validPath(*target) || target->isEmpty() ||
            request.header("Content-Type") != "application/octet-stream")
            return dropboxBadRequest("argument");
        // A missing mode leaves tag empty, which matches none of the three cases below and ends in
        // a 400.
        const JSONValue *mode = a->find(QStringLiteral("mode"));
        const auto tag = mode ? member(mode, ".tag") : std::nullopt;
        const auto existing = m_files.find(target->toLower());
        const bool exists = existing != m_files.end();
        const QString conflict = QStringLiteral("path/conflict/file/..");
        // add refuses an existing path even if the bytes are the same.
        if (tag == QLatin1String("add")) {
            if (exists)
                return refusal(conflict);
        } else if (tag == QLatin1String("update")) {
            // update succeeds only on the revision the client last saw. With the file at
            // 00000001a, an update naming 000000019 gets a conflict, as does one for a file that
            // has since been deleted.
            const auto rev = member(mode, "update");
            if (!rev)
                return dropboxBadRequest("mode");
            if (!exists || existing->second.rev != *rev)
                return refusal(conflict);
        } else if (tag != QLatin1String("overwrite")) {
            return dropboxBadRequest("mode");
        }
        store(*target, request.body);
        // Read back after store, so the reply carries the new rev and the kept spelling.
        return jsonReply(200, metadata(m_files[target->toLower()]));
    }
    if (path == "/2/files/download") {
        const auto target = str(arg(), "path");
        if (!target || !validPath(*target) || request.header("Content-Type") || !request.body.isEmpty())
            return dropboxBadRequest("argument");
        const auto it = m_files.find(target->toLower());
        if (it == m_files.end())
            return refusal(QStringLiteral("path/not_found/.."));
        // The body is the raw file, so its metadata has to travel in a header.
        Reply reply = Reply::text(200, it->second.data);
        reply.headers = {{"Content-Type", "application/octet-stream"},
                         {"Dropbox-API-Result", metadata(it->second).encoded(false)}};
        return reply;
    }
    // The calls above carry raw bytes or no body, so they must be matched before this; from here
    // on a body that is not JSON is a 400, even for an unknown path.
    const auto b = jsonBody(request);
    if (!b)
        return dropboxBadRequest("body");
    if (path == "/2/files/delete_v2") {
        const auto target = str(b, "path");
        if (!target || target->isEmpty() || !validPath(*target))
            return dropboxBadRequest("path");
        const QString lower = target->toLower();
        // Folders exist only as prefixes of file paths, so a folder is found when some file lies
        // below it.
        bool any = false;
        for (const auto &[key, file] : m_files)
            any = any || key == lower || below(key, lower);
        if (!any)
            return refusal(QStringLiteral("path_lookup/not_found/.."));
        drop(lower);
        return jsonReply(200, JSONValue(JSONValue::Object{}));
    }
    // Listings: the whole folder in pages, then the change log after the listing's moment.
    const auto listing = [&](const Cursor &c) {
        std::vector<JSONValue> entries;
        if (c.offset >= 0) {
            // Folder entries are made up from the file paths. For "/A/b/c.txt" listed from the
            // root, the climb adds "/A/b", then "/A", then the file. It stops at the listed folder
            // or at one already in the set, whose parents were added with it.
            std::set<QString> folders;
            std::vector<JSONValue> all;
            for (const auto &[lower, file] : m_files) {
                if (!below(lower, c.folder))
                    continue;
                QString parent = file.display.section(QLatin1Char('/'), 0, -2);
                while (parent.toLower() != c.folder && below(parent.toLower(), c.folder) && folders.insert(parent.toLower()).second) {
                    all.push_back(JSONValue(JSONValue::Object{{QStringLiteral(".tag"), "folder"},
                                                             {QStringLiteral("path_display"), parent},
                                                             {QStringLiteral("path_lower"), parent.toLower()}}));
                    parent = parent.section(QLatin1Char('/'), 0, -2);
                }
                all.push_back(metadata(file));
            }
            // With a pageSize of 1000 and 2500 entries, the offsets run 0, 1000, 2000, and the
            // last page returns -1 to switch to the log. c.after stays the same throughout, so
            // changes made while paging are reported afterwards.
            const int end = std::min<int>(int(all.size()), c.offset + pageSize);
            for (int i = c.offset; i < end; ++i)
                entries.push_back(all[size_t(i)]);
            const bool more = end < int(all.size());
            return jsonReply(200, JSONValue(JSONValue::Object{
                                      {QStringLiteral("entries"), JSONValue(std::move(entries))},
                                      {QStringLiteral("cursor"), QString::fromUtf8(cursor(c.mint, c.folder, c.after, more ? end : -1))},
                                      {QStringLiteral("has_more"), more}}));
        }
        int after = c.after;
        for (const Change &change : m_log) {
            if (change.seq <= c.after || !below(change.display.toLower(), c.folder))
                continue;
            // Leaves before after moves on, so the change that did not fit opens the next page.
            if (int(entries.size()) == pageSize)
                break;
            after = change.seq;
            // The log holds no metadata, so an entry shows the file as it is now: two writes give
            // two entries with the same latest rev, and a write to a file since deleted is
            // reported as deleted.
            const auto now = m_files.find(change.display.toLower());
            if (change.deleted || now == m_files.end())
                entries.push_back(JSONValue(JSONValue::Object{{QStringLiteral(".tag"), "deleted"},
                                                             {QStringLiteral("path_display"), change.display},
                                                             {QStringLiteral("path_lower"), change.display.toLower()}}));
            else
                entries.push_back(metadata(now->second));
        }
        // With a pageSize of 2 and changes 5, 6 and 7 pending, the first page ends at 6 with more
        // to come and the second holds 7 alone. If the remaining changes lie outside the folder,
        // the next page is simply empty.
        const bool more = after < m_seq && int(entries.size()) == pageSize;
        return jsonReply(200, JSONValue(JSONValue::Object{{QStringLiteral("entries"), JSONValue(std::move(entries))},
                                                         {QStringLiteral("cursor"), QString::fromUtf8(cursor(m_epoch, c.folder, after, -1))},
                                                         {QStringLiteral("has_more"), more}}));
    };
    if (path == "/2/files/list_folder") {
        const auto target = str(b, "path");
        if (!target || !validPath(*target))
            return dropboxBadRequest("path");
        const QString folder = target->toLower();
        // The root exists even with no files; another folder needs a file below it, so a path
        // naming a file answers not_found.
        bool exists = folder.isEmpty();
        for (const auto &[lower, file] : m_files)
            exists = exists || below(lower, folder);
        if (!exists)
            return refusal(QStringLiteral("path/not_found/.."));
        const JSONValue *recursive = b->find(QStringLiteral("recursive"));
        // Only an explicit false gets the flat listing; without the member the whole tree is
        // listed.
        if (recursive && recursive->boolValue() == false) {
            // The top level only, as the removal of an app folder asks.
            std::vector<JSONValue> entries;
            std::set<QString> seen;
            for (const auto &[lower, file] : m_files) {
                if (!below(lower, folder))
                    continue;
                // Skips the folder and its slash: below "/a", "/a/B/c.txt" leaves "B/c.txt", whose
                // first part "B" is listed as a folder. At the root only the leading slash goes.
                const QString rest = file.display.mid(folder.size() + 1);
                const QString first = rest.section(QLatin1Char('/'), 0, 0);
                const QString display = folder + QLatin1Char('/') + first;
                if (seen.insert(display.toLower()).second)
                    entries.push_back(JSONValue(JSONValue::Object{
                        {QStringLiteral(".tag"), rest.contains(QLatin1Char('/')) ? "folder" : "file"},
                        {QStringLiteral("path_display"), display},
                        {QStringLiteral("path_lower"), display.toLower()}}));
            }
            // This listing comes in one piece whatever pageSize says, and its cursor does not
            // parse, so continuing from it answers 400.
            return jsonReply(200, JSONValue(JSONValue::Object{{QStringLiteral("entries"), JSONValue(std::move(entries))},
                                                             {QStringLiteral("cursor"), "flat"},
                                                             {QStringLiteral("has_more"), false}}));
        }
        // Takes the current m_seq before the first page, so the log later resumes exactly where
        // this listing began.
        return listing(Cursor{m_epoch, m_seq, 0, folder});
    }
    if (path == "/2/files/list_folder/continue") {
        const auto text = str(b, "cursor");
        const auto c = text ? parseCursor(*text) : std::nullopt;
        if (!c)
            return dropboxBadRequest("cursor");
        if (c->mint != m_epoch)
            return refusal(QStringLiteral("reset/.."));
        return listing(*c);
    }
    return Reply::text(404, "Unknown API function");
}

} // namespace tovra
