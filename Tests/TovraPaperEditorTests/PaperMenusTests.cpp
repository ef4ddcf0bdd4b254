// The paper editor's menus (canvas, page rows, the Paper menu), the page sidebar's moves,
// renames and add tile, the canvas keys that act on the selection, and the text box editor.
#include "../Support/EventWait.h"
#include "PaperScreensTestSupport.h"

#include "TovraEditor/CommandTarget.h"
#include "TovraEditor/EditorCanvas.h"
#include "TovraEditor/EditorCommands.h"
#include "TovraEditor/TextSelectionController.h"
#include "TovraEditor/TovraTextView.h"
#include "TovraPaperEditor/PaperMenus.h"
#include "TovraPaperEditor/PaperPageRowDelegate.h"
#include "TovraPaperEditor/PaperTextBoxView.h"
#include "TovraPaperEngine/PaperDocumentController.h"
#include "TovraPaperEngine/PaperRenderer.h"
#include "TovraText/BlockAttribute.h"

#include <QtCore/QBuffer>
#include <QtCore/QMimeData>
#include <QtCore/QPointer>
#include <QtCore/QScopeGuard>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtGui/QAccessible>
#include <QtGui/QClipboard>
#include <QtGui/QDropEvent>
#include <QtGui/QImage>
#include <QtGui/QInputMethod>
#include <QtGui/QWheelEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QInputDialog>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtTest/QTest>

