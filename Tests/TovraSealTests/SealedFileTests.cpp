#include "SealTestSupport.h"

#include "TovraCrypto/HashToCurve.h"
#include "TovraCrypto/VaultCryptoError.h"
#include "TovraPlatform/Tpm.h"
#include "TovraSeal/SealedFile.h"
#include "TovraSeal/SealedLabels.h"
#include "TovraSeal/SealedNoteError.h"

#include <gtest/gtest.h>

#include <tss2/tss2_tpm2_types.h>

#include <cstring>
#include <functional>
#include <new>
#include <stdexcept>

using namespace tovra;
using namespace tovra::sealtest;
using Kind = SealedNoteError::Kind;

namespace {

QByteArray b64(const QByteArray &bytes)
{
    return '"' + SealedBytes::base64URL(bytes).toLatin1() + '"';
}

QByteArray point(const QByteArray &seed, char first = 0x04)
{
    return QByteArray(1, first) + bytesFromSeed(seed, 64);
}

QByteArray slotText(int i, const QByteArray &epk = {}, const QByteArray &mask = {}, const QByteArray &tag = {})
{
    const QByteArray s = QByteArray::number(i);
    return R"({"tag":)" + b64(tag.isEmpty() ? bytesFromSeed("tag" + s, 16) : tag) + R"(,"epk":)"
        + b64(epk.isEmpty() ? point("epk" + s) : epk) + R"(,"mask":)" + b64(mask.isEmpty() ? point("mask" + s) : mask)
        + R"(,"wrap":)" + b64(bytesFromSeed("wrap" + s, 60)) + "}";
}

QByteArray slotsText(int count)
{
    QByteArray out("[");
    for (int i = 0; i < count; ++i)
        out += (i ? "," : "") + slotText(i);
    return out + "]";
}

struct Header {
    QByteArray v = "3";
    QByteArray id = b64(bytesFromSeed("id", 16));
    QByteArray salt = b64(bytesFromSeed("salt", 16));
    QByteArray m = "65536", t = "3", p = "1";
    QByteArray nonce = b64(bytesFromSeed("nonce", 12));
    QByteArray to = slotsText(10);

    QByteArray text() const
    {
        return R"({"v":)" + v + R"(,"id":)" + id + R"(,"pin":{"salt":)" + salt + R"(,"m":)" + m + R"(,"t":)" + t
            + R"(,"p":)" + p + R"(},"nonce":)" + nonce + R"(,"to":)" + to + "}";
    }
};

QByteArray fileWith(const QByteArray &header, qsizetype body = 16, char version = 3)
{
    QByteArray out = QByteArray("TNTN") + version + SealedBytes::bigEndian(std::uint32_t(header.size())) + header;
    out.append(QByteArray(body, '\0'));
    return out;
}

std::optional<Kind> parseError(const QByteArray &file)
{
    try {
        SealedFile::parse(file);
        return std::nullopt;
    } catch (const SealedNoteError &error) {
        return error.kind();
    }
}

template <typename F>
std::optional<SealedNoteError> errorOf(F &&f)
{
    try {
        f();
        return std::nullopt;
    } catch (const SealedNoteError &error) {
        return error;
    }
}

} // namespace

