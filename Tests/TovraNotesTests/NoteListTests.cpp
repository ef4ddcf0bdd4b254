/*
 * Drives the note list as a user would, through the main window's own widgets, and checks its
 * rows, titles, menus, search, suggestions, filters, drags and painting against the model behind
 * them. The plain tests call the text and size functions directly with tables of cases. The others
 * share the NoteList fixture, which holds a store in a temporary folder, an AppModel over it and,
 * once open() has run, the window. Notes made through create() go straight to the store, so they
 * have to exist before open() loads the model, or be followed by a refresh. Store work, searches
 * and layouts finish later than the call that starts them, so a step first waits with await,
 * awaitUntil or settleLayouts and then compares; where a test compares without waiting, it demands
 * that the change is immediate.
 */
#include "../Support/ScreenCheck.h"
#include "TestSupport.h"

#include "TovraNotes/Library/AppModel.h"
#include "TovraNotes/Library/AppearanceController.h"
#include "TovraNotes/Shell/Launch.h"
#include "TovraNotes/Shell/MainWindow.h"
#include "TovraNotes/Views/Common/NameSheet.h"
#include "TovraNotes/Views/List/FilterBar.h"
#include "TovraNotes/Views/List/NoteDrag.h"
#include "TovraNotes/Views/List/NoteListView.h"
#include "TovraNotes/Views/List/NoteRowBackground.h"
#include "TovraNotes/Views/List/NoteRowsView.h"
#include "TovraNotes/Session/EditorSession.h"
#include "TovraNotes/Views/NotePane/DetailView.h"
#include "TovraNotes/Views/List/SearchAttributions.h"
#include "TovraNotes/Support/Settings.h"
#include "TovraNotes/Views/Settings/SettingsView.h"
#include "TovraPlatform/Continuation.h"
#include "TovraStore/NoteStorePaper.h"
#include "TovraCore/Blocks.h"
#include "TovraNotes/Library/AppearanceController.h"
#include "TovraStore/NoteStoreResources.h"
#include "TovraStore/ResourceRecord.h"

#include <QtCore/QBuffer>
#include <QtCore/QMimeData>
#include <QtCore/QSettings>
#include <QtGui/QAccessible>
#include <QtGui/QContextMenuEvent>
#include <QtGui/QPainter>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QCompleter>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListView>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QToolButton>

using namespace tovra;
using namespace tovra::test;

// The selection is counted only from two notes up and only outside a search: one of 12 selected
// still reads "12 notes", and three selected among search hits still read "7 results". Singular or
// plural follows the number shown, not the number selected, so two selected with one shown gives
// "2 of 1 note selected". That case also fixes that the selected count is printed as given,
// without being cut down to the rows shown.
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

// U+0002 starts a highlighted run and U+0003 ends it. Both are taken out of the text, so the runs
// have to be measured in the text that is left.
TEST(NoteListTexts, HighlightDropsMarkersAndFoldsLineBreaks)
{
    using Runs = std::vector<std::pair<int, int>>;
    // Each run is a start and a length in the cleaned text. In "the orchard in spring" the word
    // starts at 4 and has 7 characters, although the start marker stood before it in the snippet.
    struct Case {
        QString snippet;
        QString text;
        Runs runs;
    };
    // A whole series of line breaks becomes one space, as "\r\n\r\n" between two and three shows,
    // while tabs and double spaces stay as they are. A fold inside a run counts towards its
    // length: "line", the space and "one" make 8. A second start closes the current run and opens
    // the next at the same place, so "abcde" gets two touching runs, 0 to 2 and 2 to 4, instead of
    // one of length 4.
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
        // The snippet is printed on failure because the runs alone wouldn't tell which case of the
        // table broke.
        EXPECT_EQ(out.runs, c.runs) << c.snippet.toStdString();
    }
}

// A row's date is the time for notes of the current day and a medium date for any other day,
// before or after it. The day is reckoned in the zone passed in.
TEST(NoteListTexts, RowDateShowsTimeOnlyForToday)
{
    // The literal "Mar 11, 2026" holds for US English, so the default locale is fixed first; left
    // to the machine's own locale the test would pass on some machines and fail on others.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const QTimeZone zone("Europe/Berlin");
    // Builds an instant from a wall clock time in Berlin, so that the cases read as local times.
    // In March 2026 before the clocks change, that is one hour ahead of UTC: 00:30 on the 12th is
    // 23:30 UTC on the 11th, which is what makes the midnight case tell the zone's day from UTC's.
    const auto at = [&](int day, int hour, int minute) {
        return Instant::fromDateTime(QDateTime(QDate(2026, 3, day), QTime(hour, minute), zone));
    };
    const Instant now = at(12, 10, 0);
    // The expected time is formatted by QLocale as well, so the check doesn't hang on which kind
    // of space the locale data puts before AM.
    EXPECT_EQ(rowDate(at(12, 9, 15), now, zone), QLocale().toString(QTime(9, 15), QLocale::ShortFormat));
    // Late yesterday and tomorrow both read as the medium date, not a relative day.
    EXPECT_EQ(rowDate(at(11, 23, 50), now, zone), QStringLiteral("Mar 11, 2026"));
    EXPECT_EQ(rowDate(at(13, 0, 10), now, zone), QStringLiteral("Mar 13, 2026"));
    // Midnight in the zone decides the day, not UTC.
    EXPECT_EQ(rowDate(at(12, 0, 30), now, zone), QLocale().toString(QTime(0, 30), QLocale::ShortFormat));
    // The default locale belongs to the whole process, so it is set to a fixed one again before
    // other tests format anything.
    QLocale::setDefault(QLocale::c());
}

// A raw style that isn't known, or is empty, falls back to the list, so a settings value from
// elsewhere can't leave the view without a style.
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
        // With the flag set the scope no longer matters: each case, even one with a missing id, is
        // titled with the app's name.
        EXPECT_EQ(listTitle(c.scope, true, names), QStringLiteral("TovraNotes"));
    }
}

namespace {

// Gives each test its own settings folder, store folder and model; the window is made later by
// open(), because most tests first need notes in the store. The helpers look widgets up by object
// name, so renaming one of those in the views breaks the tests that ask for it.
class NoteList : public ::testing::Test {
protected:
    void SetUp() override
    {
        // setPath affects QSettings objects made after it, so it has to come before the style is
        // written. Writing "list" gives each test the same starting style whatever an earlier one
        // chose.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir.path());
        Settings().setNoteListStyle(QStringLiteral("list"));
    }
    void TearDown() override
    {
        // The window goes first, while the model it shows and the store's folder still exist.
        // Running the event loop once then lets events that are already posted arrive before those
        // are destroyed too.
        window.reset();
        QCoreApplication::processEvents();
    }
    // Writes a note straight to the store and blocks until it is there, so notes are created in
    // the order of the calls. The model isn't told: when the window is already open, the caller
    // has to refresh the list. An empty text means a note without any body, not a body with an
    // empty paragraph.
    NoteSummary create(const QString &title, const QString &text = QString())
    {
        auto created = model->store().notes().createNote(std::nullopt, title,
                                                         text.isEmpty() ? std::nullopt : std::optional(paragraphs({text})));
        // Waiting on the future blocks without running the event loop, so nothing in an open
        // window moves on meanwhile.
        created.waitForFinished();
        return resultOf(created);
    }
    // Loads the model before making the window, so the rows of notes created earlier are there as
    // soon as this returns. The result is null when the window holds no note list; callers assert
    // on it before use.
    NoteListView *open()
    {
        await(model->load());
        window = std::make_unique<MainWindow>(Launch::ready(model), std::function<bool()>());
        // A fixed size keeps the list's column, and with it the rows' geometry and the saved
        // screens, comparable from run to run.
        window->resize(1240, 820);
        window->show();
        return window->findChild<NoteListView *>();
    }
    // A new paper note as the app's New Paper Note makes it; its id, which is then selected.
    std::optional<QString> newPaperNote()
    {
        await(model->newPaperNote());
        // Knowing the id doesn't mean that the list has the note's row yet; callers that need the
        // row wait for it themselves.
        return model->presentation().selectedNoteID();
    }
    // Saves the window as it is now, after pending events have run, so a repaint or relayout that
    // is still posted gets into the picture. A failure is reported but lets the test go on.
    void shoot(const QString &name)
    {
        QCoreApplication::processEvents();
        EXPECT_TRUE(saveScreen(*window, name, Widths::asShown));
    }
    QString subtitle(NoteListView *view) { return view->findChild<QLabel *>(QStringLiteral("subtitle"))->text(); }
    // The point is in the viewport's coordinates, so mouse events have to be sent to the viewport
    // and not to the list around it. The note must have a row, and one scrolled out of view gives
    // a point outside the viewport, so scroll to it before clicking.
    QPoint rowCentre(NoteListView *view, const QString &id)
    {
        return view->rows()->visualRect(view->rowModel()->index(view->rowModel()->row(id))).center();
    }
    // Presses and lets go of the right button on a note's row, then asks for its menu as the
    // window system does, and gives the menu that opened.
    QMenu *rightClick(NoteListView *view, const QString &id)
    {
        QWidget *rows = view->rows()->viewport();
        const QPoint at = rowCentre(view, id);
        QTest::mousePress(rows, Qt::RightButton, {}, at);
        QTest::mouseRelease(rows, Qt::RightButton, {}, at);
        // Mouse events that QTest hands straight to a widget don't pass through the window code
        // that raises a context menu, so the press and release alone would open nothing. The event
        // is sent by hand with both the local and the screen position.
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, rows->mapToGlobal(at));
        QApplication::sendEvent(rows, &event);
        // This finds the menu because it is still open when the event's handler returns, as with
        // QMenu::popup(); a menu run with exec() would hold up sendEvent until it closed. The
        // result is null when no menu opened.
        return qobject_cast<QMenu *>(QApplication::activePopupWidget());
    }
    // Finds a menu's entry by its exact text, including any ellipsis character, and gives null
    // when there is none, so a test can also check that an entry is absent.
    static QAction *entry(QMenu *menu, const QString &title)
    {
        for (QAction *action : menu->actions())
            if (action->text() == title)
                return action;
        return nullptr;
    }
    // The menu's texts in order, with "-" for each separator, so one comparison covers the
    // entries, their order and their grouping. Positions match those in actions().
    static QStringList titles(QMenu *menu)
    {
        QStringList out;
        for (QAction *action : menu->actions())
            out << (action->isSeparator() ? QStringLiteral("-") : action->text());
        return out;
    }
    // The list has no empty state while it shows rows. An empty string stands for that, which lets
    // tests poll this in awaitUntil without checking for null first.
    QString emptyTitle(NoteListView *view)
    {
        return view->emptyState() ? view->emptyState()->findChild<QLabel *>(QStringLiteral("title"))->text() : QString();
    }

    QTemporaryDir settingsDir;
    // Declared before the model because the model's store is made in it, and so also removed after
    // the model is gone.
    QTemporaryDir dir;
    // Shared with the window through Launch::ready, while the tests keep using it directly to
    // change and read the state the window shows.
    std::shared_ptr<AppModel> model = std::make_shared<AppModel>(tickingStore(dir));
    // Declared last, so it would be destroyed before the model even without the explicit reset in
    // TearDown.
    std::unique_ptr<MainWindow> window;
};

} // namespace

// New Paper Note reads the list again: its order places the note, and a saved search it
// doesn't match doesn't list it, while it is still the note selected.
TEST_F(NoteList, ANewPaperNoteIsListedWhereTheListsOrderAndScopePutIt)
{
    create(QStringLiteral("Apples"), QStringLiteral("apples and pears"));
    create(QStringLiteral("Plums"), QStringLiteral("plums"));
    NoteListView *view = open();
    ASSERT_TRUE(view);
    awaitUntil([&] { return view->rowModel()->rowCount() == 2; });
    auto *button = view->findChild<QToolButton *>(QStringLiteral("newPaperNote"));
    ASSERT_TRUE(button);
    // Clicks the toolbar button and waits until the selection differs from the one before the
    // click, since the new note is made in the background and selected when it is ready. The
    // selection therefore has to be settled before calling this: another change arriving late
    // would be taken for the new note's.
    const auto clickNew = [&]() -> QString {
        const QSet<QString> before = model->presentation().selection();
        button->click();
        awaitUntil([&] { return model->presentation().selection() != before; });
        return model->presentation().selectedNoteID().value_or(QString());
    };

    // By creation date and ascending, the note just made belongs at the end. With two notes listed
    // before it, that is row 2, counted from 0, rather than the top where the newest note usually
    // goes.
    model->noteList().setSort(NoteSort::created);
    model->noteList().setDirection(SortDirection::ascending);
    awaitUntil([&] { return model->noteList().direction() == SortDirection::ascending && view->rowModel()->rowCount() == 2; });
    const QString oldestFirst = clickNew();
    ASSERT_FALSE(oldestFirst.isEmpty());
    awaitUntil([&] { return view->rowModel()->rowCount() == 3; });
    EXPECT_EQ(view->rowModel()->row(oldestFirst), 2) << "the newest note is last, oldest first";

    // The saved search is written directly to the store, so the model's organization is read again
    // before the scope refers to it.
    auto fruit = model->store().search().createSavedSearch(QStringLiteral("Fruit"), QStringLiteral("apples"));
    await(fruit);
    await(model->organization().refreshNotebooks());
    // Once the scope's selection is chosen: the new note's is the change looked for.
    await(model->noteList().setScope(NoteScope::savedSearch(resultOf(fruit).id)));
    // One row, "Apples", because "Plums" doesn't contain the search's word. This has to hold
    // before the click so that the count afterwards says something about the new note.
    awaitUntil([&] { return view->rowModel()->rowCount() == 1; });
    const QString unmatched = clickNew();
    ASSERT_FALSE(unmatched.isEmpty());
    EXPECT_EQ(model->noteList().scope(), NoteScope::savedSearch(resultOf(fruit).id)) << "the scope stays";
    // The selected note and the listed notes are separate things: the new note is selected and can
    // be worked on while the list, which follows the saved search, has no row for it.
    EXPECT_FALSE(model->noteList().listedItem(unmatched)) << "the search doesn't match it";
    EXPECT_EQ(view->rowModel()->rowCount(), 1);
}

