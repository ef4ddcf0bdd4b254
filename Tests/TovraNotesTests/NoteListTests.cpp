#include "TestSupport.h"

#include "TovraNotes/AppModel.h"
#include "TovraNotes/Launch.h"
#include "TovraNotes/MainWindow.h"
#include "TovraNotes/NameSheet.h"
#include "TovraNotes/NoteListView.h"
#include "TovraNotes/Settings.h"

#include <QtCore/QSettings>
#include <QtTest/QTest>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListView>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>

using namespace tovra;
using namespace tovra::test;

TEST(NoteListTexts, SubtitlesCountRowsResultsAndSelection)
{
    struct Case {
        qsizetype shown;
        bool searching;
        qsizetype selected;
        const char *expected;
    };
    const Case cases[] = {
        {12, false, 0, "12 notes"}, {12, false, 1, "12 notes"},       {12, false, 3, "3 of 12 notes selected"},
        {1, false, 0, "1 note"},    {0, false, 0, "0 notes"},         {0, true, 2, "0 results"},
        {1, true, 0, "1 result"},   {7, true, 3, "7 results"},        {1, false, 2, "2 of 1 note selected"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(listSubtitle(c.shown, c.searching, c.selected), QString::fromUtf8(c.expected));
}

TEST(NoteListTexts, HighlightDropsMarkersAndFoldsLineBreaks)
{
    using Runs = std::vector<std::pair<int, int>>;
    struct Case {
        QString snippet;
        QString text;
        Runs runs;
    };
    const std::vector<Case> cases{
        {QStringLiteral("the \u0002orchard\u0003 in spring"), QStringLiteral("the orchard in spring"), Runs{{4, 7}}},
        {QStringLiteral("one\ntwo\r\n\r\nthree\u2029four"), QStringLiteral("one two three four"), Runs{}},
        {QStringLiteral("a\tb  c"), QStringLiteral("a\tb  c"), Runs{}},
        // A start without an end runs to the end; an end alone leaves the text plain.
        {QStringLiteral("x \u0002open to end"), QStringLiteral("x open to end"), Runs{{2, 11}}},
        {QStringLiteral("plain\u0003 text"), QStringLiteral("plain text"), Runs{}},
        // A second start inside a run keeps highlighting.
        {QStringLiteral("\u0002ab\u0002cd\u0003e"), QStringLiteral("abcde"), Runs{{0, 2}, {2, 2}}},
        {QStringLiteral("\u0002line\none\u0003"), QStringLiteral("line one"), Runs{{0, 8}}},
    };
    for (const Case &c : cases) {
        const HighlightedText out = highlight(c.snippet);
        EXPECT_EQ(out.text, c.text);
        EXPECT_EQ(out.runs, c.runs) << c.snippet.toStdString();
    }
}

TEST(NoteListTexts, RowDateShowsTimeOnlyForToday)
{
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const QTimeZone zone("Europe/Berlin");
    const auto at = [&](int day, int hour, int minute) {
        return Instant::fromDateTime(QDateTime(QDate(2026, 3, day), QTime(hour, minute), zone));
    };
    const Instant now = at(12, 10, 0);
    EXPECT_EQ(rowDate(at(12, 9, 15), now, zone), QLocale().toString(QTime(9, 15), QLocale::ShortFormat));
    // Late yesterday and tomorrow both read as the medium date, not a relative day.
    EXPECT_EQ(rowDate(at(11, 23, 50), now, zone), QStringLiteral("Mar 11, 2026"));
    EXPECT_EQ(rowDate(at(13, 0, 10), now, zone), QStringLiteral("Mar 13, 2026"));
    // Midnight in the zone decides the day, not UTC.
    EXPECT_EQ(rowDate(at(12, 0, 30), now, zone), QLocale().toString(QTime(0, 30), QLocale::ShortFormat));
    QLocale::setDefault(QLocale::c());
}

TEST(NoteListTexts, StylesAndTitles)
{
    EXPECT_EQ(noteListStyleFromRaw(QStringLiteral("cards")), NoteListStyle::cards);
    EXPECT_EQ(noteListStyleFromRaw(QStringLiteral("compact")), NoteListStyle::compact);
    EXPECT_EQ(noteListStyleFromRaw(QStringLiteral("grid")), NoteListStyle::list);
    EXPECT_EQ(noteListStyleFromRaw(QString()), NoteListStyle::list);

    const ScopeNames names{
        [](const QString &id) { return id == u"nb" ? QStringLiteral("Work") : QString(); },
        [](const QString &id) { return id == u"st" ? QStringLiteral("Archive") : QString(); },
        [](const QString &id) { return id == u"tg" ? QStringLiteral("travel") : QString(); },
        [](const QString &id) -> std::optional<QString> {
            return id == u"ss" ? std::optional<QString>(QStringLiteral("Recipes")) : std::nullopt;
        },
    };
    struct Case {
        NoteScope scope;
        const char *expected;
    };
    const Case cases[] = {
        {NoteScope::notebook(QStringLiteral("nb")), "Work"},     {NoteScope::notebook(QStringLiteral("gone")), ""},
        {NoteScope::stack(QStringLiteral("st")), "Archive"},     {NoteScope::tag(QStringLiteral("tg")), "travel"},
        {NoteScope::savedSearch(QStringLiteral("ss")), "Recipes"},
        {NoteScope::savedSearch(QStringLiteral("gone")), "Saved Search"},
        {NoteScope::all(), "All Notes"},                          {NoteScope::untagged(), "Untagged"},
        {NoteScope::trash(), "Trash"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(listTitle(c.scope, false, names), QString::fromUtf8(c.expected));
        EXPECT_EQ(listTitle(c.scope, true, names), QStringLiteral("TovraNotes"));
    }
}

namespace {

class NoteList : public ::testing::Test {
protected:
    void SetUp() override
    {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir.path());
        Settings().setNoteListStyle(QStringLiteral("list"));
    }
    void TearDown() override
    {
        window.reset();
        QCoreApplication::processEvents();
    }
    NoteSummary create(const QString &title, const QString &text = QString())
    {
        auto created = model->store().createNote(std::nullopt, title,
                                                 text.isEmpty() ? std::nullopt : std::optional(paragraphs({text})));
        created.waitForFinished();
        return created.result();
    }
    NoteListView *open()
    {
        await(model->load());
        window = std::make_unique<MainWindow>(Launch::ready(model), std::function<bool()>());
        window->resize(1240, 820);
        window->show();
        return window->findChild<NoteListView *>();
    }
    void shoot(const QString &name)
    {
        QCoreApplication::processEvents();
        const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/../screenshots");
        EXPECT_TRUE(window->grab().save(folder + QStringLiteral("/") + name));
    }
    QString subtitle(NoteListView *view) { return view->findChild<QLabel *>(QStringLiteral("subtitle"))->text(); }
    QString emptyTitle(NoteListView *view)
    {
        return view->emptyState() ? view->emptyState()->findChild<QLabel *>(QStringLiteral("title"))->text() : QString();
    }

    QTemporaryDir settingsDir;
    QTemporaryDir dir;
    std::shared_ptr<AppModel> model = std::make_shared<AppModel>(tickingStore(dir));
    std::unique_ptr<MainWindow> window;
};

} // namespace

TEST_F(NoteList, RowsFollowTheModelAndTheSelectionBothWays)
{
    for (int i = 0; i < 4; ++i)
        create(QStringLiteral("Note %1").arg(i), QStringLiteral("Body of note %1").arg(i));
    NoteListView *view = open();
    ASSERT_TRUE(view);
    ASSERT_EQ(view->rowModel()->rowCount(), 4);
    EXPECT_EQ(view->title(), QStringLiteral("All Notes"));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("All Notes"));
    // Newest first, as the store lists them.
    EXPECT_EQ(view->rowModel()->item(0)->title(), QStringLiteral("Note 3"));

    // Clicking rows writes the presentation's selection; the subtitle counts a multiple one.
    view->rows()->selectionModel()->select(view->rowModel()->index(1), QItemSelectionModel::ClearAndSelect);
    EXPECT_EQ(model->presentation().selectedNoteID(), view->rowModel()->item(1)->id());
    EXPECT_EQ(subtitle(view), QStringLiteral("4 notes"));
    view->rows()->selectionModel()->select(QItemSelection(view->rowModel()->index(0), view->rowModel()->index(2)),
                                           QItemSelectionModel::ClearAndSelect);
    EXPECT_EQ(model->presentation().selection().size(), 3);
    EXPECT_EQ(subtitle(view), QStringLiteral("3 of 4 notes selected"));

    // And the model's selection shows in the list.
    model->presentation().setSelectedNoteID(view->rowModel()->item(3)->id());
    const QModelIndexList selected = view->rows()->selectionModel()->selectedIndexes();
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(selected[0].row(), 3);

    // A renamed row repaints in place.
    view->rowModel()->item(3)->setTitle(QStringLiteral("Renamed"));
    EXPECT_EQ(view->rowModel()->index(3).data().toString(), QStringLiteral("Renamed"));
}

TEST_F(NoteList, EmptyStatesAndTheNoResultsSearch)
{
    NoteListView *view = open();
    ASSERT_TRUE(view);
    EXPECT_EQ(emptyTitle(view), QStringLiteral("No Notes"));
    EXPECT_EQ(view->emptyState()->findChild<QPushButton *>(QStringLiteral("action"))->text(), QStringLiteral("New Note"));
    EXPECT_EQ(subtitle(view), QStringLiteral("0 notes"));

    ListFilters pinned;
    pinned.pinned = true;
    model->noteList().setFilters(pinned);
    awaitUntil([&] { return emptyTitle(view) == u"No Matching Notes"; });
    EXPECT_EQ(emptyTitle(view), QStringLiteral("No Matching Notes"));
    QPushButton *clear = view->emptyState()->findChild<QPushButton *>(QStringLiteral("action"));
    EXPECT_EQ(clear->text(), QStringLiteral("Clear Filters"));
    clear->click();
    EXPECT_FALSE(model->noteList().filters().isOn());

    // The Trash wins over the filters.
    model->noteList().setScope(NoteScope::trash());
    awaitUntil([&] { return view->title() == u"Trash"; });
    model->noteList().setFilters(pinned);
    awaitUntil([&] { return emptyTitle(view) == u"Trash Is Empty"; });
    EXPECT_EQ(emptyTitle(view), QStringLiteral("Trash Is Empty"));

    model->noteList().setScope(NoteScope::all());
    create(QStringLiteral("Orchard"), QStringLiteral("apples"));
    await(model->noteList().refreshNotes());
    model->search().setSearchText(QStringLiteral("zebra"));
    awaitUntil([&] { return model->search().isShown(); });
    EXPECT_EQ(subtitle(view), QStringLiteral("0 results"));
    EXPECT_EQ(emptyTitle(view), QStringLiteral("No Results for \u201Czebra\u201D"));

    // Typing in the field searches; the model's text shows in the field.
    EXPECT_EQ(view->searchField()->text(), QStringLiteral("zebra"));
    EXPECT_EQ(view->searchField()->placeholderText(), QStringLiteral("Search notes"));
    view->searchField()->clear();
    QTest::keyClicks(view->searchField(), QStringLiteral("apples"));
    EXPECT_EQ(model->search().searchText(), QStringLiteral("apples"));
    awaitUntil([&] { return view->rowModel()->rowCount() == 1; });
    EXPECT_EQ(subtitle(view), QStringLiteral("1 result"));
    EXPECT_FALSE(view->emptyState());
    // Save Search shows only while searching and saves under the entered name.
    auto *save = view->findChild<QToolButton *>(QStringLiteral("saveSearch"));
    ASSERT_TRUE(save);
    EXPECT_TRUE(save->isVisible());
    save->click();
    auto *sheet = window->findChild<NameSheet *>(QStringLiteral("saveSearchSheet"));
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->nameField()->text(), QStringLiteral("apples"));
    sheet->nameField()->setText(QStringLiteral("Fruit"));
    sheet->commit();
    awaitUntil([&] { return !model->organization().savedSearches().empty(); });
    EXPECT_EQ(model->organization().savedSearches().at(0).name, QStringLiteral("Fruit"));
    model->search().setSearchText(QString());
    awaitUntil([&] { return !model->search().isShown(); });
    EXPECT_EQ(subtitle(view), QStringLiteral("1 note"));
    EXPECT_FALSE(save->isVisible());
}

