// zlib-framed DEFLATE data (the two-byte header, Adler-32 trailer and a bound on decoded
// size) over the system zlib in raw mode. Stateless; every call may run on any thread.
#pragma once

#include "TovraPlatform/AppError.h"

#include <QtCore/QByteArray>

#include <cstdint>
#include <exception>

namespace tovra {

class ZlibError : public AppError {
public:
    enum class Failure { damaged, tooLarge };
    explicit ZlibError(Failure failure) : m_failure(failure) {}
    Failure failure() const { return m_failure; }
    const char *what() const noexcept override;

private:
    Failure m_failure;
};

struct Zlib {
    // Header 78 9C, the raw DEFLATE body, the big-endian Adler-32 of the input. Never an empty
    // body: zlib only fails here for lack of memory, which throws std::bad_alloc.
    static QByteArray compress(const QByteArray &input);
    // Decodes zlib-wrapped or raw DEFLATE data; throws ZlibError. At most `limit` bytes come
    // back; the trailer and any bytes behind the DEFLATE data are ignored.
    static QByteArray decompress(const char *data, qsizetype size, qint64 limit);
    static QByteArray decompress(const QByteArray &input, qint64 limit)
    {
        return decompress(input.constData(), input.size(), limit);
    }
    static std::uint32_t adler32(const QByteArray &input);
};

} // namespace tovra
