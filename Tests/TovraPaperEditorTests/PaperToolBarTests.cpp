// The paper editor's tool bar and tool row: one line each at every width, what doesn't fit in
// the overflow menu and working from there, the symbols' names as a screen reader hears them,
// the chosen tool's tint, and the page sidebar giving way to the canvas.
#include "../Support/EventWait.h"
#include "PaperScreensTestSupport.h"

#include "TovraPaperEditor/PaperToolStrip.h"

#include <QtGui/QAccessible>
#include <QtTest/QTest>

namespace tovra::test {
namespace {

// A widget without an accessible interface gives an empty name, so a comparison fails with a
// readable message instead of the test crashing.
QString accessibleName(QWidget *widget)
{
    QAccessibleInterface *face = QAccessible::queryAccessibleInterface(widget);
    return face ? face->text(QAccessible::Name) : QString();
}

// The default state has no flag set, so a widget without an interface reads as not selected.
QAccessible::State accessibleState(QWidget *widget)
{
    QAccessibleInterface *face = QAccessible::queryAccessibleInterface(widget);
    return face ? face->state() : QAccessible::State();
}

// Whether the button has the accent behind it.
bool tinted(QAbstractButton *button)
{
    // The button is drawn as it stands and sampled 2 pixels in from its left edge at half height,
    // beside the symbol rather than on it. The differences of the three channels from the parent's
    // window colour are added up: 4 + 4 + 4 = 12 still counts as plain, 5 + 4 + 4 = 13 as tinted.
    const QImage drawn = button->grab().toImage();
    const QColor edge = drawn.pixelColor(2, drawn.height() / 2);
    const QColor background = button->parentWidget()->palette().color(QPalette::Window);
    return std::abs(edge.red() - background.red()) + std::abs(edge.green() - background.green()) +
               std::abs(edge.blue() - background.blue()) > 12;
}

// The row's segment shown with this title, as its tip or its text.
QToolButton *segmentOf(QWidget *row, const QString &title)
{
    // The search goes through the whole subtree, since the segments sit inside a picker within the
    // row. Buttons that aren't visible are passed over, so the result is one a mouse click can
    // reach.
    for (QToolButton *button : row->findChildren<QToolButton *>())
        if (button->isVisible() && (button->toolTip() == title || button->text() == title))
            return button;
    return nullptr;
}

// Every item of the line is either whole on it, inside its height and clear of the others, or
// in the overflow menu, and the overflow button shows exactly while some item is in the menu.
void expectOneLine(QToolBar &line, int height, const std::string &where)
{
    SCOPED_TRACE(where + " " + line.objectName().toStdString());
    EXPECT_EQ(line.height(), height);
    QToolButton *more = paperStripOverflow(line);
    ASSERT_NE(more, nullptr);
    // Without a menu the list is empty, and any item that has left the line then fails the check
    // below.
    const QList<QAction *> overflowed = more->menu() ? more->menu()->actions() : QList<QAction *>();
    std::vector<QRect> placed;
    int hidden = 0;
    for (QAction *item : line.actions()) {
        QWidget *shown = line.widgetForAction(item);
        // An action without a widget, or one switched off itself, isn't meant to show now and is
        // neither placed nor overflowed.
        if (!shown || !item->isVisible())
            continue;
        // The action is visible but its widget is explicitly hidden: that is how an item taken off
        // the line is told from one that was never wanted.
        if (shown->isHidden()) {
            // Counted before dividers are let off, so a line that dropped nothing but a divider
            // still has to show its overflow button.
            ++hidden;
            // A plain divider or spacer has no entry of its own.
            if (qobject_cast<QWidgetAction *>(item) && !qobject_cast<PaperStripItem *>(item))
                continue;
            EXPECT_TRUE(overflowed.contains(item)) << "left off the line and out of the menu: " << item->text().toStdString();
            continue;
        }
        // QRect's right and bottom are the last pixel inside, hence the comparisons with width - 1
        // and height - 1.
        const QRect at = shown->geometry();
        EXPECT_GE(at.left(), 0) << item->text().toStdString();
        EXPECT_LE(at.right(), line.width() - 1) << item->text().toStdString();
        EXPECT_GE(at.top(), 0) << item->text().toStdString();
        EXPECT_LE(at.bottom(), line.height() - 1) << item->text().toStdString();
        // An item may be narrower than its size hint only where its own maximum width says so;
        // otherwise the line has squeezed it.
        EXPECT_GE(shown->width(), std::min(shown->sizeHint().width(), shown->maximumWidth())) << "squeezed: "
                                                                                              << item->text().toStdString();
        for (const QRect &other : placed)
            EXPECT_FALSE(other.intersects(at)) << "overlaps: " << item->text().toStdString();
        // An item of no width covers nothing, so it isn't kept for the overlap checks.
        if (at.width() > 0)
            placed.push_back(at);
    }
    // This holds both ways: a hidden item needs the button, and a button with nothing hidden is as
    // wrong as a missing one.
    EXPECT_EQ(more->isVisible(), hidden > 0);
    if (more->isVisible()) {
        EXPECT_GE(more->x(), 0);
        EXPECT_LE(more->geometry().right(), line.width() - 1);
        for (const QRect &other : placed)
            EXPECT_FALSE(other.intersects(more->geometry())) << "an item under the overflow button";
    }
}

// Every tool is tried at every width because the row's contents change with the tool. The heights
// are fixed whatever the width: 34 for the bar, 26 for the row's line and 36 for the row around
// it.
TEST_F(PaperScreensTest, TheBarAndTheRowAreOneLineWithTheRestInTheOverflowMenu)
{
    PaperEditorView &v = show(document(1, sampleObjects()));
    v.setExports({{QStringLiteral("Print…"), [] {}}, {QStringLiteral("Export as PDF…"), {}}});
    const QString page = editor->pages().front().id;
    // The first window's width, the editor's in the narrowest window, and the view's own least.
    for (const int width : {1240, 394, v.minimumSizeHint().width()}) {
        for (const PaperTool tool : PaperTools::allTools()) {
            tools.setTool(tool);
            // The lasso is checked with two objects selected, so that its row is measured with the
            // controls for a selection in it.
            if (tool == PaperTool::lasso)
                editor->setSelection({oid(1), oid(2)}, page);
            view->resize(width, 700);
            // The layouts have to settle after the change of tool and the resize, or the geometry
            // read below would be that of the step before.
            settleLayouts();
            const std::string where = PaperTools::rawValue(tool).toStdString() + " at " + std::to_string(width);
            expectOneLine(*v.toolBar(), 34, where);
            expectOneLine(*v.toolRowLine(), 26, where);
            EXPECT_EQ(v.toolRow()->height(), 36) << where;
            if (width == 1240) {
                EXPECT_FALSE(paperStripOverflow(*v.toolBar())->isVisible()) << "the first window holds the whole bar";
            }
        }
    }
}

// The bar's items start 10 points from its side, the tool row's 12, 5 below the row's top.
TEST_F(PaperScreensTest, TheBarAndTheRowKeepTheirSideInsets)
{
    PaperEditorView &v = show(document(1, sampleObjects()));
    view->resize(1240, 700);
    settleLayouts();
    struct Line {
        const char *name;
        QToolBar *strip;
        QWidget *holder;
        int side;
    };
    const Line lines[] = {{"the bar", v.toolBar(), v.toolBar()->parentWidget(), 10},
                          {"the tool row", v.toolRowLine(), v.toolRow(), 12}};
    for (const Line &line : lines) {
        SCOPED_TRACE(line.name);
        // The item measured is at index 1, as index 0 is the empty lead; the line must therefore
        // have at least two.
        ASSERT_GE(line.strip->actions().size(), 2);
        QWidget *first = line.strip->widgetForAction(line.strip->actions().at(1));
        ASSERT_TRUE(first);
        // Mapped to the holder and not read from the strip, so the inset counts both the strip's
        // own position and the lead inside it.
        EXPECT_EQ(first->mapTo(line.holder, QPoint()).x(), line.side);
        // right() is the last pixel inside, hence the extra 1: a strip ending at pixel 1229 in a
        // holder 1240 wide leaves 1240 - 1229 - 1 = 10.
        EXPECT_EQ(line.holder->width() - line.strip->geometry().right() - 1, line.side);
    }
    EXPECT_EQ(v.toolRowLine()->geometry().top(), 5);
    EXPECT_EQ(v.toolRow()->height() - v.toolRowLine()->geometry().bottom() - 1, 5);
}

// The tool bar's layout makes room for its overflow button by taking back only the last item
// that fits; where that one was a divider it squeezed the items before it instead, and it let the
// page label go a point below its text. At every width from the view's least to the first
// window's, each line holds its items whole or in the menu.
TEST_F(PaperScreensTest, NoWidthSqueezesAnItemOfTheBarOrTheRow)
{
    PaperEditorView &v = show(document(1, sampleObjects()));
    v.setExports({{QStringLiteral("Print…"), [] {}}});
    for (const PaperTool tool : {PaperTool::pen, PaperTool::shape, PaperTool::highlighter}) {
        tools.setTool(tool);
        // The least width is read again after each change of tool, and the widths go up by single
        // points because a squeeze may show at just one of them, where a particular item stops
        // fitting.
        for (int width = v.minimumSizeHint().width(); width <= 1240; ++width) {
            view->resize(width, 700);
            settleLayouts();
            const std::string where = PaperTools::rawValue(tool).toStdString() + " at " + std::to_string(width);
            expectOneLine(*v.toolBar(), 34, where);
            expectOneLine(*v.toolRowLine(), 26, where);
            // Stops at the first bad width; the widths after it would mostly repeat the same
            // failure hundreds of times over.
            if (HasFailure())
                return;
        }
    }
}

// The narrowest width pushes items off both lines. An action is then triggered from the bar's menu
// and a button clicked in the row's menu, and the results are read from the document and the tool
// state.
TEST_F(PaperScreensTest, WhatTheOverflowMenuHoldsWorksFromThere)
{
    PaperEditorView &v = show(document(1, sampleObjects()));
    view->canvas()->choose(PaperTool::pen);
    view->resize(v.minimumSizeHint().width(), 700);
    settleLayouts();
    // The menu is fetched after the layouts settle, since what it holds depends on what fits at
    // this width.
    QMenu *barMenu = paperStripOverflow(*v.toolBar())->menu();
    ASSERT_TRUE(barMenu);
    QAction *addPage = nullptr;
    for (QAction *item : barMenu->actions())
        if (item->text() == QStringLiteral("Add Page"))
            addPage = item;
    ASSERT_TRUE(addPage) << "Add Page is off the narrowest bar";
    addPage->trigger();
    // The document began with one page, so a second proves that the entry in the menu acts like
    // the button on the bar.
    EXPECT_EQ(editor->pages().size(), 2u);

    // The row's copy of a control in the menu restyles the selection as the row's own does.
    editor->setSelection({oid(1)}, editor->pages().front().id);
    // The selection changes what the row offers, so the row is laid out again before its menu is
    // searched.
    settleLayouts();
    QMenu *rowMenu = paperStripOverflow(*v.toolRowLine())->menu();
    ASSERT_TRUE(rowMenu);
    QToolButton *red = nullptr;
    // The colours are widgets inside the menu and not plain entries, so they are found as child
    // buttons by tool tip instead of among its actions.
    for (QToolButton *button : rowMenu->findChildren<QToolButton *>())
        if (button->toolTip() == QStringLiteral("Red"))
            red = button;
    ASSERT_TRUE(red) << "the colours are off the narrowest row";
    red->click();
    drain();
    // One click has two effects: the selected ink takes the colour, and so does the pen for later
    // strokes. Both sides are upper-cased because the case of a hex colour's letters carries no
    // meaning.
    EXPECT_EQ(editor->pages().front().objects[0].ink()->color.toUpper(), QStringLiteral("#C62828"));
    EXPECT_EQ(tools.color(QStringLiteral("fountain")).toUpper(), QStringLiteral("#C62828"));
}

// The buttons show symbols without text, so a screen reader depends on the accessible name and a
// mouse user on the tool tip; both are held to the tool's title here. The second half tells apart
// being selected and being tinted, which differ for the picture tool.
TEST_F(PaperScreensTest, TheBarsSymbolsAreNamedAndTheChosenToolIsTinted)
{
    PaperEditorView &v = show(document(1));
    v.setExports({{QStringLiteral("Print…"), [] {}}});
    view->canvas()->choose(PaperTool::pen);
    settleLayouts();
    for (const PaperTool tool : PaperTools::allTools()) {
        QAbstractButton *button = v.toolButton(tool);
        EXPECT_EQ(accessibleName(button), PaperTools::title(tool));
        // The tip is the title followed by the tool's key in upper case within brackets.
        EXPECT_EQ(button->toolTip(), QStringLiteral("%1 (%2)").arg(PaperTools::title(tool), PaperTools::key(tool).toUpper()));
        EXPECT_EQ(button->size(), QSize(26, 22));
        EXPECT_FALSE(static_cast<QToolButton *>(button)->icon().isNull());
    }
    const std::vector<std::pair<QWidget *, QString>> named = {{v.undoButton(), QStringLiteral("Undo")},
                                                              {v.redoButton(), QStringLiteral("Redo")},
                                                              {v.addPageButton(), QStringLiteral("Add Page")},
                                                              {v.sidebarToggle(), QStringLiteral("Hide Pages")},
                                                              {v.exportMenu(), QStringLiteral("Export")},
                                                              {v.zoomMenu(), QStringLiteral("Zoom, 100 percent")},
                                                              {v.pageLabel(), QStringLiteral("Page 1 of 1")}};
    for (const auto &[widget, name] : named) {
        EXPECT_EQ(accessibleName(widget), name);
        // The page label is no button, so it needs a name but no place in the Tab order.
        if (qobject_cast<QAbstractButton *>(widget)) {
            EXPECT_TRUE(widget->focusPolicy() & Qt::TabFocus) << "reached by Tab: " << name.toStdString();
        }
    }
    EXPECT_EQ(v.toolBar()->actions().indexOf(v.sidebarToggle()->defaultAction()), 1) << "first, after the empty lead";

    // The pen and shape pickers show symbols named by their titles.
    for (const auto &[tool, titles] : std::vector<std::pair<PaperTool, std::vector<const char *>>>{
             {PaperTool::pen, {"Fountain Pen", "Ballpoint", "Pencil", "Marker"}},
             {PaperTool::shape, {"Line", "Arrow", "Rectangle", "Ellipse", "Triangle", "Diamond"}}}) {
        // Choosing the tool brings its picker into the row; the segments are searched for only
        // once that has been laid out.
        view->canvas()->choose(tool);
        settleLayouts();
        for (const char *text : titles) {
            const QString title = QString::fromUtf8(text);
            QToolButton *segment = nullptr;
            // Only visible buttons count, so a segment of a picker that belongs to another tool
            // can't stand in for this one.
            for (QToolButton *button : v.toolRowLine()->findChildren<QToolButton *>())
                if (button->isVisible() && button->toolTip() == title)
                    segment = button;
            ASSERT_TRUE(segment) << title.toStdString();
            EXPECT_EQ(accessibleName(segment), title);
            // The picker around the segments is named as well, so that a reader hears which
            // setting a segment belongs to.
            EXPECT_EQ(accessibleName(segment->parentWidget()), tool == PaperTool::pen ? QStringLiteral("Brush") : QStringLiteral("Shape"));
            EXPECT_TRUE(segment->text().isEmpty()) << "a symbol, not a text: " << title.toStdString();
            EXPECT_FALSE(segment->icon().isNull());
        }
    }

    // The chosen tool has the accent behind it and is selected; the picture tool is selected without it.
    struct Case {
        PaperTool chosen;
        bool tint;
    };
    for (const Case c : {Case{PaperTool::pen, true}, Case{PaperTool::lasso, true}, Case{PaperTool::image, false}}) {
        // The tool is set on the state directly. A click wouldn't do for the picture tool, since
        // that opens the chooser and leaves the tool as it was.
        tools.setTool(c.chosen);
        settleLayouts();
        QAbstractButton *button = v.toolButton(c.chosen);
        QAccessibleInterface *face = QAccessible::queryAccessibleInterface(button);
        EXPECT_TRUE(face->state().selected) << PaperTools::rawValue(c.chosen).toStdString();
        EXPECT_EQ(tinted(button), c.tint) << PaperTools::rawValue(c.chosen).toStdString();
        // The tint must also leave the tool chosen in the round before, so all the other buttons
        // are checked each time.
        for (const PaperTool other : PaperTools::allTools())
            if (other != c.chosen) {
                EXPECT_FALSE(tinted(v.toolButton(other))) << PaperTools::rawValue(other).toStdString();
            }
    }
}

// A click on Picture opens the picture chooser and leaves the tool in hand the chosen one:
// tinted, selected and checked, with Picture neither.
TEST_F(PaperScreensTest, ClickingPictureLeavesTheToolInHandChosen)
{
    PaperEditorView &v = show(document(1));
    int asked = 0;
    // Stands in for the picture chooser: it counts the calls and returns no files, as when the
    // user cancels, so that no dialog blocks the test and nothing is inserted.
    v.canvas()->askPictures = [&asked] {
        ++asked;
        return QStringList();
    };
    for (const PaperTool inHand : {PaperTool::pen, PaperTool::lasso}) {
        SCOPED_TRACE(PaperTools::rawValue(inHand).toStdString());
        // Real mouse clicks are used here because a button's own reaction to a click, such as
        // checking itself, is what could take the choice away from the tool in hand.
        QTest::mouseClick(v.toolButton(inHand), Qt::LeftButton);
        settleLayouts();
        ASSERT_EQ(tools.tool(), inHand);
        // The count runs on through both rounds, so each compares with its own start.
        const int before = asked;
        QTest::mouseClick(v.toolButton(PaperTool::image), Qt::LeftButton);
        settleLayouts();
        EXPECT_EQ(asked, before + 1) << "the chooser opened";
        EXPECT_EQ(tools.tool(), inHand);
        for (const PaperTool tool : PaperTools::allTools()) {
            QAbstractButton *button = v.toolButton(tool);
            // Checked, selected and tinted are separate signs of one choice, and all three have to
            // name the tool in hand and no other.
            EXPECT_EQ(button->isChecked(), tool == inHand) << PaperTools::rawValue(tool).toStdString();
            EXPECT_EQ(accessibleState(button).selected, tool == inHand) << PaperTools::rawValue(tool).toStdString();
            EXPECT_EQ(tinted(button), tool == inHand) << PaperTools::rawValue(tool).toStdString();
        }
    }
}

// A click on the chosen segment of the Brush, Eraser or Shape picker leaves it chosen, as the
// setting it shows; a click on another moves the choice there.
TEST_F(PaperScreensTest, ClickingTheChosenSegmentOfAPickerKeepsItChosen)
{
    PaperEditorView &v = show(document(1));
    struct Case {
        PaperTool tool;
        const char *picker;
        // A function and not a value, so that the setting can be read again after each click.
        std::function<QString()> chosen;
        QString other;
    };
    const Case cases[] = {
        {PaperTool::pen, "Brush", [&] { return PaperTools::title(tools.pen()); }, PaperTools::title(PaperPen::marker)},
        {PaperTool::eraser, "Eraser", [&] { return PaperTools::title(tools.eraserMode()); },
         PaperTools::title(PaperEraserMode::object)},
        {PaperTool::shape, "Shape", [&] { return PaperTools::title(tools.shapeKind()); },
         PaperTools::title(PaperShapeKind::ellipse)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.picker);
        v.canvas()->choose(c.tool);
        settleLayouts();
        const QString chosen = c.chosen();
        // If the setting already were the other one, the second click would move nothing and prove
        // nothing.
        ASSERT_NE(chosen, c.other);
        QToolButton *segment = segmentOf(v.toolRowLine(), chosen);
        ASSERT_TRUE(segment);
        ASSERT_TRUE(segment->isChecked());
        // Makes sure that the segment found by title sits in the intended picker.
        EXPECT_EQ(accessibleName(segment->parentWidget()), QString::fromLatin1(c.picker));
        QTest::mouseClick(segment, Qt::LeftButton);
        settleLayouts();
        EXPECT_EQ(c.chosen(), chosen);
        // Looked up again after the click, so the checks are on the button the row shows now, even
        // if it has replaced its buttons.
        segment = segmentOf(v.toolRowLine(), chosen);
        ASSERT_TRUE(segment);
        EXPECT_TRUE(segment->isChecked()) << "still the choice";
        EXPECT_TRUE(accessibleState(segment).selected);
        int checked = 0;
        // Counts over the whole picker, since a second checked segment wouldn't show in the checks
        // on this one.
        for (QToolButton *button : segment->parentWidget()->findChildren<QToolButton *>())
            checked += button->isChecked() ? 1 : 0;
        EXPECT_EQ(checked, 1);

        // The click on another segment shows that the picker isn't simply frozen: the setting, the
        // new segment and the old one must all change.
        QTest::mouseClick(segmentOf(v.toolRowLine(), c.other), Qt::LeftButton);
        settleLayouts();
        EXPECT_EQ(c.chosen(), c.other);
        EXPECT_TRUE(segmentOf(v.toolRowLine(), c.other)->isChecked());
        EXPECT_FALSE(segmentOf(v.toolRowLine(), chosen)->isChecked());
    }
}

// The sidebar shows only if it is wanted and there is room for it beside the least canvas. The
// cases change the wish and the width together and check that lack of room alters what shows but
// not what is wanted.
TEST_F(PaperScreensTest, ThePageSidebarGivesWayToTheCanvasAndComesBack)
{
    PaperEditorView &v = show(document(1));
    std::vector<bool> asked;
    // Requests are only recorded here and not carried out, which lets the end of the test tell a
    // request from its effect.
    QObject::connect(&v, &PaperEditorView::sidebarToggled, &v, [&asked](bool shows) { asked.push_back(shows); });
    // The sidebar, the line after it and the canvas.
    const int least = PaperPageSidebar::sidebarWidth + 1 + PaperEditorView::leastCanvasWidth;
    struct Case {
        bool wanted;
        int width;
        bool shows;
        const char *toggle;
    };
    // The pair at least - 1 and least pins the exact width at which the sidebar gives way. The
    // case at 1000 with the sidebar not wanted shows that room alone doesn't bring it back, and
    // the last one that it returns once wanted again.
    const Case cases[] = {
        {true, 1000, true, "Hide Pages"},  {true, least - 1, false, "Show Pages"}, {true, least, true, "Hide Pages"},
        {true, 394, false, "Show Pages"},  {false, 1000, false, "Show Pages"},    {true, 1240, true, "Hide Pages"},
    };
    for (const Case &c : cases) {
        v.setSidebarVisible(c.wanted);
        view->resize(c.width, 700);
        settleLayouts();
        SCOPED_TRACE(std::to_string(c.width));
        EXPECT_EQ(v.pageSidebar()->isVisible(), c.shows);
        EXPECT_EQ(v.sidebarWanted(), c.wanted) << "giving way leaves the choice";
        EXPECT_EQ(accessibleName(v.sidebarToggle()), QString::fromLatin1(c.toggle));
        EXPECT_EQ(v.sidebarToggle()->toolTip(), QString::fromLatin1(c.toggle));
        if (c.shows) {
            // Where the sidebar shows, it may not have taken its room from the canvas's least
            // width.
            EXPECT_GE(v.canvas()->width(), PaperEditorView::leastCanvasWidth);
        }
    }
    // Neither setSidebarVisible nor a resize may emit the signal. A host that stores each request
    // would otherwise save a narrow window as the user's choice.
    EXPECT_TRUE(asked.empty()) << "only the user asks";
    v.sidebarToggle()->click();
    // The last case left the sidebar showing, so the click asks for false, once. As nobody here
    // answers by calling setSidebarVisible, the sidebar stays.
    EXPECT_EQ(asked, std::vector<bool>{false});
    EXPECT_TRUE(v.pageSidebar()->isVisible()) << "the host decides";
    view->resize(394, 700);
    shoot(QStringLiteral("paper-editor-sidebar-gives-way.png"));
}

// The tool bar and the tool row span the view, so that both stay whole at the window's first
// size; the page sidebar stands below them on the left of the canvas, which takes the whole width
// once it is hidden. In either scheme.
TEST_F(PaperScreensTest, TheBarsSpanTheViewAndTheSidebarStandsBesideTheCanvas)
{
    PaperEditorView &v = show(document(2, sampleObjects()));
    // Here the host does carry out each request, so the click further down really hides the
    // sidebar.
    QObject::connect(&v, &PaperEditorView::sidebarToggled, &v, [&v](bool shows) { v.setSidebarVisible(shows); });
    // The canvas starts after the sidebar and the line of 1 point beside it.
    const int column = PaperPageSidebar::sidebarWidth + 1;
    // Positions are taken relative to the view, because the widgets compared needn't share a
    // parent and their own x and y would then not be comparable.
    const auto left = [&v](QWidget *w) { return w->mapTo(&v, QPoint(0, 0)).x(); };
    const auto top = [&v](QWidget *w) { return w->mapTo(&v, QPoint(0, 0)).y(); };
    ASSERT_TRUE(v.pageSidebar()->isVisible());
    QWidget *bar = v.toolBar()->parentWidget();
    EXPECT_EQ(left(bar), 0);
    EXPECT_EQ(bar->width(), v.width());
    EXPECT_EQ(left(v.toolRow()), 0);
    EXPECT_EQ(v.toolRow()->width(), v.width());
    // Top plus height less 1 is the row's last pixel line, so the sidebar may start directly under
    // it but not on it.
    EXPECT_GT(top(v.pageSidebar()), top(v.toolRow()) + v.toolRow()->height() - 1) << "below the two lines";
    EXPECT_EQ(top(v.pageSidebar()), top(v.canvas()));
    EXPECT_EQ(top(v.pageSidebar()) + v.pageSidebar()->height(), v.height());
    EXPECT_EQ(left(v.canvas()), column);
    EXPECT_EQ(v.canvas()->width(), v.width() - column);
    shoot(QStringLiteral("paper-editor-sidebar-beside-canvas.png"));
    {
        // Keeps the application's palette and puts it back when the block ends, so the dark
        // colours don't reach the rest of this test or the ones after it.
        struct Scheme {
            QPalette before = QApplication::palette();
            ~Scheme() { QApplication::setPalette(before); }
        } scheme;
        QPalette dark = scheme.before;
        // The disabled group is set too, or disabled buttons in the picture would keep the colours
        // of the earlier palette.
        for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
            dark.setColor(group, QPalette::Window, QColor(0x2d, 0x2d, 0x2d));
            dark.setColor(group, QPalette::WindowText, QColor(0xe6, 0xe6, 0xe6));
            dark.setColor(group, QPalette::Base, QColor(0x1e, 0x1e, 0x1e));
            dark.setColor(group, QPalette::Text, QColor(0xe6, 0xe6, 0xe6));
            dark.setColor(group, QPalette::Button, QColor(0x3a, 0x3a, 0x3a));
            dark.setColor(group, QPalette::ButtonText, QColor(0xe6, 0xe6, 0xe6));
            dark.setColor(group, QPalette::PlaceholderText, QColor(0xa8, 0xa8, 0xa8));
            dark.setColor(group, QPalette::Mid, QColor(0x55, 0x55, 0x55));
        }
        QApplication::setPalette(dark);
        drain();
        shoot(QStringLiteral("paper-editor-sidebar-beside-canvas-dark.png"));
    }
    drain();

