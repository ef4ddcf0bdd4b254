/*
 * Checks the store's behaviour through its public calls: which requests are refused and with what
 * error, which saves win, how lists and counts are made up, and how tags, shortcuts, attachments
 * and outside changes are kept. Most tests start from a fresh library by way of one fixture, act
 * through the store and read the result back. Where a state can't be reached that way, or must be
 * seen exactly, they run SQL on the writer's queue. A byte snapshot of the database serves as
 * proof that a call wrote nothing. The moving clock gives notes distinct times, so lists by time
 * have a known order.
 */
#include "TovraStore/NoteStore.h"
#include "TovraStore/PreparedDocument.h"

#include "StoreTestSupport.h"

#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <atomic>
#include <functional>
#include <stdexcept>

namespace tovra {
namespace {

using namespace test;

// A fresh library copied from one made once, with a clock that moves 1 ms per reading.
class Library : public LibraryFixture {
protected:
    // The base class has to open the store first. The first notebook listed in a fresh library is
    // its default one, which later tests expect can't be deleted.
    void SetUp() override
    {
        LibraryFixture::SetUp();
        defaultNotebook = get(store->organization().notebooks()).front().id;
    }

    // Runs SQL on the writer's connection, on its queue.
    void exec(const char *sql, const SQLValues &values = {})
    {
        store->writerForTesting().queue().sync([&] { store->writerForTesting().db().execute(sql, values); });
    }
    // Returns the whole database as bytes. Two equal snapshots mean that nothing at all was stored
    // in between, including times and revisions that a comparison of single fields could miss.
    // Running on the writer's queue places it after the writes already queued there.
    QByteArray snapshot()
    {
        return store->writerForTesting().queue().sync([&] { return store->writerForTesting().db().serialize(); });
    }
    QString note(const char *title, const std::optional<QString> &notebook = std::nullopt)
    {
        return get(store->notes().createNote(notebook, QString::fromUtf8(title))).id;
    }
    // Lists by title unless told otherwise, so expected lists can be written down as plain names
    // without regard to when the notes were made.
    std::vector<QString> titles(const NoteScope &scope, NoteSort sort = NoteSort::title,
                                SortDirection direction = SortDirection::ascending)
    {
        std::vector<QString> out;
        for (const NoteSummary &s : get(store->search().notes(scope, sort, direction)))
            out.push_back(s.title);
        return out;
    }