// The Labs switch as clicked in Settings: the toolbar's and the empty state's New Paper Note go
// at once and come back at once, over an empty list and over a listed note.
TEST_F(NoteList, NewPaperNoteButtonsFollowTheLabsSwitchWhileShown)
{
    NoteListView *view = open();
    ASSERT_TRUE(view);
    // The store is empty, so the window opens on the empty state, which has a New Paper Note
    // button of its own beside the toolbar's.
    awaitUntil([&] { return emptyTitle(view) == u"No Notes"; });
    auto *toolbar = view->findChild<QToolButton *>(QStringLiteral("newPaperNote"));
    auto *empty = view->findChild<QPushButton *>(QStringLiteral("paperAction"));
    ASSERT_TRUE(toolbar && empty);
    // Settings is a window of its own and isn't handed the list. The list has to notice the switch
    // by itself.
    SettingsView settings(nullptr);
    settings.show();
    auto *labs = settings.findChild<QCheckBox *>(QStringLiteral("paperNotes"));
    ASSERT_TRUE(labs);
    ASSERT_TRUE(labs->isChecked());
    // Asks whether the widget would be seen if the window is, which takes hidden parents below the
    // window into account and doesn't depend on the window being on screen.
    const auto shown = [&](QWidget *widget) { return widget->isVisibleTo(window.get()); };
    // On its box: the row is wider than the box and its title.
    const QPoint box(labs->height() / 2, labs->height() / 2);
    EXPECT_TRUE(shown(toolbar));
    EXPECT_TRUE(shown(empty));

    QTest::mouseClick(labs, Qt::LeftButton, Qt::NoModifier, box);
    // Makes sure the click really hit the check box; otherwise the checks that follow would report
    // on a switch that hadn't moved.
    ASSERT_FALSE(labs->isChecked());
    // Compared without any wait: the buttons have to be gone by the time the click returns.
    EXPECT_FALSE(shown(toolbar));
    EXPECT_FALSE(shown(empty));
    auto *newNote = view->emptyState()->findChild<QPushButton *>(QStringLiteral("action"));
    ASSERT_TRUE(newNote);
    EXPECT_TRUE(shown(newNote)) << "New Note stays";
    EXPECT_TRUE(saveScreen(*window, QStringLiteral("list-empty-paper-off.png")));
    {
        // The braces end the dark scheme before the test goes on in the usual appearance.
        const DarkScheme dark;
        EXPECT_TRUE(saveScreen(*window, QStringLiteral("list-empty-paper-off-dark.png")));
    }

    // Now the same over a list with a row in it. The refresh must not bring the toolbar's button
    // back while the switch is off, and switching on must show it although no empty state is
    // involved.
    create(QStringLiteral("Apples"));
    await(model->noteList().refreshNotes());
    awaitUntil([&] { return view->rowModel()->rowCount() == 1; });
    EXPECT_FALSE(shown(toolbar));
    QTest::mouseClick(labs, Qt::LeftButton, Qt::NoModifier, box);
    ASSERT_TRUE(labs->isChecked());
    EXPECT_TRUE(shown(toolbar));

    // Trashing the one listed note brings the empty state back, this time with the switch on, so
    // its paper button has to be shown again.
    await(model->notes().trashNotes({model->noteList().items().at(0)->id()}));
    awaitUntil([&] { return emptyTitle(view) == u"No Notes"; });
    EXPECT_TRUE(shown(empty));
}

// Checks both directions between the list's selection model and the model's presentation, which is
// the shared state the rest of the window reads. A change on either side has to reach the other
// without a wait.
TEST_F(NoteList, RowsFollowTheModelAndTheSelectionBothWays)
{
    for (int i = 0; i < 4; ++i)
        create(QStringLiteral("Note %1").arg(i), QStringLiteral("Body of note %1").arg(i));
    NoteListView *view = open();
    ASSERT_TRUE(view);
    // Asserted at once, because open() has already awaited the load and the rows below are read by
    // index.
    ASSERT_EQ(view->rowModel()->rowCount(), 4);
    EXPECT_EQ(view->title(), QStringLiteral("All Notes"));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("All Notes"));
    // Newest first, as the store lists them.
    EXPECT_EQ(view->rowModel()->item(0)->title(), QStringLiteral("Note 3"));

    // Clicking rows writes the presentation's selection; the subtitle counts a multiple one.
    view->rows()->selectionModel()->select(view->rowModel()->index(1), QItemSelectionModel::ClearAndSelect);
    EXPECT_EQ(model->presentation().selectedNoteID(), view->rowModel()->item(1)->id());
    EXPECT_EQ(subtitle(view), QStringLiteral("4 notes"));
    // Rows 0 to 2 make three notes. One selected note left the subtitle at "4 notes" a moment ago;
    // from two on it counts the selection.
    view->rows()->selectionModel()->select(QItemSelection(view->rowModel()->index(0), view->rowModel()->index(2)),
                                           QItemSelectionModel::ClearAndSelect);
    EXPECT_EQ(model->presentation().selection().size(), 3);
    EXPECT_EQ(subtitle(view), QStringLiteral("3 of 4 notes selected"));

    // And the model's selection shows in the list.
    model->presentation().setSelectedNoteID(view->rowModel()->item(3)->id());
    // Setting one note has to replace the three rows selected before, so the number of selected
    // rows matters as much as which one it is.
    const QModelIndexList selected = view->rows()->selectionModel()->selectedIndexes();
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(selected[0].row(), 3);

    // A renamed row repaints in place.
    view->rowModel()->item(3)->setTitle(QStringLiteral("Renamed"));
    // The item is shared between the model and the list: its new title is read through the row's
    // index without reloading the list.
    EXPECT_EQ(view->rowModel()->index(3).data().toString(), QStringLiteral("Renamed"));
}

// One window goes through the empty states in turn, so each step starts from what the one before
// left. The order of precedence it fixes is the Trash before filters, and filters before a plain
// empty list.
TEST_F(NoteList, EmptyStatesAndTheNoResultsSearch)
{
    NoteListView *view = open();
    ASSERT_TRUE(view);
    EXPECT_EQ(emptyTitle(view), QStringLiteral("No Notes"));
    EXPECT_EQ(view->emptyState()->findChild<QPushButton *>(QStringLiteral("action"))->text(), QStringLiteral("New Note"));
    EXPECT_EQ(subtitle(view), QStringLiteral("0 notes"));

    // The store has no notes at all, yet with a filter on the message speaks of no matches and
    // offers to clear the filters, since the filter is what the user can change.
    ListFilters pinned;
    pinned.pinned = true;
    model->noteList().setFilters(pinned);
    awaitUntil([&] { return emptyTitle(view) == u"No Matching Notes"; });
    EXPECT_EQ(emptyTitle(view), QStringLiteral("No Matching Notes"));
    // Looked up again after the wait: the empty state's button has the same object name whatever
    // it currently offers, so its text tells which action it is.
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

    // The pinned filter set in the Trash isn't cleared by hand here. The unpinned note made next
    // is listed at the end all the same, so the filter doesn't outlive the change of scope.
    model->noteList().setScope(NoteScope::all());
    // The new scope clears the search from the event loop; let it, before searching.
    QCoreApplication::processEvents();
    create(QStringLiteral("Orchard"), QStringLiteral("apples"));
    await(model->noteList().refreshNotes());
    model->search().setSearchText(QStringLiteral("zebra"));
    // The text is set at once but the results come later; isShown() marks when the list has turned
    // to them.
    awaitUntil([&] { return model->search().isShown(); });
    EXPECT_EQ(subtitle(view), QStringLiteral("0 results"));
    EXPECT_EQ(emptyTitle(view), QStringLiteral("No Results for \u201Czebra\u201D"));

    // Typing in the field searches; the model's text shows in the field.
    EXPECT_EQ(view->searchField()->text(), QStringLiteral("zebra"));
    EXPECT_EQ(view->searchField()->placeholderText(), QStringLiteral("Search notes"));
    // clear() empties the field without the textEdited signal, while each key typed afterwards
    // raises one, as it does for a user.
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
    // The sheet offers the current search as the name, so committing straight away would name the
    // search after its own text.
    EXPECT_EQ(sheet->nameField()->text(), QStringLiteral("apples"));
    sheet->nameField()->setText(QStringLiteral("Fruit"));
    sheet->commit();
    // Saving runs in the background, so the list of saved searches fills some time after the sheet
    // is committed.
    awaitUntil([&] { return !model->organization().savedSearches().empty(); });
    EXPECT_EQ(model->organization().savedSearches().at(0).name, QStringLiteral("Fruit"));
    // Emptying the text leaves the search: the subtitle counts notes again instead of results, and
    // Save Search disappears because there is nothing to save.
    model->search().setSearchText(QString());
    awaitUntil([&] { return !model->search().isShown(); });
    EXPECT_EQ(subtitle(view), QStringLiteral("1 note"));
    EXPECT_FALSE(save->isVisible());
}

// While a search stays open, new results are merged into the rows by removing, inserting and
// changing them. A model reset would make the view drop its selection and its place, so the number
// of resets is what this test counts.
TEST_F(NoteList, NewResultsReplaceTheShownOnesAndKeepTheSelection)
{
    const NoteSummary one = create(QStringLiteral("Alpha one"), QStringLiteral("common words"));
    const NoteSummary two = create(QStringLiteral("Alpha two"), QStringLiteral("common"));
    create(QStringLiteral("Gamma three"), QStringLiteral("common"));
    NoteListView *view = open();
    ASSERT_TRUE(view);
    int resets = 0;
    // Connected after the window has opened, so resets made while loading aren't counted.
    QObject::connect(view->rowModel(), &QAbstractItemModel::modelReset, view, [&] { ++resets; });
    model->presentation().setSelectedNoteID(two.id);

    // Fewer, more, as many and no results after the first: the rows are the results in order,
    // the selected note stays selected wherever its row went, and nothing resets the rows.
    const std::pair<QString, int> searches[] = {
        {QStringLiteral("common"), 3}, {QStringLiteral("alpha"), 2}, {QStringLiteral("one"), 1},
        {QStringLiteral("common"), 3}, {QStringLiteral("gamma"), 1}, {QStringLiteral("zebra"), 0},
        {QStringLiteral("alpha"), 2},
    };
    for (const auto &[text, count] : searches) {
        SCOPED_TRACE(text.toStdString());
        model->search().setSearchText(text);
        // Each part of the condition is needed. The search is already shown from the round before,
        // the text changes before its results arrive, and the row count alone could still be that
        // of the earlier search.
        awaitUntil([&] { return model->search().isShown() && model->search().searchText() == text
                                && view->rowModel()->rowCount() == count; });
        const std::vector<NoteItemPtr> &results = *model->search().searchItems();
        ASSERT_EQ(view->rowModel()->rowCount(), int(results.size()));
        for (int row = 0; row < count; ++row)
            EXPECT_EQ(view->rowModel()->item(row)->id(), results[std::size_t(row)]->id());
        // The presentation keeps the note selected even while the results don't contain it, as for
        // "one" and "zebra". That is how its row comes back selected when "common" or "alpha"
        // lists it again.
        EXPECT_EQ(model->presentation().selection(), QSet<QString>{two.id});
        const QModelIndexList selected = view->rows()->selectionModel()->selectedIndexes();
        const int twoRow = view->rowModel()->row(two.id);
        // A selected note without a row leaves the view with no selected row; the view mustn't
        // move the selection to a neighbour.
        ASSERT_EQ(selected.size(), twoRow >= 0 ? 1 : 0);
        if (twoRow >= 0) {
            EXPECT_EQ(selected[0].row(), twoRow);
        }
        EXPECT_EQ(view->emptyState() != nullptr, count == 0);
        // The expected text is built with one note selected, and in a search that doesn't show:
        // the subtitle only counts results.
        EXPECT_EQ(subtitle(view), listSubtitle(count, true, 1));
    }
    // The single reset belongs to the change from the plain list to the first results; the six
    // later searches add none.
    EXPECT_EQ(resets, 1) << "only entering the search resets the rows";
    EXPECT_GE(view->rowModel()->row(one.id), 0);
    shoot(QStringLiteral("list-results-swapped.png"));
}

