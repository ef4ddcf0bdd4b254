// Raw DEFLATE decoding (no zlib or gzip header) with a cap on the output: the one inflate
// of the packed vaults, the ink and PDF streams, ZIP members and the office archives. Pure functions;
// any thread.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QByteArrayView>

#include <functional>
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
        bool inputEnded = false;        // damaged only because the input ran out, no bad data seen
    };

    // Decodes into `room`, never past its end. The room holds what was decoded even on failure.
    static Result into(QByteArrayView input, std::span<char> room);
    // Decodes into a new array of at most `cap` bytes; none on failure, told in `failure`.
    static std::optional<QByteArray> bytes(QByteArrayView input, qint64 cap, Failure *failure = nullptr);

    // The next piece of input, valid until the next call; empty when there is no more.
    using Source = std::function<QByteArrayView()>;
    // Decoded output in pieces of at most 64 KiB; may throw to stop the stream.
    using Sink = std::function<void(QByteArrayView)>;
    // Decodes what `source` hands out, passing the output to `sink` as it comes; no byte past
    // `cap` ever reaches it. inputUsed counts the bytes taken from the source's pieces.
    static Result stream(const Source &source, qint64 cap, const Sink &sink);
};

} // namespace tovra
