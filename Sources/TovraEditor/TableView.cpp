/*
 * Shows one table attachment as a widget inside the note: it paints the cells from kept layouts
 * and lays a single live TableCellView over the cell being edited. Geometry comes from the
 * attachment's metrics in grid coordinates, and m_scrollX shifts it into the view. An edit builds
 * a whole new TableData, has formulas recomputed where they may be affected and goes through
 * commit(), which the note may refuse. Structure edits then call reload(), which matches the
 * editor, scroll offset and formula bar to the table now held. Replaced editors are hidden and
 * deleted later, since the call may come from within them.
 */
#include "TovraEditor/TableView.h"

#include "TovraEditor/BlockDecoration.h"
#include "TovraEditor/EditorCanvas.h"
#include "TovraEditor/ResourceEditing.h"
#include "TovraEditor/TableAccessibility.h"
#include "TovraEditor/TableAttachment.h"
#include "TovraEditor/TableCellText.h"
#include "TovraEditor/TableCellView.h"
#include "TovraEditor/TableEditing.h"
#include "TovraEditor/TableFormulas.h"
#include "TovraEditor/FormulaChrome.h"
#include "TovraEditor/PaintBands.h"
#include "TovraEditor/TovraTextView.h"
#include "TovraFormulas/FormulaTable.h"
#include "TovraText/EditorStyle.h"
#include "TovraText/ParagraphLayout.h"
#include "TovraText/Projection.h"

#include <QtCore/QTimer>
#include <QtCore/QMimeData>
#include <QtGui/QContextMenuEvent>
#include <QtGui/QDropEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QWheelEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMenu>
#include <QtWidgets/QToolTip>

#include <algorithm>
#include <cmath>
#include <tuple>

namespace tovra {

namespace {

// The note's canvas around a hosted table view (viewport, then the canvas).
EditorCanvas *tableHostCanvas(QWidget *view)
{
    // The search starts at the parent, and a view that isn't hosted in a canvas gives null, which
    // callers check for.
    for (QWidget *w = view ? view->parentWidget() : nullptr; w; w = w->parentWidget())
        if (auto *canvas = qobject_cast<EditorCanvas *>(w))
            return canvas;
    return nullptr;
}

// A one-pixel column of a cell's side: rows `top` up to `bottom`, not included.
struct VerticalEdge {
    int x = 0;
    int top = 0;
    int bottom = 0;
};

// Draws the sides of the cells once per pixel: where the sides of two cells lie on each other,
// in the colour the line left drawn twice (as it is where the cells' tops and bottoms meet),
// since the sides' pixel rows are the slowest part of the outlines.
void fillVerticalEdges(QPainter &painter, std::vector<VerticalEdge> edges, const QColor &line)
{
    // Sorting by x brings the sides of one pixel column together, so the loop below can take each
    // column as one run from `from` to `to`.
    std::sort(edges.begin(), edges.end(), [](const VerticalEdge &a, const VerticalEdge &b) {
        return std::tie(a.x, a.top) < std::tie(b.x, b.top);
    });
    // Painting a line of opacity a over itself n times leaves 1 - (1 - a)^n. With alpha 110 of
    // 255, about 0.43, two layers come to about 0.68.
    const auto colourFor = [&](int layers) {
        QColor c = line;
        c.setAlphaF(float(1.0 - std::pow(1.0 - line.alphaF(), layers)));
        return c;
    };
    // A sweep down the column: a side adds a layer at its top and takes it away at its bottom.
    // Sides 1–20 and 10–30 give one layer for 1–10, two for 10–20 and one for 20–30, each filled
    // once.
    std::vector<std::pair<int, int>> changes;
    for (std::size_t from = 0; from < edges.size();) {
        std::size_t to = from;
        changes.clear();
        for (; to < edges.size() && edges[to].x == edges[from].x; ++to) {
            changes.emplace_back(edges[to].top, 1);
            changes.emplace_back(edges[to].bottom, -1);
        }
        // Where one side ends at the y another starts, both changes are applied before anything is
        // filled, because a stretch of no height is skipped by `next > y`.
        std::sort(changes.begin(), changes.end());
        int layers = 0;
        for (std::size_t k = 0; k < changes.size(); ++k) {
            layers += changes[k].second;
            const int y = changes[k].first;
            const int next = k + 1 < changes.size() ? changes[k + 1].first : y;
            if (layers > 0 && next > y)
                fillInBands(painter, QRect(edges[from].x, y, 1, next - y), layers == 1 ? line : colourFor(layers));
        }
        from = to;
    }
}

TableCell emptyTableCell(bool header = false)
{
    TableCell cell;
    cell.header = header;
    return cell;
}

} // namespace

TableView::TableView(std::shared_ptr<TableAttachment> attachment, QWidget *parent)
    : QWidget(parent), m_attachment(std::move(attachment))
{
    // The focus can move inside this window while another one is in front (a link followed from
    // there): the cell then hears of no focus-out, and the window coming back gives the focus
    // straight to its new widget. A change of the focus within this window is checked as well.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) {
        // A null `now`, as when the application loses the focus, is left alone, and so is a focus
        // that lands inside the editor. The closing itself is decided later in closeEditorIfLeft.
        if (m_editor && now && now->window() == window() && !m_editor->isAncestorOf(now))
            closeEditorIfLeft(m_editor.data());
    });
    setObjectName(QStringLiteral("tableView"));
    TableAccessibility::install();
    setFocusPolicy(Qt::ClickFocus);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    setAcceptDrops(true);
    // From here on the attachment leads to this view; the destructor takes the link back.
    m_attachment->setTableView(this);
    if (const auto pending = m_attachment->pendingFocus) {
        // A re-hosted table takes the focus back where its previous view left it.
        QTimer::singleShot(0, this, [this, pending] {
            if (m_attachment->pendingFocus && isVisible()) {
                // Cleared before focusing, so that the request is used once. It stays on the
                // attachment if this view isn't visible when the timer fires.
                m_attachment->pendingFocus.reset();
                focusCell(pending->row, pending->index, pending->selection);
            }
        });
    }
}

// The order matters: the formula session ends while the editor and the attachment's link still
// exist, then the focus is remembered, then the link is cleared and the editor deleted.
TableView::~TableView()
{
    // A formula still open is committed as a focus moving away would; with the note going too,
    // it only ends. Either way no typed text stays behind on the attachment.
    if (m_formulas && m_formulas->session()) {
        if (TovraTextView *note = m_attachment->textView(); note && note->host())
            m_formulas->commitFormula(TableFormulaEditor::Move::none);
        // Runs after a commit as well, so whatever commitFormula leaves of the session is closed
        // before m_formulas goes.
        m_formulas->endFormulaSession();
    }
    // The session goes first: its chrome and cell links point into this view.
    m_formulas.reset();
    // Only an editor that holds the keyboard focus leaves a request behind. The constructor of the
    // attachment's next view picks it up and puts the same selection back.
    if (m_editor && m_editor->isAncestorOf(QApplication::focusWidget()))
        m_attachment->pendingFocus = TableAttachment::PendingFocus{m_editor->row(), m_editor->index(),
                                                                  m_editor->selection()};
    // A newer view may already have registered itself with the attachment; clearing the link then
    // would cut that one off.
    if (m_attachment->tableView() == this)
        m_attachment->setTableView(nullptr);
    delete m_editor.data();
    // The focus moving out of cells deleted with this view's base comes to no half-gone table.
    disconnect(qApp, nullptr, this, nullptr);
}

