// A small order-sensitive hash accumulator for the plain records of the library:
// fields are fed in declaration order, optionals as a presence flag then the value.
// A plain value; any thread.
#pragma once

#include "TovraFoundation/Instant.h"

#include <QtCore/QHash>
#include <QtCore/QString>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace tovra {

class RecordHash {
public:
    RecordHash &add(std::uint64_t v)
    {
        // 64-bit mix in the style of boost::hash_combine with a stronger constant.
        m_state ^= v + 0x9e3779b97f4a7c15ULL + (m_state << 6) + (m_state >> 2);
        return *this;
    }
    RecordHash &add(std::int64_t v) { return add(std::uint64_t(v)); }
    RecordHash &add(int v) { return add(std::uint64_t(std::int64_t(v))); }
    RecordHash &add(bool v) { return add(std::uint64_t(v ? 1 : 0)); }
    RecordHash &add(double v)
    {
        // 0 and -0 compare equal, so they must hash equal.
        if (v == 0)
            v = 0;
        std::uint64_t bits;
        static_assert(sizeof bits == sizeof v);
        __builtin_memcpy(&bits, &v, sizeof bits);
        return add(bits);
    }
    RecordHash &add(const QString &s) { return add(std::uint64_t(qHash(s))); }
    RecordHash &add(Instant i) { return add(i.secondsSince1970); }
    template <typename T>
    RecordHash &add(const std::vector<T> &list)
    {
        add(std::uint64_t(list.size()));
        for (const T &item : list)
            add(item);
        return *this;
    }
    template <typename T>
    RecordHash &add(const std::optional<T> &value)
    {
        add(value.has_value());
        if (value)
            add(*value);
        return *this;
    }
    // Any type with a `hash()` member.
    template <typename T, typename = decltype(std::declval<const T &>().hash())>
    RecordHash &add(const T &value)
    {
        return add(std::uint64_t(value.hash()));
    }

    std::size_t value() const { return std::size_t(m_state); }

private:
    std::uint64_t m_state = 0;
};

} // namespace tovra
