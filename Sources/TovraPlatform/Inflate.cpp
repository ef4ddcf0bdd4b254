/*
 * Decompresses raw DEFLATE data with zlib into a fixed buffer, a growing byte array or a sink. The
 * three entry points share one loop, run(), and differ only in where each step may write and what
 * happens to its output. Input is pulled piece by piece through a source, and an empty piece marks
 * its end. Running out of room is told apart from damaged or cut-off input.
 */
#include "TovraPlatform/Inflate.h"

#include <zlib.h>

#include <algorithm>
#include <climits>

namespace tovra {

namespace {

// One raw DEFLATE stream over input handed out in pieces (zlib counts in 32 bits).
class Stream {
public:
    explicit Stream(const Inflate::Source &source) : m_source(source)
    {
        // Negative window bits select raw DEFLATE, with no zlib or gzip header and no checksum.
        m_ready = inflateInit2(&m_z, -MAX_WBITS) == Z_OK;
    }
    ~Stream()
    {
        if (m_ready)
            inflateEnd(&m_z);
    }
    Stream(const Stream &) = delete;
    Stream &operator=(const Stream &) = delete;

    bool ready() const { return m_ready; }

    // One inflate call writing at most `size` bytes to `out`: zlib's code and what it wrote.
    int step(char *out, qsizetype size, qsizetype &produced)
    {
        // Asks for a piece only when the last one is used up, and never again after an empty one.
        // zlib keeps a pointer into the piece between steps, so its bytes must stay valid until
        // the next is asked for.
        if (m_z.avail_in == 0 && !m_exhausted) {
            const QByteArrayView piece = m_source();
            if (piece.isEmpty()) {
                m_exhausted = true;
            } else {
                m_z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(piece.data()));
                m_z.avail_in = uInt(piece.size());
                m_fed += piece.size();
            }
        }
        // Room beyond 32 bits is offered in parts; the caller's loop hands out the rest in later
        // steps.
        const uInt room = uInt(std::min<qsizetype>(size, UINT_MAX));
        m_z.next_out = reinterpret_cast<Bytef *>(out);
        m_z.avail_out = room;
        const int rc = inflate(&m_z, Z_NO_FLUSH);
        produced = qsizetype(room - m_z.avail_out);
        return rc;
    }
    // Counts what zlib has really used: with 100 bytes fed and 12 unread it is 88, so bytes that
    // follow the stream are not included.
    qsizetype consumed() const { return m_fed - qsizetype(m_z.avail_in); }
    bool exhausted() const { return m_exhausted && m_z.avail_in == 0; }

private:
    z_stream m_z{};
    // Held by reference, so the source must outlive the stream.
    const Inflate::Source &m_source;
    qsizetype m_fed = 0;
    bool m_exhausted = false;
    bool m_ready = false;
};

// The whole of `input` in pieces zlib can count.
Inflate::Source whole(QByteArrayView input)
{
    return [input, at = qsizetype(0)]() mutable {
        const qsizetype take = std::min<qsizetype>(input.size() - at, UINT_MAX);
        const QByteArrayView piece = input.sliced(at, take);
        at += take;
        return piece;
    };
}

// Runs the stream, asking `room(produced so far)` where to write next; an empty room means
// the cap is reached, and any further output is too much. `wrote(out, n)` sees each step's output.
template <typename Room, typename Wrote>
Inflate::Result run(const Inflate::Source &source, Room &&room, Wrote &&wrote)
{
    Inflate::Result result;
    Stream stream(source);
    if (!stream.ready()) {
        result.failure = Inflate::Failure::damaged;
        return result;
    }
    for (;;) {
        auto [out, size] = room(result.written);
        // With the room full, one spare byte tells an exact fit from too much output. At a cap of
        // 10, a 10-byte stream ends here with nothing produced and succeeds, while an 11-byte one
        // fills the probe and is too large.
        char probe = 0;
        const bool full = size == 0;
        qsizetype produced = 0;
        const qsizetype consumedBefore = stream.consumed();
        const int rc = stream.step(full ? &probe : out, full ? 1 : size, produced);
        if (full && produced > 0) {
            result.failure = Inflate::Failure::tooLarge;
            return result;
        }
        if (!full && produced > 0) {
            result.written += produced;
            wrote(out, produced);
        }
        if (rc == Z_STREAM_END) {
            result.inputUsed = stream.consumed();
            return result;
        }
        // Z_BUF_ERROR only means that this step could make no progress, so the loop goes on. It
        // gives up once a step neither wrote nor read anything and the source has ended, which
        // also keeps it from spinning forever.
        if ((rc != Z_OK && rc != Z_BUF_ERROR)
            || (produced == 0 && stream.consumed() == consumedBefore && stream.exhausted())) {
            result.failure = Inflate::Failure::damaged; // bad data, or the input ended first
            result.inputEnded = rc == Z_OK || rc == Z_BUF_ERROR;
            return result;
        }
    }
}

} // namespace

Inflate::Result Inflate::into(QByteArrayView input, std::span<char> room)
{
    return run(
        whole(input), [&](qsizetype written) { return std::pair{room.data() + written, qsizetype(room.size()) - written}; },
        [](char *, qsizetype) {});
}

std::optional<QByteArray> Inflate::bytes(QByteArrayView input, qint64 cap, Failure *failure)
{
    constexpr qsizetype pass = 65536;
    QByteArray out;
    const Result result = run(
        whole(input),
        [&](qsizetype written) {
            // A cap of 100000 allows at most 65536 bytes in the first step; if that is filled,
            // 34464 remain, and then 0, which makes run() probe for excess.
            const qsizetype size = qsizetype(std::clamp<qint64>(cap - written, 0, pass));
            // Growing may move the data, so the pointer is taken afterwards and is good for one
            // step only.
            out.resize(written + size);
            return std::pair{out.data() + written, size};
        },
        [](char *, qsizetype) {});
    if (result.failure) {
        if (failure)
            *failure = *result.failure;
        return std::nullopt;
    }
    // Cuts off the part of the last pass that was not written.
    out.resize(result.written);
    return out;
}

// The sink gets output as it is made, so it may already hold part of a stream that later proves
// damaged or too large; the result must be checked. One buffer serves every pass, so a view is
// good only during the sink's call.
Inflate::Result Inflate::stream(const Source &source, qint64 cap, const Sink &sink)
{
    constexpr qsizetype pass = 65536;
    QByteArray buffer(pass, Qt::Uninitialized);
    return run(
        source,
        [&](qsizetype written) {
            return std::pair{buffer.data(), qsizetype(std::clamp<qint64>(cap - written, 0, pass))};
        },
        [&](char *out, qsizetype produced) { sink(QByteArrayView(out, produced)); });
}

} // namespace tovra
