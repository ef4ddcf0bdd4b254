/*
 * Draws a paper note through real mouse events in one run and checks in a later one what was
 * stored. paper() creates the note, draws a wave and a held rectangle, types a text box, takes
 * pictures if asked and quits; paperVerify() finds the note by its title and reads the page, the
 * journal, the search index and the reopened editor. Both share the title and the drawing's
 * expected make-up in storedPaperProblem(). Views can vanish while a coroutine waits, so they are
 * held in QPointers and tested again after waits.
 */
#include "TovraSelfTest/SelfTest.h"
#include "TovraSelfTest/SelfTestFuture.h"
#include "TovraSelfTest/SelfTestModes.h"

#include "TovraNotes/Library/AppModel.h"
#include "TovraNotes/Library/AppearanceController.h"
#include "TovraNotes/Library/NoteItem.h"
#include "TovraNotes/Library/NoteListController.h"
#include "TovraNotes/Library/PresentationController.h"
#include "TovraNotes/Session/EditorSession.h"
#include "TovraNotes/Shell/MainWindow.h"
#include "TovraNotes/Support/AppAppearance.h"
#include "TovraNotes/Support/Settings.h"
#include "TovraEditor/EditorCommands.h"
#include "TovraEditor/TextSelectionController.h"
#include "TovraEditor/TovraTextView.h"
#include "TovraFoundation/ID.h"
#include "TovraPaperEditor/PaperCanvasView.h"
#include "TovraPaperEditor/PaperEditor.h"
#include "TovraPaperEditor/PaperEditorView.h"
#include "TovraPaperEditor/PaperTextBoxView.h"
#include "TovraPaperEngine/PaperRenderer.h"
#include "TovraPaperModel/PaperModel.h"
#include "TovraStore/NoteStore.h"
#include "TovraStore/NoteStoreNotes.h"
#include "TovraStore/NoteStorePaper.h"
#include "TovraStore/NoteStoreSearch.h"

#include <QtCore/QPointer>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QApplication>

#include <chrono>
#include <cmath>

