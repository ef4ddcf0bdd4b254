/*
 * Reads colour texts into one canonical hex form, derives components and luminance from it, and
 * chooses between dark and light text. Each function that takes a colour text reaches
 * normalized(), directly or through value(), so all accept the same spellings and reject the same
 * texts. In the other direction, hex() writes components as canonical text.
 */
#include "TovraCore/TagColor.h"

#include "TovraCore/RecordHash.h"

#include <cmath>

namespace tovra::TagColor {

namespace {

bool isHexDigit(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'f') || (u >= u'A' && u <= u'F');
}

int byteOf(double component)
{
    // NaN is caught first because lround has no defined result for it. For 0.5 the product is
    // 127.5, which gives 128.
    if (std::isnan(component) || component <= 0)
        return 0;
    return int(std::lround(std::min(component, 1.0) * 255.0));
}

// Undoes the sRGB transfer curve, which is a straight line near black: bytes 0 to 10 take the
// division, 11 and above the power.
double linear(int byte)
{
    const double c = byte / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

std::optional<unsigned> value(const QString &text)
{
    const auto hex = normalized(text);
    if (!hex)
        return std::nullopt;
    // Six hex digits are certain here, so the conversion cannot fail, and red lies in bits 16 to
    // 23, green in 8 to 15, blue in 0 to 7.
    return hex->mid(1).toUInt(nullptr, 16);
}

} // namespace

std::size_t Swatch::hash() const
{
    return RecordHash().add(name).add(hex).value();
}

const std::array<Swatch, 10> &palette()
{
    // Built once, on the first call. The hex texts must stay canonical, because name() compares
    // them exactly with normalized() output.
    static const std::array<Swatch, 10> swatches{{
        {QStringLiteral("Rose"), QStringLiteral("#F6C1CC")},
        {QStringLiteral("Peach"), QStringLiteral("#F9CDB0")},
        {QStringLiteral("Butter"), QStringLiteral("#F8E7A1")},
        {QStringLiteral("Sage"), QStringLiteral("#CFE0BE")},
        {QStringLiteral("Mint"), QStringLiteral("#BFE8D3")},
        {QStringLiteral("Sky"), QStringLiteral("#BEDCF4")},
        {QStringLiteral("Periwinkle"), QStringLiteral("#C7CCF5")},
        {QStringLiteral("Lavender"), QStringLiteral("#DCCAF2")},
        {QStringLiteral("Lilac"), QStringLiteral("#EFC5E6")},
        {QStringLiteral("Sand"), QStringLiteral("#E6D9C6")},
    }};
    return swatches;
}

std::optional<QString> normalized(const QString &text)
{
    QString digits = text.trimmed();
    if (digits.startsWith(QLatin1Char('#')))
        digits.remove(0, 1);
    for (QChar c : digits)
        if (!isHexDigit(c))
            return std::nullopt;
    // The short form repeats each digit, so "abc" becomes "AABBCC". Empty text passes the digit
    // loop and is refused here by its length.
    if (digits.size() == 3) {
        QString doubled;
        for (QChar c : digits)
            doubled.append(c).append(c);
        digits = doubled;
    } else if (digits.size() != 6) {
        return std::nullopt;
    }
    return QLatin1Char('#') + digits.toUpper();
}

std::optional<Components> components(const QString &text)
{
    const auto v = value(text);
    if (!v)
        return std::nullopt;
    return Components{((*v >> 16) & 255) / 255.0, ((*v >> 8) & 255) / 255.0, (*v & 255) / 255.0};
}

QString hex(double red, double green, double blue)
{
    return QString::asprintf("#%02X%02X%02X", byteOf(red), byteOf(green), byteOf(blue));
}

std::optional<double> luminance(const QString &text)
{
    const auto v = value(text);
    if (!v)
        return std::nullopt;
    return 0.2126 * linear((*v >> 16) & 255) + 0.7152 * linear((*v >> 8) & 255)
        + 0.0722 * linear(*v & 255);
}

bool prefersDarkText(const QString &text)
{
    const auto l = luminance(text);
    if (!l)
        return true;
    // Contrast ratios against white (luminance 1) and black (luminance 0). For "#808080" the
    // luminance is about 0.216, giving 3.95 against white and 5.32 against black, so dark text
    // wins.
    const double againstWhite = 1.05 / (*l + 0.05);
    const double againstBlack = (*l + 0.05) / 0.05;
    return againstWhite <= againstBlack;
}

std::optional<QString> name(const QString &text)
{
    const auto hex = normalized(text);
    if (!hex)
        return std::nullopt;
    for (const Swatch &s : palette())
        if (s.hex == *hex)
            return s.name;
    return std::nullopt;
}

} // namespace tovra::TagColor
