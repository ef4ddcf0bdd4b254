#include "TovraEditor/VimController.h"

#include "TovraEditor/EditorCanvas.h"
#include "TovraEditor/LineNumberGutter.h"
#include "TovraEditor/TextViewVimBuffer.h"
#include "TovraEditor/TovraTextView.h"
#include "TovraEditor/VimCursorDrawing.h"
#include "TovraText/Projection.h"

#include <QtCore/QTextBoundaryFinder>
#include <QtGui/QGuiApplication>
#include <QtGui/QWindow>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QScrollBar>

namespace tovra {

namespace {

constexpr QChar vimControllerObject(0xFFFC);

Qt::KeyboardModifiers vimChordModifiers(const QKeyEvent &event)
{
    return event.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier | Qt::ShiftModifier);
}

bool vimIsCtrl(const QKeyEvent &event, Qt::Key key)
{
    return vimChordModifiers(event) == Qt::ControlModifier && event.key() == key;
}

// Outside insert mode Ctrl with one of these is the key itself, as Alt and Meta are: the Ctrl
// chords the editor binds them to would split the line or delete a word in the note.
bool vimIsNamedKey(const QKeyEvent &event)
{
    switch (event.key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
    case Qt::Key_Escape:
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down: return true;
    default: return false;
    }
}

} // namespace

// The three key hooks, asked by the editor's delegate before anything else.
class VimController::Interceptors final : public TextViewDelegate {
public:
    explicit Interceptors(VimController &controller) : m_controller(controller) {}
    bool interceptKey(const QKeyEvent &event) override { return m_controller.keyDown(event); }
    bool interceptKeyEquivalent(const QKeyEvent &event) override { return m_controller.keyEquivalent(event); }
    bool interceptCommand(EditorCommand command) override { return m_controller.command(command); }

private:
    VimController &m_controller;
};

VimController::VimController(EditorCanvas &canvas, const VimOptions &options)
    : m_canvas(&canvas),
      m_view(&canvas.textView()),
      m_buffer(std::make_unique<TextViewVimBuffer>(canvas.textView())),
      m_engine(std::make_unique<VimEngine>(m_buffer.get(), options)),
      m_drawing(std::make_unique<VimCursorDrawing>(canvas)),
      m_interceptors(std::make_unique<Interceptors>(*this))
{
    m_view->addObserver(this);
    canvas.setVim(this);
    // The cursor takes its inactive colours while another window has the focus.
    bool wasActive = canvas.isActiveWindow();
    m_focusWindow = QObject::connect(qGuiApp, &QGuiApplication::focusWindowChanged, &canvas,
                                     [this, wasActive](QWindow *) mutable {
                                         if (!m_canvas || m_canvas->isActiveWindow() == wasActive)
                                             return;
                                         wasActive = m_canvas->isActiveWindow();
                                         refresh();
                                     });
    m_attached = true;
    refresh();
}

TextViewDelegate &VimController::interceptors() { return *m_interceptors; }

void VimController::setGutter(LineNumberGutterView *gutter) { m_gutter = gutter; }

VimController::~VimController()
{
    detach();
    m_engine->clearBuffer();
}

void VimController::detach()
{
    if (!m_attached)
        return;
    m_attached = false;
    m_engine->reset();
    QObject::disconnect(m_focusWindow);
    m_drawing->cursorLocation.reset();
    m_drawing->selectionRange.reset();
    m_drawing->insertMode = false;
    if (m_canvas) {
        m_drawing->update();
        if (m_canvas->vim() == this)
            m_canvas->setVim(nullptr);
        m_canvas->viewport()->update();
    }
    if (m_view)
        m_view->removeObserver(this);
    m_view = nullptr;
}

void VimController::textViewDestroyed()
{
    m_attached = false;
    m_view = nullptr;
}

void VimController::setOptions(const VimOptions &options) { m_engine->setOptions(options); }

void VimController::showMessage(const std::optional<VimMessage> &message)
{
    m_engine->showMessage(message);
    refresh();
}

VimStatus VimController::status() const
{
    VimStatus status;
    status.mode = m_engine->mode();
    if (const auto line = m_engine->commandLine())
        status.commandLine = line->display();
    status.message = m_engine->message();
    status.modeMessage = m_engine->modeMessage();
    status.pending = m_engine->pending();
    status.ruler = m_engine->ruler();
    return status;
}

double VimController::pulseThreshold(double visibleHeight) { return std::max(120.0, visibleHeight / 3); }

