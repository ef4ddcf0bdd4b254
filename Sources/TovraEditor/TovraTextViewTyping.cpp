// Typed text: cleaned, split into real paragraph breaks, inserted with typing attributes
// recomputed from the caret's neighbours, and followed by the typing triggers.
#include "TovraEditor/TovraTextView.h"

#include "TovraCore/TextSanitizer.h"

namespace tovra {

// Puts typed text into the note and keeps the attributes that the next typed character will get.
// insertText cleans the text, settles which range it replaces and hands it to standardInsertText,
// splitting it at line ends first if there are any; deletion takes the same path with empty text.
// standardInsertText uses the stored typing attributes as they stand, so they must be up to date
// before it runs. They are worked out from the paragraph and the characters around the caret, and
// saved with the state they were made from, so an unchanged state needs no new work.
void TovraTextView::standardInsertText(const QString &text, std::optional<TextRange> replacementRange)
{
    const TextRange range = (replacementRange ? *replacementRange : selectedRange()).clamped(length());
    if (!shouldChangeText(range, text))
        return;
    replaceCharacters(range, AttributedText(text, m_typingAttributes));
    m_selectedRanges = {TextRange(range.location + text.size(), 0)};
    didChangeText();
    setSelectedRanges(m_selectedRanges);
}

void TovraTextView::deleteRange(TextRange range)
{
    range = range.clamped(length());
    if (range.isEmpty())
        return;
    standardInsertText(QString(), range);
}

void TovraTextView::insertText(const QString &typed, std::optional<TextRange> replacementRange)
{
    const QString text = TextSanitizer::sanitize(typed);
    // Read before the insertion and used again after it: text from a composition skips both the
    // resource handling and the typing triggers.
    const bool marked = m_selection->hasMarkedText() || m_committingComposition;
    const bool multiLine = text.contains(QChar(Projection::terminator));
    if (!marked && !text.isEmpty() && !multiLine && insertTextAtResource(text, replacementRange))
        return;
    // Typed over a triple click's paragraphs (or one paragraph with its line end, short of the
    // whole text), the text takes their place and the last line end stays: the first paragraph
    // keeps its block, the next line its own. Select All still leaves only the final line end.
    if (!replacementRange && !text.isEmpty()) {
        // In "one", "two", "three", each with its line end, a triple click on "two" selects
        // location 4, length 4. The replaced range becomes length 3, so the line end at 7
        // survives.
        const TextRange sel = selectedRange().clamped(length());
        const bool wholeText = sel.location == 0 && sel.end() >= length() - 1;
        const bool onlyParagraph = !wholeText && sel == paragraph(sel.location).full();
        // The test for an empty selection must come first, as an empty one at 0 would read the
        // character at -1.
        if (!sel.isEmpty() && m_storage.string().at(sel.end() - 1) == QChar(Projection::terminator)
            && paragraph(sel.location).content.location == sel.location
            && (onlyParagraph || m_paragraphSelection == sel))
            replacementRange = TextRange(sel.location, sel.length - 1);
    }
    if (multiLine) {
        const QStringList lines = text.split(QChar(Projection::terminator));
        // The group makes the whole insertion one undo step, however many lines it has.
        m_undo.beginGroup();
        // An empty first line inserts nothing, but an explicit range must still be removed before
        // the first return.
        if (!lines.front().isEmpty())
            standardInsertText(lines.front(), replacementRange);
        else if (replacementRange && replacementRange->length >= 1)
            standardInsertText(QString(), replacementRange);
        // "a", an empty line and "b" give two returns in a row and then "b". Later lines go in at
        // the caret that the return left, so they pass no range.
        for (qsizetype i = 1; i < lines.size(); ++i) {
            handleReturn(true);
            if (!lines[i].isEmpty())
                standardInsertText(lines[i], std::nullopt);
        }
        m_undo.endGroup();
        return;
    }
    standardInsertText(text, replacementRange);
    if (marked)
        return;
    // Taken before the triggers run, as they may change the text. After "see " the caret is 4, and
    // 3 is passed on as the end of the word.
    const qsizetype caret = selectedRange().location;
    if (text == QLatin1String(" ") || text == QLatin1String("\t"))
        autolinkWord(caret - 1);
    if (text == QLatin1String(" "))
        applyMarkdownShortcut();
    if (text == QLatin1String("["))
        noteLinkTriggerTyped();
}

// insertText reads the flag at its start, so it must be set before the call; it is cleared
// afterwards so that ordinary typing gets its triggers again.
void TovraTextView::insertComposedText(const QString &text, std::optional<TextRange> replacementRange)
{
    m_committingComposition = true;
    insertText(text, replacementRange);
    m_committingComposition = false;
}

void TovraTextView::setTypingAttributes(const AttributeSet &attributes)
{
    m_typingAttributes = m_textSystem.normalisedTypingAttributes(attributes);
}

MarkSet TovraTextView::typingMarks() const
{
    return TextAttributes::marks(m_typingAttributes.value(AttributeKey::Marks));
}

// No basis is kept for an empty note, during a composition or in the middle of an edit, which
// makes the next staleness check work the attributes out anew.
void TovraTextView::refreshTypingAttributes()
{
    workOutTypingAttributes();
    m_typingBasis.reset();
    if (length() > 0 && !m_selection->hasMarkedText() && !m_storage.isEditing())
        m_typingBasis = TypingBasis{m_storage.revision(), selectedRange(), m_selection->storedTypingStyle(), &style(),
                                    m_typingAttributes};
}

void TovraTextView::refreshStaleTypingAttributes()
{
    // Attributes set from outside since then are worked out again too.
    const bool fresh = m_typingBasis && !m_selection->hasMarkedText() && !m_storage.isEditing()
                       && m_typingBasis->revision == m_storage.revision() && m_typingBasis->selection == selectedRange()
                       && m_typingBasis->stored == m_selection->storedTypingStyle() && m_typingBasis->style == &style()
                       && m_typingBasis->made == m_typingAttributes;
    if (!fresh)
        refreshTypingAttributes();
}

void TovraTextView::workOutTypingAttributes()
{
    const qsizetype L = length();
    // With no neighbours to read, or while a composition is running, existing attributes are kept
    // and plain ones are filled in only when there are none.
    if (L == 0 || m_selection->hasMarkedText()) {
        if (m_typingAttributes.isEmpty())
            m_typingAttributes = style().typingAttributes(BlockAttribute::paragraph(), {}, std::nullopt, {});
        return;
    }
    const AttributedText &text = m_storage.text();
    const TextRange sel = selectedRange();
    const qsizetype l = sel.location;
    const Projection::Paragraph p = paragraph(l);
    const qsizetype m = p.content.location;
    const qsizetype n = p.content.length;
    const BlockAttribute::Pointer b = Projection::blockAttribute(text, m);
    const bool code = b->kind().isCodeBlock();
    auto insetAt = [&]() -> std::shared_ptr<const FloatInset> {
        // The paragraph may start at the very end of the text, after the last line end, where
        // there is no character to read.
        if (m >= L)
            return nullptr;
        const AttributeValue *v = text.attribute(AttributeKey::FloatInset, m);
        return v ? v->objectPointer<FloatInset>() : nullptr;
    };

    const auto &stored = m_selection->storedTypingStyle();
    // A stored style holds only for a bare caret at the location it was stored for. Otherwise it
    // is dropped below, so it can't come back when the caret returns.
    if (stored && sel.isEmpty() && l == stored->location && !b->kind().isAtom()) {
        m_typingAttributes = style().typingAttributes(b, code ? MarkSet() : stored->marks, std::nullopt,
                                                      code ? TextColors() : stored->colors, insetAt());
        return;
    }
    m_selection->setStoredTypingStyle(std::nullopt);

    // Text can't take on an atom's block, so it gets a plain paragraph's attributes, continuing
    // the atom's list item and not starting a new one.
    if (b->kind().isAtom()) {
        std::optional<ListContext> list = b->list();
        if (list)
            list->continuation = true;
        const auto plain = std::make_shared<const BlockAttribute>(BlockKind::paragraph(), std::nullopt, false,
                                                                  std::move(list), std::nullopt);
        m_typingAttributes = style().typingAttributes(plain, {}, std::nullopt, {});
        return;
    }

    MarkSet marks;
    TextColors colors;
    std::optional<QString> link;
    // Marks and colours come from the character before the caret, or at the paragraph's start from
    // its first character. An empty paragraph gives none.
    if (l > m) {
        const AttributeSet before = text.attributes(l - 1);
        marks = TextAttributes::marks(before.value(AttributeKey::Marks));
        colors = TextAttributes::colors(before);
        // A link carries on only when the characters on both sides of the caret have the same one.
        // Typing right after a link at the paragraph's end is therefore not linked.
        if (l < m + n) {
            const AttributeValue *a = before.value(AttributeKey::Link);
            const AttributeValue *c = text.attribute(AttributeKey::Link, l);
            if (a && c && a->asString() && c->asString() && *a->asString() == *c->asString())
                link = *a->asString();
        }
    } else if (n > 0) {
        const AttributeSet first = text.attributes(m);
        marks = TextAttributes::marks(first.value(AttributeKey::Marks));
        colors = TextAttributes::colors(first);
    }
    if (code)
        marks = MarkSet();
    // Inline code drops colours too, but keeps its marks, while a code block drops both.
    if (code || marks.contains(MarkSet::code))
        colors = TextColors();
    m_typingAttributes = style().typingAttributes(b, marks, link, colors, insetAt());
}

} // namespace tovra
