#include "../Support/ScreenCheck.h"
#include "TestSupport.h"

#include "TovraCore/AppIdentity.h"
#include "TovraCore/FeatureFlags.h"
#include "TovraPaperModel/PaperModel.h"
#include "TovraNotes/Library/AppModel.h"
#include "TovraNotes/Shell/Launch.h"
#include "TovraNotes/Shell/MainWindow.h"
#include "TovraNotes/Session/NoteAutosaver.h"
#include "TovraNotes/Views/List/NoteDrag.h"
#include "TovraNotes/Views/NotePane/DetailView.h"
#include "TovraNotes/Views/NotePane/MultiSelectionView.h"
#include "TovraNotes/Views/List/NoteListView.h"
#include "TovraNotes/Views/List/SidebarView.h"
#include "TovraNotes/Support/Settings.h"
#include "TovraPlatform/Continuation.h"
#include "TovraStore/NoteWriter.h"
#include "TovraStore/PreparedDocument.h"

#include <QtCore/QMimeData>
#include <QtCore/QSettings>
#include <QtGui/QDropEvent>
#include <QtWidgets/QLabel>
#include <QtWidgets/QListView>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QTreeView>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

#include <set>

using namespace tovra;
using namespace tovra::test;

namespace {

// 2,500 notes whose title order is not their creation order, in the real window: more than
// the list keeps loaded, so rows leave it as the list scrolls.
class PagedList : public ::testing::Test {
protected:
    void SetUp() override
    {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir.path());
        Settings().setNoteListStyle(QStringLiteral("compact"));
        StoreWriter &writer = model->store().writerForTesting();
        const PreparedDocument document = PreparedDocument::prepare(paragraphs({QStringLiteral("A line of text.")}));
        writer.queue().sync([&] {
            writer.db().transaction("IMMEDIATE", [&] {
                for (int i = 0; i < kNotes; ++i)
                    NoteWriter(writer).createNote(std::nullopt, QStringLiteral("Note %1").arg(i * 7919 % kNotes, 4, 10, QLatin1Char('0')),
                                                  document);
            });
        });
    }
    void TearDown() override
    {
        window.reset();
        QCoreApplication::processEvents();
    }
    NoteListView *open()
    {
        await(model->load());
        window = std::make_unique<MainWindow>(Launch::ready(model), std::function<bool()>());
        window->resize(1240, 820);
        window->show();
        return window->findChild<NoteListView *>();
    }
    std::vector<QString> storeIDs()
    {
        NoteListController &list = model->noteList();
        auto notes = model->store().search().notes(list.scope(), list.filterQuery(), list.sort(), list.direction());
        notes.waitForFinished();
        std::vector<QString> ids;
        for (const NoteSummary &s : resultOf(notes))
            ids.push_back(s.id);
        return ids;
    }
    // Shows a row and waits until it is loaded.
    void reveal(NoteListView *view, int row, QAbstractItemView::ScrollHint hint = QAbstractItemView::PositionAtTop)
    {
        NoteListModel *rows = view->rowModel();
        view->rows()->scrollTo(rows->index(row), hint);
        view->rows()->viewport()->repaint();
        awaitUntil([&] { return rows->item(row) != nullptr; });
    }
    // Every row's id, read by scrolling the list from one end to the other as a reader would:
    // rows come as they are shown, and the list never keeps more than its window.
    std::vector<QString> rowIDs(NoteListView *view, bool upwards = false)
    {
        NoteListModel *rows = view->rowModel();
        std::vector<QString> ids;
        // The count as it stands: a read on the way may find the list shorter than it was shown.
        for (int row = upwards ? rows->rowCount() - 1 : 0; row >= 0 && row < rows->rowCount();) {
            reveal(view, row, upwards ? QAbstractItemView::PositionAtBottom : QAbstractItemView::PositionAtTop);
            if (!rows->item(row))
                break;
            EXPECT_LE(std::int64_t(model->noteList().items().size()), NoteListController::windowRows);
            for (; row >= 0 && row < rows->rowCount() && rows->item(row); row += upwards ? -1 : 1)
                ids.push_back(rows->item(row)->id());
        }
        if (upwards)
            std::reverse(ids.begin(), ids.end());
        return ids;
    }
    // Scrolls one page past the loaded rows and waits for it.
    void scrollDown(NoteListView *view)
    {
        const std::int64_t end = model->noteList().windowEnd();
        if (end < view->rowModel()->rowCount())
            reveal(view, int(end), QAbstractItemView::PositionAtBottom);
    }
    void scrollToEnd(NoteListView *view)
    {
        view->rows()->scrollToBottom();
        reveal(view, view->rowModel()->rowCount() - 1, QAbstractItemView::PositionAtBottom);
    }
    void save(const QString &id, const QString &title)
    {
        NoteAutosaver *saver = model->saving().acquireAutosaver(id);
        saver->titleChanged(title);
        await(saver->flush());
        model->saving().releaseAutosaver(id);
        QCoreApplication::processEvents();
    }

    static constexpr int kNotes = 2500;
    QTemporaryDir settingsDir;
    QTemporaryDir dir;
    std::shared_ptr<AppModel> model = std::make_shared<AppModel>(tickingStore(dir));
    std::unique_ptr<MainWindow> window;
};

} // namespace

