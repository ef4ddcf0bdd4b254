/*
 * Checks the byte formats and key derivation that guard a vault's key: the 67-byte payload, the
 * 145-byte envelope that seals it and the keys file that holds several envelopes. Each format is
 * encoded, read back and then damaged, and the expected error shows which parser check comes
 * first. Opening needs a key derived from the credential, the binding and the envelope's own
 * fields, so the tests seal with resealed and then derive again from the result. Fixture fields
 * are fixed repeated bytes, which keeps sizes and offsets predictable.
 */
#include "SecurityModeTestSupport.h"

#include "TovraSecurityMode/DeviceBinding.h"
#include "TovraSecurityMode/SecureCredential.h"

#include "TovraCrypto/HashToCurve.h"
#include "TovraCrypto/Labels.h"
#include "TovraCrypto/VaultCryptoError.h"

#include <gtest/gtest.h>

using namespace tovra;
using namespace tovra::test;

namespace {

VaultPayload payload(VaultKind kind)
{
    return VaultPayload{kind, 0, QByteArray(16, 't'), SymmetricKey(QByteArray(32, 'r')), QByteArray(16, 'w')};
}

// Nonce and sealed bytes stay empty, which is enough for deriving a key; resealed or the test
// fills them in later. Repeated calls give equal envelopes, so a key derived from one blank fits a
// payload sealed from another.
VaultEnvelope blank()
{
    return VaultEnvelope{QByteArray(16, 's'), HRSMProfile::current, QByteArray(16, 'a'), QByteArray(), QByteArray()};
}

// An empty result never equals an expected error, so comparing the two also fails when the call
// throws nothing.
std::optional<VaultCryptoError> cryptoError(const std::function<void()> &call) { return thrown<VaultCryptoError>(call); }

VaultCryptoError malformed(const char *t) { return VaultCryptoError::malformed(QString::fromLatin1(t)); }
VaultCryptoError unsupported(const char *t) { return VaultCryptoError::unsupported(QString::fromLatin1(t)); }

} // namespace

TEST(VaultPayload, RoundTripsAndRefusesOtherForms)
{
    VaultPayload p = payload(VaultKind::decoyVault);
    // Sets every flag bit, so the round trip shows that parsing keeps flags it has no meaning for.
    p.flags = 0xff;
    const QByteArray bytes = p.encoded();
    // Three single bytes, then 16 + 32 + 16 bytes of fields: 3 + 64 = 67.
    ASSERT_EQ(bytes.size(), 67);
    EXPECT_EQ(VaultPayload::parse(bytes), p);
    const auto changed = [&](int at, char value) {
        QByteArray b = bytes;
        b[at] = value;
        return b;
    };
    // Byte 1 is refused at both 0 and 3, and byte 0 at 1. The last two inputs, 66 and 68 bytes,
    // miss the exact length by one on either side.
    for (const QByteArray &bad : {changed(1, 0), changed(1, 3), changed(0, 1), bytes.left(66), bytes + 'x'})
        EXPECT_EQ(cryptoError([&] { VaultPayload::parse(bad); }), malformed("vault payload"));
}

TEST(VaultEnvelope, ParseChecksInOrder)
{
    CheapKeyDerivation kdf;
    const auto binding = SoftwareBindingStore::throwaway();
    SecureCredential credential("river-lamp-shelf", CredentialKind::alphanumeric);
    const VaultEnvelope e = blank().resealed(payload(VaultKind::privateVault),
                                             blank().keyEncryptionKey(credential, binding.get(), kdf));
    const QByteArray bytes = e.encoded();
    ASSERT_EQ(bytes.size(), 145);
    EXPECT_EQ(VaultEnvelope::parse(bytes), e);

    const auto at = [&](int offset, const QByteArray &value) {
        QByteArray b = bytes;
        b.replace(offset, value.size(), value);
        return b;
    };
    // The order matters where an input is wrong in two ways. Seven bytes report the magic, not the
    // size, and a wrong version cut to 100 bytes still reports the version. Only then do 144 and
    // 146 bytes report the size. The numbers at offsets 24 and 28 are bounded while parsing, so a
    // bad value is refused before a key can be derived with it.
    const struct {
        QByteArray input;
        VaultCryptoError error;
    } cases[] = {
        {bytes.left(7), malformed("envelope magic")},
        {at(0, "TNHK"), malformed("envelope magic")},
        {at(4, QByteArray::fromHex("01010102")), unsupported("envelope version or algorithm")},
        {at(4, QByteArray::fromHex("02010101")).left(100), unsupported("envelope version or algorithm")},
        {bytes.left(144), malformed("envelope size")},
        {bytes + 'x', malformed("envelope size")},
        {at(24, VaultEnvelope::bigEndian(32768)),
         VaultCryptoError::parametersOutOfBounds(QString())},
        {at(28, VaultEnvelope::bigEndian(2)), VaultCryptoError::parametersOutOfBounds(QString())},
    };
    for (const auto &c : cases) {
        const auto error = cryptoError([&] { VaultEnvelope::parse(c.input); });
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind(), c.error.kind());
        // The out-of-bounds cases carry an empty text, so for them only the kind is compared.
        if (!c.error.text().isEmpty()) {
            EXPECT_EQ(error->text(), c.error.text());
        }
    }
}

