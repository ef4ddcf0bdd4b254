// What the canvas draws over its pages: the wet ink or the shape recognised from it, the
// eraser's circle and path, the lasso, a shape being dragged out, the selection's outline and
// its handles; as paths and pens first, then as pixels on the canvas.
#include "PaperScreensTestSupport.h"

#include "TovraEditor/EditorCanvas.h"
#include "TovraPaperEditor/PaperOverlays.h"
#include "TovraPaperEditor/PaperTextBoxView.h"
#include "TovraPaperEngine/PaperRenderer.h"

#include <QtWidgets/QScrollBar>

namespace tovra::test {
namespace {

const QColor accent(48, 140, 198);
const QString pageID = QStringLiteral("page");

std::vector<QPolygonF> pieces(const QPainterPath &path)
{
    const QList<QPolygonF> list = path.toSubpathPolygons();
    return {list.begin(), list.end()};
}

void expectNear(QRectF actual, QRectF expected, const char *what)
{
    EXPECT_NEAR(actual.left(), expected.left(), 1e-6) << what;
    EXPECT_NEAR(actual.top(), expected.top(), 1e-6) << what;
    EXPECT_NEAR(actual.width(), expected.width(), 1e-6) << what;
    EXPECT_NEAR(actual.height(), expected.height(), 1e-6) << what;
}

void expectNear(QPointF actual, QPointF expected, const char *what)
{
    EXPECT_NEAR(actual.x(), expected.x(), 1e-6) << what;
    EXPECT_NEAR(actual.y(), expected.y(), 1e-6) << what;
}

// The dashes a pen draws, in the points of its path (a pen counts them in its widths).
std::vector<double> dashes(const QPen &pen)
{
    std::vector<double> lengths;
    for (const double d : pen.dashPattern())
        lengths.push_back(d * pen.widthF());
    return lengths;
}

void expectDashes(const QPen &pen, const std::vector<double> &expected)
{
    const std::vector<double> actual = dashes(pen);
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i)
        EXPECT_NEAR(actual[i], expected[i], 1e-9) << "dash " << i;
}

LiveStroke stroke(const QString &brush, const QString &color)
{
    LiveStroke live(brush, color, 3, std::nullopt, InkChannels::time());
    std::vector<LiveStroke::Sample> samples;
    for (int i = 0; i <= 40; ++i)
        samples.push_back(sample({100.0 + i * 5, 200}, i / 100.0));
    live.add(samples);
    return live;
}

PaperGesture gestureOn(PaperGesture::Kind kind, const std::vector<QPointF> &path = {})
{
    PaperGesture gesture;
    gesture.kind = kind;
    gesture.page = pageID;
    gesture.path = path;
    return gesture;
}

PaperGesture inkGesture(const QString &brush, const QString &color)
{
    PaperGesture gesture = gestureOn(PaperGesture::Kind::ink);
    gesture.stroke = stroke(brush, color);
    return gesture;
}

// The selection's outline 2 screen points outside its bounds and 1 wide, dashed 5 and 3
// points; handles of 7 screen points at the corners and edge midpoints and a knob on a stem
// 24 points above the top edge. Below zoom 0.25 the sizes are those of 0.25.
TEST(PaperOverlayGeometry, TheSelectionKeepsItsScreenSizesDownToAQuarter)
{
    const QRectF bounds(100, 200, 160, 120);
    struct Case {
        double zoom;
        double outside, width, square, knob; // page points
    };
    const Case cases[] = {
        {4, 0.5, 0.25, 1.75, 6},
        {1, 2, 1, 7, 24},
        {0.25, 8, 4, 28, 96},
        {0.1, 8, 4, 28, 96},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "zoom " << c.zoom);
        const std::vector<PaperOverlay> overlays = PaperOverlays::selection(bounds, pageID, c.zoom, true, accent);
        ASSERT_EQ(overlays.size(), 2u);
        const PaperOverlay &outline = overlays[0];
        EXPECT_EQ(outline.layer, PaperOverlay::Layer::selection);
        EXPECT_EQ(outline.page, pageID);
        const std::vector<QPolygonF> rectangle = pieces(outline.path);
        ASSERT_EQ(rectangle.size(), 1u);
        EXPECT_EQ(rectangle[0].size(), 5) << "one closed rectangle";
        expectNear(outline.path.boundingRect(), bounds.adjusted(-c.outside, -c.outside, c.outside, c.outside),
                   "outline");
        EXPECT_NEAR(outline.pen.widthF(), c.width, 1e-9);
        EXPECT_EQ(outline.pen.color(), accent);
        EXPECT_EQ(outline.brush.style(), Qt::NoBrush);
        expectDashes(outline.pen, {5, 3});

        const PaperOverlay &handles = overlays[1];
        EXPECT_EQ(handles.layer, PaperOverlay::Layer::handles);
        EXPECT_EQ(handles.brush.color(), QColor(Qt::white));
        EXPECT_EQ(handles.pen.color(), accent);
        EXPECT_NEAR(handles.pen.widthF(), c.width, 1e-9);
        EXPECT_EQ(handles.pen.style(), Qt::SolidLine);
        const std::vector<QPolygonF> parts = pieces(handles.path);
        ASSERT_EQ(parts.size(), 10u) << "eight squares, the stem and the knob";
        const double midX = bounds.center().x(), midY = bounds.center().y();
        const QPointF centres[] = {{100, 200}, {midX, 200}, {260, 200}, {260, midY},
                                   {260, 320}, {midX, 320}, {100, 320}, {100, midY}};
        const double h = c.square / 2;
        for (int i = 0; i < 8; ++i) {
            SCOPED_TRACE(testing::Message() << "handle " << i);
            EXPECT_EQ(parts[std::size_t(i)].size(), 5);
            expectNear(parts[std::size_t(i)].boundingRect(), QRectF(centres[i] - QPointF(h, h), QSizeF(c.square, c.square)),
                       "square");
        }
        const QPointF knob(midX, 200 - c.knob);
        ASSERT_EQ(parts[8].size(), 2);
        expectNear(parts[8].front(), {midX, 200}, "stem from the top middle");
        expectNear(parts[8].back(), knob + QPointF(0, h), "stem to the knob");
        expectNear(parts[9].boundingRect(), QRectF(knob - QPointF(h, h), QSizeF(c.square, c.square)), "knob");
        EXPECT_EQ(PaperOverlays::selection(bounds, pageID, c.zoom, false, accent).size(), 1u) << "no handles asked";
    }
}

