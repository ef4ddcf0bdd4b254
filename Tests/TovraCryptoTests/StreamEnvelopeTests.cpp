/*
 * Seals attachments through callbacks, opens them again and checks which damage is refused, with
 * which error and after how many reads. A stored stream is a 172-byte header followed by the
 * chunks, each 17 bytes longer than its plaintext. The fixture's seal() and open() keep the stored
 * bytes in memory and count the callback calls, so tests can also pin the order of the checks.
 * Faults in the header's structure have errors of their own, while altered content and wrong keys
 * give one common authentication error.
 */
#include "TestSupport.h"

#include "TovraCrypto/StreamEnvelope.h"

#include <gtest/gtest.h>

#include <random>

using namespace tovra;
using namespace tovra::test;

namespace {

constexpr qsizetype chunk = StreamEnvelope::chunkSize;

// The fixed seed makes a failing payload repeatable. The buffer starts uninitialized, which is
// fine because the loop writes each byte.
QByteArray randomPayload(qsizetype n, unsigned seed)
{
    std::mt19937 rng(seed);
    QByteArray out(n, Qt::Uninitialized);
    for (qsizetype i = 0; i < n; ++i)
        out[i] = char(rng());
    return out;
}

// A source that answers with the given segments in turn, then empty data.
struct Source {
    std::vector<QByteArray> answers;
    std::size_t next = 0;
    int calls = 0;
    // The requested size is ignored, which lets a test answer with too much or too little. Calls
    // past the last answer are counted as well.
    QByteArray operator()(qsizetype) { return ++calls, next < answers.size() ? answers[next++] : QByteArray(); }
    static Source of(const QByteArray &data)
    {
        Source s;
        // Empty data gives no segments, so the first call already reports the end.
        for (qsizetype at = 0; at < data.size(); at += chunk)
            s.answers.push_back(data.mid(at, chunk));
        return s;
    }
};

struct StreamFixture : testing::Test {
    VaultKeys keys{key('r'), QUuid::createUuid(), 2};
    QByteArray objectID = QByteArray(32, 'a');

    QByteArray seal(const QByteArray &plain, int *reads = nullptr, int *writes = nullptr) const
    {
        // Passed by std::ref below, because a copy would keep the call count to itself.
        Source source = Source::of(plain);
        QByteArray out;
        int written = 0;
        StreamEnvelope::seal(std::uint64_t(plain.size()), objectID, keys, QUuid::createUuid(), std::ref(source),
                             [&](const QByteArray &b) { out += b, ++written; });
        if (reads)
            *reads = source.calls;
        if (writes)
            *writes = written;
        return out;
    }
    QByteArray open(const QByteArray &stored, std::uint64_t total, int *reads = nullptr,
                    const VaultKeys *with = nullptr, const QByteArray *id = nullptr) const
    {
        int calls = 0;
        // mid() returns fewer bytes, or none, past the end, so a truncated stream shows up as a
        // short read.
        auto read = [&](std::uint64_t offset, qsizetype count) {
            ++calls;
            return stored.mid(qsizetype(offset), count);
        };
        // The destructor stores the count even when open() throws, so tests can see how far a
        // refused stream was read. It is declared after the counter it points to and so is
        // destroyed before it.
        struct Count {
            int *target;
            int *calls;
            ~Count()
            {
                if (target)
                    *target = *calls;
            }
        } count{reads, &calls};
        return StreamEnvelope::open(total, id ? *id : objectID, with ? *with : keys, read);
    }
    // Passes the real size of the data, so a refusal comes from the content and not from a wrong
    // total given by the caller.
    std::optional<VaultCryptoError> openError(const QByteArray &stored) const
    {
        return errorOf([&] { open(stored, std::uint64_t(stored.size())); });
    }
};

} // namespace

TEST(StreamEnvelopeSize, Formula)
{
    // The size is 172 + length + 17 for each chunk, and an empty attachment still has one chunk:
    // 172 + 0 + 17 = 189. At 65537 bytes a second chunk begins: 172 + 65537 + 34 = 65743.
    EXPECT_EQ(StreamEnvelope::encryptedSize(0), 189u);
    EXPECT_EQ(StreamEnvelope::encryptedSize(1), 190u);
    EXPECT_EQ(StreamEnvelope::encryptedSize(65536), 65725u);
    EXPECT_EQ(StreamEnvelope::encryptedSize(65537), 65743u);
    EXPECT_EQ(StreamEnvelope::encryptedSize(1u << 30), 172u + (1u << 30) + 17u * 16384u);
    // One byte over the 1 GiB limit gives the largest value instead of a size.
    EXPECT_EQ(StreamEnvelope::encryptedSize((1u << 30) + 1), UINT64_MAX);
}

