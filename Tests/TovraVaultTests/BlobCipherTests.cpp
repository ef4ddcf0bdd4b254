#include "VaultTestSupport.h"

namespace tovra {
namespace {

using namespace test;

TEST(VaultBlobCipherNames, StablePerVaultAndNeverTheHash)
{
    const VaultBlobCipher cipher(heldKeys().keys);
    const QString sha = sha256("attachment");
    EXPECT_EQ(cipher.fileName(sha), cipher.fileName(sha));
    EXPECT_EQ(cipher.fileName(sha).size(), 64);
    EXPECT_NE(cipher.fileName(sha), sha);
    EXPECT_NE(cipher.fileName(sha), VaultBlobCipher(heldKeys().keys).fileName(sha));
    EXPECT_EQ(cipher.sealedSize(0), std::uint64_t(cipher.sealed(sha256(""), {}).size()));
}

TEST(VaultBlobCipherOpening, OnlyTheIntactFileUnderItsOwnNameOpens)
{
    QTemporaryDir dir;
    const VaultBlobCipher cipher(heldKeys().keys);
    const QByteArray plain = QByteArray(200000, 'p');
    const QString sha = sha256(plain);
    const QString file = dir.filePath(QStringLiteral("blob"));
    writeFile(file, cipher.sealed(sha, plain));
    EXPECT_EQ(cipher.open(sha, file), plain);

    const QByteArray good = readAll(file);
    struct Case {
        const char *what;
        QByteArray bytes;
        QString sha;
    };
    QByteArray flipped = good;
    flipped[good.size() - 5] = char(flipped[good.size() - 5] ^ 1);
    const Case cases[] = {
        {"truncated", good.left(good.size() - 1), sha},
        {"changed", flipped, sha},
        {"under another attachment's name", good, sha256("other")},
        {"upper-case hash", good, sha.toUpper()},
    };
    for (const Case &c : cases) {
        writeFile(file, c.bytes);
        EXPECT_EQ(vaultError([&] { cipher.open(c.sha, file); }), VaultError::damaged(QStringLiteral("attachment"))) << c.what;
    }
    const auto missing = vaultError([&] { cipher.open(sha, dir.filePath(QStringLiteral("missing"))); });
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->kind(), VaultError::Kind::storage);
}

} // namespace
} // namespace tovra