// The same command does two things. Outside the Trash it moves the notes there without asking,
// since that can be undone; in the Trash it deletes for good and asks first.
TEST_F(NoteList, DeleteTrashesElsewhereAndAsksInTheTrash)
{
    const NoteSummary first = create(QStringLiteral("First"));
    const NoteSummary second = create(QStringLiteral("Second"));
    const NoteSummary third = create(QStringLiteral("Third"));
    NoteListView *view = open();
    ASSERT_TRUE(view);

    // Nothing selected: nothing happens.
    model->presentation().setSelection({});
    // With nothing selected the command must neither ask nor change a row.
    view->deleteSelected();
    EXPECT_FALSE(view->deleteConfirmation());
    EXPECT_EQ(view->rowModel()->rowCount(), 3);

    model->presentation().setSelection({first.id, second.id});
    view->rows()->setFocus();
    // The key goes to the list itself, so this covers the shortcut, where the call above covered
    // the method.
    QTest::keyClick(view->rows(), Qt::Key_Delete);
    awaitUntil([&] { return view->rowModel()->rowCount() == 1; });
    EXPECT_EQ(view->rowModel()->item(0)->id(), third.id);
    EXPECT_FALSE(view->deleteConfirmation());

    model->noteList().setScope(NoteScope::trash());
    awaitUntil([&] { return view->rowModel()->rowCount() == 2; });
    model->presentation().setSelection({first.id});
    view->deleteSelected();
    // The question is open while deleteSelected() has already returned, so it doesn't block. The
    // test can read it and answer it through deleteConfirmation(), which is null when nothing is
    // being asked.
    ASSERT_TRUE(view->deleteConfirmation());
    EXPECT_EQ(view->deleteConfirmation()->text(), QStringLiteral("Delete this note permanently?"));
    EXPECT_EQ(view->deleteConfirmation()->informativeText(), QStringLiteral("This can't be undone."));
    // Return, as typed on the question, cancels: it deletes nothing.
    QMessageBox *asked = view->deleteConfirmation();
    asked->activateWindow();
    // A focus widget exists only once a window is active, and activation arrives from the window
    // system later, so the key can't be sent before this holds.
    awaitUntil([&] { return QApplication::focusWidget() && asked->isAncestorOf(QApplication::focusWidget()); });
    EXPECT_EQ(asked->defaultButton(), asked->button(QMessageBox::Cancel));
    // Return presses the focused button. Cancel has to hold both the default and the focus, or a
    // quick Return would delete.
    EXPECT_EQ(QApplication::focusWidget(), asked->button(QMessageBox::Cancel));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    awaitUntil([&] { return !view->deleteConfirmation(); });
    // The list is read afresh from the store, so the two rows prove that the notes still exist and
    // not merely that the view hadn't caught up.
    await(model->noteList().refreshNotes());
    EXPECT_EQ(view->rowModel()->rowCount(), 2);

    model->presentation().setSelection({first.id, second.id});
    // Backspace does the same as Delete, and the question's text now counts the two notes.
    QTest::keyClick(view->rows(), Qt::Key_Backspace);
    ASSERT_TRUE(view->deleteConfirmation());
    EXPECT_EQ(view->deleteConfirmation()->text(), QStringLiteral("Delete 2 notes permanently?"));
    // Deleting takes an explicit click on this button, found by name because it is not the default
    // one.
    view->deleteConfirmation()->findChild<QPushButton *>(QStringLiteral("deletePermanently"))->click();
    awaitUntil([&] { return view->rowModel()->rowCount() == 0; });
    EXPECT_EQ(emptyTitle(view), QStringLiteral("Trash Is Empty"));
}

// The style is kept in the settings and the view follows it at once. Row heights must rank compact
// below list below cards, which is checked on the same first row.
TEST_F(NoteList, TheThreeStylesAndTheirScreens)
{
    const NoteSummary pinned = create(QStringLiteral("Garden plan"), QStringLiteral("Tomatoes by the south wall, beans along the fence, and herbs in pots near the kitchen door."));
    // A note with neither title nor text puts the placeholders for both into the saved screens;
    // the next one has line breaks in its text, which a snippet has to fold.
    create(QString(), QString());
    create(QStringLiteral("Reading list"), QStringLiteral("Essays on craft\nA history of maps\nPoems for winter"));
    create(QStringLiteral("Trip to the coast"), QStringLiteral("Trains leave at nine; bring the orchard notes and a warm coat."));
    await(model->notes().setPinned({pinned.id}, true));
    NoteListView *view = open();
    ASSERT_TRUE(view);
    // Read again after pinning, so the pinned note is in its place at the top before the rows are
    // measured.
    await(model->noteList().refreshNotes());
    model->presentation().setSelectedNoteID(pinned.id);
    // Unknown values read as the list.
    Settings().setNoteListStyle(QStringLiteral("mosaic"));
    // Read directly after the setting was written, with no event loop in between, so the view has
    // to take the change synchronously.
    EXPECT_EQ(view->style(), NoteListStyle::list);
    shoot(QStringLiteral("list-list.png"));
    // The list style is the yardstick for the two other styles below.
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
    // Back from cards to the list style, in which the results are then saved as a screen with the
    // hit highlighted.
    Settings().setNoteListStyle(QStringLiteral("list"));
    shoot(QStringLiteral("list-search.png"));
}

namespace {

// A picture in three bands from top to bottom (or left to right), its middle band blue.
QByteArray bandedPNG(QSize size, bool across)
{
    // The new image's pixels are undefined until something is painted, so the three bands together
    // have to cover all of it.
    QImage picture(size, QImage::Format_RGB32);
    QPainter painter(&picture);
    const QColor bands[] = {Qt::red, Qt::blue, Qt::green};
    for (int i = 0; i < 3; ++i) {
        // Each band is one pixel longer than a third, so rounding leaves no unpainted gap. For 900
        // pixels the bands are 301 long and start at 0, 300 and 600; the next one paints over the
        // extra pixel, and the last is clipped at the edge.
        const QRect band = across ? QRect(size.width() * i / 3, 0, size.width() / 3 + 1, size.height())
                                  : QRect(0, size.height() * i / 3, size.width(), size.height() / 3 + 1);
        painter.fillRect(band, bands[i]);
    }
    // The painter has to be finished before the image is saved, while it still holds the image as
    // its paint device.
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    return bytes;
}

// A body with a line of text and then the picture. The id is merely written down, so one that
// belongs to no resource gives a note whose picture is missing.
DocNode withPicture(const QString &resourceID)
{
    ImageAttributes image;
    image.resourceID = resourceID;
    Block block;
    block.kind = BlockKind::image(image);
    Block text;
    text.inlines.push_back(Inline::run(QStringLiteral("Seen from the harbour wall.")));
    return Blocks::build(std::vector<Block>{text, block});
}

} // namespace

// A card shows its note's first picture in the square at its right, filling it; a note without
// a picture has no square, one whose picture is gone keeps the placeholder. Paper rows' badge
// tells screen readers and the pointer what it is.
TEST_F(NoteList, CardsShowTheCoverPictureAndPaperRowsSayWhatTheyAre)
{
    // Puts a picture into the store and returns its id. What the importer is to know about the
    // data, such as its kind and size, is filled in here by hand.
    const auto picture = [&](const QByteArray &bytes) {
        ResourceInspection inspection;
        inspection.filename = QStringLiteral("view.png");
        inspection.kind = ResourceKind::image;
        inspection.mimeType = QStringLiteral("image/png");
        inspection.byteSize = bytes.size();
        return resultOf(model->store().resources().importResource(ID::make(), ResourceSource::fromData(bytes), inspection)).id;
    };
    const QString tall = picture(bandedPNG(QSize(300, 900), false));
    const QString wide = picture(bandedPNG(QSize(900, 300), true));
    // An id that was made but never imported: the note will name a cover that the store can't
    // supply.
    const QString gone = ID::make();
    const auto note = [&](const QString &title, const QString &resourceID) {
        return resultOf(model->store().notes().createNote(std::nullopt, title, withPicture(resourceID)));
    };
    const NoteSummary portrait = note(QStringLiteral("Lighthouse"), tall);
    const NoteSummary landscape = note(QStringLiteral("Harbour"), wide);
    const NoteSummary missing = note(QStringLiteral("Lost picture"), gone);
    const NoteSummary plain = create(QStringLiteral("No picture"), QStringLiteral("Only words here."));
    // The cover comes from the picture in the note's body as the store read it at creation;
    // nothing here sets it. Without it the card would have nothing to load.
    ASSERT_EQ(portrait.coverResourceID, tall);
    Settings().setNoteListStyle(QStringLiteral("cards"));
    NoteListView *view = open();
    ASSERT_TRUE(view);
    const std::optional<QString> paper = newPaperNote();
    ASSERT_TRUE(paper);
    // The four notes made before the window opened and the paper note.
    awaitUntil([&] { return view->rowModel()->row(*paper) >= 0 && view->rowModel()->rowCount() == 5; });

    auto *rows = static_cast<NoteRowDelegate *>(view->rows()->itemDelegate());
    // Covers are loaded when a card is painted, so the repaint is what starts them, and the wait
    // below follows.
    view->rows()->viewport()->update();
    // cover() gives nothing while a picture is still on its way, and a null picture once it is
    // known that there is none. Waiting for all three therefore also waits for the failed one.
    awaitUntil([&] { return rows->cover(tall) && rows->cover(wide) && rows->cover(gone); });
    ASSERT_FALSE(rows->cover(tall)->isNull());
    // The delegate keeps reduced copies: the 300 by 900 picture reduced to a height of 192 is 64
    // wide, just enough to fill the 64 square.
    EXPECT_LE(std::max(rows->cover(tall)->width(), rows->cover(tall)->height()), 192) << "small pictures only";
    EXPECT_TRUE(rows->cover(gone)->isNull()) << "the service has no picture";
    settleLayouts();

    // The square's corners: a tall picture is cut at top and bottom, a wide one at the sides, so
    // both show their middle band; a gone picture the grey placeholder; no picture, no square.
    const QImage shown = view->rows()->viewport()->grab().toImage();
    const qreal scale = shown.devicePixelRatio();
    // Repeats the card's layout: a square of 64, set 6 below the row's top and 8 inside the inset
    // of the row's background. A change to that layout in the delegate has to be made here too, or
    // the samples land beside the picture.
    const auto square = [&](const NoteSummary &summary) {
        const QRect rect = view->rows()->visualRect(view->rowModel()->index(view->rowModel()->row(summary.id)));
        return QRect(rect.right() - NoteRowBackground::horizontalInset - 8 - 64, rect.top() + 6, 64, 64);
    };
    const auto colorAt = [&](const QPoint &at) { return shown.pixelColor(at * scale); };
    const auto blueish = [](QColor c) { return c.blue() > 200 && c.red() < 60 && c.green() < 60; };
    // Filling the square cuts off what sticks out. The tall picture becomes 64 by 192 and its
    // middle 64 are shown, which is exactly the blue band; the wide one works the same way
    // sideways. Red or green near a corner would mean that the picture was squeezed instead of
    // cut.
    for (const NoteSummary &summary : {portrait, landscape}) {
        const QRect box = square(summary);
        // The samples stay 8 pixels away from the corners, so a rounded corner or a softened edge
        // isn't mistaken for a wrong picture.
        for (const QPoint &at : {box.topLeft() + QPoint(8, 8), box.bottomRight() - QPoint(8, 8), box.center()})
            EXPECT_TRUE(blueish(colorAt(at))) << summary.title.toStdString() << " " << colorAt(at).name().toStdString();
    }
    // Taken where the picture would be on the card without one, which gives the colour to compare
    // with: the placeholder has to differ from it, and the plain card has to show it up to the
    // corner too.
    const QColor background = colorAt(square(plain).center());
    EXPECT_NE(colorAt(square(missing).center()), background) << "the placeholder square";
    EXPECT_FALSE(blueish(colorAt(square(missing).center())));
    EXPECT_EQ(colorAt(square(plain).topLeft() + QPoint(4, 4)), background);

    // The paper badge: its name for screen readers and its help tag.
    const QModelIndex paperRow = view->rowModel()->index(view->rowModel()->row(*paper));
    EXPECT_TRUE(paperRow.data(Qt::AccessibleDescriptionRole).toString().contains(QStringLiteral("Paper Note")));
    EXPECT_FALSE(view->rowModel()->index(view->rowModel()->row(plain.id)).data(Qt::AccessibleDescriptionRole)
                     .toString().contains(QStringLiteral("Paper Note")));
    const QRect paperRect = view->rows()->visualRect(paperRow);
    QStringList helps;
    // The badge's exact place depends on the font, so the title line is scanned over its first 80
    // pixels at half its height, and one hit is enough.
    for (int x = paperRect.left(); x < paperRect.left() + 80; ++x)
        helps << rows->helpAt(QPoint(x, paperRect.top() + 6 + QFontMetrics(view->rows()->font()).height() / 2), paperRow);
    EXPECT_TRUE(helps.contains(PaperNoteBadge::help));
    EXPECT_EQ(PaperNoteBadge::help,
              QStringLiteral("Paper Note. Search finds its title and typed text; handwriting search isn't available yet."));

    // The note pane loads the note in the background. Waiting for its session to be ready keeps a
    // half loaded pane out of the saved screens.
    model->presentation().setSelectedNoteID(portrait.id);
    awaitUntil([&] {
        const EditorSession *session = window->findChild<DetailView *>()->session();
        return session && session->noteID() == portrait.id && session->phase() == EditorSession::Phase::ready;
    });
    shoot(QStringLiteral("list-cards-covers.png"));
    // Lives to the end of the test, so it is gone before TearDown closes the window.
    const DarkScheme scheme;
    shoot(QStringLiteral("list-cards-covers-dark.png"));
}

