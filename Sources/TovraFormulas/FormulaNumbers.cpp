/*
 * Reads cell text into doubles with a number style, and writes doubles back as text under a pair
 * of decimal and group separators. Rounding and printing go through FormulaDecimal, whose digits
 * and point stand for 0.digits times ten to the point, without a sign, so halves are judged on the
 * shortest decimal text of a double and not on its binary value. parse takes off sign, currency or
 * percent and exponent, sorts out the separators, then hands plain ASCII to readDouble. Interned
 * styles share one pool behind a mutex.
 */
#include "TovraFormulas/FormulaNumbers.h"

#include "TovraFormulas/FormulaSyntax.h"

#include <QtCore/QHash>
#include <QtCore/QLocale>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>

namespace tovra {

namespace {

constexpr char32_t kNbsp = 0xA0;

bool isTrimmed(char32_t c)
{
    return c == 0x20 || c == 0x09 || c == 0x0A || c == 0x0D || c == 0xA0 || c == 0x2007 || c == 0x2009 || c == 0x202F;
}
// Narrower than isTrimmed: tabs and line breaks may surround a number but not sit inside it, as a
// group separator or as the gap to a symbol.
bool isSpace(char32_t c) { return c == 0x20 || c == 0xA0 || c == 0x2007 || c == 0x2009 || c == 0x202F; }
bool isApostrophe(char32_t c) { return c == U'\'' || c == 0x2019; }
bool isMinus(char32_t c) { return c == U'-' || c == 0x2212; }
bool isNumberDigit(char32_t c) { return c >= U'0' && c <= U'9'; }

// Order matters, since parse takes the first match: US$ must come before $, and kr. before kr.
// With kr first, "kr. 100" would leave ". 100", which is refused.
const std::vector<FormulaScalars> &currencies()
{
    static const std::vector<FormulaScalars> list = [] {
        const char32_t *symbols[] = {U"US$", U"kr.", U"SEK", U"NOK", U"DKK", U"ISK", U"EUR", U"USD", U"GBP", U"CHF",
                                     U"JPY", U"CNY", U"CAD", U"AUD", U"PLN", U"kr",  U"$",   U"\u20AC", U"\u00A3",
                                     U"\u00A5", U"\u20B9", U"\u20A9", U"\u20BD", U"\u20BA", U"\u20AA", U"\u20AB",
                                     U"\u20B1", U"\u0E3F", U"\u20B4", U"\u20A6"};
        std::vector<FormulaScalars> out;
        for (const char32_t *s : symbols)
            out.emplace_back(s);
        return out;
    }();
    return list;
}

// Splits at the separators and checks the digit counts: one to three in the first group, exactly
// three in each later one. "1 234 567" gives 1, 3, 3 and passes; "12 34" fails, and so does text
// without a separator.
bool validGroupingBy(std::u32string_view s, const std::function<bool(char32_t)> &isSep)
{
    std::vector<size_t> lengths;
    size_t current = 0;
    for (char32_t c : s) {
        if (isSep(c)) {
            lengths.push_back(current);
            current = 0;
        } else if (isNumberDigit(c)) {
            ++current;
        } else {
            return false;
        }
    }
    lengths.push_back(current);
    if (lengths.size() < 2 || lengths[0] < 1 || lengths[0] > 3)
        return false;
    for (size_t i = 1; i < lengths.size(); ++i)
        if (lengths[i] != 3)
            return false;
    return true;
}

} // namespace

// ---- styles

namespace {

// Holds weak references, so the pool itself keeps no style alive. The mutex guards both the map
// and the miss counter.
struct StylePool {
    std::mutex mutex;
    QHash<QString, std::weak_ptr<const FormulaNumberStyle>> styles;
    std::size_t misses = 0;
};

StylePool &stylePool()
{
    static StylePool pool;
    return pool;
}

} // namespace

std::shared_ptr<const FormulaNumberStyle> FormulaStyleRef::intern(const FormulaNumberStyle &style)
{
    // The plain style is one static object; its references own nothing and count nothing.
    static const FormulaNumberStyle plain;
    if (style == plain)
        return std::shared_ptr<const FormulaNumberStyle>(std::shared_ptr<void>(), &plain);
    // Styles that differ need different keys: grouped, no decimals and a spaced percent give 0gP.
    // The symbol goes last because it is free text and could otherwise run into the fields after
    // it.
    QString key = QString::number(style.decimals) + (style.grouped ? QLatin1Char('g') : QLatin1Char('-'));
    if (style.percent)
        key += style.percent->spaced ? QStringLiteral("P") : QStringLiteral("p");
    if (style.currency)
        key += (style.currency->prefix ? QStringLiteral("<") : QStringLiteral(">"))
            + (style.currency->spaced ? QStringLiteral("s") : QStringLiteral("-")) + style.currency->symbol;
    StylePool &pool = stylePool();
    std::lock_guard<std::mutex> lock(pool.mutex);
    const auto found = pool.styles.constFind(key);
    // An entry can outlive its style; lock() then gives null and a new style is made under the
    // same key.
    if (found != pool.styles.constEnd())
        if (auto alive = found->lock())
            return alive;
    // Forgetting styles nobody holds costs a pass over the pool, so it waits for as many
    // misses as half the pool.
    if (++pool.misses >= std::max<std::size_t>(64, std::size_t(pool.styles.size()) / 2)) {
        pool.misses = 0;
        pool.styles.removeIf([](const auto &entry) { return entry.value().expired(); });
    }
    auto made = std::make_shared<const FormulaNumberStyle>(style);
    // A full pool still replaces the expired entry of a known key but takes no new keys. The style
    // is then returned unpooled, so two equal styles can be different objects and comparing
    // pointers is not enough to tell them apart.
    if (std::size_t(pool.styles.size()) < poolLimit || pool.styles.contains(key))
        pool.styles.insert(key, made);
    return made;
}

// Includes entries whose style has expired, until a sweep in intern drops them.
std::size_t FormulaStyleRef::pooled()
{
    StylePool &pool = stylePool();
    std::lock_guard<std::mutex> lock(pool.mutex);
    return std::size_t(pool.styles.size());
}

// ---- conventions

FormulaConventions FormulaConventions::from(const std::optional<QString> &decimal, const std::optional<QString> &group)
{
    const char32_t d = (decimal && *decimal == QLatin1String(",")) ? U',' : U'.';
    const char32_t fallback = d == U',' ? kNbsp : U',';
    char32_t g = fallback;
    if (group) {
        const FormulaScalars s = Formulas::scalars(*group);
        if (s.size() == 1) {
            const char32_t c = s[0];
            // Each space isSpace knows becomes the no-break space. A group equal to the decimal is
            // dropped for the fallback, so from(".", ".") gives dot and comma.
            if (isSpace(c))
                g = kNbsp;
            else if ((c == U'\'' || c == U',' || c == U'.' || c == 0x2019) && c != d)
                g = c;
        }
    }
    return FormulaConventions(d, g);
}

FormulaConventions FormulaConventions::fromLocale(const QLocale &locale)
{
    return from(locale.decimalPoint(), locale.groupSeparator());
}

FormulaConventions FormulaConventions::current() { return fromLocale(QLocale::system()); }

const FormulaConventions &FormulaConventions::english()
{
    static const FormulaConventions c(U'.', U',');
    return c;
}
const FormulaConventions &FormulaConventions::swedish()
{
    static const FormulaConventions c(U',', kNbsp);
    return c;
}
const FormulaConventions &FormulaConventions::german()
{
    static const FormulaConventions c(U',', U'.');
    return c;
}

// ---- exact decimals

FormulaDecimal FormulaDecimal::shortest(double value)
{
    if (value == 0 || !std::isfinite(value))
        return zero();
    char buf[64];
    // Without a precision, to_chars gives the fewest digits that read back as the same double.
    // 1234.5 prints as 1.2345e+03, so the digits are 12345 and the point is 3 + 1 = 4. The sign is
    // lost here, so callers that need it pass it on separately.
    const auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific);
    std::vector<uint8_t> digits;
    const char *p = buf;
    for (; p < res.ptr && *p != 'e'; ++p)
        if (*p >= '0' && *p <= '9')
            digits.push_back(uint8_t(*p - '0'));
    int exponent = 0;
    // from_chars does not accept a leading plus, so it is stepped over.
    if (p < res.ptr && *p == 'e')
        std::from_chars(p + 1 + (p[1] == '+' ? 1 : 0), res.ptr, exponent);
    return normalized(std::move(digits), exponent + 1);
}

