// The object on a table paragraph's U+FFFC: holds the table shown, measures it for the
// note's column (cached per width; a commit re-measures only the rows it changed) and gives
// the canvas a `TableView` to host. The attachment renderer puts one on every table
// paragraph and hands it a changed table after undo or redo. Main thread only.
#pragma once

#include "TovraEditor/HostedObject.h"
#include "TovraEditor/TableGrid.h"
#include "TovraText/TextRange.h"

#include <QtCore/QPointer>
#include <QtCore/QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tovra {

class BlockAttribute;
class EditorStyle;
class TableView;
class TextStorage;
class TovraTextView;

class TableAttachment final : public HostedObject, public std::enable_shared_from_this<TableAttachment> {
public:
    // The style and the text view must outlive the attachment (the text view holds it).
    TableAttachment(TableData table, const EditorStyle &style, TovraTextView *textView);
    // Shows the table of a table paragraph's block attribute, shared, not copied.
    TableAttachment(std::shared_ptr<const BlockAttribute> block, const EditorStyle &style, TovraTextView *textView);
    ~TableAttachment() override;

    QString kind() const override { return QStringLiteral("table"); }
    // The grid at most as wide as the column (never under 120 points), as tall as its rows.
    QSizeF size(double available) const override;
    bool hasWidget() const override { return true; }
    QWidget *createWidget(QWidget *parent) const override;
    void reload(QWidget *widget) const override;
    // The formula bar and strips float on the viewport, outside the table's view.
    bool holdsFocus(const QWidget *widget, const QWidget *focus) const override;

    const TableData &table() const { return *m_table; }
    // The table shown from now on. Rows it shares with the table shown before keep their
    // measures; only the rows that differ are measured again.
    void setTable(TableData table) const;
    // The same, sharing the table a block attribute holds.
    void setTable(std::shared_ptr<const BlockAttribute> block) const;
    const EditorStyle &style() const { return m_style; }
    TovraTextView *textView() const { return m_textView; }
    // The hosted view while it exists.
    TableView *tableView() const;
    void setTableView(TableView *view) const;

    // Whether a cell of the table shown holds a formula; kept up to date per changed row.
    bool hasFormulas() const { return m_formulaRows > 0; }
    // The metrics at the last available width the note gave.
    const TableMetrics &metrics() const;
    const TableMetrics &metrics(double available) const;
    double available() const { return m_available; }
    // The height of a cell's text laid out at a width, as the view draws it.
    using CellMeasure = std::function<double(int row, int index, double textWidth)>;
    // Measures the cells meeting rows [from, to) and grid columns [left, right) not measured
    // yet (cells off screen count as one line until drawn) with `measure`; true when that
    // changed the metrics.
    bool measureCells(int from, int to, int left, int right, const CellMeasure &measure) const;
    // Every row measured, as a first drawing of the whole table would need.
    bool measuresAll() const { return m_measureAll; }
    void setMeasuresAll(bool all) const { m_measureAll = all; m_metrics.reset(); }

    // The formula being typed in a cell, while a session runs: the edited cell is measured
    // with it.
    struct FormulaText {
        int row = 0;
        int index = 0;
        QString text;
        bool operator==(const FormulaText &) const = default;
    };
    const std::optional<FormulaText> &formulaText() const { return m_formulaText; }
    void setFormulaText(std::optional<FormulaText> text) const;

    // The keyboard focus a table view had when it was taken down, for the next one.
    struct PendingFocus {
        int row = 0;
        int index = 0;
        TextRange selection;
    };
    mutable std::optional<PendingFocus> pendingFocus;

    // Reads a table paragraph's table for its grid and formula rows ahead of showing it, on
    // any thread (a note being opened); an attachment made for that very block takes them
    // instead of reading every cell on the main thread.
    static void prepare(const std::shared_ptr<const BlockAttribute> &block);

    // Puts a table attachment on the U+FFFC at `location` (a table paragraph), or gives the
    // one there the block's table when it differs (undo, redo, changes from elsewhere).
    static void attach(TovraTextView *textView, TextStorage &storage, qsizetype location, const BlockAttribute &block);
    // The character of this very attachment in the view's text (identity, not equality).
    static std::optional<TextRange> range(const TovraTextView &view, const HostedObject *attachment);

private:
    double cellHeight(int row, int index, double textWidth) const;
    void sizeHeightCache() const;
    double &heightSlot(int row, int index) const;
    void countFormulaRows() const;
    void takePrepared(const BlockAttribute *block);

    void replaceTable(std::shared_ptr<const void> owner, const TableData *table) const;

    // The table shown and what keeps it alive (a block attribute, or a table of its own).
    mutable std::shared_ptr<const void> m_owner;
    mutable const TableData *m_table = nullptr;
    const EditorStyle &m_style;
    TovraTextView *m_textView; // Not owned.
    mutable QPointer<TableView> m_view;
    mutable double m_available = 600;
    // Measured text heights per stored cell at `m_measuredColumnWidth`; NaN until measured, and
    // a row left empty until one of its cells is.
    mutable std::vector<std::vector<double>> m_heights;
    mutable double m_measuredColumnWidth = -1;
    mutable std::optional<TableMetrics> m_metrics;
    // The grid `prepare` made for the table shown, until the first measuring takes it.
    mutable std::shared_ptr<TableGrid> m_preparedGrid;
    // Rows of `m_metrics` to measure again; its grid still fits the table.
    mutable std::vector<int> m_staleRows;
    mutable bool m_metricsStale = false;
    // Rows holding a formula cell.
    mutable std::size_t m_formulaRows = 0;
    mutable bool m_measureAll = false;
    mutable std::optional<FormulaText> m_formulaText;
};

} // namespace tovra