TableFormulaEditor &TableView::formulas()
{
    // Made on first use. Code that merely wants to tell an existing formula editor something tests
    // m_formulas instead, so a table without formulas can go without one.
    if (!m_formulas)
        m_formulas = std::make_unique<TableFormulaEditor>(*this);
    return *m_formulas;
}

// Reading a label must not create the formula editor, so without one the label is worked out from
// the stored table and the conventions alone.
std::optional<QString> TableView::accessibilityLabel(int row, int index) const
{
    if (m_formulas)
        return m_formulas->accessibilityLabel(row, index);
    return TableFormulas::formulaAccessibilityLabel(table(), row, index, conventions());
}

void TableView::relayoutNote()
{
    TovraTextView *note = m_attachment->textView();
    // Nothing happens when the attachment has no note, no longer lies in the note's text or the
    // note isn't on screen in a host.
    if (auto range = note ? TableAttachment::range(*note, m_attachment.get()) : std::nullopt; range && note->host())
        note->host()->invalidateLayout(*range);
}

const TableData &TableView::table() const
{
    return m_attachment->table();
}

const TableMetrics &TableView::metrics() const
{
    return m_attachment->metrics();
}

FormulaConventions TableView::conventions() const
{
    // Conventions set on this view win over the current ones, which are asked for afresh on each
    // call and so may change between two edits.
    return m_conventions.value_or(FormulaConventions::current());
}

void TableView::beep()
{
    ++m_beeps;
    QApplication::beep();
}

bool TableView::darkAppearance() const
{
    // Judged by the palette's base colour, whose lightness runs from 0 to 255, so a view given its
    // own palette follows that one.
    return palette().color(QPalette::Base).lightness() < 128;
}

// ---------------------------------------------------------------------------
// Geometry

std::optional<QRectF> TableView::cellRect(int row, int index) const
{
    // Gives the cell in this view's coordinates: with the grid scrolled by 120, a cell at x 300 in
    // the grid lies at 180 here. There is no value for a row and index that the grid doesn't
    // place.
    const TableGrid::Placement *p = metrics().grid.placement(row, index);
    if (!p)
        return std::nullopt;
    return metrics().cellRect(*p).translated(-m_scrollX, 0);
}

std::optional<std::pair<int, int>> TableView::cellAt(QPointF point) const
{
    const TableMetrics &m = metrics();
    // The opposite shift to cellRect: the point moves into grid coordinates before the lookup. The
    // result's second number is the cell's index within its row, not its column, and the two
    // differ after a spanning cell.
    const int i = m.placementAt(point + QPointF(m_scrollX, 0));
    if (i < 0)
        return std::nullopt;
    return std::pair(m.grid.placements[std::size_t(i)].row, m.grid.placements[std::size_t(i)].index);
}

void TableView::setScrollX(double x)
{
    // A grid 900 wide in a view 600 wide scrolls from 0 to 300, and one that fits stays at 0.
    // Passing the present offset therefore clamps it again after the grid or the view changed
    // size.
    const double limit = std::max(0.0, metrics().gridWidth() - width());
    const double next = std::clamp(x, 0.0, limit);
    // An offset that stays the same returns without placing the editor, so callers that need it
    // placed call placeEditor themselves.
    if (next == m_scrollX)
        return;
    m_scrollX = next;
    // placeEditor also moves the formula chrome when it has placed an editor, which is why the
    // call below is for the case without one.
    placeEditor();
    // The column letters scroll with the grid, with or without an editor on it.
    if (m_formulas && !m_editor)
        m_formulas->positionChrome();
    update();
}

void TableView::scrollToCell(int row, int index)
{
    const TableGrid::Placement *p = metrics().grid.placement(row, index);
    if (!p)
        return;
    // Scrolls no further than needed. The extra 1 keeps the outline at the right edge in view: a
    // cell ending at 700 in a view 600 wide scrolls to 101. A cell that is cut off on the left is
    // aligned by its left edge, whatever its width.
    const QRectF r = metrics().cellRect(*p);
    if (r.left() < m_scrollX)
        setScrollX(r.left());
    else if (r.right() + 1 > m_scrollX + width())
        setScrollX(r.right() + 1 - width());
}

void TableView::placeEditor()
{
    if (!m_editor)
        return;
    const auto rect = cellRect(m_editor->row(), m_editor->index());
    // A cell the grid doesn't place keeps its editor, hidden; whether to drop it is decided
    // elsewhere, as in reload.
    if (!rect) {
        m_editor->hide();
        return;
    }
    // Leaves the outlines uncovered. A cell at 10, 20 of 100 × 30 gets an editor at 11, 21 of 98 ×
    // 28, clear of the lines at x 10 and 110. The geometry is set before show(), so the editor
    // doesn't appear at its old place.
    m_editor->setGeometry(rect->adjusted(1, 1, 0, 0).toAlignedRect().adjusted(0, 0, -1, -1));
    m_editor->placeCanvas();
    m_editor->show();
    if (m_formulas)
        m_formulas->positionChrome();
}

void TableView::resizeEvent(QResizeEvent *)
{
    // Clamps the offset to the new width. This returns early when the offset still holds, hence
    // the separate call to place the editor.
    setScrollX(m_scrollX);
    placeEditor();
}

void TableView::moveEvent(QMoveEvent *)
{
    // The chrome is positioned by hand, so a move of this view has to place it again.
    if (m_formulas)
        m_formulas->positionChrome();
}

// ---------------------------------------------------------------------------
// Painting

const TableView::CellPaint &TableView::cellPaint(int row, int index, double width, bool dark)
{
    // The caller makes sure that row and index exist; nothing is checked here. The result is a
    // reference into m_paint, to be used before entries are erased at the end of a paint.
    const TableCell &cell = table().rows[std::size_t(row)][std::size_t(index)];
    if (!m_strings)
        m_strings = std::make_unique<TableCellText::PlainStrings>(m_attachment->style());
    // Most cells are one unformatted run: their text and look say all the layout needs.
    const DisplayAttributes *plain = m_strings->plainDisplay(cell);
    CellPaint &paint = m_paint[{row, index}];
    // A plain cell matches when its attributes are the same object and its text is equal; any
    // other is compared whole. Because the content is checked on each use, a cell changed by a
    // formula elsewhere is laid out anew without anyone clearing its entry.
    const bool same = plain ? paint.plainDisplay == plain && paint.plainText == cell.paragraphs[0][0].text
                            : !paint.plainDisplay && paint.cell && *paint.cell == cell;
    if (paint.layouts.empty() || paint.width != width || paint.dark != dark || !same) {
        // The old layouts go before the text they were made from is replaced.
        paint.layouts.clear();
        paint.plainDisplay = plain;
        if (plain) {
            paint.plainText = cell.paragraphs[0][0].text;
            // Only one of the two forms is kept at a time. An empty `cell` marks the entry as
            // plain, and the painting reads it that way when it looks for line decorations.
            paint.cell.reset();
            if (paint.text.length() > 0)
                paint.text = AttributedText();
            paint.layouts.push_back(std::make_unique<ParagraphLayout>(paint.plainText, *plain, width, dark));
        } else {
            paint.plainText.clear();
            paint.cell = cell;
            paint.text = m_strings->string(cell);
            // One layout per paragraph, in the order of the text; painting pairs them with the
            // paragraphs by position.
            for (const Projection::Paragraph &p :
                 Projection::paragraphs(paint.text.string(), TextRange(0, paint.text.length())))
                paint.layouts.push_back(std::make_unique<ParagraphLayout>(paint.text, p.content, width, dark));
        }
        paint.width = width;
        paint.dark = dark;
        paint.height = 0;
        // Turns false for good once a line starts left of 0 or ends past the width. paintEvent
        // then clips the cell, and otherwise saves the clip if the height fits too.
        paint.withinWidth = true;
        for (const auto &layout : paint.layouts) {
            paint.height += layout->height();
            for (const ParagraphLayout::Line &line : layout->lines())
                paint.withinWidth = paint.withinWidth && line.frame.left() >= 0 && line.frame.right() <= width;
        }
    }
    return paint;
}

