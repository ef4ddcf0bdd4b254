// The calendar service on a temporary library: cards put into open notes through a fake text
// view, links written behind a closed note's saves, meeting notes, local-event deletion with
// undo, and conference links.
#include "TestSupport.h"

#include "TovraCore/Blocks.h"
#include "TovraFoundation/ID.h"
#include "TovraNotes/Support/SaveQueue.h"
#include "TovraNotes/Library/PresentationController.h"
#include "TovraNotes/Tasks/CalendarService.h"
#include "TovraPlatform/Continuation.h"
#include "TovraStore/NoteStore.h"
#include "TovraStore/NoteStoreCalendar.h"
#include "TovraStore/NoteStoreNotes.h"
#include "TovraStore/NoteStoreOrganization.h"

#include <QtCore/QUrl>
#include <QtGui/QUndoStack>

#include <gtest/gtest.h>

namespace tovra::test::calendar_service_tests {

// Gives the service a real save queue, while the bookkeeping around it is recorded for the tests
// to read.
class FakeSaves : public QObject, public NoteSaves {
public:
    SaveQueue &saveQueue() override { return queue; }
    // One counter serves all notes, and the first number handed out is 1. A count still at 0
    // therefore proves that no save was begun for any note.
    std::uint64_t nextSaveNumber(const QString &) override { return ++numbers; }
    std::set<QString> notesWithUnsavedWork() const override { return {}; }
    // The provider is dropped without being called, so nothing reaches the store by way of this
    // notice.
    void noteDocumentChanged(const QString &noteID, SnapshotProvider) override { changed.push_back(noteID); }

    SaveQueue queue;
    std::uint64_t numbers = 0;
    std::vector<QString> changed;
};

// Keeps the titles of reported failures in order. Tests of a successful path check that the list
// is still empty.
class FakeReporter : public QObject, public Reporter {
public:
    void report(const std::exception_ptr &, const QString &title) override { titles.push_back(title); }
    // The parameter hides the member of the same name, hence the explicit this.
    void setErrorMessage(const std::optional<QString> &message) override { this->message = message; }

    std::vector<QString> titles;
    std::optional<QString> message;
};

// Stands for the editor of an open note. It keeps the cards as a plain list of link ids and
// records what the service asked for, so tests can tell a revealed card from an inserted one.
class FakeTextView : public EventCardTextView {
public:
    std::optional<QString> eventNoteID() const override { return noteID; }
    bool acceptsEventCards() const override { return editable; }
    // The snapshot is the same whatever cards were inserted. A link found in the store after an
    // insert therefore can't have come from the text.
    EditorSnapshot eventDocumentSnapshot() const override
    {
        return EditorSnapshot{AttributedText(QStringLiteral("Hello\n"), {}), {}, 0};
    }
    void moveCaretToStart() override { caretAtStart = true; }
    std::vector<QString> eventLinkIDsInDocument() const override { return cards; }
    void revealEventCard(const QString &linkID) override { revealed.push_back(linkID); }
    void insertEventCard(const QString &linkID) override { cards.push_back(linkID); }
    // The id is recorded even when no such card is there, so withdrawn tells what was asked and
    // cards tells what is left.
    void withdrawEventCard(const QString &linkID) override
    {
        std::erase(cards, linkID);
        withdrawn.push_back(linkID);
    }

