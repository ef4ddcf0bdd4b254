/*
 * Drives an AppModel over a store in a temporary directory and checks what its controllers show:
 * rows, counts, scope, selection, search results and error messages. Tests often write straight to
 * the store, which the model learns of at its next load, refresh or reload, so the order of
 * creating and loading matters. Calls that return a future are awaited. Reloads that run on their
 * own are waited for by polling the state they should produce. Several tests overlap two requests
 * on purpose to check which one wins, and one destroys the model while work is under way.
 */
#include "HeldReads.h"
#include "TestSupport.h"

#include "TovraPlatform/Continuation.h"
#include "TovraPlatform/SerialQueue.h"
#include "TovraNotes/Library/AppModel.h"
#include "TovraCore/FeatureFlags.h"
#include "TovraPaperModel/PaperModel.h"
#include "TovraCore/NoteQuery.h"
#include "TovraStore/NoteStore.h"

#include <QtCore/QTemporaryDir>
#include <QtCore/QThreadPool>

using namespace tovra;
using namespace tovra::test;

namespace {

// GoogleTest builds a new fixture for each test, so every test using it starts with its own
// directory and model and no notes. The model isn't loaded yet; tests call load() themselves,
// often after seeding the store.
class Model : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here skips the test body, so no test runs against a directory that
        // couldn't be made.
        ASSERT_TRUE(dir.isValid());
        model = std::make_unique<AppModel>(tickingStore(dir));
    }
    // Writes through the store and blocks until it is done, bypassing the model's controllers. The
    // note is missing from the list and counts until a load or refresh reads it. Without a
    // notebook the note lands in the default one.
    NoteSummary create(const QString &title, std::optional<QString> notebook = std::nullopt)
    {
        auto created = model->store().notes().createNote(notebook, title);
        created.waitForFinished();
        return resultOf(created);
    }

    // Declared before the model because members are destroyed in reverse order: the model goes
    // first, and the directory is removed when nothing of the model uses it anymore.
    QTemporaryDir dir;
    std::unique_ptr<AppModel> model;
};

TEST_F(Model, LoadingAnEmptyLibrarySelectsNothing)
{
    // Counted rather than flagged, so a load that announces itself twice fails as well.
    int loaded = 0;
    QObject::connect(model.get(), &AppModel::loadedChanged, [&] { ++loaded; });
    await(model->load());
    EXPECT_TRUE(model->loaded());
    EXPECT_EQ(loaded, 1);
    EXPECT_TRUE(model->presentation().selection().isEmpty());
    EXPECT_TRUE(model->noteList().items().empty());
    ASSERT_EQ(model->organization().notebooks().size(), 1u) << "the store makes the default notebook";
}

TEST_F(Model, LoadingKeepsOneSelectedNoteAndReplacesSeveral)
{
    const NoteSummary older = create(QStringLiteral("Older"));
    const NoteSummary newer = create(QStringLiteral("Newer"));
    // The selection is set while the list is still empty, so load() has to check it against the
    // rows it reads. Older is picked since it isn't the first row, which tells a kept selection
    // from a default one.
    model->presentation().setSelection({older.id});
    await(model->load());
    EXPECT_EQ(model->presentation().selectedNoteID(), older.id);

    // Both notes exist and are listed, yet a selection of two doesn't survive a load: it becomes
    // the single first row.
    model->presentation().setSelection({older.id, newer.id});
    await(model->load());
    ASSERT_EQ(model->noteList().items().size(), 2u);
    EXPECT_EQ(model->presentation().selectedNoteID(), model->noteList().items().front()->id()) << "the first listed note";
}

TEST_F(Model, NewNoteIsShownSelectedAndCounted)
{
    await(model->load());
    const NoteSummary existing = create(QStringLiteral("Existing"));
    // Brings the note made behind the model's back into the rows and counts, so that "before" is 1
    // and the new note must take it to 2. Without the refresh the final count would mix both
    // notes.
    await(model->noteList().refreshNotes());
    await(model->organization().refreshNotebooks());
    const std::int64_t before = model->noteList().counts().all;

    int focus = 0;
    QObject::connect(&model->presentation(), &PresentationController::focusTitleRequestChanged, [&] { ++focus; });
    await(model->notes().newNote());
    ASSERT_EQ(model->noteList().items().size(), 2u);
    const QString id = model->noteList().items().front()->id();
    EXPECT_NE(id, existing.id);
    EXPECT_EQ(model->presentation().selectedNoteID(), id);
    // The request carries the id of the note whose title should get the focus, and its signal must
    // fire once for one new note.
    EXPECT_EQ(model->presentation().focusTitleRequest(), id);
    EXPECT_EQ(focus, 1);
    EXPECT_EQ(model->noteList().counts().all, before + 1);
    // The stored title stays empty; "Untitled" appears elsewhere as a display name and must not
    // leak into the row.
    EXPECT_EQ(model->noteList().items().front()->title(), QString());
}

