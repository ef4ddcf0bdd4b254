/*
 * Drives the process diagram editor in a real note, by keys and by calls on its model, and checks
 * what the note holds afterwards. Two passes, light and dark, open the pickers and leave with
 * Escape, which must keep the seeded diagram; a last round edits, leaves with Ctrl+Return and
 * takes it all back with one undo. Popover and model can go away during a wait, so they are held
 * in QPointers and tested again. Pictures are put together from the windows' own painting and left
 * out without a folder, while the checks run either way.
 */
#include "TovraSelfTest/SelfTest.h"
#include "TovraSelfTest/SelfTestFuture.h"
#include "TovraSelfTest/SelfTestModes.h"

#include "TovraNotes/Library/AppModel.h"
#include "TovraNotes/Library/AppearanceController.h"
#include "TovraNotes/Library/OrganizationController.h"
#include "TovraNotes/Session/EditorSession.h"
#include "TovraNotes/Shell/MainWindow.h"
#include "TovraNotes/Support/AppAppearance.h"
#include "TovraCore/Blocks.h"
#include "TovraCore/LinkPolicy.h"
#include "TovraCore/ProcessDiagram.h"
#include "TovraEditor/NoteEditorView.h"
#include "TovraEditor/ProcessEditing.h"
#include "TovraEditor/TextSelectionController.h"
#include "TovraEditor/TovraTextView.h"
#include "TovraStore/NoteStore.h"
#include "TovraStore/NoteStoreNotes.h"
#include "TovraStore/NoteStoreOrganization.h"
#include "TovraText/Diagrams/ProcessEditorModel.h"
#include "TovraText/TextUndo.h"

#include <QtCore/QPointer>
#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QWindow>
#include <QtWidgets/QApplication>

#include <algorithm>