// Strips zeros at both ends, so a non-zero value starts and ends with a non-zero digit; keeping
// relies on that. Leading zeros move the point, trailing ones don't: {0,0,5,0} with point 1
// becomes {5} with point -1.
FormulaDecimal FormulaDecimal::normalized(std::vector<uint8_t> digits, int point)
{
    size_t lead = 0;
    while (lead < digits.size() && digits[lead] == 0)
        ++lead;
    if (lead == digits.size())
        return zero();
    size_t end = digits.size();
    while (end > lead && digits[end - 1] == 0)
        --end;
    FormulaDecimal d;
    d.digits.assign(digits.begin() + std::ptrdiff_t(lead), digits.begin() + std::ptrdiff_t(end));
    d.point = point - int(lead);
    return d;
}

// Adds one to the last digit and carries through nines. 9.9 as {9,9} with point 1 overflows to
// {1,0,0} with point 2, which normalized cuts to {1}, that is 10.
FormulaDecimal FormulaDecimal::incremented(std::vector<uint8_t> digits, int point)
{
    size_t i = digits.size();
    while (i > 0) {
        --i;
        if (digits[i] == 9) {
            digits[i] = 0;
        } else {
            ++digits[i];
            return normalized(std::move(digits), point);
        }
    }
    digits.insert(digits.begin(), 1);
    return normalized(std::move(digits), point + 1);
}