TEST_F(StreamFixture, RoundTripsAtChunkBoundaries)
{
    struct Case {
        qsizetype length;
        int reads, chunks;
    };
    // Sealing makes one read for each chunk of data and one more that must come back empty, so
    // 65537 bytes take 2 + 1 reads. An empty attachment needs just that last read.
    const Case cases[] = {{0, 1, 1}, {1, 2, 1}, {65535, 2, 1}, {65536, 2, 1}, {65537, 3, 2}, {3 * chunk, 4, 3}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.length);
        const QByteArray plain = randomPayload(c.length, unsigned(c.length));
        int reads = 0, writes = 0;
        const QByteArray stored = seal(plain, &reads, &writes);
        EXPECT_EQ(std::uint64_t(stored.size()), StreamEnvelope::encryptedSize(std::uint64_t(c.length)));
        EXPECT_EQ(reads, c.reads);
        // One write for the header and one for each chunk; opening reads in the same pattern.
        EXPECT_EQ(writes, 1 + c.chunks);
        const auto h = StreamEnvelope::header(stored);
        EXPECT_EQ(h.length, std::uint64_t(c.length));
        EXPECT_EQ(h.workspaceID, keys.workspaceID());
        EXPECT_EQ(h.epoch, 2u);
        int openReads = 0;
        EXPECT_EQ(open(stored, std::uint64_t(stored.size()), &openReads), plain);
        EXPECT_EQ(openReads, 1 + c.chunks);
    }
}

TEST_F(StreamFixture, SourceMustMatchItsLength)
{
    auto sealError = [&](std::uint64_t length, std::vector<QByteArray> answers) {
        Source s{std::move(answers)};
        return errorOf([&] {
            StreamEnvelope::seal(length, objectID, keys, QUuid(), std::ref(s), [](const QByteArray &) {});
        });
    };
    // The total is right here, but a single answer is larger than a 65536-byte chunk.
    EXPECT_EQ(sealError(70000, {QByteArray(70000, 'x')}), malformed("the source is longer than its length"));
    EXPECT_EQ(sealError(5, {QByteArray(6, 'x')}), malformed("the source is longer than its length"));
    // The first answer already has the full length, yet it is shorter than a chunk and more data
    // follows it, so it counts as a short read.
    EXPECT_EQ(sealError(10, {QByteArray(10, 'x'), QByteArray(10, 'y')}), malformed("a short read before the end"));
    EXPECT_EQ(sealError(5, {}), malformed("the source is shorter than its length"));
    // The source is empty too, so this error shows that the limit is checked before the data.
    EXPECT_EQ(sealError((1u << 30) + 1, {}), outOfBounds("attachment too large"));
    EXPECT_EQ(errorOf([&] {
                  StreamEnvelope::seal(0, QByteArray(31, 'a'), keys, QUuid(), Source{}, [](const QByteArray &) {});
              }),
              malformed("object ID"));

    // Errors of the callbacks pass through unchanged.
    struct Broken {};
    EXPECT_THROW(StreamEnvelope::seal(
                     1, objectID, keys, QUuid(), [](qsizetype) -> QByteArray { throw Broken{}; },
                     [](const QByteArray &) {}),
                 Broken);
    // Even an empty attachment reaches the write callback.
    EXPECT_THROW(StreamEnvelope::seal(
                     0, objectID, keys, QUuid(), Source{}, [](const QByteArray &) { throw Broken{}; }),
                 Broken);
}

