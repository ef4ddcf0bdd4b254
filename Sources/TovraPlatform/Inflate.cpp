#include "TovraPlatform/Inflate.h"

#include <zlib.h>

#include <algorithm>
#include <climits>

namespace tovra {

namespace {

// One raw DEFLATE stream over input of any length (zlib counts in 32 bits).
class Stream {
public:
    explicit Stream(QByteArrayView input)
        : m_next(reinterpret_cast<const unsigned char *>(input.data())), m_left(input.size())
    {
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
        if (m_z.avail_in == 0 && m_left > 0) {
            const uInt take = uInt(std::min<qsizetype>(m_left, UINT_MAX));
            m_z.next_in = const_cast<Bytef *>(m_next);
            m_z.avail_in = take;
            m_next += take;
            m_left -= take;
        }
        const uInt room = uInt(std::min<qsizetype>(size, UINT_MAX));
        m_z.next_out = reinterpret_cast<Bytef *>(out);
        m_z.avail_out = room;
        const int rc = inflate(&m_z, Z_NO_FLUSH);
        produced = qsizetype(room - m_z.avail_out);
        return rc;
    }
    // Input left unread, counting what zlib holds.
    qsizetype unread() const { return m_left + qsizetype(m_z.avail_in); }

private:
    z_stream m_z{};
    const unsigned char *m_next;
    qsizetype m_left;
    bool m_ready = false;
};

// Runs the stream, asking `room(produced so far)` where to write next; an empty room means
// the cap is reached, and any further output is too much.
template <typename Room>
Inflate::Result run(QByteArrayView input, Room &&room)
{
    Inflate::Result result;
    Stream stream(input);
    if (!stream.ready()) {
        result.failure = Inflate::Failure::damaged;
        return result;
    }
    for (;;) {
        auto [out, size] = room(result.written);
        char probe = 0;
        const bool full = size == 0;
        qsizetype produced = 0;
        const qsizetype unreadBefore = stream.unread();
        const int rc = stream.step(full ? &probe : out, full ? 1 : size, produced);
        if (full && produced > 0) {
            result.failure = Inflate::Failure::tooLarge;
            return result;
        }
        if (!full)
            result.written += produced;
        if (rc == Z_STREAM_END) {
            result.inputUsed = input.size() - stream.unread();
            return result;
        }
        if ((rc != Z_OK && rc != Z_BUF_ERROR) || (produced == 0 && stream.unread() == unreadBefore)) {
            result.failure = Inflate::Failure::damaged; // bad data, or the input ended first
            return result;
        }
    }
}

} // namespace

Inflate::Result Inflate::into(QByteArrayView input, std::span<char> room)
{
    return run(input, [&](qsizetype written) {
        return std::pair{room.data() + written, qsizetype(room.size()) - written};
    });
}

std::optional<QByteArray> Inflate::bytes(QByteArrayView input, qint64 cap, Failure *failure)
{
    constexpr qsizetype pass = 65536;
    QByteArray out;
    const Result result = run(input, [&](qsizetype written) {
        const qsizetype size = qsizetype(std::clamp<qint64>(cap - written, 0, pass));
        out.resize(written + size);
        return std::pair{out.data() + written, size};
    });
    if (result.failure) {
        if (failure)
            *failure = *result.failure;
        return std::nullopt;
    }
    out.resize(result.written);
    return out;
}

} // namespace tovra
