/*
 * Builds table cells, the row container and whole tables, and converts cells to and from blocks. A
 * cell keeps its text in paragraphs, with alignments and lines as side vectors matched by index;
 * either may be empty when it would say nothing, and the accessors supply defaults past its end.
 * blocks() expands that form into full blocks, and setBlocks() first reduces each block to what a
 * cell can hold, then splits it up again. TableData::normalized() uses this round trip to bring a
 * table within its limits. Rows sit behind node pointers, so comparison can skip rows that two
 * tables share.
 */
#include "TovraCore/Blocks.h"

#include <algorithm>

namespace tovra {

namespace {

// True for an empty vector too, so a cell without alignments and one whose entries are all absent
// end up in the same form.
bool allAbsent(const std::vector<std::optional<TextAlignment>> &alignments)
{
    return std::all_of(alignments.begin(), alignments.end(), [](const auto &a) { return !a.has_value(); });
}

bool allPlain(const std::vector<CellLine> &lines)
{
    return std::all_of(lines.begin(), lines.end(), [](const CellLine &l) { return l.isPlain(); });
}

// What the formula engine accepts as a stored formula.
bool isStorableFormula(const QString &formula)
{
    // Sizes count UTF-16 units. A lone "=" is refused because it has no expression after it.
    if (formula.size() < 2 || formula.size() > 2000 || formula[0] != u'=')
        return false;
    for (QChar ch : formula) {
        const char16_t c = ch.unicode();
        // Control characters include tab and line feed; U+2028 and U+2029 are line breaks outside
        // that range, so a stored formula stays on one line.
        if (c <= 0x1F || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029)
            return false;
    }
    return true;
}

} // namespace

// ---------------------------------------------------------------------------

TableCell::TableCell(bool header_, std::int64_t colspan_, std::int64_t rowspan_,
                     std::optional<std::vector<std::int64_t>> colwidth_, std::vector<std::vector<Inline>> paragraphs_,
                     std::vector<std::optional<TextAlignment>> alignments_, std::optional<QString> formula_,
                     std::vector<CellLine> lines_)
    : header(header_), colspan(colspan_), rowspan(rowspan_), colwidth(std::move(colwidth_)),
      paragraphs(std::move(paragraphs_)), alignments(std::move(alignments_)), formula(std::move(formula_)),
      lines(std::move(lines_))
{
    // A cell has at least one paragraph, even when it has no text; an empty cell is one empty
    // paragraph.
    if (paragraphs.empty())
        paragraphs.emplace_back();
    // Vectors that carry no information are emptied, so that equal cells do not differ by a row of
    // absent or plain entries.
    if (allAbsent(alignments))
        alignments.clear();
    if (allPlain(lines))
        lines.clear();
}

TableCell TableCell::withText(const QString &text, bool header)
{
    TableCell cell;
    cell.header = header;
    // Empty text leaves the paragraph empty instead of storing a run of no length.
    if (!text.isEmpty())
        cell.paragraphs = {{Inline::run(text)}};
    return cell;
}

CellLine TableCell::line(std::size_t index) const
{
    // An index past the end is normal here: lines is empty for a plain cell, and each of its
    // paragraphs then reads as an ordinary one.
    return index < lines.size() ? lines[index] : CellLine::paragraph();
}

std::optional<TextAlignment> TableCell::alignment(std::size_t index) const
{
    return index < alignments.size() ? alignments[index] : std::nullopt;
}

bool TableCell::isRich() const
{
    // Rich means that at least one entry in lines is not plain; alignment or several paragraphs
    // alone do not make a cell rich.
    return !allPlain(lines);
}

std::vector<Block> TableCell::blocks() const
{
    std::vector<Block> out;
    out.reserve(paragraphs.size());
    // The paragraphs decide how many blocks come out, so surplus entries in lines or alignments
    // are ignored.
    for (std::size_t i = 0; i < paragraphs.size(); ++i) {
        CellLine l = line(i);
        Block b;
        // Alignment is kept for paragraphs only. The kind has to be tested here, before the next
        // line moves it out of l.
        b.textAlign = l.kind.isParagraph() ? alignment(i) : std::nullopt;
        b.kind = std::move(l.kind);
        b.list = std::move(l.list);
        b.inlines = paragraphs[i];
        out.push_back(std::move(b));
    }
    return out;
}

// Reduces a block to a paragraph or a code block. Headings and captions keep their inlines but
// lose their kind; other kinds fall back to their plain text as a single run, or to an empty
// paragraph when there is none.
Block TableCell::cellBlock(const Block &block)
{
    Block out;
    switch (block.kind.tag()) {
    case BlockKind::Tag::heading:
    case BlockKind::Tag::caption:
    case BlockKind::Tag::paragraph:
        out.kind = BlockKind::paragraph();
        out.inlines = block.inlines;
        break;
    case BlockKind::Tag::codeBlock:
        out.kind = block.kind;
        out.inlines = block.inlines;
        break;
    default: {
        out.kind = BlockKind::paragraph();
        const QString text = block.plainText();
        if (!text.isEmpty())
            out.inlines = {Inline::run(text)};
        break;
    }
    }
    out.textAlign = block.textAlign;

    if (block.list) {
        const ListContext &old = *block.list;
        ListContext kept;
        kept.continuation = old.continuation;
        kept.checked = old.checked;
        // Only list levels whose kind has items survive. Levels of item, non-item, item become two
        // item levels, and a block with no such level leaves the list altogether.
        for (const ListLevel &level : old.levels)
            if (level.kind.hasItems())
                kept.levels.push_back(level);
        if (!kept.levels.empty()) {
            // Reading the last old level is sound because a kept level proves that old.levels is
            // not empty.
            const bool innermostRemoved = !old.levels.back().kind.hasItems();
            if (innermostRemoved)
                kept.continuation = true; // it continues the item it was nested in
            out.list = std::move(kept);
        }
    }
    return out;
}

// Replaces the whole content. Blocks are fitted before they are canonicalized, so the canonical
// form is worked out from the kinds the cell will really hold.
void TableCell::setBlocks(const std::vector<Block> &given)
{
    std::vector<Block> fitted;
    fitted.reserve(given.size());
    for (const Block &b : given)
        fitted.push_back(cellBlock(b));
    const std::vector<Block> canonical = Blocks::canonicalize(fitted);

    paragraphs.clear();
    alignments.clear();
    lines.clear();
    // One entry goes into each vector per block, which keeps the three aligned by index until the
    // empty ones are dropped below.
    for (const Block &b : canonical) {
        paragraphs.push_back(b.kind.isAtom() ? std::vector<Inline>{} : b.inlines);
        alignments.push_back(b.kind.isParagraph() ? b.textAlign : std::nullopt);
        lines.push_back(CellLine{b.kind, b.list});
    }
    // No blocks at all still gives the one empty paragraph that a cell needs.
    if (paragraphs.empty()) {
        paragraphs.emplace_back();
        alignments.clear();
        lines.clear();
    }
    if (allAbsent(alignments))
        alignments.clear();
    if (allPlain(lines))
        lines.clear();
    // A formula and rich content exclude each other here, and the content wins. This must follow
    // the trimming of lines, from which isRich() reads.
    if (isRich())
        formula.reset();
}

QString TableCell::plainText() const
{
    // One paragraph shares its text instead of copying it.
    if (paragraphs.size() == 1)
        return tovra::plainText(paragraphs.front());
    QString out;
    for (std::size_t i = 0; i < paragraphs.size(); ++i) {
        if (i)
            out += QLatin1Char('\n');
        out += tovra::plainText(paragraphs[i]);
    }
    return out;
}

// ---------------------------------------------------------------------------
// Shared rows

TableRows::iterator TableRows::insert(const_iterator at, Row row)
{
    // The position is turned into an index first, since inserting may move the vector's storage
    // and leave the pointer behind at dangling.
    const auto offset = at.slot() - m_nodes.data();
    m_nodes.insert(m_nodes.begin() + offset, makeNode(std::move(row)));
    return iterator(m_nodes.data() + offset);
}

TableRows::iterator TableRows::insert(const_iterator at, std::size_t count, const Row &row)
{
    const auto offset = at.slot() - m_nodes.data();
    // Each new row gets a node of its own. All copies are made before m_nodes changes, so row may
    // refer to a row of this container.
    std::vector<NodePointer> made;
    made.reserve(count);
    for (std::size_t k = 0; k < count; ++k)
        made.push_back(makeNode(row));
    m_nodes.insert(m_nodes.begin() + offset, made.begin(), made.end());
    return iterator(m_nodes.data() + offset);
}

TableRows::iterator TableRows::erase(const_iterator at)
{
    return erase(at, at + 1);
}

TableRows::iterator TableRows::erase(const_iterator first, const_iterator last)
{
    // Both ends are taken as indexes before erasing; the result points at the row that followed
    // the erased range, or at the end.
    const auto from = first.slot() - m_nodes.data();
    const auto to = last.slot() - m_nodes.data();
    m_nodes.erase(m_nodes.begin() + from, m_nodes.begin() + to);
    return iterator(m_nodes.data() + from);
}

void TableRows::resize(std::size_t n)
{
    resize(n, Row());
}

void TableRows::resize(std::size_t n, const Row &row)
{
    if (n <= m_nodes.size()) {
        m_nodes.resize(n);
        return;
    }
    insert(end(), n - m_nodes.size(), row);
}

void TableRows::assign(std::size_t n, const Row &row)
{
    m_nodes.clear();
    resize(n, row);
}

bool operator==(const TableRows &a, const TableRows &b)
{
    if (a.size() != b.size())
        return false;
    // A row held in common counts as equal without a look at its cells, so comparing a table with
    // a lightly edited copy is cheap.
    for (std::size_t r = 0; r < a.size(); ++r)
        if (!a.sharesRow(r, b, r) && a[r] != b[r])
            return false;
    return true;
}

// ---------------------------------------------------------------------------

TableData TableData::empty(std::int64_t rowCount, std::int64_t columns)
{
    // Sizes below one are raised to one: empty(0, 3) gives a single row of three header cells.
    const auto height = std::size_t(std::max<std::int64_t>(rowCount, 1));
    const auto width = std::size_t(std::max<std::int64_t>(columns, 1));
    TableData table;
    table.rows.reserve(height);
    for (std::size_t r = 0; r < height; ++r) {
        std::vector<TableCell> row(width);
        for (TableCell &cell : row)
            cell.header = r == 0;
        table.rows.push_back(std::move(row));
    }
    return table;
}

// The widest row by summed colspans. Cells with colspans 2 and 1 count as 3; a cell reaching down
// from a row above by rowspan is not added.
std::int64_t TableData::columnCount() const
{
    std::int64_t widest = 0;
    for (const auto &row : rows) {
        std::int64_t sum = 0;
        for (const TableCell &cell : row)
            sum += cell.colspan;
        widest = std::max(widest, sum);
    }
    return widest;
}

TableData TableData::normalized() const
{
    TableData out;
    // The row limit applies to the given rows, so rows dropped later for being empty are not made
    // up for from beyond it.
    const std::size_t rowCount = std::min<std::size_t>(rows.size(), std::size_t(maxRows));
    out.rows.reserve(rowCount);
    for (std::size_t r = 0; r < rowCount; ++r) {
        std::vector<TableCell> row;
        std::int64_t span = 0;
        for (const TableCell &given : rows[r]) {
            TableCell cell = given;
            cell.colspan = std::clamp<std::int64_t>(cell.colspan, 1, 1000);
            cell.rowspan = std::clamp<std::int64_t>(cell.rowspan, 1, 1000);
            // The first cell that does not fit ends its row, even if a narrower one after it would
            // have fitted.
            if (span + cell.colspan > maxColumns)
                break;
            if (cell.colwidth) {
                const auto &w = *cell.colwidth;
                // Widths must match the clamped colspan, one for each column: colspan 2 with {120,
                // 80} stays, while {120} or {120, 0} loses all its widths.
                const bool fits = std::int64_t(w.size()) == cell.colspan
                    && std::all_of(w.begin(), w.end(), [](std::int64_t x) { return x >= 1 && x <= 10000; });
                if (!fits)
                    cell.colwidth.reset();
            }
            if (cell.paragraphs.empty())
                cell.paragraphs.emplace_back();
            if (cell.formula && !isStorableFormula(*cell.formula))
                cell.formula.reset();
            // The round trip through blocks makes rich content canonical and drops its formula.
            // Otherwise lines holds plain entries at most and can go.
            if (cell.isRich())
                cell.setBlocks(cell.blocks());
            else
                cell.lines.clear();
            if (allAbsent(cell.alignments))
                cell.alignments.clear();
            else
                cell.alignments.resize(cell.paragraphs.size());
            span += cell.colspan;
            row.push_back(std::move(cell));
        }
        if (!row.empty())
            out.rows.push_back(std::move(row));
    }
    // A table is left with at least one row and one cell, whatever was given.
    if (out.rows.empty())
        out.rows = {{TableCell()}};
    return out;
}

TableData TableData::mapInlines(const std::function<Inline(const Inline &)> &transform) const
{
    TableData out = *this;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        // The transform works on a copy of the row, which is written back only if a run really
        // changed; untouched rows stay as they were copied with the table.
        std::vector<TableCell> row = rows[r];
        bool changed = false;
        for (TableCell &cell : row)
            for (auto &paragraph : cell.paragraphs)
                for (Inline &run : paragraph) {
                    Inline next = transform(run);
                    if (next != run) {
                        run = std::move(next);
                        changed = true;
                    }
                }
        if (changed)
            out.rows[r] = std::move(row);
    }
    return out;
}

QString TableData::plainText() const
{
    QString out;
    // A flag rather than a test for empty output, because an empty first cell must still be
    // followed by its separator.
    bool first = true;
    for (const auto &row : rows) {
        for (const TableCell &cell : row) {
            if (!first)
                out += QLatin1Char('\n');
            first = false;
            out += cell.plainText();
        }
    }
    return out;
}

} // namespace tovra
