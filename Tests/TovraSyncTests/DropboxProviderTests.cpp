/*
 * Runs a DropboxStorageProvider against a FakeDropbox model through a ModelTransport, checking
 * returned values, request headers and bodies, and the files left in the model. Faults on the
 * model replace its answers until they are cleared with an empty one, so their order within a test
 * matters. Providers with different roots can share one model, which shows how a root is added to
 * outgoing paths and cut from listed ones. Cursors returned by one changes call feed the next.
 */
#include "SyncTestSupport/StorageRefusal.h"
#include "SyncTestSupport/FakeDropbox.h"
#include "SyncTestSupport/ModelTransport.h"
#include "SyncTestSupport/TestTokens.h"
#include "TovraSync/DropboxStorageProvider.h"

#include "TovraFoundation/JSONValue.h"

#include <gtest/gtest.h>

namespace tovra {
namespace {

using Reply = LoopbackHttpServer::Reply;

// Model and tokens are shared by the providers of a test, so the count of invalidated tokens keeps
// adding up across calls.
struct DropboxFixture : ::testing::Test {
    std::shared_ptr<FakeDropbox> model = std::make_shared<FakeDropbox>();
    std::shared_ptr<TestTokens> tokens = std::make_shared<TestTokens>(QStringLiteral("dropbox-token"));
    DropboxStorageProvider make(const QString &root)
    {
        return DropboxStorageProvider(tokens, std::make_shared<ModelTransport>(model->handler()), root);
    }
    // Needs at least one logged request, as back() on an empty log is undefined.
    LoopbackHttpServer::Request last() const { return model->log().back(); }
};

// Pins down the exact paths, arguments and timeouts sent, first through the static helpers and
// then through real requests.
TEST_F(DropboxFixture, PathsArgumentsAndModes)
{
    DropboxStorageProvider notes = make(QStringLiteral("/Notes/"));
    DropboxStorageProvider top = make(QString());
    EXPECT_EQ(notes.root(), QStringLiteral("Notes"));
    EXPECT_EQ(notes.remotePath(QStringLiteral("a/b.json")), QStringLiteral("/Notes/a/b.json"));
    EXPECT_EQ(notes.remotePath(QString()), QStringLiteral("/Notes"));
    EXPECT_EQ(top.remotePath(QStringLiteral("a/b.json")), QStringLiteral("/a/b.json"));
    // Dropbox names the top folder with an empty string, not with "/".
    EXPECT_EQ(top.remotePath(QString()), QString());
    // An empty segment or ".." is refused, so a path can't climb out of the root.
    for (const char *bad : {"a//b", "../a"})
        EXPECT_EQ(storageRefusal([&] { notes.remotePath(QString::fromUtf8(bad)); }), StorageError::corrupt(QStringLiteral("path")));

    EXPECT_EQ(DropboxStorageProvider::argument({{QStringLiteral("path"), QStringLiteral("/é/\U0001F600")}}),
              QByteArray(R"({"path":"/\u00e9/\ud83d\ude00"})"));

    struct Case {
        WriteCondition condition;
        QByteArray mode;
    };
    const RemoteRevision rev = notes.write(QStringLiteral("a/b.json"), "1", WriteCondition::absent());
    // The matching case has to run first: its own write gives the file a new rev, and after any
    // other write the old one would no longer match.
    const Case cases[] = {
        {WriteCondition::matching(rev), R"({".tag":"update","update":")" + rev.value.toUtf8() + "\"}"},
        {WriteCondition::any(), R"({".tag":"overwrite"})"},
    };
    for (const Case &c : cases) {
        notes.write(QStringLiteral("a/b.json"), "2", c.condition);
        const auto request = last();
        EXPECT_EQ(request.path(), "/2/files/upload");
        EXPECT_EQ(request.timeout, 300);
        // The whole header is compared, with its keys in alphabetical order. With autorename off,
        // a conflict is refused instead of leaving a renamed copy beside the file.
        EXPECT_EQ(*request.header("Dropbox-API-Arg"),
                  R"({"autorename":false,"mode":)" + c.mode + R"(,"mute":true,"path":"/Notes/a/b.json","strict_conflict":true})");
    }
    model->clearLog();
    // A fresh name is needed, since adding a/b.json again would be a conflict.
    notes.write(QStringLiteral("c.json"), "3", WriteCondition::absent());
    EXPECT_TRUE(last().header("Dropbox-API-Arg")->contains(R"("mode":{".tag":"add"})"));
    notes.read(QStringLiteral("c.json"));
    EXPECT_EQ(last().path(), "/2/files/download");
    EXPECT_EQ(last().timeout, 120);
    // A download carries its arguments in the header and has no body, so there is no type to
    // declare.
    EXPECT_EQ(last().header("Content-Type"), std::nullopt);
    notes.list(QString());
    EXPECT_EQ(last().timeout, 60);
    EXPECT_EQ(last().body, R"({"include_deleted":false,"path":"/Notes","recursive":true})");
}

// Maps statuses and error summaries to StorageError, then covers refused tokens and a broken
// connection.
TEST_F(DropboxFixture, StatusesAndRefusals)
{
    DropboxStorageProvider p = make(QStringLiteral("Notes"));
    struct Case {
        const char *name;
        Reply reply;
        std::optional<StorageError> error; // absent: the read gives nothing
    };
    // Dropbox reports many failures as 409, and the summary text is what tells them apart.
    const auto summary = [](const char *s) { return Reply::json(409, QByteArray(R"({"error_summary":")") + s + "\"}"); };
    Reply retry = Reply::text(429, "");
    retry.headers = {{"Retry-After", "7"}};
    Reply huge = Reply::text(429, "");
    huge.headers = {{"Retry-After", "99999"}};
    // A file not found is an ordinary answer for a read and yields nothing rather than an error.
    // An unknown summary is passed on as the error text. A 200 without its metadata header has
    // data but no revision, so it is refused. Retry-After is capped at 3600, and 60 stands in when
    // it is absent.
    const Case reads[] = {
        {"403", Reply::text(403, ""), StorageError::permissionDenied()},
        {"507", Reply::text(507, ""), StorageError::quotaExceeded()},
        {"429 with 7", retry, StorageError::rateLimited(7)},
        {"429 without", Reply::text(429, ""), StorageError::rateLimited(60)},
        {"429 huge", huge, StorageError::rateLimited(3600)},
        {"502", Reply::text(502, ""), StorageError::unavailable(QStringLiteral("Dropbox 502"))},
        {"400", Reply::text(400, ""), StorageError::corrupt(QStringLiteral("Dropbox 400"))},
        {"409 not_found", summary("path/not_found/"), std::nullopt},
        {"409 other", summary("path/malformed_path/"), StorageError::corrupt(QStringLiteral("path/malformed_path/"))},
        {"200 without result", Reply::text(200, "x"), StorageError::corrupt(QStringLiteral("download metadata"))},
    };
    for (const Case &c : reads) {
        SCOPED_TRACE(c.name);
        // The reply is given to all requests and refers to the current row, so it is replaced on
        // each pass and dropped after the loops.
        model->setFault([&](const auto &) { return std::optional(c.reply); });
        if (c.error)
            EXPECT_EQ(storageRefusal([&] { p.read(QStringLiteral("a.json")); }), *c.error);
        else
            EXPECT_EQ(p.read(QStringLiteral("a.json")), std::nullopt);
    }
    // The last two rows answer 200, yet without a rev the write can't return a revision and must
    // not pass as done.
    const Case writes[] = {
        {"conflict", summary("path/conflict/file/"), StorageError::conflict(std::nullopt)},
        {"space", summary("path/insufficient_space/"), StorageError::quotaExceeded()},
        {"permission", summary("path/no_write_permission/"), StorageError::permissionDenied()},
        {"other", summary("too_many_write_operations/"), StorageError::corrupt(QStringLiteral("too_many_write_operations/"))},
        {"no rev", Reply::json(200, "{}"), StorageError::corrupt(QStringLiteral("upload result"))},
        {"not json", Reply::text(200, "[[["), StorageError::corrupt(QStringLiteral("upload result"))},
    };
    for (const Case &c : writes) {
        SCOPED_TRACE(c.name);
        model->setFault([&](const auto &) { return std::optional(c.reply); });
        EXPECT_EQ(storageRefusal([&] { p.write(QStringLiteral("a.json"), "x", WriteCondition::any()); }), c.error);
    }
    model->setFault({});

    // One refused token is renewed; two end the call.
    p.write(QStringLiteral("a.json"), "x", WriteCondition::any());
    model->refuseTokens(1);
    EXPECT_EQ(p.read(QStringLiteral("a.json"))->data, "x");
    EXPECT_EQ(tokens->invalidated(), 1);
    // The renewed token is refused too. Both are invalidated, which takes the count from 1 to 3.
    model->refuseTokens(2);
    EXPECT_EQ(storageRefusal([&] { p.read(QStringLiteral("a.json")); }), StorageError::authenticationRequired());
    EXPECT_EQ(tokens->invalidated(), 3);
    // A reset connection gives no status at all and is reported as offline, unlike a 502, which is
    // unavailable.
    model->setFault([](const auto &) { return std::optional(Reply{200, {}, {}, LoopbackHttpServer::Fault::reset}); });
    EXPECT_EQ(storageRefusal([&] { p.list(QString()); }), StorageError::offline());
}

// Follows a folder from missing to filled, then through paging, a later change and a cursor reset.
TEST_F(DropboxFixture, ListingsCursorsAndResets)
{
    DropboxStorageProvider p = make(QStringLiteral("Notes"));
    const RemoteChanges empty = p.changes(std::nullopt);
    EXPECT_EQ(empty, (RemoteChanges{{}, {}, {}, true})) << "a missing folder lists as empty";
    // The empty cursor of a missing folder lists again, so files put there later are found.
    model->put(QStringLiteral("/Notes/items/late.json"), "late");
    const RemoteChanges later = p.changes(empty.cursor);
    EXPECT_TRUE(later.complete);
    ASSERT_EQ(later.changed.size(), 1u);
    EXPECT_EQ(later.changed[0].path, QStringLiteral("items/late.json"));
    EXPECT_FALSE(later.cursor.isEmpty());
    // Clears the late file away so that the counts below start from nothing.
    model->erase(QStringLiteral("/Notes/items/late.json"));

    // Pages of two make the listing continue past its first answer, which a single page would not
    // test.
    model->pageSize = 2;
    // The capitals of the root differ from the provider's, and "/Notesother" shares its letters
    // without the slash. The first must be included and the second left out.
    model->put(QStringLiteral("/NOTES/items/a.json"), "a");
    model->put(QStringLiteral("/Notes/items/b.json"), "b");
    model->put(QStringLiteral("/Notesother/c.json"), "c");
    model->put(QStringLiteral("/Notes/d.json"), "d");
    const auto paths = [](const std::vector<RemoteEntry> &entries) {
        std::vector<QString> out;
        for (const RemoteEntry &e : entries)
            out.push_back(e.path);
        return out;
    };
    EXPECT_EQ(paths(p.list(QString())), (std::vector<QString>{QStringLiteral("d.json"), QStringLiteral("items/a.json"),
                                                              QStringLiteral("items/b.json")}))
        << "display capitals after the prefix; folders and other prefixes left out; across pages";
    const RemoteChanges start = p.changes(std::nullopt);
    EXPECT_TRUE(start.complete);
    EXPECT_EQ(start.changed.size(), 3u);

    model->erase(QStringLiteral("/Notes/d.json"));
    model->put(QStringLiteral("/Notes/items/e.json"), "e");
    model->put(QStringLiteral("/Notes/items/f.json"), "f");
    const RemoteChanges next = p.changes(start.cursor);
    // Not complete means that paths missing from the result are unchanged, so the deletion has to
    // be listed under removed.
    EXPECT_FALSE(next.complete);
    EXPECT_EQ(next.removed, std::vector<QString>{QStringLiteral("d.json")});
    EXPECT_EQ(paths(next.changed), (std::vector<QString>{QStringLiteral("items/e.json"), QStringLiteral("items/f.json")}));
    // The four are a, b, e and f. The listing takes in just the part below items.
    EXPECT_TRUE(paths(p.list(QStringLiteral("items"))).size() == 4);

    model->resetCursors();
    const RemoteChanges reset = p.changes(next.cursor);
    EXPECT_TRUE(reset.complete) << "a reset cursor gives a full listing";
    // Again a, b, e and f, because d.json was erased earlier.
    EXPECT_EQ(reset.changed.size(), 4u);
    EXPECT_FALSE(reset.cursor.isEmpty());
}

// A root whose lower case is longer than itself ("İ" becomes "i" and a dot above) still cuts
// at its own end: the listing and the changes keep the whole repository path, whichever way the
// root was typed.
TEST_F(DropboxFixture, ARootThatLengthensInLowerCaseCutsAtItsOwnEnd)
{
    // The root "/İşler" has 6 UTF-16 units but 7 in lower case. Cutting the shown path by the
    // longer length plus the slash would turn "items" into "tems".
    model->put(QStringLiteral("/\u0130\u015Fler/items/note/x.json"), "x");
    // A neighbour that begins with the same letters, to check that the cut falls on a whole folder
    // name.
    model->put(QStringLiteral("/\u0130\u015Flerim/items/other.json"), "o");
    // The root as stored, in capitals, and already in the longer lower case with a separate dot.
    // The last is itself longer than the stored name, so the typed length can't be used for the
    // cut either.
    for (const QString &root : {QStringLiteral("\u0130\u015Fler"), QStringLiteral("\u0130\u015ELER"),
                                QStringLiteral("i\u0307\u015Fler")}) {
        SCOPED_TRACE(root.toStdString());
        DropboxStorageProvider p = make(root);
        const std::vector<RemoteEntry> listed = p.list(QString());
        ASSERT_EQ(listed.size(), 1u);
        EXPECT_EQ(listed[0].path, QStringLiteral("items/note/x.json"));
        const RemoteChanges changes = p.changes(std::nullopt);
        ASSERT_EQ(changes.changed.size(), 1u);
        EXPECT_EQ(changes.changed[0].path, QStringLiteral("items/note/x.json"));
        EXPECT_EQ(p.read(QStringLiteral("items/note/x.json"))->data, "x");
    }
}

// Covers the account name with its fallback, then removal below a root and at the top, and last
// the revoking of access.
TEST_F(DropboxFixture, ValidateRemovalAndRevoke)
{
    DropboxStorageProvider notes = make(QStringLiteral("Notes"));
    EXPECT_EQ(notes.validate(), (ProviderAccount{QStringLiteral("ada@example.org"), QStringLiteral("dbid:AAA")}));
    model->setFault([](const auto &r) -> std::optional<Reply> {
        if (r.path() == "/2/users/get_current_account")
            return Reply::json(200, R"({"name":{"display_name":"Ada"}})");
        return std::nullopt;
    });
    // Without an e-mail address the display name is used, and a missing account id stays absent
    // rather than empty.
    EXPECT_EQ(notes.validate(), (ProviderAccount{QStringLiteral("Ada"), std::nullopt}));
    model->setFault({});

    // Not a repository: nothing is deleted.
    notes.removeRepository();
    // The one file is what validate left behind. Without tovra.json the folder is not taken for a
    // repository.
    EXPECT_EQ(model->paths().size(), 1u);
    notes.write(QStringLiteral("tovra.json"), "{}", WriteCondition::any());
    model->put(QStringLiteral("/Other/keep.txt"), "mine");
    model->clearLog();
    notes.removeRepository();
    int deletes = 0;
    for (const auto &r : model->log())
        deletes += r.path() == "/2/files/delete_v2" ? 1 : 0;
    EXPECT_EQ(deletes, 1) << "the root folder in one request";
    EXPECT_EQ(model->paths(), std::vector<QString>{QStringLiteral("/Other/keep.txt")});
    // A second removal finds no root and has to end quietly.
    notes.removeRepository();

    // The app folder itself: its entries go one by one and the folder stays.
    DropboxStorageProvider top = make(QString());
    // The new tovra.json at the top makes everything in the app folder part of the removal,
    // including the Other folder kept before.
    top.write(QStringLiteral("tovra.json"), "{}", WriteCondition::any());
    top.write(QStringLiteral("items/a.json"), "a", WriteCondition::any());
    top.removeRepository();
    EXPECT_EQ(model->paths(), std::vector<QString>{});

    EXPECT_TRUE(top.revokeAccess());
    // This must come last, as it ends the access that the calls above rely on.
    EXPECT_EQ(last().path(), "/2/auth/token/revoke");
    EXPECT_TRUE(last().body.isEmpty());
}

} // namespace
} // namespace tovra
