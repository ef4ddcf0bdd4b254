/*
 * Answers position questions over one unchanging copy of the text. Character steps compare two
 * neighbouring units and turn to a lazily made ICU iterator only when that can't settle the
 * boundary. The run and word moves compare the classes charClass gives, while the line and
 * paragraph moves search for line breaks. Moves that take their position by reference change it in
 * place, and may have done so even when they report failure.
 */
#include "TovraVim/VimText.h"

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>

#include <algorithm>

namespace tovra {

// The UText points into the string's own buffer, so it holds only while s_ lives unchanged.
// utext_close accepts the null left by a failed opening.
struct VimText::Graphemes {
    std::unique_ptr<icu::BreakIterator> iterator;
    UText *utext = nullptr;
    ~Graphemes() { utext_close(utext); }
};

VimText::VimText(const QString &text)
    : s_(text), n_(int(text.size()))
{
}

VimText::~VimText() = default;

char32_t VimText::scalar(int p) const
{
    const char16_t u = unit(p);
    if (QChar::isHighSurrogate(u) && QChar::isLowSurrogate(unit(p + 1)))
        return QChar::surrogateToUcs4(u, unit(p + 1));
    if (QChar::isSurrogate(u))
        return 0xFFFD;
    return u;
}

// Gives 0 for blanks, 1 for punctuation and symbols, 2 for word characters, 3 for emoji. A change
// of class is a word boundary: "a+b" has classes 2, 1, 2 and so three words.
int VimText::charClass(char32_t c)
{
    if (c < 0x80) {
        if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_')
            return 2;
        if (c <= 0x20 || c == 0x7F)
            return 0;
        return 1;
    }
    // U+200B and U+FEFF are format characters to ICU and would end in class 1 if not listed here.
    if (c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200B) || c == 0x2028 || c == 0x2029
        || c == 0x202F || c == 0x205F || c == 0x3000 || c == 0xFEFF)
        return 0;
    if (c >= 0x1F1E6 && c <= 0x1F1FF)
        return 3;
    // The lower bound keeps signs such as U+00A9, which Unicode also marks as emoji, in class 1.
    if (c >= 0x2000 && (u_hasBinaryProperty(UChar32(c), UCHAR_EMOJI) || u_hasBinaryProperty(UChar32(c), UCHAR_EMOJI_PRESENTATION)))
        return 3;
    switch (u_charType(UChar32(c))) {
    case U_UPPERCASE_LETTER: case U_LOWERCASE_LETTER: case U_TITLECASE_LETTER:
    case U_MODIFIER_LETTER: case U_OTHER_LETTER: case U_NON_SPACING_MARK:
    case U_COMBINING_SPACING_MARK: case U_ENCLOSING_MARK: case U_DECIMAL_DIGIT_NUMBER:
    case U_LETTER_NUMBER: case U_OTHER_NUMBER: case U_CONNECTOR_PUNCTUATION:
        return 2;
    case U_SPACE_SEPARATOR: case U_LINE_SEPARATOR: case U_PARAGRAPH_SEPARATOR: case U_CONTROL_CHAR:
        return 0;
    default:
        return 1;
    }
}

// Below U+0300 there are no extending characters, so two such units always part. CR LF parts
// too: a line break stands alone, so that every line ends on a character boundary.
static bool simplePair(char16_t a, char16_t b)
{
    return a < 0x300 && b < 0x300;
}

int VimText::next(int p) const
{
    if (p >= n_)
        return n_;
    if (p < 0)
        return 0;
    // Only a pair with a unit from U+0300 up needs ICU, as when U+0301 follows an "e" and both
    // move as one.
    if (p + 1 >= n_ || simplePair(unit(p), unit(p + 1)))
        return p + 1;
    icu::BreakIterator *it = iterator();
    if (!it)
        return std::min(n_, p + (QChar::isHighSurrogate(unit(p)) ? 2 : 1));
    const int q = it->following(p);
    return q == icu::BreakIterator::DONE ? n_ : q;
}

