/*
 * Opens notes with a picture on a canvas and works the controls that appear when it is selected:
 * toolbar, resize handle, outline and drop feedback. ControlsFixture::open links a
 * ResourceRendering to a new view, lays the note out and selects the picture; the tests go on from
 * the controls it returns. Presses, moves and button clicks then travel through the controls into
 * the note, where the result is read back as image attributes and undo names. Attachment frames
 * are in content coordinates, so the scroll offset has to come off before they serve as places in
 * the viewport.
 */
#include "CanvasFixture.h"
#include "ReadyPictures.h"

#include "TovraEditor/ImageControls.h"
#include "TovraEditor/ResourceEditing.h"
#include "TovraEditor/ResourceRendering.h"

#include <QtCore/QFuture>
#include <QtCore/QMimeData>
#include <QtGui/QAccessible>
#include <QtGui/QDrag>
#include <QtGui/QDragEnterEvent>
#include <QtGui/QDragLeaveEvent>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QLineEdit>

namespace tovra::testing {
namespace {


// Width, alignment and list place can be left unset, and then stay unset in the block: no default
// is written into the attributes, which is what the tests for "Fit" and for no alignment rely on.
Block controlsPicture(QSizeF, std::optional<double> width = std::nullopt,
                      std::optional<ImageAttributes::Alignment> alignment = std::nullopt,
                      std::optional<ListContext> list = std::nullopt)
{
    ImageAttributes image;
    image.resourceID = QStringLiteral("photo");
    image.displayWidth = width;
    image.alignment = alignment;
    return atom(BlockKind::image(image), std::move(list));
}

// The view and the rendering hold plain pointers to each other, so neither may outlive the link.
// open undoes it before it replaces them, and the destructor does so before the members go.
struct ControlsFixture : CanvasFixture {
    ReadyPictures pictures;
    std::unique_ptr<ResourceRendering> rendering;

