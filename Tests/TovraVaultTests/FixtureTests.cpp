// A vault written once by this code and kept in Data/: every later build must unlock it with
// both of its secrets and read the same library and attachment back. It pins the labels and
// the file formats. TOVRA_WRITE_VAULT_FIXTURE=<folder> writes a new one there instead.
#include "VaultTestSupport.h"

#include "TovraVault/Vault.h"

#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>

namespace tovra {
namespace {

using namespace test;

// The kept vault was made with this passphrase and the attachment below, so changing either calls
// for a new fixture.
const QString kPassphrase = QStringLiteral("fixture passphrase, not a secret");
// Thirty bytes repeated forty times, 1200 bytes in all.
const QByteArray kAttachment = QByteArray("The fixture's one attachment.\n").repeated(40);

// Copies a folder with everything below it, except hidden entries, which this filter leaves out.
// QFile::copy doesn't replace an existing file, so the destination should be new.
void copyTree(const QString &from, const QString &to)
{
    QDir().mkpath(to);
    for (const QFileInfo &entry : QDir(from).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot)) {
        if (entry.isDir())
            copyTree(entry.filePath(), to + QLatin1Char('/') + entry.fileName());
        else
            QFile::copy(entry.filePath(), to + QLatin1Char('/') + entry.fileName());
    }
}

TEST(VaultFixture, TheKeptVaultOpensWithBothSecretsToTheSameLibrary)
{
    const QString target = qEnvironmentVariable("TOVRA_WRITE_VAULT_FIXTURE");
    // With the variable set, the test builds a library, encrypts it and writes two things: the
    // vault folder and a JSON file beside it with what a reader must find. It then ends as
    // skipped, without going on to the reading half.
    if (!target.isEmpty()) {
        DataFolder folder;
        const std::vector<QString> hashes = folder.fill(2, {kAttachment});
        const VaultKeyManager::Created created =
            VaultKeyManager::create(kPassphrase, QUuid::createUuid(), Argon2Parameters::initial());
        folder.migration().enable(created);
        copyTree(folder.path(QStringLiteral("vault")), target + QStringLiteral("/vault-fixture"));
        QJsonObject prints;
        for (const auto &[table, print] : folder.fingerprint())
            prints.insert(table, print);
        QJsonObject expected{{QStringLiteral("fingerprint"), prints},
                             {QStringLiteral("attachment"), hashes[0]},
                             {QStringLiteral("recoveryKey"), created.recoveryKey.formatted()}};
        writeFile(target + QStringLiteral("/vault-fixture.json"), QJsonDocument(expected).toJson());
        GTEST_SKIP() << "wrote a new fixture";
    }

    const QString data = QStringLiteral(TOVRA_TEST_DATA_DIR);
    const QJsonObject expected = QJsonDocument::fromJson(readAll(data + QStringLiteral("/vault-fixture.json"))).object();
    std::map<QString, QString> prints;
    const QJsonObject stored = expected[QStringLiteral("fingerprint")].toObject();
    for (auto it = stored.begin(); it != stored.end(); ++it)
        prints[it.key()] = it.value().toString();
    // JSON that can't be parsed gives an empty object and no prints; the test stops here instead
    // of comparing against nothing.
    ASSERT_FALSE(prints.empty());
    const QString sha = expected[QStringLiteral("attachment")].toString();
    // Ties the stored hash to the constant above, so a fixture made from other bytes is noticed
    // before the vault is opened.
    EXPECT_EQ(sha, sha256(kAttachment));

    QTemporaryDir dir;
    // The vault is opened from a copy, so nothing the test does can change the kept files.
    copyTree(data + QStringLiteral("/vault-fixture"), dir.filePath(QStringLiteral("vault")));
    const VaultDirectory vault(dir.filePath(QStringLiteral("vault")));
    // Both unlocks happen before the first pass of the loop, so the two stores are open on the
    // same folder at once. Each must then give the same tables and the same attachment.
    for (const auto &store : {Vault::unlockWithPassphrase(vault, kPassphrase),
                              Vault::unlockWithRecoveryKey(vault, expected[QStringLiteral("recoveryKey")].toString())}) {
        const VaultStore::Loaded loaded = store->load();
        ASSERT_TRUE(loaded.snapshot);
        EXPECT_EQ(NoteStore::fingerprint(*loaded.snapshot), prints);
        // The hash serves twice: it gives the sealed file's path under blobs, and it is handed to
        // open() together with that path.
        EXPECT_EQ(store->cipher()->open(sha, store->cipher()->path(vault.blobs(), sha)), kAttachment);
    }
}

} // namespace
} // namespace tovra
