/*
 * Builds process diagram paragraphs, edits them in a popup and writes the results back into the
 * text. The insert, slash and edit commands each hand a Done callback to showProcessEditor, which
 * finds a visible anchor, prepares the model and shows the popup; the popup runs the callback at
 * most once. An open popup or menu does not keep the view alive, so stored callbacks carry a raw
 * view pointer with the view's lifetime token and test the token before using the pointer.
 * Positions may also go stale meanwhile, so each callback looks up its target again before it
 * writes.
 */
#include "TovraEditor/ProcessEditing.h"
#include "TovraEditor/Popover.h"

#include "TovraCore/LinkPolicy.h"
#include "TovraEditor/BlockDecoration.h"
#include "TovraEditor/Diagrams/ProcessDiagramEditor.h"
#include "TovraEditor/EditorCanvas.h"
#include "TovraEditor/EditorCommands.h"
#include "TovraEditor/TextStructure.h"
#include "TovraEditor/EventEditing.h"
#include "TovraEditor/NoteLinkPicker.h"
#include "TovraEditor/NoteLinking.h"
#include "TovraEditor/ProcessAttachment.h"
#include "TovraEditor/ResourceEditing.h"
#include "TovraEditor/StructureEditing.h"
#include "TovraEditor/TableEditing.h"
#include "TovraEditor/TovraTextView.h"
#include "TovraEditor/WeakProvider.h"
#include "TovraText/Diagrams/ProcessEditorModel.h"
#include "TovraText/Projection.h"

#include <QtGui/QCursor>
#include <QtGui/QKeyEvent>
#include <QtGui/QScreen>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMenu>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>

