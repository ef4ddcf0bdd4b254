/*
 * Checks the packed form of content: a 16-byte header, a table of chunk lengths, raw DEFLATE
 * chunks, and zero padding up to a padme size. Valid content goes through pack and unpack at sizes
 * around the chunk boundaries. Malformed forms cannot come from pack, so assemble and stored build
 * them by hand, each with one deliberate departure, and the test compares the exact error.
 */
#include "TestSupport.h"

#include "TovraCrypto/Bytes.h"
#include "TovraCrypto/Packing.h"

#include <gtest/gtest.h>

#include <random>

using namespace tovra;
using namespace tovra::test;

namespace {

// The fixed seed gives the same bytes on each run, so a failure can be repeated. Each byte is the
// low 8 bits of one generator output.
QByteArray randomData(qsizetype n, unsigned seed)
{
    std::mt19937 rng(seed);
    QByteArray out(n, Qt::Uninitialized);
    for (qsizetype i = 0; i < n; ++i)
        out[i] = char(rng());
    return out;
}

// A packed form assembled by hand: header, lengths, chunks, then zero padding to padme.
QByteArray assemble(std::uint64_t length, std::uint32_t chunkSize, const std::vector<QByteArray> &chunks,
                    std::optional<std::vector<std::uint32_t>> lengths = std::nullopt)
{
    ByteWriter w;
    w.u64(length);
    w.u32(chunkSize);
    // With 8 bytes of content length, 4 of chunk size and 4 of count, the header is 16 bytes. The
    // lengths argument can replace the true table; it needs one entry per chunk, as it is read by
    // the same index.
    w.u32(std::uint32_t(chunks.size()));
    for (std::size_t i = 0; i < chunks.size(); ++i)
        w.u32(lengths ? (*lengths)[i] : std::uint32_t(chunks[i].size()));
    for (const QByteArray &c : chunks)
        w.bytes(c);
    QByteArray out = w.take();
    out.append(Packing::padme(out.size()) - out.size(), '\0');
    return out;
}

// A raw DEFLATE stream of one stored block holding `data` (at most 65535 bytes).
QByteArray stored(const QByteArray &data)
{
    // Five bytes come before the data: the block header, the length and its complement, both low
    // byte first. stored("ab") is 01 02 00 fd ff 61 62. No compressor is involved, so the size is
    // known exactly.
    QByteArray out;
    out.append(char(0x01)); // final block, stored
    const std::uint16_t n = std::uint16_t(data.size());
    out.append(char(n & 0xff));
    out.append(char(n >> 8));
    out.append(char(~n & 0xff));
    out.append(char((~n >> 8) & 0xff));
    return out + data;
}

} // namespace

// Padme rounds up in steps that grow with the size. For 100 the step is 8, giving 104; for 1000 it
// is 32, giving 1024; for 70000 it is 2048, giving 71680. Powers of two stay as they are.
TEST(Packing, Padme)
{
    const std::pair<qsizetype, qsizetype> cases[] = {{0, 0},       {1, 1},       {2, 2},         {16, 16},
                                                     {17, 18},     {100, 104},   {1000, 1024},   {1025, 1088},
                                                     {5000, 5120}, {70000, 71680}, {321, 336}, {1 << 20, 1 << 20}};
    for (const auto &[in, out] : cases)
        EXPECT_EQ(Packing::padme(in), out) << in;
}