    // Empty stands for a view without a note, into which the service inserts nothing.
    std::optional<QString> noteID;
    bool editable = true;
    bool caretAtStart = false;
    std::vector<QString> cards;
    std::vector<QString> revealed;
    std::vector<QString> withdrawn;
};

// Waits for the future before reading it, so a test can use a store call as if it returned its
// value directly.
template <typename T>
T valueOf(QFuture<T> future)
{
    await(future);
    return resultOf(future);
}

class CalendarServiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // The service keeps working on this store, so the store is made first and, as a member
        // declared earlier, goes away later.
        store = tickingStore(dir);
        service = std::make_unique<CalendarService>(*store);
        // A fixed clock, so that times the service takes don't depend on when the test runs.
        service->seams().clock = [] { return Instant(1714564800); };
        service->seams().zone = [] { return QTimeZone::utc(); };
        // Links are collected instead of being handed to the desktop, so no browser opens during a
        // test.
        service->openURL = [this](const QUrl &url) { opened.push_back(url); };
        connectLibrary();
    }
    // Members are destroyed in reverse order, which would take reporter and saves before the
    // service that holds pointers to them. Resetting the service here ends it while both still
    // exist.
    void TearDown() override { service.reset(); }

    // Reports go to the fake, or to the window's own presentation when one is given.
    void connectLibrary(PresentationController *presentation = nullptr)
    {
        // Built anew on each call, so connecting again replaces the whole library, the reporter
        // included.
        CalendarService::Library library;
        library.saves = &saves;
        if (presentation)
            library.reporter = presentation;
        else
            library.reporter = &reporter;
        // Answers with the view only when it shows the note asked for. A null answer tells the
        // service that the note is closed, and linking then takes the way through flush and the
        // stored document.
        library.editor = [this](const QString &noteID) -> EventCardTextView * {
            return openView && openView->noteID == noteID ? openView : nullptr;
        };
        // Records the note and answers with a future that is already finished. Without finish, the
        // promise would cancel its future when it is destroyed at the end of this function.
        library.flush = [this](const QString &noteID) {
            flushed.push_back(noteID);
            QPromise<void> done;
            done.start();
            done.finish();
            return done.future();
        };
        // Read at the time of the call, so a test can change the scope between two notes without
        // connecting the library again.
        library.scopedNotebook = [this] { return scopedNotebook; };
        service->setLibrary(std::move(library));
    }

    // No notebook is given, so the store chooses the default one. The meeting note test relies on
    // this to learn which that is.
    NoteSummary note(const QString &title, const DocNode &document)
    {
        return valueOf(store->notes().createNote(std::nullopt, title, document));
    }

    // Goes through the service rather than straight to the store, so the service knows the event
    // too. It lasts 3600 seconds and starts 3600 seconds after the fixed clock. The ids are new on
    // each call, so two events with one title stay apart.
    CalendarEvent localEvent(const QString &title)
    {
        LocalEventDraft draft;
        draft.title = title;
        draft.time = EventTime::timed(Instant(1714568400), Instant(1714572000), QStringLiteral("UTC"));
        return valueOf(service->createLocalEvent(draft, ID::make(), ID::make()));
    }

    // Reads the note back from the store, so it shows what was written and not what a view or the
    // service holds in memory.
    std::vector<Block> blocksOf(const QString &noteID)
    {
        return Blocks::flatten(valueOf(store->notes().note(noteID)).second);
    }

    // Declared first and so destroyed last, after the store that has its files in it.
    QTemporaryDir dir;
    std::unique_ptr<NoteStore> store;
    std::unique_ptr<CalendarService> service;
    FakeSaves saves;
    FakeReporter reporter;
    // Borrowed from the test that sets it. Null means that no note is open.
    FakeTextView *openView = nullptr;
    std::vector<QString> flushed;
    std::optional<QString> scopedNotebook;
    std::vector<QUrl> opened;
};

TEST_F(CalendarServiceTest, InsertingWithoutANoteAnEditableTextOrTheLibraryChangesNothing)
{
    const CalendarEvent event = localEvent(QStringLiteral("Standup"));
    const auto eventsBefore = service->events();
    struct Case {
        const char *name;
        std::optional<QString> noteID;
        bool editable;
        bool library;
    };
    // Each case breaks one condition and keeps the other two. The case without a library comes
    // last because the library isn't connected again.
    for (const Case &c : {Case{"no note", std::nullopt, true, true}, Case{"read-only", QStringLiteral("n"), false, true},
                          Case{"no library", QStringLiteral("n"), true, false}}) {
        SCOPED_TRACE(c.name);
        if (!c.library)
            service->setLibrary({});
        FakeTextView view;
        view.noteID = c.noteID;
        view.editable = c.editable;
        service->insert(event, &view);
        EXPECT_TRUE(view.cards.empty());
        EXPECT_TRUE(service->links().empty());
        EXPECT_EQ(service->events(), eventsBefore);
        // Not even a save number was taken, so the refusal comes before any saving starts.
        EXPECT_EQ(saves.numbers, 0u);
    }
}

TEST_F(CalendarServiceTest, AnEventTheNoteShowsIsRevealedAndNothingIsSaved)
{
    const CalendarEvent event = localEvent(QStringLiteral("Standup"));
    const CalendarLink link{ID::make(), QStringLiteral("n"), event.key, Instant(1714564800), std::nullopt};
    // The link is made known to the service without being stored, which is enough for it to
    // recognise the card.
    service->remember(link, event);
    FakeTextView view;
    view.noteID = QStringLiteral("n");
    // An unrelated card comes first, so the service has to find the card by its link's id and
    // can't just take the first one.
    view.cards = {ID::make(), link.id};
    service->insert(event, &view);
    EXPECT_EQ(view.revealed, std::vector<QString>{link.id});
    EXPECT_EQ(view.cards.size(), 2u);
    EXPECT_EQ(service->links().size(), 1u);
    EXPECT_EQ(saves.numbers, 0u);
    EXPECT_TRUE(saves.changed.empty());
}