// The wet ink in its colour (black when the colour doesn't resolve), multiplied for the
// highlighter only; while a recognised shape shows, only that shape, in its own colour and
// width and never filled.
TEST(PaperOverlayGeometry, WetInkOrTheRecognisedShapeInItsColour)
{
    struct Case {
        const char *what;
        QString brush, color;
        QColor drawn;
        bool multiply;
    };
    const Case cases[] = {
        {"a pen", QStringLiteral("ballpoint"), QStringLiteral("#FF0000"), QColor(255, 0, 0), false},
        {"the highlighter", QStringLiteral("highlighter"), QStringLiteral("#FFE066"), QColor(0xff, 0xe0, 0x66), true},
        {"a colour that doesn't resolve", QStringLiteral("ballpoint"), QStringLiteral("ink"), QColor(Qt::black), false},
    };
    PaperShape recognised(oid(1), QStringLiteral("rect"), {{100, 190}, {300, 190}, {300, 210}, {100, 210}},
                          QStringLiteral("#00AA00"), 3.5);
    recognised.fill = QStringLiteral("#FFFF00");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const PaperGesture gesture = inkGesture(c.brush, c.color);
        const std::vector<PaperOverlay> wet = PaperOverlays::gesture(gesture, std::nullopt, std::nullopt, 6, accent);
        ASSERT_EQ(wet.size(), 1u);
        EXPECT_EQ(wet[0].layer, PaperOverlay::Layer::wet);
        EXPECT_EQ(wet[0].brush.color(), c.drawn);
        EXPECT_EQ(wet[0].pen.style(), Qt::NoPen);
        EXPECT_EQ(wet[0].multiply, c.multiply);
        EXPECT_NEAR(wet[0].opacity, gesture.stroke->outline()->opacity, 1e-9);
        EXPECT_TRUE(wet[0].path.boundingRect().contains(QRectF(110, 199, 180, 2)));

        const std::vector<PaperOverlay> shown = PaperOverlays::gesture(gesture, recognised, std::nullopt, 6, accent);
        ASSERT_EQ(shown.size(), 1u) << "no wet ink under the preview";
        EXPECT_EQ(shown[0].layer, PaperOverlay::Layer::preview);
        EXPECT_EQ(shown[0].pen.color(), QColor(0, 0xaa, 0));
        EXPECT_DOUBLE_EQ(shown[0].pen.widthF(), 3.5);
        EXPECT_EQ(shown[0].pen.capStyle(), Qt::RoundCap);
        EXPECT_EQ(shown[0].pen.joinStyle(), Qt::RoundJoin);
        EXPECT_EQ(shown[0].brush.style(), Qt::NoBrush) << "a filled shape previews as its outline";
        EXPECT_FALSE(shown[0].multiply);
        expectNear(shown[0].path.boundingRect(), QRectF(100, 190, 200, 20), "the shape's path");
    }
}