// Keeps the first count significant digits of the magnitude; knowing no sign, it rounds up away
// from zero and down towards it. If count covers all digits nothing is dropped, so even up leaves
// the value as it is.
FormulaDecimal FormulaDecimal::keeping(int count, Rounding rounding) const
{
    if (isZero() || count >= int(digits.size()))
        return *this;
    // The first digit lies below the place being rounded to. Up still has to yield one unit of
    // that place: 0.004 to one place has point -2 and count -1, giving {1} with point 0, or 0.1.
    // The value is under a tenth of that unit, so half gives zero.
    if (count < 0) {
        if (rounding == Rounding::up) {
            FormulaDecimal d;
            d.digits = {1};
            d.point = point - count + 1;
            return d;
        }
        return zero();
    }
    bool up = false;
    switch (rounding) {
    case Rounding::half: up = digits[size_t(count)] >= 5; break;
    case Rounding::up: up = true; break; // normalized: something non-zero is dropped
    case Rounding::down: up = false; break;
    }
    std::vector<uint8_t> kept(digits.begin(), digits.begin() + count);
    if (!up)
        return normalized(std::move(kept), point);
    // No digit is kept, so there is nothing to increment; the result is one unit of the place just
    // above the first digit: 0.06 to one place becomes 0.1.
    if (count == 0) {
        FormulaDecimal d;
        d.digits = {1};
        d.point = point + 1;
        return d;
    }
    return incremented(std::move(kept), point);
}

FormulaDecimal FormulaDecimal::roundedPlaces(int places, Rounding rounding) const
{
    if (isZero())
        return *this;
    // point counts the digits before the decimal separator, so 1234.5 (point 4) to 1 place keeps 5
    // digits, and to -2 places keeps 2, giving 1200.
    return keeping(point + places, rounding);
}

