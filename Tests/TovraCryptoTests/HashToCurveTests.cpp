/*
 * Checks hashing to the P-256 curve against published vectors, and the point and field arithmetic
 * beneath it. A message passes through stages: expandMessageXMD stretches message and tag into
 * uniform bytes, points turns 96 of them into two field elements and two curve points, and
 * hashToCurve and hash give the sum of those points. The stages are compared separately, so a
 * mismatch shows where the path first goes wrong. Sums and differences are held against OpenSSL's
 * multiples of the generator, and the last test walks the path by hand under memcheck.
 */
#include "TestSupport.h"

#include "TovraCrypto/HashToCurve.h"

#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/obj_mac.h>

#include <valgrind/memcheck.h>

#include <gtest/gtest.h>

using namespace tovra;
using namespace tovra::test;

namespace {

// The P256_XMD:SHA-256_SSWU_RO_ vectors of RFC 9380.
struct SuiteCase {
    QByteArray message;
    // Each value is 32 bytes in lower-case hex. The comparison is on the text from toHex(), which
    // writes lower case, so an upper-case digit here would fail a correct result. px and py are
    // the final point without the 0x04 prefix that its encoded form carries.
    const char *px, *py, *u0, *u1, *q0x, *q0y, *q1x, *q1y;
};

// The tag enters the hashes of the expansion, so with another tag none of the expected values
// below would match.
const QByteArray suiteTag = "QUUX-V01-CS02-with-P256_XMD:SHA-256_SSWU_RO_";

// The messages run from empty through 3 and 16 bytes to 133 and 517 bytes. The last two are longer
// than the 64-byte block of SHA-256, so the message itself spreads over several blocks.
std::vector<SuiteCase> suiteCases()
{
    return {
        {"", "2c15230b26dbc6fc9a37051158c95b79656e17a1a920b11394ca91c44247d3e4",
         "8a7a74985cc5c776cdfe4b1f19884970453912e9d31528c060be9ab5c43e8415",
         "ad5342c66a6dd0ff080df1da0ea1c04b96e0330dd89406465eeba11582515009",
         "8c0f1d43204bd6f6ea70ae8013070a1518b43873bcd850aafa0a9e220e2eea5a",
         "ab640a12220d3ff283510ff3f4b1953d09fad35795140b1c5d64f313967934d5",
         "dccb558863804a881d4fff3455716c836cef230e5209594ddd33d85c565b19b1",
         "51cce63c50d972a6e51c61334f0f4875c9ac1cd2d3238412f84e31da7d980ef5",
         "b45d1a36d00ad90e5ec7840a60a4de411917fbe7c82c3949a6e699e5a1b66aac"},
        {"abc", "0bb8b87485551aa43ed54f009230450b492fead5f1cc91658775dac4a3388a0f",
         "5c41b3d0731a27a7b14bc0bf0ccded2d8751f83493404c84a88e71ffd424212e",
         "afe47f2ea2b10465cc26ac403194dfb68b7f5ee865cda61e9f3e07a537220af1",
         "379a27833b0bfe6f7bdca08e1e83c760bf9a338ab335542704edcd69ce9e46e0",
         "5219ad0ddef3cc49b714145e91b2f7de6ce0a7a7dc7406c7726c7e373c58cb48",
         "7950144e52d30acbec7b624c203b1996c99617d0b61c2442354301b191d93ecf",
         "019b7cb4efcfeaf39f738fe638e31d375ad6837f58a852d032ff60c69ee3875f",
         "589a62d2b22357fed5449bc38065b760095ebe6aeac84b01156ee4252715446e"},
        {"abcdef0123456789", "65038ac8f2b1def042a5df0b33b1f4eca6bff7cb0f9c6c1526811864e544ed80",
         "cad44d40a656e7aff4002a8de287abc8ae0482b5ae825822bb870d6df9b56ca3",
         "0fad9d125a9477d55cf9357105b0eb3a5c4259809bf87180aa01d651f53d312c",
         "b68597377392cd3419d8fcc7d7660948c8403b19ea78bbca4b133c9d2196c0fb",
         "a17bdf2965eb88074bc01157e644ed409dac97cfcf0c61c998ed0fa45e79e4a2",
         "4f1bc80c70d411a3cc1d67aeae6e726f0f311639fee560c7f5a664554e3c9c2e",
         "7da48bb67225c1a17d452c983798113f47e438e4202219dd0715f8419b274d66",
         "b765696b2913e36db3016c47edb99e24b1da30e761a8a3215dc0ec4d8f96e6f9"},
        {QByteArray("q128_") + QByteArray(128, 'q'), "4be61ee205094282ba8a2042bcb48d88dfbb609301c49aa8b078533dc65a0b5d",
         "98f8df449a072c4721d241a3b1236d3caccba603f916ca680f4539d2bfb3c29e",
         "3bbc30446f39a7befad080f4d5f32ed116b9534626993d2cc5033f6f8d805919",
         "76bb02db019ca9d3c1e02f0c17f8baf617bbdae5c393a81d9ce11e3be1bf1d33",
         "c76aaa823aeadeb3f356909cb08f97eee46ecb157c1f56699b5efebddf0e6398",
         "776a6f45f528a0e8d289a4be12c4fab80762386ec644abf2bffb9b627e4352b1",
         "418ac3d85a5ccc4ea8dec14f750a3a9ec8b85176c95a7022f391826794eb5a75",
         "fd6604f69e9d9d2b74b072d14ea13050db72c932815523305cb9e807cc900aff"},
        {QByteArray("a512_") + QByteArray(512, 'a'), "457ae2981f70ca85d8e24c308b14db22f3e3862c5ea0f652ca38b5e49cd64bc5",
         "ecb9f0eadc9aeed232dabc53235368c1394c78de05dd96893eefa62b0f4757dc",
         "4ebc95a6e839b1ae3c63b847798e85cb3c12d3817ec6ebc10af6ee51adb29fec",
         "4e21af88e22ea80156aff790750121035b3eefaa96b425a8716e0d20b4e269ee",
         "d88b989ee9d1295df413d4456c5c850b8b2fb0f5402cc5c4c7e815412e926db8",
         "bb4a1edeff506cf16def96afff41b16fc74f6dbd55c2210e5b8f011ba32f4f40",
         "a281e34e628f3a4d2a53fa87ff973537d68ad4fbc28d3be5e8d9f6a2571c5a4b",
         "f6ed88a7aab56a488100e6f1174fa9810b47db13e86be999644922961206e184"},
    };
}

// Runs the call and gives back the kind of Failure it threw. An exception of another type is not
// caught here and fails the test through gtest.
P256HashToCurve::Failure::Kind hashFailure(const std::function<void()> &call)
{
    try {
        call();
    } catch (const P256HashToCurve::Failure &f) {
        return f.kind();
    }
    // ADD_FAILURE marks the test as failed whatever is returned next, so the identity value below
    // only satisfies the return type and cannot pass for a real result.
    ADD_FAILURE() << "no failure";
    return P256HashToCurve::Failure::Kind::identity;
}

// Tells whether the encoding is refused as an operand. The check goes through sum because that has
// to decode its arguments; the second operand is a hashed point, so a throw is down to `encoded`.
bool notAPoint(const QByteArray &encoded)
{
    try {
        // The result is dropped: a sum without a value would still mean that the encoding was read
        // as a point.
        P256Point::sum(encoded, P256Point::hashToCurve("x", "tag"));
    } catch (const P256Point::Failure &) {
        return true;
    }
    return false;
}

// k·G through OpenSSL, as a second opinion on the point arithmetic.
QByteArray multiple(int k)
{
    EC_GROUP *g = EC_GROUP_new_by_curve_name(NID_X9_62_prime256v1);
    EC_POINT *p = EC_POINT_new(g);
    BIGNUM *n = BN_new();
    // k must be at least 1, since zero times the generator is the point at infinity, which has no
    // 65-byte form.
    BN_set_word(n, static_cast<unsigned long>(k));
    // The scalar in third place multiplies the group's generator; the two null arguments leave out
    // the optional second term, so p becomes n·G alone.
    EC_POINT_mul(g, p, n, nullptr, nullptr, nullptr);
    unsigned char out[65];
    // Uncompressed form is 0x04, then x and y of 32 bytes each: 1 + 32 + 32 = 65.
    EC_POINT_point2oct(g, p, POINT_CONVERSION_UNCOMPRESSED, out, sizeof out, nullptr);
    BN_free(n);
    EC_POINT_free(p);
    EC_GROUP_free(g);
    return QByteArray(reinterpret_cast<const char *>(out), 65);
}

} // namespace

