/*
 * Drives an AppModel over a temporary library and checks what its search and its note list show as
 * the text, the filters and the scope change. The pause between typing and searching is a timer
 * fired by hand, so a test sets the text, sees that nothing has arrived, fires the pause and then
 * waits for the results. Notes are written straight to the store and reach the model through
 * load(). Results and list share row objects, so a search also changes what a listed row carries.
 */
#include "TestSupport.h"
#include "../Support/ScriptedModel.h"

#include "TovraNotes/Library/AppModel.h"
#include "TovraPlatform/Continuation.h"
#include "TovraStore/NoteStore.h"

#include <QtCore/QTemporaryDir>

using namespace tovra;
using namespace tovra::test;
using namespace std::chrono_literals;

namespace {

class Search : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        model = std::make_unique<AppModel>(tickingStore(dir));
        // Timers made by this factory write to the one shared log, which lets a test count the
        // starts and fire the waiting one without real time passing.
        model->search().setTimerFactory([log = pause] { return std::make_unique<ManualTimer>(log); });
        auto made = model->store().organization().createNotebook(QStringLiteral("Other"));
        made.waitForFinished();
        other = resultOf(made).id;
    }
    // Blocks until the store has answered, so the summary holds the stored id. Without a notebook
    // the store picks one, which a test reads back from notebookID.
    NoteSummary create(const QString &title, std::optional<QString> notebook = std::nullopt)
    {
        auto created = model->store().notes().createNote(notebook, title);
        created.waitForFinished();
        return resultOf(created);
    }
    std::vector<QString> resultIDs() const
    {
        std::vector<QString> ids;
        // No search and a search without hits both come out as an empty list here; a test that
        // must tell them apart asks searchItems() itself.
        for (const NoteItemPtr &row : model->search().searchItems().value_or(std::vector<NoteItemPtr>{}))
            ids.push_back(row->id());
        return ids;
    }
    // Ends the pause and waits for the results it brings.
    void runSearch()
    {
        // Counted before firing, so a change that arrives while the timer's callback runs isn't
        // missed.
        int before = changes;
        ASSERT_TRUE(fire(*pause)) << "no search was waiting";
        awaitUntil([&] { return changes > before; });
    }

    // Declared before the model and so destroyed after it: the folder goes only once the model is
    // gone.
    QTemporaryDir dir;
    std::shared_ptr<ManualTimer::Log> pause = std::make_shared<ManualTimer::Log>();
    std::unique_ptr<AppModel> model;
    QString other;
    // Stays 0 until a test connects searchItemsChanged to it, which runSearch needs in order to
    // finish.
    int changes = 0;
};