double FormulaDecimal::number(bool negative) const
{
    if (isZero())
        return 0.0;
    // Reading decimal text back gives the nearest double, which scaling by powers of ten would not
    // ensure. For text of this shape readDouble refuses only overflow, hence the infinity.
    std::string text = "0.";
    for (uint8_t d : digits)
        text.push_back(char('0' + d));
    text += "e" + std::to_string(point);
    const std::optional<double> v = FormulaNumbers::readDouble(text);
    const double x = v ? *v : std::numeric_limits<double>::infinity();
    return negative ? -x : x;
}

FormulaDecimal::Fixed FormulaDecimal::fixedParts(int places) const
{
    Fixed f;
    auto digitText = [&](size_t from, size_t to) {
        QString s;
        for (size_t i = from; i < to; ++i)
            s.append(QChar(char16_t(u'0' + digits[i])));
        return s;
    };
    if (isZero()) {
        f.whole = QStringLiteral("0");
    } else if (point < 1) {
        f.whole = QStringLiteral("0");
        f.fraction = QString(-point, QLatin1Char('0')) + digitText(0, digits.size());
    } else if (point < int(digits.size())) {
        f.whole = digitText(0, size_t(point));
        f.fraction = digitText(size_t(point), digits.size());
    } else {
        f.whole = digitText(0, digits.size()) + QString(point - int(digits.size()), QLatin1Char('0'));
    }
    // Pads with zeros or cuts. Cutting does not round, so format rounds to the same places before
    // it calls this.
    if (f.fraction.size() < places)
        f.fraction += QString(places - f.fraction.size(), QLatin1Char('0'));
    else if (f.fraction.size() > places)
        f.fraction.truncate(std::max(places, 0));
    return f;
}

// ---- numbers

std::optional<double> FormulaNumbers::readDouble(const std::string &text)
{
    if (text.empty())
        return std::nullopt;
    double v = 0;
    const char *first = text.data();
    const char *last = first + text.size();
    const auto res = std::from_chars(first, last, v, std::chars_format::general);
    if (res.ptr != last)
        return std::nullopt;
    if (res.ec == std::errc())
        return v;
    if (res.ec != std::errc::result_out_of_range)
        return std::nullopt;
    // Out of range: tiny values read as zero, huge ones are refused.
    long exponent = 0;
    const size_t e = text.find_first_of("eE");
    if (e != std::string::npos)
        exponent = std::strtol(text.c_str() + e + 1, nullptr, 10);
    // from_chars reports too large and too small with the same error, so the size is worked out
    // from the text. magnitude is the count of whole digits without leading zeros, or else minus
    // the zeros after the dot: 0.001e-330 has -2, and -330 < 2 means zero, while 1e400 has 1 and
    // is refused.
    const std::string mantissa = text.substr(0, e);
    const size_t dot = mantissa.find('.');
    const std::string whole = mantissa.substr(0, dot);
    const size_t firstNonZero = whole.find_first_not_of('0');
    long magnitude = 0;
    if (firstNonZero != std::string::npos) {
        magnitude = long(whole.size() - firstNonZero);
    } else if (dot != std::string::npos) {
        const std::string frac = mantissa.substr(dot + 1);
        const size_t nz = frac.find_first_not_of('0');
        magnitude = nz == std::string::npos ? -1000000 : -long(nz);
    }
    // strtol saturates a long exponent; comparing this way keeps the sum from overflowing.
    if (exponent < -magnitude)
        return 0.0;
    return std::nullopt;
}

QString FormulaNumbers::trimCellText(const QString &text)
{
    // Every trimmed scalar lies in the BMP, so the ends can be checked without decoding.
    if (text.isEmpty() || (!isTrimmed(text.front().unicode()) && !isTrimmed(text.back().unicode())))
        return text;
    const FormulaScalars s = Formulas::scalars(text);
    size_t a = 0;
    size_t b = s.size();
    while (a < b && isTrimmed(s[a]))
        ++a;
    while (b > a && isTrimmed(s[b - 1]))
        --b;
    if (a == 0 && b == s.size())
        return text;
    return Formulas::fromScalars(std::u32string_view(s).substr(a, b - a));
}

bool FormulaNumbers::validGrouping(std::u32string_view scalars, char32_t separator)
{
    return validGroupingBy(scalars, [separator](char32_t c) { return c == separator; });
}