TEST_F(PagedList, ScrollingToTheEndLoadsEveryPageInEveryOrder)
{
    NoteListView *view = open();
    ASSERT_TRUE(view);
    const std::pair<NoteSort, SortDirection> orders[] = {
        {NoteSort::updated, SortDirection::descending},
        {NoteSort::title, SortDirection::ascending},
        {NoteSort::created, SortDirection::ascending},
    };
    for (const auto &[sort, direction] : orders) {
        SCOPED_TRACE(::testing::Message() << "sort " << int(sort) << " direction " << int(direction));
        // From the top: reading back up leaves the view wherever its last page came in, and a
        // new order loads the rows shown there too.
        view->rows()->scrollToTop();
        model->noteList().setSort(sort);
        model->noteList().setDirection(direction);
        await(model->noteList().refreshNotes());
        // The first page (the view may ask for a second one as it lays the rows out), and a
        // row for every note of the list, counted with it.
        const std::vector<QString> whole = storeIDs();
        NoteListController &list = model->noteList();
        EXPECT_EQ(view->rowModel()->rowCount(), kNotes);
        EXPECT_EQ(list.itemCount(), kNotes);
        EXPECT_EQ(list.windowStart(), 0);
        EXPECT_TRUE(list.items().size() == 100 || list.items().size() == 200) << list.items().size();
        EXPECT_EQ(view->findChild<QLabel *>(QStringLiteral("subtitle"))->text(), QStringLiteral("2500 notes"));
        EXPECT_EQ(list.items().front()->id(), whole.front());

        scrollDown(view);
        const std::int64_t scrolled = list.windowEnd();
        EXPECT_GE(scrolled, 200);
        // A reload of the same order keeps the rows where they are.
        await(list.refreshNotes());
        EXPECT_GE(list.windowEnd(), scrolled);
        model->presentation().setSelectedNoteID(whole.front());
        EXPECT_EQ(rowIDs(view), whole);
        // At the end the first rows have left the window; pages coming in don't pull the view
        // back to the selected first row.
        EXPECT_GT(list.windowStart(), 0);
        EXPECT_GT(view->rows()->verticalScrollBar()->value(), 0);
        // Read back up to the top, page by page before the window's first row.
        EXPECT_EQ(rowIDs(view, true), whole);
        EXPECT_EQ(list.windowStart(), 0);
    }
}

// The rows a page pushes out of the window are let go after the page is in: they are freed
// and leave the id index all the same, page after page, and come back at their places.
TEST_F(PagedList, RowsLeavingTheWindowAreFreedAndLeaveTheIndex)
{
    NoteListView *view = open();
    ASSERT_TRUE(view);
    NoteListController &list = model->noteList();
    const std::vector<QString> whole = storeIDs();
    ASSERT_EQ(list.windowStart(), 0);
    std::vector<std::weak_ptr<NoteItem>> first;
    for (const NoteItemPtr &row : list.items())
        first.push_back(row);
    ASSERT_FALSE(first.empty());
    while (list.windowEnd() < kNotes) {
        scrollDown(view);
        EXPECT_LE(std::int64_t(list.items().size()), NoteListController::windowRows);
    }
    ASSERT_GT(list.windowStart(), std::int64_t(first.size()));
    awaitUntil([&] {
        return std::all_of(first.begin(), first.end(), [](const auto &row) { return row.expired(); });
    });
    awaitUntil([&] { return list.indexedPlaces() == list.items().size(); });
    for (std::size_t i = 0; i < first.size(); ++i) {
        EXPECT_EQ(list.listedRow(whole[i]), -1) << i;
        EXPECT_EQ(list.position(whole[i]), -1) << i;
    }
    // Read again from the top, each row is found at its place once more.
    reveal(view, 0);
    for (int row = 0; row < 100; ++row)
        EXPECT_EQ(list.position(whole[std::size_t(row)]), row) << row;
    awaitUntil([&] { return list.indexedPlaces() == list.items().size(); });
}

