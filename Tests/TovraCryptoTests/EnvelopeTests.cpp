/*
 * Pins down the envelope byte layout, which bytes are authenticated, and which error each bad
 * input gives. A fixture supplies one set of keys, an object ID and a revision; tests seal with
 * them, then open, cut up or alter the result. Structural faults are reported by name before keys
 * matter, while wrong expectations and altered bytes all end in the same authentication failure.
 * Some tests rebuild or decrypt the parts directly through CryptoProvider, so the format is
 * checked independently of Envelope's own round trip.
 */
#include "TestSupport.h"

#include "TovraCrypto/Envelope.h"
#include "TovraCrypto/Packing.h"

#include <gtest/gtest.h>

using namespace tovra;
using namespace tovra::test;

namespace {

struct EnvelopeFixture : testing::Test {
    // Workspace and revision are random for each test, so no test can rely on their values; the
    // epoch is fixed at 4, which the hand-built header below has to repeat.
    VaultKeys keys{key('r'), QUuid::createUuid(), 4};
    QByteArray objectID = QByteArray(32, 'o');
    QUuid revision = QUuid::createUuid();

    QByteArray seal(const QByteArray &plain, EnvelopeType type = EnvelopeType::item) const
    {
        return Envelope::seal(plain, type, objectID, keys, revision);
    }
    // Uses the same object ID and keys as seal(), so a test that passes altered data or another
    // type changes just that one thing.
    std::optional<VaultCryptoError> openError(const QByteArray &data, EnvelopeType type = EnvelopeType::item) const
    {
        return errorOf([&] { Envelope::open(data, type, objectID, keys); });
    }
};

// Takes its array by value, leaving the caller's envelope intact for the next position. XOR with a
// nonzero mask guarantees that the byte really changes, which storing a fixed value would not.
QByteArray flipped(QByteArray data, qsizetype index, char mask = 0x01)
{
    data[index] = char(data[index] ^ mask);
    return data;
}

} // namespace

TEST_F(EnvelopeFixture, RoundTripsEveryType)
{
    // 36 characters repeated 3000 times give 108,000 bytes, repetitive enough for packing to show
    // a clear gain.
    const QByteArray text = QByteArray("A note about nothing in particular. ").repeated(3000);
    for (const EnvelopeType type : {EnvelopeType::item, EnvelopeType::snapshot, EnvelopeType::journal}) {
        SCOPED_TRACE(int(type));
        for (const QByteArray &plain : {QByteArray(), QByteArray("x"), text}) {
            const QByteArray sealed = seal(plain, type);
            const auto opened = Envelope::open(sealed, type, objectID, keys);
            EXPECT_EQ(opened.plaintext, plain);
            EXPECT_EQ(opened.header.type, type);
            EXPECT_EQ(opened.header.workspaceID, keys.workspaceID());
            EXPECT_EQ(opened.header.epoch, keys.epoch());
            EXPECT_EQ(opened.header.objectID, objectID);
            EXPECT_EQ(opened.header.revisionID, revision);
            // When the caller does not choose, snapshots are packed and items and journals are
            // not; byte 7 carries the same flag.
            EXPECT_EQ(opened.header.packed, type == EnvelopeType::snapshot);
            EXPECT_EQ(sealed[7], type == EnvelopeType::snapshot ? 1 : 0);
            if (type != EnvelopeType::snapshot) {
                // The overhead is fixed: 76 header bytes, a 12-byte wrap nonce, a 48-byte wrapped
                // key, a 12-byte content nonce and a 16-byte tag. One byte of text therefore gives
                // 165.
                EXPECT_EQ(sealed.size(), plain.size() + 164);
            }
        }
    }
    EXPECT_LT(seal(text, EnvelopeType::snapshot).size(), text.size() / 4);
}

// Without a caller-supplied content key and nonces, equal plaintexts must not give equal
// envelopes, yet both still open.
TEST_F(EnvelopeFixture, SealingTwiceDiffers)
{
    const QByteArray a = seal("same"), b = seal("same");
    EXPECT_NE(a, b);
    EXPECT_EQ(Envelope::open(a, EnvelopeType::item, objectID, keys).plaintext, "same");
    EXPECT_EQ(Envelope::open(b, EnvelopeType::item, objectID, keys).plaintext, "same");
}

