#include "VaultTestSupport.h"

#include "TovraCrypto/VaultCryptoError.h"
#include "TovraVault/HeldVault.h"
#include "TovraVault/Vault.h"
#include "TovraVault/VaultBackup.h"
#include "TovraVault/VaultRekey.h"

#include <sys/stat.h>
#include <unistd.h>

namespace tovra {
namespace {

using namespace test;
using Kind = EncryptionMigration::Finished::Kind;

class LibraryChange : public ::testing::Test {
protected:
    void SetUp() override
    {
        hashes = folder.fill(2, attachments);
        before = folder.fingerprint();
    }
    std::vector<double> enable()
    {
        std::vector<double> points;
        folder.migration().enable(held.manifest, held.keys, [&](double f, const QString &) { points.push_back(f); });
        return points;
    }
    std::pair<std::shared_ptr<VaultStore>, Vault::Opened> open(const QByteArray &root)
    {
        return HeldVault::open(VaultDirectory::inside(folder.data()), root, VaultPins(settings));
    }
    std::pair<std::shared_ptr<VaultStore>, Vault::Opened> open() { return open(held.keys.exportRootForDeviceStore()); }
    // The vault's newest state as stored, without opening it.
    std::map<QString, QString> vaultFingerprint(const VaultKeys &keys)
    {
        const VaultDirectory vault = VaultDirectory::inside(folder.data());
        VaultStore store(vault, keys, vault.readManifest());
        return NoteStore::fingerprint(*store.load().snapshot);
    }