// A new scope or order reads no counts of its own, yet a recount it overtakes still lands.
TEST_F(Model, ARecountOvertakenByANewScopeOrOrderStillLands)
{
    await(model->load());
    NoteListController &list = model->noteList();
    // The library is empty here, so this is 0 and the note made next must bring the count to 1.
    const std::int64_t before = list.counts().all;
    create(QStringLiteral("Made behind the list's back"));

    list.setScope(NoteScope::trash());
    // The identity begins with the scope, so this waits until the Trash is really shown. Going
    // back at once would let the second switch overtake the first, and the test wants both to
    // land.
    awaitUntil([&] { return list.listIdentity().startsWith(QLatin1String("trash-")); });
    list.setScope(NoteScope::all());
    awaitUntil([&] { return list.listIdentity().startsWith(QLatin1String("all-")); });

    // The reload that asks for the counts is voided by the new order's, started after it.
    const SortDirection flipped =
        list.direction() == SortDirection::ascending ? SortDirection::descending : SortDirection::ascending;
    // The identity holds the direction between two dashes. Matching the dashes too keeps the word
    // from being found inside another part.
    const QString flippedOrder = QLatin1Char('-') + rawValue(flipped) + QLatin1Char('-');
    // Deliberately not awaited before the direction changes: the two reloads must overlap for the
    // recount to be overtaken.
    QFuture<void> recount = list.refreshNotes();
    list.setDirection(flipped);
    await(recount);
    // The new order's rows and the recount can arrive in either order, so both are waited for
    // together.
    awaitUntil([&] { return list.listIdentity().contains(flippedOrder) && list.counts().all == before + 1; });
    EXPECT_EQ(list.items().size(), std::size_t(before + 1));
}

TEST_F(Model, NewNoteGoesIntoTheShownNotebookAndLeavesTheTrash)
{
    await(model->load());
    auto made = model->store().organization().createNotebook(QStringLiteral("Work"));
    made.waitForFinished();
    const Notebook work = resultOf(made);

    model->noteList().setScope(NoteScope::notebook(work.id));
    // The scope's own reload hasn't been awaited. The notebook must come from the scope as set,
    // not from the rows currently listed.
    await(model->notes().newNote());
    ASSERT_EQ(model->noteList().items().size(), 1u);
    EXPECT_EQ(model->noteList().items().front()->notebookID(), work.id);

    model->noteList().setScope(NoteScope::trash());
    // Set after the scope, because a new scope clears the search. The text is there when newNote()
    // runs and must be gone afterwards, or it could hide the new note.
    model->search().setSearchText(QStringLiteral("query"));
    await(model->notes().newNote());
    EXPECT_EQ(model->noteList().scope(), NoteScope::all());
    EXPECT_EQ(model->search().searchText(), QString());
}

TEST_F(Model, NewPaperNoteFollowsTheScopeAndTheRegionsPageSize)
{
    // The model was already built in SetUp, so this relies on the flag being read later, when a
    // paper note is asked for. The same holds for switching it off at the end.
    ScopedEnv flags{FeatureFlags::environmentKey, QByteArray("paperNotesV065")};
    await(model->load());
    const QString defaultNotebook = model->organization().notebooks().front().id;
    auto stack = model->store().organization().createStack(QStringLiteral("Empty"));
    auto full = model->store().organization().createStack(QStringLiteral("Full"));
    await(stack);
    // The stack must be finished before its id can be passed to the notebook created inside it.
    await(full);
    auto inStack = model->store().organization().createNotebook(QStringLiteral("Inside"), resultOf(full).id);
    auto tag = model->store().organization().createTag(QStringLiteral("ink"));
    await(inStack);
    await(tag);
    // Stacks, notebooks and tags were made directly in the store; the model has to read them
    // before it can pick a notebook for a stack scope.
    await(model->organization().refreshNotebooks());
    // A default-constructed QLocale copies the current default, which the loop below overwrites
    // for the whole process and the line after it puts back.
    const QLocale before;

    // The scope and territory are the input; the notebook, the scope afterwards and the page width
    // are what must come out.
    struct Row {
        NoteScope scope;
        QLocale::Territory territory;
        QString notebook;
        NoteScope scopeAfter;
        double pageWidth;
    };
    const double letter = PaperNote::pageSize(QStringLiteral("letter")).width;
    const double a4 = PaperNote::pageSize(QStringLiteral("a4")).width;
    // The Trash can't take a new note, so the scope becomes all notes. A stack without notebooks
    // falls back to the default notebook and shows that instead. A stack with a notebook puts the
    // note there and stays shown. A tag scope also stays, since the note gets the tag. The United
    // States and Canada expect letter width; Germany and the C locale expect A4.
    const std::vector<Row> rows = {
        {NoteScope::trash(), QLocale::UnitedStates, defaultNotebook, NoteScope::all(), letter},
        {NoteScope::stack(resultOf(stack).id), QLocale::Canada, defaultNotebook, NoteScope::notebook(defaultNotebook),
         letter},
        {NoteScope::stack(resultOf(full).id), QLocale::Germany, resultOf(inStack).id, NoteScope::stack(resultOf(full).id),
         a4},
        {NoteScope::tag(resultOf(tag).id), QLocale::AnyTerritory, defaultNotebook, NoteScope::tag(resultOf(tag).id), a4},
    };
    for (const Row &row : rows) {
        // AnyTerritory stands for a locale that names no region, for which the C locale is used.
        // The other rows vary the territory and leave the language open, so the page size can't
        // hinge on a language.
        QLocale::setDefault(row.territory == QLocale::AnyTerritory ? QLocale::c()
                                                                   : QLocale(QLocale::AnyLanguage, row.territory));
        model->noteList().setScope(row.scope);
        model->search().setSearchText(QStringLiteral("query"));
        await(model->newPaperNote());
        const std::optional<QString> id = model->presentation().selectedNoteID();
        // Guards the dereferences of the id below; the territory in the message tells which row
        // failed.
        ASSERT_TRUE(id) << int(row.territory);
        EXPECT_EQ(model->presentation().focusTitleRequest(), *id);
        EXPECT_EQ(model->noteList().scope(), row.scopeAfter) << int(row.territory);
        EXPECT_EQ(model->search().searchText(), QString());
        // The notebook is read back from the store, so the check covers what was saved and not
        // just what the model shows.
        auto read = model->store().notes().note(*id);
        await(read);
        EXPECT_EQ(resultOf(read).first.notebookID, row.notebook) << int(row.territory);
        auto loaded = model->store().paper().loadPaper(*id);
        await(loaded);
        // Kept in a local so that the node pointer taken from the document stays valid while the
        // paper is parsed.
        const DocNode document = resultOf(loaded).document;
        const DocNode *paper = PaperNote::paper(document);
        ASSERT_TRUE(paper);
        const std::optional<Paper> pages = Paper::fromNode(*paper);
        ASSERT_TRUE(pages && pages->pages.size() == 1);
        const PaperPage *page = &pages->pages.front();
        EXPECT_EQ(page->width, row.pageWidth) << int(row.territory);
        EXPECT_EQ(page->templateName, QStringLiteral("engineering"));
        // Under a tag scope a note without the tag would drop out at the next reload. The listed
        // row must therefore carry exactly the scope's tag.
        if (row.scope.scopeCase == NoteScope::Case::tag) {
            const auto listed = std::find_if(model->noteList().items().begin(), model->noteList().items().end(),
                                             [&](const NoteItemPtr &item) { return item->id() == *id; });
            ASSERT_NE(listed, model->noteList().items().end());
            EXPECT_EQ((*listed)->tagIDs(), std::vector<QString>{resultOf(tag).id});
        }
    }
    QLocale::setDefault(before);

    // Switched off, nothing is made.
    ScopedEnv off{FeatureFlags::environmentKey, QByteArray("-paperNotesV065")};
    // Clears the last row's note, so an empty selection afterwards shows that the call made and
    // selected nothing. The future must still finish, or the await would not return.
    model->presentation().setSelection({});
    await(model->newPaperNote());
    EXPECT_TRUE(model->presentation().selection().isEmpty());
}

