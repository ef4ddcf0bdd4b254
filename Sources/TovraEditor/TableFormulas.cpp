#include "TovraEditor/TableFormulas.h"

#include "TovraEditor/EditorAccessibility.h"
#include "TovraEditor/EditorCanvas.h"
#include "TovraEditor/FormulaChrome.h"
#include "TovraEditor/TableAttachment.h"
#include "TovraEditor/TableCellText.h"
#include "TovraEditor/TableCellView.h"
#include "TovraEditor/TableView.h"
#include "TovraEditor/TovraTextView.h"
#include "TovraEditor/Clipboard.h"
#include "TovraFormulas/CellPaste.h"
#include "TovraFormulas/FormulaCatalog.h"
#include "TovraFormulas/FormulaSpoken.h"
#include "TovraFormulas/FormulaTable.h"
#include "TovraText/AppPasteboard.h"
#include "TovraText/EditorStyle.h"
#include "TovraText/Projection.h"
#include "TovraText/TextStorage.h"

#include <QtCore/QMimeData>
#include <QtCore/QTimer>
#include <QtGui/QAccessible>
#include <QtGui/QMouseEvent>
#include <QtGui/QStyleHints>
#include <QtGui/QWindow>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QApplication>

#include <cmath>

namespace tovra {

namespace {

QWidget *formulaChromeHost(QWidget *view)
{
    for (QWidget *w = view ? view->parentWidget() : nullptr; w; w = w->parentWidget())
        if (auto *canvas = qobject_cast<EditorCanvas *>(w))
            return canvas->viewport();
    return nullptr;
}

// The formula line of a cell editor's text: its first paragraph.
QString formulaLineOf(const QString &string)
{
    qsizetype end = string.size();
    for (qsizetype i = 0; i < string.size(); ++i) {
        const QChar c = string[i];
        if (c == QLatin1Char('\n') || c == QChar(0x2029) || c == QChar(0x2028)) {
            end = i;
            break;
        }
    }
    return string.left(end);
}

FormulaTextRange clampedFormulaRange(FormulaTextRange r, int length)
{
    const int location = std::clamp(r.location, 0, length);
    return {location, std::clamp(r.length, 0, length - location)};
}

QString addressOfFormulaCell(int row, int column)
{
    return FormulaEditing::reference(FormulaRegion(row, column, row, column));
}

} // namespace

QString FormulaSession::address() const
{
    return addressOfFormulaCell(gridRow, gridCol);
}

TableFormulaEditor::TableFormulaEditor(TableView &table) : m_table(table)
{
    // The focus can move inside the table's window while another one is in front (a link
    // followed from there): no focus-out reaches the cell or the field then, and the window
    // coming back gives the focus straight to its new widget. A change within it is checked.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) {
        if (m_session && now && now->window() == m_table.window())
            focusLeft();
    });
}

TableFormulaEditor::~TableFormulaEditor()
{
    forgetPress();
    disconnect(qApp, nullptr, this, nullptr);
}

FormulaChrome &TableFormulaEditor::chrome()
{
    if (!m_chrome)
        m_chrome = std::make_unique<FormulaChrome>(m_table);
    return *m_chrome;
}

FormulaBarField *TableFormulaEditor::barField() const
{
    return m_chrome ? &m_chrome->bar().field() : nullptr;
}

bool TableFormulaEditor::chromeHolds(const QWidget *widget) const
{
    return m_chrome && m_chrome->holds(widget);
}

TableCellView *TableFormulaEditor::sessionCell() const
{
    TableCellView *cell = m_table.editor();
    if (!m_session || !cell || cell->row() != m_session->row || cell->index() != m_session->index)
        return nullptr;
    return cell;
}

bool TableFormulaEditor::followsCell(const TableCellView &cell) const
{
    return m_session && cell.row() == m_session->row && cell.index() == m_session->index;
}

QString TableFormulaEditor::storedFormula(int row, int index) const
{
    const TableData &t = m_table.table();
    if (row < 0 || row >= int(t.rows.size()) || index < 0 || index >= int(t.rows[std::size_t(row)].size()))
        return {};
    const auto &formula = t.rows[std::size_t(row)][std::size_t(index)].formula;
    return formula ? Formulas::localize(*formula, m_table.conventions()) : QString();
}

// ---------------------------------------------------------------------------
// Beginning and mirroring

namespace {

// The cell editor's spoken label follows the session ("Formula in B3" while it runs).
void nameChanged(TableCellView *cell)
{
    QAccessibleEvent event(&cell->canvas(), QAccessible::NameChanged);
    QAccessible::updateAccessibility(&event);
}

} // namespace

void TableFormulaEditor::beginFormula(int row, int index, std::optional<QString> text,
                                      std::optional<FormulaTextRange> selection, bool inBar,
                                      std::optional<bool> replacing)
{
    if (m_session && m_session->row == row && m_session->index == index) {
        if (text)
            m_session->replaced = replacing.value_or(true);
        const QString next = text.value_or(m_session->text);
        if (inBar)
            m_session->inBar = true;
        setFormulaText(next, selection.value_or(FormulaTextRange{int(next.size()), 0}));
        return;
    }
    if (m_session)
        commitFormula(Move::none);
    const TableData &t = m_table.table();
    if (row < 0 || row >= int(t.rows.size()) || index < 0 || index >= int(t.rows[std::size_t(row)].size()))
        return;
    const QString stored = storedFormula(row, index);
    auto session = std::make_unique<FormulaSession>();
    session->row = row;
    session->index = index;
    const TableGrid::Placement *p = m_table.metrics().grid.placement(row, index);
    session->gridRow = p ? p->row : row;
    session->gridCol = p ? p->column : index;
    session->initial = stored.isEmpty() ? QStringLiteral("=") : stored;
    session->replaced = replacing.value_or(text.has_value());
    session->inBar = inBar;
    const QString start = text.value_or(session->initial);
    m_session = std::move(session);
    if (!m_table.editor() || !followsCell(*m_table.editor()))
        m_table.focusCell(row, index, TextRange(0, 0));
    if (!m_session)
        return;
    if (inBar) {
        FormulaBarField &field = chrome().bar().field();
        if (!field.hasFocus())
            field.setFocus(Qt::OtherFocusReason);
    } else if (TableCellView *cell = sessionCell(); cell && !cell->isAncestorOf(QApplication::focusWidget())) {
        cell->setFocus(Qt::OtherFocusReason);
    }
    if (TableCellView *cell = sessionCell())
        cell->textView().undoManager().removeAllActions();
    chrome().bar().field().clearHistory();
    setAttachmentText(true);
    setFormulaText(start, selection.value_or(FormulaTextRange{int(start.size()), 0}));
    if (TableCellView *cell = sessionCell())
        nameChanged(cell);
}

