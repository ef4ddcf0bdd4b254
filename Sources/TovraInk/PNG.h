// PNG files of signature pictures: 8-bit RGBA with one data chunk and no ancillary chunk
// when writing; the usual colour types, non-interlaced, when reading. Stateless apart from
// the CRC table, which is built once; every call may run on any thread.
#pragma once

#include "TovraPlatform/AppError.h"

#include "TovraInk/RGBAImage.h"

#include <QtCore/QByteArray>

#include <cstdint>
#include <exception>
#include <optional>
#include <utility>

namespace tovra {

class PNGError : public AppError {
public:
    enum class Failure { notPNG, unsupported, damaged, tooLarge };
    explicit PNGError(Failure failure) : m_failure(failure) {}
    Failure failure() const { return m_failure; }
    const char *what() const noexcept override;

private:
    Failure m_failure;
};

struct PNG {
    static constexpr qint64 maxPixels = 64000000;

    static QByteArray encode(const RGBAImage &image);
    // Throws PNGError, the first failing test deciding.
    static RGBAImage decode(const QByteArray &bytes);
    // Width and height from the header alone, or nothing when the bytes don't start like a PNG.
    static std::optional<std::pair<std::uint32_t, std::uint32_t>> size(const QByteArray &bytes);

    static std::uint32_t crc32(const unsigned char *data, qsizetype size);
    // Reverses the five row filters in place over `height` rows of 1 + stride bytes; false
    // for an unknown filter type.
    static bool unfilter(unsigned char *rows, qint64 height, qint64 stride, qint64 step);
};

} // namespace tovra