namespace tovra {

namespace {

// Limits for the preview width taken from the text container; a width taken from a diagram on
// screen is used unclamped.
constexpr double previewMin = 120;
constexpr double previewMax = 1600;
constexpr double stripHeight = 40;
constexpr double scrollHeight = 120;

// The guarded pointer turns null by itself when the popup is destroyed, so a stale popup is never
// returned.
QPointer<ProcessEditorPopover> &shownPopover()
{
    static QPointer<ProcessEditorPopover> shown;
    return shown;
}

// The whole paragraph must match apart from case: "/Flow" does, but "/flow " with a trailing space
// does not.
bool isSlashProcess(const QString &text)
{
    const QString lower = text.toLower();
    return lower == QLatin1String("/process") || lower == QLatin1String("/flow");
}

// The list context travels with the block, so a diagram that takes the place of a list paragraph
// keeps that paragraph's list.
BlockAttribute::Pointer processBlock(ProcessDiagram diagram, std::optional<ListContext> list)
{
    return std::make_shared<const BlockAttribute>(BlockKind::process(std::move(diagram)), std::nullopt, false,
                                                  std::move(list), std::nullopt);
}

// The atom paragraph of a diagram; it keeps `attachment` so its view stays on screen.
AttributedText processParagraph(const TovraTextView &view, const BlockAttribute::Pointer &block,
                                const ProcessAttachment *attachment = nullptr)
{
    // The paragraph is exactly two characters, U+FFFC and a newline. Callers rely on this when
    // they place the caret at +1 (after the diagram) or +2 (after the paragraph).
    AttributedText text =
        StructureEditing::blockText(view, QString(QChar(Projection::attachmentCharacter)) + QChar(u'\n'), block);
    if (attachment)
        text.addAttribute(AttributeKey::Attachment,
                          AttributeValue(std::static_pointer_cast<const ProcessAttachment>(attachment->shared_from_this())),
                          TextRange(0, 1));
    return text;
}

// Null when there is no host or when the host is not a widget, so callers have to test the result.
QWidget *canvasOf(TovraTextView &view)
{
    return dynamic_cast<QWidget *>(view.host());
}

// The widget's visible rectangle in its own coordinates.
QRect visibleRect(QWidget *widget)
{
    // The visible region is clipped by the parent widgets, so a part scrolled out of the canvas
    // does not count and a hidden widget gives an empty rectangle.
    return widget->visibleRegion().boundingRect();
}

// Runs the pending layout at once. Callers read widget geometry right after scrolling, and would
// otherwise measure the old positions.
void layoutViewport(TovraTextView &view)
{
    if (auto *canvas = dynamic_cast<EditorCanvas *>(view.host()))
        canvas->layoutNow();
}

double previewWidth(TovraTextView &view, QWidget *anchor)
{
    // A diagram on screen is previewed at the width it has in the text. Its layout width is 0
    // until the first size request, so the widget's own width stands in until then.
    if (auto *diagram = qobject_cast<ProcessDiagramView *>(anchor)) {
        const double width = diagram->attachment().layoutWidth() > 0 ? diagram->attachment().layoutWidth()
                                                                       : double(diagram->width());
        if (width > 0)
            return width;
    }
    // Without a host the container counts as 0, and the clamp below lifts the result to
    // previewMin.
    const double container = view.host() ? view.host()->textContainerWidth() : 0;
    return std::clamp(container - 2 * BlockDecoration::linePadding, previewMin, previewMax);
}

void pickNoteForProcess(TovraTextView &view, QWidget *from, const ProcessEditorModel::NoteCompletion &chosen)
{
    NoteLinking *linking = view.noteLinking();
    // The picker needs a visible widget to open over and a provider to search; lacking either, the
    // request ends in a beep and `chosen` is never called.
    if (!linking || !from || !from->window()->isVisible()) {
        EditorCommands::beep(view);
        return;
    }
    // The picker may outlive the view and its provider: a provider gone answers nothing.
    WeakProvider<NoteLinking> provider;
    provider.set(linking);
    auto *picker = new NoteLinkPicker(
        QString(),
        [provider](const QString &query) {
            if (NoteLinking *p = provider.get())
                return p->noteLinkCandidates(query);
            return QtFuture::makeReadyFuture(std::vector<NoteLinkCandidate>());
        },
        from);
    // The callbacks are stored in the picker they close, so they refer to it through a guarded
    // pointer.
    QPointer<NoteLinkPicker> shown(picker);
    picker->onCancel = [shown] {
        if (shown)
            shown->close();
    };
    picker->onChoose = [shown, chosen](const NoteLinkCandidate &candidate) {
        if (shown)
            shown->close();
        // The step receives the link as an href and a title that is never empty.
        if (chosen)
            chosen(NoteLink{candidate.id, std::nullopt}.href(),
                   candidate.title.isEmpty() ? QStringLiteral("Untitled") : candidate.title);
    };
    // With the pointer at (50, 20) inside the widget the picker's corner goes to (49, 21), just
    // beside the pointer; with the pointer elsewhere it goes to the widget's top right corner.
    const QPoint mouse = from->mapFromGlobal(QCursor::pos());
    const QPoint at = from->rect().contains(mouse) ? from->mapToGlobal(mouse + QPoint(-1, 1))
                                                   : from->mapToGlobal(QPoint(from->width(), 0));
    picker->move(at);
    picker->show();
}

// Opens the popup for `diagram` anchored at `rect` of `widget`; `done` gets the finished diagram.
void showProcessEditor(TovraTextView &view, const ProcessDiagram &diagram, std::optional<int> focusing, QRectF rect,
                       QWidget *widget, ProcessEditorPopover::Done done)
{
    if (!view.isEditable())
        return;
    // Finding the anchor may scroll the text and may return another widget than the one passed in,
    // so everything below uses anchor.widget. It is null when neither the given widget nor a
    // canvas exists.
    const ProcessEditing::Anchor anchor = ProcessEditing::visibleProcessAnchor(view, rect, widget);
    if (!anchor.widget || !anchor.widget->window()->isVisible())
        return;
    // The window is the popup's parent, so the popup is destroyed along with it.
    auto *popover = new ProcessEditorPopover(diagram, std::move(done), anchor.widget->window());
    ProcessEditorModel *model = ProcessEditing::processEditorModel(view, diagram, focusing);
    model->setPreviewWidth(previewWidth(view, anchor.widget));
    if (view.noteLinking()) {
        QPointer<ProcessEditorPopover> guard(popover);
        TovraTextView *viewPointer = &view;
        const std::weak_ptr<const int> lifetime = view.eventLifetime();
        // processEditorModel has set a handler that opens the picker over the canvas; this one
        // opens it over the editor in the popup instead. The guard covers a popup that has closed,
        // the token a view that has gone.
        model->setPickNote([guard, viewPointer, lifetime](ProcessEditorModel::NoteCompletion chosen) {
            if (!guard || lifetime.expired())
                return;
            pickNoteForProcess(*viewPointer, guard->editor(), chosen);
        });
    }
    // The model is fully set up before the editor is built on it, and the popup is shown last,
    // with its content in place.
    popover->setEditor(model);
    popover->showBelow(anchor.rect, anchor.widget);
}

// Opens the editor for a new diagram at `at` (the selection when none); when `replacing` still
// holds its text at the end, the diagram takes that paragraph's place.
void newProcessDiagram(TovraTextView &view, const ProcessDiagram &diagram, std::optional<TextRange> at,
                       std::optional<TextRange> replacing)
{
    // The position is fixed now; the selection may move while the popup is open.
    const TextRange where = at.value_or(view.selection().selectedRange());
    // A copy of the text to be replaced, compared at the end to tell whether the paragraph is
    // still the same.
    const QString replacedText = replacing ? view.string().mid(replacing->location, replacing->length) : QString();
    // Scroll and lay out first, because the caret rectangle below is measured from the result.
    if (view.host()) {
        view.host()->scrollRangeToVisible(where);
        layoutViewport(view);
    }
    EventEditing::CaretAnchor caret = EventEditing::caretAnchor(view);
    if (caret.widget && view.host()) {
        // The caret of `where` is used, which need not be the selection's. The scroll offset is
        // taken off to get from text to viewport coordinates: a caret at y 900 with the text
        // scrolled by 700 lies at y 200.
        caret.rect = view.host()->caretRect(where.location);
        if (auto *canvas = dynamic_cast<EditorCanvas *>(view.host()))
            caret.rect.translate(-canvas->scrollOffset());
    }
    const QRectF rect = view.host() && view.host()->isInWindow() ? caret.rect : QRectF();
    TovraTextView *viewPointer = &view;
    const std::weak_ptr<const int> lifetime = view.eventLifetime();
    showProcessEditor(view, diagram, std::nullopt, rect, caret.widget,
                      [viewPointer, lifetime, where, replacing, replacedText](const ProcessDiagram &done) {
                          if (lifetime.expired())
                              return;
                          TovraTextView &v = *viewPointer;
                          if (!v.isEditable())
                              return;
                          // The end must lie before the text's end, which also keeps mid() and the
                          // paragraph lookup in range: "/flow" at 10 ends at 15, so the text needs
                          // at least 16 characters. If the text there has changed, the diagram is
                          // inserted as a new one below.
                          if (replacing && replacing->end() < v.length()
                              && v.string().mid(replacing->location, replacing->length) == replacedText) {
                              const Projection::Paragraph p = v.structure().paragraph(replacing->location);
                              v.replaceStructure(
                                  p.full(),
                                  processParagraph(v, processBlock(done, StructureEditing::blockOf(v, p)->list())),
                                  ProcessEditing::insertName, TextRange(p.content.location + 1, 0));
                              return;
                          }
                          v.becomeFirstResponder();
                          // In an empty text the diagram replaces everything, so a lone newline
                          // does not remain as an extra empty paragraph.
                          if (v.length() == 0 || v.string() == QStringLiteral("\n")) {
                              v.replaceStructure(TextRange(0, v.length()), processParagraph(v, processBlock(done, {})),
                                                 ProcessEditing::insertName, TextRange(1, 0));
                              return;
                          }
                          // insertResources works at the selection, so the caret is put back
                          // first. The text may have become shorter since; it is not empty here,
                          // so length - 1 is at least 0.
                          v.selection().setSelectedRange(
                              TextRange(std::min(v.length() - 1, where.location), 0));
                          ResourceEditing::insertResources(v, {BlockKind::process(done)}, ProcessEditing::insertName);
                      });
}

} // namespace

// As a Qt::Popup the widget is closed by a click outside it, which reaches hideEvent without
// passing through finish.
ProcessEditorPopover::ProcessEditorPopover(ProcessDiagram original, Done done, QWidget *parent)
    : QWidget(parent, Qt::Popup), m_original(std::move(original)), m_done(std::move(done))
{
    setObjectName(QStringLiteral("processEditorPopover"));
    // close() therefore also deletes the popup; code that outlives it needs a guarded pointer.
    setAttribute(Qt::WA_DeleteOnClose);
    Popover::install(this, QStringLiteral("Process Diagram"));
    setFixedSize(side, side);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
}

ProcessEditorPopover::~ProcessEditorPopover()
{
    stopWatching();
}

ProcessEditorPopover *ProcessEditorPopover::shown()
{
    return shownPopover().data();
}

// Call this before showBelow. The first callback only records the latest diagram, for a close from
// outside; the second ends the editing, with no diagram meaning cancel.
void ProcessEditorPopover::setEditor(ProcessEditorModel *model)
{
    m_model = model;
    QPointer<ProcessEditorPopover> guard(this);
    m_editor = new ProcessDiagramEditor(
        model,
        [guard](const ProcessDiagram &diagram) {
            if (guard)
                guard->m_latest = diagram;
        },
        [guard](const std::optional<ProcessDiagram> &diagram) {
            if (guard)
                guard->finish(diagram);
        },
        this);
    layout()->addWidget(m_editor);
}

void ProcessEditorPopover::showBelow(QRectF rect, QWidget *anchor)
{
    // The earlier popup closes as if by a click outside, so its hideEvent still commits changed
    // steps before this one takes its place.
    if (ProcessEditorPopover *before = shownPopover(); before && before != this)
        before->close();
    shownPopover() = this;
    QPoint at = anchor->mapToGlobal(QPointF(rect.left(), rect.bottom()).toPoint());
    if (QScreen *screen = anchor->screen()) {
        const QRect area = screen->availableGeometry();
        // On a screen area from 0 to 1919 the largest x is 1919 - 560 = 1359, so a popup asked for
        // at 1800 moves there. The inner max keeps the upper bound from falling below the lower
        // one on a screen smaller than the popup, which std::clamp does not allow.
        at.setX(std::clamp(at.x(), area.left(), std::max(area.left(), area.right() - side)));
        at.setY(std::clamp(at.y(), area.top(), std::max(area.top(), area.bottom() - side)));
    }
    move(at);
    // The filter sits on the application because keys go to the focused child, not to the popup
    // itself.
    qApp->installEventFilter(this);
    m_watching = true;
    show();
}

// May be called repeatedly: finish, hideEvent and the destructor all do. qApp is null once the
// application object is gone.
void ProcessEditorPopover::stopWatching()
{
    if (!m_watching)
        return;
    m_watching = false;
    if (qApp)
        qApp->removeEventFilter(this);
}

// Sees the events of the whole application and passes on those from other windows. Returning true
// swallows an event; returning false lets it reach its target.
bool ProcessEditorPopover::eventFilter(QObject *watched, QEvent *event)
{
    auto *widget = qobject_cast<QWidget *>(watched);
    if (!widget || widget->window() != this)
        return false;
    // Composition lasts while the preedit text is not empty. The event itself still goes on to the
    // control.
    if (event->type() == QEvent::InputMethod) {
        const auto *ime = static_cast<QInputMethodEvent *>(event);
        m_composing = !ime->preeditString().isEmpty();
        return false;
    }
    // Leaving a field ends its composition; a flag left set would keep Escape from closing the
    // popup.
    if (event->type() == QEvent::FocusOut)
        m_composing = false;
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride)
        return false;
    const auto *key = static_cast<QKeyEvent *>(event);
    // Other modifier bits are masked out. Enter on the keypad carries KeypadModifier and would
    // otherwise not count as a plain key.
    const Qt::KeyboardModifiers mods =
        key->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    // Done answers Ctrl+Return; a plain Return no control took never ends the editing.
    if (event->type() == QEvent::KeyPress && watched == this && mods == Qt::NoModifier
        && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter))
        return true;
    if (key->key() != Qt::Key_Escape || mods != Qt::NoModifier)
        return false;
    // The input method's Escape ends the composition, never the editing; the editor's own
    // Escape handling must not see it either.
    if (m_composing)
        return event->type() == QEvent::KeyPress;
    // Accepting the override makes Qt deliver Escape as an ordinary key press instead of
    // triggering a shortcut; that press comes back through this filter and cancels below.
    if (event->type() == QEvent::ShortcutOverride) {
        event->accept();
        return true;
    }
    if (!m_finished)
        finish(std::nullopt);
    return true;
}

