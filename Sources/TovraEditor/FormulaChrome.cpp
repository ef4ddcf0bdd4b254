/*
 * Builds and runs the widgets shown around a table while a formula is typed: the bar with its text
 * field, the column and row header strips and the completion popup. The widgets keep only their
 * own text, caret, history and display state; the typing session itself belongs to the table's
 * `TableFormulaEditor`, reached through `m_table.formulas()`. A user's change in the field runs
 * through `edit()` or `restore()` into `changed()`, which makes sure a session exists and then
 * reports the new text, while caret moves report through `selectionMoved()`. In the other
 * direction `show()` and the views' `update()` methods put given text, messages, header frames and
 * completions on screen. `FormulaChrome` creates the four widgets without a parent, moves them
 * into a host on `install()` and deletes those that remain.
 */
#include "TovraEditor/FormulaChrome.h"

#include "TovraEditor/Clipboard.h"
#include "TovraEditor/EditorCanvas.h"
#include "TovraEditor/EditorCommands.h"
#include "TovraEditor/FindBar.h"
#include "TovraEditor/TableAttachment.h"
#include "TovraEditor/TableCellText.h"
#include "TovraEditor/TableFormulas.h"
#include "TovraEditor/TableGrid.h"
#include "TovraEditor/TableView.h"
#include "TovraEditor/TovraTextView.h"
#include "TovraFormulas/CellPaste.h"
#include "TovraFormulas/FormulaCatalog.h"
#include "TovraFormulas/FormulaEvaluator.h"
#include "TovraFormulas/FormulaSyntax.h"
#include "TovraText/AppPasteboard.h"
#include "TovraText/EditorStyle.h"
#include "TovraText/ParagraphLayout.h"
#include "TovraText/PrivateTyping.h"

#include <QtCore/QMimeData>
#include <QtGui/QAccessible>
#include <QtGui/QDropEvent>
#include <QtGui/QFontDatabase>
#include <QtGui/QInputMethodEvent>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QTextDocument>
#include <QtWidgets/QAccessibleWidget>
#include <QtWidgets/QApplication>
#include <QtWidgets/QGraphicsDropShadowEffect>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QProxyStyle>
#include <QtWidgets/QStyleOptionMenuItem>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QWidgetAction>

#include <cmath>
#include <map>

