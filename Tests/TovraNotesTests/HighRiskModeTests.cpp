// The high-risk mode's files in a data folder: the folder rules, its configuration, the
// storage files set aside and brought back, pins, the texts and the hidden library location;
// and the readable leftovers removed once a library is encrypted.
#include "TestSupport.h"
#include "VaultAppSupport.h"

#include "TovraNotes/Library/HighRiskMode.h"
#include "TovraNotes/Library/HighRiskPrivacy.h"
#include "TovraCore/AppIdentity.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QSettings>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace tovra;
using namespace tovra::test;

namespace {

// Writing opens with WriteOnly, so an existing file is replaced rather than appended to. Parent
// folders are made first, which lets callers name nested paths directly. The mkpath result is
// ignored because a folder that could not be made shows up as a failed open, and a short write
// also gives false.
bool put(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A file that can't be opened gives the marker text instead of an empty array, so a comparison can
// tell an absent file from an empty one.
QByteArray read(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Only the kind is set and the other fields keep their defaults, which is enough for the text
// functions tested below.
ProviderConfiguration place(StorageProviderKind kind)
{
    ProviderConfiguration p;
    p.kind = kind;
    return p;
}

TEST(HighRiskFiles, FoldersSetupAndTheLibraryOfAWorkspace)
{
    QTemporaryDir data;
    EXPECT_FALSE(HighRisk::hasFiles(data.path()));
    // The setup folder alone counts as files being present but not as a finished setup. That needs
    // the keys file inside hrsm, as the next steps show one at a time.
    ASSERT_TRUE(QDir(data.path()).mkdir(QStringLiteral("hrsm-setup")));
    EXPECT_TRUE(HighRisk::hasFiles(data.path()));
    EXPECT_FALSE(HighRisk::isSetUp(data.path()));
    ASSERT_TRUE(QDir(data.path()).mkdir(QStringLiteral("hrsm")));
    EXPECT_FALSE(HighRisk::isSetUp(data.path())) << "hrsm without keys";
    // One byte is enough here: the check passes without valid key material in the file.
    ASSERT_TRUE(put(HighRisk::folder(data.path()) + QStringLiteral("/keys"), "k"));
    EXPECT_TRUE(HighRisk::isSetUp(data.path()));
    // The call only works out a path. The check after it makes sure that asking for the path does
    // not create the entry.
    EXPECT_EQ(HighRisk::turningOff(data.path()), data.path() + QStringLiteral("/hrsm/turning-off"));
    EXPECT_FALSE(QFile::exists(HighRisk::turningOff(data.path())));

    // The mixed-case, dashed ID has to become 32 lower-case hex digits without dashes, because
    // that text is the folder name used in the decoy path below.
    const QUuid workspace(QStringLiteral("00112233-4455-6677-8899-AABBCCDDEEFF"));
    EXPECT_EQ(HighRisk::workspaceHex(workspace), QStringLiteral("00112233445566778899aabbccddeeff"));
    const QString decoy = data.path() + QStringLiteral("/hrsm/00112233445566778899aabbccddeeff/vault");
    EXPECT_EQ(HighRisk::directory(workspace, data.path()).root(), decoy) << "no manifest";

    // A slotless manifest of the private workspace: the library in place.
    const VaultKeyManager::Held held = VaultKeyManager::createHeld(CryptoProvider::randomBytes(32), workspace);
    // The folder directly inside the data folder is chosen only when its manifest carries the
    // workspace asked for and has no slots. The three checks that follow vary one condition at a
    // time.
    const VaultDirectory inPlace = VaultDirectory::inside(data.path());
    QDir().mkpath(inPlace.root());
    inPlace.write(held.manifest.encoded(), inPlace.manifest());
    EXPECT_EQ(HighRisk::directory(workspace, data.path()).root(), inPlace.root());
    // Counting from the end of ".../hrsm/<hex>/vault", section -1 is vault, -2 the hex name and -3
    // hrsm. This avoids spelling out the random ID, which differs from the one in the manifest.
    EXPECT_EQ(HighRisk::directory(QUuid::createUuid(), data.path()).root().section(QLatin1Char('/'), -3, -3),
              QStringLiteral("hrsm")) << "another workspace";
    // An ordinary encrypted library of the same workspace has slots: not the private library.
    ASSERT_TRUE(QDir(inPlace.root()).removeRecursively());
    ASSERT_TRUE(VaultFixture::copyTo(inPlace.root()));
    // Asking with the fixture's own ID makes the workspace match, so a mismatch can't be the
    // reason the folder in place is passed over.
    const QUuid fixture = inPlace.readManifest().workspaceID;
    EXPECT_EQ(HighRisk::directory(fixture, data.path()).root(),
              data.path() + QStringLiteral("/hrsm/") + HighRisk::workspaceHex(fixture) + QStringLiteral("/vault"));
}

TEST(HighRiskFiles, TheConfigurationReadsOnlyWhenWhole)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("config.json"));
    // An empty optional in the second field means that readConfig must refuse the text as a whole,
    // not fill in a default.
    struct Case {
        const char *json;
        std::optional<HighRisk::Config> read;
    };
    // The order of the keys does not matter. A missing kind, an unknown kind, a version given as
    // text, a fraction such as 1.5 and text that isn't JSON each give no configuration.
    const Case cases[] = {
        {R"({"version": 7, "credentialKind": "numeric"})", HighRisk::Config{7, CredentialKind::numeric}},
        {R"({"credentialKind": "alphanumeric", "version": 1})", HighRisk::Config{1, CredentialKind::alphanumeric}},
        {R"({"version": 1})", std::nullopt},
        {R"({"version": 1, "credentialKind": "pin"})", std::nullopt},
        {R"({"version": "1", "credentialKind": "numeric"})", std::nullopt},
        {R"({"version": 1.5, "credentialKind": "numeric"})", std::nullopt},
        {"not json", std::nullopt},
    };
    for (const Case &c : cases) {
        // Each round overwrites the same file, so nothing from the previous case can leak into the
        // next.
        ASSERT_TRUE(put(file, c.json));
        EXPECT_EQ(HighRisk::readConfig(dir.path()), c.read) << c.json;
    }
    // An absent file reads as no configuration, the same result as a damaged one, and does not
    // throw.
    QFile::remove(file);
    EXPECT_FALSE(HighRisk::readConfig(dir.path()));
    const HighRisk::Config written{1, CredentialKind::alphanumeric};
    HighRisk::writeConfig(written, dir.path());
    EXPECT_EQ(HighRisk::readConfig(dir.path()), written);
    EXPECT_FALSE(read(file).contains('\n')) << "compact";
    // Writing does not create missing folders: it throws, so a caller can't take a lost
    // configuration for a saved one.
    EXPECT_THROW(HighRisk::writeConfig(written, dir.filePath(QStringLiteral("missing/folder"))), AppError);
}

TEST(HighRiskFiles, StorageFilesGoAsideAndComeBackByBareNameOnly)
{
    QTemporaryDir data;
    // Each file holds its own name as its content, so a later read shows which file the bytes came
    // from, even after they were restored under another name.
    for (const char *name : {"storage.json", "storage.previous.json", "storage-old.json", "storage.json.bak",
                             "Storage.json", "other.json"})
        ASSERT_TRUE(put(data.filePath(QString::fromLatin1(name)), name));
    const std::map<QString, QByteArray> files = HighRisk::storageFiles(data.path());
    QStringList names;
    for (const auto &entry : files)
        names << entry.first;
    // The map sorts by name, and '-' comes before '.', so storage-old.json is first. The .bak
    // ending, the capital S and the unrelated name keep the other three out.
    EXPECT_EQ(names, (QStringList{QStringLiteral("storage-old.json"), QStringLiteral("storage.json"),
                                  QStringLiteral("storage.previous.json")}));
    HighRisk::removeStorageFiles(data.path());
    EXPECT_TRUE(HighRisk::storageFiles(data.path()).empty());
    EXPECT_TRUE(QFile::exists(data.filePath(QStringLiteral("Storage.json"))));

    // The second value is copyDeleted. When it is true, restoring must not bring back storage.json
    // as the current file.
    HighRisk::SealedStorage sealed{files, true};
    // A name from the sealed record that would leave the data folder is never written.
    sealed.files[QStringLiteral("../storage-escape.json")] = "x";
    sealed.files[QStringLiteral("sub/storage.json")] = "x";
    const std::optional<HighRisk::SealedStorage> decoded = HighRisk::SealedStorage::decode(sealed.encoded());
    ASSERT_TRUE(decoded);
    // The two bad names survive encoding and decoding unchanged, so the filtering is the job of
    // restoreStorage and not of the decoder.
    EXPECT_EQ(*decoded, sealed);
    HighRisk::restoreStorage(sealed, data.path());
    EXPECT_FALSE(QFile::exists(data.filePath(QStringLiteral("storage.json")))) << "the copy was deleted";
    // With copyDeleted set, the bytes of storage.json land in storage.previous.json and win over
    // the saved file of that name, whose content would have read "storage.previous.json".
    EXPECT_EQ(read(data.filePath(QStringLiteral("storage.previous.json"))), QByteArray("storage.json"));
    EXPECT_EQ(read(data.filePath(QStringLiteral("storage-old.json"))), QByteArray("storage-old.json"));
    EXPECT_FALSE(QFile::exists(QFileInfo(data.path()).absolutePath() + QStringLiteral("/storage-escape.json")));
    EXPECT_FALSE(QFile::exists(data.filePath(QStringLiteral("sub/storage.json"))));

    // The same record with the flag cleared puts each file back under its own name, overwriting
    // the storage.previous.json left by the first restore.
    sealed.copyDeleted = false;
    HighRisk::restoreStorage(sealed, data.path());
    EXPECT_EQ(read(data.filePath(QStringLiteral("storage.json"))), QByteArray("storage.json"));
    EXPECT_EQ(read(data.filePath(QStringLiteral("storage.previous.json"))), QByteArray("storage.previous.json"));

    // These fail in turn for a missing copyDeleted, file content that is a number, files given as
    // an array, and an array at the top level.
    for (const char *bad : {R"({"files": {}})", R"({"files": {"storage.json": 5}, "copyDeleted": true})",
                            R"({"files": [], "copyDeleted": false})", "[]"})
        EXPECT_FALSE(HighRisk::SealedStorage::decode(bad)) << bad;
}

TEST(HighRiskFiles, NamesFootersPinsAndTheHiddenLibraryLocation)
{
    // A kind given twice is named once. Three names are joined with "and" throughout, without
    // commas.
    EXPECT_EQ(HighRisk::names({place(StorageProviderKind::dropbox), place(StorageProviderKind::box),
                               place(StorageProviderKind::dropbox)}),
              QStringLiteral("Dropbox and Box"));
    EXPECT_EQ(HighRisk::names({place(StorageProviderKind::dropbox), place(StorageProviderKind::box),
                               place(StorageProviderKind::oneDrive)}),
              QStringLiteral("Dropbox and Box and Microsoft OneDrive"));
    const QString iCloud = QStringLiteral("TovraNotes stops syncing with iCloud, but this computer stays signed in to "
                                          "iCloud (the system's sign-in), so a copy kept there can still be reached "
                                          "from it");
    const QString end = QStringLiteral(". TovraNotes no longer shows where your notes were kept.");
    EXPECT_EQ(HighRisk::leavingFooter({place(StorageProviderKind::iCloud)}), QStringLiteral("Either way, ") + iCloud + end);
    // iCloud comes first in the list but last in the text: the sign-out sentence for the other
    // places leads, and the iCloud part follows after the semicolon.
    EXPECT_EQ(HighRisk::leavingFooter({place(StorageProviderKind::iCloud), place(StorageProviderKind::box)}),
              QStringLiteral("Either way, TovraNotes signs out of Box on this computer and keeps nothing that leads "
                             "there; ")
                  + iCloud + end);

    QTemporaryDir dir;
    // An INI file in the temporary folder keeps the test away from the real settings of the user
    // running it.
    QSettings defaults(dir.filePath(QStringLiteral("defaults.ini")), QSettings::IniFormat);
    const QString pin = QStringLiteral("vault.pin.") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    // The prefix to match includes its final dot. So "vault.pin." on its own is removed, while
    // "vault.pins" stays although it starts with nearly the same text.
    for (const QString &key : {pin, QStringLiteral("vault.pin."), QStringLiteral("vault.pins"),
                               QStringLiteral("vault.autoLockMinutes")})
        defaults.setValue(key, 1);
    HighRisk::forgetPins(defaults);
    EXPECT_FALSE(defaults.contains(pin));
    EXPECT_FALSE(defaults.contains(QStringLiteral("vault.pin.")));
    EXPECT_TRUE(defaults.contains(QStringLiteral("vault.pins")));
    EXPECT_TRUE(defaults.contains(QStringLiteral("vault.autoLockMinutes")));

    const QString key = QStringLiteral("account.settings");
    struct Case {
        QByteArray stored, after;
    };
    // Only a library entry directly inside a settings object is taken out, and its neighbours
    // stay. Where settings is an array, has no library, or the value can't be used as an object,
    // the stored bytes must come back exactly as they were.
    const Case cases[] = {
        {R"({"b":1,"settings":{"library":{"x":1},"theme":"dark"}})", R"({"b":1,"settings":{"theme":"dark"}})"},
        {R"({"settings":[{"library":1}]})", R"({"settings":[{"library":1}]})"},
        {R"({"settings":{"theme":"dark"}})", R"({"settings":{"theme":"dark"}})"},
        {"not json", "not json"},
        {QByteArray(200, '[') + QByteArray(200, ']'), QByteArray(200, '[') + QByteArray(200, ']')},
    };
    for (const Case &c : cases) {
        defaults.setValue(key, c.stored);
        HighRisk::hideLibraryLocation(defaults, key);
        // The message shows at most 60 bytes, since the nested case is 400 bytes long.
        EXPECT_EQ(defaults.value(key).toByteArray(), c.after) << c.stored.left(60).toStdString();
    }
    // With no stored value, the call must not leave an empty entry behind.
    defaults.remove(key);
    HighRisk::hideLibraryLocation(defaults, key);
    EXPECT_FALSE(defaults.contains(key));
}

TEST(ReadableLeftoversTest, ListsThisLibrarysCopiesAndTheScratchEntriesAndRemovesThemWithoutFollowingLinks)
{
    QTemporaryDir root;
    const QString data = root.filePath(QStringLiteral("Library A"));
    // Both folders lie under the test's own root and neither exists yet, so the removals below
    // can't reach real caches or temporary files.
    const ReadableLeftovers leftovers{root.filePath(QStringLiteral("caches")), root.filePath(QStringLiteral("tmp"))};
    const QString app = QString::fromLatin1(AppIdentity::bundleIdentifier);
    // The last part of the data path, "Library A", names the subfolder in both caches, which is
    // how two libraries are kept apart. Clips sits in the data folder itself.
    const QStringList three{leftovers.caches + QLatin1Char('/') + app + QStringLiteral("/Previews/Library A"),
                            leftovers.caches + QLatin1Char('/') + app + QStringLiteral("/PaperThumbnails/Library A"),
                            data + QStringLiteral("/Clips")};
    EXPECT_EQ(leftovers.urls(data), three) << "nothing exists, the temporary folder neither";

    ASSERT_TRUE(put(three[0] + QStringLiteral("/a.pdf"), "readable"));
    ASSERT_TRUE(put(three[2] + QStringLiteral("/Inbox/n.json"), "clip"));
    ASSERT_TRUE(put(leftovers.temporary + QStringLiteral("/TovraNotes-Import-1/page.txt"), "readable"));
    ASSERT_TRUE(put(leftovers.temporary + QStringLiteral("/TovraNotes-note.html"), "readable"));
    // The name contains the prefix but does not start with it, so it must be neither listed nor
    // removed.
    ASSERT_TRUE(put(leftovers.temporary + QStringLiteral("/other-TovraNotes-x"), "not ours"));
    ASSERT_TRUE(put(leftovers.temporary + QStringLiteral("/Printed/1/n.pdf"), "readable"));
    // This user's private scratch folder: the sweep at start looks after it, never this list.
    ASSERT_TRUE(put(leftovers.temporary + QStringLiteral("/TovraNotes-%1/process-1/x").arg(::geteuid()), "live"));
    // And one a process made beside someone else's entry of that name.
    ASSERT_TRUE(put(leftovers.temporary + QStringLiteral("/TovraNotes-%1-Ab12Cd/process-1/x").arg(::geteuid()), "live"));
    // A link among the scratch entries: the link goes, what it points to stays.
    ASSERT_TRUE(put(root.filePath(QStringLiteral("keep/precious.txt")), "keep"));
    ASSERT_TRUE(QFile::link(root.filePath(QStringLiteral("keep")), leftovers.temporary + QStringLiteral("/TovraNotes-link")));
    ASSERT_TRUE(put(leftovers.caches + QLatin1Char('/') + app + QStringLiteral("/Previews/Library B/b.pdf"), "other"));

    // Entries of another user (here: every entry, as seen by someone else) are neither listed nor waited for.
    ReadableLeftovers foreign = leftovers;
    // The files made above belong to the effective user, so an owner one higher matches none of
    // them. The three fixed paths are still listed, as they are not filtered by owner, yet remove
    // leaves the preview in the first one alone.
    foreign.owner = ::geteuid() + 1;
    EXPECT_EQ(foreign.urls(data), three);
    foreign.remove(data);
    EXPECT_TRUE(QFile::exists(leftovers.temporary + QStringLiteral("/TovraNotes-note.html")));
    EXPECT_TRUE(QFile::exists(three[0] + QStringLiteral("/a.pdf")));

    // The list is taken before the removal because the scratch part comes from what exists in the
    // folder at that moment, and the loop below needs those paths afterwards.
    QStringList listed = leftovers.urls(data);
    EXPECT_EQ(listed.mid(0, 3), three);
    QStringList scratch = listed.mid(3);
    // The first three paths have a fixed order, but the scratch entries are sorted so that the
    // test doesn't depend on the order of the folder listing. Capitals sort first, hence Import
    // before link.
    scratch.sort();
    EXPECT_EQ(scratch, (QStringList{leftovers.temporary + QStringLiteral("/Printed"),
                                    leftovers.temporary + QStringLiteral("/TovraNotes-Import-1"),
                                    leftovers.temporary + QStringLiteral("/TovraNotes-link"),
                                    leftovers.temporary + QStringLiteral("/TovraNotes-note.html")}));
    leftovers.remove(data);
    // exists() follows links and is false for a dangling one, so isSymLink is asked as well to
    // prove that the link itself has gone.
    for (const QString &path : listed)
        EXPECT_FALSE(QFileInfo(path).exists() || QFileInfo(path).isSymLink()) << path.toStdString();
    EXPECT_EQ(read(root.filePath(QStringLiteral("keep/precious.txt"))), QByteArray("keep"));
    EXPECT_TRUE(QFile::exists(leftovers.temporary + QStringLiteral("/other-TovraNotes-x")));
    EXPECT_TRUE(QFile::exists(leftovers.temporary + QStringLiteral("/TovraNotes-%1/process-1/x").arg(::geteuid())));
    EXPECT_TRUE(QFile::exists(leftovers.temporary + QStringLiteral("/TovraNotes-%1-Ab12Cd/process-1/x").arg(::geteuid())));
    EXPECT_TRUE(QFile::exists(leftovers.caches + QLatin1Char('/') + app + QStringLiteral("/Previews/Library B/b.pdf")))
        << "another library's previews stay";
    // A second removal finds nothing left to delete and must simply return, since an exception
    // here would fail the test.
    leftovers.remove(data);
}

} // namespace