TEST_F(PagedList, SavingAndTrashingBetweenPageLoadsLeaveNoDuplicateOrGap)
{
    NoteListView *view = open();
    ASSERT_TRUE(view);
    // Each change comes after the first page, then one more page loads, then the rest.
    struct Case {
        const char *name;
        NoteSort sort;
        std::function<void(const std::vector<QString> &whole)> change;
    };
    const Case cases[] = {
        {"a loaded note saved moves to the top", NoteSort::updated,
         [&](const std::vector<QString> &whole) { save(whole[50], QStringLiteral("Edited")); }},
        {"a note past the loaded rows saved comes into them", NoteSort::updated,
         [&](const std::vector<QString> &whole) { save(whole[700], QStringLiteral("Edited")); }},
        {"a renamed loaded note leaves past the loaded rows", NoteSort::title,
         [&](const std::vector<QString> &whole) { save(whole[10], QStringLiteral("zzz last")); }},
        {"a renamed note past the loaded rows comes into them", NoteSort::title,
         [&](const std::vector<QString> &whole) { save(whole[900], QStringLiteral("Aaa first")); }},
        {"loaded notes trashed", NoteSort::updated,
         [&](const std::vector<QString> &whole) {
             await(model->notes().trashNotes({whole[3], whole[99]}));
         }},
        {"a note past the loaded rows trashed", NoteSort::title,
         [&](const std::vector<QString> &whole) { await(model->notes().trashNotes({whole[500]})); }},
        // Changes the model never heard of, as a sync makes them: the next page finds the rows moved.
        {"a note past the loaded rows renamed elsewhere", NoteSort::title,
         [&](const std::vector<QString> &whole) {
             await(model->store().notes().updateTitle(whole[600], QStringLiteral("Aaa")));
         }},
        {"a loaded note trashed elsewhere", NoteSort::updated,
         [&](const std::vector<QString> &whole) { await(model->store().notes().trashNotes({whole[5]})); }},
        {"a save and a trash while a page is on its way", NoteSort::updated,
         [&](const std::vector<QString> &whole) {
             model->noteList().loadMoreNotes();
             save(whole[400], QStringLiteral("Edited"));
             await(model->notes().trashNotes({whole[20]}));
         }},
    };
    // Each change with the list at its first page, and again scrolled to its end, where the
    // rows the change moves lie before the window.
    for (const bool deep : {false, true})
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.name << (deep ? ", scrolled to the end" : ""));
        // A fresh list of the case's order, at its first page.
        const SortDirection direction = c.sort == NoteSort::title ? SortDirection::ascending : SortDirection::descending;
        model->noteList().setScope(NoteScope::notebook(QStringLiteral("none")));
        awaitUntil([&] { return model->noteList().listIdentity().startsWith(QLatin1String("notebook")); });
        model->noteList().setSort(c.sort);
        model->noteList().setDirection(direction);
        model->noteList().setScope(NoteScope::all());
        const QString identity = QStringLiteral("all-") + rawValue(c.sort) + QLatin1Char('-') + rawValue(direction);
        awaitUntil([&] { return model->noteList().listIdentity().startsWith(identity); });
        ASSERT_LE(model->noteList().windowEnd(), 200);
        if (deep) {
            scrollToEnd(view);
            ASSERT_GT(model->noteList().windowStart(), 1000);
        }
        c.change(storeIDs());
        scrollDown(view);
        scrollToEnd(view);
        const std::vector<QString> rows = rowIDs(view);
        EXPECT_EQ(std::set<QString>(rows.begin(), rows.end()).size(), rows.size()) << "a duplicate row";
        EXPECT_EQ(rows, storeIDs());
        EXPECT_EQ(model->noteList().itemCount(), std::int64_t(rows.size()));
        model->presentation().setSelection({});
    }
}

// A paper note chosen near the top keeps the paper items of the menus when paging lets its row go.
TEST_F(PagedList, ASelectedPaperNoteKeepsItsMenuItemsWithItsRowGone)
{
    const NoteSummary sketch =
        resultOf(model->store()
            .notes()
            .createNote(std::nullopt, QStringLiteral("Harbour sketch"),
                        PaperNote::newDocument(PaperNote::size(std::nullopt), QStringLiteral("engineering"), 20.0, std::nullopt)));
    NoteListView *view = open();
    ASSERT_TRUE(view);
    NoteListController &notes = model->noteList();
    awaitUntil([&] { return notes.listedRow(sketch.id) >= 0; });
    const int at = view->rowModel()->row(sketch.id);
    reveal(view, at);
    QTest::mouseClick(view->rows()->viewport(), Qt::LeftButton, {},
                      view->rows()->visualRect(view->rowModel()->index(at)).center());
    ASSERT_EQ(model->presentation().selectedNoteID(), sketch.id);
    QMenu *file = nullptr;
    for (QAction *top : window->menuBar()->actions())
        if (top->menu() && top->text().remove(QLatin1Char('&')) == QStringLiteral("File"))
            file = top->menu();
    ASSERT_TRUE(file);
    QAction *png = nullptr;
    for (QAction *a : file->actions())
        if (a->text() == QStringLiteral("Export Pages as PNG…"))
            png = a;
    ASSERT_TRUE(png);
    awaitUntil([&] { return png->isEnabled(); });

    scrollToEnd(view);
    ASSERT_EQ(notes.listedRow(sketch.id), -1);
    ASSERT_EQ(model->presentation().selectedNoteID(), sketch.id);
    // The menu checks its items as it opens.
    emit file->aboutToShow();
    awaitUntil([&] { return png->isEnabled(); });
}

// A note chosen far down All Notes stays chosen when the sidebar shows a place that lists it,
// its row well past the rows the new list loads first; a place that doesn't list it selects
// its own first note.
TEST_F(PagedList, AScopeThatListsTheChosenNoteKeepsItPastItsLoadedRows)
{
    const NoteSummary binned = resultOf(model->store().notes().createNote(std::nullopt, QStringLiteral("Binned")));
    await(model->notes().trashNotes({binned.id}));
    NoteListView *view = open();
    ASSERT_TRUE(view);
    auto *sidebar = window->findChild<SidebarView *>();
    ASSERT_TRUE(sidebar);
    NoteListController &notes = model->noteList();
    awaitUntil([&] { return view->rowModel()->rowCount() == kNotes; });
    // Well past the rows a new list loads for its first screen.
    const int at = 400;
    reveal(view, at);
    QTest::mouseClick(view->rows()->viewport(), Qt::LeftButton, {},
                      view->rows()->visualRect(view->rowModel()->index(at)).center());
    const QString chosen = view->rowModel()->item(at)->id();
    ASSERT_EQ(model->presentation().selectedNoteID(), chosen);

    const QString notebook = model->organization().notebooks().at(0).id;
    struct Case {
        const char *place;
        NoteScope scope;
        QString selected;
    };
    const Case cases[] = {
        {"its notebook", NoteScope::notebook(notebook), chosen},
        {"Untagged", NoteScope::untagged(), chosen},
        {"the Trash", NoteScope::trash(), binned.id},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.place);
        QSignalSpy settled(&notes, &NoteListController::scopeSettled);
        QStandardItem *row = sidebar->row(c.scope);
        ASSERT_TRUE(row);
        QTreeView *tree = sidebar->tree();
        tree->scrollTo(row->index());
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualRect(row->index()).center());
        ASSERT_EQ(notes.scope(), c.scope);
        awaitUntil([&] { return settled.count() > 0; });
        if (c.selected == chosen) {
            EXPECT_LE(notes.windowEnd(), at) << "the chosen note's row isn't loaded";
        }
        EXPECT_EQ(model->presentation().selectedNoteID(), c.selected);
    }
}

