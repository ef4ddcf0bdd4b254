/*
 * Checks how VaultDirectory names, writes and reads a vault's files, mostly in temporary folders
 * that go away with each test. The naming tests pin the paths and the label bytes; the write tests
 * look at the target, its permissions and the tmp folder after a write that succeeds and after one
 * made to fail; the last test tells a missing manifest from one that can't be decoded.
 */
#include "VaultTestSupport.h"

#include "TovraCrypto/VaultCryptoError.h"
#include "TovraCrypto/VaultLabels.h"

#include <sys/stat.h>

namespace tovra {
namespace {

using namespace test;

TEST(VaultDirectoryNames, NumberedKeepsOnlySixteenAsciiDigitsBetweenPrefixAndExtension)
{
    QTemporaryDir dir;
    // The higher number is written first, so the expected {3, 10} also shows that the result comes
    // back in ascending order.
    for (const char *name : {"snapshot-0000000000000010.tnv", "snapshot-0000000000000003.tnv", "snapshot-10.tnv",
                             "snapshot-0000000000000004.tnv.tmp", "vault.json", "snapshot-000000000000000x.tnv",
                             "xsnapshot-0000000000000005.tnv"})
        writeFile(dir.filePath(QString::fromLatin1(name)), "x");
    // Sixteen characters, one of them a full-width digit.
    writeFile(dir.filePath(QStringLiteral("snapshot-000000000000000") + QChar(0xFF17) + QStringLiteral(".tnv")), "x");
    EXPECT_EQ(VaultDirectory::numbered(dir.path(), QStringLiteral("snapshot-")), (std::vector<std::uint64_t>{3, 10}));
    // A folder that doesn't exist counts as one without numbered files, not as an error.
    EXPECT_TRUE(VaultDirectory::numbered(dir.filePath(QStringLiteral("missing")), QString()).empty());

    // Only paths are built here, so /data need not exist. Numbers are padded to sixteen digits: 12
    // becomes 0000000000000012.
    const VaultDirectory vault = VaultDirectory::inside(QStringLiteral("/data"));
    EXPECT_EQ(vault.journalURL(12), QStringLiteral("/data/vault/journal/0000000000000012.tnv"));
    EXPECT_EQ(vault.snapshotURL(7), QStringLiteral("/data/vault/snapshot-0000000000000007.tnv"));
}

TEST(VaultDirectoryNames, LabelsAreTheBytesSealedFilesAreBoundTo)
{
    // Changing any of these makes every existing vault unreadable.
    EXPECT_EQ(VaultLabels::snapshotPrefix, "tovra-vault-snapshot:");
    EXPECT_EQ(VaultLabels::journalPrefix, "tovra-vault-journal:");
    EXPECT_EQ(VaultLabels::separator, "#");
    EXPECT_EQ(VaultLabels::attachmentPrefix, "tovra-blob:");
}

TEST(VaultDirectoryWrite, MakesFoldersAndFilesPrivateAndReplacesWhole)
{
    QTemporaryDir dir;
    const VaultDirectory vault(dir.filePath(QStringLiteral("vault")));
    const QString target = vault.journalURL(1);
    // Neither the vault folder nor its journal folder exists yet; the write has to make both.
    vault.write("first", target);
    EXPECT_EQ(readAll(target), "first");
    EXPECT_EQ(mode(target), 0600);
    EXPECT_EQ(mode(vault.journal()), 0700);
    EXPECT_EQ(mode(vault.root()), 0700);
    vault.write("second", target);
    EXPECT_EQ(readAll(target), "second");
    EXPECT_TRUE(QDir(vault.file(QStringLiteral("tmp"))).isEmpty());
}

TEST(VaultDirectoryWrite, AFullDiskAtAnyStepLeavesTheTargetAndNoTemporaryFile)
{
    struct Case {
        int failAt; // 1 write, 2 fsync of the file, 3 rename
        int error;
        VaultError expected;
    };
    // ENOSPC and EDQUOT both have to arrive as notEnoughSpace, whichever step meets them; EIO
    // stays a storage error with the system's own text.
    const Case cases[] = {
        {1, ENOSPC, VaultError::notEnoughSpace()},
        {2, EDQUOT, VaultError::notEnoughSpace()},
        {3, ENOSPC, VaultError::notEnoughSpace()},
        {1, EIO, VaultError::storage(QString::fromLocal8Bit(strerror(EIO)))},
    };
    for (const Case &c : cases) {
        QTemporaryDir dir;
        const VaultDirectory vault(dir.path(), std::make_shared<FailingFiles>(c.failAt, c.error));
        const QString target = dir.filePath(QStringLiteral("vault.json"));
        // The target exists beforehand, so a write that emptied or removed it before failing would
        // show.
        writeFile(target, "old");
        EXPECT_EQ(vaultError([&] { vault.write("new", target); }), c.expected) << c.failAt;
        EXPECT_EQ(readAll(target), "old");
        EXPECT_TRUE(QDir(dir.filePath(QStringLiteral("tmp"))).isEmpty()) << c.failAt;
    }
}

TEST(VaultDirectoryManifest, NoManifestIsNoVaultAndABadOneIsTheDecodingError)
{
    QTemporaryDir dir;
    const VaultDirectory vault(dir.path());
    // The folder is made without a manifest, so noVault here comes from the missing file, not from
    // a missing folder.
    QDir().mkpath(vault.root());
    EXPECT_FALSE(vault.exists());
    EXPECT_EQ(vaultError([&] { vault.readManifest(); }), VaultError::noVault());
    // This is well-formed JSON with too little in it: the vault exists, yet reading it throws.
    writeFile(vault.manifest(), "{\"format\": 1}");
    EXPECT_TRUE(vault.exists());
    EXPECT_THROW(vault.readManifest(), VaultCryptoError);
}

} // namespace
} // namespace tovra
