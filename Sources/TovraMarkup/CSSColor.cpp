/*
 * Turns CSS colour text into upper-case "#RRGGBB" and judges such colours. The parser picks hex
 * digits, an rgb() reader or the keyword table by how the value begins, and calls itself on the
 * parts of a shorthand. Contrast, adjustment and the two tests for colours worth keeping all rest
 * on one relative luminance, taken from the components that TextColors reads. Input that can't be
 * read gives an absent result, a ratio of 1 or the colour unchanged. Nothing is kept between calls
 * except two constant tables built on first use.
 */
#include "TovraMarkup/CSSColor.h"

#include "TovraCore/Marks.h"

#include <QtCore/QHash>
#include <QtCore/QSet>
#include <QtCore/QStringList>

#include <cmath>

namespace tovra::CSSColor {

namespace {

// Keys are lower-case because parse() lowers its input before the lookup; the values are already
// in the form parse() returns, so a hit is handed back without further work.
const QHash<QString, QString> &namedColors()
{
    static const QHash<QString, QString> table{
        {QStringLiteral("black"), QStringLiteral("#000000")},
        {QStringLiteral("white"), QStringLiteral("#FFFFFF")},
        {QStringLiteral("red"), QStringLiteral("#FF0000")},
        {QStringLiteral("green"), QStringLiteral("#008000")},
        {QStringLiteral("blue"), QStringLiteral("#0000FF")},
        {QStringLiteral("yellow"), QStringLiteral("#FFFF00")},
        {QStringLiteral("orange"), QStringLiteral("#FFA500")},
        {QStringLiteral("purple"), QStringLiteral("#800080")},
        {QStringLiteral("gray"), QStringLiteral("#808080")},
        {QStringLiteral("grey"), QStringLiteral("#808080")},
        {QStringLiteral("silver"), QStringLiteral("#C0C0C0")},
        {QStringLiteral("maroon"), QStringLiteral("#800000")},
        {QStringLiteral("olive"), QStringLiteral("#808000")},
        {QStringLiteral("lime"), QStringLiteral("#00FF00")},
        {QStringLiteral("aqua"), QStringLiteral("#00FFFF")},
        {QStringLiteral("cyan"), QStringLiteral("#00FFFF")},
        {QStringLiteral("teal"), QStringLiteral("#008080")},
        {QStringLiteral("navy"), QStringLiteral("#000080")},
        {QStringLiteral("fuchsia"), QStringLiteral("#FF00FF")},
        {QStringLiteral("magenta"), QStringLiteral("#FF00FF")},
        {QStringLiteral("pink"), QStringLiteral("#FFC0CB")},
        {QStringLiteral("brown"), QStringLiteral("#A52A2A")},
        {QStringLiteral("gold"), QStringLiteral("#FFD700")},
        {QStringLiteral("darkred"), QStringLiteral("#8B0000")},
        {QStringLiteral("darkgreen"), QStringLiteral("#006400")},
        {QStringLiteral("darkblue"), QStringLiteral("#00008B")},
        {QStringLiteral("lightyellow"), QStringLiteral("#FFFFE0")},
        {QStringLiteral("lightgreen"), QStringLiteral("#90EE90")},
        {QStringLiteral("lightblue"), QStringLiteral("#ADD8E6")},
    };
    return table;
}

// True for empty text too, so the caller has to check the length itself.
bool isHexDigits(QStringView text)
{
    // Characters beyond ASCII are tested as 0, which is no hex digit. A bare cast to unsigned char
    // would keep only the low byte, and U+0141 would pass as "A".
    for (const QChar c : text)
        if (!std::isxdigit(static_cast<unsigned char>(c.unicode() < 128 ? c.unicode() : 0)))
            return false;
    return true;
}

// Halves away from zero; absent for values too large to be a channel of any sense.
std::optional<long long> roundedChannel(double value)
{
    // The test comes before the cast because turning NaN, an infinity or a value beyond long long
    // into an integer is undefined.
    if (!std::isfinite(value) || std::fabs(value) > 1e15)
        return std::nullopt;
    return static_cast<long long>(std::round(value));
}

std::optional<double> number(QStringView text)
{
    bool ok = false;
    const double v = text.toDouble(&ok);
    if (!ok)
        return std::nullopt;
    return v;
}

// Reads the comma form and the space form alike: "rgb(255 0 0 / 50%)" becomes the parts 255, 0, 0
// and 50%. Expects the lower-case, trimmed value from parse(), and looks only at what stands
// between the first "(" and the last ")".
std::optional<QString> parseRGB(const QString &value)
{
    const qsizetype open = value.indexOf(QLatin1Char('('));
    const qsizetype close = value.lastIndexOf(QLatin1Char(')'));
    if (open < 0 || close < 0 || close < open)
        return std::nullopt;
    QString inner = value.mid(open + 1, close - open - 1);
    inner.replace(QLatin1Char('/'), QLatin1Char(' '));
    QStringList parts;
    for (const QString &comma : inner.split(QLatin1Char(',')))
        for (const QString &part : comma.split(QLatin1Char(' ')))
            if (!part.isEmpty())
                parts.append(part);
    // Three channels, or three and an alpha; another count is unreadable.
    if (parts.size() != 3 && parts.size() != 4)
        return std::nullopt;
    int channels[3] = {0, 0, 0};
    for (int i = 0; i < 3; ++i) {
        const QString &part = parts[i];
        std::optional<double> v;
        // A percentage is scaled to 0–255, so 20% becomes 51. Each channel is judged by itself, so
        // numbers and percentages may be mixed.
        if (part.endsWith(QLatin1Char('%'))) {
            v = number(QStringView(part).chopped(1));
            if (v)
                *v *= 2.55;
        } else {
            v = number(part);
        }
        if (!v)
            return std::nullopt;
        const auto rounded = roundedChannel(*v);
        if (!rounded)
            return std::nullopt;
        // Brings the value into int range before the narrowing cast. A channel outside 0–255
        // arrives at TextColors::hex as -1 or 256.
        channels[i] = int(std::clamp<long long>(*rounded, -1, 256));
    }
    if (parts.size() == 4) {
        const QString &part = parts[3];
        // An alpha that can't be read counts as 0 and so makes the whole colour absent.
        double alpha = 0;
        if (part.endsWith(QLatin1Char('%')))
            alpha = number(QStringView(part).chopped(1)).value_or(0) / 100;
        else
            alpha = number(part).value_or(0);
        // Written as a negated comparison so that a NaN alpha is refused as well; "alpha < 0.999"
        // would let it through.
        if (!(alpha >= 0.999))
            return std::nullopt;
    }
    return TextColors::hex(channels[0], channels[1], channels[2]);
}

// Undoes the sRGB gamma for one 0–255 channel: linear near black, a power curve above. 0 gives 0
// and 255 gives 1.
double channelLuminance(int channel)
{
    const double v = channel / 255.0;
    return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

double luminance(const TextColors::RGB &rgb) { return relativeLuminance(rgb.red, rgb.green, rgb.blue); }

// Returns the colour as it was passed in, or nothing. The bounds on luminance apply only to greys
// and near-greys; a colour with a clear hue is kept however dark or light it is.
std::optional<QString> meaningful(const QString &color, double darkest)
{
    if (!TextColors::normalize(QStringView(color)))
        return std::nullopt;
    const auto rgb = TextColors::components(color);
    if (!rgb)
        return std::nullopt;
    const int high = std::max({rgb->red, rgb->green, rgb->blue});
    const int low = std::min({rgb->red, rgb->green, rgb->blue});
    // The spread between the strongest and weakest channel stands for hue. "#202038" has a spread
    // of 24 and is kept, while "#202037" has 23 and goes on to the luminance test.
    if (high - low > 23)
        return color;
    const double l = luminance(*rgb);
    // Near-black and near-white are dropped. "#F0F0F0" has a luminance of about 0.87 and falls to
    // the upper bound.
    if (l < darkest || l > 0.85)
        return std::nullopt;
    return color;
}

} // namespace

// The match is exact, so the name has to be lower-case.
bool isInlineElement(const QString &name)
{
    static const QSet<QString> set{
        QStringLiteral("span"), QStringLiteral("mark"), QStringLiteral("font"),   QStringLiteral("b"),
        QStringLiteral("strong"), QStringLiteral("i"),  QStringLiteral("em"),     QStringLiteral("u"),
        QStringLiteral("ins"),  QStringLiteral("s"),    QStringLiteral("strike"), QStringLiteral("del"),
        QStringLiteral("a"),    QStringLiteral("code"), QStringLiteral("kbd"),    QStringLiteral("samp"),
        QStringLiteral("tt"),   QStringLiteral("sub"),  QStringLiteral("sup"),    QStringLiteral("small"),
        QStringLiteral("big"),  QStringLiteral("abbr"), QStringLiteral("cite"),   QStringLiteral("q"),
        QStringLiteral("var"),  QStringLiteral("dfn"),  QStringLiteral("label"),
    };
    return set.contains(name);
}

std::optional<QString> parse(const QString &input)
{
    const QString value = input.trimmed().toLower();
    // A shorthand such as "1px solid red" yields its first part that reads as a colour. Values
    // starting with "rgb" are left whole because their own spaces separate channels. A part holds
    // no space, so the recursion goes one level deep.
    if (value.contains(QLatin1Char(' ')) && !value.startsWith(QLatin1String("rgb"))) {
        for (const QString &part : value.split(QLatin1Char(' '), Qt::SkipEmptyParts))
            if (auto color = parse(part))
                return color;
        return std::nullopt;
    }
    if (value.startsWith(QLatin1Char('#'))) {
        const QStringView digits = QStringView(value).mid(1);
        if (!isHexDigits(digits))
            return std::nullopt;
        switch (digits.size()) {
        case 6:
            return QLatin1Char('#') + digits.toString().toUpper();
        // Each digit is doubled: "#f80" becomes "#FF8800".
        case 3: {
            QString out = QStringLiteral("#");
            for (const QChar c : digits)
                out.append(c).append(c);
            return out.toUpper();
        }
        case 8: {
            // The last two digits are the alpha. Only FF passes, since FE is 254 / 255, about
            // 0.996.
            const int alpha = digits.mid(6).toString().toInt(nullptr, 16);
            if (alpha / 255.0 < 0.999)
                return std::nullopt;
            return QLatin1Char('#') + digits.first(6).toString().toUpper();
        }
        default:
            return std::nullopt;
        }
    }
    if (value.startsWith(QLatin1String("rgb")))
        return parseRGB(value);
    const auto it = namedColors().constFind(value);
    if (it == namedColors().constEnd())
        return std::nullopt;
    return *it;
}

double relativeLuminance(int red, int green, int blue)
{
    return 0.2126 * channelLuminance(red) + 0.7152 * channelLuminance(green) + 0.0722 * channelLuminance(blue);
}

// The order of the colours doesn't matter. The result runs from 1 for equal luminance to 21 for
// black on white, which is 1.05 / 0.05.
double contrastRatio(const QString &first, const QString &second)
{
    const auto a = TextColors::components(first);
    const auto b = TextColors::components(second);
    if (!TextColors::normalize(QStringView(first)) || !TextColors::normalize(QStringView(second)) || !a || !b)
        return 1;
    const double la = luminance(*a);
    const double lb = luminance(*b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Returns the colour unchanged when either colour has no readable components or the contrast
// already suffices.
QString adjusted(const QString &color, double minimumContrast, const QString &background)
{
    const auto rgb = TextColors::normalize(QStringView(color)) ? TextColors::components(color) : std::nullopt;
    const auto back = TextColors::components(background);
    if (!rgb || !back)
        return color;
    // A dark background pulls the colour towards white, a light one towards black.
    const int target = luminance(*back) < 0.5 ? 255 : 0;
    QString current = color;
    double t = 0;
    // Reads t by reference, so the loop sets t before each use. A channel of 100 going towards 255
    // at t = 0.2 becomes 131.
    const auto blend = [&](int c) { return int(std::round((target - c) * t + c)); };
    // Every step blends from the original colour, so rounding doesn't add up. The twentieth step
    // has t = 1 and gives pure white or black, which is returned even if the contrast asked for is
    // still not reached.
    for (int step = 0; step < 20 && contrastRatio(current, background) < minimumContrast; ++step) {
        t = (step + 1) * 0.05;
        current = TextColors::hex(blend(rgb->red), blend(rgb->green), blend(rgb->blue));
    }
    return current;
}

// A grey has to be lighter to count as a highlight than as a text colour: "#666666", with a
// luminance of about 0.13, is kept as text but not as a highlight.
std::optional<QString> meaningfulText(const QString &color) { return meaningful(color, 0.12); }
std::optional<QString> meaningfulHighlight(const QString &color) { return meaningful(color, 0.2); }

} // namespace tovra::CSSColor