// Rows leave the window as the list scrolls on; what was chosen among them stays chosen, and
// keys, clicks and drags reach rows the window hasn't loaded yet.
TEST_F(PagedList, SelectionKeysDragAndTheCurrentNoteOutliveTheirRowsLeavingTheWindow)
{
    NoteListView *view = open();
    ASSERT_TRUE(view);
    NoteListModel *rows = view->rowModel();
    QAbstractItemView *list = view->rows();
    NoteListController &notes = model->noteList();
    const std::vector<QString> whole = storeIDs();
    ASSERT_EQ(whole.size(), std::size_t(kNotes));

    // A note chosen near the top stays the current one with its row gone from the window.
    model->presentation().setSelection({whole[3]});
    scrollToEnd(view);
    ASSERT_GT(notes.windowStart(), 3);
    EXPECT_EQ(notes.listedRow(whole[3]), -1);
    EXPECT_EQ(model->presentation().selectedNoteID(), whole[3]);
    EXPECT_EQ(notes.selectedIDs(), std::vector<QString>{whole[3]});

    // Ctrl+click on the last row adds it to the selection; the first stays in it.
    list->setFocus();
    const QModelIndex last = rows->index(kNotes - 1);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ControlModifier, list->visualRect(last).center());
    EXPECT_EQ(model->presentation().selection(), (QSet<QString>{whole[3], whole.back()}));
    EXPECT_EQ(notes.selectedIDs(), (std::vector<QString>{whole.back(), whole[3]}));
    // A drag of it carries both, as the row menu's actions would.
    const std::unique_ptr<QMimeData> dragged(rows->mimeData({last}));
    ASSERT_TRUE(dragged);
    const auto carried = decodeNoteDrag(dragged->data(QLatin1String(noteReferenceType)));
    ASSERT_TRUE(carried);
    EXPECT_EQ(std::set<QString>(carried->begin(), carried->end()), (std::set<QString>{whole[3], whole.back()}));

    // Back at the top the first row shows selected again.
    reveal(view, 0);
    EXPECT_TRUE(list->selectionModel()->isSelected(rows->index(3)));

    // Keys: End chooses the last row once it comes, Up the one before, Home the first again.
    model->presentation().setSelection({whole[0]});
    list->setCurrentIndex(rows->index(0));
    QTest::keyClick(list, Qt::Key_End);
    awaitUntil([&] { return model->presentation().selection() == QSet<QString>{whole.back()}; });
    QTest::keyClick(list, Qt::Key_Up);
    awaitUntil([&] { return model->presentation().selection() == QSet<QString>{whole[kNotes - 2]}; });
    EXPECT_EQ(model->presentation().selectedNoteID(), whole[kNotes - 2]);
    QTest::keyClick(list, Qt::Key_Home);
    awaitUntil([&] { return model->presentation().selection() == QSet<QString>{whole[0]}; });

    // A row dragged from the middle, far from both ends, carries its own note.
    reveal(view, 1300);
    model->presentation().setSelection({});
    const std::unique_ptr<QMimeData> middle(rows->mimeData({rows->index(1300)}));
    ASSERT_TRUE(middle);
    EXPECT_EQ(decodeNoteDrag(middle->data(QLatin1String(noteReferenceType))), std::vector<QString>{whole[1300]});
    EXPECT_LE(std::int64_t(notes.items().size()), NoteListController::windowRows);
}