namespace {

// The texts of all rows in order, section headers included, so a comparison also checks the
// grouping.
QStringList offered(QAbstractItemView *list)
{
    QStringList out;
    for (int row = 0; row < list->model()->rowCount(); ++row)
        out << list->model()->index(row, 0).data().toString();
    return out;
}

// The first row with exactly this text, or an invalid index when there is none. Tests use
// isValid() on the result to wait for a suggestion that comes later.
QModelIndex offeredEntry(QAbstractItemView *list, const QString &label)
{
    for (int row = 0; row < list->model()->rowCount(); ++row)
        if (list->model()->index(row, 0).data().toString() == label)
            return list->model()->index(row, 0);
    return {};
}

} // namespace

TEST_F(NoteList, AChosenSuggestionReplacesTheSearchText)
{
    create(QStringLiteral("Garden plan"), QStringLiteral("Tomatoes and beans"));
    NoteListView *view = open();
    ASSERT_TRUE(view);
    // Two tags that share the start "wo"; the backslash in the second is there to test the
    // escaping in the search text.
    await(model->organization().createTag(QStringLiteral("work"), std::nullopt));
    await(model->organization().createTag(QStringLiteral("wool\\socks"), std::nullopt));
    awaitUntil([&] { return model->organization().tags().size() == 2; });
    QLineEdit *field = view->searchField();
    QAbstractItemView *list = view->suggestionList();
    // Keyboard focus, and with it the popup's behaviour, depends on the window being the active
    // one.
    window->activateWindow();
    field->setFocus();

    // Typing offers the names for the last word under headers; choosing keeps the term before it.
    QTest::keyClicks(field, QStringLiteral("is:pinned wo"));
    // Tag names come from what the model already holds, so they have to be offered as soon as the
    // key is typed. Suggested notes need a finished search, and those are waited for further down.
    ASSERT_TRUE(list->isVisible());
    EXPECT_EQ(offered(list), (QStringList{QStringLiteral("Tags"), QStringLiteral("wool\\socks"), QStringLiteral("work")}));
    // A header is a row like the others in the popup's model; it is its flags that keep it from
    // being chosen.
    EXPECT_FALSE(list->model()->flags(list->model()->index(0, 0)) & Qt::ItemIsSelectable) << "headers can't be chosen";
    list->setCurrentIndex(offeredEntry(list, QStringLiteral("wool\\socks")));
    QTest::keyClick(list, Qt::Key_Return);
    // The earlier term stays and "wo" is replaced. The name is quoted, its backslash doubled
    // inside the quotes, and a space follows so that the next term can be typed right away.
    EXPECT_EQ(field->text(), QStringLiteral("is:pinned tag:\"wool\\\\socks\" "));
    // The text is put in by the program, not typed, so the search has to be told as well; the two
    // must not drift apart.
    EXPECT_EQ(model->search().searchText(), field->text());
    EXPECT_FALSE(list->isVisible());

    // A note from the finished search replaces everything with its quoted title, by a click.
    field->clear();
    QTest::keyClicks(field, QStringLiteral("garden"));
    // The title turns up when the search for "garden" has finished, some time after the last key.
    awaitUntil([&] { return offeredEntry(list, QStringLiteral("Garden plan")).isValid(); });
    ASSERT_TRUE(list->isVisible());
    const QModelIndex note = offeredEntry(list, QStringLiteral("Garden plan"));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(note).center());
    // Unlike a tag, a note's title replaces the entire text and gets no space after it.
    EXPECT_EQ(field->text(), QStringLiteral("\"Garden plan\""));
    EXPECT_EQ(model->search().searchText(), QStringLiteral("\"Garden plan\""));
    EXPECT_FALSE(list->isVisible());

    // New results while moving through the list keep the entry the user is on.
    field->clear();
    QTest::keyClicks(field, QStringLiteral("wo"));
    list->setCurrentIndex(offeredEntry(list, QStringLiteral("work")));
    // Raised by hand to make the suggestions refresh while the user is on an entry. The highlight
    // must stay with the entry itself.
    emit model->search().searchItemsChanged();
    EXPECT_EQ(list->currentIndex().data().toString(), QStringLiteral("work"));
    QTest::keyClick(list, Qt::Key_Escape);

    // Escape closes the list until the next keystroke; nothing to offer closes it too.
    field->clear();
    QTest::keyClicks(field, QStringLiteral("w"));
    ASSERT_TRUE(list->isVisible());
    QTest::keyClick(list, Qt::Key_Escape);
    EXPECT_FALSE(list->isVisible());
    // The text is still "w" and the new tag would match it, but a change in the model must not
    // reopen a list that the user has closed.
    await(model->organization().createTag(QStringLiteral("weekend"), std::nullopt));
    awaitUntil([&] { return model->organization().tags().size() == 3; });
    EXPECT_FALSE(list->isVisible());
    QTest::keyClicks(field, QStringLiteral("e"));
    // The next key opens it again, for "we", which leaves just the new tag.
    EXPECT_EQ(offered(list), (QStringList{QStringLiteral("Tags"), QStringLiteral("weekend")}));
    // With "wezz" nothing matches, and the popup closes instead of showing an empty frame.
    QTest::keyClicks(field, QStringLiteral("zz"));
    EXPECT_FALSE(list->isVisible());
}

