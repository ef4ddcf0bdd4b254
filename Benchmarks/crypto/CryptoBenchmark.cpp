// Throughput of the item and stream envelopes beside the raw primitives they are built
// on (OpenSSL EVP AES-256-GCM, libsodium's secret stream) over the same real text.
#include "BenchSupport.h"

#include "TovraCrypto/Envelope.h"
#include "TovraCrypto/StreamEnvelope.h"

#include <openssl/evp.h>
#include <sodium.h>

#include <algorithm>
#include <cstdio>
#include <vector>
#include <cstdlib>

using namespace tovra;

namespace {

// Repeats the text until there are enough bytes, then cuts to exactly the size asked for, so the
// cut may fall inside a UTF-8 character; the code here treats the result as plain bytes. With no
// text, blocks of 4096 x's stand in: 1,000,000 bytes take 245 appends (1,003,520 bytes) before the
// cut.
QByteArray corpus(qsizetype bytes)
{
    const QByteArray text = bench::paragraphs(bench::fortunes(), 1 << 20).join(QLatin1Char('\n')).toUtf8();
    QByteArray out;
    out.reserve(bytes);
    while (out.size() < bytes)
        out.append(text.isEmpty() ? QByteArray(4096, 'x') : text);
    out.truncate(bytes);
    return out;
}

// Decimal megabytes, with the plaintext counted once although a run both seals and opens it:
// 1,000,000 bytes in 2 ms give 500 MB/s.
double megabytesPerSecond(qsizetype bytes, double millis) { return (double(bytes) / 1e6) / (millis / 1000.0); }

void check(bool ok, const char *what)
{
    if (!ok) {
        std::fprintf(stderr, "benchmark check failed: %s\n", what);
        std::exit(1);
    }
}

// One AES-256-GCM pass each way with a fresh context, output allocated per call.
void rawGcm(const QByteArray &plain, const unsigned char *key, const unsigned char *nonce)
{
    // GCM ciphertext is as long as the plaintext; the 16 extra bytes hold the tag.
    QByteArray sealed(plain.size() + 16, Qt::Uninitialized);
    auto *out = reinterpret_cast<unsigned char *>(sealed.data());
    int n = 0;
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key, nonce);
    // EVP takes lengths as int, so the input must stay below 2 GiB.
    EVP_EncryptUpdate(ctx, out, &n, reinterpret_cast<const unsigned char *>(plain.constData()), int(plain.size()));
    EVP_EncryptFinal_ex(ctx, out + n, &n);
    // The tag exists only after the final call, so this order matters.
    EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, out + plain.size());
    EVP_CIPHER_CTX_free(ctx);

    QByteArray opened(plain.size(), Qt::Uninitialized);
    auto *back = reinterpret_cast<unsigned char *>(opened.data());
    ctx = EVP_CIPHER_CTX_new();
    EVP_DecryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key, nonce);
    EVP_DecryptUpdate(ctx, back, &n, out, int(plain.size()));
    // The expected tag must be set before the final call, which compares it. The update above has
    // already written plaintext by then, so only the final result tells whether it is authentic.
    EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, 16, out + plain.size());
    const int ok = EVP_DecryptFinal_ex(ctx, back + n, &n);
    EVP_CIPHER_CTX_free(ctx);
    check(ok == 1 && opened == plain, "raw AES-GCM round trip");
}

// The secret stream in 64 KiB chunks both ways, the sealed stream held in memory.
void rawSecretStream(const QByteArray &plain, const unsigned char *key)
{
    constexpr qsizetype chunk = 65536;
    // Rounds up, and gives empty input one chunk so that the final tag is still written.
    // 64,000,000 bytes make 977 chunks, the last of 36,864 bytes.
    const qsizetype chunks = std::max<qsizetype>(1, (plain.size() + chunk - 1) / chunk);
    // Each sealed chunk grows by 17 bytes, the secret stream's per-chunk overhead.
    QByteArray sealed(plain.size() + chunks * 17, Qt::Uninitialized);
    unsigned char header[crypto_secretstream_xchacha20poly1305_HEADERBYTES];
    crypto_secretstream_xchacha20poly1305_state state;
    crypto_secretstream_xchacha20poly1305_init_push(&state, header, key);
    auto *out = reinterpret_cast<unsigned char *>(sealed.data());
    const auto *in = reinterpret_cast<const unsigned char *>(plain.constData());
    for (qsizetype i = 0, at = 0; i < chunks; ++i, at += chunk) {
        const qsizetype w = std::min(chunk, plain.size() - at);
        // Earlier chunks have each added 17 bytes, so chunk 2 is written at 131,072 + 34 =
        // 131,106.
        crypto_secretstream_xchacha20poly1305_push(&state, out + at + i * 17, nullptr, in + at, std::size_t(w),
                                                   nullptr, 0,
                                                   i + 1 == chunks ? crypto_secretstream_xchacha20poly1305_TAG_FINAL
                                                                   : 0);
    }
    QByteArray opened(plain.size(), Qt::Uninitialized);
    // Reuses the same state, started afresh from the header that the push side wrote.
    crypto_secretstream_xchacha20poly1305_init_pull(&state, header, key);
    bool ok = true;
    for (qsizetype i = 0, at = 0; i < chunks; ++i, at += chunk) {
        const qsizetype w = std::min(chunk, plain.size() - at);
        unsigned char tag = 0;
        // Chunks must be pulled in the order they were pushed, as the state advances with each;
        // after a failure the && skips the remaining pulls.
        ok = ok
            && crypto_secretstream_xchacha20poly1305_pull(&state, reinterpret_cast<unsigned char *>(opened.data()) + at,
                                                          nullptr, &tag, out + at + i * 17, std::size_t(w + 17),
                                                          nullptr, 0)
                == 0;
    }
    check(ok && opened == plain, "raw secret stream round trip");
}

} // namespace