TEST_F(CalendarServiceTest, InsertingIntoAnOpenNoteStoresTheLinkBehindItsSaves)
{
    const NoteSummary target = note(QStringLiteral("Plan"), paragraphs({QStringLiteral("Hello")}));
    const CalendarEvent event = localEvent(QStringLiteral("Standup"));
    FakeTextView view;
    view.noteID = target.id;
    // Read before the insert, because the write may already be answered when insert returns and
    // the wait below would then have no rise to see.
    const int before = service->version();
    service->insert(event, &view);
    // The card is there as soon as insert returns. The wait for the stored row comes after.
    ASSERT_EQ(view.cards.size(), 1u);
    EXPECT_EQ(service->links().at(view.cards[0]).eventKey, event.key);
    EXPECT_EQ(saves.changed, std::vector<QString>{target.id});
    awaitUntil([&] { return service->version() > before; });
    // The link row is stored with the note's document (the fake's text shows no card).
    const std::vector<CalendarLink> stored = valueOf(store->calendar().calendarLinksOfEvent(event.key));
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].id, view.cards[0]);
    EXPECT_EQ(saves.numbers, 1u);
    EXPECT_TRUE(reporter.titles.empty());
}

TEST_F(CalendarServiceTest, AFailedSaveTakesTheCardOutAgain)
{
    // A note the library doesn't have: the link row can't be written. Reported to the window's
    // own alert, which reads the title under "Something went wrong".
    PresentationController presentation;
    connectLibrary(&presentation);
    const CalendarEvent event = localEvent(QStringLiteral("Standup"));
    FakeTextView view;
    // This id belongs to no stored note, although the view claims to show it. Inserting the card
    // works and storing its link doesn't.
    view.noteID = ID::make();
    const int before = service->version();
    service->insert(event, &view);
    // The refused write may already be answered when insert returns, and the card taken out.
    awaitUntil([&] { return service->version() > before; });
    EXPECT_TRUE(view.cards.empty());
    ASSERT_EQ(view.withdrawn.size(), 1u);
    const QString linkID = view.withdrawn[0];
    EXPECT_FALSE(service->links().count(linkID));
    EXPECT_EQ(presentation.errorMessage(), QStringLiteral("Couldn't link the event"));
    // The library still points to the local presentation, which ends with this function, while the
    // service lives on until TearDown. Disconnecting here keeps the service from reaching it
    // afterwards.
    service->setLibrary({});
}

TEST_F(CalendarServiceTest, LinkingAClosedNotePutsTheCardFirstOnce)
{
    const NoteSummary target = note(QStringLiteral("Plan"), paragraphs({QStringLiteral("First"), QStringLiteral("Second")}));
    const CalendarEvent event = localEvent(QStringLiteral("Standup"));
    int version = service->version();
    await(service->link(event, target.id));
    EXPECT_GT(service->version(), version);
    // The note's pending edits are flushed before the card goes into its stored document.
    EXPECT_EQ(flushed, std::vector<QString>{target.id});
    std::vector<Block> blocks = blocksOf(target.id);
    // The two paragraphs and the new card in front of them.
    ASSERT_EQ(blocks.size(), 3u);
    ASSERT_NE(blocks[0].kind.eventBlock(), nullptr);
    const std::vector<CalendarLink> links = valueOf(store->calendar().calendarLinksOfEvent(event.key));
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(blocks[0].kind.eventBlock()->linkID, links[0].id);

    // Again: nothing written, nothing said, and the version still rises.
    version = service->version();
    await(service->link(event, target.id));
    EXPECT_GT(service->version(), version);
    EXPECT_EQ(blocksOf(target.id).size(), 3u);
    EXPECT_EQ(valueOf(store->calendar().calendarLinksOfEvent(event.key)).size(), 1u);
    EXPECT_TRUE(reporter.titles.empty());
}