void TableView::measureVisibleCells(const QRectF &area)
{
    const TableMetrics &before = metrics();
    // An area wholly above or below the table has no rows to measure.
    if (area.bottom() < 0 || area.top() > before.height())
        return;
    const int from = before.rowAt(area.top());
    // Columns form a half-open range: with columns 100 wide, an area from 150 to 320 gives 1 up to
    // 4, so columns 1, 2 and 3 are measured.
    const int left = int(std::floor(area.left() / before.columnWidth));
    const int right = int(std::floor(area.right() / before.columnWidth)) + 1;
    // Laid out as drawn: the frame about to be painted reuses these layouts.
    const auto measure = [this, dark = darkAppearance()](int row, int index, double width) {
        return cellPaint(row, index, width, dark).height;
    };
    bool grew = false;
    // When a cell spans rows, the rows in view are measured in a single call instead of one at a
    // time.
    if (before.grid.longestRowspan > 1) {
        grew = m_attachment->measureCells(from, before.rowAt(area.bottom()) + 1, left, right, measure);
    } else {
        // Row by row: rows that grow push the later ones out of the area, which then wait.
        for (int row = from; row < before.grid.rows; ++row) {
            // Fetched again in each round, since the row before may have grown. With rows at 0, 30
            // and 60 and an area down to 80, a first row that grows to 100 pushes the second out
            // of view and the loop stops.
            const TableMetrics &now = metrics();
            if (now.rowTops[std::size_t(row)] > area.bottom())
                break;
            // measureCells stands first in the condition so that it runs even when an earlier row
            // has already grown.
            grew = m_attachment->measureCells(row, row + 1, left, right, measure) || grew;
        }
    }
    if (!grew)
        return;
    // Cells measured for the first time grew their rows: the note lays the table out again.
    TovraTextView *note = m_attachment->textView();
    if (auto range = note ? TableAttachment::range(*note, m_attachment.get()) : std::nullopt; range && note->host())
        QTimer::singleShot(0, this, [note, range, self = QPointer<TableView>(this)] {
            if (!self || !note->host())
                return;
            note->host()->invalidateLayout(*range);
            if (EditorCanvas *canvas = tableHostCanvas(self))
                canvas->layoutNow();
        });
}

void TableView::paintEvent(QPaintEvent *event)
{
    // Comes before the metrics are read for painting, since it may change row heights. The area is
    // in grid coordinates, as are the positions used below.
    measureVisibleCells(QRectF(event->rect()).translated(m_scrollX, 0));
    QPainter painter(this);
    const TableMetrics &m = metrics();
    const TableData &t = table();
    const bool dark = darkAppearance();
    painter.translate(-m_scrollX, 0);
    const QRectF dirty = QRectF(event->rect()).translated(m_scrollX, 0);
    const QColor fill = EditorStyle::codeBlockBackground().resolved(dark);
    QColor line = palette().color(QPalette::Mid);
    line.setAlpha(dark ? 140 : 110);
    // The half-open range of placements around the rows to repaint. It may hold cells outside the
    // dirty area, so the loops test each rectangle.
    const auto [first, last] = m.grid.placementsAround(m.rowAt(dirty.top()), m.rowAt(dirty.bottom()));
    for (std::size_t k = first; k < last; ++k) {
        const TableGrid::Placement &p = m.grid.placements[k];
        const QRectF rect = m.cellRect(p);
        // The placement is checked against the table as well, so one without a cell behind it is
        // skipped instead of read out of range.
        if (!rect.intersects(dirty) || p.row >= int(t.rows.size()) || p.index >= int(t.rows[std::size_t(p.row)].size()))
            continue;
        const TableCell &cell = t.rows[std::size_t(p.row)][std::size_t(p.index)];
        if (cell.header)
            fillInBands(painter, rect.toAlignedRect(), fill);
        // The live editor shows the edited cell's text, so it isn't painted here. The header fill,
        // error corner and outlines still are.
        const bool edited = m_editor && m_editor->row() == p.row && m_editor->index() == p.index;
        if (!edited) {
            const CellPaint &paint = cellPaint(p.row, p.index, m.textWidth(p.colspan), dark);
            double y = rect.top() + TableMetrics::cellInset;
            // A clip per cell slows every glyph down; only text that may reach past the cell needs one.
            const bool clipped = !paint.withinWidth || paint.height > rect.height() - 2 * TableMetrics::cellInset;
            if (clipped) {
                painter.save();
                painter.setClipRect(rect.adjusted(1, 1, -1, -1), Qt::IntersectClip);
            }
            // Plain lines (most cells) have nothing to decorate.
            const bool decorated = paint.cell && !paint.cell->lines.empty();
            const auto paragraphs = decorated
                                        ? Projection::paragraphs(paint.text.string(), TextRange(0, paint.text.length()))
                                        : std::vector<Projection::Paragraph>();
            // BlockDecoration counts line padding on both sides of its column, so the column is
            // that much wider than the text. The origin starts one padding further left, and
            // adding it back for the layout puts the text exactly at the cell's inset.
            const double column = m.textWidth(p.colspan) + 2 * BlockDecoration::linePadding;
            for (std::size_t k = 0; k < paint.layouts.size(); ++k) {
                const ParagraphLayout &layout = *paint.layouts[k];
                const QPointF origin(rect.left() + TableMetrics::cellInset - BlockDecoration::linePadding, y);
                if (decorated && k < paragraphs.size())
                    BlockDecoration(paint.text, paragraphs[k].full(), &layout, column,
                                    m_attachment->style().indentPerLevel())
                        .draw(painter, origin, dark);
                layout.draw(painter, origin + QPointF(BlockDecoration::linePadding, 0), {});
                y += layout.height();
            }
            if (clipped)
                painter.restore();
        }
        if (cell.formula && TableFormulas::shownFormulaError(cell)) {
            // The error corner: a 7-point mark a point inside the cell's top and right edges.
            QPainterPath corner;
            corner.moveTo(rect.right() - 8, rect.top() + 1);
            corner.lineTo(rect.right() - 1, rect.top() + 1);
            corner.lineTo(rect.right() - 1, rect.top() + 8);
            corner.closeSubpath();
            painter.fillPath(corner, TableCellText::errorColor(dark));
        }
    }
    // Only cells in view keep their layouts: a paint of part of the view keeps the rest.
    const QRectF shown = QRectF(visibleRegion().boundingRect()).translated(m_scrollX, 0) | dirty;
    // Drops entries that lie out of view or whose place in the grid is gone. This waits until the
    // cells are drawn, because the drawing holds references into m_paint.
    std::erase_if(m_paint, [&](const auto &entry) {
        const TableGrid::Placement *p = m.grid.placement(entry.first.first, entry.first.second);
        return !p || !m.cellRect(*p).intersects(shown);
    });
    // Outlines as pixel-aligned fills: stroking them makes a span per pixel row, and the raster
    // engine hands long span lists to its worker threads (see fillInBands).
    std::vector<VerticalEdge> sides;
    for (std::size_t k = first; k < last; ++k) {
        const QRectF rect = m.cellRect(m.grid.placements[k]);
        // Right and bottom lines lie on the rectangle's edge and may fall just outside it, so a
        // cell one pixel away from the dirty area still draws its outline.
        if (!rect.adjusted(-1, -1, 1, 1).intersects(dirty))
            continue;
        // Rounds to the nearest pixel. Neighbours share an edge value, so both put their line on
        // the same one: 120.4 gives 120 for the right side of one cell and the left side of the
        // next.
        const int x0 = int(std::floor(rect.left() + 0.5)), x1 = int(std::floor(rect.right() + 0.5));
        const int y0 = int(std::floor(rect.top() + 0.5)), y1 = int(std::floor(rect.bottom() + 0.5));
        painter.fillRect(QRect(x0, y0, x1 - x0 + 1, 1), line);
        painter.fillRect(QRect(x0, y1, x1 - x0 + 1, 1), line);
        // The top and bottom lines include the corners, so the sides run between them: for y 10
        // and 40 they fill rows 11 to 39. With less than two pixels between the lines there is no
        // row left to fill.
        if (y1 - y0 > 1) {
            sides.push_back(VerticalEdge{x0, y0 + 1, y1});
            sides.push_back(VerticalEdge{x1, y0 + 1, y1});
        }
    }
    fillVerticalEdges(painter, std::move(sides), line);
    // The formula marks are drawn last, over text and outlines, with the painter still shifted to
    // grid coordinates and this pen set.
    painter.setPen(QPen(line, 1));
    if (m_formulas)
        m_formulas->drawFormulaMarks(painter, m);
}

