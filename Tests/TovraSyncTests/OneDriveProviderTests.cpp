/*
 * Drives the OneDrive storage provider against a modelled Graph service and checks both what it
 * returns and which requests it sent. The provider reaches the model through a transport made from
 * the model's handler, while the test stores files in it, reads its log and installs faults that
 * answer chosen requests in its place. A fault stays until it is replaced or set empty and the log
 * grows until it is cleared, so the order of these calls decides what each assertion sees. The
 * cases go from addresses and uploads through error mapping and delta cursors to the removal of a
 * repository.
 */
#include "SyncTestSupport/StorageRefusal.h"
#include "SyncTestSupport/FakeGraph.h"
#include "SyncTestSupport/ModelTransport.h"
#include "SyncTestSupport/TestTokens.h"
#include "TovraSync/OneDriveStorageProvider.h"

#include <gtest/gtest.h>

namespace tovra {
namespace {

using Reply = LoopbackHttpServer::Reply;
using Cursor = OneDriveStorageProvider::DeltaCursor;

struct GraphFixture : ::testing::Test {
    // Declared before the model, whose initializer uses it; members are initialized in the order
    // of their declaration.
    const QUrl graph{QStringLiteral("http://127.0.0.1:1/v1.0/")};
    std::shared_ptr<FakeGraph> model = std::make_shared<FakeGraph>(graph, QUrl(QStringLiteral("http://127.0.0.1:2/")));
    std::shared_ptr<TestTokens> tokens = std::make_shared<TestTokens>(QStringLiteral("graph-token"));
    // Providers made in one test share the model and the tokens, so one sees the files another
    // wrote, and the count of invalidated tokens covers them all.
    OneDriveStorageProvider make(const QString &root)
    {
        return OneDriveStorageProvider(tokens, std::make_shared<ModelTransport>(model->handler()), root, {graph});
    }
    // Gives each logged request as method, space and target, which lets a test search for a
    // request or count it by its text.
    std::vector<QByteArray> targets() const
    {
        std::vector<QByteArray> out;
        for (const auto &r : model->log())
            out.push_back(r.method + ' ' + r.target);
        return out;
    }
};

TEST_F(GraphFixture, AddressesAndUploads)
{
    OneDriveStorageProvider lib = make(QStringLiteral("/lib/"));
    OneDriveStorageProvider top = make(QString());
    // The slashes around the given root are stripped, so joining it with a path cannot double
    // them.
    EXPECT_EQ(lib.root(), QStringLiteral("lib"));
    struct Case {
        OneDriveStorageProvider *p;
        const char *path, *suffix, *address;
    };
    // Graph encloses a path in colons, so one inside a name must be escaped or it would end the
    // path early: `#%:é` becomes %23%25%3A%C3%A9, with é as its two UTF-8 bytes, while `-._~`
    // stays. The closing colon is there even without a suffix. With neither root nor path there is
    // nothing to enclose, and the plain folder address is used.
    const Case cases[] = {
        {&lib, "items/note/a b.json", "/content", "/v1.0/me/drive/special/approot:/lib/items/note/a%20b.json:/content"},
        {&lib, "", "/children", "/v1.0/me/drive/special/approot:/lib:/children"},
        {&top, "", "", "/v1.0/me/drive/special/approot"},
        {&top, "#%:é-._~", "", "/v1.0/me/drive/special/approot:/%23%25%3A%C3%A9-._~:"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(c.p->itemURL(QString::fromUtf8(c.path), QString::fromLatin1(c.suffix)).toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority),
                  QByteArray(c.address));
    }
    // Refused while the address is being built, so such a path cannot climb out of the root and
    // causes no request.
    EXPECT_EQ(storageRefusal([&] { top.itemURL(QStringLiteral("a/../b"), QString()); }), StorageError::corrupt(QStringLiteral("path")));

    model->clearLog();
    const QByteArray limit(OneDriveStorageProvider::singleUploadLimit, 'x');
    top.write(QStringLiteral("big"), limit, WriteCondition::absent());
    ASSERT_EQ(model->log().size(), 1u) << "exactly the limit goes in one request";
    // The condition `absent` becomes the conflict behaviour `fail`, so the service itself refuses
    // to overwrite an existing file.
    EXPECT_EQ(model->log()[0].target, "/v1.0/me/drive/special/approot:/big:/content?@microsoft.graph.conflictBehavior=fail");
    EXPECT_EQ(model->log()[0].timeout, 120);
    model->clearLog();
    // One byte over the limit switches to an upload session: one request opens it, and a single
    // chunk carries all 4194305 bytes.
    const RemoteRevision rev = top.write(QStringLiteral("big"), limit + "y", WriteCondition::any());
    // A copy, because the read further down adds requests of its own to the model's log.
    const auto log = model->log();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].target, "/v1.0/me/drive/special/approot:/big:/createUploadSession");
    // In a session the conflict behaviour travels in the body, not in the query; `any` becomes
    // `replace`.
    EXPECT_EQ(log[0].body, R"({"item":{"@microsoft.graph.conflictBehavior":"replace"}})");
    EXPECT_EQ(log[1].header("Content-Range"), "bytes 0-4194304/4194305");
    EXPECT_EQ(log[1].header("Authorization"), std::nullopt) << "a pre-signed address takes no token";
    EXPECT_EQ(log[1].timeout, 300);
    // The revision taken from the upload must equal the one a read reports, or a later conditional
    // write would conflict with the caller's own file.
    EXPECT_EQ(top.read(QStringLiteral("big"))->revision, rev);
    EXPECT_EQ(model->content(QStringLiteral("big"))->size(), limit.size() + 1);