TEST(HashToCurve, Rfc9380SuiteVectors)
{
    for (const SuiteCase &c : suiteCases()) {
        SCOPED_TRACE(c.message.left(20).constData());
        // 96 bytes are two blocks of 48, one for each field element. The 16 bytes beyond the
        // field's 32 keep the reduction modulo the prime from favouring some values noticeably.
        const auto p = P256HashToCurve::points(P256HashToCurve::expandMessageXMD(c.message, suiteTag, 96));
        EXPECT_EQ(p.u0.encoded().toHex(), QByteArray(c.u0));
        EXPECT_EQ(p.u1.encoded().toHex(), QByteArray(c.u1));
        EXPECT_EQ(p.q0.x.encoded().toHex(), QByteArray(c.q0x));
        EXPECT_EQ(p.q0.y.encoded().toHex(), QByteArray(c.q0y));
        EXPECT_EQ(p.q1.x.encoded().toHex(), QByteArray(c.q1x));
        EXPECT_EQ(p.q1.y.encoded().toHex(), QByteArray(c.q1y));
        // 0x04 marks an uncompressed point, so the expected hex has 2 + 64 + 64 = 130 digits.
        const QByteArray expected = "04" + QByteArray(c.px) + QByteArray(c.py);
        // Both public ways to the final point are checked: this one returns the encoded bytes, the
        // next an object that has to be encoded first.
        EXPECT_EQ(P256Point::hashToCurve(c.message, suiteTag).toHex(), expected);
        EXPECT_EQ(P256HashToCurve::hash(c.message, suiteTag).x963Representation().toHex(), expected);
    }
}

