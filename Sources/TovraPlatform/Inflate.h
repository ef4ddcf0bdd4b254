// Raw DEFLATE decoding (no zlib or gzip header) with a cap on the output: the one inflate
// of the packed vaults, the ink and PDF streams and the office archives. Pure functions;
// any thread.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QByteArrayView>

#include <optional>
#include <span>

namespace tovra {

struct Inflate {
    enum class Failure {
        damaged,  // not DEFLATE, or the stream doesn't end within the input
        tooLarge, // more output than the cap
    };

    struct Result {
        std::optional<Failure> failure; // none: the stream ended
        qsizetype written = 0;          // bytes put into the room
        qsizetype inputUsed = 0;        // input bytes up to the stream's end; what follows is the caller's
    };

    // Decodes into `room`, never past its end. The room holds what was decoded even on failure.
    static Result into(QByteArrayView input, std::span<char> room);
    // Decodes into a new array of at most `cap` bytes; none on failure, told in `failure`.
    static std::optional<QByteArray> bytes(QByteArrayView input, qint64 cap, Failure *failure = nullptr);
};

} // namespace tovra
