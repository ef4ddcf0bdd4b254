/*
 * Drives the sidebar over temporary libraries and checks that its rows, menus, sheets, drags and
 * sync button agree with the model behind them. The window tests share a fixture: open() loads the
 * model, shows a main window and hands back its sidebar; a test then acts through the view, the
 * controllers or the store. Changes arrive asynchronously, so await settles one operation and
 * awaitUntil polls a condition before rows are read, and a row is looked up again by its scope
 * because rows are built anew. The sync tests put in a storage place whose runs stop at a gate,
 * which holds a sync in the middle while the button is examined. Tests without a window cover
 * keys, drag payloads, texts, colours and state symbols.
 */
#include "../Support/ScreenCheck.h"
#include "TestSupport.h"

#include "TovraNotes/Library/AccountService.h"
#include "TovraNotes/Views/Account/AccountRow.h"
#include "TovraNotes/Shell/AppCommands.h"
#include "TovraNotes/Library/AppModel.h"
#include "TovraNotes/Shell/Launch.h"
#include "TovraNotes/Shell/MainWindow.h"
#include "TovraNotes/Views/List/NoteDrag.h"
#include "TovraNotes/Views/List/NoteListView.h"
#include "TovraNotes/Views/List/SavedSearchSheet.h"
#include "TovraNotes/Views/List/SidebarView.h"
#include "TovraNotes/Views/Storage/SyncDetailsView.h"
#include "TovraNotes/Views/Storage/SyncStatusButton.h"
#include "TovraNotes/Views/WindowUndo.h"
#include "TovraCore/TagColor.h"
#include "TovraNotes/Views/List/TagChips.h"
#include "TovraPlatform/Continuation.h"

#include "TovraSync/FolderStorageProvider.h"
#include "TovraSync/RepositoryFormat.h"
#include <QtGui/QTextDocument>
#include <QtCore/QMimeData>
#include <QtCore/QProcess>
#include <QtCore/QSettings>
#include <QtCore/QDir>
#include <QtCore/QUrl>
#include <QtGui/QContextMenuEvent>
#include <QtGui/QDropEvent>
#include <QtGui/QPaintEvent>
#include <QtGui/QPainter>
#include <QtGui/QUndoStack>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QColorDialog>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QTreeView>

#include <condition_variable>
#include <mutex>

using namespace tovra;
using namespace tovra::test;

// Turns each kind of scope into its string key and back, then feeds the reader keys it must not
// accept. A kind of scope added later needs a place in the first list, or a key that doesn't read
// back would go unnoticed.
TEST(SidebarKeys, ScopesRoundTripAndForeignKeysAreRefused)
{
    // The notebook's id holds a colon of its own. A reader that split the key at every colon would
    // bring back "a" or "b" instead of "a:b", and the comparison with the first scope would fail.
    for (const NoteScope &scope : {NoteScope::all(), NoteScope::notebook(QStringLiteral("a:b")), NoteScope::stack(QStringLiteral("s")),
                                   NoteScope::tag(QStringLiteral("t")), NoteScope::untagged(),
                                   NoteScope::savedSearch(QStringLiteral("q")), NoteScope::trash()})
        EXPECT_EQ(scopeFromKey(scopeKey(scope)), scope);
    // The refused keys are empty text, a prefix that is no number, the numbers 9 and -1, and a
    // number without its colon. Each must give an empty result, not some default scope.
    for (const char *bad : {"", "x:1", "9:id", "-1:", "3"})
        EXPECT_FALSE(scopeFromKey(QString::fromUtf8(bad))) << bad;
}

namespace {

// Holds one library in a temporary folder and at most one window over it. The model exists as soon
// as the fixture does, but nothing is loaded or shown until a test calls open(), so a test may put
// notes into the store first.
class Sidebar : public ::testing::Test {
protected:
    // Sends the application's per-user settings to a temporary folder before a window is built, so
    // that what one test leaves in them, or what is on the developer's machine, doesn't decide how
    // the next sidebar looks.
    void SetUp() override { QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir.path()); }
    // The window goes first and the event loop turns once while the model still lives. Deferred
    // deletions and queued calls from the window are then handled before the members they may
    // refer to are destroyed.
    void TearDown() override
    {
        window.reset();
        QCoreApplication::processEvents();
    }
    // Loads the library before the window is built, so the sidebar starts from a filled model.
    // Returns null when the window holds no sidebar, which is why callers assert the pointer
    // before using it. The pointer is good until the window is replaced or TearDown resets it.
    SidebarView *open()
    {
        await(model->load());
        // The shared pointer to the model goes into the window, so the test and the window work on
        // the same controllers: a change made through `model` shows in the sidebar. The second
        // argument is an empty function.
        window = std::make_unique<MainWindow>(Launch::ready(model), std::function<bool()>());
        window->resize(1240, 820);
        window->show();
        return window->findChild<SidebarView *>();
    }
    // Reads the titles of the top level only, in display order. Rows inside a section or a stack
    // are not included, so a comparison with this list checks which sections exist and how they
    // are ordered.
    QStringList topTitles(SidebarView *view)
    {
        QStringList titles;
        for (int i = 0; i < view->rows()->rowCount(); ++i)
            titles << view->rows()->item(i)->text();
        return titles;
    }
    // Works on the item directly and needs no geometry, so it also reaches rows scrolled out of
    // view. Tests about real presses, drags and keys send mouse events to the viewport instead.
    void click(SidebarView *view, QStandardItem *item)
    {
        // What a click does: select a selectable row, then report the click.
        if (item->flags() & Qt::ItemIsSelectable)
            view->tree()->selectionModel()->setCurrentIndex(item->index(), QItemSelectionModel::ClearAndSelect);
        // The signal is sent for rows that can't be selected as well. Tasks, Calendar and section
        // headers thus get their click while the selection stays where it was.
        emit view->tree()->clicked(item->index());
    }

    // Creates a tag through the controller and returns its id, or an empty string when the store
    // refused it. `parent` is the id of an existing tag; without one the tag goes to the top
    // level.
    QString makeTag(const QString &name, const std::optional<QString> &parent)
    {
        auto made = model->organization().createTag(name, parent);
        await(made);
        return resultOf(made) ? resultOf(made)->id : QString();
    }

    // Members are destroyed from the last to the first: window, model, library folder, settings
    // folder. Keep this order, since the model's store works in `dir` and the window works on the
    // model.
    QTemporaryDir settingsDir;
    QTemporaryDir dir;
    // The store opens in `dir`, so `dir` has to be declared, and with that created, before this
    // line runs.
    std::shared_ptr<AppModel> model = std::make_shared<AppModel>(tickingStore(dir));
    std::unique_ptr<MainWindow> window;
};

} // namespace

// Walks one library from empty to filled. It checks the sections, the counts, each row's symbol,
// the help texts, the closed stack after a rebuild and the redraw for dark colours, in that order;
// later steps use the stack and notebooks made by earlier ones.
TEST_F(Sidebar, SectionsShowOnlyWithTheirRowsAndCountsFollowTheLibrary)
{
    SidebarView *view = open();
    ASSERT_TRUE(view);
    // A new library has no Shortcuts and no Saved Searches section. Notebooks and Tags are there
    // from the start: the first holds the default notebook and the second the row for untagged
    // notes, so neither is empty.
    EXPECT_EQ(topTitles(view), (QStringList{QStringLiteral("All Notes"), QStringLiteral("Tasks"), QStringLiteral("Calendar"),
                                            QStringLiteral("Notebooks"), QStringLiteral("Tags"), QStringLiteral("Trash")}));
    EXPECT_EQ(view->row(NoteScope::trash())->data(SidebarView::CountRole).toLongLong(), 0);

    // A stack, a notebook inside it, two notes, a saved search and a shortcut are made here, so
    // the two sections missing above get a first row each.
    await(model->organization().createStack(QStringLiteral("Archive"), std::nullopt));
    await(model->organization().createNotebook(QStringLiteral("Old Letters"), std::nullopt));
    // The search runs from one call's begin() to another call's end(), which works only while
    // notebooks() refers to the same unchanged list. The same holds for the comparison with end()
    // below.
    const auto notebook = std::find_if(model->organization().notebooks().begin(), model->organization().notebooks().end(),
                                       [](const Notebook &n) { return n.name == u"Old Letters"; });
    ASSERT_NE(notebook, model->organization().notebooks().end());
    // The id is copied out before the next change: moving the notebook into the stack may replace
    // the list and leave the iterator pointing at nothing valid.
    const QString notebookID = notebook->id;
    const QString stackID = model->organization().stacks().at(0).id;
    await(model->organization().setStack(notebookID, stackID));
    // Both notes go straight into the store, past the model's controllers. The counts catch up
    // through the refresh that follows later model changes, which is what the wait further down is
    // for.
    auto made = model->store().notes().createNote(notebookID, QStringLiteral("Letter"));
    made.waitForFinished();
    auto loose = model->store().notes().createNote(std::nullopt, QStringLiteral("Loose"));
    loose.waitForFinished();
    // saveCurrentSearch takes the query from the search field, so the text is set first. It is
    // emptied again afterwards, or the note list would stay narrowed to "letter".
    model->search().setSearchText(QStringLiteral("letter"));
    await(model->organization().saveCurrentSearch(QStringLiteral("Letters")));
    model->search().setSearchText(QString());
    await(model->organization().toggleShortcut(ShortcutTarget::notebook(notebookID)));
    await(model->notes().trashNotes({resultOf(made).id}));
    // The row is looked up afresh at each poll and checked for null, because the sidebar may be
    // rebuilding its rows in between. Once the trash shows 1, the other counts can be compared
    // without another wait.
    awaitUntil([&] { return view->row(NoteScope::trash()) && view->row(NoteScope::trash())->data(SidebarView::CountRole).toLongLong() == 1; });

    EXPECT_EQ(topTitles(view), (QStringList{QStringLiteral("All Notes"), QStringLiteral("Tasks"), QStringLiteral("Calendar"),
                                            QStringLiteral("Shortcuts"), QStringLiteral("Notebooks"), QStringLiteral("Tags"),
                                            QStringLiteral("Saved Searches"), QStringLiteral("Trash")}));
    // Two notes were made and "Letter" was put in the trash, so All Notes counts 1: trashed notes
    // are not part of it.
    EXPECT_EQ(view->row(NoteScope::all())->data(SidebarView::CountRole).toLongLong(), 1);
    // The notebook sits inside its stack.
    QStandardItem *stack = view->row(NoteScope::stack(stackID));
    ASSERT_TRUE(stack);
    ASSERT_EQ(stack->rowCount(), 1);
    EXPECT_EQ(stack->child(0)->text(), QStringLiteral("Old Letters"));
    EXPECT_EQ(view->topRow(QStringLiteral("Shortcuts"))->child(0)->text(), QStringLiteral("Old Letters"));
    // Each row's symbol, drawn whatever the desktop's icon theme; only the default notebook's book is filled.
    const auto symbol = [](QStandardItem *item) { return item ? item->data(SidebarView::SymbolRole).toString() : QString(); };
    // Tells whether the icon has drawn anything at 16 by 16, by looking for one pixel more than
    // about half opaque. An icon that is missing or faint gives false.
    const auto inked = [](QStandardItem *item) {
        const QImage image = item->icon().pixmap(16, 16).toImage();
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (qAlpha(image.pixel(x, y)) > 128)
                    return true;
        return false;
    };
    // The default notebook is expected first in the list. The assertion after this line stops the
    // test if that ever changes, since the filled book would otherwise be looked for on the wrong
    // row.
    const QString defaultID = model->organization().notebooks().at(0).id;
    ASSERT_TRUE(model->organization().notebooks().at(0).isDefault);
    // Pairs each row with the symbol name it must carry. The shortcut's row shows the symbol of
    // its target, here the plain book of "Old Letters", rather than one for shortcuts.
    const std::vector<std::pair<QStandardItem *, const char *>> symbols{
        {view->row(NoteScope::all()), "note.text"},
        {view->topRow(QStringLiteral("Tasks")), "checklist"},
        {view->topRow(QStringLiteral("Calendar")), "calendar"},
        {view->row(NoteScope::trash()), "trash"},
        {view->row(NoteScope::notebook(defaultID)), "book.closed.fill"},
        {view->row(NoteScope::notebook(notebookID)), "book.closed"},
        {stack, "books.vertical"},
        {view->row(NoteScope::untagged()), "tag.slash"},
        {view->topRow(QStringLiteral("Saved Searches"))->child(0), "magnifyingglass"},
        {view->topRow(QStringLiteral("Shortcuts"))->child(0), "book.closed"},
    };
    // Both lambdas accept a null item, so a missing row is reported as a failure under its
    // symbol's name and the loop goes on to the rest.
    for (const auto &[item, name] : symbols) {
        EXPECT_EQ(symbol(item), QString::fromUtf8(name)) << name;
        EXPECT_TRUE(item && inked(item)) << name;
    }
    // The help texts name the keys the window menu shows.
    for (const QString &id : {QStringLiteral("tasks"), QStringLiteral("calendar")}) {
        // The action is found by its object name, "show-tasks" or "show-calendar". The expected
        // help text takes the keys from that action, so a changed shortcut must show up in the
        // row's tooltip too.
        QStandardItem *item = view->topRow(id == u"tasks" ? QStringLiteral("Tasks") : QStringLiteral("Calendar"));
        const auto *show = window->findChild<QAction *>(QStringLiteral("show-") + id);
        ASSERT_TRUE(item && show) << id.toStdString();
        EXPECT_EQ(item->toolTip(), QStringLiteral("Show ") + item->text() + QStringLiteral(" (")
                                       + show->shortcut().toString(QKeySequence::NativeText) + QLatin1Char(')'));
    }

    // A closed stack stays closed when the rows are built again.
    view->tree()->collapse(stack->index());
    // The refresh and the new notebook both give the sidebar cause to rebuild. The row is then
    // fetched again by the stack's id, as the `stack` item from before may no longer be in the
    // model.
    await(model->organization().refreshNotebooks());
    await(model->organization().createNotebook(QStringLiteral("New"), std::nullopt));
    EXPECT_FALSE(view->tree()->isExpanded(view->row(NoteScope::stack(stackID))->index()));

    EXPECT_TRUE(saveScreen(*window, QStringLiteral("list-sidebar.png"), Widths::asShown));
    // A dark appearance redraws the symbols light, and the rows keep their state.
    const auto darkest = [](const QIcon &icon, QIcon::Mode mode = QIcon::Normal) {
        // Returns the greatest lightness, from 0 to 255, among the pixels that are more than half
        // opaque. A result below 128 means that all of those pixels are dark, while one above 128
        // means that at least one is light. An icon with no such pixel gives 0.
        const QImage image = icon.pixmap(QSize(16, 16), mode).toImage();
        int lightest = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (qAlpha(image.pixel(x, y)) > 128)
                    lightest = std::max(lightest, QColor(image.pixel(x, y)).lightness());
        return lightest;
    };
    EXPECT_LT(darkest(view->row(NoteScope::notebook(defaultID))->icon()), 128);
    // On the selection's colour a symbol is drawn like the title there.
    EXPECT_GT(darkest(view->row(NoteScope::trash())->icon(), QIcon::Selected), 128);
    // Starts from the view's present palette and changes only the backgrounds and the texts, so
    // the remaining roles, the selection's colours among them, stay as they were.
    QPalette dark = view->palette();
    for (const QPalette::ColorRole role : {QPalette::Window, QPalette::Base, QPalette::Button})
        dark.setColor(role, QColor(30, 30, 30));
    for (const QPalette::ColorRole role : {QPalette::Text, QPalette::WindowText, QPalette::ButtonText})
        dark.setColor(role, QColor(235, 235, 235));
    // The icons are read right after this call with no event loop turn between, so the sidebar has
    // to redraw its symbols while it handles the palette change itself.
    view->setPalette(dark);
    EXPECT_GT(darkest(view->row(NoteScope::notebook(defaultID))->icon()), 128);
    EXPECT_GT(darkest(view->row(NoteScope::trash())->icon()), 128);
    EXPECT_TRUE(saveScreen(*view, QStringLiteral("list-sidebar-dark.png"), Widths::asShown));
    // Redrawing the symbols must not reopen rows: the stack closed before the rebuild is still
    // closed after the change of palette.
    EXPECT_FALSE(view->tree()->isExpanded(view->row(NoteScope::stack(stackID))->index()));
}