TEST_F(PagedList, FilesDropOnTheColumnOutsideTheTrash)
{
    NoteListView *view = open();
    ASSERT_TRUE(view);
    const QUrl file = QUrl::fromLocalFile(dir.filePath(QStringLiteral("recipe.txt")));
    const QUrl web(QStringLiteral("https://example.com/recipe.txt"));
    auto data = [](const QList<QUrl> &urls) {
        auto *mime = new QMimeData;
        mime->setUrls(urls);
        return std::unique_ptr<QMimeData>(mime);
    };
    EXPECT_EQ(droppedFiles(*data({web, file, QUrl(QStringLiteral("mailto:a@b.c"))})), std::vector<QUrl>{file});

    struct Case {
        const char *name;
        NoteScope scope;
        QList<QUrl> urls;
        bool accepted;
    };
    const Case cases[] = {
        {"a file", NoteScope::all(), {file}, true},
        {"a web link", NoteScope::all(), {web}, false},
        {"a file and a web link", NoteScope::all(), {web, file}, true},
        {"a file onto the Trash", NoteScope::trash(), {file}, false},
        {"no URL at all", NoteScope::all(), {}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        model->noteList().setScope(c.scope);
        awaitUntil([&] { return model->noteList().scope() == c.scope; });
        model->presentation().setErrorMessage(std::nullopt);
        const auto mime = data(c.urls);
        // Dropped on the rows' viewport, as a drag from the desktop arrives.
        QWidget *target = view->rows()->viewport();
        const QPoint at = target->rect().center();
        QDragEnterEvent enter(at, Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &enter);
        EXPECT_EQ(enter.isAccepted(), c.accepted);
        QDropEvent drop(QPointF(at), Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &drop);
        EXPECT_EQ(drop.isAccepted(), c.accepted);
        // The model took them (the file isn't there, which its report names), or nothing happened.
        if (c.accepted)
            awaitUntil([&] { return model->presentation().errorMessage().has_value(); });
        else
            EXPECT_FALSE(model->presentation().errorMessage().has_value());
    }
}

TEST_F(PagedList, NewPaperNoteFollowsItsFlag)
{
    NoteListView *view = open();
    ASSERT_TRUE(view);
    auto *button = view->findChild<QToolButton *>(QStringLiteral("newPaperNote"));
    ASSERT_TRUE(button);
    EXPECT_TRUE(button->isVisible());
    const QSet<QString> before = model->presentation().selection();
    button->click();
    awaitUntil([&] { return model->presentation().selection() != before; });
    ASSERT_EQ(model->presentation().selection().size(), 1);
    const QString id = *model->presentation().selection().begin();
    awaitUntil([&] { return model->noteList().listedItem(id) != nullptr; });
    EXPECT_EQ(model->noteList().listedItem(id)->bodyKind(), BodyKind::paper);
    EXPECT_EQ(model->noteList().itemCount(), kNotes + 1);
    EXPECT_TRUE(saveScreen(*window, QStringLiteral("list-paged.png"), Widths::asShown));

    // Switched off, neither the toolbar nor the empty state offers it, and the command does nothing.
    ScopedEnv off("TOVRANOTES_FEATURES", QByteArray("-paperNotesV065"));
    model->noteList().setScope(NoteScope::notebook(QStringLiteral("none")));
    awaitUntil([&] { return view->emptyState() != nullptr; });
    EXPECT_FALSE(button->isVisible());
    EXPECT_FALSE(view->emptyState()->findChild<QPushButton *>(QStringLiteral("paperAction"))->isVisible());
    model->noteList().setScope(NoteScope::all());
    awaitUntil([&] { return model->noteList().scope() == NoteScope::all() && view->rowModel()->rowCount() > 0; });
    await(model->newPaperNote());
    EXPECT_EQ(model->noteList().itemCount(), kNotes + 1);
}

TEST_F(PagedList, NewPaperNoteFollowsTheStoredSwitch)
{
    NoteListView *view = open();
    ASSERT_TRUE(view);
    auto *button = view->findChild<QToolButton *>(QStringLiteral("newPaperNote"));
    ASSERT_TRUE(button);
    EXPECT_TRUE(button->isVisible());
    // Switched off the way the Labs pane does, through settings of its own: the list sees it at
    // its next refresh, and again when it is switched back on.
    for (const bool on : {false, true}) {
        {
            QSettings backing(QSettings::NativeFormat, QSettings::UserScope,
                              QLatin1String(AppIdentity::bundleIdentifier), QStringLiteral("TovraNotes"));
            FeatureFlags::set(FeatureFlag::paperNotesV065, on, backing);
        }
        model->noteList().setScope(on ? NoteScope::all() : NoteScope::trash());
        awaitUntil([&] { return button->isVisible() == on; });
        EXPECT_EQ(button->isVisible(), on);
    }
}

// New Note puts its row at the top by hand, voiding only the reloads on their way: with none
// running the list pages on, and the rows further down load as it scrolls to them.
TEST_F(PagedList, ANewTextNoteLeavesTheRowsBelowLoadingAsTheListScrolls)
{
    NoteListView *view = open();
    ASSERT_TRUE(view);
    NoteListModel *rows = view->rowModel();
    NoteListController &notes = model->noteList();
    awaitUntil([&] { return rows->rowCount() == kNotes && notes.windowEnd() < kNotes; });
    QAction *newNote = nullptr;
    for (QAction *top : window->menuBar()->actions())
        if (top->menu() && top->text().remove(QLatin1Char('&')) == QStringLiteral("File"))
            for (QAction *a : top->menu()->actions())
                if (a->text() == QStringLiteral("New Note"))
                    newNote = a;
    ASSERT_TRUE(newNote);
    const QSet<QString> before = model->presentation().selection();
    newNote->trigger();
    awaitUntil([&] { return model->presentation().selection() != before && model->presentation().selection().size() == 1; });
    const QString made = *model->presentation().selection().begin();
    awaitUntil([&] { return notes.listedRow(made) == 0 && rows->rowCount() == kNotes + 1; });
    EXPECT_EQ(notes.listedItem(made)->bodyKind(), BodyKind::text);

    // A page at a time from the window's edge, then a jump to the end.
    scrollDown(view);
    EXPECT_GT(notes.windowEnd(), NoteListController::pageSize + 1);
    scrollToEnd(view);
    EXPECT_EQ(notes.windowEnd(), kNotes + 1);
}

// The sidebar shows another notebook and Ctrl+N comes before that notebook's rows: the list
// shows that notebook's notes with the new one, and pages on as it scrolls.
TEST_F(PagedList, ANewNoteTypedBeforeTheChosenNotebooksRowsComeShowsAmongThem)
{
    const Notebook small = resultOf(model->store().organization().createNotebook(QStringLiteral("Errands")));
    for (const char *title : {"Post", "Milk", "Keys"})
        model->store().notes().createNote(small.id, QString::fromLatin1(title)).waitForFinished();
    NoteListView *view = open();
    ASSERT_TRUE(view);
    auto *sidebar = window->findChild<SidebarView *>();
    ASSERT_TRUE(sidebar);
    NoteListController &notes = model->noteList();
    QTreeView *tree = sidebar->tree();
    const auto clickRow = [&](const NoteScope &scope) {
        QStandardItem *row = sidebar->row(scope);
        ASSERT_TRUE(row);
        tree->scrollTo(row->index());
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualRect(row->index()).center());
    };
    QSignalSpy settled(&notes, &NoteListController::scopeSettled);
    clickRow(NoteScope::notebook(small.id));
    awaitUntil([&] { return settled.count() > 0 && view->rowModel()->rowCount() == 3; });

    QString large;
    for (const Notebook &notebook : model->organization().notebooks())
        if (notebook.id != small.id)
            large = notebook.id;
    ASSERT_FALSE(large.isEmpty());
    clickRow(NoteScope::notebook(large));
    QTest::keyClick(window.get(), Qt::Key_N, Qt::ControlModifier);
    // The note is made before the notebook's rows are asked for: its answer comes after them.
    model->store().writerForTesting().queue().sync([] {});
    // The new note, untitled, selected and listed.
    const auto made = [&]() -> NoteItemPtr {
        const std::optional<QString> id = model->presentation().selectedNoteID();
        const NoteItemPtr row = id ? notes.listedItem(*id) : nullptr;
        return row && row->title().isEmpty() ? row : nullptr;
    };
    awaitUntil([&] { return made() && view->rowModel()->rowCount() == kNotes + 1; });
    EXPECT_EQ(made()->notebookID(), large);
    for (const NoteItemPtr &row : notes.items())
        EXPECT_EQ(row->notebookID(), large) << row->title().toStdString();
    scrollToEnd(view);
    EXPECT_EQ(notes.windowEnd(), kNotes + 1);
}