TEST_F(NoteList, DeleteTrashesElsewhereAndAsksInTheTrash)
{
    const NoteSummary first = create(QStringLiteral("First"));
    const NoteSummary second = create(QStringLiteral("Second"));
    const NoteSummary third = create(QStringLiteral("Third"));
    NoteListView *view = open();
    ASSERT_TRUE(view);

    // Nothing selected: nothing happens.
    model->presentation().setSelection({});
    view->deleteSelected();
    EXPECT_FALSE(view->deleteConfirmation());
    EXPECT_EQ(view->rowModel()->rowCount(), 3);

    model->presentation().setSelection({first.id, second.id});
    view->rows()->setFocus();
    QTest::keyClick(view->rows(), Qt::Key_Delete);
    awaitUntil([&] { return view->rowModel()->rowCount() == 1; });
    EXPECT_EQ(view->rowModel()->item(0)->id(), third.id);
    EXPECT_FALSE(view->deleteConfirmation());

    model->noteList().setScope(NoteScope::trash());
    awaitUntil([&] { return view->rowModel()->rowCount() == 2; });
    model->presentation().setSelection({first.id});
    view->deleteSelected();
    ASSERT_TRUE(view->deleteConfirmation());
    EXPECT_EQ(view->deleteConfirmation()->text(), QStringLiteral("Delete this note permanently?"));
    EXPECT_EQ(view->deleteConfirmation()->informativeText(), QStringLiteral("This can't be undone."));
    // Cancelling deletes nothing.
    view->deleteConfirmation()->button(QMessageBox::Cancel)->click();
    QCoreApplication::processEvents();
    await(model->noteList().refreshNotes());
    EXPECT_EQ(view->rowModel()->rowCount(), 2);

    model->presentation().setSelection({first.id, second.id});
    QTest::keyClick(view->rows(), Qt::Key_Backspace);
    ASSERT_TRUE(view->deleteConfirmation());
    EXPECT_EQ(view->deleteConfirmation()->text(), QStringLiteral("Delete 2 notes permanently?"));
    view->deleteConfirmation()->findChild<QPushButton *>(QStringLiteral("deletePermanently"))->click();
    awaitUntil([&] { return view->rowModel()->rowCount() == 0; });
    EXPECT_EQ(emptyTitle(view), QStringLiteral("Trash Is Empty"));
}