// Checks that closed rows are remembered one by one, for tags as well as whole sections, and that
// a row opened again is forgotten as closed.
TEST_F(Sidebar, ClosedTagsAndSectionsStayClosedWhenTheRowsAreBuiltAgain)
{
    SidebarView *view = open();
    ASSERT_TRUE(view);
    const QString work = makeTag(QStringLiteral("Work"), std::nullopt);
    makeTag(QStringLiteral("Plans"), work);
    const QString home = makeTag(QStringLiteral("Home"), std::nullopt);
    makeTag(QStringLiteral("Garden"), home);
    // Garden is the last tag made, so once Home has its one child the earlier tags are in the tree
    // as well.
    awaitUntil([&] { return view->row(NoteScope::tag(home)) && view->row(NoteScope::tag(home))->rowCount() == 1; });
    const auto expanded = [&](QStandardItem *item) { return item && view->tree()->isExpanded(item->index()); };
    // A tag with children arrives open without anyone expanding it. Without this check the later
    // "stays closed" could pass on a tree that was closed all along.
    ASSERT_TRUE(expanded(view->row(NoteScope::tag(work))));
    view->tree()->collapse(view->row(NoteScope::tag(work))->index());
    view->tree()->collapse(view->topRow(QStringLiteral("Notebooks"))->index());

    // The new tag makes the sidebar build its rows again. Its own row appearing is the sign that
    // the rebuild has taken place.
    const QString errands = makeTag(QStringLiteral("Errands"), std::nullopt);
    awaitUntil([&] { return view->row(NoteScope::tag(errands)) != nullptr; });
    // Closed and open rows are checked together: Work and Notebooks stay shut while Home and Tags
    // stay open. Restoring everything as closed, or everything as open, would fail one half.
    EXPECT_FALSE(expanded(view->row(NoteScope::tag(work))));
    EXPECT_FALSE(expanded(view->topRow(QStringLiteral("Notebooks"))));
    EXPECT_TRUE(expanded(view->row(NoteScope::tag(home))));
    EXPECT_TRUE(expanded(view->topRow(QStringLiteral("Tags"))));

    // Opened again, it stays open through the next build.
    view->tree()->expand(view->row(NoteScope::tag(work))->index());
    await(model->organization().createNotebook(QStringLiteral("Letters"), std::nullopt));
    // Waits for a row titled "Letters" below Notebooks. The loop's condition includes the section
    // pointer, so a moment without that section reads as not yet there and isn't dereferenced.
    awaitUntil([&] {
        QStandardItem *notebooks = view->topRow(QStringLiteral("Notebooks"));
        for (int i = 0; notebooks && i < notebooks->rowCount(); ++i)
            if (notebooks->child(i)->text() == u"Letters")
                return true;
        return false;
    });
    EXPECT_TRUE(expanded(view->row(NoteScope::tag(work))));
}

// Follows the scope in both directions, from a clicked row to the note list and from the list's
// scope back to the selected row, and checks the rows that open a window or a target instead of
// being places themselves.
TEST_F(Sidebar, SelectionSetsTheScopeAndTasksCalendarAndShortcutsLeaveTheRowsAlone)
{
    SidebarView *view = open();
    ASSERT_TRUE(view);
    // With nothing chosen yet, the sidebar opens on All Notes.
    EXPECT_TRUE(view->row(NoteScope::all())->index() == view->tree()->currentIndex());

    click(view, view->row(NoteScope::trash()));
    EXPECT_EQ(model->noteList().scope(), NoteScope::trash());

    // Collects the ids in the order in which they are asked for, so the comparison below also
    // catches a click that asks twice.
    std::vector<QString> requested;
    QObject::connect(view, &SidebarView::windowRequested, [&](const QString &id) { requested.push_back(id); });
    click(view, view->topRow(QStringLiteral("Tasks")));
    click(view, view->topRow(QStringLiteral("Calendar")));
    EXPECT_EQ(requested, (std::vector<QString>{QStringLiteral("tasks"), QStringLiteral("calendar")}));
    // After both clicks the list still shows the trash and the trash row is still the selected
    // one. Tasks and Calendar open elsewhere and must not take the selection with them.
    EXPECT_EQ(model->noteList().scope(), NoteScope::trash());
    EXPECT_EQ(view->tree()->selectionModel()->selectedIndexes().value(0), view->row(NoteScope::trash())->index());

    // A cleared selection keeps the scope; a header row sets nothing.
    view->tree()->selectionModel()->clearSelection();
    click(view, view->topRow(QStringLiteral("Notebooks")));
    EXPECT_EQ(model->noteList().scope(), NoteScope::trash());

    // The scope set elsewhere shows as the selected row; a shortcut opens its target.
    await(model->organization().toggleShortcut(ShortcutTarget::notebook(model->organization().notebooks().at(0).id)));
    // A shortcut's row is not where the selection ends up. The click sets the scope to the
    // notebook it stands for, and the notebook's own row under Notebooks becomes the selected one.
    click(view, view->topRow(QStringLiteral("Shortcuts"))->child(0));
    awaitUntil([&] { return model->noteList().scope().scopeCase == NoteScope::Case::notebook; });
    EXPECT_EQ(view->tree()->selectionModel()->selectedIndexes().value(0),
              view->row(model->noteList().scope())->index());

    // Removing the last shortcut takes its section away.
    std::unique_ptr<QMenu> menu(view->shortcutMenu(0, nullptr));
    // The menu was built without a parent, so the unique_ptr is its one owner. The 0 passed to it
    // is the shortcut's position in its section.
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(menu->actions()[0]->text(), QStringLiteral("Remove from Shortcuts"));
    menu->actions()[0]->trigger();
    // The section goes with its last row, in line with the rule that Shortcuts is shown only while
    // it has something in it.
    awaitUntil([&] { return !view->topRow(QStringLiteral("Shortcuts")); });
    EXPECT_FALSE(view->topRow(QStringLiteral("Shortcuts")));
}

// A section's header row is no place: a click on it, a press dragged from it across the rows
// and the arrow keys leave the selected row and the list's scope as they were, and the keys step
// over it to the rows around it.
TEST_F(Sidebar, ASectionHeaderTakesNoClickNoDragAndNoKey)
{
    SidebarView *view = open();
    ASSERT_TRUE(view);
    QTreeView *tree = view->tree();
    const NoteScope notebook = NoteScope::notebook(model->organization().notebooks().at(0).id);
    // Both rows are needed: the notebook is where the selection starts, and the untagged row is
    // the one the drag ends on and the Down key must reach.
    awaitUntil([&] { return view->row(notebook) && view->row(NoteScope::untagged()); });
    // Gives the middle of a row in the viewport's coordinates. It scrolls first, because a
    // position outside the visible part would send the mouse event to no row.
    const auto at = [&](QStandardItem *item) {
        tree->scrollTo(item->index());
        return tree->visualRect(item->index()).center();
    };
    const auto selected = [&] { return tree->selectionModel()->selectedIndexes().value(0); };
    // The starting selection is made with a real click, so the tree's current index, which the
    // arrow keys start from, is set along with the selection.
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, at(view->row(notebook)));
    ASSERT_EQ(model->noteList().scope(), notebook);
    QStandardItem *tags = view->topRow(QStringLiteral("Tags"));
    ASSERT_TRUE(tags);
    // Checks the scope, the selected row, the current row and the open header together. The
    // current index matters on its own: if it moved to the header unseen, the next arrow key would
    // start from the wrong row.
    const auto unchanged = [&] {
        EXPECT_EQ(model->noteList().scope(), notebook);
        EXPECT_EQ(selected(), view->row(notebook)->index());
        EXPECT_EQ(tree->currentIndex(), view->row(notebook)->index());
        EXPECT_TRUE(tree->isExpanded(tags->index()));
    };

    QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, at(tags));
    unchanged();

    // The drag is played by hand: a press on the header, one move over the header, one over the
    // untagged row, then the release there. A view that extends its selection while dragging would
    // pick up the untagged row.
    QTest::mousePress(tree->viewport(), Qt::LeftButton, Qt::NoModifier, at(tags));
    for (QStandardItem *over : {tags, view->row(NoteScope::untagged())}) {
        // Two pixels below the middle, so the first move differs from the point of the press and
        // counts as movement.
        const QPoint point = at(over) + QPoint(0, 2);
        // A move event names no button as its cause but lists the left one as held down. Without
        // the held button the tree would take it for the pointer passing over.
        QMouseEvent move(QEvent::MouseMove, point, tree->viewport()->mapToGlobal(point), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QCoreApplication::sendEvent(tree->viewport(), &move);
    }
    QTest::mouseRelease(tree->viewport(), Qt::LeftButton, Qt::NoModifier, at(view->row(NoteScope::untagged())));
    unchanged();

    // The one notebook is the section's last row: the Tags header follows it.
    tree->setFocus();
    // The rows in view run notebook, Tags header, untagged. One press of Down has to go from the
    // first to the third, and one press of Up all the way back.
    QTest::keyClick(tree, Qt::Key_Down);
    EXPECT_EQ(tree->currentIndex(), view->row(NoteScope::untagged())->index());
    EXPECT_EQ(selected(), tree->currentIndex());
    EXPECT_EQ(model->noteList().scope(), NoteScope::untagged());
    QTest::keyClick(tree, Qt::Key_Up);
    EXPECT_EQ(tree->currentIndex(), view->row(notebook)->index());
    EXPECT_EQ(selected(), tree->currentIndex());
    EXPECT_EQ(model->noteList().scope(), notebook);

    // Its arrow still closes and opens it.
    const auto arrow = [&] {
        // The arrow is drawn in the indentation to the left of the title's rectangle, so the point
        // lies half an indentation before it. With an indentation of 20 and a title starting at x
        // = 20, that is x = 10.
        const QRect shown = tree->visualRect(tags->index());
        return QPoint(shown.left() - tree->indentation() / 2, shown.center().y());
    };
    // Closing and opening by the arrow are both tried, and the scope is compared after them:
    // folding a section is no choice of place.
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, arrow());
    EXPECT_FALSE(tree->isExpanded(tags->index()));
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, arrow());
    EXPECT_TRUE(tree->isExpanded(tags->index()));
    EXPECT_EQ(model->noteList().scope(), notebook);
}

// Goes through the question twice, first with Cancel and then with the button that empties the
// trash, and reads the trash count after each answer.
TEST_F(Sidebar, EmptyTrashAsksAndCancellingKeepsTheNotes)
{
    // The note is made before open(), so it is already part of the library when the model loads.
    auto made = model->store().notes().createNote(std::nullopt, QStringLiteral("Old"));
    made.waitForFinished();
    SidebarView *view = open();
    ASSERT_TRUE(view);
    await(model->notes().trashNotes({resultOf(made).id}));

    view->confirmEmptyTrash();
    ASSERT_TRUE(view->emptyTrashConfirmation());
    EXPECT_EQ(view->emptyTrashConfirmation()->text(), QStringLiteral("Permanently delete all notes in the Trash?"));
    EXPECT_EQ(view->emptyTrashConfirmation()->informativeText(), QStringLiteral("This can't be undone."));
    // Return presses a message box's default button, so this decides whether a hasty Return loses
    // notes.
    EXPECT_EQ(view->emptyTrashConfirmation()->defaultButton(), view->emptyTrashConfirmation()->button(QMessageBox::Cancel))
        << "Return cancels";
    view->emptyTrashConfirmation()->button(QMessageBox::Cancel)->click();
    QCoreApplication::processEvents();
    // The counts are read from the store again before they are compared. A deletion started by
    // mistake would show here, while the count from before the question could hide it.
    await(model->noteList().refreshNotes());
    EXPECT_EQ(model->noteList().counts().trash, 1);

    view->confirmEmptyTrash();
    ASSERT_TRUE(view->emptyTrashConfirmation());
    // The button is found by its object name, so a changed caption doesn't break the test but a
    // changed name does.
    view->emptyTrashConfirmation()->findChild<QPushButton *>(QStringLiteral("emptyTrash"))->click();
    awaitUntil([&] { return model->noteList().counts().trash == 0; });
    EXPECT_EQ(view->row(NoteScope::trash())->data(SidebarView::CountRole).toLongLong(), 0);
}

// Pins the JSON that note and tag drags carry: what the writers produce, which variations the
// readers put up with and which they turn down whole.
TEST(DragPayloads, ReadersTakeOnlyTheExactShape)
{
    using Ids = std::vector<QString>;
    // The output is compact JSON with the quotation mark inside an id escaped. It is compared byte
    // for byte, so added spaces or another key would count as a change of format.
    EXPECT_EQ(encodeNoteDrag({QStringLiteral("a"), QStringLiteral("b\"c")}), QByteArray(R"({"ids":["a","b\"c"]})"));
    EXPECT_EQ(encodeTagDrag(QStringLiteral("t1")), QByteArray(R"({"id":"t1"})"));
    struct Case {
        const char *json;
        std::optional<Ids> ids;
    };
    // An extra key such as "version" is ignored and an empty list is valid, though it names no
    // note. One element of the wrong type refuses the whole payload: ["a",1] gives nothing at all,
    // not just "a".
    const std::vector<Case> cases{
        {R"({"ids":["a","b"]})", Ids{QStringLiteral("a"), QStringLiteral("b")}},
        {R"({"ids":[],"version":2})", Ids{}},
        {R"({"ids":"a"})", std::nullopt},
        {R"({"ids":["a",1]})", std::nullopt},
        {R"({"ids":null})", std::nullopt},
        {R"(["a"])", std::nullopt},
        {R"({"id":"a"})", std::nullopt},
        {"not json", std::nullopt},
    };
    // An empty list and a refusal are different results, Ids{} and nullopt, and comparing the
    // optionals keeps them apart.
    for (const Case &c : cases)
        EXPECT_EQ(decodeNoteDrag(c.json), c.ids) << c.json;
    EXPECT_EQ(decodeTagDrag(R"({"id":"t","x":1})"), QStringLiteral("t"));
    // A tag's id has to be a string, and a note payload is not read as a tag. The two readers look
    // for different keys, "id" and "ids".
    EXPECT_FALSE(decodeTagDrag(R"({"id":3})"));
    EXPECT_FALSE(decodeTagDrag(R"({"ids":["t"]})"));
}