// Select all, Shift+End, Shift+Home, Shift+PageDown and Shift+click take every row they span,
// loaded or not, and what then acts on the selection reaches notes never paged in.
TEST_F(PagedList, SelectionKeysTakeRowsNeverLoadedAndActionsReachTheirNotes)
{
    auto made = model->store().organization().createNotebook(QStringLiteral("Elsewhere"));
    auto tag = model->store().organization().createTag(QStringLiteral("bulk"));
    made.waitForFinished();
    tag.waitForFinished();
    const QString elsewhere = resultOf(made).id, bulk = resultOf(tag).id;
    NoteListView *view = open();
    ASSERT_TRUE(view);
    NoteListModel *rows = view->rowModel();
    QAbstractItemView *list = view->rows();
    NoteListController &notes = model->noteList();
    PresentationController &presentation = model->presentation();
    auto *detail = window->findChild<DetailView *>();
    ASSERT_TRUE(detail);
    const std::vector<QString> whole = storeIDs();
    ASSERT_EQ(whole.size(), std::size_t(kNotes));
    auto span = [&](int first, int last) { return QSet<QString>(whole.begin() + first, whole.begin() + last + 1); };
    auto click = [&](int row, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        reveal(view, row, QAbstractItemView::PositionAtCenter);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, modifiers, list->visualRect(rows->index(row)).center());
    };
    auto counted = [&](const NoteScope &scope) {
        auto page = model->store().search().countedNotes(scope, std::nullopt, NoteSort::updated,
                                                         SortDirection::descending, NotePage{1, 0});
        page.waitForFinished();
        return resultOf(page).count;
    };
    list->setFocus();

    // Ctrl+A: every note, the count, the editor's several-notes view and a drag all say so.
    click(0);
    awaitUntil([&] { return presentation.selection() == span(0, 0); });
    QTest::keyClick(list, Qt::Key_A, Qt::ControlModifier);
    awaitUntil([&] { return presentation.selection().size() == kNotes; });
    EXPECT_EQ(presentation.selection(), span(0, kNotes - 1));
    EXPECT_EQ(view->subtitle(), QStringLiteral("2500 of 2500 notes selected"));
    EXPECT_EQ(notes.selectedIDs().size(), std::size_t(kNotes));
    QAction *trash = window->findChild<QAction *>(QStringLiteral("moveToTrash"));
    ASSERT_TRUE(trash);
    awaitUntil([&] { return trash->text() == QStringLiteral("Move 2500 Notes to Trash"); });
    EXPECT_TRUE(trash->isEnabled());
    awaitUntil([&] { return detail->shown() == detail->multipleSelection(); });
    EXPECT_EQ(detail->multipleSelection()->ids().size(), std::size_t(kNotes));
    const std::unique_ptr<QMimeData> dragged(rows->mimeData({rows->index(0)}));
    ASSERT_TRUE(dragged);
    EXPECT_EQ(decodeNoteDrag(dragged->data(QLatin1String(noteReferenceType)))->size(), std::size_t(kNotes));

    // Shift+End from the top row, Shift+Home from near the end.
    click(0);
    awaitUntil([&] { return presentation.selection() == span(0, 0); });
    QTest::keyClick(list, Qt::Key_End, Qt::ShiftModifier);
    awaitUntil([&] { return presentation.selection().size() == kNotes; });
    EXPECT_EQ(view->subtitle(), QStringLiteral("2500 of 2500 notes selected"));
    click(kNotes - 5);
    awaitUntil([&] { return presentation.selection() == span(kNotes - 5, kNotes - 5); });
    QTest::keyClick(list, Qt::Key_Home, Qt::ShiftModifier);
    awaitUntil([&] { return presentation.selection() == span(0, kNotes - 5); });

    // Shift+PageDown from the last loaded row reaches rows past it.
    click(0);
    const int edge = int(notes.windowEnd()) - 1;
    click(edge);
    awaitUntil([&] { return presentation.selection() == span(edge, edge); });
    QTest::keyClick(list, Qt::Key_PageDown, Qt::ShiftModifier);
    awaitUntil([&] { return presentation.selection().size() > 1; });
    const int reached = list->currentIndex().row();
    EXPECT_GT(reached, edge);
    EXPECT_EQ(presentation.selection(), span(edge, reached));

    // Shift+click from the first row to one far below it, across rows never loaded.
    click(0);
    awaitUntil([&] { return presentation.selection() == span(0, 0); });
    click(kNotes - 500, Qt::ShiftModifier);
    awaitUntil([&] { return presentation.selection().size() == kNotes - 499; });
    EXPECT_EQ(presentation.selection(), span(0, kNotes - 500));
    awaitUntil([&] { return trash->text() == QStringLiteral("Move 2001 Notes to Trash"); });
    awaitUntil([&] { return detail->shown() == detail->multipleSelection(); });
    EXPECT_EQ(detail->multipleSelection()->ids().size(), std::size_t(kNotes - 499));

    // The several-notes view's notebook and tag menus reach every one, loaded or not.
    MultiSelectionView *several = detail->multipleSelection();
    auto choose = [](QToolButton *button, const QString &entry) {
        emit button->menu()->aboutToShow();
        for (QAction *action : button->menu()->actions())
            if (action->text() == entry)
                action->trigger();
    };
    choose(several->notebookButton(), QStringLiteral("Elsewhere"));
    awaitUntil([&] { return counted(NoteScope::notebook(elsewhere)) == kNotes - 499; });
    choose(several->tagsButton(), QStringLiteral("bulk"));
    awaitUntil([&] { return counted(NoteScope::tag(bulk)) == kNotes - 499; });

    // Delete: every one goes to the Trash.
    QTest::keyClick(list, Qt::Key_Delete);
    awaitUntil([&] { return counted(NoteScope::trash()) == kNotes - 499; });
    EXPECT_EQ(counted(NoteScope::all()), 499);
    awaitUntil([&] { return view->rowModel()->rowCount() == 499; });
    EXPECT_LE(std::int64_t(notes.items().size()), NoteListController::windowRows);
}

