// Where a table's stored cells sit in the drawn grid once spans are counted (`TableGrid`),
// and the table's measures for a width (`TableMetrics`): one width for every column, row
// heights that fit their tallest cell. The formula bar floats over the note above the grid and
// takes no room of the table's, so nothing it does moves the rows.
// Value types; measuring lays text out, so main thread only.
#pragma once

#include "TovraCore/Blocks.h"

#include <QtCore/QRectF>

#include <functional>
#include <vector>

namespace tovra {

class EditorStyle;

struct TableGrid {
    struct Placement {
        int row = 0;
        int index = 0; // position in the row's cell array
        int column = 0;
        int colspan = 1;
        int rowspan = 1; // cut at the last row
        friend bool operator==(const Placement &, const Placement &) = default;
    };

    // Cells go row by row into the first grid column no span from above covers.
    explicit TableGrid(const TableData &table);
    TableGrid() = default;

    int columns = 1;
    int rows = 0;
    // One per stored cell, in reading order.
    std::vector<Placement> placements;

    int longestRowspan = 1;
    // The placements that may cover rows [from, to]: those starting from `from` less the
    // longest span, as an index range into `placements`.
    std::pair<std::size_t, std::size_t> placementsAround(int from, int to) const;
    // The placement of a stored cell, or null.
    const Placement *placement(int row, int index) const;
};

struct TableMetrics {
    static constexpr double minimumColumnWidth = 48;
    static constexpr double minimumWidth = 120;
    // Space around a cell's text: 7 points on every side.
    static constexpr double cellInset = 7;

    TableGrid grid;
    double columnWidth = minimumColumnWidth;
    // One per row; at least one entry.
    std::vector<double> rowHeights{0};
    // The y of each row's top, and the grid's bottom last.
    std::vector<double> rowTops{0, 0};

    // The height the text of a stored cell takes laid out at `textWidth`; 0 for an empty text.
    using TextHeight = std::function<double(int row, int index, double textWidth)>;

    // Measures `table` for an available width; a cell is never less than `lineHeight`, one line
    // of its text, high.
    static TableMetrics measure(const TableData &table, double width, double lineHeight, const TextHeight &textHeight);
    // The same, laying each cell's text out with the editor style.
    static TableMetrics measure(const TableData &table, double width, const EditorStyle &style);
    // Whether any cell of a row may take more than one line; a row answering false is one
    // line high without asking `TextHeight` about its cells.
    using RowMeasured = std::function<bool(int row)>;
    // Measures over a grid made before (the table's spans unchanged since).
    static TableMetrics measure(TableGrid grid, double width, double lineHeight, const TextHeight &textHeight,
                                const RowMeasured &rowMeasured = {});
    // Measures the given rows again after their cells changed; the rest keep their heights.
    // Exact only while no cell spans rows: false, changing nothing, otherwise.
    bool remeasureRows(const std::vector<int> &rows, double lineHeight, const TextHeight &textHeight);

    // The column width for a width and a number of grid columns.
    static double columnWidthFor(double width, int columns);
    // The text width inside a cell spanning `colspan` columns (at least 10).
    double textWidth(int colspan) const;
    QRectF cellRect(const TableGrid::Placement &p) const;
    double gridWidth() const { return columnWidth * grid.columns + 1; }
    double height() const { return rowTops.back() + 1; }
    // The first row whose bottom lies below y (grid coordinates), clamped.
    int rowAt(double y) const;
    // The first placement whose rectangle holds the point, or -1.
    int placementAt(QPointF point) const;
};

// The height of one line of a cell's text: an empty cell is as tall as one holding a letter.
double tableCellLineHeight(const EditorStyle &style);
// The height the text of a cell takes at a width, laid out as the table draws it.
double tableCellTextHeight(const TableCell &cell, const EditorStyle &style, double textWidth);

} // namespace tovra
