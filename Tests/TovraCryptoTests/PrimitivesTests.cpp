/*
 * Checks the cryptographic building blocks against published or independently computed answers:
 * AES-GCM, HKDF, HMAC, the digests and Argon2id. Besides the right answers, the tests hold the
 * order of the refusals, because a call with several bad arguments must report a particular one.
 * Sealed data is ciphertext followed by a 16-byte tag, with the 12-byte nonce kept apart from it.
 * The last tests cover parameter limits and their JSON form, comparison of codes, wiping of
 * buffers and fresh randomness.
 */
#include "TestSupport.h"

#include "TovraCrypto/Zeroize.h"

#include <QtCore/QJsonDocument>

#include <gtest/gtest.h>

using namespace tovra;
using namespace tovra::test;

namespace {

// AES-256 cases 13-16 of the published GCM test vectors (McGrew and Viega).
struct GcmCase {
    // All values but the name are hex. Ciphertext and tag stand apart as in the source of the
    // vectors and are joined in the test.
    const char *name, *key, *iv, *plaintext, *aad, *ciphertext, *tag;
};

const GcmCase gcmCases[] = {
    {"13 empty", "0000000000000000000000000000000000000000000000000000000000000000", "000000000000000000000000", "", "",
     "", "530f8afbc74536b9a963b4f1c4cb738b"},
    {"14 one block", "0000000000000000000000000000000000000000000000000000000000000000", "000000000000000000000000",
     "00000000000000000000000000000000", "", "cea7403d4d606b6e074ec5d3baf39d18", "d0d1c8a799996bf0265b98b5d48ab919"},
    {"15 four blocks", "feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308", "cafebabefacedbaddecaf888",
     "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de657"
     "ba637b391aafd255",
     "",
     "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa8cb08e48590dbb3da7b08b1056828838c5f61e6393ba7a0a"
     "bcc9f662898015ad",
     "b094dac5d93471bdec1a502270e3cc6c"},
    {"16 partial block with aad", "feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308",
     "cafebabefacedbaddecaf888",
     "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de657"
     "ba637b39",
     "feedfacedeadbeeffeedfacedeadbeefabaddad2",
     "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa8cb08e48590dbb3da7b08b1056828838c5f61e6393ba7a0a"
     "bcc9f662",
     "76fc6ece0f4e1768cddf8853bb2d551b"},
};

// Seals with a nonce chosen by the caller, which the vectors need because seal() returns one of
// its own. The nonce is passed as a bare pointer without a length, so it must hold 12 bytes.
QByteArray sealWith(const QByteArray &plaintext, const SymmetricKey &k, const QByteArray &nonce, const QByteArray &aad)
{
    // GCM ciphertext is as long as the plaintext; the 16 extra bytes take the tag.
    QByteArray out(plaintext.size() + 16, Qt::Uninitialized);
    CryptoProvider::sealInto(reinterpret_cast<const std::uint8_t *>(plaintext.constData()), plaintext.size(), k,
                             reinterpret_cast<const std::uint8_t *>(nonce.constData()),
                             reinterpret_cast<const std::uint8_t *>(aad.constData()), aad.size(),
                             reinterpret_cast<std::uint8_t *>(out.data()));
    return out;
}

} // namespace

TEST(AesGcm, KnownAnswers)
{
    for (const GcmCase &c : gcmCases) {
        SCOPED_TRACE(c.name);
        const SymmetricKey k(hex(c.key));
        // This is the layout that open() expects, tag last.
        const QByteArray sealed = hex(c.ciphertext) + hex(c.tag);
        EXPECT_EQ(sealWith(hex(c.plaintext), k, hex(c.iv), hex(c.aad)).toHex(), sealed.toHex());
        EXPECT_EQ(CryptoProvider::open(sealed, k, hex(c.iv), hex(c.aad)).toHex(), hex(c.plaintext).toHex());

        QByteArray badTag = sealed;
        // The last byte belongs to the tag even when the ciphertext is empty, as in case 13, so
        // this one change works for all four cases.
        badTag[badTag.size() - 1] = char(badTag.back() ^ 0x01);
        EXPECT_EQ(errorOf([&] { CryptoProvider::open(badTag, k, hex(c.iv), hex(c.aad)); }), authFailed());
    }
}

