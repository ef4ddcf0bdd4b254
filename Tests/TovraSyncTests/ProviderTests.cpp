/*
 * Runs one set of storage checks over five backends through the StorageProvider interface, then
 * checks path rules, provider kinds, folder, record names and record store on their own. The
 * fixture builds a fresh provider from each Place; the Dropbox, OneDrive and Box providers send
 * their requests through a ModelTransport to an in-process model, so the test can also count them.
 * Revisions tie the checks together: a write answers one, later writes use it as their condition,
 * and read, list and changes must give the same one back. A cursor from one changes call is handed
 * to a later call to see what has happened since.
 */
#include "../Support/OnePoolThread.h"
#include "SyncTestSupport/StorageRefusal.h"
#include "SyncTestSupport/FakeBox.h"
#include "SyncTestSupport/FakeDropbox.h"
#include "SyncTestSupport/FakeGraph.h"
#include "SyncTestSupport/ModelTransport.h"
#include "SyncTestSupport/TestTokens.h"
#include "TovraPlatform/Continuation.h"
#include "TovraSync/BoxStorageProvider.h"
#include "TovraSync/CloudRecordStore.h"
#include "TovraSync/DropboxStorageProvider.h"
#include "TovraSync/FolderStorageProvider.h"
#include "TovraSync/ICloudStorageProvider.h"
#include "TovraSync/OneDriveStorageProvider.h"

#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <semaphore>
#include <set>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tovra {
namespace {

// The promises every storage place keeps, over the folder, iCloud and the cloud places on
// their service models, at the top of their storage and below a root folder.
enum class PlaceBackend { folder, iCloud, dropbox, oneDrive, box };

// One row of the parameter table. The name becomes the end of the test's name, so it must be
// unique and hold only letters, digits and underscores.
struct Place {
    const char *name;
    PlaceBackend backend;
    const char *root;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Place.
// Without it a failure would print the parameter as raw bytes.
void PrintTo(const Place &b, std::ostream *os)
{
    *os << b.name;
}

// GoogleTest makes a new fixture object for each test and parameter, so every run starts with
// empty storage and may count files exactly.
class ProviderConformance : public ::testing::TestWithParam<Place> {
protected:
    void SetUp() override
    {
        const Place b = GetParam();
        const QString root = QString::fromLatin1(b.root);
        switch (b.backend) {
        case PlaceBackend::iCloud:
            records = std::make_shared<LocalCloudRecordStore>();
            provider = std::make_unique<ICloudStorageProvider>(records, root);
            break;
        case PlaceBackend::folder:
            // An empty root uses the temporary directory itself, which exists already; "lib" names
            // a subfolder that nothing here creates, so the provider has to make it.
            provider = std::make_unique<FolderStorageProvider>(root.isEmpty() ? dir.path() : dir.filePath(root));
            break;
        case PlaceBackend::dropbox: {
            auto model = std::make_shared<FakeDropbox>();
            // The lambda holds its own shared pointer and asks the model at each call, so it gives
            // the count at that moment, not the one at setup.
            log = [model] { return model->log().size(); };
            provider = std::make_unique<DropboxStorageProvider>(std::make_shared<TestTokens>(QStringLiteral("dropbox-token")),
                                                                std::make_shared<ModelTransport>(model->handler()), root);
            keep = model;
            break;
        }
        case PlaceBackend::oneDrive: {
            // The model and the provider get the same base URL, so that the requests one sends are
            // those the other recognises. Nothing has to listen there, because the transport hands
            // requests to the model.
            const QUrl graph(QStringLiteral("http://127.0.0.1:1/v1.0/"));
            auto model = std::make_shared<FakeGraph>(graph, QUrl(QStringLiteral("http://127.0.0.1:2/")));
            if (!root.isEmpty())
                model->addFolder(root); // validation doesn't make the root folder
            log = [model] { return model->log().size(); };
            provider = std::make_unique<OneDriveStorageProvider>(std::make_shared<TestTokens>(QStringLiteral("graph-token")),
                                                                 std::make_shared<ModelTransport>(model->handler()), root,
                                                                 GraphEndpoints{graph});
            keep = model;
            break;
        }
        case PlaceBackend::box: {
            const BoxEndpoints hosts{QUrl(QStringLiteral("http://127.0.0.1:1/2.0/")), QUrl(QStringLiteral("http://127.0.0.1:3/api/2.0/"))};
            auto model = std::make_shared<FakeBox>(hosts.api, hosts.upload);
            log = [model] { return model->log().size(); };
            // The upload limit is spelled out only because the hosts come after it in the argument
            // list.
            provider = std::make_unique<BoxStorageProvider>(std::make_shared<TestTokens>(QStringLiteral("box-token")),
                                                            std::make_shared<ModelTransport>(model->handler()), root,
                                                            BoxStorageProvider::singleUploadLimit, hosts);
            keep = model;
            break;
        }
        }
    }
    // Whether a refused write names the place's current revision (the HTTP places never do).
    bool tellsCurrent() const { return GetParam().backend == PlaceBackend::folder || GetParam().backend == PlaceBackend::iCloud; }
    // The conflict expected from this place when the file exists. After "one" and then "two" were
    // written, a stale write must give conflict(second) on the folder and iCloud, but a conflict
    // without a revision on Dropbox, OneDrive and Box.
    StorageError conflict(const RemoteRevision &current) const
    {
        return StorageError::conflict(tellsCurrent() ? std::optional(current) : std::nullopt);
    }
    QTemporaryDir dir;
    std::shared_ptr<LocalCloudRecordStore> records;
    // A shared_ptr<void> still destroys the model as its real type, so one field can own any of
    // the three models.
    std::shared_ptr<void> keep;           // the service model of an HTTP place
    std::function<std::size_t()> log;     // requests the model has seen
    // Declared last and so destroyed first: the provider is gone before the model, the record
    // store and the temporary directory it works on.
    std::unique_ptr<StorageProvider> provider;
};

TEST_P(ProviderConformance, ConditionsRevisionsAndListings)
{
    StorageProvider &p = *provider;
    p.validate();
    EXPECT_EQ(p.read(QStringLiteral("items/note/a.json")), std::nullopt);
    EXPECT_FALSE(p.exists(QStringLiteral("items/note/a.json")));

    const RemoteRevision first = p.write(QStringLiteral("items/note/a.json"), "one", WriteCondition::absent());
    const auto read = p.read(QStringLiteral("items/note/a.json"));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->data, "one");
    EXPECT_EQ(read->revision, first) << "a write answers the revision that read gives";
    EXPECT_EQ(read->path, QStringLiteral("items/note/a.json"));