bool VimController::takesInputMethod() const
{
    return !m_attached || !m_view || m_engine->mode() == VimMode::Insert || m_view->selection().hasMarkedText();
}

bool VimController::typeCommittedText(const QString &text)
{
    if (takesInputMethod())
        return false;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    for (qsizetype from = 0; from < text.size();) {
        qsizetype to = finder.toNextBoundary();
        if (to <= from)
            to = text.size();
        // A key may have opened insert mode: the rest of the text is typed into the note.
        if (m_engine->mode() == VimMode::Insert) {
            m_view->insertText(text.mid(from));
            break;
        }
        run(VimKey(text.mid(from, to - from), false));
        from = to;
    }
    return true;
}

std::optional<VimKey> VimController::key(const QKeyEvent &event)
{
    switch (event.key()) {
    // Forward delete is no Vim key; its text (DEL on X11) would read as Backspace.
    case Qt::Key_Delete: return std::nullopt;
    case Qt::Key_Return:
    case Qt::Key_Enter: return VimKey::enter;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return VimKey::tab;
    case Qt::Key_Backspace: return VimKey::backspace;
    case Qt::Key_Escape: return VimKey::escape;
    case Qt::Key_Left: return VimKey::left;
    case Qt::Key_Right: return VimKey::right;
    case Qt::Key_Up: return VimKey::up;
    case Qt::Key_Down: return VimKey::down;
    default: break;
    }
    if (event.modifiers() & Qt::ControlModifier) {
        if (event.key() == Qt::Key_BracketLeft)
            return VimKey::escape;
        const int k = event.key();
        if (k >= Qt::Key_A && k <= Qt::Key_Z)
            return VimKey(QString(QChar(u'a' + (k - Qt::Key_A))), true);
        if (k > 0x20 && k < 0x7F)
            return VimKey(QString(QChar(k)).toLower(), true);
        return std::nullopt;
    }
    const QString text = event.text();
    if (text.isEmpty())
        return std::nullopt;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    const qsizetype end = finder.toNextBoundary();
    return VimKey(text.left(end > 0 ? end : text.size()), false);
}

bool VimController::claimsShortcut(const QKeyEvent &event) const
{
    if (!m_attached)
        return false;
    if (vimIsCtrl(event, Qt::Key_C) || vimIsCtrl(event, Qt::Key_BracketLeft))
        return true;
    if (m_engine->mode() != VimMode::Insert && vimIsCtrl(event, Qt::Key_R))
        return true;
    // An open command line edits with Ctrl+H, Ctrl+U and Ctrl+W, whatever the menus bind them to.
    return m_engine->commandLine()
           && (vimIsCtrl(event, Qt::Key_H) || vimIsCtrl(event, Qt::Key_U) || vimIsCtrl(event, Qt::Key_W));
}

bool VimController::passesToEditor(const QKeyEvent &event) const
{
    if (!m_attached || !m_view || m_view->selection().hasMarkedText())
        return true;
    // Ctrl chords belong to the menus and the editor, but for Vim's own few. In insert mode the
    // text view types everything else.
    const bool claimed = claimsShortcut(event);
    if (m_engine->mode() == VimMode::Insert)
        return !claimed;
    return (event.modifiers() & Qt::ControlModifier) && !claimed && !vimIsNamedKey(event);
}

bool VimController::keyDown(const QKeyEvent &event)
{
    if (passesToEditor(event))
        return false;
    if (m_engine->mode() == VimMode::Insert)
        return run(VimKey::escape);
    // Outside insert mode nothing else reaches the text view, Alt and Meta chords included: it
    // would type their letter, split the line or delete. They are the keys without the chord,
    // and so is Ctrl with a named key.
    const std::optional<VimKey> vimKey = key(event);
    if (vimKey)
        run(*vimKey);
    return true;
}

bool VimController::keyEquivalent(const QKeyEvent &event)
{
    if (!m_attached || !vimIsCtrl(event, Qt::Key_R))
        return false;
    return run(VimKey(QStringLiteral("r"), true));
}

bool VimController::command(EditorCommand command)
{
    if (!m_attached || command != EditorCommand::cancelOperation)
        return false;
    return run(VimKey::escape);
}

bool VimController::run(const VimKey &key)
{
    const std::optional<Place> place = cursorPlace();
    m_handlingKey = true;
    const bool handled = m_engine->handle(key);
    m_handlingKey = false;
    refresh();
    pulseAfterAJump(place);
    return handled;
}

