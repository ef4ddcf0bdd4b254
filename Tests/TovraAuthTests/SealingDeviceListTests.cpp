/*
 * Checks how a signed device list is written, read back, chained to its successor and confirmed by
 * other devices. Many texts are written with encode, which takes fields as given, then signed by a
 * fixture device and read through a constructor, so the refusals come from the reader. Lists and
 * confirmations make the same demands: canonical text, strict base64url and a signature bound to a
 * label. The vouching test builds on both and combines a list, confirmations and join times into
 * the set of devices still held.
 */
#include "SealingTestSupport.h"

#include "TovraFoundation/JSONValue.h"

#include <gtest/gtest.h>

using namespace tovra;
using namespace tovra::test;

namespace {

using Kind = SealingListProblem::Kind;

// Turns the constructor's exception into a value, with nullopt for accepted. An exception of
// another type passes through and fails the test instead of counting as a refusal.
std::optional<Kind> problemOf(const QByteArray &text, const QByteArray &signature)
{
    try {
        SealingDeviceList list(text, signature);
        return std::nullopt;
    } catch (const SealingListProblem &problem) {
        return problem.kind();
    }
}

// first() lists mac and phone, signed by mac, with seq 1 and an empty prev. The third device stays
// out, so tests can add it later or use it as an outsider.
struct Fixture {
    SealingDevice mac{QStringLiteral("Ana's Mac"), 'a'};
    SealingDevice phone{QStringLiteral("Work/Phone é"), 'b'};
    SealingDevice third{QStringLiteral("Third"), 'c'};

