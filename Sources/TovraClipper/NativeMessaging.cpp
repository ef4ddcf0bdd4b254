/*
 * Writes and reads length-prefixed messages; next() takes the header and then the body through one
 * helper that loops over short reads.
 */
#include "TovraClipper/NativeMessaging.h"

#include <cstring>

namespace tovra::NativeMessaging {

namespace {

// Fills up to `count` bytes; fewer only at the end of the input.
QByteArray readFully(qsizetype count, const Read &read)
{
    QByteArray bytes;
    while (bytes.size() < count) {
        const QByteArray piece = read(count - bytes.size());
        if (piece.isEmpty())
            break;
        // Takes no more than is missing, even when a read returns more than it was asked for.
        bytes += piece.left(count - bytes.size());
    }
    return bytes;
}

} // namespace

QByteArray frame(const QByteArray &message)
{
    const auto length = std::uint32_t(message.size());
    QByteArray framed(sizeof length, Qt::Uninitialized);
    std::memcpy(framed.data(), &length, sizeof length);
    return framed + message;
}

std::optional<QByteArray> next(std::uint32_t limit, const Read &read)
{
    const QByteArray header = readFully(4, read);
    if (header.isEmpty())
        return std::nullopt;
    // One to three bytes mean the input ended inside the header; none at all is the clean end.
    if (header.size() < 4)
        throw Problem{Problem::Kind::truncated, 0};
    std::uint32_t length = 0;
    std::memcpy(&length, header.constData(), sizeof length);
    if (length > limit)
        throw Problem{Problem::Kind::tooLong, length};
    QByteArray body = readFully(qsizetype(length), read);
    // A length of zero gives an empty message, not none.
    if (body.size() < qsizetype(length))
        throw Problem{Problem::Kind::truncated, length};
    return body;
}

} // namespace tovra::NativeMessaging