TEST_F(EnvelopeFixture, DeterministicCore)
{
    const SymmetricKey contentKey = key('c');
    // Fixing the content key and both nonces removes all randomness, so the output can be compared
    // and taken apart by offset.
    auto core = [&](bool packed) {
        return Envelope::seal("content", EnvelopeType::journal, objectID, keys, revision, contentKey,
                              QByteArray(12, 'w'), QByteArray(12, 'n'), packed);
    };
    EXPECT_EQ(core(false), core(false));
    EXPECT_EQ(core(true), core(true));
    const QByteArray sealed = core(false);
    EXPECT_EQ(sealed.mid(76, 12), QByteArray(12, 'w'));
    EXPECT_EQ(sealed.mid(136, 12), QByteArray(12, 'n'));
    // Content under the content key with the whole header as additional data.
    EXPECT_EQ(CryptoProvider::open(sealed.mid(148), contentKey, QByteArray(12, 'n'), sealed.left(148)), "content");
    // The 48 bytes are the 32-byte content key plus its tag. They are bound to the first 76 bytes,
    // so changing the type, workspace, object, revision or epoch already breaks the unwrapping.
    EXPECT_EQ(CryptoProvider::open(sealed.mid(88, 48), keys.wrap(), QByteArray(12, 'w'), sealed.left(76)),
              contentKey.rawBytes());
    // The flag, not the type, decides unpacking.
    EXPECT_EQ(Envelope::open(core(true), EnvelopeType::journal, objectID, keys).plaintext, "content");
}

TEST_F(EnvelopeFixture, SealRefusals)
{
    // The object ID is invalid here too, so the expected error also shows that the type is checked
    // first.
    EXPECT_EQ(errorOf([&] { Envelope::seal("x", EnvelopeType::attachment, "bad", keys, revision); }),
              unsupported("attachments use StreamEnvelope"));
    EXPECT_EQ(errorOf([&] { Envelope::seal("x", EnvelopeType::item, QByteArray(31, 'o'), keys, revision); }),
              malformed("object ID"));
    EXPECT_EQ(errorOf([&] { Envelope::seal("x", EnvelopeType::item, QByteArray(33, 'o'), keys, revision); }),
              malformed("object ID"));
}

