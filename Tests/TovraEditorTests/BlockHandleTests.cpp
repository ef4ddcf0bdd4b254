/*
 * Drives the grip beside a paragraph with synthetic mouse, key, input-method and accessibility
 * events, and checks where it sits, what menu it opens and what a drag does to the document. A
 * test hovers a paragraph to show its grip, presses it, then either releases for the menu or moves
 * past the threshold for a drag. The hover has to come first, because a press aims at the centre
 * of the grip's current frame. Outcomes are read from a text dump of the document, the undo
 * action's name, the menu's titles and the drag views left on the viewport.
 */
#include "CanvasFixture.h"

#include "TovraEditor/BlockHandle.h"
#include "TovraEditor/ImageControls.h"

#include <QtGui/QAccessible>
#include <QtGui/QAccessibleActionInterface>
#include <QtGui/QPainter>
#include <QtWidgets/QMenu>

namespace tovra::testing {
namespace {

// After gripB1 in a path, gripB2 makes a second level; alone it makes a separate first-level list,
// as in TheMoveMenu, where its items are dumped as "p b2".
const ListLevel gripB1 = level(ListKind::bullet(), "B1");
const ListLevel gripB2 = level(ListKind::bullet(), "B2");
const ListLevel gripT1 = level(ListKind::task(), "T1");

// Points passed between the helpers are viewport points. gripFrame() and caretRect() include the
// scroll offset instead, so the two kinds must be converted before they are compared.
struct HandleFixture : CanvasFixture {
    // Turns the handle on after the canvas is built. OnlyNoteCanvasesShowGrips uses the plain
    // CanvasFixture to leave this step out.
    EditorCanvas &make(const std::vector<Block> &blocks, QSize size = QSize(800, 600))
    {
        EditorCanvas &made = CanvasFixture::make(blocks, size);
        BlockHandle::enable(made);
        return made;
    }
    // Dereferences the result unchecked, so it counts on `of` returning a handle when passed true.
    // hover() passes false and checks for null.
    BlockHandle &handle() { return *BlockHandle::of(*canvas, true); }
    // Gives the first match as a UTF-16 index, or -1 if there is none, so the searched words must
    // be distinct within a test. Call it again after an edit or a move, since earlier indexes may
    // have shifted.
    qsizetype find(const char *text) const { return view->string().indexOf(QString::fromUtf8(text)); }
    // Moves the pointer over a paragraph; the grip shown for it, if any.
    BlockHandleView *hover(qsizetype location)
    {
        mouse(QEvent::MouseMove, pointAt(location), Qt::NoButton);
        settle();
        BlockHandle *h = BlockHandle::of(*canvas, false);
        return h && h->isShowing() ? h->handleView() : nullptr;
    }
    // The grip's frame in view coordinates.
    QRectF gripFrame() { return QRectF(handle().handleView()->geometry()).translated(canvas->scrollOffset()); }
    // A mouse event at a viewport point, sent to the grip as its press holds the mouse.
    void onGrip(QEvent::Type type, QPointF viewportPoint)
    {
        QWidget *grip = handle().handleView();
        // The event goes straight to the grip, so its position must be in the grip's own
        // coordinates. Sending it directly also keeps the events arriving after a drag has hidden
        // the grip.
        const QPointF local = grip->mapFrom(canvas->viewport(), viewportPoint);
        // Qt reports no single button for a move but lists the held ones: a move carries NoButton
        // with Left held, a press Left with Left held, a release Left with nothing held.
        const bool move = type == QEvent::MouseMove;
        QMouseEvent event(type, local, grip->mapToGlobal(local), move ? Qt::NoButton : Qt::LeftButton,
                          type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(grip, &event);
    }
    QPointF gripCentre() { return QRectF(handle().handleView()->geometry()).center(); }
    void press() { onGrip(QEvent::MouseButtonPress, gripCentre()); }
    // Drags from the grip's centre by an offset, in two steps past the threshold.
    void dragBy(QPointF offset)
    {
        // Once a drag runs the grip is hidden, so a further offset continues from the last point.
        // With no session the start is the grip's centre: an offset of 4 sends moves at 2 and then
        // 4 points.
        const QPointF from = handle().session() ? lastDrag : gripCentre();
        onGrip(QEvent::MouseMove, from + offset / 2);
        onGrip(QEvent::MouseMove, from + offset);
        lastDrag = from + offset;
    }
    // Jumps to an absolute point in one move, so that single event must both pass the threshold
    // and set the target.
    void dragTo(QPointF viewportPoint)
    {
        onGrip(QEvent::MouseMove, viewportPoint);
        lastDrag = viewportPoint;
    }
    void release()
    {
        onGrip(QEvent::MouseButtonRelease, lastDrag);
        settle();
    }
    // A viewport point in the upper half of the paragraph at `location`.
    QPointF aboveMiddleOf(qsizetype location, double x)
    {
        // The scroll offset comes off y to turn the caret's position into a viewport point; x is
        // used as given. Callers that need just the height pass 0 and read y().
        return QPointF(x, canvas->caretRect(location).top() + 2 - canvas->scrollOffset().y());
    }
    QMenu *menu() const { return canvas->viewport()->findChild<QMenu *>(QStringLiteral("blockHandleMenu")); }
    // Its items as "title", with " (off)" when disabled; a submenu lists its items in brackets.
    static QString titles(const QMenu *menu)
    {
        QStringList out;
        for (const QAction *a : menu->actions()) {
            if (a->isSeparator()) {
                out << QStringLiteral("-");
                continue;
            }
            QString t = a->text() + (a->isEnabled() ? QString() : QStringLiteral(" (off)"));
            if (a->menu())
                t += QStringLiteral(" [") + titles(a->menu()) + QStringLiteral("]");
            out << t;
        }
        return out.join(QStringLiteral(", "));
    }
    // Searches depth first, entering a submenu before the entries that follow it, and returns null
    // when no title matches exactly.
    QAction *item(const QMenu *in, const QString &title) const
    {
        for (QAction *a : in->actions()) {
            if (a->text() == title)
                return a;
            if (a->menu())
                if (QAction *inner = item(a->menu(), title))
                    return inner;
        }
        return nullptr;
    }
    void closeMenu()
    {
        if (QMenu *m = menu())
            m->close();
        // Deferred deletions are otherwise left for an event loop to handle. Sending them here
        // keeps a closed menu from being found by the next menu() call.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        settle();
    }
    // findChildren also returns hidden widgets, so 0 means the views are gone, not just invisible.
    // A running drag has one of each name, which makes 2 even while the highlight is hidden.
    int dragViews() const
    {
        int count = 0;
        for (const char *name : {"nestHighlight", "dragPreview"})
            count += int(canvas->viewport()->findChildren<QWidget *>(QString::fromLatin1(name)).size());
        return count;
    }
    // The viewport point of the latest drag move; release() happens there because the grip can no
    // longer supply a position.
    QPointF lastDrag;
};

TEST(BlockHandle, WhereTheGripSits)
{
    HandleFixture f;
    f.make({heading(2, "Heading", "h"), para("plain text"), para("item", at({gripB1})), para("nested", at({gripB1, gripB2})),
            para("task", at({gripT1}))});
    const double indent = f.canvas->indentUnit();
    const auto left = [&](qsizetype at) { return f.canvas->caretRect(at).left(); };
    struct Row {
        const char *name;
        qsizetype at;
        double centreFromText;
    };
    // Offsets run from the text's left edge to the grip's centre, so negative is to the left. With
    // an indent of 20, say, the nested item's grip would be centred 22 points left of its text.
    const std::vector<Row> rows = {
        {"a heading: 30 points left of its text", f.find("Heading"), -30},
        {"a plain paragraph: 14 points", f.find("plain"), -14},
        {"a nested item: one indent and 2 points", f.find("nested"), -(indent + 2)},
    };
    for (const Row &row : rows) {
        ASSERT_TRUE(f.hover(row.at)) << row.name;
        // Widget geometry is in whole pixels, so the centre may be half a point off the computed
        // place.
        EXPECT_NEAR(f.gripFrame().center().x() - left(row.at), row.centreFromText, 0.51) << row.name;
    }
    ASSERT_TRUE(f.hover(f.find("task")));
    // A task's grip is measured from its checkbox, not its text: the grip's right edge ends 4
    // points before the first control on the line.
    const auto controls = f.handle().lineControls(f.find("task"));
    ASSERT_FALSE(controls.empty());
    EXPECT_NEAR(f.gripFrame().right(), controls.front().left() - 4, 0.51) << "4 points clear of the checkbox";

    // The caret in a list item shows its grip; in a plain paragraph it doesn't.
    f.handle().hideHandle();
    // The earlier hover's grip was hidden first, so a showing grip can now come only from the
    // caret. The caret is 2 characters into the word, yet the unit must start at the paragraph's
    // beginning.
    f.view->selection().setSelectedRange(TextRange(f.find("nested") + 2, 0));
    f.settle();
    f.view->flushDeferredLayout();
    EXPECT_TRUE(f.handle().isShowing());
    EXPECT_EQ(f.handle().handleView()->unit->range.location, f.find("nested"));
    f.handle().hideHandle();
    f.view->selection().setSelectedRange(TextRange(f.find("plain"), 0));
    f.settle();
    f.view->flushDeferredLayout();
    EXPECT_FALSE(f.handle().isShowing());

    // An edit hides it, and the move table follows the text.
    const auto rowsBefore = BlockMoving::paragraphs(*f.view).size();
    ASSERT_TRUE(f.hover(f.find("plain")));
    // The caret is still at the start of "plain" from the selection above, so the newline adds one
    // paragraph before it.
    f.view->insertText(QStringLiteral("\n"));
    f.settle();
    EXPECT_FALSE(f.handle().isShowing());
    EXPECT_EQ(BlockMoving::paragraphs(*f.view).size(), rowsBefore + 1);

    // No grip in a read-only note or while composing.
    f.view->setEditable(false);
    EXPECT_FALSE(f.hover(f.find("plain")));
    // Editing is switched back on so that the next check fails or passes because of the
    // composition alone.
    f.view->setEditable(true);
    // Preedit text with no commit string leaves the composition open.
    QInputMethodEvent compose(QStringLiteral("ka"), {});
    QCoreApplication::sendEvent(f.canvas.get(), &compose);
    EXPECT_FALSE(f.hover(f.find("plain")));
}

TEST(BlockHandle, OnlyNoteCanvasesShowGrips)
{
    CanvasFixture f; // as a table cell or a text box makes it
    f.make({para("item", at({gripB1}))});
    // Tries both triggers that show a grip in a note, the pointer over a list item and the caret
    // inside it. Either no handle at all or a hidden one passes.
    f.mouse(QEvent::MouseMove, f.pointAt(1), Qt::NoButton);
    f.view->selection().setSelectedRange(TextRange(1, 0));
    f.settle();
    f.view->flushDeferredLayout();
    const BlockHandle *handle = BlockHandle::of(*f.canvas, false);
    EXPECT_FALSE(handle && handle->isShowing());
}

TEST(BlockHandle, NeverLeftOfTheView)
{
    HandleFixture f;
    f.make({para("item", at({gripB1})), para("deeper", at({gripB1, gripB2}))});
    // Starting the text column at 0 takes away the margin, so the usual offset to the left of an
    // item's text has no spare room to fall into.
    f.canvas->setTextColumn(0, 600);
    f.canvas->layoutNow();
    for (const char *text : {"item", "deeper"}) {
        ASSERT_TRUE(f.hover(f.find(text))) << text;
        EXPECT_GE(f.gripFrame().left(), 0) << text;
    }
}

TEST(BlockHandle, ClickOpensTheMenuAndFourPointsDrag)
{
    HandleFixture f;
    f.make({para("one", at({gripB1})), para("two", at({gripB1})), para("three", at({gripB1}))});
    const QString before = f.dump();
    ASSERT_TRUE(f.hover(f.find("two")));
    f.press();
    // Moves at 1.5 and then 3 points, both below the threshold of 4, so the release still counts
    // as a click.
    f.dragBy(QPointF(3, 0));
    EXPECT_FALSE(f.handle().session()) << "3 points is still a click";
    f.release();
    ASSERT_TRUE(f.menu());
    EXPECT_TRUE(f.menu()->isVisible());
    EXPECT_EQ(BlockHandle::menuUnit(*f.view)->range.location, f.find("two"));
    f.closeMenu();
    EXPECT_FALSE(BlockHandle::menuUnit(*f.view)) << "the menu's unit goes with the menu";

    ASSERT_TRUE(f.hover(f.find("two")));
    f.press();
    f.dragBy(QPointF(0, 4));
    ASSERT_TRUE(f.handle().session()) << "4 points starts a drag";
    EXPECT_FALSE(f.handle().isShowing()) << "the grip gives way to the drag";
    EXPECT_EQ(f.dragViews(), 2);
    f.key(Qt::Key_Escape);
    EXPECT_FALSE(f.handle().session());
    EXPECT_EQ(f.dragViews(), 0) << "Escape removes every drag view";
    // The button is still held when Escape ends the drag. This late release must be neither a drop
    // nor a click.
    f.release();
    EXPECT_EQ(f.dump(), before) << "and moves nothing";
    EXPECT_FALSE(f.menu()) << "a cancelled drag opens no menu";
}

TEST(BlockHandle, DraggingChoosesDepthByTravel)
{
    HandleFixture f;
    f.make({para("one", at({gripB1})), para("two", at({gripB1})), para("three", at({gripB1})), para("four", at({gripB1}))});
    const double indent = f.canvas->indentUnit();
    ASSERT_TRUE(f.hover(f.find("three")));
    // Kept now because the grip hides once the drag starts, while the travel that sets the depth
    // is measured from here.
    const QPointF start = f.gripCentre();
    f.press();
    // One indent to the right over the upper half of "two": the first child of "one".
    f.dragTo(QPointF(start.x() + indent, f.aboveMiddleOf(f.find("two"), 0).y()));
    BlockDragSession *session = f.handle().session();
    ASSERT_TRUE(session);
    ASSERT_TRUE(session->target());
    EXPECT_EQ(session->target()->depth, 2u);
    EXPECT_EQ(session->target()->parent, f.find("one"));
    ASSERT_TRUE(session->highlight().isVisible());
    const QRectF oneLine = f.canvas->caretRect(f.find("one")).translated(-f.canvas->scrollOffset());
    EXPECT_NEAR(session->highlight().geometry().top(), oneLine.top() - 2, 1) << "the band covers the parent's line";
    EXPECT_TRUE(session->indicator().isVisible());
    EXPECT_GE(session->indicator().width(), 20);

    // Half an indent to the left rounds away from zero: one level shallower than the item.
    f.dragTo(QPointF(start.x() - indent / 2, f.aboveMiddleOf(f.find("two"), 0).y()));
    ASSERT_TRUE(session->target());
    // The gap lies between two items of depth 1 and the target is at depth 1 too. No item becomes
    // the parent, so the band hides while the drag goes on.
    EXPECT_EQ(session->target()->depth, 1u);
    EXPECT_FALSE(session->highlight().isVisible());

    // 39 points left of the visible area still aims; 41 points doesn't.
    f.dragTo(f.aboveMiddleOf(f.find("two"), -39));
    EXPECT_TRUE(session->target());
    f.dragTo(f.aboveMiddleOf(f.find("two"), -41));
    EXPECT_FALSE(session->target());
    EXPECT_FALSE(session->indicator().isVisible());
    const QString before = f.dump();
    f.release();
    EXPECT_EQ(f.dump(), before) << "a release off the text moves nothing";

    // A drop below "one" at the same depth moves the item there.
    ASSERT_TRUE(f.hover(f.find("three")));
    f.press();
    // The centre is read before the move is sent, while the grip still shows. Keeping its x means
    // no sideways travel, so the depth stays 1.
    f.dragTo(QPointF(f.gripCentre().x(), f.aboveMiddleOf(f.find("two"), 0).y()));
    f.release();
    EXPECT_EQ(f.dump(), "p b1: one | p b1: three | p b1: two | p b1: four");
    EXPECT_EQ(f.view->undoManager().undoActionName(), QStringLiteral("Move Item"));
    EXPECT_EQ(f.dragViews(), 0);
}

TEST(BlockHandle, DroppingACheckedItemOutOfItsChecklistAsksFirst)
{
    HandleFixture f;
    f.make({para("done", at({gripT1}, true)), para("x", at({gripB1})), para("end")});
    std::vector<std::pair<QString, std::function<void()>>> asked;
    // Stores the question rather than answering it, so the test decides whether and when to
    // proceed. Never calling the stored function stands for Cancel.
    f.delegate.confirmCheckmark = [&](const QString &title, std::function<void()> proceed) {
        asked.emplace_back(title, std::move(proceed));
    };
    // Aims at the upper half of "end", the gap just below "x", at an unchanged depth. A failed
    // ASSERT_TRUE leaves just this lambda, so the count of questions checked after each call is
    // what stops the test.
    const auto dropDoneBelowX = [&] {
        ASSERT_TRUE(f.hover(f.find("done")));
        f.press();
        f.dragTo(QPointF(f.gripCentre().x(), f.aboveMiddleOf(f.find("end"), 0).y()));
        f.release();
    };
    const QString before = f.dump();
    dropDoneBelowX();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].first, QStringLiteral("done"));
    EXPECT_EQ(f.dump(), before) << "Cancel: the question is never answered";