// The suggestions from the keyboard, typed into the window as a user types: Down and Up move
// through the entries over the section headers, and Return takes the highlighted one; with none
// highlighted Return leaves the search as typed. Each case opens the list again after the one
// before chose from it.
TEST_F(NoteList, TheArrowKeysMoveThroughTheSuggestionsAndReturnTakesTheHighlightedOne)
{
    NoteListView *view = open();
    ASSERT_TRUE(view);
    for (const QString &name : {QStringLiteral("wool"), QStringLiteral("work")})
        await(model->organization().createTag(name, std::nullopt));
    await(model->organization().createNotebook(QStringLiteral("Workshop"), std::nullopt));
    awaitUntil([&] {
        // The notebook is looked for by name, since the store may hold others that this test
        // didn't make.
        const std::vector<Notebook> &notebooks = model->organization().notebooks();
        return model->organization().tags().size() == 2
            && std::any_of(notebooks.begin(), notebooks.end(), [](const Notebook &n) { return n.name == u"Workshop"; });
    });
    // A new notebook opens; back in all notes, the scope's change has cleared the search before
    // anything is typed.
    await(model->noteList().setScope(NoteScope::all()));
    QLineEdit *field = view->searchField();
    QAbstractItemView *list = view->suggestionList();
    window->activateWindow();
    QApplication::setActiveWindow(window.get());
    // The keys below are sent to the window and not to a widget, so they reach the field only once
    // the window has the focus.
    awaitUntil([&] { return QGuiApplication::focusWindow() == window->windowHandle(); });

    struct Case {
        const char *name;
        std::vector<Qt::Key> keys; // after typing "wo", the last one a Return
        const char *searched;
    };
    // With "wo" the rows are Tags, wool, work, Notebooks, Workshop. Three times Down visits wool,
    // work and Workshop, stepping over the second header. Up from nothing goes to Workshop and
    // then over the header to work. Up and then Down goes past the end, back to nothing
    // highlighted, so Return leaves "wo". One case uses Enter, the key of the number pad, which
    // has to work like Return.
    const Case cases[] = {
        {"nothing highlighted", {Qt::Key_Return}, "wo"},
        {"Down to the first entry", {Qt::Key_Down, Qt::Key_Return}, "tag:\"wool\" "},
        {"Down over a section's header", {Qt::Key_Down, Qt::Key_Down, Qt::Key_Down, Qt::Key_Enter},
         "notebook:\"Workshop\" "},
        {"Up from none to the last, and on", {Qt::Key_Up, Qt::Key_Up, Qt::Key_Return}, "tag:\"work\" "},
        {"Down past the last entry to none", {Qt::Key_Up, Qt::Key_Down, Qt::Key_Return}, "wo"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        field->clear();
        field->setFocus();
        // Typed key by key into the window, so the field gets them the way real typing arrives and
        // opens its suggestions.
        for (const char *typed = "wo"; *typed; ++typed)
            QTest::keyClick(window->windowHandle(), *typed);
        awaitUntil([&] { return list->isVisible(); });
        // The positions in the cases count on exactly these rows, so a different offer stops the
        // test here.
        ASSERT_EQ(offered(list), (QStringList{QStringLiteral("Tags"), QStringLiteral("wool"), QStringLiteral("work"),
                                              QStringLiteral("Notebooks"), QStringLiteral("Workshop")}));
        EXPECT_TRUE(list->selectionModel()->selectedIndexes().isEmpty())
            << "the list opens with nothing highlighted, whatever was chosen before";
        // Sent to the window as well, though the popup is open: that the keys find their way to
        // the suggestions is part of what is checked.
        for (const Qt::Key key : c.keys)
            QTest::keyClick(window->windowHandle(), key);
        // Return closes the list in each case, also when nothing is highlighted and the text stays
        // as typed.
        awaitUntil([&] { return !list->isVisible(); });
        EXPECT_EQ(field->text(), QString::fromUtf8(c.searched));
        EXPECT_EQ(model->search().searchText(), field->text());
    }
}

// Escape typed into the search field: with the suggestions open it closes them and keeps the
// text; then, or with nothing offered, it empties the field and the whole list comes back.
TEST_F(NoteList, EscapeClosesTheSuggestionsThenClearsTheSearch)
{
    create(QStringLiteral("Garden plan"), QStringLiteral("Tomatoes and beans"));
    create(QStringLiteral("Kitchen list"), QStringLiteral("Flour and salt"));
    NoteListView *view = open();
    ASSERT_TRUE(view);
    QLineEdit *field = view->searchField();
    QAbstractItemView *list = view->suggestionList();
    window->activateWindow();
    QApplication::setActiveWindow(window.get());
    awaitUntil([&] { return QGuiApplication::focusWindow() == window->windowHandle(); });
    awaitUntil([&] { return view->rowModel()->rowCount() == 2; });
    // Puts the focus into the field before typing, since a closed popup or a cleared search might
    // have left it elsewhere, and then types through the window.
    const auto type = [&](const char *text) {
        field->setFocus();
        for (const char *typed = text; *typed; ++typed)
            QTest::keyClick(window->windowHandle(), *typed);
    };

    type("garden");
    // Both conditions are needed: the popup's rows outlive its being shown, so an entry can be
    // found while the list is hidden.
    awaitUntil([&] { return offeredEntry(list, QStringLiteral("Garden plan")).isValid() && list->isVisible(); });
    EXPECT_EQ(view->rowModel()->rowCount(), 1);
    // The first Escape is used up by the popup; neither the field nor the search may notice it.
    QTest::keyClick(window->windowHandle(), Qt::Key_Escape);
    awaitUntil([&] { return !list->isVisible(); });
    EXPECT_EQ(field->text(), QStringLiteral("garden"));
    EXPECT_EQ(model->search().searchText(), QStringLiteral("garden"));
    QTest::keyClick(window->windowHandle(), Qt::Key_Escape);
    // The field and the search text are emptied within the key press itself. The rows follow when
    // the list has been switched back, hence the wait after these two checks.
    EXPECT_EQ(field->text(), QString());
    EXPECT_EQ(model->search().searchText(), QString());
    awaitUntil([&] { return !model->search().isShown() && view->rowModel()->rowCount() == 2; });
    // The user can go on typing at once.
    EXPECT_TRUE(field->hasFocus());

    // Nothing offered: the first Escape clears.
    type("zzqq");
    // The search has to be finished with no hits before Escape is sent, so it is certain that no
    // suggestion is still to come and take the key.
    awaitUntil([&] { return model->search().isShown() && view->rowModel()->rowCount() == 0; });
    EXPECT_FALSE(list->isVisible());
    QTest::keyClick(window->windowHandle(), Qt::Key_Escape);
    EXPECT_EQ(field->text(), QString());
    awaitUntil([&] { return !model->search().isShown() && view->rowModel()->rowCount() == 2; });
}

// The bar has one chip for each active filter and is hidden when there is none. The chips are made
// anew on each change, which is why the helpers here skip chips that are on their way out and why
// the bar's height is compared again and again.
TEST_F(NoteList, TheFilterBarShowsTheFiltersAndRemovesThem)
{
    NoteListView *view = open();
    ASSERT_TRUE(view);
    await(model->organization().createTag(QStringLiteral("home"), std::nullopt));
    awaitUntil([&] { return model->organization().tags().size() == 1; });
    const QString home = model->organization().tags().at(0).id;
    QWidget *bar = view->filterBar();
    EXPECT_FALSE(bar->isVisible());
    // Lets pending events run and then reads the visible chips in order. Chips being replaced are
    // hidden first and destroyed later, so without the check for hidden ones an old title would
    // appear beside the new.
    const auto chipTitles = [&] {
        QCoreApplication::processEvents();
        QStringList out;
        for (QWidget *chip : bar->findChildren<QWidget *>(QStringLiteral("filterChip")))
            if (!chip->isHidden())
                out << chip->findChild<QLabel *>(QStringLiteral("title"))->text();
        return out;
    };

    // Only a tag filter: one chip and Clear; its removal empties the filters and hides the bar.
    model->noteList().toggleTagFilter(home);
    awaitUntil([&] { return bar->isVisible(); });
    EXPECT_EQ(chipTitles(), QStringList{QStringLiteral("home")});
    settleLayouts();
    // The height with a single chip in place is what the bar must keep each time its chips are
    // made again.
    const int barHeight = bar->height();
    EXPECT_GT(barHeight, 20);
    // A second filter while the bar shows: its chips made again, at the bar's height.
    ListFilters two = model->noteList().filters();
    two.pinned = true;
    model->noteList().setFilters(two);
    // The flag comes before the tag, although the tag was chosen first: the chips' order is fixed
    // and doesn't follow the order of clicks.
    EXPECT_EQ(chipTitles(), QStringList({QStringLiteral("Pinned"), QStringLiteral("home")}));
    EXPECT_TRUE(saveScreen(*view, QStringLiteral("list-filter-bar.png"), Widths::asShown));
    EXPECT_EQ(bar->height(), barHeight);
    {
        const DarkScheme scheme;
        EXPECT_TRUE(saveScreen(*view, QStringLiteral("list-filter-bar-dark.png"), Widths::asShown));
    }
    ListFilters one;
    one.tagIDs = {home};
    model->noteList().setFilters(one);
    EXPECT_EQ(chipTitles(), QStringList{QStringLiteral("home")});
    // Removed chips go away from the event loop; only the shown ones count.
    const auto removeButtons = [&] {
        // The close buttons of the visible chips, in the chips' order. It is the chip around the
        // button that gets hidden, so the parent is asked.
        std::vector<QToolButton *> out;
        for (QToolButton *button : bar->findChildren<QToolButton *>(QStringLiteral("remove")))
            if (!button->parentWidget()->isHidden())
                out.push_back(button);
        return out;
    };
    QToolButton *remove = removeButtons().at(0);
    // The button shows just a symbol, so its name for screen readers has to say which filter it
    // removes.
    EXPECT_EQ(remove->accessibleName(), QStringLiteral("Remove filter home"));
    remove->click();
    // The filters are empty as soon as the click returns; the bar itself may hide a little later.
    EXPECT_FALSE(model->noteList().filters().isOn());
    awaitUntil([&] { return !bar->isVisible(); });

    // A tag that is gone (deleted elsewhere) keeps an empty chip until removed; removing a
    // flag keeps the rest.
    const QString gone = QStringLiteral("no-such-tag");
    ListFilters filters;
    filters.pinned = true;
    filters.tagIDs = {gone};
    model->noteList().setFilters(filters);
    // A tag id without a tag can't be named, but its chip must still be there: the filter is in
    // force, and the chip is the way to remove it.
    EXPECT_EQ(chipTitles(), QStringList({QStringLiteral("Pinned"), QString()}));
    // The first button is the Pinned chip's. Only that flag may go; the unknown tag has to stay in
    // the filters.
    removeButtons().at(0)->click();
    EXPECT_EQ(model->noteList().filters().tagIDs, std::vector<QString>{gone});
    EXPECT_FALSE(model->noteList().filters().pinned);
    EXPECT_EQ(chipTitles(), QStringList{QString()});
    // Made again while the bar showed: as tall as before, and Clear takes a click of the mouse.
    settleLayouts();
    EXPECT_EQ(bar->height(), barHeight);
    // Goes through all buttons of this name because replaced ones can linger hidden, and sends a
    // real mouse click, which would miss a button that had been given no size.
    for (QToolButton *clear : bar->findChildren<QToolButton *>(QStringLiteral("clearFilters")))
        if (!clear->isHidden())
            QTest::mouseClick(clear, Qt::LeftButton);
    EXPECT_FALSE(model->noteList().filters().isOn());
}

// The popup's model is brought from one offer to the next with the fewest signals. A reset would
// make the popup lose its highlighted entry and its place.
TEST_F(NoteList, SuggestionRowsChangeInPlace)
{
    NoteListView *view = open();
    ASSERT_TRUE(view);
    for (const QString &name : {QStringLiteral("walk"), QStringLiteral("wool"), QStringLiteral("work")})
        await(model->organization().createTag(name, std::nullopt));
    awaitUntil([&] { return model->organization().tags().size() == 3; });
    QLineEdit *field = view->searchField();
    QAbstractItemView *list = view->suggestionList();
    window->activateWindow();
    field->setFocus();
    QTest::keyClicks(field, QStringLiteral("w"));
    ASSERT_TRUE(list->isVisible());
    EXPECT_EQ(offered(list), (QStringList{QStringLiteral("Tags"), QStringLiteral("walk"), QStringLiteral("wool"),
                                          QStringLiteral("work")}));

    // The popup's own rows, behind the completer.
    QAbstractItemModel *rows = view->findChild<QCompleter *>()->model();
    // The spies count signals and not rows: one dataChanged may cover several rows.
    QSignalSpy resets(rows, &QAbstractItemModel::modelReset);
    QSignalSpy removed(rows, &QAbstractItemModel::rowsRemoved);
    QSignalSpy inserted(rows, &QAbstractItemModel::rowsInserted);
    QSignalSpy changed(rows, &QAbstractItemModel::dataChanged);
    struct Step {
        const char *name;
        std::function<void()> type;
        QStringList offered;
        int removed, inserted, changed;
    };
    // From "w" to "wo" the rows walk, wool, work become wool, work: rows 1 and 2 get new contents,
    // reported in one change, and the last row goes. Back to "w" the same two rows change again
    // and one row is added at the end. The middle step repeats the signal for an unchanged text,
    // which has to cause nothing at all.
    const Step steps[] = {
        {"a narrower word: one row goes, the rows before it change once",
         [&] { QTest::keyClicks(field, QStringLiteral("o")); },
         {QStringLiteral("Tags"), QStringLiteral("wool"), QStringLiteral("work")}, 1, 0, 1},
        {"the same offer again changes nothing", [&] { view->searchField()->textEdited(field->text()); },
         {QStringLiteral("Tags"), QStringLiteral("wool"), QStringLiteral("work")}, 0, 0, 0},
        {"a wider word: the row comes back at the end", [&] { QTest::keyClick(field, Qt::Key_Backspace); },
         {QStringLiteral("Tags"), QStringLiteral("walk"), QStringLiteral("wool"), QStringLiteral("work")}, 0, 1, 1},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        // The expected numbers are for one step each, so what earlier steps counted is dropped
        // first.
        resets.clear(), removed.clear(), inserted.clear(), changed.clear();
        step.type();
        EXPECT_TRUE(list->isVisible());
        EXPECT_EQ(offered(list), step.offered);
        EXPECT_EQ(resets.size(), 0);
        EXPECT_EQ(removed.size(), step.removed);
        EXPECT_EQ(inserted.size(), step.inserted);
        EXPECT_EQ(changed.size(), step.changed);
    }
}

// Follows one row, "Garden plan", through everything a search result can carry: a pin, five tags,
// a file and a meaning it was found by. What screen readers hear has to match what the current
// style shows.
TEST_F(NoteList, SearchRowsCarryAttributionsAndTheSuggestionsScreen)
{
    const NoteSummary garden = create(QStringLiteral("Garden plan"), QStringLiteral("Tomatoes by the south wall and the orchard gate."));
    const NoteSummary trip = create(QStringLiteral("Orchard visit"), QStringLiteral("Apples, pears and the old orchard press."));
    create(QStringLiteral("Reading list"), QStringLiteral("Essays on craft"));
    await(model->notes().setPinned({garden.id, trip.id}, true));
    NoteListView *view = open();
    ASSERT_TRUE(view);
    // The names are chosen for their order: "plans 2" belongs before "plans 10", and the capital Z
    // must not put "Zinnias" ahead of the small letters.
    for (const QString &name : {QStringLiteral("fruit"), QStringLiteral("outdoors"), QStringLiteral("plans 10"),
                               QStringLiteral("plans 2"), QStringLiteral("Zinnias")})
        await(model->organization().createTag(name, std::nullopt));
    awaitUntil([&] { return model->organization().tags().size() == 5; });
    await(model->organization().addTag(QStringLiteral("fruit"), {garden.id}));
    const std::vector<Tag> tags = model->organization().tags(); // the awaits below reload the model's list
    // The tag "fruit" is skipped because the note already has it and toggling would take it off
    // again.
    for (const Tag &tag : tags)
        if (tag.name != u"fruit")
            await(model->organization().toggleTag(tag.id, {garden.id}));
    ListFilters pinned;
    pinned.pinned = true;
    model->noteList().setFilters(pinned);
    // The filter leaves the two pinned notes, which both contain the word searched for below.
    awaitUntil([&] { return view->rowModel()->rowCount() == 2; });

    window->activateWindow();
    view->searchField()->setFocus();
    QTest::keyClicks(view->searchField(), QStringLiteral("orchard"));
    // The row count is two before the search as well, so searching() is what shows that the
    // results have arrived.
    awaitUntil([&] { return view->rowModel()->searching() && view->rowModel()->rowCount() == 2; });
    const int gardenRow = view->rowModel()->row(garden.id);
    ASSERT_GE(gardenRow, 0);
    const NoteItemPtr gardenItem = view->rowModel()->item(gardenRow);
    ASSERT_TRUE(gardenItem);
    // The file and the meanings are set on the item by hand, so no attached file and no search by
    // meaning is needed to get these two lines.
    gardenItem->setSearchFile(SearchHit::MatchedFile{QStringLiteral("r1"), QStringLiteral("site survey.pdf")});
    gardenItem->setSearchMeaning({QStringLiteral("gardening"), QStringLiteral("vegetables"),
                                                         QStringLiteral("fruit trees"), QStringLiteral("soil")});
    model->presentation().setSelectedNoteID(garden.id);
    awaitUntil([&] { return offeredEntry(view->suggestionList(), QStringLiteral("Orchard visit")).isValid(); });
    ASSERT_TRUE(view->suggestionList()->isVisible());
    // The open note's header holds its five tags, which must not squeeze the list's tools.
    awaitUntil([&] { return window->findChildren<QWidget *>(QStringLiteral("tagChip")).size() == 5; });

    settleLayouts();
    // The popup is a window of its own and is missing from a picture of the main window. It is
    // painted in at the distance between the two windows' screen positions.
    QImage screen = window->grab().toImage();
    {
        QPainter painter(&screen);
        QWidget *popup = view->suggestionList();
        painter.drawPixmap(popup->mapToGlobal(QPoint()) - window->mapToGlobal(QPoint()), popup->grab());
    }
    EXPECT_TRUE(saveScreen(screen, QStringLiteral("list-suggestions.png"), {window.get(), view->suggestionList()}));

    // Screen readers hear the pin, the lines that say how the search found the note, and every
    // tag, not only the chips shown: as the row shows them in each style.
    QAccessibleInterface *spoken = QAccessible::queryAccessibleInterface(view->rows());
    ASSERT_TRUE(spoken);
    // Looks the row up anew on each call, because the note can move when the list changes. It is
    // empty when the row has no accessible object.
    const auto heard = [&] {
        QAccessibleInterface *row = spoken->child(view->rowModel()->row(garden.id));
        return row ? row->text(QAccessible::Description) : QString();
    };
    const QString tagsHeard = QStringLiteral("Tags: fruit, outdoors, plans 2, plans 10, Zinnias");
    // Four meanings were set but three are spoken, the same number as the line in the row shows.
    // The text ends in a comma and a space, so it can be put between the pin and the tags.
    const QString foundHeard =
        QStringLiteral("In \u201Csite survey.pdf\u201D, About gardening, vegetables, fruit trees, ");
    EXPECT_EQ(heard(), QStringLiteral("Pinned, ") + foundHeard + tagsHeard);

    // The meaning line carries the help tag; the title line has none.
    auto *rows = static_cast<NoteRowDelegate *>(view->rows()->itemDelegate());
    const QModelIndex index = view->rowModel()->index(gardenRow);
    const QRect rect = view->rows()->visualRect(index);
    QStringList helps;
    // Scans the row from top to bottom at a fixed distance from its left edge. With duplicates
    // removed, the order of first appearance remains: nothing at the top, then the meaning line's
    // text, and no third one.
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        helps << rows->helpAt(QPoint(rect.left() + 40, y), index);
    helps.removeDuplicates();
    EXPECT_EQ(helps, (QStringList{QString(), FoundByMeaning::help}));
    EXPECT_EQ(rows->helpAt(QPoint(rect.left() + 40, rect.top() + 8), index), QString());

    // A compact row shows no attribution, a card both; once the search is cleared none shows.
    Settings().setNoteListStyle(QStringLiteral("compact"));
    // The setting alone changes what is spoken: a compact row has no room for the attributions, so
    // they are left out, while the tags are spoken although the row may not show all of them.
    EXPECT_EQ(heard(), QStringLiteral("Pinned, ") + tagsHeard);
    Settings().setNoteListStyle(QStringLiteral("cards"));
    EXPECT_EQ(heard(), QStringLiteral("Pinned, ") + foundHeard + tagsHeard);
    view->searchField()->setFocus();
    // Selecting everything and deleting it is how a user clears the field by hand, and it raises
    // textEdited.
    QTest::keyClick(view->searchField(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(view->searchField(), Qt::Key_Backspace);
    awaitUntil([&] { return !view->rowModel()->searching() && view->rowModel()->row(garden.id) >= 0; });
    // The item had its file and meanings set by the search; once that is over they mustn't be
    // spoken, although cards are a style that shows them.
    EXPECT_EQ(heard(), QStringLiteral("Pinned, ") + tagsHeard);
}

// Reads single pixels of painted rows. The selection has colours of its own for light and dark,
// and which of them applies follows from the list's palette.
TEST_F(NoteList, SelectedRowsShowTheListsOrangeInEitherAppearance)
{
    const NoteSummary first = create(QStringLiteral("First"));
    const NoteSummary second = create(QStringLiteral("Second"));
    create(QStringLiteral("Third"));
    NoteListView *view = open();
    ASSERT_TRUE(view);
    await(model->noteList().refreshNotes());
    model->presentation().setSelection({first.id, second.id});
    // Takes a fresh picture on each call, after pending events, so a change of selection or
    // palette is included. The offsets count from the row's top left corner; 150 to the right is
    // beyond the short titles, so the pixel is plain background.
    const auto pixelAt = [&](const QString &id, int dx, int dy) {
        QCoreApplication::processEvents();
        const QRect rect = view->rows()->visualRect(view->rowModel()->index(view->rowModel()->row(id)));
        return view->rows()->viewport()->grab().toImage().pixelColor(rect.left() + dx, rect.top() + dy).rgb();
    };
    // The newest note, "Third", is in row 0 and isn't selected, so it serves as the row to compare
    // with.
    const QString unselected = view->rowModel()->item(0)->id();
    ASSERT_NE(unselected, first.id);
    const QPalette light = view->palette();
    EXPECT_EQ(pixelAt(first.id, 150, 4), QColor(0xFD, 0xE6, 0xD2).rgb());
    EXPECT_EQ(pixelAt(second.id, 150, 4), QColor(0xFD, 0xE6, 0xD2).rgb());
    // The inset leaves the row's edges in the list's own background, and unselected rows too.
    EXPECT_EQ(pixelAt(first.id, 4, 4), light.color(QPalette::Base).rgb());
    EXPECT_EQ(pixelAt(unselected, 150, 4), light.color(QPalette::Base).rgb());

    QPalette dark = light;
    // The appearance of the system isn't touched: dark colours in the list's own palette are
    // enough to switch the selection to its dark orange.
    dark.setColor(QPalette::Window, QColor(0x1E, 0x1E, 0x1E));
    dark.setColor(QPalette::Base, QColor(0x28, 0x28, 0x28));
    dark.setColor(QPalette::Text, Qt::white);
    view->rows()->setPalette(dark);
    EXPECT_EQ(pixelAt(first.id, 150, 4), QColor(0x3A, 0x24, 0x14).rgb());
    EXPECT_EQ(pixelAt(unselected, 150, 4), QColor(0x28, 0x28, 0x28).rgb());
}

// A menu acts on the clicked note, or on the whole selection when that note is part of it. Entries
// that make sense for one note alone drop out for several, and in the Trash there is just
// restoring and deleting.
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
    // Made without a parent, so the test owns the menu and has to delete it. It is never opened;
    // entries are read and triggered directly.
    std::unique_ptr<QMenu> one(view->rowMenu(*model->noteList().item(first.id), nullptr));
    EXPECT_EQ(titles(one.get()), (QStringList{QStringLiteral("Unpin"), QStringLiteral("Move to Notebook"),
                                              QStringLiteral("Tags"), QStringLiteral("Add to Shortcuts"),
                                              QStringLiteral("Copy Note Link"), QStringLiteral("Send Encrypted\u2026"),
                                              QStringLiteral("-"), QStringLiteral("Move to Trash")}));
    // The note's own notebook can't be chosen.
    EXPECT_FALSE(one->actions()[1]->menu()->actions().at(0)->isEnabled());
    // No tag exists yet, so the submenu holds nothing but the entry for making one.
    EXPECT_EQ(titles(one->actions()[2]->menu()), QStringList{QStringLiteral("New Tag\u2026")});

    // One of two selected rows acts on both: not every one is pinned.
    model->presentation().setSelection({first.id, second.id});
    // The clicked note is pinned but the other isn't, so the entry offers to pin. It changes to
    // Unpin when all targets are pinned. Shortcuts, note link and encrypted sending are gone,
    // since they apply to a single note.
    std::unique_ptr<QMenu> both(view->rowMenu(*model->noteList().item(first.id), nullptr));
    EXPECT_EQ(titles(both.get()), (QStringList{QStringLiteral("Pin to Top"), QStringLiteral("Move to Notebook"),
                                               QStringLiteral("Tags"), QStringLiteral("-"),
                                               QStringLiteral("Move 2 Notes to Trash")}));
    // Trashes both without a question, the same as the Delete key outside the Trash.
    both->actions().last()->trigger();
    awaitUntil([&] { return model->noteList().items().empty(); });

    model->noteList().setScope(NoteScope::trash());
    awaitUntil([&] { return view->rowModel()->rowCount() == 2; });
    model->presentation().setSelection({first.id, second.id});
    std::unique_ptr<QMenu> trash(view->rowMenu(*view->rowModel()->item(0), nullptr));
    EXPECT_EQ(titles(trash.get()), (QStringList{QStringLiteral("Restore 2 Notes"),
                                                QStringLiteral("Delete 2 Notes Permanently\u2026")}));
    // Triggering the entry only asks; the notes are untouched until the question is answered.
    trash->actions().last()->trigger();
    ASSERT_TRUE(view->deleteConfirmation());
    EXPECT_EQ(view->deleteConfirmation()->text(), QStringLiteral("Delete 2 notes permanently?"));
    // Rejecting keeps both notes, which the next step needs: the same menu then restores them and
    // the Trash becomes empty.
    view->deleteConfirmation()->reject();
    trash->actions().first()->trigger();
    awaitUntil([&] { return view->rowModel()->rowCount() == 0; });
}

// A drag carries the targets of the row it starts on and shows them as one small label: the
// row's title for one note, the count for several.
TEST_F(NoteList, DraggedRowsCarryTheirTargetsUnderOneLabel)
{
    const NoteSummary first = create(QStringLiteral("First"));
    const NoteSummary second = create(QStringLiteral("Second"));
    const NoteSummary untitled = create(QString());
    const NoteSummary loose = create(QStringLiteral("Loose"));
    NoteListView *view = open();
    ASSERT_TRUE(view);
    await(model->noteList().refreshNotes());
    awaitUntil([&] { return view->rowModel()->rowCount() == 4; });
    NoteListModel *rows = view->rowModel();
    // Asks the rows' model for the drag data of one row, as the view does at the start of a drag,
    // and decodes it again. The caller owns the data; when there is none, the result is empty.
    const auto carried = [&](const NoteSummary &note) {
        std::unique_ptr<QMimeData> data(rows->mimeData({rows->index(rows->row(note.id))}));
        return data ? decodeNoteDrag(data->data(QLatin1String(noteReferenceType))) : std::nullopt;
    };
    const auto title = [&](const NoteSummary &note) { return rows->dragTitle(*rows->item(rows->row(note.id))); };

    model->presentation().setSelection({first.id, second.id, untitled.id});
    // The order to expect is taken from the model's own targets. A QSet has no order, so it
    // couldn't serve as the expected list.
    const std::vector<QString> three = model->noteList().targets(first.id);
    ASSERT_EQ(three.size(), 3u);
    EXPECT_EQ(carried(second), three) << "a selected row carries the whole selection, in list order";
    EXPECT_EQ(title(second), QStringLiteral("3 notes"));
    // Dragging a row outside the selection leaves the three selected notes out of it.
    EXPECT_EQ(carried(loose), std::vector<QString>{loose.id}) << "an unselected row carries itself";
    EXPECT_EQ(title(loose), QStringLiteral("Loose"));
    model->presentation().setSelection({untitled.id});
    // A note without a title still needs a label to hold on to.
    EXPECT_EQ(title(untitled), QStringLiteral("Untitled"));

    auto *shown = static_cast<NoteRowsView *>(view->rows());
    const QPixmap preview = shown->dragPreview(QStringLiteral("3 notes"));
    // The pixmap is in device pixels, so its height is divided by the ratio before it is compared
    // with the font. Under three lines of text means a small label and not a picture of the rows.
    EXPECT_LT(preview.height() / preview.devicePixelRatio(), 3 * shown->fontMetrics().height());
    EXPECT_TRUE(saveScreen(preview, QStringLiteral("list-drag-preview.png"), {}));
    {
        const DarkScheme scheme;
        QCoreApplication::processEvents();
        EXPECT_TRUE(saveScreen(shown->dragPreview(QStringLiteral("3 notes")), QStringLiteral("list-drag-preview-dark.png"), {}));
    }
}

// Duplicate is a single paper note's: the copy lands beside it in the library and is selected.
TEST_F(NoteList, APaperRowDuplicatesItsNote)
{
    const NoteSummary text = create(QStringLiteral("Text"));
    NoteListView *view = open();
    ASSERT_TRUE(view);
    const std::optional<QString> paper = newPaperNote();
    ASSERT_TRUE(paper);
    awaitUntil([&] { return model->noteList().item(*paper) != nullptr; });
    const auto titles = [](QMenu &menu) {
        QStringList out;
        for (QAction *action : menu.actions())
            out << (action->isSeparator() ? QStringLiteral("-") : action->text());
        return out;
    };
    std::unique_ptr<QMenu> menu(view->rowMenu(*model->noteList().item(*paper), nullptr));
    const QStringList shown = titles(*menu);
    // Duplicate must come right after Copy Note Link. indexOf gives -1 for a missing text, so the
    // comparison also fails when Duplicate isn't there, and the position can be used for the
    // action further down.
    ASSERT_EQ(shown.indexOf(QStringLiteral("Duplicate")), shown.indexOf(QStringLiteral("Copy Note Link")) + 1)
        << shown.join(u'|').toStdString();
    // With a text note selected as well, a new menu for the paper note has two targets and must
    // not offer Duplicate.
    model->presentation().setSelection({*paper, text.id});
    std::unique_ptr<QMenu> both(view->rowMenu(*model->noteList().item(*paper), nullptr));
    EXPECT_FALSE(titles(*both).contains(QStringLiteral("Duplicate"))) << "one note only";

    const QString title = model->noteList().item(*paper)->title();
    // This menu was built while the paper note alone was selected, so it still stands for that
    // note although two are selected by now.
    menu->actions().at(shown.indexOf(QStringLiteral("Duplicate")))->trigger();
    awaitUntil([&] {
        const std::optional<QString> selected = model->presentation().selectedNoteID();
        // Waits for a selected note that is neither of the two known ones and that the list
        // already holds, since its item is read next.
        return selected && *selected != *paper && *selected != text.id && model->noteList().item(*selected);
    });
    const NoteItemPtr copy = model->noteList().item(*model->presentation().selectedNoteID());
    EXPECT_EQ(copy->title(), NoteStorePaper::duplicateTitle(title));
    EXPECT_EQ(copy->bodyKind(), BodyKind::paper);
    EXPECT_TRUE(model->noteList().item(*paper)) << "the original stays";
}

// Each button's menu is filled from the model when asked for and writes straight back to it, and
// the buttons' symbols have to follow without the menu being opened again.
TEST_F(NoteList, ViewFilterAndSortMenusReadAndWriteTheModel)
{
    NoteListView *view = open();
    ASSERT_TRUE(view);
    // Gives null when there is no such entry, which one of the checks below relies on to show that
    // a label is gone.
    const auto find = [](QMenu &menu, const QString &title) -> QAction * {
        for (QAction *action : menu.actions())
            if (action->text() == title)
                return action;
        return nullptr;
    };
    // The buttons carry the symbols they draw: the style's, and the filter's filled while one is on.
    const auto shownSymbol = [&](const char *button) {
        // The symbol's name is kept as a property on the button, so the test can compare names
        // instead of pictures.
        return view->findChild<QToolButton *>(QString::fromLatin1(button))->property("symbol").toString();
    };
    const QString outline = QStringLiteral("line.3.horizontal.decrease.circle");
    const QString filled = QStringLiteral("line.3.horizontal.decrease.circle.fill");
    EXPECT_EQ(shownSymbol("viewMenu"), QStringLiteral("list.bullet"));
    EXPECT_EQ(shownSymbol("filterMenu"), outline);
    EXPECT_EQ(shownSymbol("sortMenu"), QStringLiteral("arrow.up.arrow.down"));
    QMenu menu;
    // One menu is used for all three: each fill replaces what was in it, so actions found before a
    // fill can't be used after it.
    view->fillStyleMenu(&menu);
    ASSERT_TRUE(find(menu, QStringLiteral("List")));
    EXPECT_TRUE(find(menu, QStringLiteral("List"))->isChecked());
    for (const char *style : {"List", "Compact", "Cards"})
        EXPECT_FALSE(find(menu, QString::fromLatin1(style))->icon().isNull()) << style;
    find(menu, QStringLiteral("Cards"))->trigger();
    // The entry writes the setting; the view and its button take the new style from there.
    EXPECT_EQ(Settings().noteListStyle(), QStringLiteral("cards"));
    EXPECT_EQ(view->style(), NoteListStyle::cards);
    EXPECT_EQ(shownSymbol("viewMenu"), QStringLiteral("rectangle.grid.1x2"));

    view->fillFilterMenu(&menu);
    EXPECT_FALSE(find(menu, QStringLiteral("Clear Filters"))->isEnabled());
    EXPECT_FALSE(find(menu, QStringLiteral("Tagged"))->isEnabled()) << "no tags yet";
    find(menu, QStringLiteral("With Images"))->trigger();
    EXPECT_TRUE(model->noteList().filters().images);
    EXPECT_EQ(shownSymbol("filterMenu"), filled);
    // Filled again so that the check marks are those of the current filters.
    view->fillFilterMenu(&menu);
    EXPECT_TRUE(find(menu, QStringLiteral("With Images"))->isChecked());
    find(menu, QStringLiteral("Clear Filters"))->trigger();
    EXPECT_FALSE(model->noteList().filters().isOn());
    EXPECT_EQ(shownSymbol("filterMenu"), outline);
    // A tag filter alone is a filter too.
    ListFilters tagged;
    // The id belongs to no tag. An id in the filters is enough to count as a filter that is on.
    tagged.tagIDs = {QStringLiteral("some-tag")};
    model->noteList().setFilters(tagged);
    EXPECT_EQ(shownSymbol("filterMenu"), filled);
    model->noteList().setFilters(ListFilters{});

    // Only the order's labels follow the key; the direction stays.
    view->fillSortMenu(&menu);
    EXPECT_TRUE(find(menu, QStringLiteral("Date Edited"))->isChecked());
    EXPECT_TRUE(find(menu, QStringLiteral("Newest First"))->isChecked());
    find(menu, QStringLiteral("Title"))->trigger();
    EXPECT_EQ(model->noteList().sort(), NoteSort::title);
    view->fillSortMenu(&menu);
    EXPECT_FALSE(find(menu, QStringLiteral("Newest First")));
    // The direction was newest first, which is descending; for titles the same direction is called
    // Z to A, so that entry is checked after the change of key.
    EXPECT_TRUE(find(menu, QStringLiteral("Z to A"))->isChecked());
    find(menu, QStringLiteral("A to Z"))->trigger();
    EXPECT_EQ(model->noteList().direction(), SortDirection::ascending);
}

// Sort > Title orders as the store's index does: ASCII letters without regard to case, then
// the bytes, so an accented first letter comes after every plain one (a recorded choice).
TEST_F(NoteList, SortByTitleFoldsOnlyASCIILetters)
{
    // The accented letter is two bytes in UTF-8, C3 and A4. C3 is above 7A, the byte of "z", so
    // this title sorts after "zebra", although a dictionary would put it near "Apple". "Apple"
    // precedes "mango" because of its letter; the capital doesn't matter.
    for (const char *title : {"zebra", "\xC3\xA4rmel", "Apple", "mango"})
        create(QString::fromUtf8(title));
    NoteListView *view = open();
    ASSERT_TRUE(view);
    QMenu menu;
    view->fillSortMenu(&menu);
    for (QAction *action : menu.actions())
        if (action->text() == QStringLiteral("Title"))
            action->trigger();
    // The labels A to Z exist only once the key is Title, so the menu has to be filled again
    // before the second entry can be found.
    view->fillSortMenu(&menu);
    for (QAction *action : menu.actions())
        if (action->text() == QStringLiteral("A to Z"))
            action->trigger();
    const QStringList expected{QStringLiteral("Apple"), QStringLiteral("mango"), QStringLiteral("zebra"),
                               QString::fromUtf8("\xC3\xA4rmel")};
    const auto shown = [&] {
        QStringList titles;
        for (int i = 0; i < view->rowModel()->rowCount(); ++i)
            titles << view->rowModel()->index(i).data().toString();
        return titles;
    };
    // The reordered list arrives later, so the exact order is the condition waited for, and a
    // wrong one ends in a timeout.
    awaitUntil([&] { return shown() == expected; });
}

// Another order, scope or a search entered is another list: it opens at its first row, not
// where the list before was scrolled to. Typing on in the same search keeps the place.
TEST_F(NoteList, AnotherListOpensAtItsTop)
{
    // Numbers are padded to two digits, so that "Note 09" comes before "Note 10" when sorted by
    // title. Each note contains "common words", so every step of the search below lists all 40.
    for (int i = 0; i < 40; ++i)
        create(QStringLiteral("Note %1").arg(i, 2, 10, QLatin1Char('0')), QStringLiteral("common words %1").arg(i));
    NoteListView *view = open();
    ASSERT_TRUE(view);
    awaitUntil([&] { return view->rowModel()->rowCount() == 40; });
    QScrollBar *bar = view->rows()->verticalScrollBar();
    // The row at the top edge of the viewport, or -1 when there is none there. It is checked
    // beside the scroll bar's value, since a bar at 0 alone wouldn't prove that the rows were laid
    // out again.
    const auto firstShownRow = [&] { return view->rows()->indexAt(QPoint(40, 2)).row(); };
    settleLayouts();
    // The list must be longer than its viewport, or all of the scrolling below would prove
    // nothing.
    ASSERT_GT(bar->maximum(), 0);
    // The user picks a note further down and scrolls on.
    const QString picked = view->rowModel()->item(20)->id();
    // Brings the row into the viewport first, as its centre would otherwise lie outside and the
    // click would miss.
    view->rows()->scrollTo(view->rowModel()->index(20));
    QTest::mouseClick(view->rows()->viewport(), Qt::LeftButton, {}, rowCentre(view, picked));
    ASSERT_EQ(model->presentation().selection(), QSet<QString>{picked});
    bar->setValue(bar->maximum());
    // Both are needed before the order changes: a selected note in the middle and a list scrolled
    // away from the top. The list might follow either of them.
    ASSERT_GT(firstShownRow(), 0);

    // The Sort menu's Title.
    auto *sortButton = view->findChild<QToolButton *>(QStringLiteral("sortMenu"));
    ASSERT_TRUE(sortButton && sortButton->menu());
    // The menu is opened before its entries are read, which also works for entries that are put in
    // on opening.
    sortButton->menu()->popup(sortButton->mapToGlobal(QPoint(0, sortButton->height())));
    QAction *byTitle = entry(sortButton->menu(), QStringLiteral("Title"));
    ASSERT_TRUE(byTitle);
    byTitle->trigger();
    sortButton->menu()->hide();
    // The identity names the order, among other things, so this shows that the list on display is
    // the new one. The number of rows stays 40 and couldn't tell.
    awaitUntil([&] { return model->noteList().listIdentity().contains(QStringLiteral("-title-")); });
    settleLayouts();
    EXPECT_EQ(bar->value(), 0);
    EXPECT_EQ(firstShownRow(), 0);
    EXPECT_EQ(model->presentation().selection(), QSet<QString>{picked}) << "the selection stays";

    // A search typed into the field opens its results at the best hit, and the results of the
    // next keystrokes stay there rather than run to the selected note.
    bar->setValue(bar->maximum());
    ASSERT_GT(firstShownRow(), 0);
    view->searchField()->setFocus();
    QTest::keyClicks(view->searchField(), QStringLiteral("com"));
    // The first results replace the plain list, and that counts as another list: it opens at the
    // top although the bar was at its end.
    awaitUntil([&] { return view->rowModel()->searching() && view->rowModel()->rowCount() == 40; });
    settleLayouts();
    EXPECT_EQ(bar->value(), 0);
    // The longer word finds the same 40 notes, so the row count can't show when new results have
    // come; the signal can. The spy has to exist before the keys are typed.
    QSignalSpy results(&model->search(), &SearchController::searchItemsChanged);
    QTest::keyClicks(view->searchField(), QStringLiteral("mon"));
    awaitUntil([&] { return !results.isEmpty() && view->rowModel()->rowCount() == 40; });
    ASSERT_EQ(model->search().searchText(), QStringLiteral("common"));
    settleLayouts();
    // The selected note is somewhere below. Keeping it selected mustn't scroll to it.
    EXPECT_EQ(bar->value(), 0);
    EXPECT_EQ(firstShownRow(), 0);
    EXPECT_EQ(model->presentation().selection(), QSet<QString>{picked});
    // Save Search leads the bar while the results show.
    auto *save = view->findChild<QToolButton *>(QStringLiteral("saveSearch"));
    auto *viewMenu = view->findChild<QToolButton *>(QStringLiteral("viewMenu"));
    ASSERT_TRUE(save && viewMenu);
    EXPECT_TRUE(save->isVisible());
    // Both buttons are in the same bar, so their positions can be compared directly: Save Search
    // ends before the view menu begins.
    EXPECT_LT(save->geometry().right(), viewMenu->geometry().left());
    shoot(QStringLiteral("list-search-top.png"));

    // More words in the same search are the same list: it stays where the user scrolled.
    bar->setValue(bar->maximum() / 2);
    // The middle of the range differs from the top and from the end, so a jump to either would be
    // noticed.
    const int scrolled = bar->value();
    ASSERT_GT(scrolled, 0);
    // Drops the signals of the earlier keys, so the wait below is for the results of these ones.
    results.clear();
    QTest::keyClicks(view->searchField(), QStringLiteral(" words"));
    awaitUntil([&] { return !results.isEmpty() && view->rowModel()->rowCount() == 40; });
    ASSERT_EQ(model->search().searchText(), QStringLiteral("common words"));
    settleLayouts();
    EXPECT_EQ(bar->value(), scrolled);
}

// A right press opens the row's menu without touching the selection: outside a selection of
// three it acts on the clicked note alone, and the note pane keeps what it showed.
TEST_F(NoteList, ARightPressKeepsTheSelectionAndItsMenuActsOnTheRowAlone)
{
    for (int i = 0; i < 4; ++i)
        create(QStringLiteral("Note %1").arg(i));
    NoteListView *view = open();
    ASSERT_TRUE(view);
    awaitUntil([&] { return view->rowModel()->rowCount() == 4; });
    // The oldest of the four is in the last row; the three above it form the selection.
    const QString loose = view->rowModel()->item(3)->id();
    const QSet<QString> three{view->rowModel()->item(0)->id(), view->rowModel()->item(1)->id(),
                              view->rowModel()->item(2)->id()};
    model->presentation().setSelection(three);
    auto *detail = window->findChild<DetailView *>();
    ASSERT_TRUE(detail);

    QMenu *menu = rightClick(view, loose);
    // Checked on both sides, the presentation and the view. A right press handled in the standard
    // way would select the clicked row and open its note.
    EXPECT_EQ(model->presentation().selection(), three);
    EXPECT_EQ(view->rows()->selectionModel()->selectedIndexes().size(), 3);
    ASSERT_TRUE(menu);
    EXPECT_EQ(titles(menu), (QStringList{QStringLiteral("Pin to Top"), QStringLiteral("Move to Notebook"),
                                         QStringLiteral("Tags"), QStringLiteral("Add to Shortcuts"),
                                         QStringLiteral("Copy Note Link"), QStringLiteral("Send Encrypted\u2026"),
                                         QStringLiteral("-"), QStringLiteral("Move to Trash")}));
    entry(menu, QStringLiteral("Pin to Top"))->trigger();
    // Triggering an action by hand doesn't close its menu, and a menu left open would be found
    // again by the next right click.
    menu->close();
    awaitUntil([&] { return model->noteList().item(loose) && model->noteList().item(loose)->isPinned(); });
    for (const QString &id : three)
        EXPECT_FALSE(model->noteList().item(id)->isPinned());
    EXPECT_EQ(model->presentation().selection(), three);
    // Either the pane shows no single note or it shows another one; just the clicked note must not
    // have been opened.
    EXPECT_TRUE(!detail->session() || detail->session()->noteID() != loose) << "the note pane didn't switch";

    // On one of the three it acts on all of them, and the selection stays too.
    const QString member = *three.begin();
    menu = rightClick(view, member);
    ASSERT_TRUE(menu);
    EXPECT_EQ(model->presentation().selection(), three);
    EXPECT_TRUE(titles(menu).contains(QStringLiteral("Move 3 Notes to Trash")));
    EXPECT_FALSE(titles(menu).contains(QStringLiteral("Copy Note Link")));
    menu->close();

    // The left button still selects.
    QTest::mouseClick(view->rows()->viewport(), Qt::LeftButton, {}, rowCentre(view, loose));
    EXPECT_EQ(model->presentation().selection(), QSet<QString>{loose});
}

// Search results from outside the shown notebook are rows like the list's: pinning one from
// its menu shows on its row and retitles the menu, for one note and for a selection of two.
TEST_F(NoteList, PinnedSearchResultsOutsideTheNotebookShowItOnTheirRows)
{
    const QString home = resultOf(model->store().organization().createNotebook(QStringLiteral("Home"))).id;
    const QString trips = resultOf(model->store().organization().createNotebook(QStringLiteral("Trips"))).id;
    const auto note = [&](const QString &notebook, const QString &title) {
        return resultOf(model->store().notes().createNote(notebook, title, paragraphs({QStringLiteral("by the harbour")})));
    };
    // Gives the notebook one row of its own that the search doesn't match, so the list behind the
    // search isn't empty and the two can't be confused.
    model->store().notes().createNote(home, QStringLiteral("Kitchen"), std::nullopt).waitForFinished();
    const NoteSummary one = note(trips, QStringLiteral("Harbour one"));
    const NoteSummary two = note(trips, QStringLiteral("Harbour two"));
    NoteListView *view = open();
    ASSERT_TRUE(view);
    model->noteList().setScope(NoteScope::notebook(home));
    awaitUntil([&] { return view->title() == u"Home" && view->rowModel()->rowCount() == 1; });
    view->searchField()->setFocus();
    QTest::keyClicks(view->searchField(), QStringLiteral("harbour one"));
    awaitUntil([&] { return view->rowModel()->searching() && view->rowModel()->row(one.id) >= 0; });
    // The point of the test: the result has no item in the notebook's list, so pinning must update
    // the item that the search holds.
    ASSERT_EQ(model->noteList().listedItem(one.id), nullptr) << "not a row of the notebook";

    QAccessibleInterface *spoken = QAccessible::queryAccessibleInterface(view->rows());
    // Checks the item and what a screen reader hears for its row, so a change that reaches the
    // data but not the row doesn't pass.
    const auto rowShowsPin = [&](const QString &id) {
        const int row = view->rowModel()->row(id);
        return row >= 0 && view->rowModel()->item(row)->isPinned()
            && spoken->child(row)->text(QAccessible::Description).startsWith(QStringLiteral("Pinned"));
    };
    QMenu *menu = rightClick(view, one.id);
    ASSERT_TRUE(menu);
    ASSERT_EQ(menu->actions().first()->text(), QStringLiteral("Pin to Top"));
    menu->actions().first()->trigger();
    menu->close();
    awaitUntil([&] { return rowShowsPin(one.id); });
    // Opened again, because a menu's entries are fixed when it is made; the new one has to read
    // Unpin.
    menu = rightClick(view, one.id);
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->actions().first()->text(), QStringLiteral("Unpin"));
    menu->close();

    // Both results selected: one is pinned, so Pin to Top pins both; then Unpin unpins both.
    view->searchField()->selectAll();
    QTest::keyClicks(view->searchField(), QStringLiteral("harbour"));
    awaitUntil([&] { return view->rowModel()->rowCount() == 2 && view->rowModel()->row(two.id) >= 0; });
    QTest::mouseClick(view->rows()->viewport(), Qt::LeftButton, {}, rowCentre(view, one.id));
    QTest::mouseClick(view->rows()->viewport(), Qt::LeftButton, Qt::ControlModifier, rowCentre(view, two.id));
    // Selected with a click and a second one with Control held, as a user extends a selection.
    ASSERT_EQ(model->presentation().selection(), (QSet<QString>{one.id, two.id}));
    // Opened on the note that isn't pinned yet. It acts on both, and pinning the one that is
    // already pinned must leave it pinned.
    menu = rightClick(view, two.id);
    ASSERT_TRUE(menu);
    ASSERT_EQ(menu->actions().first()->text(), QStringLiteral("Pin to Top"));
    menu->actions().first()->trigger();
    menu->close();
    awaitUntil([&] { return rowShowsPin(one.id) && rowShowsPin(two.id); });
    // This time on the other note: with both pinned, either row gives the same menu.
    menu = rightClick(view, one.id);
    ASSERT_TRUE(menu);
    ASSERT_EQ(menu->actions().first()->text(), QStringLiteral("Unpin"));
    menu->actions().first()->trigger();
    menu->close();
    // Both rows are in the results throughout, so their items can be read without checking for a
    // missing row.
    awaitUntil([&] {
        return !view->rowModel()->item(view->rowModel()->row(one.id))->isPinned()
            && !view->rowModel()->item(view->rowModel()->row(two.id))->isPinned();
    });
    menu = rightClick(view, two.id);
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->actions().first()->text(), QStringLiteral("Pin to Top"));
    menu->close();
}