TEST_F(PagedList, DeleteRightAfterSelectAllTrashesEveryNote)
{
    NoteListView *view = open();
    ASSERT_TRUE(view);
    QAbstractItemView *list = view->rows();
    PresentationController &presentation = model->presentation();
    auto trashed = [&] {
        auto page = model->store().search().countedNotes(NoteScope::trash(), std::nullopt, NoteSort::updated,
                                                         SortDirection::descending, NotePage{1, 0});
        page.waitForFinished();
        return resultOf(page).count;
    };
    list->setFocus();
    reveal(view, 0, QAbstractItemView::PositionAtTop);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(view->rowModel()->index(0)).center());
    awaitUntil([&] { return presentation.selection().size() == 1; });

    // The store still names the rows past the loaded ones when Delete comes.
    QTest::keyClick(list, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(list, Qt::Key_Delete);
    awaitUntil([&] { return trashed() == kNotes; });
    awaitUntil([&] { return view->rowModel()->rowCount() == 0; });
}

TEST_F(PagedList, DeleteSelectsTheRowNowAtTheDeletedOnesPlaceLoadedOrNot)
{
    NoteListView *view = open();
    ASSERT_TRUE(view);
    NoteListModel *rows = view->rowModel();
    QAbstractItemView *list = view->rows();
    NoteListController &notes = model->noteList();
    PresentationController &presentation = model->presentation();
    auto click = [&](int row, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        reveal(view, row, QAbstractItemView::PositionAtCenter);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, modifiers, list->visualRect(rows->index(row)).center());
    };
    list->setFocus();

    // The first five rows, chosen and then scrolled out of the window.
    std::vector<QString> whole = storeIDs();
    click(0);
    click(4, Qt::ShiftModifier);
    awaitUntil([&] { return presentation.selection() == QSet<QString>(whole.begin(), whole.begin() + 5); });
    scrollToEnd(view);
    awaitUntil([&] { return notes.windowStart() > 4; });
    QTest::keyClick(list, Qt::Key_Delete);
    awaitUntil([&] { return presentation.selection() == QSet<QString>{whole[5]}; });

    // One note, its row left behind by a jump to the top: the one after it follows it.
    whole = storeIDs();
    const int far = rows->rowCount() - 300;
    click(far);
    awaitUntil([&] { return presentation.selection() == QSet<QString>{whole[std::size_t(far)]}; });
    reveal(view, 0);
    awaitUntil([&] { return notes.windowEnd() <= far; });
    QTest::keyClick(list, Qt::Key_Delete);
    awaitUntil([&] { return presentation.selection() == QSet<QString>{whole[std::size_t(far) + 1]}; });
}

