/*
 * Runs a BoxStorageProvider against a FakeBox model, with requests going through a ModelTransport
 * to the model's handler and a fixed token source. The tests look at three sides of a call: the
 * value or StorageError that comes back, the requests in the model's log, and the files the model
 * holds afterwards. Faults set on the model answer a request first, and returning nullopt passes
 * it on to the model. State carries on within a test, so the log, the recorded waits and the
 * faults have to be cleared between steps or the counts take in earlier work.
 */
#include "SyncTestSupport/StorageRefusal.h"
#include "SyncTestSupport/FakeBox.h"
#include "SyncTestSupport/ModelTransport.h"
#include "SyncTestSupport/TestTokens.h"
#include "TovraSync/BoxStorageProvider.h"

#include "TovraFoundation/JSONValue.h"

#include <QtCore/QCryptographicHash>

#include <gtest/gtest.h>

namespace tovra {
namespace {

using Reply = LoopbackHttpServer::Reply;
using Request = LoopbackHttpServer::Request;

// Shared set-up. Providers made in one test talk to the same model and tokens, so a second
// provider stands for another device or a relaunch.
struct BoxFixture : ::testing::Test {
    // The two hosts differ in port and path, which lets a test tell an upload from an API call by
    // its target. It must stay declared before the model, whose initialiser reads it.
    const BoxEndpoints hosts{QUrl(QStringLiteral("http://127.0.0.1:1/2.0/")), QUrl(QStringLiteral("http://127.0.0.1:3/api/2.0/"))};
    std::shared_ptr<FakeBox> model = std::make_shared<FakeBox>(hosts.api, hosts.upload);
    std::shared_ptr<TestTokens> tokens = std::make_shared<TestTokens>(QStringLiteral("box-token"));
    // Seconds the provider asked to wait. Nothing really sleeps, so tests with 30 waits finish at
    // once.
    std::vector<double> slept;
    // Data larger than partsAbove goes through an upload session, and data up to that size goes in
    // one request. The sleep function captures this, so a provider must not outlive its fixture.
    BoxStorageProvider make(const QString &root = QString(), qint64 partsAbove = BoxStorageProvider::singleUploadLimit)
    {
        // The second function supplies the id used in the multipart boundary. Being fixed, it lets
        // whole request bodies be compared byte for byte.
        return BoxStorageProvider(tokens, std::make_shared<ModelTransport>(model->handler()), root, partsAbove, hosts,
                                  {[this](double s) { slept.push_back(s); },
                                   [] { return QStringLiteral("00000000-0000-4000-8000-00000000000A"); }});
    }
    // Picks logged requests by exact method and by a part of the target, in the order sent. An
    // empty part matches any target. The result holds copies, so it stays usable after clearLog.
    std::vector<Request> sent(const QByteArray &method, const QByteArray &pathPart) const
    {
        std::vector<Request> out;
        for (const Request &r : model->log()) {
            if (r.method == method && r.target.contains(pathPart))
                out.push_back(r);
        }
        return out;
    }
};

TEST_F(BoxFixture, RootsAndAnswers)
{
    // Blanks and slashes are stripped at both ends. When nothing remains, as with " // ", the
    // default folder name takes over.
    EXPECT_EQ(make(QStringLiteral(" / Notes /")).root(), QStringLiteral("Notes"));
    EXPECT_EQ(make(QStringLiteral(" // ")).root(), QStringLiteral("TovraNotes"));

    // Wrapped in an optional because the functions under test also accept an answer without a
    // body.
    const auto json = [](const char *text) { return std::optional(JSONValue::decode(text)); };
    // Box may name the conflict as a single object or as an array, and both forms must be read.
    EXPECT_EQ(BoxStorageProvider::conflicting(json(R"({"context_info":{"conflicts":{"type":"file","id":"9"}}})"), QStringLiteral("file")),
              QStringLiteral("9"));
    // The folder with id 1 comes first but has the wrong type, so taking the first entry blindly
    // would give the wrong id.
    EXPECT_EQ(BoxStorageProvider::conflicting(json(R"({"context_info":{"conflicts":[{"type":"folder","id":"1"},{"type":"file","id":"2"}]}})"),
                                              QStringLiteral("file")),
              QStringLiteral("2"));
    // The size 7 comes from the caller, since this answer has none.
    EXPECT_EQ(BoxStorageProvider::uploaded(json(R"({"entries":[{"id":"1","etag":"3"}]})"), 7),
              (BoxStorageProvider::Item{QStringLiteral("1"), QStringLiteral("3"), 7}));
    // Without an entry there is no id or etag to build a revision from, so a successful status
    // alone is not enough.
    EXPECT_EQ(storageRefusal([&] { BoxStorageProvider::uploaded(json(R"({"entries":[]})"), 7); }),
              StorageError::corrupt(QStringLiteral("upload result")));

    // Positions past 2^53 keep every digit; a string stays as it is.
    const QByteArray raw = R"({"entries":[],"next_stream_position":1152921504606846977})";
    // The number is 2^60 + 1. A double would round it to 1152921504606846976, so the digits are
    // taken from the raw text passed along with the parsed value.
    const JSONValue parsed = JSONValue::decode(raw);
    EXPECT_EQ(BoxStorageProvider::position(parsed.find(QStringLiteral("next_stream_position")), raw),
              QStringLiteral("1152921504606846977"));
    const JSONValue text = JSONValue::decode(R"({"next_stream_position":"0042"})");
    // Leading zeros survive, which they would not if the string went through a number. The raw
    // text is not needed here and is left empty.
    EXPECT_EQ(BoxStorageProvider::position(text.find(QStringLiteral("next_stream_position")), {}), QStringLiteral("0042"));

    struct Case {
        const char *name;
        int status;
        QByteArray body, retry;
        StorageError error;
    };
    // The same 403 means two things, told apart by the code in the body. For 429 the wait is
    // Retry-After when given (2.5 stays 2.5), 60 when absent, and at most 3600, so 1e9 can't stall
    // a sync for years. With no code in the body the 400 text ends in a blank.
    const Case cases[] = {
        {"403 storage", 403, R"({"code":"storage_limit_exceeded"})", {}, StorageError::quotaExceeded()},
        {"403", 403, "", {}, StorageError::permissionDenied()},
        {"412", 412, "", {}, StorageError::conflict(std::nullopt)},
        {"413", 413, "", {}, StorageError::quotaExceeded()},
        {"429 2.5", 429, "", "2.5", StorageError::rateLimited(2.5)},
        {"429", 429, "", {}, StorageError::rateLimited(60)},
        {"429 huge", 429, "", "1e9", StorageError::rateLimited(3600)},
        {"404", 404, R"({"code":"not_found"})", {}, StorageError::corrupt(QStringLiteral("Box 404 not_found"))},
        {"400 no code", 400, "", {}, StorageError::corrupt(QStringLiteral("Box 400 "))},
        {"502", 502, "", {}, StorageError::unavailable(QStringLiteral("Box 502"))},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        HTTPResponse response;
        response.status = c.status;
        // A row without a retry value must send no header at all, as an empty header would be a
        // different case.
        if (!c.retry.isEmpty())
            response.headers = {{"Retry-After", c.retry}};
        const auto body = c.body.isEmpty() ? std::nullopt : json(c.body.constData());
        EXPECT_EQ(storageRefusal([&] { BoxStorageProvider::check(response, body); }), c.error);
    }
}

// Takes one provider through the plain upload, the new version, the session with its parts, and
// then the waits and refusals. The revisions chain from step to step (first, second, big), so the
// order of the writes matters.
TEST_F(BoxFixture, MultipartSessionsAndWaits)
{
    // A limit of 10 keeps the 5 bytes of "hello" in one request while 25 bytes need a session.
    BoxStorageProvider p = make(QString(), 10);
    const RemoteRevision first = p.write(QStringLiteral("a.json"), "hello", WriteCondition::absent());
    const auto uploads = sent("POST", "/api/2.0/files/content");
    ASSERT_EQ(uploads.size(), 1u);
    const QByteArray b = "TovraNotes-00000000-0000-4000-8000-00000000000A";
    EXPECT_EQ(uploads[0].header("Content-Type"), "multipart/form-data; boundary=" + b);
    EXPECT_EQ(uploads[0].timeout, 300);
    // The attributes part has to come before the file content. The parent id is left open at the
    // end of the match because the model assigns it.
    EXPECT_TRUE(uploads[0].body.startsWith("--" + b + "\r\nContent-Disposition: form-data; name=\"attributes\"\r\n\r\n"
                                           R"({"name":"a.json","parent":{"id":")"));
    EXPECT_TRUE(uploads[0].body.endsWith("\"\r\nContent-Type: application/octet-stream\r\n\r\nhello\r\n--" + b + "--\r\n"));

    // A new version: the name alone, the file id in the address, If-Match with the etag.
    model->clearLog();
    const RemoteRevision second = p.write(QStringLiteral("a.json"), "again", WriteCondition::matching(first));
    const auto version = sent("POST", "/content");
    ASSERT_EQ(version.size(), 1u);
    // A revision reads as file id, dot, etag: "12.3" would give id 12 for the address and etag 3
    // for If-Match.
    EXPECT_TRUE(version[0].target.endsWith("/files/" + first.value.section(u'.', 0, 0).toUtf8() + "/content"));
    EXPECT_TRUE(version[0].body.contains("\r\n\r\n{\"name\":\"a.json\"}\r\n"));
    EXPECT_EQ(version[0].header("If-Match"), first.value.section(u'.', 1).toUtf8());
    // The etag moves with each version, so the revision must move too, or a later conditional
    // write could not notice the change.
    EXPECT_NE(second, first);

    // 25 bytes above a limit of 10 in parts of 10: three ranges with their digests.
    model->partSize = 10;
    model->clearLog();
    const QByteArray data = "0123456789abcdefghijKLMNO";
    const RemoteRevision big = p.write(QStringLiteral("a.json"), data, WriteCondition::matching(second));
    const auto session = sent("POST", "/upload_sessions");
    const auto parts = sent("PUT", "/upload_sessions/");
    ASSERT_EQ(parts.size(), 3u);
    // The condition is left off the session and its parts and goes on the commit alone, the
    // request that creates the version.
    EXPECT_EQ(session[0].header("If-Match"), std::nullopt);
    EXPECT_EQ(session[0].body, R"({"file_size":25})");
    // Range ends are inclusive: the last part holds 25 - 20 = 5 bytes, so it ends at 24.
    const char *ranges[] = {"bytes 0-9/25", "bytes 10-19/25", "bytes 20-24/25"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(parts[size_t(i)].header("Content-Range"), ranges[i]);
        // The digest is Base64 of the raw SHA-1 bytes, not of hex text. For the last part mid(20,
        // 10) yields just the 5 bytes left.
        EXPECT_EQ(parts[size_t(i)].header("Digest"),
                  "sha=" + QCryptographicHash::hash(data.mid(i * 10, 10), QCryptographicHash::Sha1).toBase64());
        EXPECT_EQ(parts[size_t(i)].header("If-Match"), std::nullopt);
    }
    const auto commit = sent("POST", "/commit");
    ASSERT_EQ(commit.size(), 1u);
    EXPECT_EQ(commit[0].header("If-Match"), second.value.section(u'.', 1).toUtf8());
    // The commit's digest covers the whole file, unlike those of the parts.
    EXPECT_EQ(commit[0].header("Digest"), "sha=" + QCryptographicHash::hash(data, QCryptographicHash::Sha1).toBase64());
    EXPECT_EQ(p.read(QStringLiteral("a.json"))->data, data);
    EXPECT_EQ(p.read(QStringLiteral("a.json"))->revision, big);
    EXPECT_EQ(p.write(QStringLiteral("ten"), "0123456789", WriteCondition::absent()).value.isEmpty(), false);
    // The log still holds nothing but this upload under that address since it was last cleared, as
    // the session went elsewhere.
    EXPECT_EQ(sent("POST", "/api/2.0/files/content").back().body.contains("0123456789"), true) << "exactly the limit: one request";

    // Commit 202s: clamped waits, at most 30 commits.
    model->assembling = 1;
    // One 202 leads to one wait of a second, after which the repeated commit succeeds.
    slept.clear();
    p.write(QStringLiteral("b.json"), data, WriteCondition::any());
    EXPECT_EQ(slept, std::vector<double>{1});
    // More 202s than the provider will put up with, so the limit on commits ends the write.
    model->assembling = 100;
    slept.clear();
    model->clearLog();
    EXPECT_EQ(storageRefusal([&] { p.write(QStringLiteral("c.json"), data, WriteCondition::any()); }),
              StorageError::unavailable(QStringLiteral("Box upload commit")));
    EXPECT_EQ(sent("POST", "/commit").size(), 30u);
    // A wait follows the thirtieth commit too, so waits and commits are equal in number.
    EXPECT_EQ(slept.size(), 30u);

    // A sync cancelled while the commit waits stops within the wait: no further commit.
    std::atomic<bool> cancelled{false};
    // This provider's sleep function raises the flag during its first wait. The flag is declared
    // before the provider, which keeps a pointer to it, and so outlives it.
    BoxStorageProvider watched(tokens, std::make_shared<ModelTransport>(model->handler()), QString(), 10, hosts,
                               {[&](double s) {
                                    slept.push_back(s);
                                    cancelled = true;
                                },
                                [] { return QStringLiteral("00000000-0000-4000-8000-00000000000B"); }});
    watched.watchCancellation(&cancelled);
    slept.clear();
    model->clearLog();
    EXPECT_THROW(watched.write(QStringLiteral("d.json"), data, WriteCondition::any()), Cancelled);
    EXPECT_EQ(sent("POST", "/commit").size(), 1u);
    EXPECT_EQ(slept.size(), 1u);
    // With a flag to watch, the one-second wait is cut into slices of at most 0.05 seconds and the
    // flag is looked at after a slice. One long wait would hold up the cancel.
    EXPECT_LE(slept[0], 0.05);
    // Later uploads in this test need their commits to succeed at once.
    model->assembling = 0;

    // Download 202s: Retry-After 30 waits 10, a negative one 0, ten end the read.
    for (const auto &[header, wait] : {std::pair<QByteArray, double>{"30", 10}, {"-4", 0}, {"x", 1}}) {
        // Just the first download is answered with 202. The count is tested last in the condition,
        // so requests other than content downloads don't use it up.
        int left = 1;
        // A lambda in C++17 can't capture a structured binding, but it can capture this copy.
        const QByteArray retry = header;
        model->setFault([&left, retry](const Request &r) -> std::optional<Reply> {
            if (!r.target.contains("/content") || r.method != "GET" || left-- <= 0)
                return std::nullopt;
            Reply reply = Reply::text(202, "");
            reply.headers = {{"Retry-After", retry}};
            return reply;
        });
        slept.clear();
        EXPECT_EQ(p.read(QStringLiteral("a.json"))->data, data);
        // Waits are held between 0 and 10, and a header that is no number ("x") falls back to 1
        // second.
        EXPECT_EQ(slept, std::vector<double>{wait}) << retry.constData();
    }
    // Drops the last fault, which refers to a counter that ended with the loop.
    model->setFault({});
    // The tenth 202 is still followed by a wait, and then the read gives up without asking an
    // eleventh time.
    model->preparing = 10;
    slept.clear();
    EXPECT_EQ(storageRefusal([&] { p.read(QStringLiteral("a.json")); }), StorageError::unavailable(QStringLiteral("Box download")));
    EXPECT_EQ(slept.size(), 10u);
    model->preparing = 0;

    // Session endpoints off the upload host would carry the token elsewhere.
    model->setFault([](const Request &r) -> std::optional<Reply> {
        // One foreign endpoint is enough to refuse the session, even though the commit address is
        // on the upload host.
        if (r.target.endsWith("/upload_sessions"))
            return Reply::json(201, R"({"part_size":10,"session_endpoints":{"upload_part":"https://elsewhere.example.org/p","commit":"http://127.0.0.1:3/api/2.0/c"}})");
        return std::nullopt;
    });
    model->clearLog();
    EXPECT_EQ(storageRefusal([&] { p.write(QStringLiteral("d.json"), data, WriteCondition::any()); }),
              StorageError::corrupt(QStringLiteral("upload session")));
    // The refusal comes before any part is sent, so neither data nor token leaves for the other
    // host.
    EXPECT_TRUE(sent("PUT", "").empty());
    model->setFault([](const Request &r) -> std::optional<Reply> {
        // With a part size of 0 the ranges would never advance through the data, so the answer is
        // refused as corrupt.
        if (r.target.endsWith("/upload_sessions"))
            return Reply::json(201, R"({"part_size":0,"session_endpoints":{"upload_part":"http://127.0.0.1:3/api/2.0/p","commit":"http://127.0.0.1:3/api/2.0/c"}})");
        return std::nullopt;
    });
    EXPECT_EQ(storageRefusal([&] { p.write(QStringLiteral("d.json"), data, WriteCondition::any()); }),
              StorageError::corrupt(QStringLiteral("upload session")));
    model->setFault({});

    // A name that would break out of the quoted header is refused before anything is sent.
    model->clearLog();
    // The third name has the bad character below a folder. It must be refused before "x" is looked
    // up or created, hence the empty log.
    for (const QString &bad : {QStringLiteral("a\".json"), QStringLiteral("a\r.json"), QStringLiteral("x/a\n.json")})
        EXPECT_EQ(storageRefusal([&] { p.write(bad, "x", WriteCondition::any()); }), StorageError::corrupt(QStringLiteral("path")));
    EXPECT_TRUE(model->log().empty());
}

// Covers write conditions first, then files and folders that vanish or appear on Box behind the
// provider's back.
TEST_F(BoxFixture, ConditionsAndVanishedThings)
{
    BoxStorageProvider p = make();
    model->clearLog();
    // Such a revision can't be split into file id and etag, so it can't match anything on Box and
    // counts as a conflict.
    EXPECT_EQ(storageRefusal([&] { p.write(QStringLiteral("a.json"), "x", WriteCondition::matching(RemoteRevision(QStringLiteral("nodot")))); }),
              StorageError::conflict(std::nullopt));
    EXPECT_TRUE(model->log().empty()) << "nothing sent for a revision without a dot";

    EXPECT_EQ(p.read(QStringLiteral("items/a.json")), std::nullopt) << "before the root exists";
    EXPECT_TRUE(sent("POST", "").empty()) << "reading creates nothing";

    // Two levels deep: each folder made after a listing of its parent found none.
    const RemoteRevision first = p.write(QStringLiteral("items/note/a.json"), "1", WriteCondition::absent());
    // The three are the root, items and note.
    EXPECT_EQ(sent("POST", "/2.0/folders").size(), 3u);
    EXPECT_EQ(model->paths(), std::vector<QString>{QStringLiteral("TovraNotes/items/note/a.json")});

    // An absent write of a taken name is a conflict even when Box names the holder.
    EXPECT_EQ(storageRefusal([&] { p.write(QStringLiteral("items/note/a.json"), "2", WriteCondition::absent()); }),
              StorageError::conflict(std::nullopt));
    // A stale etag: conflict, the file untouched.
    p.write(QStringLiteral("items/note/a.json"), "2", WriteCondition::any());
    // The "any" write just above gave the file a new etag, which leaves first out of date.
    EXPECT_EQ(storageRefusal([&] { p.write(QStringLiteral("items/note/a.json"), "3", WriteCondition::matching(first)); }),
              StorageError::conflict(std::nullopt));
    EXPECT_EQ(model->content(QStringLiteral("TovraNotes/items/note/a.json")), "2");
    // A revision of another path never overwrites that file.
    EXPECT_EQ(storageRefusal([&] { p.write(QStringLiteral("items/note/b.json"), "4", WriteCondition::matching(first)); }),
              StorageError::conflict(std::nullopt));

    // Another device made the name: an any write of an uncached name becomes a new version.
    model->put(QStringLiteral("TovraNotes/items/note/c.json"), "theirs");
    // Starts with no knowledge of the folder, so the upload of c.json has to run into the taken
    // name first.
    BoxStorageProvider other = make();
    model->clearLog();
    const RemoteRevision mine = other.write(QStringLiteral("items/note/c.json"), "mine", WriteCondition::any());
    EXPECT_EQ(model->content(QStringLiteral("TovraNotes/items/note/c.json")), "mine");
    // The revision returned by the write must equal what a read reports, since callers use it for
    // their next conditional write.
    EXPECT_EQ(other.read(QStringLiteral("items/note/c.json"))->revision, mine);

    // A cached file deleted on Box: the new version answers 404, a new file is made.
    model->trash(QStringLiteral("TovraNotes/items/note/c.json"));
    other.write(QStringLiteral("items/note/c.json"), "new", WriteCondition::any());
    EXPECT_EQ(model->content(QStringLiteral("TovraNotes/items/note/c.json")), "new");
    // Under revision, a deleted file is a conflict.
    const RemoteRevision cRev = other.read(QStringLiteral("items/note/c.json"))->revision;
    // The revision was read a moment ago, so the conflict can come from the deletion alone and not
    // from an old etag.
    model->trash(QStringLiteral("TovraNotes/items/note/c.json"));
    EXPECT_EQ(storageRefusal([&] { other.write(QStringLiteral("items/note/c.json"), "x", WriteCondition::matching(cRev)); }),
              StorageError::conflict(std::nullopt));

    // A folder deleted on Box is made again once; deleted again before the repeat, unavailable.
    model->trash(QStringLiteral("TovraNotes/items"));
    // Both items and note are gone, so the repeat has to rebuild the chain from the root down, not
    // just the last folder.
    other.write(QStringLiteral("items/note/d.json"), "d", WriteCondition::any());
    EXPECT_EQ(model->content(QStringLiteral("TovraNotes/items/note/d.json")), "d");
    model->setFault([](const Request &r) -> std::optional<Reply> {
        // Uploads of new files get 404 here however often the folder is made again. Without a
        // limit of one repeat the write would loop.
        if (r.method == "POST" && r.target.endsWith("/files/content"))
            return Reply::json(404, R"({"code":"not_found"})");
        return std::nullopt;
    });
    EXPECT_EQ(storageRefusal([&] { other.write(QStringLiteral("items/note/e.json"), "e", WriteCondition::any()); }),
              StorageError::unavailable(QStringLiteral("Box folder")));
    model->setFault({});

    // 401 once is renewed; twice ends the call.
    model->refuseTokens(1);
    EXPECT_EQ(other.read(QStringLiteral("items/note/d.json"))->data, "d");
    // The renewed token is refused as well, and the provider asks the user to sign in rather than
    // renewing again.
    model->refuseTokens(2);
    EXPECT_EQ(storageRefusal([&] { other.read(QStringLiteral("items/note/d.json")); }), StorageError::authenticationRequired());
}

// After a relaunch the folder's listing holds only the names written since, so a revision write
// of a name it lacks asks Box for the folder before deciding: two edits of one kind both land,
// and a revision of another path still never overwrites that file.
TEST_F(BoxFixture, RevisionWritesAfterARelaunchGoThroughAPartialListing)
{
    // Declared outside the block because the revisions, unlike the first provider, have to survive
    // the relaunch.
    RemoteRevision a, b;
    {
        BoxStorageProvider before = make();
        a = before.write(QStringLiteral("items/task/a.json"), "a1", WriteCondition::absent());
        b = before.write(QStringLiteral("items/task/b.json"), "b1", WriteCondition::absent());
    }
    BoxStorageProvider relaunched = make();
    const RemoteRevision a2 = relaunched.write(QStringLiteral("items/task/a.json"), "a2", WriteCondition::matching(a));
    // By now the listing holds a.json alone. Taking it for the full folder would turn this valid
    // edit into a conflict.
    const RemoteRevision b2 = relaunched.write(QStringLiteral("items/task/b.json"), "b2", WriteCondition::matching(b));
    EXPECT_EQ(model->content(QStringLiteral("TovraNotes/items/task/a.json")), "a2");
    EXPECT_EQ(model->content(QStringLiteral("TovraNotes/items/task/b.json")), "b2");
    EXPECT_EQ(relaunched.read(QStringLiteral("items/task/b.json"))->revision, b2);

    model->clearLog();
    // The id inside a2 is that of a.json. Following it without comparing names would put "c" into
    // the wrong file.
    EXPECT_EQ(storageRefusal([&] {
                  relaunched.write(QStringLiteral("items/task/c.json"), "c", WriteCondition::matching(a2));
              }),
              StorageError::conflict(std::nullopt));
    EXPECT_TRUE(sent("POST", "/content").empty()) << "nothing uploaded";
    EXPECT_EQ(model->content(QStringLiteral("TovraNotes/items/task/a.json")), "a2");
    EXPECT_EQ(model->paths().size(), 2u);
}

// Follows one chain of cursors: a full listing gives the first, and each later call starts from
// the one before.
TEST_F(BoxFixture, EventsFeed)
{
    BoxStorageProvider p = make();
    p.write(QStringLiteral("items/a.json"), "a", WriteCondition::any());
    p.write(QStringLiteral("blobs/x"), "x", WriteCondition::any());
    const RemoteChanges start = p.changes(std::nullopt);
    EXPECT_TRUE(start.complete);
    // Two files were written, but the default listing covers items and leaves blobs out.
    EXPECT_EQ(start.changed.size(), 1u);
    EXPECT_TRUE(start.cursor.startsWith(QStringLiteral("box-events:115292150460684")));
    // The prefix "box-events:" is 11 characters long, and the rest is the stream position.
    EXPECT_EQ(start.cursor.size(), 11 + 19) << "all nineteen digits";

    // Builds a history where events must be folded per path into a last state: a.json ends
    // present, c.json ends trashed.
    model->duplicateEvents = true;
    p.write(QStringLiteral("items/b.json"), "b", WriteCondition::any());
    model->trash(QStringLiteral("TovraNotes/items/a.json"));
    model->put(QStringLiteral("TovraNotes/items/a.json"), "back");
    p.write(QStringLiteral("items/c.json"), "c", WriteCondition::any());
    model->trash(QStringLiteral("TovraNotes/items/c.json"));
    p.write(QStringLiteral("blobs/y"), "y", WriteCondition::any());
    model->put(QStringLiteral("Elsewhere/items/z.json"), "z");
    const RemoteChanges next = p.changes(start.cursor);
    EXPECT_FALSE(next.complete);
    std::vector<QString> changed;
    for (const RemoteEntry &e : next.changed)
        changed.push_back(e.path);
    // The result is in path order. In order of events b.json would come first, as it was written
    // before a.json was touched.
    EXPECT_EQ(changed, (std::vector<QString>{QStringLiteral("items/a.json"), QStringLiteral("items/b.json")}))
        << "trashed then restored is a change; duplicates and other places leave no trace";
    // The file came and went between the two cursors, yet it is reported, as the events can't tell
    // whether the caller ever saw it.
    EXPECT_EQ(next.removed, std::vector<QString>{QStringLiteral("items/c.json")});
    // The entry must carry the restored file's revision, not that of the trashed one.
    EXPECT_EQ(next.changed[0].revision, p.read(QStringLiteral("items/a.json"))->revision);

    // A trashed folder reports none of its files.
    model->trash(QStringLiteral("TovraNotes/items"));
    const RemoteChanges folderGone = p.changes(next.cursor);
    EXPECT_TRUE(folderGone.changed.empty() && folderGone.removed.empty() && !folderGone.complete);

    // A forgotten position, or an event that can't be placed, gives a full listing.
    p.write(QStringLiteral("items/d.json"), "d", WriteCondition::any());
    // The old cursor now points at nothing. The caller gets a complete listing instead of an
    // error.
    model->forgetEvents();
    EXPECT_TRUE(p.changes(folderGone.cursor).complete);
    const RemoteChanges now = p.changes(std::nullopt);
    model->setFault([](const Request &r) -> std::optional<Reply> {
        // Requests for the current position pass through, because the full listing needs one for
        // its new cursor. The made-up event has a parent that can't be traced to the root, so
        // skipping it might lose a change.
        if (r.target.contains("events") && !r.target.contains("=now"))
            return Reply::json(200, R"({"entries":[{"event_type":"ITEM_UPLOAD","source":{"type":"file","id":"1","name":"q.json","etag":"1","parent":{"id":"unknown"}}}],"next_stream_position":5})");
        return std::nullopt;
    });
    EXPECT_TRUE(p.changes(now.cursor).complete);
    model->setFault({});
    // A cursor without the Box prefix is treated like no cursor.
    EXPECT_TRUE(p.changes(QStringLiteral("other-cursor")).complete);
    EXPECT_EQ(storageRefusal([&] { p.changes(std::nullopt, QString()); }), StorageError::corrupt(QStringLiteral("path")));
}

// Checks the account shown after connecting, and that removal touches nothing but a real
// repository.
TEST_F(BoxFixture, ValidateAndRemoval)
{
    BoxStorageProvider p = make(QStringLiteral("Notes"));
    EXPECT_EQ(p.validate(), (ProviderAccount{QStringLiteral("ada@example.org"), QStringLiteral("77")}));
    // Validation proves that writing works by leaving a small file, which also creates the root.
    EXPECT_EQ(model->paths(), std::vector<QString>{QStringLiteral("Notes/.tovra-check")});
    model->setFault([](const Request &r) -> std::optional<Reply> {
        if (r.target.endsWith("users/me"))
            return Reply::json(200, R"({"id":77})");
        return std::nullopt;
    });
    // The numeric id is not taken, as an id has to be a string, and the missing name falls back to
    // "Box".
    EXPECT_EQ(p.validate(), (ProviderAccount{QStringLiteral("Box"), std::nullopt}));
    model->setFault({});

    // A folder whose name merely begins like the root has to survive the removal.
    model->put(QStringLiteral("notes-not-mine/keep"), "k");
    p.removeRepository();
    EXPECT_TRUE(sent("DELETE", "").empty()) << "no tovra.json: not a repository";
    p.write(QStringLiteral("tovra.json"), "{}", WriteCondition::any());
    model->clearLog();
    // Box treats names that differ in case as the same, so "NOTES" must find the folder made as
    // "Notes".
    BoxStorageProvider upper = make(QStringLiteral("NOTES"));
    upper.removeRepository();
    const auto deletes = sent("DELETE", "");
    ASSERT_EQ(deletes.size(), 1u);
    // Box refuses to delete a folder that still has content unless the request asks for it
    // recursively.
    EXPECT_TRUE(deletes[0].target.endsWith("?recursive=true"));
    EXPECT_EQ(model->paths(), std::vector<QString>{QStringLiteral("notes-not-mine/keep")});
    EXPECT_FALSE(upper.revokeAccess());
}

} // namespace
} // namespace tovra