TEST_F(NoteList, TheThreeStylesAndTheirScreens)
{
    const NoteSummary pinned = create(QStringLiteral("Garden plan"), QStringLiteral("Tomatoes by the south wall, beans along the fence, and herbs in pots near the kitchen door."));
    create(QString(), QString());
    create(QStringLiteral("Reading list"), QStringLiteral("Essays on craft\nA history of maps\nPoems for winter"));
    create(QStringLiteral("Trip to the coast"), QStringLiteral("Trains leave at nine; bring the orchard notes and a warm coat."));
    await(model->notes().setPinned({pinned.id}, true));
    NoteListView *view = open();
    ASSERT_TRUE(view);
    await(model->noteList().refreshNotes());
    model->presentation().setSelectedNoteID(pinned.id);
    // Unknown values read as the list.
    Settings().setNoteListStyle(QStringLiteral("mosaic"));
    EXPECT_EQ(view->style(), NoteListStyle::list);
    shoot(QStringLiteral("list-list.png"));
    const int listHeight = view->rows()->sizeHintForRow(0);
    Settings().setNoteListStyle(QStringLiteral("compact"));
    EXPECT_EQ(view->style(), NoteListStyle::compact);
    EXPECT_LT(view->rows()->sizeHintForRow(0), listHeight);
    shoot(QStringLiteral("list-compact.png"));
    Settings().setNoteListStyle(QStringLiteral("cards"));
    EXPECT_EQ(view->style(), NoteListStyle::cards);
    EXPECT_GT(view->rows()->sizeHintForRow(0), listHeight);
    shoot(QStringLiteral("list-cards.png"));

    model->search().setSearchText(QStringLiteral("orchard"));
    awaitUntil([&] { return model->search().isShown(); });
    Settings().setNoteListStyle(QStringLiteral("list"));
    shoot(QStringLiteral("list-search.png"));
}

