#include "TestSupport.h"

#include "TovraNotes/AppModel.h"
#include "TovraNotes/Launch.h"
#include "TovraNotes/MainWindow.h"
#include "TovraNotes/SidebarView.h"

#include <QtCore/QSettings>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTreeView>

using namespace tovra;
using namespace tovra::test;

TEST(SidebarKeys, ScopesRoundTripAndForeignKeysAreRefused)
{
    for (const NoteScope &scope : {NoteScope::all(), NoteScope::notebook(QStringLiteral("a:b")), NoteScope::stack(QStringLiteral("s")),
                                   NoteScope::tag(QStringLiteral("t")), NoteScope::untagged(),
                                   NoteScope::savedSearch(QStringLiteral("q")), NoteScope::trash()})
        EXPECT_EQ(scopeFromKey(scopeKey(scope)), scope);
    for (const char *bad : {"", "x:1", "9:id", "-1:", "3"})
        EXPECT_FALSE(scopeFromKey(QString::fromUtf8(bad))) << bad;
}

namespace {

class Sidebar : public ::testing::Test {
protected:
    void SetUp() override { QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir.path()); }
    void TearDown() override
    {
        window.reset();
        QCoreApplication::processEvents();
    }
    SidebarView *open()
    {
        await(model->load());
        window = std::make_unique<MainWindow>(Launch::ready(model), std::function<bool()>());
        window->resize(1240, 820);
        window->show();
        return window->findChild<SidebarView *>();
    }
    QStringList topTitles(SidebarView *view)
    {
        QStringList titles;
        for (int i = 0; i < view->rows()->rowCount(); ++i)
            titles << view->rows()->item(i)->text();
        return titles;
    }
    void click(SidebarView *view, QStandardItem *item)
    {
        // What a click does: select a selectable row, then report the click.
        if (item->flags() & Qt::ItemIsSelectable)
            view->tree()->selectionModel()->setCurrentIndex(item->index(), QItemSelectionModel::ClearAndSelect);
        emit view->tree()->clicked(item->index());
    }

    QTemporaryDir settingsDir;
    QTemporaryDir dir;
    std::shared_ptr<AppModel> model = std::make_shared<AppModel>(tickingStore(dir));
    std::unique_ptr<MainWindow> window;
};

} // namespace

TEST_F(Sidebar, SectionsShowOnlyWithTheirRowsAndCountsFollowTheLibrary)
{
    SidebarView *view = open();
    ASSERT_TRUE(view);
    EXPECT_EQ(topTitles(view), (QStringList{QStringLiteral("All Notes"), QStringLiteral("Tasks"), QStringLiteral("Calendar"),
                                            QStringLiteral("Notebooks"), QStringLiteral("Tags"), QStringLiteral("Trash")}));
    EXPECT_EQ(view->row(NoteScope::trash())->data(SidebarView::CountRole).toLongLong(), 0);

    await(model->organization().createStack(QStringLiteral("Archive"), std::nullopt));
    await(model->organization().createNotebook(QStringLiteral("Old Letters"), std::nullopt));
    const auto notebook = std::find_if(model->organization().notebooks().begin(), model->organization().notebooks().end(),
                                       [](const Notebook &n) { return n.name == u"Old Letters"; });
    ASSERT_NE(notebook, model->organization().notebooks().end());
    const QString notebookID = notebook->id;
    const QString stackID = model->organization().stacks().at(0).id;
    await(model->organization().setStack(notebookID, stackID));
    auto made = model->store().createNote(notebookID, QStringLiteral("Letter"));
    made.waitForFinished();
    auto loose = model->store().createNote(std::nullopt, QStringLiteral("Loose"));
    loose.waitForFinished();
    model->search().setSearchText(QStringLiteral("letter"));
    await(model->organization().saveCurrentSearch(QStringLiteral("Letters")));
    model->search().setSearchText(QString());
    await(model->organization().toggleShortcut(ShortcutTarget::notebook(notebookID)));
    await(model->notes().trashNotes({made.result().id}));
    awaitUntil([&] { return view->row(NoteScope::trash()) && view->row(NoteScope::trash())->data(SidebarView::CountRole).toLongLong() == 1; });

    EXPECT_EQ(topTitles(view), (QStringList{QStringLiteral("All Notes"), QStringLiteral("Tasks"), QStringLiteral("Calendar"),
                                            QStringLiteral("Shortcuts"), QStringLiteral("Notebooks"), QStringLiteral("Tags"),
                                            QStringLiteral("Saved Searches"), QStringLiteral("Trash")}));
    EXPECT_EQ(view->row(NoteScope::all())->data(SidebarView::CountRole).toLongLong(), 1);
    // The notebook sits inside its stack.
    QStandardItem *stack = view->row(NoteScope::stack(stackID));
    ASSERT_TRUE(stack);
    ASSERT_EQ(stack->rowCount(), 1);
    EXPECT_EQ(stack->child(0)->text(), QStringLiteral("Old Letters"));
    EXPECT_EQ(view->topRow(QStringLiteral("Shortcuts"))->child(0)->text(), QStringLiteral("Old Letters"));

    // A closed stack stays closed when the rows are built again.
    view->tree()->collapse(stack->index());
    await(model->organization().refreshNotebooks());
    await(model->organization().createNotebook(QStringLiteral("New"), std::nullopt));
    EXPECT_FALSE(view->tree()->isExpanded(view->row(NoteScope::stack(stackID))->index()));

    const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/../screenshots");
    EXPECT_TRUE(window->grab().save(folder + QStringLiteral("/list-sidebar.png")));
}

