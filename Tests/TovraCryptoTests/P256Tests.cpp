/*
 * Checks P-256 key agreement and signatures against published vectors and against freshly
 * generated keys. Private keys enter as raw 32-byte scalars and public keys as 65-byte
 * uncompressed points; a shared secret is the bare x coordinate, and a signature is r and s joined
 * to 64 bytes. Known vectors fix the exact values, while round trips cover generated keys, whose
 * values cannot be known beforehand. The remaining tests hold the edges: scalars outside the
 * group, signatures of the wrong size or range, and the redacted form that keys print as.
 */
#include "TestSupport.h"

#include "TovraCrypto/P256.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace tovra;
using namespace tovra::test;

namespace {

// The 256-bit random ECP group exchange of RFC 5903, section 8.1.
const char *const initiator = "c88f01f510d9ac3f70a292daa2316de544e9aab8afe84049c62a9c57862d1433";
// 0x04, then x on this line and y on the next.
const char *const initiatorPublic = "04dad0b65394221cf9b051e1feca5787d098dfe637fc90b9ef945d0c3772581180"
                                    "5271a0461cdb8252d61f1c456fa3e59ab1f45b33accf5f58389e0577b8990bb3";
const char *const responder = "c6ef9c5d78ae012a011164acb397ce2088685d8f06bf9be0b283ab46476bee53";
const char *const responderPublic = "04d12dfb5289c8d4f81208b70270398c342296970a0bccb74c736fc7554494bf63"
                                    "56fbf3ca366cc23e8157854c13c58d6aac23f046ada30f8353e74f33039872ab";
// Only the x coordinate of the common point, with no hash or key derivation applied to it.
const char *const shared = "d6840f6b42f6edafd13116e0e12565202fef8e9ece7dce03812464d04b9442de";

} // namespace

// Each side combines its own scalar with the other's public key. Both reach the same point, since
// i·(r·G) = r·(i·G), and so the same secret.
TEST(P256, KnownExchangeGivesItsPublicKeysAndSecretBothWays)
{
    const auto i = P256KeyAgreementPrivateKey::fromRaw(hex(initiator));
    const auto r = P256KeyAgreementPrivateKey::fromRaw(hex(responder));
    EXPECT_EQ(i.publicKey().x963Representation(), hex(initiatorPublic));
    EXPECT_EQ(r.publicKey().x963Representation(), hex(responderPublic));
    EXPECT_EQ(i.sharedSecret(r.publicKey()), hex(shared));
    EXPECT_EQ(r.sharedSecret(i.publicKey()), hex(shared));
    // The scalar comes back byte for byte as it went in.
    EXPECT_EQ(i.rawRepresentation(), hex(initiator));
}

// With random keys there is no fixed answer, so the test relies on relations: two keys differ,
// both directions agree, and a scalar read out and read in again leads to the same public key.
TEST(P256, GeneratedKeysAgreeAndRoundTripTheirScalar)
{
    const auto a = P256KeyAgreementPrivateKey::generate();
    const auto b = P256KeyAgreementPrivateKey::generate();
    EXPECT_NE(a.publicKey(), b.publicKey());
    EXPECT_EQ(a.sharedSecret(b.publicKey()), b.sharedSecret(a.publicKey()));
    EXPECT_EQ(P256KeyAgreementPrivateKey::fromRaw(a.rawRepresentation()).publicKey(), a.publicKey());
}

// A valid scalar has exactly 32 bytes and lies between 1 and n - 1, where n is the order of the
// group. Wrong length and wrong range are reported with the same error.
TEST(P256, ScalarsOutsideTheGroupAreRefused)
{
    // The first two have the wrong length, the third is zero in full length. The last is the valid
    // initiator scalar with a zero byte added: 33 bytes must be refused, not cut to 32.
    const char *const bad[] = {
        "",
        "00",
        "0000000000000000000000000000000000000000000000000000000000000000",
        // the order n, and n + 1
        "ffffffff00000000ffffffffffffffffbce6faada7179e84f3b9cac2fc632551",
        "ffffffff00000000ffffffffffffffffbce6faada7179e84f3b9cac2fc632552",
        "c88f01f510d9ac3f70a292daa2316de544e9aab8afe84049c62a9c57862d143300",
    };
    for (const char *scalar : bad) {
        // Both key classes must refuse the same scalars, so each value goes through both.
        EXPECT_EQ(errorOf([&] { (void)P256KeyAgreementPrivateKey::fromRaw(hex(scalar)); }),
                  malformed("P-256 private key"))
            << scalar;
        EXPECT_EQ(errorOf([&] { (void)P256SigningPrivateKey::fromRaw(hex(scalar)); }), malformed("P-256 private key"))
            << scalar;
    }
    // n - 1 is the largest valid scalar.
    EXPECT_NO_THROW(
        (void)P256KeyAgreementPrivateKey::fromRaw(hex("fffc9843814c3ec2278c49a915af7fe65a4fe82eca3ee9876bc1045180b029f2")));
}

