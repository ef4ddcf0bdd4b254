/*
 * Tests the PNG codec against files assembled by hand. Small helpers frame chunks with matching
 * checksums, so a test can spoil one thing, such as a header field, a row or a single byte, and
 * see which failure results. Encoded images are also read back by both the codec and Qt, which
 * catches a mistake that encoder and decoder share.
 */
#include "TovraInk/PNG.h"
#include "TovraInk/Zlib.h"

#include <QtGui/QImage>

#include <gtest/gtest.h>

#include <random>

using namespace tovra;

namespace {

QByteArray be32(std::uint32_t v)
{
    QByteArray out;
    out.append(char(v >> 24)).append(char(v >> 16)).append(char(v >> 8)).append(char(v));
    return out;
}

QByteArray chunk(const char *type, const QByteArray &data)
{
    // The checksum covers type and data but not the length field, while the length counts the data
    // alone.
    QByteArray body = QByteArray(type, 4) + data;
    return be32(std::uint32_t(data.size())) + body
        + be32(PNG::crc32(reinterpret_cast<const unsigned char *>(body.constData()), body.size()));
}

QByteArray header(std::uint32_t width, std::uint32_t height, int depth, int colorType, int interlace = 0)
{
    // Thirteen data bytes: two 32-bit sizes, depth, colour type, two zeros for the compression and
    // filter methods, and interlace. Framing adds 12, which makes 25.
    return chunk("IHDR", be32(width) + be32(height) + QByteArray(1, char(depth)) + QByteArray(1, char(colorType))
                             + QByteArray(2, '\0') + QByteArray(1, char(interlace)));
}

const QByteArray pngSignature("\x89PNG\r\n\x1A\n", 8);
const QByteArray end = chunk("IEND", {});

// A file of the given header and filtered rows, chunk by chunk.
QByteArray file(const QByteArray &ihdr, const QByteArray &rows, const QByteArray &extra = {})
{
    // Extra chunks go before IDAT because PLTE and tRNS must precede the image data.
    return pngSignature + ihdr + extra + chunk("IDAT", Zlib::compress(rows)) + end;
}

std::optional<PNGError::Failure> pngFailure(const QByteArray &bytes)
{
    try {
        PNG::decode(bytes);
    } catch (const PNGError &e) {
        return e.failure();
    }
    return std::nullopt;
}

RGBAImage randomPNGImage(std::mt19937 &rng, qint64 w, qint64 h)
{
    QByteArray data(w * h * 4, Qt::Uninitialized);
    for (auto &c : data)
        c = char(rng());
    return *RGBAImage::make(w, h, data);
}

} // namespace

TEST(PNG, OnePixelFileIsExactlyTheFourParts)
{
    const RGBAImage image = *RGBAImage::make(1, 1, QByteArray("\x10\x20\x30\x40", 4));
    const QByteArray png = PNG::encode(image);
    // The leading 0 in the row is filter type None. IEND is spelled out with its checksum as
    // literal bytes, since the helper takes its checksums from PNG::crc32 and would agree with a
    // wrong one.
    const QByteArray expected = pngSignature + header(1, 1, 8, 6)
        + chunk("IDAT", Zlib::compress(QByteArray("\0\x10\x20\x30\x40", 5)))
        + QByteArray("\0\0\0\0IEND\xAE\x42\x60\x82", 12);
    EXPECT_EQ(png, expected);
    EXPECT_EQ(header(1, 1, 8, 6).size(), 25);
}

TEST(PNG, RandomImagesRoundTripAndQtDecodesThemToTheSamePixels)
{
    std::mt19937 rng(42);
    for (int i = 0; i < 20; ++i) {
        const RGBAImage image = randomPNGImage(rng, 1 + rng() % 70, 1 + rng() % 70);
        SCOPED_TRACE(testing::Message() << image.width() << "x" << image.height());
        const QByteArray png = PNG::encode(image);
        EXPECT_EQ(PNG::decode(png), image);
        QImage qt;
        ASSERT_TRUE(qt.loadFromData(png, "PNG"));
        qt = qt.convertToFormat(QImage::Format_RGBA8888);
        // RGBA8888 is not premultiplied, so colour under zero alpha survives, and its 4-byte
        // pixels leave no padding between scan lines, so the image can be copied as one block.
        const auto fromQt = RGBAImage::make(qt.width(), qt.height(),
                                            QByteArray(reinterpret_cast<const char *>(qt.constBits()),
                                                       qt.width() * qt.height() * 4));
        EXPECT_EQ(fromQt, image);
    }
}