TEST_F(NoteList, RowMenusFollowTheTargetsAndTheTrash)
{
    const NoteSummary first = create(QStringLiteral("First"));
    const NoteSummary second = create(QStringLiteral("Second"));
    await(model->notes().setPinned({first.id}, true));
    NoteListView *view = open();
    ASSERT_TRUE(view);
    await(model->noteList().refreshNotes());
    const auto titles = [](QMenu *menu) {
        QStringList out;
        for (QAction *action : menu->actions())
            out << (action->isSeparator() ? QStringLiteral("-") : action->text());
        return out;
    };
    model->presentation().setSelection({first.id});
    std::unique_ptr<QMenu> one(view->rowMenu(*model->noteList().item(first.id), nullptr));
    EXPECT_EQ(titles(one.get()), (QStringList{QStringLiteral("Unpin"), QStringLiteral("Move to Notebook"),
                                              QStringLiteral("Tags"), QStringLiteral("Add to Shortcuts"),
                                              QStringLiteral("Copy Note Link"), QStringLiteral("-"),
                                              QStringLiteral("Move to Trash")}));
    // The note's own notebook can't be chosen.
    EXPECT_FALSE(one->actions()[1]->menu()->actions().at(0)->isEnabled());
    EXPECT_EQ(titles(one->actions()[2]->menu()), QStringList{QStringLiteral("New Tag\u2026")});

    // One of two selected rows acts on both: not every one is pinned.
    model->presentation().setSelection({first.id, second.id});
    std::unique_ptr<QMenu> both(view->rowMenu(*model->noteList().item(first.id), nullptr));
    EXPECT_EQ(titles(both.get()), (QStringList{QStringLiteral("Pin to Top"), QStringLiteral("Move to Notebook"),
                                               QStringLiteral("Tags"), QStringLiteral("-"),
                                               QStringLiteral("Move 2 Notes to Trash")}));
    both->actions().last()->trigger();
    awaitUntil([&] { return model->noteList().items().empty(); });

    model->noteList().setScope(NoteScope::trash());
    awaitUntil([&] { return view->rowModel()->rowCount() == 2; });
    model->presentation().setSelection({first.id, second.id});
    std::unique_ptr<QMenu> trash(view->rowMenu(*view->rowModel()->item(0), nullptr));
    EXPECT_EQ(titles(trash.get()), (QStringList{QStringLiteral("Restore 2 Notes"),
                                                QStringLiteral("Delete 2 Notes Permanently\u2026")}));
    trash->actions().last()->trigger();
    ASSERT_TRUE(view->deleteConfirmation());
    EXPECT_EQ(view->deleteConfirmation()->text(), QStringLiteral("Delete 2 notes permanently?"));
    view->deleteConfirmation()->reject();
    trash->actions().first()->trigger();
    awaitUntil([&] { return view->rowModel()->rowCount() == 0; });
}

