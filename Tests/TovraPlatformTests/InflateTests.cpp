/*
 * Checks the three ways of inflating raw DEFLATE: bytes returns a new array, into fills a room the
 * caller owns, and stream pulls input from a source and pushes output to a sink. Each test
 * compresses known text with zlib through deflated, then inflates it with limits at and just below
 * the text's size. Output beyond the limit must fail as tooLarge, and input that ends early as
 * damaged.
 */
#include "TovraPlatform/Inflate.h"

#include <zlib.h>

#include <gtest/gtest.h>

namespace tovra {
namespace {

// Raw DEFLATE of `input`, as the writers make it.
QByteArray deflated(const QByteArray &input)
{
    z_stream z{};
    // Negative window bits make zlib write bare DEFLATE, without the zlib header and checksum.
    EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
    // deflateBound gives the worst-case size for these settings, so the single Z_FINISH call below
    // can reach Z_STREAM_END without a second buffer.
    QByteArray out(qsizetype(deflateBound(&z, uLong(input.size()))), '\0');
    // zlib's next_in is a pointer to non-const unless ZLIB_CONST is defined; deflate only reads
    // through it.
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(input.constData()));
    z.avail_in = uInt(input.size());
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.avail_out = uInt(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    // The buffer was sized for the worst case, so it is cut to the bytes really written.
    out.truncate(qsizetype(z.total_out));
    deflateEnd(&z);
    return out;
}

TEST(Inflate, DecodesWithinItsCapAndSaysWhyNot)
{
    const QByteArray text = QByteArray("the quick brown fox ").repeated(5000); // 100,000 bytes
    const QByteArray stream = deflated(text);
    using F = Inflate::Failure;
    struct Case {
        const char *name;
        QByteArray input;
        qint64 cap;
        std::optional<F> failure;
        // Left out by the failing cases, which have no output to compare, and by the empty stream,
        // whose output is empty.
        QByteArray output{};
    } cases[] = {
        {"whole, room to spare", stream, 1 << 20, std::nullopt, text},
        {"exactly the cap", stream, text.size(), std::nullopt, text},
        {"one byte past the cap", stream, text.size() - 1, F::tooLarge},
        {"nothing allowed", stream, 0, F::tooLarge},
        {"trailing bytes are the caller's", stream + "trailer", 1 << 20, std::nullopt, text},
        {"cut short", stream.left(stream.size() / 2), 1 << 20, F::damaged},
        {"last byte missing", stream.chopped(1), 1 << 20, F::damaged},
        {"empty", QByteArray(), 1 << 20, F::damaged},
        {"not DEFLATE", QByteArray("\xff\xff\xff\xff", 4), 1 << 20, F::damaged},
        {"empty stream", deflated(QByteArray()), 0, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Inflate::Failure failure = F::damaged;
        const auto out = Inflate::bytes(c.input, c.cap, &failure);
        EXPECT_EQ(out.has_value(), !c.failure);
        if (out)
            EXPECT_EQ(*out, c.output);
        else
            EXPECT_EQ(failure, *c.failure);
    }
}

TEST(Inflate, FillsARoomAndTellsWhereTheStreamEnded)
{
    const QByteArray text = QByteArray("abcdefgh").repeated(1000);
    const QByteArray stream = deflated(text);
    QByteArray room(text.size(), '\0');
    const auto whole = Inflate::into(stream + "xyz", std::span(room.data(), std::size_t(room.size())));
    EXPECT_FALSE(whole.failure);
    EXPECT_EQ(whole.written, text.size());
    // Counts only the stream's own bytes, so the caller can find the three trailing ones after it.
    EXPECT_EQ(whole.inputUsed, stream.size());
    EXPECT_EQ(room, text);

    // Room for 7,999 of the 8,000 bytes.
    QByteArray small(text.size() - 1, '\0');
    const auto over = Inflate::into(stream, std::span(small.data(), std::size_t(small.size())));
    EXPECT_EQ(over.failure, Inflate::Failure::tooLarge);
    EXPECT_EQ(over.written, small.size()) << "the room is filled, never overrun";
}

TEST(Inflate, StreamsPiecesToASinkThatNeverSeesPastTheCap)
{
    const QByteArray text = QByteArray("one two three ").repeated(20000);
    const QByteArray packed = deflated(text);
    // Feeds packed in pieces of the given size and collects in seen whatever the sink receives.
    const auto run = [&](qsizetype piece, qint64 cap, QByteArray &seen) {
        qsizetype at = 0;
        return Inflate::stream(
            [&]() -> QByteArrayView {
                // The last piece may be shorter, and once at reaches the end the view is empty,
                // which tells stream that the input is over.
                const QByteArrayView out = QByteArrayView(packed).sliced(at, std::min(piece, packed.size() - at));
                at += out.size();
                return out;
            },
            cap, [&](QByteArrayView chunk) { seen.append(chunk); });
    };
    // One-byte pieces split the stream at every byte boundary, while the last size hands it over
    // whole.
    for (const qsizetype piece : {qsizetype(1), qsizetype(7), qsizetype(4096), packed.size()}) {
        QByteArray seen;
        const auto whole = run(piece, text.size(), seen);
        EXPECT_FALSE(whole.failure) << piece;
        EXPECT_EQ(seen, text) << piece;
        EXPECT_EQ(whole.inputUsed, packed.size()) << piece;
    }
    QByteArray seen;
    EXPECT_EQ(run(4096, text.size() - 1, seen).failure, Inflate::Failure::tooLarge);
    // The sink may have received output before the failure, but it must fit the cap and be a true
    // prefix of the text.
    EXPECT_LE(seen.size(), text.size() - 1);
    EXPECT_TRUE(text.startsWith(seen));

    // A stream whose pieces run out first.
    qsizetype calls = 0;
    QByteArray cut;
    // The first call gives half the stream and later ones an empty view. The cap is far above the
    // 280,000 bytes of text, so only the missing input can cause the failure.
    EXPECT_EQ(Inflate::stream([&]() -> QByteArrayView { return calls++ == 0 ? QByteArrayView(packed).first(packed.size() / 2) : QByteArrayView(); },
                              1 << 30, [&](QByteArrayView chunk) { cut.append(chunk); })
                  .failure,
              Inflate::Failure::damaged);
}

} // namespace
} // namespace tovra
