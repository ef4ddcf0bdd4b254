// A range of UTF-16 offsets {location, length}; a plain value usable from any thread.
#pragma once

#include <QtCore/QtGlobal>

#include <algorithm>
#include <ostream>

namespace tovra {

struct TextRange {
    qsizetype location = 0;
    qsizetype length = 0;

    constexpr TextRange() = default;
    constexpr TextRange(qsizetype location, qsizetype length) : location(location), length(length) {}

    constexpr qsizetype end() const { return location + length; }
    constexpr bool isEmpty() const { return length == 0; }
    constexpr bool contains(qsizetype index) const { return index >= location && index < end(); }
    // The overlap of two ranges; empty (at the later start) when they do not meet.
    constexpr TextRange intersection(TextRange other) const
    {
        const qsizetype s = std::max(location, other.location);
        const qsizetype e = std::min(end(), other.end());
        return e > s ? TextRange(s, e - s) : TextRange(s, 0);
    }
    // Clamped to [0, limit].
    constexpr TextRange clamped(qsizetype limit) const
    {
        const qsizetype s = std::clamp<qsizetype>(location, 0, limit);
        const qsizetype e = std::clamp<qsizetype>(end(), s, limit);
        return TextRange(s, e - s);
    }

    friend constexpr bool operator==(TextRange, TextRange) = default;
};

inline void PrintTo(TextRange r, std::ostream *os)
{
    *os << "{" << r.location << ", " << r.length << "}";
}

} // namespace tovra