void TableFormulaEditor::showInCell(const QString &text, std::optional<FormulaTextRange> selection)
{
    TableCellView *cell = sessionCell();
    if (!cell)
        return;
    const bool dark = m_table.palette().color(QPalette::Base).lightness() < 128;
    TextStorage &storage = cell->textView().textStorage();
    m_writing = true;
    if (formulaLineOf(storage.string()) != text) {
        TableCell plain = TableCell::withText(text);
        plain.header = cell->shown().header;
        storage.setText(TableCellText::string(plain, m_table.attachment().style()));
    }
    // Only the colours change on a text the cell holds already.
    const TextRange line(0, text.size());
    storage.beginEditing();
    storage.removeAttribute(AttributeKey::TextColor, line);
    for (const FormulaReferenceMark &mark : FormulaEditing::references(text))
        if (mark.range.end() <= text.size())
            storage.addAttribute(AttributeKey::TextColor,
                                 AttributeValue(TableCellText::referenceColor(mark.color, dark).name()),
                                 TextRange(mark.range.location, mark.range.length));
    storage.endEditing();
    m_writing = false;
    if (selection) {
        const FormulaTextRange r = clampedFormulaRange(*selection, int(text.size()));
        cell->setSelection(TextRange(r.location, r.length));
    }
    cell->canvas().viewport()->update();
}

void TableFormulaEditor::showInBar(const QString &text, std::optional<FormulaTextRange> selection)
{
    chrome().bar().field().show(text, selection);
}

void TableFormulaEditor::setFormulaText(const QString &text, std::optional<FormulaTextRange> selection)
{
    if (!m_session)
        return;
    m_session->text = text;
    if (selection)
        m_session->selection = clampedFormulaRange(*selection, int(text.size()));
    showInCell(text, m_session->inBar ? std::nullopt : selection);
    showInBar(text, m_session->inBar ? selection : std::nullopt);
    formulaTextDidChange();
}

void TableFormulaEditor::formulaTextChanged(bool fromBar)
{
    if (!m_session || m_writing)
        return;
    m_session->inBar = fromBar;
    if (fromBar) {
        m_session->text = chrome().bar().field().text();
        showInCell(m_session->text, std::nullopt);
    } else if (TableCellView *cell = sessionCell()) {
        m_session->text = formulaLineOf(cell->textView().textStorage().string());
        showInBar(m_session->text, std::nullopt);
        // The cell's own text is recoloured once its edit has finished.
        QTimer::singleShot(0, this, [this, cell = QPointer<TableCellView>(cell), text = m_session->text] {
            if (!cell || !m_session || cell != sessionCell() || m_session->text != text)
                return;
            const TextRange sel = cell->selection();
            showInCell(text, FormulaTextRange{int(sel.location), int(sel.length)});
        });
    }
    m_session->selection = editorSelection();
    m_session->lastInserted.reset();
    m_session->completionDismissed = false;
    m_session->message.reset();
    formulaTextDidChange();
}

void TableFormulaEditor::selectionChanged(bool fromBar)
{
    if (!m_session || m_writing || m_session->inBar != fromBar)
        return;
    // A typed key moves the cell's caret before its text is read back; that read updates.
    if (!fromBar) {
        const TableCellView *cell = sessionCell();
        if (!cell || formulaLineOf(cell->textView().textStorage().string()) != m_session->text)
            return;
    }
    m_session->selection = editorSelection();
    updateFormulaAssist();
}

void TableFormulaEditor::cellTakesTyping(const TableCellView &cell)
{
    if (m_session && followsCell(cell))
        m_session->inBar = false;
}

void TableFormulaEditor::formulaTextDidChange()
{
    if (!m_session)
        return;
    m_session->marks = FormulaEditing::references(m_session->text);
    setAttachmentText(true);
    updateFormulaAssist();
    m_table.update();
}

void TableFormulaEditor::setAttachmentText(bool set)
{
    const TableAttachment &attachment = m_table.attachment();
    std::optional<TableAttachment::FormulaText> next;
    if (set && m_session)
        next = TableAttachment::FormulaText{m_session->row, m_session->index, m_session->text};
    if (attachment.formulaText() == next)
        return;
    const double before = m_table.metrics().height();
    attachment.setFormulaText(next);
    if (m_table.metrics().height() != before)
        m_table.relayoutNote();
    m_table.placeEditor();
}

QString TableFormulaEditor::editorText() const
{
    return m_session ? m_session->text : QString();
}

FormulaTextRange TableFormulaEditor::editorSelection() const
{
    if (!m_session)
        return {};
    if (m_session->inBar)
        return barField() ? barField()->selection() : m_session->selection;
    if (TableCellView *cell = sessionCell()) {
        const TextRange s = cell->selection();
        return clampedFormulaRange(FormulaTextRange{int(s.location), int(s.length)}, int(m_session->text.size()));
    }
    return m_session->selection;
}