// The end reached from inside the popup: a diagram commits, no diagram drops the edits.
void ProcessEditorPopover::finish(const std::optional<ProcessDiagram> &diagram)
{
    if (m_finished)
        return;
    // Set before m_done and close() run. close() leads to hideEvent, which would otherwise commit
    // m_latest a second time, or even after a cancel.
    m_finished = true;
    stopWatching();
    if (diagram && m_done)
        m_done(*diagram);
    if (shownPopover() == this)
        shownPopover() = nullptr;
    close();
}

// The end reached from outside. After finish it only repeats harmless cleanup and returns at the
// m_finished test.
void ProcessEditorPopover::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    stopWatching();
    if (shownPopover() == this)
        shownPopover() = nullptr;
    if (m_finished)
        return;
    m_finished = true;
    // Edits undone back to the original, or with all steps removed, are not written. A new diagram
    // left untouched after "/flow" therefore leaves the typed text as it was.
    if (m_latest && !m_latest->steps.empty() && *m_latest != m_original && m_done)
        m_done(*m_latest);
    // A hide that is not a close (the window went away) still ends the editing once.
    deleteLater();
}

namespace ProcessEditing {

Anchor visibleProcessAnchor(TovraTextView &view, QRectF rect, QWidget *widget)
{
    // A caret rectangle may have no width, and QRectF finds no intersection with an empty
    // rectangle. One at x 10 with width 0 grows to span 9 to 11.
    if (rect.width() < 1 || rect.height() < 1)
        rect.adjust(-1, -1, 1, 1);
    if (widget && widget->window()->isVisible()) {
        QRectF visible = visibleRect(widget);
        if (!visible.intersects(rect) && view.host()) {
            // The diagram's character is scrolled to; the canvas shows it then.
            if (auto *diagram = qobject_cast<ProcessDiagramView *>(widget))
                if (const auto at = diagram->attachment().location()) {
                    view.host()->scrollRangeToVisible(TextRange(*at, 1));
                    layoutViewport(view);
                }
            // Scrolling has moved the widget, so its visible part is read again.
            visible = visibleRect(widget);
        }
        const QRectF inside = visible.intersected(rect);
        if (!inside.isEmpty()) {
            // The popup opens below the anchor, so a tall one is cut to its top strip to leave
            // room. With 600 visible, a part 400 high is over half and becomes 40; a part 200 high
            // stays whole.
            if (inside.height() > visible.height() / 2)
                return {QRectF(inside.left(), inside.top(), inside.width(), std::min(stripHeight, inside.height())),
                        widget};
            return {inside, widget};
        }
    }
    QWidget *canvas = canvasOf(view);
    // The viewport is preferred to the canvas, since it is the area that shows the text.
    if (auto *editor = dynamic_cast<EditorCanvas *>(view.host()))
        canvas = editor->viewport();
    if (!canvas)
        return {QRectF(), widget};
    const QRectF visible = visibleRect(canvas);
    // In a visible area of 800 by 600 this gives a 2 by 2 rectangle at (399, 120); in one 240 high
    // it sits at a third, y 80.
    return {QRectF(visible.center().x() - 1, visible.top() + std::min(visible.height() / 3, scrollHeight), 2, 2),
            canvas};
}

// The model is returned without an owner; the editor it is passed to takes it. Without a link
// provider it has neither titles nor a note picker.
ProcessEditorModel *processEditorModel(TovraTextView &view, const ProcessDiagram &diagram, std::optional<int> focusing)
{
    auto *model = new ProcessEditorModel(diagram, focusing);
    NoteLinking *linking = view.noteLinking();
    if (!linking)
        return model;
    // Keyed by the href exactly as the step stores it, not by the note's identifier. Steps without
    // a readable link or a known title get no entry.
    QHash<QString, QString> titles;
    for (const ProcessStep &step : diagram.steps) {
        if (!step.note)
            continue;
        const auto link = NoteLink::fromHref(*step.note);
        if (!link)
            continue;
        if (const auto title = linking->noteTitle(link->noteID))
            titles.insert(*step.note, title->isEmpty() ? QStringLiteral("Untitled") : *title);
    }
    model->setNoteTitles(std::move(titles));
    TovraTextView *viewPointer = &view;
    const std::weak_ptr<const int> lifetime = view.eventLifetime();
    model->setPickNote([viewPointer, lifetime](ProcessEditorModel::NoteCompletion chosen) {
        if (!lifetime.expired())
            pickNoteForProcess(*viewPointer, canvasOf(*viewPointer), chosen);
    });
    return model;
}

ProcessEditorModel *shownProcessEditor()
{
    ProcessEditorPopover *popover = ProcessEditorPopover::shown();
    return popover ? popover->model() : nullptr;
}

void insertProcessDiagram(TovraTextView &view)
{
    if (!view.isEditable())
        return;
    // Leaving a table cell can move the selection, so the selection is read only afterwards.
    TableEditing::leaveTableCellForInsertion(view, canvasOf(view));
    const TextRange sel = view.selection().selectedRange();
    if (sel.isEmpty()) {
        newProcessDiagram(view, ProcessDiagram::starter(), std::nullopt, std::nullopt);
        return;
    }
    const Projection::Paragraph first = view.structure().paragraph(sel.location);
    // The last selected character decides, not the end. Selecting "Alpha" with its newline at 0 to
    // 6 looks up position 5 and so leaves out the paragraph that starts at 6.
    const Projection::Paragraph last = view.structure().paragraph(std::max(sel.location, sel.end() - 1));
    const TextRange span(first.full().location, last.full().end() - first.full().location);
    QString text = view.string().mid(span.location, span.length);
    // Attachment characters stand for objects, not words, and must not end up in a step's text.
    text.remove(QChar(Projection::attachmentCharacter));
    const std::vector<ProcessStep> steps = ProcessDiagram::stepsFromText(text);
    if (steps.empty()) {
        newProcessDiagram(view, ProcessDiagram::starter(), std::nullopt, std::nullopt);
        return;
    }
    // Only lines without embedded resources are replaced at once, since replacing the span would
    // delete the resources with it. Otherwise the lines stay and the editor opens for a diagram
    // placed after them.
    if (view.structure().resourceCharacters(span).empty()) {
        ProcessDiagram diagram;
        diagram.steps = steps;
        diagram.direction = ProcessDirection::right;
        const auto list = StructureEditing::blockOf(view, first)->list();
        // The first paragraph's list context applies to the one paragraph that replaces them all.
        // A span at 10 puts the diagram at 10 and its newline at 11, so the caret goes to 12.
        view.replaceStructure(span, processParagraph(view, processBlock(std::move(diagram), list)), makeName,
                              TextRange(span.location + 2, 0));
        return;
    }
    ProcessDiagram diagram;
    // Only the text is taken over; the other fields of each step, such as its note, keep their
    // defaults.
    for (const ProcessStep &step : steps)
        diagram.steps.push_back(ProcessStep{step.text});
    diagram.direction = ProcessDirection::right;
    newProcessDiagram(view, diagram, TextRange(last.content.end(), 0), std::nullopt);
}

bool convertSlashProcess(TovraTextView &view)
{
    if (!view.isEditable())
        return false;
    const TextRange sel = view.selection().selectedRange();
    if (!sel.isEmpty())
        return false;
    const Projection::Paragraph p = view.structure().paragraph(sel.location);
    // The caret must stand at the very end of a plain paragraph. Return in the middle of
    // "/process", or in another kind of block, is not taken.
    if (sel.location != p.content.end() || !StructureEditing::blockOf(view, p)->kind().isParagraph()
        || !isSlashProcess(view.string().mid(p.content.location, p.content.length)))
        return false;
    // The content range excludes the newline; newProcessDiagram compares exactly this text again
    // before it replaces the paragraph.
    newProcessDiagram(view, ProcessDiagram::starter(), sel, p.content);
    return true;
}

bool editProcessDiagram(TovraTextView &view, qsizetype index, std::optional<int> focusing)
{
    if (index < 0 || index >= view.length())
        return false;
    const AttributeValue *v = view.textStorage().text().attribute(AttributeKey::Attachment, index);
    const ProcessAttachment *attachment = v ? v->as<ProcessAttachment>() : nullptr;
    if (!attachment)
        return false;
    editProcessDiagram(view, *attachment, focusing);
    return true;
}

void editProcessDiagram(TovraTextView &view, const ProcessAttachment &attachment, std::optional<int> focusing)
{
    if (!view.isEditable())
        return;
    ProcessDiagramView *diagramView = attachment.diagramView();
    // A diagram scrolled out of sight may have no view at all. Scrolling and laying out can create
    // one, so the pointer is fetched again afterwards.
    if (!diagramView || !diagramView->window()->isVisible() || visibleRect(diagramView).isEmpty())
        if (const auto at = attachment.location(); at && view.host()) {
            view.host()->scrollRangeToVisible(TextRange(*at, 0));
            layoutViewport(view);
            diagramView = attachment.diagramView();
        }
    QWidget *anchor = diagramView ? static_cast<QWidget *>(diagramView) : canvasOf(view);
    QRectF rect;
    if (diagramView) {
        const auto &nodes = diagramView->diagramLayout().nodes();
        // The popup points at the focused step's box. With three nodes, indexes 0 to 2 are valid;
        // any other, or none, uses the whole diagram.
        rect = focusing && *focusing >= 0 && std::size_t(*focusing) < nodes.size() ? nodes[std::size_t(*focusing)].frame
                                                                                    : QRectF(diagramView->rect());
    }
    auto held = std::static_pointer_cast<const ProcessAttachment>(attachment.shared_from_this());
    // Only a weak reference goes into the callback, so an open popup does not keep the attachment
    // alive.
    const std::weak_ptr<const ProcessAttachment> weak = held;
    TovraTextView *viewPointer = &view;
    const std::weak_ptr<const int> lifetime = view.eventLifetime();
    showProcessEditor(view, attachment.diagram(), focusing, rect, anchor,
                      [viewPointer, lifetime, weak](const ProcessDiagram &edited) {
                          const auto attachment = weak.lock();
                          if (!lifetime.expired() && attachment)
                              replaceProcessDiagram(*viewPointer, *attachment, edited);
                      });
}

void replaceProcessDiagram(TovraTextView &view, const ProcessAttachment &attachment, const ProcessDiagram &diagram)
{
    const std::optional<qsizetype> at = attachment.location();
    // An unchanged diagram is not written, so no edit is made for it. This holds only while the
    // diagram is still in the text; one that has gone is inserted again even if equal.
    if (at && diagram == attachment.diagram())
        return;
    if (!at) {
        ResourceEditing::insertResources(view, {BlockKind::process(diagram)}, editName);
        return;
    }
    const Projection::Paragraph p = view.structure().paragraph(*at);
    const auto list = StructureEditing::blockOf(view, p)->list();
    // The same attachment goes into the new paragraph, which keeps its view on screen, and the
    // diagram's character ends up selected.
    view.replaceStructure(p.full(), processParagraph(view, processBlock(diagram, list), &attachment), editName,
                          TextRange(p.content.location, 1));
}

QString copiedText(const ProcessDiagram &diagram, bool asMermaid)
{
    if (!asMermaid)
        return diagram.flowText();
    QString body = diagram.mermaid();
    // The closing fence must start on its own line, so a missing final newline is added and an
    // existing one is not doubled.
    if (!body.endsWith(QLatin1Char('\n')))
        body += QLatin1Char('\n');
    return QStringLiteral("```mermaid\n") + body + QStringLiteral("```\n");
}

void copyProcessDiagram(const ProcessAttachment &attachment, bool asMermaid)
{
    ProcessDiagramEditor::copy(copiedText(attachment.diagram(), asMermaid));
}

// Does nothing when the diagram's character is no longer in the text.
void deleteProcessDiagram(TovraTextView &view, const ProcessAttachment &attachment)
{
    const std::optional<qsizetype> at = attachment.location();
    if (!at)
        return;
    view.becomeFirstResponder();
    const Projection::Paragraph p = view.structure().paragraph(*at);
    ResourceEditing::deleteResource(view, p, *StructureEditing::blockOf(view, p), deleteName);
}

bool selectDiagram(TovraTextView &view, const ProcessAttachment &attachment)
{
    const std::optional<qsizetype> at = attachment.location();
    if (!at)
        return false;
    view.becomeFirstResponder();
    if (QWidget *anchor = static_cast<TaskTextView &>(view).anchorWidget())
        anchor->setFocus(Qt::MouseFocusReason);
    view.selection().setSelectedRange(TextRange(*at, 1));
    return true;
}

// The caller owns the menu. Which entries it has is settled now, from the view's state at this
// moment; editProcessDiagram checks again whether the view is editable when its entry runs.
std::unique_ptr<QMenu> processMenu(TovraTextView &view, const ProcessAttachment &attachment)
{
    auto menu = std::make_unique<QMenu>();
    const std::weak_ptr<const ProcessAttachment> weak =
        std::static_pointer_cast<const ProcessAttachment>(attachment.shared_from_this());
    TovraTextView *viewPointer = &view;
    const std::weak_ptr<const int> lifetime = view.eventLifetime();
    // Each entry does nothing once the view or the diagram has gone.
    const auto entry = [&](const QString &title, std::function<void(TovraTextView &, const ProcessAttachment &)> run) {
        // The action runs after this function has returned, so it captures copies and no
        // references to locals.
        menu->addAction(title, [viewPointer, lifetime, weak, run] {
            // The lock also keeps the attachment alive while `run` works, even if deleting the
            // diagram drops the text's own reference to it.
            const auto held = weak.lock();
            if (!lifetime.expired() && held)
                run(*viewPointer, *held);
        });
    };
    const bool editable = view.isEditable();
    if (editable)
        entry(QStringLiteral("Edit Steps…"),
              [](TovraTextView &v, const ProcessAttachment &a) { editProcessDiagram(v, a, std::nullopt); });
    entry(QStringLiteral("Copy as Text"), [](TovraTextView &, const ProcessAttachment &a) { copyProcessDiagram(a, false); });
    entry(QStringLiteral("Copy as Mermaid"),
          [](TovraTextView &, const ProcessAttachment &a) { copyProcessDiagram(a, true); });
    if (editable) {
        menu->addSeparator();
        entry(deleteName, [](TovraTextView &v, const ProcessAttachment &a) { deleteProcessDiagram(v, a); });
    }
    return menu;
}

} // namespace ProcessEditing

} // namespace tovra