namespace tovra::SelfTest {

namespace {

const QString notLiveLine = QStringLiteral("process editor: the app isn't active; keys sent to the window");

// Equality rather than a bit test, because Qt::Tool and Qt::ToolTip contain the bits of Qt::Popup.
// windowType() leaves out the hint flags, so a frameless popup still matches.
bool isPopover(const QWidget *window) { return window->windowType() == Qt::Popup; }

// The popover's own backdrop: a soft shadow (blur 18 at 30 %), the window colour and an outline.
void drawPopoverBackground(QPainter &painter, const QRectF &rect, const QPalette &palette)
{
    constexpr double radius = 10;
    constexpr int blur = 18;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // Rings fading outwards stand in for a blurred shadow; together they reach about 30 % black.
    for (int ring = blur; ring > 0; --ring) {
        // Runs from 0 for the outermost ring to 17/18 for the innermost. The alpha follows its
        // square: ring 18 gets 0, ring 9 gets 3 and ring 1 gets 11 of 255. The rings overlap, so
        // the darkness adds up towards the popover.
        const double fade = 1.0 - double(ring) / blur;
        painter.setBrush(QColor(0, 0, 0, int(255 * 0.3 * fade * fade / blur * 3)));
        const double grow = ring;
        // The shift of 4 lets the shadow fall downwards: the outermost ring reaches 14 above the
        // popover and 22 below it.
        painter.drawRoundedRect(rect.adjusted(-grow, -grow + 4, grow, grow + 4), radius + grow, radius + grow);
    }
    // Painted after the rings, which also cover the inside of the rectangle and would otherwise
    // darken the popover.
    painter.setBrush(palette.color(QPalette::Window));
    painter.drawRoundedRect(rect, radius, radius);
    painter.restore();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(palette.color(QPalette::Mid), 1));
    painter.setBrush(Qt::NoBrush);
    // A pen of width 1 is centred on its path, so the inset of half a unit keeps the whole outline
    // inside the rectangle.
    painter.drawRoundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    painter.restore();
}

// Gives ["Request", "Draft"] for two texts and [] for none, the same form the Ctrl+↓ check prints
// when the model is gone.
QString quotedList(const QStringList &texts)
{
    QStringList quoted;
    for (const QString &text : texts)
        quoted << QLatin1Char('"') + text + QLatin1Char('"');
    return QLatin1Char('[') + quoted.join(QStringLiteral(", ")) + QLatin1Char(']');
}

// The ids are set by hand rather than generated, so that links and checks can name a step by a
// known word.
ProcessStep step(const char *text, ProcessColor color, bool filled, const char *id, ProcessShape shape)
{
    ProcessStep s;
    s.text = QString::fromUtf8(text);
    s.color = color;
    s.filled = filled;
    s.id = QString::fromLatin1(id);
    s.shape = std::move(shape);
    return s;
}

// The release diagram; "Billing" links to the runbook note.
ProcessDiagram seededDiagram(const QString &runbookID)
{
    // The order is relied on elsewhere: the lines below set links and note by index, movedDown()
    // lists the same texts, and processEditor() opens the editor on indexes 2 and 3.
    ProcessDiagram diagram;
    diagram.direction = ProcessDirection::right;
    diagram.steps = {
        step("Request", ProcessColor::green, false, "request", ProcessShape::start()),
        step("Draft", ProcessColor::blue, false, "draft", ProcessShape::process()),
        step("Review", ProcessColor::blue, false, "review", ProcessShape::process()),
        step("Approved?", ProcessColor::yellow, false, "approved", ProcessShape::decision()),
        step("Billing", ProcessColor::purple, false, "billing", ProcessShape::subprocess()),
        step("Publish", ProcessColor::green, true, "publish", ProcessShape::end()),
    };
    // "Approved?" alone has ways of its own. The other steps leave links unset, which stands for
    // the implicit way to the next step; carriesTheEdits() counts on that for "Review".
    diagram.steps[3].links = std::vector<ProcessLink>{{QStringLiteral("billing"), QStringLiteral("Yes")},
                                                      {QStringLiteral("draft"), QStringLiteral("No")}};
    // The link is made from the runbook's id, so that note has to exist before the diagram is
    // built.
    diagram.steps[4].note = NoteLink{runbookID, std::nullopt}.href();
    return diagram;
}

// An empty text leaves the block without inlines, and without a heading level the block keeps its
// default kind.
Block textBlock(const QString &text, std::optional<int> heading = std::nullopt)
{
    Block block;
    if (heading)
        block.kind = BlockKind::heading(*heading);
    if (!text.isEmpty())
        block.inlines = {Inline::run(text)};
    return block;
}

// Returns the first diagram as a copy, because the pointer leads into the blocks and those may be
// gone once the caller has its answer.
std::optional<ProcessDiagram> diagramIn(const std::vector<Block> &blocks)
{
    for (const Block &block : blocks) {
        if (const ProcessDiagram *diagram = block.kind.processDiagram())
            return *diagram;
    }
    return std::nullopt;
}

// Gives nothing when the editor is gone. Compared with the seeded diagram that counts as
// different, so the checks end the run instead of reaching into a dead editor.
std::optional<ProcessDiagram> noteDiagram(const QPointer<NoteEditorView> &editor)
{
    return editor ? diagramIn(editor->blocks()) : std::nullopt;
}

// The model and window of one opened editor, neither of them owned here. Both can turn null once
// the editor closes, so they are tested after a wait.
struct Opened {
    QPointer<ProcessEditorModel> model;
    QPointer<QWidget> popover;
};

// Opens the editor on one step and returns when both its model and its popover are there and the
// window has settled. The arguments come by value, since the coroutine outlives the call
// expression that passed them.
Task<Opened> open(QPointer<NoteEditorView> editor, qsizetype diagramAt, int stepIndex)
{
    if (!editor || !ProcessEditing::editProcessDiagram(editor->textView(), diagramAt, stepIndex))
        fail(QStringLiteral("no diagram in the note"));
    ProcessEditorModel *model = co_await waitFor(QStringLiteral("the process editor"),
                                                 [] { return ProcessEditing::shownProcessEditor(); });
    QWidget *popover = co_await waitFor(QStringLiteral("the editor's popover"), []() -> QWidget * {
        // The list is sorted by area, so the front is the largest popover, should several be open.
        const QList<QWidget *> shown = popoverWindows();
        return shown.isEmpty() ? nullptr : shown.front();
    });
    Opened opened{model, popover};
    co_await settled(QStringLiteral("the process editor"));
    co_return opened;
}

QStringList stepTexts(const ProcessEditorModel &model)
{
    QStringList texts;
    for (const auto &row : model.rows())
        texts << row.step.text;
    return texts;
}

// Ids rather than indexes are passed to the model, because a row keeps its id when it moves. A row
// out of range gives a null id instead of reading past the end.
QUuid rowID(const ProcessEditorModel &model, std::size_t row)
{
    return row < model.rows().size() ? model.rows()[row].id : QUuid();
}

// Built outside the coroutine: GCC can't keep an initializer list's array in a coroutine frame.
std::vector<Block> runbookBlocks() { return {textBlock(QStringLiteral("Invoices go out on the first working day."))}; }

std::vector<Block> processBlocks(const ProcessDiagram &seeded)
{
    Block diagram;
    diagram.kind = BlockKind::process(seeded);
    return {textBlock(QStringLiteral("How a release goes out"), 2), diagram,
            textBlock(QStringLiteral("Billing has its own runbook.")), Block{}};
}

// The seeded order after "Review" has gone from index 2 to 3 and "Approved?" has taken its place.
QStringList movedDown()
{
    return {QStringLiteral("Request"), QStringLiteral("Draft"),   QStringLiteral("Approved?"),
            QStringLiteral("Review"),  QStringLiteral("Billing"), QStringLiteral("Publish")};
}

// What Done must have stored for "Review": its former implicit way, then the new one.
bool carriesTheEdits(const std::optional<ProcessDiagram> &done)
{
    // Vectors compare in order, so the way to "approved" has to be first and without a label, and
    // the added one second.
    const std::vector<ProcessLink> ways{{QStringLiteral("approved"), std::nullopt},
                                        {QStringLiteral("request"), QStringLiteral("Start over")}};
    // The size is tested before index 2 is read. "Review" must be at that index again, so this
    // also shows that the move down and up left the order as it was.
    return done && done->direction == ProcessDirection::down && done->steps.size() >= 3
           && done->steps[2].shape == ProcessShape::document() && done->steps[2].links == ways;
}

QList<QWidget *> alone(QWidget *main)
{
    QList<QWidget *> windows;
    windows << main;
    return windows;
}

// The main window goes first because composeWindows() takes its scale from the front of the list
// and paints in list order, which puts the popovers on top.
QList<QWidget *> withPopovers(QWidget *main)
{
    QList<QWidget *> windows = alone(main);
    windows += popoverWindows();
    return windows;
}

} // namespace