    // Three chunks for 25 MiB, the last one shorter.
    model->clearLog();
    top.write(QStringLiteral("huge"), QByteArray(25 << 20, 'z'), WriteCondition::absent());
    const auto chunks = model->log();
    // 25 MiB is 26214400 bytes and a chunk holds 10485760, so the ranges start at 0, 10485760 and
    // 20971520. The last carries 5242880 bytes, and the request that opens the session makes four.
    ASSERT_EQ(chunks.size(), 4u);
    EXPECT_EQ(chunks[1].header("Content-Range"), "bytes 0-10485759/26214400");
    EXPECT_EQ(chunks[3].header("Content-Range"), "bytes 20971520-26214399/26214400");

    // Under revision: If-Match on the upload and on the session, never on the chunks.
    model->clearLog();
    const RemoteRevision current = top.read(QStringLiteral("huge"))->revision;
    top.write(QStringLiteral("huge"), QByteArray(5 << 20, 'w'), WriteCondition::matching(current));
    // The read above took entries 0 and 1, metadata and download, so entry 2 opens the session and
    // entry 3 is its chunk.
    EXPECT_EQ(model->log()[2].header("If-Match"), current.value.toUtf8());
    EXPECT_EQ(model->log()[3].header("If-Match"), std::nullopt);
}