// The eraser: a circle of its size at its newest point and a line through its path; the lasso
// a closed polygon; both dashed 4 and 3 in the accent, 1 point wide, unfilled. A shape dragged
// out shows in its own colour and width.
TEST(PaperOverlayGeometry, EraserLassoAndShapeDrag)
{
    const std::vector<QPointF> path = {{10, 10}, {20, 15}, {30, 10}};
    PaperGesture erase = gestureOn(PaperGesture::Kind::erase, path);
    const std::vector<PaperOverlay> erasing = PaperOverlays::gesture(erase, std::nullopt, std::nullopt, 12, accent);
    ASSERT_EQ(erasing.size(), 1u);
    const std::vector<QPolygonF> eraser = pieces(erasing[0].path);
    ASSERT_EQ(eraser.size(), 2u);
    expectNear(eraser[0].boundingRect(), QRectF(24, 4, 12, 12), "the circle at the newest point");
    EXPECT_EQ(eraser[1], QPolygonF(QList<QPointF>(path.begin(), path.end()))) << "the line through the path";
    erase.path.clear();
    const std::vector<PaperOverlay> none = PaperOverlays::gesture(erase, std::nullopt, std::nullopt, 12, accent);
    ASSERT_EQ(none.size(), 1u);
    EXPECT_TRUE(none[0].path.isEmpty());

    PaperGesture lasso = gestureOn(PaperGesture::Kind::lasso, path);
    const std::vector<PaperOverlay> lassoing = PaperOverlays::gesture(lasso, std::nullopt, std::nullopt, 12, accent);
    ASSERT_EQ(lassoing.size(), 1u);
    const std::vector<QPolygonF> loop = pieces(lassoing[0].path);
    ASSERT_EQ(loop.size(), 1u);
    EXPECT_EQ(loop[0], QPolygonF({{10, 10}, {20, 15}, {30, 10}, {10, 10}})) << "closed back to the first point";
    lasso.path.clear();
    EXPECT_TRUE(PaperOverlays::gesture(lasso, std::nullopt, std::nullopt, 12, accent).empty());

    for (const PaperOverlay &overlay : {erasing[0], lassoing[0]}) {
        EXPECT_EQ(overlay.layer, PaperOverlay::Layer::path);
        EXPECT_EQ(overlay.pen.color(), accent);
        EXPECT_DOUBLE_EQ(overlay.pen.widthF(), 1);
        expectDashes(overlay.pen, {4, 3});
        EXPECT_EQ(overlay.brush.style(), Qt::NoBrush);
    }

    const PaperGesture drag = gestureOn(PaperGesture::Kind::shape);
    PaperShape ellipse(oid(2), QStringLiteral("ellipse"), {{50, 60}, {150, 60}, {150, 120}, {50, 120}},
                       QStringLiteral("#3366CC"), 2.25);
    ellipse.fill = QStringLiteral("#FFFFFF");
    const std::vector<PaperOverlay> dragging = PaperOverlays::gesture(drag, std::nullopt, ellipse, 12, accent);
    ASSERT_EQ(dragging.size(), 1u);
    EXPECT_EQ(dragging[0].layer, PaperOverlay::Layer::preview);
    EXPECT_EQ(dragging[0].pen.color(), QColor(0x33, 0x66, 0xcc));
    EXPECT_DOUBLE_EQ(dragging[0].pen.widthF(), 2.25);
    EXPECT_EQ(dragging[0].brush.style(), Qt::NoBrush);
}

class PaperOverlayState : public EditorTest {
protected:
    PaperEditor &openShape(bool editable)
    {
        open(document(1, {rect(oid(2), {340, 80, 160, 120})}), editable);
        editor->setSelection({oid(2)}, firstPage().id);
        return *editor;
    }
    std::optional<PaperOverlay> layer(PaperOverlay::Layer kind) const
    {
        for (const PaperOverlay &overlay : PaperOverlays::of(*editor, accent))
            if (overlay.layer == kind)
                return overlay;
        return std::nullopt;
    }
    void press(QPointF at) { editor->pointerDown(sample(at, 0), firstPage().id, InkChannels::time(), false); }
    void moveTo(QPointF at) { editor->pointerMoved({sample(at, 0.1)}, false); }
};