// Exercises the sidebar's item model directly, from the payload the note list writes to the change
// in the library. The next test sends drag events through the tree instead.
TEST_F(Sidebar, NotesDroppedOnTrashNotebookAndTagChangeTheLibrary)
{
    const auto make = [&](const QString &title) {
        auto made = model->store().notes().createNote(std::nullopt, title);
        made.waitForFinished();
        return resultOf(made).id;
    };
    const QString first = make(QStringLiteral("First")), second = make(QStringLiteral("Second")),
                  third = make(QStringLiteral("Third"));
    SidebarView *view = open();
    ASSERT_TRUE(view);
    auto *list = window->findChild<NoteListView *>();
    ASSERT_TRUE(list);
    await(model->organization().createNotebook(QStringLiteral("Elsewhere"), std::nullopt));
    model->noteList().setScope(NoteScope::all());
    // All three notes must be in the list first: the payloads below are built from list rows, and
    // a row not yet there would give an invalid index.
    awaitUntil([&] { return list->rowModel()->rowCount() == 3; });
    await(model->organization().createTag(QStringLiteral("travel"), std::nullopt));
    const QString tagID = model->organization().tags().at(0).id;

    // One of two selected rows carries both, in list order; an unselected row only itself.
    model->presentation().setSelection({first, third});
    // The index of "First" alone is handed over, yet the payload holds both selected notes. The
    // order is that of the list, where "Third" stands above "First", not the order of the
    // selection.
    std::unique_ptr<QMimeData> both(list->rowModel()->mimeData({list->rowModel()->index(list->rowModel()->row(first))}));
    EXPECT_EQ(droppedNotes(both.get()), (std::vector<QString>{third, first}));
    std::unique_ptr<QMimeData> alone(list->rowModel()->mimeData({list->rowModel()->index(list->rowModel()->row(second))}));
    EXPECT_EQ(droppedNotes(alone.get()), (std::vector<QString>{second}));
    // The payload has no plain text, so a text field that a note is dropped on gets no ids to
    // insert.
    EXPECT_TRUE(alone->text().isEmpty());

    QAbstractItemModel *places = view->rows();
    // Row and column -1 with a valid parent mean a drop on that row itself. The drop is carried
    // out whatever canDropMimeData answered, so a refused payload also has to leave the library
    // alone when dropMimeData is called for it.
    const auto drop = [&](QMimeData *data, const NoteScope &scope) {
        const QModelIndex at = view->row(scope)->index();
        const bool can = places->canDropMimeData(data, Qt::MoveAction, -1, -1, at);
        places->dropMimeData(data, Qt::MoveAction, -1, -1, at);
        return can;
    };
    // Foreign payloads, empty references and files are refused everywhere.
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/a.txt"))});
    QMimeData empty;
    // A well-formed payload with the right type but no notes in it. It must be refused like a
    // file, or a row would light up for a drop that does nothing.
    empty.setData(QLatin1String(noteReferenceType), encodeNoteDrag({}));
    for (QMimeData *refused : {&files, &empty}) {
        EXPECT_FALSE(drop(refused, NoteScope::trash()));
        EXPECT_FALSE(drop(refused, NoteScope::tag(tagID)));
    }
    // All Notes is no destination, even for a valid note: it stands for the whole library, so
    // there is nothing a drop could change.
    EXPECT_FALSE(places->canDropMimeData(alone.get(), Qt::MoveAction, -1, -1, view->row(NoteScope::all())->index()));

    const QString elsewhere = std::find_if(model->organization().notebooks().begin(), model->organization().notebooks().end(),
                                           [](const Notebook &n) { return n.name == u"Elsewhere"; })->id;
    EXPECT_TRUE(drop(alone.get(), NoteScope::tag(tagID)));
    // The note's list entry is replaced as the list refreshes, so it is fetched again at each poll
    // and checked before its tags are read.
    awaitUntil([&] { return model->noteList().item(second) && !model->noteList().item(second)->tagIDs().empty(); });
    EXPECT_EQ(model->noteList().item(second)->tagIDs(), std::vector<QString>{tagID});
    EXPECT_TRUE(drop(alone.get(), NoteScope::notebook(elsewhere)));
    // The count's entry for this notebook may not exist until it has a note, hence the test for
    // the key before at().
    awaitUntil([&] { return model->noteList().counts().perNotebook.count(elsewhere) && model->noteList().counts().perNotebook.at(elsewhere) == 1; });
    EXPECT_TRUE(drop(both.get(), NoteScope::trash()));
    awaitUntil([&] { return model->noteList().counts().trash == 2; });
    EXPECT_EQ(model->noteList().counts().trash, 2);

    // A tag deleted behind the sidebar's back is not made again by a drop on its old row.
    model->store().organization().deleteTag(tagID).waitForFinished();
    // The drop is still accepted, since the sidebar has not yet heard of the deletion. The refusal
    // comes afterwards from the store and shows as the model's error message.
    EXPECT_TRUE(drop(alone.get(), NoteScope::tag(tagID)));
    awaitUntil([&] { return model->presentation().errorMessage().has_value(); });
    // Reads the organization from the store again, so an empty list here means that the store has
    // no tag either, not merely that the controller has missed one.
    await(model->organization().refreshNotebooks());
    EXPECT_TRUE(model->organization().tags().empty());
}