// ---------------------------------------------------------------------------
// Pointer

bool TableView::event(QEvent *event)
{
    if (event->type() != QEvent::ToolTip)
        return QWidget::event(event);
    // The live editor passes on what it doesn't explain itself (a link), in this view's points.
    auto *help = static_cast<QHelpEvent *>(event);
    const auto cell = cellAt(help->pos());
    const TableData &t = table();
    std::optional<QString> tip;
    // The formula editor is asked, and made if need be, only for a cell that has a formula;
    // hovering over other cells doesn't create it.
    if (cell && cell->first < int(t.rows.size()) && cell->second < int(t.rows[std::size_t(cell->first)].size())
        && t.rows[std::size_t(cell->first)][std::size_t(cell->second)].formula)
        tip = formulas().errorExplanation(cell->first, cell->second);
    if (!tip) {
        QToolTip::hideText();
        // Ignored, the help event goes on to the parent widget, which may have a tip of its own.
        event->ignore();
        return true;
    }
    // The tip is tied to the cell's rectangle, so it disappears when the pointer leaves the cell.
    const QRect area = cellRect(cell->first, cell->second)->toAlignedRect();
    QToolTip::showText(help->globalPos(), *tip, this, area);
    return true;
}

void TableView::mousePressEvent(QMouseEvent *event)
{
    const auto cell = cellAt(event->position());
    // The menu a right press opens acts on the cell pressed, whatever moves meanwhile.
    if (event->button() == Qt::RightButton)
        m_menuCell = cell;
    if (!cell || event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    // Copied out before anything below can replace the table or the editor.
    const bool formula = table().rows[std::size_t(cell->first)][std::size_t(cell->second)].formula.has_value();
    // A formula being typed takes the press as a reference to the cell; a press on a formula
    // cell waits for its double click.
    if ((m_formulas || formula) && formulas().pointerDown(cell->first, cell->second, *event))
        return;
    // Must be read before focusCell, which makes the editor stand on this cell in either case. A
    // later click into the same formula cell falls through and places the caret.
    const bool entering = !m_editor || m_editor->row() != cell->first || m_editor->index() != cell->second;
    if (!focusCell(cell->first, cell->second, TextRange(0, 0)))
        return;
    // The first click into a formula cell selects its value, ready to be replaced.
    if (formula && entering) {
        // Selects all but the last character of the editor's text, the same range focusCell takes
        // when it is given none.
        m_editor->setSelection(TextRange(0, m_editor->textView().length() - 1));
        return;
    }
    // The press lands in the new editor's text as a click there.
    const QPoint at = m_editor->canvas().viewport()->mapFrom(this, event->position().toPoint());
    // The real release goes to this widget, which got the press. The editor therefore gets a press
    // and a release of its own, so that it isn't left in the middle of a drag.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(at), event->globalPosition(), event->button(),
                      event->buttons(), event->modifiers());
    QCoreApplication::sendEvent(m_editor->canvas().viewport(), &press);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(at), event->globalPosition(), event->button(),
                        Qt::NoButton, event->modifiers());
    QCoreApplication::sendEvent(m_editor->canvas().viewport(), &release);
}

void TableView::mouseMoveEvent(QMouseEvent *event)
{
    // An existing formula editor sees moves first, and releases below likewise; what it doesn't
    // use gets the default handling.
    if (!m_formulas || !m_formulas->pointerMoved(*event))
        QWidget::mouseMoveEvent(event);
}

void TableView::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_formulas || !m_formulas->pointerUp(*event))
        QWidget::mouseReleaseEvent(event);
}

void TableView::mouseDoubleClickEvent(QMouseEvent *event)
{
    const auto cell = cellAt(event->position());
    // This may create the formula editor, as any double click with the left button on a cell asks
    // it first.
    if (cell && event->button() == Qt::LeftButton && formulas().doubleClicked(cell->first, cell->second))
        return;
    QWidget::mouseDoubleClickEvent(event);
}

void TableView::contextMenuEvent(QContextMenuEvent *event)
{
    // A menu opened by mouse uses the cell remembered at the right press; one from the keyboard
    // takes the cell under the event's position. The memory is cleared at once, so it can't answer
    // for a later menu.
    const auto cell = event->reason() == QContextMenuEvent::Mouse && m_menuCell ? m_menuCell : cellAt(event->pos());
    m_menuCell.reset();
    if (!cell)
        return;
    // The menu lives until exec returns. exec runs its own event loop, in which this view may go
    // away, so the menu's actions hold it through a guarded pointer.
    if (std::unique_ptr<QMenu> menu = cellMenu(cell->first, cell->second))
        menu->exec(event->globalPos());
}

bool TableView::cellsRead(const QMimeData *data) const
{
    const TovraTextView *note = m_attachment->textView();
    // A note that can't be edited takes no drops. A table without a note does, as its edits go
    // straight to the attachment.
    return data && (!note || note->isEditable()) && TableCellView::readsDrop(*data);
}

void TableView::dragEnterEvent(QDragEnterEvent *event)
{
    // Taken for the whole table, so that the note doesn't keep a drag that came in over its edge.
    if (!cellsRead(event->mimeData())) {
        event->ignore();
        return;
    }
    dragMoveEvent(event);
}

