// The kind of a note's body: a text note or a handwritten paper note. A plain
// enumeration with its stored raw texts; any thread.
#pragma once

#include <QtCore/QString>

#include <array>
#include <optional>

namespace tovra {

enum class BodyKind { text, paper };

inline constexpr std::array<BodyKind, 2> allBodyKinds{BodyKind::text, BodyKind::paper};

inline QString rawValue(BodyKind kind)
{
    return kind == BodyKind::paper ? QStringLiteral("paper") : QStringLiteral("text");
}

// Exact, case-sensitive; absent for any other text.
inline std::optional<BodyKind> bodyKindFromRaw(QStringView raw)
{
    if (raw == u"text")
        return BodyKind::text;
    if (raw == u"paper")
        return BodyKind::paper;
    return std::nullopt;
}

} // namespace tovra
