#include "TovraEditor/TableAttachment.h"

#include "TovraEditor/TableView.h"
#include "TovraEditor/TovraTextView.h"
#include "TovraFormulas/FormulaTable.h"
#include "TovraText/BlockAttribute.h"
#include "TovraText/Projection.h"

#include <cmath>

namespace tovra {

TableAttachment::TableAttachment(TableData table, const EditorStyle &style, TovraTextView *textView)
    : m_style(style), m_textView(textView)
{
    auto own = std::make_shared<const TableData>(std::move(table));
    m_table = own.get();
    m_owner = std::move(own);
}

TableAttachment::TableAttachment(std::shared_ptr<const BlockAttribute> block, const EditorStyle &style,
                                 TovraTextView *textView)
    : m_style(style), m_textView(textView)
{
    static const TableData none;
    const TableData *table = block ? block->kind().tableData() : nullptr;
    m_table = table ? table : &none;
    m_owner = std::move(block);
}

TableAttachment::~TableAttachment() = default;

QSizeF TableAttachment::size(double available) const
{
    const double width = std::max(available, TableMetrics::minimumWidth);
    const TableMetrics &m = metrics(width);
    return QSizeF(std::min(m.gridWidth(), width), m.height());
}

QWidget *TableAttachment::createWidget(QWidget *parent) const
{
    auto *view = new TableView(std::const_pointer_cast<TableAttachment>(shared_from_this()), parent);
    m_view = view;
    return view;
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

void TableAttachment::setTable(TableData table, std::optional<std::pair<int, int>> changed) const
{
    auto own = std::make_shared<const TableData>(std::move(table));
    const TableData *shown = own.get();
    replaceTable(std::move(own), shown, changed);
}

void TableAttachment::setTable(std::shared_ptr<const BlockAttribute> block,
                               std::optional<std::pair<int, int>> changed) const
{
    const TableData *shown = block ? block->kind().tableData() : nullptr;
    if (!shown)
        return;
    replaceTable(std::move(block), shown, changed);
}

void TableAttachment::replaceTable(std::shared_ptr<const void> owner, const TableData *shown,
                                   std::optional<std::pair<int, int>> changed) const
{
    const TableData &table = *shown;
    const TableData &old = *m_table;
    const bool sameShape = table.rows.size() == old.rows.size()
        && std::equal(table.rows.begin(), table.rows.end(), old.rows.begin(),
                      [](const auto &a, const auto &b) { return a.size() == b.size(); });
    if (!sameShape) {
        m_heights.clear();
    } else if (!m_heights.empty()) {
        const auto forget = [&](std::size_t r, std::size_t i) { m_heights[r][i] = std::nan(""); };
        if (changed && !TableFormulas::hasFormulas(table)) {
            forget(std::size_t(changed->first), std::size_t(changed->second));
        } else {
            for (std::size_t r = 0; r < table.rows.size(); ++r) {
                if (table.rows[r] == old.rows[r])
                    continue;
                for (std::size_t i = 0; i < table.rows[r].size(); ++i)
                    if (!(table.rows[r][i] == old.rows[r][i]))
                        forget(r, i);
            }
        }
    }
    m_owner = std::move(owner);
    m_table = shown;
    m_metrics.reset();
}

void TableAttachment::sizeHeightCache() const
{
    if (m_heights.size() == m_table->rows.size())
        return;
    m_heights.assign(m_table->rows.size(), {});
    for (std::size_t r = 0; r < m_table->rows.size(); ++r)
        m_heights[r].assign(m_table->rows[r].size(), std::nan(""));
}

double TableAttachment::cellHeight(int row, int index, double textWidth) const
{
    sizeHeightCache();
    // The cell whose formula is being typed is as tall as that formula.
    if (m_formulaText && m_formulaText->row == row && m_formulaText->index == index)
        return tableCellTextHeight(TableCell::withText(m_formulaText->text), m_style, textWidth);
    double &h = m_heights[std::size_t(row)][std::size_t(index)];
    if (std::isnan(h)) {
        if (!m_measureAll && !m_measuring)
            return 0; // one line until the row is drawn
        h = tableCellTextHeight(m_table->rows[std::size_t(row)][std::size_t(index)], m_style, textWidth);
    }
    return h;
}

const TableMetrics &TableAttachment::metrics() const
{
    return metrics(m_available);
}

const TableMetrics &TableAttachment::metrics(double available) const
{
    if (m_metrics && available == m_available)
        return *m_metrics;
    m_available = available;
    const double columnWidth = TableMetrics::columnWidthFor(available, TableGrid(*m_table).columns);
    if (columnWidth != m_measuredColumnWidth) {
        m_heights.clear();
        m_measuredColumnWidth = columnWidth;
    }
    m_metrics = TableMetrics::measure(*m_table, available, m_style.baseSize(), m_formulaText.has_value(),
                                      [this](int row, int index, double textWidth) {
                                          return cellHeight(row, index, textWidth);
                                      });
    return *m_metrics;
}

void TableAttachment::setFormulaText(std::optional<FormulaText> text) const
{
    if (text == m_formulaText)
        return;
    m_formulaText = std::move(text);
    m_metrics.reset();
}

bool TableAttachment::measureRows(int from, int to) const
{
    const TableMetrics &m = metrics();
    sizeHeightCache();
    bool changed = false;
    for (const TableGrid::Placement &p : m.grid.placements) {
        if (p.row + p.rowspan <= from || p.row >= to)
            continue;
        if (!std::isnan(m_heights[std::size_t(p.row)][std::size_t(p.index)]))
            continue;
        m_measuring = true;
        const double h = cellHeight(p.row, p.index, m.textWidth(p.colspan));
        m_measuring = false;
        changed = changed || std::ceil(std::max(h, m_style.baseSize() * 1.2)) != std::ceil(m_style.baseSize() * 1.2);
    }
    if (changed)
        m_metrics.reset();
    return changed;
}

void TableAttachment::attach(TovraTextView *textView, TextStorage &storage, qsizetype location,
                             const BlockAttribute &block)
{
    if (!block.kind().tableData() || !textView)
        return;
    const BlockAttribute::Pointer shared = Projection::blockAttribute(storage.text(), location);
    if (!shared || !shared->kind().tableData())
        return;
    const AttributeValue *existing = storage.text().attribute(AttributeKey::Attachment, location);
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
    for (qsizetype i = string.indexOf(QChar(Projection::attachmentCharacter)); i >= 0;
         i = string.indexOf(QChar(Projection::attachmentCharacter), i + 1)) {
        const AttributeValue *v = text.attribute(AttributeKey::Attachment, i);
        if (v && v->object() == attachment)
            return TextRange(i, 1);
    }
    return std::nullopt;
}

} // namespace tovra