std::optional<FormulaNumbers::Parsed> FormulaNumbers::parse(const QString &text, const FormulaConventions &conventions)
{
    // Fast path for plain digit runs, the common cell.
    {
        const qsizetype n = text.size();
        // 15 digits stay below 2^53, so the double is exact and toLongLong cannot overflow.
        // Leading zeros are accepted: 007 reads as 7.
        if (n > 0 && n <= 15) {
            bool plain = true;
            for (QChar ch : text)
                if (ch.unicode() < u'0' || ch.unicode() > u'9') {
                    plain = false;
                    break;
                }
            if (plain) {
                Parsed p;
                p.value = double(text.toLongLong());
                return p;
            }
        }
    }
    const FormulaScalars t = Formulas::scalars(trimCellText(text));
    const size_t n = t.size();
    if (n == 0)
        return std::nullopt;
    size_t start = 0;
    bool negative = false;
    bool signFound = false;
    FormulaNumberStyle style;
    if (isMinus(t[0]) || t[0] == U'+') {
        signFound = true;
        negative = isMinus(t[0]);
        start = 1;
    }
    bool prefix = false;
    for (const FormulaScalars &sym : currencies()) {
        if (t.compare(start, sym.size(), sym) == 0 && start + sym.size() <= n) {
            prefix = true;
            start += sym.size();
            size_t skipped = 0;
            while (start < n && isSpace(t[start])) {
                ++start;
                ++skipped;
            }
            style.currency = FormulaNumberStyle::Currency{Formulas::fromScalars(sym), true, skipped > 0};
            // The sign may stand before or after a prefix symbol but not both: -$5 and $-5 are
            // read, while in -$-5 the second minus stays in the body and is refused.
            if (!signFound && start < n && (isMinus(t[start]) || t[start] == U'+')) {
                negative = isMinus(t[start]);
                ++start;
            }
            break;
        }
    }
    size_t end = n;
    if (t[n - 1] == U'%') {
        if (prefix)
            return std::nullopt;
        end = n - 1;
        size_t run = 0;
        while (end > start && isSpace(t[end - 1])) {
            --end;
            ++run;
        }
        style.percent = FormulaNumberStyle::Percent{run > 0};
    } else if (!prefix) {
        static const FormulaScalars priceMark = U":-";
        auto trySuffix = [&](const FormulaScalars &sym) {
            // At least one scalar must remain between start and the symbol, so a symbol alone does
            // not count as a suffix.
            if (sym.size() + start + 1 > n || t.compare(n - sym.size(), sym.size(), sym) != 0)
                return false;
            end = n - sym.size();
            size_t run = 0;
            while (end > start && isSpace(t[end - 1])) {
                --end;
                ++run;
            }
            style.currency = FormulaNumberStyle::Currency{Formulas::fromScalars(sym), false, run > 0};
            return true;
        };
        if (trySuffix(priceMark)) {
            // The mark has to touch the digits: 100:- is read, 100 :- is not.
            if (style.currency->spaced)
                return std::nullopt;
        } else {
            // Suffixes come off before the exponent is looked for, or the E in 5 EUR would be
            // taken for one.
            for (const FormulaScalars &sym : currencies())
                if (trySuffix(sym))
                    break;
        }
    }
    if (end < start)
        return std::nullopt;
    const std::u32string_view body = std::u32string_view(t).substr(start, end - start);
    std::u32string_view mantissa = body;
    std::string exponentText;
    bool hasExponent = false;
    const size_t ePos = body.find_first_of(U"eE");
    if (ePos != std::u32string_view::npos) {
        mantissa = body.substr(0, ePos);
        const std::u32string_view e = body.substr(ePos + 1);
        // Only an ASCII sign and one to three digits may follow the E, so 1e1000 is refused here
        // by its length.
        size_t i = 0;
        if (i < e.size() && (e[i] == U'+' || e[i] == U'-'))
            exponentText.push_back(char(e[i++]));
        const size_t digitsStart = i;
        while (i < e.size() && isNumberDigit(e[i]))
            exponentText.push_back(char(e[i++]));
        const size_t count = i - digitsStart;
        if (i != e.size() || count < 1 || count > 3 || mantissa.empty())
            return std::nullopt;
        hasExponent = true;
    }
    bool anyDigit = false;
    bool anySpace = false;
    bool anyApostrophe = false;
    size_t dots = 0;
    size_t commas = 0;
    for (char32_t c : mantissa) {
        if (isNumberDigit(c))
            anyDigit = true;
        else if (c == U'.')
            ++dots;
        else if (c == U',')
            ++commas;
        else if (isSpace(c))
            anySpace = true;
        else if (isApostrophe(c))
            anyApostrophe = true;
        else
            return std::nullopt;
    }
    if (!anyDigit || (anySpace && anyApostrophe))
        return std::nullopt;
    const bool hasQ = anySpace || anyApostrophe;
    std::function<bool(char32_t)> isQ = anySpace ? std::function<bool(char32_t)>(isSpace)
                                                 : std::function<bool(char32_t)>(isApostrophe);
    std::optional<char32_t> decimalSep;
    std::function<bool(char32_t)> isGroup; // empty when there is no group separator
    auto groupQ = [&] {
        if (hasQ)
            isGroup = isQ;
    };
    auto groupScalar = [&](char32_t s) { isGroup = [s](char32_t c) { return c == s; }; };
    if (dots == 0 && commas == 0) {
        groupQ();
    } else if (dots > 0 && commas > 0) {
        if (hasQ)
            return std::nullopt;
        // With both signs present the later one is the decimal, whatever the conventions: 1.234,56
        // and 1,234.56 both give 1234.56. It may occur only once.
        const size_t lastDot = mantissa.rfind(U'.');
        const size_t lastComma = mantissa.rfind(U',');
        const char32_t d = lastDot > lastComma ? U'.' : U',';
        if ((d == U'.' ? dots : commas) != 1)
            return std::nullopt;
        decimalSep = d;
        groupScalar(d == U'.' ? U',' : U'.');
    } else {
        const char32_t s = dots > 0 ? U'.' : U',';
        const size_t k = dots > 0 ? dots : commas;
        // A single decimal separator is taken as such: 1,234 with a decimal comma is 1.234.
        // Repeated, it can only be grouping, so 1.234.567 with a decimal dot is 1234567.
        if (s == conventions.decimal) {
            if (k == 1) {
                decimalSep = s;
                groupQ();
            } else {
                if (hasQ)
                    return std::nullopt;
                groupScalar(s);
            }
        } else if (s == conventions.group) {
            // The group separator counts as one only if the groups fit. With a decimal dot and a
            // group comma, 1,234 is 1234, but 1,5 falls to the next branch and is 1.5, and 1,23,4
            // is refused.
            if (!hasQ && validGrouping(mantissa, s)) {
                groupScalar(s);
            } else if (k == 1) {
                decimalSep = s;
                groupQ();
            } else {
                return std::nullopt;
            }
        } else {
            // This sign is in neither convention, such as a dot where comma and space are set:
            // alone it marks decimals, repeated it groups.
            if (k == 1) {
                decimalSep = s;
                groupQ();
            } else {
                if (hasQ)
                    return std::nullopt;
                groupScalar(s);
            }
        }
    }
    std::u32string_view integerPart = mantissa;
    std::u32string_view fraction;
    bool hasFraction = false;
    if (decimalSep) {
        const size_t at = mantissa.rfind(*decimalSep);
        integerPart = mantissa.substr(0, at);
        fraction = mantissa.substr(at + 1);
        // A trailing separator is refused but a leading one is not: .5 has an empty whole part,
        // which becomes 0 below.
        if (fraction.empty())
            return std::nullopt;
        for (char32_t c : fraction)
            if (!isNumberDigit(c))
                return std::nullopt;
        hasFraction = true;
    }
    bool containsGroup = false;
    if (isGroup)
        for (char32_t c : integerPart)
            if (isGroup(c))
                containsGroup = true;
    if (containsGroup) {
        // The branches above only name a separator; the shape is checked here, so 1.23.4 fails
        // even where dots were taken as grouping.
        if (!validGroupingBy(integerPart, isGroup))
            return std::nullopt;
        style.grouped = true;
    } else {
        for (char32_t c : integerPart)
            if (!isNumberDigit(c))
                return std::nullopt;
    }
    if (integerPart.empty() && !hasFraction)
        return std::nullopt;
    std::string number;
    for (char32_t c : integerPart)
        if (isNumberDigit(c))
            number.push_back(char(c));
    if (number.empty())
        number = "0";
    if (hasFraction) {
        number.push_back('.');
        for (char32_t c : fraction)
            number.push_back(char(c));
    }
    if (hasExponent)
        number += "e" + exponentText;
    std::optional<double> v = readDouble(number);
    if (!v || !std::isfinite(*v))
        return std::nullopt;
    double value = *v;
    if (negative)
        value = -value;
    // The value is stored as a fraction, so 12% is 0.12; format multiplies by 100 again.
    if (style.percent)
        value /= 100;
    if (value == 0)
        value = 0.0;
    // Counted from the text, so 12.50 gives 2; a number with an exponent gives 0.
    style.decimals = hasExponent ? 0 : int(fraction.size());
    return Parsed{value, style};
}