    QString defaultNotebook;
};

// Runs each refused call in turn and checks both the kind of error and that the database is
// unchanged to the byte.
TEST_F(Library, WriterChecksComeFirstAndFailuresWriteNothing)
{
    const QString live = note("Live");
    const QString other = get(store->organization().createNotebook(QStringLiteral("Other"))).id;
    // Other ends up with one trashed note and no live one. That makes it not empty for a plain
    // deletion, yet empty for a question about live notes.
    const QString trashed = note("Trashed", other);
    get(store->notes().trashNote(trashed));
    const QString missing = QStringLiteral("0190a1b2-c3d4-7e5f-8a9b-000000000000");
    using K = StoreError::Kind;
    // In the cases with several notes the valid one comes first, so a call that worked note by
    // note without undoing would leave it moved or trashed. The default notebook holds exactly one
    // live note, so the count of 1 passed for it is right and the refusal comes from its being the
    // default. The same count for Other is wrong, as it has no live notes.
    struct Case {
        const char *what;
        std::function<void()> run;
        K expected;
    } cases[] = {
        {"note in a missing notebook", [&] { get(store->notes().createNote(missing, QStringLiteral("x"))); },
         K::notFound},
        {"invalid document",
         [&] { get(store->notes().createNote(std::nullopt, QStringLiteral("x"), DocNode(QStringLiteral("nope")))); },
         K::documentRejected},
        {"save of a missing note", [&] { get(store->notes().updateTitle(missing, QStringLiteral("x"))); }, K::notFound},
        {"move a missing note", [&] { get(store->notes().moveNote(missing, defaultNotebook)); }, K::notFound},
        {"move to a missing notebook", [&] { get(store->notes().moveNote(live, missing)); }, K::notFound},
        {"move several, one missing", [&] { get(store->notes().moveNotes({live, missing}, other)); }, K::notFound},
        {"pin a missing note", [&] { get(store->notes().setPinned(missing, true)); }, K::notFound},
        {"trash several, the second missing", [&] { get(store->notes().trashNotes({live, missing})); }, K::notFound},
        {"restore a missing note", [&] { get(store->notes().restoreNote(missing)); }, K::notFound},
        {"delete a missing note", [&] { get(store->notes().deleteNotePermanently(missing)); }, K::notFound},
        {"delete a live note", [&] { get(store->notes().deleteNotePermanently(live)); }, K::notInTrash},
        {"blank notebook name", [&] { get(store->organization().createNotebook(QStringLiteral(" \n\t"))); }, K::emptyName},
        {"notebook in a missing stack", [&] { get(store->organization().createNotebook(QStringLiteral("x"), missing)); }, K::notFound},
        {"rename a missing notebook", [&] { get(store->organization().renameNotebook(missing, QStringLiteral("x"))); }, K::notFound},
        {"rename to blank", [&] { get(store->organization().renameNotebook(other, QStringLiteral("  "))); }, K::emptyName},
        {"delete the default notebook", [&] { get(store->organization().deleteNotebook(defaultNotebook)); },
         K::cannotDeleteDefaultNotebook},
        {"delete the default notebook with its notes",
         [&] { get(store->organization().deleteNotebookTrashingNotes(defaultNotebook, 1)); },
         K::cannotDeleteDefaultNotebook},
        {"delete a missing notebook", [&] { get(store->organization().deleteNotebook(missing)); }, K::notFound},
        {"delete a notebook holding a trashed note", [&] { get(store->organization().deleteNotebook(other)); },
         K::notebookNotEmpty},
        {"notes changed since the question", [&] { get(store->organization().deleteNotebookTrashingNotes(other, 1)); },
         K::notebookNotesChanged},
        {"stack that does not exist", [&] { get(store->organization().setStack(other, missing)); }, K::notFound},
        {"stack for a missing notebook", [&] { get(store->organization().setStack(missing, std::nullopt)); },
         K::notFound},
        {"rename a missing stack", [&] { get(store->organization().renameStack(missing, QStringLiteral("x"))); },
         K::notFound},
        {"delete a missing stack", [&] { get(store->organization().deleteStack(missing)); }, K::notFound},
        {"blank stack name", [&] { get(store->organization().createStack(QStringLiteral(""))); }, K::emptyName},
    };
    // Taken once for all cases, so a write that slipped through in one would also show in those
    // after it.
    const QByteArray before = snapshot();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        try {
            c.run();
            // Reached only when the call returned normally. An exception of another type isn't
            // caught here and fails the test as well.
            ADD_FAILURE() << "succeeded";
        } catch (const StoreError &e) {
            EXPECT_EQ(e.kind(), c.expected) << e.what();
        }
        EXPECT_EQ(snapshot(), before);
    }
}

// The fourth argument is a sequence number, and a save counts only if its number is above the last
// one stored. After 5, both 3 and a second 5 are ignored and answer with the stored title "Five"
// instead of an error.
TEST_F(Library, ALateSaveWithALowerSequenceNeverOverwritesANewerOne)
{
    const QString id = note("First");
    EXPECT_EQ(get(store->notes().save(id, QStringLiteral("Five"), std::nullopt, 5)).title, "Five");
    EXPECT_EQ(get(store->notes().save(id, QStringLiteral("Three"), std::nullopt, 3)).title, "Five");
    EXPECT_EQ(get(store->notes().save(id, QStringLiteral("Five again"), std::nullopt, 5)).title, "Five");
    EXPECT_FALSE(store->notes().saveSynchronously(id, QStringLiteral("Four"), std::nullopt, 4));
    // A save with neither title nor document stores nothing, so its number isn't recorded either.
    // That is why 7 is still accepted further down, although 9 and 8 were passed before it.
    EXPECT_FALSE(store->notes().saveSynchronously(id, std::nullopt, std::nullopt, 9));
    EXPECT_EQ(get(store->notes().save(id, QStringLiteral("Zero"), std::nullopt, 0)).title, "Five");
    EXPECT_EQ(get(store->notes().save(id, std::nullopt, std::nullopt, 8)).title, "Five");

    // A save that fails is not recorded: the same sequence can be saved again.
    exec("CREATE TEMP TRIGGER refuse BEFORE UPDATE OF title ON notes WHEN NEW.title = 'Boom'"
         " BEGIN SELECT RAISE(ABORT, 'refused'); END");
    // The trigger makes this one update fail inside SQLite. Had 7 been recorded before the write
    // succeeded, the retry with the same number would be taken for a late save and its text would
    // be lost.
    EXPECT_THROW(get(store->notes().save(id, QStringLiteral("Boom"), std::nullopt, 7)), StoreError);
    EXPECT_EQ(get(store->notes().save(id, QStringLiteral("Seven"), std::nullopt, 7)).title, "Seven");

    // The editor's save follows the same rule.
    EXPECT_EQ(get(store->notes().save(id, QStringLiteral("Six"), std::nullopt, 6, 0)).summary->title, "Seven");
    const EditorSave saved = get(store->notes().save(id, QStringLiteral("Eight"), std::nullopt, 8, 0));
    EXPECT_EQ(saved.summary->title, "Eight");
    EXPECT_EQ(saved.outsideVersion, 0);
    // A late synchronous save gives an empty result, without even the stored summary.
    EXPECT_EQ(store->notes().saveSynchronously(id, QStringLiteral("Late"), std::nullopt, 2, 0), EditorSave{});
}

// A synchronous call made on the writer's own queue would wait on itself: it fails at once
// instead, in the release build too.
TEST_F(Library, SynchronousCallsFromTheWritersQueueFailInsteadOfWaiting)
{
    const QString id = note("First");
    const std::function<void()> calls[] = {
        [&] { (void)store->notes().saveSynchronously(id, QStringLiteral("Two"), std::nullopt, 2); },
        [&] { (void)store->notes().saveSynchronously(id, QStringLiteral("Three"), std::nullopt, 3, 0); },
        [&] { store->jobs().stopJobsSynchronously(); },
    };
    for (const std::function<void()> &call : calls) {
        // The exception is caught within the queued block and turned into a flag, so it doesn't
        // have to cross the queue. Without the check in the store, the call would wait for a queue
        // that is busy running this very block, and the test would hang.
        const bool refused = store->writerForTesting().queue().sync([&] {
            try {
                call();
            } catch (const std::logic_error &) {
                return true;
            }
            return false;
        });
        EXPECT_TRUE(refused);
    }
    // The refused calls must leave the queue working, and a normal save after them still goes
    // through.
    EXPECT_EQ(get(store->notes().save(id, QStringLiteral("Four"), std::nullopt, 4)).title, "Four");
}

// Saving the same document twice must give the same summary and the same bytes. The loaded
// document is compared with the prepared form, as that is what gets stored and it may differ from
// the one passed in.
TEST_F(Library, SavesStoreTheDocumentAndAnUnchangedOneWritesNothing)
{
    const QString target = note("Target");
    const QString id = note("Source");
    DocNode doc = paragraphs({"Hello  world"});
    const NoteSummary s = get(store->notes().saveDocument(id, doc));
    // The two spaces in the text become one in the snippet.
    EXPECT_EQ(s.snippet, "Hello world");
    const QByteArray before = snapshot();
    EXPECT_EQ(get(store->notes().saveDocument(id, doc)), s);
    EXPECT_EQ(snapshot(), before);
    const auto [record, loaded] = get(store->notes().note(id));
    EXPECT_EQ(loaded, PreparedDocument::prepare(doc).document);
    // One real change after creation brings the revision to 2. The second save of the same
    // document must not raise it to 3.
    EXPECT_EQ(record.revision, 2);

    // A note link in the document makes a backlink.
    Attrs href{{QStringLiteral("href"), JSONValue(QStringLiteral("tovranotes://note/") + target)}};
    DocNode linked(QStringLiteral("doc"), std::nullopt,
                   std::vector<DocNode>{DocNode(
                       QStringLiteral("paragraph"), std::nullopt,
                       std::vector<DocNode>{DocNode(QStringLiteral("text"), std::nullopt, std::nullopt,
                                                    std::vector<MarkNode>{MarkNode(QStringLiteral("link"), href)},
                                                    QStringLiteral("see"))})});
    get(store->notes().saveDocument(id, linked));
    const auto back = get(store->search().backlinks(target));
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back.front().id, id);
}