void TableFormulaEditor::editText(FormulaTextRange range, const QString &replacement, int caret)
{
    if (!m_session)
        return;
    if (m_session->inBar) {
        chrome().bar().field().edit(range, replacement, caret);
        return;
    }
    TableCellView *cell = sessionCell();
    if (!cell)
        return;
    TovraTextView &text = cell->textView();
    const TextRange r(range.location, range.length);
    text.insertText(replacement, r);
    cell->setSelection(TextRange(caret, 0));
    m_session->selection = {caret, 0};
}

// ---------------------------------------------------------------------------
// References

void TableFormulaEditor::insertReference(const QString &reference)
{
    if (!m_session)
        return;
    const QString before = m_session->text;
    const FormulaTextRange selection = editorSelection();
    const auto inserted = FormulaEditing::inserting(reference, before, selection, m_session->lastInserted);
    const int replacedLength = inserted.inserted.length + int(before.size()) - int(inserted.text.size());
    const FormulaTextRange replaced{inserted.inserted.location, replacedLength};
    editText(replaced, reference, inserted.inserted.end());
    if (!m_session)
        return;
    m_session->lastInserted = inserted.inserted;
    announce(reference + QStringLiteral(" inserted"));
    updateFormulaAssist();
}

void TableFormulaEditor::pickReference(int rowA, int indexA, int rowB, int indexB)
{
    if (!m_session)
        return;
    const TableGrid grid(m_table.table());
    const auto placementOf = [&](int r, int i) {
        if (const TableGrid::Placement *p = m_table.metrics().grid.placement(r, i))
            return *p;
        if (const TableGrid::Placement *p = grid.placement(r, i))
            return *p;
        return TableGrid::Placement{r, i, i, 1, 1};
    };
    const TableGrid::Placement a = placementOf(rowA, indexA);
    const TableGrid::Placement b = placementOf(rowB, indexB);
    FormulaRegion region(a.row, a.column, a.row, a.column);
    if (rowA != rowB || indexA != indexB)
        region = FormulaRegion(std::min(a.row, b.row), std::min(a.column, b.column),
                               std::max(a.row + a.rowspan, b.row + b.rowspan) - 1,
                               std::max(a.column + a.colspan, b.column + b.colspan) - 1);
    insertReference(FormulaEditing::reference(region));
}

void TableFormulaEditor::pickColumns(int a, int b)
{
    if (!m_session)
        return;
    const int headerRows = TableFormulas::headerRowCount(m_table.table());
    FormulaRegion region;
    if (a == b)
        region = FormulaEditing::columnReference(a, m_session->gridRow, m_session->gridCol, headerRows);
    else
        region = FormulaRegion(0, std::min(a, b), 0xFFFFF, std::max(a, b));
    insertReference(FormulaEditing::reference(region));
}

void TableFormulaEditor::pickRows(int a, int b)
{
    if (!m_session)
        return;
    const int columns = m_table.metrics().grid.columns;
    FormulaRegion region;
    if (a == b)
        region = FormulaEditing::rowReference(a, m_session->gridRow, m_session->gridCol, columns);
    else
        region = FormulaRegion(std::min(a, b), 0, std::max(a, b), std::max(columns - 1, 0));
    insertReference(FormulaEditing::reference(region));
}

bool TableFormulaEditor::pointerDown(int row, int index, QMouseEvent &event)
{
    if (!m_session) {
        if (event.type() == QEvent::MouseButtonDblClick)
            return doubleClicked(row, index);
        const TableData &t = m_table.table();
        if (event.type() == QEvent::MouseButtonPress && event.button() == Qt::LeftButton && row >= 0
            && row < int(t.rows.size()) && index >= 0 && index < int(t.rows[std::size_t(row)].size())
            && t.rows[std::size_t(row)][std::size_t(index)].formula) {
            // The cell's editor that comes with this press changes what lies under the pointer:
            // the double click is caught before any widget there takes it.
            m_pressed = PressedCell{row, index, event.globalPosition()};
            qApp->installEventFilter(this);
        }
        return false;
    }
    if (row == m_session->row && index == m_session->index)
        return false;
    pickReference(row, index, row, index);
    // The press gave the table view the focus; the formula keeps it.
    if (m_session && m_session->inBar)
        chrome().bar().field().takeFocus();
    else if (TableCellView *cell = sessionCell())
        cell->setFocus(Qt::OtherFocusReason);
    m_dragStart = std::pair(row, index);
    m_dragLast = m_dragStart;
    return true;
}

void TableFormulaEditor::forgetPress()
{
    if (std::exchange(m_pressed, std::nullopt))
        qApp->removeEventFilter(this);
}

bool TableFormulaEditor::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (!m_pressed || (type != QEvent::MouseButtonDblClick && type != QEvent::MouseButtonPress))
        return QObject::eventFilter(watched, event);
    // The double click is taken as the window gets it, before a widget under the pointer takes
    // the focus for it (the bar's field would start the formula there).
    QWidget *window = m_table.window();
    const bool inWindow = watched->isWidgetType() ? static_cast<QWidget *>(watched)->window() == window
                                                  : watched == window->windowHandle();
    if (type == QEvent::MouseButtonPress) {
        // Another press starts over. The window's own press of a double click comes first and
        // reaches no widget.
        if (watched->isWidgetType() && event->spontaneous())
            forgetPress();
        return false;
    }
    const PressedCell pressed = *m_pressed;
    forgetPress();
    const auto *mouse = static_cast<QMouseEvent *>(event);
    if (!inWindow || mouse->button() != Qt::LeftButton
        || QLineF(mouse->globalPosition(), pressed.global).length()
               > QGuiApplication::styleHints()->mouseDoubleClickDistance())
        return false;
    return doubleClicked(pressed.row, pressed.index);
}

bool TableFormulaEditor::picksOnPress(int row, int index) const
{
    return m_session && (row != m_session->row || index != m_session->index);
}

bool TableFormulaEditor::press(int row, int index)
{
    if (!picksOnPress(row, index))
        return false;
    pickReference(row, index, row, index);
    return true;
}