TEST(PNG, FailureRows)
{
    const QByteArray rows("\0\x01\x02\x03\x04", 5); // one RGBA pixel, filter None
    const QByteArray good = file(header(1, 1, 8, 6), rows);
    QByteArray flipped = good;
    // Signature and IHDR take 33 bytes and the IDAT length 4 more, so byte 40 is the last letter
    // of the chunk type: T becomes U and the checksum no longer matches.
    flipped[40] = char(flipped[40] ^ 1);
    const QByteArray ancillary = chunk("tEXt", "Comment\0x");
    QByteArray badAncillary = ancillary;
    badAncillary[10] = 'X';
    const QByteArray interlacedBroken = pngSignature + header(1, 1, 8, 6, 1) + QByteArray("garbage");
    const QByteArray idat = chunk("IDAT", Zlib::compress(rows));

    struct Case {
        const char *name;
        QByteArray bytes;
        std::optional<PNGError::Failure> failure;
    };
    // An interlaced header is reported as unsupported before the garbage after it counts as
    // damage. Skipped chunks still have their checksum verified. The pixel limit is 64000000, so
    // 8000 x 8000 gets past it and fails for lack of rows, while 8001 x 8000 and 64000001 x 1 are
    // too large. Six PLTE bytes make two entries, 0 and 1, so index 2 is damage.
    const Case cases[] = {
        {"good", good, std::nullopt},
        {"short", pngSignature.left(7), PNGError::Failure::notPNG},
        {"other signature", QByteArray("GIF89a......"), PNGError::Failure::notPNG},
        {"no IEND", pngSignature + header(1, 1, 8, 6) + idat, PNGError::Failure::damaged},
        {"changed byte", flipped, PNGError::Failure::damaged},
        {"changed byte in a skipped chunk", file(header(1, 1, 8, 6), rows, badAncillary), PNGError::Failure::damaged},
        {"unknown critical chunk is skipped", file(header(1, 1, 8, 6), rows, chunk("ABCD", "x")), std::nullopt},
        {"interlaced, damaged later", interlacedBroken, PNGError::Failure::unsupported},
        {"IHDR of 12 bytes", pngSignature + chunk("IHDR", QByteArray(12, '\1')) + idat + end, PNGError::Failure::damaged},
        {"no IHDR", pngSignature + idat + end, PNGError::Failure::damaged},
        {"no IDAT", pngSignature + header(1, 1, 8, 6) + end, PNGError::Failure::damaged},
        {"RGB depth 4", file(header(1, 1, 4, 2), QByteArray(3, '\0')), PNGError::Failure::unsupported},
        {"colour type 5", file(header(1, 1, 8, 5), rows), PNGError::Failure::unsupported},
        {"depth 3", file(header(1, 1, 3, 0), QByteArray(2, '\0')), PNGError::Failure::unsupported},
        {"8000 x 8000", file(header(8000, 8000, 8, 6), rows), PNGError::Failure::damaged},
        {"8001 x 8000", file(header(8001, 8000, 8, 6), rows), PNGError::Failure::tooLarge},
        {"64000001 x 1", file(header(64000001, 1, 8, 6), rows), PNGError::Failure::tooLarge},
        {"palette missing", file(header(1, 1, 8, 3), QByteArray(2, '\0')), PNGError::Failure::damaged},
        {"one byte too many", file(header(1, 1, 8, 6), rows + "x"), PNGError::Failure::damaged},
        {"one byte too few", file(header(1, 1, 8, 6), rows.left(4)), PNGError::Failure::damaged},
        {"filter type 5", file(header(1, 1, 8, 6), QByteArray("\x05\1\2\3\4", 5)), PNGError::Failure::damaged},
        {"index past the palette", file(header(1, 1, 8, 3), QByteArray("\0\x02", 2), chunk("PLTE", QByteArray(6, 'a'))),
         PNGError::Failure::damaged},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(pngFailure(c.bytes), c.failure);
    }
}