    std::vector<QByteArray> attachments{QByteArray(70000, 'a'), QByteArray("second attachment")};
    DataFolder folder;
    QTemporaryDir m_dir;
    std::shared_ptr<PinSettings> settings = std::make_shared<PinSettings>(m_dir.filePath(QStringLiteral("pins.ini")));
    VaultKeyManager::Held held = heldKeys();
    std::vector<QString> hashes;
    std::map<QString, QString> before;
};

TEST_F(LibraryChange, EnablingBuildsAVerifiedVaultAndLeavesTheReadableCopyForTheLaunch)
{
    EXPECT_EQ(enable(), (std::vector<double>{0.02, 0.05, 0.45, 0.88, 0.97, 1.0}));
    EXPECT_TRUE(QFile::exists(folder.db()));
    EXPECT_TRUE(QFile::exists(folder.resource(hashes[0])));
    EXPECT_FALSE(QFile::exists(folder.path(QStringLiteral("vault.new"))));
    EXPECT_EQ(vaultFingerprint(held.keys), before);
    const VaultBlobCipher cipher(held.keys);
    for (std::size_t i = 0; i < hashes.size(); ++i)
        EXPECT_EQ(cipher.open(hashes[i], cipher.path(VaultDirectory::inside(folder.data()).blobs(), hashes[i])), attachments[i]);

    EXPECT_EQ(folder.migration().finishPendingWork({}).kind, Kind::encrypted);
    for (const char *gone : {"tovranotes.sqlite3", "resources", "encryption-migration.json", "tmp"})
        EXPECT_FALSE(QFile::exists(folder.path(QString::fromLatin1(gone)))) << gone;
    EXPECT_EQ(vaultError([&] { enable(); }), VaultError::alreadyEncrypted());
}

TEST_F(LibraryChange, EnablingWithoutAttachmentsSkipsTheirProgress)
{
    DataFolder plain;
    plain.fill(1, {});
    std::vector<double> points;
    plain.migration().enable(held.manifest, held.keys, [&](double f, const QString &) { points.push_back(f); });
    EXPECT_EQ(points, (std::vector<double>{0.02, 0.88, 0.97, 1.0}));
}

TEST_F(LibraryChange, AnAttachmentThatNoLongerMatchesItsNameStopsBeforeTheMove)
{
    QFile::setPermissions(folder.resource(hashes[1]), QFile::ReadOwner | QFile::WriteOwner);
    writeFile(folder.resource(hashes[1]), "changed behind the store's back");
    EXPECT_EQ(vaultError([&] { enable(); }), VaultError::damaged(QStringLiteral("attachment")));
    EXPECT_FALSE(VaultDirectory::inside(folder.data()).exists());
    EXPECT_FALSE(folder.migration().cancelUncommitted());
    EXPECT_FALSE(QFile::exists(folder.path(QStringLiteral("vault.new"))));
    EXPECT_EQ(folder.fingerprint(), before);
}

TEST_F(LibraryChange, AFullDiskLeavesTheReadableLibraryInForce)
{
    // Journal, manifest, snapshot, attachment and the commit move: 1, 7, 10, 15, 25.
    for (const int failAt : {1, 7, 10, 15, 25}) {
        auto files = std::make_shared<FailingFiles>(failAt, ENOSPC);
        EXPECT_EQ(vaultError([&] { folder.migration(files).enable(held.manifest, held.keys); }),
                  VaultError::notEnoughSpace())
            << failAt;
        EXPECT_FALSE(folder.migration().cancelUncommitted());
        EXPECT_FALSE(VaultDirectory::inside(folder.data()).exists());
        EXPECT_EQ(folder.migration().finishPendingWork({}).kind, Kind::nothing);
        EXPECT_EQ(folder.fingerprint(), before);
    }
}

TEST_F(LibraryChange, AnIncompleteVaultFolderIsSetAsideAndAStagingLeftoverRebuilt)
{
    writeFile(folder.path(QStringLiteral("vault/snapshot-0000000000000001.tnv")), "x");
    writeFile(folder.path(QStringLiteral("vault.new/stale")), "x");
    enable();
    const QStringList orphans = QDir(folder.data()).entryList({QStringLiteral("vault.orphaned-*")}, QDir::Dirs);
    EXPECT_EQ(orphans.size(), 1);
    EXPECT_FALSE(QFile::exists(folder.path(QStringLiteral("vault/stale"))));
    EXPECT_TRUE(VaultDirectory::inside(folder.data()).exists());
}

TEST_F(LibraryChange, TheSizeLimitIsCheckedBeforeAnythingIsWritten)
{
    DataFolder big;
    writeFile(big.db(), {});
    ASSERT_EQ(::truncate(QFile::encodeName(big.db()).constData(), 1610612736 - 10), 0);
    writeFile(big.db() + QStringLiteral("-wal"), QByteArray(10, 'w'));
    EXPECT_FALSE(big.migration().preview().tooLarge());
    writeFile(big.db() + QStringLiteral("-wal"), QByteArray(11, 'w'));
    EXPECT_EQ(vaultError([&] { big.migration().enable(held.manifest, held.keys); }), VaultError::tooLarge());
    EXPECT_FALSE(big.migration().journal());
}

TEST_F(LibraryChange, ASealedFileOfExactlyTheSealedSizeIsKept)
{
    const VaultDirectory vault(m_dir.filePath(QStringLiteral("v")));
    const VaultBlobCipher cipher(held.keys);
    const QString target = cipher.path(vault.blobs(), hashes[1]);
    const QByteArray placeholder(qsizetype(cipher.sealedSize(std::uint64_t(attachments[1].size()))), 'z');
    writeFile(target, placeholder);
    EncryptionMigration::seal(vault, folder.resource(hashes[1]), hashes[1], cipher);
    EXPECT_EQ(readAll(target), placeholder);
    writeFile(target, placeholder + "z");
    EncryptionMigration::seal(vault, folder.resource(hashes[1]), hashes[1], cipher);
    EXPECT_EQ(cipher.open(hashes[1], target), attachments[1]);
}

TEST_F(LibraryChange, DisablingWritesAReadOnlyReadableLibraryAndRetiresTheVault)
{
    enable();
    folder.migration().finishPendingWork({});
    {
        auto [vault, opened] = open();
        writeFile(folder.db() + QStringLiteral("-shm"), "stale companion");
        std::vector<double> points;
        folder.migration().disable(*opened.store, *vault, [&](double f, const QString &) { points.push_back(f); });
        EXPECT_EQ(points.size(), 6u);
        EXPECT_TRUE(refusesWrites(*opened.store));
    }
    EXPECT_TRUE(QFile::exists(folder.path(QStringLiteral("vault.disabled/vault.json"))));
    EXPECT_FALSE(QFile::exists(folder.path(QStringLiteral("vault"))));
    EXPECT_FALSE(QFile::exists(folder.db() + QStringLiteral("-shm")));
    for (std::size_t i = 0; i < hashes.size(); ++i) {
        EXPECT_EQ(readAll(folder.resource(hashes[i])), attachments[i]);
        EXPECT_EQ(mode(folder.resource(hashes[i])), 0444);
    }
    EXPECT_EQ(folder.migration().finishPendingWork({}).kind, Kind::decrypted);
    EXPECT_FALSE(QFile::exists(folder.path(QStringLiteral("vault.disabled"))));
    // The readable library opens with the working copy's content (the store may add its own rows).
    auto store = NoteStore::open(folder.db());
    EXPECT_EQ(get(store->search().counts()).all, 2);
}

TEST_F(LibraryChange, DisablingRefusesAnotherFoldersVault)
{
    const QString elsewhere = m_dir.filePath(QStringLiteral("hrsm"));
    HeldVault::create(elsewhere, held.manifest.workspaceID, held.keys.exportRootForDeviceStore(), [](NoteStore &) {});
    auto [vault, opened] = HeldVault::open(HeldVault::directory(elsewhere, held.manifest.workspaceID),
                                           held.keys.exportRootForDeviceStore(), VaultPins(settings));
    // Bound by name: a lambda capturing a structured binding is beyond clang 14.
    EXPECT_EQ(vaultError([&, &v = vault, &o = opened] { folder.migration().disable(*o.store, *v); }),
              VaultError::noVault());
    EXPECT_FALSE(folder.migration().journal());
}

TEST_F(LibraryChange, ABackupRestoresAsANewGenerationOfTheSameLibrary)
{
    enable();
    folder.migration().finishPendingWork({});
    const QString backup = m_dir.filePath(QStringLiteral("backup"));
    {
        auto [vault, opened] = open();
        EXPECT_EQ(VaultBackup::write(*opened.store, *vault, backup), 2);
        EXPECT_EQ(vaultError([&, &v = vault, &o = opened] { VaultBackup::write(*o.store, *v, backup); }),
                  VaultError::storage(QStringLiteral("exists")));
    }
    // Three lines, naming the place the restore is found.
    EXPECT_EQ(VaultBackup::readme().count('\n'), 3);
    EXPECT_TRUE(QString::fromUtf8(VaultBackup::readme())
                    .simplified()
                    .contains(QStringLiteral("Settings \u203A Privacy & Security \u203A Restore Encrypted Backup\u2026")));
    EXPECT_EQ(readAll(backup + QStringLiteral("/READ ME.txt")), VaultBackup::readme());
    EXPECT_TRUE(VaultBackup::isBackup(backup));

    DataFolder other;
    EXPECT_FALSE(VaultBackup::isBackup(other.data()));
    writeFile(other.path(QStringLiteral("vault.new/leftover")), "x");
    VaultBackup::restore(backup, other.migration());
    const VaultDirectory restored = VaultDirectory::inside(other.data());
    EXPECT_FALSE(QFile::exists(restored.file(QStringLiteral("READ ME.txt"))));
    EXPECT_TRUE(QFile::exists(restored.file(QStringLiteral("restored"))));
    EXPECT_EQ(vaultError([&] { VaultBackup::restore(backup, other.migration()); }), VaultError::alreadyEncrypted());
    EXPECT_EQ(other.migration().finishPendingWork({}).kind, Kind::encrypted);

    auto [vault, opened] = HeldVault::open(restored, held.keys.exportRootForDeviceStore(), VaultPins(settings));
    EXPECT_FALSE(QFile::exists(restored.file(QStringLiteral("restored"))));
    EXPECT_EQ(NoteStore::fingerprint(get(opened.store->workingCopies().exportWorkingCopy(false))).size(), before.size());
    EXPECT_EQ(get(opened.store->search().counts()).all, 2);
}

TEST_F(LibraryChange, ABackupHoldingALinkIsRefusedBeforeAnythingIsCopied)
{
    enable();
    const QString backup = m_dir.filePath(QStringLiteral("backup"));
    {
        auto [vault, opened] = open();
        VaultBackup::write(*opened.store, *vault, backup);
    }
    ASSERT_EQ(::symlink("/etc/passwd", QFile::encodeName(backup + QStringLiteral("/blobs/link")).constData()), 0);
    DataFolder other;
    EXPECT_EQ(vaultError([&] { VaultBackup::restore(backup, other.migration()); }),
              VaultError::damaged(QStringLiteral("backup")));
    EXPECT_TRUE(QDir(other.data()).isEmpty());
}

TEST_F(LibraryChange, RekeyingSwapsInTheNewEpochAndDropsTheOldKeys)
{
    enable();
    folder.migration().finishPendingWork({});
    writeFile(folder.path(QStringLiteral("vault.rekey/stale")), "x");
    const VaultKeyManager::Created created = [&] {
        auto [vault, opened] = open();
        return VaultKeyManager::newEpoch(vault->manifest(), held.keys, QStringLiteral("new passphrase"),
                                         Argon2Parameters::initial());
    }();
    {
        auto [vault, opened] = open();
        // An attachment whose sealed file is gone is skipped.
        const VaultBlobCipher cipher(held.keys);
        QFile::remove(cipher.path(vault->directory().blobs(), hashes[0]));
        std::vector<double> points;
        VaultRekey::rekey(*opened.store, *vault, created, [&](double f) { points.push_back(f); });
        EXPECT_EQ(points, (std::vector<double>{0.0, 0.45, 1.0}));
        EXPECT_TRUE(vault->isRetired());
        EXPECT_TRUE(refusesWrites(*opened.store));
    }
    EXPECT_FALSE(QFile::exists(folder.path(QStringLiteral("vault.old"))));
    EXPECT_FALSE(QFile::exists(folder.path(QStringLiteral("vault.rekey"))));
    EXPECT_THROW(open(), VaultCryptoError);
    EXPECT_EQ(vaultFingerprint(created.keys).size(), before.size());
    auto [vault, opened] = open(created.keys.exportRootForDeviceStore());
    const VaultBlobCipher cipher(created.keys);
    EXPECT_FALSE(QFile::exists(cipher.path(vault->directory().blobs(), hashes[0])));
    EXPECT_EQ(cipher.open(hashes[1], cipher.path(vault->directory().blobs(), hashes[1])), attachments[1]);
}

TEST(HeldVaults, NamesAndKeys)
{
    const QUuid counting = QUuid::fromRfc4122(QByteArray::fromHex("000102030405060708090a0b0c0d0e0f"));
    EXPECT_EQ(HeldVault::hex(counting), QStringLiteral("000102030405060708090a0b0c0d0e0f"));
    EXPECT_FALSE(HeldVault::workspace(QByteArray(15, 'x')));
    EXPECT_FALSE(HeldVault::workspace(QByteArray(17, 'x')));
    EXPECT_EQ(HeldVault::workspace(counting.toRfc4122()), counting);

    QTemporaryDir root;
    const QUuid ws = QUuid::createUuid();
    const QByteArray key = CryptoProvider::randomBytes(32);
    HeldVault::create(root.path(), ws, key, [](NoteStore &store) { get(store.notes().createNote(std::nullopt, QStringLiteral("held"))); });
    const QString data = HeldVault::dataDirectory(root.path(), ws);
    EXPECT_EQ(QDir(data).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{QStringLiteral("vault")});
    EXPECT_EQ(mode(data), 0700);

    const auto settings = std::make_shared<PinSettings>(root.filePath(QStringLiteral("pins.ini")));
    EXPECT_THROW(HeldVault::open(HeldVault::directory(root.path(), ws), CryptoProvider::randomBytes(32), VaultPins(settings)),
                 VaultCryptoError);
    EXPECT_EQ(vaultError([&] { HeldVault::open(HeldVault::directory(root.path(), QUuid::createUuid()), key, VaultPins(settings)); }),
              VaultError::noVault());
    auto [vault, opened] = HeldVault::open(HeldVault::directory(root.path(), ws), key, VaultPins(settings));
    EXPECT_EQ(get(opened.store->search().counts()).all, 1);
}

} // namespace
} // namespace tovra