// The list reloads between a click and Shift+End or Shift+click (another note saved, or the
// list read again by work in the background): the range still starts at the clicked row.
TEST_F(PagedList, AReloadKeepsTheRowAShiftKeyExtendsFrom)
{
    NoteListView *view = open();
    ASSERT_TRUE(view);
    NoteListModel *rows = view->rowModel();
    QAbstractItemView *list = view->rows();
    NoteListController &notes = model->noteList();
    PresentationController &presentation = model->presentation();
    list->setFocus();
    const auto saveAnother = [&](const std::vector<QString> &whole) { save(whole[400], QStringLiteral("Saved meanwhile")); };
    const auto readAgain = [&](const std::vector<QString> &) { await(notes.refreshNotes()); };
    const auto shiftEnd = [&] {
        QTest::keyClick(list, Qt::Key_End, Qt::ShiftModifier);
        return kNotes - 1;
    };
    const auto shiftClick = [&] {
        reveal(view, 1200, QAbstractItemView::PositionAtCenter);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ShiftModifier, list->visualRect(rows->index(1200)).center());
        return 1200;
    };
    const struct {
        const char *name;
        std::function<void(const std::vector<QString> &)> reload;
        std::function<int()> extend; // the last row it reaches
    } cases[] = {
        {"another note saved, Shift+End", saveAnother, shiftEnd},
        {"the list read again, Shift+End", readAgain, shiftEnd},
        {"another note saved, Shift+click", saveAnother, shiftClick},
    };
    for (const auto &[name, reload, extend] : cases) {
        SCOPED_TRACE(name);
        const std::vector<QString> before = storeIDs();
        // Clicked, then one row more with Shift+Down: the anchor and the current row differ.
        const QString clicked = before[150], current = before[151];
        reveal(view, 0);
        reveal(view, 150, QAbstractItemView::PositionAtCenter);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(rows->index(150)).center());
        QTest::keyClick(list, Qt::Key_Down, Qt::ShiftModifier);
        awaitUntil([&] { return presentation.selection() == QSet<QString>{clicked, current}; });
        reload(before);
        // A save is taken as it comes and a read again by the time it ends; either may move the
        // list's window (a note saved is put first, or past the rows loaded), so the clicked row
        // is scrolled to again.
        const std::vector<QString> now = storeIDs();
        const auto place = [&](const QString &id) { return int(std::find(now.begin(), now.end(), id) - now.begin()); };
        reveal(view, place(clicked), QAbstractItemView::PositionAtCenter);
        awaitUntil([&] { return rows->row(clicked) == place(clicked) && rows->row(current) == place(current); });
        EXPECT_EQ(presentation.selection(), (QSet<QString>{clicked, current}));
        EXPECT_EQ(list->currentIndex().row(), rows->row(current));

        const int last = extend();
        const std::vector<QString> after = storeIDs();
        const auto from = std::find(after.begin(), after.end(), clicked);
        ASSERT_NE(from, after.end());
        const QSet<QString> range(from, after.begin() + last + 1);
        awaitUntil([&] { return presentation.selection().size() > 2; });
        EXPECT_EQ(presentation.selection().size(), range.size());
        EXPECT_EQ(presentation.selection(), range);
        EXPECT_EQ(list->currentIndex().row(), last);
    }
}

// Every note of a long list selected and pinned, most without a loaded row: the several-notes
// view offers Unpin.
TEST_F(PagedList, PinningEveryNoteOfALongListOffersUnpin)
{
    NoteListView *view = open();
    ASSERT_TRUE(view);
    QAbstractItemView *list = view->rows();
    PresentationController &presentation = model->presentation();
    auto *detail = window->findChild<DetailView *>();
    ASSERT_TRUE(detail);
    auto pinnedCount = [&] {
        auto read = model->store().notes().summaries(storeIDs());
        await(read);
        const std::vector<NoteSummary> notes = resultOf(read);
        return std::count_if(notes.begin(), notes.end(), [](const NoteSummary &s) { return s.isPinned; });
    };
    reveal(view, 0);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(view->rowModel()->index(0)).center());
    awaitUntil([&] { return presentation.selection().size() == 1; });
    QTest::keyClick(list, Qt::Key_A, Qt::ControlModifier);
    awaitUntil([&] { return presentation.selection().size() == kNotes; });
    awaitUntil([&] { return detail->shown() == detail->multipleSelection(); });
    QPushButton *pin = detail->multipleSelection()->pinButton();
    EXPECT_EQ(pin->text(), QStringLiteral("Pin"));

    QTest::mouseClick(pin, Qt::LeftButton);
    awaitUntil([&] { return pinnedCount() == kNotes; });
    awaitUntil([&] { return pin->text() == QStringLiteral("Unpin"); });
    EXPECT_EQ(presentation.selection().size(), kNotes);
}
