// The browsers' native-messaging framing: a 4-byte length in native byte order, then that
// many bytes of UTF-8 JSON. Pure apart from the caller's read operation; any thread.
#pragma once

#include <QtCore/QByteArray>

#include <cstdint>
#include <functional>
#include <optional>

namespace tovra::NativeMessaging {

// The most one reply may hold, and the most one request may announce (64 MiB of clip + 1 MiB).
inline constexpr qsizetype maxReply = 1048576;
inline constexpr std::uint32_t maxRequest = 68157440;

// Thrown by next(): the announced length was over the limit, or the input ended inside a frame.
struct Problem {
    enum class Kind { tooLong, truncated };
    Kind kind = Kind::truncated;
    std::uint32_t length = 0; // the announced length, for tooLong
};

QByteArray frame(const QByteArray &message);

// Asked for up to n bytes; returns fewer, or none at the end of the input; may throw.
using Read = std::function<QByteArray(qsizetype n)>;
// The next message, or none when the input ended cleanly before a new frame. A length over
// `limit` is refused before its body is read.
std::optional<QByteArray> next(std::uint32_t limit, const Read &read);

} // namespace tovra::NativeMessaging