// A drop in the top or bottom band of a row lands on that row, as one in its middle does: the
// drag's events as the desktop sends them to the tree, at the row's very edge.
TEST_F(Sidebar, DropsAtARowsEdgeLandOnThatRow)
{
    const auto make = [&](const QString &title) { return resultOf(model->store().notes().createNote(std::nullopt, title)).id; };
    const QString first = make(QStringLiteral("First")), second = make(QStringLiteral("Second")),
                  third = make(QStringLiteral("Third")), fourth = make(QStringLiteral("Fourth"));
    SidebarView *view = open();
    ASSERT_TRUE(view);
    const QString work = makeTag(QStringLiteral("Work"), std::nullopt);
    const QString projects = makeTag(QStringLiteral("Projects"), work);
    const QString home = makeTag(QStringLiteral("Home"), std::nullopt);
    await(model->organization().createNotebook(QStringLiteral("Letters"), std::nullopt));
    const QString letters = std::find_if(model->organization().notebooks().begin(), model->organization().notebooks().end(),
                                         [](const Notebook &n) { return n.name == u"Letters"; })->id;
    // Projects, inside Work, and the notebook Letters are both drop targets below, so the test
    // waits until both have rows.
    awaitUntil([&] { return view->row(NoteScope::tag(projects)) && view->row(NoteScope::notebook(letters)); });
    model->noteList().setScope(NoteScope::all());
    awaitUntil([&] { return model->noteList().items().size() == 4; });
    QTreeView *tree = view->tree();
    // A row inside a closed parent has an empty rectangle, and the edge points computed from it
    // would lie nowhere useful.
    tree->expandAll();

    enum class Edge { top, bottom };
    // Enter, move and drop at the edge; whether the move was taken.
    const auto dropAt = [&](QMimeData *data, const NoteScope &scope, Edge edge) {
        // Sends one whole drag, enter, move and drop, to a single point and returns whether the
        // move was accepted. A missing row is reported and gives false, so the calling block fails
        // with its own trace.
        QStandardItem *item = view->row(scope);
        EXPECT_TRUE(item);
        if (!item)
            return false;
        tree->scrollTo(item->index());
        const QRect rect = tree->visualRect(item->index());
        // One pixel inside the row from either end. For a row from y = 40 with height 20, bottom()
        // is 59, so the points are 41 and 58. An item view takes such points, by default, as lying
        // between rows and not on one.
        const QPoint at(rect.center().x(), edge == Edge::top ? rect.top() + 1 : rect.bottom() - 1);
        const Qt::DropActions actions = Qt::MoveAction | Qt::CopyAction;
        // The enter event comes first, as at the start of a real drag over the tree. Move and copy
        // are both offered, leaving it to the target to settle on one.
        QDragEnterEvent enter(at, actions, data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(tree->viewport(), &enter);
        QDragMoveEvent move(at, actions, data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(tree->viewport(), &move);
        // Read before the drop is sent, because this is what the person dragging sees: whether the
        // row under the pointer will take the load.
        const bool taken = move.isAccepted();
        QDropEvent drop(QPointF(at), actions, data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(tree->viewport(), &drop);
        return taken;
    };
    // Builds a note payload by hand, without going through the list. The caller takes ownership of
    // the raw pointer and puts it in a unique_ptr at once.
    const auto notes = [](const QString &id) {
        auto *data = new QMimeData;
        data->setData(QLatin1String(noteReferenceType), encodeNoteDrag({id}));
        return data;
    };
    // Gives the note's tags, or none while the list has no entry for it, so the waits can poll it
    // freely.
    const auto tagged = [&](const QString &id) {
        const NoteItemPtr row = model->noteList().item(id);
        return row ? row->tagIDs() : std::vector<QString>{};
    };

    {
        SCOPED_TRACE("a note on the lower edge of a tag inside another");
        std::unique_ptr<QMimeData> data(notes(first));
        // Projects lies inside Work. A drop taken as lying after Projects would have Work as its
        // parent row and tag the note with Work, so the comparison tells the two readings apart.
        EXPECT_TRUE(dropAt(data.get(), NoteScope::tag(projects), Edge::bottom));
        awaitUntil([&] { return !tagged(first).empty(); });
        EXPECT_EQ(tagged(first), std::vector<QString>{projects});
    }
    {
        SCOPED_TRACE("a note on the upper edge of a top-level tag");
        std::unique_ptr<QMimeData> data(notes(second));
        // For a top-level tag the row above the edge is the Tags header or another tag. Landing on
        // either would leave the note without Work.
        EXPECT_TRUE(dropAt(data.get(), NoteScope::tag(work), Edge::top));
        awaitUntil([&] { return !tagged(second).empty(); });
        EXPECT_EQ(tagged(second), std::vector<QString>{work});
    }
    {
        SCOPED_TRACE("a tag on the lower edge of a tag inside another");
        auto data = std::make_unique<QMimeData>();
        data->setData(QLatin1String(tagReferenceType), encodeTagDrag(home));
        EXPECT_TRUE(dropAt(data.get(), NoteScope::tag(projects), Edge::bottom));
        // Home starts at the top level, so waiting for any parent is enough. The next line then
        // checks that it is Projects and not Work, the row around it.
        awaitUntil([&] { return model->organization().tag(home) && model->organization().tag(home)->parentID; });
        EXPECT_EQ(model->organization().tag(home)->parentID, projects);
    }
    {
        SCOPED_TRACE("a note on the lower edge of a notebook");
        std::unique_ptr<QMimeData> data(notes(third));
        EXPECT_TRUE(dropAt(data.get(), NoteScope::notebook(letters), Edge::bottom));
        // The note changes its notebook and remains in the All Notes list, where its new
        // notebookID can be read.
        awaitUntil([&] { return model->noteList().item(third) && model->noteList().item(third)->notebookID() == letters; });
    }
    {
        SCOPED_TRACE("a note on the upper edge of the Trash");
        std::unique_ptr<QMimeData> data(notes(fourth));
        EXPECT_TRUE(dropAt(data.get(), NoteScope::trash(), Edge::top));
        awaitUntil([&] { return model->noteList().counts().trash == 1; });
    }
    {
        SCOPED_TRACE("a tag on its own row's edge");
        auto data = std::make_unique<QMimeData>();
        data->setData(QLatin1String(tagReferenceType), encodeTagDrag(work));
        // A tag can't be put into itself, and that has to be true in the edge band as well: the
        // move is not accepted, so the pointer shows a refusal.
        EXPECT_FALSE(dropAt(data.get(), NoteScope::tag(work), Edge::bottom));
    }
}

// Opens the menus of a stack and the default notebook, compares their items, then uses them to
// rename, move and delete. The menus are built once and triggered later, so an action has to carry
// what it needs.
TEST_F(Sidebar, StackAndNotebookMenusOpenTheirSheetsAndAct)
{
    SidebarView *view = open();
    ASSERT_TRUE(view);
    await(model->organization().createStack(QStringLiteral("Archive"), std::nullopt));
    // Both are copies. The lists behind them change during the test, and a reference into a list
    // could be left pointing at an element that is gone.
    const Stack stack = model->organization().stacks().at(0);
    const Notebook notebook = model->organization().notebooks().at(0);
    // Lists the raw texts of the actions with "-" for a separator, so the comparison covers
    // grouping and order as well as the items.
    const auto titles = [](QMenu *menu) {
        QStringList out;
        for (QAction *action : menu->actions())
            out << (action->isSeparator() ? QStringLiteral("-") : action->text());
        return out;
    };
    std::unique_ptr<QMenu> stackMenu(view->stackMenu(stack, nullptr));
    EXPECT_EQ(titles(stackMenu.get()), (QStringList{QStringLiteral("Rename\u2026"), QStringLiteral("New Notebook in Stack\u2026"),
                                                    QStringLiteral("Add to Shortcuts"), QStringLiteral("-"),
                                                    QStringLiteral("Delete Stack")}));
    // This is the default notebook, and its menu ends without an item for deleting it. The
    // separator that would set such an item apart is missing too.
    std::unique_ptr<QMenu> notebookMenu(view->notebookMenu(notebook, nullptr));
    EXPECT_EQ(titles(notebookMenu.get()), (QStringList{QStringLiteral("Rename\u2026"), QStringLiteral("Move to Stack"),
                                                       QStringLiteral("Keep Out of AI"), QStringLiteral("Add to Shortcuts")}));
    EXPECT_EQ(titles(notebookMenu->actions()[1]->menu()),
              (QStringList{QStringLiteral("Archive"), QStringLiteral("-"), QStringLiteral("New Stack\u2026")}));

    // A rename starts from the name; a blank name keeps the sheet open and renames nothing.
    notebookMenu->actions()[0]->trigger();
    ASSERT_TRUE(view->nameSheet());
    EXPECT_EQ(view->nameSheet()->nameField()->text(), notebook.name);
    // commit() is called directly, so a name of nothing but spaces must be stopped in the sheet's
    // own logic, not only by a disabled button.
    view->nameSheet()->nameField()->setText(QStringLiteral("   "));
    view->nameSheet()->commit();
    ASSERT_TRUE(view->nameSheet());
    EXPECT_TRUE(view->nameSheet()->isVisible());
    // The spaces around the name are cut off before it is stored: " Journal " becomes "Journal".
    view->nameSheet()->nameField()->setText(QStringLiteral(" Journal "));
    view->nameSheet()->commit();
    awaitUntil([&] { return model->organization().notebookName(notebook.id) == u"Journal"; });
    EXPECT_EQ(model->organization().notebookName(notebook.id), QStringLiteral("Journal"));

    // Moving into the stack puts the notebook's row under it.
    notebookMenu->actions()[1]->menu()->actions()[0]->trigger();
    // The model learns of the move first and the sidebar follows, so the test waits for the row
    // itself to gain a child.
    awaitUntil([&] { return view->row(NoteScope::stack(stack.id))->rowCount() == 1; });
    // The last item deletes the stack without a question. The notebook in it is not deleted: its
    // row is still found by the same id once the stack's row has gone.
    stackMenu->actions().last()->trigger();
    awaitUntil([&] { return model->organization().stacks().empty(); });
    EXPECT_FALSE(view->row(NoteScope::stack(stack.id)));
    EXPECT_TRUE(view->row(NoteScope::notebook(notebook.id)));
}

// A notebook or a tag renamed from its sidebar row: the list's rows that name it are drawn
// again with the new name, and told to screen readers, without another scope chosen.
TEST_F(Sidebar, RenamingANotebookOrATagRedrawsTheListRowsThatNameIt)
{
    await(model->organization().createNotebook(QStringLiteral("Reise"), std::nullopt));
    const Notebook reise = *std::find_if(model->organization().notebooks().begin(), model->organization().notebooks().end(),
                                         [](const Notebook &n) { return n.name == u"Reise"; });
    auto made = model->store().notes().createNote(reise.id, QStringLiteral("Packing list"));
    made.waitForFinished();
    // The id is what ties the steps together: the note's row number may change as the list
    // refreshes, and it is looked up from this id each time.
    const QString noteID = resultOf(made).id;
    SidebarView *view = open();
    ASSERT_TRUE(view);
    auto *list = window->findChild<NoteListView *>();
    ASSERT_TRUE(list);
    model->noteList().setScope(NoteScope::all());
    awaitUntil([&] { return list->rowModel()->row(noteID) >= 0; });
    // The note now names both a notebook and a tag in its row, so one row serves for both renames
    // below.
    await(model->organization().addTag(QStringLiteral("work"), {noteID}));
    const Tag work = model->organization().tags().at(0);
    NoteListModel *rows = list->rowModel();
    // The old tag name has to be in the row's spoken description before the renames begin.
    // Otherwise a late update about adding the tag could be mistaken for one about renaming it.
    awaitUntil([&] { return rows->index(rows->row(noteID)).data(Qt::AccessibleDescriptionRole).toString().contains(u"work"); });

    // Adds up the regions of the paint events it sees. It returns false, so each event goes on to
    // the widget and the list paints as usual.
    struct PaintSpy : QObject {
        QRegion painted;
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() == QEvent::Paint)
                painted += static_cast<QPaintEvent *>(event)->region();
            return false;
        }
    } spy;
    auto *shown = list->findChild<QAbstractItemView *>();
    ASSERT_TRUE(shown);
    // An item view paints its rows on its viewport, so the filter is installed there and not on
    // the view.
    shown->viewport()->installEventFilter(&spy);
    // Lets repaints already waiting from the setup happen before the renames start.
    QCoreApplication::processEvents();

    // Uses a row menu's first item, "Rename…", and takes ownership of the menu. The painted region
    // is emptied just before the commit, so repaints from opening the sheet and typing don't count
    // as the redraw being tested.
    const auto rename = [&](QMenu *menu, const QString &name) {
        std::unique_ptr<QMenu> held(menu);
        held->actions()[0]->trigger();
        ASSERT_TRUE(view->nameSheet());
        view->nameSheet()->nameField()->setText(name);
        spy.painted = QRegion();
        view->nameSheet()->commit();
    };
    // Worked out at the moment of use, because a refresh may have moved the note's row.
    const auto rowRect = [&] { return shown->visualRect(rows->index(rows->row(noteID))); };
    struct Case {
        const char *what;
        std::function<void()> rename;
        std::function<bool()> renamed;
    } cases[] = {
        {"notebook", [&] { rename(view->notebookMenu(reise, nullptr), QStringLiteral("Urlaub")); },
         [&] { return model->organization().notebookName(reise.id) == u"Urlaub"; }},
        {"tag", [&] { rename(view->tagMenu(work, nullptr), QStringLiteral("job")); },
         [&] {
             // For the tag, the model's new name is not enough: the list row's description has to
             // name "job" too, since that text is what a screen reader gets.
             const auto tag = model->organization().tag(work.id);
             return tag && tag->name == u"job"
                 && rows->index(rows->row(noteID)).data(Qt::AccessibleDescriptionRole).toString().contains(u"job");
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A new spy for each case, so the notification for the notebook can't satisfy the check
        // for the tag.
        QSignalSpy told(rows, &QAbstractItemModel::dataChanged);
        c.rename();
        awaitUntil(c.renamed);
        // Waits for a repaint that touches the note's row. If the model changed but the list were
        // not told to redraw, this region would stay empty.
        awaitUntil([&] { return spy.painted.intersects(rowRect()); });
        const int at = rows->row(noteID);
        // dataChanged carries the first and last index of a range. The note's row must lie within
        // at least one of them: with the row at 0, a range from 0 to 2 counts and one from 1 to 2
        // doesn't.
        EXPECT_TRUE(std::any_of(told.begin(), told.end(), [&](const QList<QVariant> &args) {
            return args[0].toModelIndex().row() <= at && at <= args[1].toModelIndex().row();
        }));
    }
}

namespace {

// An item's title as the menu shows it: "&&" is an "&", a single "&" marks an accelerator and
// isn't shown.
QString shownTitle(const QAction *action)
{
    const QString text = action->text();
    QString shown;
    // At an "&" that has a character after it, the index moves on and that next character is
    // copied. "Home && Garden" gives "Home & Garden" and "&Open" gives "Open".
    for (qsizetype i = 0; i < text.size(); ++i) {
        // The length test keeps a lone "&" at the very end as it is and stops the loop from
        // reading past the text.
        if (text[i] == QLatin1Char('&') && i + 1 < text.size())
            ++i;
        shown += text[i];
    }
    return shown;
}

// Lists the titles as a person reads them, with "-" for a separator. Used where names may hold an
// "&", which the raw action text would show doubled.
QStringList menuTitles(QMenu *menu)
{
    QStringList out;
    for (QAction *action : menu->actions())
        out << (action->isSeparator() ? QStringLiteral("-") : shownTitle(action));
    return out;
}

// Compares with the raw action text, not the shown title, so a name containing "&" would have to
// be passed in its escaped form. A missing item is recorded as a failure and gives null, which the
// caller must not use.
QAction *menuItem(QMenu *menu, const QString &title)
{
    for (QAction *action : menu->actions())
        if (action->text() == title)
            return action;
    ADD_FAILURE() << "no item " << title.toStdString();
    return nullptr;
}

// Writes a widget's picture under build/screenshots/.
void shoot(QWidget *widget, const QString &name)
{
    // One turn of the event loop lets pending layout and painting finish, so the picture doesn't
    // catch the widget half arranged.
    QCoreApplication::processEvents();
    EXPECT_TRUE(saveScreen(*widget, name, Widths::asShown)) << name.toStdString();
}

// Makes a tag without a store. The id is the name with "-id" after it, so "a" has the id "a-id",
// and `parent` has to be given as such an id and not as a name.
Tag tagNamed(const QString &name, const std::optional<QString> &parent = std::nullopt)
{
    return Tag{name + QStringLiteral("-id"), name, parent};
}

} // namespace

// Checks the order in which a tag and all tags below it are listed, given a flat list in which
// children may stand before their parents.
TEST(SidebarTags, SubtreeIsTheTagThenEveryTagBelowItBreadthFirst)
{
    // a > (b > d, c > e > f); g apart; listed in an order that is not the tree's.
    const std::vector<Tag> tags{tagNamed(QStringLiteral("f"), QStringLiteral("e-id")), tagNamed(QStringLiteral("c"), QStringLiteral("a-id")),
                                tagNamed(QStringLiteral("a")), tagNamed(QStringLiteral("d"), QStringLiteral("b-id")),
                                tagNamed(QStringLiteral("b"), QStringLiteral("a-id")), tagNamed(QStringLiteral("e"), QStringLiteral("c-id")),
                                tagNamed(QStringLiteral("g"))};
    struct Case {
        const char *id;
        std::vector<const char *> subtree;
    };
    // For a: first a itself, then its children c and b in the order of the flat list, then e below
    // c and d below b, and last f below e. An id that no tag has gives a list of just that id, not
    // an empty one.
    const std::vector<Case> cases{
        {"a-id", {"a-id", "c-id", "b-id", "e-id", "d-id", "f-id"}},
        {"c-id", {"c-id", "e-id", "f-id"}},
        {"f-id", {"f-id"}},
        {"g-id", {"g-id"}},
        {"gone", {"gone"}},
    };
    for (const Case &c : cases) {
        std::vector<QString> expected;
        for (const char *id : c.subtree)
            expected.push_back(QString::fromUtf8(id));
        EXPECT_EQ(SidebarView::subtree(tags, QString::fromUtf8(c.id)), expected) << c.id;
    }
}

// Compares the question about deleting a tag and the three texts of the account row word for word,
// with no window needed for either.
TEST(SidebarTexts, DeleteTagAndAccountRowTexts)
{
    EXPECT_EQ(SidebarView::deleteTagTitle(QStringLiteral("Work")), QStringLiteral("Delete the tag \u201cWork\u201d?"));
    struct Count {
        std::int64_t notes;
        QString message;
    };
    // The number appears only when there is something to count: 0 leaves the brackets out, 1 reads
    // "1 note" and 12 reads "12 notes".
    for (const Count &c : std::vector<Count>{
             {0, QStringLiteral("Notes keep their content; the tag is removed from them. Tags inside it move up a level.")},
             {1, QStringLiteral("Notes keep their content; the tag is removed from them (1 note). Tags inside it move up a level.")},
             {12, QStringLiteral("Notes keep their content; the tag is removed from them (12 notes). Tags inside it move up a level.")}})
        EXPECT_EQ(SidebarView::deleteTagMessage(c.notes), c.message) << c.notes;

    struct Account {
        std::optional<QString> name;
        QString title, help, label;
    };
    // No name means signed out. That one optional decides the title, the tooltip and the text for
    // screen readers, so the three can't disagree about who is signed in.
    const std::vector<Account> accounts{
        {std::nullopt, QStringLiteral("Sign in to TovraNotes"),
         QStringLiteral("Not signed in: sign in to TovraNotes in Settings \u203a Account"),
         QStringLiteral("TovraNotes account, not signed in")},
        {QStringLiteral("Ada Lovelace"), QStringLiteral("Ada Lovelace"),
         QStringLiteral("Signed in to TovraNotes as Ada Lovelace (Settings \u203a Account)"),
         QStringLiteral("TovraNotes account, signed in as Ada Lovelace")},
    };
    for (const Account &a : accounts) {
        EXPECT_EQ(TovraNotesAccountRow::title(a.name), a.title);
        EXPECT_EQ(TovraNotesAccountRow::help(a.name), a.help);
        EXPECT_EQ(TovraNotesAccountRow::accessibilityLabel(a.name), a.label);
    }
}

// Builds a tag's menu again and again as the library changes and checks that its wording, ticks
// and disabled items follow. It ends with the sheet for a tag inside this one.
TEST_F(Sidebar, TagMenuFollowsTheTagsPlaceTheFilterAndTheShortcuts)
{
    SidebarView *view = open();
    ASSERT_TRUE(view);
    OrganizationController &organization = model->organization();
    const QString work = makeTag(QStringLiteral("Work"), std::nullopt);
    const QString child = makeTag(QStringLiteral("Child"), work);
    makeTag(QStringLiteral("Grand"), child);
    // A name's "&" is shown as it is, not taken for an accelerator.
    makeTag(QStringLiteral("Home & Garden"), std::nullopt);

    // A menu is a picture of the moment it is built: its titles don't change with the model
    // afterwards. That is why the test resets it with a new one after each change.
    std::unique_ptr<QMenu> menu(view->tagMenu(*organization.tag(work), nullptr));
    EXPECT_EQ(menuTitles(menu.get()),
              (QStringList{QStringLiteral("Rename\u2026"), QStringLiteral("New Tag Inside\u2026"), QStringLiteral("Color"),
                           QStringLiteral("Move To"), QStringLiteral("Filter List by Tag"), QStringLiteral("Add to Shortcuts"),
                           QStringLiteral("-"), QStringLiteral("Delete Tag\u2026")}));
    // Moves: never into itself or below; the current parent and, at the top, "Top Level" are off.
    struct Move {
        QString tag;
        QStringList titles;
        QStringList disabled;
    };
    // Work has Child and Grand below it, so neither those nor Work itself are offered, and only
    // Home & Garden is left. Child may go to Work in principle, but it is already there, so that
    // entry is listed and disabled.
    const std::vector<Move> moves{
        {work, {QStringLiteral("Top Level"), QStringLiteral("-"), QStringLiteral("Home & Garden")}, {QStringLiteral("Top Level")}},
        {child, {QStringLiteral("Top Level"), QStringLiteral("-"), QStringLiteral("Work"), QStringLiteral("Home & Garden")}, {QStringLiteral("Work")}},
    };
    for (const Move &m : moves) {
        std::unique_ptr<QMenu> tagMenu(view->tagMenu(*organization.tag(m.tag), nullptr));
        QMenu *moveTo = menuItem(tagMenu.get(), QStringLiteral("Move To"))->menu();
        QStringList titles = menuTitles(moveTo);
        titles.sort(); // the flat list's order is the store's
        QStringList expected = m.titles;
        expected.sort();
        EXPECT_EQ(titles, expected) << m.tag.toStdString();
        // Separators are skipped because they aren't choices. What remains are the entries a
        // person can see but not pick.
        QStringList disabled;
        for (QAction *action : moveTo->actions())
            if (!action->isSeparator() && !action->isEnabled())
                disabled << shownTitle(action);
        EXPECT_EQ(disabled, m.disabled);
    }

    // The filter and shortcut items follow the model.
    menuItem(menu.get(), QStringLiteral("Filter List by Tag"))->trigger();
    menuItem(menu.get(), QStringLiteral("Add to Shortcuts"))->trigger();
    // Only the shortcut is waited for here. The filter is checked through the new menu's wording,
    // which has to read "Stop Filtering by Tag" once the list is filtered.
    awaitUntil([&] { return organization.isShortcut(ShortcutTarget::tag(work)); });
    menu.reset(view->tagMenu(*organization.tag(work), nullptr));
    EXPECT_TRUE(menuItem(menu.get(), QStringLiteral("Stop Filtering by Tag")));
    EXPECT_TRUE(menuItem(menu.get(), QStringLiteral("Remove from Shortcuts")));

    // Colour: a swatch is stored and then shows checked; "No Color" clears it.
    QMenu *colors = menuItem(menu.get(), QStringLiteral("Color"))->menu();
    // The positions are used by number below: 2 is one of the swatches, 11 is the entry ticked
    // while a tag has no colour and 12 is the custom colour. Another swatch would shift them, so
    // the count is asserted first.
    ASSERT_EQ(colors->actions().size(), 13);
    EXPECT_TRUE(colors->actions()[11]->isChecked());
    colors->actions()[2]->trigger();
    awaitUntil([&] { return organization.tag(work)->color.has_value(); });
    menu.reset(view->tagMenu(*organization.tag(work), nullptr));
    colors = menuItem(menu.get(), QStringLiteral("Color"))->menu();
    EXPECT_TRUE(colors->actions()[2]->isChecked());
    EXPECT_FALSE(colors->actions()[11]->isChecked());
    EXPECT_EQ(colors->actions()[12]->text(), QStringLiteral("Custom\u2026"));
    // A colour set directly on the model that is none of the swatches. The custom entry then names
    // it in its title, so that the menu still shows which colour the tag has.
    await(organization.setTagColor(work, QStringLiteral("#12AB34")));
    menu.reset(view->tagMenu(*organization.tag(work), nullptr));
    EXPECT_EQ(menuItem(menu.get(), QStringLiteral("Color"))->menu()->actions()[12]->text(), QStringLiteral("Custom (#12AB34)\u2026"));

    // A child tag's sheet names its parent and stays open for a blank name.
    menuItem(menu.get(), QStringLiteral("New Tag Inside\u2026"))->trigger();
    ASSERT_TRUE(view->nameSheet());
    EXPECT_EQ(view->nameSheet()->windowTitle(), QStringLiteral("New Tag in \u201cWork\u201d"));
    // Spaces and a tab count as blank. The button is off, and commit() called past the button
    // still has to leave the sheet open.
    view->nameSheet()->nameField()->setText(QStringLiteral(" \t "));
    EXPECT_FALSE(view->nameSheet()->actionButton()->isEnabled());
    view->nameSheet()->commit();
    ASSERT_TRUE(view->nameSheet());
    EXPECT_TRUE(view->nameSheet()->isVisible());
    view->nameSheet()->nameField()->setText(QStringLiteral("Plans"));
    shoot(view->nameSheet(), QStringLiteral("sidebar-new-tag-sheet.png"));
    view->nameSheet()->commit();
    // Work, Child, Grand and Home & Garden are four tags, so the fifth is the new one.
    awaitUntil([&] { return organization.tags().size() == 5; });
    const auto plans = std::find_if(organization.tags().begin(), organization.tags().end(),
                                    [](const Tag &t) { return t.name == u"Plans"; });
    ASSERT_NE(plans, organization.tags().end());
    EXPECT_EQ(plans->parentID, work);
}

// A right press as a person's: the press, the context menu event the platform sends with it,
// the release. Whatever menu it opened.
QMenu *rightClick(QTreeView *tree, const QModelIndex &index)
{
    // The row must be in view before its middle is computed, and the same point serves the press,
    // the menu event and the release.
    tree->scrollTo(index);
    const QPoint at = tree->visualRect(index).center();
    QTest::mousePress(tree->viewport(), Qt::RightButton, Qt::NoModifier, at);
    // A synthetic mouse press doesn't bring the platform's context menu event with it, so one is
    // built here, with the global position a menu would open at.
    QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, at, tree->viewport()->mapToGlobal(at));
    QCoreApplication::sendEvent(tree->viewport(), &menuEvent);
    QTest::mouseRelease(tree->viewport(), Qt::RightButton, Qt::NoModifier, at);
    // Null when the row opened no menu. Getting here at all requires the sidebar to show its menu
    // without waiting in a loop of its own, or sendEvent would not return while the menu is open.
    return qobject_cast<QMenu *>(QApplication::activePopupWidget());
}

// Picks an item by clicking in the menu's own area, so the menu closes as it would for a person.
// The assertions leave this function only; the calling test goes on and fails at its next wait.
void choose(QMenu *menu, const QString &title)
{
    ASSERT_TRUE(menu);
    QAction *item = menuItem(menu, title);
    ASSERT_TRUE(item);
    QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(item).center());
}

// A right press on a row must open its menu without choosing the row. The scope, the search text
// and the selection are set beforehand and compared after each of seven rows.
TEST_F(Sidebar, ARightClickOpensARowsMenuAndKeepsTheScopeTheSearchAndTheFilters)
{
    SidebarView *view = open();
    ASSERT_TRUE(view);
    OrganizationController &organization = model->organization();
    await(organization.createNotebook(QStringLiteral("Projects"), std::nullopt));
    await(organization.createStack(QStringLiteral("Shelf"), std::nullopt));
    const QString urgent = makeTag(QStringLiteral("Urgent"), std::nullopt);
    model->search().setSearchText(QStringLiteral("budget"));
    await(organization.saveCurrentSearch(QStringLiteral("Budget")));
    // Finds a notebook's id by name and expects it to exist, since the result of the search is
    // used without a check.
    const auto named = [&](const QString &name) {
        const auto &all = organization.notebooks();
        return std::find_if(all.begin(), all.end(), [&](const Notebook &n) { return n.name == name; })->id;
    };
    const NoteScope projects = NoteScope::notebook(named(QStringLiteral("Projects")));
    // One row of each kind, the default notebook standing for notebooks. Projects is left out
    // because it is the place already chosen, where a changed selection wouldn't show.
    const NoteScope rows[] = {NoteScope::tag(urgent),
                              NoteScope::notebook(model->organization().notebooks().at(0).id),
                              NoteScope::stack(organization.stacks().at(0).id),
                              NoteScope::savedSearch(organization.savedSearches().at(0).id),
                              NoteScope::untagged(),
                              NoteScope::trash(),
                              NoteScope::all()};
    // The saved search, rows[3], is the last thing made in the setup, so its row is a good sign
    // that the others are there.
    awaitUntil([&] { return view->row(projects) && view->row(rows[3]); });
    QTreeView *tree = view->tree();

    // Click Projects (which clears the search) and search in it, as the user does.
    model->search().setSearchText(QStringLiteral("budget"));
    const QRect shown = tree->visualRect(view->row(projects)->index());
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, shown.center());
    awaitUntil([&] { return model->noteList().scope() == projects && model->search().searchText().isEmpty(); });
    // Set after the click, since choosing a place empties the search. From here on, "tent"
    // disappearing would mean that some right click chose a row.
    model->search().setSearchText(QStringLiteral("tent"));
    for (const NoteScope &row : rows) {
        SCOPED_TRACE(scopeKey(row).toStdString());
        QStandardItem *item = view->row(row);
        ASSERT_TRUE(item);
        // Held in a QPointer because the menu may delete itself on closing; the pointer then turns
        // null, which the wait below treats as closed.
        QPointer<QMenu> menu = rightClick(tree, item->index());
        // Untagged and All Notes have no menu. For those the pointer is null from the start, and
        // the press still has to leave everything as it was.
        EXPECT_EQ(bool(menu), row.scopeCase != NoteScope::Case::untagged && row.scopeCase != NoteScope::Case::all);
        if (menu)
            QTest::keyClick(menu, Qt::Key_Escape);
        awaitUntil([&] { return !menu || !menu->isVisible(); });
        // Another turn of the loop gives a late change of selection, queued by the press or the
        // closing menu, the chance to show before the comparisons.
        QCoreApplication::processEvents();
        // Compared as keys so that a failure prints readable text for both scopes.
        EXPECT_EQ(scopeKey(model->noteList().scope()), scopeKey(projects));
        EXPECT_EQ(model->search().searchText(), QStringLiteral("tent"));
        EXPECT_EQ(tree->selectionModel()->selectedIndexes().value(0), view->row(projects)->index());
    }

    // In Projects, the tag's filter narrows Projects.
    choose(rightClick(tree, view->row(NoteScope::tag(urgent))->index()), QStringLiteral("Filter List by Tag"));
    awaitUntil([&] { return !model->noteList().filters().tagIDs.empty(); });
    // The filter is added on top of the place: the scope stays Projects and the search text stays,
    // while the tag goes into the list's filters.
    EXPECT_EQ(model->noteList().filters().tagIDs, std::vector<QString>{urgent});
    EXPECT_EQ(model->noteList().scope(), projects);
    EXPECT_EQ(model->search().searchText(), QStringLiteral("tent"));
    // And the menu opened on a filtering tag turns the filter off.
    choose(rightClick(tree, view->row(NoteScope::tag(urgent))->index()), QStringLiteral("Stop Filtering by Tag"));
    awaitUntil([&] { return model->noteList().filters().tagIDs.empty(); });
    EXPECT_EQ(model->noteList().scope(), projects);
}

