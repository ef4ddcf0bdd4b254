/*
 * Judges a credential by rules and returns the reasons for refusing it. problems normalizes the
 * text, splits it into grapheme clusters, checks length and general patterns on the lower-cased
 * form, then hands over to pinProblems or passcodeProblems. relationProblems compares two
 * credentials with each other instead of judging either alone. The pattern checks work on clusters
 * or digit values and share two tables built on first use: the keyboard lines and their index by
 * last character. Nothing else is kept between calls.
 */
#include "TovraSecurityMode/CredentialPolicy.h"

#include "TovraSecurityMode/CommonCredentials.h"
#include "TovraSecurityMode/SecureCredential.h"

#include "TovraCrypto/Zeroize.h"

#include <QtCore/QHash>
#include <QtCore/QSet>
#include <QtCore/QTextBoundaryFinder>

#include <algorithm>
#include <cmath>
#include <ostream>

namespace tovra {

QString rawText(CredentialKind kind)
{
    return kind == CredentialKind::numeric ? QStringLiteral("numeric") : QStringLiteral("alphanumeric");
}

// The exact inverse of rawText for kinds. The comparison is case-sensitive, so "Numeric" gives
// nothing.
std::optional<CredentialKind> credentialKind(const QString &raw)
{
    if (raw == QLatin1String("numeric"))
        return CredentialKind::numeric;
    if (raw == QLatin1String("alphanumeric"))
        return CredentialKind::alphanumeric;
    return std::nullopt;
}

QString rawText(CredentialProblem problem)
{
    switch (problem) {
    case CredentialProblem::tooShort: return QStringLiteral("tooShort");
    case CredentialProblem::tooLong: return QStringLiteral("tooLong");
    case CredentialProblem::notDigits: return QStringLiteral("notDigits");
    case CredentialProblem::repeated: return QStringLiteral("repeated");
    case CredentialProblem::sequential: return QStringLiteral("sequential");
    case CredentialProblem::keyboardPattern: return QStringLiteral("keyboardPattern");
    case CredentialProblem::date: return QStringLiteral("date");
    case CredentialProblem::common: return QStringLiteral("common");
    case CredentialProblem::singleWord: return QStringLiteral("singleWord");
    case CredentialProblem::sameAsPrimary: return QStringLiteral("sameAsPrimary");
    case CredentialProblem::reversedPrimary: return QStringLiteral("reversedPrimary");
    case CredentialProblem::nearPrimary: return QStringLiteral("nearPrimary");
    case CredentialProblem::extendsPrimary: return QStringLiteral("extendsPrimary");
    case CredentialProblem::differentKinds: return QStringLiteral("differentKinds");
    }
    return {};
}

QString explanation(CredentialProblem problem)
{
    switch (problem) {
    case CredentialProblem::tooShort: return QStringLiteral("Too short.");
    case CredentialProblem::tooLong: return QStringLiteral("Too long.");
    case CredentialProblem::notDigits: return QStringLiteral("Use digits only.");
    case CredentialProblem::repeated: return QStringLiteral("Avoid repeating the same digits or letters.");
    case CredentialProblem::sequential: return QStringLiteral("Avoid runs like 1234, 2468 or abcd.");
    case CredentialProblem::keyboardPattern: return QStringLiteral("Avoid lines on the keypad or keyboard.");
    case CredentialProblem::date: return QStringLiteral("Avoid dates and years.");
    case CredentialProblem::common: return QStringLiteral("That one is too common.");
    case CredentialProblem::singleWord:
        return QStringLiteral("Use several words, not one word with a few characters added.");
    case CredentialProblem::sameAsPrimary: return QStringLiteral("Must differ from the private one.");
    case CredentialProblem::reversedPrimary: return QStringLiteral("Must not be the private one backwards.");
    case CredentialProblem::nearPrimary: return QStringLiteral("Too close to the private one.");
    case CredentialProblem::extendsPrimary: return QStringLiteral("Must not contain the private one.");
    case CredentialProblem::differentKinds: return QStringLiteral("Both must be the same kind.");
    }
    return {};
}

void PrintTo(CredentialProblem problem, std::ostream *os) { *os << rawText(problem).toStdString(); }

namespace {

using Characters = CredentialPolicy::Characters;

// An empty string gives 0, which is neither a letter nor a digit, so the callers need no check of
// their own.
char32_t firstScalar(const QString &character)
{
    const QList<uint> scalars = character.toUcs4();
    return scalars.isEmpty() ? 0 : char32_t(scalars.first());
}

// Digits of other scripts don't count. pinProblems relies on this when it subtracts '0' from the
// first code unit and expects 0 to 9.
bool isAsciiDigit(const QString &character)
{
    return character.size() == 1 && character.at(0) >= QLatin1Char('0') && character.at(0) <= QLatin1Char('9');
}

bool isLetter(const QString &character) { return QChar::isLetter(firstScalar(character)); }

// "1" has no entry because it can stand for i or l. leetReadings and leetSubstitutions treat it
// separately, and a new ambiguous character would need the same care in both.
const QHash<QString, QString> &leet()
{
    static const QHash<QString, QString> map = {
        {QStringLiteral("0"), QStringLiteral("o")}, {QStringLiteral("3"), QStringLiteral("e")},
        {QStringLiteral("4"), QStringLiteral("a")}, {QStringLiteral("5"), QStringLiteral("s")},
        {QStringLiteral("7"), QStringLiteral("t")}, {QStringLiteral("8"), QStringLiteral("b")},
        {QStringLiteral("9"), QStringLiteral("g")}, {QStringLiteral("@"), QStringLiteral("a")},
        {QStringLiteral("$"), QStringLiteral("s")}, {QStringLiteral("!"), QStringLiteral("i")},
        {QStringLiteral("+"), QStringLiteral("t")}, {QStringLiteral("|"), QStringLiteral("l")},
    };
    return map;
}

// Groups the keyboard lines by their last character, so keypadCoverage compares only lines that
// could end at the position it has reached. Calling last() is fine because each line has at least
// three characters.
const QHash<QString, QList<Characters>> &linesEndingIn()
{
    static const QHash<QString, QList<Characters>> map = [] {
        QHash<QString, QList<Characters>> out;
        for (const Characters &line : CredentialPolicy::keyboardLines())
            out[line.last()].append(line);
        return out;
    }();
    return map;
}

int distinctCount(const Characters &chars) { return int(QSet<QString>(chars.begin(), chars.end()).size()); }

// Tests the first six and the last six characters on their own, so 121212 followed by six
// unrelated digits is still found. Below twelve characters the two windows would overlap, and the
// answer is no.
bool hasRepeatedHalf(const Characters &chars)
{
    if (chars.size() < 12)
        return false;
    return CredentialPolicy::isRepeated(chars.mid(0, 6)) || CredentialPolicy::isRepeated(chars.mid(chars.size() - 6));
}

// Reads exactly eight digits from d, which the caller must guarantee, as year-month-day,
// day-month-year and month-day-year. 31121999 fails the first reading, since 3112 is outside the
// accepted years, and passes the second as 31 December 1999.
bool isDate(const int *d)
{
    const auto num = [&](int from, int count) {
        int v = 0;
        for (int i = 0; i < count; ++i)
            v = v * 10 + d[from + i];
        return v;
    };
    return CredentialPolicy::validDate(num(0, 4), num(4, 2), num(6, 2))
           || CredentialPolicy::validDate(num(4, 4), num(2, 2), num(0, 2))
           || CredentialPolicy::validDate(num(4, 4), num(0, 2), num(2, 2));
}

// Expects ASCII digits only; problems picks these rules for nothing else. Findings already made on
// the whole text may turn up again here, and the caller drops the duplicates.
CredentialProblems pinProblems(const Characters &chars)
{
    CredentialProblems out;
    QList<int> digits;
    for (const QString &c : chars)
        digits.append(c.at(0).unicode() - '0');
    const auto [run, step] = CredentialPolicy::longestConstantStep(digits);
    // Five digits in constant step are enough wherever they stand: 13579 inside a longer PIN has
    // step 2 and counts as sequential, 77777 has step 0 and counts as repeated.
    if (run >= 5)
        out.append(step == 0 ? CredentialProblem::repeated : CredentialProblem::sequential);
    if (hasRepeatedHalf(chars) && !out.contains(CredentialProblem::repeated))
        out.append(CredentialProblem::repeated);
    if (CredentialPolicy::containsDate(digits) || CredentialPolicy::hasYearsSideBySide(digits))
        out.append(CredentialProblem::date);
    // Integer form of "at least three quarters covered by lines". For 12 digits the limit is 9
    // covered, since 4 * 9 = 36 = 3 * 12. This is stricter than the general check in problems,
    // which wants full coverage.
    if (chars.size() > 5 && 4 * CredentialPolicy::keypadCoverage(chars) >= 3 * chars.size())
        out.append(CredentialProblem::keyboardPattern);
    if (CommonCredentials::containsCommonPIN(chars.join(QString())))
        out.append(CredentialProblem::common);
    return out;
}

int leetSubstitutions(const Characters &core)
{
    return int(std::count_if(core.begin(), core.end(), [](const QString &c) {
        return c == QLatin1String("1") || leet().contains(c);
    }));
}

// Expects lower-case characters, as the substitution table and the word lists hold lower case. It
// judges the core, the stretch from the first letter to the last, so digits and signs around a
// word don't hide it: 99dragon77 is judged as dragon. A core under three characters gives no
// findings.
CredentialProblems passcodeProblems(const Characters &chars)
{
    CredentialProblems out;
    qsizetype first = -1, last = -1;
    for (qsizetype i = 0; i < chars.size(); ++i) {
        if (isLetter(chars[i])) {
            if (first < 0)
                first = i;
            last = i;
        }
    }
    if (first < 0 || last - first + 1 < 3)
        return out;
    const Characters core = chars.mid(first, last - first + 1);
    // When the core is the whole text, problems has already run these three checks on it.
    if (core.size() < chars.size()) {
        if (CredentialPolicy::isRepeated(core))
            out.append(CredentialProblem::repeated);
        if (CredentialPolicy::isSequential(core))
            out.append(CredentialProblem::sequential);
        if (core.size() > 5 && CredentialPolicy::keypadCoverage(core) == core.size())
            out.append(CredentialProblem::keyboardPattern);
    }
    const QStringList readings = CredentialPolicy::leetReadings(core);
    for (const QString &reading : readings) {
        QString letters;
        for (const QString &c : CredentialPolicy::characters(reading))
            if (isLetter(c))
                letters += c;
        // The reading is looked up whole, then with its non-letters removed, so a word split by
        // signs or leftover digits is still matched. p4ssw0rd is looked up as password. A hit ends
        // the search, so common and singleWord are not both reported from here.
        if (CommonCredentials::list().contains(reading) || CommonCredentials::words().contains(letters)) {
            out.append(CredentialProblem::common);
            return out;
        }
    }
    // A short core that reads as nothing but letters counts as one word, whether or not a list
    // knows it. s3cur1ty has two substitutions and reads as security, so it is refused. A space, a
    // hyphen or a digit without a substitute, such as 2, inside the core avoids this finding, as
    // does a core of 13 characters.
    if (core.size() <= 12 && leetSubstitutions(core) <= 2) {
        for (const QString &reading : readings) {
            const Characters rc = CredentialPolicy::characters(reading);
            if (std::all_of(rc.begin(), rc.end(), isLetter)) {
                out.append(CredentialProblem::singleWord);
                return out;
            }
        }
    }
    return out;
}

// The last round of the pattern may be cut short: abc repeats in abcabcab. An empty pattern is
// refused first because the modulo below would divide by zero.
bool isRepetition(const Characters &pattern, const Characters &in)
{
    if (pattern.isEmpty())
        return false;
    for (qsizetype i = 0; i < in.size(); ++i)
        if (in[i] != pattern[i % pattern.size()])
            return false;
    return true;
}

// Works on a copy and turns whole clusters around, so a combining mark stays with its base letter.
Characters reversed(Characters chars)
{
    std::reverse(chars.begin(), chars.end());
    return chars;
}

} // namespace

// Canonical composition makes an accented letter typed as one code point equal to the same letter
// typed as base plus mark. Comparisons and list lookups depend on it.
QString CredentialPolicy::normalized(const QString &text) { return text.normalized(QString::NormalizationForm_C); }

Characters CredentialPolicy::characters(const QString &text)
{
    Characters out;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    while (finder.toNextBoundary() >= 0) {
        const qsizetype end = finder.position();
        if (end > start)
            out.append(text.mid(start, end - start));
        start = end;
    }
    return out;
}

CredentialProblems CredentialPolicy::problems(const QString &credential, CredentialKind kind)
{
    const QString text = normalized(credential);
    const Characters chars = characters(text);
    const qsizetype n = chars.size();
    // Also true for an empty text. An empty PIN is therefore reported as too short but not as
    // lacking digits, while the n > 0 test below sends an empty passcode to the passcode branch.
    const bool allDigits = std::all_of(chars.begin(), chars.end(), isAsciiDigit);
    CredentialProblems out;
    const auto add = [&](CredentialProblem p) {
        if (!out.contains(p))
            out.append(p);
    };
    enum class Rules { none, pin, passcode } rules = Rules::none;
    if (kind == CredentialKind::alphanumeric) {
        // A passcode made only of digits is held to the PIN rules: ten digits would meet
        // minimumCharacters but are too short here, where twelve are needed.
        if (n > 0 && allDigits) {
            if (n < minimumDigits)
                add(CredentialProblem::tooShort);
            rules = Rules::pin;
        } else {
            if (n < minimumCharacters)
                add(CredentialProblem::tooShort);
            rules = Rules::passcode;
        }
    } else {
        if (!allDigits)
            add(CredentialProblem::notDigits);
        if (n < minimumDigits)
            add(CredentialProblem::tooShort);
        if (allDigits)
            rules = Rules::pin;
    }
    if (n > maximumCharacters)
        add(CredentialProblem::tooLong);
    // An overlong text is not examined further, which bounds the work of the pattern checks below,
    // some of which grow faster than the length.
    if (n < 1 || n > maximumCharacters)
        return out;

    const QString lower = text.toLower();
    const Characters lc = characters(lower);
    // Four or fewer different characters count as repetition even without a period, as in
    // abcdbacadb. Any text of up to four characters is therefore reported as repeated as well as
    // too short.
    if (isRepeated(lc) || distinctCount(lc) <= 4)
        add(CredentialProblem::repeated);
    if (isSequential(lc))
        add(CredentialProblem::sequential);
    if (lc.size() > 5 && keypadCoverage(lc) == lc.size())
        add(CredentialProblem::keyboardPattern);
    if (CommonCredentials::list().contains(lower))
        add(CredentialProblem::common);
    // A numeric credential containing other characters matches neither branch and gets only the
    // general findings above.
    if (rules == Rules::pin)
        for (CredentialProblem p : pinProblems(lc))
            add(p);
    else if (rules == Rules::passcode)
        for (CredentialProblem p : passcodeProblems(lc))
            add(p);
    return out;
}

CredentialProblems CredentialPolicy::problems(const SecureCredential &credential)
{
    QByteArray copy = credential.copyBytes();
    // The conversion builds its own text, so the bytes can be wiped before the rules run.
    const QString text = QString::fromUtf8(copy);
    zeroize(copy);
    return problems(text, credential.kind());
}

// Equality and reversal respect case, while containment ignores it. An exact match returns alone,
// since the other findings would add nothing.
CredentialProblems CredentialPolicy::relationProblems(const QString &alternative, const QString &primary)
{
    const Characters a = characters(normalized(alternative));
    const Characters p = characters(normalized(primary));
    if (a == p)
        return {CredentialProblem::sameAsPrimary};
    CredentialProblems out;
    if (a == reversed(p))
        out.append(CredentialProblem::reversedPrimary);
    const QString al = normalized(alternative).toLower();
    const QString pl = normalized(primary).toLower();
    // One edit or a difference in case alone is too near. The distance itself respects case, so
    // two letters changed in case are caught only by the lower-case comparison.
    if (al == pl || editDistance(a, p) <= 1)
        out.append(CredentialProblem::nearPrimary);
    const Characters alc = characters(al);
    const Characters plc = characters(pl);
    // Only the start and the end of the longer text are searched, so harbor is found in
    // harborlight but not in myharborlight. Which of the two is longer doesn't matter. Equal
    // lengths can only match as a whole, which nearPrimary has covered. An empty text counts as
    // contained in any other.
    if (alc.size() != plc.size()) {
        const Characters &shortOne = alc.size() < plc.size() ? alc : plc;
        const Characters &longOne = alc.size() < plc.size() ? plc : alc;
        const bool begins = longOne.mid(0, shortOne.size()) == shortOne;
        const bool ends = longOne.mid(longOne.size() - shortOne.size()) == shortOne;
        if (begins || ends || isRepetition(shortOne, longOne))
            out.append(CredentialProblem::extendsPrimary);
    }
    return out;
}

// An estimate from length and character classes alone; it doesn't consult the rules. Twelve digits
// give 12 * 3.32, about 39.9 bits. Passcodes get half the value of a random draw from their pool:
// twelve lower-case letters give 0.5 * 12 * 4.70, about 28.2.
double CredentialPolicy::strengthBits(const QString &credential, CredentialKind kind)
{
    const QString text = normalized(credential);
    const Characters chars = characters(text);
    const double n = double(chars.size());
    if (chars.isEmpty())
        return 0;
    if (kind == CredentialKind::numeric)
        return n * std::log2(10.0);
    bool lower = false, upper = false, number = false, symbol = false, other = false;
    for (const QString &c : chars) {
        const char32_t s = firstScalar(c);
        lower |= QChar::isLower(s);
        upper |= QChar::isUpper(s);
        number |= QChar::isNumber(s);
        symbol |= s < 0x80 && !QChar::isLetterOrNumber(s);
        other |= s >= 0x80;
    }
    const int pool = (lower ? 26 : 0) + (upper ? 26 : 0) + (number ? 10 : 0) + (symbol ? 33 : 0) + (other ? 100 : 0);
    return 0.5 * n * std::log2(double(std::max(pool, 2)));
}

bool CredentialPolicy::isRepeated(const Characters &chars)
{
    const qsizetype n = chars.size();
    if (n <= 1)
        return false;
    for (qsizetype p = 1; p <= n / 2; ++p) {
        // A unit of up to six characters may be cut off at the end, so abcabcab repeats with p =
        // 3. A longer unit must fit a whole number of times.
        if (!(p < 7 || n % p == 0))
            continue;
        bool repeats = true;
        for (qsizetype i = p; i < n && repeats; ++i)
            repeats = chars[i] == chars[i - p];
        if (repeats)
            return true;
    }
    // Doubled pairs such as aabbcc and mirrored texts such as abccba count from six characters on;
    // a short palindrome like abcba does not.
    if (n < 6)
        return false;
    return isDoubled(chars) || chars == reversed(chars);
}

bool CredentialPolicy::isDoubled(const Characters &chars)
{
    if (chars.size() % 2 != 0)
        return false;
    for (qsizetype i = 0; i < chars.size(); i += 2)
        if (chars[i] != chars[i + 1])
            return false;
    return true;
}

// The whole text must climb or fall by one. Digits wrap around, letters don't: from 9 to 0 the
// difference is -9, which is 1 modulo 10, so 8901 climbs, while z to a is -25 and breaks the run.
bool CredentialPolicy::isSequential(const Characters &chars)
{
    if (chars.size() < 3)
        return false;
    const auto step = [](const QString &a, const QString &b) -> long long {
        const long long d = (long long)firstScalar(b) - (long long)firstScalar(a);
        if (isAsciiDigit(a) && isAsciiDigit(b))
            return ((d % 10) + 10) % 10 == 1 ? 1 : (((d % 10) + 10) % 10 == 9 ? -1 : d);
        return d;
    };
    bool up = true, down = true;
    for (qsizetype i = 1; i < chars.size(); ++i) {
        const long long s = step(chars[i - 1], chars[i]);
        up &= s == 1;
        down &= s == -1;
    }
    return up || down;
}

// best[i] is the most characters among the first i that lines can cover without overlapping. Each
// position is either left uncovered or ends a line. For 123x456, best[3] is 3, best[4] stays 3 and
// best[7] becomes 3 + 3, so the result is 6 of 7.
int CredentialPolicy::keypadCoverage(const Characters &chars)
{
    QList<int> best(chars.size() + 1, 0);
    for (qsizetype i = 1; i <= chars.size(); ++i) {
        best[i] = best[i - 1];
        const auto it = linesEndingIn().constFind(chars[i - 1]);
        if (it == linesEndingIn().constEnd())
            continue;
        for (const Characters &line : *it) {
            const qsizetype L = line.size();
            if (L > i || best[i - L] + L <= best[i])
                continue;
            if (chars.mid(i - L, L) == line)
                best[i] = int(best[i - L] + L);
        }
    }
    return best.last();
}

// Returns the length of the longest run and its step, counted modulo 10 so that 8901 is a run of
// four with step 1. Only a strictly longer run replaces the best one, so ties go to the step tried
// first, with 0 ahead of the others. No digits give a length of 0, a single digit 1.
std::pair<int, int> CredentialPolicy::longestConstantStep(const QList<int> &digits)
{
    std::pair<int, int> best{digits.isEmpty() ? 0 : 1, 0};
    if (digits.size() < 2)
        return best;
    for (int step : {0, 1, -1, 2, -2}) {
        int run = 1;
        for (qsizetype i = 1; i < digits.size(); ++i) {
            run = ((digits[i] - digits[i - 1] - step) % 10 == 0) ? run + 1 : 1;
            if (run > best.first)
                best = {run, step};
        }
    }
    return best;
}

bool CredentialPolicy::containsDate(const QList<int> &digits)
{
    for (qsizetype i = 0; i + 8 <= digits.size(); ++i)
        if (isDate(digits.constData() + i))
            return true;
    return false;
}

// Catches pairs that no date reading accepts: 19842001 has no valid month but holds 1984 and 2001.
// Each offset is tried, so the pair may start anywhere.
bool CredentialPolicy::hasYearsSideBySide(const QList<int> &digits)
{
    for (qsizetype i = 0; i + 8 <= digits.size(); ++i) {
        const int *d = digits.constData() + i;
        const int a = d[0] * 1000 + d[1] * 100 + d[2] * 10 + d[3];
        const int b = d[4] * 1000 + d[5] * 100 + d[6] * 10 + d[7];
        if (a >= 1900 && a <= 2039 && b >= 1900 && b <= 2039)
            return true;
    }
    return false;
}

bool CredentialPolicy::validDate(int year, int month, int day)
{
    // The month must be checked before it indexes the table of days below.
    if (year < 1900 || year > 2039 || month < 1 || month > 12 || day < 1)
        return false;
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // 2000 is a leap year and 1900 is not, so 29 February passes only for the first.
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return day <= days[month - 1] + (month == 2 && leap ? 1 : 0);
}

// Returns two readings, with "1" as i and then as l: b1ll gives bill and blll. Without a "1" both
// are the same. Characters that have no substitute stay as they are.
QStringList CredentialPolicy::leetReadings(const Characters &core)
{
    QStringList out;
    for (const QString &one : {QStringLiteral("i"), QStringLiteral("l")}) {
        QString reading;
        for (const QString &c : core)
            reading += c == QLatin1String("1") ? one : leet().value(c, c);
        out.append(reading);
    }
    return out;
}

// Counts insertions, deletions, replacements and swaps of neighbours, where d[i][j] is the cost of
// turning the first i characters of a into the first j of b. The swap step makes 1234 and 1324 one
// edit apart instead of two, which relationProblems needs to call them near.
int CredentialPolicy::editDistance(const Characters &a, const Characters &b)
{
    const qsizetype n = a.size(), m = b.size();
    if (n == 0)
        return int(m);
    if (m == 0)
        return int(n);
    QList<QList<int>> d(n + 1, QList<int>(m + 1, 0));
    for (qsizetype i = 0; i <= n; ++i)
        d[i][0] = int(i);
    for (qsizetype j = 0; j <= m; ++j)
        d[0][j] = int(j);
    for (qsizetype i = 1; i <= n; ++i) {
        for (qsizetype j = 1; j <= m; ++j) {
            const int cost = a[i - 1] == b[j - 1] ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    }
    return d[n][m];
}

const QList<Characters> &CredentialPolicy::keyboardLines()
{
    static const QList<Characters> lines = [] {
        static const char *const keypad[] = {"123", "456", "789", "147", "258", "369", "2580", "159", "357", "0852"};
        static const char *const keyboard[] = {"qwertyuiop", "asdfghjkl", "zxcvbnm", "1234567890", "1qaz", "2wsx",
                                               "3edc", "4rfv", "5tgb", "6yhn", "7ujm", "8ik", "9ol", "0p", "qaz",
                                               "wsx", "edc", "rfv", "tgb", "yhn", "ujm", "azerty", "qwertz"};
        QSet<QString> set;
        const auto addRow = [&](const char *row) {
            const QString r = QString::fromLatin1(row);
            for (qsizetype from = 0; from < r.size(); ++from) {
                // Each stretch of three or more keys is added in both directions, so the row 1qaz
                // yields 1qa, qaz, 1qaz and their reversals. The set merges stretches that several
                // rows share.
                for (qsizetype len = 3; from + len <= r.size(); ++len) {
                    QString stretch = r.mid(from, len);
                    set.insert(stretch);
                    std::reverse(stretch.begin(), stretch.end());
                    set.insert(stretch);
                }
            }
        };
        for (const char *row : keypad)
            addRow(row);
        for (const char *row : keyboard)
            addRow(row);
        QStringList sorted(set.begin(), set.end());
        // Longest first, then alphabetical, gives a fixed order whatever order the set yields.
        // keypadCoverage takes a maximum, so its result doesn't depend on this order.
        std::sort(sorted.begin(), sorted.end(), [](const QString &a, const QString &b) {
            return a.size() != b.size() ? a.size() > b.size() : a < b;
        });
        QList<Characters> out;
        for (const QString &line : sorted) {
            Characters chars;
            // The rows are plain ASCII, so one code unit is one character and the lines compare
            // directly with what characters() returns.
            for (QChar c : line)
                chars.append(QString(c));
            out.append(chars);
        }
        return out;
    }();
    return lines;
}

} // namespace tovra
