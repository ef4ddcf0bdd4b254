// The module's one picture value: 8-bit straight-alpha sRGB samples R, G, B, A, rows from
// the top. Immutable and cheap to copy; usable on any thread.
#pragma once

#include <QtCore/QByteArray>

#include <cstddef>
#include <iosfwd>
#include <optional>

class QImage;

namespace tovra {

class RGBAImage {
public:
    // Absent unless width and height are at least 1 and data holds exactly width x height x 4 bytes.
    static std::optional<RGBAImage> make(qint64 width, qint64 height, QByteArray data);
    // Draws `image` in sRGB into a fresh buffer, scaled so that its longer side is maxSide when
    // maxSide is given, at least 1 and below that side. Absent past 64,000,000 pixels.
    static std::optional<RGBAImage> fromImage(const QImage &image, std::optional<qint64> maxSide);
    // Undoes premultiplied alpha in place, rounding to nearest; alpha 0 and 255 stay as they are.
    static void unpremultiply(unsigned char *rgba, qsizetype pixels);
    // A QImage::Format_RGBA8888 copy in sRGB.
    QImage toImage() const;

    qint64 width() const { return m_width; }
    qint64 height() const { return m_height; }
    const QByteArray &data() const { return m_data; }
    const unsigned char *pixels() const { return reinterpret_cast<const unsigned char *>(m_data.constData()); }

    friend bool operator==(const RGBAImage &a, const RGBAImage &b)
    {
        return a.m_width == b.m_width && a.m_height == b.m_height && a.m_data == b.m_data;
    }
    std::size_t hash() const;

    static constexpr qint64 maxPixels = 64000000;

private:
    RGBAImage(qint64 width, qint64 height, QByteArray data)
        : m_width(width), m_height(height), m_data(std::move(data)) {}

    qint64 m_width;
    qint64 m_height;
    QByteArray m_data;
};

void PrintTo(const RGBAImage &image, std::ostream *os);

} // namespace tovra