TEST_F(StreamFixture, RefusesTamperedStreams)
{
    const QByteArray plain = randomPayload(3 * chunk + 10, 9);
    const QByteArray stored = seal(plain);
    // Size of a full sealed chunk. The payload makes three of these and a last one of 10 + 17 = 27
    // bytes.
    const qsizetype c = chunk + 17;
    const QByteArray c0 = stored.mid(172, c), c1 = stored.mid(172 + c, c), c2 = stored.mid(172 + 2 * c, c);
    const QByteArray head = stored.left(172);
    const QByteArray last = stored.mid(172 + 3 * c);

    // Same length, same index, another attachment.
    const QByteArray foreign = seal(randomPayload(3 * chunk + 10, 10));

    // Works on a copy, and toggling one bit always changes the byte.
    auto flip = [](QByteArray d, qsizetype i) {
        d[i] = char(d[i] ^ 0x04);
        return d;
    };
    // The three chunks left are intact and in order, but the stream is 27 bytes shorter than the
    // length in its header requires.
    const QByteArray lastSealedAsFinalEarly = head + c0 + c1 + c2; // the final chunk dropped
    struct Case {
        const char *name;
        QByteArray data;
    };
    // The flips at 60, 120 and 160 fall inside the 172-byte header, which shows that its fields
    // are authenticated along with the chunks.
    const Case cases[] = {
        {"swapped chunks", head + c1 + c0 + c2 + last},
        {"foreign chunk", head + c0 + foreign.mid(172 + c, c) + c2 + last},
        {"flipped chunk byte", flip(stored, 172 + c + 100)},
        {"flipped tag byte", flip(stored, stored.size() - 1)},
        {"flipped stream header", flip(stored, 160)},
        {"flipped wrapped key", flip(stored, 120)},
        {"flipped revision", flip(stored, 60)},
        {"truncated", stored.left(stored.size() - 1)},
        {"extended", stored + 'x'},
        {"final chunk dropped", lastSealedAsFinalEarly},
    };
    for (const Case &tc : cases) {
        SCOPED_TRACE(tc.name);
        EXPECT_EQ(openError(tc.data), authFailed());
    }
}

TEST_F(StreamFixture, ChecksSizeAndOwnerBeforeReadingChunks)
{
    const QByteArray stored = seal(randomPayload(100, 1));
    const std::uint64_t total = std::uint64_t(stored.size());
    // 100 bytes are stored as 172 + 100 + 17 = 289, so totals of 288 and 290 must both fail before
    // a chunk is fetched.
    for (const std::uint64_t wrong : {total - 1, total + 1}) {
        int reads = 0;
        EXPECT_EQ(errorOf([&] { open(stored, wrong, &reads); }), authFailed());
        EXPECT_EQ(reads, 1); // the header only
    }
    // Same root and workspace, so the epoch alone causes the refusal.
    const VaultKeys nextEpoch(keys.root(), keys.workspaceID(), 3);
    const QByteArray otherID(32, 'b');
    int reads = 0;
    EXPECT_EQ(errorOf([&] { open(stored, total, &reads, &nextEpoch); }), authFailed());
    EXPECT_EQ(reads, 1);
    EXPECT_EQ(errorOf([&] { open(stored, total, &reads, nullptr, &otherID); }), authFailed());
    EXPECT_EQ(reads, 1);
    // Workspace and epoch match the header here, so the refusal has to come from the key itself.
    const VaultKeys otherRoot(key('s'), keys.workspaceID(), 2);
    EXPECT_EQ(errorOf([&] { open(stored, total, nullptr, &otherRoot); }), authFailed());
}

TEST_F(StreamFixture, HeaderStructure)
{
    const QByteArray stored = seal("abc");
    auto withByte = [&](qsizetype i, char v) {
        QByteArray d = stored;
        d[i] = v;
        return d;
    };
    QByteArray halfChunks = stored;
    // Big-endian 0x8000 is 32768, half the fixed chunk size.
    halfChunks.replace(76, 4, hex("00008000"));
    QByteArray huge = stored;
    // 0x40000001 is 2^30 + 1, one byte above the limit.
    huge.replace(80, 8, hex("0000000040000001"));
    struct Case {
        const char *name;
        QByteArray data;
        VaultCryptoError error;
    };
    const Case cases[] = {
        {"171 bytes", stored.left(171), malformed("short attachment")},
        {"magic", withByte(3, 'E'), malformed("not an attachment envelope")},
        {"version", withByte(4, 3), unsupported("attachment version 3")},
        {"suite", withByte(5, 1), unsupported("algorithm suite 1")},
        {"type", withByte(6, 1), unsupported("type")},
        {"flags", withByte(7, 1), unsupported("flags")},
        {"chunk size", halfChunks, unsupported("chunk size")},
        {"length", huge, outOfBounds("attachment length")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Both entry points must name the same fault. open() therefore checks the structure before
        // it authenticates or compares sizes, or the altered headers would give the authentication
        // error instead.
        EXPECT_EQ(errorOf([&] { StreamEnvelope::header(c.data); }), c.error);
        EXPECT_EQ(openError(c.data), c.error);
    }
}
