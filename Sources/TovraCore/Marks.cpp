/*
 * Holds the name tables for marks and font families and the rules for combining marks, stepping
 * font sizes and checking colours. Names are written and looked up through the same tables, so the
 * two directions cannot drift apart. Colours pass through one normalize() on construction, on
 * renormalizing and before being split into channels. Input that does not fit gives an absent
 * value rather than an error.
 */
#include "TovraCore/Marks.h"

#include <QtCore/QHashFunctions>

#include <ostream>

namespace tovra {

// The order of the rows is the order in which names() returns them, so moving a row changes what
// is written. Bit 128 is in neither table and is therefore lost when a set is turned into names.
const std::array<std::pair<const char *, MarkSet>, 5> MarkSet::ranked{{
    {"bold", MarkSet::bold},
    {"italic", MarkSet::italic},
    {"underline", MarkSet::underline},
    {"strike", MarkSet::strike},
    {"code", MarkSet::code},
}};

const std::array<std::pair<const char *, MarkSet>, 2> MarkSet::rankedLast{{
    {"superscript", MarkSet::superscript},
    {"subscript", MarkSet::subscript},
}};

std::vector<QString> MarkSet::names() const
{
    std::vector<QString> out;
    for (const auto &[name, mark] : ranked)
        if (contains(mark))
            out.push_back(QString::fromLatin1(name));
    return out;
}

std::vector<QString> MarkSet::lastNames() const
{
    std::vector<QString> out;
    for (const auto &[name, mark] : rankedLast)
        if (contains(mark))
            out.push_back(QString::fromLatin1(name));
    return out;
}

std::optional<MarkSet> MarkSet::named(QStringView name)
{
    for (const auto &[n, mark] : ranked)
        if (name == QLatin1String(n))
            return mark;
    for (const auto &[n, mark] : rankedLast)
        if (name == QLatin1String(n))
            return mark;
    return std::nullopt;
}

// Compares the whole raw value for code, so 17 (bold and code) and 144 (code and bit 128) are
// invalid. 96 (superscript and subscript) is invalid too, while the empty set is valid.
bool MarkSet::isValid() const
{
    if (contains(code) && rawValue != code.rawValue)
        return false;
    if (contains(superscript) && contains(subscript))
        return false;
    return true;
}

// The order of the tests matters: code replaces everything, even on a code run, before the run is
// checked for code. Adding subscript (64) to bold superscript (33) first removes 32 and then gives
// 65. An m that holds both scripts, or code together with other marks, is united as it is, and
// isValid() is then false for the result.
MarkSet MarkSet::adding(MarkSet m) const
{
    if (m == code)
        return code;
    if (contains(code))
        return *this;
    MarkSet result = *this;
    if (m.contains(superscript))
        result.subtract(subscript);
    if (m.contains(subscript))
        result.subtract(superscript);
    return result.united(m);
}

void PrintTo(MarkSet marks, std::ostream *os)
{
    *os << "[";
    bool first = true;
    auto put = [&](const QString &name) {
        *os << (first ? "" : " ") << name.toStdString();
        first = false;
    };
    for (const QString &n : marks.names())
        put(n);
    for (const QString &n : marks.lastNames())
        put(n);
    // Shows the nameless bit, so that two sets differing only there do not print alike.
    if (marks.rawValue & 128)
        put(QStringLiteral("bit128"));
    *os << "]";
}

// ---------------------------------------------------------------------------

namespace {
struct FamilyInfo {
    const char *raw;
    const char *title;
    const char *css;
};
// Indexed by the numeric value of FontFamily, so the rows must stay in the order of the
// enumerators, and a new family needs its row at the same position.
constexpr FamilyInfo familyInfo[] = {
    {"serif", "Serif", "ui-serif, 'New York', Georgia, serif"},
    {"slabSerif", "Slab Serif", "'Roboto Slab', Rockwell, 'American Typewriter', serif"},
    {"monospace", "Monospace", "ui-monospace, Menlo, Consolas, monospace"},
    {"script", "Script", "'Dancing Script', 'Snell Roundhand', 'Segoe Script', cursive"},
    {"handwritten", "Handwritten", "'Comic Neue', Noteworthy, 'Bradley Hand', 'Segoe Print', cursive"},
};
} // namespace

QString rawValue(FontFamily family) { return QString::fromLatin1(familyInfo[int(family)].raw); }
QString title(FontFamily family) { return QString::fromLatin1(familyInfo[int(family)].title); }
QString css(FontFamily family) { return QString::fromLatin1(familyInfo[int(family)].css); }

std::optional<FontFamily> fontFamilyNamed(QStringView raw)
{
    for (FontFamily f : allFontFamilies)
        if (raw == QLatin1String(familyInfo[int(f)].raw))
            return f;
    return std::nullopt;
}

// The size need not be on the ladder: from 13 the steps lead to 14 or 12. Sizes outside it come
// back to its ends, so 5 goes up to 8 and 100 goes down to 72.
std::int64_t FontSize::step(std::int64_t size, bool bigger)
{
    if (bigger) {
        for (std::int64_t s : common)
            if (s > size)
                return s;
        return maximum;
    }
    for (auto it = common.rbegin(); it != common.rend(); ++it)
        if (*it < size)
            return *it;
    return minimum;
}

// ---------------------------------------------------------------------------

TextColors::TextColors(std::optional<QString> textColor, std::optional<QString> highlightColor,
                       std::optional<FontFamily> family, std::optional<std::int64_t> size)
    : text(normalize(textColor)), highlight(normalize(highlightColor)), fontFamily(family)
{
    setFontSize(size);
}

void TextColors::setFontSize(std::optional<std::int64_t> size)
{
    m_fontSize = (size && FontSize::inRange(*size)) ? size : std::nullopt;
}

// Rebuilds the value through the constructor, since text and highlight are public and may have
// been assigned unchecked.
TextColors TextColors::normalized() const
{
    return TextColors(text, highlight, fontFamily, m_fontSize);
}

std::optional<QString> TextColors::normalize(const std::optional<QString> &color)
{
    if (!color)
        return std::nullopt;
    return normalize(QStringView(*color));
}

std::optional<QString> TextColors::normalize(QStringView color)
{
    // Seven UTF-8 bytes that are all ASCII means seven UTF-16 units that are all ASCII.
    if (color.size() != 7 || color[0] != u'#')
        return std::nullopt;
    for (qsizetype i = 1; i < 7; ++i) {
        const char16_t c = color[i].unicode();
        const bool hex = (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
        if (!hex)
            return std::nullopt;
    }
    return color.toString().toUpper();
}

std::optional<TextColors::RGB> TextColors::components(QStringView color)
{
    const auto normal = normalize(color);
    if (!normal)
        return std::nullopt;
    // Cannot fail to parse, because normalize() has let through six hex digits. "#1a2B3c" gives
    // 26, 43 and 60.
    const unsigned v = normal->mid(1).toUInt(nullptr, 16);
    return RGB{int((v >> 16) & 255), int((v >> 8) & 255), int(v & 255)};
}

QString TextColors::hex(int red, int green, int blue)
{
    // Clamping keeps a channel at two digits, padded with a zero: 10 becomes "0A" and 300 becomes
    // "FF". The joined result is already in the form normalize() returns.
    auto pair = [](int c) {
        c = std::clamp(c, 0, 255);
        return QStringLiteral("%1").arg(c, 2, 16, QLatin1Char('0')).toUpper();
    };
    return QLatin1Char('#') + pair(red) + pair(green) + pair(blue);
}

std::size_t TextColors::hash() const
{
    std::size_t h = 0;
    // Depends on what was mixed before, so the field order counts. Present values are raised by
    // one to keep them apart from absent ones: serif has the value 0 but is mixed as 1.
    auto mix = [&h](std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
    mix(text ? 1 + qHash(*text) : 0);
    mix(highlight ? 1 + qHash(*highlight) : 0);
    mix(fontFamily ? 1 + std::size_t(*fontFamily) : 0);
    mix(m_fontSize ? 1 + std::size_t(*m_fontSize) : 0);
    return h;
}

void PrintTo(const TextColors &colors, std::ostream *os)
{
    *os << "{";
    if (colors.text)
        *os << " text=" << colors.text->toStdString();
    if (colors.highlight)
        *os << " highlight=" << colors.highlight->toStdString();
    if (colors.fontFamily)
        *os << " family=" << rawValue(*colors.fontFamily).toStdString();
    if (colors.fontSize())
        *os << " size=" << *colors.fontSize();
    *os << " }";
}

} // namespace tovra
