/*
 * Turns content into a padded container of separately compressed chunks and back. pack compresses
 * the chunks in parallel, then writes a header, a table of compressed lengths, the chunks in order
 * and zero padding up to the size padme gives. unpack checks the header, table and padding first,
 * since those checks fix where each chunk starts and how much room it gets, and then inflates in
 * parallel. Workers share no growing buffer: each writes to the slot or output range of its own
 * index.
 */
#include "TovraCrypto/Packing.h"

#include "TovraCrypto/Bytes.h"
#include "TovraCrypto/VaultCryptoError.h"
#include "TovraCrypto/Zeroize.h"
#include "TovraPlatform/Inflate.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <thread>
#include <vector>

namespace tovra {

namespace {

// Eight bytes of plaintext length, four of chunk size and four of chunk count; the table of
// four-byte chunk lengths follows.
constexpr int headerSize = 16;

// Runs body(i) for i in [0, count) on up to one thread per core; returns when all are done.
template <typename Body>
void parallelFor(std::size_t count, Body body)
{
    // An exception that leaves body on a worker thread ends the process, so bodies report failure
    // through a result slot that the caller inspects afterwards.
    if (count == 0)
        return;
    // hardware_concurrency may return 0 when the count is unknown; that is treated as one core.
    const std::size_t workers = std::min<std::size_t>(count, std::max(1u, std::thread::hardware_concurrency()));
    if (workers == 1) {
        for (std::size_t i = 0; i < count; ++i)
            body(i);
        return;
    }
    // Threads draw the next index from this counter, so each index goes to exactly one thread and
    // a slow chunk does not hold up the others.
    std::atomic<std::size_t> next{0};
    auto run = [&] {
        for (std::size_t i = next++; i < count; i = next++)
            body(i);
    };
    std::vector<std::thread> threads;
    threads.reserve(workers - 1);
    // The calling thread works too: 3 chunks on 8 cores give 3 workers, of which 2 are new
    // threads.
    for (std::size_t w = 1; w < workers; ++w)
        threads.emplace_back(run);
    run();
    // The threads use next and body by reference, so they must end before this frame does. Joining
    // also makes their results visible to the caller.
    for (auto &t : threads)
        t.join();
}

// One chunk compressed as a raw DEFLATE stream, or nothing when it does not fit its room.
std::optional<QByteArray> deflateChunk(const char *data, qsizetype count)
{
    z_stream s{};
    // Negative window bits select raw DEFLATE with a 32 KiB window and no zlib header or checksum.
    if (deflateInit2(&s, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return std::nullopt;
    // Leaves space for data that does not compress: a full chunk of 1048576 bytes gets 1048576 +
    // 16384 + 64 = 1065024.
    QByteArray out(count + count / 64 + 64, Qt::Uninitialized);
    s.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data));
    s.avail_in = uInt(count);
    s.next_out = reinterpret_cast<Bytef *>(out.data());
    s.avail_out = uInt(out.size());
    // One call must finish the stream; any result but Z_STREAM_END means it did not. The size is
    // read before deflateEnd, which runs on both outcomes to free zlib's state.
    const int rc = deflate(&s, Z_FINISH);
    const qsizetype produced = out.size() - qsizetype(s.avail_out);
    deflateEnd(&s);
    if (rc != Z_STREAM_END)
        return std::nullopt;
    out.truncate(produced);
    return out;
}

// Whether the chunk is one DEFLATE stream that fills its room exactly, with nothing after it.
bool inflateExactly(const std::uint8_t *chunk, std::size_t length, std::uint8_t *room, std::size_t roomLength)
{
    // Decodes twice: a 500-byte chunk must fill the room using all 500 bytes, and must fail when
    // given only 499.
    const std::span<char> out(reinterpret_cast<char *>(room), roomLength);
    const QByteArrayView whole(chunk, qsizetype(length));
    const Inflate::Result all = Inflate::into(whole, out);
    if (all.failure || all.written != qsizetype(roomLength) || all.inputUsed != qsizetype(length))
        return false;
    // The stream must need its last byte: nothing may follow its end.
    return length > 0 && Inflate::into(whole.first(qsizetype(length) - 1), out).failure.has_value();
}

// Rounds up: 0 bytes give 0 chunks, 1048576 give 1 and 1048577 give 2. Both callers limit the
// length to 2 GiB first, so the sum cannot overflow and the count is at most 2048.
qsizetype chunkCount(std::uint64_t length)
{
    return qsizetype((length + Packing::chunkSize - 1) / Packing::chunkSize);
}

} // namespace

qsizetype Packing::padme(qsizetype length)
{
    // Zero has no highest bit, so e would be -1 and the shift below invalid.
    if (length < 2)
        return length;
    // Rounds up so that the low e - s bits are zero. For 1000, e is 9 and s is 4, the mask is 31
    // and the result is 1024; for 9, e is 3 and s is 2, the mask is 1 and the result is 10.
    const int e = std::bit_width(std::uint64_t(length)) - 1;
    const int s = std::bit_width(std::uint64_t(e));
    const std::uint64_t mask = (std::uint64_t(1) << (e - s)) - 1;
    return qsizetype((std::uint64_t(length) + mask) & ~mask);
}

QByteArray Packing::pack(const QByteArray &plaintext)
{
    if (plaintext.size() > maxPlaintext)
        throw VaultCryptoError::parametersOutOfBounds(QStringLiteral("content too large"));
    const qsizetype length = plaintext.size();
    // Empty plaintext has no chunks and packs to the 16-byte header alone, as padme(16) is 16.
    const qsizetype n = chunkCount(std::uint64_t(length));
    std::vector<std::optional<QByteArray>> chunks(static_cast<std::size_t>(n));
    parallelFor(std::size_t(n), [&](std::size_t i) {
        const qsizetype start = qsizetype(i) * chunkSize;
        // The last chunk takes what is left: 2500000 bytes make three chunks, the third starting
        // at 2097152 with 402848 bytes.
        chunks[i] = deflateChunk(plaintext.constData() + start, std::min(chunkSize, length - start));
    });

    ByteWriter table(headerSize + 4 * n);
    table.u64(std::uint64_t(length));
    table.u32(std::uint32_t(chunkSize));
    table.u32(std::uint32_t(n));
    qsizetype sum = 0;
    for (const auto &c : chunks) {
        if (!c)
            throw VaultCryptoError::systemFailure(QStringLiteral("compression failed"));
        table.u32(std::uint32_t(c->size()));
        sum += c->size();
    }
    const qsizetype end = headerSize + 4 * n + sum;
    const qsizetype total = padme(end);
    QByteArray out;
    out.reserve(total);
    out.append(table.data());
    for (auto &c : chunks) {
        out.append(*c);
        // Frees each compressed chunk once it is copied, so that memory use falls as the output
        // fills.
        c.reset();
    }
    out.append(total - end, '\0');
    return out;
}

QByteArray Packing::unpack(const QByteArray &packed)
{
    if (packed.size() < headerSize)
        throw VaultCryptoError::malformed(QStringLiteral("short packed content"));
    ByteReader reader(packed.left(headerSize));
    const std::uint64_t length = reader.u64();
    // The length comes from the input, so it is bounded before it sizes anything.
    if (length > std::uint64_t(maxPlaintext))
        throw VaultCryptoError::parametersOutOfBounds(QStringLiteral("content too large"));
    if (reader.u32() != std::uint32_t(chunkSize))
        throw VaultCryptoError::malformed(QStringLiteral("chunk size"));
    const std::uint32_t n = reader.u32();
    // The count must follow from the length, which also bounds the ranges vector below.
    if (qsizetype(n) != chunkCount(length))
        throw VaultCryptoError::malformed(QStringLiteral("chunk count"));
    if (packed.size() < headerSize + 4 * qsizetype(n))
        throw VaultCryptoError::malformed(QStringLiteral("short packed content"));

    const auto *bytes = reinterpret_cast<const std::uint8_t *>(packed.constData());
    std::vector<std::pair<qsizetype, qsizetype>> ranges(n); // offset, length of each chunk
    qsizetype position = headerSize + 4 * qsizetype(n);
    for (std::uint32_t i = 0; i < n; ++i) {
        const std::uint8_t *p = bytes + headerSize + 4 * i;
        const qsizetype chunkLength = qsizetype((std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16)
                                                | (std::uint32_t(p[2]) << 8) | p[3]);
        // position never exceeds packed.size(), so the subtraction cannot go negative, and
        // comparing with the remainder avoids an overflowing sum.
        if (chunkLength == 0 || chunkLength > packed.size() - position)
            throw VaultCryptoError::malformed(QStringLiteral("chunk length"));
        ranges[i] = {position, chunkLength};
        position += chunkLength;
    }
    // Only the exact padme size with zero bytes passes, so extra or altered padding is refused.
    if (packed.size() != padme(position)
        || std::any_of(bytes + position, bytes + packed.size(), [](std::uint8_t b) { return b != 0; }))
        throw VaultCryptoError::malformed(QStringLiteral("padding"));

    QByteArray out(qsizetype(length), '\0');
    auto *room = reinterpret_cast<std::uint8_t *>(out.data());
    // Not vector<bool>: it packs flags into shared bytes, and threads writing neighbouring flags
    // would race.
    std::vector<char> ok(n, 0);
    parallelFor(n, [&](std::size_t i) {
        const qsizetype start = qsizetype(i) * chunkSize;
        const qsizetype size = std::min<qsizetype>(chunkSize, qsizetype(length) - start);
        ok[i] = inflateExactly(bytes + ranges[i].first, std::size_t(ranges[i].second), room + start,
                               std::size_t(size));
    });
    // One bad chunk rejects the whole content, and the chunks already decoded are wiped.
    if (std::find(ok.begin(), ok.end(), 0) != ok.end()) {
        zeroize(out);
        throw VaultCryptoError::malformed(QStringLiteral("chunk content"));
    }
    return out;
}

} // namespace tovra
