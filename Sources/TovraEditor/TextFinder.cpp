/*
 * Searches the view's text for a folded string and moves the selection from match to match,
 * wrapping at both ends. Setting the string stores the sorted matches and their highlights; next
 * and previous first rebuild both, since stored offsets go stale when the text is edited. The
 * selection itself is the search position, so no separate cursor is kept.
 */
#include "TovraEditor/TextFinder.h"

#include "TovraEditor/TovraTextView.h"
#include "TovraText/PrivateTyping.h"

#include <algorithm>

namespace tovra {

namespace {

// Case folded, with the marks of decomposed letters removed, keeping one unit per unit
// where possible so offsets map back; a letter whose folding changes its length keeps its case.
QString folded(const QString &s)
{
    QString out;
    out.reserve(s.size());
    for (QChar c : s) {
        const QString decomposed = c.decomposition();
        QChar base = c;
        // Only bases below U+0300 replace their letter: é folds to e, while Cyrillic й (base
        // U+0438) stays distinct from и.
        if (!decomposed.isEmpty() && c.decompositionTag() == QChar::Canonical && decomposed.at(0).unicode() < 0x300)
            base = decomposed.at(0);
        out.append(base.toCaseFolded());
    }
    return out;
}

} // namespace

std::vector<TextRange> TextFinder::matches(const QString &text, const QStringList &terms)
{
    std::vector<TextRange> out;
    const QString haystack = folded(text);
    for (const QString &term : terms) {
        const QString needle = folded(term);
        if (needle.isEmpty())
            continue;
        for (qsizetype at = haystack.indexOf(needle); at >= 0; at = haystack.indexOf(needle, at + needle.size()))
            out.push_back(TextRange(at, needle.size()));
    }
    // Hits of several terms can overlap. Sorted by start, a hit is kept only from the end of the
    // last kept one: in "abcd", "abc" takes 0 to 3, so "cd" at 2 is dropped.
    std::sort(out.begin(), out.end(), [](TextRange a, TextRange b) { return a.location < b.location; });
    std::vector<TextRange> kept;
    for (TextRange r : out)
        if (kept.empty() || r.location >= kept.back().end())
            kept.push_back(r);
    return kept;
}

void TextFinder::setSearchString(const QString &string)
{
    m_string = string;
    m_matches = string.isEmpty() ? std::vector<TextRange>() : matches(m_view.string(), {string});
    // Only the painting is capped; m_matches keeps every hit, so stepping also reaches those
    // without a highlight.
    m_view.setSearchHighlights(std::vector<TextRange>(
        m_matches.begin(), m_matches.begin() + std::ptrdiff_t(std::min(m_matches.size(), maxPainted))));
    if (m_view.host())
        m_view.host()->needsDisplay();
}

bool TextFinder::select(std::optional<std::size_t> index)
{
    if (!index || *index >= m_matches.size())
        return false;
    const TextRange match = m_matches[*index];
    m_view.selection().setSelectedRange(match);
    if (m_view.host())
        m_view.host()->scrollRangeToVisible(match);
    return true;
}

bool TextFinder::findNext()
{
    setSearchString(m_string);
    // Starting at the selection's end steps past the match selected last.
    return findFrom(m_view.selection().selectedRange().end());
}

bool TextFinder::findFrom(qsizetype from)
{
    if (m_matches.empty())
        return false;
    auto it = std::find_if(m_matches.begin(), m_matches.end(), [&](TextRange r) { return r.location >= from; });
    return select(it == m_matches.end() ? 0 : std::size_t(it - m_matches.begin()));
}

bool TextFinder::findPrevious()
{
    setSearchString(m_string);
    if (m_matches.empty())
        return false;
    const qsizetype before = m_view.selection().selectedRange().location;
    auto it = std::find_if(m_matches.rbegin(), m_matches.rend(), [&](TextRange r) { return r.end() <= before; });
    // Turns the reverse position into a forward index: with three matches, the last gives 3 - 0 -
    // 1 = 2.
    return select(it == m_matches.rend() ? m_matches.size() - 1 : std::size_t(m_matches.rend() - it - 1));
}

bool TextFinder::useSelectionForFind(const std::optional<QString> &selected)
{
    if (PrivateTyping::refusesFind(QStringLiteral("performFindPanelAction:"), 7))
        return false;
    const TextRange s = m_view.selection().selectedRange();
    // A given but empty string does not fall back to the selection; it returns false below and the
    // earlier search stays.
    const QString text = selected ? *selected : m_view.string().mid(s.location, s.length);
    if (text.isEmpty())
        return false;
    setSearchString(text);
    return true;
}

void TextFinder::clear()
{
    m_string.clear();
    m_matches.clear();
    m_view.setSearchHighlights({});
    if (m_view.host())
        m_view.host()->needsDisplay();
}

} // namespace tovra
