#include "TovraStore/PictureResolution.h"

#include <QtCore/QBuffer>
#include <QtCore/QIODevice>
#include <QtCore/QtEndian>

#include <cmath>
#include <functional>

namespace tovra::PictureResolution {

namespace {

// Enough of a header for the resolution chunks, which come before the pixel data (a TIFF
// directory is read where its offset points).
constexpr qint64 headerBytes = 64 * 1024;

// Bytes of an image at an offset from its start, fewer past its end.
using ReadAt = std::function<QByteArray(quint64 at, qint64 length)>;

// The horizontal resolution in the first directory of a TIFF structure (a TIFF file, or the
// EXIF block of a JPEG): XResolution in the ResolutionUnit, inches when none is given. The
// directory may lie anywhere, past the pixels too, so it is read where its offset points.
std::optional<double> tiffDotsPerInch(const ReadAt &read)
{
    const QByteArray head = read(0, 8);
    if (head.size() < 8)
        return std::nullopt;
    bool little = false;
    if (head.startsWith(QByteArray("II*\0", 4)))
        little = true;
    else if (!head.startsWith(QByteArray("MM\0*", 4)))
        return std::nullopt;
    const auto u16 = [little](const char *p) {
        return little ? qFromLittleEndian<quint16>(p) : qFromBigEndian<quint16>(p);
    };
    const auto u32 = [little](const char *p) {
        return little ? qFromLittleEndian<quint32>(p) : qFromBigEndian<quint32>(p);
    };
    const quint32 directory = u32(head.constData() + 4);
    const QByteArray countBytes = read(directory, 2);
    if (countBytes.size() < 2)
        return std::nullopt;
    const qint64 count = u16(countBytes.constData());
    const QByteArray entries = read(quint64(directory) + 2, count * 12);
    if (entries.size() < count * 12)
        return std::nullopt;
    std::optional<double> resolution;
    quint16 unit = 2;
    for (qint64 i = 0; i < count; ++i) {
        const char *entry = entries.constData() + i * 12;
        const quint16 tag = u16(entry);
        const quint16 type = u16(entry + 2);
        const quint32 values = u32(entry + 4);
        constexpr quint16 xResolution = 282, resolutionUnit = 296, rational = 5, shortType = 3;
        if (tag == xResolution && type == rational && values >= 1) {
            const QByteArray fraction = read(u32(entry + 8), 8);
            if (fraction.size() == 8) {
                const quint32 numerator = u32(fraction.constData());
                const quint32 denominator = u32(fraction.constData() + 4);
                if (denominator != 0)
                    resolution = double(numerator) / denominator;
            }
        } else if (tag == resolutionUnit && type == shortType && values == 1) {
            unit = u16(entry + 8);
        }
    }
    if (!resolution || *resolution <= 0)
        return std::nullopt;
    if (unit == 2)
        return *resolution;
    if (unit == 3)
        return *resolution * 2.54;
    return std::nullopt;
}

// Dots per metre as whole dots per inch; under half a dot per inch is no resolution at all.
std::optional<double> wholeDotsPerInch(quint32 perMetre)
{
    const double dpi = std::round(perMetre * 0.0254);
    return dpi > 0 ? std::optional<double>(dpi) : std::nullopt;
}

ReadAt readFrom(const QByteArray &bytes)
{
    return [&bytes](quint64 at, qint64 length) {
        return at > quint64(bytes.size()) ? QByteArray() : bytes.mid(qsizetype(at), length);
    };
}

} // namespace

std::optional<double> dotsPerInch(const QByteArray &header)
{
    QByteArray copy = header;
    QBuffer buffer(&copy);
    if (!buffer.open(QIODevice::ReadOnly))
        return std::nullopt;
    return dotsPerInch(buffer);
}

std::optional<double> dotsPerInch(QIODevice &device)
{
    const qint64 start = device.pos();
    const QByteArray header = device.peek(headerBytes);
    const auto *bytes = reinterpret_cast<const uchar *>(header.constData());
    const qsizetype size = header.size();
    if (header.startsWith("\x89PNG\r\n\x1a\n")) {
        qsizetype at = 8;
        while (at + 8 <= size) {
            const quint32 length = qFromBigEndian<quint32>(bytes + at);
            const QByteArray type = header.mid(at + 4, 4);
            if (type == "IDAT" || type == "IEND" || length > quint32(size))
                return std::nullopt;
            if (type == "pHYs" && length >= 9 && at + 8 + 9 <= size) {
                const quint32 perUnit = qFromBigEndian<quint32>(bytes + at + 8);
                // Unit 1 is the metre; unit 0 only gives the aspect ratio.
                if (bytes[at + 16] != 1 || perUnit == 0)
                    return std::nullopt;
                // Stored as whole dots per metre: 144 dpi reads back as 143.99.
                return wholeDotsPerInch(perUnit);
            }
            at += 12 + qsizetype(length);
        }
        return std::nullopt;
    }
    if (size >= 4 && bytes[0] == 0xFF && bytes[1] == 0xD8) {
        // A JFIF density in dots wins; one that only gives the aspect ratio leaves it to EXIF.
        std::optional<double> exif;
        qsizetype at = 2;
        while (at + 4 <= size && bytes[at] == 0xFF) {
            const uchar marker = bytes[at + 1];
            // Start of scan or of a frame: no density segment follows.
            if (marker == 0xDA || marker == 0xD9)
                break;
            const quint16 length = qFromBigEndian<quint16>(bytes + at + 2);
            if (length < 2)
                break;
            if (marker == 0xE0 && length >= 16 && at + 4 + 12 <= size && header.mid(at + 4, 5) == QByteArray("JFIF\0", 5)) {
                const uchar units = bytes[at + 11];
                const quint16 x = qFromBigEndian<quint16>(bytes + at + 12);
                if (x != 0 && units == 1)
                    return double(x);
                if (x != 0 && units == 2)
                    return x * 2.54;
            }
            if (marker == 0xE1 && !exif && length >= 8 && header.mid(at + 4, 6) == QByteArray("Exif\0\0", 6)) {
                // The EXIF block's offsets count from its own start and stay inside the segment.
                const QByteArray block = header.mid(at + 10, length - 8);
                exif = tiffDotsPerInch(readFrom(block));
            }
            at += 2 + length;
        }
        return exif;
    }
    if (header.startsWith(QByteArray("II*\0", 4)) || header.startsWith(QByteArray("MM\0*", 4))) {
        const std::optional<double> dpi = tiffDotsPerInch([&device, start](quint64 at, qint64 length) {
            if (at > quint64(device.size() - start) || !device.seek(start + qint64(at)))
                return QByteArray();
            return device.read(length);
        });
        device.seek(start);
        return dpi;
    }
    // A Windows bitmap with an information header: pixels per metre.
    if (size >= 42 && header.startsWith("BM") && qFromLittleEndian<quint32>(bytes + 14) >= 40) {
        const qint32 perMetre = qFromLittleEndian<qint32>(bytes + 38);
        if (perMetre <= 0)
            return std::nullopt;
        return wholeDotsPerInch(quint32(perMetre));
    }
    return std::nullopt;
}

} // namespace tovra::PictureResolution