TEST(SealedFileHeader, ChecksRunInOrder)
{
    const auto with = [](auto change) {
        Header h;
        change(h);
        return fileWith(h.text());
    };
    QByteArray reordered = R"( {"to":)" + slotsText(10) + ",\n\t\"nonce\" : " + Header().nonce + R"(, "pin":{"p":1,"t":3,"m":65536,"salt":)"
        + Header().salt + R"(},"id":)" + Header().id + ",\r\n\"v\":3 } ";
    QByteArray sixteenK = Header().text();
    sixteenK.append(QByteArray(16384 - sixteenK.size(), ' '));
    QByteArray badUTF8 = Header().text() + "\xff";
    QByteArray shortL = fileWith(Header().text());
    shortL.chop(1);

    const struct {
        const char *name;
        QByteArray file;
        std::optional<Kind> error;
    } cases[] = {
        {"valid", fileWith(Header().text()), std::nullopt},
        {"eight bytes", QByteArray("TNTN\x03\x00\x00\x00", 8), Kind::malformed},
        {"magic", "TNTX" + fileWith(Header().text()).mid(4), Kind::malformed},
        {"version byte 2", fileWith(Header().text(), 16, 2), Kind::unsupported},
        {"version byte before length", QByteArray("TNTN\x02\x00\x00\x00\x01{}", 11), Kind::unsupported},
        {"L = 1", QByteArray("TNTN\x03\x00\x00\x00\x01", 9) + QByteArray(40, ' '), Kind::malformed},
        {"L = 16,385", fileWith(sixteenK + ' '), Kind::malformed},
        {"L = 16,384", fileWith(sixteenK), std::nullopt},
        {"shorter than its tag", shortL, Kind::malformed},
        {"header not UTF-8", fileWith(badUTF8), Kind::malformed},
        {"any key order and spacing", fileWith(reordered), std::nullopt},
        {"repeated key", fileWith(Header().text().replace(R"("v":3,)", R"("v":3,"v":3,)")), Kind::malformed},
        {"extra key", fileWith(Header().text().replace(R"("v":3,)", R"("v":3,"x":0,)")), Kind::malformed},
        {"two values", fileWith(Header().text() + "{}"), Kind::malformed},
        {"v 4", with([](Header &h) { h.v = "4"; }), Kind::unsupported},
        {"v as text", with([](Header &h) { h.v = "\"3\""; }), Kind::malformed},
        {"id of 15 bytes", with([](Header &h) { h.id = b64(QByteArray(15, 'i')); }), Kind::malformed},
        {"nonce of 16 bytes", with([](Header &h) { h.nonce = b64(QByteArray(16, 'n')); }), Kind::malformed},
        {"salt of 12 bytes", with([](Header &h) { h.salt = b64(QByteArray(12, 's')); }), Kind::malformed},
        {"m as text", with([](Header &h) { h.m = "\"65536\""; }), Kind::malformed},
        {"m 131,072", with([](Header &h) { h.m = "131072"; }), std::nullopt},
        {"m 131,073", with([](Header &h) { h.m = "131073"; }), Kind::parametersOutOfBounds},
        {"m 65,535", with([](Header &h) { h.m = "65535"; }), Kind::parametersOutOfBounds},
        {"t 2", with([](Header &h) { h.t = "2"; }), Kind::parametersOutOfBounds},
        {"t 6", with([](Header &h) { h.t = "6"; }), std::nullopt},
        {"t 7", with([](Header &h) { h.t = "7"; }), Kind::parametersOutOfBounds},
        {"p 2", with([](Header &h) { h.p = "2"; }), Kind::parametersOutOfBounds},
        {"bounds before slots", with([](Header &h) { h.p = "2", h.to = "[]"; }), Kind::parametersOutOfBounds},
        {"no slots", with([](Header &h) { h.to = "[]"; }), Kind::malformed},
        {"33 slots", with([](Header &h) { h.to = slotsText(33); }), Kind::malformed},
        {"5 slots", with([](Header &h) { h.to = slotsText(5); }), std::nullopt},
        {"compressed epk", with([](Header &h) { h.to = "[" + slotText(0, QByteArray(1, 2) + bytesFromSeed("x", 32)) + "]"; }),
         Kind::malformed},
        {"epk starting 0x02", with([](Header &h) { h.to = "[" + slotText(0, point("x", 0x02)) + "]"; }), Kind::malformed},
        {"epk equal to another slot's mask",
         with([](Header &h) { h.to = "[" + slotText(0) + "," + slotText(1, point("mask0")) + "]"; }), Kind::malformed},
        {"epk equal to its own mask", with([](Header &h) { h.to = "[" + slotText(0, point("m"), point("m")) + "]"; }),
         Kind::malformed},
        {"two slots with one tag",
         with([](Header &h) { h.to = "[" + slotText(0, {}, {}, "same-tag-16bytes") + "," + slotText(1, {}, {}, "same-tag-16bytes") + "]"; }),
         Kind::malformed},
        {"slot with an extra key", with([](Header &h) { h.to = "[" + slotText(0).replace("{", "{\"x\":1,") + "]"; }),
         Kind::malformed},
    };
    for (const auto &c : cases)
        EXPECT_EQ(parseError(c.file), c.error) << c.name;
}

TEST(SealedFileHeader, SizeIsCheckedBeforeAnythingElse)
{
    QByteArray largest = fileWith(Header().text());
    largest.append(QByteArray(SealedNote::maxFileSize - largest.size(), '\0'));
    ASSERT_EQ(largest.size(), 52428800);
    EXPECT_EQ(parseError(largest), std::nullopt);
    largest.append('\0');
    EXPECT_EQ(parseError(largest), Kind::tooLarge);
    EXPECT_EQ(parseError(QByteArray(SealedNote::maxFileSize + 1, 'x')), Kind::tooLarge);
}

TEST(SealedFileHeader, KeepsTheFieldsRead)
{
    const SealedFile file = SealedFile::parse(fileWith(Header().text(), 100));
    EXPECT_EQ(file.id(), bytesFromSeed("id", 16));
    EXPECT_EQ(file.salt(), bytesFromSeed("salt", 16));
    EXPECT_EQ(file.nonce(), bytesFromSeed("nonce", 12));
    EXPECT_EQ(file.argon2(), SealedNote::argon2);
    EXPECT_EQ(file.entryCount(), 10);
    EXPECT_EQ(file.prefixLength(), 9 + Header().text().size());
    EXPECT_EQ(file.recipients()[3].wrapNonce + file.recipients()[3].wrapped, bytesFromSeed("wrap3", 60));
}

// --- the plaintext ---

namespace {

struct PlaintextParts {
    QByteArray email = R"("ana@example.org")";
    QByteArray kind = R"("text")";
    QByteArray document = R"({"a":1})";
    QByteArray sent = R"("2024-01-02T03:04:05.006Z")";
    std::vector<QByteArray> resources{"first", "second!"};
    std::vector<qint64> offsets{0, 5};
    QByteArray ids[2] = {R"("r1")", R"("r2")"};
    int slotCount = 10;
    std::int64_t extraPadding = 0;
    QByteArray hashOf(int i) const { return SealedBytes::hex(CryptoProvider::sha256(resources[std::size_t(i)])).toLatin1(); }