// Moves tags by dropping them on each other through the item model. Three outcomes are told apart:
// refused by the sidebar at once, accepted but refused by the store, and carried out.
TEST_F(Sidebar, TagsDraggedOntoTagsMoveAndTheStoreRefusesTheirOwnSubtree)
{
    SidebarView *view = open();
    ASSERT_TRUE(view);
    OrganizationController &organization = model->organization();
    const QString work = makeTag(QStringLiteral("Work"), std::nullopt);
    const QString child = makeTag(QStringLiteral("Child"), work);
    const QString home = makeTag(QStringLiteral("Home"), std::nullopt);
    auto note = model->store().notes().createNote(std::nullopt, QStringLiteral("Tagged"));
    note.waitForFinished();
    model->store().notes().createNote(std::nullopt, QStringLiteral("Bare")).waitForFinished();
    // The tag is given by name. The count then appears on the row of the existing Child, whose id
    // the test holds, which shows that no second tag of that name took the note.
    await(organization.addTag(QStringLiteral("Child"), {resultOf(note).id}));
    awaitUntil([&] { return view->row(NoteScope::tag(child))->data(SidebarView::CountRole).toLongLong() == 1; });
    EXPECT_EQ(view->row(NoteScope::tag(home))->data(SidebarView::CountRole).toLongLong(), 0);
    EXPECT_EQ(view->row(NoteScope::untagged())->data(SidebarView::CountRole).toLongLong(), 1);
    // The untagged row sits among the tags but stands for no tag, so there is nothing in it to
    // drag.
    EXPECT_FALSE(view->row(NoteScope::untagged())->flags() & Qt::ItemIsDragEnabled);

    QAbstractItemModel *places = view->rows();
    // Asks the sidebar's own model for the payload, as the tree does when a drag starts. The row
    // is looked up by id each time because an earlier move may have rebuilt it.
    const auto dragOf = [&](const QString &id) {
        return std::unique_ptr<QMimeData>(places->mimeData({view->row(NoteScope::tag(id))->index()}));
    };
    // Calls the drop even after a refusal, so the case of a tag on itself also checks that
    // dropMimeData asks nothing of the model by itself.
    const auto drop = [&](QMimeData *data, const QString &onto) {
        const QModelIndex at = view->row(NoteScope::tag(onto))->index();
        const bool can = places->canDropMimeData(data, Qt::MoveAction, -1, -1, at);
        places->dropMimeData(data, Qt::MoveAction, -1, -1, at);
        return can;
    };
    // Onto itself: refused, nothing asked of the model.
    EXPECT_FALSE(drop(dragOf(work).get(), work));
    EXPECT_FALSE(model->presentation().errorMessage());
    // Onto its own child: the store refuses and the model says why; the tree stays.
    EXPECT_TRUE(drop(dragOf(work).get(), child));
    awaitUntil([&] { return model->presentation().errorMessage().has_value(); });
    // The sidebar lets this drop through and the store has the last word. The text is the one
    // shown to the user and covers the limit on depth as well as the circle.
    EXPECT_EQ(*model->presentation().errorMessage(),
              QStringLiteral("A tag can't go inside itself or a tag inside it, or more than 16 levels deep."));
    EXPECT_FALSE(organization.tag(work)->parentID);
    // Onto another tag: it moves under it.
    EXPECT_TRUE(drop(dragOf(home).get(), work));
    awaitUntil([&] { return organization.tag(home)->parentID == work; });
    // The row moves with the tag: its parent item is now Work's row, not the Tags header.
    EXPECT_EQ(view->row(NoteScope::tag(home))->parent(), view->row(NoteScope::tag(work)));
}

// The row dragged with the mouse and dropped while the drag runs, in a child on the minimal
// platform: the offscreen one ends every drag at once, before a drop could come.
TEST(SidebarDrags, ATagDraggedOntoItsChildReachesTheStoreAndAShortcutDraggedOntoTheFirstGoesFirst)
{
    // Each mode makes the child program play one drag and print what came of it. The output is
    // compared byte for byte, its closing line break included.
    const struct {
        const char *mode;
        QByteArray printed;
    } cases[] = {
        {"tag", "message=[A tag can't go inside itself or a tag inside it, or more than 16 levels deep.] parent=[]\n"},
        {"shortcut", "order=[C A B]\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.mode);
        QProcess child;
        // The rest of the environment is passed on unchanged, so the child finds the same
        // libraries; the platform is the one value replaced.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("minimal"));
        child.setProcessEnvironment(environment);
        // The child program is expected beside the test's own executable, so it has to be built
        // into the same folder.
        child.start(QCoreApplication::applicationDirPath() + QStringLiteral("/sidebar-drag-child"),
                    {QString::fromLatin1(c.mode)});
        ASSERT_TRUE(child.waitForStarted());
        // The limit is 300,000 ms, five minutes. It keeps a drag that never ends from holding up
        // the whole test run.
        ASSERT_TRUE(child.waitForFinished(300000)) << "the child kept running";
        // On failure the child's error output becomes the message, since nothing else it says
        // would reach this test's report.
        EXPECT_EQ(child.exitCode(), 0) << child.readAllStandardError().toStdString();
        EXPECT_EQ(child.readAllStandardOutput(), c.printed);
    }
}

// Goes through the question for a tag used by one note: first from the menu, closed with Escape,
// then opened directly and confirmed.
TEST_F(Sidebar, DeletingATagAsksFirstAndCancellingKeepsIt)
{
    SidebarView *view = open();
    ASSERT_TRUE(view);
    auto made = model->organization().createTag(QStringLiteral("Work"), std::nullopt);
    await(made);
    const Tag work = *resultOf(made);
    auto note = model->store().notes().createNote(std::nullopt, QStringLiteral("Tagged"));
    note.waitForFinished();
    await(model->organization().addTag(QStringLiteral("Work"), {resultOf(note).id}));
    // The number in the question comes from counts the model already holds, so these are brought
    // up to date before the menu is used.
    await(model->noteList().refreshNotes());

    std::unique_ptr<QMenu> menu(view->tagMenu(work, nullptr));
    // Deleting stands last in the menu. Triggering it only opens the question; the tag is still
    // there until the box's own button is pressed.
    menu->actions().last()->trigger();
    ASSERT_TRUE(view->tagDeletion());
    EXPECT_EQ(view->tagDeletion()->text(), QStringLiteral("Delete the tag \u201cWork\u201d?"));
    EXPECT_EQ(view->tagDeletion()->informativeText(), SidebarView::deleteTagMessage(1));
    EXPECT_EQ(linesShowingAsTyped(*view->tagDeletion(), QStringLiteral("Work")), 1);
    shoot(view->tagDeletion(), QStringLiteral("sidebar-delete-tag.png"));
    QTest::keyClick(view->tagDeletion(), Qt::Key_Escape);
    awaitUntil([&] { return !view->tagDeletion(); });
    // Reads the tags from the store again, so a deletion that went ahead in spite of Escape would
    // be seen here.
    await(model->organization().refreshNotebooks());
    EXPECT_TRUE(model->organization().tag(work.id));

    // Uses the copy of the tag made at the start: the question needs the tag's name and id and no
    // row or menu.
    view->confirmDeleteTag(work);
    view->tagDeletion()->findChild<QPushButton *>(QStringLiteral("deleteTag"))->click();
    awaitUntil([&] { return !model->organization().tag(work.id); });
    EXPECT_FALSE(view->row(NoteScope::tag(work.id)));
}

// Follows one saved search through its tooltip, its sheet, deletion and undo, then checks a second
// one whose query looks like markup.
TEST_F(Sidebar, SavedSearchRowsEditInTheirSheetAndDeletingCanBeUndone)
{
    SidebarView *view = open();
    ASSERT_TRUE(view);
    model->search().setSearchText(QStringLiteral("budget tag:work"));
    await(model->organization().saveCurrentSearch(QStringLiteral("Budget")));
    model->search().setSearchText(QString());
    // A copy, so that it keeps the old name and query. Below it is the stand for "before" when the
    // sheet is opened a second time.
    const SavedSearch search = model->organization().savedSearches().at(0);
    EXPECT_EQ(view->row(NoteScope::savedSearch(search.id))->toolTip(), QStringLiteral("budget tag:work"));

    std::unique_ptr<QMenu> menu(view->savedSearchMenu(search, nullptr));
    EXPECT_EQ(menuTitles(menu.get()), (QStringList{QStringLiteral("Edit Search\u2026"), QStringLiteral("Add to Shortcuts"),
                                                   QStringLiteral("-"), QStringLiteral("Delete Saved Search")}));

    // Blank name or blank query keep Save off; Escape closes without a change.
    menu->actions()[0]->trigger();
    SavedSearchSheet *sheet = view->savedSearchSheet();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->nameField()->text(), QStringLiteral("Budget"));
    EXPECT_EQ(sheet->queryField()->text(), QStringLiteral("budget tag:work"));
    struct Blank {
        const char *name, *query;
        bool enabled;
    };
    // Saving needs a name and a query that each hold more than white space. Spaces around real
    // text, as in " x ", don't stand in the way.
    for (const Blank &b : std::vector<Blank>{{"  ", "x", false}, {"x", " \t", false}, {" x ", " y ", true}}) {
        sheet->nameField()->setText(QString::fromUtf8(b.name));
        sheet->queryField()->setText(QString::fromUtf8(b.query));
        EXPECT_EQ(sheet->saveButton()->isEnabled(), b.enabled) << b.name << "|" << b.query;
    }
    sheet->nameField()->setText(QStringLiteral("   "));
    // save() is called past the disabled button and still has to refuse the blank name, leaving
    // the sheet open for correction.
    sheet->save();
    EXPECT_TRUE(view->savedSearchSheet() && view->savedSearchSheet()->isVisible());
    QTest::keyClick(sheet, Qt::Key_Escape);
    // The view's own pointer is polled and not `sheet`, which may be deleted by the time the sheet
    // has closed.
    awaitUntil([&] { return !view->savedSearchSheet(); });

    view->editSearch(search);
    sheet = view->savedSearchSheet();
    ASSERT_TRUE(sheet);
    // Both fields are trimmed at the ends only. The two spaces between "tag:work" and
    // "-tag:archive" stay, because the query is kept as typed apart from its ends.
    sheet->nameField()->setText(QStringLiteral("  Work  "));
    sheet->queryField()->setText(QStringLiteral(" tag:work  -tag:archive "));
    shoot(sheet, QStringLiteral("sidebar-saved-search-sheet.png"));
    // Return in the name field saves, like a click on the button, so the sheet can be used without
    // the mouse.
    QTest::keyClick(sheet->nameField(), Qt::Key_Return);
    awaitUntil([&] { return model->organization().savedSearches().at(0).name == u"Work"; });
    EXPECT_EQ(model->organization().savedSearches().at(0).query, QStringLiteral("tag:work  -tag:archive"));
    EXPECT_EQ(view->row(NoteScope::savedSearch(search.id))->toolTip(), QStringLiteral("tag:work  -tag:archive"));

    // Deleting is at once; the window's undo brings the search back.
    menu.reset(view->savedSearchMenu(model->organization().savedSearches().at(0), nullptr));
    menu->actions().last()->trigger();
    // This was the only saved search, so its section disappears along with it.
    awaitUntil([&] { return !view->topRow(QStringLiteral("Saved Searches")); });
    QUndoStack *undo = &window->undoStack();
    // Looking the undo stack up from the sidebar must lead to the window's own, or the step would
    // be registered where the window's Undo doesn't find it.
    EXPECT_EQ(windowUndoStack(view), undo);
    // The undo step is registered once the store has deleted it, which can follow the row's removal.
    awaitUntil([&] { return undo->canUndo(); });
    EXPECT_EQ(undo->undoText(), QStringLiteral("Delete Saved Search"));
    undo->undo();
    // Undo runs through the store as well, so the search comes back after a wait and not on return
    // from undo().
    awaitUntil([&] { return model->organization().savedSearches().size() == 1; });
    EXPECT_EQ(model->organization().savedSearches().at(0).name, QStringLiteral("Work"));

    // A query holding markup shows in its tooltip as typed.
    const QString markup = QStringLiteral("<b>bold</b> &amp; more");
    model->search().setSearchText(markup);
    await(model->organization().saveCurrentSearch(QStringLiteral("Markup")));
    model->search().setSearchText(QString());
    awaitUntil([&] { return model->organization().savedSearches().size() == 2; });
    for (const SavedSearch &saved : model->organization().savedSearches())
        if (saved.name == u"Markup") {
            awaitUntil([&] { return view->row(NoteScope::savedSearch(saved.id)) != nullptr; });
            const QString tip = view->row(NoteScope::savedSearch(saved.id))->toolTip();
            // Imitates what a tooltip does with its text. If Qt would take it for rich text, it is
            // rendered and the plain result compared; if not, the text itself is. Either way the
            // reader has to see the tags and "&amp;" as characters.
            QTextDocument shown;
            shown.setHtml(tip);
            EXPECT_EQ(Qt::mightBeRichText(tip) ? shown.toPlainText() : tip, markup);
        }
}