TEST_F(Search, TypingRunsOneSearchOverTheWholeLibrary)
{
    const NoteSummary here = create(QStringLiteral("Orchard plan"));
    const NoteSummary there = create(QStringLiteral("Orchard notes"), other);
    create(QStringLiteral("Unrelated"));
    await(model->load());
    // This notebook holds "Orchard plan" and "Unrelated" but not "Orchard notes", which gives the
    // search one hit inside the list and one outside it.
    model->noteList().setScope(NoteScope::notebook(here.notebookID));
    awaitUntil([&] { return model->noteList().items().size() == 2; });
    QObject::connect(&model->search(), &SearchController::searchItemsChanged, [&] { ++changes; });

    model->search().setSearchText(QStringLiteral("O"));
    model->search().setSearchText(QStringLiteral("Or"));
    // Each edit starts the 90 ms again, so three edits leave one search to fire. The spaces and
    // the line break around the word don't stop it from matching.
    model->search().setSearchText(QStringLiteral("  Orchard \n"));
    EXPECT_EQ(pause->starts, (std::vector<std::chrono::milliseconds>{90ms, 90ms, 90ms}));
    EXPECT_FALSE(model->search().searchItems()) << "results wait for the pause";
    runSearch();
    std::vector<QString> ids = resultIDs();
    // Both sides are sorted because the order of the two hits isn't what is being checked.
    std::sort(ids.begin(), ids.end());
    std::vector<QString> expected{here.id, there.id};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(ids, expected) << "notes of another notebook are found too";
    EXPECT_FALSE(model->presentation().errorMessage());
    // The last part of the list's identity follows the search: "-true" while there are results,
    // "-false" once they are gone.
    EXPECT_TRUE(model->noteList().listIdentity().endsWith(QStringLiteral("-true")));
    ASSERT_TRUE(model->noteList().item(there.id)) << "a hit outside the list is found by id";
    const NoteItemPtr hit = model->search().searchItem(here.id);
    ASSERT_TRUE(hit);
    EXPECT_TRUE(hit->searchSnippet());
    const auto listed = std::find_if(model->noteList().items().begin(), model->noteList().items().end(),
                                     [&](const NoteItemPtr &row) { return row->id() == here.id; });
    ASSERT_NE(listed, model->noteList().items().end());
    // Compares the shared pointers, not the ids: two equal rows in separate objects would fail
    // here.
    EXPECT_EQ(hit, *listed) << "a listed note's result is its list row";
    await(model->noteList().refreshNotes());
    EXPECT_EQ(model->noteList().item(here.id), hit) << "a reload keeps the shared row";
    EXPECT_TRUE(hit->searchSnippet()) << "and leaves its attributions alone";

    model->search().setSearchText(QStringLiteral("Zebra"));
    runSearch();
    ASSERT_TRUE(model->search().searchItems()) << "a search without hits is still a search";
    EXPECT_TRUE(model->search().searchItems()->empty());
    EXPECT_FALSE(hit->searchSnippet()) << "the earlier results' attributions are cleared";

    // Taken before the blank text, to show that it starts no new pause.
    const std::size_t starts = pause->starts.size();
    model->search().setSearchText(QStringLiteral("   "));
    EXPECT_FALSE(model->search().searchItems()) << "blank text removes the results at once";
    EXPECT_EQ(pause->starts.size(), starts);
    EXPECT_FALSE(pause->fire);
    EXPECT_TRUE(model->noteList().listIdentity().endsWith(QStringLiteral("-false")));
}

TEST_F(Search, FiltersNarrowTheResultsAndTheTrashIsSearchedAlone)
{
    const NoteSummary pinned = create(QStringLiteral("Harbor pinned"));
    const NoteSummary plain = create(QStringLiteral("Harbor plain"));
    const NoteSummary trashed = create(QStringLiteral("Harbor trashed"));
    // Both changes are waited for before load(), so the model reads them already in place.
    model->store().notes().setPinned(pinned.id, true).waitForFinished();
    model->store().notes().trashNote(trashed.id).waitForFinished();
    await(model->load());
    QObject::connect(&model->search(), &SearchController::searchItemsChanged, [&] { ++changes; });

    model->search().setSearchText(QStringLiteral("Harbor"));
    runSearch();
    EXPECT_EQ(resultIDs().size(), 2u) << "nothing from the Trash";

    ListFilters filters;
    filters.pinned = true;
    model->noteList().setFilters(filters);
    // A new filter sends the search through another pause, and runSearch fails if none is waiting
    // yet.
    awaitUntil([&] { return bool(pause->fire); });
    runSearch();
    EXPECT_EQ(resultIDs(), std::vector<QString>{pinned.id});
    EXPECT_EQ(model->noteList().items().size(), 1u) << "the list is narrowed by the same filter";
    EXPECT_EQ(model->noteList().items().front()->id(), pinned.id);

    model->noteList().setScope(NoteScope::trash());
    // The count alone would prove nothing, since the filtered list already had one row; the id
    // shows that the Trash has been loaded.
    awaitUntil([&] { return model->noteList().items().size() == 1 && model->noteList().items().front()->id() == trashed.id; });
    EXPECT_EQ(model->search().searchText(), QString()) << "a new scope ends the search";
    EXPECT_FALSE(model->search().searchItems());
    EXPECT_FALSE(model->noteList().filters().isOn());
    model->search().setSearchText(QStringLiteral("Harbor"));
    runSearch();
    EXPECT_EQ(resultIDs(), std::vector<QString>{trashed.id});
    (void)plain;
}