namespace tovra {

namespace {

// Judges the scheme from the widget's own palette, so a panel with its own colours is read
// correctly. Lightness runs from 0 to 255: a white base (255) counts as light, a base of lightness
// 30 as dark.
bool formulaChromeDark(const QWidget &w)
{
    return w.palette().color(QPalette::Base).lightness() < 128;
}

// The dim labels of the chrome in the editor's secondary colour for the scheme: the platform's
// placeholder role can stay dark on a dark panel.
QColor formulaChromeLabel(const QWidget &w)
{
    return DisplayColor::secondaryLabel().resolved(formulaChromeDark(w));
}

// The alpha of 140 out of 255 lets a little over half of the line's colour through, so it blends
// with whatever is filled beneath it.
QColor formulaChromeSeparator(const QWidget &w)
{
    QColor c = w.palette().color(QPalette::Mid);
    c.setAlpha(140);
    return c;
}

// The outline is one pixel wide and centred on its path, so the path is inset by half a pixel to
// keep the stroke inside the widget. On a panel 100 wide the path runs from 0.5 to 99.5 and the
// stroke covers the first and the last pixel column.
void drawFormulaChromePanel(QPainter &painter, const QWidget &w)
{
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(w.rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    painter.fillPath(path, w.palette().color(QPalette::Base));
    painter.setPen(QPen(formulaChromeSeparator(w), 1));
    painter.drawPath(path);
}

} // namespace

// ---------------------------------------------------------------------------
// The formula field

FormulaBarField::FormulaBarField(TableView &table, QWidget *parent)
    : QWidget(parent),
      m_table(table),
      m_inputMethod(new InputMethodUpdates(*this))
{
    setObjectName(QStringLiteral("formulaField"));
    // Tab does not stop at the field; it gets the focus from a click or from code calling
    // `setFocus()`.
    setFocusPolicy(Qt::ClickFocus);
    setCursor(Qt::IBeamCursor);
    // Input methods type into the formula (text in any script goes into a formula's strings).
    setAttribute(Qt::WA_InputMethodEnabled, true);
    // Keeps on-screen keyboards from capitalising what is typed.
    setInputMethodHints(Qt::ImhNoAutoUppercase);
    // Text dragged onto the bar is the formula's, not the note's under it.
    setAcceptDrops(true);
    setAccessibleName(QStringLiteral("Formula"));
}

// Stands in for `QWidget::font()` throughout this class. Painting, `caretRect()` and `offsetAt()`
// each lay the text out anew and agree only because they share this font; changing it in one of
// them would put the caret and clicks beside the glyphs. Qt keeps either a point size or a pixel
// size, so the pixel size set last is the one in force.
QFont FormulaBarField::font()
{
    QFont f = QApplication::font();
    f.setPointSizeF(13 * 0.75);
    f.setPixelSize(13);
    return f;
}

// The anchor stays where a selection began and the caret is its moving end, so either may come
// first. Anchor 7 and caret 3 give location 3 and length 4; equal offsets give an empty range at
// the caret.
FormulaTextRange FormulaBarField::selection() const
{
    const int from = std::min(m_anchor, m_caret);
    return {from, std::abs(m_caret - m_anchor)};
}

// Puts a text in from outside: it adds no undo step and does not report the text as an edit, since
// it bypasses `changed()`. The history is left alone, so a caller switching to another formula has
// to call `clearHistory()`. With a selection given, `setSelection()` does report the caret;
// without one, the old offsets are kept as far as they fit.
void FormulaBarField::show(const QString &text, std::optional<FormulaTextRange> selection)
{
    m_text = text;
    m_preedit.clear();
    if (selection)
        setSelection(*selection);
    else {
        // Offsets past the end of a shorter text would break later `mid()` and `replace()` calls.
        // With the caret at 8 and a new text of 3 characters, the caret becomes 3.
        m_anchor = std::min(m_anchor, int(text.size()));
        m_caret = std::min(m_caret, int(text.size()));
    }
    update();
    m_inputMethod->schedule();
}

// Cuts the range to the text and leaves the caret at its end. In a text of 5 characters, location
// 3 with length 10 gives anchor 3 and caret 5. The move is reported even when nothing changed.
void FormulaBarField::setSelection(FormulaTextRange selection)
{
    const int location = std::clamp(selection.location, 0, int(m_text.size()));
    m_anchor = location;
    m_caret = std::clamp(selection.end(), location, int(m_text.size()));
    update();
    selectionMoved();
}

// Takes the focus without moving the caret. The flag is up only while `setFocus()` runs, because
// in an active window `focusInEvent()` is delivered inside that call and reads it to skip the jump
// to the end.
void FormulaBarField::takeFocus()
{
    if (hasFocus())
        return;
    m_keepSelection = true;
    setFocus(Qt::OtherFocusReason);
    m_keepSelection = false;
}

void FormulaBarField::setPlaceholder(const QString &placeholder)
{
    if (placeholder == m_placeholder)
        return;
    m_placeholder = placeholder;
    update();
}

void FormulaBarField::clearHistory()
{
    m_undo.clear();
    m_redo.clear();
}

// A session can exist without being typed in the bar, so both parts are tested. F4, Undo and Redo
// in this field depend on this, not on the session alone.
bool FormulaBarField::typingFormula() const
{
    const FormulaSession *s = m_table.formulas().session();
    return s && s->inBar;
}

// The route for typed, pasted, dropped, composed and deleted text. The snapshot is taken before
// the text changes and holds the whole text, so going back needs no inverse operation; each call
// is one undo step. `range` is not checked here and must lie inside the text. Replacing {1, 2} in
// "=A1+1" with "B22" and caret 4 gives "=B22+1" with the caret after the new reference.
void FormulaBarField::edit(FormulaTextRange range, const QString &replacement, int caret, const QString &actionName)
{
    m_undo.push_back({m_text, m_anchor, m_caret, actionName});
    // What was undone before belongs to a text that no longer exists after a new edit, so it can't
    // be redone.
    m_redo.clear();
    m_text.replace(range.location, range.length, replacement);
    m_anchor = m_caret = std::clamp(caret, 0, int(m_text.size()));
    changed();
}

void FormulaBarField::changed()
{
    update();
    m_inputMethod->schedule();
    TableFormulaEditor &formulas = m_table.formulas();
    // The session has to be there before `formulaTextChanged()` reports the text, so this test
    // comes first.
    if (!formulas.session()) {
        // Typing into the field outside a session begins one in the active cell.
        formulas.barBeganEditing();
    }
    formulas.formulaTextChanged(true);
    emit edited();
}

// Reports a caret or selection move. Unlike `changed()` it neither begins a session nor repaints;
// callers that moved the caret call `update()` themselves.
void FormulaBarField::selectionMoved()
{
    m_inputMethod->schedule();
    m_table.formulas().selectionChanged(true);
    emit edited();
}

// Serves both directions by exchanging the present state with the newest one of `from`. With
// "=A1+" in the field and "=A1" on the undo stack, Undo shows "=A1" and puts "=A1+" on the redo
// stack. It must not go through `edit()`, which would clear the redo stack and add a step of its
// own. Outside a session in the bar nothing happens.
void FormulaBarField::restore(std::vector<Snapshot> &from, std::vector<Snapshot> &to)
{
    if (!typingFormula() || from.empty())
        return;
    // A copy, because `pop_back()` below destroys the element. Its name goes along to the other
    // stack, so that Redo names the same action as Undo did.
    const Snapshot s = from.back();
    to.push_back({m_text, m_anchor, m_caret, s.name});
    from.pop_back();
    m_text = s.text;
    m_anchor = s.anchor;
    m_caret = s.caret;
    changed();
}

void FormulaBarField::undo()
{
    restore(m_undo, m_redo);
}

void FormulaBarField::redo()
{
    restore(m_redo, m_undo);
}

void FormulaBarField::paste(const QString &pasted)
{
    // The field lays out a single line, so the text is converted before it goes in. The caret is
    // then placed by the converted text's length, which can differ from that of what was pasted.
    const QString line = CellPaste::oneLine(pasted);
    const FormulaTextRange sel = selection();
    edit(sel, line, sel.location + int(line.size()), QStringLiteral("Paste"));
}

void FormulaBarField::copySelection()
{
    // An empty selection returns early and leaves the clipboard as it was.
    const FormulaTextRange sel = selection();
    if (sel.length == 0)
        return;
    const QString piece = m_text.mid(sel.location, sel.length);
    AppPasteboard::copy([&piece](QMimeData &data) {
        data.setText(piece);
        return true;
    });
}

void FormulaBarField::cutSelection()
{
    const FormulaTextRange sel = selection();
    if (sel.length == 0)
        return;
    // Copying comes first: `edit()` removes the text and collapses the selection that
    // `copySelection()` reads.
    copySelection();
    edit(sel, QString(), sel.location, QStringLiteral("Cut"));
}

void FormulaBarField::pasteClipboard()
{
    if (const QMimeData *data = AppPasteboard::forPaste(); data && data->hasText())
        paste(data->text());
}

void FormulaBarField::deleteSelection()
{
    const FormulaTextRange sel = selection();
    if (sel.length > 0)
        edit(sel, QString(), sel.location, QStringLiteral("Delete"));
}

void FormulaBarField::selectAll()
{
    m_anchor = 0;
    m_caret = int(m_text.size());
    update();
    selectionMoved();
}

// Decides whether a command can act on the field at this moment. `takeCommand()` asks it before
// acting and `contextMenu()` uses it to enable entries, so a command added here also needs its
// branch in `takeCommand()`.
CommandState FormulaBarField::validate(EditorCommand command, const CommandSender &sender) const
{
    using enum EditorCommand;
    if (PrivateTyping::refuses(selectorName(command)))
        return {};
    const FormulaTextRange sel = selection();
    const auto history = [&](const std::vector<Snapshot> &steps, const QString &verb) {
        CommandState state{typingFormula() && !steps.empty(), std::nullopt, std::nullopt};
        // Only menu items get a title, such as "Undo Paste" when the newest step is a paste. The
        // test of `state.enabled` also guards `steps.back()`, which is undefined for an empty
        // history.
        if (sender.isMenuItem() && state.enabled)
            state.title = verb + QLatin1Char(' ') + steps.back().name;
        return state;
    };
    const auto enabled = [](bool on) { return CommandState{on, std::nullopt, std::nullopt}; };
    switch (command) {
    case undo: return history(m_undo, QStringLiteral("Undo"));
    case redo: return history(m_redo, QStringLiteral("Redo"));
    case cut:
    case copy: return enabled(sel.length > 0);
    // The field holds plain text only, so the three paste commands share one condition here and
    // one action in `takeCommand()`.
    case paste:
    case pasteAsPlainText:
    case pasteAsRichText: {
        const QMimeData *pasteboard = AppPasteboard::forPaste();
        return enabled(pasteboard && pasteboard->hasText());
    }
    case selectAll: return enabled(!m_text.isEmpty());
    // The formula's text has no marks, blocks or attachments; the note's own commands wait
    // while a formula is typed here.
    default: return {};
    }
}

// Returns true in every case, also for a refused command, which ends with a beep. The caller can
// therefore take the command as dealt with while the field has it.
bool FormulaBarField::takeCommand(EditorCommand command, const CommandSender &sender)
{
    using enum EditorCommand;
    if (!validate(command, sender).enabled) {
        // The beep is given through the note's text view; when there is none the command is
        // refused silently.
        if (const TovraTextView *note = m_table.attachment().textView())
            EditorCommands::beep(*note);
        return true;
    }
    switch (command) {
    // `using enum` makes the bare names `undo`, `redo` and `selectAll` mean the commands inside
    // this function, so the methods of the same names are reached through `this->`.
    case undo: this->undo(); break;
    case redo: this->redo(); break;
    case cut: cutSelection(); break;
    case copy: copySelection(); break;
    case paste:
    case pasteAsPlainText:
    case pasteAsRichText: pasteClipboard(); break;
    case selectAll: this->selectAll(); break;
    default: break;
    }
    return true;
}

// Builds the menu anew at each call from the present selection, history and clipboard. The entries
// run the field's own methods directly and not `takeCommand()`, so their enabled state is what
// keeps them from acting in vain.
std::unique_ptr<QMenu> FormulaBarField::contextMenu()
{
    using enum EditorCommand;
    auto menu = std::make_unique<QMenu>();
    const FormulaTextRange sel = selection();
    // The object name doubles as the command name that `PrivateTyping::refuses()` is asked about,
    // so renaming an entry can change whether it is enabled.
    const auto add = [&](const QString &title, const char *id, bool enabled, void (FormulaBarField::*run)()) {
        QAction *action = menu->addAction(title);
        action->setObjectName(QLatin1String(id));
        action->setEnabled(enabled && !PrivateTyping::refuses(action->objectName()));
        connect(action, &QAction::triggered, this, run);
    };
    add(QStringLiteral("Undo"), "undo:", validate(undo).enabled, &FormulaBarField::undo);
    add(QStringLiteral("Redo"), "redo:", validate(redo).enabled, &FormulaBarField::redo);
    menu->addSeparator();
    add(QStringLiteral("Cut"), "cut:", validate(cut).enabled, &FormulaBarField::cutSelection);
    add(QStringLiteral("Copy"), "copy:", validate(copy).enabled, &FormulaBarField::copySelection);
    add(QStringLiteral("Paste"), "paste:", validate(paste).enabled, &FormulaBarField::pasteClipboard);
    // Delete has no case in `validate()`; the selection's length decides directly.
    add(QStringLiteral("Delete"), "delete:", sel.length > 0, &FormulaBarField::deleteSelection);
    menu->addSeparator();
    add(QStringLiteral("Select All"), "selectAll:", validate(selectAll).enabled, &FormulaBarField::selectAll);
    // The filter returns the entries to keep, so the menu is emptied and filled again with those.
    // `actions()` returns a copy of the list, which makes removing during the loop possible.
    // Removed actions are not deleted; they remain children of the menu and go with it.
    const QList<QAction *> kept = PrivateTyping::filtered(menu->actions());
    for (QAction *action : menu->actions())
        menu->removeAction(action);
    menu->addActions(kept);
    return menu;
}

void FormulaBarField::contextMenuEvent(QContextMenuEvent *event)
{
    std::unique_ptr<QMenu> menu = contextMenu();
    // `exec()` returns only when the menu has closed, so the local pointer keeps it alive long
    // enough. The focus lost to the menu has the popup reason, which `focusOutEvent()` does not
    // treat as leaving the formula.
    menu->exec(event->globalPos());
}

// Applies the committed text first and then takes over the new composition, because the composed
// text is placed relative to the selection the commit leaves. An event that carries only composed
// text changes neither the formula nor the history.
void FormulaBarField::inputMethodEvent(QInputMethodEvent *event)
{
    const QString commit = event->commitString();
    if (!commit.isEmpty() || event->replacementLength() > 0) {
        FormulaTextRange range = selection();
        // The replacement start counts from the caret and may be negative. In "=teh" with the
        // caret at 4, start -3, length 3 and commit "the" give the range {1, 3} and the text
        // "=the". Both ends are clamped, so a method with an outdated idea of the text can't reach
        // outside it.
        if (event->replacementStart() != 0 || event->replacementLength() > 0) {
            // The method replaces text around the caret (a correction of what it committed).
            const int from = std::clamp(m_caret + event->replacementStart(), 0, int(m_text.size()));
            const int to = std::clamp(from + event->replacementLength(), from, int(m_text.size()));
            range = {from, to - from};
        }
        edit(range, commit, range.location + int(commit.size()));
    }
    m_preedit = event->preeditString();
    // The caret stands at the end of the composed text unless the event's cursor attribute places
    // it elsewhere.
    m_preeditCursor = int(m_preedit.size());
    for (const QInputMethodEvent::Attribute &a : event->attributes())
        if (a.type == QInputMethodEvent::Cursor)
            m_preeditCursor = std::clamp(a.start, 0, int(m_preedit.size()));
    update();
    m_inputMethod->schedule();
    event->accept();
}

// The single rule for entering, moving and dropping, so that what the cursor promises during the
// drag is what the drop does. Nothing is returned when the note is read-only or the data has no
// plain text; an empty string still counts as text.
std::optional<QString> FormulaBarField::droppedText(const QMimeData *data) const
{
    if (const TovraTextView *note = m_table.attachment().textView(); note && !note->isEditable())
        return std::nullopt;
    // A drag from this process under the kept-in-app policy carries only a token.
    const QMimeData *contents = AppPasteboard::dragContents(data);
    if (!contents || !contents->hasFormat(QLatin1String(Clipboard::plainType)))
        return std::nullopt;
    return contents->text();
}

void FormulaBarField::dragEnterEvent(QDragEnterEvent *event)
{
    if (!droppedText(event->mimeData())) {
        event->ignore();
        return;
    }
    // Answering with a copy tells the source that its text was not moved, so it has no reason to
    // delete it.
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void FormulaBarField::dragMoveEvent(QDragMoveEvent *event)
{
    if (!droppedText(event->mimeData())) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void FormulaBarField::dropEvent(QDropEvent *event)
{
    const std::optional<QString> text = droppedText(event->mimeData());
    if (!text) {
        event->ignore();
        return;
    }
    // The field takes the keys first: outside a session that starts one in the bar.
    if (!hasFocus())
        setFocus(Qt::OtherFocusReason);
    // Measured and set after the focus change: `focusInEvent()` moves the caret to the end for
    // this focus reason, which would override a position set earlier.
    const int at = offsetAt(event->position());
    setSelection({at, 0});
    paste(*text);
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

// The surrounding text is the whole formula without the composed part, so the cursor position and
// the absolute position are the same offset. These answers must agree with `inputMethodEvent()`,
// which counts replacements from the same caret.
QVariant FormulaBarField::inputMethodQuery(Qt::InputMethodQuery query) const
{
    const FormulaTextRange sel = selection();
    switch (query) {
    case Qt::ImEnabled: return true;
    case Qt::ImCursorRectangle: return caretRect().toAlignedRect();
    case Qt::ImFont: return font();
    case Qt::ImCursorPosition: return m_caret;
    case Qt::ImAnchorPosition: return m_anchor;
    case Qt::ImSurroundingText: return m_text;
    case Qt::ImCurrentSelection: return m_text.mid(sel.location, sel.length);
    // Outside a composition this is the anchor's own place; during one, -1 asks for the caret
    // inside the composed text, because the anchor's offset has no place of its own there.
    case Qt::ImAnchorRectangle: return caretRect(m_preedit.isEmpty() ? m_anchor : -1).toAlignedRect();
    case Qt::ImAbsolutePosition: return m_caret;
    case Qt::ImTextBeforeCursor: return m_text.left(m_caret);
    case Qt::ImTextAfterCursor: return m_text.mid(m_caret);
    case Qt::ImHints: {
        Qt::InputMethodHints hints = inputMethodHints();
        // Added at the time of the query and not stored in the widget's hints, so the answer
        // follows the present setting.
        if (PrivateTyping::isOn())
            hints |= Qt::ImhNoPredictiveText | Qt::ImhSensitiveData;
        return int(hints);
    }
    default: return QWidget::inputMethodQuery(query);
    }
}

// Gives the caret's rectangle in the field's coordinates: for an offset `at` in the plain text, or
// for the current caret when `at` is negative. It repeats the layout of `paintEvent()`, with the
// left margin of 2 and the scroll taken off: with the scroll at 30, a caret 100 into the line
// stands at x 72.
QRectF FormulaBarField::caretRect(int at) const
{
    // Composing, the caret is drawn inside the composed text, which stands for the selection.
    const FormulaTextRange sel = selection();
    const bool composing = !m_preedit.isEmpty() && at < 0;
    QTextLayout layout(composing ? m_text.left(sel.location) + m_preedit + m_text.mid(sel.end()) : m_text, font());
    layout.beginLayout();
    QTextLine line = layout.createLine();
    layout.endLayout();
    const QFontMetricsF metrics(font());
    // While composing, the caret counts from where the selection began: a selection at 2 and a
    // composition cursor of 1 give offset 3 in the combined text.
    const int caret = at >= 0 ? at : composing ? sel.location + m_preeditCursor : m_caret;
    const double x = line.isValid() ? line.cursorToX(caret) : 0;
    return QRectF(2 - m_scroll + x, (height() - metrics.height()) / 2, 1, metrics.height());
}

// The inverse of `caretRect()`: it takes off the margin and adds the scroll, so x 72 with the
// scroll at 30 looks up position 100 in the line. It measures the text without a composition,
// which is why `mousePressEvent()` ends one before calling it. Points left or right of the line
// give its first or last offset.
int FormulaBarField::offsetAt(QPointF point) const
{
    QTextLayout layout(m_text, font());
    layout.beginLayout();
    QTextLine line = layout.createLine();
    layout.endLayout();
    if (!line.isValid())
        return 0;
    return line.xToCursor(point.x() - 2 + m_scroll);
}

// Lays the line out with its colours, scrolls it just far enough to show the caret, and draws it.
// The scroll is settled here, so `caretRect()` and `offsetAt()` work with the scroll of the last
// painting.
void FormulaBarField::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const bool dark = formulaChromeDark(*this);
    const QFont f = font();
    const FormulaTextRange sel = selection();
    // What an input method composes shows in place of the selection, underlined.
    const bool composing = !m_preedit.isEmpty();
    // How far the text behind the selection moves while the composition stands in for it: 3
    // composed characters over 1 selected one shift it by 2.
    const int shift = composing ? int(m_preedit.size()) - sel.length : 0;
    QTextLayout layout(composing ? m_text.left(sel.location) + m_preedit + m_text.mid(sel.end()) : m_text, f);
    QList<QTextLayout::FormatRange> formats;
    for (const FormulaReferenceMark &mark : FormulaEditing::references(m_text)) {
        QTextLayout::FormatRange r;
        r.start = mark.range.location;
        r.length = mark.range.length;
        // References that end before the selection keep their place, those that overlap it lose
        // their colour and those behind it move. In "=A1+B2" with the caret at 4 and "xx" being
        // composed, A1 stays at {1, 2} and B2 moves from 4 to 6.
        if (composing && r.start + r.length > sel.location) {
            if (r.start < sel.end())
                continue;
            r.start += shift;
        }
        r.format.setForeground(TableCellText::referenceColor(mark.color, dark));
        formats.append(r);
    }
    if (composing) {
        QTextLayout::FormatRange r;
        r.start = sel.location;
        r.length = int(m_preedit.size());
        r.format.setFontUnderline(true);
        formats.append(r);
    }
    const int caret = composing ? sel.location + m_preeditCursor : m_caret;
    // Added after the reference colours because later formats win where ranges overlap; the other
    // way round, selected references would keep their own colour on the highlight.
    if (sel.length > 0 && hasFocus() && !composing) {
        QTextLayout::FormatRange r;
        r.start = sel.location;
        r.length = sel.length;
        r.format.setBackground(palette().color(QPalette::Highlight));
        r.format.setForeground(palette().color(QPalette::HighlightedText));
        formats.append(r);
    }
    layout.setFormats(formats);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    layout.endLayout();
    const double top = (height() - QFontMetricsF(f).height()) / 2;
    if (line.isValid()) {
        const double caretX = line.cursorToX(caret);
        const double scrolled = m_scroll;
        // Scrolls only when the caret would leave the field. With a width of 200, a caret at 250
        // and no scroll, the scroll becomes 56 and the caret stands at 194 before the margin.
        // Moving back to 40 would put it at -16, so the scroll drops to 38.
        if (caretX - m_scroll > width() - 6)
            m_scroll = caretX - width() + 6;
        else if (caretX - m_scroll < 0)
            m_scroll = std::max(0.0, caretX - 2);
        // The text moved under the caret.
        if (m_scroll != scrolled)
            m_inputMethod->schedule();
        painter.setPen(palette().color(QPalette::Text));
        layout.draw(&painter, QPointF(2 - m_scroll, top));
        if (hasFocus())
            layout.drawCursor(&painter, QPointF(2 - m_scroll, top), caret, 1);
    }
    if (m_text.isEmpty() && !m_placeholder.isEmpty() && !hasFocus()) {
        painter.setFont(f);
        painter.setPen(formulaChromeLabel(*this));
        painter.drawText(QRectF(5, 0, width() - 5, height()), Qt::AlignVCenter | Qt::AlignLeft, m_placeholder);
    }
}

// Handles keys before Qt offers them to shortcuts. Accepting a `ShortcutOverride` makes Qt deliver
// the key as an ordinary key press, which then reaches `keyPressEvent()`; without that, a shortcut
// of the window on the same key would take it.
bool FormulaBarField::event(QEvent *event)
{
    // The find keys are the note's, also while a formula is typed here.
    if (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress) {
        TovraTextView *note = m_table.attachment().textView();
        const FormulaTextRange s = selection();
        // The find bar is offered both kinds of event, so a find key that is claimed as an
        // override is also consumed when its key press follows.
        if (FindBar::forwardFindKey(*static_cast<QKeyEvent *>(event),
                                    note ? dynamic_cast<EditorCanvas *>(note->host()) : nullptr,
                                    m_text.mid(s.location, s.length)))
            return true;
    }
    if (event->type() == QEvent::ShortcutOverride) {
        const auto *key = static_cast<QKeyEvent *>(event);
        static const QKeySequence::StandardKey owned[] = {QKeySequence::Undo, QKeySequence::Redo,
                                                          QKeySequence::Cut,  QKeySequence::Copy,
                                                          QKeySequence::Paste, QKeySequence::SelectAll};
        // Claims plain text keys, Escape and the six editing sequences listed above. A typed "b"
        // stays with the field, while Ctrl+B is not claimed and remains available to shortcuts.
        const bool plain = !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
        bool take = plain && (!key->text().isEmpty() || key->key() == Qt::Key_Escape);
        for (const auto k : owned)
            take = take || key->matches(k);
        if (take) {
            event->accept();
            return true;
        }
    }
    return QWidget::event(event);
}

// Offers the key in a fixed order: the reference toggle, the running session, the editing
// sequences, caret movement and deletion, and typed text last. An earlier stage that uses the key
// returns, so moving a stage changes which meaning wins.
void FormulaBarField::keyPressEvent(QKeyEvent *event)
{
    TableFormulaEditor &formulas = m_table.formulas();
    const Qt::KeyboardModifiers mods = event->modifiers();
    const bool control = mods & Qt::ControlModifier;
    const bool shift = mods & Qt::ShiftModifier;
    const int key = event->key();
    if (key == Qt::Key_F4 && typingFormula()) {
        formulas.toggleAbsoluteReference();
        return;
    }
    // The session gets the key before the field does, so an arrow or Return it has a use for
    // neither moves the caret nor gets swallowed below.
    if (formulas.session() && formulas.formulaCommand(key, mods))
        return;
    if (event->matches(QKeySequence::Undo)) {
        undo();
        return;
    }
    if (event->matches(QKeySequence::Redo)) {
        redo();
        return;
    }
    if (event->matches(QKeySequence::Paste)) {
        pasteClipboard();
        return;
    }
    if (event->matches(QKeySequence::Copy)) {
        copySelection();
        return;
    }
    if (event->matches(QKeySequence::Cut)) {
        cutSelection();
        return;
    }
    if (event->matches(QKeySequence::SelectAll)) {
        selectAll();
        return;
    }
    // Holding Shift leaves the anchor in place and so extends the selection; otherwise the anchor
    // follows and the selection collapses. The target is clamped, so callers may pass -1 or an
    // offset past the end.
    const auto moveCaret = [&](int to) {
        m_caret = std::clamp(to, 0, int(m_text.size()));
        if (!shift)
            m_anchor = m_caret;
        update();
        selectionMoved();
    };
    const FormulaTextRange sel = selection();
    switch (key) {
    case Qt::Key_Left:
        // Without Shift, an arrow first collapses a selection to the side it points to, wherever
        // the caret is. With offsets 2 to 5 selected, Left goes to 2 and Right to 5, not one step
        // beyond.
        moveCaret(!shift && sel.length ? sel.location : m_caret - 1);
        return;
    case Qt::Key_Right:
        moveCaret(!shift && sel.length ? sel.end() : m_caret + 1);
        return;
    // On a single line there is nothing above or below, so Up acts as Home and Down, further on,
    // as End.
    case Qt::Key_Home:
    case Qt::Key_Up:
        moveCaret(0);
        return;
    case Qt::Key_End:
    case Qt::Key_Down:
        moveCaret(int(m_text.size()));
        return;
    case Qt::Key_Backspace:
        // A selection is removed as a whole. Without one, a single character before the caret
        // goes; at the very start nothing happens and no undo step is made.
        if (sel.length)
            edit(sel, QString(), sel.location);
        else if (sel.location > 0)
            edit({sel.location - 1, 1}, QString(), sel.location - 1);
        return;
    case Qt::Key_Delete:
        if (sel.length)
            edit(sel, QString(), sel.location);
        else if (sel.location < int(m_text.size()))
            edit({sel.location, 1}, QString(), sel.location);
        return;
    // Keys the session did not take stop here: the formula is one line and has no tabs, so they
    // must not add text.
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        return;
    default:
        break;
    }
    const QString typed = event->text();
    // Some keys without a visible character, such as Escape, still carry text. Testing the first
    // character for being printable keeps control codes out of the formula.
    if (!control && !typed.isEmpty() && typed.front().isPrint()) {
        edit(sel, typed, sel.location + int(typed.size()));
        return;
    }
    // A key the field has no use for ends here: the note under the bar would act on it.
    event->accept();
}

void FormulaBarField::mousePressEvent(QMouseEvent *event)
{
    setFocus(Qt::MouseFocusReason);
    // Only the left button places the caret: a right-click keeps the selection for its menu.
    if (event->button() != Qt::LeftButton)
        return;
    // A press ends a composition where it stands, as the note's canvas does.
    if (!m_preedit.isEmpty()) {
        // The input method usually answers `commit()` with an event that clears the composition
        // before the call returns. If it does not, the composed text is inserted here and the
        // method is reset so that it does not deliver the same text again.
        QGuiApplication::inputMethod()->commit();
        if (!m_preedit.isEmpty()) {
            // Emptied before `edit()`, so the text is not drawn or measured once as committed and
            // once more as composed.
            const QString composed = std::exchange(m_preedit, QString());
            const FormulaTextRange sel = selection();
            edit(sel, composed, sel.location + int(composed.size()));
            QGuiApplication::inputMethod()->reset();
        }
    }
    // Measured after any composition has ended, because `offsetAt()` looks only at the committed
    // text. With Shift the anchor stays and the click extends the selection.
    m_caret = offsetAt(event->position());
    if (!(event->modifiers() & Qt::ShiftModifier))
        m_anchor = m_caret;
    update();
    selectionMoved();
}

void FormulaBarField::mouseMoveEvent(QMouseEvent *event)
{
    if (!(event->buttons() & Qt::LeftButton))
        return;
    // Only the caret moves, so the text between it and the pressed place is selected. Dragging
    // beyond an edge reaches an offset out of view, and the next painting scrolls to it.
    m_caret = offsetAt(event->position());
    update();
    selectionMoved();
}

void FormulaBarField::focusInEvent(QFocusEvent *event)
{
    QWidget::focusInEvent(event);
    // Keyboard or programmatic focus lands at the end of the formula; a click placed the
    // caret, and a closed menu or the window coming back gives back the selection as it was.
    const int end = int(m_text.size());
    // The last condition leaves out a caret that already stands at the end, so no needless move is
    // reported after the session has begun. `m_keepSelection` is how `takeFocus()` asks for the
    // caret to stay.
    const bool toEnd = !m_keepSelection && event->reason() != Qt::MouseFocusReason
                       && event->reason() != Qt::PopupFocusReason && event->reason() != Qt::ActiveWindowFocusReason
                       && (m_anchor != end || m_caret != end);
    if (toEnd)
        m_anchor = m_caret = end;
    // Called on every gain of focus, also when a session is already running. The caret is at its
    // final place by then.
    m_table.formulas().barBeganEditing();
    // The list and the tip follow the caret it moved.
    if (toEnd)
        selectionMoved();
    update();
}

void FormulaBarField::focusOutEvent(QFocusEvent *event)
{
    QWidget::focusOutEvent(event);
    // A composition still open is discarded, not committed; the formula keeps only what was
    // already in it.
    m_preedit.clear();
    // A menu or another window only borrows the focus: the formula is still being typed.
    if (event->reason() != Qt::PopupFocusReason && event->reason() != Qt::ActiveWindowFocusReason)
        m_table.formulas().focusLeft();
    update();
}

// ---------------------------------------------------------------------------
// The bar

FormulaBarView::FormulaBarView(TableView &table, QWidget *parent) : QWidget(parent), m_table(table)
{
    setObjectName(QStringLiteral("formulaBar"));
    setAccessibleName(QStringLiteral("Formula bar"));
    m_address = new QLabel(this);
    m_address->setObjectName(QStringLiteral("formulaAddress"));
    QFont addressFont = QApplication::font();
    addressFont.setPixelSize(12);
    addressFont.setWeight(QFont::DemiBold);
    m_address->setFont(addressFont);
    m_address->setAlignment(Qt::AlignCenter);
    m_fx = new QToolButton(this);
    m_fx->setObjectName(QStringLiteral("formulaFunctions"));
    m_fx->setAutoRaise(true);
    m_fx->setText(QStringLiteral("fx"));
    QFont fxFont = QApplication::font();
    fxFont.setPixelSize(13);
    fxFont.setItalic(true);
    m_fx->setFont(fxFont);
    m_fx->setToolTip(QStringLiteral("Functions"));
    m_fx->setAccessibleName(QStringLiteral("Functions"));
    // A click on the button must not take the focus from the field, since `focusOutEvent()` would
    // report that the formula was left before a function is chosen.
    m_fx->setFocusPolicy(Qt::NoFocus);
    connect(m_fx, &QToolButton::clicked, this, [this] { showFunctions(); });
    m_field = new FormulaBarField(table, this);
    m_message = new QLabel(this);
    m_message->setObjectName(QStringLiteral("formulaMessage"));
    QFont messageFont = QApplication::font();
    messageFont.setPixelSize(11);
    m_message->setFont(messageFont);
    m_message->hide();
    auto *shadow = new QGraphicsDropShadowEffect(this);
    shadow->setBlurRadius(6);
    shadow->setOffset(0, 1);
    shadow->setColor(QColor(0, 0, 0, 46));
    setGraphicsEffect(shadow);
    applyColors();
}

// Recomputes the labels' colours from the bar's own palette and not from theirs, which were
// overridden at the last call. It runs at construction, on each palette change and whenever the
// message's kind may have changed.
void FormulaBarView::applyColors()
{
    const QColor label = formulaChromeLabel(*this);
    // The address and "fx" dim, whichever role their style draws them in.
    const std::pair<QWidget *, QColor> parts[] = {
        {m_address, label},
        {m_fx, label},
    };
    for (const auto &[w, color] : parts) {
        QPalette p = w->palette();
        for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
            p.setColor(role, color);
        w->setPalette(p);
    }
    const QColor message = m_isError ? TableCellText::errorColor(formulaChromeDark(*this)) : label;
    // The form with alpha is needed because the plain colour name would drop the transparency.
    m_message->setStyleSheet(QStringLiteral("color: %1").arg(message.name(QColor::HexArgb)));
}

void FormulaBarView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // A live change of scheme reaches the panel; its labels follow.
    if (event->type() == QEvent::PaletteChange)
        applyColors();
}

// Fills the bar and hides `QWidget::update()`, which is why the repaint at the end is called by
// its full name. The error flag is set before `applyColors()` reads it, and the full message
// before the layout shortens it.
void FormulaBarView::update(const QString &address, const std::optional<QString> &message, bool isError)
{
    if (m_address->text() != address)
        m_address->setText(address);
    m_message->setToolTip(message.value_or(QString()));
    m_isError = isError;
    applyColors();
    m_fullMessage = message.value_or(QString());
    m_message->setVisible(message.has_value());
    // Runs the layout by hand, as a new message at an unchanged size brings no resize event. The
    // handler never looks at its event, so null is fine.
    resizeEvent(nullptr);
    QWidget::update();
}

int FormulaBarView::preferredHeight() const
{
    // `isHidden()` tells whether the label itself was hidden. `isVisible()` would also be false
    // while the bar is not on screen, and the height asked for before showing it would miss the
    // message.
    if (m_message->isHidden())
        return 26;
    return 26 + int(std::ceil(QFontMetricsF(m_message->font()).height())) + 6;
}

// Places the children at fixed offsets. The field starts at 78 and leaves 6 pixels on the right:
// in a bar 400 wide it gets 316 and ends at 394. Widths never fall below 40 and the message's
// height never below 0, however small the bar becomes.
void FormulaBarView::resizeEvent(QResizeEvent *)
{
    const int w = width();
    m_address->setGeometry(4, 5, 48, 16);
    m_fx->setGeometry(56, 4, 20, 18);
    m_field->setGeometry(78, 0, std::max(w - 84, 40), 26);
    m_message->setGeometry(8, 26, std::max(w - 16, 40), std::max(0, height() - 26 - 4));
    // Shortened to the width the label has now; the bar is placed and resized after it is filled.
    const QString shown = QFontMetrics(m_message->font())
                              .elidedText(m_fullMessage, Qt::ElideRight, m_message->contentsRect().width());
    // Shortened afresh from `m_fullMessage`, not from the label, so the hidden end returns when
    // the bar gets wider. Setting only a changed text avoids needless updates of the label.
    if (m_message->text() != shown)
        m_message->setText(shown);
}

void FormulaBarView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    drawFormulaChromePanel(painter, *this);
    painter.fillRect(QRectF(54, 5, 1, 16), formulaChromeSeparator(*this));
}

namespace {

// The functions menu's items: the name in the monospaced face at 12 semibold, two spaces, the
// summary at 12 in the secondary colour. The item's text stays "NAME  summary", what a
// screen reader reads and the menu's type-ahead finds.
class FunctionsMenuStyle final : public QProxyStyle {
public:
    static constexpr int padding = 12;