// Text for failure messages. Ways come out as ways [→billing "Yes", →draft "No"]; a step whose
// links are unset has no such part, while an empty list would show as ways [].
QString diagramDump(const std::optional<ProcessDiagram> &diagram)
{
    if (!diagram)
        return QStringLiteral("(no diagram)");
    QStringList steps;
    for (const ProcessStep &s : diagram->steps) {
        QString line = QLatin1Char('"') + s.text + QStringLiteral("\" ") + s.shape.rawValue;
        if (s.id)
            line += QStringLiteral(" id ") + *s.id;
        if (s.links) {
            QStringList ways;
            for (const ProcessLink &way : *s.links)
                ways << QStringLiteral("→") + way.to + (way.label ? QStringLiteral(" \"") + *way.label + QLatin1Char('"') : QString());
            line += QStringLiteral(" ways [") + ways.join(QStringLiteral(", ")) + QLatin1Char(']');
        }
        steps << line;
    }
    return QStringLiteral("direction ") + rawValue(diagram->direction) + QStringLiteral(", steps: ")
           + steps.join(QStringLiteral("; "));
}

QList<QWidget *> popoverWindows()
{
    QList<QWidget *> shown;
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (window->isVisible() && isPopover(window))
            shown << window;
    }
    // Largest first, which open() relies on when it takes the front. The stable sort keeps Qt's
    // order for popovers of equal area.
    std::stable_sort(shown.begin(), shown.end(), [](const QWidget *a, const QWidget *b) {
        return qint64(a->width()) * a->height() > qint64(b->width()) * b->height();
    });
    return shown;
}

