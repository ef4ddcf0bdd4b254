/*
 * Frames raw DEFLATE data in the zlib format by hand. Compressing writes the header bytes, streams
 * the input through zlib in raw mode and appends the checksum computed here. Decompressing strips
 * a header when there is one, then leaves decoding and the size limit to Inflate, whose failure
 * becomes a ZlibError.
 */
#include "TovraInk/Zlib.h"

#include "TovraPlatform/Inflate.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <new>

namespace tovra {

namespace {

constexpr qsizetype passSize = 65536;

// Feeds at most UINT_MAX bytes at a time, since zlib counts input in uInt.
void refill(z_stream &stream, const unsigned char *&next, qsizetype &left)
{
    if (stream.avail_in == 0 && left > 0) {
        const auto take = std::min<qsizetype>(left, UINT_MAX);
        stream.next_in = const_cast<unsigned char *>(next);
        stream.avail_in = uInt(take);
        next += take;
        left -= take;
    }
}

} // namespace

const char *ZlibError::what() const noexcept
{
    return m_failure == Failure::damaged ? "ZlibError.damaged" : "ZlibError.tooLarge";
}

// Two running sums with `a` starting at 1: empty input gives 1, and the single byte 97 gives a = b
// = 98, so 0x00620062.
std::uint32_t Zlib::adler32(const QByteArray &input)
{
    std::uint32_t a = 1, b = 0;
    const auto *p = reinterpret_cast<const unsigned char *>(input.constData());
    qsizetype left = input.size();
    while (left > 0) {
        // The modulo can wait for the block's end: 5552 bytes are the most that can't overflow `b`
        // in 32 bits.
        const qsizetype block = std::min<qsizetype>(left, 5552);
        for (qsizetype i = 0; i < block; ++i) {
            a += p[i];
            b += a;
        }
        a %= 65521;
        b %= 65521;
        p += block;
        left -= block;
    }
    return (b << 16) | a;
}

QByteArray Zlib::compress(const QByteArray &input)
{
    z_stream stream{};
    if (deflateInit2(&stream, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::bad_alloc();
    QByteArray out;
    out.reserve(input.size() / 2 + 64);
    out.append('\x78').append('\x9C');
    const auto *next = reinterpret_cast<const unsigned char *>(input.constData());
    qsizetype left = input.size();
    unsigned char buffer[passSize];
    int result = Z_OK;
    do {
        refill(stream, next, left);
        stream.next_out = buffer;
        stream.avail_out = passSize;
        // `left` is 0 once the last piece is handed over, not consumed; Z_FINISH then repeats with
        // an emptied buffer until Z_STREAM_END.
        result = deflate(&stream, left > 0 ? Z_NO_FLUSH : Z_FINISH);
        out.append(reinterpret_cast<const char *>(buffer), passSize - stream.avail_out);
    } while (result == Z_OK || result == Z_BUF_ERROR);
    deflateEnd(&stream);
    if (result != Z_STREAM_END)
        throw std::bad_alloc();
    const std::uint32_t sum = adler32(input);
    for (int shift = 24; shift >= 0; shift -= 8)
        out.append(char((sum >> shift) & 0xFF));
    return out;
}

QByteArray Zlib::decompress(const char *data, qsizetype size, qint64 limit)
{
    const auto *bytes = reinterpret_cast<const unsigned char *>(data);
    qsizetype start = 0;
    // A header has 8 in its low four bits and is a multiple of 31 as a big-endian number: 78 9C is
    // 30876 = 31 * 996. Anything else is decoded from byte 0 as raw data.
    if (size >= 2 && (bytes[0] & 0x0F) == 8 && ((bytes[0] << 8) | bytes[1]) % 31 == 0) {
        // This bit announces a preset dictionary, and there is none to give.
        if (bytes[1] & 0x20)
            throw ZlibError(ZlibError::Failure::damaged);
        start = 2;
    }
    Inflate::Failure failure = Inflate::Failure::damaged;
    auto out = Inflate::bytes(QByteArrayView(data + start, size - start), limit, &failure);
    if (!out)
        throw ZlibError(failure == Inflate::Failure::tooLarge ? ZlibError::Failure::tooLarge
                                                               : ZlibError::Failure::damaged);
    return *std::move(out);
}

} // namespace tovra