bool TableFormulaEditor::pointerMoved(QMouseEvent &event)
{
    if (!m_dragStart || !(event.buttons() & Qt::LeftButton))
        return false;
    const auto cell = m_table.cellAt(event.position());
    if (!cell || cell == m_dragLast)
        return true;
    m_dragLast = cell;
    pickReference(m_dragStart->first, m_dragStart->second, cell->first, cell->second);
    return true;
}

bool TableFormulaEditor::pointerUp(QMouseEvent &)
{
    const bool dragging = m_dragStart.has_value();
    m_dragStart.reset();
    m_dragLast.reset();
    return dragging;
}

bool TableFormulaEditor::doubleClicked(int row, int index)
{
    if (m_session)
        return false;
    const TableData &t = m_table.table();
    if (row < 0 || row >= int(t.rows.size()) || index < 0 || index >= int(t.rows[std::size_t(row)].size())
        || !t.rows[std::size_t(row)][std::size_t(index)].formula)
        return false;
    beginFormula(row, index, std::nullopt, std::nullopt, false);
    return true;
}

void TableFormulaEditor::toggleAbsoluteReference()
{
    if (!m_session) {
        m_table.beep();
        return;
    }
    const FormulaTextRange selection = editorSelection();
    const auto toggled = FormulaEditing::togglingAbsolute(m_session->text, selection.end());
    if (!toggled) {
        m_table.beep();
        return;
    }
    if (TableCellView *cell = sessionCell(); cell && !m_session->inBar)
        cell->textView().undoManager().breakCoalescing();
    editText(toggled->range, toggled->replacement, toggled->range.location + int(toggled->replacement.size()));
    updateFormulaAssist();
}

void TableFormulaEditor::autoSum(const QString &function, int row, int index)
{
    if (m_session && (m_session->row != row || m_session->index != index))
        commitFormula(Move::none);
    const QStringList &known = FormulaEditing::autoSumFunctions();
    const QString name = known.contains(function) ? function : QStringLiteral("SUM");
    const FormulaConventions conventions = m_table.conventions();
    const auto sum = FormulaEditing::autoSum(name, m_table.table(), row, index, conventions);
    const QString text = Formulas::localize(sum.formula, conventions);
    // The selection was worked out on the canonical text; a localized one differs only in
    // its separators, which never sit inside the range.
    beginFormula(row, index, text, sum.selection, false, std::nullopt);
}

// ---------------------------------------------------------------------------
// Keys

bool TableFormulaEditor::cellKey(TableCellView &cell, int key, Qt::KeyboardModifiers modifiers)
{
    const bool plain = !(modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    if (m_session && followsCell(cell)) {
        m_session->inBar = false;
        if (key == Qt::Key_F4 && plain) {
            toggleAbsoluteReference();
            return true;
        }
        return formulaCommand(key, modifiers);
    }
    if (m_session || !plain)
        return false;
    const TableData &t = m_table.table();
    if (cell.row() >= int(t.rows.size()) || cell.index() >= int(t.rows[std::size_t(cell.row())].size()))
        return false;
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && !(modifiers & Qt::ShiftModifier)
        && t.rows[std::size_t(cell.row())][std::size_t(cell.index())].formula) {
        beginFormula(cell.row(), cell.index(), std::nullopt, std::nullopt, false);
        return true;
    }
    return false;
}

bool TableFormulaEditor::equalsTyped(TableCellView &cell, TextRange replaced)
{
    const TableData &t = m_table.table();
    if (m_session || cell.row() >= int(t.rows.size()) || cell.index() >= int(t.rows[std::size_t(cell.row())].size()))
        return false;
    // The cell's last "\n" is no part of its text.
    if (replaced.location != 0 || replaced.length < cell.textView().length() - 1)
        return false;
    beginFormula(cell.row(), cell.index(), QStringLiteral("="), FormulaTextRange{1, 0}, false);
    return true;
}

bool TableFormulaEditor::formulaCommand(int key, Qt::KeyboardModifiers modifiers)
{
    if (!m_session)
        return false;
    const bool listed = m_session->completion && !m_session->completion->names.isEmpty();
    const bool shift = modifiers & Qt::ShiftModifier;
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (shift || (modifiers & (Qt::ControlModifier | Qt::AltModifier)))
            return true; // a line break: swallowed
        if (listed)
            acceptCompletion(std::nullopt);
        else
            commitFormula(Move::down);
        return true;
    case Qt::Key_Tab:
        if (shift) {
            commitFormula(Move::previous);
        } else if (listed) {
            acceptCompletion(std::nullopt);
        } else {
            commitFormula(Move::next);
        }
        return true;
    case Qt::Key_Backtab:
        commitFormula(Move::previous);
        return true;
    case Qt::Key_Escape:
        if (listed) {
            m_session->completionDismissed = true;
            m_session->completion.reset();
            updateChrome();
        } else {
            cancelFormula();
        }
        return true;
    case Qt::Key_Up:
    case Qt::Key_Down: {
        // Without a list the arrows end the entry and move, as Return does.
        if (!listed) {
            if (modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
                return false;
            commitFormula(key == Qt::Key_Up ? Move::up : Move::down);
            return true;
        }
        const int n = int(m_session->completion->names.size());
        m_session->completionIndex = ((m_session->completionIndex + (key == Qt::Key_Up ? -1 : 1)) % n + n) % n;
        const QString name = m_session->completion->names[m_session->completionIndex];
        const auto info = Formulas::functionInfo(name);
        announce(name + QStringLiteral(", ") + (info ? info->summary : QString()));
        updateChrome();
        return true;
    }
    default:
        return false;
    }
}

// ---------------------------------------------------------------------------
// Commit, cancel, end