void TableView::dragMoveEvent(QDragMoveEvent *event)
{
    // Checked at each move, so the pointer shows a refusal where it is over no cell.
    if (!cellsRead(event->mimeData()) || !cellAt(event->position())) {
        event->ignore();
        return;
    }
    // The text is copied in; the drag's source keeps its own.
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void TableView::dropEvent(QDropEvent *event)
{
    // Focusing the cell replaces or moves the editor, so this comes before its canvas and text are
    // used. If the cell can't be focused, the drop is ignored.
    const auto cell = cellsRead(event->mimeData()) ? cellAt(event->position()) : std::nullopt;
    if (!cell || !focusCell(cell->first, cell->second, TextRange(0, 0))) {
        event->ignore();
        return;
    }
    // The cell's text under the drop, once the editor lies on the cell.
    EditorCanvas &canvas = m_editor->canvas();
    const QPointF at = QPointF(canvas.viewport()->mapFrom(this, event->position().toPoint())) + canvas.scrollOffset();
    // A drop beside or below the text that hits no character goes to the end of the cell's text.
    const qsizetype index = canvas.geometry().characterIndex(at).value_or(m_editor->textView().length() - 1);
    if (!m_editor->dropIntoCell(*event->mimeData(), index)) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void TableView::wheelEvent(QWheelEvent *event)
{
    const QPoint delta = event->angleDelta();
    // A sideways delta wins; with Shift held, the vertical one counts as sideways.
    const int sideways = delta.x() != 0 ? delta.x() : (event->modifiers() & Qt::ShiftModifier ? delta.y() : 0);
    // An ignored wheel event goes on to the parent, so turning the wheel over a table still
    // scrolls the note, as it does over a grid that has nothing to scroll.
    if (sideways == 0 || metrics().gridWidth() <= width()) {
        event->ignore();
        return;
    }
    // Two units of angle move the grid by one point: a usual notch of 120 scrolls it by 60.
    setScrollX(m_scrollX - sideways / 2.0);
    event->accept();
}

// ---------------------------------------------------------------------------
// Editing

bool TableView::focusCell(int row, int index, std::optional<TextRange> selection)
{
    // False for a cell that doesn't exist, before anything has changed. On success there is an
    // editor on exactly this row and index, which the callers then use without a check.
    const TableData &t = table();
    if (row < 0 || row >= int(t.rows.size()) || index < 0 || index >= int(t.rows[std::size_t(row)].size()))
        return false;
    // A cell already being edited keeps its editor and its text; only the selection, focus and
    // scroll position change.
    if (!m_editor || m_editor->row() != row || m_editor->index() != index) {
        TableCellView *old = m_editor.data();
        // The old editor is deleted later because it may be the one calling: Tab reaches here from
        // its own key handling.
        m_editor = new TableCellView(*this, row, index, this);
        if (old) {
            old->hide();
            old->deleteLater();
        }
        // Typing in the newly entered cell starts an undo step of its own and doesn't join the
        // step of the cell before.
        m_sessionStarted = false;
        if (TovraTextView *note = m_attachment->textView())
            note->undoManager().breakCoalescing();
    }
    // Scrolling comes first so that the editor is placed at its final position, and placing it
    // shows it, which it must be to take the focus.
    scrollToCell(row, index);
    placeEditor();
    m_editor->setSelection(selection.value_or(TextRange(0, m_editor->textView().length() - 1)));
    m_editor->setFocus(Qt::OtherFocusReason);
    update();
    if (m_formulas || TableFormulas::hasFormulas(table()))
        formulas().updateChrome();
    return true;
}

void TableView::cellTextChanged(TableCellView &cell, bool typed)
{
    // While the cell shows a formula being typed, its text is the formula and not the cell's
    // value, so the table isn't touched until the formula is committed.
    if (m_formulas && m_formulas->followsCell(cell)) {
        m_formulas->formulaTextChanged(false);
        return;
    }
    const int r = cell.row();
    const int i = cell.index();
    const TableData &current = table();
    // The table may have shrunk under the editor; text for a cell that is gone is dropped.
    if (r >= int(current.rows.size()) || i >= int(current.rows[std::size_t(r)].size()))
        return;
    const TableCell &stored = current.rows[std::size_t(r)][std::size_t(i)];
    TableCell changed = TableCellText::edited(stored, cell.textView().textStorage().text());
    // A change that leaves the cell equal to what is stored adds no undo step.
    if (changed == stored)
        return;
    // Copied now because `stored` refers to the present table, which the commit below replaces.
    const bool hadFormula = stored.formula.has_value();
    TableData next = current;
    const bool formulas = m_attachment->hasFormulas() || stored.formula;
    next.rows[std::size_t(r)][std::size_t(i)] = std::move(changed);
    const FormulaConventions used = conventions();
    std::optional<TableData> computed;
    if (formulas) {
        // If the results at hand are known to be current, only what depends on the edited cell is
        // computed again. Otherwise all formulas are, and m_computedInput is filled for the next
        // time.
        next = formulasCurrent(current, used)
                   ? TableFormulas::recomputingAffected(std::move(next), used, {{r, i}}, &m_computedInput)
                   : TableFormulas::recomputingFormulas(std::move(next), used, &m_computedInput);
        // A copy, because `next` is moved into the commit; afterwards it is compared with what the
        // note really holds.
        computed = next;
    }
    TovraTextView *note = m_attachment->textView();
    if (!typed && note) {
        // A change that wasn't typed must not join the typing before it. The break after the
        // commit does the same for the typing that follows.
        note->undoManager().breakCoalescing();
        m_sessionStarted = false;
    }
    if (!commit(std::move(next), typingName, typed)) {
        // The note refused: the cell shows what the note holds.
        if (computed)
            noteFormulasComputed(TableData(), used);
        cell.reloadText(table().rows[std::size_t(r)][std::size_t(i)]);
        return;
    }
    if (computed)
        noteFormulasComputed(*computed, used);
    if (!typed && note) {
        // The cell names its step once its own turn ends; the note's step takes that name.
        note->undoManager().breakCoalescing();
        QPointer<TableCellView> from(&cell);
        // The editor may be gone by the next turn, and then the step keeps the name it had.
        QTimer::singleShot(0, this, [note, from] {
            if (!from)
                return;
            QString name = from->textView().undoManager().undoActionName();
            if (name == QLatin1String("Check") || name == QLatin1String("Uncheck"))
                name = QStringLiteral("Checklist");
            if (!name.isEmpty())
                note->undoManager().setActionName(name);
        });
    }
    // Takes the cell from the table as it now stands, since recomputing may have altered more than
    // the text typed.
    cell.setShown(table().rows[std::size_t(r)][std::size_t(i)]);
    update();
    // Typing over a formula's value takes the formula out: the bar stops showing it.
    if (hadFormula && m_formulas)
        m_formulas->updateChrome();
}

void TableView::cellEndedEditing(TableCellView &cell)
{
    // Typing after the focus comes back starts a new undo step, even in the same cell.
    m_sessionStarted = false;
    if (m_formulas)
        m_formulas->focusLeft();
    closeEditorIfLeft(&cell);
}

void TableView::closeEditorIfLeft(QPointer<TableCellView> editor)
{
    // Decided on the next turn: a menu or a move between hosts may give the focus back.
    QTimer::singleShot(0, this, [this, editor] {
        // Another cell may have been entered in the meantime; its focusCell has already dealt with
        // this editor.
        if (!editor || editor != m_editor)
            return;
        // The window's own focus: another window in front leaves the cell edited.
        QWidget *focus = window()->focusWidget();
        // An open menu or other popup takes the focus for a while, and the cell stays edited under
        // it.
        if (editor->isAncestorOf(focus) || QApplication::activePopupWidget())
            return;
        // The formula bar's field edits this cell's formula: the cell stays.
        if (m_formulas && focus && focus == m_formulas->barField())
            return;
        // Cleared before hiding: hiding may move the focus, and the focusChanged handler then
        // finds no editor to close.
        m_editor = nullptr;
        editor->hide();
        editor->deleteLater();
        update();
    });
}

// True when the last results were computed with the same separators and when that table, the one
// given and the attachment's own share all their rows. Sharing is tested instead of comparing
// cells, so an equal table built separately counts as not current and costs a full computation.
bool TableView::formulasCurrent(const TableData &table, const FormulaConventions &conventions) const
{
    return m_computed && m_computedConventions.decimal == conventions.decimal
           && m_computedConventions.group == conventions.group && m_computed->rows.sharesEveryRow(table.rows)
           && m_computed->rows.sharesEveryRow(this->table().rows);
}

void TableView::noteFormulasComputed(const TableData &table, const FormulaConventions &conventions)
{
    // Only a table the note now holds counts: one it refused or changed on the way doesn't.
    if (!table.rows.empty() && table.rows.sharesEveryRow(this->table().rows)) {
        m_computed = table;
        m_computedConventions = conventions;
    } else {
        // The results and the input kept for them go together; the next edit of a table with
        // formulas computes everything again.
        m_computed.reset();
        m_computedInput.clear();
    }
}

// Puts the new table into the note under the given action name. False means the note refused it
// and the attachment still holds the old one.
bool TableView::commit(TableData next, const QString &actionName, bool coalescing)
{
    TovraTextView *note = m_attachment->textView();
    // Read before the table changes, to see afterwards whether the note has to make more or less
    // room.
    const double before = metrics().height();
    if (!note) {
        m_attachment->setTable(std::move(next));
        update();
        return true;
    }
    // The first typed change of a session starts a new undo step, and later ones may join it. The
    // flag is set only once a change has been accepted, so a refused one doesn't count as the
    // start.
    if (coalescing && !m_sessionStarted)
        note->undoManager().breakCoalescing();
    // The attachment takes the block that commitTable hands back, not `next`, and so holds the
    // very value that is in the note.
    const bool accepted = TableEditing::commitTable(
        *note, *m_attachment, std::move(next), actionName,
        [&](const std::shared_ptr<const BlockAttribute> &block) { m_attachment->setTable(block); });
    if (!accepted)
        return false;
    if (coalescing)
        m_sessionStarted = true;
    // At an unchanged height the rest of the note stays where it is, and repainting this view is
    // enough.
    if (metrics().height() != before) {
        if (auto range = TableAttachment::range(*note, m_attachment.get()); range && note->host())
            note->host()->invalidateLayout(*range);
    }
    // Kept layouts check their cell when used, so formula results changed elsewhere show.
    placeEditor();
    update();
    return true;
}

void TableView::reload()
{
    // Ends an open formula without committing it, since the table it was typed for has been
    // replaced.
    if (m_formulas)
        m_formulas->endFormulaSession();
    // Layouts are kept by row and index, and after a structure change those may stand for other
    // cells.
    m_paint.clear();
    if (m_editor) {
        const TableData &t = table();
        const int r = m_editor->row();
        const int i = m_editor->index();
        if (r < int(t.rows.size()) && i < int(t.rows[std::size_t(r)].size())) {
            // An editor that already shows this content is left alone, which keeps its caret and
            // selection.
            if (!(t.rows[std::size_t(r)][std::size_t(i)] == m_editor->shown()))
                m_editor->reloadText(t.rows[std::size_t(r)][std::size_t(i)]);
        } else if (m_editor->isAncestorOf(QApplication::focusWidget()) && !t.rows.empty()) {
            // An undo took the edited cell away (the row Tab added): the keys stay in the
            // table, in the nearest cell that remains, so the next undo still reaches the note.
            const int row = std::min(r, int(t.rows.size()) - 1);
            const int index = std::min(i, int(t.rows[std::size_t(row)].size()) - 1);
            // Clamps the scroll offset to the new grid before the cell is brought into view. An
            // editor on row 4 of a table that now has four rows moves to row 3.
            setScrollX(m_scrollX);
            // focusCell places the new editor, repaints and updates the bar, so nothing is left to
            // do here.
            if (index >= 0 && focusCell(row, index))
                return;
            m_editor->hide();
            m_editor->deleteLater();
            m_editor = nullptr;
        } else {
            // An editor without the focus just goes; giving the focus to another cell would take
            // it from where the user is now.
            TableCellView *old = m_editor.data();
            m_editor = nullptr;
            old->hide();
            old->deleteLater();
        }
    }
    // The grid may have become narrower, and the offset is clamped to it again.
    setScrollX(m_scrollX);
    placeEditor();
    update();
    // The bar shows the table an undo or redo brought back: the cell's formula and its error,
    // and no bar once no formula is left.
    if (m_formulas || TableFormulas::hasFormulas(table()))
        formulas().updateChrome();
}

// ---------------------------------------------------------------------------
// Keys

bool TableView::cellKey(TableCellView &cell, int key, Qt::KeyboardModifiers modifiers)
{
    // Formula handling sees each key first, so an open formula can use Tab or Escape for itself.
    // Keys that neither takes return false and stay with the cell.
    if (formulas().cellKey(cell, key, modifiers))
        return true;
    const bool plain = !(modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    // Shift+Tab usually arrives as Backtab, but it may also come as Tab with Shift held; both go
    // back one cell.
    if (key == Qt::Key_Backtab || (key == Qt::Key_Tab && (modifiers & Qt::ShiftModifier))) {
        move(cell, -1);
        return true;
    }
    if (key == Qt::Key_Tab && plain) {
        move(cell, 1);
        return true;
    }
    if (key == Qt::Key_Escape) {
        leave();
        return true;
    }
    return false;
}

void TableView::move(TableCellView &cell, int offset)
{
    const auto &placements = metrics().grid.placements;
    // Steps follow the grid's order of placements, so a spanning cell counts as one stop.
    const auto it = std::find_if(placements.begin(), placements.end(), [&](const TableGrid::Placement &p) {
        return p.row == cell.row() && p.index == cell.index();
    });
    if (it == placements.end())
        return;
    // Signed, so that going back from the first cell gives -1 and stays there. In a grid of six
    // cells, Tab in the last gives 6, which is past the end, and adds a row.
    const long j = long(it - placements.begin()) + offset;
    if (j < 0)
        return;
    if (j < long(placements.size())) {
        focusCell(placements[std::size_t(j)].row, placements[std::size_t(j)].index);
        return;
    }
    // Read before the row is added, since that reloads the table and may replace the editor this
    // cell belongs to.
    const int row = cell.row();
    const std::size_t before = table().rows.size();
    insertRow(row + 1);
    // insertRow may add nothing, at the row limit or when the note refuses, and then the focus
    // stays where it is.
    if (table().rows.size() > before)
        focusCell(row + 1, 0);
}

void TableView::leave(bool selectTable)
{
    TovraTextView *note = m_attachment->textView();
    const auto range = note ? TableAttachment::range(*note, m_attachment.get()) : std::nullopt;
    if (!range)
        return;
    EditorCanvas *canvas = tableHostCanvas(this);
    // The canvas takes the focus before the editor is hidden, so the keys go to the note and not
    // to whichever widget Qt would choose.
    if (canvas)
        canvas->setFocus(Qt::OtherFocusReason);
    // Either selects the table itself or puts the caret right behind it.
    note->selection().setSelectedRange(selectTable ? *range : TextRange(range->end(), 0));
    if (m_editor) {
        TableCellView *old = m_editor.data();
        m_editor = nullptr;
        old->hide();
        old->deleteLater();
    }
    m_sessionStarted = false;
    update();
}

// ---------------------------------------------------------------------------
// Menu and structure edits

std::unique_ptr<QMenu> TableView::cellMenu(int row, int index)
{
    const TableGrid::Placement *p = metrics().grid.placement(row, index);
    // An index within a row isn't a column once cells span: after a first cell two columns wide,
    // index 1 is column 2. The column actions need the column, the formula actions the index.
    const int column = p ? p->column : index;
    auto menu = std::make_unique<QMenu>(QStringLiteral("Table"));
    menu->setObjectName(QStringLiteral("tableMenu"));
    QPointer<TableView> self(this);
    const auto add = [&](const QString &title, std::function<void(TableView &)> run) {
        QAction *action = menu->addAction(title);
        action->setEnabled(true);
        QObject::connect(action, &QAction::triggered, menu.get(), [self, run] {
            // The view is checked twice, because committing the open formula can lead to its being
            // deleted before the action runs.
            if (!self)
                return;
            self->commitFormulaFirst();
            if (self)
                run(*self);
        });
        return action;
    };
    add(QStringLiteral("Add Row Above"), [row](TableView &v) { v.insertRow(row); });
    add(QStringLiteral("Add Row Below"), [row](TableView &v) { v.insertRow(row + 1); });
    add(QStringLiteral("Add Column Left"), [column](TableView &v) { v.addColumn(column); });
    add(QStringLiteral("Add Column Right"), [column](TableView &v) { v.addColumn(column + 1); });
    menu->addSeparator();
    add(QStringLiteral("Delete Row"), [row](TableView &v) { v.deleteRow(row); });
    add(QStringLiteral("Delete Column"), [column](TableView &v) { v.deleteColumn(column); });
    menu->addSeparator();
    const TableData &t = table();
    // Rows and columns move and sort only where no cell spans others, and only where there is
    // a place to move to: a header row stays on top.
    const bool merged = TableFormulas::hasMergedCells(t);
    const int headers = TableFormulas::headerRowCount(t);
    const int rows = int(t.rows.size());
    const int columns = int(t.columnCount());
    // With one header row and four rows in all, row 1 can't move up and row 3 can't move down,
    // while row 0 can't move at all.
    add(QStringLiteral("Move Row Up"), [row](TableView &v) { v.moveRow(row, -1); })->setEnabled(!merged && row > headers);
    add(QStringLiteral("Move Row Down"), [row](TableView &v) { v.moveRow(row, 1); })
        ->setEnabled(!merged && row >= headers && row < rows - 1);
    add(QStringLiteral("Move Column Left"), [column](TableView &v) { v.moveColumn(column, -1); })
        ->setEnabled(!merged && column > 0);
    add(QStringLiteral("Move Column Right"), [column](TableView &v) { v.moveColumn(column, 1); })
        ->setEnabled(!merged && column < columns - 1);
    add(QStringLiteral("Sort Ascending"), [column](TableView &v) { v.sortRows(column, true); })->setEnabled(!merged);
    add(QStringLiteral("Sort Descending"), [column](TableView &v) { v.sortRows(column, false); })->setEnabled(!merged);
    menu->addSeparator();
    // Row and index are checked here because the menu can be asked for a cell the table doesn't
    // have.
    const bool formulaCell = row >= 0 && row < rows && index >= 0 && index < int(t.rows[std::size_t(row)].size())
                             && t.rows[std::size_t(row)][std::size_t(index)].formula.has_value();
    // The item is left out while a formula is open, instead of starting a second session.
    if (formulaCell && !(m_formulas && m_formulas->session()))
        add(QStringLiteral("Edit Formula"), [row, index](TableView &v) {
            v.formulas().beginFormula(row, index, std::nullopt, std::nullopt, false);
        });
    QMenu *sums = menu->addMenu(QStringLiteral("AutoSum"));
    static const QStringList sumTitles{QStringLiteral("Sum"), QStringLiteral("Average"), QStringLiteral("Count"),
                                       QStringLiteral("Minimum"), QStringLiteral("Maximum")};
    const QStringList &functions = FormulaEditing::autoSumFunctions();
    for (int i = 0; i < int(functions.size()); ++i) {
        const QString name = functions[i];
        // Titles are matched to functions by position, and a function beyond the titles shows its
        // own name.
        QAction *item = sums->addAction(i < sumTitles.size() ? sumTitles[i] : name);
        QObject::connect(item, &QAction::triggered, menu.get(), [self, name, row, index] {
            // An open formula isn't committed first here, unlike for the items made with `add`;
            // autoSum meets it as it is.
            if (self)
                self->formulas().autoSum(name, row, index);
        });
    }
    menu->addSeparator();
    QAction *header = add(QStringLiteral("Header Row"), [](TableView &v) { v.toggleHeaderRow(); });
    header->setCheckable(true);
    // Checked only when all cells of the first row are headers, the same test toggleHeaderRow uses
    // to choose between setting and clearing.
    header->setChecked(!t.rows.empty()
                       && std::all_of(t.rows.front().begin(), t.rows.front().end(),
                                      [](const TableCell &c) { return c.header; }));
    menu->addSeparator();
    // Deleting the table doesn't commit an open formula first: it goes with the table.
    QAction *remove = menu->addAction(QStringLiteral("Delete Table"));
    QObject::connect(remove, &QAction::triggered, menu.get(), [self] {
        if (self)
            self->deleteTable();
    });
    return menu;
}

void TableView::structureEdit(TableData next, const QString &actionName, std::optional<std::pair<int, int>> focus)
{

    // Not coalescing, and on a refusal the old table, its editor and its layouts stay as they
    // were.
    if (!commit(std::move(next), actionName, false))
        return;
    // Without a `focus` the editor stays on its row and index if these still exist, and shows the
    // cell that is there now.
    reload();
    if (focus)
        focusCell(focus->first, focus->second);
}

void TableView::insertRow(int at)
{
    const TableData &t = table();
    if (std::int64_t(t.rows.size()) >= TableData::maxRows) {
        beep();
        return;
    }
    const int p = std::clamp(at, 0, int(t.rows.size()));
    // At least one cell, so a table without columns still gets a row that can be edited.
    const int n = int(std::max<std::int64_t>(t.columnCount(), 1));
    // References are adjusted for the coming row, the row goes in, and the results are computed
    // last, on the table in its final shape.
    TableData next = TableFormulas::rewritingFormulas(t, FormulaTableEdit::insertRows(p, 1));
    next.rows.insert(next.rows.begin() + p, std::vector<TableCell>(std::size_t(n), emptyTableCell()));
    next = TableFormulas::recomputingFormulas(std::move(next), conventions());
    structureEdit(std::move(next), QStringLiteral("Add Row"), std::nullopt);
}

void TableView::addColumn(int column)
{
    const TableData &t = table();
    if (t.columnCount() >= TableData::maxColumns) {
        beep();
        return;
    }
    TableData next = t;
    for (std::size_t k = 0; k < next.rows.size(); ++k) {
        auto &row = next.rows[k];
        std::size_t position = 0;
        std::int64_t start = 0;
        // Finds where the column starts in this row by adding up the spans. With spans 2, 1, 1 and
        // column 2 the new cell goes in at index 1; for column 1, inside the first cell, it also
        // goes in behind that cell.
        while (position < row.size() && start < column) {
            start += row[position].colspan;
            ++position;
        }
        // In a first row that begins with a header the new cell is one too, so the header row
        // stays whole.
        const bool header = k == 0 && !row.empty() && row.front().header;
        row.insert(row.begin() + long(position), emptyTableCell(header));
    }
    next = TableFormulas::rewritingFormulas(std::move(next), FormulaTableEdit::insertColumns(column, 1));
    next = TableFormulas::recomputingFormulas(std::move(next), conventions());
    structureEdit(std::move(next), QStringLiteral("Add Column"), std::nullopt);
}

void TableView::deleteRow(int row)
{
    const TableData &t = table();
    if (t.rows.size() < 2) {
        // The last row takes the table with it, so no table without rows is committed here.
        deleteTable();
        return;
    }
    if (row < 0 || row >= int(t.rows.size()))
        return;
    TableData next = t;
    next.rows.erase(next.rows.begin() + row);
    // The row is gone before the formulas are rewritten for its removal, and their results follow
    // last. deleteColumn keeps the same order.
    next = TableFormulas::rewritingFormulas(std::move(next), FormulaTableEdit::deleteRows(row, 1));
    next = TableFormulas::recomputingFormulas(std::move(next), conventions());
    structureEdit(std::move(next), QStringLiteral("Delete Row"), std::nullopt);
}

void TableView::deleteColumn(int column)
{
    const TableData &t = table();
    if (t.columnCount() < 2) {
        deleteTable();
        return;
    }
    TableData next = t;
    for (auto &row : next.rows) {
        std::int64_t start = 0;
        for (std::size_t i = 0; i < row.size(); ++i) {
            TableCell &cell = row[i];
            if (start <= column && column < start + cell.colspan) {
                // A cell one column wide goes, and a wider one gives up a column and stays. With
                // spans 2, 1 and column 1 the first cell shrinks to one column, and its stored
                // widths are dropped because they were for two.
                if (cell.colspan < 2) {
                    row.erase(row.begin() + long(i));
                } else {
                    --cell.colspan;
                    cell.colwidth.reset();
                }
                break;
            }
            start += cell.colspan;
        }
    }
    // A row whose one cell was in the deleted column has none left and is removed.
    next.rows.erase(std::remove_if(next.rows.begin(), next.rows.end(), [](const auto &row) { return row.empty(); }),
                    next.rows.end());
    next = TableFormulas::rewritingFormulas(std::move(next), FormulaTableEdit::deleteColumns(column, 1));
    next = TableFormulas::recomputingFormulas(next.normalized(), conventions());
    structureEdit(std::move(next), QStringLiteral("Delete Column"), std::nullopt);
}

void TableView::toggleHeaderRow()
{
    const TableData &t = table();
    if (t.rows.empty())
        return;
    TableData next = t;
    // A first row that is only partly header becomes one entirely; only a full header row is
    // turned back.
    const bool all = std::all_of(t.rows.front().begin(), t.rows.front().end(),
                                 [](const TableCell &c) { return c.header; });
    for (TableCell &cell : next.rows.front())
        cell.header = !all;
    structureEdit(std::move(next), QStringLiteral("Header Row"), std::nullopt);
}

bool TableView::pasteCells(const TableData &copied, int row, int index)
{
    commitFormulaFirst();
    // Looked up after the open formula has been committed, since that commit may replace the table
    // and its grid.
    const TableGrid::Placement *p = metrics().grid.placement(row, index);
    const int column = p ? p->column : index;
    const auto pasted = TableFormulas::pastingCells(table(), CopiedTableCells{copied.rows, 0, 0}, row, column,
                                                    conventions());
    // The limits are tested on the result, as pasting may make the table larger. False leaves the
    // table without the pasted cells.
    if (!pasted || std::int64_t(pasted->rows.size()) > TableData::maxRows
        || pasted->columnCount() > TableData::maxColumns)
        return false;
    structureEdit(TableFormulas::recomputingFormulas(*pasted, conventions()), QStringLiteral("Paste"),
                  std::pair(row, index));
    return true;
}

void TableView::commitFormulaFirst()
{
    // A formula being typed is written before the structure changes under it.
    if (m_formulas && m_formulas->session())
        m_formulas->commitFormula(TableFormulaEditor::Move::none);
}

void TableView::moveRow(int row, int by)
{
    // Comes before `t` is taken, because the commit may replace the table that reference points
    // to.
    commitFormulaFirst();
    const TableData &t = table();
    const int to = row + by;
    const int headers = TableFormulas::headerRowCount(t);
    // A row never moves into or out of the header row.
    if (to < 0 || to >= int(t.rows.size()) || row < headers || to < headers) {
        beep();
        return;
    }
    const auto moved = TableFormulas::movingRows(t, row, 1, to, conventions());
    // The move can be refused even with a valid target; the table is then left alone and a beep
    // says so.
    if (!moved) {
        beep();
        return;
    }
    structureEdit(*moved, QStringLiteral("Move Row"), std::nullopt);
}

void TableView::moveColumn(int column, int by)
{
    commitFormulaFirst();
    const TableData &t = table();
    const int to = column + by;
    // Any column may take any place, as there is no header column to keep apart.
    if (to < 0 || to >= int(t.columnCount())) {
        beep();
        return;
    }
    const auto moved = TableFormulas::movingColumns(t, column, 1, to, conventions());
    if (!moved) {
        beep();
        return;
    }
    structureEdit(*moved, QStringLiteral("Move Column"), std::nullopt);
}

void TableView::sortRows(int column, bool ascending)
{
    commitFormulaFirst();
    // Which rows take part is left to sortingRows, and no result means that the table can't be
    // sorted.
    const auto sorted = TableFormulas::sortingRows(table(), column, ascending, conventions());
    if (!sorted) {
        beep();
        return;
    }
    // A sort that changes nothing records no step.
    if (*sorted == table())
        return;
    structureEdit(*sorted, QStringLiteral("Sort"), std::nullopt);
}

void TableView::deleteTable()
{
    TovraTextView *note = m_attachment->textView();
    const auto range = note ? TableAttachment::range(*note, m_attachment.get()) : std::nullopt;
    if (!range)
        return;
    // The paragraph and its block are looked up while the table is still in the text; both are
    // needed to remove it.
    const Projection::Paragraph paragraph = note->structure().paragraph(range->location);
    const BlockAttribute::Pointer block = note->structure().block(paragraph.content.location);
    // The focus leaves this view first, since the view goes away with the table and the keys
    // should then reach the note.
    if (EditorCanvas *canvas = tableHostCanvas(this))
        canvas->setFocus(Qt::OtherFocusReason);
    if (block)
        ResourceEditing::deleteResource(*note, paragraph, *block, QStringLiteral("Delete Table"));
}

} // namespace tovra
