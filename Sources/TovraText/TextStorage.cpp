#include "TovraText/TextStorage.h"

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
    if (m_depth > 0 || !m_pending)
        return;
    const EditReport report = m_report;
    m_pending = false;
    m_report = EditReport();
    ++m_revision;
    if (m_handler)
        m_handler(report);
}

void TextStorage::noteEdit(int mask, TextRange old, qsizetype newLength)
{
    if (mask & EditedCharacters)
        ++m_charactersRevision;
    const qsizetype delta = newLength - old.length;
    const TextRange fresh(old.location, newLength);
    if (!m_pending) {
        m_report = EditReport{mask, fresh, delta};
        m_pending = true;
        return;
    }
    // Carry the earlier edited range through this replacement, then take the union.
    TextRange prev = m_report.editedRange;
    if (prev.location >= old.end()) {
        prev.location += delta;
    } else if (prev.end() > old.location) {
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
    m_text.replaceCharacters(range, replacement);
    noteEdit(EditedCharacters | EditedAttributes, range, replacement.length());
    flushIfOutside();
}

void TextStorage::replaceCharacters(TextRange range, const QString &text, const AttributeSet &attributes)
{
    replaceCharacters(range, AttributedText(text, attributes));
}

void TextStorage::replaceCharacters(const std::vector<TextReplacement> &replacements)
{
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
    replaceCharacters(TextRange(0, m_text.length()), text);
}

} // namespace tovra