// Puts a document in the table that the store can't read and expects an error naming the note, not
// an empty or partly read document.
TEST_F(Library, StoredDocumentsFromNewerProgramsOrDamagedOnesAreReported)
{
    const QString id = note("Note");
    exec("UPDATE notes SET document_schema_version = 20 WHERE id = ?", {id});
    try {
        get(store->notes().note(id));
        ADD_FAILURE();
    } catch (const StoreError &e) {
        // The error carries the version found, 20, and the highest one this program reads, 19.
        EXPECT_EQ(e, StoreError::documentTooNew(id, 20, 19));
    }
    // Back to a version that can be read, so that the next failure comes from the content and not
    // from the version check.
    exec("UPDATE notes SET document_schema_version = 19 WHERE id = ?", {id});
    exec("UPDATE note_documents SET document_json = '{\"type\":\"nope\"}' WHERE note_id = ?", {id});
    try {
        get(store->notes().note(id));
        ADD_FAILURE();
    } catch (const StoreError &e) {
        EXPECT_EQ(e, StoreError::invalidDocument(id));
    }
}

// Sets up four live notes and one in the trash: "apple" and "Banana" in Work, and "cherry", which
// is pinned, and "date" in the default notebook. Each scope is then checked against its titles
// written out by hand.
TEST_F(Library, NoteListsPerScopePutPinnedFirstInATotalOrder)
{
    const QString stack = get(store->organization().createStack(QStringLiteral("Work stack"))).id;
    const QString work = get(store->organization().createNotebook(QStringLiteral("Work"), stack)).id;
    const QString a = note("apple", work);
    const QString b = note("Banana", work);
    const QString b2 = note("banana", work);
    const QString c = note("cherry");
    note("date");
    get(store->notes().setPinned(c, true));
    get(store->notes().trashNote(b2));
    exec("INSERT INTO tags (id, name, name_key, created_at, updated_at) VALUES ('t', 'T', 't', 'x', 'x'),"
         " ('t2', 'T2', 't2', 'x', 'x')");
    // t2 becomes a child of t. "apple" has only t2 and "cherry" only t, so the scope of t holds
    // both notes only if it takes in the tags below it.
    exec("UPDATE tags SET parent_id = 't' WHERE id = 't2'");
    exec("INSERT INTO note_tags (note_id, tag_id) VALUES (?, 't2'), (?, 't')", {a, c});

    EXPECT_EQ(titles(NoteScope::all()), (std::vector<QString>{"cherry", "apple", "Banana", "date"}));
    // The direction turns only the rows within a pin group: "cherry" stays on top while the other
    // three are reversed.
    EXPECT_EQ(titles(NoteScope::all(), NoteSort::title, SortDirection::descending),
              (std::vector<QString>{"cherry", "date", "Banana", "apple"}));
    EXPECT_EQ(titles(NoteScope::notebook(work)), (std::vector<QString>{"apple", "Banana"}));
    EXPECT_EQ(titles(NoteScope::stack(stack)), (std::vector<QString>{"apple", "Banana"}));
    EXPECT_EQ(titles(NoteScope::tag(QStringLiteral("t"))), (std::vector<QString>{"cherry", "apple"}));
    EXPECT_EQ(titles(NoteScope::untagged()), (std::vector<QString>{"Banana", "date"}));
    EXPECT_EQ(titles(NoteScope::trash()), std::vector<QString>{"banana"});
    // A saved search that doesn't exist gives an empty list and not an error.
    EXPECT_EQ(titles(NoteScope::savedSearch(QStringLiteral("missing"))), std::vector<QString>{});
    // Newest first by update time.
    EXPECT_EQ(titles(NoteScope::all(), NoteSort::updated, SortDirection::descending),
              (std::vector<QString>{"cherry", "date", "Banana", "apple"}));

    const NoteCounts counts = get(store->search().counts());
    EXPECT_EQ(counts.all, 4);
    EXPECT_EQ(counts.trash, 1);
    EXPECT_EQ(counts.perNotebook.at(work), 2);
    EXPECT_EQ(counts.perStack.at(stack), 2);
    // The count for t includes the note of its child, so it is 2 and agrees with the list of that
    // scope, while t2 has 1.
    EXPECT_EQ(counts.perTag.at(QStringLiteral("t")), 2);
    EXPECT_EQ(counts.perTag.at(QStringLiteral("t2")), 1);
    EXPECT_EQ(counts.untagged, 2);
    Q_UNUSED(b);
}

