/*
 * Keeps a table shown in the text and its measured layout in step while the table, the column
 * width or a typed formula changes. A new table goes through `replaceTable`, which compares it
 * with the one before, discards what no longer holds and marks changed rows as stale. Measuring
 * waits for the next `metrics` call, which redoes the stale rows or the whole layout. Cells count
 * as one line until `measureCells` stores their real heights. Grids prepared on other threads wait
 * in a list guarded by a mutex; the attachment's own state has no lock.
 */
#include "TovraEditor/TableAttachment.h"

#include "TovraEditor/TableFormulas.h"
#include "TovraEditor/TableView.h"
#include "TovraEditor/TovraTextView.h"
#include "TovraFormulas/FormulaTable.h"
#include "TovraText/BlockAttribute.h"
#include "TovraText/Projection.h"

#include <algorithm>
#include <cmath>
#include <mutex>

namespace tovra {

namespace {

// Formulas are counted by row, so a row with three formula cells adds one; every place that
// changes `m_formulaRows` has to use this same test.
bool tableAttachmentRowHasFormula(const std::vector<TableCell> &row)
{
    return std::any_of(row.begin(), row.end(), [](const TableCell &c) { return c.formula.has_value(); });
}

// What `prepare` read, per table block, while the block lives.
struct PreparedTable {
    // Weak, so that a table prepared but never shown doesn't keep its block alive.
    std::weak_ptr<const BlockAttribute> block;
    // Only compared, never dereferenced; it identifies a block only while `block` has not expired.
    const BlockAttribute *key = nullptr;
    std::shared_ptr<TableGrid> grid;
    std::size_t formulaRows = 0;
};

std::mutex preparedTablesLock;
std::vector<PreparedTable> preparedTables;

// The caller holds `preparedTablesLock`.
void prunePreparedTables()
{
    std::erase_if(preparedTables, [](const PreparedTable &p) { return p.block.expired(); });
}

} // namespace

void TableAttachment::prepare(const std::shared_ptr<const BlockAttribute> &block)
{
    const TableData *table = block ? block->kind().tableData() : nullptr;
    if (!table)
        return;
    // The grid is built and the rows are counted before the lock is taken, so threads preparing
    // large tables don't hold each other up.
    PreparedTable made{block, block.get(), std::make_shared<TableGrid>(*table), 0};
    for (const auto &row : table->rows)
        made.formulaRows += tableAttachmentRowHasFormula(row) ? 1 : 0;
    const std::lock_guard lock(preparedTablesLock);
    prunePreparedTables();
    preparedTables.push_back(std::move(made));
}

void TableAttachment::takePrepared(const BlockAttribute *block)
{
    const std::lock_guard lock(preparedTablesLock);
    // Pruning has to come before the search: a new block can get the address of a destroyed one,
    // and the old entry's key would then match the wrong table.
    prunePreparedTables();
    // Taken once: each opening of a note prepares its own.
    const auto it = std::find_if(preparedTables.begin(), preparedTables.end(),
                                 [&](const PreparedTable &p) { return p.key == block; });
    // With nothing prepared, only the formula rows are counted now; `metrics` builds the grid when
    // it is first needed.
    if (it == preparedTables.end()) {
        countFormulaRows();
        return;
    }
    m_preparedGrid = std::move(it->grid);
    m_formulaRows = it->formulaRows;
    preparedTables.erase(it);
}

TableAttachment::TableAttachment(TableData table, const EditorStyle &style, TovraTextView *textView)
    : m_style(style), m_textView(textView)
{
    auto own = std::make_shared<const TableData>(std::move(table));
    // The raw pointer stays valid through the move below, which passes on ownership without moving
    // the table itself.
    m_table = own.get();
    m_owner = std::move(own);
    countFormulaRows();
}

TableAttachment::TableAttachment(std::shared_ptr<const BlockAttribute> block, const EditorStyle &style,
                                 TovraTextView *textView)
    : m_style(style), m_textView(textView)
{
    // Stands in for a null block or one without a table, so `m_table` is never null.
    static const TableData none;
    const TableData *table = block ? block->kind().tableData() : nullptr;
    m_table = table ? table : &none;
    // Must follow the setting of `m_table`, which `countFormulaRows` reads, and precede the move
    // that empties `block`.
    takePrepared(block.get());
    m_owner = std::move(block);
}

TableAttachment::~TableAttachment() = default;

QSizeF TableAttachment::size(double available) const
{
    // This raised width also becomes `m_available`, so a later `metrics()` without a width
    // measures for the same column.
    const double width = std::max(available, TableMetrics::minimumWidth);
    const TableMetrics &m = metrics(width);
    return QSizeF(std::min(m.gridWidth(), width), m.height());
}

QWidget *TableAttachment::createWidget(QWidget *parent) const
{
    // `shared_from_this` needs a `shared_ptr` to own the attachment already, as the one made in
    // `attach` does.
    auto *view = new TableView(std::const_pointer_cast<TableAttachment>(shared_from_this()), parent);
    m_view = view;
    return view;
}

bool TableAttachment::holdsFocus(const QWidget *widget, const QWidget *focus) const
{
    if (HostedObject::holdsFocus(widget, focus))
        return true;
    const auto *view = qobject_cast<const TableView *>(widget);
    const TableFormulaEditor *formulas = view ? view->formulasIfAny() : nullptr;
    return formulas && formulas->chromeHolds(focus);
}

void TableAttachment::reload(QWidget *widget) const
{
    if (auto *view = qobject_cast<TableView *>(widget))
        view->reload();
}

TableView *TableAttachment::tableView() const
{
    return m_view.data();
}

void TableAttachment::setTableView(TableView *view) const
{
    m_view = view;
}

void TableAttachment::setTable(TableData table) const
{
    auto own = std::make_shared<const TableData>(std::move(table));
    const TableData *shown = own.get();
    replaceTable(std::move(own), shown);
}

void TableAttachment::setTable(std::shared_ptr<const BlockAttribute> block) const
{
    // A null block or one without a table leaves the table shown as it is.
    const TableData *shown = block ? block->kind().tableData() : nullptr;
    if (!shown)
        return;
    replaceTable(std::move(block), shown);
}

void TableAttachment::replaceTable(std::shared_ptr<const void> owner, const TableData *shown) const
{
    const TableData &table = *shown;
    // `old` lives in what `m_owner` holds, so all comparing has to be done before `m_owner` is
    // replaced below.
    const TableData &old = *m_table;
    bool sameShape = table.rows.size() == old.rows.size();
    // Rows that differ from the table shown before; rows shared with it are equal.
    std::vector<int> touched;
    // The loop ends at the first row whose cell count differs. `touched` is then incomplete, but
    // it goes unused, as heights, formula count and metrics are all made afresh.
    for (std::size_t r = 0; sameShape && r < table.rows.size(); ++r) {
        if (table.rows.sharesRow(r, old.rows, r))
            continue;
        const auto &now = table.rows[r];
        const auto &was = old.rows[r];
        if (now.size() != was.size())
            sameShape = false;
        else if (now != was)
            touched.push_back(int(r));
    }
    bool spansChanged = !sameShape;
    if (sameShape) {
        for (int r : touched) {
            const auto &now = table.rows[std::size_t(r)];
            const auto &was = old.rows[std::size_t(r)];
            for (std::size_t i = 0; i < now.size(); ++i) {
                if (now[i] == was[i])
                    continue;
                // NaN forgets this one cell and keeps its neighbours' heights. The bounds are
                // tested because the cache may be cleared and a row stays empty until one of its
                // cells is measured.
                if (std::size_t(r) < m_heights.size() && i < m_heights[std::size_t(r)].size())
                    m_heights[std::size_t(r)][i] = std::nan("");
                // A changed span moves other cells even when the cell counts match: going from
                // colspan 1 to 2 pushes the next cell one column on, so the grid can't be kept.
                spansChanged = spansChanged || now[i].colspan != was[i].colspan || now[i].rowspan != was[i].rowspan;
            }
            m_formulaRows -= tableAttachmentRowHasFormula(was) ? 1 : 0;
            m_formulaRows += tableAttachmentRowHasFormula(now) ? 1 : 0;
        }
    }
    m_owner = std::move(owner);
    m_table = shown;
    // An unused prepared grid describes the table shown before.
    m_preparedGrid.reset();
    if (!sameShape) {
        m_heights.clear();
        countFormulaRows();
    }
    // Changed spans or shape drop the metrics with their grid, and the stale rows with them.
    // Changed content alone keeps the grid and adds only the touched rows to those waiting. Equal
    // tables leave the metrics as they were.
    if (spansChanged) {
        m_metrics.reset();
        m_staleRows.clear();
        m_metricsStale = false;
    } else if (!touched.empty()) {
        m_staleRows.insert(m_staleRows.end(), touched.begin(), touched.end());
        m_metricsStale = true;
    }
}

void TableAttachment::countFormulaRows() const
{
    m_formulaRows = 0;
    for (const auto &row : m_table->rows)
        m_formulaRows += tableAttachmentRowHasFormula(row) ? 1 : 0;
}

void TableAttachment::sizeHeightCache() const
{
    // A row's heights are made when one of its cells is first measured.
    if (m_heights.size() != m_table->rows.size())
        m_heights.assign(m_table->rows.size(), {});
}

// Call `sizeHeightCache` first, since the row must exist. The reference holds only until the cache
// is resized or cleared.
double &TableAttachment::heightSlot(int row, int index) const
{
    std::vector<double> &heights = m_heights[std::size_t(row)];
    if (heights.empty())
        heights.assign(m_table->rows[std::size_t(row)].size(), std::nan(""));
    return heights[std::size_t(index)];
}

double TableAttachment::cellHeight(int row, int index, double textWidth) const
{
    sizeHeightCache();
    // The cell whose formula is being typed is as tall as that formula.
    if (m_formulaText && m_formulaText->row == row && m_formulaText->index == index)
        return tableCellTextHeight(TableCell::withText(m_formulaText->text), m_style, textWidth);
    // Read without `heightSlot`, which would fill an empty row with NaN and make `metrics` take it
    // for a row with measured cells.
    const std::vector<double> &heights = m_heights[std::size_t(row)];
    if (!m_measureAll && (heights.empty() || std::isnan(heights[std::size_t(index)])))
        return 0; // one line until the cell is drawn
    double &h = heightSlot(row, index);
    if (std::isnan(h))
        h = tableCellTextHeight(m_table->rows[std::size_t(row)][std::size_t(index)], m_style, textWidth);
    return h;
}

const TableMetrics &TableAttachment::metrics() const
{
    return metrics(m_available);
}

const TableMetrics &TableAttachment::metrics(double available) const
{
    if (m_metrics && available == m_available && !m_metricsStale)
        return *m_metrics;
    const TableMetrics::TextHeight textHeight = [this](int row, int index, double textWidth) {
        return cellHeight(row, index, textWidth);
    };
    if (m_metrics && available == m_available) {
        // Only some rows changed and the grid still fits: measure those rows again.
        std::sort(m_staleRows.begin(), m_staleRows.end());
        m_staleRows.erase(std::unique(m_staleRows.begin(), m_staleRows.end()), m_staleRows.end());
        // When `remeasureRows` reports false, control falls through to the full measuring below at
        // the same width.
        const bool done = m_metrics->remeasureRows(m_staleRows, tableCellLineHeight(m_style), textHeight);
        m_staleRows.clear();
        m_metricsStale = false;
        if (done)
            return *m_metrics;
    }
    m_available = available;
    // The grid doesn't depend on the width, and `replaceTable` drops the metrics when it no longer
    // fits, so one found here is moved over rather than built again. The moved-from metrics are
    // replaced below before anyone reads them.
    TableGrid grid = m_metrics ? std::move(m_metrics->grid)
                     : m_preparedGrid ? std::move(*m_preparedGrid)
                                      : TableGrid(*m_table);
    m_preparedGrid.reset();
    const double columnWidth = TableMetrics::columnWidthFor(available, grid.columns);
    // Heights depend on the column width, not on the available one, so they survive a change of
    // the latter that leaves the columns as wide as before.
    if (columnWidth != m_measuredColumnWidth) {
        m_heights.clear();
        m_measuredColumnWidth = columnWidth;
    }
    // Rows with no cell measured yet are one line (see `cellHeight`): no call per cell for them.
    const TableMetrics::RowMeasured rowMeasured = [this](int row) {
        // The row of a typed formula counts as measured even when its heights are empty; otherwise
        // `cellHeight` might not be asked and the row would stay one line tall.
        return m_measureAll || (m_formulaText && m_formulaText->row == row)
               || (m_heights.size() == m_table->rows.size() && !m_heights[std::size_t(row)].empty());
    };
    m_metrics = TableMetrics::measure(std::move(grid), available, tableCellLineHeight(m_style), textHeight,
                                      rowMeasured);
    m_staleRows.clear();
    m_metricsStale = false;
    return *m_metrics;
}

// Marks both the row the formula leaves and the row it enters; the same row twice does no harm, as
// `metrics` removes duplicates. The formula's height is never stored in `m_heights`, so the cell's
// own height counts again once the text is taken away.
void TableAttachment::setFormulaText(std::optional<FormulaText> text) const
{
    if (text == m_formulaText)
        return;
    // Only the rows of the cell showing the formula change height.
    if (m_formulaText)
        m_staleRows.push_back(m_formulaText->row);
    if (text)
        m_staleRows.push_back(text->row);
    m_metricsStale = true;
    m_formulaText = std::move(text);
}

bool TableAttachment::measureCells(int from, int to, int left, int right, const CellMeasure &measure) const
{
    // The order matters: `metrics` may clear the height cache when the column width changes, and
    // `sizeHeightCache` then gives it its rows back before slots are taken.
    const TableMetrics &m = metrics();
    sizeHeightCache();
    std::vector<int> grown;
    const double lineHeight = tableCellLineHeight(m_style);
    const double oneLine = std::ceil(lineHeight);
    // `to` is exclusive, hence `to - 1`. The placements found are candidates, and the test in the
    // loop drops those outside the rows and columns asked for.
    const auto [first, last] = m.grid.placementsAround(from, to - 1);
    for (std::size_t k = first; k < last; ++k) {
        const TableGrid::Placement &p = m.grid.placements[k];
        // Spans count: with `from` 2, a cell at row 0 with rowspan 3 covers row 2 and stays (0 + 3
        // > 2), while rowspan 2 ends before it and is skipped.
        if (p.row + p.rowspan <= from || p.row >= to || p.column + p.colspan <= left || p.column >= right)
            continue;
        // The cell showing a typed formula is measured by that formula (`cellHeight`).
        if (m_formulaText && m_formulaText->row == p.row && m_formulaText->index == p.index)
            continue;
        double &h = heightSlot(p.row, p.index);
        if (!std::isnan(h))
            continue;
        const TableCell &cell = m_table->rows[std::size_t(p.row)][std::size_t(p.index)];
        // An empty cell is stored as 0 without calling `measure`; being no longer NaN, it isn't
        // looked at again.
        h = cell.plainText().isEmpty() && cell.lines.empty() ? 0 : measure(p.row, p.index, m.textWidth(p.colspan));
        // Only a height that differs from one line after rounding up matters. With a line height
        // of 17.2, a text of 17.9 still gives 18 and changes nothing, while 34.4 gives 35 and
        // marks the row.
        if (std::ceil(std::max(h, lineHeight)) != oneLine)
            grown.push_back(p.row);
    }
    if (grown.empty())
        return false;
    // The grid stays; only the rows that grew are measured again.
    m_staleRows.insert(m_staleRows.end(), grown.begin(), grown.end());
    m_metricsStale = true;
    return true;
}

void TableAttachment::attach(TovraTextView *textView, TextStorage &storage, qsizetype location,
                             const BlockAttribute &block)
{
    if (!block.kind().tableData() || !textView)
        return;
    // The block is read again from the storage as a shared pointer, because the attachment keeps
    // its table alive by sharing ownership and a plain reference can't give that.
    const BlockAttribute::Pointer shared = Projection::blockAttribute(storage.text(), location);
    if (!shared || !shared->kind().tableData())
        return;
    const AttributeValue *existing = storage.text().attribute(AttributeKey::Attachment, location);
    // An attachment already there is updated in place, so it keeps its identity, its hosted view
    // and the heights of unchanged rows. The pointer test comes first because comparing tables may
    // read every cell.
    if (const TableAttachment *current = existing ? existing->as<TableAttachment>() : nullptr) {
        // The block the attachment shows already (a commit of its own) needs no comparing.
        if (current->m_owner.get() != shared.get() && current->table() != *shared->kind().tableData()) {
            current->setTable(shared);
            if (TableView *view = current->tableView())
                view->reload();
        }
        return;
    }
    storage.addAttribute(AttributeKey::Attachment,
                         AttributeValue(std::make_shared<const TableAttachment>(shared, textView->style(), textView)),
                         TextRange(location, 1));
}

std::optional<TextRange> TableAttachment::range(const TovraTextView &view, const HostedObject *attachment)
{
    const AttributedText &text = view.textStorage().text();
    const QString &string = text.string();
    // Other kinds of attachment use the same character, so each one found is checked by its
    // object's address. An attachment no longer in the text gives nothing.
    for (qsizetype i = string.indexOf(QChar(Projection::attachmentCharacter)); i >= 0;
         i = string.indexOf(QChar(Projection::attachmentCharacter), i + 1)) {
        const AttributeValue *v = text.attribute(AttributeKey::Attachment, i);
        if (v && v->object() == attachment)
            return TextRange(i, 1);
    }
    return std::nullopt;
}

} // namespace tovra