    // Used for both measuring and drawing. If the two differed, the summary would overlap the name
    // or be cut off.
    static QFont nameFont()
    {
        QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        font.setPixelSize(12);
        font.setWeight(QFont::DemiBold);
        return font;
    }
    static QFont summaryFont()
    {
        QFont font = QApplication::font();
        font.setPixelSize(12);
        return font;
    }
    // The name and the summary, or none for an item of another shape.
    static std::optional<std::pair<QString, QString>> parts(const QStyleOption *option)
    {
        const auto *item = qstyleoption_cast<const QStyleOptionMenuItem *>(option);
        if (!item || item->menuItemType != QStyleOptionMenuItem::Normal)
            return std::nullopt;
        // Splits at the first pair of spaces, so a summary may contain further pairs and stays
        // whole. `functionsMenu()` joins the two parts with the same separator; changing it there
        // makes items fall back to the ordinary drawing.
        const qsizetype split = item->text.indexOf(QLatin1String("  "));
        if (split < 0)
            return std::nullopt;
        return std::pair(item->text.left(split), item->text.mid(split + 2));
    }

    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget) const override
    {
        const auto split = element == CE_MenuItem ? parts(option) : std::nullopt;
        if (!split) {
            QProxyStyle::drawControl(element, option, painter, widget);
            return;
        }
        // The style draws the row (its highlight); the two runs go over it.
        QStyleOptionMenuItem row(*qstyleoption_cast<const QStyleOptionMenuItem *>(option));
        // With the text cleared on a copy of the option, the base style draws the row and its
        // highlight but no words; the original option is left unchanged for the caller.
        row.text.clear();
        QProxyStyle::drawControl(element, &row, painter, widget);
        // A disabled row keeps its normal colours even when it is selected.
        const bool selected = (option->state & State_Selected) && (option->state & State_Enabled);
        const bool dark = option->palette.color(QPalette::Base).lightness() < 128;
        const QColor highlighted = option->palette.color(QPalette::HighlightedText);
        const QRect r = option->rect;
        painter->save();
        const QFont name = nameFont();
        painter->setFont(name);
        painter->setPen(selected ? highlighted : option->palette.color(QPalette::Text));
        const QRect nameRect(r.left() + padding, r.top(), r.width() - padding, r.height());
        painter->drawText(nameRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, split->first);
        // Includes the two separating spaces in the name's font, exactly as `sizeFromContents()`
        // measures them.
        const int summaryX = nameRect.left() + QFontMetrics(name).horizontalAdvance(split->first + QLatin1String("  "));
        painter->setFont(summaryFont());
        painter->setPen(selected ? highlighted : DisplayColor::secondaryLabel().resolved(dark));
        painter->drawText(QRect(summaryX, r.top(), r.right() - summaryX - padding, r.height()),
                          Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, split->second);
        painter->restore();
    }