TEST_F(EnvelopeFixture, StructureRefusedBeforeAnyKey)
{
    // Empty content gives the shortest possible envelope, so cutting one byte from it tests the
    // exact lower limit.
    const QByteArray good = seal({});
    ASSERT_EQ(good.size(), 164);
    EXPECT_EQ(Envelope::header(good).revisionID, revision);
    // Each call changes a fresh copy of the good envelope, so a case differs from it in one byte
    // and its error has one cause.
    auto withByte = [&](qsizetype i, char v) {
        QByteArray d = good;
        d[i] = v;
        return d;
    };
    struct Case {
        const char *name;
        QByteArray data;
        VaultCryptoError error;
    };
    const Case cases[] = {
        {"163 bytes", good.left(163), malformed("short envelope")},
        {"empty", QByteArray(), malformed("short envelope")},
        {"magic", withByte(0, 'X'), malformed("not an envelope")},
        {"version", withByte(4, 2), unsupported("envelope version 2")},
        {"suite", withByte(5, 7), unsupported("algorithm suite 7")},
        {"type 4", withByte(6, 4), unsupported("envelope type")},
        {"type 5", withByte(6, 5), unsupported("envelope type")},
        {"flags 2", withByte(7, 2), unsupported("envelope flags")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Parsing the header takes no keys, and open() must report the same error, which shows
        // that structure is checked ahead of decryption.
        EXPECT_EQ(errorOf([&] { Envelope::header(c.data); }), c.error);
        EXPECT_EQ(openError(c.data), c.error);
    }
}

TEST_F(EnvelopeFixture, WrongExpectationsAndTamperingLookAlike)
{
    const QByteArray sealed = seal("journal entry", EnvelopeType::journal);
    // Each of these differs from the fixture's keys in a single part: epoch, workspace or root.
    const VaultKeys otherEpoch(keys.root(), keys.workspaceID(), 5);
    const VaultKeys otherWorkspace(keys.root(), QUuid::createUuid(), 4);
    const VaultKeys otherRoot(key('s'), keys.workspaceID(), 4);
    EXPECT_EQ(openError(sealed, EnvelopeType::snapshot), authFailed());
    for (const VaultKeys *k : {&otherEpoch, &otherWorkspace, &otherRoot})
        EXPECT_EQ(errorOf([&] { Envelope::open(sealed, EnvelopeType::journal, objectID, *k); }), authFailed());
    // Seal rejects 31- and 33-byte IDs as malformed, but on opening a wrong length is just another
    // mismatch and must not be told apart from a wrong value.
    for (const QByteArray &id : {QByteArray(32, 'p'), QByteArray(31, 'o'), QByteArray(33, 'o')})
        EXPECT_EQ(errorOf([&] { Envelope::open(sealed, EnvelopeType::journal, id, keys); }), authFailed());

    // Revision, flags, both nonces, wrapped key, content and last tag byte.
    const qsizetype positions[] = {56, 71, 76, 90, 135, 136, 147, 150, sealed.size() - 1};
    for (const qsizetype i : positions) {
        SCOPED_TRACE(i);
        EXPECT_EQ(openError(flipped(sealed, i), EnvelopeType::journal), authFailed());
    }
    // Flipping the flag from 0 to 1 leaves a well-formed header, so it passes the structure
    // checks; authentication has to fail before any unpacking is tried.
    EXPECT_EQ(openError(flipped(sealed, 7), EnvelopeType::journal), authFailed());
    // No length is stored in the envelope, so a missing or extra end byte shifts which 16 bytes
    // are taken as the tag.
    EXPECT_EQ(openError(sealed.left(sealed.size() - 1), EnvelopeType::journal), authFailed());
    EXPECT_EQ(openError(sealed + 'x', EnvelopeType::journal), authFailed());
}

TEST_F(EnvelopeFixture, OpensFromASlice)
{
    const QByteArray sealed = seal("inside a bigger buffer");
    const QByteArray buffer = QByteArray(10, 'z') + sealed + QByteArray(5, 'z');
    EXPECT_EQ(Envelope::open(buffer.mid(10, sealed.size()), EnvelopeType::item, objectID, keys).plaintext,
              "inside a bigger buffer");
}

TEST_F(EnvelopeFixture, UnpackingErrorsPassThrough)
{
    // A well-sealed envelope whose flag says packed over content that is no packed form.
    const SymmetricKey contentKey = key('c');
    const QByteArray wrapNonce(12, 'w'), nonce(12, 'n');
    // Built by hand because seal() packs its content whenever it sets the flag. Type 2 is the
    // snapshot type expected below, and the epoch must be the fixture's 4 for the keys to match.
    QByteArray header = QByteArray("TNVE") + char(1) + char(1) + char(2) + char(1) + keys.workspaceID().toRfc4122()
        + objectID + revision.toRfc4122() + QByteArray::fromHex("00000004");
    ASSERT_EQ(header.size(), 76);
    const QByteArray wrapped = [&] {
        // 32 key bytes plus a 16-byte tag; the buffer may start uninitialized because sealing
        // fills it.
        QByteArray out(48, Qt::Uninitialized);
        CryptoProvider::sealInto(contentKey.data(), 32, keys.wrap(),
                                 reinterpret_cast<const std::uint8_t *>(wrapNonce.constData()),
                                 reinterpret_cast<const std::uint8_t *>(header.constData()), 76,
                                 reinterpret_cast<std::uint8_t *>(out.data()));
        return out;
    }();
    // Must follow the wrapping, since the wrapped key is itself part of the 148 bytes that
    // authenticate the content: 76 + 12 + 48 + 12.
    header += wrapNonce + wrapped + nonce;
    const QByteArray content = "definitely not packed";
    QByteArray sealed(content.size() + 16, Qt::Uninitialized);
    CryptoProvider::sealInto(reinterpret_cast<const std::uint8_t *>(content.constData()), content.size(), contentKey,
                             reinterpret_cast<const std::uint8_t *>(nonce.constData()),
                             reinterpret_cast<const std::uint8_t *>(header.constData()), 148,
                             reinterpret_cast<std::uint8_t *>(sealed.data()));
    // Both tags verify, so the failure comes from unpacking and must keep its own error instead of
    // turning into an authentication failure.
    EXPECT_EQ(openError(header + sealed, EnvelopeType::snapshot), outOfBounds("content too large"));
}