// Paints the windows into one image, placed as they are on the desktop. With a main window of
// 800×600 at (100, 100) and a popover of 300×400 at (700, 400), both frameless, the canvas is
// 900×700 and the popover lands at (600, 300); at scale 2 the image has 1800×1400 pixels.
QImage composeWindows(const QList<QWidget *> &windows)
{
    if (windows.isEmpty())
        fail(QStringLiteral("no window to draw"));
    QRect canvas;
    for (const QWidget *window : windows)
        canvas = canvas.united(window->frameGeometry());
    // One scale for the whole picture, taken from the first window; a grab made at another ratio
    // is resized when it is drawn.
    const double scale = windows.front()->devicePixelRatioF();
    QImage image(int(canvas.width() * scale), int(canvas.height() * scale), QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        fail(QStringLiteral("no bitmap"));
    image.setDevicePixelRatio(scale);
    // A new image has undefined pixels, and the areas that no window covers are never painted.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    for (QWidget *window : windows) {
        const QPixmap drawn = window->grab();
        if (drawn.isNull())
            continue;
        // A grab holds the client area, which lies at the window's geometry inside its frame.
        const QRectF at(QPointF(window->geometry().topLeft() - canvas.topLeft()), QSizeF(window->size()));
        // Goes under the grab, so it has to be painted before the pixmap.
        if (isPopover(window))
            drawPopoverBackground(painter, at, window->palette());
        // The target is in points and the source in the pixmap's own pixels, hence drawn.rect()
        // and not the window's size.
        painter.drawPixmap(at, drawn, QRectF(drawn.rect()));
    }
    painter.end();
    return image;
}

void captureWindows(const QList<QWidget *> &windows, const QString &folder, const QString &name)
{
    const QImage image = composeWindows(windows);
    // A folder that isn't there gets nothing, and the run goes on.
    image.save(picturePath(folder, name), "PNG");
}

// With live set the key goes to the native window's event queue and is handled once the event loop
// runs; otherwise it is sent to the focused widget and handled before this returns. The result
// tells which of the two happened.
bool deliverKey(QWidget *window, int key, Qt::KeyboardModifiers modifiers, const QString &text, bool live)
{
    if (live && window->windowHandle()) {
        // postEvent() takes ownership and deletes the events later, so they must come from the
        // heap. sendEvent() below doesn't, so a local one will do there.
        QCoreApplication::postEvent(window->windowHandle(), new QKeyEvent(QEvent::KeyPress, key, modifiers, text));
        QCoreApplication::postEvent(window->windowHandle(), new QKeyEvent(QEvent::KeyRelease, key, modifiers, text));
        return true;
    }
    // A window in which nothing has the focus gets the key itself.
    QWidget *target = window->focusWidget() ? window->focusWidget() : window;
    // The application offers it as a shortcut (ShortcutOverride) before the press itself.
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    QCoreApplication::sendEvent(target, &press);
    say(notLiveLine);
    return false;
}

// Brings the window forward, sends one key and waits for its effects. The key may close the
// window, as Escape does, so the pointer isn't used again after the delivery.
Task<> press(QPointer<QWidget> window, int key, Qt::KeyboardModifiers modifiers, QString text)
{
    if (!window)
        fail(QStringLiteral("no key event"));
    window->raise();
    window->activateWindow();
    // Activation is a request that the platform may refuse or grant later, so the real focus
    // decides. Posting to a window without it wouldn't test the normal route of a key.
    const bool live = QGuiApplication::applicationState() == Qt::ApplicationActive && window->windowHandle()
                      && QGuiApplication::focusWindow() == window->windowHandle();
    deliverKey(window, key, modifiers, text, live);
    co_await settled(QStringLiteral("the key"));
}