namespace tovra::test {
namespace {

// Each separator becomes "-", so one string list pins down both the order and the grouping of a
// menu. Only the top level is read: a submenu shows up as its own title, and tests that care about
// its children pass `children` in separately.
QStringList menuTitles(const PaperMenus::Entries &entries)
{
    QStringList titles;
    for (const PaperMenuEntry &entry : entries)
        titles << (entry.kind == PaperMenuEntry::Kind::separator ? QStringLiteral("-") : entry.title);
    return titles;
}

// Looks at the top level only, as `menuTitles` does. A submenu is counted by its own flag, even if
// nothing inside it is enabled; the read-only tests rely on this and check the children in a
// second step.
QStringList enabledTitles(const PaperMenus::Entries &entries)
{
    QStringList titles;
    for (const PaperMenuEntry &entry : entries)
        if (entry.kind != PaperMenuEntry::Kind::separator && entry.enabled)
            titles << entry.title;
    return titles;
}

// The search reaches into submenus: "Grid" is found although it sits under Template. A missing
// title throws with its name, which ends the test instead of dereferencing null. The result is a
// reference, so when it is called on a temporary such as `menu()`, it must be used up within the
// same statement.
const PaperMenuEntry &entryTitled(const PaperMenus::Entries &entries, const QString &title)
{
    const PaperMenuEntry *found = PaperMenuEntry::find(entries, title);
    if (!found)
        throw std::runtime_error("no entry " + title.toStdString());
    return *found;
}

// Gives the ids of the document's pages in document order. It ignores the sidebar's filter, so a
// test can show that the pages stayed put even while the sidebar lists none of them.
std::vector<QString> pageOrder(const PaperEditor &editor)
{
    std::vector<QString> ids;
    for (const PaperPage &page : editor.pages())
        ids.push_back(page.id);
    return ids;
}

// Fixture for the tests below. The helpers work on the `view` and `editor` that `show` or `open`
// sets up, so one of these has to run before `on` or `shootMenu` is used.
class PaperMenusTest : public PaperScreensTest {
protected:
    // Turns a point in page coordinates into widget coordinates through the canvas itself, so the
    // tests need not know the margins. The answer holds only for the current zoom and scroll
    // position; call it again after either changes.
    QPointF on(QPointF point, int page = 0) { return view->canvas()->widgetPoint(pid(page), point); }
    // Uses `popup`, which returns at once, where `exec` would block until the menu closed. The
    // drained events let the menu paint before its picture is taken.
    void shootMenu(QMenu &menu, const QString &name)
    {
        menu.popup(view->mapToGlobal(QPoint(200, 150)));
        drain();
        ASSERT_TRUE(saveScreen(menu, name));
        menu.hide();
    }
    // A grouped stroke, a rectangle, a text box and a sticky note on the first page.
    static std::vector<PaperObject> menuObjects()
    {
        PaperTextBox box(oid(3), 60, 330, 200, {paragraph(QStringLiteral("Meeting notes"))});
        PaperTextBox sticky(oid(4), 330, 330, 160, {paragraph(QStringLiteral("Call back"))});
        sticky.sticky = QStringLiteral("yellow");
        sticky.height = 100;
        // The order is part of the fixture: tests read the text box as `objects[2]`, and Tab goes
        // from the stroke to the rectangle and wraps from the sticky note to the stroke. Only the
        // stroke carries a group id, `oid(50)`, so Ungroup depends on it alone.
        return {line(oid(1), {60, 80}, {300, 160}, oid(50)), rect(oid(2), {340, 80, 160, 120}), box,
                sticky};
    }
};

// `contextEntries` answers with an empty optional when the point is on no page, which is different
// from a menu with no enabled entries. The point (2, 2) is in widget coordinates; the later ones
// are page coordinates passed through `on`.
TEST_F(PaperMenusTest, ContextMenuOnAnEmptySpotOffThePageAndOnAnotherPage)
{
    show(document(3));
    PaperCanvasView &canvas = *view->canvas();
    EXPECT_FALSE(canvas.contextEntries(QPointF(2, 2)).has_value()) << "beside every page";

    const PaperMenus::Entries entries = *canvas.contextEntries(on({300, 600}));
    EXPECT_EQ(menuTitles(entries), QStringList({"Paste", "-", "Add Page", "Bookmark Page"}));
    // Three of the four rows: the separator is not counted, so all the real entries are enabled
    // here.
    EXPECT_EQ(enabledTitles(entries).size(), 3);

    // The bookmark entry follows the clicked page; Add Page goes after the current page.
    editor->toggleBookmark(pid(2));
    // Makes the current page differ from the page clicked next. If both were the same page, the
    // test could not tell which of the two decides where Add Page inserts.
    editor->setCurrentPageID(pid(0));
    const PaperMenus::Entries third = *canvas.contextEntries(on({300, 600}, 2));
    EXPECT_EQ(menuTitles(third).back(), QStringLiteral("Remove Bookmark"));
    entryTitled(third, QStringLiteral("Add Page")).run();
    ASSERT_EQ(editor->pages().size(), 4u);
    // With page 0 current and the menu opened on page 2, the new page goes in at index 1 and
    // becomes current. The old page 2 moves from index 2 to index 3.
    EXPECT_EQ(editor->pages()[1].id, editor->currentPageID());
    EXPECT_EQ(editor->pages()[3].id, pid(2));
}

// The steps build on each other: `contextEntries` changes the selection as well as listing
// entries, and the colour run below stays in the document. The order of the calls is therefore
// part of the test.
TEST_F(PaperMenusTest, ContextMenuForSelections)
{
    show(document(2, menuObjects()));
    PaperCanvasView &canvas = *view->canvas();
    const QString page = pid(0);

    // A click on the text box selects it: Edit Text, then after the stacking the sticky colours.
    const PaperMenus::Entries one = *canvas.contextEntries(on({100, 340}));
    // The box spans x 60 to 260 and starts at y 330, so (100, 340) lies inside it. The selection
    // was changed by the call that gathered the entries; nothing was clicked.
    EXPECT_EQ(editor->selection(), std::vector<QString>{oid(3)});
    EXPECT_EQ(menuTitles(one), QStringList({"Cut", "Copy", "Paste", "Duplicate", "Delete", "-", "Edit Text", "Group",
                                            "Ungroup", "-", "Bring to Front", "Bring Forward", "Send Backward",
                                            "Send to Back", "-", "Sticky Note Colour"}));
    // Eleven children: index 0 takes the note colour off again, and 1 to 10 are the ten colours.
    // The test runs index 6 by position, so a new colour placed before it would break that step.
    const PaperMenuEntry &colours = one.back();
    ASSERT_EQ(colours.children.size(), 11u);
    EXPECT_EQ(colours.children[0].title, QStringLiteral("None (Text Box)"));
    EXPECT_EQ(colours.children[1].title, QStringLiteral("Yellow"));
    EXPECT_EQ(colours.children[10].title, QStringLiteral("White"));
    // Group wants at least two objects; with one selected the entry is still listed but disabled.
    EXPECT_FALSE(entryTitled(one, QStringLiteral("Group")).enabled);
    colours.children[6].run(); // Blue
    // Index 2 is the text box of `menuObjects`, so choosing a colour turns a plain text box into a
    // sticky note in place. The object is read from the editor afresh, since the run changed the
    // page.
    EXPECT_EQ(editor->pages().front().objects[2].text()->sticky, QStringLiteral("blue"));

    // A selection on this page is kept; two text boxes: no Edit Text, Group enabled.
    editor->setSelection({oid(3), oid(4)}, page);
    const PaperMenus::Entries two = *canvas.contextEntries(on({560, 800}));
    EXPECT_EQ(editor->selection().size(), 2u);
    // This menu leaves Edit Text out when it does not apply, so the titles are checked and not the
    // enabled flag. The Paper menu differs: there the entry stays and is disabled.
    EXPECT_FALSE(menuTitles(two).contains(QStringLiteral("Edit Text")));
    EXPECT_TRUE(entryTitled(two, QStringLiteral("Group")).enabled);

    // A stroke: Ungroup only when it carries a group.
    editor->setSelection({oid(1)}, page);
    EXPECT_TRUE(entryTitled(*canvas.contextEntries(on({100, 100})), QStringLiteral("Ungroup")).enabled);
    // The rectangle starts at x 340, so (100, 100) is outside it. A disabled Ungroup shows that
    // the kept selection decides and not the grouped stroke that runs close to the clicked point.
    editor->setSelection({oid(2)}, page);
    EXPECT_FALSE(entryTitled(*canvas.contextEntries(on({100, 100})), QStringLiteral("Ungroup")).enabled);

    // A click on another page replaces the selection by what lies there (nothing).
    canvas.contextEntries(on({300, 300}, 1));
    EXPECT_TRUE(editor->selection().empty());

    editor->setSelection({oid(3)}, page);
    // Builds the menu from `one`, the entries gathered at the first click, so the picture shows
    // that state and not the one after the later steps. The local pointer deletes the menu before
    // the fixture's view goes.
    std::unique_ptr<QMenu> menu(PaperMenus::menu(one, view.get()));
    shootMenu(*menu, QStringLiteral("paper-context-menu.png"));
}

// Passing false to `show` opens the document read-only. Sticky Note Colour stays enabled so that
// the submenu can still be opened and looked at, while each colour in it is disabled.
TEST_F(PaperMenusTest, ReadOnlyContextMenuOnlyCopies)
{
    show(document(1, menuObjects()), false);
    const PaperMenus::Entries entries = *view->canvas()->contextEntries(on({100, 340}));
    EXPECT_EQ(enabledTitles(entries), QStringList({"Copy", "Sticky Note Colour"}));
    for (const PaperMenuEntry &colour : entries.back().children)
        EXPECT_FALSE(colour.enabled) << colour.title.toStdString();
}

// Entries are a snapshot: their titles and flags are fixed when the list is built. The test
// therefore builds the menu anew for each question, and actions that are run show up in the next
// list.
TEST_F(PaperMenusTest, PaperMenuEnablesByTheSelectionAndPages)
{
    show(document(1, menuObjects()));
    const QString page = pid(0);
    int pictures = 0;
    // The second argument is the callback for the picture item. Here it only counts, so the test
    // sees that the chooser was asked for without a dialog opening.
    const auto menu = [&] { return PaperMenus::paperEntries(*editor, [&pictures] { ++pictures; }); };
    const auto enabled = [&](const QString &title) { return entryTitled(menu(), title).enabled; };

    // One selection and the four flags expected for it. An empty selection stands for nothing
    // selected and is passed on without a page.
    struct Row {
        std::vector<QString> selection;
        bool duplicate, group, ungroup, editText;
    };
    // The rows fix these rules: Duplicate needs one object, Group needs two, Ungroup needs a group
    // among the selected, and Edit Text needs exactly one text object. For example, the stroke
    // with the rectangle enables both Group and Ungroup, while the two text objects enable Group
    // but not Ungroup, as neither is in a group.
    for (const Row &row : std::vector<Row>{{{}, false, false, false, false},
                                           {{oid(2)}, true, false, false, false},
                                           {{oid(1)}, true, false, true, false},
                                           {{oid(1), oid(2)}, true, true, true, false},
                                           {{oid(3)}, true, false, false, true},
                                           {{oid(3), oid(4)}, true, true, false, false}}) {
        editor->setSelection(row.selection, row.selection.empty() ? std::nullopt : std::optional(page));
        const std::string at = std::to_string(row.selection.size()) + " selected";
        EXPECT_EQ(enabled(QStringLiteral("Duplicate")), row.duplicate) << at;
        EXPECT_EQ(enabled(QStringLiteral("Group")), row.group) << at;
        EXPECT_EQ(enabled(QStringLiteral("Ungroup")), row.ungroup) << at;
        EXPECT_EQ(enabled(QStringLiteral("Edit Text")), row.editText) << at;
    }
    // A paper keeps at least one page, so Delete Page is disabled while there is only one. Once
    // Add Page has run below there are two, and a newly built menu enables it.
    EXPECT_FALSE(enabled(QStringLiteral("Delete Page"))) << "one page";
    EXPECT_TRUE(PaperMenuEntry::find(menu(), QStringLiteral("Bookmark Page")));
    // The state shows in the title itself and not in a check mark, so the test looks for a
    // different entry after the toggle.
    editor->toggleBookmark(page);
    EXPECT_TRUE(PaperMenuEntry::find(menu(), QStringLiteral("Remove Bookmark")));
    entryTitled(menu(), QStringLiteral("Add Page")).run();
    EXPECT_TRUE(enabled(QStringLiteral("Delete Page")));
    // The shortcut is part of the title, after two spaces. A lookup by title has to spell it out
    // in full, as the "Picture  (I)" lookup below does.
    EXPECT_EQ(QStringList(menuTitles(entryTitled(menu(), QStringLiteral("Tool")).children)).front(),
              QStringLiteral("Lasso  (L)"));

    // A pen or an eraser mode also chooses its tool; the picture item opens the chooser.
    tools.setTool(PaperTool::lasso);
    // The lasso was chosen just before, so a pen tool afterwards can only come from this entry.
    // Pencil sets both the pen and the tool.
    entryTitled(menu(), QStringLiteral("Pencil")).run();
    EXPECT_EQ(tools.pen(), PaperPen::pencil);
    EXPECT_EQ(tools.tool(), PaperTool::pen);
    entryTitled(menu(), QStringLiteral("Object Eraser")).run();
    EXPECT_EQ(tools.tool(), PaperTool::eraser);
    entryTitled(menu(), QStringLiteral("Picture  (I)")).run();
    EXPECT_EQ(pictures, 1);
    // Picture calls its callback once and leaves the tool alone, so the eraser from the step
    // before is still chosen.
    EXPECT_EQ(tools.tool(), PaperTool::eraser);
}

TEST_F(PaperMenusTest, ReadOnlyPaperMenuLeavesNavigationAndZoom)
{
    show(document(2, menuObjects()), false);
    // On an editable paper this pair would enable Duplicate, Group and Ungroup, as the table in
    // the test above shows. Their absence below therefore comes from the read-only state and not
    // from an empty selection.
    editor->setSelection({oid(1), oid(2)}, pid(0));
    const PaperMenus::Entries entries = PaperMenus::paperEntries(*editor, {});
    EXPECT_EQ(enabledTitles(entries),
              QStringList({"Tool", "Previous Page  (Ctrl+\u2191)", "Next Page  (Ctrl+\u2193)", "Zoom In  (Ctrl++)",
                           "Zoom Out  (Ctrl+\u2212)", "Actual Size", "Fit Width  (Ctrl+Alt+0)"}));
    // Tool counts as enabled in the list above because it can be opened, but none of the tools in
    // it can be chosen.
    EXPECT_TRUE(enabledTitles(entries.front().children).isEmpty());
    // The same entry is run twice from one snapshot. It acts on the editor's page at the time of
    // the run: the first run goes from page 0 to page 1, the second finds no further page and
    // stays.
    entryTitled(entries, QStringLiteral("Next Page  (Ctrl+\u2193)")).run();
    EXPECT_EQ(editor->currentPageID(), pid(1));
    entryTitled(entries, QStringLiteral("Next Page  (Ctrl+\u2193)")).run();
    EXPECT_EQ(editor->currentPageID(), pid(1)) << "clamped at the last page";
}

TEST_F(PaperMenusTest, SidebarMovesPagesByDrop)
{
    show(document(3));
    PaperPageSidebar &sidebar = *view->pageSidebar();
    const std::vector<QString> start = {pid(0), pid(1), pid(2)};
    // `from` is a row and `to` is a gap between rows, counted before the move. With three rows,
    // gap 0 is above the first and gap 3 is below the last.
    struct Row {
        int from, to;
        std::vector<QString> order;
    };
    // Dropping row 0 at gap 3 puts it last, and row 2 at gap 0 puts it first. Gaps 1 and 2 are the
    // two edges of row 1 itself, so both of those drops leave the order as it was.
    for (const Row &row : std::vector<Row>{{0, 3, {pid(1), pid(2), pid(0)}},
                                           {2, 0, {pid(2), pid(0), pid(1)}},
                                           {1, 1, start},
                                           {1, 2, start}}) {
        // Taken before the drop, because an unchanged order alone would not show whether an empty
        // undo step had been recorded.
        const int revision = editor->revision();
        sidebar.dropRow(row.from, row.to);
        EXPECT_EQ(pageOrder(*editor), row.order) << row.from << " to " << row.to;
        // A real move is undone, so the next row of the table starts from the same order again. A
        // drop in place has no step of its own, and an undo there would take back something else.
        if (row.order == start)
            EXPECT_EQ(editor->revision(), revision) << "no step when dropped in place";
        else
            editor->undo();
        EXPECT_EQ(pageOrder(*editor), start);
    }
    // The count covers page rows only; the add tile is an item of the same list but is not
    // included.
    EXPECT_EQ(sidebar.pageRowCount(), 3);
    ASSERT_NE(sidebar.addTile(), nullptr);

    // Only bookmarked pages: nothing moves, and there is no add tile.
    editor->setBookmarkedOnly(true);
    // No page is bookmarked yet, so the filter leaves no rows. The drop that follows therefore
    // names rows the sidebar does not have, and it must not be applied to the hidden pages.
    EXPECT_EQ(sidebar.pageRowCount(), 0);
    EXPECT_EQ(sidebar.addTile(), nullptr);
    sidebar.dropRow(0, 3);
    EXPECT_EQ(pageOrder(*editor), start);
    editor->toggleBookmark(pid(1));
    EXPECT_EQ(sidebar.list()->item(0)->text(), QStringLiteral("2")) << "a page keeps its number among all";
}

// Covers both ways into a page's menu: the entries built directly by `PaperMenus::pageEntries`,
// and the `QMenu` from `pageMenu`, whose Rename action goes through `askLabel` to the page.
TEST_F(PaperMenusTest, SidebarPageMenuRenamesStylesAndAdds)
{
    show(document(2));
    PaperPageSidebar &sidebar = *view->pageSidebar();
    const PaperMenus::Entries entries =
        PaperMenus::pageEntries(*editor, pid(0), [&sidebar](const QString &) { (void)sidebar; });
    EXPECT_EQ(menuTitles(entries), QStringList({"Add Page After", "Duplicate Page", "Rename\u2026", "Bookmark",
                                                "Template", "Paper Colour", "-", "Delete Page"}));
    const PaperMenuEntry &templates = entryTitled(entries, QStringLiteral("Template"));
    EXPECT_EQ(menuTitles(templates.children),
              QStringList({"Blank", "Ruled", "Grid", "Dot", "Engineering", "-", "Margin", "Spacing"}));
    EXPECT_EQ(templates.children[0].checked, true);
    EXPECT_EQ(templates.children[1].checked, false);
    // The page is still blank, and with that template none of the spacings is ticked.
    for (const PaperMenuEntry &spacing : templates.children.back().children)
        EXPECT_EQ(spacing.checked, false) << spacing.title.toStdString();
    EXPECT_EQ(templates.children.back().children.front().title, QStringLiteral("16 pt"));
    EXPECT_EQ(entryTitled(entries, QStringLiteral("Paper Colour")).children.front().checked, true);

    entryTitled(entries, QStringLiteral("Grid")).run();
    EXPECT_EQ(editor->pages()[0].templateName, QStringLiteral("grid"));
    EXPECT_EQ(undoName(), QStringLiteral("Page Style"));
    // The list is built again because the check marks in `entries` date from before the run and
    // would still show Blank as the page's template.
    EXPECT_EQ(entryTitled(PaperMenus::pageEntries(*editor, pid(0), {}), QStringLiteral("Grid")).checked, true);

    // The rename alert: its title asks, the field hints; Rename hands back what was typed.
    QString hint;
    QString title;
    // Has to be queued before `askLabel` is called: that call blocks in the dialog's own event
    // loop, and the timer fires inside that loop. Everything read from the dialog is copied out
    // before `accept` lets it go.
    QTimer::singleShot(0, [&hint, &title] {
        auto *dialog = qobject_cast<QInputDialog *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        title = dialog->windowTitle() + QLatin1Char('/') + dialog->okButtonText();
        if (auto *field = dialog->findChild<QLineEdit *>()) {
            hint = field->placeholderText();
            field->setText(QStringLiteral("Typed"));
        }
        dialog->accept();
    });
    EXPECT_EQ(sidebar.askLabel(QStringLiteral("Old")), QStringLiteral("Typed"));
    EXPECT_EQ(title, QStringLiteral("Rename Page/Rename"));
    EXPECT_EQ(hint, QStringLiteral("Page title"));

    struct Rename {
        QString typed;
        std::optional<QString> label;
    };
    // The typed text is trimmed, a line break becomes a space, and the result is cut to 80
    // characters. Text of spaces alone clears the label: by the last row the page still has the 80
    // letters of the row before, so the empty optional shows that they were removed.
    for (const Rename &row : std::vector<Rename>{{QStringLiteral("  Plan  "), QStringLiteral("Plan")},
                                                 {QStringLiteral("two\nlines"), QStringLiteral("two lines")},
                                                 {QString(100, QLatin1Char('x')), QString(80, QLatin1Char('x'))},
                                                 {QStringLiteral("   "), std::nullopt}}) {
        // `askLabel` is a replaceable callable, so the loop answers without a dialog. The lambda
        // refers to `row` and is meant to be called only within this turn of the loop.
        sidebar.askLabel = [&row](const QString &) { return std::optional(row.typed); };
        // A new menu for each row, triggered through its action, so the whole way from the menu
        // through the answer and its clean-up to the page's label is run.
        std::unique_ptr<QMenu> menu(sidebar.pageMenu(pid(0)));
        for (QAction *action : menu->actions())
            if (action->text() == QStringLiteral("Rename\u2026"))
                action->trigger();
        EXPECT_EQ(editor->pages()[0].label, row.label) << row.typed.toStdString();
    }
    EXPECT_EQ(sidebar.list()->item(0)->text(), QStringLiteral("1"));

    // The add tile appends even when the first page is current.
    editor->setCurrentPageID(pid(0));
    // Emits the list's own signal in place of a mouse click. Unlike the Add Page entries, which
    // insert after the current page, the tile puts the new page at the end and makes it current.
    emit sidebar.list()->itemClicked(sidebar.addTile());
    ASSERT_EQ(editor->pages().size(), 3u);
    EXPECT_EQ(editor->pages().back().id, editor->currentPageID());

    entryTitled(PaperMenus::pageEntries(*editor, pid(1), {}), QStringLiteral("Delete Page")).run();
    EXPECT_EQ(editor->pages().size(), 2u);
    settle();
    std::unique_ptr<QMenu> menu(sidebar.pageMenu(pid(0)));
    shootMenu(*menu, QStringLiteral("paper-sidebar-menu.png"));
}

// The first part checks the delegate's layout as plain arithmetic, without a view. The second
// shows that the rows in the sidebar carry the data this layout needs and take the height it
// gives.
TEST_F(PaperMenusTest, SidebarRowsCarryTheirPageAndAreSizedByItsShape)
{
    using Row = PaperPageRowDelegate;
    const QFont caption = Row::captionFont(QFont());
    const int line = QFontMetrics(caption).height();
    // The picture is the row width less 16, divided by the page's width-to-height ratio. At 200
    // wide and 0.5 that is 184 / 0.5 = 368; at 184 and 612/792 it is 168 / 0.773, giving 217; at
    // 200 and 2.0 it is 92.
    struct Shape {
        int width;
        double aspect;
        double thumbHeight;
    };
    // Inset 8 at each side; the picture's height follows the page, never the image.
    for (const Shape &row : std::vector<Shape>{{200, 0.5, 368}, {184, 612.0 / 792.0, 217}, {200, 2.0, 92}, {10, 0.0, 1}}) {
        const Row::Layout parts = Row::layout(row.width, row.aspect, caption);
        // A row of 10 would leave a width of -6, so the width is held at 1. The last shape also
        // has a ratio of 0, which must not be divided by; its height comes out as 1.
        EXPECT_EQ(parts.thumbnail, QRectF(8, 4, std::max(1, row.width - 16), row.thumbHeight)) << row.width;
        EXPECT_EQ(parts.bookmark.topRight(), parts.thumbnail.topRight() + QPointF(-4, 4)) << "inset 4 in the corner";
        EXPECT_EQ(parts.caption.top(), parts.thumbnail.bottom() + 4);
        EXPECT_EQ(parts.caption.height(), line);
        // The caption's bottom is rounded up before the 4 units of space below are added, so the
        // whole-number row height does not cut into the text.
        EXPECT_EQ(parts.height, int(std::ceil(parts.caption.bottom())) + 4);
    }

    show(document(5));
    PaperPageSidebar &sidebar = *view->pageSidebar();
    editor->renamePage(pid(4), QStringLiteral("Summary"));
    editor->toggleBookmark(pid(1));
    editor->toggleBookmark(pid(4));
    // Thumbnails come in after the rows do. Without waiting here, the pending count and the images
    // checked below would depend on timing.
    settle();
    QListWidget &list = *sidebar.list();
    ASSERT_EQ(sidebar.pageRowCount(), 5);
    EXPECT_EQ(sidebar.pendingThumbnails(), 0);
    for (int i = 0; i < 5; ++i) {
        const QListWidgetItem &item = *list.item(i);
        EXPECT_EQ(item.data(Row::numberRole).toInt(), i + 1);
        EXPECT_EQ(item.data(Row::bookmarkRole).toBool(), i == 1 || i == 4) << i;
        EXPECT_FALSE(item.data(Row::thumbnailRole).value<QImage>().isNull()) << "thumbnail " << i << " arrived";
    }
    EXPECT_EQ(list.item(4)->data(Row::labelRole).toString(), QStringLiteral("Summary"));
    EXPECT_EQ(list.item(0)->data(Row::labelRole).toString(), QString());
    // The cast relies on the list using `PaperPageRowDelegate`. The expected height below is
    // worked out from the width that delegate itself uses, not from the width of the viewport,
    // which may be larger.
    const int width = static_cast<Row *>(list.itemDelegate())->rowWidth();
    EXPECT_LE(width, list.viewport()->width()) << "rows fit beside the scroll bar";
    // The height the list gives the row has to equal what `layout` makes of the stored ratio and
    // the list's font. If they parted, the caption would be drawn outside its row or leave a gap.
    EXPECT_EQ(list.visualItemRect(list.item(0)).height(),
              Row::layout(width, list.item(0)->data(Row::aspectRole).toDouble(), Row::captionFont(list.font())).height);
    EXPECT_EQ(list.visualItemRect(sidebar.addTile()).height(), Row::tileHeight + 8);
    list.scrollToItem(list.item(4));
    settle();
    ASSERT_TRUE(saveScreen(*view->pageSidebar(), QStringLiteral("paper-sidebar.png")));

    // Only bookmarked pages: pages 2 and 5 keep their numbers.
    editor->setBookmarkedOnly(true);
    ASSERT_EQ(sidebar.pageRowCount(), 2);
    EXPECT_EQ(list.item(0)->data(Row::numberRole).toInt(), 2);
    EXPECT_EQ(list.item(1)->data(Row::numberRole).toInt(), 5);
}

// A long note's later pages come without their objects at first: until they are in, the
// sidebar's thumbnail and the canvas's accessibility tree show such a page as loading, never
// as an empty page.
TEST_F(PaperMenusTest, APageWhoseObjectsAreStillToComeShowsAsLoadingNeverEmpty)
{
    using Row = PaperPageRowDelegate;
    // The first page empty and whole; the second's two objects still to come.
    Paper paper = *Paper::fromNode(*PaperNote::paper(document(2)));
    paper.pages[1].objects = {line(oid(1), {60, 80}, {300, 160}), rect(oid(2), {340, 80, 160, 120})};
    open(DocNode(QStringLiteral("doc"), std::nullopt, std::vector<DocNode>{paper.node()}));
    // Keeps the complete document before the next line replaces it with a copy that lacks the two
    // objects. `arrive` later delivers from this one.
    const DocNode whole = editor->controller().document();
    editor->controller().adoptRemote(withoutObjects(editor->controller(), {oid(1), oid(2)}));
    // The test holds the promise itself, so it alone decides when the missing objects come.
    // `start` is needed before a result can be added.
    QPromise<PaperDocumentController::Whole> rest;
    rest.start();
    // This is called by the test and also handed to the controller as a callback, so it may run
    // twice. A finished promise must not be given a result again, hence the early return.
    const auto arrive = [&] {
        if (rest.future().isFinished())
            return;
        rest.addResult(PaperDocumentController::whole(whole));
        rest.finish();
    };
    editor->controller().completeLater(rest.future(), 1, arrive);
    ASSERT_TRUE(editor->controller().isPending(pid(1)));
    // The view is made only once the second page is pending, so the first rows and accessibility
    // names it produces are those of a page still loading.
    view = std::make_unique<PaperEditorView>(*editor);
    view->resize(1000, 700);
    view->show();
    drain();

    QListWidget &list = *view->pageSidebar()->list();
    QAccessibleInterface *canvas = QAccessible::queryAccessibleInterface(view->canvas());
    ASSERT_NE(canvas, nullptr);
    // `row` serves as the index in the sidebar's list and as the child index on the canvas. The
    // two agree because no filter hides a page. `elements` is the number of accessible children of
    // the page.
    struct Expected {
        int row;
        bool loading;
        QString label;
        int elements;
    };
    // Asks the sidebar row and the canvas page the same questions, so the two cannot tell a user
    // different things. The trace names the label, since the checks are shared by several calls.
    const auto check = [&](const Expected &e) {
        SCOPED_TRACE(e.label.toStdString());
        const QListWidgetItem &row = *list.item(e.row);
        EXPECT_EQ(row.data(Row::loadingRole).toBool(), e.loading);
        EXPECT_EQ(row.data(Qt::AccessibleTextRole).toString(), e.label);
        QAccessibleInterface *page = canvas->child(e.row);
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(page->text(QAccessible::Name), e.label);
        EXPECT_EQ(bool(page->state().busy), e.loading);
        EXPECT_EQ(page->childCount(), e.elements);
    };
    check({0, false, QStringLiteral("Page 1 of 2, blank, empty"), 0});
    // Both pages have no children at this point. Only the word in the label and the busy state
    // tell a loading page from an empty one.
    check({1, true, QStringLiteral("Page 2 of 2, blank, loading"), 0});
    EXPECT_TRUE(list.item(1)->data(Row::thumbnailRole).isNull()) << "no picture of an empty page";
    ASSERT_TRUE(saveRendering(view->pageSidebar()->grab().toImage(), QStringLiteral("paper-sidebar-loading.png")));

    // Finishing the promise does not change the page at once; the events drained next let the
    // controller take the result in. After that the stroke and the rectangle are named in the
    // label and counted as two children.
    arrive();
    drain();
    EXPECT_FALSE(editor->controller().isPending(pid(1)));
    check({1, false, QStringLiteral("Page 2 of 2, blank, 1 ink stroke, 1 shape"), 2});
    // The label is right as soon as the objects are in, but the thumbnail is made afterwards, so
    // it needs this further wait.
    settle();
    EXPECT_FALSE(list.item(1)->data(Row::thumbnailRole).value<QImage>().isNull()) << "the picture came after";
}

TEST_F(PaperMenusTest, ReadOnlySidebarOffersNoPageChanges)
{
    show(document(1), false);
    // Template and Paper Colour are disabled as submenus here, unlike Tool in the Paper menu, so
    // nothing at the top level is left.
    EXPECT_TRUE(enabledTitles(PaperMenus::pageEntries(*editor, pid(0), {})).isEmpty());
    EXPECT_EQ(view->pageSidebar()->addTile(), nullptr);
    EXPECT_EQ(view->pageSidebar()->pageRowCount(), 1);
}

// Starts with nothing selected, and the first Tab takes the first object in page order. `key`
// notes in `lastAccepted` whether the canvas took the event.
TEST_F(PaperMenusTest, TabCyclesWholeGroupsAndKeyEquivalentsAct)
{
    show(document(1, menuObjects()));
    key(Qt::Key_Tab);
    EXPECT_EQ(editor->selection(), std::vector<QString>{oid(1)});
    key(Qt::Key_Tab);
    EXPECT_EQ(editor->selection(), std::vector<QString>{oid(2)});
    editor->setSelection({oid(4)}, pid(0));
    key(Qt::Key_Tab);
    EXPECT_EQ(editor->selection(), std::vector<QString>{oid(1)}) << "wraps";
    // Qt reports Shift+Tab as `Key_Backtab` and not as Tab with a modifier. From the first object
    // it wraps back to the last.
    key(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(editor->selection(), std::vector<QString>{oid(4)});

    // Duplicates the sticky note that the wrap has just selected, so the page goes from four
    // objects to five.
    key(Qt::Key_D, Qt::ControlModifier);
    EXPECT_EQ(editor->pages().front().objects.size(), 5u);
    key(Qt::Key_0, Qt::ControlModifier);
    EXPECT_TRUE(lastAccepted);
    key(Qt::Key_Equal, Qt::ControlModifier);
    EXPECT_GT(editor->zoom(), 1.0);
    // The canvas has no use for this combination and leaves the event unaccepted, so that it can
    // go on to whatever else may handle it.
    key(Qt::Key_Left, Qt::ControlModifier);
    EXPECT_FALSE(lastAccepted);
}

TEST_F(PaperMenusTest, TextBoxReadsBackPlainParagraphs)
{
    const QColor tint(Qt::white);
    {
        PaperTextBoxView empty({}, 200, std::nullopt, tint);
        // A box without content still reads back as one bare paragraph and not as an empty list,
        // so the stored text has a paragraph in any case.
        EXPECT_EQ(empty.paragraphs(), std::vector<DocNode>{DocNode(QStringLiteral("paragraph"))});
    }
    // Alignment is kept in the paragraph's attributes and not in its text, so the round trip has
    // to carry it apart from the words.
    Attrs centred;
    centred.insert_or_assign(QStringLiteral("textAlign"), JSONValue(QStringLiteral("center")));
    DocNode middle = paragraph(QStringLiteral("Title"));
    middle.attrs = centred;
    const std::vector<DocNode> content = {middle, paragraph(QStringLiteral("body"))};
    PaperTextBoxView box(content, 200, QStringLiteral("yellow"), tint);
    EXPECT_EQ(box.paragraphs(), content);

    // A final line break leaves no empty paragraph behind.
    TovraTextView &text = box.textView();
    // The text ends in a line break of its own, so one before its length is the end of the last
    // typed word. The line break is inserted there, as Return at the end would do.
    text.selection().setSelectedRanges({TextRange(text.length() - 1, 0)});
    text.insertText(QStringLiteral("\n"));
    EXPECT_EQ(box.paragraphs(), content);

    // The Format menu's Bold reaches the box from its focused text, on and off again; the
    // box's own undo takes it back.
    text.selection().selectAll();
    // The command is sent to the inner canvas, which has the focus, and the box around it handles
    // it. The return value says whether anyone took it; the formula command below is refused,
    // because a box has no place for one.
    EXPECT_TRUE(sendCommand(EditorCommand::tovraToggleBold, CommandSender::menuItem(), box.canvas()));
    EXPECT_TRUE(QString::fromUtf8(box.paragraphs()[1].encoded()).contains(QStringLiteral("bold")));
    text.undo();
    EXPECT_FALSE(QString::fromUtf8(box.paragraphs()[1].encoded()).contains(QStringLiteral("bold")));
    EXPECT_FALSE(sendCommand(EditorCommand::tovraInsertFormula, CommandSender::menuItem(), box.canvas()));

    int ended = 0;
    box.onEnd = [&ended] { ++ended; };
    // The menu bar taking the keys (on the way to the Format menu) leaves the box open; a
    // loss of the focus within the window ends it on the next turn.
    QFocusEvent toMenuBar(QEvent::FocusOut, Qt::MenuBarFocusReason);
    QCoreApplication::sendEvent(box.canvas(), &toMenuBar);
    QFocusEvent elsewhere(QEvent::FocusOut, Qt::MouseFocusReason);
    QCoreApplication::sendEvent(box.canvas(), &elsewhere);
    // Turns come in order: had the first loss counted, it would have ended the box first.
    tovra::test::awaitUntil([&] { return ended != 0; });
    // One end for two focus losses: the one to the menu bar was not counted. Escape then ends the
    // box directly, within the call that sends the key and without waiting for a turn. Nothing is
    // torn down, as `onEnd` only counts here.
    EXPECT_EQ(ended, 1);
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(box.canvas(), &escape);
    EXPECT_EQ(ended, 2);
}

// The box's format commands with the caret alone: sizes step along the ladder from the box's
// 14 pt, and a setting takes its value only from a menu item.
TEST_F(PaperMenusTest, TextBoxFormatCommandsTakeTheirValuesFromTheSender)
{
    using enum EditorCommand;
    // `size` is the size set beforehand, if there is one. An empty `expected` means that the
    // typing style carries no size of its own, so the box's default applies.
    struct Case {
        const char *name;
        std::optional<std::int64_t> size; // set first through a menu item's tag
        EditorCommand command;
        CommandSender sender;
        std::optional<std::int64_t> expected;
    };
    // Without a size the steps start from 14 and reach 16 or 12. A size between two steps, such as
    // 13, goes to the neighbouring step, 14 or 12, and 72 and 8 are the ends. Tags 0 and 100
    // remove the 20 set before instead of keeping it.
    const std::vector<Case> sizes = {
        {"bigger from none", std::nullopt, tovraBiggerFont, CommandSender::menuItem(), 16},
        {"smaller from none", std::nullopt, tovraSmallerFont, CommandSender::menuItem(), 12},
        {"bigger from 13", 13, tovraBiggerFont, CommandSender::menuItem(), 14},
        {"smaller from 13", 13, tovraSmallerFont, CommandSender::menuItem(), 12},
        {"bigger at 72", 72, tovraBiggerFont, CommandSender::menuItem(), 72},
        {"smaller at 8", 8, tovraSmallerFont, CommandSender::menuItem(), 8},
        {"tag 0", 20, tovraSetFontSize, CommandSender::menuItem(0), std::nullopt},
        {"tag 100", 20, tovraSetFontSize, CommandSender::menuItem(100), std::nullopt},
        {"tag 18", std::nullopt, tovraSetFontSize, CommandSender::menuItem(18), 18},
    };
    for (const Case &c : sizes) {
        SCOPED_TRACE(c.name);
        PaperTextBoxView box({paragraph(QStringLiteral("words"))}, 200, std::nullopt, Qt::white);
        TovraTextView &text = box.textView();
        // A range of length 0 inside the word: the commands then change the style for text typed
        // next and leave "words" itself alone, which is why the typing attributes are read below.
        text.selection().setSelectedRanges({TextRange(2, 0)});
        if (c.size)
            box.perform(tovraSetFontSize, CommandSender::menuItem(int(*c.size)));
        box.perform(c.command, c.sender);
        EXPECT_EQ(TextAttributes::colors(text.selection().typingAttributes()).fontSize(), c.expected);
    }

    struct ColourCase {
        const char *name;
        CommandSender sender;
        std::optional<QString> expected;
    };
    // A hex value is stored in upper case. A colour word, or a sender that is not a menu item,
    // counts as no colour and clears the one that was set.
    const std::vector<ColourCase> colours = {
        {"lower-case hex", CommandSender::menuItem(0, QStringLiteral("#a1b2c3")), QStringLiteral("#A1B2C3")},
        {"a colour word", CommandSender::menuItem(0, QStringLiteral("red")), std::nullopt},
        {"not a menu item", CommandSender::control(0), std::nullopt},
    };
    for (const ColourCase &c : colours) {
        SCOPED_TRACE(c.name);
        PaperTextBoxView box({paragraph(QStringLiteral("words"))}, 200, std::nullopt, Qt::white);
        TovraTextView &text = box.textView();
        text.selection().setSelectedRanges({TextRange(2, 0)});
        // Sets a colour first, so that an empty result shows it was taken away and not merely that
        // none was ever there.
        box.perform(tovraSetTextColor, CommandSender::menuItem(0, QStringLiteral("#112233")));
        box.perform(tovraSetTextColor, c.sender);
        EXPECT_EQ(TextAttributes::colors(text.selection().typingAttributes()).text, c.expected);
    }

    // Clearing a selection takes its marks and its link.
    {
        Attrs href;
        href.insert_or_assign(QStringLiteral("href"), JSONValue(QStringLiteral("https://example.org")));
        const DocNode linked(QStringLiteral("text"), std::nullopt, std::nullopt,
                             std::vector<MarkNode>{MarkNode(QStringLiteral("bold")), MarkNode(QStringLiteral("link"), href)},
                             QStringLiteral("site"));
        PaperTextBoxView box({DocNode(QStringLiteral("paragraph"), std::nullopt, std::vector<DocNode>{linked})}, 200,
                             std::nullopt, Qt::white);
        box.textView().selection().selectAll();
        box.perform(tovraClearFormatting, CommandSender::menuItem());
        EXPECT_EQ(box.paragraphs(), std::vector<DocNode>{paragraph(QStringLiteral("site"))});
    }

    // With the caret alone, clearing leaves the typing style; an empty box takes no alignment;
    // Return makes a paragraph and keeps the box open.
    PaperTextBoxView box({}, 200, std::nullopt, Qt::white);
    int ended = 0;
    box.onEnd = [&ended] { ++ended; };
    TovraTextView &text = box.textView();
    // Bold is switched on in the typing style only, since the box is empty. Clearing works on
    // selected text and there is none, so bold remains.
    box.perform(tovraToggleBold, CommandSender::menuItem());
    box.perform(tovraClearFormatting, CommandSender::menuItem());
    EXPECT_TRUE(text.selection().typingMarks().contains(MarkSet::bold));
    // The paragraph read back below has no attributes, so the command left no alignment behind in
    // the empty box.
    box.perform(alignCenter, CommandSender::menuItem());
    EXPECT_EQ(box.paragraphs(), std::vector<DocNode>{DocNode(QStringLiteral("paragraph"))});
    QKeyEvent ret(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QCoreApplication::sendEvent(box.canvas(), &ret);
    // The second paragraph needs some text: a trailing empty one is dropped when the box is read
    // back, and the count would then be 1 although Return had worked.
    text.insertText(QStringLiteral("two"));
    EXPECT_EQ(box.paragraphs().size(), 2u);
    EXPECT_EQ(ended, 0);
}

TEST_F(PaperMenusTest, TextToolTypesAndEscapeLeavesTheBox)
{
    show(document(1));
    tools.setTool(PaperTool::text);
    // Start and end are the same point, so the drag amounts to a click, and the text tool opens a
    // box there.
    drag({120, 500}, {120, 500}, 1);
    PaperTextBoxView *box = view->canvas()->textBox();
    ASSERT_NE(box, nullptr);
    box->textView().insertText(QStringLiteral("hello"));
    shoot(QStringLiteral("paper-text-box.png"));
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(box->canvas(), &escape);
    // The box is taken down while events run, not within the key press. After this the `box`
    // pointer must not be used; the text is now an object on the page, added under a single undo
    // name.
    drain();
    EXPECT_EQ(view->canvas()->textBox(), nullptr);
    ASSERT_EQ(editor->pages().front().objects.size(), 1u);
    EXPECT_EQ(PaperRenderer::plainText(*editor->pages().front().objects[0].text()), QStringLiteral("hello"));
    EXPECT_EQ(undoName(), QStringLiteral("Add Text Box"));
}

// A box edits in the layout the page then draws it in: typed with the Text Box tool, its text
// covers the same pixels while typed as once Escape has committed it, at two zooms. End in the
// box opened again goes to the end of its text, so what is typed next lands there.
TEST_F(PaperMenusTest, ABoxEditsInTheLayoutThePageDrawsAndEndReachesItsEnd)
{
    const QString typed = QStringLiteral("Shopping list for Saturday");
    // The rectangle of the dark pixels of the canvas within the box's page rectangle.
    const auto ink = [&](const QRectF &inPage) {
        // Grabs what the viewport shows and maps the page rectangle onto it, so the same page area
        // can be measured at either zoom and both with and without the open box.
        PaperCanvasView &canvas = *view->canvas();
        const QImage shot = canvas.viewport()->grab().toImage();
        // Cut to the picture, because reading a pixel outside it is not valid.
        const QRect area = QRectF(on(inPage.topLeft()), on(inPage.bottomRight())).toAlignedRect().intersected(shot.rect());
        QRect found;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                if (shot.pixelColor(x, y).lightness() < 110)
                    found |= QRect(x, y, 1, 1);
        // Stays a null rectangle when no pixel is dark enough. The test uses this both to wait for
        // the page's drawing and to rule out comparing two blanks.
        return found;
    };
    for (const double zoom : {1.0, 1.5}) {
        SCOPED_TRACE(zoom);
        show(document(1));
        editor->setZoom(zoom);
        // Lets the new zoom take effect first; the click below is placed through `on`, which
        // depends on it.
        drain();
        view->canvas()->choose(PaperTool::text);
        QTest::mouseClick(view->canvas()->viewport(), Qt::LeftButton, Qt::NoModifier, on({120, 300}).toPoint());
        PaperTextBoxView *box = view->canvas()->textBox();
        ASSERT_TRUE(box);
        QTest::keyClicks(box->canvas(), typed);
        const PaperTextBox &open = editor->editingText()->box;
        // Fixed while the box is open and used for both pictures, so they measure the same part of
        // the page even though the box is gone in the second.
        const QRectF area(open.x, open.y, open.width, 80);
        // Selected, so no caret stands beside the text.
        QTest::keyClick(box->canvas(), Qt::Key_A, Qt::ControlModifier);
        drain();
        const QRect editing = ink(area);
        QTest::keyClick(box->canvas(), Qt::Key_Escape);
        awaitUntil([&] { return !view->canvas()->textBox(); });
        ASSERT_EQ(firstPage().objects.size(), 1u);
        // The box disappearing and the page showing its text are two events. Measuring straight
        // after the first could catch the page before it has been drawn.
        awaitUntil([&] { return !ink(area).isEmpty(); });
        const QRect drawn = ink(area);
        // Without this, two empty rectangles would agree on all four edges and the comparison
        // would pass with nothing on the screen.
        ASSERT_FALSE(editing.isEmpty());
        const int slack = 2;
        EXPECT_NEAR(editing.left(), drawn.left(), slack);
        EXPECT_NEAR(editing.right(), drawn.right(), slack);
        EXPECT_NEAR(editing.top(), drawn.top(), slack);
        EXPECT_NEAR(editing.bottom(), drawn.bottom(), slack) << "one line, in one size, both times";

        view->canvas()->choose(PaperTool::text);
        QTest::mouseClick(view->canvas()->viewport(), Qt::LeftButton, Qt::NoModifier,
                          on({open.x + 20, open.y + 10}).toPoint());
        box = view->canvas()->textBox();
        ASSERT_TRUE(box);
        // The click landed near the start of the text, so the added word ends up behind "Saturday"
        // only if End really moved the caret.
        QTest::keyClick(box->canvas(), Qt::Key_End);
        QTest::keyClicks(box->canvas(), QStringLiteral(" morning"));
        QTest::keyClick(box->canvas(), Qt::Key_Escape);
        awaitUntil([&] { return !view->canvas()->textBox(); });
        ASSERT_TRUE(firstPage().objects.front().text());
        EXPECT_EQ(PaperRenderer::plainText(*firstPage().objects.front().text()), typed + QStringLiteral(" morning"));
        // The view is built on the editor and has to go first. Closing is awaited before the
        // editor is released, and the next turn of the loop starts with a new pair.
        view.reset();
        await(editor->close());
        editor.reset();
    }
}

// In a text box the input method hears where the caret is drawn: after typing, an arrow, and
// a scroll of the page that carries the box.
TEST_F(PaperMenusTest, TheInputMethodHearsWhereTheTextBoxCaretIs)
{
    show(document(1));
    // Qt's input method follows the focus of the active window, so the window has to be active and
    // the box focused before anything is typed.
    view->activateWindow();
    awaitUntil([&] { return view->isActiveWindow(); });
    view->canvas()->choose(PaperTool::text);
    QTest::mouseClick(view->canvas()->viewport(), Qt::LeftButton, Qt::NoModifier, on({120, 300}).toPoint());
    const QPointer<PaperTextBoxView> box = view->canvas()->textBox();
    ASSERT_TRUE(box);
    awaitUntil([&] { return box->canvas()->hasFocus(); });
    EditorCanvas &canvas = *box->canvas();
    QRect heard;
    // The input method belongs to the whole application and outlives this test, while the lambda
    // writes to the local `heard`. The guard below is declared later, so it disconnects before
    // `heard` goes away.
    const QMetaObject::Connection told = QObject::connect(
        QGuiApplication::inputMethod(), &QInputMethod::cursorRectangleChanged,
        [&] { heard = QGuiApplication::inputMethod()->cursorRectangle().toRect(); });
    const auto guard = qScopeGuard([&] { QObject::disconnect(told); });
    // Works out where the caret is drawn: its place in the text, less the box's own scroll offset,
    // then moved from the viewport into window coordinates, which are those the input method
    // reports in.
    const auto caret = [&] {
        const QRectF drawn = canvas.caretRect(canvas.textView().selection().activeEnd()).translated(-canvas.scrollOffset());
        return drawn.translated(canvas.viewport()->mapTo(canvas.window(), QPoint())).toRect();
    };
    const auto check = [&](const char *after) {
        (void)runEventsUntil([&] { return heard == caret(); }, 5000);
        EXPECT_EQ(heard, caret()) << after;
    };
    QTest::keyClicks(&canvas, QStringLiteral("Buy milk"));
    check("typing");
    QTest::keyClick(&canvas, Qt::Key_Left);
    check("Left");
    const QRect before = caret();
    // One notch downwards, sent to the page's viewport and not to the box, so the box moves with
    // the page while its own scroll offset has no part in it.
    QWheelEvent wheel(QPointF(20, 20), view->canvas()->viewport()->mapToGlobal(QPointF(20, 20)), QPoint(),
                      QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(view->canvas()->viewport(), &wheel);
    drain();
    ASSERT_TRUE(box && box->canvas()->hasFocus());
    // If the page had not moved, the value heard earlier would still match and the last check
    // would prove nothing.
    ASSERT_NE(caret(), before) << "the page scrolled under the pointer";
    check("a scroll");
}

// Another window in front only borrows the focus: the box typed in, a text box or a sticky
// note, is still open when its window comes back, takes the rest of the typing and undoes and
// redoes it in its own history, and goes into the page as one box when it is left.
TEST_F(PaperMenusTest, AnotherWindowInFrontLeavesTheBoxBeingTyped)
{
    for (const bool sticky : {false, true}) {
        SCOPED_TRACE(sticky ? "sticky note" : "text box");
        show(document(1));
        view->activateWindow();
        awaitUntil([&] { return view->isActiveWindow(); });
        view->canvas()->choose(sticky ? PaperTool::sticky : PaperTool::text);
        QTest::mouseClick(view->canvas()->viewport(), Qt::LeftButton, Qt::NoModifier, on({120, 300}).toPoint());
        // A `QPointer` turns null if the box is deleted, so the later asserts can tell a closed
        // box from an open one without touching freed memory.
        const QPointer<PaperTextBoxView> box = view->canvas()->textBox();
        ASSERT_TRUE(box);
        awaitUntil([&] { return box->canvas()->hasFocus(); });
        QTest::keyClicks(box->canvas(), QStringLiteral("Buy "));

        QWidget other;
        other.resize(200, 100);
        other.show();
        other.activateWindow();
        // Waits for both conditions: the other window being active and the box having really lost
        // the focus. Coming back too early would test nothing.
        awaitUntil([&] { return other.isActiveWindow() && QApplication::focusWidget() != box->canvas(); });
        other.close();
        view->activateWindow();
        awaitUntil([&] { return view->isActiveWindow() && QApplication::focusWidget(); });
        ASSERT_TRUE(box) << "the box stays open behind the other window";
        ASSERT_EQ(QApplication::focusWidget(), box->canvas()) << "and has the focus back";
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("paint"));
        EXPECT_EQ(view->canvas()->textBox(), box);
        // `plainText` takes a whole box, so the open box's paragraphs are wrapped in a throwaway
        // one with no id.
        EXPECT_EQ(PaperRenderer::plainText(PaperTextBox(QString(), 0, 0, 1, box->paragraphs())),
                  QStringLiteral("Buy paint"));
        EXPECT_TRUE(firstPage().objects.empty()) << "nothing reached the page yet";

        // From here on keys go to whichever widget has the focus, as they would from a keyboard.
        // One undo takes back "Buy " and "paint" together, leaving the text's own final line
        // break, so the trip to the other window did not split the typing into two steps.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Z, Qt::ControlModifier);
        EXPECT_EQ(view->canvas()->textBox(), box);
        EXPECT_EQ(box->textView().string(), QStringLiteral("\n")) << "one typing run, before and after";
        EXPECT_TRUE(firstPage().objects.empty());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        EXPECT_EQ(box->textView().string(), QStringLiteral("Buy paint\n"));

        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        awaitUntil([&] { return !view->canvas()->textBox(); });
        ASSERT_EQ(firstPage().objects.size(), 1u);
        ASSERT_TRUE(firstPage().objects[0].text());
        EXPECT_EQ(PaperRenderer::plainText(*firstPage().objects[0].text()), QStringLiteral("Buy paint"));
        EXPECT_EQ(undoName(), sticky ? QStringLiteral("Add Sticky Note") : QStringLiteral("Add Text Box"));
        view.reset();
        await(editor->close());
        editor.reset();
    }
}

// The box is a plain text view: what a note's editor reads as a list, task, quote, heading,
// divider, code fence or slash command stays in the box as typed, and Return only splits.
TEST_F(PaperMenusTest, LineMarkersTypedIntoABoxStayAsTyped)
{
    show(document(1));
    tools.setTool(PaperTool::text);
    drag({120, 500}, {120, 500}, 1);
    PaperTextBoxView *box = view->canvas()->textBox();
    ASSERT_NE(box, nullptr);
    // The last line checks that a web address is not turned into a link: the comparison below is
    // with plain paragraphs, and a link mark would make it fail.
    const QStringList lines = {"- milk", "* eggs", "+ jam", "1. bread", "[ ] call", "[x] paid", "> quote",
                               "# Plan", "#### Later", "---", "```", "see www.example.org now"};
    for (const QString &line : lines) {
        // Each line is followed by Return, the last one too. The empty paragraph this leaves at
        // the end is dropped on reading back, so twelve lines give twelve paragraphs.
        QTest::keyClicks(box->canvas(), line);
        QTest::keyClick(box->canvas(), Qt::Key_Return);
    }
    QTest::keyClick(box->canvas(), Qt::Key_Escape);
    drain();
    ASSERT_EQ(view->canvas()->textBox(), nullptr);
    ASSERT_EQ(editor->pages().front().objects.size(), 1u);
    std::vector<DocNode> typed;
    for (const QString &line : lines)
        typed.push_back(paragraph(line));
    EXPECT_EQ(editor->pages().front().objects[0].text()->paragraphs, typed);
}

// Pasted or dropped text goes into the box as written, and copied structure as the plain
// paragraphs the box keeps: what it shows while open is what it stores.
TEST_F(PaperMenusTest, PastesAndDropsLandInABoxAsPlainParagraphs)
{
    struct Case {
        const char *name;
        bool drop;
        QString plain;
        QString html;
        QStringList stored;
    };
    // In the web page case the plain text holds only "Title", so three stored paragraphs show that
    // the HTML was used. The heading and the list item lose their structure, and the rule between
    // them leaves no paragraph.
    const std::vector<Case> cases = {
        {"plain text pasted", false, QStringLiteral("- milk\n# Plan\n[ ] call"), {}, {"- milk", "# Plan", "[ ] call"}},
        {"a web page's structure pasted", false, QStringLiteral("Title"),
         QStringLiteral("<h1>Title</h1><ul><li>one</li></ul><hr><p>end</p>"), {"Title", "one", "end"}},
        {"plain text dropped", true, QStringLiteral("> quoted"), {}, {"> quoted"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        show(document(1));
        tools.setTool(PaperTool::text);
        drag({120, 500}, {120, 500}, 1);
        PaperTextBoxView *box = view->canvas()->textBox();
        ASSERT_NE(box, nullptr);
        // Made on the heap because the clipboard takes ownership of it when pasting. A drop only
        // borrows the data, so that branch deletes it itself.
        auto *data = new QMimeData;
        data->setText(c.plain);
        if (!c.html.isEmpty())
            data->setHtml(c.html);
        if (c.drop) {
            const QPointF at = box->canvas()->viewport()->rect().center();
            QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(box->canvas()->viewport(), &enter);
            EXPECT_TRUE(enter.isAccepted());
            QDropEvent dropped(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(box->canvas()->viewport(), &dropped);
            EXPECT_TRUE(dropped.isAccepted());
            delete data;
        } else {
            QGuiApplication::clipboard()->setMimeData(data);
            QTest::keyClick(box->canvas(), Qt::Key_V, Qt::ControlModifier);
        }
        const TovraTextView &text = box->textView();
        // Checks the open box position by position before it is committed. Structure that was
        // shown and then flattened on saving would pass the stored check but fail here.
        for (qsizetype at = 0; at < text.length(); ++at)
            ASSERT_TRUE(text.structure().block(at)->kind().isParagraph() && !text.structure().block(at)->list())
                << "shown as structure at " << at;
        QTest::keyClick(box->canvas(), Qt::Key_Escape);
        drain();
        ASSERT_EQ(editor->pages().front().objects.size(), 1u);
        std::vector<DocNode> stored;
        for (const QString &line : c.stored)
            stored.push_back(paragraph(line));
        EXPECT_EQ(editor->pages().front().objects[0].text()->paragraphs, stored);
    }
    // The clipboard is shared by the whole application, so the pasted content is taken off it
    // before other tests run.
    QGuiApplication::clipboard()->clear();
}

// With the caret alone, the Format menu's Code joins bold in the typing style of a box; the
// stored text takes the document's normal form, in which code stands alone.
TEST_F(PaperMenusTest, CodeJoinsBoldForTextTypedInABox)
{
    show(document(1));
    tools.setTool(PaperTool::text);
    drag({120, 500}, {120, 500}, 1);
    PaperTextBoxView *box = view->canvas()->textBox();
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(sendCommand(EditorCommand::tovraToggleBold, CommandSender::menuItem(), box->canvas()));
    EXPECT_TRUE(sendCommand(EditorCommand::tovraToggleCode, CommandSender::menuItem(), box->canvas()));
    // Both marks are in the typing style, and the typed letter below carries both while the box is
    // open. Only on leaving the box is bold dropped, so the stored run has code alone.
    EXPECT_EQ(box->textView().selection().typingMarks(), MarkSet::bold.united(MarkSet::code));
    QTest::keyClicks(box->canvas(), QStringLiteral("x"));
    EXPECT_EQ(TextAttributes::marks(box->textView().textStorage().text().attribute(AttributeKey::Marks, 0)),
              MarkSet::bold.united(MarkSet::code));
    QTest::keyClick(box->canvas(), Qt::Key_Escape);
    drain();
    ASSERT_EQ(editor->pages().front().objects.size(), 1u);
    const DocNode run(QStringLiteral("text"), std::nullopt, std::nullopt,
                      std::vector<MarkNode>{MarkNode(QStringLiteral("code"))}, QStringLiteral("x"));
    EXPECT_EQ(editor->pages().front().objects[0].text()->paragraphs,
              std::vector<DocNode>{DocNode(QStringLiteral("paragraph"), std::nullopt, std::vector<DocNode>{run})});
}

TEST_F(PaperMenusTest, DroppedFilesOtherThanPicturesOnlyBeep)
{
    show(document(1));
    QTemporaryDir folder;
    QFile text(folder.filePath(QStringLiteral("notes.txt")));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("plain words");
    text.close();
    QMimeData data;
    // The data holds only the file's address and no text, so there is nothing else in it that the
    // canvas could paste.
    data.setUrls({QUrl::fromLocalFile(text.fileName())});
    QDragEnterEvent enter(on({200, 200}).toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view->canvas()->viewport(), &enter);
    // The drag is accepted while it is still over the canvas; the refusal comes with the drop, as
    // one beep and an event left unaccepted.
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(on({200, 200}), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view->canvas()->viewport(), &drop);
    EXPECT_EQ(beeps, 1);
    EXPECT_FALSE(drop.isAccepted()) << "nothing was pasted";
    EXPECT_TRUE(editor->pages().front().objects.empty());
    EXPECT_TRUE(resources.ingested.empty());
}

// What a browser drags carries web addresses beside the picture or the link's text: the
// addresses are passed over and the rest lands, as a paste would have it.
TEST_F(PaperMenusTest, ABrowsersDropLandsItsPictureOrText)
{
    show(document(1));
    QByteArray png;
    {
        QImage image(4, 4, QImage::Format_ARGB32);
        image.fill(Qt::red);
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
    }
    const QUrl page(QStringLiteral("https://example.org/cats/"));
    const QUrl picture(QStringLiteral("https://example.org/cat.png"));
    struct Case {
        const char *what;
        QList<QUrl> urls;
        QByteArray png;
        QString text;
        bool lands;
    };
    // The picture case also carries text, and an image object is expected, so the picture wins
    // over the text. The link lands as the text of its address. With the address alone there is
    // nothing to land, which ends in a beep.
    const Case cases[] = {
        {"a picture", {picture}, png, picture.toString(), true},
        {"a link", {page}, {}, page.toString(), true},
        {"an address alone", {page}, {}, {}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Set up again for each case, so that the single ingested item counted below belongs to
        // this drop.
        resources.accepts = {QSizeF(4, 4)};
        resources.ingested.clear();
        // The cases share one page and one beep counter, so each is judged by the difference from
        // these two values.
        const int beepsBefore = beeps;
        const std::size_t before = editor->pages().front().objects.size();
        QMimeData data;
        data.setUrls(c.urls);
        if (!c.png.isEmpty())
            data.setData(QStringLiteral("image/png"), c.png);
        if (!c.text.isEmpty())
            data.setText(c.text);
        QDragEnterEvent enter(on({200, 300}).toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(view->canvas()->viewport(), &enter);
        ASSERT_TRUE(enter.isAccepted());
        QDropEvent drop(on({200, 300}), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(view->canvas()->viewport(), &drop);
        EXPECT_EQ(drop.isAccepted(), c.lands);
        // Fetched after the drop, because the drop is what changes the page's objects.
        const std::vector<PaperObject> &objects = editor->pages().front().objects;
        if (!c.lands) {
            EXPECT_EQ(objects.size(), before);
            EXPECT_EQ(beeps, beepsBefore + 1);
            continue;
        }
        EXPECT_EQ(beeps, beepsBefore);
        ASSERT_EQ(objects.size(), before + 1);
        if (!c.png.isEmpty()) {
            ASSERT_EQ(resources.ingested.size(), 1u);
            EXPECT_EQ(resources.ingested.front().front().typeIdentifier, QStringLiteral("image/png"));
            EXPECT_TRUE(objects.back().image());
        } else {
            ASSERT_TRUE(objects.back().text());
            EXPECT_EQ(PaperRenderer::plainText(*objects.back().text()), c.text);
        }
    }
}

TEST_F(PaperMenusTest, AccessibilityTreeWalk)
{
    std::vector<PaperObject> objects = menuObjects();
    // A second stroke in group `oid(50)`, placed directly after the first. The page now has five
    // objects but four accessible elements, as the two strokes are read out as one piece of
    // handwriting.
    objects.insert(objects.begin() + 1, line(oid(6), {60, 180}, {260, 120}, oid(50)));
    show(document(2, objects));
    QAccessibleInterface *canvas = QAccessible::queryAccessibleInterface(view->canvas());
    ASSERT_NE(canvas, nullptr);
    EXPECT_EQ(canvas->text(QAccessible::Name), QStringLiteral("Paper pages"));
    ASSERT_EQ(canvas->childCount(), 2);
    QAccessibleInterface *first = canvas->child(0);
    EXPECT_EQ(first->role(), QAccessible::Grouping);
    EXPECT_EQ(first->parent(), canvas);
    EXPECT_TRUE(first->text(QAccessible::Name).startsWith(QStringLiteral("Page 1 of 2"))) << first->text(QAccessible::Name).toStdString();
    std::vector<QAccessible::Role> roles;
    for (int i = 0; i < first->childCount(); ++i)
        roles.push_back(first->child(i)->role());
    // The order is that of the page: the handwriting and the rectangle are graphics, and the text
    // box and the sticky note are both static text.
    EXPECT_EQ(roles, (std::vector<QAccessible::Role>{QAccessible::Graphic, QAccessible::Graphic, QAccessible::StaticText,
                                                     QAccessible::StaticText}));
    EXPECT_EQ(first->child(0)->text(QAccessible::Name), QStringLiteral("Handwriting, 2 strokes"));

    // One stroke of the group is not the whole element; both are.
    editor->setSelection({oid(1)}, pid(0));
    // The element is asked for anew from the canvas after each change of the selection, and no
    // pointer from before is kept.
    EXPECT_FALSE(canvas->child(0)->child(0)->state().selected);
    editor->setSelection({oid(1), oid(6)}, pid(0));
    EXPECT_TRUE(canvas->child(0)->child(0)->state().selected);

    QAccessibleInterface *second = canvas->child(1);
    ASSERT_NE(second->actionInterface(), nullptr);
    EXPECT_EQ(second->actionInterface()->actionNames(),
              QStringList({"Next Page", "Previous Page", "Add Page", "Bookmark"}));
    // The action is run on the second of two pages, where there is no next one, so the editor ends
    // on that page and does not wrap to the first.
    second->actionInterface()->doAction(QStringLiteral("Next Page"));
    EXPECT_EQ(editor->currentPageID(), pid(1)) << "stays on the last page";
    canvas->child(1)->actionInterface()->doAction(QStringLiteral("Bookmark"));
    EXPECT_TRUE(editor->pages()[1].bookmark);
    EXPECT_TRUE(canvas->child(1)->text(QAccessible::Name).contains(QStringLiteral("bookmarked")));
}

} // namespace
} // namespace tovra::test