// The result takes the sign of the divisor: remainder(-7, 3) uses q = -3 and gives 2. The quotient
// is rounded before floor because 0.3 / 0.1 is 2.9999999999999996 as a double, and floor alone
// would give 2 and a remainder near 0.1. A zero divisor makes the quotient non-finite and gives
// NaN.
double FormulaNumbers::remainder(double x, double d)
{
    const double q = std::floor(round15(x / d));
    // A quotient past the doubles has no remainder to give: not finite, as x - d * q would be.
    if (!std::isfinite(q))
        return std::numeric_limits<double>::quiet_NaN();
    double r = x - d * q;
    // Digits below the 15th of the larger operand are left over from the subtraction.
    const double scale = std::max(std::fabs(x), std::fabs(d * q));
    if (r != 0 && std::isfinite(scale)) {
        const FormulaDecimal exact = FormulaDecimal::shortest(r);
        // For 0.3 and 0.1, r is about -5.55e-17 with point -16 and scale has point 0, so keep is
        // 15 - 16 = -1 and the leftover becomes 0.
        const int keep = significantDigits - (FormulaDecimal::shortest(scale).point - exact.point);
        r = keep <= 0 ? 0 : exact.keeping(keep, FormulaDecimal::Rounding::half).number(r < 0);
    }
    if (r != 0 && (r < 0) != (d < 0))
        r += d;
    if (r == 0 || std::fabs(r) >= std::fabs(d))
        return 0;
    return r;
}

