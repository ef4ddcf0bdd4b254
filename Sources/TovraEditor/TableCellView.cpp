#include "TovraEditor/TableCellView.h"

#include "TovraEditor/CommandTarget.h"
#include "TovraEditor/EditorActions.h"
#include "TovraEditor/EditorCanvas.h"
#include "TovraEditor/FindBar.h"
#include "TovraEditor/TableEditing.h"
#include "TovraEditor/TableFormulas.h"
#include "TovraEditor/TableView.h"
#include "TovraEditor/TovraTextView.h"
#include "TovraEditor/TableAttachment.h"
#include "TovraEditor/Clipboard.h"
#include "TovraEditor/TableCellText.h"
#include "TovraFormulas/FormulaTable.h"
#include "TovraText/AppPasteboard.h"
#include "TovraText/EditorStyle.h"

#include <QtCore/QMimeData>
#include <QtCore/QPointer>
#include <QtGui/QContextMenuEvent>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QMenu>

namespace tovra {

namespace {

// The marks the cell's Ctrl keys toggle in its own text rather than the note's.
struct CellKey {
    QKeySequence::StandardKey key;
    EditorCommand command;
};
constexpr CellKey cellKeys[] = {
    {QKeySequence::Bold, EditorCommand::tovraToggleBold},
    {QKeySequence::Italic, EditorCommand::tovraToggleItalic},
    {QKeySequence::Underline, EditorCommand::tovraToggleUnderline},
};

std::optional<EditorCommand> cellKeyCommand(const QKeyEvent &event)
{
    for (const CellKey &k : cellKeys)
        if (event.matches(k.key))
            return k.command;
    return std::nullopt;
}

// Keys whose commands go through the cell as its menu items do: undo and redo reach the
// note's history outside a formula, a copy or cut of the whole cell remembers its formula, a
// paste reads only the clipboard's text.
std::optional<EditorCommand> routedKeyCommand(const QKeyEvent &event)
{
    if (event.matches(QKeySequence::Undo))
        return EditorCommand::undo;
    // Ctrl+Y opens the selected attachment, also where it is one of the Redo keys.
    if (event.matches(QKeySequence::Redo) && !(event.key() == Qt::Key_Y && !(event.modifiers() & Qt::ShiftModifier)))
        return EditorCommand::redo;
    if (event.matches(QKeySequence::Copy))
        return EditorCommand::copy;
    if (event.matches(QKeySequence::Cut))
        return EditorCommand::cut;
    if (event.matches(QKeySequence::Paste))
        return EditorCommand::paste;
    return std::nullopt;
}

} // namespace

namespace {

// The cell's text: Return in a list or code line and a checkbox click follow the cell's line
// rules rather than the note's.
class CellTextView final : public TovraTextView {
public:
    CellTextView(TableCellView &cell, const EditorStyle &style, AttributedText text)
        : TovraTextView(style, std::move(text)), m_cell(cell)
    {
    }

protected:
    bool handleReturn(bool splitOnly) override
    {
        if (!splitOnly && !selection().hasMarkedText() && TableEditing::returnInRichLine(m_cell))
            return true;
        // Return in a plain line adds a line: the note's conversions of the line (slash
        // commands, dividers, fences) would take the typed text out of the cell.
        if (!splitOnly && !selection().hasMarkedText() && selectedRange().isEmpty())
            autolinkWord(selectedRange().location);
        return TovraTextView::handleReturn(true);
    }
    // A cell's lists and code lines come from its line commands: the note's Markdown shortcuts
    // would turn the typed marks into blocks a cell can't hold, and lose them.
    void applyMarkdownShortcut() override {}
    bool handleCheckboxClick(const MouseEvent &event) override
    {
        if (!event.leftButton)
            return false;
        // The table first: a double click on a formula cell opens its formula.
        if (event.clickCount == 2 && m_cell.shown().formula
            && m_cell.table().formulas().doubleClicked(m_cell.row(), m_cell.index()))
            return true;
        return TableEditing::clickCheckbox(m_cell, event.point);
    }

private:
    TableCellView &m_cell;
};

} // namespace

// The cell's text view asks and tells the table: keys that leave the cell, finished edits,
// the lost focus, and the cell look after every restyle.
class TableCellView::Hooks final : public TextViewDelegate, public TextViewObserver, public ResourceRenderingHook,
                                   public QObject {
public:
    explicit Hooks(TableCellView &cell) : m_cell(cell) {}

    bool interceptKey(const QKeyEvent &event) override
    {
        if (const auto command = cellKeyCommand(event)) {
            m_cell.takeCommand(*command, CommandSender());
            return true;
        }
        // The table first: a key in the cell takes a formula's typing back from the bar.
        if (m_cell.m_table.cellKey(m_cell, event.key(), event.modifiers()))
            return true;
        if (const auto command = routedKeyCommand(event)) {
            m_cell.takeCommand(*command, CommandSender());
            return true;
        }
        return false;
    }
    // "=" into an empty cell, or over all of its text, starts a formula instead of going in,
    // typed, committed by an input method or pasted.
    bool allowsTextChange(TextRange range, const QString &replacement) override
    {
        return replacement != QLatin1String("=") || !m_cell.m_table.formulas().equalsTyped(m_cell, range);
    }
    void documentChanged() override
    {
        const bool typed = std::exchange(m_typed, false) && !m_cell.m_writingLines;
        m_cell.m_table.cellTextChanged(m_cell, typed);
    }
    void charactersEdited(TextRange, qsizetype) override { m_typed = true; }
    // Another window in front only borrows the keys: the cell is still being edited.
    void resignedFocus() override
    {
        if (!std::exchange(m_toAnotherWindow, false))
            m_cell.m_table.cellEndedEditing(m_cell);
    }
    void attach(TextRange range, TextStorage &storage) override
    {
        TableCellText::applyLook(storage, range, m_cell.m_table.attachment().style(),
                                 TableCellText::Look{m_cell.m_shown.header, false});
    }
    // Also the resource hook's call: the formula's list and tip follow the cell's caret, the
    // second hearing changes nothing.
    void selectionChanged() override
    {
        if (m_cell.m_table.formulasIfAny() && m_cell.m_table.formulasIfAny()->followsCell(m_cell))
            m_cell.m_table.formulas().selectionChanged(false);
    }
    std::optional<bool> interceptDrop(const QMimeData &data, qsizetype index) override
    {
        return m_cell.dropIntoCell(data, index);
    }
    std::optional<bool> acceptsDrop(const QMimeData &data) override { return readsDrop(data); }
    // Colours picked in a cell are the note's recent colours, as the formatting bar's are.
    RecentColorStore *recentColorStore() override
    {
        TovraTextView *note = m_cell.m_table.attachment().textView();
        return note ? note->delegate().recentColorStore() : nullptr;
    }
    // A paste past a reader's limit is reported the way the note reports its own.
    void pasteRefused(const QString &sentence) override
    {
        if (TovraTextView *note = m_cell.m_table.attachment().textView())
            note->delegate().pasteRefused(sentence);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // A press in the cell takes a formula's typing back from the bar, as a key there does,
        // so the caret it places is the one the list and the tip read.
        if (event->type() == QEvent::MouseButtonPress && watched == m_cell.m_canvas->viewport()
            && m_cell.m_table.formulasIfAny() && m_cell.m_table.formulasIfAny()->followsCell(m_cell))
            m_cell.m_table.formulas().cellTakesTyping(m_cell);
        if (event->type() == QEvent::FocusOut && watched == m_cell.m_canvas)
            m_toAnotherWindow = static_cast<QFocusEvent *>(event)->reason() == Qt::ActiveWindowFocusReason;
        // The mark keys stay with the cell rather than reaching the note's window shortcuts.
        if (event->type() == QEvent::ShortcutOverride && cellKeyCommand(*static_cast<QKeyEvent *>(event))) {
            event->accept();
            return true;
        }
        // The find keys are the note's: its canvas opens and drives the note's find bar.
        if ((event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress)
            && watched == m_cell.m_canvas) {
            TovraTextView *note = m_cell.m_table.attachment().textView();
            const TextRange s = m_cell.selection();
            if (FindBar::forwardFindKey(*static_cast<QKeyEvent *>(event),
                                        note ? dynamic_cast<EditorCanvas *>(note->host()) : nullptr,
                                        m_cell.textView().string().mid(s.location, s.length)))
                return true;
        }
        if (event->type() != QEvent::ContextMenu)
            return QObject::eventFilter(watched, event);
        auto *menuEvent = static_cast<QContextMenuEvent *>(event);
        std::unique_ptr<QMenu> menu = m_cell.m_table.cellMenu(m_cell.m_row, m_cell.m_index);
        if (menu)
            menu->exec(menuEvent->globalPos());
        return true;
    }

private:
    TableCellView &m_cell;
    bool m_typed = false;
    // The canvas's focus went to another window (set by its focus-out, read as it resigns).
    bool m_toAnotherWindow = false;
};

namespace {

// The red triangle in the top-right corner of a cell showing a formula error: 7 points, a
// point inside the cell's edges, as the table draws it.
class ErrorCorner final : public QWidget {
public:
    static constexpr int size = 7;
    explicit ErrorCorner(QWidget *parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("tableCellErrorCorner"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        resize(size, size);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath corner;
        corner.moveTo(0, 0);
        corner.lineTo(size, 0);
        corner.lineTo(size, size);
        corner.closeSubpath();
        painter.fillPath(corner, TableCellText::errorColor(palette().color(QPalette::Base).lightness() < 128));
    }
};

} // namespace

TableCellView::TableCellView(TableView &table, int row, int index, QWidget *parent)
    : QWidget(parent), m_table(table), m_row(row), m_index(index)
{
    setObjectName(QStringLiteral("tableCell"));
    m_shown = table.table().rows[std::size_t(row)][std::size_t(index)];
    m_hooks = std::make_unique<Hooks>(*this);
    const EditorStyle &style = table.attachment().style();
    m_text = std::make_unique<CellTextView>(*this, style, TableCellText::string(m_shown, style));
    m_text->setDelegate(m_hooks.get());
    // A read-only note's cells can be selected and copied, never typed into.
    if (const TovraTextView *note = table.attachment().textView())
        m_text->setEditable(note->isEditable());
    m_text->layoutHelpers().resourceRendering = m_hooks.get();
    m_text->undoManager().groupsByEvent = true;
    m_canvas = new EditorCanvas(*m_text, this);
    m_canvas->setObjectName(QStringLiteral("tableCellCanvas"));
    m_canvas->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_canvas->setIdleLayout(false);
    m_canvas->viewport()->installEventFilter(m_hooks.get());
    m_canvas->installEventFilter(m_hooks.get());
    m_canvas->setPalette(table.palette());
    // The table under the editor draws the cell: its header fill, its marks and its corner.
    m_canvas->setDrawsBackground(false);
    m_text->addObserver(m_hooks.get());
    setFocusProxy(m_canvas);
    m_errorCorner = new ErrorCorner(this);
    placeErrorCorner();
}

TableCellView::~TableCellView()
{
    m_actions.reset();
    m_text->removeObserver(m_hooks.get());
    m_text->layoutHelpers().resourceRendering = nullptr;
    m_text->setDelegate(nullptr);
    delete m_canvas;
    m_canvas = nullptr;
}

bool TableCellView::takeCommand(EditorCommand command, const CommandSender &sender)
{
    using enum EditorCommand;
    if (TableEditing::isInsertion(command)) {
        m_table.leave(true);
        return false;
    }
    if (TableEditing::actsOnNote(command))
        return false;
    if (command == tovraInsertFormula) {
        m_table.formulas().beginFormula(m_row, m_index, QStringLiteral("="), FormulaTextRange{1, 0}, false);
        return true;
    }
    if (command == tovraAutoSum) {
        m_table.formulas().autoSum(sender.represented.value_or(QStringLiteral("SUM")), m_row, m_index);
        return true;
    }
    // Outside a formula typed here, the history is the note's: the table's edits are its steps.
    if ((command == undo || command == redo) && !typingFormula()) {
        TovraTextView *note = m_table.attachment().textView();
        if (!note || !validate(command, sender).enabled)
            EditorCommands::beep(*m_text);
        else
            EditorCommands::run(*note, command, sender);
        return true;
    }
    // A cell reads the clipboard's text alone: formulas, copied cells, a grid, or the text as
    // it stands, never the note's rich reading of it.
    if (command == paste || command == pasteAsRichText || command == pasteAsPlainText) {
        if (!validate(command, sender).enabled || !pasteTable())
            EditorCommands::beep(*m_text);
        return true;
    }
    if (TableEditing::neverInCells(command)) {
        EditorCommands::beep(*m_text);
        return true;
    }
    if (TableEditing::isCellLineCommand(command)) {
        if (!TableEditing::runLineCommand(*this, command, sender))
            EditorCommands::beep(*m_text);
        return true;
    }
    // A copy of the whole cell remembers its formula, so that pasting shifts its references.
    const TextRange before = selection();
    const bool wholeCell = before.location == 0 && before.length >= m_text->length() - 1;
    const quint64 copies = AppPasteboard::copies();
    // Read before the cut empties the cell and takes its formula out.
    std::optional<CopiedTableCells> copied;
    if ((command == copy || command == cut) && wholeCell)
        copied = m_table.formulas().copiedFormulaCell(m_row, m_index);
    if (!validate(command, sender).enabled)
        EditorCommands::beep(*m_text);
    else
        EditorCommands::run(*m_text, command, sender);
    if (copied && AppPasteboard::copies() != copies)
        TableClipboard::remember(std::move(*copied));
    return true;
}

CommandState TableCellView::validate(EditorCommand command, const CommandSender &sender) const
{
    using enum EditorCommand;
    const TovraTextView *note = m_table.attachment().textView();
    const bool noteEditable = !note || note->isEditable();
    const bool editable = noteEditable && m_text->isEditable();
    if (TableEditing::isInsertion(command) || TableEditing::actsOnNote(command))
        return note ? EditorCommands::validate(*note, command, sender) : CommandState{};
    if (TableEditing::neverInCells(command))
        return {};
    if (TableEditing::isCellLineCommand(command))
        return TableEditing::lineCommandState(*this, command, sender, noteEditable);
    CommandState state = EditorCommands::validate(*m_text, command, sender);
    switch (command) {
    // Formatting acts on selected text only.
    case tovraToggleBold:
    case tovraToggleItalic:
    case tovraToggleUnderline:
    case tovraToggleStrikethrough:
    case tovraToggleCode:
    case tovraToggleSuperscript:
    case tovraToggleSubscript:
    case tovraSetTextColor:
    case tovraSetHighlight:
    case tovraClearFormatting:
    case tovraSetFontFamily:
    case tovraSetFontSize:
    case tovraBiggerFont:
    case tovraSmallerFont: state.enabled = editable && !selection().isEmpty(); break;
    case tovraSetAlignment:
    case alignLeft:
    case alignCenter:
    case alignRight:
    case alignJustified: state.enabled = editable; break;
    case tovraInsertFormula:
    case tovraAutoSum: state = CommandState{editable, std::nullopt, std::nullopt}; break;
    case cut:
    case paste:
    case pasteAsPlainText:
    case pasteAsRichText: state.enabled = state.enabled && editable; break;
    // The history a formula typed here keeps is the cell's own; else the note's answers.
    case undo:
    case redo:
        if (!typingFormula())
            state = note ? EditorCommands::validate(*note, command, sender) : CommandState{};
        break;
    default: break;
    }
    return state;
}

EditorActions &TableCellView::actions()
{
    if (!m_actions) {
        m_actions = std::make_unique<EditorActions>(*m_text);
        // Their keys are the cell canvas's own; in the menus they only show them.
        m_actions->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        QPointer<TableCellView> self(this);
        m_actions->setRouting(
            [self](EditorCommand command, const CommandSender &sender) {
                if (self)
                    sendCommand(command, sender, self);
            },
            [this](EditorCommand command, const CommandSender &sender) { return validate(command, sender); });
    }
    return *m_actions;
}

bool TableCellView::pasteTable()
{
    return m_table.formulas().pasteIntoCell(*this, AppPasteboard::forPaste());
}

bool TableCellView::readsDrop(const QMimeData &data)
{
    const QMimeData *contents = AppPasteboard::dragContents(&data);
    // Addresses alone (a file manager's files) are no text for a cell: the note attaches them.
    return contents
        && (contents->hasFormat(QLatin1String(Clipboard::plainType)) || contents->hasFormat(Clipboard::fragmentType()));
}

bool TableCellView::dropIntoCell(const QMimeData &data, qsizetype index)
{
    // A drop is one more paste: the same chain as Ctrl+V, at the place it landed.
    const TovraTextView *note = m_table.attachment().textView();
    if ((note && !note->isEditable()) || !m_text->isEditable())
        return false;
    // A drag from this process under the kept-in-app policy carries only a token.
    const QMimeData *contents = AppPasteboard::dragContents(&data);
    if (!contents)
        return false;
    setSelection(TextRange(std::clamp<qsizetype>(index, 0, std::max<qsizetype>(m_text->length() - 1, 0)), 0));
    return m_table.formulas().pasteIntoCell(*this, contents, true);
}

bool TableCellView::typingFormula() const
{
    const TableFormulaEditor *formulas = m_table.formulasIfAny();
    return formulas && formulas->followsCell(*this) && !formulas->session()->inBar;
}

void TableCellView::setShown(TableCell cell)
{
    m_shown = std::move(cell);
    placeErrorCorner();
}

void TableCellView::placeErrorCorner()
{
    if (!m_errorCorner)
        return;
    // This view starts a point inside the cell's edges, where the table's own mark ends.
    m_errorCorner->move(width() - ErrorCorner::size, 0);
    m_errorCorner->setVisible(m_shown.formula && TableFormulas::shownFormulaError(m_shown));
    m_errorCorner->raise();
}

void TableCellView::placeCanvas()
{
    // The canvas keeps its own top inset; the cell's text starts 7 points in.
    const int shift = int(EditorCanvas::topInset - TableMetrics::cellInset);
    m_canvas->setGeometry(0, -shift, width(), height() + shift);
    m_canvas->setTextColumn(TableMetrics::cellInset - BlockDecoration::linePadding, std::max(10, width()) - 4);
    placeErrorCorner();
}

bool TableCellView::setLines(const std::vector<Block> &lines, const QString &actionName,
                             std::optional<std::size_t> keepingLine)
{
    TableCell cell = m_shown;
    cell.setBlocks(lines);
    const AttributedText next = TableCellText::string(cell, m_table.attachment().style());
    const QString &before = m_text->string();
    const qsizetype caret = std::clamp<qsizetype>(selection().location, 0, before.size());
    const qsizetype lineStart = before.lastIndexOf(u'\n', caret - 1) + 1;
    const std::size_t line = keepingLine.value_or(std::size_t(QStringView(before).left(caret).count(u'\n')));
    // The same offset in the kept line of the new text, within that line.
    const QString &after = next.string();
    qsizetype start = 0;
    for (std::size_t k = 0; k < line; ++k) {
        const qsizetype end = after.indexOf(u'\n', start);
        if (end < 0 || end + 1 >= after.size())
            break;
        start = end + 1;
    }
    const qsizetype lineEnd = std::max(start, after.indexOf(u'\n', start));
    const qsizetype at = std::clamp(start + (caret - lineStart), start, lineEnd);
    m_writingLines = true;
    const bool written = m_text->replaceStructure(TextRange(0, m_text->length()), next, actionName, TextRange(at, 0));
    m_writingLines = false;
    return written;
}

TextRange TableCellView::selection() const
{
    return m_text->selection().selectedRange();
}

void TableCellView::setSelection(TextRange range)
{
    const qsizetype limit = std::max<qsizetype>(0, m_text->length() - 1);
    const qsizetype location = std::min(range.location, limit);
    m_text->selection().setSelectedRange(TextRange(location, std::min(range.length, limit - location)));
}

void TableCellView::reloadText(const TableCell &cell)
{
    m_shown = cell;
    placeErrorCorner();
    const EditorStyle &style = m_table.attachment().style();
    const TextRange kept = selection();
    m_text->textStorage().setText(TableCellText::string(cell, style));
    m_text->undoManager().removeAllActions();
    setSelection(kept);
    m_canvas->viewport()->update();
}

} // namespace tovra
