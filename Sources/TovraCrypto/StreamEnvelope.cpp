/*
 * Encrypts an attachment as one authenticated header followed by a chunked libsodium secretstream,
 * and decrypts it again. Sealing draws a new stream key, wraps it under the vault's wrap key with
 * the identity fields as additional data, writes the header, then pushes the chunks in order.
 * Opening parses the same header, matches it against the expected identity and total size, unwraps
 * the key and pulls the chunks in the same order. Both directions carry one secretstream state
 * from chunk to chunk, so no chunk can be handled alone or out of turn.
 */
#include "TovraCrypto/StreamEnvelope.h"

#include "TovraCrypto/Bytes.h"
#include "TovraCrypto/Zeroize.h"

#include <sodium.h>

#include <cstring>

namespace tovra {

namespace {

using State = crypto_secretstream_xchacha20poly1305_state;
// Length of the header part that the key wrap authenticates: 8 bytes of magic, version, suite,
// type and flags, then 16 workspace, 32 object, 16 revision, 4 epoch, 4 chunk size and 8 length
// make 88.
constexpr qsizetype streamIdentitySize = 88;
constexpr qsizetype overhead = crypto_secretstream_xchacha20poly1305_ABYTES; // 17
constexpr std::uint8_t typeAttachment = 5;

// The header offsets and the fixed 32-byte key buffer below rest on these two sizes.
static_assert(crypto_secretstream_xchacha20poly1305_HEADERBYTES == 24);
static_assert(crypto_secretstream_xchacha20poly1305_KEYBYTES == 32);

const std::uint8_t *streamBytes(const QByteArray &data) { return reinterpret_cast<const std::uint8_t *>(data.constData()); }

// The header followed by the chunk index, big-endian: each chunk's additional data.
struct ChunkAD {
    std::uint8_t bytes[StreamEnvelope::headerSize + 8];
    // Copies headerSize bytes unchecked, so the header must be at least that long.
    explicit ChunkAD(const QByteArray &header) { std::memcpy(bytes, header.constData(), StreamEnvelope::headerSize); }
    void setIndex(std::uint64_t i)
    {
        // Most significant byte first: index 258 ends in the bytes 1, 2 after six zeros.
        for (int k = 0; k < 8; ++k)
            bytes[StreamEnvelope::headerSize + k] = std::uint8_t(i >> (56 - 8 * k));
    }
};

// Wipes the stream key and state whatever way the call ends.
struct StreamSecrets {
    std::uint8_t key[32] = {};
    State state{};
    ~StreamSecrets()
    {
        secureWipe(key, sizeof key);
        secureWipe(&state, sizeof state);
    }
};

// Encrypts one chunk and advances the state, so calls must follow stream order. The result is 17
// bytes longer than the message, and an empty message still gives 17 bytes.
QByteArray push(State &state, const QByteArray &message, const ChunkAD &ad, std::uint8_t tag)
{
    QByteArray out(message.size() + overhead, Qt::Uninitialized);
    unsigned long long written = 0;
    if (crypto_secretstream_xchacha20poly1305_push(&state, reinterpret_cast<unsigned char *>(out.data()), &written,
                                                   streamBytes(message), std::size_t(message.size()), ad.bytes,
                                                   sizeof ad.bytes, tag)
        != 0)
        throw VaultCryptoError::systemFailure(QStringLiteral("stream encryption"));
    return out;
}

} // namespace

const QByteArray &StreamEnvelope::magic()
{
    static const QByteArray bytes = QByteArrayLiteral("TNVA");
    return bytes;
}

std::uint64_t StreamEnvelope::encryptedSize(std::uint64_t length)
{
    // An impossible size stands for a length over the limit; returning early also keeps the
    // rounding below from overflowing.
    if (length > maxPlaintext)
        return UINT64_MAX;
    // An empty attachment still has one chunk, which carries the final tag. A length of chunkSize
    // + 1 needs two chunks, hence 34 bytes of overhead.
    const std::uint64_t chunks = length == 0 ? 1 : (length + chunkSize - 1) / chunkSize;
    return headerSize + length + overhead * chunks;
}

// Parses the identity fields in their written order and authenticates nothing: the values are only
// claims until open has unwrapped the key. The wrap nonce, wrapped key and stream header that
// follow are left for open to take by offset.
StreamEnvelope::Header StreamEnvelope::header(const QByteArray &data)
{
    if (data.size() < headerSize)
        throw VaultCryptoError::malformed(QStringLiteral("short attachment"));
    ByteReader reader(data.left(headerSize));
    if (reader.bytes(4) != magic())
        throw VaultCryptoError::malformed(QStringLiteral("not an attachment envelope"));
    if (const auto v = reader.byte(); v != version)
        throw VaultCryptoError::unsupported(QStringLiteral("attachment version %1").arg(v));
    if (const auto s = reader.byte(); s != suite)
        throw VaultCryptoError::unsupported(QStringLiteral("algorithm suite %1").arg(s));
    if (reader.byte() != typeAttachment)
        throw VaultCryptoError::unsupported(QStringLiteral("type"));
    if (reader.byte() != 0)
        throw VaultCryptoError::unsupported(QStringLiteral("flags"));
    Header h;
    h.workspaceID = reader.uuid();
    h.objectID = reader.bytes(32);
    h.revisionID = reader.uuid();
    h.epoch = reader.u32();
    if (reader.u32() != std::uint32_t(chunkSize))
        throw VaultCryptoError::unsupported(QStringLiteral("chunk size"));
    h.length = reader.u64();
    if (h.length > maxPlaintext)
        throw VaultCryptoError::parametersOutOfBounds(QStringLiteral("attachment length"));
    return h;
}

// The header and earlier chunks have already gone to write when a later check throws, so the
// output counts only once this returns.
void StreamEnvelope::seal(std::uint64_t length, const QByteArray &objectID, const VaultKeys &keys,
                          const QUuid &revisionID, const ReadNext &read, const Write &write)
{
    if (!CryptoProvider::sodiumReady())
        throw VaultCryptoError::systemFailure(QStringLiteral("libsodium unavailable"));
    if (objectID.size() != 32)
        throw VaultCryptoError::malformed(QStringLiteral("object ID"));
    if (length > maxPlaintext)
        throw VaultCryptoError::parametersOutOfBounds(QStringLiteral("attachment too large"));

    ByteWriter header(headerSize);
    header.bytes(magic());
    header.byte(version);
    header.byte(suite);
    header.byte(typeAttachment);
    header.byte(0);
    header.uuid(keys.workspaceID());
    header.bytes(objectID);
    header.uuid(revisionID);
    header.u32(keys.epoch());
    header.u32(std::uint32_t(chunkSize));
    header.u64(length);

    StreamSecrets secrets;
    {
        QByteArray random = CryptoProvider::randomBytes(32);
        std::memcpy(secrets.key, random.constData(), 32);
        zeroize(random);
    }
    // The 32-byte key plus the 16-byte GCM tag.
    QByteArray wrapped(48, Qt::Uninitialized);
    const QByteArray wrapNonce = CryptoProvider::randomBytes(CryptoProvider::nonceSize);
    // At this point the header holds exactly the 88 identity bytes, so changing any of them later
    // makes the unwrap fail. The nonce and wrapped key must be appended after this call.
    CryptoProvider::sealInto(secrets.key, 32, keys.wrap(), streamBytes(wrapNonce), streamBytes(header.data()), streamIdentitySize,
                             reinterpret_cast<std::uint8_t *>(wrapped.data()));
    header.bytes(wrapNonce);
    header.bytes(wrapped);
    std::uint8_t streamHeader[crypto_secretstream_xchacha20poly1305_HEADERBYTES];
    if (crypto_secretstream_xchacha20poly1305_init_push(&secrets.state, streamHeader, secrets.key) != 0)
        throw VaultCryptoError::systemFailure(QStringLiteral("stream setup"));
    header.bytes(QByteArray(reinterpret_cast<const char *>(streamHeader), sizeof streamHeader));
    const QByteArray h = header.take();
    write(h);

    // With the complete header in each chunk's additional data, chunks cannot be moved to another
    // envelope, and the stream header, which the key wrap does not cover, is bound too.
    ChunkAD ad(h);
    QByteArray current = read(chunkSize);
    std::uint64_t index = 0;
    std::uint64_t total = 0;
    for (;;) {
        // Reads one chunk ahead, because the final tag must be chosen before the current chunk is
        // encrypted. Once the source has returned an empty chunk it is not asked again.
        QByteArray next = current.isEmpty() ? QByteArray() : read(chunkSize);
        total += std::uint64_t(current.size());
        // Checked before the push, so no byte beyond the declared length is encrypted.
        if (current.size() > chunkSize || total > length)
            throw VaultCryptoError::malformed(QStringLiteral("the source is longer than its length"));
        std::uint8_t tag = crypto_secretstream_xchacha20poly1305_TAG_MESSAGE;
        if (next.isEmpty()) {
            if (total != length)
                throw VaultCryptoError::malformed(QStringLiteral("the source is shorter than its length"));
            tag = crypto_secretstream_xchacha20poly1305_TAG_FINAL;
        } else if (current.size() != chunkSize) {
            // Only the last chunk may be short, since open works out each chunk's position from
            // chunkSize alone.
            throw VaultCryptoError::malformed(QStringLiteral("a short read before the end"));
        }
        ad.setIndex(index);
        write(push(secrets.state, current, ad, tag));
        if (tag == crypto_secretstream_xchacha20poly1305_TAG_FINAL)
            return;
        ++index;
        current = std::move(next);
    }
}

QByteArray StreamEnvelope::open(std::uint64_t total, const QByteArray &objectID, const VaultKeys &keys,
                                const ReadAt &read)
{
    if (!CryptoProvider::sodiumReady())
        throw VaultCryptoError::systemFailure(QStringLiteral("libsodium unavailable"));
    QByteArray h = read(0, headerSize);
    const Header parsed = header(h);
    // The additional data must be the exact header, even if the reader returned more.
    h.truncate(headerSize);
    // Refused before any key is used. Comparing the total with the size implied by the length
    // catches truncated files and trailing bytes.
    if (parsed.workspaceID != keys.workspaceID() || parsed.epoch != keys.epoch()
        || !CryptoProvider::macsEqual(parsed.objectID, objectID) || total != encryptedSize(parsed.length))
        throw VaultCryptoError::authenticationFailed();

    StreamSecrets secrets;
    // Offsets follow the writing order: nonce at 88, wrapped key at 100, stream header at 148. A
    // forged length fails here, before the result is allocated.
    CryptoProvider::openInto(streamBytes(h) + 100, 48, keys.wrap(), streamBytes(h) + streamIdentitySize, streamBytes(h), streamIdentitySize, secrets.key);
    if (crypto_secretstream_xchacha20poly1305_init_pull(&secrets.state, streamBytes(h) + 148, secrets.key) != 0)
        throw VaultCryptoError::authenticationFailed();

    // The length is authenticated by the key wrap and bounded by 1 GiB.
    QByteArray result(qsizetype(parsed.length), Qt::Uninitialized);
    // Chunks are decrypted straight into the result, so a late failure must wipe the plaintext
    // already there. It always throws; the return type only lets callers write "return fail()".
    auto fail = [&]() -> QByteArray {
        zeroize(result);
        throw VaultCryptoError::authenticationFailed();
    };
    ChunkAD ad(h);
    std::uint64_t remaining = parsed.length;
    std::uint64_t position = headerSize;
    std::uint64_t index = 0;
    qsizetype filled = 0;
    for (;;) {
        // For an empty attachment this is 0, and the loop still reads and verifies one 17-byte
        // chunk.
        const qsizetype w = qsizetype(std::min<std::uint64_t>(remaining, chunkSize));
        QByteArray chunk;
        // An exception from the reader passes through unchanged, but only after the partial
        // plaintext is wiped.
        try {
            chunk = read(position, w + overhead);
        } catch (...) {
            zeroize(result);
            throw;
        }
        if (chunk.size() != w + overhead)
            return fail();
        ad.setIndex(index);
        unsigned long long produced = 0;
        unsigned char tag = 0;
        if (crypto_secretstream_xchacha20poly1305_pull(&secrets.state,
                                                       reinterpret_cast<unsigned char *>(result.data()) + filled,
                                                       &produced, &tag, streamBytes(chunk), std::size_t(chunk.size()),
                                                       ad.bytes, sizeof ad.bytes)
                != 0
            || produced != std::uint64_t(w))
            return fail();
        remaining -= std::uint64_t(w);
        position += std::uint64_t(w + overhead);
        filled += w;
        if (remaining == 0) {
            // The last expected chunk must be marked final, and below, an earlier one must carry
            // the plain message tag, so the stream's end and the declared length have to agree.
            if (tag != crypto_secretstream_xchacha20poly1305_TAG_FINAL)
                return fail();
            return result;
        }
        if (tag != crypto_secretstream_xchacha20poly1305_TAG_MESSAGE)
            return fail();
        ++index;
    }
}

} // namespace tovra