    v.sidebarToggle()->click();
    // Hiding is a slide and not a jump, so the sidebar's visibility and the canvas's width are
    // checked only after it has ended.
    awaitUntil([&] { return !v.sidebarSliding(); });
    settleLayouts();
    ASSERT_FALSE(v.pageSidebar()->isVisible());
    EXPECT_EQ(left(v.canvas()), 0);
    EXPECT_EQ(v.canvas()->width(), v.width());
}

// The toggle says what a click will do to what shows: "Show Pages" where the sidebar gave way
// shows it there, and the choice stored stays what the user chose, for a wider window later.
TEST_F(PaperScreensTest, ShowPagesWhereTheSidebarGaveWayShowsItAndTheChoiceHolds)
{
    PaperEditorView &v = show(document(2));
    bool stored = true; // the host's setting
    // Acts as the host does: it stores what was asked for and passes it back to the view.
    QObject::connect(&v, &PaperEditorView::sidebarToggled, &v, [&](bool shows) {
        stored = shows;
        v.setSidebarVisible(shows);
    });
    // What shows and what was chosen are separate arguments because they differ where the sidebar
    // gave way. The toggle's name and tip must follow what shows, and both the stored setting and
    // the view's wish must follow the choice.
    const auto expectShown = [&](bool shows, bool choice, const char *where) {
        SCOPED_TRACE(where);
        // Positions in the middle of a slide mean nothing, so each check waits for its end first.
        awaitUntil([&] { return !v.sidebarSliding(); });
        settleLayouts();
        EXPECT_EQ(v.pageSidebar()->isVisible(), shows);
        EXPECT_EQ(stored, choice);
        EXPECT_EQ(v.sidebarWanted(), choice);
        const QString toggle = shows ? QStringLiteral("Hide Pages") : QStringLiteral("Show Pages");
        EXPECT_EQ(accessibleName(v.sidebarToggle()), toggle);
        EXPECT_EQ(v.sidebarToggle()->toolTip(), toggle);
        if (shows) {
            // The height is compared with itself, so only the position and the width are tested:
            // the slide must end at 0 with the full width.
            EXPECT_EQ(v.pageSidebar()->geometry(), QRect(0, 0, PaperPageSidebar::sidebarWidth, v.pageSidebar()->height()))
                << "whole, once slid in";
            QWidget *line = v.findChild<QWidget *>(QStringLiteral("pageSidebarDivider"));
            ASSERT_TRUE(line);
            EXPECT_TRUE(line->isVisible()) << "a line after the sidebar";
            EXPECT_EQ(line->mapTo(&v, QPoint(0, 0)).x(), PaperPageSidebar::sidebarWidth);
            EXPECT_EQ(v.canvas()->x(), PaperPageSidebar::sidebarWidth + 1);
        }
    };
    view->resize(394, 700);
    expectShown(false, true, "gave way");
    // The stored choice is already true here, yet the click must ask for true and not for its
    // opposite, since the sidebar isn't showing.
    v.sidebarToggle()->click();
    EXPECT_TRUE(v.sidebarSliding()) << "slides in";
    EXPECT_TRUE(v.pageSidebar()->isVisible());
    expectShown(true, true, "shown where it gave way");
    // At 394 the sidebar would normally give way, so asking for it leaves the canvas narrower than
    // its usual least width.
    EXPECT_EQ(v.canvas()->width(), 394 - PaperPageSidebar::sidebarWidth - 1);
    shoot(QStringLiteral("paper-editor-sidebar-asked-for-narrow.png"));
    v.sidebarToggle()->click();
    // On the way out it must stay visible until the slide is over; expectShown then waits and
    // finds it hidden.
    EXPECT_TRUE(v.pageSidebar()->isVisible()) << "slides out";
    expectShown(false, false, "hidden where it gave way");
    view->resize(1000, 700);
    // More room must not undo the choice to hide it, made in the narrow window.
    expectShown(false, false, "hidden, wider");
    v.sidebarToggle()->click();
    expectShown(true, true, "shown, wider");
    // The earlier request to show it in a narrow window doesn't last: after the hide and the wider
    // window, narrowing makes it give way as at the start, with the choice still true.
    view->resize(394, 700);
    expectShown(false, true, "gives way again");
    // Hidden by choice where it gave way: a click shows it there too.
    v.setSidebarVisible(false);
    // Set by hand because setSidebarVisible emits no request, so the host's setting wouldn't
    // follow by itself.
    stored = false;
    v.sidebarToggle()->click();
    expectShown(true, true, "asked for from hidden");
    view->resize(1000, 700);
    // Shown on request while narrow, it simply stays when the window widens, with no second click.
    expectShown(true, true, "wider after");
}

} // namespace
} // namespace tovra::test