TEST(AesGcm, SealOpenAndRefusals)
{
    const SymmetricKey k = CryptoProvider::randomKey();
    // With nothing to encrypt the result is the tag alone, which still authenticates the
    // additional data.
    const auto empty = CryptoProvider::seal({}, k, "ad");
    EXPECT_EQ(empty.nonce.size(), 12);
    EXPECT_EQ(empty.sealed.size(), 16);
    EXPECT_TRUE(CryptoProvider::open(empty.sealed, k, empty.nonce, "ad").isEmpty());

    // The same text under the same key must come out differently, because each call takes a new
    // nonce. Repeating a nonce under one key would break GCM's secrecy and its authentication.
    const auto a = CryptoProvider::seal("same text", k, {});
    const auto b = CryptoProvider::seal("same text", k, {});
    EXPECT_NE(a.nonce, b.nonce);
    EXPECT_NE(a.sealed, b.sealed);

    const auto box = CryptoProvider::seal("some plaintext", k, "additional");
    // Takes the array by value and returns the changed copy, so box stays intact for the next
    // check.
    auto flip = [](QByteArray d, qsizetype i) {
        d[i] = char(d[i] ^ 0x10);
        return d;
    };
    // One change at a time in the ciphertext, the tag, the nonce and the additional data. All four
    // give the same error, so it does not tell which part was wrong.
    EXPECT_EQ(errorOf([&] { CryptoProvider::open(flip(box.sealed, 0), k, box.nonce, "additional"); }), authFailed());
    EXPECT_EQ(errorOf([&] { CryptoProvider::open(flip(box.sealed, box.sealed.size() - 1), k, box.nonce, "additional"); }),
              authFailed());
    EXPECT_EQ(errorOf([&] { CryptoProvider::open(box.sealed, k, flip(box.nonce, 3), "additional"); }), authFailed());
    EXPECT_EQ(errorOf([&] { CryptoProvider::open(box.sealed, k, box.nonce, "additionaL"); }), authFailed());

    // 15 bytes cannot even hold a tag. The additional data is wrong in these three calls too, yet
    // the error is about length, so sizes are checked before anything is authenticated.
    EXPECT_EQ(errorOf([&] { CryptoProvider::open(box.sealed.left(15), k, box.nonce, {}); }), malformed("short ciphertext"));
    EXPECT_EQ(errorOf([&] { CryptoProvider::open(box.sealed, k, box.nonce.left(11), {}); }), malformed("short ciphertext"));
    // A nonce that is too long gets the same error as one that is too short; exactly 12 bytes are
    // accepted.
    EXPECT_EQ(errorOf([&] { CryptoProvider::open(box.sealed, k, box.nonce + 'x', {}); }), malformed("short ciphertext"));
    // The key size is checked before any length.
    const SymmetricKey short128(QByteArray(16, 'k'));
    // The 3-byte input and the empty nonce are both too short, but the key error is the one
    // reported.
    EXPECT_EQ(errorOf([&] { CryptoProvider::open(QByteArray(3, 0), short128, {}, {}); }),
              outOfBounds("AES key must be 256 bits"));
    EXPECT_EQ(errorOf([&] { CryptoProvider::seal("x", short128, {}); }), outOfBounds("AES key must be 256 bits"));
}

