// The paper editor's tool bar and tool row: one line each at every width, what doesn't fit in
// the overflow menu and working from there, the symbols' names as a screen reader hears them,
// the chosen tool's tint, and the page sidebar giving way to the canvas.
#include "PaperScreensTestSupport.h"

#include "TovraPaperEditor/PaperToolStrip.h"

#include <QtGui/QAccessible>

namespace tovra::test {
namespace {

QString accessibleName(QWidget *widget)
{
    QAccessibleInterface *face = QAccessible::queryAccessibleInterface(widget);
    return face ? face->text(QAccessible::Name) : QString();
}

// Every item of the line is either whole on it, inside its height and clear of the others, or
// in the overflow menu, and the overflow button shows exactly while some item is in the menu.
void expectOneLine(QToolBar &line, int height, const std::string &where)
{
    SCOPED_TRACE(where + " " + line.objectName().toStdString());
    EXPECT_EQ(line.height(), height);
    QToolButton *more = paperStripOverflow(line);
    ASSERT_NE(more, nullptr);
    const QList<QAction *> overflowed = more->menu() ? more->menu()->actions() : QList<QAction *>();
    std::vector<QRect> placed;
    int hidden = 0;
    for (QAction *item : line.actions()) {
        QWidget *shown = line.widgetForAction(item);
        if (!shown || !item->isVisible())
            continue;
        if (shown->isHidden()) {
            ++hidden;
            // A plain divider or spacer has no entry of its own.
            if (qobject_cast<QWidgetAction *>(item) && !qobject_cast<PaperStripItem *>(item))
                continue;
            EXPECT_TRUE(overflowed.contains(item)) << "left off the line and out of the menu: " << item->text().toStdString();
            continue;
        }
        const QRect at = shown->geometry();
        EXPECT_GE(at.left(), 0) << item->text().toStdString();
        EXPECT_LE(at.right(), line.width() - 1) << item->text().toStdString();
        EXPECT_GE(at.top(), 0) << item->text().toStdString();
        EXPECT_LE(at.bottom(), line.height() - 1) << item->text().toStdString();
        EXPECT_GE(shown->width(), std::min(shown->sizeHint().width(), shown->maximumWidth())) << "squeezed: "
                                                                                              << item->text().toStdString();
        for (const QRect &other : placed)
            EXPECT_FALSE(other.intersects(at)) << "overlaps: " << item->text().toStdString();
        if (at.width() > 0)
            placed.push_back(at);
    }
    EXPECT_EQ(more->isVisible(), hidden > 0);
    if (more->isVisible()) {
        EXPECT_GE(more->x(), 0);
        EXPECT_LE(more->geometry().right(), line.width() - 1);
        for (const QRect &other : placed)
            EXPECT_FALSE(other.intersects(more->geometry())) << "an item under the overflow button";
    }
}

TEST_F(PaperScreensTest, TheBarAndTheRowAreOneLineWithTheRestInTheOverflowMenu)
{
    PaperEditorView &v = show(document(1, sampleObjects()));
    v.setExports({{QStringLiteral("Print…"), [] {}}, {QStringLiteral("Export as PDF…"), {}}});
    const QString page = editor->pages().front().id;
    // The first window's width, the editor's in the narrowest window, and the view's own least.
    for (const int width : {1240, 394, v.minimumSizeHint().width()}) {
        for (const PaperTool tool : PaperTools::allTools()) {
            tools.setTool(tool);
            if (tool == PaperTool::lasso)
                editor->setSelection({oid(1), oid(2)}, page);
            view->resize(width, 700);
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

TEST_F(PaperScreensTest, WhatTheOverflowMenuHoldsWorksFromThere)
{
    PaperEditorView &v = show(document(1, sampleObjects()));
    view->canvas()->choose(PaperTool::pen);
    view->resize(v.minimumSizeHint().width(), 700);
    settleLayouts();
    QMenu *barMenu = paperStripOverflow(*v.toolBar())->menu();
    ASSERT_TRUE(barMenu);
    QAction *addPage = nullptr;
    for (QAction *item : barMenu->actions())
        if (item->text() == QStringLiteral("Add Page"))
            addPage = item;
    ASSERT_TRUE(addPage) << "Add Page is off the narrowest bar";
    addPage->trigger();
    EXPECT_EQ(editor->pages().size(), 2u);

    // The row's copy of a control in the menu restyles the selection as the row's own does.
    editor->setSelection({oid(1)}, editor->pages().front().id);
    settleLayouts();
    QMenu *rowMenu = paperStripOverflow(*v.toolRowLine())->menu();
    ASSERT_TRUE(rowMenu);
    QToolButton *red = nullptr;
    for (QToolButton *button : rowMenu->findChildren<QToolButton *>())
        if (button->toolTip() == QStringLiteral("Red"))
            red = button;
    ASSERT_TRUE(red) << "the colours are off the narrowest row";
    red->click();
    drain();
    EXPECT_EQ(editor->pages().front().objects[0].ink()->color.toUpper(), QStringLiteral("#C62828"));
    EXPECT_EQ(tools.color(QStringLiteral("fountain")).toUpper(), QStringLiteral("#C62828"));
}

TEST_F(PaperScreensTest, TheBarsSymbolsAreNamedAndTheChosenToolIsTinted)
{
    PaperEditorView &v = show(document(1));
    v.setExports({{QStringLiteral("Print…"), [] {}}});
    view->canvas()->choose(PaperTool::pen);
    settleLayouts();
    for (const PaperTool tool : PaperTools::allTools()) {
        QAbstractButton *button = v.toolButton(tool);
        EXPECT_EQ(accessibleName(button), PaperTools::title(tool));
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
        if (qobject_cast<QAbstractButton *>(widget)) {
            EXPECT_TRUE(widget->focusPolicy() & Qt::TabFocus) << "reached by Tab: " << name.toStdString();
        }
    }
    EXPECT_EQ(v.toolBar()->actions().indexOf(v.sidebarToggle()->defaultAction()), 1) << "first, after the empty lead";

    // The pen and shape pickers show symbols named by their titles.
    for (const auto &[tool, titles] : std::vector<std::pair<PaperTool, std::vector<const char *>>>{
             {PaperTool::pen, {"Fountain Pen", "Ballpoint", "Pencil", "Marker"}},
             {PaperTool::shape, {"Line", "Arrow", "Rectangle", "Ellipse", "Triangle", "Diamond"}}}) {
        view->canvas()->choose(tool);
        settleLayouts();
        for (const char *text : titles) {
            const QString title = QString::fromUtf8(text);
            QToolButton *segment = nullptr;
            for (QToolButton *button : v.toolRowLine()->findChildren<QToolButton *>())
                if (button->isVisible() && button->toolTip() == title)
                    segment = button;
            ASSERT_TRUE(segment) << title.toStdString();
            EXPECT_EQ(accessibleName(segment), title);
            EXPECT_EQ(accessibleName(segment->parentWidget()), tool == PaperTool::pen ? QStringLiteral("Brush") : QStringLiteral("Shape"));
            EXPECT_TRUE(segment->text().isEmpty()) << "a symbol, not a text: " << title.toStdString();
            EXPECT_FALSE(segment->icon().isNull());
        }
    }

    // The chosen tool has the accent behind it and is checked; the picture tool is checked without it.
    const auto tinted = [](QAbstractButton *button) {
        const QImage drawn = button->grab().toImage();
        const QColor edge = drawn.pixelColor(2, drawn.height() / 2);
        const QColor background = button->parentWidget()->palette().color(QPalette::Window);
        return std::abs(edge.red() - background.red()) + std::abs(edge.green() - background.green()) +
                   std::abs(edge.blue() - background.blue()) > 12;
    };
    struct Case {
        PaperTool chosen;
        bool tint;
    };
    for (const Case c : {Case{PaperTool::pen, true}, Case{PaperTool::lasso, true}, Case{PaperTool::image, false}}) {
        tools.setTool(c.chosen);
        settleLayouts();
        QAbstractButton *button = v.toolButton(c.chosen);
        QAccessibleInterface *face = QAccessible::queryAccessibleInterface(button);
        EXPECT_TRUE(face->state().checked) << PaperTools::rawValue(c.chosen).toStdString();
        EXPECT_EQ(tinted(button), c.tint) << PaperTools::rawValue(c.chosen).toStdString();
        for (const PaperTool other : PaperTools::allTools())
            if (other != c.chosen) {
                EXPECT_FALSE(tinted(v.toolButton(other))) << PaperTools::rawValue(other).toStdString();
            }
    }
}

TEST_F(PaperScreensTest, ThePageSidebarGivesWayToTheCanvasAndComesBack)
{
    PaperEditorView &v = show(document(1));
    std::vector<bool> asked;
    QObject::connect(&v, &PaperEditorView::sidebarToggled, &v, [&asked](bool shows) { asked.push_back(shows); });
    const int least = PaperPageSidebar::sidebarWidth + PaperEditorView::leastCanvasWidth;
    struct Case {
        bool wanted;
        int width;
        bool shows;
        const char *toggle;
    };
    const Case cases[] = {
        {true, 1000, true, "Hide Pages"},  {true, least - 1, false, "Hide Pages"}, {true, least, true, "Hide Pages"},
        {true, 394, false, "Hide Pages"},  {false, 1000, false, "Show Pages"},    {true, 1240, true, "Hide Pages"},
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
            EXPECT_GE(v.canvas()->width(), PaperEditorView::leastCanvasWidth);
        }
    }
    EXPECT_TRUE(asked.empty()) << "only the user asks";
    v.sidebarToggle()->click();
    EXPECT_EQ(asked, std::vector<bool>{false});
    EXPECT_TRUE(v.pageSidebar()->isVisible()) << "the host decides";
    view->resize(394, 700);
    shoot(QStringLiteral("paper-editor-sidebar-gives-way.png"));
}

} // namespace
} // namespace tovra::test