TEST(PNG, SampleConversionRows)
{
    const QByteArray plte("\x0A\x0B\x0C\x14\x15\x16\x1E\x1F\x20", 9);
    struct Case {
        const char *name;
        QByteArray file;
        QByteArray pixels;
    };
    // Grey samples scale to 0..255: the 2-bit byte 0x60 holds 1 and 2, times 85 gives 55 and AA
    // hex. Sixteen-bit samples keep their high byte, but transparency is compared before that, so
    // 1234 is clear and 12FF opaque though both become 12. Palette entries beyond tRNS are opaque.
    // In the filter row, in hex, Average adds 4 to (0 + 11) / 2 = 8 for 0C, then 4 to (0C + 16) /
    // 2 = 11 for 15; Paeth picks the pixel above both times, giving 0D and 17.
    const Case cases[] = {
        {"1-bit grey", file(header(2, 1, 1, 0), QByteArray("\0\x40", 2)), QByteArray("\0\0\0\xFF\xFF\xFF\xFF\xFF", 8)},
        {"2-bit grey", file(header(2, 1, 2, 0), QByteArray("\0\x60", 2)), QByteArray("\x55\x55\x55\xFF\xAA\xAA\xAA\xFF", 8)},
        {"16-bit grey with transparency 0x1234",
         file(header(2, 1, 16, 0), QByteArray("\0\x12\x34\x12\xFF", 5), chunk("tRNS", QByteArray("\x12\x34", 2))),
         QByteArray("\x12\x12\x12\0\x12\x12\x12\xFF", 8)},
        {"RGB with transparent colour",
         file(header(2, 1, 8, 2), QByteArray("\0\1\2\3\1\2\4", 7), chunk("tRNS", QByteArray("\0\1\0\2\0\3", 6))),
         QByteArray("\1\2\3\0\1\2\4\xFF", 8)},
        {"palette with short transparency",
         file(header(3, 1, 8, 3), QByteArray("\0\0\1\2", 4), chunk("PLTE", plte) + chunk("tRNS", QByteArray("\x80", 1))),
         QByteArray("\x0A\x0B\x0C\x80\x14\x15\x16\xFF\x1E\x1F\x20\xFF", 12)},
        {"grey and alpha, 16-bit", file(header(1, 1, 16, 4), QByteArray("\0\xAB\xCD\x12\x34", 5)),
         QByteArray("\xAB\xAB\xAB\x12", 4)},
        {"Sub, Up, Average and Paeth rows",
         file(header(2, 4, 8, 0), QByteArray("\1\x10\x05" "\2\x01\x01" "\3\x04\x04" "\4\x01\x02", 12)),
         QByteArray("\x10\x10\x10\xFF\x15\x15\x15\xFF" "\x11\x11\x11\xFF\x16\x16\x16\xFF"
                    "\x0C\x0C\x0C\xFF\x15\x15\x15\xFF" "\x0D\x0D\x0D\xFF\x17\x17\x17\xFF", 32)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        try {
            EXPECT_EQ(PNG::decode(c.file).data().toHex(' '), c.pixels.toHex(' '));
        } catch (const PNGError &e) {
            ADD_FAILURE() << e.what();
        }
    }
}

TEST(PNG, SizeReadsTheHeaderOnly)
{
    // Forty bytes end inside the IDAT chunk, which size doesn't need. Height ends at byte 24 (8
    // signature, 8 framing, 4 width, 4 height), so 23 bytes are too few.
    const QByteArray damaged = file(header(300, 200, 8, 6), "broken").left(40);
    EXPECT_EQ(PNG::size(damaged), std::make_pair(300u, 200u));
    EXPECT_EQ(PNG::size(damaged.left(23)), std::nullopt);
    EXPECT_EQ(PNG::size(QByteArray(30, 'x')), std::nullopt);
}