TEST_F(Model, NoteLinksSelectTheNoteOrSayItIsGone)
{
    const NoteSummary note = create(QStringLiteral("Linked"));
    await(model->load());
    // load() may have selected the note already; clearing it makes the next check depend on the
    // link alone.
    model->presentation().setSelection({});
    await(model->notes().openNoteLink(NoteLink{note.id, std::nullopt}));
    EXPECT_EQ(model->presentation().selectedNoteID(), note.id);

    // An id that no note has gives a message rather than a failed future or a silent return.
    await(model->notes().openNoteLink(NoteLink{QStringLiteral("00000000-0000-4000-8000-000000000000"), std::nullopt}));
    EXPECT_EQ(model->presentation().errorMessage(), QStringLiteral("The linked note doesn't exist anymore."));

    const QString anchor = QStringLiteral("0190a3b4-5c6d-7e8f-9a0b-1c2d3e4f5a6b");
    await(model->notes().trashNotes({note.id}));
    // A trashed note still counts as existing: the link moves the scope to the Trash and selects
    // it there. The anchor is held as pending.
    await(model->notes().openNoteLink(NoteLink{note.id, anchor}));
    EXPECT_EQ(model->noteList().scope(), NoteScope::trash());
    EXPECT_EQ(model->presentation().selectedNoteID(), note.id);
    ASSERT_TRUE(model->presentation().pendingAnchor());
    EXPECT_EQ(model->presentation().pendingAnchor()->anchorID, anchor);
    // The switch to the Trash starts a reload that could choose a selection of its own. Waiting
    // for its row gives it the chance to do so before the selection is checked again.
    awaitUntil([&] { return model->noteList().items().size() == 1; });
    EXPECT_EQ(model->presentation().selectedNoteID(), note.id) << "the scope change kept the listed selection";
}

TEST_F(Model, SavedNoteMovesBelowThePinnedRows)
{
    const NoteSummary a = create(QStringLiteral("A"));
    const NoteSummary b = create(QStringLiteral("B"));
    const NoteSummary pinned = create(QStringLiteral("Pinned"));
    // Pinned in the store before loading, so the starting rows are Pinned, B, A, with the unpinned
    // notes newest first.
    model->store().notes().setPinned(pinned.id, true).waitForFinished();
    await(model->load());
    ASSERT_EQ(model->noteList().items().size(), 3u);
    ASSERT_EQ(model->noteList().items()[0]->id(), pinned.id);
    ASSERT_EQ(model->noteList().items()[2]->id(), a.id);

    auto saved = model->store().notes().updateTitle(a.id, QStringLiteral("A, edited"));
    saved.waitForFinished();
    // The saved summary is handed over and the rows are checked straight away, with no wait:
    // noteSaved must move and retitle the row itself. Pinned, B, A becomes Pinned, A, B; a plain
    // move to the front would break the pinned group.
    model->saving().noteSaved(resultOf(saved));
    EXPECT_EQ(model->noteList().items()[0]->id(), pinned.id);
    EXPECT_EQ(model->noteList().items()[1]->id(), a.id);
    EXPECT_EQ(model->noteList().items()[1]->title(), QStringLiteral("A, edited"));
    EXPECT_EQ(model->noteList().items()[2]->id(), b.id);
}

} // namespace

