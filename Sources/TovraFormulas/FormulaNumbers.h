// Number conventions of table cells (decimal and group separators), the style a typed
// number carries, exact decimals for rounding and display, and the cell-text number
// grammar. Pure value code, callable from any thread.
#pragma once

#include <QtCore/QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QLocale;

namespace tovra {

struct FormulaConventions {
    char32_t decimal = U'.'; // "." or ","
    char32_t group = U',';   // ",", ".", "'", U+2019 or U+00A0

    FormulaConventions() = default;
    FormulaConventions(char32_t d, char32_t g) : decimal(d), group(g) {}
    // Built from separator strings; absent or odd strings fall back to the defaults.
    static FormulaConventions from(const std::optional<QString> &decimal, const std::optional<QString> &group);
    static FormulaConventions fromLocale(const QLocale &locale);
    // The system locale's conventions, worked out at each call.
    static FormulaConventions current();
    static const FormulaConventions &english();
    static const FormulaConventions &swedish();
    static const FormulaConventions &german();

    bool usesDecimalComma() const { return decimal == U','; }
    bool operator==(const FormulaConventions &) const = default;
};

// How a number was typed, so that results derived from it show the same way.
struct FormulaNumberStyle {
    struct Percent {
        bool spaced = false;
        bool operator==(const Percent &) const = default;
    };
    struct Currency {
        QString symbol;
        bool prefix = true;
        bool spaced = false;
        bool operator==(const Currency &) const = default;
    };
    bool grouped = false;
    int decimals = 0;
    std::optional<Percent> percent;
    std::optional<Currency> currency;

    bool operator==(const FormulaNumberStyle &) const = default;
};

// A number style held by reference: equal styles made while one of them is alive share
// one object, so values carry a pointer instead of a copy. The pool of shared styles holds
// at most `poolLimit` of them and forgets those nobody holds; past the limit a style gets
// an object of its own. Reads like an optional style; thread-safe.
class FormulaStyleRef {
public:
    FormulaStyleRef() = default;
    FormulaStyleRef(std::nullopt_t) {}
    FormulaStyleRef(const FormulaNumberStyle &style) : m_style(intern(style)) {}
    FormulaStyleRef(const std::optional<FormulaNumberStyle> &style) : m_style(style ? intern(*style) : nullptr) {}

    bool has_value() const { return m_style != nullptr; }
    explicit operator bool() const { return m_style != nullptr; }
    const FormulaNumberStyle &operator*() const { return *m_style; }
    const FormulaNumberStyle *operator->() const { return m_style.get(); }
    std::optional<FormulaNumberStyle> optional() const
    {
        return m_style ? std::optional<FormulaNumberStyle>(*m_style) : std::nullopt;
    }
    operator std::optional<FormulaNumberStyle>() const { return optional(); }

    bool operator==(const FormulaStyleRef &o) const
    {
        return m_style == o.m_style || (m_style && o.m_style && *m_style == *o.m_style);
    }
    bool operator==(std::nullopt_t) const { return m_style == nullptr; }
    bool operator==(const FormulaNumberStyle &o) const { return m_style && *m_style == o; }

    static constexpr std::size_t poolLimit = 4096;
    // The styles the pool holds now, alive or not yet forgotten.
    static std::size_t pooled();

private:
    static std::shared_ptr<const FormulaNumberStyle> intern(const FormulaNumberStyle &style);
    std::shared_ptr<const FormulaNumberStyle> m_style;
};

// An exact non-negative decimal 0.d1d2...dn x 10^point; no leading or trailing zero digit.
struct FormulaDecimal {
    enum class Rounding { half, up, down };

    std::vector<uint8_t> digits;
    int point = 0;

    static FormulaDecimal zero() { return {}; }
    bool isZero() const { return digits.empty(); }
    // The shortest digits that read back as |value|; zero for 0, infinities and NaN.
    static FormulaDecimal shortest(double value);
    static FormulaDecimal normalized(std::vector<uint8_t> digits, int point);
    static FormulaDecimal incremented(std::vector<uint8_t> digits, int point);

    FormulaDecimal keeping(int count, Rounding rounding) const;
    FormulaDecimal roundedSignificant(int count, Rounding rounding) const { return keeping(count, rounding); }
    FormulaDecimal roundedPlaces(int places, Rounding rounding) const;
    double number(bool negative) const;
    struct Fixed {
        QString whole;
        QString fraction;
    };
    Fixed fixedParts(int places) const;

    bool operator==(const FormulaDecimal &) const = default;
};

namespace FormulaNumbers {
inline constexpr int significantDigits = 15;

struct Parsed {
    double value = 0;
    FormulaNumberStyle style;
};

QString trimCellText(const QString &text);
// The cell-text number grammar; nothing when the text is no number.
std::optional<Parsed> parse(const QString &text, const FormulaConventions &conventions);
bool validGrouping(std::u32string_view scalars, char32_t separator);
// At most 15 significant digits, fixed or scientific.
QString general(double value, const FormulaConventions &conventions, bool grouped);
QString format(double value, const std::optional<FormulaNumberStyle> &style, const FormulaConventions &conventions);
double round15(double value);
// x - d * floor(x / d) with the quotient rounded to 15 digits first, as INT rounds, and the
// result cut to the 15 digits the operands hold: 0 for a multiple of d to those digits,
// else the sign of d and less than d in size; not finite when x / d overflows. For a non-zero d.
double remainder(double x, double d);
QString groupWhole(const QString &whole, char32_t separator);

// An ASCII decimal text ("12.5e3") to the nearest double, independent of the C locale.
// Underflow reads as 0; nothing for malformed text or overflow.
std::optional<double> readDouble(const std::string &text);
} // namespace FormulaNumbers

} // namespace tovra