// Deletes a notebook that holds two live notes and one trashed earlier. All three must end up in
// the default notebook, since a note in the trash still needs a notebook it can be restored to.
TEST_F(Library, DeletingANotebookWithItsNotesMovesThemToTheDefaultNotebook)
{
    const QString nb = get(store->organization().createNotebook(QStringLiteral("Old"))).id;
    const QString earlier = note("earlier", nb);
    get(store->notes().trashNote(earlier));
    const QString one = note("one", nb);
    const QString two = note("two", nb);
    // Only live notes are counted, so the answer is 2 and not 3. That number is passed on to the
    // deletion, which refuses if it no longer fits. The ids returned are just those trashed by
    // this call, without the earlier one.
    EXPECT_EQ(get(store->organization().notesToDelete(nb)), 2);
    EXPECT_EQ(get(store->organization().deleteNotebookTrashingNotes(nb, 2)), (std::vector<QString>{one, two}));
    // Asking about a notebook that is already gone gives 0 and doesn't throw.
    EXPECT_EQ(get(store->organization().notesToDelete(nb)), 0);
    for (const NoteSummary &s : get(store->notes().summaries({earlier, one, two}))) {
        EXPECT_EQ(s.notebookID, defaultNotebook);
        EXPECT_TRUE(s.deletedAt);
    }
    EXPECT_EQ(get(store->organization().notebooks()).size(), 1u);
    // Returns how many notes were deleted, so emptying an empty trash gives 0.
    EXPECT_EQ(get(store->notes().emptyTrash()), 3);
    EXPECT_EQ(get(store->notes().emptyTrash()), 0);
}

