/*
 * Turns a table cell's blocks into styled editor text and reads edited text back into a cell.
 * Going out, Projection builds the text, the editor style restyles it, and applyLook then lays the
 * cell's own look over the display values. That order matters, because the look is computed from
 * display values already in the text. Coming back, content splits the text into parallel lists of
 * paragraphs, alignments and lines, and edited puts them into a copy of the cell and decides
 * whether its formula survives. Bold fonts and paragraph styles are shared by all callers through
 * function statics, while PlainStrings keeps its attribute sets per instance.
 */
#include "TovraEditor/TableCellText.h"

#include "TovraFormulas/FormulaTable.h"
#include "TovraText/BlockAttribute.h"
#include "TovraText/EditorStyle.h"
#include "TovraText/ParagraphLayout.h"
#include "TovraText/Projection.h"
#include "TovraText/TextStorage.h"
#include "TovraText/WeakKeyedCache.h"

#include <QtGui/QFont>

#include <map>

namespace tovra {

namespace {

ParagraphStyle::Alignment cellParagraphAlignment(std::optional<TextAlignment> alignment)
{
    // No alignment gives natural, and so does any value the switch doesn't list.
    if (!alignment)
        return ParagraphStyle::Alignment::natural;
    switch (*alignment) {
    case TextAlignment::center: return ParagraphStyle::Alignment::center;
    case TextAlignment::right: return ParagraphStyle::Alignment::right;
    case TextAlignment::justify: return ParagraphStyle::Alignment::justified;
    }
    return ParagraphStyle::Alignment::natural;
}

// Bold fonts made from the style's shared fonts, kept so equal runs stay equal. Both are held
// weakly: a note's style that goes takes its fonts with it, and a bold one no run uses goes too.
std::shared_ptr<const QFont> cellBoldFont(const std::shared_ptr<const QFont> &font)
{
    static WeakKeyedCache<std::weak_ptr<const QFont>> made;
    if (!font)
        return font;
    // A known entry may have expired because no run holds its bold font any more. The lookup then
    // falls through, and a new font is made and inserted under the same key.
    if (const std::weak_ptr<const QFont> *known = made.find(font.get())) {
        if (auto bold = known->lock())
            return bold;
    }
    QFont bold(*font);
    bold.setBold(true);
    auto result = std::make_shared<const QFont>(bold);
    made.insert(font.get(), font, result);
    return result;
}

// The new display values of the runs in `range`, as (range, value) pairs.
std::vector<std::pair<TextRange, AttributeValue>> cellLookRuns(const AttributedText &text, TextRange range,
                                                               const EditorStyle &style, TableCellText::Look look)
{
    // Changed values are collected here and written by the callers afterwards, so the runs aren't
    // altered while enumerateRuns walks them. A run without a display value is skipped and keeps
    // what it has.
    std::vector<std::pair<TextRange, AttributeValue>> out;
    text.enumerateRuns(range, [&](TextRange run, const AttributeSet &attributes) {
        const AttributeValue *value = attributes.value(AttributeKey::Display);
        const DisplayAttributes *display = value ? value->as<DisplayAttributes>() : nullptr;
        if (!display)
            return;
        // The stored value is const and may be shared with other runs, so the changes go into a
        // copy.
        DisplayAttributes changed = *display;
        const AttributeValue *blockValue = attributes.value(AttributeKey::Block);
        const BlockAttribute *block = blockValue ? blockValue->as<BlockAttribute>() : nullptr;
        // Only plain paragraphs get the table's paragraph style. List items and other block kinds
        // keep the one the restyle gave them, though header and error looks still apply to them.
        if (block && block->kind().isParagraph() && !block->list())
            changed.paragraphStyle = TableCellText::paragraphStyle(block->textAlign());
        if (look.header)
            changed.font = cellBoldFont(changed.font);
        if (look.error)
            changed.foreground = DisplayColor{TableCellText::errorColor(false), TableCellText::errorColor(true)};
        out.emplace_back(run, AttributeValue(style.intern(std::move(changed))));
    });
    return out;
}

} // namespace

namespace TableCellText {

Look look(const TableCell &cell)
{
    // The formula is checked first, so a cell without one never gets the error look, even when its
    // typed text reads like an error value.
    return Look{cell.header, cell.formula.has_value() && TableFormulas::shownFormulaError(cell).has_value()};
}

namespace {

AttributedText stringWithLook(const TableCell &cell, const EditorStyle &style, Look look)
{
    AttributedText text = Projection::attributedString(cell.blocks(), style);
    // Must run before applyLook, which builds on each run's existing display value.
    style.restyle(text, TextRange(0, text.length()), std::nullopt, true, false);
    applyLook(text, TextRange(0, text.length()), style, look);
    return text;
}

} // namespace

AttributedText string(const TableCell &cell, const EditorStyle &style)
{
    return stringWithLook(cell, style, look(cell));
}

namespace {

// One unformatted run of text that the projection keeps as it is (no breaks, attachments or
// control characters).
bool tableCellPlainRun(const TableCell &cell)
{
    // The size checks come first because the code below indexes [0][0]. An empty cell is refused
    // either here or by the empty text check.
    if (cell.paragraphs.size() != 1 || cell.paragraphs[0].size() != 1 || !cell.lines.empty() || !cell.alignments.empty())
        return false;
    const Inline &run = cell.paragraphs[0][0];
    if (run.isHardBreak() || run.text.isEmpty() || !run.marks.isEmpty() || run.link || !run.colors.isEmpty())
        return false;
    // A character outside the 16-bit range, such as most emoji, is stored as two surrogates, so
    // one of them sends the whole cell the long way. A tab does too, being below 0x20.
    return std::none_of(run.text.begin(), run.text.end(), [](QChar c) {
        return c.unicode() < 0x20 || c.unicode() == 0x7f || c.unicode() == Projection::attachmentCharacter
               || c.unicode() == 0x2028 || c.unicode() == 0x2029 || c.isSurrogate();
    });
}

} // namespace

// Returns a pointer into m_sets, valid as long as this object lives, or null when the cell needs
// the full path. Each slot is filled at most once: a plain header cell without an error uses
// [1][0].
const AttributeSet *PlainStrings::plainSet(const TableCell &cell)
{
    if (!tableCellPlainRun(cell))
        return nullptr;
    const Look l = look(cell);
    std::optional<AttributeSet> &set = m_sets[l.header][l.error];
    // m_known is separate from the set so that a failed probe is remembered as well. Otherwise
    // each cell of that look would repeat the probe.
    if (!m_known[l.header][l.error]) {
        // What a cell of the same look and another plain text gets: one run of one set, or
        // the long way for every such cell.
        TableCell probe = cell;
        probe.paragraphs[0][0].text = QStringLiteral("x");
        // The look comes from the cell's own text (an error value), so the probe keeps it.
        const AttributedText made = stringWithLook(probe, m_style, l);
        // The cell's text may come with its paragraph's terminator.
        if ((made.string() == QLatin1String("x") || made.string() == QLatin1String("x\n")) && made.runCount() == 1) {
            set = made.runAttributes(0);
            // Length 2 means "x\n", so string() must add the newline itself: "ab" becomes "ab\n",
            // all under the one set.
            m_terminated[l.header][l.error] = made.length() == 2;
        }
        m_known[l.header][l.error] = true;
    }
    return set ? &*set : nullptr;
}

AttributedText PlainStrings::string(const TableCell &cell)
{
    const AttributeSet *set = plainSet(cell);
    if (!set)
        return TableCellText::string(cell, m_style);
    const Look l = look(cell);
    const QString &text = cell.paragraphs[0][0].text;
    return AttributedText(m_terminated[l.header][l.error] ? text + QLatin1Char('\n') : text, *set);
}

const DisplayAttributes *PlainStrings::plainDisplay(const TableCell &cell)
{
    const AttributeSet *set = plainSet(cell);
    // A syntax colour lives outside the display value, so handing out that value alone would lose
    // it.
    if (!set || set->value(AttributeKey::SyntaxColor))
        return nullptr;
    const AttributeValue *value = set->value(AttributeKey::Display);
    const DisplayAttributes *display = value ? value->as<DisplayAttributes>() : nullptr;
    if (!display || !ParagraphLayout::drawsByFontAndPen(*display))
        return nullptr;
    return display;
}

Content content(const AttributedText &text)
{
    TableCell cell;
    cell.paragraphs.clear();
    // Each block adds one entry to all three lists, so index i means the same line in each. An
    // atom has no inline text and becomes an empty paragraph.
    for (const Block &given : Projection::blocks(text)) {
        const Block block = TableCell::cellBlock(given);
        cell.paragraphs.push_back(block.kind.isAtom() ? std::vector<Inline>{} : block.inlines);
        cell.alignments.push_back(block.kind.isParagraph() ? block.textAlign : std::nullopt);
        cell.lines.push_back(CellLine{block.kind, block.list});
    }
    // The result is read from a constructed cell because the raw lists hold an entry per block
    // even when all are natural and plain. tableCellPlainRun relies on those lists being empty for
    // such a cell.
    const TableCell fitted(false, 1, 1, std::nullopt, std::move(cell.paragraphs), std::move(cell.alignments),
                           std::nullopt, std::move(cell.lines));
    return Content{fitted.paragraphs, fitted.alignments, fitted.lines};
}

TableCell edited(const TableCell &cell, const AttributedText &text)
{
    Content now = content(text);
    TableCell out = cell;
    if (out.formula) {
        // Compares plain text only, so making a shown 42 bold keeps the formula, while changing it
        // to 43 drops it. The paragraphs are copied here because they are moved into the result
        // below.
        const TableCell plain(false, 1, 1, std::nullopt, now.paragraphs);
        if (plain.plainText() != cell.plainText())
            out.formula.reset();
    }
    out.paragraphs = std::move(now.paragraphs);
    out.alignments = std::move(now.alignments);
    out.lines = std::move(now.lines);
    if (!out.lines.empty())
        out.formula.reset();
    return out;
}

void applyLook(AttributedText &text, TextRange range, const EditorStyle &style, Look look)
{
    // The pairs own their values, so writing to the text during this loop is fine.
    for (auto &[run, value] : cellLookRuns(text, range, style, look))
        text.addAttribute(AttributeKey::Display, value, run);
    // A cell is too narrow for the code label beside its text.
    text.removeAttribute(AttributeKey::CodeLabel, range.clamped(text.length()));
}

void applyLook(TextStorage &storage, TextRange range, const EditorStyle &style, Look look)
{
    // Computed in full before the first write, since each addAttribute changes the text the runs
    // were read from. With nothing to change, the return comes before beginEditing, so the begin
    // and end calls stay paired.
    const auto runs = cellLookRuns(storage.text(), range, style, look);
    if (runs.empty())
        return;
    storage.beginEditing();
    for (const auto &[run, value] : runs)
        storage.addAttribute(AttributeKey::Display, value, run);
    storage.removeAttribute(AttributeKey::CodeLabel, range.clamped(storage.length()));
    storage.endEditing();
}

std::shared_ptr<const ParagraphStyle> paragraphStyle(std::optional<TextAlignment> alignment)
{
    // Slot 0 is for no alignment and slots 1 to 3 follow the order of allTextAlignments. Sharing
    // one object per alignment lets equal paragraphs hold the same pointer.
    static const auto styles = [] {
        std::map<int, std::shared_ptr<const ParagraphStyle>> made;
        for (int i = 0; i < 4; ++i) {
            ParagraphStyle s;
            s.lineHeightMultiple = lineHeightMultiple;
            s.alignment = cellParagraphAlignment(i == 0 ? std::nullopt : std::optional(allTextAlignments[i - 1]));
            made[i] = std::make_shared<const ParagraphStyle>(s);
        }
        return made;
    }();
    int index = 0;
    // The second entry of allTextAlignments gives 1 + 1 = 2. An index above 3 makes styles.at
    // throw, so another alignment also needs a higher loop bound above.
    if (alignment)
        index = 1 + int(std::find(allTextAlignments.begin(), allTextAlignments.end(), *alignment)
                        - allTextAlignments.begin());
    return styles.at(index);
}

QColor errorColor(bool dark)
{
    // Runs store both variants in a DisplayColor, while the error corner widget picks one from its
    // palette's lightness.
    return dark ? QColor(255, 69, 58) : QColor(255, 59, 48);
}

QColor referenceColor(int index, bool dark)
{
    // Blue, green, purple, orange, pink, teal, brown, indigo.
    static const QColor light[8] = {QColor(0, 122, 255),  QColor(52, 199, 89),  QColor(175, 82, 222),
                                    QColor(255, 149, 0),  QColor(255, 45, 85),  QColor(48, 176, 199),
                                    QColor(162, 132, 94), QColor(88, 86, 214)};
    static const QColor darkColors[8] = {QColor(10, 132, 255), QColor(48, 209, 88),  QColor(191, 90, 242),
                                         QColor(255, 159, 10), QColor(255, 55, 95),  QColor(64, 200, 224),
                                         QColor(172, 142, 104), QColor(94, 92, 230)};
    // The remainder of a negative number is negative in C++, hence the second step: -1 gives -1,
    // then 7, the last colour. Index 10 gives 2, purple.
    const int i = ((index % 8) + 8) % 8;
    return dark ? darkColors[i] : light[i];
}

} // namespace TableCellText

} // namespace tovra