Task<> processEditor()
{
    const QString folder = snapshotFolder();
    const bool pictures = !folder.isEmpty();
    AppModel *model = co_await loadedModel();
    co_await waitFor(QStringLiteral("main window identified"), [] { return MainWindow::anyOnScreen(); });
    NoteSummary process;
    ProcessDiagram seeded;
    try {
        const Notebook notebook =
            co_await whenFinished(model->store().organization().createNotebook(QStringLiteral("Release")));
        const NoteSummary runbook = co_await whenFinished(model->store().notes().createNote(
            notebook.id, QStringLiteral("Billing runbook"), Blocks::build(runbookBlocks())));
        // Kept outside the try block, as the checks after Escape and after undo compare the note
        // with it.
        seeded = seededDiagram(runbook.id);
        process = co_await whenFinished(model->store().notes().createNote(
            notebook.id, QStringLiteral("Release process"), Blocks::build(processBlocks(seeded))));
    } catch (...) {
        fail(QStringLiteral("seeding failed"));
    }
    co_await whenFinished(model->organization().refreshNotebooks());
    QPointer<EditorSession> session = co_await openNote(model, process.id, QStringLiteral("editor"));
    co_await settled(QStringLiteral("the process note"));
    QPointer<NoteEditorView> editor = session ? session->editorView() : nullptr;
    QPointer<QWidget> main = largestWindow(QApplication::topLevelWidgets());
    if (!editor || !main)
        fail(QStringLiteral("no window"));
    main->raise();
    main->activateWindow();
    // Looked up once and used for all three openings. That works because the two cancelled passes
    // must leave the text as it is.
    const qsizetype diagramAt = editor->textView().string().indexOf(QChar(0xFFFC));

    // The second pass also shows that the editor can be opened again after it was cancelled.
    for (int pass = 0; pass < 2; ++pass) {
        const AppAppearance look = pass == 0 ? AppAppearance::light : AppAppearance::dark;
        const QString tag = rawValue(look);
        appearanceController().apply(look);
        co_await settled(QStringLiteral("the process note in its look"));
        if (pictures && main)
            captureWindows(alone(main), folder, QStringLiteral("40-process-note-") + tag);
        Opened opened = co_await open(editor, diagramAt, 3);
        // Six rows as seeded, and an id on each, since ways point to steps by id.
        const auto sixRows = [&] {
            if (!opened.model || opened.model->rows().size() != 6)
                return false;
            const auto &rows = opened.model->rows();
            return std::all_of(rows.begin(), rows.end(), [](const auto &row) { return row.step.id.has_value(); });
        };
        if (!sixRows())
            fail(QStringLiteral("the editor's steps"));
        if (pictures && main)
            captureWindows(withPopovers(main), folder, QStringLiteral("41-process-editor-") + tag);
        const QUuid approved = rowID(*opened.model, 3);
        opened.model->setShapePicker(approved);
        co_await settled(QStringLiteral("the shape picker"));
        if (pictures && main)
            captureWindows(withPopovers(main), folder, QStringLiteral("42-process-shapes-") + tag);
        // An empty id closes the picker. It is closed before the other one opens, so each picture
        // shows a single picker.
        if (opened.model)
            opened.model->setShapePicker({});
        co_await settled(QStringLiteral("the closed shape picker"));
        if (opened.model)
            opened.model->setWayPicker(approved);
        co_await settled(QStringLiteral("the way picker"));
        if (pictures && main)
            captureWindows(withPopovers(main), folder, QStringLiteral("43-process-add-way-") + tag);
        if (opened.model)
            opened.model->setWayPicker({});
        co_await settled(QStringLiteral("the closed way picker"));
        // Compares with the very model opened above, so an editor that closed and came back as a
        // new one counts as closed too.
        if (!opened.popover || !opened.popover->isVisible() || !opened.model
            || ProcessEditing::shownProcessEditor() != opened.model.data())
            fail(QStringLiteral("the editor closed by itself"));
        // Gives Escape something to throw away: "Draft" becomes an end step. Without this change
        // the comparison below would hold even if Escape stored the diagram.
        opened.model->setShape(ProcessShape::end(), rowID(*opened.model, 1));
        co_await press(opened.popover, Qt::Key_Escape, Qt::NoModifier, QStringLiteral("\x1b"));
        co_await settled(QStringLiteral("the closed editor"));
        if (ProcessEditing::shownProcessEditor())
            fail(QStringLiteral("Escape didn't close the editor"));
        if (noteDiagram(editor) != seeded)
            fail(QStringLiteral("Cancel changed the diagram"));
    }
    appearanceController().apply(AppAppearance::light);
    co_await settled(QStringLiteral("the light look"));

    if (!editor)
        fail(QStringLiteral("no window"));
    // A plain pointer to something the editor hands out, so the check before the undo tests the
    // editor first and then asks this.
    TextUndo *undo = &editor->undoManagerForTesting();
    Opened opened = co_await open(editor, diagramAt, 2);
    QPointer<ProcessEditorModel> m = opened.model;
    // The selection must follow the step the editor was opened on, here "Review", because the keys
    // below act on the selected step.
    if (!m || m->selection() != rowID(*m, 2))
        fail(QStringLiteral("the step double-clicked isn't selected"));
    co_await press(opened.popover, Qt::Key_Down, Qt::ControlModifier, QString());
    if (!m || stepTexts(*m) != movedDown())
        fail(QStringLiteral("Ctrl+↓ didn't move the step: ") + (m ? quotedList(stepTexts(*m)) : QStringLiteral("[]")));
    // Moves "Review" back to index 2, where its id is read next and where carriesTheEdits() looks
    // for it.
    co_await press(opened.popover, Qt::Key_Up, Qt::ControlModifier, QString());
    if (!m || m->rows().size() < 3 || m->rows()[2].step.text != QLatin1String("Review"))
        fail(QStringLiteral("Ctrl+↑ didn't move the step back"));
    const QUuid review = rowID(*m, 2);
    co_await press(opened.popover, Qt::Key_L, Qt::ControlModifier | Qt::AltModifier, QStringLiteral("l"));
    if (!m || m->wayPicker() != review)
        fail(QStringLiteral("Ctrl+Alt+L didn't open Add Way"));
    m->addWay(review, QStringLiteral("request"));
    // Index 1 is the way just added: the implicit way to "approved" has become an entry of its own
    // at index 0. The label can therefore be set only after addWay().
    m->setLabel(QStringLiteral("Start over"), review, 1);
    co_await settled(QStringLiteral("the added way"));
    co_await press(opened.popover, Qt::Key_S, Qt::ControlModifier | Qt::AltModifier, QStringLiteral("s"));
    if (!m || m->shapePicker() != review)
        fail(QStringLiteral("Ctrl+Alt+S didn't open the shape picker"));
    m->setShape(ProcessShape::document(), review);
    m->setDirection(ProcessDirection::down);
    // Waited for with or without pictures, so that both kinds of run go through the same steps
    // before Ctrl+Return.
    co_await settled(QStringLiteral("the picture 44-process-chips-light"));
    if (pictures && main)
        captureWindows(withPopovers(main), folder, QStringLiteral("44-process-chips-light"));
    co_await press(opened.popover, Qt::Key_Return, Qt::ControlModifier, QStringLiteral("\r"));
    co_await settled(QStringLiteral("the closed editor"));
    if (ProcessEditing::shownProcessEditor())
        fail(QStringLiteral("Ctrl+Return didn't close the editor"));

    // Read from the note's blocks, not from the editor's model, so it shows what was really
    // stored.
    const std::optional<ProcessDiagram> done = noteDiagram(editor);
    if (!carriesTheEdits(done))
        fail(QStringLiteral("Done didn't put the edit in: ") + diagramDump(done));
    // carriesTheEdits() is false for a missing diagram, so done has a value here. Normalizing it
    // once more must change nothing.
    if (*done != done->normalized())
        fail(QStringLiteral("Done didn't normalize"));
    if (pictures && editor && main) {
        TovraTextView &view = editor->textView();
        // Puts the caret near the end of the text for the picture. It moves the selection without
        // editing, so the undo below still meets the diagram edit.
        view.selection().setSelectedRange(TextRange(std::max<qsizetype>(0, view.string().size() - 1), 0));
        co_await settled(QStringLiteral("the picture 45-process-note-edited-light"));
        if (main)
            captureWindows(alone(main), folder, QStringLiteral("45-process-note-edited-light"));
    }
    if (!editor || !undo->canUndo())
        fail(QStringLiteral("no undo step"));
    // One call has to take back the new way, its label, the shape and the direction together, so
    // Done must have stored them as a single undo step.
    editor->textView().undo();
    co_await settled(QStringLiteral("the undone edit"));
    if (noteDiagram(editor) != seeded)
        fail(QStringLiteral("one undo didn't give the diagram back"));
    say(QStringLiteral("process editor: keys, Done, Cancel and undo as expected"));
    if (pictures)
        say(QStringLiteral("process editor written to ") + folder);
    finish(0);
}

} // namespace tovra::SelfTest