    QByteArray json() const
    {
        std::vector<QByteArray> objects;
        for (std::size_t i = 0; i < resources.size(); ++i) {
            objects.push_back(R"({"id":)" + ids[i] + R"(,"mime":"image/png","name":"p.png","sha256":")"
                              + hashOf(int(i)) + R"(","offset":)" + QByteArray::number(offsets[i]) + R"(,"length":)"
                              + QByteArray::number(resources[i].size()) + "}");
        }
        return R"({"from":{"email":)" + email + R"(,"name":"Ana","key":)" + b64(QByteArray(16, 'k')) + R"(},"sent":)"
            + sent + R"(,"note":{"title":"T","kind":)" + kind + R"(,"document":)" + document
            + R"(,"created":"2024-01-01T00:00:00.000Z","updated":"2024-01-01T00:00:00.001Z"},"resources":)"
            + SealedJSON::array(objects) + "}";
    }

    QByteArray plaintext() const
    {
        const QByteArray text = json();
        QByteArray out = SealedBytes::bigEndian(std::uint32_t(text.size())) + text;
        for (const QByteArray &r : resources)
            out += r;
        for (int i = 0; i < slotCount; ++i)
            out += QByteArray(32, char('A' + i));
        out.append(QByteArray(SealedNote::paddedLength(out.size()) + extraPadding - out.size(), '\0'));
        return out;
    }
};

std::optional<Kind> readError(const QByteArray &plaintext)
{
    const auto error = errorOf([&] {
        const SealedFile::Opened opened("0123456789abcdef", "prefix", plaintext, 10, 2, identityFromSeed("me"));
    });
    return error ? std::optional<Kind>(error->kind()) : std::nullopt;
}

} // namespace

TEST(SealedPlaintext, ReadsThePayload)
{
    const PlaintextParts parts;
    const QByteArray plaintext = parts.plaintext();
    const SealedFile::Opened opened("0123456789abcdef", "prefix", plaintext, 10, 2, identityFromSeed("me"));
    EXPECT_EQ(opened.sender, (SealedFile::Opened::Sender{QStringLiteral("ana@example.org"), QStringLiteral("Ana"),
                                                         SealedBytes::base64URL(QByteArray(16, 'k'))}));
    EXPECT_EQ(opened.note.document, R"({"a":1})");
    ASSERT_EQ(opened.resources.size(), 2u);
    EXPECT_EQ(opened.resources[1].data, "second!");
    EXPECT_EQ(opened.mac, QByteArray(32, 'C'));
    const qsizetype end = 4 + parts.json().size() + 12;
    EXPECT_EQ(opened.authenticated, "prefix" + plaintext.left(end));
}

TEST(SealedPlaintext, RefusesWhatBreaksARule)
{
    const auto with = [](auto change) {
        PlaintextParts p;
        change(p);
        return p.plaintext();
    };
    QByteArray nonZero = PlaintextParts().plaintext();
    nonZero[nonZero.size() - 1] = 1;
    QByteArray longJSON = PlaintextParts().plaintext();
    longJSON[3] = char(0x7f);

    const struct {
        const char *name;
        QByteArray plaintext;
        std::optional<Kind> error;
    } cases[] = {
        {"valid", PlaintextParts().plaintext(), std::nullopt},
        {"too short for the MACs", QByteArray(32 * 10 + 5, '\0'), Kind::malformed},
        {"J past the MACs", longJSON, Kind::malformed},
        {"a gap between resources", with([](PlaintextParts &p) { p.offsets[1] = 6; }), Kind::malformed},
        {"a non-zero padding byte", nonZero, Kind::malformed},
        {"the next bucket", with([](PlaintextParts &p) { p.extraPadding = 1024; }), Kind::malformed},
        {"a hash mismatch", with([](PlaintextParts &p) { p.resources[0] = "firsT"; p.offsets[1] = 5; }), std::nullopt},
        {"kind drawing", with([](PlaintextParts &p) { p.kind = R"("drawing")"; }), Kind::unsupported},
        {"upper-case sender", with([](PlaintextParts &p) { p.email = R"("Ana@example.org")"; }), Kind::malformed},
        {"document an array", with([](PlaintextParts &p) { p.document = "[]"; }), Kind::malformed},
        {"repeated resource id", with([](PlaintextParts &p) { p.ids[1] = R"("r1")"; }), Kind::malformed},
        {"empty resource id", with([](PlaintextParts &p) { p.ids[0] = R"("")"; }), Kind::malformed},
        {"sent without milliseconds", with([](PlaintextParts &p) { p.sent = R"("2024-01-02T03:04:05Z")"; }),
         Kind::malformed},
    };
    for (const auto &c : cases)
        EXPECT_EQ(readError(c.plaintext), c.error) << c.name;

    // Bytes that differ from their hash: built by hand, since the fixture hashes what it holds.
    PlaintextParts p;
    QByteArray plaintext = p.plaintext();
    const qsizetype firstByte = 4 + p.json().size();
    plaintext[firstByte] = 'F';
    EXPECT_EQ(readError(plaintext), Kind::damaged);
}

// --- sealing ---