// The expansion is tested alone with its own tag, so an error in it can be told from one in the
// curve mapping.
TEST(HashToCurve, ExpandMessageXmdVectors)
{
    const QByteArray tag = "QUUX-V01-CS02-with-expander-SHA256-128";
    struct Case {
        QByteArray message;
        const char *out32, *out128;
    };
    const Case cases[] = {
        {"", "68a985b87eb6b46952128911f2a4412bbc302a9d759667f87f7a21d803f07235",
         "af84c27ccfd45d41914fdff5df25293e221afc53d8ad2ac06d5e3e29485dadbee0d121587713a3e0dd4d5e69e93eb7cd4f5df4cd103e1"
         "88cf60cb02edc3edf18eda8576c412b18ffb658e3dd6ec849469b979d444cf7b26911a08e63cf31f9dcc541708d3491184472c2c29bb7"
         "49d4286b004ceb5ee6b9a7fa5b646c993f0ced"},
        {"abc", "d8ccab23b5985ccea865c6c97b6e5b8350e794e603b4b97902f53a8a0d605615",
         "abba86a6129e366fc877aab32fc4ffc70120d8996c88aee2fe4b32d6c7b6437a647e6c3163d40b76a73cf6a5674ef1d890f95b664ee0a"
         "fa5359a5c4e07985635bbecbac65d747d3d2da7ec2b8221b17b0ca9dc8a1ac1c07ea6a1e60583e2cb00058e77b7b72a298425cd1b941a"
         "d4ec65e8afc50303a22c0f99b0509b4c895f40"},
        {"abcdef0123456789", "eff31487c770a893cfb36f912fbfcbff40d5661771ca4b2cb4eafe524333f5c1",
         "ef904a29bffc4cf9ee82832451c946ac3c8f8058ae97d8d629831a74c6572bd9ebd0df635cd1f208e2038e760c4994984ce73f0d55ea9"
         "f22af83ba4734569d4bc95e18350f740c07eef653cbb9f87910d833751825f0ebefa1abe5420bb52be14cf489b37fe1a72f7de2d10be4"
         "53b2c9d9eb20c7e3f6edc5a60629178d9478df"},
        {QByteArray("q128_") + QByteArray(128, 'q'), "b23a1d2b4d97b2ef7785562a7e8bac7eed54ed6e97e29aa51bfe3f12ddad1ff9",
         "80be107d0884f0d881bb460322f0443d38bd222db8bd0b0a5312a6fedb49c1bbd88fd75d8b9a09486c60123dfa1d73c1cc3169761b174"
         "76d3c6b7cbbd727acd0e2c942f4dd96ae3da5de368d26b32286e32de7e5a8cb2949f866a0b80c58116b29fa7fabb3ea7d520ee603e0c2"
         "5bcaf0b9a5e92ec6a1fe4e0391d1cdbce8c68a"},
        {QByteArray("a512_") + QByteArray(512, 'a'), "4623227bcc01293b8c130bf771da8c298dede7383243dc0993d2d94823958c4c",
         "546aff5444b5b79aa6148bd81728704c32decb73a3ba76e9e75885cad9def1d06d6792f8a7d12794e90efed817d96920d728896a45108"
         "64370c207f99bd4a608ea121700ef01ed879745ee3e4ceef777eda6d9e5e38b90c86ea6fb0b36504ba4a45d22e86f6db5dd43d98a294b"
         "ebb9125d5b794e9d2a81181066eb954966a487"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message.left(20).constData());
        // The 32-byte output is not a prefix of the 128-byte one, because the requested length is
        // hashed into the first block. That is why each length needs its own expected value.
        EXPECT_EQ(P256HashToCurve::expandMessageXMD(c.message, tag, 32).toHex(), QByteArray(c.out32));
        EXPECT_EQ(P256HashToCurve::expandMessageXMD(c.message, tag, 128).toHex(), QByteArray(c.out128));
    }
    // 33 bytes: b_1 and the first byte of b_2, built here step by step.
    const QByteArray dstPrime = tag + char(tag.size());
    // b_0 hashes a zero block of 64 bytes, the message, the output length in two bytes (33 is
    // 0x0021), a zero byte and the closed tag. The hex text 002100 holds both the length and that
    // zero byte.
    const QByteArray b0 = CryptoProvider::sha256(QByteArray(64, 0) + "m" + hex("002100") + dstPrime);
    // The first output block takes b_0 as it is, with the counter 1.
    const QByteArray b1 = CryptoProvider::sha256(b0 + char(1) + dstPrime);
    // Later blocks hash b_0 XORed with the block before, followed by their counter. 33 bytes need
    // two blocks, so this is the shortest length that reaches the chaining step.
    QByteArray mixed = b0;
    for (int i = 0; i < 32; ++i)
        mixed[i] = char(b0[i] ^ b1[i]);
    const QByteArray b2 = CryptoProvider::sha256(mixed + char(2) + dstPrime);
    EXPECT_EQ(P256HashToCurve::expandMessageXMD("m", tag, 33), b1 + b2.left(1));
}