QString FormulaNumbers::groupWhole(const QString &whole, char32_t separator)
{
    const QString sep = Formulas::fromScalars(std::u32string_view(&separator, 1));
    QString out;
    const qsizetype n = whole.size();
    for (qsizetype i = 0; i < n; ++i) {
        // Counts from the right: in 1234567 separators go before positions 1 and 4. A minus would
        // be counted as a digit, so whole must come without a sign.
        if (i > 0 && (n - i) % 3 == 0)
            out += sep;
        out += whole[i];
    }
    return out;
}

namespace {

QString scalarText(char32_t c) { return Formulas::fromScalars(std::u32string_view(&c, 1)); }

QString generalMagnitude(const FormulaDecimal &d, const FormulaConventions &conventions, bool grouped)
{
    // A point of -8 to 15 is written out in full, such as 0.000000001 and 999999999999999, while
    // 1e15 has point 16 and becomes 1E+15. d must not be zero, as the exponent form reads its
    // first digit.
    if (d.point >= -8 && d.point <= 15) {
        const auto parts = d.fixedParts(std::max(0, int(d.digits.size()) - d.point));
        QString whole = grouped ? FormulaNumbers::groupWhole(parts.whole, conventions.group) : parts.whole;
        if (!parts.fraction.isEmpty())
            return whole + scalarText(conventions.decimal) + parts.fraction;
        return whole;
    }
    QString s;
    s.append(QChar(char16_t(u'0' + d.digits[0])));
    if (d.digits.size() > 1) {
        s += scalarText(conventions.decimal);
        for (size_t i = 1; i < d.digits.size(); ++i)
            s.append(QChar(char16_t(u'0' + d.digits[i])));
    }
    const int e = d.point - 1;
    s += QLatin1Char('E');
    s += e < 0 ? QLatin1Char('-') : QLatin1Char('+');
    const int a = std::abs(e);
    if (a < 10)
        s += QLatin1Char('0');
    s += QString::number(a);
    return s;
}

} // namespace

