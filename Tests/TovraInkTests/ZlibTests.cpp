/*
 * Checks Zlib's compression, checksum and decompression, including the output limit and the inputs
 * it tolerates or refuses. Most tests pack a repeatable sample, alter or cut the packed bytes, and
 * compare either the decoded bytes or the failure that the helper extracts from a thrown
 * ZlibError.
 */
#include "TovraInk/Zlib.h"

#include <gtest/gtest.h>

#include <random>

using namespace tovra;

namespace {

// Only eight different letters occur, so the data compresses, and the same seed gives the same
// bytes.
QByteArray sample(qsizetype size, unsigned seed = 1)
{
    std::mt19937 rng(seed);
    QByteArray out(size, Qt::Uninitialized);
    for (auto &c : out)
        c = char("abcdefgh"[rng() % 8]);
    return out;
}

std::optional<ZlibError::Failure> zlibFailure(const QByteArray &input, qint64 limit)
{
    try {
        Zlib::decompress(input, limit);
    } catch (const ZlibError &e) {
        return e.failure();
    }
    return std::nullopt;
}

} // namespace

TEST(Zlib, EmptyInputHasHeaderEmptyBodyAndTrailerOne)
{
    const QByteArray out = Zlib::compress(QByteArray());
    EXPECT_EQ(out.left(2), QByteArray("\x78\x9C", 2));
    EXPECT_EQ(out.right(4), QByteArray("\0\0\0\1", 4));
    // A limit of 0 still admits an empty result.
    EXPECT_EQ(Zlib::decompress(out, 0), QByteArray());
}

TEST(Zlib, Adler32MatchesKnownValues)
{
    EXPECT_EQ(Zlib::adler32(QByteArray()), 1u);
    EXPECT_EQ(Zlib::adler32("Wikipedia"), 0x11E60398u);
    // Long runs of 0xFF cross the 5,552-byte reduction blocks.
    EXPECT_EQ(Zlib::adler32(QByteArray(100000, '\xFF')), 0x149A302Cu);
}

TEST(Zlib, RoundTripsWithinTheLimitAndRefusesOneByteLess)
{
    // The sizes step across 64 KiB, and size 1 is also tried with a limit of 0.
    for (const qsizetype size : {1, 100, 65536, 65537, 300000}) {
        SCOPED_TRACE(size);
        const QByteArray input = sample(size);
        const QByteArray packed = Zlib::compress(input);
        EXPECT_EQ(Zlib::decompress(packed, size), input);
        EXPECT_EQ(zlibFailure(packed, size - 1), ZlibError::Failure::tooLarge);
    }
}

TEST(Zlib, DecodingRows)
{
    const QByteArray input = sample(5000);
    const QByteArray packed = Zlib::compress(input);
    // Drops the 2 header bytes and the 4 checksum bytes, 6 in all, leaving the bare DEFLATE data.
    const QByteArray raw = packed.mid(2, packed.size() - 6);
    QByteArray badSum = packed;
    // XOR with a nonzero value changes the byte whatever it was, so the checksum is sure to
    // differ.
    badSum[badSum.size() - 1] = char(badSum[badSum.size() - 1] ^ 0x55);
    QByteArray dictionary("\x78\x20", 2); // 0x7820 is a multiple of 31 and asks for a dictionary
    ASSERT_EQ(((0x78 << 8) | 0x20) % 31, 0);
    dictionary.append(raw);

    struct Case {
        const char *name;
        QByteArray bytes;
        std::optional<ZlibError::Failure> failure;
    };
    // The first three rows must decode in full: a bare body, a checksum that disagrees and extra
    // bytes at the end are all tolerated. A body that stops early is not.
    const Case cases[] = {
        {"raw DEFLATE without header", raw, std::nullopt},
        {"altered checksum", badSum, std::nullopt},
        {"bytes after the stream", packed + "trailing junk", std::nullopt},
        {"cut inside the data", packed.left(packed.size() / 2), ZlibError::Failure::damaged},
        {"cut right after the header", packed.left(3), ZlibError::Failure::damaged},
        {"preset dictionary", dictionary, ZlibError::Failure::damaged},
        {"one byte", QByteArray("\x01"), ZlibError::Failure::damaged},
        {"two bytes, no header", QByteArray("\xFF\xFF"), ZlibError::Failure::damaged},
        {"empty", QByteArray(), ZlibError::Failure::damaged},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // 1 MiB is far above the 5000 bytes of the sample, so the limit plays no part in these
        // rows.
        EXPECT_EQ(zlibFailure(c.bytes, 1 << 20), c.failure);
        if (!c.failure) {
            EXPECT_EQ(Zlib::decompress(c.bytes, 1 << 20), input);
        }
    }
}