// Holds the limits at their edges, and the order in which the checks report.
TEST(HashToCurve, TagAndLengthLimits)
{
    using K = P256HashToCurve::Failure::Kind;
    // Both limits at once: 255 is the longest tag whose length fits one byte, and 8160 = 255 * 32
    // is the most that a one-byte block counter can deliver.
    EXPECT_EQ(P256HashToCurve::expandMessageXMD("m", QByteArray(255, 't'), 8160).size(), 8160);
    EXPECT_EQ(hashFailure([] { P256HashToCurve::expandMessageXMD("m", QByteArray(256, 't'), 32); }), K::tagTooLong);
    // Tag and length are both invalid here. The answer is emptyTag, so the tag is checked before
    // the length.
    EXPECT_EQ(hashFailure([] { P256HashToCurve::expandMessageXMD("m", {}, 0); }), K::emptyTag);
    // A length of zero is reported with the same kind as one that is too large.
    EXPECT_EQ(hashFailure([] { P256HashToCurve::expandMessageXMD("m", "t", 0); }), K::lengthTooLarge);
    // One byte more than 8160 would need a 256th block.
    EXPECT_EQ(hashFailure([] { P256HashToCurve::expandMessageXMD("m", "t", 8161); }), K::lengthTooLarge);
    // The failure kind comes through the outer function unchanged.
    EXPECT_EQ(hashFailure([] { P256Point::hashToCurve("m", {}); }), K::emptyTag);

    // The same message and tag must give the same point each time, while another tag must move the
    // message to another point.
    EXPECT_EQ(P256Point::hashToCurve("m", "tag one"), P256Point::hashToCurve("m", "tag one"));
    EXPECT_NE(P256Point::hashToCurve("m", "tag one"), P256Point::hashToCurve("m", "tag two"));
}