int VimText::start(int p) const
{
    if (p <= 0)
        return 0;
    if (p >= n_)
        return n_;
    if (simplePair(unit(p - 1), unit(p)))
        return p;
    // ICU pins an offset inside a surrogate pair to the pair's start.
    if (QChar::isLowSurrogate(unit(p)) && QChar::isHighSurrogate(unit(p - 1)))
        --p;
    icu::BreakIterator *it = iterator();
    if (!it || p == 0)
        return p;
    // preceding looks strictly before its offset, so a p already on a boundary must be caught
    // first or it would fall back one cluster.
    if (it->isBoundary(p))
        return p;
    const int q = it->preceding(p);
    return q == icu::BreakIterator::DONE ? 0 : q;
}

// Failure is remembered too: graphemes_ stays set with a null iterator, so later calls return null
// at once and next and start use their fallbacks. The ICU calls share one status and do nothing
// once it holds an error.
icu::BreakIterator *VimText::iterator() const
{
    if (!graphemes_) {
        graphemes_ = std::make_unique<Graphemes>();
        UErrorCode status = U_ZERO_ERROR;
        graphemes_->iterator.reset(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        graphemes_->utext = utext_openUChars(nullptr, reinterpret_cast<const UChar *>(s_.utf16()), n_, &status);
        if (U_SUCCESS(status) && graphemes_->iterator)
            graphemes_->iterator->setText(graphemes_->utext, status);
        if (U_FAILURE(status))
            graphemes_->iterator.reset();
    }
    return graphemes_->iterator.get();
}

int VimText::prev(int p) const
{
    if (p <= 0)
        return 0;
    return start(std::min(p, n_) - 1);
}

int VimText::count(int from, int to) const
{
    int c = 0;
    for (int p = clamp(from); p < to && p < n_; p = next(p))
        ++c;
    return c;
}

int VimText::advance(int p, int n, int limit) const
{
    for (int i = 0; i < n && p < limit; ++i)
        p = std::min(next(p), limit);
    return p;
}

int VimText::classAt(int p, bool big) const
{
    if (p >= n_ || p < 0 || isBreak(p))
        return 0;
    const int c = charClass(scalar(p));
    return big && c != 0 ? 1 : c;
}

// U+2028 gets -1, which matches no class, so it forms a run of its own.
int VimText::runClass(int p, bool big) const
{
    if (p >= n_ || isBreak(p))
        return 0;
    if (unit(p) == 0x2028)
        return -1;
    return classAt(p, big);
}

// On a line break or at the text's end the class is 0, so the run is the blanks just before: in
// "ab  " position 4 gives 2.
int VimText::runStart(int p, bool big) const
{
    p = clamp(p);
    if (unit(p) == 0x2028)
        return p;
    const int cls = runClass(p, big);
    while (p > 0) {
        if (isBreak(p - 1))
            break;
        const int q = prev(p);
        if (unit(q) == 0x2028 || runClass(q, big) != cls)
            break;
        p = q;
    }
    return p;
}

int VimText::runEnd(int p, bool big) const
{
    p = clamp(p);
    if (p >= n_ || isBreak(p))
        return p;
    if (unit(p) == 0x2028)
        return next(p);
    const int cls = runClass(p, big);
    while (p < n_ && !isBreak(p) && unit(p) != 0x2028 && runClass(p, big) == cls)
        p = next(p);
    return p;
}

int VimText::lineStart(int p) const
{
    p = clamp(p);
    // lastIndexOf takes -1 as the last character, so without this the search would cover the whole
    // text.
    if (p == 0)
        return 0;
    return int(s_.lastIndexOf(u'\n', p - 1)) + 1;
}

int VimText::contentEnd(int p) const
{
    p = clamp(p);
    const qsizetype b = s_.indexOf(u'\n', p);
    return b < 0 ? n_ : int(b);
}

// A break that ends the text opens no further line: "a\n" has one line, "a\n\n" has two.
std::optional<int> VimText::nextLine(int p) const
{
    const int q = contentEnd(p) + 1;
    if (q < n_)
        return q;
    return std::nullopt;
}

int VimText::lineStartOfNumber(int number) const
{
    int p = 0;
    for (int i = 1; i < number; ++i) {
        const auto q = nextLine(p);
        if (!q)
            break;
        p = *q;
    }
    return p;
}

std::optional<int> VimText::lineMove(int p, int by) const
{
    int cur = lineStart(p);
    if (by > 0) {
        if (!nextLine(cur))
            return std::nullopt;
        for (int i = 0; i < by; ++i) {
            const auto q = nextLine(cur);
            if (!q)
                break;
            cur = *q;
        }
    } else if (by < 0) {
        if (cur == 0)
            return std::nullopt;
        for (int i = 0; i < -by && cur > 0; ++i)
            cur = lineStart(cur - 1);
    }
    return cur;
}

// The column counts clusters, not units. On "abc" column 5 is capped to 3 and, without allowEnd,
// becomes 2, the last character.
int VimText::position(int column, int ls, bool allowEnd) const
{
    const int e = contentEnd(ls);
    const int q = advance(ls, column, e);
    if (ls == e || q < e || allowEnd)
        return std::min(q, e);
    return prev(e);
}

int VimText::firstNonBlank(int p) const
{
    int q = lineStart(p);
    const int e = contentEnd(q);
    while (q < e && isSpaceOrTab(q))
        ++q;
    return q;
}

int VimText::firstNonBlankCursor(int p) const
{
    const int ls = lineStart(p);
    const int q = firstNonBlank(ls);
    const int e = contentEnd(ls);
    if (q == e && e > ls)
        return prev(e);
    return q;
}

bool VimText::isWhiteLine(int ls) const
{
    return firstNonBlank(ls) == contentEnd(ls);
}

// Each round leaves the run under p, then passes blanks and breaks up to the next run or empty
// line: from 0 in "a, b" one round gives 1, two give 3. With eol the last round stops at the
// line's end. False comes only when a round's first step already meets the text's end; running out
// later returns true.
bool VimText::fwdWord(int &p, int count, bool big, bool eol) const
{
    auto lineEndAt = [&](int q) { return q >= n_ || isBreak(q) || unit(q) == 0x2028; };
    for (int k = 1; k <= count; ++k) {
        const bool stopAtEol = eol && k == count;
        const int s = classAt(p, big);
        bool crossed = false;
        if (p < n_ && !isBreak(p)) {
            p = next(p);
            if ((p >= n_ || isBreak(p)) && p >= n_ - 1)
                return false;
        } else {
            if (p + 1 >= n_)
                return false;
            p += 1;
            crossed = true;
        }
        if (stopAtEol && (crossed || isBreak(p) || unit(p) == 0x2028))
            return true;
        if (s != 0) {
            while (p < n_ && !isBreak(p) && classAt(p, big) == s && unit(p) != 0x2028) {
                p = next(p);
                if (stopAtEol && lineEndAt(p))
                    return true;
            }
        }
        while (true) {
            if (p >= n_)
                return true;
            if (isBreak(p)) {
                if (p == 0 || isBreak(p - 1))
                    break;
                if (p + 1 >= n_)
                    return true;
                p += 1;
                if (stopAtEol)
                    return true;
                continue;
            }
            if (classAt(p, big) == 0) {
                p = next(p);
                if (stopAtEol && lineEndAt(p))
                    return true;
                continue;
            }
            break;
        }
    }
    return true;
}

// Steps back over blanks, then to the start of the run found; an empty line is a stop too.
// Reaching 0 in a blank or a run succeeds even with rounds left, while a round that begins at 0
// fails.
bool VimText::bckWord(int &p, int count, bool big) const
{
    auto stepBack = [&]() { p = isBreak(p - 1) ? p - 1 : prev(p); };
    for (int k = 0; k < count; ++k) {
        if (p <= 0)
            return false;
        stepBack();
        bool emptyLine = false;
        while (true) {
            if (isBreak(p)) {
                if (p == 0 || isBreak(p - 1)) {
                    emptyLine = true;
                    break;
                }
                stepBack();
                continue;
            }
            if (classAt(p, big) == 0) {
                if (p == 0)
                    return true;
                stepBack();
                continue;
            }
            break;
        }
        if (emptyLine)
            continue;
        const int l = classAt(p, big);
        while (true) {
            if (p == 0)
                return true;
            if (isBreak(p - 1))
                break;
            const int q = prev(p);
            if (classAt(q, big) != l)
                break;
            p = q;
        }
    }
    return true;
}

// Goes just past the end of a run, then backs onto its last character. With stop, a first round
// beginning on a run's last character stays there: from 1 in "ab cd" it gives 1, without stop 4.
// Empty lines are skipped, unlike in fwdWord.
bool VimText::endWord(int &p, int count, bool big, bool stop) const
{
    for (int k = 0; k < count; ++k) {
        const int s = classAt(p, big);
        if (p < n_ && !isBreak(p)) {
            p = next(p);
        } else {
            if (p + 1 >= n_)
                return false;
            p += 1;
        }
        auto skipRun = [&]() {
            const int c = classAt(p, big);
            while (p < n_ && !isBreak(p) && classAt(p, big) == c)
                p = next(p);
        };
        if (p < n_ && !isBreak(p) && classAt(p, big) != 0 && classAt(p, big) == s) {
            skipRun();
        } else if (!(stop && k == 0 && s != 0)) {
            while (p < n_ && (isBreak(p) || classAt(p, big) == 0))
                p = isBreak(p) ? p + 1 : next(p);
            if (p >= n_)
                return false;
            skipRun();
        }
        if (p > 0)
            p = isBreak(p - 1) ? p - 1 : prev(p);
    }
    return true;
}

// Only truly empty lines separate paragraphs here, not lines of blanks. The flag marks a forward
// move that ended on the last character of a non-empty last line: in "a\n\nb" one round from 0
// gives 2 and false, two give 3 and true. Only the last round may run into the text's edge.
std::optional<std::pair<int, bool>> VimText::findParagraph(int p, int count, bool forward) const
{
    int cur = lineStart(p);
    for (int r = 1; r <= count; ++r) {
        bool first = true;
        bool seen = false;
        bool ran_out = false;
        while (true) {
            const bool empty = isEmptyLine(cur);
            // Neighbouring empty lines are crossed until some text has been seen, so a round from
            // an empty line doesn't stop on the next one.
            if (empty && !first && seen)
                break;
            if (!empty)
                seen = true;
            if (forward) {
                const auto q = nextLine(cur);
                if (!q) {
                    ran_out = true;
                    break;
                }
                cur = *q;
            } else {
                if (cur == 0) {
                    ran_out = true;
                    break;
                }
                cur = lineStart(cur - 1);
            }
            first = false;
        }
        if (ran_out) {
            if (r < count)
                return std::nullopt;
            break;
        }
    }
    if (forward && isLastParagraph(cur) && !isEmptyLine(cur))
        return std::make_pair(prev(contentEnd(cur)), true);
    return std::make_pair(cur, false);
}

// Returns 0 for a step within the line, 1 onto the next line, 2 onto the line's end and -1 when
// nothing follows.
int VimText::inc(int &p) const
{
    if (p >= n_ || isBreak(p)) {
        if (p + 1 >= n_)
            return -1;
        p += 1;
        return 1;
    }
    p = next(p);
    return (p >= n_ || isBreak(p)) ? 2 : 0;
}

// Passes over a line's end, so a line's last character is followed by the next line's first.
int VimText::incl(int &p) const
{
    const int r = inc(p);
    if (r == 2)
        return inc(p);
    return r;
}

// Crossing a break lands on the last character of the line before and returns 0, or on an empty
// line and returns 1, which blockObject uses to stop there.
int VimText::decl(int &p) const
{
    if (p <= 0)
        return -1;
    if (isBreak(p - 1)) {
        p -= 1;
        if (p == 0 || isBreak(p - 1))
            return 1;
        p = prev(p);
        return 0;
    }
    p = prev(p);
    return 0;
}

} // namespace tovra