    SealingDeviceList first() const
    {
        return SealingDeviceList::make(anaEmail, 1, {}, Instant(1'700'000'100), mac.id, mac.signer(),
                                       {mac.key(), phone.key()}, mac.sign());
    }
};

// Changes the first match, in a copy. The check reports a pattern that isn't in the text, so a
// change of format can't go unnoticed here.
QByteArray replaced(QByteArray text, const char *from, const char *to)
{
    const qsizetype at = text.indexOf(from);
    EXPECT_GE(at, 0) << from;
    return text.replace(at, qsizetype(qstrlen(from)), to);
}

} // namespace

// The decoder takes one spelling per byte string, so an id or key can't appear under two texts. AB
// is digits 0 and 1: after the byte 00, the bits 0001 are left over and must be zero. Five
// characters leave a lone digit, 6 bits, too few for a byte. In -_8 the digits are 62, 63 and 60,
// which is fb ff.
TEST(SealingKeyEncodingTest, CanonicalUnpaddedBase64URL)
{
    const struct {
        const char *text;
        const char *hex; // nullptr: refused
    } cases[] = {
        {"", nullptr},
        {"AA", "00"},
        {"AB", nullptr},   // non-zero unused bits
        {"AA=", nullptr},  // padding
        {"AAAAA", nullptr}, // length 5
        {"-_8", "fbff"},
        {"+/8", nullptr},
        {"AA A", nullptr},
        {"YWFhYWFhYWFhYWFhYWFhYQ", "61616161616161616161616161616161"},
    };
    for (const auto &c : cases) {
        const auto bytes = SealingKeyEncoding::data(QString::fromLatin1(c.text));
        if (c.hex)
            EXPECT_EQ(bytes, QByteArray::fromHex(c.hex)) << c.text;
        else
            EXPECT_FALSE(bytes) << c.text;
    }
}

// An uncompressed P-256 point is 65 bytes: the prefix 04, then 32 bytes of X and 32 of Y. The bad
// inputs have a byte missing or added, a compressed prefix on a full-length value, or 33 bytes,
// the length of a compressed point.
TEST(SealingKeyEncodingTest, PointsAreUncompressedAndOnTheCurve)
{
    const QByteArray good = P256SigningPrivateKey::generate().publicKey().x963Representation();
    const auto encoded = [](const QByteArray &b) { return SealingKeyEncoding::base64URL(b); };
    EXPECT_EQ(SealingKeyEncoding::point(encoded(good)), good);
    QByteArray compressed = good;
    compressed[0] = 0x02;
    QByteArray odd = good;
    odd[0] = 0x03;
    QByteArray offCurve = good;
    // Byte 64 is the last of Y. For one X just Y and its negative lie on the curve, so the flipped
    // bit leaves a well-shaped value that is in practice no point of it.
    offCurve[64] = char(offCurve[64] ^ 1);
    for (const QByteArray &bad : {good.left(64), good + '\0', compressed, odd, offCurve, good.left(33)})
        EXPECT_FALSE(SealingKeyEncoding::point(encoded(bad))) << bad.toHex().constData();
}

TEST(CanonicalJSONTest, EscapesOnlyWhatItMust)
{
    EXPECT_EQ(CanonicalJSON::string(QStringLiteral("\x01\t\n\b\f\r")), QByteArray(R"("\u0001\t\n\b\f\r")"));
    EXPECT_EQ(CanonicalJSON::string(QStringLiteral("a\"b\\c/d\x7f")), QByteArray("\"a\\\"b\\\\c/d\x7f\""));
    // The emoji is two UTF-16 units but comes out as one four-byte UTF-8 sequence, not as two
    // surrogate escapes.
    EXPECT_EQ(CanonicalJSON::string(QStringLiteral("é😀")), QString::fromUtf8("\"é😀\"").toUtf8());
    EXPECT_EQ(CanonicalJSON::string(QString(QChar(0x1f))), QByteArray(R"("\u001f")"));
}

// A successor takes the next seq and, as prev, the hash of the list before it. Approval is a
// separate question: the signer of the new version must be listed in the old one.
TEST(SealingDeviceListTest, MadeListsReadBackAndChain)
{
    Fixture f;
    const SealingDeviceList one = f.first();
    EXPECT_EQ(one.seq(), 1);
    EXPECT_TRUE(one.prev().isEmpty());
    ASSERT_EQ(one.keys().size(), 2u);
    EXPECT_EQ(one.keys()[1], f.phone.key());
    EXPECT_EQ(SealingDeviceList::fromTransport(one.transport()), one);
    // The signed text travels as a string inside the outer JSON, so encoding and decoding the
    // outer object must leave its bytes alone.
    EXPECT_EQ(SealingDeviceList::fromTransport(JSONValue::decode(one.transport().encoded())), one);

    const SealingDeviceList two =
        one.successor({f.mac.key(), f.phone.key(), f.third.key()}, Instant(1'700'000'200), f.phone.id,
                      f.phone.signer(), f.phone.sign());
    EXPECT_EQ(two.seq(), 2);
    EXPECT_EQ(two.prev(), one.hash());
    EXPECT_TRUE(one.precedes(two));
    EXPECT_FALSE(two.precedes(one));
    EXPECT_EQ(one.approver(two), f.phone.key());
    EXPECT_TRUE(two.lists(f.third.key()));
    // Signed by the device it adds: no approver in the version before.
    const SealingDeviceList byNewcomer =
        one.successor({f.mac.key(), f.third.key()}, Instant(1'700'000'300), f.third.id, f.third.signer(), f.third.sign());
    EXPECT_FALSE(one.approver(byNewcomer));
    // A list doesn't follow itself, so it has no approver here even though its signer is listed in
    // it.
    EXPECT_FALSE(one.approver(one));
}

// The variants are signed anew with the right key and label, so their signatures hold and the
// spelling is what gets them refused. They decode to the same values as the text; a reader that
// compared values instead of bytes would accept them.
TEST(SealingDeviceListTest, OnlyTheCanonicalTextIsAcceptedEvenWhenSigned)
{
    Fixture f;
    const QByteArray text = f.first().text();
    ASSERT_TRUE(text.contains("Work/Phone \xC3\xA9"));
    // JSONValue spells the same object differently from the list's own encoder. The assertion
    // makes sure of that, or this variant would simply be the accepted text.
    const QByteArray sorted = JSONValue::decode(text).encoded();
    ASSERT_NE(sorted, text);
    const QByteArray variants[] = {
        replaced(text, ",\"seq\"", ", \"seq\""),
        sorted,
        replaced(text, "Work/Phone", "Work\\/Phone"),
        replaced(text, "\xC3\xA9", "\\u00e9"),
        replaced(text, "\"seq\":1", "\"seq\":1.0"),
        replaced(text, "\"v\":1", "\"v\":1e0"),
        text + " ",
    };
    for (const QByteArray &variant : variants)
        EXPECT_EQ(problemOf(variant, f.mac.signText(SealingLabels::deviceList, variant)), Kind::invalid)
            << variant.constData();
    // The unaltered text passes when signed the same way, which rules out the signing as the cause
    // of the refusals above.
    EXPECT_EQ(problemOf(text, f.mac.signText(SealingLabels::deviceList, text)), std::nullopt);
}

// The rules tie fields together. Seq 1 goes with an empty prev and seq 2 with one of 32 bytes. A
// signer may be missing from the list, even an empty one, but if by is listed, that entry must
// carry the signer's key.
TEST(SealingDeviceListTest, FieldRules)
{
    Fixture f;
    const QByteArray hash(32, 'h');
    // encode doesn't check its fields, which is what lets these broken texts exist. The signer is
    // mac's key even when by names another device.
    const auto text = [&](const QString &account, std::int64_t seq, const QByteArray &prev, const QString &by,
                          const std::vector<PublishedSealingKey> &keys, std::int64_t time = 5) {
        return SealingDeviceList::encode(account, seq, prev, time, by, f.mac.signer(), keys);
    };
    const auto signedBy = [&](const QByteArray &t) { return problemOf(t, f.mac.signText(SealingLabels::deviceList, t)); };
    PublishedSealingKey phoneWithMacSigner = f.phone.key();
    // Two entries now share a signing key under different ids and agreement keys, which the reader
    // treats as a duplicate.
    phoneWithMacSigner.signing = f.mac.signer();
    PublishedSealingKey trailingSpace = f.phone.key();
    // The reader refuses the trailing space instead of trimming it, because a trimmed name would
    // no longer match the signed text.
    trailingSpace.name = QStringLiteral("Phone ");

    const struct {
        const char *what;
        QByteArray text;
        std::optional<Kind> problem;
    } cases[] = {
        {"seq 1 with prev", text(anaEmail, 1, hash, f.mac.id, {f.mac.key()}), Kind::invalid},
        {"seq 2 without prev", text(anaEmail, 2, {}, f.mac.id, {f.mac.key()}), Kind::invalid},
        {"prev of 31 bytes", text(anaEmail, 2, hash.left(31), f.mac.id, {f.mac.key()}), Kind::invalid},
        {"seq 2 with prev", text(anaEmail, 2, hash, f.mac.id, {f.mac.key()}), std::nullopt},
        {"seq 0", text(anaEmail, 0, {}, f.mac.id, {f.mac.key()}), Kind::invalid},
        {"capital account", text(QStringLiteral("Ana@example.org"), 1, {}, f.mac.id, {f.mac.key()}), Kind::invalid},
        {"spaced account", text(QStringLiteral(" ana@example.org"), 1, {}, f.mac.id, {f.mac.key()}), Kind::invalid},
        {"by not listed", text(anaEmail, 1, {}, f.mac.id, {f.phone.key()}), std::nullopt},
        {"by listed with another signing key", text(anaEmail, 1, {}, f.phone.id, {f.phone.key()}), Kind::invalid},
        {"no keys", text(anaEmail, 1, {}, f.mac.id, {}), std::nullopt},
        {"by of 15 bytes", text(anaEmail, 1, {}, SealingKeyEncoding::base64URL(QByteArray(15, 'a')), {}), Kind::invalid},
        {"negative time", text(anaEmail, 1, {}, f.mac.id, {}, -1), Kind::invalid},
        {"name ends in a space", text(anaEmail, 1, {}, f.mac.id, {trailingSpace}), Kind::invalid},
        {"fractional added", replaced(text(anaEmail, 1, {}, f.mac.id, {f.mac.key()}), "\"added\":1700000000000",
                                      "\"added\":1700000000000.5"), Kind::invalid},
        {"negative added", replaced(text(anaEmail, 1, {}, f.mac.id, {f.mac.key()}), "\"added\":1700000000000",
                                    "\"added\":-1"), Kind::invalid},
        {"duplicate signing key", text(anaEmail, 1, {}, f.mac.id, {f.mac.key(), phoneWithMacSigner}), Kind::tooManyKeys},
    };
    for (const auto &c : cases)
        EXPECT_EQ(signedBy(c.text), c.problem) << c.what;
}

// A list holds at most ten keys, and an id, agreement key or signing key may occur once. Both
// kinds of breach are reported as tooManyKeys. The rules are tried directly through checkKeys
// first, then through the reader to see which problem wins.
TEST(SealingDeviceListTest, KeyChecksAndTheirOrder)
{
    std::vector<SealingDevice> devices;
    for (int i = 0; i < 11; ++i)
        devices.emplace_back(QStringLiteral("D%1").arg(i), char('a' + i));
    std::vector<PublishedSealingKey> eleven;
    for (const auto &d : devices)
        eleven.push_back(d.key());
    const auto problem = [](const std::vector<PublishedSealingKey> &keys) -> std::optional<Kind> {
        try {
            SealingDeviceList::checkKeys(keys);
            return std::nullopt;
        } catch (const SealingListProblem &p) {
            return p.kind();
        }
    };
    EXPECT_EQ(problem(eleven), Kind::tooManyKeys);
    // Ten keys are accepted, so the copies below start from a good list and fail by the one field
    // they spoil.
    eleven.pop_back();
    EXPECT_EQ(problem(eleven), std::nullopt);
    auto sameID = eleven;
    sameID[1].id = sameID[0].id;
    EXPECT_EQ(problem(sameID), Kind::tooManyKeys);
    auto sameAgreement = eleven;
    sameAgreement[2].agreement = sameAgreement[3].agreement;
    EXPECT_EQ(problem(sameAgreement), Kind::tooManyKeys);

    // Read: a malformed first key is invalid even with eleven keys.
    const SealingDevice &signer = devices[0];
    // The vector eleven has lost its last entry by now, so the full set is built again.
    std::vector<PublishedSealingKey> all;
    for (const auto &d : devices)
        all.push_back(d.key());
    QByteArray text = SealingDeviceList::encode(anaEmail, 1, {}, 1, signer.id, signer.signer(), all);
    EXPECT_EQ(problemOf(text, signer.signText(SealingLabels::deviceList, text)), Kind::tooManyKeys);
    all[0].id = QStringLiteral("short");
    // Encoded and signed again after the change, so that the malformed id is the cause of the
    // refusal and not a stale signature.
    text = SealingDeviceList::encode(anaEmail, 1, {}, 1, signer.id, signer.signer(), all);
    EXPECT_EQ(problemOf(text, signer.signText(SealingLabels::deviceList, text)), Kind::invalid);
}

TEST(SealingDeviceListTest, SignaturesAndTransport)
{
    Fixture f;
    const SealingDeviceList list = f.first();
    const QByteArray sig = list.signature();
    // Lengths 63, 65 and 72 miss the 64 bytes of a raw P-256 signature. The fourth has the right
    // key but the confirmation label, and the fifth the right label but the phone's key, while the
    // text names mac as signer.
    for (const QByteArray &bad : {sig.left(63), sig + 'x', QByteArray(72, '0'),
                                  f.mac.signText(SealingLabels::confirmation, list.text()),
                                  f.phone.signText(SealingLabels::deviceList, list.text())})
        EXPECT_EQ(problemOf(list.text(), bad), Kind::invalid);

    // The joined member lies outside the signed text and doesn't disturb reading. The signature is
    // passed as text so that its spelling can be varied.
    const auto transportWithSig = [&](const QString &s) {
        JSONValue::Object object;
        object.insert_or_assign(QStringLiteral("list"), JSONValue(QString::fromUtf8(list.text())));
        object.insert_or_assign(QStringLiteral("sig"), JSONValue(s));
        object.insert_or_assign(QStringLiteral("joined"), JSONValue(JSONValue::Object{}));
        return JSONValue(std::move(object));
    };
    EXPECT_TRUE(SealingDeviceList::fromTransport(transportWithSig(SealingKeyEncoding::base64URL(sig))));
    // 64 bytes are 21 groups of three and one over, so ordinary base64 ends in ==. It stands for
    // the same signature but isn't the accepted spelling.
    EXPECT_FALSE(SealingDeviceList::fromTransport(transportWithSig(QString::fromLatin1(sig.toBase64()))));
    EXPECT_FALSE(SealingDeviceList::fromTransport(transportWithSig(SealingKeyEncoding::base64URL(sig) + "==")));
    EXPECT_FALSE(SealingDeviceList::fromTransport(JSONValue(QStringLiteral("list"))));

    // A signing closure with another key than the signer, and a time before 1970.
    EXPECT_THROW(SealingDeviceList::make(anaEmail, 1, {}, Instant(5), f.mac.id, f.mac.signer(), {f.mac.key()},
                                         f.phone.sign()),
                 SealingListProblem);
    EXPECT_THROW(SealingDeviceList::make(anaEmail, 1, {}, Instant(-5), f.mac.id, f.mac.signer(), {f.mac.key()},
                                         f.mac.sign()),
                 SealingListProblem);
}

// This reader is lenient about what describes a key and strict about what identifies it. An
// unusable name or confirmation is dropped and the key kept, while a bad id or agreement point
// refuses the whole entry.
TEST(PublishedSealingKeyTest, ListingEntries)
{
    const SealingDevice d(QStringLiteral("Mac"));
    const auto object = [&](const QString &id, const QByteArray &agreement, const JSONValue &name) {
        JSONValue::Object o;
        o.insert_or_assign(QStringLiteral("id"), JSONValue(id));
        o.insert_or_assign(QStringLiteral("agreement"), JSONValue(SealingKeyEncoding::base64URL(agreement)));
        o.insert_or_assign(QStringLiteral("signing"), JSONValue(SealingKeyEncoding::base64URL(d.signer())));
        o.insert_or_assign(QStringLiteral("name"), name);
        // Fractional milliseconds are allowed here, unlike in the added field of a signed list:
        // 1500.5 becomes 1.5005 seconds.
        o.insert_or_assign(QStringLiteral("created"), JSONValue(1500.5));
        o.insert_or_assign(QStringLiteral("confirmation"), JSONValue(QStringLiteral("junk")));
        return JSONValue(std::move(o));
    };
    const QByteArray agreement = d.key().agreement;
    const auto key = PublishedSealingKey::fromJSON(object(d.id, agreement, JSONValue(QStringLiteral("\x01  \t"))));
    ASSERT_TRUE(key);
    EXPECT_EQ(key->name, QString());
    EXPECT_EQ(key->created, Instant(1.5005));
    EXPECT_FALSE(key->confirmation);
    // A name of 250 characters is cut to 200 instead of being refused.
    EXPECT_EQ(PublishedSealingKey::fromJSON(object(d.id, agreement, JSONValue(QString(250, u'x'))))->name.size(), 200);
    EXPECT_EQ(PublishedSealingKey::fromJSON(object(d.id, agreement, JSONValue(7)))->name, QString());
    EXPECT_FALSE(PublishedSealingKey::fromJSON(object(SealingKeyEncoding::base64URL(QByteArray(15, 'a')), agreement,
                                                      JSONValue(QString()))));
    EXPECT_FALSE(PublishedSealingKey::fromJSON(object(d.id, agreement.left(64), JSONValue(QString()))));
    EXPECT_FALSE(PublishedSealingKey::fromJSON(object(d.id + "==", agreement, JSONValue(QString()))));
}

// A confirmation names its list by seq and hash and carries the confirming device's own signature.
// Here the phone confirms a list that mac signed. Reading it back follows the same canonical rule
// as the list.
TEST(SealingListConfirmationTest, ReadsOnlyItsCanonicalSignedText)
{
    Fixture f;
    const SealingDeviceList list = f.first();
    const auto c = SealingListConfirmation::make(list, Instant(1'700'000'500), f.phone.id, f.phone.signer(), f.phone.sign());
    EXPECT_TRUE(c.confirms(list));
    EXPECT_TRUE(c.vouches(list));
    EXPECT_EQ(SealingListConfirmation::fromTransport(c.transport()), c);
    const auto problem = [](const QByteArray &text, const QByteArray &sig) -> std::optional<Kind> {
        try {
            SealingListConfirmation confirmation(text, sig);
            return std::nullopt;
        } catch (const SealingListProblem &p) {
            return p.kind();
        }
    };
    const QByteArray text = c.text();
    const QByteArray shortHash = SealingListConfirmation::encode(anaEmail, 1, QByteArray(31, 'h'), 5, f.phone.id,
                                                                 f.phone.signer());
    // The text is one flat object, so its first closing brace is its end and the extra member
    // lands there. The other two are the same values spelled differently and a hash one byte
    // short.
    const QByteArray variants[] = {replaced(text, "}", ",\"x\":1}"), JSONValue::decode(text).encoded(), shortHash};
    for (const QByteArray &v : variants)
        EXPECT_EQ(problem(v, f.phone.signText(SealingLabels::confirmation, v)), Kind::invalid) << v.constData();
    // Key and text are right but the label is the list's, so a signature made for one kind of text
    // doesn't hold for the other.
    EXPECT_EQ(problem(text, f.phone.signText(SealingLabels::deviceList, text)), Kind::invalid);
    EXPECT_EQ(problem(text, f.phone.signText(SealingLabels::confirmation, text)), std::nullopt);
    // Signed by a device outside the list: made, but it neither confirms nor vouches.
    const auto stranger = SealingListConfirmation::make(list, Instant(9), f.third.id, f.third.signer(), f.third.sign());
    EXPECT_FALSE(stranger.confirms(list));
    EXPECT_FALSE(stranger.vouches(list));
}

// A device is held for 24 hours after joining unless two devices that joined before it vouch for
// the list. The list's signer counts as one if it is listed, and confirmations by listed devices
// add others, once per device. For third, the phone's signature is the first voucher and a
// confirmation by mac the second. Mac and phone joined 100 and 50 hours ago, so their own holds
// are over.
TEST(SealingListVouchingTest, VouchersAndHolds)
{
    Fixture f;
    const double hour = 3600;
    const Instant now(1'800'000'000);
    const Instant joinedThird = now.adding(-23 * hour);
    // The third device was added by the phone; mac signed nothing.
    const SealingDeviceList base = f.first();
    const SealingDeviceList list = base.successor({f.mac.key(), f.phone.key(), f.third.key()}, now.adding(-23 * hour),
                                                  f.phone.id, f.phone.signer(), f.phone.sign());
    const auto confirm = [&](const SealingDevice &d, const SealingDeviceList &l, Instant t) {
        return SealingListConfirmation::make(l, t, d.id, d.signer(), d.sign());
    };
    std::map<QString, Instant> joined{{f.mac.id, now.adding(-100 * hour)},
                                      {f.phone.id, now.adding(-50 * hour)},
                                      {f.third.id, joinedThird}};

    auto v = SealingListVouching::of(list, {}, joined, now);
    // With no confirmations, the phone's signature on the list is the latest vouch, dated by the
    // list itself.
    EXPECT_EQ(v.lastVouched, list.time());
    EXPECT_FALSE(v.newerVouched);
    // The map gives the end of the hold: joined 23 hours ago plus 24 hours is one hour after now.
    EXPECT_EQ(v.held, (std::map<QString, Instant>{{f.third.id, joinedThird.adding(SealingListVouching::hold)}}));

    // A second earlier device releases it; two confirmations by one device count once but the later time wins.
    v = SealingListVouching::of(list, {confirm(f.mac, list, now.adding(-2 * hour)), confirm(f.mac, list, now.adding(-hour))},
                                joined, now);
    EXPECT_TRUE(v.held.empty());
    // The phone vouched 23 hours ago and mac one hour ago, so the latest vouch is mac's.
    EXPECT_EQ(v.lastVouched, now.adding(-hour));

    // Vouchers joined at the same moment don't count; one without a join time does.
    auto sameMoment = joined;
    sameMoment[f.mac.id] = joinedThird;
    // With mac out of the count the phone is the one voucher left, and one isn't enough.
    EXPECT_EQ(SealingListVouching::of(list, {confirm(f.mac, list, now)}, sameMoment, now).held.count(f.third.id), 1u);
    auto noJoin = joined;
    noJoin.erase(f.mac.id);
    EXPECT_TRUE(SealingListVouching::of(list, {confirm(f.mac, list, now)}, noJoin, now).held.empty());
    // The device's own vouch never counts for itself.
    EXPECT_EQ(SealingListVouching::of(list, {confirm(f.third, list, now)}, joined, now).held.size(), 1u);

    // 24 hours after joining, or without a join time, nothing is held.
    EXPECT_TRUE(SealingListVouching::of(list, {}, joined, joinedThird.adding(SealingListVouching::hold)).held.empty());
    EXPECT_TRUE(SealingListVouching::of(list, {}, {}, now).held.empty());

    // Another version with the same seq neither vouches nor moves lastVouched.
    const SealingDeviceList rival = base.successor({f.mac.key(), f.phone.key()}, now, f.mac.id, f.mac.signer(), f.mac.sign());
    v = SealingListVouching::of(list, {confirm(f.mac, rival, now)}, joined, now);
    EXPECT_EQ(v.lastVouched, list.time());
    EXPECT_EQ(v.held.size(), 1u);

    // A newer version confirmed by a listed device; not by a stranger.
    const SealingDeviceList next = list.successor(list.keys(), now, f.mac.id, f.mac.signer(), f.mac.sign());
    EXPECT_TRUE(SealingListVouching::of(list, {confirm(f.mac, next, now)}, joined, now).newerVouched);
    SealingDevice stranger(QStringLiteral("Stranger"), 'z');
    EXPECT_FALSE(SealingListVouching::of(list, {confirm(stranger, next, now)}, joined, now).newerVouched);

    // A list signed by a device outside it starts with no voucher.
    const SealingDeviceList bySelfRemoved = list.successor({f.mac.key(), f.third.key()}, now, f.phone.id,
                                                           f.phone.signer(), f.phone.sign());
    v = SealingListVouching::of(bySelfRemoved, {}, joined, now);
    EXPECT_FALSE(v.lastVouched);
    v = SealingListVouching::of(bySelfRemoved, {confirm(f.mac, bySelfRemoved, now.adding(-5))}, joined, now);
    EXPECT_EQ(v.lastVouched, now.adding(-5));
}

// Reads fixed texts instead of ones made on the spot. A change to field order, escaping, labels or
// hashing that altered writer and reader together would still pass the round-trip tests but fail
// here.
TEST(SealingDeviceListTest, TextsSignedElsewhereRead)
{
    // Written and signed apart from this code (the fuzz seeds' key).
    const auto list = SealingDeviceList::fromTransport(JSONValue::decode(QByteArray(R"json({"list":"{\"v\":1,\"account\":\"ana@example.org\",\"seq\":1,\"prev\":\"\",\"time\":1700000000000,\"by\":\"YWFhYWFhYWFhYWFhYWFhYQ\",\"signer\":\"BGD-1LolWp0xyWHrdMY1bWjASbiSO2H6bOZpYi5g8p-2eQP-EAi4vJmkGunpVii8ZPLxsgwtfp9Rd6PClNRGIpk\",\"keys\":[{\"id\":\"YWFhYWFhYWFhYWFhYWFhYQ\",\"agreement\":\"BCbvzr0O6eNKZpGH4Ys6kSKy9zOUW2Scyfn5Ien52tgSkCOL3pzHuzMNFQxncE3SWucFUgV0S28xv0BwdFhy0OY\",\"signing\":\"BGD-1LolWp0xyWHrdMY1bWjASbiSO2H6bOZpYi5g8p-2eQP-EAi4vJmkGunpVii8ZPLxsgwtfp9Rd6PClNRGIpk\",\"name\":\"Ana's Mac\",\"added\":1700000000000},{\"id\":\"YmJiYmJiYmJiYmJiYmJiYg\",\"agreement\":\"BGD-1LolWp0xyWHrdMY1bWjASbiSO2H6bOZpYi5g8p-2eQP-EAi4vJmkGunpVii8ZPLxsgwtfp9Rd6PClNRGIpk\",\"signing\":\"BCbvzr0O6eNKZpGH4Ys6kSKy9zOUW2Scyfn5Ien52tgSkCOL3pzHuzMNFQxncE3SWucFUgV0S28xv0BwdFhy0OY\",\"name\":\"Work/Phone é\",\"added\":0}]}","sig":"a038nogAJn7UCI8RNx8gtmYOUzQW353BWiBUSguy0VvtihujsKdry5yzX2O35FoKsbZCrz2B8--s9LEyXJWpUQ"})json")));
    ASSERT_TRUE(list);
    EXPECT_EQ(list->keys().size(), 2u);
    EXPECT_EQ(list->keys()[1].name, QStringLiteral("Work/Phone é"));
    // The text holds 1700000000000 milliseconds, which Instant takes as seconds.
    EXPECT_EQ(list->time(), Instant(1'700'000'000));
    const auto confirmation =
        SealingListConfirmation::fromTransport(JSONValue::decode(QByteArray(R"json({"confirmation":"{\"v\":1,\"account\":\"ana@example.org\",\"seq\":1,\"hash\":\"V0iY577BVCECeyZi7MiL25suzUSA940wY5xWFJDgY6s\",\"time\":1700000000001,\"by\":\"YWFhYWFhYWFhYWFhYWFhYQ\",\"signer\":\"BGD-1LolWp0xyWHrdMY1bWjASbiSO2H6bOZpYi5g8p-2eQP-EAi4vJmkGunpVii8ZPLxsgwtfp9Rd6PClNRGIpk\"}","sig":"9Wa3UgQq8xPKZSNySTKOsYCq2XuIuoHhvBYo_yzXiO_kXx4_GX0ZbhuIMqpYKKoduPbxzR2h9JFVcqmIkElIeQ"})json")));
    ASSERT_TRUE(confirmation);
    // Holds if the hash in the confirmation equals the one computed from the list, so it checks
    // what is hashed as well as what is signed.
    EXPECT_TRUE(confirmation->confirms(*list));
}
