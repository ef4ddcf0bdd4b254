// Navigation over a snapshot of the buffer's text: character classes, graphemes, lines, word
// and paragraph moves and the text objects. Positions are UTF-16 offsets in 0...length.
// Pure; one instance per command.
#pragma once

#include <QtCore/QString>

#include <memory>
#include <optional>
#include <utility>

#include "TovraVim/VimBuffer.h"

#include <unicode/uversion.h>

U_NAMESPACE_BEGIN
class BreakIterator;
U_NAMESPACE_END

namespace tovra {

// A region of text named by an operator or a text object; `inclusive` takes the character at end.
struct VimRegion {
    int start = 0;
    int end = 0;
    bool inclusive = false;
    friend bool operator==(const VimRegion &, const VimRegion &) = default;
};

class VimText
{
public:
    explicit VimText(const QString &text);
    ~VimText();
    VimText(const VimText &) = delete;
    VimText &operator=(const VimText &) = delete;

    const QString &text() const { return s_; }
    int length() const { return n_; }
    char16_t unit(int p) const { return p >= 0 && p < n_ ? s_.at(p).unicode() : 0; }
    bool isBreak(int p) const { return p >= 0 && p < n_ && s_.at(p) == u'\n'; }
    bool isSpaceOrTab(int p) const { return unit(p) == u' ' || unit(p) == u'\t'; }
    int clamp(int p) const { return p < 0 ? 0 : (p > n_ ? n_ : p); }

    // The scalar at p; a lone surrogate gives U+FFFD.
    char32_t scalar(int p) const;
    static int charClass(char32_t c);
    // Graphemes: the end of the one holding p, its start, the start of the one holding p - 1.
    int next(int p) const;
    int start(int p) const;
    int prev(int p) const;
    // Graphemes in [from, to).
    int count(int from, int to) const;
    // Moves forward n graphemes, never past limit.
    int advance(int p, int n, int limit) const;

    int runClass(int p, bool big) const;
    int runStart(int p, bool big) const;
    int runEnd(int p, bool big) const;

    int lineStart(int p) const;
    int contentEnd(int p) const;
    int paragraphEnd(int p) const { return std::min(n_, contentEnd(p) + 1); }
    bool isLastParagraph(int p) const { return contentEnd(p) + 1 >= n_; }
    std::optional<int> nextLine(int p) const;
    int lineStartOfNumber(int number) const;
    std::optional<int> lineMove(int p, int by) const;
    int position(int column, int lineStart, bool allowEnd) const;
    // First position of p's line that is not a space or tab; on a line of blanks its last blank,
    // on an empty line its line break.
    int firstNonBlankCursor(int p) const;
    // The first non-space-or-tab of the line (the line break on a blank line).
    int firstNonBlank(int p) const;
    bool isEmptyLine(int lineStart) const { return lineStart >= n_ || isBreak(lineStart); }
    bool isWhiteLine(int lineStart) const;

    bool fwdWord(int &p, int count, bool big, bool eol) const;
    bool bckWord(int &p, int count, bool big) const;
    bool endWord(int &p, int count, bool big, bool stop) const;
    std::optional<std::pair<int, bool>> findParagraph(int p, int count, bool forward) const;
    int inc(int &p) const;
    int incl(int &p) const;
    int decl(int &p) const;

    VimRange wordObject(int p, int count, bool include, bool big) const;
    std::optional<VimRange> quoteObject(int p, bool dbl, int count, bool include) const;
    std::optional<VimRegion> blockObject(int p, int count, bool include, char16_t open, char16_t close) const;
    std::optional<VimRange> paragraphObject(int p, int count, bool include) const;
    std::optional<int> findUnmatchedClose(char16_t open, char16_t close, int after) const;

private:
    int classAt(int p, bool big) const;
    // The grapheme iterator over the text, made on first use; null when ICU has none.
    icu::BreakIterator *iterator() const;

    QString s_;
    int n_ = 0;
    struct Graphemes;
    mutable std::unique_ptr<Graphemes> graphemes_;
};

} // namespace tovra