// Reorders three shortcuts through the item model. It covers the three ways a target is given,
// before a row, at the section's end and on a row, and the payloads the section must turn down.
TEST_F(Sidebar, ShortcutsMoveByDraggingLastToTopAndFirstToEnd)
{
    SidebarView *view = open();
    ASSERT_TRUE(view);
    OrganizationController &organization = model->organization();
    std::vector<QString> ids;
    for (const QString &name : {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}) {
        // Each stack is made, found by name and added to the shortcuts before the next, so the
        // starting order is A, B, C.
        await(organization.createStack(name, std::nullopt));
        ids.push_back(std::find_if(organization.stacks().begin(), organization.stacks().end(),
                                   [&](const Stack &s) { return s.name == name; })->id);
        await(organization.toggleShortcut(ShortcutTarget::stack(ids.back())));
    }
    // Reads the titles as shown, and gives an empty list while the section is missing. The waits
    // use value(), which returns an empty string for a position that isn't there.
    const auto order = [&] {
        QStringList titles;
        QStandardItem *section = view->topRow(QStringLiteral("Shortcuts"));
        for (int i = 0; section && i < section->rowCount(); ++i)
            titles << section->child(i)->text();
        return titles;
    };
    ASSERT_EQ(order(), (QStringList{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}));
    QAbstractItemModel *places = view->rows();
    // Takes the shortcut at position `from` and drops it at `row` under `parent`. The section is
    // looked up on each call, as the rows are built again after a move.
    const auto drag = [&](int from, int row, const QModelIndex &parent) {
        QStandardItem *section = view->topRow(QStringLiteral("Shortcuts"));
        std::unique_ptr<QMimeData> data(places->mimeData({section->child(from)->index()}));
        EXPECT_TRUE(places->canDropMimeData(data.get(), Qt::MoveAction, row, 0, parent));
        places->dropMimeData(data.get(), Qt::MoveAction, row, 0, parent);
    };
    const auto section = [&] { return view->topRow(QStringLiteral("Shortcuts"))->index(); };

    // From A, B, C the last goes to row 0, which gives C, A, B. It is then dropped on the section
    // with row -1, meaning the end, which gives A, B, C again.
    drag(2, 0, section());
    awaitUntil([&] { return order().value(0) == u"C"; });
    EXPECT_EQ(order(), (QStringList{QStringLiteral("C"), QStringLiteral("A"), QStringLiteral("B")}));
    drag(0, -1, section());
    awaitUntil([&] { return order().value(2) == u"C"; });
    EXPECT_EQ(order(), (QStringList{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}));
    // Dropped on a row: it goes before that row.
    drag(2, -1, view->topRow(QStringLiteral("Shortcuts"))->child(1)->index());
    // C was dropped on B, the row at position 1, so it takes that place and B moves down: A, C, B.
    awaitUntil([&] { return order().value(1) == u"C"; });
    EXPECT_EQ(order(), (QStringList{QStringLiteral("A"), QStringLiteral("C"), QStringLiteral("B")}));

    // A shortcut payload from elsewhere, or dropped outside the section, is refused.
    std::unique_ptr<QMimeData> data(places->mimeData({view->topRow(QStringLiteral("Shortcuts"))->child(0)->index()}));
    // The payload is a real one from this sidebar, but Notebooks is not the section it belongs to.
    EXPECT_FALSE(places->canDropMimeData(data.get(), Qt::MoveAction, 0, 0, view->topRow(QStringLiteral("Notebooks"))->index()));
    QMimeData foreign;
    // The type is borrowed from a genuine payload and the content replaced by "0". The type alone
    // must not be enough for the section to accept a drop.
    foreign.setData(data->formats().value(0), "0");
    EXPECT_FALSE(places->canDropMimeData(&foreign, Qt::MoveAction, 0, 0, section()));
}

// Checks the question before a notebook is deleted: its numbers and names, two ways of backing
// out, and what happens to the note inside once it is confirmed.
TEST_F(Sidebar, DeletingANotebookAsksWithItsCountAndCancellingDeletesNothing)
{
    SidebarView *view = open();
    ASSERT_TRUE(view);
    OrganizationController &organization = model->organization();
    await(organization.createNotebook(QStringLiteral("Letters"), std::nullopt));
    const Notebook letters = *std::find_if(organization.notebooks().begin(), organization.notebooks().end(),
                                           [](const Notebook &n) { return n.name == u"Letters"; });
    // Needed twice: its own menu must offer no deletion, and the question about Letters ends with
    // its name.
    const Notebook standard = *std::find_if(organization.notebooks().begin(), organization.notebooks().end(),
                                            [](const Notebook &n) { return n.isDefault; });
    model->store().notes().createNote(letters.id, QStringLiteral("Dear")).waitForFinished();

    std::unique_ptr<QMenu> plain(view->notebookMenu(standard, nullptr));
    EXPECT_FALSE(menuTitles(plain.get()).contains(QStringLiteral("Delete Notebook\u2026")));
    EXPECT_FALSE(menuTitles(plain.get()).contains(QStringLiteral("-")));
    std::unique_ptr<QMenu> menu(view->notebookMenu(letters, nullptr));
    // The first four items are those shared with the default notebook, so mid(4) is what an
    // ordinary notebook has in addition.
    EXPECT_EQ(menuTitles(menu.get()).mid(4), (QStringList{QStringLiteral("-"), QStringLiteral("Delete Notebook\u2026")}));

    // The box is waited for, since it may open some turns after the menu item is triggered. It can
    // be called again after the box has closed, because it triggers the same menu each time.
    const auto ask = [&] {
        menu->actions().last()->trigger();
        awaitUntil([&] { return view->notebookDeletion() != nullptr; });
        return view->notebookDeletion();
    };
    QMessageBox *confirmation = ask();
    // One note gives "its note" here and "1 Note" on the button. The wording follows the number of
    // notes, counted with the one just put into the store.
    EXPECT_EQ(confirmation->text(), QStringLiteral("Delete the notebook \u201cLetters\u201d and its note?"));
    EXPECT_TRUE(confirmation->informativeText().startsWith(QStringLiteral("The note in it is deleted too")));
    EXPECT_TRUE(confirmation->informativeText().endsWith(QStringLiteral("\u201c") + standard.name + QStringLiteral("\u201d.")));
    EXPECT_EQ(linesShowingAsTyped(*confirmation, QStringLiteral("Letters")), 1);
    EXPECT_EQ(linesShowingAsTyped(*confirmation, QStringLiteral("\u201c") + standard.name + QStringLiteral("\u201d.")), 1);
    auto *remove = confirmation->findChild<QPushButton *>(QStringLiteral("deleteNotebook"));
    ASSERT_TRUE(remove);
    EXPECT_EQ(remove->text(), QStringLiteral("Delete Notebook and 1 Note"));
    shoot(confirmation, QStringLiteral("sidebar-delete-notebook.png"));
    // Cancel and Escape both close it and delete nothing.
    confirmation->button(QMessageBox::Cancel)->click();
    awaitUntil([&] { return !view->notebookDeletion(); });
    // Asks a second time, because Cancel and Escape reach the box by different paths and each has
    // to leave the notebook alone.
    QTest::keyClick(ask(), Qt::Key_Escape);
    awaitUntil([&] { return !view->notebookDeletion(); });
    await(organization.refreshNotebooks());
    EXPECT_TRUE(view->row(NoteScope::notebook(letters.id)));
    // The trash is still empty, so backing out hasn't moved the note either.
    EXPECT_EQ(model->noteList().counts().trash, 0);

    ask()->findChild<QPushButton *>(QStringLiteral("deleteNotebook"))->click();
    // The notebook is gone for good, but its note is found in the trash, which is why the count
    // goes to 1.
    awaitUntil([&] { return !view->row(NoteScope::notebook(letters.id)); });
    // The counts are read again after the notebooks, so they may arrive a turn later.
    awaitUntil([&] { return model->noteList().counts().trash == 1; });
    EXPECT_EQ(model->noteList().counts().trash, 1);
}

// Tests the strip below the tree: the account row, the settings button and the menu for new
// things. Two account rows made outside the window then show how long texts are laid out.
TEST_F(Sidebar, FooterShowsTheSignedOutAccountAndCreatesFromTheNewMenu)
{
    SidebarView *view = open();
    ASSERT_TRUE(view);
    ASSERT_TRUE(view->accountRow());
    EXPECT_EQ(view->accountRow()->text(), QStringLiteral("Sign in to TovraNotes"));
    EXPECT_EQ(view->accountRow()->toolTip(), TovraNotesAccountRow::help(std::nullopt));
    EXPECT_EQ(view->accountRow()->accessibleName(), QStringLiteral("TovraNotes account, not signed in"));
    std::vector<QString> requested;
    QObject::connect(view, &SidebarView::windowRequested, [&](const QString &id) { requested.push_back(id); });
    // Two listeners, because a click has to be seen on both sides: the sidebar asks for the window
    // by id, and the window passes that on as a command.
    int settingsAsked = 0;
    QObject::connect(&window->commands(), &AppCommands::settingsRequested, [&] { ++settingsAsked; });
    view->accountRow()->click();
    view->findChild<QToolButton *>(QStringLiteral("settingsButton"))->click();
    // One click on the account row and one on the settings button give two requests each way, so
    // neither is lost or doubled between sidebar and window.
    EXPECT_EQ(requested, (std::vector<QString>{QStringLiteral("settings"), QStringLiteral("settings")}));
    EXPECT_EQ(settingsAsked, 2);

    QMenu *items = view->newMenuButton()->menu();
    ASSERT_TRUE(items);
    EXPECT_EQ(menuTitles(items), (QStringList{QStringLiteral("New Notebook"), QStringLiteral("New Stack\u2026"), QStringLiteral("New Tag\u2026")}));
    items->actions()[0]->trigger();
    // A new notebook is asked for through a flag in the presentation, not through the sidebar's
    // name sheet. The flag is set back so that it doesn't affect the steps below.
    EXPECT_TRUE(model->presentation().isCreatingNotebook());
    model->presentation().setCreatingNotebook(false);

    // From the footer a stack starts empty; a tag starts at the top level.
    items->actions()[1]->trigger();
    ASSERT_TRUE(view->nameSheet());
    EXPECT_EQ(view->nameSheet()->windowTitle(), QStringLiteral("New Stack"));
    view->nameSheet()->nameField()->setText(QStringLiteral("Shelf"));
    view->nameSheet()->commit();
    awaitUntil([&] { return model->organization().stacks().size() == 1; });
    // No notebook was named in this menu, so none may be put into the new stack, unlike the entry
    // of the same name in a notebook's own menu.
    EXPECT_TRUE(model->organization().notebooks(model->organization().stacks().at(0).id).empty());
    items->actions()[2]->trigger();
    ASSERT_TRUE(view->nameSheet());
    EXPECT_EQ(view->nameSheet()->windowTitle(), QStringLiteral("New Tag"));
    view->nameSheet()->nameField()->setText(QStringLiteral("Ideas"));
    view->nameSheet()->commit();
    awaitUntil([&] { return model->organization().tags().size() == 1; });
    // Outside a tag's menu there is no parent to give, so the tag's parentID stays empty.
    EXPECT_FALSE(model->organization().tags().at(0).parentID);
    shoot(view, QStringLiteral("sidebar-footer.png"));

    // A long name stays on one line.
    TovraNotesAccountRow signedIn(QStringLiteral("Someone With A Rather Long Display Name For A Narrow Sidebar"));
    signedIn.resize(180, signedIn.sizeHint().height());
    shoot(&signedIn, QStringLiteral("sidebar-account-signed-in.png"));
    // The height asked for at a width of 180 equals that of the size hint, so the name doesn't
    // wrap however long it is.
    EXPECT_EQ(signedIn.heightForWidth(180), signedIn.sizeHint().height());

    // A sentence in the name's place is read whole: it wraps, taller, instead of losing its middle.
    TovraNotesAccountRow unavailable;
    unavailable.setUnavailable(AccountService::unavailableText);
    // Layouts ask for a height to match a width only when this is true; without it the wrapped
    // lines would be cut off.
    ASSERT_TRUE(unavailable.hasHeightForWidth());
    // More than twice the height of the font at a width of 180 means that the sentence has really
    // wrapped. The smallest width stays under 180, so the sentence doesn't force the sidebar
    // wider.
    EXPECT_GT(unavailable.heightForWidth(180), 2 * unavailable.fontMetrics().height());
    EXPECT_LT(unavailable.minimumSizeHint().width(), 180);
    unavailable.resize(180, unavailable.heightForWidth(180));
    shoot(&unavailable, QStringLiteral("sidebar-account-unavailable.png"));
}