void TableFormulaEditor::commitFormula(Move move)
{
    if (!m_session)
        return;
    const TableData &current = m_table.table();
    const int row = m_session->row;
    const int index = m_session->index;
    if (row >= int(current.rows.size()) || index >= int(current.rows[std::size_t(row)].size())) {
        endFormulaSession();
        return;
    }
    const bool unchanged = !m_session->replaced && m_session->text == m_session->initial;
    const FormulaConventions conventions = m_table.conventions();
    const FormulaCommit classified = FormulaEditing::commit(m_session->text, conventions);
    if (classified.kind == FormulaCommit::Kind::tooLong && !unchanged) {
        m_table.beep();
        m_session->message = QStringLiteral("A formula can be at most %1 characters long.").arg(Formulas::maxLength);
        updateChrome();
        return;
    }
    const bool inBar = m_session->inBar;
    std::optional<TableData> next;
    if (!unchanged)
        next = TableFormulas::settingFormula(current, classified, row, index, conventions,
                                             m_table.formulasCurrent(current, conventions), &m_table.m_computedInput);
    endFormulaSession();
    if (next && !(*next == m_table.table())) {
        const TableData computed = *next;
        m_table.noteFormulasComputed(m_table.commit(std::move(*next), QStringLiteral("Formula"), false) ? computed
                                                                                                       : TableData(),
                                     conventions);
        // The formula is a step of its own: a row Tab adds after it, or any edit in the same
        // turn, is another.
        if (TovraTextView *note = m_table.attachment().textView(); note && !note->undoManager().inExplicitGroup())
            note->undoManager().closeOpenGroup();
    }
    m_table.m_sessionStarted = false;
    if (TableCellView *cell = m_table.editor(); cell && cell->row() == row && cell->index() == index) {
        const TableData &t = m_table.table();
        if (row < int(t.rows.size()) && index < int(t.rows[std::size_t(row)].size()))
            cell->reloadText(t.rows[std::size_t(row)][std::size_t(index)]);
        if (inBar && move != Move::none)
            cell->setFocus(Qt::OtherFocusReason);
    }
    switch (move) {
    case Move::none:
        break;
    case Move::stay:
        m_table.focusCell(row, index);
        break;
    case Move::down: {
        const TableMetrics &m = m_table.metrics();
        const TableGrid::Placement *p = m.grid.placement(row, index);
        const TableGrid::Placement *below = nullptr;
        if (p)
            for (const TableGrid::Placement &q : m.grid.placements)
                if (q.row == p->row + p->rowspan && q.column <= p->column && p->column < q.column + q.colspan) {
                    below = &q;
                    break;
                }
        if (below)
            m_table.focusCell(below->row, below->index);
        else
            m_table.focusCell(row, index);
        break;
    }
    case Move::up: {
        // The cell whose rows include the one above the cell's, in the cell's column.
        const TableMetrics &m = m_table.metrics();
        const TableGrid::Placement *p = m.grid.placement(row, index);
        const TableGrid::Placement *above = nullptr;
        if (p)
            for (const TableGrid::Placement &q : m.grid.placements)
                if (q.row <= p->row - 1 && p->row - 1 < q.row + q.rowspan && q.column <= p->column
                    && p->column < q.column + q.colspan) {
                    above = &q;
                    break;
                }
        if (above)
            m_table.focusCell(above->row, above->index);
        else
            m_table.focusCell(row, index);
        break;
    }
    case Move::next:
    case Move::previous:
        if (TableCellView *cell = m_table.editor(); cell && cell->row() == row && cell->index() == index)
            m_table.move(*cell, move == Move::next ? 1 : -1);
        break;
    }
    updateChrome();
}

void TableFormulaEditor::cancelFormula()
{
    if (!m_session)
        return;
    const int row = m_session->row;
    const int index = m_session->index;
    const bool inBar = m_session->inBar;
    TableCellView *cell = sessionCell();
    endFormulaSession();
    if (cell) {
        const TableData &t = m_table.table();
        if (row < int(t.rows.size()) && index < int(t.rows[std::size_t(row)].size()))
            cell->reloadText(t.rows[std::size_t(row)][std::size_t(index)]);
        if (inBar)
            cell->setFocus(Qt::OtherFocusReason);
        cell->setSelection(TextRange(0, cell->textView().length()));
    }
    updateChrome();
}

void TableFormulaEditor::endFormulaSession()
{
    if (!m_session)
        return;
    TableCellView *cell = sessionCell();
    m_session.reset();
    m_dragStart.reset();
    m_dragLast.reset();
    if (cell)
        cell->textView().undoManager().removeAllActions();
    if (m_chrome) {
        m_chrome->bar().field().clearHistory();
        m_chrome->popup().hide();
        m_chrome->columnHeaders().hide();
        m_chrome->rowHeaders().hide();
    }
    setAttachmentText(false);
    if (cell)
        nameChanged(cell);
    m_table.update();
}

void TableFormulaEditor::focusLeft()
{
    if (m_checkPending || !m_table.window())
        return;
    m_checkPending = true;
    QTimer::singleShot(0, this, [this] {
        m_checkPending = false;
        checkFocus();
    });
}

void TableFormulaEditor::checkFocus()
{
    // The table's window's own focus: with another window in front the formula keeps it.
    QWidget *focus = m_table.window()->focusWidget();
    FormulaBarField *field = barField();
    const bool inField = field && focus == field;
    TableCellView *cell = m_table.editor();
    const bool inCell = cell && focus && cell->isAncestorOf(focus);
    if (m_session) {
        const bool inSessionCell = inCell && followsCell(*cell);
        if (!inField && !inSessionCell && !(focus == nullptr && !sessionCell()))
            commitFormula(Move::none);
    }
    updateChrome();
}

// ---------------------------------------------------------------------------
// Assist