    QSize sizeFromContents(ContentsType type, const QStyleOption *option, const QSize &size,
                           const QWidget *widget) const override
    {
        QSize base = QProxyStyle::sizeFromContents(type, option, size, widget);
        const auto split = type == CT_MenuItem ? parts(option) : std::nullopt;
        if (!split)
            return base;
        const QFontMetrics name(nameFont());
        const QFontMetrics summary(summaryFont());
        // One padding on the left and two after the summary. A name run of 60 and a summary of 200
        // give 296, of which drawing leaves at least 12 pixels free on the right. The base size is
        // the lower bound, so a row never gets smaller than the style wants.
        const int width = padding + name.horizontalAdvance(split->first + QLatin1String("  "))
                          + summary.horizontalAdvance(split->second) + 2 * padding;
        const int height = std::max(name.height(), summary.height()) + 6;
        return QSize(std::max(base.width(), width), std::max(base.height(), height));
    }
};

} // namespace

std::unique_ptr<QMenu> FormulaBarView::functionsMenu()
{
    auto menu = std::make_unique<QMenu>(QStringLiteral("Functions"));
    menu->setObjectName(QStringLiteral("formulaFunctionsMenu"));
    auto *style = new FunctionsMenuStyle;
    // `setStyle()` does not take ownership, so the style is made a child of the menu and is
    // deleted with it.
    style->setParent(menu.get());
    menu->setStyle(style);
    menu->setToolTipsVisible(true);
    const FormulaConventions conventions = m_table.conventions();
    // The menu can outlive the table while it is open, so the entries hold a guarded pointer and
    // do nothing once the table has gone.
    QPointer<TableView> table(&m_table);
    for (const QString &name : Formulas::functionNames()) {
        const auto info = Formulas::functionInfo(name);
        QAction *item = menu->addAction(name + QStringLiteral("  ") + (info ? info->summary : QString()));
        // The signature and the example each take a line of the tooltip; one that does not exist
        // is left out without an empty line.
        QStringList tip;
        if (const auto signature = Formulas::signature(name, conventions))
            tip << *signature;
        if (const auto example = Formulas::example(name, conventions))
            tip << *example;
        item->setToolTip(tip.join(QLatin1Char('\n')));
        QObject::connect(item, &QAction::triggered, menu.get(), [table, name] {
            if (table)
                table->formulas().insertFunction(name);
        });
    }
    return menu;
}

void FormulaBarView::showFunctions()
{
    std::unique_ptr<QMenu> menu = functionsMenu();
    menu->exec(mapToGlobal(QPoint(m_fx->geometry().left(), m_fx->geometry().bottom() + 4)));
}

// ---------------------------------------------------------------------------
// Header strips

namespace {

// A header for assistive technologies: a button named "Column B" or "Row 3", pressed to insert
// the same reference as a click.
class FormulaHeaderElement final : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    // One object serves one index, not one particular column or row. The strip is held through a
    // guarded pointer, so `isValid()` turns false when it is deleted.
    FormulaHeaderElement(QAccessibleInterface *parent, FormulaHeaderStrip *strip, int index)
        : m_parent(parent), m_strip(strip), m_index(index)
    {
    }
    bool isValid() const override { return m_strip; }
    // There is no `QObject` behind a header, as the strip draws them all. Qt finds the element by
    // the id under which the strip's interface registers it.
    QObject *object() const override { return nullptr; }
    QWindow *window() const override { return m_parent->window(); }
    QAccessibleInterface *parent() const override { return m_parent; }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    QAccessible::Role role() const override { return QAccessible::Button; }
    QAccessible::State state() const override
    {
        QAccessible::State s;
        // An element stays registered when the table shrinks below its index; it then reports
        // itself invisible, with no name and an empty rectangle. `inside()` is tested first
        // because it also covers a deleted strip.
        s.invisible = !inside() || !m_strip->isVisible();
        return s;
    }
    QString text(QAccessible::Text t) const override
    {
        if (!inside())
            return {};
        if (t == QAccessible::Name)
            return (m_strip->axis() == FormulaHeaderStrip::Axis::rows ? QStringLiteral("Row ")
                                                                      : QStringLiteral("Column "))
                   + m_strip->title(m_index);
        if (t == QAccessible::Help || t == QAccessible::Description)
            return QStringLiteral("Inserts a reference into the formula");
        return {};
    }
    void setText(QAccessible::Text, const QString &) override {}
    QRect rect() const override
    {
        if (!inside())
            return {};
        // The frames are in the strip's coordinates, while accessibility rectangles are in screen
        // coordinates.
        const QRect frame = m_strip->itemFrames()[std::size_t(m_index)].toAlignedRect();
        return QRect(m_strip->mapToGlobal(frame.topLeft()), frame.size());
    }
    // Qt asks here for the action interface; without this answer assistive technologies would see
    // a button that can't be pressed.
    void *interface_cast(QAccessible::InterfaceType type) override
    {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface *>(this) : nullptr;
    }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString &name) override
    {
        if (name == pressAction() && inside())
            m_strip->press(m_index, m_index);
    }
    QStringList keyBindingsForAction(const QString &) const override { return {}; }

private:
    bool inside() const { return m_strip && m_index >= 0 && m_index < int(m_strip->itemFrames().size()); }
    QAccessibleInterface *m_parent;
    QPointer<FormulaHeaderStrip> m_strip;
    int m_index;
};