// Repeating a call whose effect is already there must change nothing. As the clock moves on with
// each reading, trashing the note anew would give it a later deletion time, and the comparison of
// whole summaries would fail.
TEST_F(Library, TrashRestoreAndPinChangeOnlyWhatDiffers)
{
    const QString id = note("n");
    get(store->notes().setPinned(id, true));
    const NoteSummary pinned = get(store->notes().summary(id));
    EXPECT_EQ(get(store->notes().setPinned(id, true)), pinned);
    get(store->notes().trashNote(id));
    const NoteSummary trashed = get(store->notes().summary(id));
    get(store->notes().trashNote(id));
    EXPECT_EQ(get(store->notes().summary(id)), trashed);
    get(store->notes().restoreNote(id));
    EXPECT_FALSE(get(store->notes().summary(id)).deletedAt);
    EXPECT_THROW(get(store->notes().summary(QStringLiteral("nope"))), StoreError);
}

// The wording follows the number of notes: none, one with a singular noun, and many. The number is
// written without a thousands separator, and the default notebook's name is passed in by the
// caller.
TEST(NotebookDeletionTexts, CountsAndNames)
{
    Notebook trips;
    trips.id = QStringLiteral("x");
    trips.name = QStringLiteral("Trips");
    NotebookDeletion d{trips, 0};
    EXPECT_EQ(d.title(), QStringLiteral("Delete the notebook \u201CTrips\u201D?"));
    EXPECT_EQ(d.button(), "Delete Notebook");
    EXPECT_EQ(d.message(QStringLiteral("My Notebook")),
              QStringLiteral("It has no notes. Notes from it already in the Trash go to \u201CMy Notebook\u201D if restored."));
    d.notes = 1;
    EXPECT_EQ(d.button(), "Delete Notebook and 1 Note");
    d.notes = 1234;
    EXPECT_EQ(d.button(), "Delete Notebook and 1234 Notes");
    EXPECT_EQ(d.title(), QStringLiteral("Delete the notebook \u201CTrips\u201D and all 1234 of its notes?"));
}

} // namespace
} // namespace tovra