void VimController::selectionChangedOutside()
{
    if (!m_attached || !m_view)
        return;
    const TextRange sel = m_view->selection().selectedRange();
    if (m_engine->mode() == VimMode::Normal && sel.length == 1) {
        // A clicked picture or attachment stays selected instead of turning into a caret.
        if (const auto resource = m_view->structure().resourceParagraph(sel.location);
            resource && resource->paragraph.content.location == sel.location && resource->paragraph.content.length == 1) {
            refresh();
            return;
        }
    }
    m_engine->externalSelectionChange();
    refresh();
}

void VimController::refresh()
{
    if (!m_attached || !m_view || !m_canvas)
        return;
    const VimMode mode = m_engine->mode();
    const bool insert = mode == VimMode::Insert;
    const qsizetype cursor =
        std::clamp<qsizetype>(m_engine->cursorLocation(), 0, std::max<qsizetype>(0, m_view->length() - 1));
    if (m_drawing->insertMode != insert)
        m_canvas->viewport()->update();
    m_drawing->insertMode = insert;
    m_drawing->cursorLocation = insert ? std::nullopt : std::optional<qsizetype>(cursor);
    const bool visual = mode == VimMode::Visual || mode == VimMode::VisualLine;
    m_drawing->selectionRange = visual ? std::optional<TextRange>(m_view->selection().selectedRange()) : std::nullopt;
    m_drawing->update();
    if (m_gutter)
        m_gutter->setCursorLocation(cursor);
    if (m_buffer->scrollPending) {
        m_buffer->scrollPending = false;
        scrollToCursor(cursor);
    }
    m_canvas->updateInputMethodState();
    if (onStatusChange)
        onStatusChange(status());
}

std::optional<VimController::Place> VimController::cursorPlace() const
{
    if (!m_attached || !m_view || !m_canvas || m_engine->mode() == VimMode::Insert)
        return std::nullopt;
    const qsizetype cursor =
        std::clamp<qsizetype>(m_engine->cursorLocation(), 0, std::max<qsizetype>(0, m_view->length() - 1));
    const auto caret = m_canvas->geometry().caretRect(cursor);
    if (!caret)
        return std::nullopt;
    return Place{caret->center().y(), m_canvas->scrollOffset().y()};
}

void VimController::pulseAfterAJump(const std::optional<Place> &before)
{
    if (!before || !m_canvas)
        return;
    const std::optional<Place> after = cursorPlace();
    if (!after)
        return;
    const double threshold = pulseThreshold(m_canvas->viewport()->height());
    if (std::abs(after->y - before->y) > threshold || std::abs(after->scroll - before->scroll) > threshold)
        m_drawing->pulse();
}

void VimController::scrollToCursor(qsizetype location)
{
    if (!m_view || !m_canvas || m_view->length() == 0)
        return;
    const QString &text = m_view->string();
    TextRange range(location, 0);
    if (location < text.size() && text.at(location) != QChar(Projection::terminator)) {
        range.length = std::max<qsizetype>(1, m_view->nextGrapheme(location) - location);
    }
    m_canvas->scrollRangeToVisible(range);
    if (range.length == 1 && text.at(location) == vimControllerObject)
        if (const auto frame = m_canvas->attachmentFrame(location)) {
            // A tall picture is shown whole where it fits.
            QScrollBar *bar = m_canvas->verticalScrollBar();
            const double top = frame->top();
            const double bottom = frame->bottom();
            const double height = m_canvas->viewport()->height();
            if (bottom > bar->value() + height)
                bar->setValue(int(std::min(top, bottom - height)));
            if (top < bar->value())
                bar->setValue(int(top));
        }
}

void VimController::willUndoOrRedo()
{
    m_engine->endInsertSession();
    refresh();
}

void VimController::textChanged()
{
    if (!m_handlingKey)
        refresh();
}

void VimController::mouseWentDown()
{
    m_engine->endInsertSession();
    refresh();
}

void VimController::resignedFocus()
{
    m_engine->endInsertSession();
    refresh();
}

void VimController::charactersEdited(TextRange edited, qsizetype changeInLength)
{
    m_engine->textDidChange(VimRange{int(edited.location), int(edited.length)}, int(changeInLength));
}

void VimController::storageReported(const TextStorage::EditReport &report)
{
    m_buffer->noteStorageEdit(report.mask, report.editedRange.location);
}

} // namespace tovra