class FormulaHeaderStripAccessible final : public QAccessibleWidget {
public:
    explicit FormulaHeaderStripAccessible(FormulaHeaderStrip *strip) : QAccessibleWidget(strip, QAccessible::Grouping) {}
    ~FormulaHeaderStripAccessible() override
    {
        // The elements were registered by `child()`, so they are released through their ids, which
        // also removes them from Qt's registry.
        for (const auto &[index, id] : m_elements)
            QAccessible::deleteAccessibleInterface(id);
    }
    FormulaHeaderStrip *strip() const { return static_cast<FormulaHeaderStrip *>(widget()); }
    int childCount() const override { return int(strip()->itemFrames().size()); }
    QAccessibleInterface *child(int index) const override
    {
        if (index < 0 || index >= childCount())
            return nullptr;
        // Creates an element on first request and keeps its id, so repeated questions about an
        // index get the same object. The map is mutable because Qt's interface makes this method
        // const.
        auto it = m_elements.find(index);
        if (it == m_elements.end()) {
            auto *element = new FormulaHeaderElement(const_cast<FormulaHeaderStripAccessible *>(this), strip(), index);
            it = m_elements.emplace(index, QAccessible::registerAccessibleInterface(element)).first;
        }
        return QAccessible::accessibleInterface(it->second);
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        for (const auto &[index, id] : m_elements)
            if (QAccessible::accessibleInterface(id) == child && index < childCount())
                return index;
        return -1;
    }
    QAccessibleInterface *childAt(int x, int y) const override
    {
        // `x` and `y` are screen coordinates, which is what the children's `rect()` returns, so no
        // mapping is needed.
        for (int i = 0; i < childCount(); ++i)
            if (child(i)->rect().contains(x, y))
                return child(i);
        return nullptr;
    }

private:
    mutable std::map<int, QAccessible::Id> m_elements;
};