TEST(VaultEnvelope, OpensOnlyWithCredentialBindingAndUnchangedHeader)
{
    CheapKeyDerivation kdf;
    const auto binding = SoftwareBindingStore::throwaway();
    SecureCredential right("river-lamp-shelf", CredentialKind::alphanumeric);
    SecureCredential wrong("river-lamp-shelg", CredentialKind::alphanumeric);
    const VaultEnvelope sealed =
        blank().resealed(payload(VaultKind::privateVault), blank().keyEncryptionKey(right, binding.get(), kdf));
    // The key is derived afresh from the sealed envelope, so this also shows that resealed keeps
    // the fields the derivation reads.
    EXPECT_EQ(sealed.open(sealed.keyEncryptionKey(right, binding.get(), kdf)), payload(VaultKind::privateVault));

    const VaultCryptoError refused = VaultCryptoError::authenticationFailed();
    EXPECT_EQ(cryptoError([&] { sealed.open(sealed.keyEncryptionKey(wrong, binding.get(), kdf)); }), refused);
    // No binding key still derives (on a random agreement) and fails the same way.
    const int before = kdf.calls;
    EXPECT_EQ(cryptoError([&] { sealed.open(sealed.keyEncryptionKey(right, nullptr, kdf)); }), refused);
    // Exactly one more derivation: a missing binding must not skip the stretching, or the quick
    // answer would tell it apart from a wrong credential.
    EXPECT_EQ(kdf.calls, before + 1);
    const auto other = SoftwareBindingStore::throwaway();
    EXPECT_EQ(cryptoError([&] { sealed.open(sealed.keyEncryptionKey(right, other.get(), kdf)); }), refused);

    // Only the header setting differs here; credential, binding and sealed bytes are the same. The
    // changed copy also derives its own key, so derivation and opening are tested together.
    VaultEnvelope changed = sealed;
    changed.argon2.iterations = 4;
    EXPECT_EQ(cryptoError([&] { changed.open(changed.keyEncryptionKey(right, binding.get(), kdf)); }), refused);
}

TEST(VaultEnvelope, KeyEncryptionKeyIsHkdfOverStretchedAndAgreed)
{
    const VaultEnvelope e = blank();
    const QByteArray stretched(32, 'x'), agreed(32, 'y');
    // The label's 22 characters are followed by the 16-byte slot ID, 38 bytes in all, which ties
    // the key to its slot. The length is written out here and must change with the label.
    const QByteArray info = QByteArray(VaultEnvelope::kekInfo.data(), 22) + e.slotID;
    // Stretched comes before agreed. The two are filled with different letters, so swapping them
    // would give another key and fail.
    EXPECT_EQ(e.keyEncryptionKey(stretched, agreed), CryptoProvider::hkdf(SymmetricKey(stretched + agreed), e.salt, info));
    const QByteArray tag(VaultEnvelope::pointTag.data(), 62);
    EXPECT_EQ(e.credentialPoint(stretched), P256HashToCurve::hash(stretched + e.slotID, tag));
}

// These strings feed the derivations, so changing one would make existing envelopes impossible to
// open. Sharing one with another purpose would let two uses arrive at related keys.
TEST(VaultEnvelope, LabelsArePinnedAndDistinct)
{
    EXPECT_EQ(VaultEnvelope::kekInfo, "TovraNotes hrsm kek v1");
    EXPECT_EQ(VaultEnvelope::pointTag, "TovraNotes-hrsm-credential-point-v01_P256_XMD:SHA-256_SSWU_RO_");
    for (std::string_view other : {Labels::vaultWrap, Labels::vaultNames, Labels::vaultManifest, Labels::recoverySlot,
                                   Labels::recoveryChecksum}) {
        EXPECT_NE(other, VaultEnvelope::kekInfo);
        EXPECT_NE(other, VaultEnvelope::pointTag);
    }
}

TEST(Keyring, RoundTripsAndChecksInOrder)
{
    VaultEnvelope a = blank(), b = blank();
    a.nonce = QByteArray(12, 'n');
    // 83 bytes is the 67-byte payload plus 16 more added by sealing.
    a.sealed = QByteArray(83, 'x');
    b.slotID = QByteArray(16, 'q');
    b.nonce = QByteArray(12, 'm');
    b.sealed = QByteArray(83, 'y');
    // The two envelopes differ in slot ID, nonce and sealed bytes, so mixing up their fields would
    // break the equality below. The file takes 6 + 2 × 145 = 296 bytes.
    const Keyring ring{{b, a}};
    const QByteArray bytes = ring.encoded();
    ASSERT_EQ(bytes.size(), 296);
    EXPECT_EQ(Keyring::parse(bytes), ring);
    EXPECT_EQ(Keyring::parse(Keyring{{a}}.encoded()).envelopes, QList<VaultEnvelope>{a});

    const auto withByte = [&](int at, char value, qsizetype length) {
        QByteArray out = bytes.left(length);
        out[at] = value;
        return out;
    };
    // Byte 4 is the version and byte 5 the count, and the size must be exactly 6 + 145 × count. A
    // count of 0 is refused even when the 6 bytes match it, a count of 3 would need 441 bytes, and
    // 151 bytes hold one envelope where two are announced. Byte 6 starts the first envelope, whose
    // own error passes through unchanged.
    const struct {
        QByteArray input;
        VaultCryptoError error;
    } cases[] = {
        {bytes.left(5), malformed("keys file")},
        {withByte(0, 'X', 296), malformed("keys file")},
        {withByte(4, 1, 296), unsupported("keys file version")},
        {withByte(5, 0, 6), malformed("keys file size")},
        {withByte(5, 3, 296), malformed("keys file size")},
        {bytes.left(151), malformed("keys file size")},
        {withByte(6, 'X', 296), malformed("envelope magic")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(cryptoError([&] { Keyring::parse(c.input); }), c.error);
}