// Checks the "Move to Stack" submenu as stacks come and go around one notebook, and the item that
// keeps the notebook from the assistant.
TEST_F(Sidebar, MoveToStackListsTheStacksAndOffersLeavingOnlyFromInside)
{
    SidebarView *view = open();
    ASSERT_TRUE(view);
    OrganizationController &organization = model->organization();
    await(organization.createNotebook(QStringLiteral("Inside"), std::nullopt));
    // Returns a fresh copy with the present stackID at each call, so the waits see changes. The
    // name has to exist, as the result of the search isn't checked.
    const auto notebook = [&](const QString &name) {
        return *std::find_if(organization.notebooks().begin(), organization.notebooks().end(),
                             [&](const Notebook &n) { return n.name == name; });
    };
    // Builds the menu, reads the submenu and drops both again. The titles are copied into lists,
    // since the actions die with the menu when this returns.
    const auto submenu = [&](const Notebook &of, QStringList *disabled) {
        std::unique_ptr<QMenu> menu(view->notebookMenu(of, nullptr));
        QMenu *stacks = menuItem(menu.get(), QStringLiteral("Move to Stack"))->menu();
        for (QAction *action : stacks->actions())
            if (!action->isEnabled())
                *disabled << shownTitle(action);
        return menuTitles(stacks);
    };
    QStringList disabled;
    // With no stack in the library, the entry for making one stands alone, with no separator above
    // it and nothing to leave.
    EXPECT_EQ(submenu(notebook(QStringLiteral("Inside")), &disabled), QStringList{QStringLiteral("New Stack\u2026")});

    // "New Stack…" here makes the stack with the notebook in it.
    std::unique_ptr<QMenu> menu(view->notebookMenu(notebook(QStringLiteral("Inside")), nullptr));
    menuItem(menu.get(), QStringLiteral("Move to Stack"))->menu()->actions().last()->trigger();
    ASSERT_TRUE(view->nameSheet());
    view->nameSheet()->nameField()->setText(QStringLiteral("Archive"));
    view->nameSheet()->commit();
    // Both the stack and the notebook's place in it are awaited: they may arrive one after the
    // other.
    awaitUntil([&] { return organization.stacks().size() == 1 && notebook(QStringLiteral("Inside")).stackID; });
    // The "&" in the name has to reach the menu as a visible character. A reading as an
    // accelerator would turn the title into "RD".
    await(organization.createStack(QStringLiteral("R&D"), std::nullopt));

    struct Case {
        QString notebook;
        QStringList titles;
        QStringList disabled;
    };
    const QString mine = std::find_if(organization.notebooks().begin(), organization.notebooks().end(),
                                      [](const Notebook &n) { return n.isDefault; })->name;
    // Inside is already in Archive, so that entry is disabled and "Remove from Stack" is offered.
    // The default notebook is in no stack, so nothing is disabled and the entry for leaving is
    // absent.
    const std::vector<Case> cases{
        {QStringLiteral("Inside"),
         {QStringLiteral("Archive"), QStringLiteral("R&D"), QStringLiteral("-"), QStringLiteral("New Stack\u2026"),
          QStringLiteral("Remove from Stack")},
         {QStringLiteral("Archive")}},
        {mine, {QStringLiteral("Archive"), QStringLiteral("R&D"), QStringLiteral("-"), QStringLiteral("New Stack\u2026")}, {}},
    };
    for (const Case &c : cases) {
        QStringList off;
        EXPECT_EQ(submenu(notebook(c.notebook), &off), c.titles) << c.notebook.toStdString();
        EXPECT_EQ(off, c.disabled) << c.notebook.toStdString();
    }

    // The assistant item follows the stored setting both ways.
    for (const char *title : {"Keep Out of AI", "Let AI Use This Notebook"}) {
        // The menu is built again in each round because its wording follows the setting: once the
        // notebook is kept out, the same place offers the way back.
        menu.reset(view->notebookMenu(notebook(QStringLiteral("Inside")), nullptr));
        QAction *item = menuItem(menu.get(), QString::fromUtf8(title));
        ASSERT_TRUE(item);
        item->trigger();
        const bool keptOut = QString::fromUtf8(title) == QStringLiteral("Keep Out of AI");
        // After the first title the notebook's id must be in the set, after the second it must
        // not. Comparing with `keptOut` lets one line wait for either.
        awaitUntil([&] { return model->ai().keptOut().contains(notebook(QStringLiteral("Inside")).id) == keptOut; });
    }
    EXPECT_TRUE(model->ai().keptOut().isEmpty());

    menu.reset(view->notebookMenu(notebook(QStringLiteral("Inside")), nullptr));
    menuItem(menu.get(), QStringLiteral("Move to Stack"))->menu()->actions().last()->trigger();
    // The last entry is "Remove from Stack", as the notebook is still in Archive. Its row then
    // hangs directly below the Notebooks header again.
    awaitUntil([&] { return !notebook(QStringLiteral("Inside")).stackID; });
    EXPECT_EQ(view->row(NoteScope::notebook(notebook(QStringLiteral("Inside")).id))->parent(), view->topRow(QStringLiteral("Notebooks")));
}

// Opens the colour sheet twice for one tag: first to pick a colour and cancel, then to pick twice
// and finish.
TEST_F(Sidebar, TheCustomColorSheetStoresOnlyAChangedColorOnDone)
{
    SidebarView *view = open();
    ASSERT_TRUE(view);
    const QString work = makeTag(QStringLiteral("Work"), std::nullopt);
    std::unique_ptr<QMenu> menu(view->tagMenu(*model->organization().tag(work), nullptr));
    menuItem(menu.get(), QStringLiteral("Color"))->menu()->actions().last()->trigger();
    TagColorSheet *sheet = view->tagColorSheet();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->windowTitle(), QStringLiteral("Color for \u201cWork\u201d"));
    // There is no colour to take away yet, so the button for that is off. It comes on as soon as
    // something is selected, stored or not.
    EXPECT_FALSE(sheet->noColorButton()->isEnabled());

    // Cancel keeps the tag as it was.
    sheet->select(TagColor::palette()[3].hex);
    EXPECT_TRUE(sheet->noColorButton()->isEnabled());
    sheet->reject();
    awaitUntil([&] { return !view->tagColorSheet(); });
    // Fetches the tags from the store again, so that a colour written in spite of the cancel would
    // be noticed.
    await(model->organization().refreshNotebooks());
    EXPECT_FALSE(model->organization().tag(work)->color);

    view->chooseCustomColor(*model->organization().tag(work));
    sheet = view->tagColorSheet();
    ASSERT_TRUE(sheet);
    // A swatch first and then another colour: only the last selection counts when the sheet is
    // finished.
    sheet->swatches()[6]->click();
    shoot(sheet, QStringLiteral("sidebar-tag-color-sheet.png"));
    sheet->select(QStringLiteral("#12AB34"));
    sheet->finish();
    awaitUntil([&] { return model->organization().tag(work)->color.has_value(); });
    EXPECT_EQ(model->organization().tag(work)->color, QStringLiteral("#12AB34"));
}

// Works on the sheet alone, with a callback in place of the model. It sorts real picks in the
// colour panel from the changes the panel reports when the sheet itself moves it.
TEST(TagColorWell, PicksReplaceTheSelectionButNeitherOpeningNorASwatchsEchoDoes)
{
    // Collects whatever the sheet hands on to be stored. It serves both blocks and must still be
    // empty at the end, the first finishing unchanged and the second being cancelled.
    std::vector<std::optional<QString>> stored;
    const auto store = [&](const std::optional<QString> &color) { stored.push_back(color); };
    const QColor first(TagColor::palette()[0].hex);
    {
        // An uncoloured tag: the well starts on the first swatch and nothing is selected.
        TagColorSheet sheet(Tag{QStringLiteral("t"), QStringLiteral("Work")}, store);
        sheet.show();
        EXPECT_EQ(sheet.customColor(), first);
        sheet.colorWell()->click();
        QColorDialog *panel = sheet.colorPanel();
        ASSERT_TRUE(panel);
        EXPECT_TRUE(panel->isVisible());
        EXPECT_EQ(panel->parent(), &sheet);
        // The panel must not block the sheet, so that swatches and buttons can still be used
        // beside it.
        EXPECT_EQ(panel->windowModality(), Qt::NonModal);
        EXPECT_FALSE(panel->testOption(QColorDialog::ShowAlphaChannel));
        // The panel opens on the well's colour, which for an uncoloured tag is the first swatch.
        // The panel may well report that as a change, and the sheet must not take it as a
        // selection.
        EXPECT_EQ(panel->currentColor(), first);
        EXPECT_FALSE(sheet.selection()) << "opening the panel picks nothing";
        EXPECT_EQ(sheet.preview()->look().text, std::nullopt) << "no colour: the neutral chip";
        sheet.finish();
        EXPECT_TRUE(stored.empty()) << "Done with nothing changed stores nothing";
        // `panel` is read after finish(), so it has to outlive that call; here it lives as long as
        // the sheet, which is its parent.
        EXPECT_FALSE(panel->isVisible()) << "the panel goes with the sheet";
    }
    {
        TagColorSheet sheet(Tag{QStringLiteral("t"), QStringLiteral("Work"), std::nullopt, QStringLiteral("#BEDCF4")}, store);
        sheet.show();
        // A tag with a colour starts the well on that colour, even when it is none of the first
        // swatches.
        EXPECT_EQ(sheet.customColor(), QColor(QStringLiteral("#BEDCF4")));
        sheet.colorWell()->click();
        QColorDialog *panel = sheet.colorPanel();
        // Setting the panel's colour from outside makes it report a change, just as a pick by the
        // user does, so this stands for one.
        panel->setCurrentColor(QColor(QStringLiteral("#12AB34")));
        EXPECT_EQ(sheet.selection(), QStringLiteral("#12AB34"));
        EXPECT_EQ(sheet.preview()->look().fill, QColor(QStringLiteral("#12AB34"))) << "the preview follows at once";
        // A swatch moves the well; the panel's change that follows is no pick of its own.
        sheet.swatches()[2]->click();
        // The selection is the swatch's own value as it stands in the palette. If the panel's echo
        // counted as a pick, the value would be replaced by the one the panel reports.
        EXPECT_EQ(sheet.selection(), TagColor::palette()[2].hex);
        EXPECT_EQ(panel->currentColor(), QColor(TagColor::palette()[2].hex));
        // The ticks follow the selection: the chosen swatch has it and the first one doesn't, even
        // though the well may start there for other tags.
        EXPECT_TRUE(sheet.swatches()[2]->isChecked());
        EXPECT_FALSE(sheet.swatches()[0]->isChecked());
        sheet.reject();
        EXPECT_TRUE(stored.empty()) << "Cancel stores nothing";
    }
}

// Goes through the sync states and compares symbol, colour and wording for each, then draws every
// symbol twice: once small to see that it isn't empty, once into a sheet of pictures to look at.
TEST(SyncStatus, EveryStateHasItsSymbolAndOnlyTheStatesThatNeedTheUserAreOrange)
{
    const QPalette palette(Qt::black, QColor(240, 240, 240));
    // The colour of the idle state serves as the quiet one. A state counts as orange below when
    // its colour differs from this, so the exact shade isn't tested.
    const QColor secondary = SyncStatusLabel::color(SyncState::of(SyncState::Kind::idle), palette);
    struct Case {
        SyncState state;
        const char *symbol;
        bool orange;
        const char *label;
    };
    // Counts change the wording: 1 gives "1 change", 12 gives "12 changes", and offline mentions
    // waiting changes only when there are any. Conflict, error and a lapsed sign-in are the ones
    // marked orange.
    const Case cases[] = {
        {SyncState::synced(Instant(1.7e9)), "checkmark.icloud", false, "Synced"},
        {SyncState::counted(SyncState::Kind::pendingChanges, 1), "arrow.up.circle", false, "1 change waiting"},
        {SyncState::counted(SyncState::Kind::pendingChanges, 12), "arrow.up.circle", false, "12 changes waiting"},
        {SyncState::counted(SyncState::Kind::offline, 0), "icloud.slash", false, "Offline"},
        {SyncState::counted(SyncState::Kind::offline, 3), "icloud.slash", false, "Offline \u2014 3 changes waiting to sync"},
        {SyncState::counted(SyncState::Kind::conflict, 2), "exclamationmark.2", true, "2 conflicts to review"},
        {SyncState::error(QStringLiteral("The disk is full.")), "exclamationmark.icloud", true, "Sync problem"},
        {SyncState::of(SyncState::Kind::localOnly), "desktopcomputer", false, "On this computer"},
        {SyncState::of(SyncState::Kind::idle), "icloud", false, "Ready to sync"},
        {SyncState::of(SyncState::Kind::syncing), "arrow.triangle.2.circlepath", false, "Syncing\u2026"},
        {SyncState::of(SyncState::Kind::authenticationRequired), "person.crop.circle.badge.exclamationmark", true,
         "Sign in again to sync"},
        {SyncState::of(SyncState::Kind::migrationInProgress), "arrow.right.circle", false, "Moving your notes\u2026"},
    };
    // Twelve cells, each 56 pixels wide, make 672. A symbol is 40 wide with 8 on either side,
    // which fills a cell; another state in the table needs another cell here or its picture falls
    // off the edge.
    QImage sheet(12 * 56, 56, QImage::Format_ARGB32_Premultiplied);
    sheet.fill(Qt::white);
    QPainter painter(&sheet);
    int x = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.symbol);
        EXPECT_EQ(SyncStatusLabel::symbol(c.state), QString::fromUtf8(c.symbol));
        EXPECT_EQ(SyncStatusLabel::color(c.state, palette) != secondary, c.orange);
        EXPECT_EQ(c.state.label(), QString::fromUtf8(c.label));
        // Every symbol draws something.
        QImage one(16, 16, QImage::Format_ARGB32_Premultiplied);
        // The image starts fully transparent, so any pixel with alpha above 0 was put there by the
        // symbol.
        one.fill(Qt::transparent);
        QPainter symbol(&one);
        SyncStatusLabel::draw(symbol, SyncStatusLabel::symbol(c.state), QRectF(0, 0, 16, 16), Qt::black);
        // The painter is ended before the pixels are read, since it may still be holding the
        // image.
        symbol.end();
        bool inked = false;
        for (int py = 0; py < 16 && !inked; ++py)
            for (int px = 0; px < 16 && !inked; ++px)
                inked = qAlpha(one.pixel(px, py)) > 0;
        EXPECT_TRUE(inked);
        SyncStatusLabel::draw(painter, SyncStatusLabel::symbol(c.state), QRectF(x + 8, 8, 40, 40),
                              SyncStatusLabel::color(c.state, palette));
        x += 56;
    }
    // Ended here so that the picture is complete and released before it is saved.
    painter.end();
    EXPECT_TRUE(saveRendering(sheet, QStringLiteral("sidebar-sync-symbols.png")));
}

namespace {

// A folder place whose runs each wait at their start until the test lets them go, optionally
// failing. A run starts by reading the repository's descriptor.
class GatedSyncPlace final : public StorageProvider {
public:
    // Files are kept in an ordinary folder under `root`, while both this class and the folder
    // provider give their kind as a cloud place. The sync code then treats it as remote, with no
    // network in use.
    explicit GatedSyncPlace(const QString &root) : m_folder(root, StorageProviderKind::dropbox) {}

    StorageProviderKind kind() const override { return StorageProviderKind::dropbox; }
    ProviderAccount validate() override { return m_folder.validate(); }
    std::optional<RemoteFile> read(const QString &path) override
    {
        // Only the descriptor is held at the gate, so one pass through here counts as one run.
        // Other paths go straight to the folder.
        if (path == RepositoryDescriptor::path) {
            std::unique_lock lock(m_mutex);
            // Runs are numbered from 1. Run 1 waits until m_released is at least 1, run 2 until it
            // is at least 2. The wait gives the mutex up while it sleeps, which is what lets
            // release() in from the test's thread.
            const int run = ++m_entered;
            m_changed.notify_all();
            m_changed.wait(lock, [&] { return m_released >= run; });
            // The failure is looked up under this run's own number after the gate opens. It stays
            // in the map, but numbers aren't used again, so it strikes once. Throwing lets go of
            // the lock on the way out.
            if (auto failure = m_failures.find(run); failure != m_failures.end())
                throw failure->second;
        }
        // The lock was confined to the block above, so the real reading of the file doesn't hold
        // up entered() or release().
        return m_folder.read(path);
    }
    RemoteRevision write(const QString &path, const QByteArray &data, const WriteCondition &condition) override
    {
        return m_folder.write(path, data, condition);
    }
    std::vector<RemoteEntry> list(const QString &prefix) override { return m_folder.list(prefix); }
    RemoteChanges changes(const std::optional<QString> &cursor) override { return m_folder.changes(cursor); }
    using StorageProvider::changes;