    EXPECT_EQ(storageRefusal([&] { p.write(QStringLiteral("items/note/a.json"), "x", WriteCondition::absent()); }),
              conflict(first));
    // This file doesn't exist, so even a place that names current revisions has none to give;
    // hence the plain conflict instead of the fixture's helper.
    EXPECT_EQ(storageRefusal([&] {
                  p.write(QStringLiteral("items/note/b.json"), "x", WriteCondition::matching(first));
              }),
              StorageError::conflict(std::nullopt));
    const RemoteRevision second =
        p.write(QStringLiteral("items/note/a.json"), "two", WriteCondition::matching(first));
    // The first revision went stale with the write of "two". The refusal has to carry the second
    // one, which a caller needs in order to try again.
    EXPECT_EQ(storageRefusal([&] {
                  p.write(QStringLiteral("items/note/a.json"), "stale", WriteCondition::matching(first));
              }),
              conflict(second));
    EXPECT_EQ(p.read(QStringLiteral("items/note/a.json"))->data, "two") << "a refused write changes nothing";
    p.write(QStringLiteral("blobs/x"), "blob", WriteCondition::any());
    p.write(QStringLiteral("tovra.json"), "{}", WriteCondition::any());
    // Shares its first letters with "items" but is not inside it. A filter comparing only the
    // prefix, without the slash, would wrongly report it below.
    p.write(QStringLiteral("itemsX/a"), "z", WriteCondition::any());

    std::vector<RemoteEntry> items = p.list(QStringLiteral("items"));
    ASSERT_EQ(items.size(), 1u);
    // The size 3 is the length of "two", so the listing must show the last accepted write.
    EXPECT_EQ(items[0], (RemoteEntry{QStringLiteral("items/note/a.json"), second, 3})) << "full paths, revision, size";
    EXPECT_EQ(p.list(QStringLiteral("nothing")), std::vector<RemoteEntry>{});
    // The four are items/note/a.json, blobs/x, tovra.json and itemsX/a; the refused write of
    // b.json must have left nothing.
    EXPECT_EQ(p.list(QString()).size(), 4u);

