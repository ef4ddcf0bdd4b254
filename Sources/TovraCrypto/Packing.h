// Content packing before sealing: 1 MiB chunks each compressed with raw DEFLATE, a
// length table, and zero padding to a Padmé size. Static, reentrant, any thread; pack and
// unpack run one task per chunk on worker threads and block the caller until all finish.
#pragma once

#include <QtCore/QByteArray>

#include <cstdint>

namespace tovra {

struct Packing {
    static constexpr qsizetype chunkSize = 1048576;
    static constexpr qsizetype maxPlaintext = qsizetype(2147483648LL);

    // Throws parametersOutOfBounds("content too large") above 2 GiB, systemFailure("compression failed").
    static QByteArray pack(const QByteArray &plaintext);
    // Accepts only the exact form pack writes; throws malformed/parametersOutOfBounds with the
    // field at fault. Checks every field before the output is allocated; never returns partial data.
    static QByteArray unpack(const QByteArray &packed);
    // The Padmé length for a length (unchanged below 2).
    static qsizetype padme(qsizetype length);
};

} // namespace tovra
