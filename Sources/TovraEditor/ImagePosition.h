// Where a picture sits on the page: aligned in the column or with text wrapped around it.
// The position commands, the image toolbar and picture drops share it.
#pragma once

#include "TovraCore/Blocks.h"
#include "TovraEditor/EditorCommand.h"

#include <array>
#include <optional>

namespace tovra {

class ImagePosition {
public:
    enum Value : std::uint8_t { left, center, right, wrapLeft, wrapRight };

    constexpr ImagePosition(Value value = left) : m_value(value) {}
    // A picture's position: its wrap side, else its alignment; no alignment is left.
    explicit ImagePosition(const ImageAttributes &image);
    // The position a position command sets.
    static std::optional<ImagePosition> forCommand(EditorCommand command);

    static constexpr std::array<Value, 5> allCases{left, center, right, wrapLeft, wrapRight};

    constexpr Value value() const { return m_value; }
    constexpr operator Value() const { return m_value; }
    bool wraps() const { return m_value == wrapLeft || m_value == wrapRight; }
    QString title() const;
    EditorCommand action() const;
    // Sets the alignment and wrap; left stores no alignment and a wrap clears it.
    void apply(ImageAttributes &image) const;

private:
    Value m_value;
};

} // namespace tovra