    const RemoteChanges all = p.changes(std::nullopt);
    EXPECT_TRUE(all.complete);
    EXPECT_TRUE(all.removed.empty());
    EXPECT_EQ(all.changed.size(), GetParam().backend == PlaceBackend::box ? 1u : 4u) << "Box follows the item files only";
    for (const RemoteEntry &e : all.changed)
        EXPECT_EQ(p.read(e.path)->revision, e.revision) << e.path.toStdString();
    // The prefix narrows what is reported, not the cursor. Nothing was written since the
    // unfiltered call, so both cursors must be equal.
    const RemoteChanges under = p.changes(std::nullopt, QStringLiteral("items"));
    ASSERT_EQ(under.changed.size(), 1u) << "blobs/x, tovra.json and itemsX/a dropped";
    EXPECT_EQ(under.changed[0].path, QStringLiteral("items/note/a.json"));
    EXPECT_EQ(under.cursor, all.cursor);
}

TEST_P(ProviderConformance, BadPathsAreRefusedBeforeAnything)
{
    for (const QString &bad : {QString(), QStringLiteral("/a"), QStringLiteral("a//b"), QStringLiteral("a/"),
                               QStringLiteral("a/../b"), QStringLiteral("./a"), QStringLiteral("a\\b")}) {
        SCOPED_TRACE(bad.toStdString());
        // The record store's place names the path it refused.
        const StorageError expected = GetParam().backend == PlaceBackend::iCloud
            ? StorageError::corrupt(QStringLiteral("Not a repository path: ") + bad)
            : StorageError::corrupt(QStringLiteral("path"));
        EXPECT_EQ(storageRefusal([&] { provider->read(bad); }), expected);
        EXPECT_EQ(storageRefusal([&] { provider->write(bad, "x", WriteCondition::any()); }), expected);
        // An empty path is bad for read and write, but for list it means the whole place.
        if (!bad.isEmpty()) {
            EXPECT_EQ(storageRefusal([&] { provider->list(bad); }), expected);
        }
    }
    // Only the HTTP places set the log; calling an empty std::function would throw. The count is
    // taken before the listing below, which may send requests of its own.
    if (log) {
        EXPECT_EQ(log(), 0u) << "no request left for a bad path";
    }
    EXPECT_EQ(provider->list(QString()), std::vector<RemoteEntry>{}) << "nothing was written";
}

TEST_P(ProviderConformance, ProbeAndHiddenFilesStayOutAndCursorsCatchUp)
{
    StorageProvider &p = *provider;
    p.validate();
    p.write(QStringLiteral(".hidden"), "h", WriteCondition::any());
    p.write(QStringLiteral("items/.dot.json"), "h", WriteCondition::any());
    p.write(QStringLiteral("items/a.json"), "a", WriteCondition::any());
    // The cursor is taken after the hidden files and the first a.json are written, so only what
    // follows has to show up in the next call.
    const RemoteChanges start = p.changes(std::nullopt);
    if (GetParam().backend != PlaceBackend::iCloud) { // records have no hidden files
        for (const RemoteEntry &e : p.list(QString()))
            EXPECT_FALSE(e.path.section(u'/', -1).startsWith(u'.')) << e.path.toStdString();
        for (const RemoteEntry &e : start.changed)
            EXPECT_FALSE(e.path.section(u'/', -1).startsWith(u'.')) << e.path.toStdString();
    }

    // After N writes a cursor reports those N paths, or hands back a complete listing.
    std::set<QString> written;
    // Holds the newest revision for each path; a.json, rewritten after the cursor, must be
    // reported with its second revision, not its first.
    std::map<QString, RemoteRevision> revisions;
    for (int i = 0; i < 5; ++i) {
        const QString path = QStringLiteral("items/n/%1.json").arg(i);
        revisions[path] = p.write(path, QByteArray::number(i), WriteCondition::any());
        written.insert(path);
    }
    // One changed file joins five new ones, six paths in all. They all lie under items/, since Box
    // reports changes only there.
    revisions[QStringLiteral("items/a.json")] = p.write(QStringLiteral("items/a.json"), "a2", WriteCondition::any());
    written.insert(QStringLiteral("items/a.json"));
    const RemoteChanges next = p.changes(start.cursor);
    std::set<QString> reported;
    for (const RemoteEntry &e : next.changed) {
        reported.insert(e.path);
        // A complete listing may hold paths not written since the cursor, such as the hidden names
        // on iCloud. The count check skips them; indexing the map directly would insert an empty
        // revision and compare with that.
        if (revisions.count(e.path)) {
            EXPECT_EQ(e.revision, revisions[e.path]) << "the revision a write answered";
        }
    }
    for (const QString &path : written)
        EXPECT_TRUE(reported.count(path)) << path.toStdString() << (next.complete ? " (complete)" : "");
}

TEST_P(ProviderConformance, RemovalTakesOnlyARepository)
{
    // Removal is an interface of its own, so it is reached by a cast from the provider. The
    // pointer owns nothing and is valid only while the provider lives.
    auto *removal = dynamic_cast<RepositoryRemoval *>(provider.get());
    ASSERT_NE(removal, nullptr);
    provider->write(QStringLiteral("items/a.json"), "a", WriteCondition::any());
    // iCloud below a root folder refuses removal altogether, so the rest of the test applies to
    // iCloud only at the top of its storage.
    if (GetParam().backend == PlaceBackend::iCloud && QString::fromLatin1(GetParam().root).size()) {
        EXPECT_EQ(storageRefusal([&] { removal->removeRepository(); }), StorageError::notConfigured())
            << "never record by record";
        return;
    }
    // The file tovra.json marks a repository. Without it removal does nothing and raises no error,
    // which keeps a wrongly chosen folder intact.
    removal->removeRepository();
    EXPECT_EQ(provider->list(QString()).size(), 1u) << "without tovra.json it is no repository: untouched";
    provider->write(QStringLiteral("tovra.json"), "{}", WriteCondition::any());
    provider->write(QStringLiteral("blobs/b"), "b", WriteCondition::any());
    removal->removeRepository();
    // The place must still answer after its contents are gone: an empty listing and no file, not
    // an error about a missing root.
    EXPECT_EQ(provider->list(QString()), std::vector<RemoteEntry>{});
    EXPECT_EQ(provider->read(QStringLiteral("tovra.json")), std::nullopt);
    removal->removeRepository(); // found nothing
    EXPECT_EQ(removal->revokeAccess(), GetParam().backend == PlaceBackend::dropbox) << "only Dropbox revokes itself";
}

// Ten places times four tests give forty runs. The roots are written with and without slashes and
// spaces, as in "/Notes/" and " /lib/ ", so the same checks also cover how a provider tidies its
// root.
INSTANTIATE_TEST_SUITE_P(Places, ProviderConformance,
                         ::testing::Values(Place{"Folder", PlaceBackend::folder, ""}, Place{"FolderLib", PlaceBackend::folder, "lib"},
                                           Place{"ICloud", PlaceBackend::iCloud, ""}, Place{"ICloudLib", PlaceBackend::iCloud, "lib"},
                                           Place{"Dropbox", PlaceBackend::dropbox, ""},
                                           Place{"DropboxNotes", PlaceBackend::dropbox, "/Notes/"},
                                           Place{"OneDrive", PlaceBackend::oneDrive, ""},
                                           Place{"OneDriveLib", PlaceBackend::oneDrive, "lib"},
                                           Place{"Box", PlaceBackend::box, ""}, Place{"BoxLib", PlaceBackend::box, " /lib/ "}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(RepositoryPathTest, Rules)
{
    struct Case {
        QString path;
        bool valid;
    };
    // The length limit is inclusive: 512 characters pass and 513 fail. The 200 accented letters
    // take 400 bytes in UTF-8, so they fit whether characters or bytes are counted.
    const Case cases[] = {
        {QStringLiteral("items/note/a.json"), true},
        {QString(), false},
        {QStringLiteral("/items"), false},
        {QStringLiteral("items//a"), false},
        {QStringLiteral("items/"), false},
        {QStringLiteral("items/./a"), false},
        {QStringLiteral("items/../a"), false},
        {QStringLiteral("items/a\\b"), false},
        {QString(512, u'a'), true},
        {QString(513, u'a'), false},
        {QString(200, QChar(0xe9)), true},
    };
    for (const Case &c : cases) {
        // Cut to 20 characters to keep failures readable, which makes the 512 and 513 cases look
        // alike in the trace; the expected value tells them apart.
        SCOPED_TRACE(c.path.left(20).toStdString());
        EXPECT_EQ(RepositoryPath::isValid(c.path), c.valid);
    }
}

TEST(StorageProviderKindTest, TablesAndSettings)
{
    EXPECT_EQ(StorageProviderKinds::fromRawValue(QStringLiteral("quandelCloud")), StorageProviderKind::quandelCloud);
    // Raw values are matched by exact case: "Folder" is no kind.
    EXPECT_EQ(StorageProviderKinds::fromRawValue(QStringLiteral("Folder")), std::nullopt);
    const ProviderCapabilities cloud{123};
    EXPECT_TRUE(cloud.contains(ProviderCapabilities::redundancy));
    EXPECT_FALSE(cloud.contains(ProviderCapabilities::backgroundSync));
    EXPECT_FALSE(StorageProviderKinds::capabilities(StorageProviderKind::iCloud).contains(ProviderCapabilities::authentication));
    // A build placeholder still in its $(...) form counts as not set, and so does a blank value. A
    // value with real content comes back unchanged, its outer spaces included.
    EXPECT_EQ(StorageProviderKinds::informationValue(QStringLiteral("$(ONEDRIVE_ID)")), std::nullopt);
    EXPECT_EQ(StorageProviderKinds::informationValue(QStringLiteral("   ")), std::nullopt);
    EXPECT_EQ(StorageProviderKinds::informationValue(QStringLiteral(" id ")), QStringLiteral(" id "));
    EXPECT_FALSE(StorageProviderKinds::isAvailable(StorageProviderKind::iCloud)) << "no CloudKit here";
    const auto offered = StorageProviderKinds::offered();
    EXPECT_EQ(std::count(offered.begin(), offered.end(), StorageProviderKind::iCloud), 0);
}

TEST(FolderProviderTest, RevisionsListingAndLinks)
{
    // A folder's revision comes from the content alone: the first 32 hex digits of its SHA-256,
    // here checked against the well-known digest of "abc". Time and path play no part.
    EXPECT_EQ(FolderStorageProvider::revision("abc").value, QStringLiteral("ba7816bf8f01cfea414140de5dae2223"));
    EXPECT_EQ(FolderStorageProvider::revision({}).value, QStringLiteral("e3b0c44298fc1c149afbf4c8996fb924"));

    QTemporaryDir dir;
    const QString root = dir.filePath(QStringLiteral("repo"));
    FolderStorageProvider folder(root);
    EXPECT_EQ(folder.validate(), (ProviderAccount{QStringLiteral("repo"), std::nullopt}));
    // Hidden entries are asked for as well, so a leftover file with a dot name would be seen.
    EXPECT_EQ(QDir(root).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{})
        << "no probe left";
    folder.write(QStringLiteral("items/b.json"), "b", WriteCondition::any());
    folder.write(QStringLiteral("a.json"), "a", WriteCondition::any());
    folder.write(QStringLiteral("é c.json"), "e", WriteCondition::any());
    // A file in a hidden folder and, further down, a folder without files: neither may show up in
    // the listing.
    QDir(root).mkpath(QStringLiteral(".hidden"));
    QFile hidden(root + QStringLiteral("/.hidden/x"));
    ASSERT_TRUE(hidden.open(QIODevice::WriteOnly));
    hidden.write("x");
    hidden.close();
    QDir(root).mkpath(QStringLiteral("empty"));
    // Writing the same bytes again gives the same revision, so a matching condition can't tell
    // such a rewrite from no write at all.
    const RemoteRevision sameBytes = folder.write(QStringLiteral("a.json"), "a", WriteCondition::any());
    EXPECT_EQ(sameBytes, FolderStorageProvider::revision("a"));

    // A link below the root is never followed, for reading, writing or listing.
    const QString outside = dir.filePath(QStringLiteral("outside"));
    QDir().mkpath(outside);
    QFile secret(outside + QStringLiteral("/secret.json"));
    ASSERT_TRUE(secret.open(QIODevice::WriteOnly));
    secret.write("secret");
    secret.close();
    // Two kinds of link: one stands where a folder is expected in the middle of a path, the next
    // is the last part of the path. Each must be refused by itself.
    ASSERT_EQ(::symlink(outside.toUtf8().constData(), (root + QStringLiteral("/linked")).toUtf8().constData()), 0);
    ASSERT_EQ(::symlink((outside + QStringLiteral("/secret.json")).toUtf8().constData(),
                        (root + QStringLiteral("/items/l.json")).toUtf8().constData()),
              0);
    EXPECT_EQ(storageRefusal([&] { folder.read(QStringLiteral("linked/secret.json")); }), StorageError::permissionDenied());
    EXPECT_EQ(storageRefusal([&] { folder.read(QStringLiteral("items/l.json")); }), StorageError::permissionDenied());
    // A new file's write (absent) takes a way of its own: the same refusals.
    for (const WriteCondition &condition : {WriteCondition::any(), WriteCondition::absent()}) {
        EXPECT_EQ(storageRefusal([&] { folder.write(QStringLiteral("linked/new.json"), "x", condition); }),
                  StorageError::permissionDenied());
        EXPECT_EQ(storageRefusal([&] { folder.write(QStringLiteral("items/l.json"), "x", condition); }),
                  StorageError::permissionDenied());
    }
    EXPECT_EQ(storageRefusal([&] { folder.write(QStringLiteral("items"), "x", WriteCondition::absent()); }),
              StorageError::permissionDenied())
        << "a folder";
    EXPECT_EQ(storageRefusal([&] { folder.write(QStringLiteral("a.json/b.json"), "x", WriteCondition::absent()); }),
              StorageError::permissionDenied())
        << "a file where a folder should be";
    // The refusal alone is not enough: nothing may have been created through the folder link, and
    // the target of the file link must keep its bytes.
    EXPECT_FALSE(QFile::exists(outside + QStringLiteral("/new.json")));
    EXPECT_EQ(secret.open(QIODevice::ReadOnly) ? secret.readAll() : QByteArray(), "secret");

    std::vector<QString> paths;
    for (const RemoteEntry &e : folder.list(QString()))
        paths.push_back(e.path);
    // Three files remain of all that was made. The accented name comes last because its code is
    // above those of the ASCII letters.
    EXPECT_EQ(paths, (std::vector<QString>{QStringLiteral("a.json"), QStringLiteral("items/b.json"),
                                           QStringLiteral("é c.json")}));
    EXPECT_EQ(FolderStorageProvider::listing(root + u'/', root + u'/').size(), 3u) << "a final slash changes nothing";
    EXPECT_EQ(storageRefusal([&] { folder.read(QStringLiteral("items")); }), StorageError::permissionDenied())
        << "a folder";
    // A folder's cursor is one fixed text, and a cursor it never gave out is accepted without an
    // error.
    EXPECT_EQ(folder.changes(QStringLiteral("any")).cursor, QStringLiteral("folder"));

    // The local provider answers validate with a display name, but reading and asking for changes
    // are refused as not configured.
    LocalStorageProvider local;
    EXPECT_EQ(local.validate().name, QStringLiteral("This computer"));
    EXPECT_EQ(storageRefusal([&] { local.read(QStringLiteral("a")); }), StorageError::notConfigured());
    EXPECT_EQ(storageRefusal([&] { local.changes(std::nullopt, QStringLiteral("items")); }), StorageError::notConfigured());
}

// Names where a folder's own entries and a sibling's meet in the order of paths: a name that is
// a folder's with a byte below or above "/" after it, and names alike in their first eight bytes.
TEST(FolderProviderTest, ListingsComeInPathOrderAndSeeFilesRewrittenInPlace)
{
    QTemporaryDir dir;
    const QString root = dir.filePath(QStringLiteral("repo"));
    FolderStorageProvider folder(root);
    std::vector<QString> written;
    for (const char *path : {"a/b.json", "a-c.json", "a.json", "a0.json", "abcdefg/x.json", "abcdefg.json",
                             "abcdefg0.json", "abcdefgh/x.json", "abcdefgh.json", "abcdefgh0.json", "abcdefgh/y/z.json",
                             "abcdefghij.json", "abcdefghi.json", "b.json"}) {
        // Each file holds its own path as content, so every file has a different revision and the
        // expected one can be worked out from the path.
        folder.write(QString::fromLatin1(path), path, WriteCondition::any());
        written.push_back(QString::fromLatin1(path));
    }
    // Whole paths are compared, so "-" and "." sort before "/" and "0" after it: a-c.json, a.json,
    // a/b.json, a0.json. A walk that simply placed folder "a" by its bare name would put a/b.json
    // first.
    std::sort(written.begin(), written.end());
    const auto paths = [&] {
        std::vector<QString> out;
        for (const RemoteEntry &e : folder.list(QString()))
            out.push_back(e.path);
        return out;
    };
    // The two are x.json and y/z.json. Listing this folder first means the full listing that
    // follows must merge files already seen with new ones and still keep the order.
    EXPECT_EQ(folder.list(QStringLiteral("abcdefgh")).size(), 2u) << "one folder's files known first";
    EXPECT_EQ(paths(), written);

    // Rewritten by another program: same size, other bytes, at a time of its own (a coarse
    // clock could give the rewrite the old one), in the same file; and a file added.
    const QString rewritten = root + QStringLiteral("/abcdefgh/x.json");
    {
        // ReadWrite doesn't truncate, and the new text has the same 15 bytes as the old, so the
        // file keeps its identity and its size. The inner block closes both files, and so flushes
        // them, before the time is set.
        QFile file(rewritten);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        file.write("ABCDEFGH/X.JSON");
        QFile added(root + QStringLiteral("/abcdefgh/w.json"));
        ASSERT_TRUE(added.open(QIODevice::WriteOnly));
        added.write("abcdefgh/w.json");
        // Appended out of order: from here on only the size of this list is used.
        written.push_back(QStringLiteral("abcdefgh/w.json"));
    }
    // The entries are access and modification time. They must be set after the files are closed,
    // as a later flush would replace the modification time with the current one.
    const struct timespec times[2] = {{978307200, 0}, {978307200, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(rewritten).constData(), times, 0), 0);
    std::map<QString, RemoteEntry> again;
    for (const RemoteEntry &e : folder.list(QString()))
        again.emplace(e.path, e);
    ASSERT_EQ(again.size(), written.size());
    for (const auto &[path, e] : again)
        EXPECT_EQ(e.revision, FolderStorageProvider::revision(path == u"abcdefgh/x.json" ? "ABCDEFGH/X.JSON"
                                                                                          : path.toLatin1()))
            << path.toStdString();
    // Listing the subfolder alone must give the same entries as the full listing, revisions
    // included, with w before x before y/z.
    EXPECT_EQ(folder.list(QStringLiteral("abcdefgh")),
              (std::vector<RemoteEntry>{again.at(QStringLiteral("abcdefgh/w.json")), again.at(QStringLiteral("abcdefgh/x.json")),
                                        again.at(QStringLiteral("abcdefgh/y/z.json"))}))
        << "a folder's listing, in the same order";
}

// A listing reads the files it doesn't know yet side by side on the pool, and takes its own share:
// it never waits for pool work that hasn't started. Here the pool's only thread (one core) is
// held until the listing ends, as a pull's read of the same folder through another library's
// place is held at the folder's lock while the listing has it.
TEST(FolderProviderTest, AListingEndsWhileThePoolIsHeld)
{
    QTemporaryDir dir;
    const QString root = dir.filePath(QStringLiteral("repo"));
    std::map<QString, RemoteRevision> written;
    {
        FolderStorageProvider writer(root);
        for (int i = 0; i < 100; ++i) {
            // Padded to three digits, so the names run from 000 to 099 and the file read later is
            // 042.
            const QString path = QStringLiteral("items/note/%1.json").arg(i, 3, 10, QLatin1Char('0'));
            written.emplace(path, writer.write(path, path.toLatin1(), WriteCondition::any()));
        }
    }
    // Both tasks hold this through a shared pointer, so the providers and semaphores outlive
    // whichever task ends last, even when a failed assertion leaves the test early.
    struct Shared {
        FolderStorageProvider listing, reading;
        // The handshake: held says the reader has the pool's thread, listed says the listing is
        // done, released lets the reader go on to its read.
        std::binary_semaphore held{0}, listed{0}, released{0};
        std::vector<RemoteEntry> entries;
        explicit Shared(const QString &root) : listing(root), reading(root) {}
    };
    const auto shared = std::make_shared<Shared>(root);
    bool ended = false;
    QFuture<std::optional<RemoteFile>> read;
    {
        test::OnePoolThread one;
        read = SharedPool::async([shared] {
            shared->held.release();
            shared->released.acquire();
            return shared->reading.read(QStringLiteral("items/note/042.json"));
        });
        // Waits have a time limit, so a listing that gets stuck makes the test fail instead of
        // hanging it.
        const bool held = shared->held.try_acquire_for(std::chrono::minutes(1));
        // The listing is posted only once the reader is known to occupy the thread; posted
        // earlier, it might finish before the pool was held and prove nothing.
        const bool started = held && SharedPool::postAlone([shared] {
            shared->entries = shared->listing.list(QString());
            shared->listed.release();
        });
        ended = started && shared->listed.try_acquire_for(std::chrono::minutes(1));
        // Must come before the assertions: they return from the test on failure, and the reader
        // would then stay blocked with the pool's thread.
        shared->released.release();
        ASSERT_TRUE(held) << "the pool's thread took the reader";
        ASSERT_TRUE(started);
        // Were it still waiting, the pool's other threads, given back here, would end it.
    }
    EXPECT_TRUE(ended) << "the listing waited for work queued behind the held thread";
    // After a timeout the listing may still be filling the entries. Waiting here makes it safe to
    // read them below; in the good case the semaphore has already been taken.
    if (!ended)
        shared->listed.acquire();
    ASSERT_EQ(shared->entries.size(), written.size());
    for (const RemoteEntry &e : shared->entries)
        EXPECT_EQ(e.revision, written.at(e.path)) << e.path.toStdString();
    ASSERT_TRUE(resultOf(read));
    EXPECT_EQ(resultOf(read)->revision, written.at(QStringLiteral("items/note/042.json")));
}

TEST(CloudRecordNamesTest, NamesAndPaths)
{
    EXPECT_EQ(CloudRecordNames::name(QStringLiteral("items/note/0190a1b2.json")), QStringLiteral("items%2Fnote%2F0190a1b2.json"));
    // The underscore and the space are escaped as well as the slash, and a letter outside ASCII is
    // escaped by its UTF-8 bytes, so é becomes %C3%A9.
    EXPECT_EQ(CloudRecordNames::name(QStringLiteral("a_b c/é.json")), QStringLiteral("a%5Fb%20c%2F%C3%A9.json"));
    EXPECT_EQ(CloudRecordNames::name(QString(255, u'a')), QString(255, u'a'));
    // A name over 255 characters is replaced by a hash: the 7 characters of "sha256-" and 64 hex
    // digits make 71.
    EXPECT_TRUE(CloudRecordNames::name(QString(256, u'a')).startsWith(QStringLiteral("sha256-")));
    EXPECT_EQ(CloudRecordNames::name(QString(256, u'a')).size(), 71);
    // The limit applies to the escaped name. Each slash takes three characters, so 85 of them make
    // exactly 255 and fit, while 86 make 258 and are hashed.
    EXPECT_FALSE(CloudRecordNames::name(QString(85, u'/')).startsWith(QStringLiteral("sha256-")));
    EXPECT_TRUE(CloudRecordNames::name(QString(86, u'/')).startsWith(QStringLiteral("sha256-")));
    EXPECT_NE(CloudRecordNames::name(QString(300, u'a')), CloudRecordNames::name(QString(301, u'a')));
    EXPECT_EQ(CloudRecordNames::path(QStringLiteral("items%2Fnote%2F0190a1b2.json")), QStringLiteral("items/note/0190a1b2.json"));
    // A hash can't be turned back into a path, so the answer is none; a broken escape gives none
    // as well.
    EXPECT_EQ(CloudRecordNames::path(CloudRecordNames::name(QString(300, u'a'))), std::nullopt);
    EXPECT_EQ(CloudRecordNames::path(QStringLiteral("a%ZZ")), std::nullopt);
}

TEST(LocalCloudRecordStoreTest, TagsTokensZonesAndAccounts)
{
    LocalCloudRecordStore store;
    EXPECT_EQ(store.accountID(), QStringLiteral("_test-account"));
    CloudChanges fresh = store.changes(std::nullopt);
    // A token is the account, a bar and two numbers. Expiring the tokens raises the first number,
    // as seen below, and a token with an older one gets a complete listing.
    EXPECT_EQ(fresh, (CloudChanges{{}, {}, "_test-account|0:0", true}));

    // The number in a tag counts accepted saves across the whole store: "a" takes t1, the two
    // refusals take none, and "b" takes t2.
    const QString t1 = store.save(QStringLiteral("a"), "1", {CloudSaveCondition::Kind::absent, {}});
    EXPECT_TRUE(t1.startsWith(QStringLiteral("t1-")));
    EXPECT_EQ(storageRefusal([&] { store.save(QStringLiteral("a"), "2", {CloudSaveCondition::Kind::absent, {}}); }),
              StorageError::conflict(RemoteRevision(t1)));
    EXPECT_EQ(storageRefusal([&] { store.save(QStringLiteral("b"), "2", {CloudSaveCondition::Kind::tag, t1}); }),
              StorageError::conflict(std::nullopt));
    EXPECT_TRUE(store.save(QStringLiteral("b"), "2", {CloudSaveCondition::Kind::any, {}}).startsWith(QStringLiteral("t2-")))
        << "refused saves don't count";

    const CloudChanges first = store.changes(std::nullopt);
    store.remove(QStringLiteral("a"));
    // Removing a record that isn't there raises no error and leaves no trace: the changes below
    // name only "a" as deleted. The unchanged "b" doesn't appear either.
    store.remove(QStringLiteral("nothing"));
    store.save(QStringLiteral("c"), "3", {CloudSaveCondition::Kind::any, {}});
    const CloudChanges delta = store.changes(first.token);
    EXPECT_FALSE(delta.complete);
    ASSERT_EQ(delta.changed.size(), 1u);
    EXPECT_EQ(delta.changed[0].path, QStringLiteral("c"));
    EXPECT_EQ(delta.deleted, std::vector<QString>{QStringLiteral("a")});
    store.save(QStringLiteral("a"), "again", {CloudSaveCondition::Kind::any, {}});
    const CloudChanges recreated = store.changes(first.token);
    EXPECT_TRUE(recreated.deleted.empty()) << "a file made again is no longer removed";

    store.expireTokens();
    const CloudChanges expired = store.changes(first.token);
    EXPECT_TRUE(expired.complete);
    EXPECT_TRUE(expired.token.startsWith("_test-account|1:"));
    // With "x" dropped, 1 and 2 remain, which fit the current first number, so this is a usable
    // token. A single number or another account's name is not, and gives a complete listing.
    EXPECT_TRUE(store.changes(QByteArray("_test-account|x:1:2")).complete == false) << "non-numbers are left out";
    EXPECT_TRUE(store.changes(QByteArray("_test-account|1")).complete);
    EXPECT_TRUE(store.changes(QByteArray("other|1:0")).complete);

    // After this, fetching raises an error of its own, so deleted data isn't mistaken for an empty
    // store. Only prepare ends that state, and the old record does not come back.
    store.deleteZoneByUser(QStringLiteral("_test-account"));
    EXPECT_THROW(store.fetch(QStringLiteral("a")), ICloudDataDeleted);
    EXPECT_EQ(store.accountID(), QStringLiteral("_test-account"));
    store.prepare();
    EXPECT_EQ(store.fetch(QStringLiteral("a")), std::nullopt);
    EXPECT_EQ(store.prepared(), std::set<QString>{QStringLiteral("_test-account")});

    store.setAccount(std::nullopt);
    // An injected error is used up by one call: accountID gets it, and prepare then meets the real
    // state, with no account signed in.
    store.inject(StorageError::quotaExceeded());
    EXPECT_EQ(storageRefusal([&] { store.accountID(); }), StorageError::quotaExceeded()) << "the injection first";
    EXPECT_EQ(storageRefusal([&] { store.prepare(); }), StorageError::authenticationRequired());
}

TEST(ICloudProviderTest, RootsAndCursors)
{
    auto records = std::make_shared<LocalCloudRecordStore>();
    // The slashes around the root are dropped. Records are saved in the store under full paths,
    // while the provider takes and gives paths relative to the root: a/b/c.json is b/c.json to its
    // callers.
    ICloudStorageProvider provider(records, QStringLiteral("/a/"));
    EXPECT_EQ(provider.root(), QStringLiteral("a"));
    records->save(QStringLiteral("a/b/c.json"), "x", {CloudSaveCondition::Kind::any, {}});
    records->save(QStringLiteral("a"), "root", {CloudSaveCondition::Kind::any, {}});
    records->save(QStringLiteral("other/d.json"), "y", {CloudSaveCondition::Kind::any, {}});
    EXPECT_EQ(provider.read(QStringLiteral("b/c.json"))->path, QStringLiteral("b/c.json"));
    ASSERT_EQ(provider.list(QString()).size(), 1u) << "a record at the root path itself is not listed";
    const RemoteChanges first = provider.changes(std::nullopt);
    EXPECT_TRUE(first.complete);
    EXPECT_EQ(first.changed.size(), 1u);
    // One record is removed outside the root and one inside, so the same set of changes holds both
    // and the provider has to filter deletions as well as changed files.
    records->remove(QStringLiteral("other/d.json"));
    records->remove(QStringLiteral("a/b/c.json"));
    const RemoteChanges next = provider.changes(first.cursor);
    EXPECT_EQ(next.removed, std::vector<QString>{QStringLiteral("b/c.json")}) << "deletions outside the root are not reported";
    // A cursor that can't be decoded leads to a complete listing, not an error, so a caller with a
    // damaged cursor can recover by itself.
    EXPECT_TRUE(provider.changes(QStringLiteral("not base64!")).complete);
    EXPECT_EQ(provider.validate(), (ProviderAccount{QStringLiteral("iCloud"), QStringLiteral("_test-account")}));
}

} // namespace
} // namespace tovra