namespace tovra {
namespace {

TEST_F(Library, TagTreeKeepsNamesUniqueDepthBoundedAndAcyclic)
{
    using K = StoreError::Kind;
    const Tag work = get(store->organization().createTag(QStringLiteral("  Work \n")));
    EXPECT_EQ(work.name, "Work");
    // Turns a call into the kind of error it threw, or an empty optional if it succeeded, so that
    // allowed and refused calls can be checked in the same form.
    auto kindOf = [](auto &&run) {
        try {
            run();
        } catch (const StoreError &e) {
            return std::optional(e.kind());
        }
        return std::optional<K>();
    };
    // Names are compared by a folded key: letter case doesn't count, and neither does the
    // full-width form of a letter. The name as typed, with the space around it cut off, is what is
    // shown.
    EXPECT_EQ(kindOf([&] { get(store->organization().createTag(QStringLiteral("WORK"))); }), K::duplicateName);
    EXPECT_EQ(kindOf([&] { get(store->organization().createTag(QStringLiteral("\uFF37ork"))); }),
              K::duplicateName); // full-width W
    EXPECT_EQ(kindOf([&] { get(store->organization().createTag(QStringLiteral("a,b"))); }), K::invalidName);
    EXPECT_EQ(kindOf([&] { get(store->organization().createTag(QStringLiteral("a\"b"))); }), K::invalidName);
    // The limit lies between these two lines: 100 characters pass and 101 don't.
    EXPECT_EQ(kindOf([&] { get(store->organization().createTag(QString(101, QLatin1Char('x')))); }), K::invalidName);
    EXPECT_EQ(kindOf([&] { get(store->organization().createTag(QString(100, QLatin1Char('x')))); }), std::nullopt);
    EXPECT_EQ(kindOf([&] { get(store->organization().createTag(QStringLiteral("   "))); }), K::emptyName);
    // Asking for a tag that exists under another case returns that tag, unchanged, where createTag
    // would refuse. Renaming a tag to a different case of its own name is allowed, as the only
    // clash is with itself.
    EXPECT_EQ(get(store->organization().ensureTag(QStringLiteral("work"))), work);
    EXPECT_EQ(get(store->organization().renameTag(work.id, QStringLiteral("work"))).name, "work");

    // A chain of 16 levels; a 17th is refused.
    std::vector<QString> chain{work.id};
    for (int level = 2; level <= 16; ++level)
        chain.push_back(get(store->organization().createTag(QStringLiteral("L%1").arg(level), chain.back())).id);
    EXPECT_EQ(kindOf([&] { get(store->organization().createTag(QStringLiteral("L17"), chain.back())); }),
              K::invalidParent);
    EXPECT_EQ(kindOf([&] { get(store->organization().moveTag(chain[0], chain[2])); }),
              K::invalidParent); // into its own subtree
    EXPECT_EQ(kindOf([&] { get(store->organization().moveTag(chain[3], chain[3])); }), K::invalidParent);
    // Moving level 4 to the top takes everything under it along, so only the first three tags
    // remain below one another for the deletion that follows.
    EXPECT_EQ(get(store->organization().moveTag(chain[3], std::nullopt)).parentID, std::nullopt);

    // A short colour is written out by doubling each digit and put in upper case with a leading
    // mark, so equal colours are stored alike.
    EXPECT_EQ(get(store->organization().setTagColor(work.id, QStringLiteral("abc"))).color, "#AABBCC");
    EXPECT_EQ(kindOf([&] { get(store->organization().setTagColor(work.id, QStringLiteral("red"))); }), K::invalidColor);

    // Deleting a tag lifts its children and untags its notes.
    const QString n = note("tagged");
    get(store->organization().setTags(n, {chain[1]}));
    const QByteArray before = snapshot();
    get(store->organization().setTags(n, {chain[1]}));
    EXPECT_EQ(snapshot(), before);
    get(store->organization().deleteTag(chain[1]));
    EXPECT_TRUE(get(store->notes().summary(n)).tagIDs.empty());
    for (const Tag &t : get(store->organization().tags())) {
        if (t.id == chain[2]) {
            EXPECT_EQ(t.parentID, work.id);
        }
    }
    // One missing note makes the whole call fail, so the note that does exist must not keep the
    // tag.
    EXPECT_EQ(kindOf([&] { get(store->organization().addTag(work.id, {n, QStringLiteral("missing")})); }), K::notFound);
    EXPECT_TRUE(get(store->notes().summary(n)).tagIDs.empty());
}

TEST_F(Library, ShortcutsKeepTheirOrderAndSavedSearchesTheirShortcut)
{
    const QString a = note("A");
    const QString nb = get(store->organization().createNotebook(QStringLiteral("B"))).id;
    const SavedSearch search =
        get(store->search().createSavedSearch(QStringLiteral(" Recent "), QStringLiteral("tag:x")));
    EXPECT_EQ(search.name, "Recent");
    const Shortcut sa = get(store->organization().addShortcut(ShortcutTarget::note(a)));
    const Shortcut sb = get(store->organization().addShortcut(ShortcutTarget::notebook(nb)));
    const Shortcut sc = get(store->organization().addShortcut(ShortcutTarget::savedSearch(search.id)));
    // Adding the same target again returns the shortcut that is there, in its old place, and
    // doesn't make a second one.
    EXPECT_EQ(get(store->organization().addShortcut(ShortcutTarget::note(a))), sa);
    EXPECT_THROW(get(store->organization().addShortcut(ShortcutTarget::stack(QStringLiteral("missing")))), StoreError);
    // Reads the shortcuts anew each time, so that the stored order is checked and not the one held
    // by the test.
    auto order = [&] {
        std::vector<QString> ids;
        for (const Shortcut &s : get(store->organization().shortcuts()))
            ids.push_back(s.id);
        return ids;
    };
    EXPECT_EQ(order(), (std::vector<QString>{sa.id, sb.id, sc.id}));
    get(store->organization().moveShortcut(sc.id, sa.id));
    EXPECT_EQ(order(), (std::vector<QString>{sc.id, sa.id, sb.id}));
    get(store->organization().moveShortcut(sc.id, sc.id));
    EXPECT_EQ(order(), (std::vector<QString>{sa.id, sb.id, sc.id}));
    get(store->notes().trashNote(a));
    EXPECT_EQ(order(), (std::vector<QString>{sb.id, sc.id}));
    get(store->search().deleteSavedSearch(search.id));
    EXPECT_EQ(order(), std::vector<QString>{sb.id});
    EXPECT_THROW(get(store->search().deleteSavedSearch(search.id)), StoreError);
}

} // namespace
} // namespace tovra