TEST_F(Sidebar, SelectionSetsTheScopeAndTasksCalendarAndShortcutsLeaveTheRowsAlone)
{
    SidebarView *view = open();
    ASSERT_TRUE(view);
    EXPECT_TRUE(view->row(NoteScope::all())->index() == view->tree()->currentIndex());

    click(view, view->row(NoteScope::trash()));
    EXPECT_EQ(model->noteList().scope(), NoteScope::trash());

    std::vector<QString> requested;
    QObject::connect(view, &SidebarView::windowRequested, [&](const QString &id) { requested.push_back(id); });
    click(view, view->topRow(QStringLiteral("Tasks")));
    click(view, view->topRow(QStringLiteral("Calendar")));
    EXPECT_EQ(requested, (std::vector<QString>{QStringLiteral("tasks"), QStringLiteral("calendar")}));
    EXPECT_EQ(model->noteList().scope(), NoteScope::trash());
    EXPECT_EQ(view->tree()->selectionModel()->selectedIndexes().value(0), view->row(NoteScope::trash())->index());

    // A cleared selection keeps the scope; a header row sets nothing.
    view->tree()->selectionModel()->clearSelection();
    click(view, view->topRow(QStringLiteral("Notebooks")));
    EXPECT_EQ(model->noteList().scope(), NoteScope::trash());

    // The scope set elsewhere shows as the selected row; a shortcut opens its target.
    await(model->organization().toggleShortcut(ShortcutTarget::notebook(model->organization().notebooks().at(0).id)));
    click(view, view->topRow(QStringLiteral("Shortcuts"))->child(0));
    awaitUntil([&] { return model->noteList().scope().scopeCase == NoteScope::Case::notebook; });
    EXPECT_EQ(view->tree()->selectionModel()->selectedIndexes().value(0),
              view->row(model->noteList().scope())->index());
}

TEST_F(Sidebar, EmptyTrashAsksAndCancellingKeepsTheNotes)
{
    auto made = model->store().createNote(std::nullopt, QStringLiteral("Old"));
    made.waitForFinished();
    SidebarView *view = open();
    ASSERT_TRUE(view);
    await(model->notes().trashNotes({made.result().id}));

    view->confirmEmptyTrash();
    ASSERT_TRUE(view->emptyTrashConfirmation());
    EXPECT_EQ(view->emptyTrashConfirmation()->text(), QStringLiteral("Permanently delete all notes in the Trash?"));
    EXPECT_EQ(view->emptyTrashConfirmation()->informativeText(), QStringLiteral("This can't be undone."));
    view->emptyTrashConfirmation()->button(QMessageBox::Cancel)->click();
    QCoreApplication::processEvents();
    await(model->noteList().refreshNotes());
    EXPECT_EQ(model->noteList().counts().trash, 1);

    view->confirmEmptyTrash();
    ASSERT_TRUE(view->emptyTrashConfirmation());
    view->emptyTrashConfirmation()->findChild<QPushButton *>(QStringLiteral("emptyTrash"))->click();
    awaitUntil([&] { return model->noteList().counts().trash == 0; });
    EXPECT_EQ(view->row(NoteScope::trash())->data(SidebarView::CountRole).toLongLong(), 0);
}