namespace {

std::vector<SealingPublicKey> keys(int n, const char *prefix = "device")
{
    std::vector<SealingPublicKey> out;
    for (int i = 0; i < n; ++i)
        out.push_back(identityFromSeed(prefix + QByteArray::number(i)).publicKey());
    return out;
}

QByteArray sealWith(const std::vector<SealingPublicKey> &to, const CheapDerivation &kdf,
                    SealedNote::Note note = smallNote(), std::vector<SealedNote::Resource> resources = {},
                    const QString &pin = goodPIN(), std::vector<int> positions = {}, const QString &email = QStringLiteral("Ana@Example.org"))
{
    const SealingIdentity sender = identityFromSeed("sender");
    return SealedNote::seal(note, resources, {email, QStringLiteral("Ana Lima"), sender}, to, pin, kdf,
                            randomnessFromSeed("r", int(to.size()), std::move(positions)), Instant::fromMillis(1700000000000),
                            SealedNote::argon2);
}

std::vector<SealingPublicKey> senderKeys()
{
    return {identityFromSeed("sender").publicKey()};
}

} // namespace

TEST(SealingTest, SlotsAndFillersFollowTheRecipientCount)
{
    const CheapDerivation kdf;
    for (const int n : {1, 10, 11, 32}) {
        const SealedNote::SealRandomness drawn = SealedNote::SealRandomness::system(n);
        const int slotCount = n <= 10 ? 10 : 32;
        EXPECT_EQ(int(drawn.fillers.size()), slotCount - n) << n;
        EXPECT_EQ(int(drawn.positions.size()), n) << n;
        const SealedFile file = SealedFile::parse(sealWith(keys(n), kdf));
        EXPECT_EQ(file.entryCount(), slotCount) << n;
        EXPECT_EQ(file.prefixLength(), 9 + (slotCount == 10 ? 3293 : 10245)) << n;
    }
}

TEST(SealingTest, TheSmallestFileHasItsExactSize)
{
    const CheapDerivation kdf;
    const QByteArray bytes = sealWith(keys(1), kdf);
    EXPECT_EQ(bytes.size(), 19702);
}

TEST(SealingTest, RefusesBadInputInOrder)
{
    const CheapDerivation kdf;
    std::vector<SealingPublicKey> sameID = keys(2);
    sameID[1].id = sameID[0].id;
    std::vector<SealingPublicKey> sameAgreement = keys(2);
    sameAgreement[1].agreement = sameAgreement[0].agreement;
    std::vector<SealingPublicKey> shortID = keys(1);
    shortID[0].id = SealedBytes::base64URL(QByteArray(15, 'x'));
    std::vector<SealingPublicKey> compressed = keys(1);
    compressed[0].agreement = QByteArray(1, 0x02) + compressed[0].agreement.mid(1, 32);
    std::vector<SealingPublicKey> offCurve = keys(1);
    offCurve[0].agreement[64] = char(offCurve[0].agreement[64] ^ 1);
    const SealedNote::Resource picture{QStringLiteral("p1"), QStringLiteral("image/png"), QStringLiteral("p.png"), "png"};
    SealedNote::Note array = smallNote();
    array.document = "[]";
    SealedNote::Note late = smallNote();
    late.updated = Instant(253402300800.0);

    const struct {
        const char *name;
        std::function<QByteArray()> seal;
        SealedNoteError error;
    } cases[] = {
        {"PIN before recipients", [&] { return sealWith({}, kdf, smallNote(), {}, QStringLiteral("1234")); },
         SealedNoteError(Kind::invalidPIN)},
        {"PIN with a letter", [&] { return sealWith(keys(1), kdf, smallNote(), {}, QStringLiteral("48291a")); },
         SealedNoteError(Kind::invalidPIN)},
        {"no recipients", [&] { return sealWith({}, kdf); }, SealedNoteError(Kind::invalidRecipients)},
        {"33 recipients", [&] { return sealWith(keys(33), kdf); }, SealedNoteError(Kind::invalidRecipients)},
        {"one key ID twice", [&] { return sealWith(sameID, kdf); }, SealedNoteError(Kind::invalidRecipients)},
        {"one agreement key twice", [&] { return sealWith(sameAgreement, kdf); }, SealedNoteError(Kind::invalidRecipients)},
        {"a 15-byte key ID", [&] { return sealWith(shortID, kdf); }, SealedNoteError(Kind::invalidRecipients)},
        {"a compressed key", [&] { return sealWith(compressed, kdf); }, SealedNoteError(Kind::invalidRecipients)},
        {"a key off the curve", [&] { return sealWith(offCurve, kdf); }, SealedNoteError(Kind::invalidRecipients)},
        {"a position twice", [&] { return sealWith(keys(2), kdf, smallNote(), {}, goodPIN(), {3, 3}); },
         SealedNoteError(Kind::invalidRecipients)},
        {"a resource id twice", [&] { return sealWith(keys(1), kdf, smallNote(), {picture, picture}); },
         SealedNoteError::invalidNote(QStringLiteral("a resource id missing or used twice"))},
        {"an empty resource id",
         [&] { return sealWith(keys(1), kdf, smallNote(), {{QString(), QString(), QString(), "x"}}); },
         SealedNoteError::invalidNote(QStringLiteral("a resource id missing or used twice"))},
        {"a sender that isn't an address",
         [&] { return sealWith(keys(1), kdf, smallNote(), {}, goodPIN(), {}, QStringLiteral("ana at example")); },
         SealedNoteError::invalidNote(QStringLiteral("sender"))},
        {"a document that isn't an object", [&] { return sealWith(keys(1), kdf, array); },
         SealedNoteError::invalidNote(QStringLiteral("the document isn't a JSON object"))},
        {"a date past 9999", [&] { return sealWith(keys(1), kdf, late); },
         SealedNoteError::invalidNote(QStringLiteral("a date out of range"))},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(errorOf(c.seal), c.error) << c.name;
    }
    EXPECT_EQ(kdf.calls, 0);
}