namespace {

TEST_F(Model, TrashingTheSelectedNoteSelectsTheNextRow)
{
    const NoteSummary a = create(QStringLiteral("A"));
    const NoteSummary b = create(QStringLiteral("B"));
    const NoteSummary c = create(QStringLiteral("C"));
    await(model->load()); // rows: C, B, A
    model->presentation().setSelectedNoteID(b.id);
    // Rows C, B, A become C, A. The gap is at index 1, which A now fills, so A is selected.
    await(model->notes().trashNotes({b.id}));
    ASSERT_EQ(model->noteList().items().size(), 2u);
    EXPECT_EQ(model->noteList().items()[1]->id(), a.id);
    EXPECT_EQ(model->presentation().selectedNoteID(), a.id) << "the row that followed the trashed one";

    await(model->notes().trashNotes({a.id}));
    EXPECT_EQ(model->presentation().selectedNoteID(), c.id) << "the new last row when the last row went";
    EXPECT_EQ(model->noteList().counts().trash, 2);

    model->noteList().setScope(NoteScope::trash());
    awaitUntil([&] { return model->noteList().items().size() == 2; }); // the scope's own reload
    // The Trash shows A and B; restoring A must take its row out of this list although the note
    // still exists.
    await(model->notes().restoreNotes({a.id}));
    ASSERT_EQ(model->noteList().items().size(), 1u);
    EXPECT_EQ(model->noteList().items()[0]->id(), b.id);
    await(model->notes().emptyTrash());
    EXPECT_TRUE(model->noteList().items().empty());
    EXPECT_TRUE(model->presentation().selection().isEmpty());
    EXPECT_EQ(model->noteList().counts().trash, 0);
}

// While a search is shown its results are the list: rows leave them, and the next selected
// note is the result that followed, not the row behind it in the hidden list.
TEST_F(Model, RowsLeaveTheSearchShownAndTheNextResultIsSelected)
{
    // The list is newest first and interleaves notes the search doesn't find.
    for (const QString &title : {QStringLiteral("Tide one"), QStringLiteral("Other one"), QStringLiteral("Tide two"),
                                 QStringLiteral("Other two"), QStringLiteral("Tide three"), QStringLiteral("Tide four")})
        create(title);
    // The rows are now Tide four, Tide three, Other two, Tide two, Other one, Tide one. Behind
    // Tide three stands Other two, so taking the neighbour from the list would select a note that
    // isn't among the results.
    await(model->load());
    SearchController &search = model->search();
    // No search and a search without hits both read as an empty vector here. Where the difference
    // matters, isShown() is asked as well.
    auto results = [&] {
        std::vector<QString> ids;
        for (const NoteItemPtr &row : search.searchItems().value_or(std::vector<NoteItemPtr>{}))
            ids.push_back(row->id());
        return ids;
    };
    auto listed = [&](const QString &id) { return model->noteList().listedItem(id) != nullptr; };
    search.setSearchText(QStringLiteral("Tide"));
    awaitUntil([&] { return results().size() == 4; });
    // A copy from before any change; the expected results below are named by their index in it.
    const std::vector<QString> found = results();

    // Trashing: the selected second result goes; the third is selected.
    model->presentation().setSelectedNoteID(found[1]);
    await(model->notes().trashNotes({found[1]}));
    EXPECT_EQ(results(), (std::vector<QString>{found[0], found[2], found[3]}));
    EXPECT_FALSE(listed(found[1])) << "the row also leaves the list";
    EXPECT_EQ(model->presentation().selectedNoteID(), found[2]);

    // Several at once, the last results among them: the new last result is selected.
    model->presentation().setSelection({found[2], found[3]});
    // Nothing follows the two removed results, so the selection falls back to the new last one,
    // which is the sole result left.
    await(model->notes().trashNotes({found[2], found[3]}));
    EXPECT_EQ(results(), std::vector<QString>{found[0]});
    EXPECT_EQ(model->presentation().selectedNoteID(), found[0]);

    // The Trash searched: deleting for good takes the result out and selects the next one.
    model->noteList().setScope(NoteScope::trash()); // a new scope clears the search
    // Three notes were trashed above. Waiting for the search to close as well keeps the clearing
    // by the new scope from hitting the text entered next.
    awaitUntil([&] { return model->noteList().items().size() == 3 && !search.isShown(); });
    search.setSearchText(QStringLiteral("Tide"));
    awaitUntil([&] { return results().size() == 3; });
    const std::vector<QString> trashed = results();
    model->presentation().setSelectedNoteID(trashed[0]);
    await(model->notes().deletePermanently({trashed[0]}));
    EXPECT_EQ(results(), (std::vector<QString>{trashed[1], trashed[2]}));
    EXPECT_EQ(model->presentation().selectedNoteID(), trashed[1]);

    // Emptying the Trash leaves no results of notes that are gone.
    await(model->notes().emptyTrash());
    // Asserted first because results() would also be empty had the search been closed; the search
    // must stay shown with no hits.
    ASSERT_TRUE(search.isShown());
    EXPECT_TRUE(results().empty());
    EXPECT_TRUE(model->noteList().items().empty());
    EXPECT_TRUE(model->presentation().selection().isEmpty());
}

TEST_F(Model, DeletingForGoodDropsTheAutosaverAndReportsFailures)
{
    const NoteSummary a = create(QStringLiteral("A"));
    await(model->load());
    NoteAutosaver *saver = model->saving().acquireAutosaver(a.id);
    // Leaves an unsaved edit in the autosaver, so the deletion has to deal with an autosaver that
    // still has work to do.
    saver->titleChanged(QStringLiteral("never saved"));
    await(model->notes().trashNotes({a.id}));
    await(model->notes().deletePermanently({a.id}));
    // The autosaver must be gone with its note, so the pointer from acquireAutosaver isn't used
    // past the deletion.
    EXPECT_EQ(model->saving().existingAutosaver(a.id), nullptr);
    EXPECT_TRUE(model->noteList().items().empty());

    // The note no longer exists, so the same call now fails and must say so through the error
    // message.
    await(model->notes().deletePermanently({a.id}));
    EXPECT_EQ(model->presentation().errorMessage(), QStringLiteral("Couldn't delete the note"));
}

TEST_F(Model, DeletingForGoodOutsideTheTrashSaysSoAndKeepsTheNote)
{
    const NoteSummary live = create(QStringLiteral("Live"));
    const NoteSummary trashed = create(QStringLiteral("Trashed"));
    await(model->load());
    await(model->notes().trashNotes({trashed.id}));

    struct Case {
        const char *name;
        QString id;
        // No value means that the deletion must leave the error message unset.
        std::optional<QString> error;
        // Whether the store should still have the note afterwards, checked apart from the message
        // so that neither can hide a wrong outcome in the other.
        bool remains;
    };
    const Case cases[] = {
        {"a live note", live.id, QStringLiteral("Couldn't delete the note"), true},
        {"a note in the Trash", trashed.id, std::nullopt, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Without this the message of the first case would still stand when the second expects
        // none.
        model->presentation().setErrorMessage(std::nullopt);
        await(model->notes().deletePermanently({c.id}));
        EXPECT_EQ(model->presentation().errorMessage(), c.error);
        bool remains = true;
        // QFuture rethrows a stored exception from waitForFinished, so a StoreError here is how a
        // missing note shows itself. Other exceptions aren't caught and fail the test.
        try {
            model->store().notes().summary(c.id).waitForFinished();
        } catch (const StoreError &) {
            remains = false;
        }
        EXPECT_EQ(remains, c.remains);
    }
}

TEST_F(Model, AScopeLeftBeforeItsRowsArriveSelectsNothing)
{
    auto madeA = model->store().organization().createNotebook(QStringLiteral("A"));
    auto madeB = model->store().organization().createNotebook(QStringLiteral("B"));
    madeA.waitForFinished();
    madeB.waitForFinished();
    const NoteSummary b = create(QStringLiteral("In B"), resultOf(madeB).id);
    const NoteSummary a = create(QStringLiteral("In A"), resultOf(madeA).id);
    await(model->load());
    // With nothing selected, the reload has to choose a note. The signal is connected after this
    // line so that the clearing itself isn't recorded.
    model->presentation().setSelectedNoteID(std::nullopt);
    std::vector<std::optional<QString>> selected;
    QObject::connect(&model->presentation(), &PresentationController::selectionChanged,
                     [&] { selected.push_back(model->presentation().selectedNoteID()); });

    // A's reload is overtaken by B's: only B's rows may choose the selection.
    model->noteList().setScope(NoteScope::notebook(resultOf(madeA).id));
    // Follows at once, without waiting, so the reload for A is out of date before its rows can be
    // used.
    model->noteList().setScope(NoteScope::notebook(resultOf(madeB).id));
    awaitUntil([&] { return model->presentation().selectedNoteID() == b.id; });
    // The whole history is compared, not just the final value: a brief selection of A's note would
    // add an entry and fail.
    EXPECT_EQ(selected, std::vector<std::optional<QString>>{b.id}) << "the note of A, " << a.id.toStdString()
                                                                  << ", was selected on the way";
}

TEST_F(Model, MovingAndPinningUpdateTheRows)
{
    auto made = model->store().organization().createNotebook(QStringLiteral("Elsewhere"));
    made.waitForFinished();
    const Notebook elsewhere = resultOf(made);
    const NoteSummary a = create(QStringLiteral("A"));
    const NoteSummary b = create(QStringLiteral("B"));
    // Showing the notebook both notes are in, rather than all notes, is what makes a moved note
    // leave the list.
    model->noteList().setScope(NoteScope::notebook(a.notebookID));
    await(model->load());
    ASSERT_EQ(model->noteList().items().size(), 2u);

    // The rows are B, A, so pinning the older A must lift it to the top and not merely mark it.
    await(model->notes().setPinned({a.id}, true));
    EXPECT_EQ(model->noteList().items()[0]->id(), a.id);
    EXPECT_TRUE(model->noteList().items()[0]->isPinned());

    model->presentation().setSelectedNoteID(b.id);
    // B is now the last row. When it goes, the selection moves to A, the new last row.
    await(model->notes().moveNotes({b.id}, elsewhere.id));
    ASSERT_EQ(model->noteList().items().size(), 1u);
    EXPECT_EQ(model->presentation().selectedNoteID(), a.id);
    // at() throws if the notebook has no count at all, so a missing entry fails too.
    EXPECT_EQ(model->noteList().counts().perNotebook.at(elsewhere.id), 1);
}

} // namespace

namespace {

TEST_F(Model, NotebooksAndStacks)
{
    await(model->load());
    // A name of nothing but spaces and line breaks counts as empty: no notebook is made, as the
    // size of 2 after the next creation confirms.
    await(model->organization().createNotebook(QStringLiteral(" \n "), std::nullopt));
    EXPECT_EQ(model->presentation().errorMessage(), QStringLiteral("A notebook needs a name."));
    model->presentation().setErrorMessage(std::nullopt);

    await(model->organization().createNotebook(QStringLiteral("Work"), std::nullopt));
    ASSERT_EQ(model->organization().notebooks().size(), 2u);
    // Copied, since later calls refresh the notebook list. The default notebook is at index 0, so
    // the created one is at 1.
    const Notebook work = model->organization().notebooks()[1];
    EXPECT_EQ(work.name, QStringLiteral("Work"));
    EXPECT_EQ(model->noteList().scope(), NoteScope::notebook(work.id));

    // Passing the notebook's id puts it into the new stack in the same call.
    await(model->organization().createStack(QStringLiteral("Projects"), work.id));
    ASSERT_EQ(model->organization().stacks().size(), 1u);
    const QString stackID = model->organization().stacks()[0].id;
    EXPECT_EQ(model->organization().stackName(stackID), QStringLiteral("Projects"));
    ASSERT_EQ(model->organization().notebooks(stackID).size(), 1u);
    EXPECT_EQ(model->organization().notebooks(stackID)[0].id, work.id);
    EXPECT_EQ(model->organization().notebooks(std::nullopt).size(), 1u) << "the default notebook only";

    model->noteList().setScope(NoteScope::stack(stackID));
    // Deleting the stack that is shown moves the scope to all notes. Its notebook isn't deleted
    // but stands outside any stack again, which makes 1 + 1 = 2 below.
    await(model->organization().deleteStack(stackID));
    EXPECT_EQ(model->noteList().scope(), NoteScope::all());
    EXPECT_TRUE(model->organization().stacks().empty());
    EXPECT_EQ(model->organization().notebooks(std::nullopt).size(), 2u);
}

TEST_F(Model, DeletingNotebooksChecksTheCountAndTheDefault)
{
    await(model->load());
    await(model->organization().createNotebook(QStringLiteral("Old"), std::nullopt));
    const Notebook old = model->organization().notebooks()[1];
    const NoteSummary note = create(QStringLiteral("In old"), old.id);
    // Creating the notebook also made it the scope, so the refreshed list holds its one note.
    await(model->noteList().refreshNotes());
    // A reload the new notebook started may still be on its way; the latest one wins.
    awaitUntil([&] { return model->noteList().items().size() == 1u; });
    ASSERT_EQ(model->noteList().items().size(), 1u);

    // The request captures how many notes the notebook holds at this moment; deleteNotebook later
    // compares that with the store.
    auto asked = model->organization().notebookDeletion(old);
    await(asked);
    std::optional<NotebookDeletion> deletion = resultOf(asked);
    ASSERT_TRUE(deletion);
    EXPECT_EQ(deletion->notes, 1);

    // The request says 1 note but there are now 2, so the deletion is refused with the request's
    // own message and both notebooks stay.
    create(QStringLiteral("Arrived meanwhile"), old.id);
    await(model->organization().deleteNotebook(*deletion));
    EXPECT_EQ(model->presentation().errorMessage(), deletion->changedMessage());
    EXPECT_EQ(model->organization().notebooks().size(), 2u);

    // A fresh request counts 2 notes and is accepted. The notebook goes, its notes move to the
    // Trash, and the scope it was shown in becomes all notes.
    auto again = model->organization().notebookDeletion(old);
    await(again);
    await(model->organization().deleteNotebook(*resultOf(again)));
    EXPECT_EQ(model->noteList().scope(), NoteScope::all());
    // The notebooks are read again after the deletion; that read may still be on its way.
    awaitUntil([&] { return model->organization().notebooks().size() == 1u; });
    EXPECT_EQ(model->organization().notebooks().size(), 1u);
    EXPECT_TRUE(model->noteList().items().empty());
    EXPECT_EQ(model->noteList().counts().trash, 2);

    // Even the default notebook yields a request; the refusal comes when the deletion is carried
    // out.
    auto defaults = model->organization().notebookDeletion(model->organization().notebooks()[0]);
    await(defaults);
    await(model->organization().deleteNotebook(*resultOf(defaults)));
    EXPECT_EQ(model->presentation().errorMessage(), QStringLiteral("The default notebook can't be deleted."));
    (void)note;
}

TEST_F(Model, RenamingAStackOrMovingANotebookReloadsASavedSearchThatNamesIt)
{
    await(model->load());
    await(model->organization().createNotebook(QStringLiteral("Work"), std::nullopt));
    const Notebook work = model->organization().notebooks()[1];
    create(QStringLiteral("Plan"), work.id);
    await(model->organization().createStack(QStringLiteral("Projects"), std::nullopt));
    const QString stackID = model->organization().stacks()[0].id;
    // The query names the stack by its name, not its id. Its hits therefore depend on both the
    // stack's notebooks and its name, and can change without any note being edited.
    auto saved = model->store().search().createSavedSearch(QStringLiteral("Projects"), QStringLiteral("stack:Projects"));
    await(saved);
    await(model->organization().refreshNotebooks());
    model->noteList().setScope(NoteScope::savedSearch(resultOf(saved).id));
    awaitUntil([&] { return model->noteList().items().empty(); });

    // A change's own reload may give way to a newer one still on its way: each waits for the rows.
    await(model->organization().setStack(work.id, stackID));
    awaitUntil([&] { return model->noteList().items().size() == 1u; });
    EXPECT_EQ(model->noteList().items().size(), 1u) << "the notebook's note is in the stack now";
    await(model->organization().renameStack(stackID, QStringLiteral("Done")));
    awaitUntil([&] { return model->noteList().items().empty(); });
    EXPECT_TRUE(model->noteList().items().empty()) << "the search names a stack that no longer has that name";
}

TEST_F(Model, ShortcutTitlesNameUntitledNotes)
{
    const NoteSummary untitled = create(QString());
    const NoteSummary titled = create(QStringLiteral("Plan"));
    model->store().organization().addShortcut(ShortcutTarget::note(untitled.id)).waitForFinished();
    model->store().organization().addShortcut(ShortcutTarget::note(titled.id)).waitForFinished();
    await(model->load());
    EXPECT_EQ(model->organization().shortcuts().size(), 2u);
    // Titles are keyed by note id. An empty title is replaced by a display name, so a shortcut
    // never shows blank.
    EXPECT_EQ(model->organization().noteTitles(), (std::map<QString, QString>{{untitled.id, QStringLiteral("Untitled")},
                                                               {titled.id, QStringLiteral("Plan")}}));
}

} // namespace

namespace {

TEST_F(Model, ScopeAndSortReloadTheList)
{
    auto made = model->store().organization().createNotebook(QStringLiteral("Other"));
    made.waitForFinished();
    const NoteSummary a = create(QStringLiteral("Alpha"));
    const NoteSummary b = create(QStringLiteral("Beta"));
    const NoteSummary elsewhere = create(QStringLiteral("Elsewhere"), resultOf(made).id);
    await(model->load());
    ASSERT_EQ(model->noteList().items().size(), 3u);

    model->presentation().setSelectedNoteID(a.id);
    model->search().setSearchText(QStringLiteral("x"));
    ListFilters filters;
    // None of the notes is pinned, so a filter that survived the scope change would leave the list
    // empty instead of showing one row.
    filters.pinned = true;
    model->noteList().setFilters(filters);
    model->noteList().setScope(NoteScope::notebook(resultOf(made).id));
    // Rows and selection are awaited together, since A must give way to a note from the new list.
    awaitUntil([&] { return model->noteList().items().size() == 1 && model->presentation().selectedNoteID() != a.id; });
    EXPECT_EQ(model->presentation().selectedNoteID(), elsewhere.id) << "the selected note left the list";
    EXPECT_EQ(model->noteList().filters(), ListFilters{});
    EXPECT_EQ(model->search().searchText(), QString());

    model->noteList().setScope(NoteScope::all());
    awaitUntil([&] { return model->noteList().items().size() == 3; });
    int sortCalls = 0;
    model->noteList().setOnSortChanged([&] { ++sortCalls; });
    model->noteList().setSort(NoteSort::title);
    model->noteList().setDirection(SortDirection::ascending);
    // One call is expected for each of the two setters. The rows are then checked by title: Alpha
    // before Beta, the reverse of newest first.
    awaitUntil([&] { return sortCalls == 2; });
    EXPECT_EQ(model->noteList().items()[0]->id(), a.id);
    EXPECT_EQ(model->noteList().items()[1]->id(), b.id);
}

TEST_F(Model, FilterQueryNamesTheFiltersInOrder)
{
    await(model->load());
    // Without filters there is no query at all, rather than an empty one.
    EXPECT_FALSE(model->noteList().filterQuery());
    auto tag = model->store().organization().createTag(QStringLiteral("to do"));
    tag.waitForFinished();
    // The filters hold tag ids while the query needs names, so the model must know the tag before
    // it can write it.
    await(model->organization().refreshNotebooks());
    ListFilters filters;
    filters.paper = true;
    filters.pinned = true;
    // The unknown id has no name and is left out of the query, but it stays in the filters, as the
    // toggle below shows. The tag's name contains a space and so goes through quoting.
    filters.tagIDs = {resultOf(tag).id, QStringLiteral("unknown")};
    model->noteList().setFilters(filters);
    EXPECT_EQ(model->noteList().filterQuery(), QStringLiteral("is:pinned is:paper tag:") + NoteQuery::quoted(QStringLiteral("to do")));
    // Toggling a tag that is in the filter removes it and leaves the others.
    model->noteList().toggleTagFilter(resultOf(tag).id);
    EXPECT_EQ(model->noteList().filters().tagIDs, std::vector<QString>{QStringLiteral("unknown")});
}

} // namespace

namespace {

TEST_F(Model, ListLookupsAndIdentity)
{
    const NoteSummary note = create(QStringLiteral("Row"));
    await(model->load());
    ASSERT_TRUE(model->noteList().item(note.id));
    EXPECT_EQ(model->noteList().item(note.id)->title(), QStringLiteral("Row"));
    EXPECT_FALSE(model->noteList().item(QStringLiteral("missing")));
    EXPECT_EQ(model->organization().notebookName(note.notebookID), model->organization().notebooks()[0].name);
    // An unknown notebook gives an empty name rather than an error.
    EXPECT_EQ(model->organization().notebookName(QStringLiteral("missing")), QString());
    const QString identity = model->noteList().listIdentity();
    EXPECT_TRUE(identity.endsWith(QStringLiteral("-false")));
    model->noteList().setSort(NoteSort::title);
    // The identity changes with the order as well as the scope, so a changed value shows that the
    // re-sorted list has arrived.
    awaitUntil([&] { return model->noteList().listIdentity() != identity; });
    EXPECT_EQ(model->noteList().counts().all, 1);
}

} // namespace

namespace {

// Lets the pool and the save queue finish and the event loop deliver what they posted.
void settle()
{
    // Waiting for the workers comes first, because they may post events as they end. Handling an
    // event can post another, hence several rounds instead of one.
    SharedPool::threads().waitForDone();
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
}

// Doesn't use the fixture, since every case destroys its model midway. There is no expectation: a
// continuation that touched the destroyed model would show as a crash or a memory checker's
// report.
TEST(ModelGone, ListReloadsOnTheirWayRunNothingAfterIt)
{
    struct Case {
        const char *name;
        std::function<void(AppModel &)> start;
    };
    const Case cases[] = {
        {"filters",
         [](AppModel &model) {
             ListFilters pinned;
             pinned.pinned = true;
             model.noteList().setFilters(pinned);
         }},
        {"sort", [](AppModel &model) { model.noteList().setSort(NoteSort::title); }},
        {"scope",
         [](AppModel &model) {
             model.noteList().setScope(NoteScope::trash());
             QCoreApplication::processEvents(); // the scope's reload starts from the event loop
         }},
        {"saved search",
         [](AppModel &model) {
             auto made = model.store().search().createSavedSearch(QStringLiteral("Mine"), QStringLiteral("word"));
             made.waitForFinished();
             // The returned future is dropped, so the deletion and what follows it are still
             // running when the model goes.
             model.organization().deleteSavedSearch(resultOf(made).id);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Declared before the model and alive until the end of the round, so the directory is
        // still there while settle() lets the late work finish.
        QTemporaryDir dir;
        auto model = std::make_unique<AppModel>(tickingStore(dir));
        await(model->load());
        c.start(*model);
        // Destroyed without waiting for the work just started; settle() then lets that work run to
        // its end with no model left.
        model.reset();
        settle();
    }
}

} // namespace

TEST_F(Model, ANoteOpenedPastTheLoadedPagesIsLoadedAndSelected)
{
    const NoteSummary oldest = create(QStringLiteral("Oldest"));
    const NoteSummary older = create(QStringLiteral("Older"));
    // Two pages and 10 more notes are newer than the first two. With newest first, Older and
    // Oldest lie beyond the second page, so loading just one more page wouldn't reach them.
    for (int i = 0; i < 2 * int(NoteListController::pageSize) + 10; ++i)
        create(QStringLiteral("Note %1").arg(i));
    struct Case {
        const char *name;
        QString id;
        std::function<QFuture<void>(const QString &)> open;
    };
    // The lambdas capture by reference and look the model up when called, so they use the one
    // rebuilt in the loop.
    const Case cases[] = {
        {"a shortcut", oldest.id, [&](const QString &id) { return model->notes().open(ShortcutTarget::note(id)); }},
        {"a note link", older.id, [&](const QString &id) { return model->notes().openNoteLink(NoteLink{id}); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Closed before the next is built: the assignment alone would construct the new model
        // while the old one still had the same directory open. Rebuilding drops the pages the
        // previous case loaded.
        model.reset();
        model = std::make_unique<AppModel>(tickingStore(dir));
        await(model->load());
        ASSERT_EQ(std::int64_t(model->noteList().items().size()), NoteListController::pageSize);
        await(c.open(c.id));
        awaitUntil([&] { return model->presentation().selection() == QSet<QString>{c.id}; });
        // Gives a reload that is still queued a chance to run, so that one replacing the selection
        // would be caught below.
        QCoreApplication::processEvents();
        const auto &items = model->noteList().items();
        EXPECT_TRUE(std::any_of(items.begin(), items.end(), [&](const NoteItemPtr &row) { return row->id() == c.id; }));
        EXPECT_EQ(model->presentation().selection(), QSet<QString>{c.id});
    }
}

// A scope chosen while an open looks its note up is the newer request: the open leaves that
// scope and its selection alone.
TEST_F(Model, AScopeChosenWhileANoteOpensWins)
{
    const NoteSummary far = create(QStringLiteral("Far down"));
    // More than a page of newer notes keeps Far down out of the first load, so opening it needs a
    // lookup in the store.
    for (int i = 0; i < int(NoteListController::pageSize) + 10; ++i)
        create(QStringLiteral("Note %1").arg(i));
    const NoteSummary trashed = create(QStringLiteral("Binned"));
    model->store().notes().trashNotes({trashed.id}).waitForFinished();
    struct Case {
        const char *name;
        std::function<QFuture<void>()> open;
    };
    const Case cases[] = {
        {"a shortcut", [&] { return model->notes().open(ShortcutTarget::note(far.id)); }},
        {"a note link", [&] { return model->notes().openNoteLink(NoteLink{far.id}); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        model.reset();
        model = std::make_unique<AppModel>(tickingStore(dir));
        await(model->load());
        ASSERT_FALSE(listed(model->noteList(), far.id));
        // Holds the store's reads so that the lookup is still waiting when the scope changes;
        // otherwise the open might finish first and nothing would be tested. It is set up after
        // load(), which needs its reads.
        HeldReads held(model->store());
        QFuture<void> opening = c.open();
        // The order is the point of the test: the open starts first, the scope is chosen second,
        // and the reads go on after both.
        QFuture<void> switched = model->noteList().setScope(NoteScope::trash());
        held.release();
        await(opening);
        await(switched);
        awaitUntil([&] { return listed(model->noteList(), trashed.id); });
        EXPECT_EQ(model->noteList().scope(), NoteScope::trash());
        // The Trash's rows may choose a selection, so the check excludes just the opened note.
        EXPECT_NE(model->presentation().selection(), QSet<QString>{far.id});
    }
}

TEST_F(Model, ANewNotebookClearsTheFilterAndSearchAsAnyNewScopeDoes)
{
    create(QStringLiteral("A"));
    await(model->load());
    ListFilters pinned;
    pinned.pinned = true;
    model->noteList().setFilters(pinned);
    model->search().setSearchText(QStringLiteral("plans"));
    await(model->organization().createNotebook(QStringLiteral("Projects"), std::nullopt));
    EXPECT_EQ(model->noteList().scope().scopeCase, NoteScope::Case::notebook);
    // The filters and the search text may be cleared after the creation's future has finished, so
    // both are awaited.
    awaitUntil([&] { return model->noteList().filters() == ListFilters{} && model->search().searchText().isEmpty(); });
    EXPECT_EQ(model->noteList().filters(), ListFilters{});
    EXPECT_EQ(model->search().searchText(), QString());
}

namespace {

TEST_F(Model, TextReadOutOfAttachmentsReRunsAShownSearch)
{
    create(QStringLiteral("Groceries"));
    await(model->load());
    model->search().setSearchText(QStringLiteral("receipt"));
    // A value, even an empty one, means that the search has run. Without this wait the note made
    // next could already be found by the first run, and the signal would prove nothing.
    awaitUntil([&] { return model->search().searchItems().has_value(); });
    EXPECT_TRUE(model->search().searchItems()->empty());

    // A match the store has now, without a save of this window: as text extracted from a file.
    create(QStringLiteral("Receipt"));
    // Emitted by hand in place of a text extraction. No refresh is called, so the signal alone
    // must make the shown search run again.
    emit model->resourceTextChanged();
    // The optional is tested before its size is read, as it may hold nothing while the search runs
    // again.
    awaitUntil([&] { return model->search().searchItems() && model->search().searchItems()->size() == 1; });
    EXPECT_EQ(model->search().searchItems()->front()->title(), QStringLiteral("Receipt"));
}

} // namespace