// hkdf returns 32 bytes, a single SHA-256 block. HKDF does not mix the output length into its
// blocks, so the start of the longer published outputs is the right answer here.
TEST(Hkdf, Rfc5869Sha256FirstBlock)
{
    struct Case {
        const char *name;
        QByteArray ikm, salt, info;
        const char *okm; // the first 32 bytes of the RFC's output
    };
    QByteArray long1, long2, long3;
    // Gives three runs of 80 bytes: 00 to 4f, 60 to af and b0 to ff. At 80 bytes the salt is
    // longer than SHA-256's 64-byte block, so HMAC has to hash it first.
    for (int i = 0; i < 80; ++i) {
        long1.append(char(i));
        long2.append(char(0x60 + i));
        long3.append(char(0xb0 + i));
    }
    const Case cases[] = {
        {"basic", QByteArray(22, 0x0b), hex("000102030405060708090a0b0c"), hex("f0f1f2f3f4f5f6f7f8f9"),
         "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf"},
        {"long inputs", long1, long2, long3, "b11e398dc80327a1c8e7f78c596a49344f012eda2d4efad8a050cc4c19afa97c"},
        {"empty salt and info", QByteArray(22, 0x0b), {}, {},
         "8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CryptoProvider::hkdf(SymmetricKey(c.ikm), c.salt, c.info).rawBytes().toHex(), QByteArray(c.okm));
    }
    const SymmetricKey k = key('r');
    // Keys for different purposes are told apart by info alone, with the same key and salt.
    EXPECT_NE(CryptoProvider::hkdf(k, {}, "info1"), CryptoProvider::hkdf(k, {}, "info2"));
}

TEST(Hmac, Rfc4231Sha256AndSha512)
{
    struct Case {
        const char *name;
        QByteArray key, data;
        const char *sha256, *sha512;
    };
    QByteArray counting;
    // The bytes 01 to 19 in hex, 25 of them.
    for (int i = 1; i <= 25; ++i)
        counting.append(char(i));
    // The names are the numbers of the published cases. Key lengths run from 4 to 131 bytes; the
    // longest exceeds the block of both hashes, 64 and 128 bytes, and so is hashed before use.
    const Case cases[] = {
        {"1", QByteArray(20, 0x0b), "Hi There", "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7",
         "87aa7cdea5ef619d4ff0b4241a1d6cb02379f4e2ce4ec2787ad0b30545e17cdedaa833b7d6b8a702038b274eaea3f4e4be9d914eeb61f"
         "1702e696c203a126854"},
        {"2", "Jefe", "what do ya want for nothing?",
         "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843",
         "164b7a7bfcf819e2e395fbe73b56e0a387bd64222e831fd610270cd7ea2505549758bf75c05a994a6d034f65f8f0e6fdcaeab1a34d4a6"
         "b4b636e070a38bce737"},
        {"4", counting, QByteArray(50, char(0xcd)), "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b",
         "b0ba465637458c6990e5a8c5f61d4af7e576d97ff94b872de76f8050361ee3dba91ca5c11aa25eb4d679275cc5788063a5f19741120c4"
         "f2de2adebeb10a298dd"},
        {"6", QByteArray(131, char(0xaa)), "Test Using Larger Than Block-Size Key - Hash Key First",
         "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54",
         "80b24263c7c1a3ebb71493c1dd7be8b49b46d1f41b4aeec1121b013783f8f3526b56d037e05f2598bd0fd2215d6a1e5295e64f73f63f0"
         "aec8b915a985d786598"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CryptoProvider::hmac(c.data, SymmetricKey(c.key)).toHex(), QByteArray(c.sha256));
        // The same key and data go through both functions; only the hash beneath them differs.
        EXPECT_EQ(CryptoProvider::hmacSHA512(c.data, SymmetricKey(c.key)).toHex(), QByteArray(c.sha512));
    }
    EXPECT_EQ(CryptoProvider::hmac({}, key('x')).size(), 32);
}

// The empty input for SHA-256 makes sure that no data is still hashed and not turned away.
TEST(Digests, KnownAnswers)
{
    EXPECT_EQ(CryptoProvider::sha1("abc").toHex(), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(CryptoProvider::sha256({}).toHex(), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(CryptoProvider::sha512("abc").toHex(),
              "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd454d4423643"
              "ce80e2a9ac94fa54ca49f");
}

// The salt text is exactly 16 characters long, the only length accepted.
TEST(Argon2id, KnownAnswerAndEmptySecret)
{
    // Computed with the Argon2 reference implementation (which reproduces its published
    // "password"/"somesalt" vectors); libsodium cannot take the RFC's secret, data and lanes.
    EXPECT_EQ(CryptoProvider::argon2id("password", "somesaltsomesalt", Argon2Parameters::initial()).rawBytes().toHex(),
              "7664ad4ba1a3c999fcdd0991ffc2270f78302d2383233db5e7befc85d1bb1819");
    const QByteArray salt(16, 's');
    // An empty secret is allowed and still gives a key of full length.
    EXPECT_EQ(CryptoProvider::argon2id({}, salt, Argon2Parameters::initial()).byteCount(), 32u);
}

// The salt length is held from both sides, 15 and 17 bytes.
TEST(Argon2id, RefusesBeforeHashing)
{
    const Argon2Parameters ok = Argon2Parameters::initial();
    EXPECT_EQ(errorOf([&] { CryptoProvider::argon2id("p", QByteArray(15, 's'), ok); }),
              outOfBounds("Argon2id salt must be 16 bytes"));
    EXPECT_EQ(errorOf([&] { CryptoProvider::argon2id("p", QByteArray(17, 's'), ok); }),
              outOfBounds("Argon2id salt must be 16 bytes"));
    // Parameters first; an oversized cost from an unverified file never reaches the hash.
    EXPECT_EQ(errorOf([&] { CryptoProvider::argon2id("p", QByteArray(3, 's'), {0xFFFFFFFFu, 3, 1, 0x13}); }),
              outOfBounds("Argon2id memory 4294967295 KiB"));
}

// The values stand in the order memory in KiB, iterations, parallelism, version.
TEST(Argon2Parameters, Validate)
{
    struct Case {
        Argon2Parameters p;
        std::optional<VaultCryptoError> error;
    };
    // The first two entries are the lower and upper ends of the valid range, 65536 KiB with 3
    // iterations and 1048576 KiB with 16; the next four step just past one end each. In the last
    // entry everything is wrong and only the version is reported, so that check comes first; 0x10
    // is printed as 16.
    const Case cases[] = {
        {{65536, 3, 1, 0x13}, std::nullopt},
        {{1048576, 16, 1, 0x13}, std::nullopt},
        {{65535, 3, 1, 0x13}, outOfBounds("Argon2id memory 65535 KiB")},
        {{1048577, 3, 1, 0x13}, outOfBounds("Argon2id memory 1048577 KiB")},
        {{65536, 2, 1, 0x13}, outOfBounds("Argon2id iterations 2")},
        {{65536, 17, 1, 0x13}, outOfBounds("Argon2id iterations 17")},
        {{65536, 3, 2, 0x13}, outOfBounds("Argon2id parallelism must be 1")},
        {{1, 1, 9, 0x10}, unsupported("Argon2 version 16")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.p));
        // For the valid entries the expected error is empty, which means that validate() must
        // return without throwing.
        EXPECT_EQ(errorOf([&] { c.p.validate(); }), c.error);
    }
}

TEST(Argon2Parameters, JsonRoundTrip)
{
    const Argon2Parameters strong = Argon2Parameters::strong();
    EXPECT_EQ(Argon2Parameters::fromJson(strong.toJson()), strong);
    // QJsonObject keeps its keys sorted, so the compact text has one fixed form. It also pins the
    // key names, which a round trip alone would not notice changing on both sides.
    EXPECT_EQ(QJsonDocument(strong.toJson()).toJson(QJsonDocument::Compact),
              R"({"iterations":4,"memoryKiB":262144,"parallelism":1,"version":19})");
    QJsonObject missing = strong.toJson();
    missing.remove(QStringLiteral("version"));
    // A missing field gives an empty result instead of a default value or an exception.
    EXPECT_FALSE(Argon2Parameters::fromJson(missing));
    QJsonObject text = strong.toJson();
    // A number written as text is refused too; nothing is converted.
    text.insert(QStringLiteral("version"), QStringLiteral("19"));
    EXPECT_FALSE(Argon2Parameters::fromJson(text));
}

TEST(MacsEqual, LengthsAndContent)
{
    EXPECT_TRUE(CryptoProvider::macsEqual({}, {}));
    // Different lengths are unequal even though the shorter one matches as far as it goes.
    EXPECT_FALSE(CryptoProvider::macsEqual(QByteArray(31, 'a'), QByteArray(32, 'a')));
    // b shares a's buffer until the write below, which gives it a copy of its own and leaves a
    // unchanged.
    QByteArray a(32, 'a'), b = a;
    // Only the last byte differs, so a comparison that stops early would miss it.
    b[31] = 'b';
    EXPECT_FALSE(CryptoProvider::macsEqual(a, b));
    EXPECT_TRUE(CryptoProvider::macsEqual(a, QByteArray(32, 'a')));
}

TEST(Zeroize, WipesOnlyItsOwnCopy)
{
    QByteArray secret(32, 'k');
    // QByteArray copies share one buffer until one is written to. Wiping that buffer in place
    // would therefore turn this copy into zeros as well, which the check below would show.
    const QByteArray shared = secret;
    zeroize(secret);
    EXPECT_TRUE(secret.isEmpty());
    EXPECT_EQ(shared, QByteArray(32, 'k'));

    std::vector<std::uint8_t> v(8, 7);
    // The vector is emptied as well as wiped, like the byte array above.
    zeroize(v);
    EXPECT_TRUE(v.empty());
}

TEST(RandomBytes, FreshEachCall)
{
    const QByteArray a = CryptoProvider::randomBytes(32);
    EXPECT_EQ(a.size(), 32);
    // Two equal draws of 32 random bytes have a chance of 1 in 2^256, so equality here means the
    // source is not random.
    EXPECT_NE(a, CryptoProvider::randomBytes(32));
    // Goes through gtest's own printing, the way a key would reach the log of a failed test.
    EXPECT_EQ(testing::PrintToString(CryptoProvider::randomKey()), "SymmetricKey(redacted)");
}