    dropDoneBelowX();
    ASSERT_EQ(asked.size(), 2u);
    f.view->selection().setSelectedRange(TextRange(f.find("end"), 0));
    // Changes the text after the drop was planned, so the move held by the second question no
    // longer matches the document and must be dropped.
    f.view->insertText(QStringLiteral("!"));
    f.settle();
    const QString edited = f.dump();
    asked[1].second();
    EXPECT_EQ(f.dump(), edited) << "an edit while the question was open: Move does nothing";

    dropDoneBelowX();
    ASSERT_EQ(asked.size(), 3u);
    // With no edit in between the move goes through: "done" joins the bullet list of "x" and is
    // dumped as "p b1", with no checkmark.
    asked[2].second();
    EXPECT_EQ(f.dump(), "p b1: x | p b1: done | p: !end") << "Move: it moves and loses its checkmark";
}

// The canvas with the open menu drawn where it pops up.
void canvasShot(HandleFixture &f)
{
    // A synthetic enter event puts the grip in its hovered state for the picture. The menu must
    // already be open, since it is dereferenced below without a check.
    QEnterEvent enter(QPointF(4, 4), QPointF(4, 4), QPointF(4, 4));
    QCoreApplication::sendEvent(f.handle().handleView(), &enter);
    f.canvas->repaint();
    QPixmap shot = f.canvas->grab();
    QPainter painter(&shot);
    // The menu is a window of its own, so grabbing the canvas leaves it out; it is painted on at
    // its global position mapped back to the canvas.
    painter.drawPixmap(f.canvas->mapFromGlobal(f.menu()->pos()), f.menu()->grab());
    // Painting has to end before the pixmap is handed on.
    painter.end();
    EXPECT_TRUE(saveScreen(shot, QStringLiteral("block-handle-menu.png"), {f.canvas.get(), f.menu()}));
}

TEST(BlockHandle, TheMoveMenu)
{
    HandleFixture f;
    // "solo" is in list B1 and the other three items in B2, so "solo" has no siblings although
    // more items follow it.
    f.make({para("solo", at({gripB1})), para("first", at({gripB2})), para("second", at({gripB2})), para("third", at({gripB2})),
            para("plain")});
    ASSERT_TRUE(f.hover(f.find("solo")));
    f.press();
    f.release();
    ASSERT_TRUE(f.menu());
    EXPECT_EQ(f.menu()->title(), QStringLiteral("Move"));
    EXPECT_EQ(HandleFixture::titles(f.menu()),
              "Move Up (off), Move Down (off), Move to Top (off), Move to Bottom (off), -, Indent, Outdent")
        << "the only item of a list has no moves and no positions";
    f.closeMenu();

    ASSERT_TRUE(f.hover(f.find("second")));
    auto *access = QAccessible::queryAccessibleInterface(f.handle().handleView());
    ASSERT_TRUE(access);
    EXPECT_EQ(access->role(), QAccessible::Button);
    EXPECT_EQ(access->text(QAccessible::Name), QStringLiteral("Move"));
    ASSERT_TRUE(access->actionInterface());
    access->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    ASSERT_TRUE(f.menu()) << "an accessibility press opens the same menu";
    // Places that would leave "second" where it is are not offered: before itself and before
    // "third". That leaves the place before "first" and the end of the list.
    EXPECT_EQ(HandleFixture::titles(f.menu()),
              QStringLiteral("Move Up, Move Down, Move to Top, Move to Bottom, Move to Position [Before \u201Cfirst\u201D, "
                             "At the End], -, Indent, Outdent"));
    canvasShot(f);
    // Triggering the action runs the move without a mouse click on the menu, so the menu still has
    // to be closed separately.
    f.item(f.menu(), QStringLiteral("At the End"))->trigger();
    f.closeMenu();
    EXPECT_EQ(f.dump(), "p b1: solo | p b2: first | p b2: third | p b2: second | p: plain");
    EXPECT_EQ(f.view->undoManager().undoActionName(), QStringLiteral("Move to Position"));

    ASSERT_TRUE(f.hover(f.find("second")));
    QWidget *handleView = f.handle().handleView();
    QContextMenuEvent right(QContextMenuEvent::Mouse, QPoint(4, 4), handleView->mapToGlobal(QPoint(4, 4)));
    QCoreApplication::sendEvent(handleView, &right);
    ASSERT_TRUE(f.menu()) << "a right click opens it too";
    f.item(f.menu(), QStringLiteral("Move to Top"))->trigger();
    f.closeMenu();
    // The top is that of the item's own list: "second" goes above "first" but stays below "solo",
    // which belongs to another list.
    EXPECT_EQ(f.dump(), "p b1: solo | p b2: second | p b2: first | p b2: third | p: plain");
    EXPECT_EQ(f.view->undoManager().undoActionName(), QStringLiteral("Move to Top"));

    ASSERT_TRUE(f.hover(f.find("plain")));
    f.press();
    f.release();
    ASSERT_TRUE(f.menu());
    EXPECT_FALSE(HandleFixture::titles(f.menu()).contains(QStringLiteral("Indent"))) << "indents are for list items";
    f.closeMenu();
}

TEST(BlockHandle, PreviewPictures)
{
    HandleFixture f;
    // The empty paragraph takes up just its line break, so the wide one starts at location 1, the
    // index used for it below.
    f.make({para(""), para(QString(40, QLatin1Char('w')) + QStringLiteral(" ") + QString(40, QLatin1Char('w')))});
    const auto table = BlockMoving::paragraphs(*f.view);
    const auto empty = f.handle().previewImage(*BlockMoving::unitAt(0, table));
    ASSERT_TRUE(empty);
    // Device-independent size divides out the pixel ratio, so the limits hold on high-density
    // screens too.
    EXPECT_GE(empty->deviceIndependentSize().height(), 18) << "an empty first line is still 18 points high";
    const auto wide = f.handle().previewImage(*BlockMoving::unitAt(1, table));
    ASSERT_TRUE(wide);
    EXPECT_LE(wide->deviceIndependentSize().width(), 320) << "a wide first line is cut at 320 points";
}

TEST(BlockHandle, PositionLabels)
{
    HandleFixture f;
    const QString long41 = QString(41, QLatin1Char('w'));
    f.make({para(long41), para(""), para("mid")});
    const auto table = BlockMoving::paragraphs(*f.view);
    const auto mid = BlockMoving::unitAt(f.find("mid"), table);
    ASSERT_TRUE(mid);
    // The number is where the paragraph starts: 41 letters and a line break put the empty one at
    // 42. Text over 40 characters keeps 39 and gets an ellipsis, 40 in all. "mid" is already last,
    // so no end position is listed.
    std::vector<BlockHandle::Position> expected = {
        {QStringLiteral("Before \u201C") + QString(39, QLatin1Char('w')) + QChar(0x2026) + QStringLiteral("\u201D"), 0},
        {QStringLiteral("Before \u201CUntitled\u201D"), 42}};
    EXPECT_EQ(f.handle().movePositions(*mid, table), expected);
}

// The labels of "Move to Position" as the handle's menu shows them: counted and cut in
// characters, so an emoji, a flag or an accented letter is never split.
TEST(BlockHandle, PositionLabelsCountCharacters)
{
    const auto repeated = [](const QString &piece, int times) {
        QString out;
        for (int i = 0; i < times; ++i)
            out += piece;
        return out;
    };
    // The face is one character in two UTF-16 units, the flag one in four units, and the accented
    // letter one in two. Counting units would therefore cut these texts too early or in the middle
    // of a character.
    const QString face = QStringLiteral("\U0001F600");
    const QString flag = QStringLiteral("\U0001F1E9\U0001F1EA");
    const QString accented = QStringLiteral("e\u0301");
    struct Case {
        const char *name;
        QString text;
        QString label;
    };
    // The limit is 40 characters: 40 flags fit whole although they take 160 units, while 41 of
    // anything is cut to 39 plus the ellipsis.
    const std::vector<Case> cases = {
        {"25 emoji, 50 units, shown whole", repeated(face, 25), repeated(face, 25)},
        {"40 flags shown whole", repeated(flag, 40), repeated(flag, 40)},
        {"41 emoji: 39 and an ellipsis", repeated(face, 41), repeated(face, 39) + QChar(0x2026)},
        {"41 accented letters: 39 and an ellipsis", repeated(accented, 41), repeated(accented, 39) + QChar(0x2026)},
        {"41 letters: 39 and an ellipsis", QString(41, QLatin1Char('w')), QString(39, QLatin1Char('w')) + QChar(0x2026)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new canvas for each case, so no menu, selection or undo history carries over.
        HandleFixture f;
        f.make({para(c.text), para("mid"), para("last")});
        ASSERT_TRUE(f.hover(f.find("mid")));
        f.press();
        f.release();
        ASSERT_TRUE(f.menu());
        // "mid" is a plain paragraph between two others, so both directions are enabled and there
        // are no indent entries. The long text before it gives the single "Before" label.
        EXPECT_EQ(HandleFixture::titles(f.menu()),
                  QStringLiteral("Move Up, Move Down, Move to Top, Move to Bottom, Move to Position [Before \u201C")
                      + c.label + QStringLiteral("\u201D, At the End]"));
        f.closeMenu();
    }
}

TEST(BlockHandle, APositionReadsItsParagraphsAmpersand)
{
    HandleFixture f;
    f.make({para("Salt & pepper"), para("b"), para("c")});
    ASSERT_TRUE(f.hover(f.find("c")));
    f.press();
    f.release();
    ASSERT_TRUE(f.menu());
    // Qt takes a single ampersand in action text as the mark for a shortcut letter, so a literal
    // one must be doubled; the lookup compares raw text and needs the doubled form.
    const QAction *position = f.item(f.menu(), QStringLiteral("Before \u201CSalt && pepper\u201D"));
    ASSERT_TRUE(position) << HandleFixture::titles(f.menu()).toStdString();
    // With no icon text set, Qt derives it from the action's text with the shortcut marks
    // resolved, so "&&" comes back as one "&".
    EXPECT_EQ(position->iconText(), QStringLiteral("Before \u201CSalt & pepper\u201D")) << "what the menu shows";
    EXPECT_TRUE(QKeySequence::mnemonic(position->text()).isEmpty()) << "no shortcut letter";
    f.closeMenu();
}

} // namespace
} // namespace tovra::testing