TEST_F(GraphFixture, StatusesAndTexts)
{
    OneDriveStorageProvider p = make(QString());
    // Adds Retry-After only if a value is given, so the 503 row tests a reply without that header.
    const auto with = [](int status, const QByteArray &body, QByteArray retry = {}) {
        Reply r = Reply::json(status, body);
        if (!retry.isEmpty())
            r.headers.append({"Retry-After", retry});
        return r;
    };
    struct Case {
        const char *name;
        Reply reply;
        StorageError error;
    };
    // A wait of 17 is kept, a date or a lacking header gives 60, and a negative number is raised
    // to 1. An error code is filtered and cut before it goes into the text: from `a-b.c_` and 60
    // times d, the hyphen and the dot are dropped, and the 4 characters left plus 44 d make 48. A
    // successful reply without an eTag is an error as well, since the write would have no revision
    // to return.
    const Case cases[] = {
        {"429 17", with(429, "", "17"), StorageError::rateLimited(17)},
        {"429 date", with(429, "", "Wed, 21 Oct 2015 07:28:00 GMT"), StorageError::rateLimited(60)},
        {"429 negative", with(429, "", "-5"), StorageError::rateLimited(1)},
        {"503", with(503, ""), StorageError::rateLimited(60)},
        {"502", with(502, "<html>"), StorageError::unavailable(QStringLiteral("OneDrive 502"))},
        {"400 code", with(400, R"({"error":{"code":"invalidRequest"}})"), StorageError::corrupt(QStringLiteral("OneDrive 400 invalidRequest"))},
        {"long code", with(400, R"({"error":{"code":"a-b.c_)" + QByteArray(60, 'd') + R"("}})"),
         StorageError::corrupt(QStringLiteral("OneDrive 400 abc_") + QString(44, u'd'))},
        {"403", with(403, ""), StorageError::permissionDenied()},
        {"409", with(409, ""), StorageError::conflict(std::nullopt)},
        {"412", with(412, ""), StorageError::conflict(std::nullopt)},
        {"507", with(507, ""), StorageError::quotaExceeded()},
        {"no eTag", with(200, "{}"), StorageError::corrupt(QStringLiteral("upload"))},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Answers all requests of this row and holds `c` by reference. The next row replaces it,
        // and the reset after the loop removes it before another request is made.
        model->setFault([&](const auto &) { return std::optional(c.reply); });
        EXPECT_EQ(storageRefusal([&] { p.write(QStringLiteral("a"), "x", WriteCondition::any()); }), c.error);
    }
    model->setFault({});

    p.write(QStringLiteral("a"), "x", WriteCondition::any());
    const RemoteRevision stale(QStringLiteral("\"{gone},1\""));
    // The service answers 404 for a file that is not there. Since the caller named a revision, a
    // small upload reports this as a conflict, the same as for a changed file.
    EXPECT_EQ(storageRefusal([&] { p.write(QStringLiteral("b"), "x", WriteCondition::matching(stale)); }),
              StorageError::conflict(std::nullopt))
        << "deleted remotely";
    EXPECT_EQ(storageRefusal([&] { p.write(QStringLiteral("b"), QByteArray(5 << 20, 'x'), WriteCondition::matching(stale)); }),
              StorageError::corrupt(QStringLiteral("OneDrive 404 itemNotFound")))
        << "a session has no 404 rule";
    // Here the file exists under another revision, so the refusal comes from the failed
    // precondition and not from a 404.
    EXPECT_EQ(storageRefusal([&] { p.write(QStringLiteral("a"), "y", WriteCondition::matching(stale)); }),
              StorageError::conflict(std::nullopt));
    EXPECT_EQ(model->content(QStringLiteral("a")), "x") << "a refused write leaves the file";
    EXPECT_EQ(p.read(QStringLiteral("missing")), std::nullopt);

    // Pre-signed addresses must be https (or loopback here); the token never goes along.
    model->setFault([](const LoopbackHttpServer::Request &r) -> std::optional<Reply> {
        // The ending with a colon matches the metadata request for `a` but not its content
        // address. Returning nullopt further down lets all other requests reach the model.
        if (r.target.endsWith(":/a:"))
            return Reply::json(200, R"({"eTag":"e","@microsoft.graph.downloadUrl":"http://files.example.org/a"})");
        if (r.target.endsWith("createUploadSession"))
            return Reply::json(200, R"({"uploadUrl":"http://upload.example.org/s"})");
        return std::nullopt;
    });
    // The plain http address in the reply is rejected as bad metadata, before anything is fetched
    // from it.
    EXPECT_EQ(storageRefusal([&] { p.read(QStringLiteral("a")); }), StorageError::corrupt(QStringLiteral("item metadata")));
    EXPECT_EQ(storageRefusal([&] { p.write(QStringLiteral("a"), QByteArray(5 << 20, 'x'), WriteCondition::any()); }),
              StorageError::corrupt(QStringLiteral("upload session")));
    model->setFault([](const LoopbackHttpServer::Request &r) -> std::optional<Reply> {
        // Metadata still comes from the model and only the download fails, so the provider has
        // seen the file before it finds it gone.
        if (r.target.startsWith("/download/"))
            return Reply::text(404, "");
        return std::nullopt;
    });
    EXPECT_EQ(p.read(QStringLiteral("a")), std::nullopt) << "gone between metadata and download";
    model->setFault({});

    // One refusal is overcome by invalidating the token and asking again. With two, the second
    // attempt fails as well and the caller has to sign in.
    model->refuseTokens(1);
    EXPECT_EQ(p.read(QStringLiteral("a"))->data, "x");
    model->refuseTokens(2);
    EXPECT_EQ(storageRefusal([&] { p.read(QStringLiteral("a")); }), StorageError::authenticationRequired());
    // One from the first read and two from the second, so the refusal that ends in an error also
    // invalidates its token.
    EXPECT_EQ(tokens->invalidated(), 3);

    EXPECT_EQ(p.validate(), (ProviderAccount{QStringLiteral("ada@example.org"), QStringLiteral("u-1")}));
    model->setFault([](const LoopbackHttpServer::Request &r) -> std::optional<Reply> {
        // Compared for equality, because the addresses of files begin with the same text and must
        // still reach the model.
        if (r.target == "/v1.0/me")
            return Reply::text(500, "down");
        return std::nullopt;
    });
    // The part after the comma names the step of validate that failed, here the account request.
    EXPECT_EQ(storageRefusal([&] { p.validate(); }), StorageError::unavailable(QStringLiteral("OneDrive 500, account")));
    model->setFault([](const LoopbackHttpServer::Request &r) -> std::optional<Reply> {
        if (r.target == "/v1.0/me")
            return Reply::json(200, R"({"userPrincipalName":"ada@contoso"})");
        // The account request succeeds this time, so validate goes on to its probe and reads back
        // bytes other than those it wrote.
        if (r.target.startsWith("/download/"))
            return Reply::text(200, "no");
        return std::nullopt;
    });
    EXPECT_EQ(storageRefusal([&] { p.validate(); }), StorageError::corrupt(QStringLiteral("probe, reading")));
    OneDriveStorageProvider missingRoot = make(QStringLiteral("nothere"));
    model->setFault({});
    // No folder of this name was made in the model. For a root, a 404 is an error, whereas the
    // read of a missing file gives nullopt.
    EXPECT_EQ(storageRefusal([&] { missingRoot.validate(); }),
              StorageError::corrupt(QStringLiteral("OneDrive 404 itemNotFound, app folder")));
}

TEST_F(GraphFixture, DeltaCursorsAndRestarts)
{
    const Cursor cursor{QStringLiteral("https://x/y"), {{QStringLiteral("b"), QStringLiteral("p/q")}, {QStringLiteral("a"), QString()}}};
    // The map was filled with b before a but is written sorted, so equal cursors give equal text.
    EXPECT_EQ(cursor.encoded(), R"({"folders":{"a":"","b":"p\/q"},"link":"https:\/\/x\/y"})");
    EXPECT_EQ(Cursor::decode(QString::fromUtf8(cursor.encoded())), cursor);
    EXPECT_EQ(Cursor::decode(std::nullopt), std::nullopt);
    EXPECT_EQ(Cursor::decode(QString()), std::nullopt);
    // A bare link that is not JSON is taken as a cursor with an empty folder map.
    EXPECT_EQ(Cursor::decode(QStringLiteral("https://graph/delta?t=1")), (Cursor{QStringLiteral("https://graph/delta?t=1"), {}}));
    // A folder entry whose value is not a string is dropped, and the rest of the cursor stays
    // usable.
    EXPECT_EQ(Cursor::decode(QStringLiteral(R"({"link":"x","folders":{"a":1}})"))->folders.size(), 0u);

    OneDriveStorageProvider lib = make(QStringLiteral("lib"));
    // Small pages force the provider to follow next links, so the results below are put together
    // from several replies.
    model->pageSize = 2;
    model->put(QStringLiteral("lib/items/a.json"), "a");
    model->put(QStringLiteral("lib/items/.hidden"), "h");
    model->put(QStringLiteral("other/b.json"), "b");
    const RemoteChanges fresh = lib.changes(std::nullopt);
    EXPECT_TRUE(fresh.complete);
    // Of the three files, the hidden one is skipped and the one under `other` lies outside the
    // root.
    ASSERT_EQ(fresh.changed.size(), 1u);
    EXPECT_EQ(fresh.changed[0].path, QStringLiteral("items/a.json")) << "relative to the root, across pages";
    // An empty cursor decodes to none, so it starts a complete read like nullopt.
    EXPECT_EQ(lib.changes(QString()).complete, true);

    model->put(QStringLiteral("lib/items/c.json"), "c");
    model->erase(QStringLiteral("lib/items/.hidden"));
    model->erase(QStringLiteral("lib/items/a.json"));
    const RemoteChanges next = lib.changes(fresh.cursor);
    // Incomplete means that the lists hold just what changed since the cursor; a file that is not
    // named must not be taken for deleted.
    EXPECT_FALSE(next.complete);
    ASSERT_EQ(next.changed.size(), 1u);
    EXPECT_EQ(next.changed[0].path, QStringLiteral("items/c.json"));
    EXPECT_EQ(next.removed, (std::vector<QString>{QStringLiteral("items/.hidden"), QStringLiteral("items/a.json")}))
        << "a hidden file's removal is still reported";

    // A link that doesn't parse, or lies on another host, reads from the start with the map kept.
    Cursor foreign = *Cursor::decode(next.cursor);
    foreign.link = QStringLiteral("https://elsewhere.example.org/v1.0/me/drive/items/x/delta?token=1");
    model->clearLog();
    const RemoteChanges elsewhere = lib.changes(QString::fromUtf8(foreign.encoded()));
    // Although the read starts over, it does not claim to be complete, unlike one that began
    // without a cursor.
    EXPECT_FALSE(elsewhere.complete);
    // Under the root, c.json is the one file left after the two erasures.
    EXPECT_EQ(elsewhere.changed.size(), 1u);
    for (const QByteArray &t : targets())
        EXPECT_FALSE(t.contains("elsewhere")) << "the token never leaves the Graph host";
    EXPECT_FALSE(lib.changes(QStringLiteral("not a url at all")).complete);

    // 410 restarts as a fresh read; an endless 410 stops after three restarts.
    model->expireDeltaLinks();
    // The same cursor worked before its links expired. Now the result is complete, so the caller
    // can compare it with everything it knows.
    const RemoteChanges restarted = lib.changes(next.cursor);
    EXPECT_TRUE(restarted.complete);
    EXPECT_EQ(restarted.changed, lib.changes(std::nullopt).changed);
    model->setFault([](const LoopbackHttpServer::Request &r) -> std::optional<Reply> {
        if (r.target.contains("delta"))
            return Reply::text(410, "");
        return std::nullopt;
    });
    // With 410 as the answer to each delta request, the restarts must end in an error and not in a
    // loop.
    EXPECT_EQ(storageRefusal([&] { lib.changes(std::nullopt); }), StorageError::unavailable(QStringLiteral("OneDrive delta")));
    // 400 without a cursor and 404 give the sorted walk with an empty cursor.
    model->setFault([](const LoopbackHttpServer::Request &r) -> std::optional<Reply> {
        if (r.target.contains("delta"))
            return Reply::text(404, "");
        return std::nullopt;
    });
    const RemoteChanges walked = lib.changes(next.cursor);
    // An empty cursor makes the next call start afresh, as there is no delta link to go on from
    // after a walk.
    EXPECT_EQ(walked.cursor, QString());
    EXPECT_TRUE(walked.complete);
    EXPECT_EQ(walked.changed.size(), 1u);
    model->setFault({});

    // A page whose item names an unknown parent by id fetches it once; a 401 per page is renewed.
    int pageNo = 0;
    model->setFault([&](const LoopbackHttpServer::Request &r) -> std::optional<Reply> {
        // Answered before the delta counter is touched, so fetching the parent does not shift the
        // page numbers.
        if (r.target == "/v1.0/me/drive/items/P9")
            return Reply::json(200, R"({"id":"P9","name":"lib","parentReference":{"path":"/drive/root:/Apps/TovraNotes"}})");
        if (!r.target.contains("delta"))
            return std::nullopt;
        // Counts delta requests: 1 is refused, 2 gives the first page, 3 is refused and 4 gives
        // the last page. Each page needs its own renewal, so one retry for the whole read would
        // not be enough.
        if (++pageNo == 1)
            return Reply::text(401, "");
        if (pageNo == 2)
            return Reply::json(200, R"({"value":[{"id":"f1","name":"x.json","eTag":"e1","size":12.5,"parentReference":{"id":"P9"}},
                {"id":"f2","name":"y.json","eTag":"e2","size":"3","parentReference":{"id":"P9"}}],
                "@odata.nextLink":"http://127.0.0.1:1/v1.0/me/drive/items/approot/delta?token=p2"})");
        if (pageNo == 3)
            return Reply::text(401, "");
        return Reply::json(200, R"({"value":[],"@odata.deltaLink":"http://127.0.0.1:1/v1.0/d"})");
    });
    OneDriveStorageProvider top = make(QString());
    // The count runs over the life of the tokens, so the test compares it before and after.
    const int before = tokens->invalidated();
    const RemoteChanges fetched = top.changes(std::nullopt);
    EXPECT_EQ(tokens->invalidated() - before, 2);
    ASSERT_EQ(fetched.changed.size(), 2u);
    // The parent is named `lib` and this provider's root is the app folder itself, so the folder
    // name stays in the path.
    EXPECT_EQ(fetched.changed[0].path, QStringLiteral("lib/x.json"));
    EXPECT_EQ(fetched.changed[0].size, 0) << "12.5 is no size";
    EXPECT_EQ(fetched.changed[1].size, 0) << "nor is a string";
    int parentFetches = 0;
    // Both files name the same parent, so a second request for it would mean that the first answer
    // was not remembered.
    for (const QByteArray &t : targets())
        parentFetches += t == "GET /v1.0/me/drive/items/P9" ? 1 : 0;
    EXPECT_EQ(parentFetches, 1);
    // The link on the last page is what the next call continues from, not the next link of the
    // page before.
    EXPECT_EQ(Cursor::decode(fetched.cursor)->link, QStringLiteral("http://127.0.0.1:1/v1.0/d"));
}

TEST_F(GraphFixture, Removal)
{
    OneDriveStorageProvider top = make(QString());
    top.write(QStringLiteral("keep.txt"), "mine", WriteCondition::any());
    // Without tovra.json the folder does not count as a repository, and its files are left alone.
    top.removeRepository();
    EXPECT_EQ(model->paths(), std::vector<QString>{QStringLiteral("keep.txt")}) << "not a repository: untouched";
    top.write(QStringLiteral("tovra.json"), "{}", WriteCondition::any());
    top.write(QStringLiteral("items/a.json"), "a", WriteCondition::any());
    model->clearLog();
    top.removeRepository();
    // Once tovra.json is there, everything in the root goes, including keep.txt, which the earlier
    // call had spared.
    EXPECT_EQ(model->paths(), std::vector<QString>{});
    for (const QByteArray &t : targets())
        EXPECT_NE(t, "DELETE /v1.0/me/drive/items/approot") << "the app folder stays";
    EXPECT_FALSE(top.revokeAccess());

    // With a root of its own, the repository has a folder that can be deleted too, unlike the app
    // folder above.
    model->addFolder(QStringLiteral("lib"));
    OneDriveStorageProvider lib = make(QStringLiteral("lib"));
    lib.write(QStringLiteral("tovra.json"), "{}", WriteCondition::any());
    lib.write(QStringLiteral("blobs/b"), "b", WriteCondition::any());
    model->clearLog();
    lib.removeRepository();
    // A copy of the requests made so far, so `sent.back()` is the last one of the removal.
    const auto sent = targets();
    ASSERT_FALSE(sent.empty());
    EXPECT_TRUE(sent.back().startsWith("DELETE /v1.0/me/drive/special/approot:/lib:")) << "children first, then the folder";
    EXPECT_EQ(model->paths(), std::vector<QString>{});
    // Removing what is already gone must pass quietly; an exception here would fail the test.
    lib.removeRepository();
}

} // namespace
} // namespace tovra