void TableFormulaEditor::updateFormulaAssist()
{
    if (!m_session)
        return;
    const QString &text = m_session->text;
    const FormulaTextRange sel = editorSelection();
    std::optional<FormulaCompletion> completion;
    if (sel.length == 0 && !m_session->completionDismissed)
        completion = FormulaEditing::completion(text, sel.location);
    const QStringList before = m_session->completion ? m_session->completion->names : QStringList();
    const QStringList after = completion ? completion->names : QStringList();
    const bool changed = before != after || m_session->completion.has_value() != completion.has_value();
    m_session->completion = completion;
    if (changed) {
        m_session->completionIndex = 0;
        if (!after.isEmpty()) {
            if (after.size() == 1) {
                const auto info = Formulas::functionInfo(after.front());
                announce(after.front() + QStringLiteral(", ") + (info ? info->summary : QString()));
            } else {
                announce(QString::number(after.size()) + QStringLiteral(" functions: ")
                         + after.join(QStringLiteral(", ")));
            }
        }
    }
    std::optional<FormulaArgumentTip> tip;
    if (sel.length == 0)
        tip = FormulaEditing::argumentTip(text, sel.location, m_table.conventions());
    const bool tipChanged = tip && tip != m_session->tip;
    m_session->tip = tip;
    if (tipChanged && after.isEmpty())
        announce(tip->text);
    updateChrome();
}

void TableFormulaEditor::acceptCompletion(std::optional<int> position)
{
    if (!m_session || !m_session->completion)
        return;
    const int p = position.value_or(m_session->completionIndex);
    const FormulaCompletion completion = *m_session->completion;
    if (p < 0 || p >= int(completion.names.size()))
        return;
    const auto edited = FormulaEditing::accepting(completion.names[p], completion, m_session->text);
    const int inserted = int(edited.text.size()) - (int(m_session->text.size()) - completion.range.length);
    editText(completion.range, edited.text.mid(completion.range.location, inserted), edited.caret);
    if (!m_session)
        return;
    if (m_session->inBar)
        chrome().bar().field().setSelection({edited.caret, 0});
    m_session->selection = {edited.caret, 0};
    updateFormulaAssist();
}

void TableFormulaEditor::insertFunction(const QString &name)
{
    const QString call = name + QLatin1Char('(');
    if (m_session) {
        const FormulaTextRange sel = editorSelection();
        editText(sel, call, sel.location + int(call.size()));
        if (!m_session)
            return;
        if (m_session->inBar)
            chrome().bar().field().takeFocus();
        else if (TableCellView *cell = sessionCell())
            cell->setFocus(Qt::OtherFocusReason);
        updateFormulaAssist();
        return;
    }
    if (TableCellView *cell = m_table.editor()) {
        const QString text = QLatin1Char('=') + call;
        beginFormula(cell->row(), cell->index(), text, FormulaTextRange{int(text.size()), 0}, false);
    }
}

void TableFormulaEditor::barBeganEditing()
{
    if (m_session) {
        m_session->inBar = true;
    } else if (TableCellView *cell = m_table.editor()) {
        const TableData &t = m_table.table();
        if (cell->row() < int(t.rows.size()) && cell->index() < int(t.rows[std::size_t(cell->row())].size())) {
            const QString stored = storedFormula(cell->row(), cell->index());
            const QString text = stored.isEmpty() ? QStringLiteral("=") : stored;
            beginFormula(cell->row(), cell->index(), text, FormulaTextRange{int(text.size()), 0}, true, false);
        }
    }
    updateChrome();
}

// ---------------------------------------------------------------------------
// Chrome

std::optional<QString> TableFormulaEditor::activeAddress() const
{
    if (m_session)
        return m_session->address();
    if (TableCellView *cell = m_table.editor())
        if (const TableGrid::Placement *p = m_table.metrics().grid.placement(cell->row(), cell->index()))
            return addressOfFormulaCell(p->row, p->column);
    return std::nullopt;
}

void TableFormulaEditor::updateChrome()
{
    QWidget *host = formulaChromeHost(&m_table);
    if (!host)
        return;
    QWidget *focus = m_table.window()->focusWidget();
    TableCellView *cell = m_table.editor();
    const bool focusHere = (cell && focus && cell->isAncestorOf(focus)) || (m_chrome && focus == barField());
    int row = 0;
    int index = 0;
    if (m_session) {
        row = m_session->row;
        index = m_session->index;
    } else if (!focusHere || !cell || !TableFormulas::hasFormulas(m_table.table())) {
        if (m_chrome)
            m_chrome->hideAll();
        return;
    } else {
        row = cell->row();
        index = cell->index();
    }
    const TableData &t = m_table.table();
    if (row >= int(t.rows.size()) || index >= int(t.rows[std::size_t(row)].size())) {
        chrome().hideAll();
        return;
    }
    FormulaChrome &c = chrome();
    c.install(host);
    FormulaBarField &field = c.bar().field();
    // A press on the chrome outside the field would give the focus to the note below it, and
    // the formula would be committed: the focus a press gives them goes where the formula is.
    QWidget *typing = m_session && m_session->inBar ? static_cast<QWidget *>(&field)
                      : m_session                   ? static_cast<QWidget *>(sessionCell())
                                                    : static_cast<QWidget *>(cell);
    for (QWidget *view : std::initializer_list<QWidget *>{&c.columnHeaders(), &c.rowHeaders(), &c.bar(), &c.popup()}) {
        view->setFocusProxy(typing);
        view->setFocusPolicy(typing ? Qt::ClickFocus : Qt::NoFocus);
    }
    if (m_session) {
        if (!m_session->inBar && field.text() != m_session->text)
            showInBar(m_session->text, std::nullopt);
    } else if (const QString stored = storedFormula(row, index); field.text() != stored) {
        field.show(stored, std::nullopt);
    }
    field.setPlaceholder(QStringLiteral("Type = to start a formula"));
    const std::optional<QString> address = activeAddress();
    field.setAccessibleName(address ? QStringLiteral("Formula for ") + *address : QStringLiteral("Formula"));
    const std::optional<QString> message = m_session ? m_session->message : errorExplanation(row, index);
    const TableGrid::Placement *p = m_table.metrics().grid.placement(row, index);
    c.bar().update(p ? addressOfFormulaCell(p->row, p->column) : QString(), message, message.has_value());
    c.bar().show();
    c.columnHeaders().setVisible(m_session != nullptr);
    c.rowHeaders().setVisible(m_session != nullptr);
    if (m_session)
        c.popup().update(m_session->completion ? m_session->completion->names : QStringList(),
                         m_session->completionIndex, m_session->tip);
    else
        c.popup().update({}, 0, std::nullopt);
    positionChrome();
}