namespace tovra {
namespace {

TEST_F(Library, AttachmentRecordsAndReferencesFollowTheDocument)
{
    const QString sha(64, QLatin1Char('a'));
    // Three records share one hash, so they can only be told apart by id. The one called a has a
    // creation time that isn't a date, to see what reading it gives.
    exec("INSERT INTO resources (id, sha256, filename, mime_type, byte_size, kind, created_at) VALUES"
         " ('c', ?1, 'c.png', 'image/png', 3, 'image', '2025-01-01T00:00:00.000Z'),"
         " ('a', ?1, 'a.bin', 'application/octet-stream', 1, 'file', 'bad'),"
         " ('b', ?1, 'b.pdf', 'application/pdf', 2, 'pdf', '2025-01-01T00:00:00.000Z')",
         {sha});
    StoreReader &reader = store->reader();
    const auto records = reader.queue().sync([&] {
        // Asks out of order, with a twice and one id that doesn't exist. The answer has each
        // record once, starts with a, and simply leaves out the missing one.
        return reader.resources({QStringLiteral("c"), QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("a"),
                                 QStringLiteral("missing")});
    });
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].id, "a");
    EXPECT_EQ(records[0].kind, ResourceKind::file);
    // A time that can't be read becomes instant 0, so one bad value doesn't stop the record from
    // loading.
    EXPECT_EQ(records[0].createdAt, Instant(0));
    EXPECT_FALSE(records[0].pixelWidth);
    EXPECT_FALSE(reader.queue().sync([&] { return reader.resource(QStringLiteral("missing")); }));

    // A picture in a note's document references the record; removing it orphans the record.
    const QString id = note("pictures");
    const DocNode withPicture(QStringLiteral("doc"), std::nullopt,
                              std::vector<DocNode>{DocNode(QStringLiteral("image"),
                                                           Attrs{{QStringLiteral("resourceId"), JSONValue("c")}})});
    // Saving the document updates the note's references too: the first picture becomes the cover,
    // and its id appears among the note's resources.
    EXPECT_EQ(get(store->notes().saveDocument(id, withPicture)).coverResourceID, "c");
    EXPECT_EQ(reader.queue().sync([&] { return reader.resourceIDs(id); }), QSet<QString>{"c"});
    get(store->notes().saveDocument(id, DocNode::emptyDocument()));
    EXPECT_TRUE(reader.queue().sync([&] { return reader.resourceIDs(id); }).isEmpty());
    // The row must still exist, now with a time in orphaned_at. The outer optional says whether a
    // row was found and the inner one whether its column is set, so both are tested.
    const auto orphaned = store->writerForTesting().queue().sync([&] {
        return store->writerForTesting().db().queryOne("SELECT orphaned_at FROM resources WHERE id = 'c'", {},
                                             [](const Row &r) { return r.optionalText(0); });
    });
    EXPECT_TRUE(orphaned && *orphaned);
}

} // namespace
} // namespace tovra

namespace tovra {
namespace {

TEST_F(Library, EditorSavesOverAnOutsideChangeKeepTheStoredVersion)
{
    const QString id = note("Mine");
    // Acts as if another device had changed the title: the stored outside version is now 2, while
    // an editor that opened the note earlier still works from 0.
    exec("UPDATE notes SET title = 'Theirs', outside_version = 2, outside_pending = 1 WHERE id = ?", {id});
    auto conflicts = [&] {
        return store->writerForTesting().queue().sync([&] {
            return store->writerForTesting().db().query("SELECT json_extract(payload, '$.title') FROM sync_conflicts"
                                              " WHERE item_id = ?",
                                              {id}, [](const Row &r) { return r.text(0); });
        });
    };
    // Same title as stored and no document: nothing to confirm.
    EditorSave s = get(store->notes().save(id, QStringLiteral("Theirs"), std::nullopt, std::nullopt, 0));
    EXPECT_FALSE(s.outsideVersion);
    EXPECT_TRUE(conflicts().empty());
    // A different title from an old base: the stored version is kept as a conflict.
    s = get(store->notes().save(id, QStringLiteral("Edited"), std::nullopt, 1, 0));
    EXPECT_TRUE(s.keptOther);
    EXPECT_EQ(s.outsideVersion, 2);
    EXPECT_EQ(s.summary->title, "Edited");
    EXPECT_EQ(conflicts(), std::vector<QString>{"Theirs"});
    // Settled: the next save from the new base changes nothing else.
    s = get(store->notes().save(id, QStringLiteral("Again"), std::nullopt, 2, 2));
    EXPECT_FALSE(s.keptOther);
    EXPECT_EQ(conflicts().size(), 1u);
}

} // namespace
} // namespace tovra

