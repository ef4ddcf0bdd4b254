#include "TestSupport.h"

#include "TovraNotes/AppModel.h"
#include "TovraNotes/Launch.h"
#include "TovraNotes/MainWindow.h"
#include "TovraNotes/NoteDrag.h"
#include "TovraNotes/NoteListView.h"
#include "TovraNotes/SidebarView.h"

#include <QtCore/QMimeData>
#include <QtCore/QSettings>
#include <QtCore/QUrl>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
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

    // Removing the last shortcut takes its section away.
    std::unique_ptr<QMenu> menu(view->shortcutMenu(0, nullptr));
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(menu->actions()[0]->text(), QStringLiteral("Remove from Shortcuts"));
    menu->actions()[0]->trigger();
    awaitUntil([&] { return !view->topRow(QStringLiteral("Shortcuts")); });
    EXPECT_FALSE(view->topRow(QStringLiteral("Shortcuts")));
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

TEST(DragPayloads, ReadersTakeOnlyTheExactShape)
{
    using Ids = std::vector<QString>;
    EXPECT_EQ(encodeNoteDrag({QStringLiteral("a"), QStringLiteral("b\"c")}), QByteArray(R"({"ids":["a","b\"c"]})"));
    EXPECT_EQ(encodeTagDrag(QStringLiteral("t1")), QByteArray(R"({"id":"t1"})"));
    struct Case {
        const char *json;
        std::optional<Ids> ids;
    };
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
    for (const Case &c : cases)
        EXPECT_EQ(decodeNoteDrag(c.json), c.ids) << c.json;
    EXPECT_EQ(decodeTagDrag(R"({"id":"t","x":1})"), QStringLiteral("t"));
    EXPECT_FALSE(decodeTagDrag(R"({"id":3})"));
    EXPECT_FALSE(decodeTagDrag(R"({"ids":["t"]})"));
}

TEST_F(Sidebar, NotesDroppedOnTrashNotebookAndTagChangeTheLibrary)
{
    const auto make = [&](const QString &title) {
        auto made = model->store().createNote(std::nullopt, title);
        made.waitForFinished();
        return made.result().id;
    };
    const QString first = make(QStringLiteral("First")), second = make(QStringLiteral("Second")),
                  third = make(QStringLiteral("Third"));
    SidebarView *view = open();
    ASSERT_TRUE(view);
    auto *list = window->findChild<NoteListView *>();
    ASSERT_TRUE(list);
    await(model->organization().createNotebook(QStringLiteral("Elsewhere"), std::nullopt));
    model->noteList().setScope(NoteScope::all());
    awaitUntil([&] { return list->rowModel()->rowCount() == 3; });
    await(model->organization().createTag(QStringLiteral("travel"), std::nullopt));
    const QString tagID = model->organization().tags().at(0).id;

    // One of two selected rows carries both, in list order; an unselected row only itself.
    model->presentation().setSelection({first, third});
    std::unique_ptr<QMimeData> both(list->rowModel()->mimeData({list->rowModel()->index(list->rowModel()->row(first))}));
    EXPECT_EQ(droppedNotes(both.get()), (std::vector<QString>{third, first}));
    std::unique_ptr<QMimeData> alone(list->rowModel()->mimeData({list->rowModel()->index(list->rowModel()->row(second))}));
    EXPECT_EQ(droppedNotes(alone.get()), (std::vector<QString>{second}));
    EXPECT_TRUE(alone->text().isEmpty());

    QAbstractItemModel *places = view->rows();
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
    empty.setData(QLatin1String(noteReferenceType), encodeNoteDrag({}));
    for (QMimeData *refused : {&files, &empty}) {
        EXPECT_FALSE(drop(refused, NoteScope::trash()));
        EXPECT_FALSE(drop(refused, NoteScope::tag(tagID)));
    }
    EXPECT_FALSE(places->canDropMimeData(alone.get(), Qt::MoveAction, -1, -1, view->row(NoteScope::all())->index()));

    const QString elsewhere = std::find_if(model->organization().notebooks().begin(), model->organization().notebooks().end(),
                                           [](const Notebook &n) { return n.name == u"Elsewhere"; })->id;
    EXPECT_TRUE(drop(alone.get(), NoteScope::tag(tagID)));
    awaitUntil([&] { return model->noteList().item(second) && !model->noteList().item(second)->tagIDs().empty(); });
    EXPECT_EQ(model->noteList().item(second)->tagIDs(), std::vector<QString>{tagID});
    EXPECT_TRUE(drop(alone.get(), NoteScope::notebook(elsewhere)));
    awaitUntil([&] { return model->noteList().counts().perNotebook.count(elsewhere) && model->noteList().counts().perNotebook.at(elsewhere) == 1; });
    EXPECT_TRUE(drop(both.get(), NoteScope::trash()));
    awaitUntil([&] { return model->noteList().counts().trash == 2; });
    EXPECT_EQ(model->noteList().counts().trash, 2);
}

TEST_F(Sidebar, StackAndNotebookMenusOpenTheirSheetsAndAct)
{
    SidebarView *view = open();
    ASSERT_TRUE(view);
    await(model->organization().createStack(QStringLiteral("Archive"), std::nullopt));
    const Stack stack = model->organization().stacks().at(0);
    const Notebook notebook = model->organization().notebooks().at(0);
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
    std::unique_ptr<QMenu> notebookMenu(view->notebookMenu(notebook, nullptr));
    EXPECT_EQ(titles(notebookMenu.get()), (QStringList{QStringLiteral("Rename\u2026"), QStringLiteral("Move to Stack"),
                                                       QStringLiteral("Keep Out of AI"), QStringLiteral("Add to Shortcuts")}));
    EXPECT_EQ(titles(notebookMenu->actions()[1]->menu()),
              (QStringList{QStringLiteral("Archive"), QStringLiteral("-"), QStringLiteral("New Stack\u2026")}));

    // A rename starts from the name; a blank name keeps the sheet open and renames nothing.
    notebookMenu->actions()[0]->trigger();
    ASSERT_TRUE(view->nameSheet());
    EXPECT_EQ(view->nameSheet()->nameField()->text(), notebook.name);
    view->nameSheet()->nameField()->setText(QStringLiteral("   "));
    view->nameSheet()->commit();
    ASSERT_TRUE(view->nameSheet());
    EXPECT_TRUE(view->nameSheet()->isVisible());
    view->nameSheet()->nameField()->setText(QStringLiteral(" Journal "));
    view->nameSheet()->commit();
    awaitUntil([&] { return model->organization().notebookName(notebook.id) == u"Journal"; });
    EXPECT_EQ(model->organization().notebookName(notebook.id), QStringLiteral("Journal"));

    // Moving into the stack puts the notebook's row under it.
    notebookMenu->actions()[1]->menu()->actions()[0]->trigger();
    awaitUntil([&] { return view->row(NoteScope::stack(stack.id))->rowCount() == 1; });
    stackMenu->actions().last()->trigger();
    awaitUntil([&] { return model->organization().stacks().empty(); });
    EXPECT_FALSE(view->row(NoteScope::stack(stack.id)));
    EXPECT_TRUE(view->row(NoteScope::notebook(notebook.id)));
}
