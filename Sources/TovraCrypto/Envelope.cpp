/*
 * Seals one object into a self-describing byte string and opens it again. Sealing writes the
 * identity fields, wraps a content key under the vault's wrap key, then encrypts the content under
 * that content key. Opening runs the same path backwards: header() parses the fields without a
 * key, open() compares them with what the caller expects, unwraps the content key and decrypts.
 * Both directions rely on the same fixed offsets, so a layout change has to be made in seal(),
 * header() and open() together.
 */
#include "TovraCrypto/Envelope.h"

#include "TovraCrypto/Bytes.h"
#include "TovraCrypto/Packing.h"
#include "TovraCrypto/Zeroize.h"

namespace tovra {

namespace {

// Magic 4, version, suite, type and flags 1 each, workspace 16, object ID 32, revision 16, epoch
// 4: 8 + 16 + 32 + 16 + 4 = 76. The wrap nonce follows at 76, the wrapped key with its tag at 88
// (32 + 16 bytes), the content nonce at 136 and the content at 148.
constexpr qsizetype identitySize = 76;
constexpr qsizetype minimumSize = Envelope::headerSize + CryptoProvider::tagSize;

const std::uint8_t *u8(const QByteArray &data) { return reinterpret_cast<const std::uint8_t *>(data.constData()); }
std::uint8_t *u8(QByteArray &data) { return reinterpret_cast<std::uint8_t *>(data.data()); }

} // namespace

std::optional<EnvelopeType> envelopeType(std::uint8_t rawValue)
{
    switch (rawValue) {
    case 1: return EnvelopeType::item;
    case 2: return EnvelopeType::snapshot;
    case 3: return EnvelopeType::journal;
    case 5: return EnvelopeType::attachment;
    default: return std::nullopt;
    }
}

const QByteArray &Envelope::magic()
{
    static const QByteArray bytes = QByteArrayLiteral("TNVE");
    return bytes;
}

QByteArray Envelope::seal(const QByteArray &plaintext, EnvelopeType type, const QByteArray &objectID,
                          const VaultKeys &keys, const QUuid &revisionID)
{
    const SymmetricKey contentKey = CryptoProvider::randomKey();
    const QByteArray wrapNonce = CryptoProvider::randomBytes(CryptoProvider::nonceSize);
    const QByteArray nonce = CryptoProvider::randomBytes(CryptoProvider::nonceSize);
    // The stored flag follows packs(type) here, so snapshots are packed and the other types are
    // sealed as they are.
    return seal(plaintext, type, objectID, keys, revisionID, contentKey, wrapNonce, nonce, packs(type));
}

QByteArray Envelope::seal(const QByteArray &plaintext, EnvelopeType type, const QByteArray &objectID,
                          const VaultKeys &keys, const QUuid &revisionID, const SymmetricKey &contentKey,
                          const QByteArray &wrapNonce, const QByteArray &nonce, bool packed)
{
    if (type == EnvelopeType::attachment)
        throw VaultCryptoError::unsupported(QStringLiteral("attachments use StreamEnvelope"));
    if (objectID.size() != 32)
        throw VaultCryptoError::malformed(QStringLiteral("object ID"));
    if (contentKey.bitCount() != 256 || keys.wrap().bitCount() != 256)
        throw VaultCryptoError::parametersOutOfBounds(QStringLiteral("AES key must be 256 bits"));
    if (wrapNonce.size() != CryptoProvider::nonceSize || nonce.size() != CryptoProvider::nonceSize)
        throw VaultCryptoError::parametersOutOfBounds(QStringLiteral("nonce must be 12 bytes"));
    // Packing has to come before encryption, and the output size below is taken from the packed
    // length.
    const QByteArray content = packed ? Packing::pack(plaintext) : plaintext;

    QByteArray out(headerSize + content.size() + CryptoProvider::tagSize, Qt::Uninitialized);
    {
        // The field order must match the reads in header(), which walk the same bytes in sequence.
        ByteWriter identity(identitySize);
        identity.bytes(magic());
        identity.byte(version);
        identity.byte(suite);
        identity.byte(std::uint8_t(type));
        identity.byte(packed ? packedFlag : 0);
        identity.uuid(keys.workspaceID());
        identity.bytes(objectID);
        identity.uuid(revisionID);
        identity.u32(keys.epoch());
        std::memcpy(out.data(), identity.data().constData(), identitySize);
    }
    std::memcpy(out.data() + identitySize, wrapNonce.constData(), CryptoProvider::nonceSize);
    // The content key is wrapped straight from the key object: no loose copy of its bytes exists.
    CryptoProvider::sealInto(contentKey.data(), contentKey.byteCount(), keys.wrap(), u8(wrapNonce), u8(out),
                             identitySize, u8(out) + identitySize + CryptoProvider::nonceSize);
    std::memcpy(out.data() + 136, nonce.constData(), CryptoProvider::nonceSize);
    // The first 148 bytes go in as associated data, so the identity, both nonces and the wrapped
    // key must already be in place. A later change to any of them would make the content tag fail
    // on opening.
    CryptoProvider::sealInto(u8(content), std::size_t(content.size()), contentKey, u8(nonce), u8(out),
                             headerSize, u8(out) + headerSize);
    return out;
}

Envelope Envelope::header(const QByteArray &data)
{
    if (data.size() < minimumSize)
        throw VaultCryptoError::malformed(QStringLiteral("short envelope"));
    // Just the identity fields at the front are parsed; the nonces and the wrapped key are left
    // for open() to reach by offset. The size check above also guarantees those offsets exist.
    ByteReader reader(data.left(headerSize));
    if (reader.bytes(4) != magic())
        throw VaultCryptoError::malformed(QStringLiteral("not an envelope"));
    if (const auto v = reader.byte(); v != version)
        throw VaultCryptoError::unsupported(QStringLiteral("envelope version %1").arg(v));
    if (const auto s = reader.byte(); s != suite)
        throw VaultCryptoError::unsupported(QStringLiteral("algorithm suite %1").arg(s));
    const auto type = envelopeType(reader.byte());
    if (!type || *type == EnvelopeType::attachment)
        throw VaultCryptoError::unsupported(QStringLiteral("envelope type"));
    const std::uint8_t flags = reader.byte();
    // Flags is a plain number here, so 0 and 1 pass and 2 to 255 are refused.
    if (flags > packedFlag)
        throw VaultCryptoError::unsupported(QStringLiteral("envelope flags"));
    Envelope e;
    e.type = *type;
    e.packed = flags == packedFlag;
    e.workspaceID = reader.uuid();
    e.objectID = reader.bytes(32);
    e.revisionID = reader.uuid();
    e.epoch = reader.u32();
    return e;
}

Envelope::Opened Envelope::open(const QByteArray &data, EnvelopeType type, const QByteArray &objectID,
                                const VaultKeys &keys)
{
    Envelope h = header(data);
    // The revision ID is not compared: the caller gets it back in the returned header. Its bytes
    // still count as associated data in both decryptions below.
    if (h.type != type || h.workspaceID != keys.workspaceID() || h.epoch != keys.epoch()
        || !CryptoProvider::macsEqual(h.objectID, objectID))
        throw VaultCryptoError::authenticationFailed();

    std::uint8_t contentKeyBytes[32];
    // Unwraps the 32-byte content key: 48 bytes at 88 are the key and its tag, and the nonce sits
    // just before them at 76. The associated data is the 76 identity bytes, as in seal().
    CryptoProvider::openInto(u8(data) + 88, 48, keys.wrap(), u8(data) + identitySize, u8(data), identitySize,
                             contentKeyBytes);
    const SymmetricKey contentKey(contentKeyBytes, sizeof contentKeyBytes);
    secureWipe(contentKeyBytes, sizeof contentKeyBytes);

    // An envelope of exactly 164 bytes holds empty content: 164 - 148 - 16 = 0.
    QByteArray plaintext(data.size() - minimumSize, Qt::Uninitialized);
    CryptoProvider::openInto(u8(data) + headerSize, std::size_t(data.size() - headerSize), contentKey,
                             u8(data) + 136, u8(data), headerSize, u8(plaintext));
    if (h.packed) {
        try {
            // The packed form is wiped before it is replaced, and the handler wipes it when
            // unpacking throws, so neither path leaves it behind in this buffer.
            QByteArray unpacked = Packing::unpack(plaintext);
            zeroize(plaintext);
            plaintext = std::move(unpacked);
        } catch (...) {
            zeroize(plaintext);
            throw;
        }
    }
    return {std::move(plaintext), std::move(h)};
}

} // namespace tovra
