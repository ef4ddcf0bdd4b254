/*
 * Reports and changes the text and highlight colours of a selection or caret, and keeps the
 * recently used ones in a store. For a selection, the edits are carried out by TypographyEditing,
 * and the callbacks given here decide what becomes of a run; at a caret, clearing works on the
 * typing attributes instead. Colours coming from callers, menu items or the store pass through
 * TextColors::normalize first, and one that fails it is treated as no colour or skipped.
 */
#include "TovraEditor/ColorEditing.h"

#include "TovraEditor/TovraTextView.h"
#include "TovraEditor/TypographyEditing.h"
#include "TovraText/EditorStyle.h"

#include <set>

namespace tovra {

QString RecentColors::key(ColorKind kind)
{
    return kind == ColorKind::text ? QStringLiteral("recentTextColors") : QStringLiteral("recentHighlightColors");
}

QStringList RecentColors::colors(ColorKind kind) const
{
    QStringList out;
    QVariant stored = m_store.value(key(kind));
    // The INI settings file writes a one-item list as its item alone: read back after a
    // restart, it is a plain string.
    if (stored.typeId() == QMetaType::QString)
        stored = QVariantList{stored};
    if (stored.typeId() != QMetaType::QStringList && stored.typeId() != QMetaType::QVariantList)
        return out;
    for (const QVariant &entry : stored.toList()) {
        if (entry.typeId() != QMetaType::QString)
            continue;
        if (const auto color = TextColors::normalize(QStringView(entry.toString())))
            out.append(*color);
        // Counts accepted colours only, so bad entries don't use up places: two bad ones followed
        // by eight good ones still give eight.
        if (out.size() == limit)
            break;
    }
    return out;
}

// Rebuilds the list with the new colour in front and its older entry left out: recording B over A,
// B, C gives B, A, C. With eight others already stored, the last one drops off.
void RecentColors::record(const QString &color, ColorKind kind)
{
    const auto normalized = TextColors::normalize(QStringView(color));
    if (!normalized)
        return;
    QStringList list(*normalized);
    // Both sides of the comparison are normalized, so two spellings of one colour can't both stay
    // in the list.
    for (const QString &c : colors(kind))
        if (c != *normalized)
            list.append(c);
    m_store.setValue(key(kind), list.mid(0, limit));
}

namespace ColorEditing {

namespace {

AttributeKey colorEditingKey(ColorKind kind)
{
    return kind == ColorKind::text ? AttributeKey::TextColor : AttributeKey::Highlight;
}

} // namespace

// Gathers the distinct colours of the selected runs, with "no colour" counted as one more value:
// red and plain text together count 2 and give mixed.
ColorState colorState(const TovraTextView &view, ColorKind kind)
{
    const TextRange sel = view.selection().selectedRange();
    if (sel.isEmpty()) {
        const TextColors colors = TextAttributes::colors(view.selection().typingAttributes());
        const auto &color = kind == ColorKind::text ? colors.text : colors.highlight;
        return color ? ColorState::of(*color) : ColorState::none();
    }
    const AttributedText &text = view.textStorage().text();
    std::set<QString> colors;
    bool uncoloured = false;
    bool seen = false;
    const auto count = [&] { return qsizetype(colors.size()) + (uncoloured ? 1 : 0); };
    text.enumerateRuns(sel, [&](TextRange run, const AttributeSet &a) {
        // After a second value the answer is settled and later runs are ignored. Runs that take no
        // colour, or hold only breaks, don't count, so an uncoloured line break between two red
        // words still gives red.
        if (count() > 1 || !TypographyEditing::takesColor(a)
            || EditorCommands::onlyBreaks(QStringView(text.string()).mid(run.location, run.length)))
            return;
        seen = true;
        const AttributeValue *v = a.value(colorEditingKey(kind));
        if (v && v->asString())
            colors.insert(*v->asString());
        else
            uncoloured = true;
    });
    // Nothing in the selection could carry a colour, for example when it lies wholly in code.
    if (!seen)
        return ColorState::none();
    if (count() > 1)
        return ColorState::mixed();
    if (colors.size() == 1)
        return ColorState::of(*colors.begin());
    return ColorState::none();
}

void applyColor(TovraTextView &view, const std::optional<QString> &color, ColorKind kind)
{
    // Invalid text becomes an empty optional here, which is why it removes the colour just as
    // passing none does.
    const std::optional<QString> normalized = TextColors::normalize(color);
    TypographyEditing::changeValuedMarks(view, kind == ColorKind::text ? QStringLiteral("Text Color") : QStringLiteral("Highlight"),
                                         [&](TextColors &c, const BlockKind &) {
                                             (kind == ColorKind::text ? c.text : c.highlight) = normalized;
                                         });
}

void clearFormatting(TovraTextView &view)
{
    // Marked text belongs to an input method's unfinished composition, so nothing is changed while
    // it exists.
    if (view.selection().hasMarkedText())
        return;
    const TextRange sel = view.selection().selectedRange();
    if (sel.isEmpty()) {
        const AttributeSet &typing = view.selection().typingAttributes();
        const AttributeValue *b = typing.value(AttributeKey::Block);
        // The typing attributes' own block comes first; the paragraph at the caret is asked only
        // when they have none.
        const auto block = b ? TextAttributes::blockAttribute(b) : view.structure().block(sel.location);
        std::optional<QString> link;
        if (const AttributeValue *v = typing.value(AttributeKey::Link); v && v->asString())
            link = *v->asString();
        view.selection().setTypingAttributes(view.style().typingAttributes(block, MarkSet(), link, TextColors::none()));
        // The cleared style is stored along with the caret's location, in addition to the typing
        // attributes set above.
        view.selection().setStoredTypingStyle(TovraTextView::StoredTypingStyle{sel.location, MarkSet(), TextColors::none()});
        return;
    }
    TypographyEditing::rewriteSelectedRuns(view, QStringLiteral("Clear Formatting"),
                                           [](const AttributeSet &a) -> std::optional<AttributeSet> {
                                               const auto block = TextAttributes::blockAttribute(a.value(AttributeKey::Block));
                                               // An empty result leaves the run as it is, both for
                                               // code and atoms and, below, for a run that had
                                               // nothing to clear.
                                               if (block->kind().isCodeBlock() || block->kind().isAtom())
                                                   return std::nullopt;
                                               // Only colours and marks are replaced in a copy of
                                               // the run's attributes; the others, links among
                                               // them, carry over.
                                               AttributeSet cleared = TextAttributes::applying(TextColors::none(), a).with(
                                                   AttributeKey::Marks, TextAttributes::marksValue(MarkSet()));
                                               if (cleared == a)
                                                   return std::nullopt;
                                               return cleared;
                                           },
                                           [](const Inline &run) {
                                               // A hard break is passed through untouched; other
                                               // inline runs keep everything but their marks and
                                               // colours.
                                               if (run.isHardBreak())
                                                   return run;
                                               Inline out = run;
                                               out.marks = MarkSet();
                                               out.colors = TextColors::none();
                                               return out;
                                           });
}

// A missing string and an unreadable one both give none, which applyColor takes as a request to
// remove the colour.
std::optional<QString> color(const CommandSender &sender)
{
    const auto represented = sender.menuString();
    return represented ? TextColors::normalize(QStringView(*represented)) : std::nullopt;
}

} // namespace ColorEditing

} // namespace tovra