QString FormulaNumbers::general(double value, const FormulaConventions &conventions, bool grouped)
{
    if (value == 0 || !std::isfinite(value))
        return QStringLiteral("0");
    // Cutting to 15 digits hides binary noise: 0.1 + 0.2 shows as 0.3 and not as
    // 0.30000000000000004.
    const FormulaDecimal d = FormulaDecimal::shortest(value).keeping(significantDigits, FormulaDecimal::Rounding::half);
    const QString magnitude = generalMagnitude(d, conventions, grouped);
    return value < 0 ? QLatin1Char('-') + magnitude : magnitude;
}

QString FormulaNumbers::format(double value, const std::optional<FormulaNumberStyle> &style,
                               const FormulaConventions &conventions)
{
    if (!style)
        return general(value, conventions, false);
    if (style->percent)
        return general(value * 100, conventions, style->grouped)
            + (style->percent->spaced ? QString(QChar(kNbsp)) : QString()) + QLatin1Char('%');
    if (style->currency) {
        // Working on decimal digits lets 1.005 round to 1.01 at two places, though the double
        // itself lies just below 1.005.
        const FormulaDecimal d = FormulaDecimal::shortest(value).keeping(significantDigits, FormulaDecimal::Rounding::half);
        QString amount;
        bool amountIsZero = false;
        if (d.point <= 15) {
            // One decimal becomes two, and any fraction left at two places forces at least two.
            // With decimals 0, 5 stays 5 and 5.5 becomes 5.50, while 5.001 is whole at two places
            // and shows as 5.
            int p = style->decimals == 1 ? 2 : style->decimals;
            const int m = std::max(p, 2);
            const FormulaDecimal r = d.roundedPlaces(m, FormulaDecimal::Rounding::half);
            if (int(r.digits.size()) > r.point)
                p = m;
            const FormulaDecimal rounded = d.roundedPlaces(p, FormulaDecimal::Rounding::half);
            amountIsZero = rounded.isZero();
            const auto parts = rounded.fixedParts(p);
            amount = style->grouped ? groupWhole(parts.whole, conventions.group) : parts.whole;
            if (!parts.fraction.isEmpty())
                amount += scalarText(conventions.decimal) + parts.fraction;
        } else {
            // The sign is taken off here because it is put in front of the whole text below.
            amount = general(std::fabs(value), conventions, false);
        }
        const QString gap = style->currency->spaced ? QString(QChar(kNbsp)) : QString();
        QString text = style->currency->prefix ? style->currency->symbol + gap + amount
                                               : amount + gap + style->currency->symbol;
        // The minus goes before a prefix symbol, as in -$5, and is left out when the amount rounds
        // to zero, so -0.001 does not show as -0.
        if (value < 0 && !amountIsZero)
            text.prepend(QLatin1Char('-'));
        return text;
    }
    return general(value, conventions, style->grouped);
}

double FormulaNumbers::round15(double value)
{
    if (value == 0)
        return 0.0;
    // Infinities and NaN pass through, which lets remainder spot a quotient it cannot use.
    if (!std::isfinite(value))
        return value;
    return FormulaDecimal::shortest(value).keeping(significantDigits, FormulaDecimal::Rounding::half).number(value < 0);
}

} // namespace tovra
