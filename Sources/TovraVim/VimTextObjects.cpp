// Text objects: words, quoted strings, bracket blocks and paragraphs around a position.
#include "TovraVim/VimText.h"

#include <vector>

namespace tovra {

// Takes the run under p and count - 1 more within the line, accepting fewer when the line ends.
// Without include a blank run uses up a count, so 2 from the start of "foo bar" takes "foo ". With
// include, text and the blanks next to it count as one.
VimRange VimText::wordObject(int p, int count, bool include, bool big) const
{
    if (p >= n_ || isBreak(p))
        return {clamp(p), 0};
    const int ls = lineStart(p);
    const int le = contentEnd(p);
    int s = runStart(p, big);
    int e = runEnd(p, big);
    const bool blankRun = runClass(p, big) == 0;
    bool endsWhite = blankRun;
    if (include && e < le) {
        if (!blankRun && runClass(e, big) == 0) {
            e = runEnd(e, big);
            endsWhite = true;
        } else if (blankRun && runClass(e, big) > 0) {
            e = runEnd(e, big);
            endsWhite = false;
        }
    }
    for (int i = 1; i < count && e < le; ++i) {
        const int c = runClass(e, big);
        e = runEnd(e, big);
        endsWhite = c == 0;
        if (!include || e >= le)
            continue;
        if (c == 0 && runClass(e, big) > 0) {
            e = runEnd(e, big);
            endsWhite = false;
        } else if (c != 0 && runClass(e, big) == 0) {
            e = runEnd(e, big);
            endsWhite = true;
        }
    }
    // Text with no blanks after it takes those before it, but not the line's indentation: from 3
    // in "if foo" the range is {2, 4}, while "foo" in "  foo" stays {2, 3}.
    if (include && !blankRun && !endsWhite && s > ls) {
        const int q = prev(s);
        if (runClass(q, big) == 0) {
            const int ws = runStart(q, big);
            if (ws != ls)
                s = ws;
        }
    }
    return {s, e - s};
}

// Pairs up the quotes of p's line from its start, then picks the tightest pair around p or else
// the first that opens after it. Text between two quoted strings is therefore not a string itself.
std::optional<VimRange> VimText::quoteObject(int p, bool dbl, int count, bool include) const
{
    const int ls = lineStart(p);
    const int le = contentEnd(p);
    const char16_t straight = dbl ? u'"' : u'\'';
    const char16_t openCurly = dbl ? 0x201C : 0x2018;
    const char16_t closeCurly = dbl ? 0x201D : 0x2019;
    // A straight or closing single quote with word characters on both sides, as in don't, pairs
    // with nothing.
    auto apostrophe = [&](int q) {
        return !dbl && q > ls && q + 1 < le && classAt(prev(q), false) == 2 && classAt(next(q), false) == 2;
    };
    std::vector<std::pair<int, int>> pairs;
    int openStraight = -1;
    std::vector<int> stack;
    for (int q = ls; q < le; ++q) {
        const char16_t c = unit(q);
        if (c == straight) {
            if ((q > ls && unit(q - 1) == u'\\') || apostrophe(q))
                continue;
            if (openStraight < 0) {
                openStraight = q;
            } else {
                pairs.emplace_back(openStraight, q);
                openStraight = -1;
            }
        } else if (c == openCurly) {
            // Curly quotes can nest, so each closing one is matched with the latest one still
            // open.
            stack.push_back(q);
        } else if (c == closeCurly && !apostrophe(q) && !stack.empty()) {
            pairs.emplace_back(stack.back(), q);
            stack.pop_back();
        }
    }
    const std::pair<int, int> *chosen = nullptr;
    for (const auto &pr : pairs) {
        if (pr.first <= p && p <= pr.second && (!chosen || pr.second - pr.first < chosen->second - chosen->first))
            chosen = &pr;
    }
    if (!chosen) {
        for (const auto &pr : pairs) {
            if (pr.first > p && (!chosen || pr.first < chosen->first))
                chosen = &pr;
        }
    }
    if (!chosen)
        return std::nullopt;
    const auto [open, close] = *chosen;
    if (!include) {
        // A count of 2 or more takes the quotes as well, but not the blanks around them.
        if (count < 2)
            return VimRange{open + 1, close - open - 1};
        return VimRange{open, close - open + 1};
    }
    int s = open;
    int e = close + 1;
    while (e < le && isSpaceOrTab(e))
        ++e;
    // Blanks before the opening quote are taken only when none follow the closing one.
    if (e == close + 1) {
        while (s > ls && isSpaceOrTab(s - 1))
            --s;
    }
    return VimRange{s, e - s};
}

// With `after` on an opening bracket this finds its partner, as each nested pair raises and lowers
// the depth again.
std::optional<int> VimText::findUnmatchedClose(char16_t open, char16_t close, int after) const
{
    int depth = 0;
    for (int q = after + 1; q < n_; ++q) {
        const char16_t c = unit(q);
        if (c == open) {
            ++depth;
        } else if (c == close) {
            if (depth == 0)
                return q;
            --depth;
        }
    }
    return std::nullopt;
}

std::optional<VimRegion> VimText::blockObject(int p, int count, bool include, char16_t open, char16_t close) const
{
    p = clamp(p);
    if (open == u'{') {
        const int fnb = firstNonBlank(p);
        if (p < fnb)
            p = fnb;
    }
    // Stepping past an opening bracket under p lets the backward scan find it. A closing one needs
    // no step, since the scan begins before it.
    if (unit(p) == open)
        p += 1;
    std::vector<int> found;
    int depth = 0;
    for (int q = p - 1; q >= 0 && int(found.size()) < count; --q) {
        const char16_t c = unit(q);
        if (c == close) {
            ++depth;
        } else if (c == open) {
            if (depth > 0)
                --depth;
            else
                found.push_back(q);
        }
    }
    int o;
    // Outside any block the next opening bracket on the line serves, whatever the count: from 0 in
    // "f(a)" that is 1. Being inside some blocks but fewer than count fails.
    if (found.empty()) {
        const int e = contentEnd(p);
        const qsizetype f = s_.indexOf(QChar(open), p);
        if (f < 0 || f >= e)
            return std::nullopt;
        o = int(f);
    } else if (int(found.size()) < count) {
        return std::nullopt;
    } else {
        o = found.back();
    }
    const auto c = findUnmatchedClose(open, close, o);
    if (!c)
        return std::nullopt;
    if (include)
        return VimRegion{o, *c, true};
    int start = o;
    incl(start);
    bool atLineStart = *c == 0 || isBreak(*c - 1);
    int end = *c;
    decl(end);
    // Moves end back over the closing bracket's indentation and over lines of blanks, stopping at
    // an empty line or at text.
    while (true) {
        bool blank = true;
        for (int q = lineStart(end); q <= end && blank; ++q)
            blank = isSpaceOrTab(q);
        if (!blank)
            break;
        atLineStart = true;
        if (decl(end) != 0)
            break;
    }
    // The region ends where the line after the last content begins, so that content keeps its
    // break and the bracket its indentation: "{\n  x\n  }" gives 2 to 6.
    if (atLineStart) {
        incl(end);
        return VimRegion{start, end, false};
    }
    if (end >= start)
        return VimRegion{start, end, true};
    return VimRegion{start, start, false};
}

// Works on whole lines in alternating white and text runs; lines of blanks count as white, unlike
// in findParagraph. Gives nothing when the lines run out before the count does.
std::optional<VimRange> VimText::paragraphObject(int p, int count, bool include) const
{
    if (n_ == 0)
        return std::nullopt;
    int startL = lineStart(p);
    const bool white = isWhiteLine(startL);
    while (startL > 0 && isWhiteLine(lineStart(startL - 1)) == white)
        startL = lineStart(startL - 1);
    auto takeWhile = [&](int &endL, bool wantWhite) {
        while (const auto q = nextLine(endL)) {
            if (isWhiteLine(*q) != wantWhite)
                break;
            endL = *q;
        }
    };
    bool any = white;
    int endL = startL;
    if (white)
        takeWhile(endL, true);
    // Without include, the white run p stands in is already the first of the count.
    const int reps = count - (!include && white ? 1 : 0);
    for (int r = 1; r <= reps; ++r) {
        int after = startL;
        if (any) {
            const auto q = nextLine(endL);
            if (!q)
                return std::nullopt;
            after = *q;
        }
        const bool doWhite = !include && isWhiteLine(after);
        if (include || !doWhite) {
            endL = after;
            any = true;
            takeWhile(endL, false);
        }
        // An object that began with white lines ends with text, so the last round leaves the white
        // lines after it.
        if (r == reps && white && include)
            break;
        if (include || doWhite) {
            if (!any) {
                endL = after;
                any = true;
            }
            takeWhile(endL, true);
        }
    }
    // No white lines followed the text, so those before it are taken: from 3 in "a\n\nb" the range
    // is {2, 2}.
    if (include && !white && !isWhiteLine(endL)) {
        while (startL > 0 && isWhiteLine(lineStart(startL - 1)))
            startL = lineStart(startL - 1);
    }
    return VimRange{startL, paragraphEnd(endL) - startL};
}

} // namespace tovra