// The expected multiples come from OpenSSL, so an error in the formulas under test cannot also
// hide in the expected values.
TEST(P256Point, SumAndDifferenceAgreeWithOpenSSL)
{
    const QByteArray g = multiple(1), g2 = multiple(2), g3 = multiple(3), g5 = multiple(5);
    EXPECT_EQ(P256Point::sum(g, g), g2);   // doubling through the same formulas
    EXPECT_EQ(P256Point::sum(g2, g3), g5);
    EXPECT_EQ(P256Point::sum(g3, g2), g5);
    EXPECT_EQ(P256Point::difference(g5, g3), g2);
    // The difference of equal points is the identity, which has no 65-byte encoding; the result is
    // therefore empty instead of a byte string.
    EXPECT_EQ(P256Point::difference(g, g), std::nullopt);

    // Hashed points, unlike the small multiples above, have coordinates that look random.
    const QByteArray p = P256Point::hashToCurve("p", "tag"), q = P256Point::hashToCurve("q", "tag");
    const auto pq = P256Point::sum(p, q);
    // ASSERT ends the test here if the sum is empty, because pq is dereferenced below.
    ASSERT_TRUE(pq);
    EXPECT_EQ(P256Point::sum(q, p), pq);
    EXPECT_EQ(P256Point::difference(*pq, q), p);
    QByteArray minusP = p;
    // Byte 0 is the prefix, 1 to 32 are x and 33 to 64 are y. The negative of (x, y) is (x, -y),
    // so replacing y alone gives the opposite point, and adding the two must give the identity.
    const QByteArray y = FieldElement::reducing(p.mid(33, 32)).negated().encoded();
    minusP.replace(33, 32, y);
    EXPECT_EQ(P256Point::sum(p, minusP), std::nullopt);
}

TEST(P256Point, RefusesWhatIsNoPoint)
{
    const QByteArray g = multiple(1);
    QByteArray offCurve = g;
    // Flips the lowest bit of y. For a given x only y and its negative lie on the curve, so the
    // changed pair misses it while length and prefix stay right.
    offCurve[64] = char(offCurve[64] ^ 1);
    // x = p (not below p) with the 0x04 prefix.
    const QByteArray xEqualsP = hex("04ffffffff00000001000000000000000000000000ffffffffffffffffffffffff") + g.mid(33);
    // In order: the prefix missing, y missing, compressed prefixes on an uncompressed body, the
    // identity's prefix, a point off the curve, x out of range, and no bytes.
    const QByteArray cases[] = {
        g.mid(1), g.left(33), QByteArray(1, 0x02) + g.mid(1), QByteArray(1, 0x03) + g.mid(1),
        QByteArray(1, 0x00) + g.mid(1), offCurve, xEqualsP, {},
    };
    for (const QByteArray &c : cases) {
        SCOPED_TRACE(c.toHex().left(16).constData());
        EXPECT_TRUE(notAPoint(c));
    }
    // The unchanged generator must pass, which shows that the refusals above come from the altered
    // bytes and not from the helper.
    EXPECT_FALSE(notAPoint(g));
}