// The completion popup: a list whose value is the highlighted name and the argument tip.
class FormulaPopupAccessible final : public QAccessibleWidget {
public:
    explicit FormulaPopupAccessible(FormulaPopupView *popup) : QAccessibleWidget(popup, QAccessible::List) {}
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value)
            return static_cast<FormulaPopupView *>(widget())->accessibleValue();
        return QAccessibleWidget::text(t);
    }
};

// Null tells Qt that this factory has nothing for the object, and Qt goes on to the next. The
// choice is made by `qobject_cast`, so the class name passed first is not needed.
QAccessibleInterface *formulaChromeAccessibilityFactory(const QString &, QObject *object)
{
    if (auto *strip = qobject_cast<FormulaHeaderStrip *>(object))
        return new FormulaHeaderStripAccessible(strip);
    if (auto *popup = qobject_cast<FormulaPopupView *>(object))
        return new FormulaPopupAccessible(popup);
    return nullptr;
}

void installFormulaChromeAccessibility()
{
    // The static initialiser runs once, however many strips and popups are built; both
    // constructors call this, so the factory is in place before either kind of widget is asked for
    // its interface.
    static const bool installed = [] {
        QAccessible::installFactory(formulaChromeAccessibilityFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

} // namespace

FormulaHeaderStrip::FormulaHeaderStrip(TableView &table, Axis axis, QWidget *parent)
    : QWidget(parent), m_table(table), m_axis(axis)
{
    installFormulaChromeAccessibility();
    setObjectName(axis == Axis::columns ? QStringLiteral("formulaColumnHeaders") : QStringLiteral("formulaRowHeaders"));
    setAccessibleName(axis == Axis::columns ? QStringLiteral("Column letters") : QStringLiteral("Row numbers"));
    setToolTip(QStringLiteral("Inserts a reference into the formula"));
}

QString FormulaHeaderStrip::title(int index) const
{
    return m_axis == Axis::rows ? QString::number(index + 1) : FormulaAddress::columnName(index);
}

// Recomputes the header frames from the table's measurements. The frames take the strip's own
// width or height as it is now, so the strip has to be sized first. Hit testing, painting and
// accessibility all read these frames.
void FormulaHeaderStrip::update(const TableMetrics &m, const std::set<int> &highlighted, double scrollX)
{
    const int n = m_axis == Axis::rows ? m.grid.rows : m.grid.columns;
    m_frames.assign(std::size_t(std::max(n, 0)), QRectF());
    double y = 0;
    for (int i = 0; i < n; ++i) {
        if (m_axis == Axis::rows) {
            // A row without a measured height gets 0: it takes no room, and the next row starts at
            // the same place.
            const double h = i < int(m.rowHeights.size()) ? m.rowHeights[std::size_t(i)] : 0;
            m_frames[std::size_t(i)] = QRectF(0, y, width(), h);
            y += h;
        } else {
            // Columns share one width and move with the table's horizontal scrolling: at width 120
            // and scroll 50, the column with index 2 starts at 190. Frames scrolled out on the
            // left have negative positions.
            m_frames[std::size_t(i)] = QRectF(m.columnWidth * i - scrollX, 0, m.columnWidth, height());
        }
    }
    m_highlighted = highlighted;
    QWidget::update();
}

std::optional<int> FormulaHeaderStrip::itemAt(QPointF point) const
{
    // A point on the edge between two headers lies in both frames, and the first one found wins.
    for (std::size_t i = 0; i < m_frames.size(); ++i)
        if (m_frames[i].contains(point))
            return int(i);
    return std::nullopt;
}

// The common end of clicks, drags and the accessibility action. Without a session there is no
// formula to insert into, so the press does nothing. `a` is where the press began and `b` where it
// is now, so `b` may be the smaller one.
void FormulaHeaderStrip::press(int a, int b)
{
    if (!m_table.formulas().session())
        return;
    if (m_axis == Axis::columns)
        m_table.formulas().pickColumns(a, b);
    else
        m_table.formulas().pickRows(a, b);
}

void FormulaHeaderStrip::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Base));
    const QFont f = titleFont();
    painter.setFont(f);
    const QFontMetricsF metrics(f);
    for (std::size_t i = 0; i < m_frames.size(); ++i) {
        const QRectF r = m_frames[i];
        const bool lit = m_highlighted.count(int(i)) > 0;
        // Only a header the formula names is filled; the others stand on the text background.
        if (lit) {
            QColor fill = palette().color(QPalette::Highlight);
            fill.setAlphaF(0.15);
            painter.fillRect(r, fill);
        }
        // A divider at the far edge of each header, kept 3 pixels short at both ends so that it
        // does not touch the strip's borders.
        painter.fillRect(m_axis == Axis::columns ? QRectF(r.right() - 1, 3, 1, r.height() - 6)
                                                 : QRectF(3, r.bottom() - 1, r.width() - 6, 1),
                         formulaChromeSeparator(*this));
        painter.setPen(lit ? palette().color(QPalette::Highlight) : formulaChromeLabel(*this));
        const QString t = title(int(i));
        const double tw = metrics.horizontalAdvance(t);
        const double th = metrics.height();
        const double x = r.left() + (r.width() - tw) * 0.5;
        // Column letters are centred. Row numbers are too, but never lower than 6 pixels from the
        // top: in a row 60 high with text 14 high the centre would be at 23, and the number is
        // drawn at 6, near the row's first line.
        const double y = r.top() + (m_axis == Axis::columns ? (r.height() - th) * 0.5 : std::min((r.height() - th) * 0.5, 6.0));
        painter.drawText(QPointF(x, y + metrics.ascent()), t);
    }
}