// Handles show while the lasso is the tool or nothing is being drawn, and never in a read-only
// editor; the outline shows in every case.
TEST_F(PaperOverlayState, HandlesOnlyWhereTheyCanBeUsed)
{
    struct Case {
        const char *what;
        bool editable;
        PaperTool tool;
        std::optional<QPointF> pressed; // a gesture begun there, the selection made again after it
        bool handles;
    };
    const Case cases[] = {
        {"the lasso, nothing drawn", true, PaperTool::lasso, std::nullopt, true},
        {"the pen, nothing drawn", true, PaperTool::pen, std::nullopt, true},
        {"a read-only editor", false, PaperTool::lasso, std::nullopt, false},
        {"a read-only editor, pressed on the selection", false, PaperTool::lasso, QPointF(420, 140), false},
        {"a pen stroke under way", true, PaperTool::pen, QPointF(100, 500), false},
        {"the eraser under way", true, PaperTool::eraser, QPointF(100, 500), false},
        {"a shape being dragged out", true, PaperTool::shape, QPointF(100, 500), false},
        {"the lasso dragging the selection", true, PaperTool::lasso, QPointF(420, 140), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        editor.reset();
        tools.setTool(c.tool);
        openShape(c.editable);
        if (c.pressed) {
            press(*c.pressed);
            moveTo(*c.pressed + QPointF(5, 5));
            editor->setSelection({oid(2)}, firstPage().id);
        }
        EXPECT_TRUE(layer(PaperOverlay::Layer::selection));
        EXPECT_EQ(layer(PaperOverlay::Layer::handles).has_value(), c.handles);
    }
}

// A press anywhere on a drawn handle picks that handle, at every zoom.
TEST_F(PaperOverlayState, TheDrawnHandlesAreTheOnesAPressHits)
{
    openShape(true);
    const QString page = firstPage().id;
    for (const double zoom : {4.0, 1.0, 0.25}) {
        SCOPED_TRACE(testing::Message() << "zoom " << zoom);
        editor->setZoomValue(zoom);
        const std::optional<PaperOverlay> handles = layer(PaperOverlay::Layer::handles);
        ASSERT_TRUE(handles);
        const std::vector<QPolygonF> parts = pieces(handles->path);
        ASSERT_EQ(parts.size(), 10u);
        for (int i = 0; i < 9; ++i) {
            // The squares, then the knob after its stem.
            const QRectF drawn = parts[std::size_t(i == 8 ? 9 : i)].boundingRect();
            const PaperEditor::TransformKind expected =
                i == 8 ? PaperEditor::TransformKind::rotate() : PaperEditor::TransformKind::resize(i);
            const double inset = drawn.width() * 0.02;
            const QRectF inside = drawn.adjusted(inset, inset, -inset, -inset);
            for (const QPointF at : {drawn.center(), inside.topLeft(), inside.topRight(), inside.bottomLeft(),
                                     inside.bottomRight()})
                EXPECT_EQ(editor->transformHandle(at, page), expected) << "handle " << i;
        }
    }
}

// While the selection is moved or turned, the outline and handles go around the box of where
// it is now: a quarter turn's box, not a turned rectangle.
TEST_F(PaperOverlayState, TheOutlineFollowsTheTransformedBox)
{
    tools.setTool(PaperTool::lasso);
    openShape(true);
    const QRectF bounds = *editor->selectionBounds();
    const QPointF c = bounds.center();
    struct Case {
        const char *what;
        QPointF from, to;
        QRectF box;
    };
    const Case cases[] = {
        {"a move", c, c + QPointF(50, 30), bounds.translated(50, 30)},
        {"a quarter turn", PaperEditor::handles(bounds, 1)[8], QPointF(c.x() + 100, c.y()),
         QRectF(c.x() - bounds.height() / 2, c.y() - bounds.width() / 2, bounds.height(), bounds.width())},
    };
    for (const Case &t : cases) {
        SCOPED_TRACE(t.what);
        press(t.from);
        moveTo(t.to);
        ASSERT_TRUE(editor->gesture() && editor->gesture()->kind == PaperGesture::Kind::transform);
        const std::optional<PaperOverlay> outline = layer(PaperOverlay::Layer::selection);
        ASSERT_TRUE(outline);
        const std::vector<QPolygonF> rectangle = pieces(outline->path);
        ASSERT_EQ(rectangle.size(), 1u);
        for (int i = 0; i + 1 < rectangle[0].size(); ++i) {
            const QPointF a = rectangle[0][i], b = rectangle[0][i + 1];
            EXPECT_TRUE(std::abs(a.x() - b.x()) < 1e-6 || std::abs(a.y() - b.y()) < 1e-6) << "edge " << i;
        }
        expectNear(outline->path.boundingRect(), t.box.adjusted(-2, -2, 2, 2), "outline");
        const std::optional<PaperOverlay> handles = layer(PaperOverlay::Layer::handles);
        ASSERT_TRUE(handles);
        expectNear(pieces(handles->path)[4].boundingRect().center(), t.box.bottomRight(), "bottom-right handle");
        editor->cancelGesture();
    }
}

// A dark scheme: Qt derives the shades and the disabled texts from the button and window
// colours; the accent is the dark scheme's own.
QPalette darkScheme()
{
    QPalette p(QColor(0x3a, 0x3a, 0x3a), QColor(0x2d, 0x2d, 0x2d));
    p.setColor(QPalette::Base, QColor(0x21, 0x21, 0x21));
    p.setColor(QPalette::Highlight, QColor(0x2f, 0x6f, 0xd0));
    p.setColor(QPalette::HighlightedText, Qt::white);
    return p;
}

class PaperOverlayScreens : public PaperScreensTest {
protected:
    void TearDown() override
    {
        PaperScreensTest::TearDown();
        QApplication::setPalette(m_palette);
    }
    QImage shot() const { return view->canvas()->viewport()->grab().toImage(); }
    QPointF at(QPointF page) const { return view->canvas()->widgetPoint(editor->pages().front().id, page); }
    // Mouse moves through page points, the button held.
    void stroke(const std::vector<QPointF> &points)
    {
        mouse(QEvent::MouseButtonPress, at(points.front()), Qt::LeftButton);
        for (std::size_t i = 1; i < points.size(); ++i)
            mouse(QEvent::MouseMove, at(points[i]), Qt::LeftButton);
    }
    void letGo(QPointF page)
    {
        mouse(QEvent::MouseButtonRelease, at(page), Qt::NoButton);
        drain();
    }
    // Pixels within `radius` of a page point that pass the test.
    int count(const QImage &image, QPointF page, int radius, const std::function<bool(QColor)> &test) const
    {
        const QPoint centre = at(page).toPoint();
        int n = 0;
        for (int dy = -radius; dy <= radius; ++dy)
            for (int dx = -radius; dx <= radius; ++dx)
                n += test(image.pixelColor(centre + QPoint(dx, dy))) ? 1 : 0;
        return n;
    }
    // Red, or red drawn over part of a white pixel.
    static bool red(QColor c) { return c.red() > 150 && c.red() - std::max(c.green(), c.blue()) > 90; }
    // How much of the accent a pixel over white paper holds, 0 to 1.
    double cover(QColor c) const
    {
        const QColor a = view->canvas()->palette().color(QPalette::Highlight);
        return std::clamp(double(c.blue() - c.red()) / (a.blue() - a.red()), 0.0, 1.0);
    }
    bool accented(QColor c) const { return cover(c) > 0.25; }
    // Scrolls so that the page point shows at the viewport point.
    void scrollTo(QPointF page, QPointF where)
    {
        PaperCanvasView &canvas = *view->canvas();
        const QPointF now = at(page);
        canvas.horizontalScrollBar()->setValue(canvas.horizontalScrollBar()->value() + int(now.x() - where.x()));
        canvas.verticalScrollBar()->setValue(canvas.verticalScrollBar()->value() + int(now.y() - where.y()));
        settle();
    }
    // The view and its editor gone, and the light or the dark scheme on for the next show().
    void startOver(bool dark)
    {
        view.reset();
        editor.reset();
        QApplication::setPalette(dark ? darkScheme() : m_palette);
    }

    QPalette m_palette = QApplication::palette();
};

// A held stroke recognised as a line shows only the line, in the pen's red, not its wet ink;
// moving on clears the preview and the wet ink shows again.
TEST_F(PaperOverlayScreens, WetInkHidesUnderTheRecognisedShapeAndComesBack)
{
    show(document(1));
    const QString brush = QStringLiteral("ballpoint");
    tools.setTool(PaperTool::pen);
    tools.setPen(PaperPen::ballpoint);
    tools.setAutoRecognize(false);
    tools.setDwell(1e5); // recognised below when the test asks, never by the clock
    tools.choose(QStringLiteral("#FF0000"), brush);
    tools.setWidthIndex(brush, int(tools.widthPresets(brush).size()) - 1);
    // An arc whose middle sags 20 points: the line recognised from it runs through its mean,
    // about 7 points above the middle.
    std::vector<QPointF> arc;
    for (int i = 0; i <= 30; ++i)
        arc.push_back({100.0 + i * 10, 200 + 20 * std::sin(std::numbers::pi * i / 30)});
    stroke(arc);
    const QPointF sag(250, 220);
    const QImage wet = shot();
    ASSERT_GT(count(wet, sag, 1, red), 0) << "the wet ink is drawn";

    ASSERT_TRUE(editor->checkDwell(1e9));
    ASSERT_TRUE(editor->preview());
    ASSERT_EQ(editor->preview()->shape, QStringLiteral("line"));
    const std::vector<std::vector<double>> &ends = editor->preview()->points;
    const QPointF chord((ends[0][0] + ends[1][0]) / 2, (ends[0][1] + ends[1][1]) / 2);
    ASSERT_GT(sag.y() - chord.y(), 5);
    ASSERT_EQ(count(wet, chord, 0, red), 0);
    const QImage previewed = shot();
    shoot(QStringLiteral("paper-overlay-recognised-line.png"));
    EXPECT_EQ(count(previewed, sag, 1, red), 0) << "no wet ink under the preview";
    EXPECT_GT(count(previewed, chord, 1, red), 0) << "the line in the pen's colour";
    EXPECT_EQ(count(previewed, chord, 1, [this](QColor c) { return accented(c); }), 0) << "not in the accent";

    mouse(QEvent::MouseMove, at({400, 230}), Qt::LeftButton);
    ASSERT_FALSE(editor->preview()) << "moving on clears the preview";
    const QImage after = shot();
    EXPECT_GT(count(after, sag, 1, red), 0) << "the wet ink is back";
    EXPECT_EQ(count(after, chord, 0, red), 0);
    letGo({400, 230});
}

// On screen the outline lies 2 pixels outside the selected object and is 1 pixel wide, at
// zoom 4 and at the smallest zoom.
TEST_F(PaperOverlayScreens, TheOutlineIsTwoPixelsOutAndOneWide)
{
    show(document(1, {rect(oid(2), {200, 200, 300, 400})}));
    view->canvas()->choose(PaperTool::lasso);
    editor->setSelection({oid(2)}, editor->pages().front().id);
    const QRectF bounds = *editor->selectionBounds();
    for (const double zoom : {4.0, 0.25}) {
        SCOPED_TRACE(testing::Message() << "zoom " << zoom);
        editor->setZoom(zoom);
        settle();
        scrollTo(bounds.topLeft(), {100, 100});
        const QImage image = shot();
        shoot(QStringLiteral("paper-overlay-outline-zoom-%1.png").arg(zoom));
        const QPointF topLeft = at(bounds.topLeft()), bottomLeft = at(bounds.bottomLeft());
        const double left = topLeft.x();
        int dashed = 0;
        // Each row of the left edge, away from its three handles, the outline's dashes cover.
        for (int y = int(topLeft.y()) + 6; y < std::min(int(bottomLeft.y()) - 6, image.height()); ++y) {
            if (std::abs(y - (topLeft.y() + bottomLeft.y()) / 2) < 6)
                continue;
            double width = 0, moment = 0;
            for (int x = int(left) - 8; x <= int(left); ++x) {
                const double a = cover(image.pixelColor(x, y));
                width += a;
                moment += a * (x + 0.5);
            }
            if (width < 0.9)
                continue; // between two dashes, or at a dash's end
            ++dashed;
            EXPECT_NEAR(width, 1, 0.15) << "row " << y;
            EXPECT_NEAR(moment / width, left - 2, 0.3) << "row " << y;
        }
        EXPECT_GT(dashed, 3);
    }
}

// The rotation knob above the selection shows only where handles can be used.
TEST_F(PaperOverlayScreens, NoHandlesWhenReadOnlyOrWhileDrawing)
{
    struct Case {
        const char *what;
        bool editable;
        bool drawing;
        bool knob;
    };
    const Case cases[] = {
        {"editable", true, false, true},
        {"read-only", false, false, false},
        {"a pen stroke under way", true, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        view.reset();
        editor.reset();
        show(document(1, {rect(oid(2), {200, 200, 160, 120})}), c.editable);
        const QString page = editor->pages().front().id;
        if (c.drawing) {
            view->canvas()->choose(PaperTool::pen);
            stroke({{100, 500}, {150, 520}, {200, 500}});
        }
        editor->setSelection({oid(2)}, page);
        const QRectF bounds = *editor->selectionBounds();
        const QPointF knob = PaperEditor::handles(bounds, editor->zoom())[8];
        const QImage image = shot();
        EXPECT_EQ(count(image, knob, 5, [this](QColor p) { return accented(p); }) > 0, c.knob);
        // A quarter along the top edge, away from the handles, wider than one dash and its gap.
        const QPointF edge(bounds.left() + bounds.width() / 4, bounds.top() - 2);
        EXPECT_GT(count(image, edge, 5, [this](QColor p) { return accented(p); }), 0) << "the outline shows";
        if (c.drawing)
            letGo({200, 500});
    }
}

// The lasso leaves the page under it as it was, and the eraser draws no trail of its width.
TEST_F(PaperOverlayScreens, TheLassoAndTheEraserDrawOnlyTheirLines)
{
    show(document(1));
    const auto paper = [](QColor c) { return c == QColor(Qt::white); };
    view->canvas()->choose(PaperTool::lasso);
    stroke({{100, 100}, {300, 100}, {300, 300}, {100, 300}});
    ASSERT_TRUE(editor->gesture() && editor->gesture()->kind == PaperGesture::Kind::lasso);
    const QImage lassoing = shot();
    EXPECT_EQ(count(lassoing, {200, 200}, 3, paper), 49) << "not filled";
    EXPECT_GT(count(lassoing, {200, 100}, 3, [this](QColor c) { return accented(c); }), 0) << "its dashed line";
    letGo({100, 300});

    view->canvas()->choose(PaperTool::eraser);
    tools.setEraserSize(40);
    stroke({{100, 400}, {200, 400}, {300, 400}});
    const QImage erasing = shot();
    EXPECT_EQ(count(erasing, {200, 410}, 2, paper), 25) << "beside the path, inside the eraser's width";
    EXPECT_GT(count(erasing, {200, 400}, 3, [this](QColor c) { return accented(c); }), 0) << "the line on the path";
    EXPECT_GT(count(erasing, {300, 380}, 1, [this](QColor c) { return accented(c); }), 0) << "the circle's top";
    letGo({300, 400});
}

// Every overlay, in the light and the dark scheme, to be looked at.
TEST_F(PaperOverlayScreens, OverlaysInBothSchemes)
{
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        startOver(dark);
        const QString scheme = dark ? QStringLiteral("dark") : QStringLiteral("light");
        show(document(1, sampleObjects()));
        const QString page = editor->pages().front().id;
        PaperCanvasView &canvas = *view->canvas();
        canvas.choose(PaperTool::lasso);
        editor->setSelection({oid(2)}, page);
        shoot(QStringLiteral("paper-overlay-selection-%1.png").arg(scheme));
        // The outline and handles three times their size, to be looked at closely.
        const QRect near = QRectF(at({300, 40}), at({540, 240})).toAlignedRect();
        ASSERT_TRUE(saveRendering(shot().copy(near).scaled(near.size() * 3), // nearest pixel: no smoothing
                                  QStringLiteral("paper-overlay-selection-%1-detail.png").arg(scheme)));

        stroke({{60, 220}, {260, 215}, {300, 300}, {80, 310}});
        shoot(QStringLiteral("paper-overlay-lasso-%1.png").arg(scheme));
        letGo({80, 310});

        canvas.choose(PaperTool::eraser);
        tools.setEraserSize(30);
        stroke({{300, 480}, {400, 510}, {520, 490}});
        shoot(QStringLiteral("paper-overlay-eraser-%1.png").arg(scheme));
        letGo({520, 490});

        canvas.choose(PaperTool::shape);
        tools.setShapeKind(PaperShapeKind::ellipse);
        tools.choose(QStringLiteral("#D03030"), QStringLiteral("ballpoint"));
        stroke({{300, 530}, {400, 560}, {540, 600}});
        shoot(QStringLiteral("paper-overlay-shape-%1.png").arg(scheme));
        EXPECT_GT(count(shot(), {420, 530}, 2, red), 0) << "the shape's own colour";
        letGo({540, 600});
    }
}

// A page's shadow is soft: darkest at the page's edge, fading over a few points below it and
// beside it, gone a little farther out; in the light and the dark scheme.
TEST_F(PaperOverlayScreens, APageCastsASoftShadow)
{
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        startOver(dark);
        show(document(1));
        view->resize(1000, 1100); // the page's foot on screen at 100 %
        settle();
        PaperCanvasView &canvas = *view->canvas();
        const QPointF foot = at({300, editor->pages().front().height});
        ASSERT_LT(foot.y() + 20, canvas.viewport()->height());
        const QImage image = shot();
        const auto below = [&](int d) {
            return image.pixelColor((QPointF(foot.x(), foot.y() + d) * image.devicePixelRatio()).toPoint()).lightness();
        };
        const int ground = below(20);
        EXPECT_LT(below(1), below(3));
        EXPECT_LT(below(3), below(5));
        EXPECT_LT(below(5), ground) << "still shaded five points below";
        EXPECT_LE(std::abs(below(14) - ground), 1) << "gone fourteen points below";
        const QPointF side = at({-3, 400});
        EXPECT_LT(image.pixelColor((side * image.devicePixelRatio()).toPoint()).lightness(), ground) << "beside the page";
        shoot(QStringLiteral("paper-page-shadow-%1.png").arg(dark ? QStringLiteral("dark") : QStringLiteral("light")));
    }
}