namespace {

// A row as the list's delegate paints it into a picture twice the row's height: whatever
// reaches below the row shows in the lower half.
QImage paintedRow(NoteListView *view, const QString &id, const QFont &font, int width)
{
    auto *delegate = static_cast<NoteRowDelegate *>(view->rows()->itemDelegate());
    const QModelIndex index = view->rowModel()->index(view->rowModel()->row(id));
    QStyleOptionViewItem option;
    option.initFrom(view->rows()->viewport());
    option.font = font;
    option.rect = QRect(0, 0, width, 1);
    // The height comes from the delegate and may depend on the font and the width, so both are in
    // the option before it is asked; the height of 1 is just there until then.
    option.rect.setHeight(delegate->sizeHint(option, index).height());
    QImage picture(width, 2 * option.rect.height(), QImage::Format_ARGB32_Premultiplied);
    // Starting from full transparency, each pixel with some alpha afterwards was painted by the
    // delegate.
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    delegate->paint(&painter, option, index);
    painter.end();
    // The row's height travels along as a text in the image, since the image itself is twice as
    // high.
    picture.setText(QStringLiteral("rowHeight"), QString::number(option.rect.height()));
    return picture;
}

// The lowest line of the picture that holds any ink; -1 when none does.
int lowestInk(const QImage &picture)
{
    // Goes from the bottom up and stops at the first line with a pixel that isn't fully
    // transparent, so faint edges count too.
    for (int y = picture.height() - 1; y >= 0; --y)
        for (int x = 0; x < picture.width(); ++x)
            if (qAlpha(picture.pixel(x, y)) > 0)
                return y;
    return -1;
}

// The width of the part of the row's title line whose help tag is the paper badge's.
int badgeWidth(NoteListView *view, const QString &id, int lineMiddle)
{
    // The delegate answers for where it last painted the row's parts. Call paintedRow() with the
    // wanted font and style first; it paints from the origin, so positions are counted from 0.
    auto *delegate = static_cast<NoteRowDelegate *>(view->rows()->itemDelegate());
    const QModelIndex index = view->rowModel()->index(view->rowModel()->row(id));
    int width = 0;
    for (int x = 0; x < 200; ++x)
        width += delegate->helpAt(QPoint(x, lineMiddle), index) == PaperNoteBadge::help ? 1 : 0;
    return width;
}

// The first position from the left at which the badge answers, or -1 when it isn't found on this
// line. Like the width, it depends on the row having been painted just before.
int badgeLeft(NoteListView *view, const QString &id, int lineMiddle)
{
    auto *delegate = static_cast<NoteRowDelegate *>(view->rows()->itemDelegate());
    const QModelIndex index = view->rowModel()->index(view->rowModel()->row(id));
    for (int x = 0; x < 200; ++x)
        if (delegate->helpAt(QPoint(x, lineMiddle), index) == PaperNoteBadge::help)
            return x;
    return -1;
}

} // namespace