namespace tovra::test {
namespace {

// The row's buttons whose tool tips are `tips`, in that order, among those shown.
std::vector<QToolButton *> rowButtons(QWidget *row, const QStringList &tips)
{
    // Position i answers to tip i only while every tip is found; a missing one shortens the
    // result, so callers compare the sizes before they rely on the indices.
    std::vector<QToolButton *> found;
    for (const QString &tip : tips)
        for (QToolButton *button : row->findChildren<QToolButton *>())
            if (button->isVisible() && button->toolTip() == tip) {
                found.push_back(button);
                // Takes one button for each tip, so a second with the same tip can't shift the
                // indices after it.
                break;
            }
    return found;
}

// The one checked among the buttons, -1 for none.
int checkedOf(const std::vector<QToolButton *> &buttons)
{
    int checked = -1;
    for (int i = 0; i < int(buttons.size()); ++i)
        if (buttons[std::size_t(i)]->isChecked()) {
            // With two checked the test fails here, and the later index is returned.
            EXPECT_EQ(checked, -1) << "two chosen";
            checked = i;
        }
    return checked;
}

// The width and colour buttons show the index as stored, while the tool state clamps it for
// drawing: one out of range marks none.
TEST_F(PaperScreensTest, TheChosenWidthAndColourAreTheStoredIndices)
{
    PaperEditorView &v = show(document(1));
    tools.setTool(PaperTool::pen);
    struct Case {
        PaperPen pen;
        std::optional<int> width, color;
        std::optional<QString> custom;
        int widthShown, colorShown;
        double drawnWidth;
    };
    // With nothing stored, the fountain pen shows width 1 and colour 0. For the marker, a stored
    // width of 7 marks no button but draws at 8, and -1 marks none but draws at 3, the width that
    // index 0 also gives. A drawn width of 0 means that it isn't checked.
    const std::vector<Case> cases = {
        {PaperPen::fountain, std::nullopt, std::nullopt, std::nullopt, 1, 0, 1.6},
        {PaperPen::marker, 7, 1, std::nullopt, -1, 1, 8},
        {PaperPen::marker, -1, 2, std::nullopt, -1, 2, 3},
        {PaperPen::marker, 0, 5, std::nullopt, 0, -1, 3},
        {PaperPen::ballpoint, 2, -1, std::nullopt, 2, -1, 0},
        {PaperPen::pencil, 1, 3, QStringLiteral("#123456"), 1, -1, 0},
    };
    for (const Case &c : cases) {
        const QString brush = PaperTools::rawValue(c.pen);
        // The 99 only stands for "not set" in the trace; nothing is stored for it.
        SCOPED_TRACE(brush.toStdString() + " " + std::to_string(c.width.value_or(99)) + "/"
                     + std::to_string(c.color.value_or(99)));
        tools.setPen(c.pen);
        if (c.width)
            tools.setWidthIndex(brush, *c.width);
        // The custom colour is set before the index, so the pencil case shows that a custom colour
        // wins even over an index stored after it: 3 is a valid index there, yet no swatch is
        // marked.
        if (c.custom)
            tools.setCustomColor(brush, *c.custom);
        if (c.color)
            tools.setColorIndex(brush, *c.color);
        drain();
        QStringList widthTips, colorTips;
        // The tips are built from the presets in their order, so a button's place in the result
        // equals the preset's index.
        for (const double w : tools.widthPresets(brush))
            widthTips << QStringLiteral("Width %1 pt").arg(w);
        for (const QString &hex : tools.colorPresets(brush))
            colorTips << PaperColor::nameOf(hex);
        const std::vector<QToolButton *> widths = rowButtons(v.toolRow(), widthTips);
        const std::vector<QToolButton *> colors = rowButtons(v.toolRow(), colorTips);
        // All presets must be found, or the index from checkedOf would point at the wrong one.
        ASSERT_EQ(widths.size(), std::size_t(widthTips.size()));
        ASSERT_EQ(colors.size(), std::size_t(colorTips.size()));
        EXPECT_EQ(checkedOf(widths), c.widthShown);
        EXPECT_EQ(checkedOf(colors), c.colorShown);
        if (c.drawnWidth > 0) {
            EXPECT_DOUBLE_EQ(tools.width(brush), c.drawnWidth) << "drawing clamps";
        }
    }
    // The button for a colour of one's own is always in reach, and its accessible name differs
    // from its tip.
    const std::vector<QToolButton *> well = rowButtons(v.toolRow(), {QStringLiteral("Other Colour…")});
    ASSERT_EQ(well.size(), 1u);
    EXPECT_EQ(accessibleName(well.front()), QStringLiteral("Custom colour"));
}

// A swatch: its colour in a 16-point circle with a rim of the text colour at a quarter, and
// when chosen a ring in the accent colour 2 points out; in either scheme.
TEST_F(PaperScreensTest, TheSwatchRingAndRimTakeTheSchemesColours)
{
    PaperEditorView &v = show(document(1));
    tools.setTool(PaperTool::pen);
    tools.setPen(PaperPen::fountain);
    // Index 0 is chosen so that, in the loop below, the first preset is the ringed swatch and the
    // second the plain one.
    tools.setColorIndex(QStringLiteral("fountain"), 0);
    // The palette belongs to the whole application; the destructor puts it back even when a fatal
    // assertion leaves the test early.
    struct Scheme {
        QPalette before = QApplication::palette();
        ~Scheme() { QApplication::setPalette(before); }
    } scheme;
    QPalette dark = scheme.before;
    dark.setColor(QPalette::Window, QColor(0x2d, 0x2d, 0x2d));
    dark.setColor(QPalette::WindowText, QColor(0xe6, 0xe6, 0xe6));
    dark.setColor(QPalette::Highlight, QColor(0x2f, 0x6f, 0xd0));
    // The rest of a dark scheme, so that the picture shows the bar as a dark window has it.
    for (const auto group : {QPalette::Active, QPalette::Inactive}) {
        dark.setColor(group, QPalette::Base, QColor(0x1e, 0x1e, 0x1e));
        dark.setColor(group, QPalette::Text, QColor(0xe6, 0xe6, 0xe6));
        dark.setColor(group, QPalette::Button, QColor(0x3a, 0x3a, 0x3a));
        dark.setColor(group, QPalette::ButtonText, QColor(0xe6, 0xe6, 0xe6));
        dark.setColor(group, QPalette::PlaceholderText, QColor(0xa8, 0xa8, 0xa8));
        dark.setColor(group, QPalette::Mid, QColor(0x55, 0x55, 0x55));
    }
    QPalette light = scheme.before;
    light.setColor(QPalette::Highlight, QColor(0x30, 0x8c, 0xc6));
    // Allows 6 steps in each channel, for rounding when the colours are mixed and for smoothed
    // edges.
    const auto near = [](QColor a, QColor b) {
        return std::abs(a.red() - b.red()) <= 6 && std::abs(a.green() - b.green()) <= 6 && std::abs(a.blue() - b.blue()) <= 6;
    };
    // WCAG contrast: a swatch's lines read against the row at 3:1.
    const auto contrast = [](QColor a, QColor b) {
        const auto luminance = [](QColor c) {
            // Undoes the sRGB curve, since luminance is a weighted sum of linear light and not of
            // the stored values.
            const auto linear = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
            return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
        };
        const double la = luminance(a), lb = luminance(b);
        return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
    };
    // The desktop's accent, as the appearance puts it in the palette, rings the chosen swatch.
    QPalette accented = dark;
    accented.setColor(QPalette::Highlight, QColor(0xff, 0x80, 0x00));
    // The three reach different branches below. The dark scheme's blue has a contrast of only
    // about 2.8 against its row and needs a lighter ring, while the orange has about 5.5 and must
    // be used unchanged.
    const std::pair<const char *, QPalette> schemes[] = {{"light", light}, {"dark", dark}, {"accent", accented}};
    for (const auto &[schemeName, palette] : schemes) {
        QApplication::setPalette(palette);
        // The swatches are pictures made for one palette, so the change has to be worked through
        // before their icons are read.
        drain();
        const QString first = tools.colorPresets(QStringLiteral("fountain")).front();
        const QString second = tools.colorPresets(QStringLiteral("fountain"))[1];
        SCOPED_TRACE(palette.color(QPalette::Window).name().toStdString());
        for (const auto &[hex, chosen] : {std::pair{first, true}, std::pair{second, false}}) {
            const std::vector<QToolButton *> found = rowButtons(v.toolRow(), {PaperColor::nameOf(hex)});
            ASSERT_EQ(found.size(), 1u);
            QToolButton *button = found.front();
            EXPECT_EQ(button->isChecked(), chosen);
            // The samples go up the middle column: y 12 is the centre, y 4 the top edge of a
            // circle 16 across (12 - 8), y 3 the gap and y 1 the ring.
            const QImage picture = button->icon().pixmap(QSize(PaperEditorView::swatchSide, PaperEditorView::swatchSide)).toImage();
            const QColor fill = *PaperEditorView::colorOf(hex);
            const QColor text = palette.color(QPalette::WindowText);
            // Three quarters of the swatch's colour and one quarter of the text's, as rims are
            // drawn where the swatch stands out by itself.
            const QColor rim = QColor::fromRgbF(fill.redF() * 0.75f + text.redF() * 0.25f, fill.greenF() * 0.75f + text.greenF() * 0.25f,
                                                fill.blueF() * 0.75f + text.blueF() * 0.25f);
            const QColor row = palette.color(QPalette::Window);
            EXPECT_TRUE(near(picture.pixelColor(12, 12), fill)) << "the colour inside";
            // Black against the dark row has a contrast of about 1.5. The usual mix would come out
            // near #3a3a3a and hardly show, so there the rim is only required to reach 3:1, not to
            // match the mix.
            if (contrast(fill, row) >= 3) {
                EXPECT_TRUE(near(picture.pixelColor(12, 4), rim)) << picture.pixelColor(12, 4).name().toStdString()
                                                                  << " for " << rim.name().toStdString();
            } else {
                // Black on a dark row: the rim is what shows the swatch.
                EXPECT_GE(contrast(picture.pixelColor(12, 4), row), 3) << picture.pixelColor(12, 4).name().toStdString();
            }
            if (chosen) {
                const QColor ring = picture.pixelColor(12, 1), accent = palette.color(QPalette::Highlight);
                EXPECT_GE(contrast(ring, row), 3) << ring.name().toStdString();
                if (contrast(accent, row) >= 3) {
                    EXPECT_TRUE(near(ring, accent)) << "the accent ring " << ring.name().toStdString();
                } else {
                    // Of the three accents only the dark scheme's blue falls below 3:1 by these
                    // numbers, so a lightened accent is recognised by blue still being its
                    // strongest channel.
                    EXPECT_GT(ring.blueF(), std::max(ring.redF(), ring.greenF())) << "still the accent, lighter";
                }
            } else {
                // Transparent and not merely the row's colour, so the swatch looks right on
                // whatever lies behind it.
                EXPECT_EQ(picture.pixelColor(12, 1).alpha(), 0) << "no ring";
            }
            EXPECT_EQ(picture.pixelColor(12, 3).alpha(), 0) << "2 points clear between rim and ring";
        }
        shoot(QStringLiteral("paper-swatches-%1.png").arg(QLatin1String(schemeName)));
    }
}

} // namespace
} // namespace tovra::test