TEST(SealingTest, TooLargeFailsBeforeStretching)
{
    const CheapDerivation kdf;
    // 50 MiB less the header of 10 slots and the tag, less the payload JSON: one Padmé step too far.
    const SealedNote::Resource huge{QStringLiteral("big"), QStringLiteral("application/octet-stream"),
                                    QStringLiteral("big.bin"), QByteArray(51380224, 'b')};
    EXPECT_EQ(errorOf([&] { return sealWith(keys(1), kdf, smallNote(), {huge}); }), SealedNoteError(Kind::tooLarge));
    EXPECT_EQ(kdf.calls, 0);
}

TEST(SealingTest, SameRandomnessSameBytes)
{
    const CheapDerivation kdf;
    EXPECT_EQ(sealWith(keys(3), kdf), sealWith(keys(3), kdf));
    const SealingIdentity sender = identityFromSeed("sender");
    const auto once = [&] {
        return SealedNote::seal(smallNote(), {}, senderFor(sender), keys(3), goodPIN(), kdf);
    };
    EXPECT_NE(once(), once());
}

TEST(SealingTest, SlotPositionsAreUniform)
{
    // A counter run through SHA-256 as the byte source: fixed, so the statistic is too.
    std::uint64_t counter = 0;
    const SealedNote::SealRandomness::ByteSource source = [&](int count) {
        return bytesFromSeed("chi" + QByteArray::number(qulonglong(counter++)), count);
    };
    int counts[10] = {};
    const int draws = 5000;
    for (int i = 0; i < draws; ++i) {
        std::vector<int> order{0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
        for (int k = 9; k >= 1; --k)
            std::swap(order[std::size_t(k)], order[SealedNote::SealRandomness::uniform(std::uint32_t(k + 1), source)]);
        ++counts[order[0]];
    }
    double chiSquare = 0;
    for (const int c : counts)
        chiSquare += (c - draws / 10.0) * (c - draws / 10.0) / (draws / 10.0);
    // Nine degrees of freedom; 27.88 is the 0.1 % tail.
    EXPECT_LT(chiSquare, 27.88);

    // The drawn randomness puts one recipient at each position alike.
    int slotCounts[10] = {};
    for (int i = 0; i < 300; ++i)
        ++slotCounts[SealedNote::SealRandomness::system(1, source).positions[0]];
    for (const int c : slotCounts)
        EXPECT_GT(c, 10);
}

// --- opening ---

struct Opening : ::testing::Test {
    std::shared_ptr<MemorySecretStore> secrets = std::make_shared<MemorySecretStore>();
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    SealedNoteLimiter limiter{secrets, clock};
    CheapDerivation kdf;
    SealingIdentity me = identityFromSeed("device0");

    SealedFile::Opened open(const QByteArray &bytes, const QString &pin = goodPIN())
    {
        return SealedFile::parse(bytes).open(me, pin, limiter, kdf);
    }
    std::optional<SealedNoteError> openError(const QByteArray &bytes, const QString &pin = goodPIN())
    {
        return errorOf([&] { open(bytes, pin); });
    }
};

namespace {

// The body decrypted with the test's known content key, changed, and sealed again.
QByteArray resealed(const QByteArray &bytes, const std::function<void(QByteArray &)> &change)
{
    const SealedFile file = SealedFile::parse(bytes);
    const SealedNote::SealRandomness r = randomnessFromSeed("r", 1);
    const QByteArray prefix = bytes.left(file.prefixLength());
    QByteArray plaintext = CryptoProvider::open(bytes.mid(file.prefixLength()), SymmetricKey(r.contentKey), r.nonce, prefix);
    change(plaintext);
    QByteArray out = prefix + QByteArray(plaintext.size() + 16, '\0');
    CryptoProvider::sealInto(reinterpret_cast<const std::uint8_t *>(plaintext.constData()), std::size_t(plaintext.size()),
                             SymmetricKey(r.contentKey), reinterpret_cast<const std::uint8_t *>(r.nonce.constData()),
                             reinterpret_cast<const std::uint8_t *>(prefix.constData()), std::size_t(prefix.size()),
                             reinterpret_cast<std::uint8_t *>(out.data()) + prefix.size());
    return out;
}

} // namespace

TEST_F(Opening, GivesBackWhatWasSealed)
{
    SealedNote::Note note = smallNote();
    note.document = "  \n{\"type\":\"doc\"}\t";
    const SealedNote::Resource picture{QStringLiteral("p1"), QStringLiteral("image/png"), QStringLiteral("p.png"),
                                       QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(3000, 'p')};
    const SealedFile::Opened opened = open(sealWith(keys(2), kdf, note, {picture}));
    EXPECT_EQ(opened.sender.email, QStringLiteral("ana@example.org"));
    EXPECT_EQ(opened.sender.keyID, identityFromSeed("sender").keyID());
    EXPECT_EQ(opened.sent, Instant::fromMillis(1700000000000));
    EXPECT_EQ(opened.note.document, "{\"type\":\"doc\"}");
    EXPECT_EQ(opened.note.created, note.created);
    ASSERT_EQ(opened.resources.size(), 1u);
    EXPECT_EQ(opened.resources[0], picture);
    EXPECT_EQ(opened.verify(senderKeys()), SealedFile::Opened::Verification::checked);
    EXPECT_TRUE(secrets->accounts().isEmpty());
}

TEST_F(Opening, ElevenDevicesAndEmptyAttachments)
{
    const std::vector<SealedNote::Resource> resources{
        {QStringLiteral("empty"), QStringLiteral("text/plain"), QStringLiteral("empty.txt"), QByteArray()},
        {QStringLiteral("full"), QStringLiteral("text/plain"), QStringLiteral("full.txt"), QByteArray(20000, 'f')},
        {QStringLiteral("empty too"), QStringLiteral("text/plain"), QStringLiteral("e2.txt"), QByteArray()}};
    const QByteArray bytes = sealWith(keys(11), kdf, smallNote(), resources, goodPIN(), {31, 0, 5, 6, 7, 8, 9, 10, 11, 12, 13});
    // This device is the first recipient, in the last slot.
    const SealedFile file = SealedFile::parse(bytes);
    EXPECT_EQ(file.entryCount(), 32);
    EXPECT_EQ(file.entry(me)->first, 31);
    const SealedFile::Opened opened = open(bytes);
    EXPECT_EQ(opened.resources, resources);
    EXPECT_EQ(opened.verify(senderKeys()), SealedFile::Opened::Verification::checked);
}

TEST_F(Opening, FindsItsSlotWhereverItLies)
{
    for (const int position : {0, 7, 9}) {
        const QByteArray bytes = sealWith(keys(1), kdf, smallNote(), {}, goodPIN(), {position});
        const SealedFile file = SealedFile::parse(bytes);
        ASSERT_TRUE(file.entry(me)) << position;
        EXPECT_EQ(file.entry(me)->first, position);
        // The MAC is read at the same place in the MAC area.
        EXPECT_EQ(open(bytes).verify(senderKeys()), SealedFile::Opened::Verification::checked) << position;
    }
}

TEST_F(Opening, NotForThisDeviceCountsNothing)
{
    const QByteArray bytes = sealWith(keys(3, "other"), kdf);
    kdf.calls = 0;
    EXPECT_EQ(openError(bytes), SealedNoteError(Kind::notForThisDevice));
    EXPECT_TRUE(secrets->accounts().isEmpty());
    EXPECT_EQ(kdf.calls, 0);
}

TEST_F(Opening, WrongAndMalformedPINsBothCount)
{
    const QByteArray bytes = sealWith(keys(2), kdf);
    kdf.calls = 0;
    const QString record = SealedNoteLimiter::recordName(SealedFile::parse(bytes).id());
    EXPECT_EQ(openError(bytes, QStringLiteral("48a916")), SealedNoteError(Kind::incorrectPIN));
    EXPECT_EQ(kdf.calls, 0);
    EXPECT_EQ(secrets->accounts(), (QStringList{record, QStringLiteral("sealed.index")}));
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(openError(bytes, QStringLiteral("482917")), SealedNoteError(Kind::incorrectPIN));
    EXPECT_EQ(kdf.calls, 4);

    // Five failures: a minute's wait, without stretching the PIN.
    clock->advance(10);
    EXPECT_EQ(openError(bytes), SealedNoteError::wait(50));
    EXPECT_EQ(kdf.calls, 4);
    EXPECT_EQ(limiter.retryAfter(SealedFile::parse(bytes)), 50);

    clock->advance(50);
    const SealedFile::Opened opened = open(bytes);
    EXPECT_EQ(opened.note.title, QStringLiteral("Trip plans"));
    EXPECT_TRUE(secrets->accounts().isEmpty());
    EXPECT_EQ(limiter.retryAfter(SealedFile::parse(bytes)), std::nullopt);
}

TEST_F(Opening, DamageFoundAfterTheRightPINClearsTheAttempts)
{
    QByteArray bytes = sealWith(keys(1), kdf);
    bytes[bytes.size() - 100] = char(bytes[bytes.size() - 100] ^ 0x10);
    EXPECT_EQ(openError(bytes, QStringLiteral("482917")), SealedNoteError(Kind::incorrectPIN));
    EXPECT_EQ(openError(bytes), SealedNoteError(Kind::damaged));
    EXPECT_TRUE(secrets->accounts().isEmpty());
}

TEST_F(Opening, PlaintextRefusalsReadAsDamagedButUnknownKinds)
{
    const QByteArray bytes = sealWith(keys(1), kdf);
    const QByteArray drawing = resealed(bytes, [](QByteArray &p) {
        const qsizetype at = p.indexOf(R"("kind":"text")");
        p.replace(at, 13, R"("kind":"txet")");
    });
    EXPECT_EQ(openError(drawing), SealedNoteError(Kind::unsupported));
    const QByteArray padded = resealed(bytes, [](QByteArray &p) { p[p.size() - 1] = 1; });
    EXPECT_EQ(openError(padded), SealedNoteError(Kind::damaged));
    const QByteArray unchanged = resealed(bytes, [](QByteArray &) {});
    EXPECT_EQ(open(unchanged).note, smallNote());
}

TEST_F(Opening, OneChangedByteGivesItsOwnError)
{
    // One recipient at slot 0; slot 1 is a filler.
    const QByteArray bytes = sealWith(keys(1), kdf);
    const SealedFile file = SealedFile::parse(bytes);
    const auto fieldAt = [&](const QByteArray &key, int occurrence) {
        qsizetype at = -1;
        for (int i = 0; i <= occurrence; ++i)
            at = bytes.indexOf("\"" + key + "\":\"", at + 1);
        return at + key.size() + 4; // the field's first character
    };
    const struct {
        const char *name;
        qsizetype at;
        Kind error;
    } cases[] = {
        {"magic", 0, Kind::malformed},
        {"version", 4, Kind::unsupported},
        {"header length", 7, Kind::malformed},
        {"header brace", 9, Kind::malformed},
        {"salt", fieldAt("salt", 0), Kind::incorrectPIN},
        {"nonce", fieldAt("nonce", 0), Kind::damaged},
        {"own tag", fieldAt("tag", 0), Kind::notForThisDevice},
        {"own wrap", fieldAt("wrap", 0), Kind::incorrectPIN},
        {"own mask", fieldAt("mask", 0) + 2, Kind::incorrectPIN},
        {"a filler's wrap", fieldAt("wrap", 1), Kind::damaged},
        {"body", file.prefixLength() + 10, Kind::damaged},
        {"body tag", bytes.size() - 1, Kind::damaged},
    };
    for (const auto &c : cases) {
        QByteArray changed = bytes;
        const char original = changed[c.at];
        changed[c.at] = original == 'A' ? 'B' : (original == '{' ? '[' : (c.at < 9 ? char(original ^ 0x01) : 'A'));
        if (c.at >= file.prefixLength())
            changed[c.at] = char(original ^ 0x01);
        EXPECT_EQ(openError(changed), SealedNoteError(c.error)) << c.name;
        SealedNoteLimiter(secrets, clock).limiter(file.id())->forget();
    }
    QByteArray truncated = bytes;
    truncated.chop(1);
    EXPECT_EQ(openError(truncated), SealedNoteError(Kind::damaged));
}

TEST_F(Opening, VerifyingTheSender)
{
    using V = SealedFile::Opened::Verification;
    const SealedFile::Opened opened = open(sealWith(keys(1), kdf));
    SealingPublicKey right = identityFromSeed("sender").publicKey();
    SealingPublicKey sameIDOtherKey = identityFromSeed("impostor").publicKey();
    sameIDOtherKey.id = right.id;
    const SealingPublicKey stranger = identityFromSeed("stranger").publicKey();
    SealingPublicKey broken = right;
    broken.agreement[64] = char(broken.agreement[64] ^ 1);

    const struct {
        const char *name;
        std::vector<SealingPublicKey> keys;
        V result;
    } cases[] = {
        {"no keys", {}, V::unchecked},
        {"none with the key ID", {stranger}, V::forged},
        {"the sender's key", {stranger, right}, V::checked},
        {"the key ID with another key", {sameIDOtherKey}, V::forged},
        {"the key ID with a broken key", {broken}, V::forged},
        {"only the first of one ID counts", {sameIDOtherKey, right}, V::forged},
        {"the right one first", {right, sameIDOtherKey}, V::checked},
    };
    for (const auto &c : cases)
        EXPECT_EQ(opened.verify(c.keys), c.result) << c.name;
}

namespace {

// This device's keys, failing every key agreement with the given exception.
class FailingAgreement : public SealingKeyPair {
public:
    FailingAgreement(const SealingIdentity &real, std::function<void()> fail) : m_real(real), m_fail(std::move(fail)) {}
    QByteArray agreementPublicKey() const override { return m_real.keys().agreementPublicKey(); }
    QByteArray signingPublicKey() const override { return m_real.keys().signingPublicKey(); }
    QByteArray sharedSecret(const QByteArray &) const override
    {
        m_fail();
        return {};
    }
    QByteArray signature(const QByteArray &data) const override { return m_real.keys().signature(data); }

private:
    SealingIdentity m_real;
    std::function<void()> m_fail;
};

SealingIdentity failingAgreement(const SealingIdentity &real, std::function<void()> fail)
{
    return SealingIdentity(real.id(), real.created(), real.storage(),
                           std::make_shared<FailingAgreement>(real, std::move(fail)));
}

} // namespace

// The crypto library's refusal reads as "not this device's"; running out of memory or a fault
// in the code is no such answer and reaches the caller as itself.
TEST_F(Opening, OnlyCryptoRefusalsReadAsNotForThisDevice)
{
    const QByteArray bytes = sealWith(keys(1), kdf);
    const SealedFile file = SealedFile::parse(bytes);

    me = failingAgreement(identityFromSeed("device0"), [] { throw VaultCryptoError::systemFailure(QStringLiteral("test")); });
    EXPECT_EQ(openError(bytes), SealedNoteError(Kind::notForThisDevice));
    me = failingAgreement(identityFromSeed("device0"), [] { throw P256Point::Failure(); });
    EXPECT_EQ(openError(bytes), SealedNoteError(Kind::notForThisDevice));

    me = failingAgreement(identityFromSeed("device0"), [] { throw std::bad_alloc(); });
    EXPECT_THROW(file.entry(me), std::bad_alloc);
    EXPECT_THROW(open(bytes), std::bad_alloc);
    me = failingAgreement(identityFromSeed("device0"), [] { throw std::logic_error("bug"); });
    EXPECT_THROW(open(bytes), std::logic_error);
    EXPECT_TRUE(secrets->accounts().isEmpty());
}

// A sender check whose key agreement fails can't pass: whatever refused it (the point, the crypto
// library, the TPM holding this device's key) the answer is forged. Out of memory is no answer.
TEST_F(Opening, VerifyingReadsAFailedAgreementAsForgedAndOutOfMemoryAsItself)
{
    const SealedFile::Opened good = open(sealWith(keys(1), kdf));
    SealedFile::Opened opened = good;
    opened.identity = failingAgreement(me, [] { throw std::bad_alloc(); });
    EXPECT_THROW(opened.verify(senderKeys()), std::bad_alloc);
    using T = TpmError::Kind;
    const struct {
        const char *name;
        std::function<void()> fail;
    } refusals[] = {
        {"not a point", [] { throw P256Point::Failure(); }},
        {"crypto library", [] { throw VaultCryptoError::systemFailure(QStringLiteral("test")); }},
        {"TPM gone", [] { throw TpmError(T::unavailable, TPM2_RC_FAILURE, "gone"); }},
        {"TPM busy", [] { throw TpmError(T::busy, TPM2_RC_RETRY, "busy"); }},
        {"TPM locked out", [] { throw TpmError(T::lockedOut, TPM2_RC_LOCKOUT, "locked out"); }},
        {"TPM refused", [] { throw TpmError(T::failed, TPM2_RC_ECC_POINT, "refused"); }},
    };
    for (const auto &r : refusals) {
        opened.identity = failingAgreement(me, r.fail);
        EXPECT_EQ(opened.verify(senderKeys()), SealedFile::Opened::Verification::forged) << r.name;
    }
}

namespace {

// This device's keys, whose agreement fails from the given call on (the first calls find the slot).
class AgreementFailingFrom : public SealingKeyPair {
public:
    AgreementFailingFrom(const SealingIdentity &real, int from, std::function<void()> fail)
        : m_real(real), m_from(from), m_fail(std::move(fail))
    {
    }
    QByteArray agreementPublicKey() const override { return m_real.keys().agreementPublicKey(); }
    QByteArray signingPublicKey() const override { return m_real.keys().signingPublicKey(); }
    QByteArray sharedSecret(const QByteArray &point) const override
    {
        if (++m_calls >= m_from)
            m_fail();
        return m_real.keys().sharedSecret(point);
    }
    QByteArray signature(const QByteArray &data) const override { return m_real.keys().signature(data); }

private:
    SealingIdentity m_real;
    int m_from;
    std::function<void()> m_fail;
    mutable int m_calls = 0;
};

} // namespace

// A PIN try whose key agreement meets a TPM that can't be used now was never a try: it isn't
// counted (or is given back when the PIN's own agreement meets it) and reads as the key being
// out of reach. A TPM that refuses the key at the PIN's agreement keeps the try counted.
TEST_F(Opening, ATryTheTpmCouldntTakeIsGivenBack)
{
    const QByteArray bytes = sealWith(keys(3), kdf);
    const SealedFile file = SealedFile::parse(bytes);
    const SealingIdentity real = identityFromSeed("device0");
    const auto slot = file.entry(real);
    ASSERT_TRUE(slot);
    using T = TpmError::Kind;
    const struct {
        const char *name;
        TpmError error;
        bool temporary;
    } cases[] = {
        {"busy", TpmError(T::busy, TPM2_RC_RETRY, "busy"), true},
        {"locked out", TpmError(T::lockedOut, TPM2_RC_LOCKOUT, "locked out"), true},
        {"unavailable", TpmError(T::unavailable, TPM2_RC_FAILURE, "failure mode"), true},
        {"failed", TpmError(T::failed, TPM2_RC_ECC_POINT, "refused"), false},
    };
    // The first agreements find the slot; the one after them is the PIN's.
    const struct {
        const char *name;
        int failingCall;
        bool pinsOwn;
    } calls[] = {{"finding the slot", 1, false}, {"the PIN's agreement", slot->first + 2, true}};
    for (const auto &c : cases) {
        for (const auto &call : calls) {
            SCOPED_TRACE(std::string(c.name) + ", " + call.name);
            secrets = std::make_shared<MemorySecretStore>();
            limiter = SealedNoteLimiter(secrets, clock);
            for (int i = 0; i < 5; ++i) {
                me = SealingIdentity(real.id(), real.created(), real.storage(),
                                     std::make_shared<AgreementFailingFrom>(real, call.failingCall, [&] { throw c.error; }));
                if (c.temporary) {
                    EXPECT_EQ(openError(bytes), SealedNoteError(Kind::secureEnclaveUnavailable));
                } else if (!call.pinsOwn) {
                    // A slot whose agreement the TPM refuses isn't this device's: the next is tried.
                    EXPECT_EQ(openError(bytes), SealedNoteError(Kind::notForThisDevice));
                } else {
                    try {
                        open(bytes);
                        ADD_FAILURE() << "opened";
                    } catch (const TpmError &e) {
                        EXPECT_EQ(e.kind(), T::failed);
                    }
                }
            }
            me = real;
            if (c.temporary || !call.pinsOwn) {
                EXPECT_EQ(limiter.retryAfter(file), std::nullopt);
                EXPECT_EQ(open(bytes).note.title, QStringLiteral("Trip plans"));
            } else {
                EXPECT_EQ(openError(bytes), SealedNoteError::wait(60));
            }
        }
    }
}