namespace tovra {
namespace {

// Empties the search index and has it built again from the stored notes. The word looked for is in
// the document and not in the title, so a rebuild that took only titles would find nothing.
TEST_F(Library, ReindexingRestoresTheDocumentText)
{
    const QString id = note("Shopping");
    get(store->notes().saveDocument(id, paragraphs({"apples and pears"})));
    exec("DELETE FROM notes_fts");
    // Returns the number of notes indexed, here the only one in the library.
    EXPECT_EQ(get(store->search().reindexSearch()), 1);
    const auto hits = store->writerForTesting().queue().sync([&] {
        return store->writerForTesting().db().query("SELECT rowid FROM notes_fts WHERE notes_fts MATCH 'pears'", {},
                                          [](const Row &r) { return r.integer(0); });
    });
    EXPECT_EQ(hits.size(), 1u);
}

} // namespace
} // namespace tovra

namespace tovra {
namespace {

// The two titles are equal when case is ignored, so only the id decides. Descending must be the
// exact reverse of ascending, which paging from a key in either direction depends on.
TEST_F(Library, EqualSortKeysFallToTheIdInTheSameDirection)
{
    const QString first = note("Same");
    const QString second = note("same");
    // A saved search whose query is only spaces lists all live notes, in the same order as the
    // full list.
    const QString blank = get(store->search().createSavedSearch(QStringLiteral("Everything"), QStringLiteral("  "))).id;
    auto ids = [&](SortDirection direction, const NoteScope &scope) {
        std::vector<QString> out;
        for (const NoteSummary &s : get(store->search().notes(scope, NoteSort::title, direction)))
            out.push_back(s.id);
        return out;
    };
    ASSERT_LT(first, second); // identifiers made later compare greater
    EXPECT_EQ(ids(SortDirection::ascending, NoteScope::all()), (std::vector<QString>{first, second}));
    EXPECT_EQ(ids(SortDirection::descending, NoteScope::all()), (std::vector<QString>{second, first}));
    EXPECT_EQ(ids(SortDirection::ascending, NoteScope::savedSearch(blank)), (std::vector<QString>{first, second}));
}

} // namespace
} // namespace tovra

namespace tovra {
namespace {

// A scope is equal only if both its kind and its id match, and ids are compared with case. Equal
// values must hash alike for use as keys.
TEST(StoreInterfaceTypes, EqualityAndHashing)
{
    EXPECT_EQ(NoteScope::notebook(QStringLiteral("a")), NoteScope::notebook(QStringLiteral("a")));
    EXPECT_NE(NoteScope::notebook(QStringLiteral("a")), NoteScope::stack(QStringLiteral("a")));
    EXPECT_NE(NoteScope::notebook(QStringLiteral("a")), NoteScope::notebook(QStringLiteral("A")));
    EXPECT_EQ(std::hash<NoteScope>{}(NoteScope::tag(QStringLiteral("t"))),
              std::hash<NoteScope>{}(NoteScope::tag(QStringLiteral("t"))));
    SearchHit a;
    a.note.id = QStringLiteral("n");
    SearchHit b = a;
    // The id of a hit is that of its note, so two hits for one note share it while differing in
    // what they show. Equality looks at the snippet as well.
    b.snippet = QStringLiteral("other");
    EXPECT_EQ(a.id(), b.id());
    EXPECT_NE(a, b);
    EXPECT_EQ(a.hash(), SearchHit(a).hash());
    EXPECT_EQ(StoreError::sqlite(5, QStringLiteral("busy")), StoreError::sqlite(5, QStringLiteral("busy")));
    // Both the code and the message count when errors are compared.
    EXPECT_FALSE(StoreError::sqlite(5, QStringLiteral("busy")) == StoreError::sqlite(5, QStringLiteral("locked")));
    EXPECT_EQ(StoreError(StoreError::Kind::notFound), StoreError(StoreError::Kind::notFound));
    EditorSave save;
    save.keptOther = true;
    // A new EditorSave has no outside version, and setting keptOther doesn't give it one.
    EXPECT_FALSE(save.outsideVersion);
}

} // namespace
} // namespace tovra