void TableFormulaEditor::positionChrome()
{
    if (!m_chrome)
        return;
    QWidget *host = formulaChromeHost(&m_table);
    if (!host || !m_table.isVisible())
        return;
    FormulaChrome &c = *m_chrome;
    const TableMetrics &m = m_table.metrics();
    const QPoint origin = m_table.mapTo(host, QPoint(0, 0));
    const double gx = origin.x();
    const double gy = origin.y();
    const double width = std::min(m.grid.columns * m.columnWidth + 1, double(m_table.width()));
    const QRectF visible = host->rect();
    const bool strips = c.columnHeaders().isVisible() && m_session;
    if (strips) {
        std::set<int> columns;
        std::set<int> rows;
        for (const FormulaReferenceMark &mark : m_session->marks) {
            const FormulaRegion &r = mark.region;
            if (r.c1 < m.grid.columns)
                for (int k = std::max(0, r.c1); k <= std::min(m.grid.columns - 1, r.c2); ++k)
                    columns.insert(k);
            if (r.r1 < m.grid.rows)
                for (int k = std::max(0, r.r1); k <= std::min(m.grid.rows - 1, r.r2); ++k)
                    rows.insert(k);
        }
        double heights = 0;
        for (double h : m.rowHeights)
            heights += h;
        c.columnHeaders().setGeometry(QRectF(gx, gy - 18, width, 18).toAlignedRect());
        c.rowHeaders().setGeometry(QRectF(gx - 30, gy, 28, heights + 1).toAlignedRect());
        c.columnHeaders().update(m, columns, m_table.scrollX());
        c.rowHeaders().update(m, rows);
    }
    if (c.bar().isVisible()) {
        const double barWidth = std::max(width, 320.0);
        const double h = c.bar().preferredHeight();
        // Over the note's text above the grid: the rows stay where the pointer found them.
        const double gap = strips ? 0 : 4;
        const double natural = std::ceil(gy - (strips ? 18 : 0) - h - gap);
        const double bottom = origin.y() + m_table.height();
        const double below = std::ceil(bottom + 4);
        double y = natural;
        if (natural < visible.top() + 2) {
            if (gy >= visible.top()) {
                // No room above a grid that shows from its top: over the text below the table,
                // so the letters and rows stay reachable; held on screen when the table
                // reaches past the bottom.
                y = std::max(visible.top() + 2, std::min(below, std::floor(visible.bottom() - 2 - h)));
            } else {
                // The table's top has scrolled away: held at the top of what shows while the
                // table does; its bottom takes it away.
                y = std::min(visible.top() + 2, std::max(natural, std::floor(bottom - h)));
            }
        }
        const QRect frame(int(std::round(gx)), int(y), int(std::ceil(barWidth)), int(std::ceil(h)));
        if (c.bar().geometry() != frame)
            c.bar().setGeometry(frame);
    }
    if (c.popup().isVisible() && m_session) {
        QRectF anchor = c.bar().geometry();
        if (TableCellView *cell = sessionCell(); cell && !m_session->inBar)
            anchor = QRectF(cell->mapTo(host, QPoint(0, 0)), QSizeF(cell->size()));
        const double ph = c.popup().preferredSize().height();
        double y = anchor.bottom() + 2;
        if (visible.bottom() < y + ph && visible.top() < anchor.top() - ph - 2)
            y = anchor.top() - ph - 2;
        const double x = std::min(std::max(anchor.left(), visible.left() + 4),
                                  std::max(visible.left() + 4, visible.right() - FormulaPopupView::width - 4));
        c.popup().setGeometry(QRectF(x, y, FormulaPopupView::width, ph).toAlignedRect());
        c.popup().raise();
    }
}

// ---------------------------------------------------------------------------
// Marks and speech