TEST(P256, SigningKeysKeepTheirScalarAndSignInTheRawForm)
{
    const auto key = P256SigningPrivateKey::fromRaw(hex(initiator));
    // The public key is the scalar times the generator whatever the key is used for, so the key
    // agreement vector serves for the signing key too.
    EXPECT_EQ(key.publicKey().x963Representation(), hex(initiatorPublic));
    EXPECT_EQ(key.rawRepresentation(), hex(initiator));
    const auto fresh = P256SigningPrivateKey::generate();
    EXPECT_EQ(P256SigningPrivateKey::fromRaw(fresh.rawRepresentation()).publicKey(), fresh.publicKey());
    // Randomised signatures: two over the same bytes differ, each is r || s of 32 bytes.
    const QByteArray a = key.signature("device list"), b = key.signature("device list");
    // Fixed width means that a small r or s keeps its leading zeros. The DER form of a signature
    // would vary in length instead.
    EXPECT_EQ(a.size(), 64);
    EXPECT_EQ(b.size(), 64);
    // Equal signatures would mean that the per-signature number was repeated or derived from the
    // message alone.
    EXPECT_NE(a, b);
    // An empty message can be signed as well, because what is signed is its digest, which has full
    // length.
    EXPECT_EQ(key.signature({}).size(), 64);
}

// gtest calls PrintTo to show a value when an expectation fails. Without these overloads a failed
// comparison could write the scalar into the test log as raw bytes.
TEST(P256, PrintsRedacted)
{
    std::ostringstream out;
    PrintTo(P256KeyAgreementPrivateKey::fromRaw(hex(initiator)), &out);
    EXPECT_EQ(out.str(), "P256KeyAgreementPrivateKey(redacted)");
    std::ostringstream signing;
    PrintTo(P256SigningPrivateKey::fromRaw(hex(initiator)), &signing);
    EXPECT_EQ(signing.str(), "P256SigningPrivateKey(redacted)");
}

// NIST CAVP vectors: KAS ECC CDH primitive (P-256, counts 0 and 1) and ECDSA SigVer
// ([P-256,SHA-256] records with their published results).
TEST(P256, CAVPKeyAgreementGivesTheRawXCoordinate)
{
    // qx and qy are the other side's public point, d is our scalar and z the expected secret, each
    // as 32 bytes of hex.
    const struct {
        const char *qx, *qy, *d, *z;
    } cases[] = {
        {"700c48f77f56584c5cc632ca65640db91b6bacce3a4df6b42ce7cc838833d287",
         "db71e509e3fd9b060ddb20ba5c51dcc5948d46fbf640dfe0441782cab85fa4ac",
         "7d7dc5f71eb29ddaf80d6214632eeae03d9058af1fb6d22ed80badb62bc1a534",
         "46fc62106420ff012e54a434fbdd2d25ccc5852060561e68040dd7778997bd7b"},
        {"809f04289c64348c01515eb03d5ce7ac1a8cb9498f5caa50197e58d43a86a7ae",
         "b29d84e811197f25eba8f5194092cb6ff440e26d4421011372461f579271cda3",
         "38f65d6dce47676044d58ce5139582d568f64bb16098d179dbab07741dd5caf5",
         "057d636096cb80b67a8c038c890e887d1adfa4195e9b3ce241c8a778c59cda67"},
    };
    for (const auto &c : cases) {
        const auto key = P256KeyAgreementPrivateKey::fromRaw(hex(c.d));
        // The vectors give the coordinates separately, so the 0x04 prefix is put in front to form
        // the encoding that fromX963 reads.
        const auto peer = P256PublicKey::fromX963(hex("04") + hex(c.qx) + hex(c.qy));
        EXPECT_EQ(key.sharedSecret(peer), hex(c.z)) << c.d;
    }
}