TEST_F(Search, ListKeyNamesScopeSortDirectionAndFilters)
{
    const NoteSummary note = create(QStringLiteral("Kept"), other);
    model->store().notes().setPinned(note.id, true).waitForFinished();
    create(QStringLiteral("Left out"), other);
    create(QStringLiteral("Elsewhere"));
    await(model->load());
    // The list goes from 3 rows to 2 to 1, so each wait can be met only by its own change.
    ASSERT_EQ(model->noteList().items().size(), 3u);
    model->noteList().setScope(NoteScope::notebook(other));
    awaitUntil([&] { return model->noteList().items().size() == 2; });
    ListFilters filters;
    filters.pinned = true;
    model->noteList().setFilters(filters);
    awaitUntil([&] { return model->noteList().items().size() == 1; });
    EXPECT_EQ(model->noteList().listIdentity(),
              QStringLiteral("notebook(\"%1\")-updated-descending-is:pinned-false").arg(other));
}

} // namespace

namespace {

TEST_F(Search, MeaningHitsFollowTheTextHitsAndNeverRepeatThem)
{
    const NoteSummary text = create(QStringLiteral("Harbor log"));
    const NoteSummary boats = create(QStringLiteral("Boats"));
    const NoteSummary pinnedBoats = create(QStringLiteral("Pinned boats"));
    model->store().notes().setPinned(pinnedBoats.id, true).waitForFinished();
    // Topic words as the assistant would have stored them.
    for (const QString &id : {text.id, boats.id, pinnedBoats.id})
        model->store().writerForTesting().queue().sync([&] {
            // The topic row takes the note's seq as its rowid, which ties the words to the note.
            // "Harbor log" gets them too, so it matches both by text and by meaning.
            model->store().writerForTesting().db().execute(
                "INSERT INTO note_topics_fts (rowid, terms) SELECT seq, ? FROM notes WHERE id = ?",
                {QStringLiteral("vessel"), id});
        });
    // A model that relates "harbor" to vessels.
    auto scripted = std::make_shared<tovra::testing::ScriptedModel>();
    // The reply says "Vessel" while the stored word is "vessel"; the match and the word reported
    // below are in small letters.
    scripted->replies[QStringLiteral("Search: ")] = QStringLiteral(R"({"related": ["Vessel"], "translations": []})");
    model->ai().setLanguageModel(scripted);
    await(model->load());

    model->search().setSearchText(QStringLiteral("Harbor"));
    // Fired directly, not through runSearch: `changes` isn't connected in this test, so the wait
    // is for the results themselves.
    ASSERT_TRUE(fire(*pause));
    awaitUntil([&] { return resultIDs().size() == 3u; });
    std::vector<QString> ids = resultIDs();
    ASSERT_EQ(ids.size(), 3u);
    EXPECT_EQ(ids[0], text.id) << "the text hit first, and only once";
    const NoteItemPtr meaning = model->search().searchItem(boats.id);
    ASSERT_TRUE(meaning);
    EXPECT_EQ(meaning->searchMeaning(), std::vector<QString>{QStringLiteral("vessel")});
    EXPECT_FALSE(meaning->searchFile());

    ListFilters filters;
    filters.pinned = true;
    model->noteList().setFilters(filters);
    awaitUntil([&] { return bool(pause->fire); });
    ASSERT_TRUE(fire(*pause));
    // "Pinned boats" doesn't contain the searched word, so it can only be here through its topic.
    awaitUntil([&] { return resultIDs() == std::vector<QString>{pinnedBoats.id}; });
    EXPECT_TRUE(model->search().searchItem(pinnedBoats.id)->searchSnippet()) << "meaning hits are narrowed by the filters too";

    model->ai().setLanguageModel(std::make_shared<NoLanguageModel>());
    model->noteList().setFilters(ListFilters{});
    awaitUntil([&] { return bool(pause->fire); });
    ASSERT_TRUE(fire(*pause));
    awaitUntil([&] { return resultIDs() == std::vector<QString>{text.id}; });
    // Something that must not happen can't be waited for, so twenty short turns of the event loop
    // give a late meaning hit its chance to show up.
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_EQ(resultIDs(), std::vector<QString>{text.id}) << "without the assistant only text hits";
}

} // namespace