namespace tovra::test {
namespace {

// The row's secondary texts ("1 selected", the hints, "Opacity") and the page label take the
// scheme's secondary colour as it changes, not the one they were made with.
TEST_F(PaperScreensTest, SecondaryTextsFollowAChangeOfScheme)
{
    PaperEditorView &v = show(document(1, sampleObjects()));
    view->canvas()->choose(PaperTool::lasso);
    // One selected object with the lasso in hand is what puts the "1 selected" text in the row.
    editor->setSelection({oid(1)}, editor->pages().front().id);
    drain();
    struct Scheme {
        QPalette before = QApplication::palette();
        ~Scheme() { QApplication::setPalette(before); }
    } scheme;
    // This constructor works out a whole palette from a button and a window colour; the secondary
    // colour is then set explicitly so that the expected value is known.
    QPalette dark(QColor(0x3a, 0x3a, 0x3a), QColor(0x2d, 0x2d, 0x2d));
    dark.setColor(QPalette::PlaceholderText, QColor(0xa8, 0xa8, 0xa8));
    QPalette light = scheme.before;
    light.setColor(QPalette::PlaceholderText, QColor(0x6a, 0x6a, 0x6a));
    // Light comes again at the end, so that a label which changes once and then keeps the dark
    // colour is caught too.
    for (const QPalette &palette : {light, dark, light}) {
        QApplication::setPalette(palette);
        drain();
        const QColor secondary = palette.color(QPalette::PlaceholderText);
        SCOPED_TRACE(secondary.name().toStdString());
        // Searched for again under each palette, in case the row has made its labels anew.
        QLabel *count = nullptr;
        for (QLabel *label : v.toolRow()->findChildren<QLabel *>())
            if (label->isVisible() && label->text() == QStringLiteral("1 selected"))
                count = label;
        ASSERT_TRUE(count);
        // The colour is read through the label's own foreground role, so the check is on what the
        // label is drawn with, whichever role it uses.
        for (QLabel *label : {count, v.pageLabel()})
            EXPECT_EQ(label->palette().color(label->foregroundRole()), secondary) << label->text().toStdString();
    }
}

} // namespace
} // namespace tovra::test