int main()
{
    // sodium_init returns 1 when the library is already initialised, so only a negative value is a
    // failure.
    check(sodium_init() >= 0, "libsodium");
    const VaultKeys keys(CryptoProvider::randomKey(), QUuid::createUuid(), 1);
    const QByteArray objectID(32, 'o');
    // 32 bytes fit both AES-256 and the secret stream, so both raw runs share this key.
    const QByteArray key = CryptoProvider::randomBytes(32);
    const QByteArray nonce = CryptoProvider::randomBytes(12);
    // Points into key's buffer, so key must stay alive and unmodified while the runs use it.
    const auto *rawKey = reinterpret_cast<const unsigned char *>(key.constData());

    // Item envelope: 1 MB of text, seal then open.
    const QByteArray item = corpus(1'000'000);
    const auto [itemMs, rawGcmMs] = bench::interleavedMedians(
        41,
        [&] {
            const QByteArray sealed = Envelope::seal(item, EnvelopeType::item, objectID, keys, QUuid::createUuid());
            // The comparison is timed too, as it is in the raw run, so both sides carry its cost.
            check(Envelope::open(sealed, EnvelopeType::item, objectID, keys).plaintext == item, "item envelope");
        },
        [&] { rawGcm(item, rawKey, reinterpret_cast<const unsigned char *>(nonce.constData())); });
    const double itemRate = megabytesPerSecond(item.size(), itemMs);
    const double gcmRate = megabytesPerSecond(item.size(), rawGcmMs);
    bench::report("item_envelope_1MB_seal_open", itemRate, "MB/s");
    bench::report("raw_evp_aes256gcm_1MB_seal_open", gcmRate, "MB/s");
    // Above 1 the envelope is faster than the raw cipher; 0.8 means it reaches 80% of its speed.
    bench::report("item_envelope_ratio", itemRate / gcmRate, "x");

    // Stream envelope: 64 MB of text through the callbacks, seal then open.
    const QByteArray stream = corpus(64'000'000);
    auto envelopeRun = [&] {
        QByteArray stored;
        // Reserves the whole sealed size first, so that appending does not keep regrowing the
        // buffer during the timed run.
        stored.reserve(qsizetype(StreamEnvelope::encryptedSize(std::uint64_t(stream.size()))));
        // Local to the run, so every repeat reads the stream from its start.
        qsizetype at = 0;
        StreamEnvelope::seal(
            std::uint64_t(stream.size()), objectID, keys, QUuid::createUuid(),
            [&](qsizetype max) {
                // mid() stops at the end of the data, so the last part may be shorter than max,
                // and reads after that return an empty array.
                const QByteArray part = stream.mid(at, max);
                at += part.size();
                return part;
            },
            [&](const QByteArray &b) { stored.append(b); });
        // Opening reads by offset and count from the stored bytes, unlike sealing, which takes the
        // plaintext in sequence.
        const QByteArray opened = StreamEnvelope::open(
            std::uint64_t(stored.size()), objectID, keys,
            [&](std::uint64_t offset, qsizetype count) { return stored.mid(qsizetype(offset), count); });
        check(opened == stream, "stream envelope");
    };
    // Both sides hold the whole sealed stream in memory and compare the opened text, so the ratio
    // sets like work against like.
    const auto [streamMs, rawStreamMs] =
        bench::interleavedMedians(7, envelopeRun, [&] { rawSecretStream(stream, rawKey); });
    const double streamRate = megabytesPerSecond(stream.size(), streamMs);
    const double secretStreamRate = megabytesPerSecond(stream.size(), rawStreamMs);
    bench::report("stream_envelope_64MB_seal_open", streamRate, "MB/s");
    bench::report("raw_secretstream_64MB_seal_open", secretStreamRate, "MB/s");
    bench::report("stream_envelope_ratio", streamRate / secretStreamRate, "x");
    return 0;
}