TEST(Packing, RoundTripsAtChunkBoundaries)
{
    // 45 * 60000 = 2,700,000 bytes, more than the two full chunks that the largest size below
    // takes.
    const QByteArray text = QByteArray("The quick brown fox jumps over the lazy dog. ").repeated(60000);
    const qsizetype sizes[] = {0, 1, 900, Packing::chunkSize, Packing::chunkSize + 1, 2 * Packing::chunkSize};
    for (const qsizetype n : sizes) {
        SCOPED_TRACE(n);
        const QByteArray plain = text.left(n);
        const QByteArray packed = Packing::pack(plain);
        // A size that is already padded maps to itself, so this holds only if pack padded its
        // result.
        EXPECT_EQ(packed.size(), Packing::padme(packed.size()));
        EXPECT_EQ(Packing::unpack(packed), plain);
    }
    // Random bytes barely compress, so this covers chunks that do not shrink.
    const QByteArray noise = randomData(Packing::chunkSize + 5, 3);
    EXPECT_EQ(Packing::unpack(Packing::pack(noise)), noise);

    // Empty content has no chunks at all: length 0, chunk size 1 << 20, count 0. These 16 bytes
    // need no padding, as padme(16) is 16.
    EXPECT_EQ(Packing::pack({}), hex("0000000000000000" "00100000" "00000000"));
    EXPECT_EQ(Packing::unpack(hex("0000000000000000" "00100000" "00000000")), QByteArray());
    // Skips length and chunk size to reach the count: one byte past a full chunk must open a
    // second one.
    ByteReader two(Packing::pack(text.left(Packing::chunkSize + 1)));
    two.u64();
    two.u32();
    EXPECT_EQ(two.u32(), 2u);
}

TEST(Packing, RefusesMalformedForms)
{
    const QByteArray one = stored("x");
    struct Case {
        const char *name;
        QByteArray packed;
        VaultCryptoError error;
    };
    // One zero too many: the 16-byte form is complete, so even a zero byte after it is refused.
    QByteArray extraPadding = hex("0000000000000000" "00100000" "00000000") + '\0';
    // 16 + 4 + 7 = 27 bytes, padded to 28.
    QByteArray nonZeroPad = assemble(2, 1 << 20, {stored("ab")});
    // Makes sure that the last byte is padding; otherwise the next line would damage the chunk and
    // test another error.
    EXPECT_EQ(nonZeroPad.size(), 28);
    nonZeroPad[nonZeroPad.size() - 1] = 1;
    QByteArray missingPad = assemble(2, 1 << 20, {stored("ab")});
    missingPad.chop(1);
    const QByteArray shortByOne = stored("ab").left(5) + "a"; // claims 2 bytes, has 1 -> incomplete
    // Some checks hide behind others. The table of "short table" claims two entries but holds one,
    // and "trailing byte" has a complete stream followed by one more byte inside the chunk's
    // stated length.
    const Case cases[] = {
        {"15 bytes", QByteArray(15, 0), malformed("short packed content")},
        {"too large", assemble(2147483649ULL, 1 << 20, {}), outOfBounds("content too large")},
        {"chunk size", assemble(1, 65536, {one}), malformed("chunk size")},
        {"chunk count", assemble((1 << 20) + 1, 1 << 20, {one}), malformed("chunk count")},
        {"short table", hex("0000000000100001" "00100000" "00000002" "00000001"), malformed("short packed content")},
        {"zero length", assemble(1, 1 << 20, {one}, std::vector<std::uint32_t>{0}), malformed("chunk length")},
        {"length past end", assemble(1, 1 << 20, {one}, std::vector<std::uint32_t>{999}), malformed("chunk length")},
        {"extra padding", extraPadding, malformed("padding")},
        {"nonzero padding", nonZeroPad, malformed("padding")},
        {"missing padding", missingPad, malformed("padding")},
        {"one byte short", assemble(2, 1 << 20, {stored("a")}), malformed("chunk content")},
        {"one byte long", assemble(1, 1 << 20, {stored("ab")}), malformed("chunk content")},
        {"trailing byte", assemble(1, 1 << 20, {stored("a") + 'z'}), malformed("chunk content")},
        {"truncated stream", assemble(2, 1 << 20, {shortByOne}), malformed("chunk content")},
        {"not deflate", assemble(1, 1 << 20, {QByteArray(4, char(0xff))}), malformed("chunk content")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Comparing the whole error, not just that one occurred, shows that the intended check
        // caught the form.
        EXPECT_EQ(errorOf([&] { Packing::unpack(c.packed); }), c.error);
    }
    // The same helpers with nothing altered give a form that unpacks, so the refusals come from
    // the changes.
    EXPECT_EQ(Packing::unpack(assemble(1, 1 << 20, {stored("a")})), "a");
}