// The prime is 2^256 - 2^224 + 2^192 + 2^96 - 1, so the last case must leave 2^224 - 2^192 - 2^96.
TEST(FieldElement, ConstantsMatchTheCurve)
{
    // b read back in plain form, and the field's arithmetic identities.
    EXPECT_EQ(P256HashToCurve::b().encoded().toHex(),
              "5ac635d8aa3a93e7b3ebbd55769886bc651d06b0cc53b0f63bce3c3e27d2604b");
    // This value is below the prime, so reducing leaves it as it is; it is also not zero, which
    // the inverse needs.
    const FieldElement x = FieldElement::reducing(hex("1234567890abcdef1234567890abcdef1234567890abcdef1234567890abcdef"));
    EXPECT_EQ(x * x.inverse(), FieldElement::one());
    EXPECT_EQ(x - x, FieldElement::zero());
    EXPECT_EQ(x + x.negated(), FieldElement::zero());
    // 2^256 - 1 reduces to 2^256 - 1 - p.
    EXPECT_EQ(FieldElement::reducing(QByteArray(32, char(0xff))).encoded().toHex(),
              "00000000fffffffeffffffffffffffffffffffff000000000000000000000000");
}

// Under valgrind (memcheck), marks the secret message as undefined so that any branch or
// memory index that depends on it is reported (run the test binary under
// `valgrind --error-exitcode=1`); outside valgrind it only hashes.
TEST(HashToCurve, NoBranchOnSecretValues)
{
    // The array holds its own copy of the literal, so the marking below does not touch the literal
    // used again at the end.
    QByteArray message = "a secret PIN key";
    // Marking changes only memcheck's record, not the bytes. Everything computed from them
    // inherits the mark, so the steps below are watched without any marking of their own.
    VALGRIND_MAKE_MEM_UNDEFINED(message.data(), message.size());
    QByteArray uniform = P256HashToCurve::expandMessageXMD(message, "tag", 96);
    const auto *bytes = reinterpret_cast<const std::uint8_t *>(uniform.constData());
    // The steps of the hash are spelled out from here so that the values between them keep their
    // mark up to the final point. The split is the one used for the vectors: bytes 0 to 47, then
    // 48 to 95.
    const FieldElement u0 = FieldElement::reducing(bytes, 48);
    const FieldElement u1 = FieldElement::reducing(bytes + 48, 48);
    const auto q0 = P256HashToCurve::mapToCurve(u0);
    const auto q1 = P256HashToCurve::mapToCurve(u1);
    using PP = P256HashToCurve::ProjectivePoint;
    const PP s = PP::sum(PP::lifted(q0), PP::lifted(q1));
    // Dividing by z brings the projective sum back to plain x and y. z still depends on the
    // message, so the inversion is under watch as well.
    const FieldElement zInverse = s.z.inverse();
    P256HashToCurve::AffinePoint p{s.x * zInverse, s.y * zInverse};
    std::uint8_t encoded[32];
    // Encoding happens before the marks are lifted, so that it is covered too.
    p.x.encode(encoded);
    // Only the finished point is public.
    VALGRIND_MAKE_MEM_DEFINED(&p, sizeof p);
    // The marks must be gone before the comparison, which branches on the bytes and would
    // otherwise be reported.
    VALGRIND_MAKE_MEM_DEFINED(encoded, sizeof encoded);
    VALGRIND_MAKE_MEM_DEFINED(message.data(), message.size());
    // Comparing with the ordinary call shows that the steps spelled out above compute the same
    // point, so the watched path stands for the real one.
    EXPECT_EQ(P256Point::encode(p), P256Point::hashToCurve("a secret PIN key", "tag"));
}
