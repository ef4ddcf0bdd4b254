// Tag colours: the ten preset swatches, the one stored text form ("#" and six
// upper-case hex digits, no alpha), conversion to and from components, and the
// choice of chip text colour. Pure functions; any thread; nothing throws.
#pragma once

#include <QtCore/QString>

#include <array>
#include <optional>

namespace tovra::TagColor {

struct Swatch {
    QString name;
    QString hex; // canonical "#RRGGBB"; the swatch's identity

    const QString &id() const { return hex; }
    friend bool operator==(const Swatch &, const Swatch &) = default;
    std::size_t hash() const;
};

struct Components {
    double red = 0;
    double green = 0;
    double blue = 0;
    friend bool operator==(const Components &, const Components &) = default;
};

// The ten presets in menu order.
const std::array<Swatch, 10> &palette();

// Trims, drops one leading "#", accepts 3 or 6 ASCII hex digits; absent otherwise.
std::optional<QString> normalized(const QString &text);
// Channels from 0 to 1; absent when the text is not a colour.
std::optional<Components> components(const QString &text);
// Each channel: NaN or <= 0 gives 00, else min(1, c) * 255 rounded half away from zero.
QString hex(double red, double green, double blue);
// WCAG 2 relative luminance of sRGB; absent when the text is not a colour.
std::optional<double> luminance(const QString &text);
// Whether dark text reads better than light text (a tie, and a non-colour, give true).
bool prefersDarkText(const QString &text);
// The preset's name for the colour, in any letter case or the three-digit form.
std::optional<QString> name(const QString &text);

} // namespace tovra::TagColor
