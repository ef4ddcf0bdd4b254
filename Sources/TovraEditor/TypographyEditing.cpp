#include "TovraEditor/TypographyEditing.h"

#include "TovraEditor/TovraTextView.h"
#include "TovraText/EditorStyle.h"

#include <algorithm>
#include <functional>

namespace tovra::TypographyEditing {

namespace {

template <typename T>
SelectionValue<T> valueState(const TovraTextView &view,
                             const std::function<std::optional<T>(const AttributeSet &, const BlockKind &)> &read)
{
    const TextRange sel = view.selection().selectedRange();
    if (sel.isEmpty()) {
        const AttributeSet &typing = view.selection().typingAttributes();
        const AttributeValue *b = typing.value(AttributeKey::Block);
        const auto block = b ? TextAttributes::blockAttribute(b) : view.structure().block(sel.location);
        return SelectionValue<T>::uniform(read(typing, block->kind()));
    }
    const AttributedText &text = view.textStorage().text();
    std::vector<std::optional<T>> values;
    text.enumerateRuns(sel, [&](TextRange run, const AttributeSet &a) {
        if (values.size() >= 2 || !takesColor(a) || EditorCommands::onlyBreaks(QStringView(text.string()).mid(run.location, run.length)))
            return;
        const auto v = read(a, TextAttributes::blockAttribute(a.value(AttributeKey::Block))->kind());
        if (std::find(values.begin(), values.end(), v) == values.end())
            values.push_back(v);
    });
    return SelectionValue<T>(values, std::nullopt);
}

// The block attributes of the paragraphs a range covers; an empty range covers the caret's.
void enumerateBlocks(const TovraTextView &view, TextRange range,
                     const std::function<void(const BlockAttribute &, bool &stop)> &body)
{
    const AttributedText &text = view.textStorage().text();
    const qsizetype L = text.length();
    bool stop = false;
    if (L == 0) {
        body(*BlockAttribute::paragraph(), stop);
        return;
    }
    const qsizetype start = view.structure().paragraph(std::min(range.location, L - 1)).content.location;
    const qsizetype end = std::min(L, std::max(range.end(), start + 1));
    text.enumerateRuns(TextRange(start, end - start), [&](TextRange, const AttributeSet &a) {
        if (!stop)
            body(*TextAttributes::blockAttribute(a.value(AttributeKey::Block)), stop);
    });
}

std::int64_t defaultSize(const TovraTextView &view, const BlockKind &kind, const TextColors &colors)
{
    return view.style().nominalSize(view.style().textSize(kind, colors));
}

} // namespace

// Runs in code blocks, atoms and inline code carry no colour or font.
bool takesColor(const AttributeSet &a)
{
    const auto block = TextAttributes::blockAttribute(a.value(AttributeKey::Block));
    return !block->kind().isCodeBlock() && !block->kind().isAtom()
        && !TextAttributes::marks(a.value(AttributeKey::Marks)).contains(MarkSet::code);
}

// The valued-mark change: each run's colours through `change`, or the typing attributes
// with a caret (which beeps where nothing can take colour).
void changeValuedMarks(TovraTextView &view, const QString &actionName,
                       const std::function<void(TextColors &, const BlockKind &)> &change)
{
    // Text still being composed belongs to the input method until it commits.
    if (view.selection().hasMarkedText())
        return;
    const TextRange sel = view.selection().selectedRange();
    if (sel.isEmpty()) {
        const AttributeSet &typing = view.selection().typingAttributes();
        const auto block = view.structure().block(sel.location);
        if (block->kind().isCodeBlock() || block->kind().isAtom() || view.selection().typingMarks().contains(MarkSet::code)) {
            EditorCommands::beep(view);
            return;
        }
        TextColors colors = TextAttributes::colors(typing);
        change(colors, block->kind());
        view.selection().setTypingAttributes(TextAttributes::applying(colors, typing));
        view.selection().setStoredTypingStyle(TovraTextView::StoredTypingStyle{sel.location, view.selection().typingMarks(), colors});
        return;
    }
    const auto rewrite = [&](const AttributeSet &a) -> std::optional<AttributeSet> {
        if (!takesColor(a))
            return std::nullopt;
        TextColors colors = TextAttributes::colors(a);
        const TextColors old = colors;
        change(colors, TextAttributes::blockAttribute(a.value(AttributeKey::Block))->kind());
        if (colors == old)
            return std::nullopt;
        return TextAttributes::applying(colors, a);
    };
    // Cell text takes the change as paragraph text; code-marked runs and breaks keep theirs.
    const auto cellRun = [&](const Inline &run) {
        if (run.isHardBreak() || run.marks.contains(MarkSet::code))
            return run;
        Inline out = run;
        change(out.colors, BlockKind::paragraph());
        out.colors = out.colors.normalized();
        return out;
    };
    rewriteSelectedRuns(view, actionName, rewrite, cellRun);
}

void rewriteSelectedRuns(TovraTextView &view, const QString &actionName,
                         const std::function<std::optional<AttributeSet>(const AttributeSet &)> &rewrite,
                         const std::function<Inline(const Inline &)> &tableRun)
{
    const TextRange sel = view.selection().selectedRange();
    const auto remembered = view.selection().selectedRanges();
    const auto tables = tableRun ? view.structure().tableCharacters(sel) : std::vector<TovraTextView::TableCharacter>();
    if (!tables.empty())
        view.pipeline().markStructural();
    if (!view.shouldChangeText(sel, std::nullopt))
        return;
    view.rewriteAttributes(sel, [&](TextStorage &storage) {
        std::vector<std::pair<TextRange, AttributeSet>> changes;
        storage.text().enumerateRuns(sel, [&](TextRange run, const AttributeSet &a) {
            if (auto changed = rewrite(a))
                changes.emplace_back(run, std::move(*changed));
        });
        for (const auto &[range, attributes] : changes)
            storage.setAttributes(range, attributes);
        // A table in the selection changes as a whole, every run of every cell.
        for (const auto &t : tables) {
            TableData next = t.table->mapInlines(tableRun);
            if (next == *t.table)
                continue;
            const auto updated = t.block->with({.kind = BlockKind::table(std::move(next))});
            storage.addAttribute(AttributeKey::Block, updated, view.structure().paragraph(t.location).full());
        }
    });
    view.didChangeText();
    view.undoManager().setActionName(actionName);
    view.selection().setSelectedRanges(remembered);
}

void unscript(TovraTextView &view)
{
    if (view.selection().hasMarkedText())
        return;
    const TextRange sel = view.selection().selectedRange();
    const QString name = QStringLiteral("Use Default Baseline");
    if (sel.isEmpty()) {
        if (view.selection().typingMarks().contains(MarkSet::superscript))
            EditorCommands::toggleMark(view, MarkSet::superscript, name);
        else if (view.selection().typingMarks().contains(MarkSet::subscript))
            EditorCommands::toggleMark(view, MarkSet::subscript, name);
        return;
    }
    const auto remembered = view.selection().selectedRanges();
    if (!view.shouldChangeText(sel, std::nullopt))
        return;
    const MarkSet scripts = MarkSet::superscript | MarkSet::subscript;
    view.rewriteAttributes(sel, [&](TextStorage &storage) {
        std::vector<std::pair<TextRange, MarkSet>> changes;
        storage.text().enumerateRuns(sel, [&](TextRange run, const AttributeSet &a) {
            const MarkSet marks = TextAttributes::marks(a.value(AttributeKey::Marks));
            if (!marks.isDisjoint(scripts))
                changes.emplace_back(run, marks.subtracting(scripts));
        });
        for (const auto &[range, marks] : changes)
            storage.addAttribute(AttributeKey::Marks, TextAttributes::marksValue(marks), range);
    });
    view.didChangeText();
    view.undoManager().setActionName(name);
    view.selection().setSelectedRanges(remembered);
}

void applyFontFamily(TovraTextView &view, std::optional<FontFamily> family)
{
    changeValuedMarks(view, QStringLiteral("Font"), [&](TextColors &c, const BlockKind &) { c.fontFamily = family; });
}

void applyFontSize(TovraTextView &view, std::optional<std::int64_t> size)
{
    if (size && !FontSize::inRange(*size))
        size.reset();
    changeValuedMarks(view, QStringLiteral("Font Size"), [&](TextColors &c, const BlockKind &) { c.setFontSize(size); });
}

void stepFontSize(TovraTextView &view, bool bigger)
{
    changeValuedMarks(view, QStringLiteral("Font Size"), [&](TextColors &c, const BlockKind &kind) {
        const std::int64_t base = c.fontSize().value_or(defaultSize(view, kind, c));
        c.setFontSize(FontSize::step(base, bigger));
    });
}

void setAlignment(TovraTextView &view, std::optional<TextAlignment> alignment)
{
    if (view.selection().hasMarkedText() || !view.isEditable())
        return;
    const TextRange sel = view.selection().selectedRange();
    const AttributedText &text = view.textStorage().text();
    struct Change {
        Projection::Paragraph paragraph;
        BlockAttribute::Pointer block;
    };
    std::vector<Change> changes;
    bool candidate = false;
    for (const auto &p : view.structure().paragraphs(sel)) {
        const auto old = Projection::blockAttribute(text, p.content.location);
        const BlockKind &kind = old->kind();
        if (kind.takesTextAlign()) {
            candidate = true;
            if (old->textAlign() != alignment)
                changes.push_back({p, old->with({.textAlign = alignment})});
        } else if (const TableData *table = kind.tableData(); table && !sel.isEmpty()) {
            candidate = true;
            TableData aligned = *table;
            for (auto &row : aligned.rows)
                for (TableCell &cell : row)
                    cell.alignments = alignment ? std::vector<std::optional<TextAlignment>>(cell.paragraphs.size(),
                                                                                            alignment)
                                                : std::vector<std::optional<TextAlignment>>{};
            if (aligned != *table)
                changes.push_back({p, old->with({.kind = BlockKind::table(std::move(aligned))})});
        }
    }
    if (changes.empty()) {
        if (!candidate)
            EditorCommands::beep(view);
        return;
    }
    const qsizetype start = changes.front().paragraph.content.location;
    const TextRange span(start, changes.back().paragraph.full().end() - start);
    if (!span.isEmpty()) {
        view.pipeline().markStructural();
        const auto remembered = view.selection().selectedRanges();
        if (view.shouldChangeText(span, std::nullopt)) {
            view.rewriteAttributes(span, [&](TextStorage &storage) {
                for (const Change &c : changes)
                    storage.addAttribute(AttributeKey::Block, c.block, c.paragraph.full());
            });
            view.didChangeText();
            view.undoManager().setActionName(QStringLiteral("Alignment"));
            view.selection().setSelectedRanges(remembered);
        }
    }
    view.selection().refreshTypingAttributes();
}

SelectionValue<FontFamily> fontFamilyState(const TovraTextView &view)
{
    return valueState<FontFamily>(
        view, [](const AttributeSet &a, const BlockKind &) { return TextAttributes::colors(a).fontFamily; });
}

SelectionValue<std::int64_t> fontSizeState(const TovraTextView &view)
{
    return valueState<std::int64_t>(view, [&](const AttributeSet &a, const BlockKind &kind) {
        const TextColors colors = TextAttributes::colors(a);
        return std::optional<std::int64_t>(colors.fontSize().value_or(defaultSize(view, kind, colors)));
    });
}

SelectionValue<std::int64_t> fontSizeMarkState(const TovraTextView &view)
{
    return valueState<std::int64_t>(
        view, [](const AttributeSet &a, const BlockKind &) { return TextAttributes::colors(a).fontSize(); });
}

SelectionValue<TextAlignment> alignmentState(const TovraTextView &view)
{
    std::vector<std::optional<TextAlignment>> values;
    enumerateBlocks(view, view.selection().selectedRange(), [&](const BlockAttribute &b, bool &stop) {
        if (!b.kind().takesTextAlign())
            return;
        if (std::find(values.begin(), values.end(), b.textAlign()) == values.end())
            values.push_back(b.textAlign());
        stop = values.size() >= 2;
    });
    return SelectionValue<TextAlignment>(values, std::nullopt);
}

bool selectionTakesTypography(const TovraTextView &view)
{
    const TextRange sel = view.selection().selectedRange();
    if (sel.isEmpty()) {
        const BlockKind &kind = view.structure().block(sel.location)->kind();
        return !kind.isCodeBlock() && !kind.isAtom();
    }
    bool takes = false;
    enumerateBlocks(view, sel, [&](const BlockAttribute &b, bool &stop) {
        takes = b.kind().isHeading() || b.kind().isTable() || b.kind().isParagraph();
        stop = takes;
    });
    return takes;
}

std::optional<FontFamily> fontFamily(const CommandSender &sender)
{
    const auto raw = sender.menuString();
    return raw ? fontFamilyNamed(*raw) : std::nullopt;
}

std::optional<std::int64_t> fontSize(const CommandSender &sender)
{
    const int tag = sender.tagOrZero();
    return FontSize::inRange(tag) ? std::optional<std::int64_t>(tag) : std::nullopt;
}

std::optional<TextAlignment> alignment(const CommandSender &sender)
{
    return textAlignmentFromValue(sender.menuString());
}

} // namespace tovra::TypographyEditing