QFont FormulaHeaderStrip::titleFont()
{
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    f.setPixelSize(11);
    f.setWeight(QFont::Medium);
    return f;
}

void FormulaHeaderStrip::mousePressEvent(QMouseEvent *event)
{
    // Accepted for any button, so a press on a header does not travel on to the widget below.
    event->accept();
    if (event->button() != Qt::LeftButton)
        return;
    // The start stays fixed for the whole drag and is empty when the press missed every header, in
    // which case moves are ignored.
    m_start = itemAt(event->position());
    m_last = m_start;
    if (m_start)
        press(*m_start, *m_start);
}

void FormulaHeaderStrip::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_start || !(event->buttons() & Qt::LeftButton))
        return;
    const auto at = itemAt(event->position());
    // Picks again only when the pointer reaches another header. Dragging from index 1 to 2 sends
    // (1, 2) once; outside the strip no header is found and the last range stays.
    if (at && at != m_last) {
        m_last = at;
        press(*m_start, *at);
    }
}

void FormulaHeaderStrip::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    m_start.reset();
    m_last.reset();
}

void FormulaHeaderStrip::contextMenuEvent(QContextMenuEvent *event)
{
    // Ends the event here, so the parent does not open its own menu over a header.
    event->accept();
}

// ---------------------------------------------------------------------------
// Completion popup

