// The paper editor's screens: the canvas's input (mouse, tablet, keys, eraser end) and the
// editor view's tool row and sidebar, each screen also written as a PNG to look at.
#include "../Support/EventWait.h"
#include "PaperScreensTestSupport.h"

#include "TovraEditor/CommandTarget.h"
#include "TovraEditor/TovraTextView.h"
#include "TovraPaperEditor/PaperMenus.h"
#include "TovraPaperEditor/PaperTextBoxView.h"
#include "TovraPaperEngine/PaperRenderer.h"

#include <QtCore/QDeadlineTimer>
#include <QtCore/QMimeData>
#include <QtGui/QAccessible>
#include <QtCore/QSemaphore>
#include <QtCore/QThread>
#include <QtTest/QTest>
#include <QtWidgets/QScrollBar>

#include <numbers>

namespace tovra::test {
namespace {

// Runs the editor view as a user would and checks what the input did. A test shows a note, turns
// page points into viewport points with widgetPoint, and sends mouse, pen, key, wheel, drop or
// accessibility events to the canvas or a control. The results are read from the document's pages,
// the revision and undo name, the shared tools, the labels and cursors, or pixels grabbed from the
// viewport. Input is followed by drain before the document is read, and by settle where drawing or
// layout matters. Some tests leave a button or key down on purpose, to look at the state in the
// middle of a gesture.
TEST_F(PaperScreensTest, EditorWithEveryKindOfObjectAndTheSidebar)
{
    PaperEditorView &v = show(document(2, sampleObjects()));
    EXPECT_EQ(v.pageSidebar()->pageRowCount(), 2);
    EXPECT_EQ(v.pageLabel()->text(), QStringLiteral("Page 1 of 2"));
    EXPECT_EQ(v.zoomMenu()->text(), QStringLiteral("100 %"));
    // show has already settled the view, so its tiles were drawn before this count is read.
    EXPECT_GT(editor->session().tiles()->renderCount(), 0);
    shoot(QStringLiteral("paper-editor.png"));
}

// A thumbnail job still waiting when its editor goes keeps only what it draws with: the
// session ends on this thread, with the editor, and the job draws afterwards all the same.
TEST_F(PaperScreensTest, AThumbnailJobHeldBackLeavesTheSessionToTheWindowThread)
{
    QThreadPool &tiles = PaperPageLayer::queue();
    QSemaphore holding;
    QSemaphore letGo;
    // One job per thread fills the pool: each reports in through holding and then blocks on letGo.
    // With 4 threads, 4 jobs start and a fifth has to wait.
    const int threads = tiles.maxThreadCount();
    for (int i = 0; i < threads; ++i)
        tiles.start([&] {
            holding.release();
            letGo.acquire();
        });
    // Returns once as many jobs as the pool has threads have reported in. From here on a job put
    // in this queue stays there until letGo is released.
    holding.acquire(threads);

    // The view is built by hand because show would settle it, waiting for the pending thumbnails
    // to reach zero while the queue is held.
    open(document(1));
    view = std::make_unique<PaperEditorView>(*editor);
    view->resize(1000, 700);
    view->show();
    // A page without ink chunks is ready at once, so its job is queued as the sidebar asks.
    tovra::test::awaitUntil([&] { return view->pageSidebar()->pendingThumbnails() != 0; });
    ASSERT_GT(view->pageSidebar()->pendingThumbnails(), 0);

    // A weak pointer adds no owner, so expired tells below whether something other than the editor
    // still keeps the session.
    const std::weak_ptr<PaperSession> session = editor->session().weak_from_this();
    QThread *endedOn = nullptr;
    // The connection has no receiver object, so the lambda runs directly in the thread that
    // destroys the session, and currentThread names that thread.
    QObject::connect(&editor->session(), &QObject::destroyed, [&endedOn] { endedOn = QThread::currentThread(); });
    // The view refers to the editor, so it goes first; the editor is closed before it is let go.
    view.reset();
    await(editor->close());
    editor.reset();
    EXPECT_TRUE(session.expired()) << "the queued job holds the session";

    // One permit for each blocked job frees all the threads, and the waiting thumbnail job can
    // run. waitForDone returns after it has finished, so endedOn can't change later. The
    // semaphores are captured by reference and must outlive these jobs.
    letGo.release(threads);
    tiles.waitForDone();
    drain();
    EXPECT_EQ(endedOn, QCoreApplication::instance()->thread());
}

// A click has to reach the shared tools and leave its own button checked. The picture is named
// after the row, so the eraser gives paper-tool-row-eraser.png.
TEST_F(PaperScreensTest, ToolRowsPerTool)
{
    PaperEditorView &v = show(document(1, sampleObjects()));
    const std::vector<std::pair<PaperTool, QString>> rows = {{PaperTool::pen, QStringLiteral("pen")},
                                                             {PaperTool::eraser, QStringLiteral("eraser")},
                                                             {PaperTool::shape, QStringLiteral("shape")}};
    for (const auto &[tool, name] : rows) {
        v.toolButton(tool)->click();
        EXPECT_EQ(tools.tool(), tool);
        EXPECT_TRUE(v.toolButton(tool)->isChecked());
        shoot(QStringLiteral("paper-tool-row-%1.png").arg(name));
    }
    v.toolButton(PaperTool::lasso)->click();
    // The lasso's row is pictured with a shape and a stroke selected together, after the tool has
    // been chosen.
    editor->setSelection({oid(2), oid(1)}, editor->pages().front().id);
    shoot(QStringLiteral("paper-tool-row-lasso.png"));
}

TEST_F(PaperScreensTest, ReadOnlyShowsNoToolsAndKeysChangeNothing)
{
    PaperEditorView &v = show(document(1, sampleObjects()), false);
    // A read-only view has no tool buttons to ask for: toolButton gives null, so callers must not
    // use its result unchecked here.
    EXPECT_EQ(v.toolButton(PaperTool::pen), nullptr);
    EXPECT_NE(v.toolBar()->findChild<QLabel *>(QStringLiteral("readOnly")), nullptr);
    // Read before the selection is made, so selecting must not count as a change either.
    const int before = editor->revision();
    editor->setSelection({oid(2)}, editor->pages().front().id);
    key(Qt::Key_Right, Qt::ShiftModifier);
    key(Qt::Key_Delete);
    // The same drag adds a stroke when the pen is chosen in an editable note. Here the revision
    // and the number of objects must both stay as they were.
    drag({100, 100}, {200, 200});
    EXPECT_EQ(editor->revision(), before);
    EXPECT_EQ(editor->pages().front().objects.size(), sampleObjects().size());
    shoot(QStringLiteral("paper-read-only.png"));
}

TEST_F(PaperScreensTest, TiltBecomesAltitudeAndAzimuth)
{
    struct Row {
        double x, y, altitude, azimuth;
    };
    // A quarter turn is the altitude of an upright pen; zero is a pen lying flat.
    const double half = std::numbers::pi / 2;
    // The rows fit a tilt divided by 60 degrees and clamped to 1 on each axis. The altitude falls
    // in a straight line with the tilt's length: 0.3 / 60 = 0.005 leaves 0.995 of a quarter turn.
    // The azimuth turns against y, so (0, 60) gives minus a quarter turn. In the last row -90
    // becomes -1 and -30 becomes -0.5, a length above 1, and the altitude stops at 0.
    for (const Row &row : std::vector<Row>{{0, 0, half, 0},
                                           {0.3, 0, half * (1 - 0.005), 0}, // tilt 0.005: no azimuth
                                           {60, 0, 0, 0},
                                           {0, 60, 0, -half},
                                           {-90, -30, 0, std::atan2(0.5, -1)}}) { // clamped to ±1
        const PaperCanvasView::Tilt tilt = PaperCanvasView::tilt(row.x, row.y);
        EXPECT_NEAR(tilt.altitude, row.altitude, 1e-9) << row.x << "," << row.y;
        EXPECT_NEAR(tilt.azimuth, row.azimuth, 1e-9) << row.x << "," << row.y;
    }
}

TEST_F(PaperScreensTest, KeysNudgeChooseToolsAndLeaveTheRest)
{
    show(document(1, sampleObjects()));
    const QString page = editor->pages().front().id;
    editor->setSelection({oid(2)}, page);
    // Both nudges are measured from this one rectangle: Right changes only its left edge and Down
    // only its top, so the two checks don't disturb each other.
    const QRectF before = *editor->selectionBounds();
    // Shift makes the step 10 points; the plain arrow below moves by 1.
    key(Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_NEAR(editor->selectionBounds()->left() - before.left(), 10, 1e-6);
    key(Qt::Key_Down);
    EXPECT_NEAR(editor->selectionBounds()->top() - before.top(), 1, 1e-6);
    // An arrow with Ctrl is not the canvas's key. It must stay unaccepted so that something else
    // can take it.
    key(Qt::Key_Left, Qt::ControlModifier);
    EXPECT_FALSE(lastAccepted);

    key(Qt::Key_E, Qt::NoModifier, QStringLiteral("e"));
    EXPECT_EQ(tools.tool(), PaperTool::eraser);
    // The text is a capital although no Shift is reported, which is how Caps Lock shows. The tool
    // keys go by the text's case, so the eraser stays until the small l arrives.
    key(Qt::Key_L, Qt::NoModifier, QStringLiteral("L")); // Caps Lock on
    EXPECT_EQ(tools.tool(), PaperTool::eraser);
    key(Qt::Key_L, Qt::NoModifier, QStringLiteral("l"));
    EXPECT_EQ(tools.tool(), PaperTool::lasso);

    // With Caps Lock on (the lock bit of the key's modifier state) arrows and Space do nothing.
    const QRectF locked = *editor->selectionBounds();
    for (const int code : {int(Qt::Key_Right), int(Qt::Key_Down), int(Qt::Key_Space)}) {
        // The fixture's key can't set the native modifiers, so the event is built here with the
        // long constructor. Its Qt modifiers stay empty: only the native state tells of the lock.
        QKeyEvent press(QEvent::KeyPress, code, Qt::NoModifier, 0, 0, 0x2,
                        code == Qt::Key_Space ? QStringLiteral(" ") : QString());
        QCoreApplication::sendEvent(view->canvas(), &press);
        EXPECT_FALSE(press.isAccepted()) << code;
    }
    // Compared exactly, since a key that does nothing must not move the selection by even a
    // fraction.
    EXPECT_EQ(*editor->selectionBounds(), locked);
    EXPECT_FALSE(view->canvas()->panning());
}

TEST_F(PaperScreensTest, EraserEndSwitchesAndRestoresTheTool)
{
    show(document(1));
    tools.setTool(PaperTool::shape);
    // The eraser end is reported near twice. The second report must not take the eraser for the
    // tool to restore, or leaving would give back the eraser instead of the shape tool.
    view->canvas()->eraserProximity(true);
    view->canvas()->eraserProximity(true);
    EXPECT_EQ(tools.tool(), PaperTool::eraser);
    view->canvas()->eraserProximity(false);
    EXPECT_EQ(tools.tool(), PaperTool::shape);

    // A tool chosen while the eraser end is near, by its key or from the tool bar, goes when it
    // leaves: the tool from before the eraser comes back.
    const std::vector<std::pair<const char *, std::function<void()>>> choices = {
        {"the key t", [this] { key(Qt::Key_T, Qt::NoModifier, QStringLiteral("t")); }},
        {"the tool bar's Pen", [this] { view->findChild<QToolButton *>(QStringLiteral("tool.pen"))->click(); }},
    };
    for (const auto &[how, choose] : choices) {
        SCOPED_TRACE(how);
        // Each round starts from the shape tool again, since that is what has to come back.
        tools.setTool(PaperTool::shape);
        view->canvas()->eraserProximity(true);
        choose();
        // The choice does take effect while the eraser end is near; only its leaving undoes it.
        EXPECT_NE(tools.tool(), PaperTool::eraser);
        view->canvas()->eraserProximity(false);
        EXPECT_EQ(tools.tool(), PaperTool::shape);
    }
}

TEST_F(PaperScreensTest, MouseAndTabletStrokesEachDrawOnce)
{
    show(document(1));
    tools.setTool(PaperTool::pen);
    const QString page = editor->pages().front().id;
    drag({100, 100}, {250, 180});
    ASSERT_EQ(editor->pages().front().objects.size(), 1u);
    EXPECT_EQ(undoName(), QStringLiteral("Draw"));
    // A mouse has no pressure or tilt to give, so its ink carries the time channel alone.
    EXPECT_EQ(editor->pages().front().objects[0].ink()->channels, InkChannels::time());

    // The device states that it has position, pressure and both tilts; the last two numbers are
    // one contact point and three buttons.
    QPointingDevice pen(QStringLiteral("test pen"), 77, QInputDevice::DeviceType::Stylus,
                        QPointingDevice::PointerType::Pen,
                        QInputDevice::Capability::Position | QInputDevice::Capability::Pressure
                            | QInputDevice::Capability::XTilt | QInputDevice::Capability::YTilt,
                        1, 3);
    PaperCanvasView &canvas = *view->canvas();
    // The pressure comes from the caller and the tilt is fixed at 20 and -10 degrees. A release
    // reports no button held, as a real one would. The event must be accepted, because Qt can
    // follow an unaccepted tablet event with a mouse event, and the stroke would then be drawn
    // twice.
    const auto tablet = [&](QEvent::Type type, QPointF at, double pressure) {
        const QPointF w = canvas.widgetPoint(page, at);
        QTabletEvent event(type, &pen, w, canvas.viewport()->mapToGlobal(w), pressure, 20, -10, 0, 0, 0,
                           Qt::NoModifier, Qt::LeftButton, type == QEvent::TabletRelease ? Qt::NoButton : Qt::LeftButton);
        event.setTimestamp(++clock * 8);
        QCoreApplication::sendEvent(canvas.viewport(), &event);
        EXPECT_TRUE(event.isAccepted());
    };
    int painted = 0;
    // Counts the paint signals, to catch a sample that is drawn twice or not at all.
    QObject::connect(&canvas, &PaperCanvasView::inkPainted, [&painted] { ++painted; });
    // The pressure climbs from 0.2 to 0.8 over 30 moves, and the last move lands on (250, 360),
    // where the release follows. The release therefore brings no new point, and 1 press and 30
    // moves make 31.
    tablet(QEvent::TabletPress, {100, 300}, 0.2);
    for (int i = 1; i <= 30; ++i)
        tablet(QEvent::TabletMove, {100.0 + i * 5, 300.0 + i * 2}, 0.2 + i * 0.02);
    tablet(QEvent::TabletRelease, {250, 360}, 0);
    drain();
    EXPECT_EQ(painted, 31); // the press and every move
    ASSERT_EQ(editor->pages().front().objects.size(), 2u);
    EXPECT_EQ(editor->pages().front().objects[1].ink()->channels, InkChannels::every());
    EXPECT_EQ(undoName(), QStringLiteral("Draw"));
    // One undo takes the whole tablet stroke away and leaves the mouse's, so the stroke was a
    // single step.
    canvas.undo();
    EXPECT_EQ(editor->pages().front().objects.size(), 1u);
}

// The pen goes the mouse's way: Space held pans, a double tap on a text box opens it, and a
// side button draws nothing (its mouse press is left to the context menu).
TEST_F(PaperScreensTest, ThePenPansOpensTextBoxesAndLeavesItsSideButtonsToTheMenu)
{
    QPointingDevice pen(QStringLiteral("test pen"), 78, QInputDevice::DeviceType::Stylus,
                        QPointingDevice::PointerType::Pen,
                        QInputDevice::Capability::Position | QInputDevice::Capability::Pressure
                            | QInputDevice::Capability::XTilt | QInputDevice::Capability::YTilt,
                        1, 3);
    // Takes viewport points and hands back whether the canvas accepted the event, which is what
    // decides between the pen's way and the mouse's. The canvas is looked up at each call because
    // show builds the view only after this lambda is made.
    const auto tablet = [&](QEvent::Type type, QPointF widget, Qt::MouseButton button = Qt::LeftButton) {
        PaperCanvasView &canvas = *view->canvas();
        QTabletEvent event(type, &pen, widget, canvas.viewport()->mapToGlobal(widget),
                           type == QEvent::TabletRelease ? 0 : 0.5, 0, 0, 0, 0, 0, Qt::NoModifier, button,
                           type == QEvent::TabletRelease ? Qt::NoButton : Qt::MouseButtons(button));
        event.setTimestamp(++clock * 8);
        QCoreApplication::sendEvent(canvas.viewport(), &event);
        return event.isAccepted();
    };

    // Space and a pen drag: the page follows the pen, nothing is drawn.
    show(document(3, sampleObjects()));
    PaperCanvasView &canvas = *view->canvas();
    canvas.choose(PaperTool::pen);
    const std::size_t objects = editor->pages().front().objects.size();
    // The pan is measured from where the scroll bar stands now, not from zero.
    const int top = canvas.verticalScrollBar()->value();
    // Space goes down here and is let go only after the pan, so the pen events between find it
    // held.
    key(Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    tablet(QEvent::TabletPress, {400, 400});
    EXPECT_EQ(canvas.viewport()->cursor().shape(), Qt::ClosedHandCursor);
    // Ten moves from 400 down to 200 take the pen 200 pixels up the view. The page goes with it,
    // so the scroll bar's value grows by the same 200.
    for (int y = 380; y >= 200; y -= 20)
        tablet(QEvent::TabletMove, {400, double(y)});
    tablet(QEvent::TabletRelease, {400, 200});
    drain();
    EXPECT_EQ(canvas.verticalScrollBar()->value(), top + 200) << "the page follows the pen";
    EXPECT_EQ(editor->pages().front().objects.size(), objects) << "nothing drawn while panning";
    // A pan must not leave a drawing gesture open behind it.
    EXPECT_FALSE(editor->gesture());
    // Space has to come up before the next part, or the presses there would pan instead of
    // reaching the page.
    QKeyEvent up(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    QCoreApplication::sendEvent(&canvas, &up);

    // A side button pressed on the page draws nothing and is left to the mouse's way.
    canvas.verticalScrollBar()->setValue(top);
    const QString page = editor->pages().front().id;
    // The point (300, 650) is bare page: the lowest sample object, the image, ends at 470 + 120 =
    // 590. Nothing under the pen can therefore explain a missing stroke.
    for (const Qt::MouseButton side : {Qt::RightButton, Qt::MiddleButton}) {
        // An unaccepted press is what lets Qt go on with a mouse press, from which a context menu
        // can come.
        EXPECT_FALSE(tablet(QEvent::TabletPress, canvas.widgetPoint(page, {300, 650}), side));
        tablet(QEvent::TabletMove, canvas.widgetPoint(page, {400, 700}), side);
        EXPECT_FALSE(tablet(QEvent::TabletRelease, canvas.widgetPoint(page, {400, 700}), side));
        drain();
        EXPECT_EQ(editor->pages().front().objects.size(), objects) << "the side button draws nothing";
        EXPECT_FALSE(editor->gesture());
    }

    // Two taps of the tip on a text box open it; on the bare page they are two strokes' worth.
    canvas.choose(PaperTool::lasso);
    // Inside the box oid(3), which begins at (60, 330) and is 200 wide.
    const QPointF box = canvas.widgetPoint(page, {100, 340});
    // Qt has no double-click event for tablets, so the canvas has to tell two taps from the
    // presses themselves. They come at the same spot and 16 ms apart by the test's clock.
    tablet(QEvent::TabletPress, box);
    tablet(QEvent::TabletRelease, box);
    tablet(QEvent::TabletPress, box);
    tablet(QEvent::TabletRelease, box);
    drain();
    ASSERT_TRUE(editor->editingText());
    EXPECT_EQ(editor->editingText()->box.id, oid(3));
    EXPECT_TRUE(canvas.textBox());
    EXPECT_FALSE(editor->gesture());
}

// Wet highlighter ink multiplies with the page under it, as it will once committed: over a dark
// pen stroke it stays dark where drawn over it would lighten it. A pen stroke drawn next is
// plain paint again: white over the dark stroke shows white.
TEST_F(PaperScreensTest, WetHighlighterMultipliesAndTheNextPenDoesNot)
{
    show(document(1));
    PaperCanvasView &canvas = *view->canvas();
    const QString page = editor->pages().front().id;
    const QString pen = QStringLiteral("fountain");
    tools.setTool(PaperTool::pen);
    tools.setPen(PaperPen::fountain);
    // With recognition on, a straight stroke might turn into a shape; this test needs it to stay
    // ink.
    tools.setAutoRecognize(false);
    tools.choose(QStringLiteral("#000000"), pen);
    // The widest preset puts the sampled pixel well inside the stroke, away from its softened
    // edge.
    tools.setWidthIndex(pen, int(tools.widthPresets(pen).size()) - 1);
    drag({100, 200}, {400, 200});
    ASSERT_EQ(editor->pages().front().objects.size(), 1u);
    settle();
    // Grabs what the viewport paints at this moment, wet ink included, and reads the one pixel
    // nearest to the page point.
    const auto pixel = [&](QPointF at) {
        const QImage shot = canvas.viewport()->grab().toImage();
        return shot.pixelColor(canvas.widgetPoint(page, at).toPoint());
    };
    // Pressed and moved, not let go: only wet ink shows the stroke.
    const auto wet = [&](QPointF from, QPointF to) {
        // Leaves the button down on purpose. The caller has to send the release, or the gesture
        // stays open.
        mouse(QEvent::MouseButtonPress, canvas.widgetPoint(page, from), Qt::LeftButton);
        for (int i = 1; i <= 10; ++i)
            mouse(QEvent::MouseMove, canvas.widgetPoint(page, from + (to - from) * (i / 10.0)), Qt::LeftButton);
    };
    // The pen runs along y = 200 and the highlighter will run along x = 250, so they meet at (250,
    // 200). At (250, 160) there is only highlighter over paper.
    const QPointF crossing(250, 200), paper(250, 160);
    const QColor dark = pixel(crossing);
    // Without a dark stroke here both ways of painting would look much alike, and the comparison
    // below would say nothing.
    ASSERT_LT(dark.lightness(), 60) << "the pen stroke is drawn";

    tools.setTool(PaperTool::highlighter);
    wet({250, 150}, {250, 250});
    // The gesture is still open, so the pixels read next show wet ink and not a committed stroke.
    ASSERT_TRUE(editor->gesture());
    const QColor highlighted = pixel(paper);
    ASSERT_LT(highlighted.blue(), 235) << "the highlighter is drawn over plain paper";
    // The highlighter's share a, read off plain paper by its blue; drawn over black the stroke
    // would take a of the highlighter's red, multiplied it keeps its own.
    const QColor ink = *PaperPalette::rgb(tools.color(QStringLiteral("highlighter")));
    // With an ink blue of 55 and a measured blue of 155, a is 100 / 200 = 0.5. Over black, plain
    // painting with a red of 255 would then give about 128, while multiplying leaves the red near
    // 0.
    const double a = double(255 - highlighted.blue()) / (255 - ink.blue());
    const double drawnOver = dark.red() * (1 - a) + a * ink.red();
    // The two predictions must lie more than 30 apart before a pixel can be said to be nearer to
    // one of them.
    ASSERT_GT(drawnOver - dark.red(), 30);
    const QColor under = pixel(crossing);
    // Asks only which prediction the pixel is nearer to, so rounding and smoothing can't tip the
    // result.
    EXPECT_LT(std::abs(under.red() - dark.red()), std::abs(under.red() - drawnOver))
        << "red " << under.red() << "; the pen alone " << dark.red() << ", drawn over " << drawnOver;
    // The release commits the highlighter stroke, so the pen that follows starts a gesture of its
    // own.
    mouse(QEvent::MouseButtonRelease, canvas.widgetPoint(page, {250, 250}), Qt::NoButton);
    drain();
    ASSERT_EQ(editor->pages().front().objects.size(), 2u);
    settle();

    tools.setTool(PaperTool::pen);
    // White tells the two ways apart best: multiplied with black it stays black, painted plainly
    // it covers the black with white.
    tools.choose(QStringLiteral("#FFFFFF"), pen);
    // This line crosses the black stroke at (350, 200), away from the highlighter at x = 250.
    wet({350, 150}, {350, 250});
    // The lightest pixel across the thin line, wherever the page's half pixels fall.
    int overPen = 0;
    for (const double x : {349.5, 350.0, 350.5})
        overPen = std::max(overPen, pixel({x, 200}).lightness());
    EXPECT_GT(overPen, 200) << "white wet pen ink over black shows white, not multiplied";
    mouse(QEvent::MouseButtonRelease, canvas.widgetPoint(page, {350, 250}), Qt::NoButton);
    drain();
}

// A stroke the pointer rests on for the dwell becomes its shape before the release; a stroke
// let go at once stays ink.
TEST_F(PaperScreensTest, AHeldMouseStrokeBecomesItsShape)
{
    show(document(1));
    tools.setTool(PaperTool::pen);
    // Recognition at the release is off, so a shape can come only from the pause before it.
    tools.setAutoRecognize(false);
    // A short dwell keeps the test quick; the next part waits for it in real time.
    tools.setDwell(0.05);
    PaperCanvasView &canvas = *view->canvas();
    const QString page = editor->pages().front().id;
    // drag releases right after its last move, so this stroke never rests and has to stay ink.
    drag({100, 100}, {300, 100});
    ASSERT_EQ(editor->pages().front().objects.size(), 1u);
    EXPECT_TRUE(editor->pages().front().objects[0].ink());

    // The events are sent one by one because drag would let go at once. After the last move, at
    // (300, 200), nothing more is sent and the pointer rests.
    mouse(QEvent::MouseButtonPress, canvas.widgetPoint(page, {100, 200}), Qt::LeftButton);
    for (int i = 1; i <= 20; ++i)
        mouse(QEvent::MouseMove, canvas.widgetPoint(page, {100.0 + i * 10, 200}), Qt::LeftButton);
    // The dwell recognises the resting stroke.
    tovra::test::awaitUntil([&] { return bool(editor->preview()); }, 30000);
    // Let go only once the preview is there: the release keeps the shape that the dwell has
    // already found.
    mouse(QEvent::MouseButtonRelease, canvas.widgetPoint(page, {300, 200}), Qt::NoButton);
    drain();
    ASSERT_EQ(editor->pages().front().objects.size(), 2u);
    const PaperShape *shape = editor->pages().front().objects[1].shape();
    ASSERT_TRUE(shape);
    EXPECT_EQ(shape->shape, QStringLiteral("line"));
    // The shape holds on to the ink it was made from.
    EXPECT_TRUE(shape->sourceInk);
}

TEST_F(PaperScreensTest, PageAndZoomTexts)
{
    // The index counts from 0 and the text from 1, so index 1 of 5 reads "Page 2 of 5". The last
    // row fixes the text for a count of zero, which still says page 1.
    const struct {
        int index, count;
        const char *text;
    } pages[] = {{1, 5, "Page 2 of 5"}, {1, 3, "Page 2 of 3"}, {0, 3, "Page 1 of 3"}, {0, 0, "Page 1 of 0"}};
    for (const auto &c : pages)
        EXPECT_EQ(PaperEditorView::pageText(c.index, c.count), QString::fromLatin1(c.text)) << c.index << " of " << c.count;
    // A zoom is a factor and its text a percentage: 1.24 becomes 124, with a space before the
    // sign.
    EXPECT_EQ(PaperEditorView::zoomText(1.24), QStringLiteral("124 %"));
    EXPECT_EQ(PaperEditorView::zoomText(0.25), QStringLiteral("25 %"));
}

} // namespace
} // namespace tovra::test

namespace tovra::test {
namespace {

// The controls of a row with this tool tip, among those shown now.
QToolButton *shownButton(QWidget *row, const QString &tip)
{
    // Hidden buttons are passed over, and the first visible one whose tip or text fits is taken.
    // The result is null when none does, and the callers click it straight away, so a tip must
    // match exactly.
    for (QToolButton *button : row->findChildren<QToolButton *>())
        if (button->isVisible() && (button->toolTip() == tip || button->text() == tip))
            return button;
    return nullptr;
}

TEST_F(PaperScreensTest, TheToolBarUndoesRedoesAddsPagesAndZooms)
{
    PaperEditorView &v = show(document(1));
    // A freshly opened note has nothing to undo, which makes the added page the only step in the
    // checks that follow.
    EXPECT_FALSE(v.undoButton()->isEnabled());
    v.addPageButton()->click();
    ASSERT_EQ(editor->pages().size(), 2u);
    // Adding a page also goes to it, so the label moves on to page 2.
    EXPECT_EQ(v.pageLabel()->text(), QStringLiteral("Page 2 of 2"));
    ASSERT_TRUE(v.undoButton()->isEnabled());
    v.undoButton()->click();
    EXPECT_EQ(editor->pages().size(), 1u);
    // Undoing the one step empties the undo side and fills the redo side; the buttons have to
    // follow both.
    EXPECT_FALSE(v.undoButton()->isEnabled());
    ASSERT_TRUE(v.redoButton()->isEnabled());
    v.redoButton()->click();
    EXPECT_EQ(editor->pages().size(), 2u);

    // Keyed by title, so two entries with the same text would fall together and the count below
    // would come out short. Separators have no title to look up and are left out.
    std::map<QString, QAction *> items;
    for (QAction *a : v.zoomMenu()->defaultAction()->menu()->actions())
        if (!a->isSeparator())
            items[a->text()] = a;
    EXPECT_EQ(items.size(), 13u) << "four commands and nine steps";
    // The order matters, because each pick starts from the zoom the one before it left: 1 goes up
    // to 1.25, then 200 % sets 2, and Zoom Out steps down from there to 1.5.
    const std::vector<std::pair<QString, double>> picks = {{QStringLiteral("Zoom In"), 1.25},
                                                           {QStringLiteral("200 %"), 2},
                                                           {QStringLiteral("Zoom Out"), 1.5},
                                                           {QStringLiteral("Actual Size"), 1},
                                                           {QStringLiteral("25 %"), 0.25}};
    for (const auto &[title, zoom] : picks) {
        ASSERT_TRUE(items.count(title)) << title.toStdString();
        items[title]->trigger();
        EXPECT_DOUBLE_EQ(editor->zoom(), zoom) << title.toStdString();
        EXPECT_EQ(v.zoomMenu()->text(), PaperEditorView::zoomText(zoom));
    }
}

// Each control of the row changes the tool for the next stroke and restyles the selected ink
// in one step.
TEST_F(PaperScreensTest, TheToolRowRestylesTheSelectedInk)
{
    PaperEditorView &v = show(document(1, sampleObjects()));
    const QString page = editor->pages().front().id;
    // Copies the stroke out of the document at each call, so it shows the state after the latest
    // change. objects[0] is the line oid(1), the one selected below.
    const auto stroke = [this] { return *editor->pages().front().objects[0].ink(); };
    // Answers the colour question in code, so no dialog opens and blocks the test. These three
    // parts make up #123456.
    v.askColor = [](const QColor &) { return std::optional<QColor>(QColor(0x12, 0x34, 0x56)); };
    struct Case {
        const char *control;
        PaperTool tool;
        std::function<void()> act;
        std::function<bool(const InkStroke &)> restyled;
    };
    // The cases share one note and run in this order. The keyboard case relies on the 30 % that
    // the slider case leaves, and the checks after the loop on what the earlier cases chose.
    const std::vector<Case> cases = {
        {"width", PaperTool::pen, [&] { shownButton(v.toolRow(), QStringLiteral("Width 2.4 pt"))->click(); },
         [](const InkStroke &s) { return s.width == 2.4; }},
        {"preset colour", PaperTool::pen, [&] { shownButton(v.toolRow(), QStringLiteral("Red"))->click(); },
         [](const InkStroke &s) { return s.color.compare(QStringLiteral("#C62828"), Qt::CaseInsensitive) == 0; }},
        {"custom colour", PaperTool::pen, [&] { shownButton(v.toolRow(), QStringLiteral("Other Colour…"))->click(); },
         [](const InkStroke &s) { return s.color == QStringLiteral("#123456"); }},
        {"opacity", PaperTool::highlighter,
         [&] {
             // Two values pass while the slider is held down, yet the revision may rise by only
             // one. The value that counts is the one at the release: 30, an opacity of 0.3.
             auto *slider = v.toolRow()->findChild<QSlider *>(QStringLiteral("opacity"));
             slider->setSliderDown(true);
             slider->setValue(40);
             slider->setValue(30);
             slider->setSliderDown(false);
         },
         [](const InkStroke &s) { return s.opacity && std::abs(*s.opacity - 0.3) < 1e-9; }},
        {"opacity by keys", PaperTool::highlighter,
         [&] {
             // A key press has no release of the handle to wait for, so it must take effect by
             // itself: one Left takes 30 to 29, an opacity of 0.29.
             auto *slider = v.toolRow()->findChild<QSlider *>(QStringLiteral("opacity"));
             slider->setFocus();
             QKeyEvent left(QEvent::KeyPress, Qt::Key_Left, Qt::NoModifier);
             QCoreApplication::sendEvent(slider, &left);
         },
         [](const InkStroke &s) { return s.opacity && std::abs(*s.opacity - 0.29) < 1e-9; }},
        {"lasso ink swatch", PaperTool::lasso, [&] { shownButton(v.toolRow(), QStringLiteral("Blue"))->click(); },
         [](const InkStroke &s) { return s.color == QStringLiteral("#1F3A93"); }},
    };
    for (const Case &c : cases) {
        // The tool comes first, then the selection, then a drain, so that the row is ready before
        // act looks up its controls.
        view->canvas()->choose(c.tool);
        editor->setSelection({oid(1)}, page);
        drain();
        const int before = editor->revision();
        c.act();
        drain();
        EXPECT_TRUE(c.restyled(stroke())) << c.control;
        // No step would mean the selected ink was left alone; two would make the user undo twice
        // for one change.
        EXPECT_EQ(editor->revision(), before + 1) << c.control << ": one step";
        EXPECT_EQ(undoName(), QStringLiteral("Style")) << c.control;
    }
    // The pen keeps the custom colour although the lasso's Blue swatch recoloured the stroke after
    // it: that swatch changes the selection, not the pen.
    EXPECT_EQ(tools.color(QStringLiteral("fountain")), QStringLiteral("#123456")) << "the next stroke's colour too";
    EXPECT_DOUBLE_EQ(tools.effectiveOpacity(QStringLiteral("highlighter")), 0.29);
    view->canvas()->choose(PaperTool::highlighter);
    drain();
    // The key press rebuilds the row, so this pointer must not be used after the drain. The check
    // looks the slider up again and wants the new one to have the focus.
    auto *slider = v.toolRow()->findChild<QSlider *>(QStringLiteral("opacity"));
    slider->setFocus();
    QKeyEvent right(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
    QCoreApplication::sendEvent(slider, &right);
    drain();
    EXPECT_EQ(v.window()->focusWidget(), v.toolRow()->findChild<QSlider *>(QStringLiteral("opacity")))
        << "the rebuilt row's slider keeps the keys";
}

// No row squeezes a control below its text, at the wide window's width and at the narrowest
// the view allows.
TEST_F(PaperScreensTest, EveryRowFitsAtTheWideAndNarrowestWidths)
{
    PaperEditorView &v = show(document(1, sampleObjects()));
    const QString page = editor->pages().front().id;
    // The narrowest width is asked of the view itself, so the check follows a change in the
    // controls.
    for (const int width : {1240, v.minimumSizeHint().width()}) {
        for (const PaperTool tool : PaperTools::allTools()) {
            // The image tool is left out of this check.
            if (tool == PaperTool::image)
                continue;
            view->canvas()->choose(tool);
            // The lasso's row is measured while a stroke and a shape are selected.
            if (tool == PaperTool::lasso)
                editor->setSelection({oid(1), oid(2)}, page);
            view->resize(width, 700);
            // Choosing a tool and resizing both touch the layout, so the sizes are read only after
            // it has come to rest.
            settle();
            for (QWidget *row : std::initializer_list<QWidget *>{v.toolBar(), v.toolRow()})
                for (QWidget *control : row->findChildren<QWidget *>()) {
                    // Only visible buttons and labels are measured; plain containers have no text
                    // to cut off.
                    if (!control->isVisible() || !(qobject_cast<QAbstractButton *>(control) || qobject_cast<QLabel *>(control)))
                        continue;
                    // Names the control in a failure message. Labels and buttons both have a text
                    // property, so one lookup serves where there is no tool tip.
                    const QString what = control->toolTip().isEmpty() ? control->property("text").toString() : control->toolTip();
                    EXPECT_GE(control->width(), control->sizeHint().width())
                        << PaperTools::rawValue(tool).toStdString() << " at " << width << ": " << what.toStdString();
                    // The right edge is taken into the view's coordinates, since a control can
                    // have its full width and still hang out of the window. One that starts at
                    // 1200 and is 60 wide ends at 1260 and fails in a view of 1240.
                    EXPECT_LE(control->mapTo(&v, QPoint(control->width(), 0)).x(), v.width())
                        << PaperTools::rawValue(tool).toStdString() << " at " << width << ": " << what.toStdString();
                }
            if (tool == PaperTool::pen || tool == PaperTool::lasso)
                shoot(QStringLiteral("paper-tool-row-%1-%2.png").arg(PaperTools::rawValue(tool)).arg(width));
        }
    }
}

} // namespace
} // namespace tovra::test

namespace tovra::test {
namespace {

TEST_F(PaperScreensTest, CursorsFollowTheToolAndTheSpaceBarPans)
{
    PaperEditorView &v = show(document(3, sampleObjects()));
    PaperCanvasView &canvas = *v.canvas();
    const std::vector<std::pair<PaperTool, Qt::CursorShape>> cursors = {
        {PaperTool::pen, Qt::CrossCursor},   {PaperTool::highlighter, Qt::CrossCursor},
        {PaperTool::eraser, Qt::CrossCursor}, {PaperTool::shape, Qt::CrossCursor},
        {PaperTool::text, Qt::IBeamCursor},  {PaperTool::sticky, Qt::IBeamCursor},
        {PaperTool::lasso, Qt::ArrowCursor}};
    // The cursor is set on the viewport, the widget the pointer is really over, so it is read
    // there.
    for (const auto &[tool, shape] : cursors) {
        canvas.choose(tool);
        EXPECT_EQ(canvas.viewport()->cursor().shape(), shape) << PaperTools::rawValue(tool).toStdString();
    }

    canvas.choose(PaperTool::pen);
    const std::size_t objects = editor->pages().front().objects.size();
    const int top = canvas.verticalScrollBar()->value();
    key(Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    // Space alone shows the open hand. It closes only when the button goes down, which tells "can
    // pan" from "is panning".
    EXPECT_EQ(canvas.viewport()->cursor().shape(), Qt::OpenHandCursor);
    mouse(QEvent::MouseButtonPress, {400, 400}, Qt::LeftButton);
    EXPECT_EQ(canvas.viewport()->cursor().shape(), Qt::ClosedHandCursor);
    // The mouse goes from 400 to 200 in steps of 20, and the scroll bar must grow by those same
    // 200 pixels.
    for (int y = 380; y >= 200; y -= 20)
        mouse(QEvent::MouseMove, {400, double(y)}, Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, {400, 200}, Qt::NoButton);
    EXPECT_EQ(canvas.verticalScrollBar()->value(), top + 200) << "the page follows the hand";
    EXPECT_EQ(editor->pages().front().objects.size(), objects) << "nothing drawn";
    // Letting go of Space ends panning and brings back the cursor of the tool, which stayed the
    // pen all along.
    QKeyEvent up(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    QCoreApplication::sendEvent(&canvas, &up);
    EXPECT_EQ(canvas.viewport()->cursor().shape(), Qt::CrossCursor);
}

TEST_F(PaperScreensTest, DoubleClickingATextBoxOpensItForTyping)
{
    // opened is the id of the box that should be in editing; nullopt means that nothing may open.
    struct Case {
        const char *where;
        bool editable;
        QPointF at;
        std::optional<QString> opened;
    };
    // (100, 340) lies in the box, which starts at (60, 330), and (400, 400) in the note, which
    // covers 330 to 490 across and 330 to 430 down. (300, 700) is below all the sample objects.
    for (const Case &c : {Case{"a text box", true, {100, 340}, oid(3)},
                          Case{"a sticky note", true, {400, 400}, oid(4)},
                          Case{"a read-only box", false, {100, 340}, std::nullopt},
                          Case{"the bare page", true, {300, 700}, std::nullopt}}) {
        // The old view goes before show opens the next note, since it refers to the editor of the
        // last one.
        view.reset();
        PaperEditorView &v = show(document(1, sampleObjects()), c.editable);
        if (c.editable)
            v.canvas()->choose(PaperTool::lasso);
        const QPointF at = v.canvas()->widgetPoint(editor->pages().front().id, c.at);
        // This is the order Qt uses for a double click: the second press arrives as
        // MouseButtonDblClick instead of another MouseButtonPress, and has its own release.
        mouse(QEvent::MouseButtonPress, at, Qt::LeftButton);
        mouse(QEvent::MouseButtonRelease, at, Qt::NoButton);
        mouse(QEvent::MouseButtonDblClick, at, Qt::LeftButton);
        mouse(QEvent::MouseButtonRelease, at, Qt::NoButton);
        drain();
        EXPECT_EQ(editor->editingText() ? std::optional(editor->editingText()->box.id) : std::nullopt, c.opened) << c.where;
        EXPECT_EQ(v.canvas()->textBox() != nullptr, c.opened.has_value()) << c.where;
        // The first press may begin a gesture with the lasso; opening a box, or failing to, must
        // not leave it hanging.
        EXPECT_FALSE(editor->gesture()) << c.where;
    }
}

// Moving the selection drags its image along; the eraser shows its circle where it is.
TEST_F(PaperScreensTest, TheGhostFollowsADragAndTheEraserShowsItsCircle)
{
    PaperEditorView &v = show(document(1, sampleObjects()));
    PaperCanvasView &canvas = *v.canvas();
    const QString page = editor->pages().front().id;
    canvas.choose(PaperTool::lasso);
    editor->setSelection({oid(1)}, page); // the line from (60, 80) to (300, 160)
    // (180, 120) is the middle of the line, halfway between (60, 80) and (300, 160), so the press
    // takes hold of the selection itself.
    mouse(QEvent::MouseButtonPress, canvas.widgetPoint(page, {180, 120}), Qt::LeftButton);
    for (int i = 1; i <= 10; ++i)
        mouse(QEvent::MouseMove, canvas.widgetPoint(page, {180.0 + i * 10, 120.0 + i * 30}), Qt::LeftButton);
    // Dragging on bare page with the lasso would be another kind of gesture, so the kind is
    // checked before the ghost is.
    ASSERT_TRUE(editor->gesture() && editor->gesture()->kind == PaperGesture::Kind::transform);
    ASSERT_TRUE(canvas.ghostBounds());
    EXPECT_FALSE(canvas.ghost().isNull());
    // The ghost has to take in the whole line: its corners span 240 by 80 points from (60, 80).
    EXPECT_TRUE(canvas.ghostBounds()->contains(QRectF(60, 80, 240, 80)));
    const QImage during = canvas.viewport()->grab().toImage();
    shoot(QStringLiteral("paper-ghost-drag.png"));
    // The line's middle, moved by (100, 300), shows in the ghost before the release.
    const QPoint moved = canvas.widgetPoint(page, {280, 420}).toPoint();
    // Looks at 7 by 7 pixels around the spot, because the line is thin and its place is rounded to
    // whole pixels. One dark pixel is enough.
    int dark = 0;
    for (int dx = -3; dx <= 3; ++dx)
        for (int dy = -3; dy <= 3; ++dy)
            dark += during.pixelColor(moved + QPoint(dx, dy)).lightness() < 160 ? 1 : 0;
    EXPECT_GT(dark, 0) << "the ghost is drawn where the drag has it";
    mouse(QEvent::MouseButtonRelease, canvas.widgetPoint(page, {280, 420}), Qt::NoButton);
    drain();
    // The release commits the move, and both the ghost's bounds and its picture must be gone, or
    // the old image would stay over the page.
    EXPECT_FALSE(canvas.ghostBounds());
    EXPECT_TRUE(canvas.ghost().isNull());

    canvas.choose(PaperTool::eraser);
    // The size is the circle's full width: 40 makes a radius of 20, so with the eraser at x = 320
    // the rim is at 340.
    tools.setEraserSize(40);
    mouse(QEvent::MouseButtonPress, canvas.widgetPoint(page, {300, 560}), Qt::LeftButton);
    mouse(QEvent::MouseMove, canvas.widgetPoint(page, {320, 560}), Qt::LeftButton);
    const QImage erasing = canvas.viewport()->grab().toImage();
    // The circle's rightmost point, 20 points right of the eraser.
    const QPoint rim = canvas.widgetPoint(page, {340, 560}).toPoint();
    // Counts pixels that are strongly blue and weak in red, which white paper is not. Five in a
    // row across the rim allow for rounding.
    int accent = 0;
    for (int dx = -2; dx <= 2; ++dx) {
        const QColor c = erasing.pixelColor(rim + QPoint(dx, 0));
        accent += c.blue() > 180 && c.red() < 150 ? 1 : 0;
    }
    EXPECT_GT(accent, 0);
    mouse(QEvent::MouseButtonRelease, canvas.widgetPoint(page, {320, 560}), Qt::NoButton);
}

// Files and text dropped beside the pages or between two land on the nearest page.
TEST_F(PaperScreensTest, ADropBetweenPagesLandsOnTheNearestPage)
{
    PaperEditorView &v = show(document(2));
    PaperCanvasView &canvas = *v.canvas();
    const QString first = editor->pages()[0].id, second = editor->pages()[1].id;
    // The gap is 24 points below the first page's bottom edge, at 841.89.
    struct Case {
        const char *where;
        QString page;
        QPointF at; // in the first page's points
        QString expected;
    };
    // The middle of the gap is at 841.89 + 12 = 853.89. A drop at 846 is 4.11 points from the
    // first page and 19.89 from the second; one at 862 is 20.11 from the first and 3.89 from the
    // second. The last case lies left of the column, level with the first page.
    const Case cases[] = {
        {"the gap's upper half", first, {200, 846}, first},
        {"the gap's lower half", first, {200, 862}, second},
        {"beside the column", first, {-20, 400}, first},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.where);
        const QPointF at = canvas.widgetPoint(c.page, c.at);
        // The strict lookup has to find no page here, or the drop would not test the search for
        // the nearest one.
        ASSERT_FALSE(canvas.pagePoint(at, false)) << "off every page";
        QMimeData data;
        data.setText(QStringLiteral("Dropped"));
        // A drag enters before it drops, and the canvas has to accept the entry, or Qt would not
        // deliver a real drop to it.
        QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(canvas.viewport(), &enter);
        EXPECT_TRUE(enter.isAccepted());
        QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        // Read anew for each case, because two of them land on the first page and add to the same
        // list.
        const std::size_t before = editor->page(c.expected)->objects.size();
        QCoreApplication::sendEvent(canvas.viewport(), &drop);
        drain();
        ASSERT_EQ(editor->page(c.expected)->objects.size(), before + 1);
        EXPECT_TRUE(editor->page(c.expected)->objects.back().text());
    }
}

// Ctrl and the wheel zoom about the point under the pointer: that page point stays under it.
TEST_F(PaperScreensTest, CtrlWheelZoomsAboutThePointer)
{
    PaperEditorView &v = show(document(3));
    PaperCanvasView &canvas = *v.canvas();
    // At twice the size the pages outgrow the view, which gives the scroll bars room to move.
    editor->setZoom(2);
    settle();
    // Starts away from the ends of both bars, so that a zoom can shift the page either way without
    // being stopped at an edge.
    canvas.verticalScrollBar()->setValue(canvas.verticalScrollBar()->maximum() / 3);
    canvas.horizontalScrollBar()->setValue(canvas.horizontalScrollBar()->maximum() / 2);
    // One notch is 120 units of wheel angle. The first round zooms in by one notch and the second
    // out by two, from wherever the first one ended.
    for (const int notches : {1, -2}) {
        SCOPED_TRACE(notches);
        const QPointF pointer(120, 90);
        // Gives the page's id together with the point on it, so the same spot can be found again
        // at the new zoom.
        const auto under = canvas.pagePoint(pointer, false);
        ASSERT_TRUE(under);
        const double before = editor->zoom();
        QWheelEvent wheel(pointer, canvas.viewport()->mapToGlobal(pointer), QPoint(), QPoint(0, 120 * notches),
                          Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(canvas.viewport(), &wheel);
        // If the zoom had not changed, the point would trivially have stayed in place.
        ASSERT_NE(editor->zoom(), before);
        const QPointF now = canvas.widgetPoint(under->first, under->second);
        // The scroll bars hold whole pixels, so the point can come back up to a pixel off.
        EXPECT_NEAR(now.x(), pointer.x(), 1.0);
        EXPECT_NEAR(now.y(), pointer.y(), 1.0);
    }
}

// Every way to zoom keeps the page point at the middle of the view where it was: the keys, the
// Format menu's Bigger and Smaller, the tool bar's zoom menu and the Paper menu. Zooming in on
// page 5 of a long note leaves it the current page.
TEST_F(PaperScreensTest, EveryZoomRouteKeepsTheMiddleOfTheView)
{
    using Zoom = std::function<void(PaperEditorView &)>;
    // Returns a function that runs only later, in the loop, so the title is captured by value and
    // doesn't dangle.
    const auto toolBar = [](const QString &title) -> Zoom {
        return [title](PaperEditorView &v) {
            for (QAction *a : v.zoomMenu()->defaultAction()->menu()->actions())
                if (a->text() == title) {
                    a->trigger();
                    return;
                }
            // Reached only when no entry has the title, so a renamed entry fails here by name and
            // not as a wrong zoom further down.
            ADD_FAILURE() << "no " << title.toStdString();
        };
    };
    const auto paperMenu = [this](const QString &title) -> Zoom {
        return [this, title](PaperEditorView &v) {
            // The menu is built afresh from the entries at each use, and the unique pointer
            // deletes it at the end of the call even though it has a parent. Its titles include
            // the shortcut text, so the routes spell them out in full.
            std::unique_ptr<QMenu> menu(PaperMenus::menu(PaperMenus::paperEntries(*editor, {}), &v));
            for (QAction *a : menu->actions())
                if (a->text() == title) {
                    a->trigger();
                    return;
                }
            ADD_FAILURE() << "no " << title.toStdString();
        };
    };
    const auto format = [](EditorCommand command) -> Zoom {
        return [command](PaperEditorView &v) {
            // The font commands are sent to the canvas as a menu item would send them; on paper
            // they zoom.
            EXPECT_TRUE(sendCommand(command, CommandSender::menuItem(), v.canvas()));
        };
    };
    const auto keys = [this](int code, const QString &text) -> Zoom {
        return [this, code, text](PaperEditorView &) { key(code, Qt::ControlModifier, text); };
    };
    // from is the zoom set before the route runs and to the one it must reach. The Actual Size
    // routes start at 2, since from 1 they would change nothing.
    const struct Route {
        const char *name;
        double from;
        Zoom zoom;
        double to;
    } routes[] = {
        {"Ctrl+=", 1, keys(Qt::Key_Equal, QStringLiteral("=")), 1.25},
        {"Ctrl+-", 1, keys(Qt::Key_Minus, QStringLiteral("-")), 0.75},
        {"Ctrl+0", 2, keys(Qt::Key_0, QStringLiteral("0")), 1},
        {"Format > Bigger", 1, format(EditorCommand::tovraBiggerFont), 1.25},
        {"Format > Smaller", 1, format(EditorCommand::tovraSmallerFont), 0.75},
        {"the tool bar's Zoom In", 1, toolBar(QStringLiteral("Zoom In")), 1.25},
        {"the tool bar's Zoom Out", 1, toolBar(QStringLiteral("Zoom Out")), 0.75},
        {"the tool bar's Actual Size", 2, toolBar(QStringLiteral("Actual Size")), 1},
        {"the tool bar's 200 %", 1, toolBar(QStringLiteral("200 %")), 2},
        {"the Paper menu's Zoom In", 1, paperMenu(QStringLiteral("Zoom In  (Ctrl++)")), 1.25},
        {"the Paper menu's Zoom Out", 1, paperMenu(QStringLiteral("Zoom Out  (Ctrl+\u2212)")), 0.75},
        {"the Paper menu's Actual Size", 2, paperMenu(QStringLiteral("Actual Size")), 1},
    };
    for (const Route &route : routes) {
        SCOPED_TRACE(route.name);
        PaperEditorView &v = show(document(12));
        PaperCanvasView &canvas = *v.canvas();
        // The zoom is set before going to the page, because the page's place in the scrolled
        // column depends on it.
        editor->setZoomValue(route.from);
        editor->goToPage(editor->pages()[4].id);
        settle();
        ASSERT_EQ(v.pageLabel()->text(), QStringLiteral("Page 5 of 12"));
        // The middle is in viewport pixels; pagePoint turns it into a point on a page, which is
        // then followed through the zoom.
        const QPointF middle(canvas.viewport()->width() / 2.0, canvas.viewport()->height() / 2.0);
        const auto under = canvas.pagePoint(middle, false);
        ASSERT_TRUE(under);
        // The middle has to lie on page 5 itself, or the label check after zooming in would be
        // about another page.
        ASSERT_EQ(under->first, editor->pages()[4].id);
        route.zoom(v);
        settle();
        ASSERT_DOUBLE_EQ(editor->zoom(), route.to);
        const QPointF now = canvas.widgetPoint(under->first, under->second);
        // Only the height is compared. The limit of 1.5 pixels leaves room for rounding to whole
        // scroll positions.
        EXPECT_NEAR(now.y(), middle.y(), 1.5) << "the middle of the view stays on its page point";
        // Checked only when zooming in: a smaller zoom brings more pages into view, and an earlier
        // one may rightly become the current page.
        if (route.to > route.from) {
            EXPECT_EQ(v.pageLabel()->text(), QStringLiteral("Page 5 of 12"));
        }
        // The view is dropped before the next round opens a new note, as it refers to this round's
        // editor.
        view.reset();
    }
}

// An existing box opens with its text selected, so typing replaces it; a new one with the caret.
TEST_F(PaperScreensTest, AnOpenedTextBoxHasItsTextSelected)
{
    PaperEditorView &v = show(document(1, sampleObjects()));
    v.canvas()->choose(PaperTool::lasso);
    const QPointF at = v.canvas()->widgetPoint(editor->pages().front().id, {100, 340});
    // The same four events as a real double click, at a point inside the box "Meeting notes".
    mouse(QEvent::MouseButtonPress, at, Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, at, Qt::NoButton);
    mouse(QEvent::MouseButtonDblClick, at, Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, at, Qt::NoButton);
    drain();
    PaperTextBoxView *box = v.canvas()->textBox();
    ASSERT_TRUE(box);
    const qsizetype length = box->textView().textStorage().string().size();
    // An empty text would make a selection from 0 mean nothing, so the text has to be there first.
    ASSERT_GT(length, 0);
    EXPECT_EQ(box->textView().selection().selectedRange().location, 0);
    // "Meeting notes" has 13 characters. The selection must cover at least these and may take in
    // more of the storage.
    EXPECT_GE(box->textView().selection().selectedRange().length, QStringLiteral("Meeting notes").size());
}

// A scroll makes the first page on screen current, even while the current one still shows;
// an edit of the page in hand leaves it current.
TEST_F(PaperScreensTest, TheFirstPageOnScreenBecomesCurrentOnAScroll)
{
    PaperEditorView &v = show(document(3));
    PaperCanvasView &canvas = *v.canvas();
    // Starts on the second page, so that both a page above and a page below are there to scroll
    // to.
    editor->goToPage(editor->pages()[1].id);
    settle();
    ASSERT_EQ(editor->currentPageID(), editor->pages()[1].id);
    // Back up a third of the view: the first page's end shows above the second's top.
    canvas.verticalScrollBar()->setValue(canvas.verticalScrollBar()->value() - canvas.viewport()->height() / 3);
    settle();
    EXPECT_EQ(editor->currentPageID(), editor->pages()[0].id);
    EXPECT_EQ(v.pageLabel()->text(), PaperEditorView::pageText(0, 3));

    // Drawn on the second page while the first still shows at the top: the second stays current.
    canvas.choose(PaperTool::pen);
    const QString second = editor->pages()[1].id;
    // Both points are near the top of the second page, which the scroll has left in view. The
    // fixture's drag draws on the first page only, so the events are sent by hand here.
    const QPointF from = canvas.widgetPoint(second, {100, 60}), to = canvas.widgetPoint(second, {200, 90});
    mouse(QEvent::MouseButtonPress, from, Qt::LeftButton);
    for (int i = 1; i <= 10; ++i)
        mouse(QEvent::MouseMove, from + (to - from) * (i / 10.0), Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, to, Qt::NoButton);
    drain();
    ASSERT_EQ(editor->page(second)->objects.size(), 1u);
    // The edit makes the second page current again, although no scroll happened and the first page
    // is still the topmost on screen.
    EXPECT_EQ(editor->currentPageID(), second);
}

// A screen reader's press on a tool, pen, width or colour button chooses it, as a click does;
// the button shows as a button, selected while chosen, and only one of a row is.
TEST_F(PaperScreensTest, AScreenReaderPressChoosesAsAClickDoes)
{
    PaperEditorView &v = show(document(1));
    // A known tool and pen to start from, so that each press below has something to change.
    v.canvas()->choose(PaperTool::pen);
    tools.setPen(PaperPen::ballpoint);
    settle();
    // Goes the way a screen reader does: find the interface, check the role, then run the press
    // action by name. A missing button arrives as null and gives no interface, so the first
    // assertion catches it. The assertions leave only this lambda; the test itself goes on.
    const auto press = [](QAbstractButton *button) {
        QAccessibleInterface *a = QAccessible::queryAccessibleInterface(button);
        ASSERT_TRUE(a);
        EXPECT_EQ(a->role(), QAccessible::Button);
        QAccessibleActionInterface *actions = a->actionInterface();
        ASSERT_TRUE(actions);
        ASSERT_TRUE(actions->actionNames().contains(QAccessibleActionInterface::pressAction()));
        actions->doAction(QAccessibleActionInterface::pressAction());
        drain();
    };
    // Matches the accessible name among visible buttons only, and gives null when none has it.
    const auto named = [&](const QString &name) -> QAbstractButton * {
        for (auto *b : v.findChildren<QAbstractButton *>())
            if (b->isVisible() && b->accessibleName() == name)
                return b;
        return nullptr;
    };
    press(named(QStringLiteral("Highlighter")));
    EXPECT_EQ(tools.tool(), PaperTool::highlighter);
    press(named(QStringLiteral("Pen")));
    EXPECT_EQ(tools.tool(), PaperTool::pen);
    press(named(QStringLiteral("Marker")));
    EXPECT_EQ(tools.pen(), PaperPen::marker);
    // Choosing the marker changes the row, so its width buttons are looked up only after things
    // have settled.
    settle();
    const std::vector<double> widths = tools.widthPresets(QStringLiteral("marker"));
    QAbstractButton *thin = named(QStringLiteral("Width %1 points").arg(widths.front()));
    ASSERT_TRUE(thin);
    press(thin);
    // The thinnest preset is the first in the list, and its index is 0.
    EXPECT_EQ(tools.widthIndex().at(QStringLiteral("marker")), 0);
    settle();
    // The buttons are found again by name, since the press may have rebuilt the row and left the
    // earlier pointers stale.
    int chosen = 0;
    for (const double w : widths)
        if (QAbstractButton *b = named(QStringLiteral("Width %1 points").arg(w)))
            chosen += QAccessible::queryAccessibleInterface(b)->state().selected ? 1 : 0;
    EXPECT_EQ(chosen, 1) << "one width is chosen";
    // The last preset is taken, so its index is the number of presets less one.
    const QString swatchName = PaperColor::nameOf(tools.colorPresets(QStringLiteral("marker")).back());
    QAbstractButton *swatch = named(swatchName);
    ASSERT_TRUE(swatch) << swatchName.toStdString();
    press(swatch);
    EXPECT_EQ(tools.colorIndex().at(QStringLiteral("marker")), int(tools.colorPresets(QStringLiteral("marker")).size()) - 1);
    settle();
    // Looked up once more after settling, because the selected state has to be on the button shown
    // now.
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(named(swatchName))->state().selected);
}

// The page sidebar's rows offer "Bookmark" to assistive technologies, which toggles the page's
// bookmark; a press goes to the page.
TEST_F(PaperScreensTest, ASidebarRowOffersBookmark)
{
    PaperEditorView &v = show(document(3));
    QListWidget *list = v.pageSidebar()->list();
    QAccessibleInterface *a = QAccessible::queryAccessibleInterface(list);
    ASSERT_TRUE(a);
    ASSERT_GE(a->childCount(), 3);
    // Children count from 0, so this is the second page's row.
    QAccessibleInterface *row = a->child(1);
    ASSERT_TRUE(row);
    // The name a screen reader hears must be the one stored on the list item, not a text made up a
    // second time.
    EXPECT_EQ(row->text(QAccessible::Name), list->item(1)->data(Qt::AccessibleTextRole).toString());
    QAccessibleActionInterface *actions = row->actionInterface();
    ASSERT_TRUE(actions);
    ASSERT_TRUE(actions->actionNames().contains(QStringLiteral("Bookmark")));
    actions->doAction(QStringLiteral("Bookmark"));
    drain();
    EXPECT_TRUE(editor->pages()[1].bookmark);
    // The rows are made again after the change; the new row toggles it back.
    QAccessibleInterface *again = a->child(1);
    ASSERT_TRUE(again);
    again->actionInterface()->doAction(QStringLiteral("Bookmark"));
    drain();
    EXPECT_FALSE(editor->pages()[1].bookmark);
    // The third row, so the press has to leave the page that is current now.
    a->child(2)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    drain();
    EXPECT_EQ(editor->currentPageID(), editor->pages()[2].id);
}

// The page sidebar as the keys reach it: Up and Down take the page along with the highlight,
// End onto the add tile adds nothing until Return, which adds a page at the end; Return on a
// page row goes to it. The filter's segments are one group named "Show".
TEST_F(PaperScreensTest, TheSidebarsKeysGoToPagesAndReturnChooses)
{
    PaperEditorView &v = show(document(3));
    PaperPageSidebar &sidebar = *v.pageSidebar();
    QListWidget *list = sidebar.list();
    ASSERT_EQ(editor->currentPageID(), pid(0));
    list->setFocus();
    // keyClick sends a press and a release to the list; the drain lets the page change through
    // before the next key.
    const auto type = [&](Qt::Key key) {
        QTest::keyClick(list, key);
        drain();
    };
    type(Qt::Key_Down);
    EXPECT_EQ(editor->currentPageID(), pid(1));
    EXPECT_EQ(v.pageLabel()->text(), PaperEditorView::pageText(1, 3));
    type(Qt::Key_Down);
    EXPECT_EQ(editor->currentPageID(), pid(2));
    type(Qt::Key_Up);
    EXPECT_EQ(editor->currentPageID(), pid(1));
    // The highlight has to stand on the same row as the current page, also on the way back up.
    EXPECT_EQ(list->currentRow(), 1);

    // The add tile is the list's last item, so End reaches it and the current page stays as it
    // was.
    type(Qt::Key_End);
    EXPECT_EQ(list->currentItem(), sidebar.addTile());
    EXPECT_EQ(editor->pages().size(), 3u) << "the tile adds when chosen, not when reached";
    EXPECT_EQ(editor->currentPageID(), pid(1));
    type(Qt::Key_Return);
    ASSERT_EQ(editor->pages().size(), 4u);
    // Return adds the page behind the others and goes to it, so the fourth page is the current
    // one.
    EXPECT_EQ(editor->currentPageID(), editor->pages().back().id);

    // Scrolled away from the current page, Return on its row brings it back.
    v.canvas()->verticalScrollBar()->setValue(0);
    settle();
    // Moving the highlight from code doesn't go to the page: the next check still finds the first
    // page current. Return therefore has something to do.
    list->setCurrentRow(2);
    ASSERT_EQ(editor->currentPageID(), pid(0)) << "set by the scroll";
    type(Qt::Key_Return);
    EXPECT_EQ(editor->currentPageID(), pid(2));

    // Both filter buttons have to share one parent, because that parent is what carries the
    // group's name.
    QWidget *filter = sidebar.allPagesButton()->parentWidget();
    ASSERT_EQ(filter, sidebar.bookmarkedButton()->parentWidget());
    QAccessibleInterface *named = QAccessible::queryAccessibleInterface(filter);
    ASSERT_TRUE(named);
    EXPECT_EQ(named->text(QAccessible::Name), QStringLiteral("Show"));
}

// A held pen trembles: its samples keep coming, all within the rest's reach, and the stroke
// still becomes its shape while they do.
TEST_F(PaperScreensTest, AHeldPensTremorStillBecomesItsShape)
{
    show(document(1));
    tools.setTool(PaperTool::pen);
    tools.setAutoRecognize(false);
    // Longer than the 20 ms between trembling samples, so the shape can come only if those samples
    // don't start the rest over.
    tools.setDwell(0.3);
    PaperCanvasView &canvas = *view->canvas();
    const QString page = editor->pages().front().id;
    // This test keeps its own clock, so it can space the samples as a pen would and not by the
    // fixture's fixed 8 ms.
    ulong ms = 1000;
    const auto send = [&](QEvent::Type type, QPointF at, Qt::MouseButtons buttons) {
        QMouseEvent event(type, canvas.widgetPoint(page, at), canvas.viewport()->mapToGlobal(canvas.widgetPoint(page, at)),
                          Qt::LeftButton, buttons, Qt::NoModifier);
        event.setTimestamp(ms);
        QCoreApplication::sendEvent(canvas.viewport(), &event);
    };
    send(QEvent::MouseButtonPress, {100, 200}, Qt::LeftButton);
    // Twenty moves of 10 points, 8 ms apart, draw the line to (300, 200) in 160 ms.
    for (int i = 1; i <= 20; ++i) {
        ms += 8;
        send(QEvent::MouseMove, {100.0 + i * 10, 200}, Qt::LeftButton);
    }
    // Resting at the end, half a point up and down, a sample every 20 ms of the pen's clock.
    int wobble = 0;
    // The tremor doesn't put the shape off.
    tovra::test::awaitUntil(
        [&] {
            // Looks before sending, so that no further sample arrives once the shape has been
            // found.
            if (editor->preview())
                return true;
            ms += 20;
            // Odd counts go to 200.5 and even ones to 199.5, so the samples differ by one point
            // and never drift away.
            send(QEvent::MouseMove, {300, 200 + ((++wobble % 2) ? 0.5 : -0.5)}, Qt::LeftButton);
            return bool(editor->preview());
        },
        20000);
    send(QEvent::MouseButtonRelease, {300, 200}, Qt::NoButton);
    drain();
    // The shape has taken the stroke's place: one object, not ink with a shape beside it.
    ASSERT_EQ(editor->pages().front().objects.size(), 1u);
    const PaperShape *shape = editor->pages().front().objects[0].shape();
    ASSERT_TRUE(shape);
    EXPECT_EQ(shape->shape, QStringLiteral("line"));
}

// A drag past the bottom of the view scrolls the pages up under it, and past the top back
// down; the stroke stays on the page it began on.
TEST_F(PaperScreensTest, ADragPastTheEdgeScrollsThePages)
{
    show(document(3));
    tools.setTool(PaperTool::pen);
    tools.setAutoRecognize(false);
    PaperCanvasView &canvas = *view->canvas();
    QScrollBar &bar = *canvas.verticalScrollBar();
    const QString page = editor->pages().front().id;
    bar.setValue(0);
    settle();
    const double bottom = canvas.viewport()->height();
    // Worked out once, before the pages move. The later points are in view pixels, since it is the
    // pointer's place in the view that makes the pages scroll.
    const QPointF from = canvas.widgetPoint(page, {100, 300});
    mouse(QEvent::MouseButtonPress, from, Qt::LeftButton);
    // The moves run evenly to 30 pixels below the view. From y = 300 in a view 700 high, they go
    // down 43 pixels at a time and end at 730.
    for (int i = 1; i <= 10; ++i)
        mouse(QEvent::MouseMove, {from.x() + i * 5, from.y() + (bottom + 30 - from.y()) * i / 10.0}, Qt::LeftButton);
    const int scrolled = bar.value();
    EXPECT_GE(scrolled, 30) << "at least as far as the drag went past";
    // One move to 20 pixels above the view is enough to turn the scrolling round.
    mouse(QEvent::MouseMove, {from.x() + 60, -20}, Qt::LeftButton);
    EXPECT_LT(bar.value(), scrolled);
    mouse(QEvent::MouseButtonRelease, {from.x() + 60, -20}, Qt::NoButton);
    drain();
    // The scrolling must neither split the stroke nor hand its end to the second page, however far
    // the pages moved under the pointer.
    EXPECT_EQ(editor->pages().front().objects.size(), 1u);
    EXPECT_TRUE(editor->pages()[1].objects.empty());
}

} // namespace
} // namespace tovra::test
