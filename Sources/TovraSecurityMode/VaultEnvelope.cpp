/*
 * Turns payloads, envelopes and keyrings into fixed-layout bytes and back, and derives the key
 * that seals a payload. A credential is stretched with the envelope's salt, hashed to a curve
 * point, run through the device agreement, and the two secrets are then combined into the
 * key-encryption key. resealed() and open() both pass header() along with that key, so the slot,
 * the Argon2 parameters and the salt must be the same bytes at opening as at sealing. Buffers that
 * hold secrets on the way are wiped when their scope ends, also when an exception leaves it.
 */
#include "TovraSecurityMode/VaultEnvelope.h"

#include "TovraSecurityMode/DeviceBinding.h"
#include "TovraSecurityMode/SecureCredential.h"

#include "TovraCrypto/Bytes.h"
#include "TovraCrypto/HashToCurve.h"
#include "TovraCrypto/VaultCryptoError.h"
#include "TovraCrypto/Zeroize.h"

#include <ostream>

namespace tovra {

namespace {

QByteArray bytesOf(std::string_view text) { return QByteArray(text.data(), qsizetype(text.size())); }

// Wipes a buffer when the scope ends, whichever way.
struct Wiped {
    // A reference, so the caller's own buffer is wiped; it must be declared before the guard to
    // outlive it.
    QByteArray &bytes;
    ~Wiped() { zeroize(bytes); }
};

// The caller makes sure that four bytes exist at `at`. Reading them as unsigned keeps a byte such
// as 0x80 from being sign-extended into the higher bits.
std::uint32_t readU32(const QByteArray &b, int at)
{
    const auto *p = reinterpret_cast<const std::uint8_t *>(b.constData()) + at;
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | std::uint32_t(p[3]);
}

const char envelopeVersion[] = {0x02, 0x01, 0x01, 0x02};

} // namespace

void PrintTo(VaultKind kind, std::ostream *os)
{
    *os << (kind == VaultKind::privateVault ? "privateVault" : "decoyVault");
}

QByteArray VaultPayload::encoded() const
{
    QByteArray out;
    // Reserving all 67 bytes up front keeps the appends from reallocating, which would leave a
    // copy of the root key in freed memory.
    out.reserve(size);
    out.append(char(version));
    out.append(char(kind));
    out.append(char(flags));
    out.append(target);
    QByteArray key = rootKey.rawBytes();
    out.append(key);
    zeroize(key);
    out.append(workspaceID);
    return out;
}

VaultPayload VaultPayload::parse(const QByteArray &bytes)
{
    // The size is checked first, which makes the indexing after it valid. The flags aren't checked
    // and pass through as they are.
    if (bytes.size() != size || std::uint8_t(bytes[0]) != version
        || (bytes[1] != char(VaultKind::privateVault) && bytes[1] != char(VaultKind::decoyVault)))
        throw VaultCryptoError::malformed(QStringLiteral("vault payload"));
    VaultPayload p;
    p.kind = VaultKind(std::uint8_t(bytes[1]));
    p.flags = std::uint8_t(bytes[2]);
    p.target = bytes.mid(3, 16);
    // Built straight from the input's bytes, without a temporary array that would need wiping. The
    // fields follow on: 3 + 16 = 19, 19 + 32 = 51, 51 + 16 = 67.
    p.rootKey = SymmetricKey(reinterpret_cast<const std::uint8_t *>(bytes.constData()) + 19, 32);
    p.workspaceID = bytes.mid(51, 16);
    return p;
}

SymmetricKey LibsodiumKeyDerivation::argon2id(const QByteArray &secret, const QByteArray &salt,
                                              const Argon2Parameters &parameters) const
{
    return CryptoProvider::argon2id(secret, salt, parameters);
}

QByteArray VaultEnvelope::bigEndian(std::uint32_t value)
{
    const char b[] = {char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
    return QByteArray(b, 4);
}

QByteArray VaultEnvelope::header() const
{
    // 4 + 4 + 16 + 4 + 4 + 1 + 1 + 16 = 50 bytes. parse() reads by these offsets, so a change of
    // order here must be made there too.
    QByteArray out;
    out.reserve(headerSize);
    out.append(bytesOf(magic));
    out.append(envelopeVersion, 4);
    out.append(slotID);
    out.append(bigEndian(argon2.memoryKiB));
    out.append(bigEndian(argon2.iterations));
    out.append(char(argon2.parallelism));
    out.append(char(argon2.version));
    out.append(salt);
    return out;
}

QByteArray VaultEnvelope::encoded() const { return header() + nonce + sealed; }

VaultEnvelope VaultEnvelope::parse(const QByteArray &input)
{
    // Building from pointer and length makes a deep copy, so the wipe works on this function's own
    // memory and not on data shared with the input.
    QByteArray bytes(input.constData(), input.size());
    Wiped wiped{bytes};
    if (bytes.size() < 8 || bytes.left(4) != bytesOf(magic))
        throw VaultCryptoError::malformed(QStringLiteral("envelope magic"));
    // Comes before the exact size check so that a format of another version is reported as
    // unsupported, whatever its length, and not as malformed.
    if (bytes.mid(4, 4) != QByteArray(envelopeVersion, 4))
        throw VaultCryptoError::unsupported(QStringLiteral("envelope version or algorithm"));
    if (bytes.size() != size)
        throw VaultCryptoError::malformed(QStringLiteral("envelope size"));
    VaultEnvelope e;
    e.slotID = bytes.mid(8, 16);
    e.argon2.memoryKiB = readU32(bytes, 24);
    e.argon2.iterations = readU32(bytes, 28);
    e.argon2.parallelism = std::uint8_t(bytes[32]);
    e.argon2.version = std::uint8_t(bytes[33]);
    // Checked while parsing, before a key derivation can run with these costs.
    e.argon2.validate();
    e.salt = bytes.mid(34, 16);
    e.nonce = bytes.mid(50, 12);
    e.sealed = bytes.mid(62, sealedSize);
    return e;
}

SymmetricKey VaultEnvelope::keyEncryptionKey(const SecureCredential &credential, const DeviceBindingKey *binding,
                                             const KeyDerivation &kdf) const
{
    QByteArray stretched;
    {
        // The inner scope wipes the credential's copy as soon as it is stretched, before the
        // device agreement starts.
        QByteArray copy = credential.copyBytes();
        Wiped wipedCopy{copy};
        stretched = kdf.argon2id(copy, salt, argon2).rawBytes();
    }
    Wiped wipedStretched{stretched};
    // Computed before the choice below, so the hash to the curve runs with or without a binding
    // key.
    const P256PublicKey point = credentialPoint(stretched);
    QByteArray agreed = binding ? binding->sharedSecret(point) : CryptoProvider::randomBytes(32);
    Wiped wipedAgreed{agreed};
    return keyEncryptionKey(stretched, agreed);
}

P256PublicKey VaultEnvelope::credentialPoint(const QByteArray &stretched) const
{
    // The slot is part of the message, so equal stretched bytes in two slots give different
    // points.
    QByteArray message = stretched + slotID;
    Wiped wiped{message};
    return P256HashToCurve::hash(message, bytesOf(pointTag));
}

SymmetricKey VaultEnvelope::keyEncryptionKey(const QByteArray &stretched, const QByteArray &agreed) const
{
    // The order, stretched and then agreed, is part of the derivation: swapping them gives another
    // key, and existing envelopes wouldn't open. The slot in the info ties the key to its
    // envelope.
    QByteArray material = stretched + agreed;
    const SymmetricKey ikm(material);
    zeroize(material);
    return CryptoProvider::hkdf(ikm, salt, bytesOf(kekInfo) + slotID);
}

VaultEnvelope VaultEnvelope::resealed(const VaultPayload &payload, const SymmetricKey &kek) const
{
    QByteArray plain = payload.encoded();
    Wiped wiped{plain};
    const CryptoProvider::SealedBox box = CryptoProvider::seal(plain, kek, header());
    // Copies everything and replaces only nonce and sealed, so the result's header is the one just
    // passed to seal(), and a kek derived from the old envelope still fits the new one.
    VaultEnvelope out = *this;
    out.nonce = box.nonce;
    out.sealed = box.sealed;
    return out;
}

VaultPayload VaultEnvelope::open(const SymmetricKey &kek) const
{
    QByteArray plain = CryptoProvider::open(sealed, kek, nonce, header());
    // The returned payload is built before the guard's destructor runs, so the wipe doesn't come
    // too early.
    Wiped wiped{plain};
    return VaultPayload::parse(plain);
}

void PrintTo(const VaultEnvelope &envelope, std::ostream *os) { *os << envelope.encoded().toHex().constData(); }

QByteArray Keyring::encoded() const
{
    QByteArray out = bytesOf(magic);
    out.append(char(version));
    // One byte holds the count. parse() accepts 1 or 2, so a keyring meant to be read back must
    // hold that many.
    out.append(char(envelopes.size()));
    for (const VaultEnvelope &e : envelopes)
        out.append(e.encoded());
    return out;
}

Keyring Keyring::parse(const QByteArray &input)
{
    QByteArray bytes(input.constData(), input.size());
    Wiped wiped{bytes};
    if (bytes.size() < 6 || bytes.left(4) != bytesOf(magic))
        throw VaultCryptoError::malformed(QStringLiteral("keys file"));
    if (std::uint8_t(bytes[4]) != version)
        throw VaultCryptoError::unsupported(QStringLiteral("keys file version"));
    const int n = std::uint8_t(bytes[5]);
    // One envelope makes 6 + 145 = 151 bytes, two make 296. The exact match means that each slice
    // below has its full length.
    if ((n != 1 && n != 2) || bytes.size() != 6 + VaultEnvelope::size * n)
        throw VaultCryptoError::malformed(QStringLiteral("keys file size"));
    Keyring k;
    for (int i = 0; i < n; ++i)
        k.envelopes.append(VaultEnvelope::parse(bytes.mid(6 + VaultEnvelope::size * i, VaultEnvelope::size)));
    return k;
}

} // namespace tovra
