// Inline formatting shared by every layer: the on/off marks of a text run (`MarkSet`),
// its valued formatting (`TextColors`), the font families and the font-size ladder.
// Immutable values and pure functions; callable from any thread.
#pragma once

#include <QtCore/QString>

#include <array>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <utility>
#include <vector>

namespace tovra {

// The seven on/off marks of a run as bits. Bit 128 has no member and no name.
struct MarkSet {
    std::uint8_t rawValue = 0;

    constexpr MarkSet() = default;
    constexpr explicit MarkSet(std::uint8_t raw) : rawValue(raw) {}
    // The union of the listed marks.
    constexpr MarkSet(std::initializer_list<MarkSet> marks)
    {
        for (MarkSet m : marks)
            rawValue |= m.rawValue;
    }

    static const MarkSet bold;
    static const MarkSet italic;
    static const MarkSet underline;
    static const MarkSet strike;
    static const MarkSet code;
    static const MarkSet superscript;
    static const MarkSet subscript;

    // Names and order in which marks are written: `ranked` before the valued marks,
    // `rankedLast` after them.
    static const std::array<std::pair<const char *, MarkSet>, 5> ranked;
    static const std::array<std::pair<const char *, MarkSet>, 2> rankedLast;

    constexpr bool isEmpty() const { return rawValue == 0; }
    constexpr bool contains(MarkSet m) const { return (rawValue & m.rawValue) == m.rawValue; }
    constexpr bool isSubset(MarkSet of) const { return (rawValue & ~of.rawValue) == 0; }
    constexpr bool isDisjoint(MarkSet with) const { return (rawValue & with.rawValue) == 0; }
    constexpr MarkSet united(MarkSet m) const { return MarkSet(std::uint8_t(rawValue | m.rawValue)); }
    constexpr MarkSet intersection(MarkSet m) const { return MarkSet(std::uint8_t(rawValue & m.rawValue)); }
    constexpr MarkSet symmetricDifference(MarkSet m) const { return MarkSet(std::uint8_t(rawValue ^ m.rawValue)); }
    constexpr MarkSet subtracting(MarkSet m) const { return MarkSet(std::uint8_t(rawValue & ~m.rawValue)); }
    // True when some bit of `m` was not yet in the set.
    bool insert(MarkSet m)
    {
        const bool added = !contains(m);
        rawValue |= m.rawValue;
        return added;
    }
    // The marks that were present and are now removed, or absent when none were.
    std::optional<MarkSet> remove(MarkSet m)
    {
        const MarkSet removed = intersection(m);
        rawValue &= std::uint8_t(~m.rawValue);
        return removed.isEmpty() ? std::nullopt : std::optional<MarkSet>(removed);
    }
    void formUnion(MarkSet m) { rawValue |= m.rawValue; }
    void formIntersection(MarkSet m) { rawValue &= m.rawValue; }
    void formSymmetricDifference(MarkSet m) { rawValue ^= m.rawValue; }
    void subtract(MarkSet m) { rawValue &= std::uint8_t(~m.rawValue); }

    // Names of the contained `ranked` marks, in that order.
    std::vector<QString> names() const;
    // Names of the contained `rankedLast` marks, in that order.
    std::vector<QString> lastNames() const;
    // The one-mark set with this exact name; absent for valued marks ("link", ...) and unknown names.
    static std::optional<MarkSet> named(QStringView name);

    // Code stands alone (bit 128 counts as another mark); never superscript with subscript.
    bool isValid() const;
    // Turning code on clears the rest; nothing is added to a code run; superscript and
    // subscript replace each other. `m` itself is not corrected.
    MarkSet adding(MarkSet m) const;

    friend constexpr bool operator==(MarkSet a, MarkSet b) { return a.rawValue == b.rawValue; }
    friend constexpr bool operator!=(MarkSet a, MarkSet b) { return a.rawValue != b.rawValue; }
};

inline constexpr MarkSet MarkSet::bold{1};
inline constexpr MarkSet MarkSet::italic{2};
inline constexpr MarkSet MarkSet::underline{4};
inline constexpr MarkSet MarkSet::strike{8};
inline constexpr MarkSet MarkSet::code{16};
inline constexpr MarkSet MarkSet::superscript{32};
inline constexpr MarkSet MarkSet::subscript{64};

constexpr MarkSet operator|(MarkSet a, MarkSet b) { return a.united(b); }

void PrintTo(MarkSet marks, std::ostream *os);

// The inline font families, in menu order.
enum class FontFamily : std::uint8_t { serif, slabSerif, monospace, script, handwritten };

inline constexpr std::array<FontFamily, 5> allFontFamilies{FontFamily::serif, FontFamily::slabSerif,
                                                          FontFamily::monospace, FontFamily::script,
                                                          FontFamily::handwritten};
// The stored name ("slabSerif").
QString rawValue(FontFamily family);
// The menu text ("Slab Serif").
QString title(FontFamily family);
// The CSS font stack written by the HTML export.
QString css(FontFamily family);
// Exact, case-sensitive match of a stored name.
std::optional<FontFamily> fontFamilyNamed(QStringView raw);

// Font sizes in points.
struct FontSize {
    static constexpr std::int64_t minimum = 8;
    static constexpr std::int64_t maximum = 72;
    // The ladder offered in menus and used for stepping, ascending.
    static constexpr std::array<std::int64_t, 16> common{8, 9, 10, 11, 12, 14, 16, 18,
                                                         20, 24, 28, 32, 36, 48, 64, 72};

    static constexpr bool inRange(std::int64_t size) { return size >= minimum && size <= maximum; }
    // The neighbouring ladder entry in the given direction, pinned to 8 and 72.
    static std::int64_t step(std::int64_t size, bool bigger);
};

// The valued formatting of a run. Absent fields use the surrounding style.
// Colours are "#RRGGBB" in uppercase when built through the constructor or `normalized()`;
// plain assignment to `text` and `highlight` is not checked. The font size is always absent
// or within 8...72.
class TextColors {
public:
    std::optional<QString> text{};
    std::optional<QString> highlight{};
    std::optional<FontFamily> fontFamily{};

    TextColors() = default;
    TextColors(std::optional<QString> text, std::optional<QString> highlight,
               std::optional<FontFamily> fontFamily = std::nullopt,
               std::optional<std::int64_t> fontSize = std::nullopt);

    static TextColors none() { return {}; }

    std::optional<std::int64_t> fontSize() const { return m_fontSize; }
    // A size outside 8...72 stores absent.
    void setFontSize(std::optional<std::int64_t> size);

    TextColors normalized() const;
    bool isEmpty() const { return !text && !highlight && !fontFamily && !m_fontSize; }

    // Exactly "#" and six hex digits, uppercased; anything else (no trimming) is absent.
    static std::optional<QString> normalize(const std::optional<QString> &color);
    static std::optional<QString> normalize(QStringView color);
    struct RGB {
        int red = 0, green = 0, blue = 0;
        friend bool operator==(const RGB &, const RGB &) = default;
    };
    static std::optional<RGB> components(QStringView color);
    // Channels clamped to 0...255.
    static QString hex(int red, int green, int blue);

    friend bool operator==(const TextColors &a, const TextColors &b)
    {
        return a.text == b.text && a.highlight == b.highlight && a.fontFamily == b.fontFamily
            && a.m_fontSize == b.m_fontSize;
    }
    friend bool operator!=(const TextColors &a, const TextColors &b) { return !(a == b); }
    std::size_t hash() const;

private:
    std::optional<std::int64_t> m_fontSize;
};

void PrintTo(const TextColors &colors, std::ostream *os);

} // namespace tovra
