/*
 * Loops over getrandom until the buffer is full, as one call may be interrupted or return fewer
 * bytes than asked, and builds byte arrays and bounded numbers on that.
 */
#include "TovraPlatform/SecureRandom.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <sys/random.h>

namespace tovra::SecureRandom {

void fill(void *buffer, std::size_t length)
{
    auto *p = static_cast<unsigned char *>(buffer);
    while (length > 0) {
        ssize_t n = getrandom(p, length, 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            std::fputs("tovranotes: the secure random source failed\n", stderr);
            std::abort();
        }
        p += n;
        length -= static_cast<std::size_t>(n);
    }
}

QByteArray bytes(std::size_t length)
{
    QByteArray out(static_cast<qsizetype>(length), Qt::Uninitialized);
    fill(out.data(), length);
    return out;
}

std::uint32_t uniform(std::uint32_t bound)
{
    // Rejection sampling removes the modulo bias.
    const std::uint32_t limit = static_cast<std::uint32_t>(-bound) % bound;
    // For bound 10, limit is 4294967286 % 10 = 6: values 0 to 5 are drawn again, and the
    // 4294967290 others give each remainder equally often.
    for (;;) {
        std::uint32_t r;
        fill(&r, sizeof r);
        if (r >= limit)
            return r % bound;
    }
}

} // namespace tovra::SecureRandom
