// Presses, drags and releases on a real editor over a temporary library, and the drag geometry.
#include "PaperEditorTestSupport.h"

#include <cmath>

namespace tovra {
namespace {

using namespace test;

// Adds to the editor fixture the two helpers these tests drive the pointer with. A gesture takes
// the same path each time: pointerDown begins it and says whether there is one, pointerMoved feeds
// it samples, pointerUp commits it. Each test then reads the outcome from the undo name, the
// selection and the first page's objects.
class Gestures : public EditorTest {
protected:
    static LiveStroke::Sample at(double x, double y, double t = 0) { return sample(QPointF(x, y), t); }
    // Sends one move sample, straight to the end point, and only when the press began a gesture.
    // With equal end points it acts as a tap.
    void drag(QPointF from, QPointF to, bool shift = false)
    {
        if (editor->pointerDown(at(from.x(), from.y()), pid(0), InkChannels::time(), shift)) {
            editor->pointerMoved({at(to.x(), to.y(), 0.1)}, shift);
            editor->pointerUp();
        }
    }
};

TEST_F(Gestures, ShapeDragsAddOnlyPastThreePoints)
{
    open(document(1));
    tools.setTool(PaperTool::shape);
    // 1.5 points along each axis is about 2.1 points in all, so the drag stays under the limit.
    drag({100, 100}, {101.5, 101.5});
    EXPECT_FALSE(editor->controller().canUndo()) << "a drag under 3 points adds nothing";
    drag({100, 100}, {200, 150});
    EXPECT_EQ(undoName(), QStringLiteral("Add Rectangle"));
    ASSERT_EQ(firstPage().objects.size(), 1u);
    // A drawn shape is left selected, ready for its handles.
    EXPECT_EQ(editor->selection(), std::vector<QString>{firstPage().objects[0].id()});
    EXPECT_FALSE(editor->gesture());
}

TEST_F(Gestures, TheLassoToolMovesSelectsAndLassos)
{
    open(document(1, {rect(oid(1), {100, 100, 50, 50}), rect(oid(2), {300, 100, 50, 50})}));
    tools.setTool(PaperTool::lasso);

    // The press lands on the left edge of the first rectangle. The drag ends where it began, so
    // the transform it commits is the identity.
    drag({100, 120}, {100, 120});
    EXPECT_EQ(editor->selection(), std::vector<QString>{oid(1)}) << "a press on an object selects it";
    EXPECT_FALSE(editor->controller().canUndo()) << "an identity transform adds no step";

    // Just outside the bounds, within 4 points and away from the handles: a move, same selection.
    ASSERT_TRUE(editor->pointerDown(at(153, 110), pid(0), InkChannels::time(), false));
    EXPECT_EQ(editor->gesture()->kind, PaperGesture::Kind::transform);
    EXPECT_EQ(editor->selection(), std::vector<QString>{oid(1)});
    // Ten points to the right, so the corner at (100, 100) must end at (110, 100).
    editor->pointerMoved({at(163, 110)}, false);
    editor->pointerUp();
    EXPECT_EQ(undoName(), QStringLiteral("Move"));
    EXPECT_EQ(firstPage().objects[0].shape()->points[0], (std::vector<double>{110, 100}));

    // A shift lasso around the second adds it to the selection.
    ASSERT_TRUE(editor->pointerDown(at(250, 50), pid(0), InkChannels::time(), true));
    // The loop encloses 300 to 350 by 100 to 150, the whole second rectangle. The first now spans
    // 110 to 160 and lies outside, so only shift keeps it selected.
    editor->pointerMoved({at(400, 50), at(400, 200), at(250, 200), at(250, 50)}, true);
    editor->pointerUp();
    EXPECT_EQ(editor->selection(), (std::vector<QString>{oid(1), oid(2)}));

    // A plain lasso replaces it; a tap on empty paper clears it.
    drag({250, 50}, {250, 50});
    EXPECT_TRUE(editor->selection().empty());
    EXPECT_FALSE(editor->selectionPage());
}

TEST_F(Gestures, EraserTapsAndMisses)
{
    open(document(1, {line(oid(1), {100, 300}, {200, 300})}));
    tools.setTool(PaperTool::eraser);
    drag({150, 500}, {150, 500});
    EXPECT_FALSE(editor->controller().canUndo()) << "touching nothing makes no step";
    // A press and release without any move must erase by itself, so no sample is sent between
    // them.
    ASSERT_TRUE(editor->pointerDown(at(150, 300), pid(0), InkChannels::time(), false));
    editor->pointerUp();
    EXPECT_EQ(undoName(), QStringLiteral("Erase"));
    EXPECT_TRUE(firstPage().objects.empty());
}

TEST_F(Gestures, HeldInkBecomesAShape)
{
    open(document(1));
    tools.setTool(PaperTool::pen);
    ASSERT_TRUE(editor->pointerDown(at(100, 100, 0), pid(0), InkChannels::time(), false));
    // One sample per point from x = 101 to 300, the last at 2.0 seconds. The dwell checks below
    // are therefore 0.2 and 0.5 seconds after the pen came to rest.
    std::vector<LiveStroke::Sample> samples;
    for (int i = 1; i <= 200; ++i)
        samples.push_back(at(100 + i, 100, i / 100.0));
    editor->pointerMoved(samples, false);
    EXPECT_FALSE(editor->checkDwell(2.2)) << "not rested long enough";
    ASSERT_TRUE(editor->checkDwell(2.5));
    ASSERT_TRUE(editor->preview());
    EXPECT_EQ(editor->preview()->shape, QStringLiteral("line"));
    EXPECT_EQ(announced.back(), QStringLiteral("Line recognised; release to keep it"));

    // Three points off the resting place, which also restarts the wait.
    editor->pointerMoved({at(300, 103, 2.6)}, false);
    EXPECT_FALSE(editor->preview()) << "a move over 2 points clears it";
    editor->pointerMoved({at(300, 100, 2.7)}, false);
    // Rest is counted from the latest move at 2.7, so this is 0.6 seconds and the line is
    // recognised again. Without it the release would leave plain ink.
    ASSERT_TRUE(editor->checkDwell(3.3));
    editor->pointerUp();
    EXPECT_EQ(undoName(), QStringLiteral("Draw Shape"));
    ASSERT_EQ(firstPage().objects.size(), 1u);
    // The shape carries the ink it was recognised from.
    EXPECT_TRUE(firstPage().objects[0].shape() && firstPage().objects[0].shape()->sourceInk);

    // Without holding, plain ink.
    drag({100, 200}, {150, 220});
    EXPECT_EQ(undoName(), QStringLiteral("Draw"));
}

TEST_F(Gestures, AReadOnlyEditorOnlySelects)
{
    open(document(1, {rect(oid(1), {100, 100, 50, 50})}), false);
    tools.setTool(PaperTool::pen);
    // The press returns false because no gesture begins, yet it selects what it hit, even with the
    // pen chosen.
    EXPECT_FALSE(editor->pointerDown(at(100, 120), pid(0), InkChannels::time(), false));
    EXPECT_FALSE(editor->gesture());
    EXPECT_EQ(editor->selection(), std::vector<QString>{oid(1)});
    // Taken after the press, so that only the move and the release are measured. They are called
    // directly because drag() would skip them after a refused press.
    const int before = redraws;
    editor->pointerMoved({at(1, 1)}, false);
    editor->pointerUp();
    EXPECT_EQ(redraws, before) << "no gesture: nothing to redraw";
}

TEST_F(Gestures, HandlesAndDragGeometry)
{
    const QRectF r(100, 100, 200, 100);
    // Handle 8 sits above the middle of the top edge, 24 points away on screen. In page points
    // that is 24 / 0.25 = 96 at the lowest zoom and 24 / 2 = 12 at zoom 2.
    const std::vector<QPointF> far = PaperEditor::handles(r, 0.1);
    EXPECT_EQ(far[8], QPointF(200, 100 - 96)) << "zoom 0.1 acts as 0.25";
    EXPECT_EQ(PaperEditor::handles(r, 2)[8], QPointF(200, 88));

    struct Row {
        PaperShapeKind kind;
        QPointF to, expected;
    };
    // Lines and arrows snap to the nearest 45 degrees and keep the longer side: (10, 4) is at
    // about 22 degrees and goes flat, (10, 6) at about 31 and goes diagonal. A rectangle becomes a
    // square of its longer side, each sign kept, so (-3, 8) gives (-8, 8).
    for (const Row &row : {Row{PaperShapeKind::line, {10, 4}, {10, 0}}, Row{PaperShapeKind::line, {10, 6}, {10, 10}},
                           Row{PaperShapeKind::arrow, {4, 10}, {0, 10}}, Row{PaperShapeKind::rect, {-3, 8}, {-8, 8}}})
        EXPECT_EQ(PaperEditor::constrained(row.kind, {0, 0}, row.to), row.expected) << row.to.x() << "," << row.to.y();

    PaperImage picture(oid(2), QStringLiteral("res"), 400, 400, 100, 50);
    open(document(1, {rect(oid(1), {100, 100, 100, 100}), picture}));
    editor->setSelection({oid(1)}, pid(0));
    // The later points are all relative to the bounds the editor reports, so the factors hold
    // whatever those bounds include.
    const QRectF b = *editor->selectionBounds();
    EXPECT_EQ(editor->transformHandle(b.topLeft(), pid(0)), PaperTransformKind::resize(0));
    EXPECT_FALSE(editor->transformHandle(b.topLeft(), pid(1))) << "another page";

    // Dragging the bottom-right corner onto the anchor floors the factor at 0.05, past it -0.05.
    const QTransform onto = editor->transform(PaperTransformKind::resize(4), b.bottomRight(), b.topLeft(), false);
    EXPECT_DOUBLE_EQ(onto.m11(), 0.05);
    // A hair beyond the anchor the raw factor is a tiny negative number. Its size is raised to
    // 0.05 and its sign kept, so the selection mirrors.
    const QTransform past = editor->transform(PaperTransformKind::resize(4), b.bottomRight(), b.topLeft() - QPointF(0.001, 0.001), false);
    EXPECT_DOUBLE_EQ(past.m11(), -0.05);
    // An edge handle scales one axis, even with shift.
    const QTransform edge = editor->transform(PaperTransformKind::resize(3), b.bottomRight(), b.bottomRight() + QPointF(b.width(), 50), true);
    EXPECT_DOUBLE_EQ(edge.m11(), 2);
    EXPECT_DOUBLE_EQ(edge.m22(), 1);
    // A corner scales freely, unless a picture is selected.
    const QPointF corner = b.bottomRight() + QPointF(b.width(), 0);
    EXPECT_DOUBLE_EQ(editor->transform(PaperTransformKind::resize(4), b.bottomRight(), corner, false).m22(), 1);
    // With the picture in the selection the same sideways drag must scale both axes alike, though
    // shift is not held.
    editor->setSelection({oid(1), oid(2)}, pid(0));
    const QRectF both = *editor->selectionBounds();
    const QTransform uniform = editor->transform(PaperTransformKind::resize(4), both.bottomRight(),
                                                 both.bottomRight() + QPointF(both.width(), 0), false);
    EXPECT_DOUBLE_EQ(uniform.m11(), uniform.m22());

    // Rotation with shift snaps to 15 degrees.
    const QPointF c = both.center();
    // Drags from the point at angle 0 to the one at the given angle, 100 points from the centre,
    // and reads the angle back from the matrix, where a Qt rotation has m11 = cos and m12 = sin.
    const auto rotated = [&](double degrees) {
        const double a = degrees * M_PI / 180;
        const QTransform t = editor->transform(PaperTransformKind::rotate(), c + QPointF(100, 0),
                                               c + QPointF(100 * std::cos(a), 100 * std::sin(a)), true);
        return std::atan2(t.m12(), t.m11()) * 180 / M_PI;
    };
    // The two inputs lie on either side of 7.5, the midpoint between snaps.
    EXPECT_NEAR(rotated(7), 0, 1e-9);
    EXPECT_NEAR(rotated(8), 15, 1e-9);
}

} // namespace
} // namespace tovra