void TableFormulaEditor::drawFormulaMarks(QPainter &painter, const TableMetrics &m) const
{
    if (!m_session)
        return;
    const bool dark = m_table.palette().color(QPalette::Base).lightness() < 128;
    if (const TableGrid::Placement *p = m.grid.placement(m_session->row, m_session->index)) {
        painter.setPen(QPen(m_table.palette().color(QPalette::Highlight), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(m.cellRect(*p).adjusted(1, 1, -1, -1));
    }
    const int lastRow = m.grid.rows - 1;
    const int lastColumn = m.grid.columns - 1;
    for (const FormulaReferenceMark &mark : m_session->marks) {
        const int r1 = std::max(0, mark.region.r1);
        const int c1 = std::max(0, mark.region.c1);
        const int r2 = std::min(lastRow, mark.region.r2);
        const int c2 = std::min(lastColumn, mark.region.c2);
        if (r1 > r2 || c1 > c2)
            continue;
        const QRectF rect(m.columnWidth * c1, m.rowTops[std::size_t(r1)], m.columnWidth * (c2 - c1 + 1),
                          m.rowTops[std::size_t(r2) + 1] - m.rowTops[std::size_t(r1)]);
        QColor color = TableCellText::referenceColor(mark.color, dark);
        QColor fill = color;
        fill.setAlphaF(0.08);
        painter.fillRect(rect, fill);
        QPen pen(color, 2);
        pen.setDashPattern({2, 1});
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(rect.adjusted(1.5, 1.5, -1.5, -1.5));
    }
}

std::optional<QString> TableFormulaEditor::accessibilityLabel(int row, int index) const
{
    if (m_session && m_session->row == row && m_session->index == index)
        return QStringLiteral("Formula in ") + m_session->address();
    return TableFormulas::formulaAccessibilityLabel(m_table.table(), row, index, m_table.conventions());
}

std::optional<QString> TableFormulaEditor::errorExplanation(int row, int index) const
{
    const TableData &t = m_table.table();
    if (row < 0 || row >= int(t.rows.size()) || index < 0 || index >= int(t.rows[std::size_t(row)].size()))
        return std::nullopt;
    const TableCell &cell = t.rows[std::size_t(row)][std::size_t(index)];
    if (!cell.formula)
        return std::nullopt;
    const auto shown = TableFormulas::shownFormulaError(cell);
    if (!shown)
        return std::nullopt;
    if (const auto error = TableFormulas::formulaError(t, row, index, m_table.conventions()))
        return Formulas::explain(*error);
    return Formulas::explain(FormulaError{*shown, {}});
}

void TableFormulaEditor::announce(const QString &text)
{
    EditorAccessibility::announce(&m_table, text);
}

// ---------------------------------------------------------------------------
// Clipboard

namespace {

struct TableClipboardRecord {
    quint64 changeCount = 0;
    CopiedTableCells cells;
};

std::optional<TableClipboardRecord> &lastTableClipboardRecord()
{
    static std::optional<TableClipboardRecord> record;
    return record;
}

} // namespace

quint64 TableClipboard::changeCount()
{
    return AppPasteboard::board().changeCount() + AppPasteboard::copies();
}

void TableClipboard::remember(CopiedTableCells cells)
{
    lastTableClipboardRecord() = TableClipboardRecord{changeCount(), std::move(cells)};
}

std::optional<CopiedTableCells> TableClipboard::cells()
{
    const auto &record = lastTableClipboardRecord();
    if (!record || record->changeCount != changeCount())
        return std::nullopt;
    return record->cells;
}

std::optional<CopiedTableCells> TableFormulaEditor::copiedFormulaCell(int row, int index) const
{
    const TableData &t = m_table.table();
    if (m_session || row < 0 || row >= int(t.rows.size()) || index < 0 || index >= int(t.rows[std::size_t(row)].size()))
        return std::nullopt;
    const TableCell &cell = t.rows[std::size_t(row)][std::size_t(index)];
    if (!cell.formula)
        return std::nullopt;
    const TableGrid::Placement *p = m_table.metrics().grid.placement(row, index);
    return CopiedTableCells{{{cell}}, p ? p->row : row, p ? p->column : index};
}

bool TableFormulaEditor::pasteIntoCell(TableCellView &cell, const QMimeData *data, bool dropped)
{
    CellPasteOffer offer;
    if (data) {
        if (data->hasFormat(Clipboard::fragmentType()))
            if (const auto fragment = Clipboard::decode(data->data(Clipboard::fragmentType())))
                offer.fragment = fragment->blocks;
        if (data->hasHtml())
            offer.html = data->html();
        offer.rtf = Clipboard::rtf(*data);
        if (data->hasText())
            offer.text = data->text();
        offer.types = data->formats();
    }
    CellPasteState state;
    state.row = cell.row();
    state.index = cell.index();
    const TableGrid::Placement *p = m_table.metrics().grid.placement(cell.row(), cell.index());
    state.gridRow = p ? p->row : cell.row();
    state.gridColumn = p ? p->column : cell.index();
    state.formulaSession = followsCell(cell);
    const TextRange sel = cell.selection();
    state.wholeSelected = sel.location == 0 && sel.length >= cell.textView().length() - 1;
    // The remembered cells answer for the clipboard's copy; a drag is another board.
    if (!dropped)
        state.remembered = TableClipboard::cells();
    const CellPasteResult result = CellPaste::decide(offer, state, m_table.table(), m_table.conventions());
    switch (result.kind) {
    case CellPasteResult::Kind::nothing:
        return false;
    case CellPasteResult::Kind::refused:
        m_table.beep();
        return true;
    case CellPasteResult::Kind::insertText:
        // Outside a formula the text goes in as it stands, as if typed: "- milk" stays text.
        if (!state.formulaSession) {
            cell.textView().insertText(result.text, std::nullopt);
            return true;
        }
        {
            const FormulaTextRange s = editorSelection();
            editText(s, result.text, s.location + int(result.text.size()));
        }
        return true;
    case CellPasteResult::Kind::beginFormula:
        beginFormula(cell.row(), cell.index(), result.text, FormulaTextRange{int(result.text.size()), 0}, false);
        return true;
    case CellPasteResult::Kind::pasteTable: {
        const int row = cell.row();
        const int index = cell.index();
        if (result.cut)
            m_table.beep();
        m_table.commitFormulaFirst();
        m_table.structureEdit(*result.table, QStringLiteral("Paste"), std::pair(row, index));
        return true;
    }
    }
    return false;
}

// Every formula still being typed in the note's tables is written (before a save, a version,
// a restore or a close).
void TovraTextView::commitTableFormulas()
{
    const AttributedText &text = textStorage().text();
    const QString &string = text.string();
    std::vector<QPointer<TableView>> views;
    for (qsizetype i = string.indexOf(QChar(Projection::attachmentCharacter)); i >= 0;
         i = string.indexOf(QChar(Projection::attachmentCharacter), i + 1)) {
        const AttributeValue *v = text.attribute(AttributeKey::Attachment, i);
        const auto *table = v ? v->as<TableAttachment>() : nullptr;
        if (TableView *view = table ? table->tableView() : nullptr)
            views.emplace_back(view);
    }
    for (const QPointer<TableView> &view : views)
        if (view && view->formulasIfAny() && view->formulasIfAny()->session())
            view->formulas().commitFormula(TableFormulaEditor::Move::none);
}

} // namespace tovra