// The badge is 15 for text 13 pixels high and grows in proportion, rounded to whole pixels.
TEST(NoteListTexts, ThePaperBadgeGrowsWithTheText)
{
    struct Case {
        double points;
        int pixels;
        qreal dpi;
        qreal side;
    };
    // Point sizes go through the resolution: 20 points at 96 dpi are 26.67 pixels, and 26.67 times
    // 15/13 is 30.8, so 31. 10 points at 192 dpi are the same 26.67 pixels and give 31 too. A size
    // in pixels needs no resolution: 26 gives exactly 30.
    const Case cases[] = {{0, 13, 96, 15}, {0, 26, 96, 30}, {10, 0, 96, 15}, {20, 0, 96, 31}, {10, 0, 192, 31}};
    for (const Case &c : cases) {
        QFont font;
        // A font has either a pixel size or a point size, so a case sets one and leaves the other
        // at 0.
        if (c.pixels > 0)
            font.setPixelSize(c.pixels);
        else
            font.setPointSizeF(c.points);
        EXPECT_EQ(PaperNoteBadge::size(font, c.dpi), c.side) << c.points << " " << c.pixels << " " << c.dpi;
    }
}

// The tallest card (a title of two lines, four lines of snippet, tag chips) fits in its row, at
// the column's width and at a narrow one, in light and dark; the paper badge follows the text
// size, and a compact row spaces its marks wider.
TEST_F(NoteList, ATallCardKeepsItsChipsInsideItsRow)
{
    // Long enough to fill all four lines of the snippet at the column's normal width too, together
    // with a title that needs two lines.
    const QString words = QStringLiteral(
        "Tomatoes by the south wall, beans along the fence, herbs in pots near the kitchen door, a row of "
        "lettuce under the net, marigolds between the cabbages, and the old apple tree pruned before spring "
        "comes back to the garden again this year.");
    const NoteSummary tall = create(QStringLiteral("The long plan for the garden behind the house and the orchard"),
                                    words);
    create(QStringLiteral("Short"), QStringLiteral("Only a line."));
    for (const QString &name : {QStringLiteral("garden"), QStringLiteral("plans"), QStringLiteral("spring")}) {
        await(model->organization().createTag(name, std::nullopt));
        await(model->organization().addTag(name, {tall.id}));
    }
    Settings().setNoteListStyle(QStringLiteral("cards"));
    NoteListView *view = open();
    ASSERT_TRUE(view);
    const std::optional<QString> paper = newPaperNote();
    ASSERT_TRUE(paper);
    // The paper note is pinned so that its title line has two marks, the pin and the badge, whose
    // distance is measured at the end.
    await(model->notes().setPinned({*paper}, true));
    awaitUntil([&] { return view->rowModel()->rowCount() == 3 && model->noteList().item(*paper)->isPinned(); });
    model->presentation().setSelection({});
    const QFont font = view->rows()->font();
    // The normal column and one of 220, where title, snippet and chips have much less room.
    for (const int width : {view->rows()->viewport()->width(), 220}) {
        SCOPED_TRACE(width);
        const QImage card = paintedRow(view, tall.id, font, width);
        const int height = card.text(QStringLiteral("rowHeight")).toInt();
        // The row in the window is compared at both widths, so the card's height must not change
        // with the width it is painted at.
        EXPECT_EQ(height, view->rows()->visualRect(view->rowModel()->index(view->rowModel()->row(tall.id))).height());
        const int bottom = lowestInk(card);
        // The chips end inside the card's lower inset of 6, and close to it: the row is no
        // taller than the card needs.
        EXPECT_LE(bottom, height - 1 - 6);
        // For a row 100 high the last line is 99; with the inset of 6 the chips have to end at 93
        // or above, and not above 89. The lower limit catches a row that leaves too much empty
        // space, and one whose chips weren't painted at all.
        EXPECT_GE(bottom, height - 1 - 6 - 4);
    }

    // Twice the text, twice the badge.
    const QFont base = view->rows()->font();
    QFont large = base;
    large.setPointSizeF(base.pointSizeF() * 2);
    // The middle of the title line in a card, whose text starts 6 below the top. In the list and
    // compact styles it starts at 4, which is why those measurements use another offset.
    const auto middle = [&](const QFont &f) { return 6 + int(QFontMetrics(f).height() / 2); };
    // The picture isn't used; painting is what puts the badge's place for this font on record
    // before its width is read.
    paintedRow(view, *paper, base, 300);
    const int small = badgeWidth(view, *paper, middle(base));
    paintedRow(view, *paper, large, 300);
    const int big = badgeWidth(view, *paper, middle(large));
    EXPECT_GT(small, 8);
    // A difference of two pixels is allowed, since both sizes are rounded to whole pixels.
    EXPECT_NEAR(big, 2 * small, 2);

    // The pin and the badge 6 apart in a compact row, 4 in a list row.
    Settings().setNoteListStyle(QStringLiteral("list"));
    paintedRow(view, *paper, base, 300);
    const int listLeft = badgeLeft(view, *paper, 4 + int(QFontMetrics(base).height() / 2));
    Settings().setNoteListStyle(QStringLiteral("compact"));
    paintedRow(view, *paper, base, 300);
    const int compactLeft = badgeLeft(view, *paper, 4 + int(QFontMetrics(base).height() / 2));
    // A position above 0 shows that the badge was found at all, and that something, the pin,
    // stands before it.
    ASSERT_GT(listLeft, 0);
    // The pin starts at the same place in both styles, so the wider gap alone moves the badge: 6
    // less 4 is 2.
    EXPECT_EQ(compactLeft - listLeft, 2);

    Settings().setNoteListStyle(QStringLiteral("cards"));
    model->presentation().setSelectedNoteID(tall.id);
    // As with the other saved screens, the note pane has to have finished loading the selected
    // note.
    awaitUntil([&] {
        const EditorSession *session = window->findChild<DetailView *>()->session();
        return session && session->noteID() == tall.id && session->phase() == EditorSession::Phase::ready;
    });
    EXPECT_TRUE(saveScreen(*window, QStringLiteral("list-cards-tall.png")));
    const DarkScheme scheme;
    EXPECT_TRUE(saveScreen(*window, QStringLiteral("list-cards-tall-dark.png")));
}
