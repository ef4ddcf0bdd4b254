/*
 * Supplies what a buffer can leave to its base class: clipboard, folding and reveal hooks that do
 * nothing, and text queries built on the virtual text(). The queries fetch the text anew, so they
 * keep no state between edits. Locations outside the text are clamped, or yield an empty range or
 * Blank.
 */
#include "TovraVim/VimBuffer.h"

#include "TovraVim/VimText.h"

#include <ostream>

namespace tovra {

void PrintTo(const VimRange &range, std::ostream *os)
{
    *os << "{" << range.location << ", " << range.length << "}";
}

std::optional<VimCharacterClass> vimCharacterClass(int raw)
{
    if (raw < 0 || raw > 3)
        return std::nullopt;
    return VimCharacterClass(raw);
}

VimBuffer::~VimBuffer() = default;

void VimBuffer::replaceEach(const std::vector<Replacement> &replacements)
{
    // The ranges are ascending and apart, so working from the last one leaves the locations still
    // to come unchanged.
    for (auto it = replacements.rbegin(); it != replacements.rend(); ++it)
        replace(it->range, it->text);
}

void VimBuffer::writeSystemClipboard(const VimPayload &) {}
std::optional<VimPayload> VimBuffer::readSystemClipboard() { return std::nullopt; }
bool VimBuffer::fold(VimFoldCommand) { return false; }
std::optional<VimRange> VimBuffer::hiddenRange(int) const { return std::nullopt; }
void VimBuffer::reveal(int) {}

int VimBuffer::lineIndex(int location) const
{
    const QString t = text();
    return int(QStringView(t).left(std::clamp(location, 0, int(t.size()))).count(u'\n'));
}

VimRange VimBuffer::paragraphRange(int location) const
{
    const QString t = text();
    const int n = int(t.size());
    if (n == 0)
        return {0, 0};
    // The end of the text belongs to the last character's line: in "ab\n" location 3 becomes 2 and
    // gives {0, 3}.
    const int p = std::clamp(location, 0, n - 1);
    // Searching from p - 1 lets a line feed at p end its own line; 0 is apart because Qt reads -1
    // as the last character.
    const int start = p == 0 ? 0 : int(t.lastIndexOf(u'\n', p - 1)) + 1;
    const qsizetype b = t.indexOf(u'\n', p);
    const int end = b < 0 ? n : int(b) + 1;
    return {start, end - start};
}

VimRange VimBuffer::graphemeRange(int location) const
{
    const VimText t(text());
    if (location < 0 || location >= t.length())
        return {t.clamp(location), 0};
    const int s = t.start(location);
    return {s, t.next(s) - s};
}

int VimBuffer::firstNonBlank(int location) const
{
    const QString t = text();
    if (t.isEmpty())
        return 0;
    const VimRange para = paragraphRange(location);
    int q = para.location;
    // A line of blanks stops at its line feed, or at the text's length without one: two spaces
    // alone give 2.
    while (q < para.end() && (t.at(q) == u' ' || t.at(q) == u'\t'))
        ++q;
    return q;
}

VimCharacterClass VimBuffer::characterClass(int location, bool bigWord) const
{
    const VimText t(text());
    if (location < 0 || location >= t.length() || t.isBreak(location))
        return VimCharacterClass::Blank;
    const int c = VimText::charClass(t.scalar(location));
    if (c == 0)
        return VimCharacterClass::Blank;
    return bigWord ? VimCharacterClass::Word : VimCharacterClass(c);
}

VimRange VimBuffer::classRun(int location, bool bigWord) const
{
    const VimText t(text());
    if (location < 0 || location >= t.length() || t.isBreak(location))
        return {t.clamp(location), 0};
    const int s = t.runStart(location, bigWord);
    return {s, t.runEnd(location, bigWord) - s};
}

} // namespace tovra