    // Selects the first picture.
    template <typename View = TovraTextView>
    ImageControls &open(const std::vector<Block> &blocks, QSizeF pictureSize, QSize size = QSize(800, 600))
    {
        // On a second open the old view still points to the old rendering, which is about to be
        // destroyed.
        if (view)
            view->layoutHelpers().resourceRendering = nullptr;
        // Goes before make, because the old rendering points to the view that make replaces.
        rendering.reset();
        // controlsPicture gives its block the resource ID photo, so this one entry sets the
        // picture's own size for the whole note.
        pictures.sizes[QStringLiteral("photo")] = pictureSize;
        make<View>(blocks, size);
        rendering = std::make_unique<ResourceRendering>(&pictures, view.get());
        rendering->setScale(1);
        view->layoutHelpers().resourceRendering = rendering.get();
        // The note was built before the rendering existed, so its pictures have to be attached
        // now, over the full length. The layout is then invalidated for the same range, as the
        // attachments change the height of their lines.
        rendering->attach(TextRange(0, view->length()), view->textStorage());
        canvas->invalidateLayout(TextRange(0, view->length()));
        settle();
        // U+FFFC is the character that stands for an attachment in the text. Selecting exactly
        // this one character is what brings the controls up, after a first settle has given the
        // picture its frame.
        view->selection().setSelectedRange(TextRange(view->string().indexOf(QChar(0xFFFC)), 1));
        settle();
        // This lookup can come back null. The failure is then recorded without stopping, because
        // gtest's fatal assertions need a function that returns void, and the second lookup
        // supplies an object for the reference.
        ImageControls *controls = ImageControls::of(*canvas, false);
        if (!controls)
            ADD_FAILURE() << "no controls";
        return controls ? *controls : *ImageControls::of(*canvas, true);
    }
    ~ControlsFixture()
    {
        // The rendering is a member of this fixture and is destroyed before the base that owns the
        // view, so the view must let go of it first.
        if (view)
            view->layoutHelpers().resourceRendering = nullptr;
    }
    // In content coordinates. The position must hold an attachment that has a frame, as the result
    // is dereferenced unchecked.
    QRectF frameOf(qsizetype at) const { return *canvas->attachmentFrame(at); }
    // A real drag of the handle by `dx` points.
    void dragHandle(ImageControls &controls, double dx)
    {
        // Ends with the button still down, so that a test can look at the proposed width and the
        // outline in mid-drag. Nothing is committed until releaseHandle.
        QWidget *handle = &controls.handle();
        const QPointF start(5, 5);
        // Positions are local to the handle, and the global position is worked out at the moment
        // of each event, from where the handle is then. sendEvent delivers at once, so an event on
        // the stack is enough.
        const auto send = [&](QEvent::Type type, QPointF local, Qt::MouseButton button, Qt::MouseButtons buttons) {
            QMouseEvent event(type, local, handle->mapToGlobal(local), button, buttons, Qt::NoModifier);
            QApplication::sendEvent(handle, &event);
        };
        send(QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton);
        // Half the way first, then the full distance, so the handle gets more than one move, as in
        // a drag by hand.
        send(QEvent::MouseMove, start + QPointF(dx / 2, 0), Qt::NoButton, Qt::LeftButton);
        send(QEvent::MouseMove, start + QPointF(dx, 0), Qt::NoButton, Qt::LeftButton);
    }
    void releaseHandle(ImageControls &controls, double dx)
    {
        QWidget *handle = &controls.handle();
        // The same starting point of 5 as in dragHandle. Pass the same dx, or the release happens
        // at another place than the last move.
        const QPointF at(5 + dx, 5);
        QMouseEvent event(QEvent::MouseButtonRelease, at, handle->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                          Qt::NoModifier);
        QApplication::sendEvent(handle, &event);
        settle();
    }
    // Checks nothing: at has to be the position of a picture's block.
    const ImageAttributes &image(qsizetype at) const { return *view->structure().block(at)->kind().imageAttributes(); }
};

// The number of paragraphs above decides where the picture lies. With 0 it is at position 0; with
// 2 it is at 26, as "Text above 0" and its terminator take 13 units.
std::vector<Block> aroundPicture(const Block &picture, int above = 1)
{
    std::vector<Block> blocks;
    for (int i = 0; i < above; ++i)
        blocks.push_back(para(QStringLiteral("Text above %1").arg(i)));
    blocks.push_back(picture);
    blocks.push_back(para(QStringLiteral("Text below")));
    return blocks;
}

TEST(ImageControls, TheToolbarSitsAboveInsideOrBelowThePicture)
{
    ControlsFixture f;
    // Far enough down: above the picture, at its left edge.
    ImageControls &controls = f.open(aroundPicture(controlsPicture({400, 200}), 8), {400, 200});
    const qsizetype at = f.view->string().indexOf(QChar(0xFFFC));
    const QRectF frame = f.frameOf(at);
    const QRect bar = controls.toolbar().geometry();
    EXPECT_TRUE(controls.toolbar().isVisible());
    EXPECT_EQ(bar.left(), qRound(frame.left()));
    // QRect::bottom() is the last row inside the rectangle, so 1 is added to get the edge. The gap
    // to the picture is 8.
    EXPECT_EQ(bar.bottom() + 1, qRound(frame.top() - 8));
    EXPECT_EQ(controls.anchor(), at);

    // At the very top, large: inside its top-left corner.
    ImageControls &top = f.open(aroundPicture(controlsPicture({400, 200}), 0), {400, 200});
    const QRectF topFrame = f.frameOf(0);
    EXPECT_EQ(top.toolbar().geometry().topLeft(), QPointF(topFrame.left() + 8, topFrame.top() + 8).toPoint());

    // At the top but narrow: below it, kept 8 inside the visible area.
    ImageControls &narrow = f.open(aroundPicture(controlsPicture({150, 100}), 0), {150, 100}, QSize(500, 400));
    // The column changes after open has placed the controls. The selection therefore steps off the
    // picture, to the start of the text below at 2, and back, so that the bar is placed again for
    // the new column.
    f.canvas->setTextColumn(200, 280);
    f.view->selection().setSelectedRange(TextRange(2, 0));
    f.view->selection().setSelectedRange(TextRange(0, 1));
    f.settle();
    const QRectF narrowFrame = f.frameOf(0);
    EXPECT_EQ(narrow.toolbar().geometry().top(), qRound(narrowFrame.bottom() + 8));
    // Starting at the picture's left edge the bar would run past the visible area. It is pushed
    // left until 8 remain on the right, and so begins left of the picture, as the next check says.
    EXPECT_EQ(narrow.toolbar().geometry().right() + 1, f.canvas->viewport()->width() - 8) << "clamped inside";
    EXPECT_LT(narrow.toolbar().geometry().left(), narrowFrame.left());

    // Moving the selection off hides everything.
    f.view->selection().setSelectedRange(TextRange(3, 0));
    // Position 3 lies in the text below; the picture and its terminator take 0 and 1.
    f.settle();
    EXPECT_FALSE(narrow.toolbar().isVisible());
    EXPECT_FALSE(narrow.handle().isVisible());
    EXPECT_FALSE(narrow.anchor());
}

TEST(ImageControls, LeaveWithTheFocusAndComeBackWithIt)
{
    ControlsFixture f;
    ImageControls &controls = f.open(aroundPicture(controlsPicture({400, 200}), 8), {400, 200});
    ASSERT_TRUE(controls.toolbar().isVisible());
    // A child of the canvas on the stack. Declared after the fixture, it is destroyed first and
    // leaves its parent, which would otherwise delete it. Showing it does not take the focus, so
    // the controls must still be there.
    QLineEdit title(f.canvas.get());
    title.show();
    f.settle();
    ASSERT_TRUE(controls.toolbar().isVisible());

    // A menu popping up keeps them; a click in another field takes them away with the focus
    // itself, not at some later layout.
    QFocusEvent popup(QEvent::FocusOut, Qt::PopupFocusReason);
    QApplication::sendEvent(f.canvas.get(), &popup);
    EXPECT_TRUE(controls.toolbar().isVisible());
    title.setFocus(Qt::MouseFocusReason);
    ASSERT_FALSE(f.canvas->hasFocus());
    // Run twice: straight after the focus moves, to show that hiding does not wait for a layout,
    // and again after settle, to show that a later layout does not bring the controls back.
    const auto gone = [&] {
        EXPECT_FALSE(controls.toolbar().isVisible());
        EXPECT_FALSE(controls.handle().isVisible());
        EXPECT_FALSE(controls.anchor());
        EXPECT_FALSE(controls.outline());
    };
    gone();
    f.settle();
    gone();

    // The picture is still selected: focus back in shows them again.
    f.canvas->setFocus(Qt::MouseFocusReason);
    f.settle();
    EXPECT_TRUE(controls.toolbar().isVisible());
    EXPECT_TRUE(controls.handle().isVisible());
}

// The toolbar hides the line of text it lies over.
// A picture dragged out of the text takes its landing line and outline with it. The drag runs
// in the platform's loop, which names this canvas as its source only while it runs (never
// offscreen): the stand-in below moves it over the text as the canvas's drag-over does for its
// own drag, between the drag events the canvas gets as they come.
TEST(ImageControls, ADragLeavingTheTextHidesTheLandingLineAndOutline)
{
    // Replaces the platform's drag loop with a callback. The moving picture and its size are set
    // before the callback runs, so that the drag-over calls in it find a drag of this view's own
    // under way; draggingEnded then closes it as the end of a drag would.
    struct MovingView : TovraTextView {
        using TovraTextView::TovraTextView;
        std::function<void()> whileDragging;
        void startResourceDrag(TextRange range) override
        {
            movingResource = range.location;
            movingResourceSize = QSizeF(200, 100);
            if (whileDragging)
                whileDragging();
            mouse().draggingEnded();
        }
    };
    ControlsFixture f;
    ImageControls &controls = f.open<MovingView>(aroundPicture(controlsPicture(QSizeF(200, 100)), 2), QSizeF(200, 100));
    // Valid because open was called with MovingView, so the view it built is one.
    auto &v = static_cast<MovingView &>(*f.view);
    const qsizetype picture = v.string().indexOf(QChar(0xFFFC));
    // The frame's centre moves from content to viewport coordinates, which the mouse events below
    // use.
    const QPoint on = (f.frameOf(picture).center() - f.canvas->scrollOffset()).toPoint();
    const QPoint below = f.pointAt(v.string().indexOf(QStringLiteral("below")));
    // Both start false and are set inside the drag. If no drag starts, the expectations at the end
    // fail instead of passing unnoticed.
    bool shown = false;
    bool hidden = false;
    v.whileDragging = [&] {
        // The drag comes over the text, which takes it: the leave is then the text's to hear.
        QMimeData dragged;
        dragged.setText(QStringLiteral("photo"));
        QDragEnterEvent enter(below, Qt::CopyAction | Qt::MoveAction, &dragged, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(f.canvas->viewport(), &enter);
        // draggingUpdated works in content coordinates, so the scroll offset is added back to the
        // viewport point.
        const auto operation = v.mouse().draggingUpdated(below + f.canvas->scrollOffset(), true,
                                                         TovraTextView::DragOperation::move);
        ImageControls::showDropFeedback(*f.canvas);
        // Read while the drag is over the text, since the leave event that follows clears the line
        // and the outline.
        shown = operation == TovraTextView::DragOperation::move && v.mouse().dropIndicatorFrame()
                && v.mouse().dropOutlineFrame() && controls.dropIndicator().isVisible();
        QDragLeaveEvent leave;
        QCoreApplication::sendEvent(f.canvas->viewport(), &leave);
        hidden = !v.mouse().dropIndicatorFrame() && !v.mouse().dropOutlineFrame()
                 && !controls.dropIndicator().isVisible();
    };
    // A real press on the picture, not selected, and a move of more than 3 points start its drag.
    v.selection().setSelectedRange(TextRange(0, 0));
    f.mouse(QEvent::MouseButtonPress, on);
    f.mouse(QEvent::MouseMove, on + QPoint(10, 10), Qt::LeftButton);
    f.mouse(QEvent::MouseButtonRelease, on + QPoint(10, 10), Qt::NoButton);
    f.settle();
    EXPECT_TRUE(shown) << "the line and the outline over the text";
    EXPECT_TRUE(hidden) << "gone once the drag left the text";
}

// A click selects the picture and shows its controls; dragging it from there, by its left edge
// (where the picture's character lies in the line) or anywhere else on it, moves the picture
// (its landing line and outline, a drop between blocks), never its character as selected text.
TEST(ImageControls, ASelectedPictureDragsAsAPictureFromAnyPartOfIt)
{
    // Records the range and starts nothing, so the press, move and release run straight through
    // without a drag loop.
    struct MovingView : TovraTextView {
        using TovraTextView::TovraTextView;
        std::vector<TextRange> dragged;
        void startResourceDrag(TextRange range) override { dragged.push_back(range); }
    };
    // The picture is 200 wide: 2 is next to its left edge, where its character lies, and 170 is
    // well to the right of the middle.
    for (const double fromLeft : {2.0, 170.0}) {
        SCOPED_TRACE(fromLeft);
        ControlsFixture f;
        ImageControls &controls =
            f.open<MovingView>(aroundPicture(controlsPicture(QSizeF(200, 100)), 2), QSizeF(200, 100));
        auto &v = static_cast<MovingView &>(*f.view);
        const qsizetype picture = v.string().indexOf(QChar(0xFFFC));
        // Moved by the scroll offset once, so that the click and the press below can use it as
        // viewport coordinates.
        const QRectF frame = f.frameOf(picture).translated(-f.canvas->scrollOffset());
        v.selection().setSelectedRange(TextRange(0, 0));
        f.click(frame.center().toPoint());
        ASSERT_EQ(v.selection().selectedRange(), TextRange(picture, 1)) << "the click selected the picture";
        ASSERT_TRUE(controls.toolbar().isVisible());

        const QPoint on(int(frame.left() + fromLeft), int(frame.center().y()));
        f.mouse(QEvent::MouseButtonPress, on);
        f.mouse(QEvent::MouseMove, on + QPoint(10, 10), Qt::LeftButton);
        f.mouse(QEvent::MouseButtonRelease, on + QPoint(10, 10), Qt::NoButton);
        // Exactly one entry: the move starts a single drag, and its range is the picture's
        // character, nothing beside it.
        EXPECT_EQ(v.dragged, std::vector<TextRange>{TextRange(picture, 1)}) << "the picture's own drag";
        // A drag of selected text would leave a QDrag whose parent is the canvas, so finding none
        // among the direct children rules it out.
        EXPECT_TRUE(f.canvas->findChildren<QDrag *>(Qt::FindDirectChildrenOnly).isEmpty()) << "no text drag";
        f.settle();
    }
}

TEST(ImageControls, TheToolbarIsOpaque)
{
    ControlsFixture f;
    ImageControls &controls = f.open(aroundPicture(controlsPicture({400, 200}), 8), {400, 200});
    QWidget &bar = controls.toolbar();
    QImage drawn(bar.size(), QImage::Format_ARGB32_Premultiplied);
    // Starts out transparent, so a pixel the bar does not paint keeps an alpha of 0.
    drawn.fill(Qt::transparent);
    // DrawChildren without DrawWindowBackground leaves out the background that Qt would fill in by
    // itself. What is opaque here was painted by the bar.
    bar.render(&drawn, QPoint(), QRegion(), QWidget::DrawChildren);
    // Inside the rounded panel, in the margin left of the first button.
    EXPECT_EQ(drawn.pixelColor(3, bar.height() / 2).alpha(), 255);
}

TEST(ImageControls, TheToolbarIsAnnouncedAsAToolbarWithItsTwoGroups)
{
    ControlsFixture f;
    ImageControls &controls = f.open(aroundPicture(controlsPicture({400, 200}), 8), {400, 200});
    QAccessibleInterface *bar = QAccessible::queryAccessibleInterface(&controls.toolbar());
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->role(), QAccessible::ToolBar);
    EXPECT_EQ(bar->text(QAccessible::Name), QStringLiteral("Image"));
    struct Group {
        QString name;
        QAbstractButton *first;
        int buttons;
    };
    // Five position buttons and four size buttons. The first of each group is the way in, and the
    // tree is climbed from there.
    const Group groups[] = {{QStringLiteral("Position"), controls.toolbar().positionButton(0), 5},
                            {QStringLiteral("Size"), controls.toolbar().sizeButton(0), 4}};
    for (const Group &group : groups) {
        SCOPED_TRACE(group.name.toStdString());
        QAccessibleInterface *button = QAccessible::queryAccessibleInterface(group.first);
        ASSERT_TRUE(button);
        // The chain must be button, group, toolbar. Buttons that sat directly under the toolbar
        // would fail at the role of the parent.
        QAccessibleInterface *parent = button->parent();
        ASSERT_TRUE(parent);
        EXPECT_EQ(parent->role(), QAccessible::Grouping);
        EXPECT_EQ(parent->text(QAccessible::Name), group.name);
        EXPECT_EQ(parent->childCount(), group.buttons);
        ASSERT_TRUE(parent->parent());
        EXPECT_EQ(parent->parent()->object(), &controls.toolbar());
    }
}

TEST(ImageControls, SegmentsFollowThePicture)
{
    ControlsFixture f;
    // A segment is checked on an exact match: 400 checks segment 1 and 401 checks none. A picture
    // without a stored width checks segment 3.
    const struct {
        std::optional<double> width;
        std::optional<int> segment;
    } rows[] = {{240, 0}, {400, 1}, {600, 2}, {401, std::nullopt}, {std::nullopt, 3}};
    for (const auto &r : rows) {
        ImageControls &controls = f.open(aroundPicture(controlsPicture({800, 400}, r.width), 0), {800, 400});
        EXPECT_EQ(controls.toolbar().checkedSize(), r.segment) << r.width.value_or(-1);
        EXPECT_EQ(controls.toolbar().checkedPosition(), 0) << "no alignment is left";
    }
    // The caption follows the picture directly, and that alone turns position button 3 off while 2
    // stays on.
    ImageControls &controls = f.open({controlsPicture({800, 400}), textBlock(BlockKind::caption(), {run(QStringLiteral("Cap"))})},
                                     {800, 400});
    EXPECT_FALSE(controls.toolbar().positionButton(3)->isEnabled()) << "captioned: no wrap";
    EXPECT_TRUE(controls.toolbar().positionButton(2)->isEnabled());
    // From here on the buttons are clicked and the result is read from the note, so the whole way
    // from button to stored attribute and undo name is covered.
    controls.toolbar().sizeButton(1)->click();
    f.settle();
    EXPECT_EQ(f.image(0).displayWidth, 400);
    EXPECT_EQ(f.view->undoManager().undoActionName(), "Image Size");
    controls.toolbar().positionButton(1)->click();
    f.settle();
    EXPECT_EQ(f.image(0).alignment, ImageAttributes::Alignment::center);
    EXPECT_EQ(controls.toolbar().checkedPosition(), 1);
    controls.toolbar().sizeButton(3)->click();
    f.settle();
    // Segment 3 removes the width instead of storing a number, which matches the row without a
    // width in the table above.
    EXPECT_FALSE(f.image(0).displayWidth) << "Fit";
}

TEST(ImageControls, ResizingByTheHandle)
{
    ControlsFixture f;
    // Right-aligned: the handle on the bottom-left corner, growing to the left.
    ImageControls &right = f.open(aroundPicture(controlsPicture({400, 200}, 300, ImageAttributes::Alignment::right), 0),
                                  {400, 200});
    const QRectF frame = f.frameOf(0);
    // The handle is placed in the viewport, so the scroll offset comes off the picture's corner.
    EXPECT_EQ(right.handle().geometry().center(), (frame.bottomLeft() - f.canvas->scrollOffset()).toPoint());
    EXPECT_EQ(right.handle().cursor().shape(), Qt::SizeBDiagCursor);
    // The right edge stays put, so a move of 50 to the left adds 50: 300 becomes 350.
    f.dragHandle(right, -50);
    EXPECT_EQ(right.handle().proposedWidth(), 350);
    f.releaseHandle(right, -50);
    EXPECT_EQ(f.image(0).displayWidth, 350);
    EXPECT_EQ(f.view->undoManager().undoActionName(), "Image Size");
    EXPECT_FALSE(right.outline()) << "the outline goes with the commit";

    // Centred: twice the movement; clamped to 32 and to the text width.
    ImageControls &centred = f.open(aroundPicture(controlsPicture({400, 200}, 200, ImageAttributes::Alignment::center), 0),
                                    {400, 200});
    EXPECT_EQ(centred.handle().cursor().shape(), Qt::SizeFDiagCursor);
    f.dragHandle(centred, 30);
    // A centred picture grows on both sides: 200 plus twice 30 is 260. By the same sum -500 gives
    // -800, which is raised to 32, and 900 gives 2000, which is cut to the text width of 590.
    EXPECT_EQ(centred.handle().proposedWidth(), 260);
    f.dragHandle(centred, -500);
    // The drags here follow one another without a release, so the note still stores the width of
    // 200.
    EXPECT_EQ(centred.handle().proposedWidth(), 32);
    f.dragHandle(centred, 900);
    EXPECT_EQ(centred.handle().proposedWidth(), centred.maximumWidth(0));
    EXPECT_EQ(centred.maximumWidth(0), 590);
    // Twice 0.4 is 0.8, which is less than one point. This note was opened anew after the first
    // resize, so its undo list is empty unless the release adds a step.
    f.dragHandle(centred, 0.4);
    f.releaseHandle(centred, 0.4);
    EXPECT_FALSE(f.view->undoManager().canUndo()) << "under one point is no step";

    const ListLevel outer = level(ListKind::bullet(), "L1");
    const ListLevel inner = level(ListKind::bullet(), "L2");
    // The picture continues the item, so it sits under two list levels and loses the indent of
    // both from its 590. "item" and its terminator put it at position 5.
    ImageControls &nested = f.open({para(QStringLiteral("item"), at({outer, inner})),
                                    controlsPicture({400, 200}, 200, std::nullopt, continuing({outer, inner}))},
                                   {400, 200});
    EXPECT_EQ(nested.maximumWidth(5), 590 - 2 * editorStyle().indentPerLevel());
}

TEST(ImageControls, AsShown)
{
    ControlsFixture f;
    ImageControls &controls = f.open(aroundPicture(controlsPicture({1000, 500}), 2), {1000, 500}, QSize(720, 560));
    const qsizetype at = f.view->string().indexOf(QChar(0xFFFC));
    const QRectF frame = f.frameOf(at);
    // A picture of 1000 by 500 is shown at the text width of 590, and its height follows at half
    // of that, 295.
    EXPECT_EQ(frame.size(), QSizeF(590, 295));
    // Without an alignment the width changes by the movement itself: 590 less 290 is 300, and half
    // of it, 150, is the height on the label.
    f.dragHandle(controls, -290);
    EXPECT_EQ(controls.outlineLabel(), "300 \u00D7 150");
    f.canvas->viewport()->repaint();
    f.settle();
    const QImage shot = f.canvas->grab().toImage();
    EXPECT_TRUE(saveScreen(shot, QStringLiteral("image-controls.png"), {f.canvas.get()}));
    // The outline is in content coordinates. It goes to the viewport by way of the scroll offset
    // and then to the canvas, because the grabbed image shows the canvas with all that surrounds
    // the viewport. One point inwards lands on the drawn line.
    const QPoint corner = (controls.outline()->topLeft() - f.canvas->scrollOffset()).toPoint() + QPoint(1, 1);
    EXPECT_EQ(shot.pixelColor(corner + f.canvas->viewport()->mapTo(f.canvas.get(), QPoint(0, 0))),
              f.canvas->palette().color(QPalette::Highlight))
        << "the outline is drawn";
    // The same -290 as the drag, so that the width on the label is the one stored.
    f.releaseHandle(controls, -290);
    EXPECT_EQ(f.image(at).displayWidth, 300);
}

// The lightness of the position icon's drawn pixels.
int iconInk(const QAbstractButton &button)
{
    const QImage icon = button.icon().pixmap(QSize(20, 16)).toImage().convertToFormat(QImage::Format_ARGB32);
    // Scans row by row and takes the first pixel that is fully opaque, skipping the softened edges
    // of the drawing. Lightness runs from 0 to 255; -1 means that no such pixel was found.
    for (int y = 0; y < icon.height(); ++y)
        for (int x = 0; x < icon.width(); ++x)
            if (const QColor c = icon.pixelColor(x, y); c.alpha() == 255)
                return c.lightness();
    return -1;
}

TEST(ImageControls, TheIconsFollowAChangeOfScheme)
{
    ControlsFixture f;
    ImageControls &controls = f.open(aroundPicture(controlsPicture({1000, 500}), 2), {1000, 500}, QSize(720, 560));
    QPalette light = f.canvas->palette();
    light.setColor(QPalette::Window, QColor(245, 245, 245));
    light.setColor(QPalette::WindowText, QColor(20, 20, 20));
    f.canvas->setPalette(light);
    f.settle();
    // The ink should follow the dark text colour of 20, far below 64.
    EXPECT_LT(iconInk(*controls.toolbar().positionButton(0)), 64);
    QPalette dark = light;
    // Base, button and window colours change together with their text colours, as in a real change
    // of scheme. The text is at 230, which the icons have to reach above 192.
    dark.setColor(QPalette::Base, QColor(30, 30, 30));
    dark.setColor(QPalette::Text, QColor(230, 230, 230));
    dark.setColor(QPalette::Window, QColor(40, 40, 40));
    dark.setColor(QPalette::WindowText, QColor(230, 230, 230));
    dark.setColor(QPalette::Button, QColor(60, 60, 60));
    dark.setColor(QPalette::ButtonText, QColor(230, 230, 230));
    f.canvas->setPalette(dark);
    f.settle();
    // Each of the five buttons is looked at, because an icon that kept its old drawing would show
    // dark on dark.
    for (int i = 0; i < 5; ++i)
        EXPECT_GT(iconInk(*controls.toolbar().positionButton(i)), 192) << i;
    f.canvas->viewport()->repaint();
    EXPECT_TRUE(saveScreen(f.canvas->grab().toImage(), QStringLiteral("image-controls-dark.png"), {f.canvas.get()}));
}

} // namespace
} // namespace tovra::testing