TEST(P256, CAVPSignatureVerification)
{
    // msg is the message itself and not its digest, so isValid has to do the hashing. `valid` is
    // the published result, and the two false records must be turned down without an exception.
    const struct {
        const char *msg, *qx, *qy, *r, *s;
        bool valid;
    } cases[] = {
        {"e1130af6a38ccb412a9c8d13e15dbfc9e69a16385af3c3f1e5da954fd5e7c45fd75e2b8c36699228e92840c0562fbf3772f07e17f1add5"
         "6588dd45f7450e1217ad239922dd9c32695dc71ff2424ca0dec1321aa47064a044b7fe3c2b97d03ce470a592304c5ef21eed9f93da56bb"
         "232d1eeb0035f9bf0dfafdcc4606272b20a3",
         "e424dc61d4bb3cb7ef4344a7f8957a0c5134e16f7a67c074f82e6e12f49abf3c",
         "970eed7aa2bc48651545949de1dddaf0127e5965ac85d1243d6f60e7dfaee927",
         "bf96b99aa49c705c910be33142017c642ff540c76349b9dab72f981fd9347f4f",
         "17c55095819089c2e03b9cd415abdf12444e323075d98f31920b9e0f57ec871c", true},
        {"60cd64b2cd2be6c33859b94875120361a24085f3765cb8b2bf11e026fa9d8855dbe435acf7882e84f3c7857f96e2baab4d9afe4588e4a8"
         "2e17a78827bfdb5ddbd1c211fbc2e6d884cddd7cb9d90d5bf4a7311b83f352508033812c776a0e00c003c7e0d628e50736c7512df0acfa"
         "9f2320bd102229f46495ae6d0857cc452a84",
         "2d98ea01f754d34bbc3003df5050200abf445ec728556d7ed7d5c54c55552b6d",
         "9b52672742d637a32add056dfd6d8792f2a33c2e69dafabea09b960bc61e230a",
         "06108e525f845d0155bf60193222b3219c98e3d49424c2fb2a0987f825c17959",
         "62b5cdd591e5b507e560167ba8f6f7cda74673eb315680cb89ccbc4eec477dce", true},
        // Message changed.
        {"1669bfb657fdc62c3ddd63269787fc1c969f1850fb04c933dda063ef74a56ce13e3a649700820f0061efabf849a85d474326c8a541d998"
         "30eea8131eaea584f22d88c353965dabcdc4bf6b55949fd529507dfb803ab6b480cd73ca0ba00ca19c438849e2cea262a1c57d8f81cd25"
         "7fb58e19dec7904da97d8386e87b84948169",
         "69b7667056e1e11d6caf6e45643f8b21e7a4bebda463c7fdbc13bc98efbd0214",
         "d3f9b12eb46c7c6fda0da3fc85bc1fd831557f9abc902a3be3cb3e8be7d1aa2f",
         "288f7a1cd391842cce21f00e6f15471c04dc182fe4b14d92dc18910879799790",
         "247b3c4e89a3bcadfea73c7bfd361def43715fa382b8c3edf4ae15d6e55e9979", false},
        // S changed.
        {"3fe60dd9ad6caccf5a6f583b3ae65953563446c4510b70da115ffaa0ba04c076115c7043ab8733403cd69c7d14c212c655c07b43a7c71b"
         "9a4cffe22c2684788ec6870dc2013f269172c822256f9e7cc674791bf2d8486c0f5684283e1649576efc982ede17c7b74b214754d70402"
         "fb4bb45ad086cf2cf76b3d63f7fce39ac970",
         "bf02cbcf6d8cc26e91766d8af0b164fc5968535e84c158eb3bc4e2d79c3cc682",
         "069ba6cb06b49d60812066afa16ecf7b51352f2c03bd93ec220822b1f3dfba03",
         "f5acb06c59c2b4927fb852faa07faf4b1852bbb5d06840935e849c4d293d1bad",
         "049dab79c89cc02f1484c437f523e080a75f134917fda752f2d5ca397addfe5d", false},
    };
    for (const auto &c : cases) {
        const auto key = P256PublicKey::fromX963(hex("04") + hex(c.qx) + hex(c.qy));
        // r and s are joined in this order without separators, 32 bytes each, as signature()
        // returns them.
        EXPECT_EQ(P256Signature::isValid(key, hex(c.r) + hex(c.s), hex(c.msg)), c.valid) << c.r;
    }
}

// Verification answers false for every malformed signature here; an exception would fail the test
// as well.
TEST(P256, OwnSignaturesVerifyAndMalformedOnesDoNot)
{
    const auto key = P256SigningPrivateKey::generate();
    const QByteArray data = "list text";
    const QByteArray signature = key.signature(data);
    EXPECT_TRUE(P256Signature::isValid(key.publicKey(), signature, data));
    // The signature is sound but belongs to other data, one byte shorter.
    EXPECT_FALSE(P256Signature::isValid(key.publicKey(), signature, data + "!"));
    // 63 and then 65 bytes. The longer one starts with the valid signature, so this also shows
    // that a trailing byte is not ignored.
    EXPECT_FALSE(P256Signature::isValid(key.publicKey(), signature.left(63), data));
    EXPECT_FALSE(P256Signature::isValid(key.publicKey(), signature + '\0', data));
    // r and s must lie between 1 and n - 1. Zeros fall below that range, and the 0xff bytes of the
    // next case lie above the order.
    EXPECT_FALSE(P256Signature::isValid(key.publicKey(), QByteArray(64, '\0'), data));
    EXPECT_FALSE(P256Signature::isValid(key.publicKey(), QByteArray(64, '\xff'), data));
}
