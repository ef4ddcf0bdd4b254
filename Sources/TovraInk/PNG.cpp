/*
 * Writes and reads PNG data held in memory. Encoding prefixes each pixel row with a filter byte,
 * compresses the rows through Zlib and wraps the result in length-type-data-CRC chunks. Decoding
 * runs the other way: it walks the chunks, checking each CRC, gathers header, palette,
 * transparency and compressed data, then inflates, undoes the row filters and converts every
 * sample to 8-bit RGBA. The header's limits are tested before anything is inflated, and the
 * inflated size before the rows are touched, because the later steps index without bounds checks
 * of their own.
 */
#include "TovraInk/PNG.h"

#include "TovraInk/Zlib.h"

#include <array>
#include <cstdlib>
#include <cstring>

namespace tovra {

namespace {

constexpr unsigned char signature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};

// Entry n is the remainder left after pushing the byte n through eight shift steps, low bit first,
// so that crc32 needs one lookup per byte. The function-local static is initialised once even when
// several threads arrive together.
const std::array<std::uint32_t, 256> &crcTable()
{
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    return table;
}

std::uint32_t readBE32(const unsigned char *p)
{
    // The bytes are widened before shifting: as a plain int, a first byte of 0x80 or more would be
    // shifted into the sign bit.
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

void appendBE32(QByteArray &out, std::uint32_t v)
{
    out.append(char(v >> 24)).append(char(v >> 16)).append(char(v >> 8)).append(char(v));
}

void appendChunk(QByteArray &out, const char type[4], const QByteArray &data)
{
    // The length counts the data alone, while the CRC below covers the type as well; decode relies
    // on the same split.
    appendBE32(out, std::uint32_t(data.size()));
    const qsizetype start = out.size();
    out.append(type, 4).append(data);
    // The pointer is taken only after the appends, which may have moved the buffer; `start` is
    // kept as an offset for that reason.
    appendBE32(out, PNG::crc32(reinterpret_cast<const unsigned char *>(out.constData()) + start, 4 + data.size()));
}

// Being noreturn, it lets callers use what they have just tested without an else branch.
[[noreturn]] void failPNG(PNGError::Failure failure)
{
    throw PNGError(failure);
}

} // namespace

const char *PNGError::what() const noexcept
{
    // The texts are literals, so nothing is allocated and the pointer outlives the error object.
    switch (m_failure) {
    case Failure::notPNG: return "PNGError.notPNG";
    case Failure::unsupported: return "PNGError.unsupported";
    case Failure::damaged: return "PNGError.damaged";
    case Failure::tooLarge: return "PNGError.tooLarge";
    }
    return "PNGError";
}

std::uint32_t PNG::crc32(const unsigned char *data, qsizetype size)
{
    const auto &table = crcTable();
    // Starting from all ones makes leading zero bytes count. With no data the two inversions
    // cancel and the result is 0.
    std::uint32_t c = 0xFFFFFFFFu;
    for (qsizetype i = 0; i < size; ++i)
        c = table[(c ^ data[i]) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

QByteArray PNG::encode(const RGBAImage &image)
{
    // Each row takes one byte more than its pixels: an image 2 wide and 1 high has 8 pixel bytes
    // and a raw size of 9.
    const qint64 rowBytes = image.width() * 4;
    QByteArray raw((rowBytes + 1) * image.height(), Qt::Uninitialized);
    for (qint64 y = 0; y < image.height(); ++y) {
        char *row = raw.data() + y * (rowBytes + 1);
        // Filter type 0 stores the row unchanged, so no neighbouring row is needed here.
        row[0] = 0;
        std::memcpy(row + 1, image.data().constData() + y * rowBytes, size_t(rowBytes));
    }
    QByteArray header;
    appendBE32(header, std::uint32_t(image.width()));
    appendBE32(header, std::uint32_t(image.height()));
    // Bit depth 8 and colour type 6 (RGBA), then zero for compression, filter method and
    // interlacing, the only values decode accepts for those three.
    header.append(char(8)).append(char(6)).append(char(0)).append(char(0)).append(char(0));

    QByteArray out(reinterpret_cast<const char *>(signature), 8);
    appendChunk(out, "IHDR", header);
    appendChunk(out, "IDAT", Zlib::compress(raw));
    appendChunk(out, "IEND", QByteArray());
    return out;
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> PNG::size(const QByteArray &bytes)
{
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.constData());
    // 24 bytes reach just past the height: 8 of signature, 4 of length, 4 of type and two 4-byte
    // dimensions. The CRC is not checked and the dimensions may be zero or beyond maxPixels.
    if (bytes.size() < 24 || std::memcmp(p, signature, 8) != 0 || std::memcmp(p + 12, "IHDR", 4) != 0)
        return std::nullopt;
    return std::make_pair(readBE32(p + 16), readBE32(p + 20));
}

// `step` is the distance in bytes to the matching byte of the pixel to the left, at least 1. Rows
// must be handled from the top, as each one builds on the restored bytes of the one above. On
// false, the rows before the unknown type have already been changed.
bool PNG::unfilter(unsigned char *rows, qint64 height, qint64 stride, qint64 step)
{
    unsigned char *previous = nullptr;
    for (qint64 y = 0; y < height; ++y) {
        unsigned char *row = rows + y * (stride + 1);
        const unsigned type = row[0];
        unsigned char *d = row + 1;
        const unsigned char *up = previous;
        switch (type) {
        case 0:
            break;
        case 1:
            // The first pixel has no left neighbour, which counts as zero, so its bytes stand as
            // they are. Sums wrap modulo 256 by the cast, here and in the other filters.
            for (qint64 i = step; i < stride; ++i)
                d[i] = (unsigned char)(d[i] + d[i - step]);
            break;
        case 2:
            if (up)
                for (qint64 i = 0; i < stride; ++i)
                    d[i] = (unsigned char)(d[i] + up[i]);
            break;
        case 3:
            for (qint64 i = 0; i < stride; ++i) {
                const unsigned left = i >= step ? d[i - step] : 0;
                const unsigned above = up ? up[i] : 0;
                // The average is taken in unsigned, so that 255 + 255 isn't cut to 8 bits before
                // it is halved.
                d[i] = (unsigned char)(d[i] + (left + above) / 2);
            }
            break;
        case 4:
            for (qint64 i = 0; i < stride; ++i) {
                const int a = i >= step ? d[i - step] : 0;
                const int b = up ? up[i] : 0;
                const int c = (up && i >= step) ? up[i - step] : 0;
                const int p = a + b - c;
                const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
                // Picks the neighbour nearest to a + b - c, ties going to left, then above, then
                // upper left; another tie order would restore different bytes. With a = 100, b =
                // 120 and c = 110, p is 110, the distances are 10, 10 and 0, and c is chosen.
                const int predictor = (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
                d[i] = (unsigned char)(d[i] + predictor);
            }
            break;
        default:
            return false;
        }
        previous = d;
    }
    return true;
}

RGBAImage PNG::decode(const QByteArray &bytes)
{
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.constData());
    const qsizetype size = bytes.size();
    if (size < 8 || std::memcmp(p, signature, 8) != 0)
        failPNG(PNGError::Failure::notPNG);

    std::uint32_t width = 0, height = 0;
    int depth = 0, colorType = -1;
    QByteArray palette, transparency, compressed;
    qsizetype at = 8;
    for (;;) {
        // A chunk takes at least 12 bytes: length, type and CRC. Data that ends before an IEND
        // chunk therefore fails here.
        if (size - at < 12)
            failPNG(PNGError::Failure::damaged);
        const std::uint32_t length = readBE32(p + at);
        // Compared in 64 bits before `data + length` is formed, so a huge length can't lead a read
        // past the end.
        if (qint64(length) > qint64(size - at - 12))
            failPNG(PNGError::Failure::damaged);
        const unsigned char *type = p + at + 4;
        const unsigned char *data = type + 4;
        if (crc32(type, 4 + qsizetype(length)) != readBE32(data + length))
            failPNG(PNGError::Failure::damaged);
        const auto chunk = [&] { return QByteArray(reinterpret_cast<const char *>(data), length); };
        if (std::memcmp(type, "IHDR", 4) == 0) {
            if (length != 13)
                failPNG(PNGError::Failure::damaged);
            if (data[10] != 0 || data[11] != 0 || data[12] != 0)
                failPNG(PNGError::Failure::unsupported);
            width = readBE32(data);
            height = readBE32(data + 4);
            depth = data[8];
            colorType = data[9];
        } else if (std::memcmp(type, "PLTE", 4) == 0) {
            palette = chunk();
        } else if (std::memcmp(type, "tRNS", 4) == 0) {
            transparency = chunk();
        } else if (std::memcmp(type, "IDAT", 4) == 0) {
            // The compressed stream may be split over several IDAT chunks at any byte, so the
            // pieces are joined before inflating.
            compressed.append(reinterpret_cast<const char *>(data), length);
        } else if (std::memcmp(type, "IEND", 4) == 0) {
            break;
        }
        // Chunks of other types are passed over once their CRC has matched. Each round advances by
        // at least 12 bytes, so the loop ends.
        at += 12 + qsizetype(length);
    }

    // Width and height are still zero if no header chunk was met, so that case ends here too.
    if (width == 0 || height == 0 || compressed.isEmpty())
        failPNG(PNGError::Failure::damaged);
    // Testing each side first keeps the product within 64 bits; two unchecked 32-bit sides could
    // overflow it.
    if (width > maxPixels || height > maxPixels || qint64(width) * qint64(height) > maxPixels)
        failPNG(PNGError::Failure::tooLarge);
    // Samples per pixel; 0 marks a pairing of colour type and depth that isn't read.
    int samples = 0;
    switch (colorType) {
    case 0: samples = (depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16) ? 1 : 0; break;
    case 2: samples = (depth == 8 || depth == 16) ? 3 : 0; break;
    case 3: samples = (depth == 1 || depth == 2 || depth == 4 || depth == 8) ? 1 : 0; break;
    case 4: samples = (depth == 8 || depth == 16) ? 2 : 0; break;
    case 6: samples = (depth == 8 || depth == 16) ? 4 : 0; break;
    default: break;
    }
    if (samples == 0)
        failPNG(PNGError::Failure::unsupported);
    if (colorType == 3 && palette.isEmpty())
        failPNG(PNGError::Failure::damaged);

    const qint64 bitsPerPixel = qint64(samples) * depth;
    // Rows are padded to whole bytes: 10 pixels of 1 bit take (10 + 7) / 8 = 2. Below 8 bits per
    // pixel, `step` is held at 1, since the filters work on bytes rather than pixels.
    const qint64 rowBytes = (bitsPerPixel * width + 7) / 8;
    const qint64 step = std::max<qint64>(1, bitsPerPixel / 8);
    const qint64 expected = (rowBytes + 1) * height;
    QByteArray raw;
    try {
        raw = Zlib::decompress(compressed, expected);
    } catch (const ZlibError &) {
        failPNG(PNGError::Failure::damaged);
    }
    // unfilter and the sample reads trust this exact size.
    if (raw.size() != expected)
        failPNG(PNGError::Failure::damaged);
    auto *rows = reinterpret_cast<unsigned char *>(raw.data());
    if (!unfilter(rows, height, rowBytes, step))
        failPNG(PNGError::Failure::damaged);

    const auto *trns = reinterpret_cast<const unsigned char *>(transparency.constData());
    const auto *plte = reinterpret_cast<const unsigned char *>(palette.constData());
    // Left uninitialised because every colour type that gets this far writes all four bytes of
    // each pixel.
    QByteArray out(qint64(width) * height * 4, Qt::Uninitialized);
    auto *o = reinterpret_cast<unsigned char *>(out.data());
    const unsigned maxValue = (1u << depth) - 1;
    for (qint64 y = 0; y < height; ++y) {
        const unsigned char *row = rows + y * (rowBytes + 1) + 1;
        // The raw sample at full precision.
        const auto sample = [&](qint64 index) -> unsigned {
            if (depth == 16)
                return (unsigned(row[index * 2]) << 8) | row[index * 2 + 1];
            if (depth == 8)
                return row[index];
            // Small samples are packed from the high bit down: at depth 2, index 5 starts at bit
            // 10, which is byte 1 shifted right by 8 - 2 - 2 = 4.
            const qint64 bit = index * depth;
            return (row[bit / 8] >> (8 - depth - bit % 8)) & maxValue;
        };
        const auto scaled = [&](unsigned v) -> unsigned char {
            if (depth == 16)
                return (unsigned char)(v >> 8);
            if (depth == 8)
                return (unsigned char)v;
            // Stretches 0..maxValue to 0..255, rounding to nearest: at depth 2, a 1 becomes (510 +
            // 3) / 6 = 85 and a 3 becomes 255.
            return (unsigned char)((v * 510 + maxValue) / (2 * maxValue));
        };
        for (qint64 x = 0; x < width; ++x, o += 4) {
            switch (colorType) {
            case 0: {
                const unsigned v = sample(x);
                o[0] = o[1] = o[2] = scaled(v);
                // The transparent grey is matched against the raw sample. At 16 bits, 0x1234 and
                // 0x1235 both scale to 0x12, yet only the one named is cleared.
                o[3] = (transparency.size() >= 2 && v == ((unsigned(trns[0]) << 8) | trns[1])) ? 0 : 255;
                break;
            }
            case 2: {
                const unsigned r = sample(x * 3), g = sample(x * 3 + 1), b = sample(x * 3 + 2);
                o[0] = scaled(r);
                o[1] = scaled(g);
                o[2] = scaled(b);
                const bool clear = transparency.size() >= 6 && r == ((unsigned(trns[0]) << 8) | trns[1])
                    && g == ((unsigned(trns[2]) << 8) | trns[3]) && b == ((unsigned(trns[4]) << 8) | trns[5]);
                o[3] = clear ? 0 : 255;
                break;
            }
            case 3: {
                const unsigned index = sample(x);
                // The whole entry must lie inside the palette: with 6 bytes, index 1 ends at byte
                // 5 and passes, while index 2 would need byte 8.
                if (qint64(index) * 3 + 2 >= palette.size())
                    failPNG(PNGError::Failure::damaged);
                o[0] = plte[index * 3];
                o[1] = plte[index * 3 + 1];
                o[2] = plte[index * 3 + 2];
                // The transparency table may be shorter than the palette; the entries beyond it
                // are opaque.
                o[3] = transparency.size() > qsizetype(index) ? trns[index] : 255;
                break;
            }
            case 4:
                o[0] = o[1] = o[2] = scaled(sample(x * 2));
                o[3] = scaled(sample(x * 2 + 1));
                break;
            // Only colour type 6 arrives here, the others having been refused when `samples` was
            // chosen.
            default:
                for (int c = 0; c < 4; ++c)
                    o[c] = scaled(sample(x * 4 + c));
                break;
            }
        }
    }
    auto image = RGBAImage::make(width, height, std::move(out));
    if (!image)
        failPNG(PNGError::Failure::damaged);
    return *image;
}

} // namespace tovra