FormulaPopupView::FormulaPopupView(TableView &table, QWidget *parent) : QWidget(parent), m_table(table)
{
    installFormulaChromeAccessibility();
    setObjectName(QStringLiteral("formulaPopup"));
    setAccessibleName(QStringLiteral("Functions"));
    auto *shadow = new QGraphicsDropShadowEffect(this);
    shadow->setBlurRadius(10);
    shadow->setOffset(0, 2);
    shadow->setColor(QColor(0, 0, 0, 60));
    setGraphicsEffect(shadow);
}

// Shows the popup when there are names or a tip and hides it when there are neither. It hides
// `QWidget::update()`, which is therefore called by its full name.
void FormulaPopupView::update(const QStringList &names, int selected, const std::optional<FormulaArgumentTip> &tip)
{
    m_names = names;
    m_selected = selected;
    m_tip = tip;
    setVisible(!names.isEmpty() || tip.has_value());
    setAccessibleDescription(accessibleValue());
    QWidget::update();
}

QSize FormulaPopupView::preferredSize() const
{
    // `width` is the class's constant here, not the widget's current width; painting asks for the
    // latter with `QWidget::width()`. The 8 pixels are the margins above and below, and a tip adds
    // 24: a tip alone makes 32.
    return QSize(width, rowHeight * int(m_names.size()) + (m_tip ? 24 : 0) + 8);
}

// Turns a height into a row index, allowing for the top margin of 4. The margin and the area below
// the names, where the tip stands, give no row, so a click there accepts nothing.
std::optional<int> FormulaPopupView::positionAt(double y) const
{
    if (y < 4)
        return std::nullopt;
    const int position = int(std::floor((y - 4) / rowHeight));
    if (position < 0 || position >= int(m_names.size()))
        return std::nullopt;
    return position;
}

QString FormulaPopupView::accessibleValue() const
{
    QStringList parts;
    // A selected index beyond the list falls back to the last name: index 5 with three names reads
    // the third.
    if (!m_names.isEmpty())
        parts << m_names[std::min(m_selected, int(m_names.size()) - 1)];
    if (m_tip)
        parts << m_tip->text;
    return parts.join(QStringLiteral(", "));
}

void FormulaPopupView::mousePressEvent(QMouseEvent *event)
{
    event->accept();
    if (event->button() != Qt::LeftButton)
        return;
    if (const auto position = positionAt(event->position().y()))
        m_table.formulas().acceptCompletion(*position);
}

void FormulaPopupView::contextMenuEvent(QContextMenuEvent *event)
{
    event->accept();
}

void FormulaPopupView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    drawFormulaChromePanel(painter, *this);
    const double w = QWidget::width();
    QFont nameFont = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    nameFont.setPixelSize(12);
    nameFont.setWeight(QFont::DemiBold);
    QFont summaryFont = QApplication::font();
    summaryFont.setPixelSize(11);
    double y = 4;
    for (int i = 0; i < int(m_names.size()); ++i) {
        const QRectF row(4, y, w - 8, rowHeight);
        const bool selected = i == m_selected;
        if (selected) {
            QPainterPath path;
            path.addRoundedRect(row, 4, 4);
            painter.fillPath(path, palette().color(QPalette::Highlight));
        }
        painter.setFont(nameFont);
        painter.setPen(selected ? palette().color(QPalette::HighlightedText) : palette().color(QPalette::Text));
        painter.drawText(QRectF(row.x() + 6, row.y() + 3, 104, 18), Qt::AlignLeft | Qt::AlignTop, m_names[i]);
        const auto info = Formulas::functionInfo(m_names[i]);
        painter.setFont(summaryFont);
        painter.setPen(selected ? palette().color(QPalette::HighlightedText) : formulaChromeLabel(*this));
        // The summary starts where the name's column ends, 110 pixels into the row, and leaves 6
        // free on the right. A longer summary is shortened with an ellipsis.
        const QRectF summary(row.x() + 110, row.y() + 4, row.width() - 116, 18);
        painter.drawText(summary, Qt::AlignLeft | Qt::AlignTop,
                         QFontMetricsF(summaryFont).elidedText(info ? info->summary : QString(), Qt::ElideRight,
                                                               summary.width()));
        y += rowHeight;
    }
    // Both cases put the tip 8 pixels below the end of the rows' total height, which is the layout
    // `preferredSize()` allows for.
    y = m_names.isEmpty() ? 8 : y + 4;
    if (m_tip) {
        QFont tipFont = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        tipFont.setPixelSize(12);
        QFont bold = tipFont;
        bold.setBold(true);
        QTextLayout layout(m_tip->text, tipFont);
        // The argument being typed is set in bold. The format is given before the layout begins,
        // since bold letters change the widths that the layout measures.
        if (m_tip->current) {
            QTextLayout::FormatRange r;
            r.start = m_tip->current->location;
            r.length = m_tip->current->length;
            r.format.setFont(bold);
            layout.setFormats({r});
        }
        layout.beginLayout();
        // Only one line is created, so a tip that is too long for the popup is not continued on a
        // second one.
        QTextLine line = layout.createLine();
        if (line.isValid())
            line.setLineWidth(w - 20);
        layout.endLayout();
        painter.setPen(palette().color(QPalette::Text));
        layout.draw(&painter, QPointF(10, y));
    }
}

// ---------------------------------------------------------------------------
// The chrome

FormulaChrome::FormulaChrome(TableView &table)
{
    // The widgets start without a parent and would be separate windows if shown, so they are
    // hidden at once and wait for `install()`.
    m_bar = new FormulaBarView(table, nullptr);
    m_columns = new FormulaHeaderStrip(table, FormulaHeaderStrip::Axis::columns, nullptr);
    m_rows = new FormulaHeaderStrip(table, FormulaHeaderStrip::Axis::rows, nullptr);
    m_popup = new FormulaPopupView(table, nullptr);
    hideAll();
}

// Tells whether a widget is one of the four pieces or lies inside one, such as the field in the
// bar. Null, and pieces that have already been deleted, never match.
bool FormulaChrome::holds(const QWidget *widget) const
{
    for (const QWidget *view : {static_cast<const QWidget *>(m_bar.data()), static_cast<const QWidget *>(m_columns.data()),
                                static_cast<const QWidget *>(m_rows.data()), static_cast<const QWidget *>(m_popup.data())})
        if (widget && view && (view == widget || view->isAncestorOf(widget)))
            return true;
    return false;
}

FormulaChrome::~FormulaChrome()
{
    // A host deletes its children, so a piece may already be gone. Its guarded pointer is null
    // then, and deleting null does nothing.
    delete m_bar.data();
    delete m_columns.data();
    delete m_rows.data();
    delete m_popup.data();
}

// Moves the pieces into `host`, or raises those already there. The order of the loop matters: the
// popup comes last and ends up above the bar and the headers.
void FormulaChrome::install(QWidget *host)
{
    const bool editing = m_bar && m_bar->field().hasFocus();
    for (QWidget *w : {static_cast<QWidget *>(m_columns.data()), static_cast<QWidget *>(m_rows.data()),
                       static_cast<QWidget *>(m_bar.data()), static_cast<QWidget *>(m_popup.data())}) {
        if (!w)
            continue;
        if (w->parentWidget() != host) {
            // `setParent()` hides a widget, so its visibility is read before and restored after
            // the move.
            const bool visible = w->isVisible();
            w->setParent(host);
            w->setVisible(visible);
        } else if (!editing) {
            // The stacking order is left alone while the field has the focus.
            w->raise();
        }
    }
}

void FormulaChrome::hideAll()
{
    for (QWidget *w : {static_cast<QWidget *>(m_columns.data()), static_cast<QWidget *>(m_rows.data()),
                       static_cast<QWidget *>(m_bar.data()), static_cast<QWidget *>(m_popup.data())})
        if (w)
            w->hide();
}

} // namespace tovra
