/*
 * Writes each change through to the wrapped text and folds it into one pending report, which goes
 * to the handler once no batch is open. An edit of the text takes three steps in order: the text
 * is written, noteEdit() merges the edited range into m_report (moving the hidden ranges along
 * when characters changed), and flushIfOutside() delivers. Hidden ranges live beside the text in
 * m_hidden, which has to stay ascending, disjoint and merged because lookups and updates search it
 * by halves.
 */
#include "TovraText/TextStorage.h"

#include <algorithm>

namespace tovra {

void TextStorage::beginEditing()
{
    ++m_depth;
}

void TextStorage::endEditing()
{
    Q_ASSERT(m_depth > 0);
    if (m_depth > 0)
        --m_depth;
    flushIfOutside();
}

void TextStorage::flushIfOutside()
{
    // Without a pending change nothing is sent and the revision stays, so an empty batch goes
    // unnoticed.
    if (m_depth > 0 || !m_pending)
        return;
    // The report is copied out and the pending state cleared before the handler runs, so an edit
    // made by the handler starts a report of its own. The revision has already gone up by then, so
    // the handler reads the new one.
    const EditReport report = m_report;
    m_pending = false;
    m_report = EditReport();
    ++m_revision;
    if (m_handler)
        m_handler(report);
}

void TextStorage::noteEdit(int mask, TextRange old, qsizetype newLength)
{
    // Attribute edits leave the hidden ranges alone, as no offset moves. `old` is in the
    // coordinates from just before this replacement, which is what m_hidden still uses here.
    if (mask & EditedCharacters) {
        ++m_charactersRevision;
        moveHidden(old, newLength);
    }
    const qsizetype delta = newLength - old.length;
    const TextRange fresh(old.location, newLength);
    if (!m_pending) {
        m_report = EditReport{mask, fresh, delta};
        m_pending = true;
        return;
    }
    // Carry the earlier edited range through this replacement, then take the union.
    TextRange prev = m_report.editedRange;
    // An earlier range wholly behind the replacement shifts by delta; one wholly before it needs
    // nothing. With {10, 5} pending, replacing {2, 3} by one character gives delta -2: the earlier
    // range becomes {8, 5}, and its union with the fresh {2, 1} is {2, 11}.
    if (prev.location >= old.end()) {
        prev.location += delta;
    } else if (prev.end() > old.location) {
        // Where the two overlap, the end is the later of the shifted old end and the fresh end.
        // With {10, 5} pending, replacing {12, 6} by one character gives max(10, 13), so the range
        // becomes {10, 3}.
        const qsizetype s = std::min(prev.location, old.location);
        const qsizetype e = std::max(prev.end() + delta, fresh.end());
        prev = TextRange(s, e - s);
    }
    const qsizetype s = std::min(prev.location, fresh.location);
    const qsizetype e = std::max(prev.end(), fresh.end());
    m_report.editedRange = TextRange(s, e - s);
    m_report.mask |= mask;
    m_report.changeInLength += delta;
}

void TextStorage::noteAttributeEdit(TextRange range)
{
    range = range.clamped(m_text.length());
    noteEdit(EditedAttributes, range, range.length);
}

void TextStorage::replaceCharacters(TextRange range, const AttributedText &replacement)
{
    range = range.clamped(m_text.length());
    // Read first: the replacement may be this storage's own text.
    const qsizetype inserted = replacement.length();
    m_text.replaceCharacters(range, replacement);
    noteEdit(EditedCharacters | EditedAttributes, range, inserted);
    flushIfOutside();
}

void TextStorage::replaceCharacters(TextRange range, const QString &text, const AttributeSet &attributes)
{
    replaceCharacters(range, AttributedText(text, attributes));
}

void TextStorage::replaceCharacters(const std::vector<TextReplacement> &replacements)
{
    // Replacements that cannot be made in one pass are applied singly, from the last to the first
    // so that the earlier ranges keep their offsets. The batch around them keeps it to one report.
    if (!m_text.inOnePass(replacements)) {
        beginEditing();
        for (auto it = replacements.rbegin(); it != replacements.rend(); ++it)
            replaceCharacters(it->range, it->text);
        endEditing();
        return;
    }
    m_text.replaceCharacters(replacements);
    // Noted from the last to the first, each in the coordinates it had when made.
    for (auto it = replacements.rbegin(); it != replacements.rend(); ++it)
        noteEdit(EditedCharacters | EditedAttributes, it->range, it->text.length());
    flushIfOutside();
}

void TextStorage::setAttributes(TextRange range, const AttributeSet &attributes)
{
    range = range.clamped(m_text.length());
    m_text.setAttributes(range, attributes);
    noteEdit(EditedAttributes, range, range.length);
    flushIfOutside();
}

void TextStorage::addAttribute(AttributeKey key, const AttributeValue &value, TextRange range)
{
    range = range.clamped(m_text.length());
    m_text.addAttribute(key, value, range);
    noteEdit(EditedAttributes, range, range.length);
    flushIfOutside();
}

void TextStorage::removeAttribute(AttributeKey key, TextRange range)
{
    range = range.clamped(m_text.length());
    m_text.removeAttribute(key, range);
    noteEdit(EditedAttributes, range, range.length);
    flushIfOutside();
}

void TextStorage::setAttributes(const std::vector<AttributedText::AttributeWrite> &writes)
{
    m_text.setAttributes(writes);
    // No batch is needed here: the loop only notes, and the single flush after it sends the union
    // of the ranges. An empty list leaves nothing pending and sends nothing.
    for (const auto &w : writes)
        noteAttributeEdit(w.range);
    flushIfOutside();
}

void TextStorage::addAttribute(AttributeKey key, const AttributeValue &value, const std::vector<TextRange> &ranges)
{
    m_text.addAttribute(key, value, ranges);
    for (TextRange r : ranges)
        noteAttributeEdit(r);
    flushIfOutside();
}

void TextStorage::addAttribute(AttributeKey key, const std::vector<std::pair<TextRange, AttributeValue>> &writes)
{
    m_text.addAttribute(key, writes);
    for (const auto &w : writes)
        noteAttributeEdit(w.first);
    flushIfOutside();
}

void TextStorage::removeAttribute(AttributeKey key, const std::vector<TextRange> &ranges)
{
    m_text.removeAttribute(key, ranges);
    for (TextRange r : ranges)
        noteAttributeEdit(r);
    flushIfOutside();
}

void TextStorage::setText(const AttributedText &text)
{
    // Cleared first, so that no old fold is carried over to the new text by moveHidden().
    m_hidden.clear();
    replaceCharacters(TextRange(0, m_text.length()), text);
}

bool TextStorage::isHidden(qsizetype location) const
{
    return hiddenRun(location).has_value();
}

std::optional<TextRange> TextStorage::hiddenRun(qsizetype location) const
{
    // Finds the first range starting after the location; only the one before it can hold the
    // location. With {5, 3} and {20, 4}, location 7 steps back to {5, 3} and is inside, while 8 is
    // that range's end and shows.
    auto it = std::upper_bound(m_hidden.begin(), m_hidden.end(), location,
                               [](qsizetype l, const TextRange &r) { return l < r.location; });
    if (it == m_hidden.begin())
        return std::nullopt;
    --it;
    if (location >= it->end())
        return std::nullopt;
    return *it;
}

void TextStorage::moveHidden(TextRange old, qsizetype newLength)
{
    if (m_hidden.empty())
        return;
    const qsizetype delta = newLength - old.length;
    std::vector<TextRange> moved;
    moved.reserve(m_hidden.size() + 1);
    // Adds a piece to the result, dropping empty ones and joining a piece that touches or overlaps
    // the last. Pieces must arrive in ascending order, as only the last one is looked at.
    const auto keep = [&](qsizetype s, qsizetype e) {
        if (e <= s)
            return;
        if (!moved.empty() && moved.back().end() >= s)
            moved.back().length = std::max(moved.back().end(), e) - moved.back().location;
        else
            moved.emplace_back(s, e - s);
    };
    for (TextRange r : m_hidden) {
        if (r.end() <= old.location) {
            keep(r.location, r.end());
        } else if (r.location >= old.end()) {
            keep(r.location + delta, r.end() + delta);
        } else if (delta == 0) {
            // Characters replaced one for one (an attribute replay): the positions still hold.
            keep(r.location, r.end());
        } else {
            // What the replacement covered shows; the parts around it stay hidden.
            keep(r.location, std::min(r.end(), old.location));
            // With 10 to 20 hidden, replacing {12, 3} by five characters leaves {10, 2} and {17,
            // 5}. Deleting {12, 3} instead makes both parts meet at 12, and keep() joins them to
            // {10, 7}. Text inserted strictly inside a hidden range splits it, so the new
            // characters show.
            if (r.end() > old.end())
                keep(old.location + newLength, r.end() + delta);
        }
    }
    m_hidden = std::move(moved);
}

// Rewrites m_hidden for one range, which must be clamped and not empty; setHidden() sees to both.
void TextStorage::writeHidden(TextRange range, bool hidden)
{
    const qsizetype s = range.location;
    const qsizetype e = range.end();
    std::vector<TextRange> out;
    out.reserve(m_hidden.size() + 1);
    // The ranges wholly before and after are kept as they are; those meeting the range are
    // cut by it, and a hidden range joins them.
    auto first = std::lower_bound(m_hidden.begin(), m_hidden.end(), s,
                                  [](const TextRange &r, qsizetype l) { return r.end() < l; });
    out.insert(out.end(), m_hidden.begin(), first);
    qsizetype ns = s;
    qsizetype ne = e;
    auto it = first;
    // Ranges that merely touch count as meeting, which keeps neighbours merged. With {0, 5} and
    // {8, 4} hidden, hiding {5, 3} yields {0, 12}. Showing {2, 3} within a hidden {0, 10} leaves
    // {0, 2} and {5, 5}.
    for (; it != m_hidden.end() && it->location <= e; ++it) {
        if (hidden) {
            ns = std::min(ns, it->location);
            ne = std::max(ne, it->end());
        } else {
            if (it->location < s)
                out.emplace_back(it->location, s - it->location);
            if (it->end() > e)
                out.emplace_back(e, it->end() - e);
        }
    }
    if (hidden)
        out.emplace_back(ns, ne - ns);
    out.insert(out.end(), it, m_hidden.end());
    m_hidden = std::move(out);
}

void TextStorage::setHidden(const std::vector<std::pair<TextRange, bool>> &changes)
{
    bool any = false;
    for (const auto &[r, hidden] : changes) {
        const TextRange range = r.clamped(m_text.length());
        if (range.isEmpty())
            continue;
        // Changes apply in order, so a later one wins where two overlap. Each is noted even if the
        // range was already in that state.
        writeHidden(range, hidden);
        noteEdit(EditedAttributes, range, range.length);
        any = true;
    }
    if (any)
        flushIfOutside();
}

} // namespace tovra