namespace tovra::SelfTest {

namespace {

// The only link between the two runs: paper() gives the note this title and paperVerify() looks
// for it.
const QString paperTitle = QStringLiteral("Self-test paper");
const QString quitting = QStringLiteral("paper: drew ink, a recognised rectangle and a text box; quitting");

// A steady millisecond clock, as the window system stamps its events.
ulong eventTime()
{
    using namespace std::chrono;
    return ulong(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// Delivers one event at once, before returning. `held` is the state after the event: left for a
// press or a move, none for the release. The target must not be null; callers test it first.
void sendMouse(QWidget *target, QEvent::Type type, QPointF at, Qt::MouseButtons held)
{
    // Qt wants the button that caused the event here, and a move is caused by none; the held one
    // goes in the next argument.
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, at, target->mapToGlobal(at), button, held, Qt::NoModifier);
    event.setTimestamp(eventTime());
    QCoreApplication::sendEvent(target, &event);
}

// The canvas, its paper editor and the session showing them.
struct PaperView {
    // Each pointer turns null when its object is destroyed, so a copy kept across a wait can be
    // tested.
    QPointer<EditorSession> session;
    QPointer<PaperEditor> editor;
    QPointer<PaperCanvasView> canvas;
};

// The casts give null for a session that shows no paper, so the editor and the canvas must each be
// tested by the caller.
PaperView paperViewOf(EditorSession *session)
{
    if (!session)
        return {};
    auto *editor = qobject_cast<PaperEditor *>(session->paper());
    auto *view = qobject_cast<PaperEditorView *>(session->paperCanvas());
    return {session, editor, view ? view->canvas() : nullptr};
}

// Returns a closure that asks the canvas anew for every point, so a stroke stays right if the page
// scrolls or the zoom changes on the way. Without a canvas the point comes back unmapped.
Placement placementOn(const QPointer<PaperCanvasView> &canvas, const QString &page)
{
    return [canvas, page](QPointF point) {
        if (!canvas)
            return point;
        const auto &laidOut = canvas->layoutPageIDs();
        // The canvas is asked only about a page it has laid out; for another one the viewport's
        // origin stands in.
        const bool known = std::find(laidOut.begin(), laidOut.end(), page) != laidOut.end();
        return viewportPoint(known ? std::optional<QPointF>(canvas->widgetPoint(page, QPointF())) : std::nullopt,
                             canvas->editor().zoom(), point);
    };
}

// Null without an editor or pages. The pointer leads into the controller's own list, so it is
// fetched again after each edit or wait instead of being kept.
const PaperPage *firstPage(const PaperEditor *editor)
{
    return editor && !editor->controller().pages().empty() ? &editor->controller().pages().front() : nullptr;
}

PaperObject stickyNote()
{
    DocNode text(QStringLiteral("text"));
    text.text = QStringLiteral("Call Ines about the plan");
    DocNode paragraph(QStringLiteral("paragraph"), std::nullopt, std::vector<DocNode>(1, text));
    PaperTextBox box(ID::make(), 400, 120, 150, std::vector<DocNode>(1, paragraph));
    box.height = 110;
    // This value is what makes storedPaperProblem() pass over the box when it looks for the plain
    // one.
    box.sticky = QStringLiteral("yellow");
    return box;
}

std::vector<QString> shapeIDs(const PaperPage &page)
{
    std::vector<QString> ids;
    for (const PaperObject &object : page.objects)
        if (object.shape())
            ids.push_back(object.id());
    return ids;
}

bool hasRectangle(const PaperPage &page)
{
    return std::any_of(page.objects.begin(), page.objects.end(),
                       [](const PaperObject &o) { return o.shape() && o.shape()->shape == QLatin1String("rect"); });
}

} // namespace

QPointF viewportPoint(const std::optional<QPointF> &pageOrigin, double zoom, QPointF point)
{
    // With the page at (40, 20) and zoom 1.5, the point (80, 120) lands on (160, 200).
    return pageOrigin.value_or(QPointF()) + point * zoom;
}

std::vector<QPointF> waveStroke()
{
    std::vector<QPointF> points{QPointF(80, 120)};
    // x runs from 80 to 320 in steps of 4 and y stays within 14 of 120. Dividing by 4.0 keeps the
    // fraction; an integer division would turn the curve into stairs.
    for (int k = 1; k <= 60; ++k)
        points.emplace_back(80 + 4 * k, 120 + 14 * std::sin(k / 4.0));
    return points;
}

std::vector<QPointF> rectangleStroke()
{
    // The corners are up to 2 points off a true rectangle, as a hand would draw it.
    const QPointF corners[] = {{120, 260}, {380, 262}, {378, 420}, {122, 418}};
    std::vector<QPointF> points;
    for (int side = 0; side < 4; ++side) {
        const QPointF a = corners[side];
        const QPointF b = corners[(side + 1) % 4];
        // j stops at 19, so a side ends just short of its corner and the next side supplies it
        // once: 4 × 20 points, and the closing one makes 81. On the first side j = 10 gives (250,
        // 261).
        for (int j = 0; j < 20; ++j)
            points.push_back(a + (b - a) * (j / 20.0));
    }
    points.push_back(corners[0]);
    return points;
}

// The parameters are taken by value because they must last across the waits. The lines after each
// test rely on fail() not coming back.
Task<> drag(QPointer<QWidget> target, Placement place, std::vector<QPointF> points, std::optional<double> hold)
{
    if (!target || points.empty())
        fail(QStringLiteral("paper: no mouse event"));
    sendMouse(target, QEvent::MouseButtonPress, place(points.front()), Qt::LeftButton);
    for (std::size_t i = 1; i < points.size(); ++i) {
        if (!target)
            fail(QStringLiteral("paper: no mouse event"));
        sendMouse(target, QEvent::MouseMove, place(points[i]), Qt::LeftButton);
        // Gives the event loop a turn between moves, so the widget can be gone at the next pass
        // and is tested again. The wave's 60 moves take at least 0.24 s, the rectangle's 80 at
        // least 0.32 s.
        co_await sleep(0.004);
    }
    // The button is still down here, so the canvas sees a pen resting on the last point.
    if (hold)
        co_await sleep(*hold);
    if (!target)
        fail(QStringLiteral("paper: no mouse event"));
    sendMouse(target, QEvent::MouseButtonRelease, place(points.back()), Qt::NoButton);
}

QImage paperPicture(QWidget *window)
{
    if (!window)
        fail(QStringLiteral("no window to draw"));
    // Goes up to the top-level window first, so passing a child widget pictures the whole window
    // too.
    const QImage image = window->window()->grab().toImage();
    if (image.isNull())
        fail(QStringLiteral("no bitmap"));
    return image;
}

void capturePaper(QWidget *window, const QString &folder, const QString &name)
{
    const QString path = picturePath(folder, name);
    if (!paperPicture(window).save(path, "PNG"))
        fail(QStringLiteral("couldn't write ") + path);
}

// Sticky notes are listed as well, unlike in the check that uses this for its message.
QString textBoxTexts(const PaperPage &page)
{
    QStringList texts;
    for (const PaperObject &object : page.objects)
        if (const PaperTextBox *box = object.text())
            texts << QLatin1Char('"') + PaperRenderer::plainText(*box) + QLatin1Char('"');
    return QLatin1Char('[') + texts.join(QStringLiteral(", ")) + QLatin1Char(']');
}

// Sorts the objects by kind, then returns the first problem found; objects of other kinds are
// ignored.
std::optional<QString> storedPaperProblem(const PaperPage &page)
{
    std::vector<const InkStroke *> strokes;
    std::vector<const PaperShape *> shapes;
    std::vector<const PaperTextBox *> boxes;
    for (const PaperObject &object : page.objects) {
        if (const InkStroke *ink = object.ink())
            strokes.push_back(ink);
        else if (const PaperShape *shape = object.shape())
            shapes.push_back(shape);
        else if (const PaperTextBox *box = object.text())
            boxes.push_back(box);
    }
    if (strokes.size() != 1)
        return QStringLiteral("paper: expected 1 stroke, found %1").arg(strokes.size());
    if (shapes.size() != 1 || shapes.front()->shape != QLatin1String("rect") || !shapes.front()->sourceInk)
        return QStringLiteral("paper: the recognised rectangle (with its source ink) is missing");
    // A run that took pictures also stored a sticky note, so there may be two boxes and the plain
    // one is searched for, not assumed to be the first.
    const auto plain = std::find_if(boxes.begin(), boxes.end(), [](const PaperTextBox *b) { return !b->sticky; });
    const auto boldFirst = [](const PaperTextBox &box) {
        // The content is optional and may be empty, so both are ruled out before front() is
        // called.
        if (box.paragraphs.empty() || !box.paragraphs.front().content || box.paragraphs.front().content->empty())
            return false;
        const DocNode &first = box.paragraphs.front().content->front();
        return first.marks && std::any_of(first.marks->begin(), first.marks->end(),
                                          [](const MarkNode &mark) { return mark.type == QLatin1String("bold"); });
    };
    // The order matters: `plain` is dereferenced only after it is known not to be the end.
    if (plain == boxes.end() || PaperRenderer::plainText(**plain) != QLatin1String("Hello paper") || !boldFirst(**plain))
        return QStringLiteral("paper: the text box's text or its bold is missing: ") + textBoxTexts(page);
    return std::nullopt;
}

// The drawing half. It ends by the user's quit path and not by finish(), because paperVerify()
// checks what the save at quit left behind.
Task<> paper()
{
    const QString folder = snapshotFolder();
    AppModel *model = co_await loadedModel();
    co_await waitFor(QStringLiteral("main window identified"), [] { return MainWindow::anyOnScreen(); });
    // Tested before the note is created, so a run without the flag adds nothing to the library.
    if (!Settings().featureEnabled(FeatureFlag::paperNotesV065))
        fail(QStringLiteral("paper: the flag is off (TOVRANOTES_FEATURES=paperNotesV065)"));
    co_await whenFinished(model->newPaperNote());
    const PaperView found = co_await waitFor(QStringLiteral("paper editor"), [model]() -> std::optional<PaperView> {
        PaperView view = paperViewOf(model->activeEditor().session());
        // The window must be visible too, since the strokes are sent to the canvas as it lies on
        // the screen.
        if (view.editor && view.canvas && view.canvas->window() && view.canvas->window()->isVisible())
            return view;
        return std::nullopt;
    });
    QPointer<PaperEditor> editor = found.editor;
    QPointer<PaperCanvasView> canvas = found.canvas;
    QPointer<QWidget> window = canvas ? canvas->window() : nullptr;
    // Tested again, as any of them may have gone between the probe's answer and this line.
    if (!found.session || !editor || !canvas || !window)
        fail(QStringLiteral("paper: no editor"));
    found.session->titleChanged(paperTitle);
    window->raise();
    window->activateWindow();
    // At zoom 1 a page point is one viewport unit, so the strokes keep the size they are written
    // in.
    editor->setZoom(1.0);
    co_await settled(QStringLiteral("the paper editor"));
    const PaperPage *page = editor ? firstPage(editor) : nullptr;
    if (!page)
        fail(QStringLiteral("paper: no page"));
    // Copied, because `page` points into a list that the drawing below changes.
    const QString pageID = page->id;
    PaperToolState &tools = editor->tools();
    tools.setTool(PaperTool::pen);
    tools.setPen(PaperPen::fountain);
    // With automatic recognition off the wave, drawn without a hold, stays ink;
    // storedPaperProblem() expects exactly one stroke beside the rectangle.
    tools.setAutoRecognize(false);

    const Placement place = placementOn(canvas, pageID);
    QPointer<QWidget> surface = canvas->viewport();
    co_await drag(surface, place, waveStroke(), std::nullopt);
    // Held longer than the editor's dwell, so the rectangle is recognised as a shape.
    co_await drag(surface, place, rectangleStroke(), 0.9);
    // Fetched anew after the strokes. Checking here tells a missed recognition apart from a failed
    // save, which only the later run would see.
    const PaperPage *drawn = firstPage(editor);
    if (!drawn || !hasRectangle(*drawn))
        fail(QStringLiteral("paper: the held rectangle wasn't recognised: %1 objects").arg(drawn ? drawn->objects.size() : 0));

    editor->tools().setTool(PaperTool::text);
    if (!surface)
        fail(QStringLiteral("paper: no mouse event"));
    // A click at y 480 lies below the rectangle, whose lowest corner is at 420, so it falls on
    // empty paper.
    sendMouse(surface, QEvent::MouseButtonPress, place(QPointF(120, 480)), Qt::LeftButton);
    sendMouse(surface, QEvent::MouseButtonRelease, place(QPointF(120, 480)), Qt::NoButton);
    const auto boxOpen = [canvas]() -> PaperTextBoxView * { return canvas ? canvas->textBox() : nullptr; };
    QPointer<PaperTextBoxView> box = co_await waitFor(QStringLiteral("text box"), boxOpen);
    if (!box || !editor)
        fail(QStringLiteral("paper: no editor"));
    TovraTextView &text = box->textView();
    text.insertText(QStringLiteral("Hello paper"), text.selection().selectedRange());
    // Covers "Hello" only, so the bold mark belongs to the first text node, which is the one
    // storedPaperProblem() looks at.
    text.selection().setSelectedRange(TextRange(0, 5));
    box->perform(EditorCommand::tovraToggleBold, CommandSender{});
    editor->endTextEditing();
    editor->tools().setTool(PaperTool::pen);
    co_await settled(QStringLiteral("the text box"));

    // Only with a snapshot folder; the stored page then has a sticky note more than in a plain
    // run.
    if (!folder.isEmpty() && editor) {
        try {
            editor->controller().add(std::vector<PaperObject>(1, stickyNote()), pageID, QStringLiteral("Add Sticky Note"));
        } catch (...) {
            // The pictures go on without it.
        }
        editor->tools().setTool(PaperTool::lasso);
        // Selects the shapes alone, so the pictures show the rectangle selected and the ink and
        // the boxes not.
        if (const PaperPage *now = firstPage(editor))
            editor->setSelection(shapeIDs(*now), pageID);
        appearanceController().apply(AppAppearance::light);
        co_await settled(QStringLiteral("the picture paper-editor-light"));
        capturePaper(window, folder, QStringLiteral("paper-editor-light"));
        appearanceController().apply(AppAppearance::dark);
        co_await settled(QStringLiteral("the picture paper-editor-dark"));
        capturePaper(window, folder, QStringLiteral("paper-editor-dark"));
        // The editor may have gone during the waits for the pictures; light is applied again
        // either way.
        if (editor) {
            editor->clearSelection();
            editor->tools().setTool(PaperTool::pen);
        }
        appearanceController().apply(AppAppearance::light);
    }
    // Printed before quitting, because the process ends on that path and nothing after it could
    // report.
    say(quitting);
    quitApplication();
}

// The checking half, for a run after paper(). It goes from the stored data to the editor, so a
// failure names the first layer that is wrong.
Task<> paperVerify()
{
    AppModel *model = co_await loadedModel();
    NoteItemPtr item;
    // The first row with the title wins if several runs left a note each.
    for (const NoteItemPtr &row : model->noteList().items()) {
        if (row && row->title() == paperTitle) {
            item = row;
            break;
        }
    }
    if (!item)
        fail(QStringLiteral("paper note not found"));
    if (item->bodyKind() != BodyKind::paper)
        fail(QStringLiteral("paper: the list doesn't know it is a Paper Note"));
    const QString noteID = item->id();
    const QString notPaper = QStringLiteral("paper: the stored note isn't a Paper Note");
    // Declared outside the try block because `node` below points into it and it must outlive that
    // pointer.
    DocNode document;
    try {
        // The await rethrows what the store failed with, so an unreadable note ends with the same
        // message as one of another kind.
        document = (co_await whenFinished(model->store().notes().note(noteID))).second;
    } catch (...) {
        fail(notPaper);
    }
    const DocNode *node = PaperNote::paper(document);
    const std::optional<Paper> stored = node ? Paper::fromNode(*node) : std::nullopt;
    if (!stored || stored->pages.empty())
        fail(notPaper);
    const PaperPage storedPage = stored->pages.front();
    if (const std::optional<QString> problem = storedPaperProblem(storedPage))
        fail(*problem);

    const QString notCleared = QStringLiteral("paper: the journal wasn't cleared by the save at quit");
    // The handler turns a failed read into the message; the verdict on a read that worked is taken
    // after the block.
    bool journalEmpty = false;
    try {
        journalEmpty = (co_await whenFinished(model->store().paper().paperJournal(noteID))).empty();
    } catch (...) {
        fail(notCleared);
    }
    if (!journalEmpty)
        fail(notCleared);
    bool searchable = false;
    try {
        // Asks for at most 50 hits and looks for this note among them, since other notes may hold
        // the same words.
        const std::vector<SearchHit> hits =
            co_await whenFinished(model->store().search().search(QStringLiteral("Hello paper"), std::nullopt, 50));
        searchable = std::any_of(hits.begin(), hits.end(), [&](const SearchHit &hit) { return hit.note.id == noteID; });
    } catch (...) {
        fail(QStringLiteral("paper: the text box isn't searchable"));
    }
    if (!searchable)
        fail(QStringLiteral("paper: the text box isn't searchable"));

    QSet<QString> selection;
    selection.insert(noteID);
    model->presentation().setSelection(selection);
    // Not openNote(), which waits for the text editor's view: a paper note counts as open once its
    // session has a PaperEditor. The ID keeps out a paper note that was active before.
    const auto editorOpen = [model, noteID]() -> std::optional<PaperView> {
        EditorSession *session = model->activeEditor().session();
        PaperView view = paperViewOf(session);
        if (session && session->noteID() == noteID && view.editor)
            return view;
        return std::nullopt;
    };
    const PaperView opened = co_await waitFor(QStringLiteral("paper editor"), editorOpen);
    const PaperPage *shown = firstPage(opened.editor);
    // Compares the number of objects only; their content was checked on the stored page. After
    // paper() that is 3, or 4 with the sticky note.
    if (!shown || shown->objects.size() != storedPage.objects.size())
        fail(QStringLiteral("paper: the editor's page"));
    say(QStringLiteral("paper verified: ink, a rectangle with its source ink, bold text; journal empty"));
    finish(0);
}

} // namespace tovra::SelfTest