TEST_F(CalendarServiceTest, LinkingANoteThatIsOpenGoesThroughItsEditor)
{
    const NoteSummary target = note(QStringLiteral("Plan"), paragraphs({QStringLiteral("First")}));
    const CalendarEvent event = localEvent(QStringLiteral("Standup"));
    FakeTextView view;
    view.noteID = target.id;
    // From here on the library's editor function finds this view for the note, so the link takes
    // the editor's way.
    openView = &view;
    await(service->link(event, target.id));
    // The card goes where the caret is, so the caret is moved to the start first. That gives an
    // open note the same place for the card as a closed one.
    EXPECT_TRUE(view.caretAtStart);
    EXPECT_EQ(view.cards.size(), 1u);
    // The stored document isn't rewritten on this way, so there is nothing to flush for it.
    EXPECT_TRUE(flushed.empty());
}

TEST_F(CalendarServiceTest, LinkingAMissingNoteIsReported)
{
    const CalendarEvent event = localEvent(QStringLiteral("Standup"));
    const int version = service->version();
    // The future finishes in spite of the failure, which arrives through the reporter instead. The
    // version rises as well, so whoever waits for a change isn't left waiting.
    await(service->link(event, ID::make()));
    EXPECT_EQ(reporter.titles, std::vector<QString>{QStringLiteral("Couldn't link the note")});
    EXPECT_GT(service->version(), version);
}

TEST_F(CalendarServiceTest, DeleteEventUndoAndRedoAlternate)
{
    const CalendarEvent event = localEvent(QStringLiteral("Standup"));
    QUndoStack stack;
    await(service->deleteLocalEvent(event, &stack));
    ASSERT_EQ(stack.count(), 1);
    EXPECT_EQ(stack.undoText(), QStringLiteral("Delete Event"));
    // Deleting sets removedAt and keeps the row, which is why the event can still be looked up and
    // why undo can bring it back.
    auto deleted = [&] { return valueOf(store->calendar().localEvent(event.providerEventID))->removedAt.has_value(); };
    EXPECT_TRUE(deleted());
    // The event is deleted at this point, so the alternation starts with undo. Going round more
    // than once shows that each step leaves the command ready for the opposite one.
    for (bool undo : {true, false, true, false, true}) {
        const int version = service->version();
        if (undo)
            stack.undo();
        else
            stack.redo();
        // The stack returns before the store has answered, so the row is read once the version has
        // moved.
        awaitUntil([&] { return service->version() != version; });
        EXPECT_EQ(deleted(), !undo);
    }
    EXPECT_TRUE(reporter.titles.empty());

    // Another calendar's event is never deleted here.
    CalendarEvent foreign = event;
    foreign.connectionID = QStringLiteral("google:someone");
    await(service->deleteLocalEvent(foreign, &stack));
    EXPECT_EQ(stack.count(), 1);
}

TEST_F(CalendarServiceTest, OnlyHttpsConferenceLinksOpen)
{
    struct Case {
        QString url;
        bool opens;
    };
    // The last address has no scheme at all. It parses as a relative path and is refused like the
    // ones with another scheme.
    for (const Case &c : {Case{QStringLiteral("https://meet.example.com/abc"), true},
                          Case{QStringLiteral("http://meet.example.com/abc"), false},
                          Case{QStringLiteral("ftp://meet.example.com/abc"), false},
                          Case{QStringLiteral("meet.example.com/abc"), false}}) {
        SCOPED_TRACE(c.url.toStdString());
        // Emptied for each address, so the count below belongs to this one alone.
        opened.clear();
        service->openConference(QUrl(c.url));
        EXPECT_EQ(opened.size(), c.opens ? 1u : 0u);
    }
}

TEST_F(CalendarServiceTest, AMeetingNoteLandsInTheScopedNotebookElseTheDefaultOne)
{
    const Notebook work = valueOf(store->organization().createNotebook(QStringLiteral("Work")));
    // Its notebook is the default one, which the second case expects.
    const NoteSummary plain = note(QStringLiteral("Plain"), paragraphs({QStringLiteral("x")}));
    struct Case {
        std::optional<QString> scope;
        QString expected;
    };
    for (const Case &c : {Case{work.id, work.id}, Case{std::nullopt, plain.notebookID}}) {
        scopedNotebook = c.scope;
        // The answer is optional, so it is checked before the notebook is read from it.
        const std::optional<NoteSummary> made = valueOf(service->createNote(localEvent(QStringLiteral("Review"))));
        ASSERT_TRUE(made);
        EXPECT_EQ(made->notebookID, c.expected);
    }
    EXPECT_TRUE(reporter.titles.empty());
}

} // namespace tovra::test::calendar_service_tests
