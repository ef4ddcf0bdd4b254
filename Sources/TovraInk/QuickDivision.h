// Exact unsigned division by a divisor fixed for a whole pass over a picture: a multiply by
// the reciprocal, corrected by at most one, instead of a hardware divide per pixel.
#pragma once

#include <cstdint>

namespace tovra {

class QuickDivisor {
public:
    // `divisor` must be at least 1.
    explicit QuickDivisor(std::uint32_t divisor) : m_divisor(divisor), m_inverse(1.0 / double(divisor)) {}

    // n / divisor rounded down, for every 32-bit n.
    std::uint32_t operator()(std::uint32_t n) const
    {
        // Both roundings of the guess err by under 2^-20 for quotients below 2^32.
        std::uint64_t q = std::uint64_t(double(n) * m_inverse);
        if (q * m_divisor > n)
            --q;
        else if ((q + 1) * m_divisor <= n)
            ++q;
        return std::uint32_t(q);
    }

    std::uint32_t divisor() const { return m_divisor; }

private:
    std::uint32_t m_divisor;
    double m_inverse;
};

} // namespace tovra