// The text box's editor magnifies with the pages: at 200 % it opens twice the box's width, its
// text twice the size, as tall as the box drawn there and never under 28 points; a zoom while
// it is open follows; what was typed reads back the same.
TEST_F(PaperOverlayScreens, TheTextBoxEditorMagnifiesWithThePages)
{
    std::map<double, double> textHeights;
    for (const bool dark : {false, true}) {
        for (const double zoom : {1.0, 2.0}) {
            const QString name = QStringLiteral("paper-text-box-%1-%2.png")
                                     .arg(int(zoom * 100))
                                     .arg(dark ? QStringLiteral("dark") : QStringLiteral("light"));
            SCOPED_TRACE(name.toStdString());
            startOver(dark);
            show(document(1, sampleObjects()));
            PaperCanvasView &canvas = *view->canvas();
            editor->setZoom(zoom);
            canvas.choose(PaperTool::lasso);
            for (const auto &[id, point, height] : {std::tuple{oid(3), QPointF(100, 340), 28.0},
                                                    std::tuple{oid(4), QPointF(400, 400), 100.0}}) {
                scrollTo(point, QPointF(300, 300));
                const QPointF where = at(point);
                mouse(QEvent::MouseButtonPress, where, Qt::LeftButton);
                mouse(QEvent::MouseButtonRelease, where, Qt::NoButton);
                mouse(QEvent::MouseButtonDblClick, where, Qt::LeftButton);
                mouse(QEvent::MouseButtonRelease, where, Qt::NoButton);
                drain();
                PaperTextBoxView *box = canvas.textBox();
                ASSERT_TRUE(box);
                const PaperTextBox &edited = editor->editingText()->box;
                ASSERT_EQ(edited.id, id);
                EXPECT_EQ(box->width(), int(std::ceil(edited.width * zoom)));
                EXPECT_GE(box->height(), int(height * zoom)) << "the box's own height, magnified";
                EXPECT_EQ(box->pos(), (at({edited.x, edited.y}) - QPointF(0, box->textTopOffset())).toPoint())
                    << "raised so that its text stands where the page draws it";
                if (id == oid(3)) {
                    // The laid-out text within the editor's fixed margins, which don't magnify.
                    textHeights[zoom] = box->contentHeight() - 2 * EditorCanvas::topInset;
                    shoot(name);
                }
                QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
                QCoreApplication::sendEvent(box->canvas(), &escape);
                drain();
                ASSERT_FALSE(canvas.textBox());
            }
        }
        EXPECT_NEAR(textHeights[2.0] / textHeights[1.0], 2.0, 0.15) << "the text twice the size";
    }

    // Zoomed while open: the editor follows, and the text reads back as it was.
    startOver(false);
    show(document(1, sampleObjects()));
    PaperCanvasView &canvas = *view->canvas();
    canvas.choose(PaperTool::lasso);
    const QPointF where = at({100, 340});
    mouse(QEvent::MouseButtonPress, where, Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, where, Qt::NoButton);
    mouse(QEvent::MouseButtonDblClick, where, Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, where, Qt::NoButton);
    drain();
    ASSERT_TRUE(canvas.textBox());
    const std::vector<DocNode> before = canvas.textBox()->paragraphs();
    editor->setZoom(1.5);
    drain();
    ASSERT_TRUE(canvas.textBox()) << "still open";
    EXPECT_EQ(canvas.textBox()->width(), int(std::ceil(200 * 1.5)));
    EXPECT_EQ(canvas.textBox()->paragraphs(), before);
}

} // namespace
} // namespace tovra::test