TEST_F(NoteList, ViewFilterAndSortMenusReadAndWriteTheModel)
{
    NoteListView *view = open();
    ASSERT_TRUE(view);
    const auto find = [](QMenu &menu, const QString &title) -> QAction * {
        for (QAction *action : menu.actions())
            if (action->text() == title)
                return action;
        return nullptr;
    };
    QMenu menu;
    view->fillStyleMenu(&menu);
    ASSERT_TRUE(find(menu, QStringLiteral("List")));
    EXPECT_TRUE(find(menu, QStringLiteral("List"))->isChecked());
    find(menu, QStringLiteral("Cards"))->trigger();
    EXPECT_EQ(Settings().noteListStyle(), QStringLiteral("cards"));
    EXPECT_EQ(view->style(), NoteListStyle::cards);

    view->fillFilterMenu(&menu);
    EXPECT_FALSE(find(menu, QStringLiteral("Clear Filters"))->isEnabled());
    EXPECT_FALSE(find(menu, QStringLiteral("Tagged"))->isEnabled()) << "no tags yet";
    find(menu, QStringLiteral("With Images"))->trigger();
    EXPECT_TRUE(model->noteList().filters().images);
    view->fillFilterMenu(&menu);
    EXPECT_TRUE(find(menu, QStringLiteral("With Images"))->isChecked());
    find(menu, QStringLiteral("Clear Filters"))->trigger();
    EXPECT_FALSE(model->noteList().filters().isOn());

    // Only the order's labels follow the key; the direction stays.
    view->fillSortMenu(&menu);
    EXPECT_TRUE(find(menu, QStringLiteral("Date Edited"))->isChecked());
    EXPECT_TRUE(find(menu, QStringLiteral("Newest First"))->isChecked());
    find(menu, QStringLiteral("Title"))->trigger();
    EXPECT_EQ(model->noteList().sort(), NoteSort::title);
    view->fillSortMenu(&menu);
    EXPECT_FALSE(find(menu, QStringLiteral("Newest First")));
    EXPECT_TRUE(find(menu, QStringLiteral("Z to A"))->isChecked());
    find(menu, QStringLiteral("A to Z"))->trigger();
    EXPECT_EQ(model->noteList().direction(), SortDirection::ascending);
}