    // Counts the runs that have reached the gate, whether still waiting, finished or failed. It
    // takes the lock because the runs count on another thread.
    int entered()
    {
        std::lock_guard lock(m_mutex);
        return m_entered;
    }
    // Lets the latest run go on, failing with `error` when given.
    void release(std::optional<StorageError> error)
    {
        std::lock_guard lock(m_mutex);
        // The failure is filed before the counter goes up. With two runs already released, it is
        // stored under 3 and the third run finds it on waking. This fits the latest run as long as
        // each earlier one was released before it.
        if (error)
            m_failures.emplace(m_released + 1, *error);
        ++m_released;
        m_changed.notify_all();
    }
    // Lets every run go from now on.
    void open()
    {
        std::lock_guard lock(m_mutex);
        // 1 << 20 is 1,048,576, far above the number of runs a test could start, so no later run
        // waits at the gate.
        m_released = 1 << 20;
        m_changed.notify_all();
    }

private:
    FolderStorageProvider m_folder;
    // Guards the two counters and the map of failures, which the test's thread and the sync's
    // thread both use. The condition variable is signalled with it held.
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_entered = 0;
    int m_released = 0;
    std::map<int, StorageError> m_failures;
};

// The sidebar over a library whose storage choice is `kind` (none: never chosen), with a primary
// place whose runs wait for the test to end each one.
class SyncFooter : public Sidebar {
protected:
    // Runs before the base fixture gives up its model. A run still waiting at the gate would never
    // return, and whatever waits for that run would wait with it.
    ~SyncFooter() override
    {
        if (place)
            place->open();
    }
    // Replaces the fixture's model by one whose storage choice was read from disk. Call it before
    // open(), since it also drops the window, and before providePlace(), which works on the new
    // model.
    void choose(std::optional<StorageProviderKind> kind)
    {
        const StorageConfigurationStore configurations(dataDir.path());
        if (kind) {
            ProviderConfiguration primary;
            primary.kind = *kind;
            // Saved before the StorageService is built on the same store, so the service finds the
            // choice as it would after a restart. Without a kind nothing is written, which stands
            // for a choice never made.
            configurations.save(StorageConfiguration::make(primary, std::nullopt, std::nullopt, Instant(1.7e9)));
        }
        // The window is taken down before the model it shows, and the loop turns once to clear
        // what either left behind. Only then does the new model open its library.
        window.reset();
        model.reset();
        QCoreApplication::processEvents();
        model = std::make_shared<AppModel>(tickingStore(libraryDir), nullptr,
                                           std::make_unique<StorageService>(configurations));
    }
    // The chosen place becomes the gated folder, and its engine is built.
    void providePlace()
    {
        place = std::make_shared<GatedSyncPlace>(placeDir.path());
        // Any configuration gets the same gated place. The lambda holds its own shared pointer, so
        // the place lives as long as the storage service may ask for it.
        model->storage().providerOverride = [place = place](const ProviderConfiguration &) { return place; };
        // Has to follow the override: the engine is built here, and built earlier it would get the
        // real provider.
        model->storage().configureEngine();
    }
    // Zero before providePlace(), so a test can ask at any time.
    int runs() const { return place ? place->entered() : 0; }
    // Waits until `n` runs have started.
    void waitForRuns(int n)
    {
        awaitUntil([&] { return runs() >= n; });
    }
    // Ends the latest run, failing it with `error` when given, and lets its end reach the model.
    void finish(std::optional<StorageError> error = std::nullopt)
    {
        // The number of runs is noted before the gate opens. The wait ends when the service has
        // stopped syncing or when a further run has already begun, since in that case syncing()
        // might never be seen as false.
        const int started = runs();
        place->release(error);
        awaitUntil([&] { return !model->storage().syncing() || runs() != started; });
    }

    // The storage choice, the library and the remote files each have a folder of their own, so a
    // sync copies between two places that really are separate.
    QTemporaryDir dataDir;
    QTemporaryDir libraryDir;
    QTemporaryDir placeDir;
    std::shared_ptr<GatedSyncPlace> place;
};

} // namespace

// Tries the four kinds of storage choice in turn, each with a fresh model and window, then
// switches to keeping notes on this computer while the conflicts list is open.
TEST_F(SyncFooter, TheButtonShowsOnlyWhileTheChosenPlaceSyncsElsewhere)
{
    struct Case {
        const char *name;
        std::optional<StorageProviderKind> kind;
        bool shown;
    };
    const Case cases[] = {
        {"never chosen", std::nullopt, false},
        {"this computer", StorageProviderKind::local, false},
        {"a folder", StorageProviderKind::folder, true},
        {"a cloud place", StorageProviderKind::dropbox, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        choose(c.kind);
        EXPECT_EQ(model->storage().isSyncing(), c.shown);
        SidebarView *view = open();
        ASSERT_TRUE(view);
        // The accessor and a search of the child widgets must agree, so a button that is merely
        // hidden or a second one left over would be caught.
        EXPECT_EQ(view->syncStatusButton() != nullptr, c.shown);
        EXPECT_EQ(view->findChildren<SyncStatusButton *>().size(), c.shown ? 1 : 0);
    }

    // Keeping the notes here from now on takes the button away, and the conflicts list with it.
    ASSERT_TRUE(window->findChild<SidebarView *>()->syncStatusButton());
    // The loop ended with the cloud place, so the button is there. review() opens the list of
    // conflicts, even with none to show.
    window->findChild<SidebarView *>()->syncStatusButton()->review();
    // A QPointer, so that the deletion of the list can be seen: it turns null by itself when the
    // widget is gone.
    QPointer<QWidget> sheet = window->findChild<SidebarView *>()->syncStatusButton()->conflicts();
    ASSERT_TRUE(sheet);
    int changes = 0;
    QObject::connect(&model->storage(), &SyncService::isSyncingChanged, [&] { ++changes; });
    model->storage().chooseLocal();
    // One change of place gives one signal; a second would make the footer rebuild for nothing.
    EXPECT_EQ(changes, 1);
    // The button has gone by the time chooseLocal() returns, with no wait. The conflicts list may
    // be deleted a little later, hence the wait for it below.
    EXPECT_FALSE(window->findChild<SidebarView *>()->syncStatusButton());
    EXPECT_TRUE(window->findChildren<SyncStatusButton *>().isEmpty());
    awaitUntil([&] { return sheet.isNull(); });
    EXPECT_EQ(model->storage().state(), SyncState::of(SyncState::Kind::localOnly));
}

// Opens the details from the footer's button and presses Sync Now there when it can be
// pressed; the details then close. False when Sync Now was disabled.
bool pressSyncNow(SyncStatusButton &button)
{
    // The click opens the details, which are then looked at through the button. No details at all
    // gives false, the same answer as a disabled Sync Now.
    button.click();
    auto *details = qobject_cast<SyncDetailsView *>(button.details());
    if (!details)
        return false;
    auto *syncNow = details->findChild<QPushButton *>(QStringLiteral("syncNow"));
    // Read before the click, because the click starts a sync and may disable the button at once.
    const bool enabled = syncNow && syncNow->isEnabled();
    if (enabled)
        syncNow->click();
    // Closed in either case, so that the next call opens new details that show the state of that
    // moment.
    details->close();
    QCoreApplication::processEvents();
    return enabled;
}

// Takes the button through ready, syncing, synced, failed and synced again. The gate holds each
// run open while its state is checked, so nothing depends on how fast a sync is.
TEST_F(SyncFooter, TheButtonFollowsTheSyncAndItsDetailsSyncNow)
{
    // The order matters: the storage choice builds the model, the gated place is given to that
    // model, and the window opens last and finds an engine ready to run.
    choose(StorageProviderKind::dropbox);
    providePlace();
    SidebarView *view = open();
    ASSERT_TRUE(view);
    SyncStatusButton *button = view->syncStatusButton();
    ASSERT_TRUE(button);
    // Compares all that the button shows for a state. It has to stay enabled and visible
    // throughout, even while a sync runs, because its details are opened with it.
    const auto expect = [&](const char *symbol, const char *label, bool turning) {
        EXPECT_EQ(button->symbol(), QString::fromUtf8(symbol));
        EXPECT_EQ(button->toolTip(), QString::fromUtf8(label));
        EXPECT_EQ(button->accessibleName(), QStringLiteral("Sync: ") + QString::fromUtf8(label));
        EXPECT_EQ(button->isTurning(), turning);
        EXPECT_TRUE(button->isEnabled());
        EXPECT_TRUE(button->isVisible());
    };
    expect("icloud", "Ready to sync", false);
    // Opening the window starts no sync by itself in this setup. The runs counted below therefore
    // all come from Sync Now.
    EXPECT_EQ(runs(), 0);

    ASSERT_TRUE(pressSyncNow(*button));
    // The sync runs on another thread, so the test waits for it to reach the gate. It then stays
    // there, and the state is steady until finish().
    waitForRuns(1);
    ASSERT_EQ(runs(), 1);
    EXPECT_TRUE(model->storage().syncing());
    expect("arrow.triangle.2.circlepath", "Syncing\u2026", true);
    view->resize(260, view->height());
    shoot(view, QStringLiteral("sidebar-footer-syncing.png"));

    // During a sync the details offer no second one.
    EXPECT_FALSE(pressSyncNow(*button));
    // Still one run: the disabled button in the details has not queued another behind the first.
    EXPECT_EQ(runs(), 1);
    finish();
    EXPECT_FALSE(model->storage().syncing());
    // The time of the last sync is set by a run that came through, which is what the state
    // "Synced" rests on.
    EXPECT_TRUE(model->storage().lastSync());
    expect("checkmark.icloud", "Synced", false);

    // A failed sync shows the problem in orange and stops turning; the next click tries again.
    ASSERT_TRUE(pressSyncNow(*button));
    waitForRuns(2);
    // The second run fails on its first read, with an error of the kind a place gives when it
    // can't be reached.
    finish(StorageError::unavailable(QStringLiteral("503")));
    expect("exclamationmark.icloud", "Sync problem", false);
    EXPECT_EQ(model->storage().state().kind, SyncState::Kind::error);
    // The button's tooltip is the general "Sync problem"; the particular reason is kept in the
    // state's message.
    EXPECT_FALSE(model->storage().state().message.isEmpty());
    ASSERT_TRUE(pressSyncNow(*button));
    waitForRuns(3);
    EXPECT_EQ(runs(), 3);
    finish();
    expect("checkmark.icloud", "Synced", false);
}

// A place is chosen for which no provider can be built. The problem has to show at once, asking
// for a sync has to end quietly, and a working place has to put things right.
TEST_F(SyncFooter, WithoutASyncToRunTheChosenPlaceShowsAProblemAndAClickDoesNothing)
{
    choose(StorageProviderKind::box);
    SidebarView *view = open();
    ASSERT_TRUE(view);
    // This build has no Box registration: the place can't be built.
    model->storage().configureEngine();
    SyncStatusButton *button = view->syncStatusButton();
    ASSERT_TRUE(button);
    // No run was needed to find this out: building the engine failed, and the state says so right
    // away.
    EXPECT_EQ(button->symbol(), QStringLiteral("exclamationmark.icloud"));
    EXPECT_TRUE(model->storage().state().message.startsWith(
        QStringLiteral("This build of TovraNotes isn't registered with Box yet.")));
    // Sync Now can be pressed, but there is no engine to start. The service stays idle, and a
    // direct call returns a future that has already finished, so nobody waits on it.
    ASSERT_TRUE(pressSyncNow(*button));
    EXPECT_FALSE(model->storage().syncing());
    EXPECT_TRUE(model->storage().syncNow(true).isFinished());

    // A place that can be built clears the problem once the state is worked out again.
    providePlace();
    // Handing over an empty list of conflicts makes the service work out its state again, with the
    // engine from the gated place now in it.
    model->storage().setConflicts({});
    EXPECT_FALSE(model->storage().engineProblem());
    ASSERT_TRUE(pressSyncNow(*button));
    waitForRuns(1);
    EXPECT_EQ(runs(), 1);
    finish();
}

// Works out the state shown straight after start, from nothing but the saved configuration, an
// optional store and conflicts handed over later. No window or engine takes part.
TEST(SyncStatus, TheShownStateFollowsTheStorageChoiceAndTheConflicts)
{
    ProviderConfiguration dropbox;
    dropbox.kind = StorageProviderKind::dropbox;
    // Builds a move from this computer to the cloud place, stopped in the given phase, as it would
    // be found on disk at the next start.
    const auto moving = [&](MigrationState::Phase phase) {
        return MigrationState::make(QStringLiteral("m"), ProviderConfiguration::local(), dropbox, phase, Instant(1.7e9), 0, 0);
    };
    SyncConflict conflict;
    conflict.id = QStringLiteral("c");
    struct Case {
        const char *name;
        std::optional<StorageConfiguration> saved; // none: no file
        bool withStore;
        bool conflicted;
        bool syncing;
        SyncState::Kind shown;
    };
    // Wraps the configuration in an optional, so that the table can use nullopt for a library
    // where no choice was ever saved.
    const auto config = [](ProviderConfiguration primary, std::optional<MigrationState> migration = std::nullopt) {
        return std::optional(StorageConfiguration::make(primary, std::nullopt, migration, Instant(1.7e9)));
    };
    // Notes kept here hide conflicts, and of the moves only the one left at committing is shown as
    // in progress. One stopped while copying, or failed, reads as a place ready to sync.
    const Case cases[] = {
        {"no store: kept here", std::nullopt, false, false, false, SyncState::Kind::localOnly},
        {"never chosen", std::nullopt, true, false, false, SyncState::Kind::localOnly},
        {"kept here with conflicts", config(ProviderConfiguration::local()), true, true, false, SyncState::Kind::localOnly},
        {"a cloud place", config(dropbox), true, false, true, SyncState::Kind::idle},
        // Counts read between syncs wait for the next run (or action) to work the state out.
        {"a cloud place with a conflict read later", config(dropbox), true, true, true, SyncState::Kind::idle},
        {"a move left to commit", config(dropbox, moving(MigrationState::Phase::committing)), true, false, true,
         SyncState::Kind::migrationInProgress},
        {"a move cut short", config(dropbox, moving(MigrationState::Phase::copying)), true, false, true, SyncState::Kind::idle},
        {"a failed move", config(dropbox, moving(MigrationState::Phase::failed)), true, false, true, SyncState::Kind::idle},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A folder for each case, so the configuration saved by one isn't found by the next, in
        // particular by those that need none.
        QTemporaryDir dir;
        const StorageConfigurationStore store(dir.path());
        if (c.saved)
            store.save(*c.saved);
        // Built after the save, since the service takes its starting state from the store. Without
        // a store it has nowhere to look and counts as kept here.
        SyncService service(c.withStore ? std::optional(store) : std::nullopt);
        int told = 0;
        // Connected once the service exists, so whatever it settles during construction isn't
        // counted and the number covers later changes.
        QObject::connect(&service, &SyncService::stateChanged, [&] { ++told; });
        if (c.conflicted)
            service.setConflicts({conflict});
        EXPECT_EQ(service.isSyncing(), c.syncing);
        EXPECT_EQ(service.state().kind, c.shown);
        EXPECT_EQ(told, c.conflicted && c.shown == SyncState::Kind::conflict ? 1 : 0) << "an equal state tells nobody";
        EXPECT_FALSE(service.syncing());
    }
}
