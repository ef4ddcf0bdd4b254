// Shared by the fuzz targets: the input as Qt bytes, quiet logging, and the check that
// turns a broken promise of a reader into a crash the fuzzer keeps.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QtGlobal>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace tovra::fuzz {

inline QByteArray bytes(const std::uint8_t *data, std::size_t size)
{
    return QByteArray(reinterpret_cast<const char *>(data), qsizetype(size));
}

// Readers log what they refuse; millions of refusals would drown the fuzzer's own output.
inline const bool quiet = [] {
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    return true;
}();

[[noreturn]] inline void failed(const char *condition, const char *file, int line)
{
    std::fprintf(stderr, "Fuzz check failed: %s at %s:%d\n", condition, file, line);
    std::abort();
}

} // namespace tovra::fuzz

#define FUZZ_CHECK(condition)                                                                                          \
    do {                                                                                                               \
        if (!(condition))                                                                                              \
            ::tovra::fuzz::failed(#condition, __FILE__, __LINE__);                                                     \
    } while (false)
