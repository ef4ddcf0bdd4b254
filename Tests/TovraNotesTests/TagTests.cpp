/*
 * Checks how tags become a tree, and how tags, shortcuts, saved searches and the questions about
 * readable copies behave in an application model. The tree tests work on plain values; the others
 * share a fixture with a real store in a temporary directory, two notes and a loaded model. Calls
 * go through the model's controllers and are awaited, then the controllers' state is read back.
 * Changes to the list's rows can arrive later than the call that caused them, so those are polled
 * for. Where a test writes to the store directly, it refreshes the controller before relying on
 * the new data.
 */
#include "TestSupport.h"

#include "TovraNotes/Library/AppModel.h"
#include "TovraNotes/Library/TagNode.h"
#include "TovraPlatform/Continuation.h"
#include "TovraStore/NoteStore.h"

#include <QtCore/QTemporaryDir>

using namespace tovra;
using namespace tovra::test;

namespace {

Tag makeTag(const QString &id, const QString &name, std::optional<QString> parent = std::nullopt)
{
    Tag tag;
    tag.id = id;
    tag.name = name;
    tag.parentID = std::move(parent);
    return tag;
}

// Lists one level only, in the order given; children are checked by a separate call on their own
// vector.
QStringList names(const std::vector<TagNode> &nodes)
{
    QStringList result;
    for (const TagNode &node : nodes)
        result << node.tag.name;
    return result;
}

// Names sort without regard to case and with numbers by value: compared as caseless text alone,
// "tag 10" would come before "Tag 2". A tag whose parent does not exist moves to the top level, so
// Orphan is kept, while Loop X and Loop Y name each other as parent and appear nowhere in the top
// level.
TEST(TagNodeTest, SiblingsByNameParentsAndCycles)
{
    const std::vector<Tag> tags{
        makeTag("a", "Tag 2"), makeTag("b", "tag 10"), makeTag("c", "Tag 1"),
        makeTag("d", "Orphan", QStringLiteral("missing")),
        makeTag("e", "Child", QStringLiteral("c")),
        makeTag("x", "Loop X", QStringLiteral("y")), makeTag("y", "Loop Y", QStringLiteral("x")),
    };
    const std::vector<TagNode> tree = TagNode::tree(tags);
    EXPECT_EQ(names(tree), (QStringList{"Orphan", "Tag 1", "Tag 2", "tag 10"}));
    ASSERT_TRUE(tree[1].children);
    EXPECT_EQ(names(*tree[1].children), QStringList{"Child"});
    EXPECT_FALSE((*tree[1].children)[0].children) << "no child tags: absent, not empty";
    EXPECT_FALSE(tree[2].children);
}

TEST(TagNodeTest, DepthStopsAtSixtyFour)
{
    std::vector<Tag> chain;
    // Each tag is the child of the one before: T0 is the root and T69 the deepest. With the root
    // at depth 0 the tree ends at T64, so T65 to T69 are left out.
    for (int i = 0; i < 70; ++i)
        chain.push_back(makeTag(QString::number(i), QStringLiteral("T%1").arg(i),
                                i == 0 ? std::nullopt : std::optional<QString>(QString::number(i - 1))));
    const std::vector<TagNode> tree = TagNode::tree(chain);
    const TagNode *node = &tree.at(0);
    int depth = 0;
    // Taking front() relies on the rule that a tag without children has no list at all; an empty
    // list would break this loop.
    while (node->children) {
        node = &node->children->front();
        ++depth;
    }
    EXPECT_EQ(depth, 64);
    EXPECT_EQ(node->tag.name, QStringLiteral("T64"));
}

// The notes are written to the store before the model loads, so load finds them. ids[0] is "One"
// and ids[1] is "Two". The directory is declared before the model so that the model is destroyed
// first, while its database file still exists.
class Tags : public ::testing::Test {
protected:
    void SetUp() override
    {
        model = std::make_unique<AppModel>(NoteStore::open(dir.path() + QStringLiteral("/tovranotes.sqlite3")));
        for (const char *title : {"One", "Two"}) {
            auto created = model->store().notes().createNote(std::nullopt, QString::fromLatin1(title));
            created.waitForFinished();
            ids.push_back(resultOf(created).id);
        }
        await(model->load());
    }
    QTemporaryDir dir;
    std::unique_ptr<AppModel> model;
    std::vector<QString> ids;
};

TEST_F(Tags, ToggleAddsToAllUnlessAllCarryIt)
{
    await(model->organization().addTag(QStringLiteral("Work"), {ids[0]}));
    ASSERT_EQ(model->organization().tags().size(), 1u);
    const QString work = model->organization().tags()[0].id;
    // Spaces around the name and its case are ignored when an existing tag is looked for, so "
    // work " adds Work to the second note.
    await(model->organization().addTag(QStringLiteral("  work "), {ids[1]}));
    EXPECT_EQ(model->organization().tags().size(), 1u) << "the existing tag is reused";

    await(model->organization().toggleTag(work, {ids[0], ids[1]}));
    for (const NoteItemPtr &row : model->noteList().items())
        EXPECT_TRUE(row->tagIDs().empty()) << "both carried it: removed from both";
    // Puts the tag on the first note only. The next toggle then meets a mixed selection and must
    // add the tag to the second note, not take it from the first.
    await(model->organization().toggleTag(work, {ids[0]}));
    await(model->organization().toggleTag(work, {ids[0], ids[1]}));
    for (const NoteItemPtr &row : model->noteList().items())
        EXPECT_EQ(row->tagIDs(), std::vector<QString>{work});
}

TEST_F(Tags, TagErrorsAndDeleting)
{
    struct Case {
        QString name;
        QString message;
    };
    auto made = model->organization().createTag(QStringLiteral("Home"), std::nullopt);
    await(made);
    ASSERT_TRUE(resultOf(made));
    const Tag home = *resultOf(made);
    const Case cases[] = {
        {QStringLiteral(""), QStringLiteral("A tag needs a name.")},
        {QStringLiteral("a,b"), QStringLiteral("Tag names can't contain commas or double quotes, or be longer than 100 characters.")},
        {QStringLiteral("HOME"), QStringLiteral("There's already a tag with that name.")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        // Cleared before each attempt, so a message left by the previous case cannot make this one
        // pass.
        model->presentation().setErrorMessage(std::nullopt);
        auto result = model->organization().createTag(c.name, std::nullopt);
        await(result);
        EXPECT_FALSE(resultOf(result));
        EXPECT_EQ(model->presentation().errorMessage(), c.message);
    }

    auto child = model->organization().createTag(QStringLiteral("Kitchen"), home.id);
    await(child);
    ASSERT_EQ(model->organization().tagTree().size(), 1u);
    ASSERT_TRUE(model->organization().tagTree()[0].children);
    // Kitchen is inside Home, so moving Home into Kitchen would close a loop. The move is refused
    // through the error message, not by an exception.
    await(model->organization().moveTag(home.id, resultOf(child)->id));
    EXPECT_EQ(model->presentation().errorMessage(),
              QStringLiteral("A tag can't go inside itself or a tag inside it, or more than 16 levels deep."));

    // Two filters are set, and "other" matches no existing tag. Deleting Home must drop its own
    // filter and leave the rest untouched.
    model->noteList().toggleTagFilter(home.id);
    model->noteList().toggleTagFilter(QStringLiteral("other"));
    await(model->organization().deleteTag(home.id));
    EXPECT_EQ(model->noteList().filters().tagIDs, std::vector<QString>{QStringLiteral("other")});
    ASSERT_EQ(model->organization().tags().size(), 1u) << "the child tag stays, moved up";

    // The list is now showing the very tag that gets deleted. The scope has to fall back to all
    // notes, or the list would stay on a tag that is gone; the rows follow later, hence the wait.
    model->noteList().setScope(NoteScope::tag(resultOf(child)->id));
    await(model->organization().deleteTag(resultOf(child)->id));
    EXPECT_EQ(model->noteList().scope(), NoteScope::all());
    EXPECT_TRUE(model->organization().tags().empty());
    awaitUntil([&] { return model->noteList().items().size() == 2u; });
    EXPECT_EQ(model->noteList().items().size(), 2u);
}

} // namespace

#include <QtGui/QUndoStack>

namespace {

TEST_F(Tags, ShortcutsReorderAndLabel)
{
    auto made = model->store().organization().createNotebook(QStringLiteral("Book"));
    made.waitForFinished();
    const Notebook book = resultOf(made);
    await(model->organization().toggleShortcut(ShortcutTarget::note(ids[0])));
    await(model->organization().toggleShortcut(ShortcutTarget::note(ids[1])));
    await(model->organization().toggleShortcut(ShortcutTarget::notebook(book.id)));
    ASSERT_EQ(model->organization().shortcuts().size(), 3u);
    EXPECT_TRUE(model->organization().isShortcut(ShortcutTarget::notebook(book.id)));

    const QString third = model->organization().shortcuts()[2].id;
    // The target is a position counted before the item is taken out. From note, note, notebook,
    // moving index 2 to 0 brings the notebook to the front; moving index 0 to 3, one past the end,
    // puts it last again, at index 2.
    await(model->organization().moveShortcuts({2}, 0));
    EXPECT_EQ(model->organization().shortcuts()[0].id, third);
    const QString first = model->organization().shortcuts()[0].id;
    await(model->organization().moveShortcuts({0}, 3));
    EXPECT_EQ(model->organization().shortcuts()[2].id, first);

    // The notebook was created in the store and not through the controller, which needs this
    // refresh to find the name for the label.
    await(model->organization().refreshNotebooks());
    // A missing target is handled by kind: a note that cannot be found still gets the general
    // label "Note", while a tag that cannot be found gets no label at all.
    EXPECT_EQ(model->organization().shortcutLabel(Shortcut{"s", ShortcutTarget::note(QStringLiteral("gone")), 0}),
              (OrganizationController::ShortcutLabel{QStringLiteral("Note"), QStringLiteral("doc.text")}));
    EXPECT_EQ(model->organization().shortcutLabel(Shortcut{"s", ShortcutTarget::notebook(book.id), 0}),
              (OrganizationController::ShortcutLabel{QStringLiteral("Book"), QStringLiteral("book.closed")}));
    EXPECT_FALSE(model->organization().shortcutLabel(Shortcut{"s", ShortcutTarget::tag(QStringLiteral("gone")), 0}));

    await(model->organization().toggleShortcut(ShortcutTarget::notebook(book.id)));
    EXPECT_EQ(model->organization().shortcuts().size(), 2u);
}

TEST_F(Tags, DeletedSavedSearchComesBackOnUndo)
{
    // A search of spaces only counts as empty, so nothing is saved. The next one is saved with its
    // outer spaces removed, and the list switches to it.
    model->search().setSearchText(QStringLiteral("   "));
    await(model->organization().saveCurrentSearch(QStringLiteral("Nothing")));
    EXPECT_TRUE(model->organization().savedSearches().empty());

    model->search().setSearchText(QStringLiteral(" tag:work "));
    await(model->organization().saveCurrentSearch(QStringLiteral("Work")));
    ASSERT_EQ(model->organization().savedSearches().size(), 1u);
    const SavedSearch saved = model->organization().savedSearches()[0];
    EXPECT_EQ(saved.query, QStringLiteral("tag:work"));
    EXPECT_EQ(model->noteList().scope(), NoteScope::savedSearch(saved.id));

    QUndoStack undo;
    await(model->organization().deleteSavedSearch(saved.id, &undo));
    EXPECT_TRUE(model->organization().savedSearches().empty());
    EXPECT_EQ(model->noteList().scope(), NoteScope::all());
    EXPECT_EQ(undo.undoText(), QStringLiteral("Delete Saved Search"));

    // Undo creates the search anew, so it has the same name and query but another ID. Anything
    // that kept the old ID no longer points to it.
    undo.undo();
    awaitUntil([&] { return model->organization().savedSearches().size() == 1; });
    EXPECT_NE(model->organization().savedSearches()[0].id, saved.id);
    EXPECT_EQ(model->organization().savedSearches()[0].name, saved.name);
    EXPECT_EQ(model->organization().savedSearches()[0].query, saved.query);

    // Redo has to delete the recreated search by its new ID; using the ID from the first deletion
    // would leave it in place. The stack can still be undone afterwards.
    undo.redo();
    awaitUntil([&] { return model->organization().savedSearches().empty(); });
    EXPECT_TRUE(undo.canUndo());
}

} // namespace

namespace {

TEST_F(Tags, ReadableCopiesAskOnlyWhereTheyMust)
{
    using Question = ExportQuestion;
    std::vector<Question> asked;
    bool answer = false;
    // The prompter reads `answer` by reference, so changing the variable later changes the reply
    // without a new prompter. Each question is recorded before it is answered.
    model->presentation().readableCopies().setPrompter(std::make_shared<AnsweringPrompter>([&](const Question &question) {
        asked.push_back(question);
        return answer;
    }));
    EXPECT_TRUE(model->presentation().readableCopies().confirm(QStringLiteral("Printing")));
    EXPECT_TRUE(asked.empty());

    model->presentation().readableCopies().setEncryptedLibrary(true);
    // A no refuses this copy only and is not remembered: the next call asks again, gets a yes, and
    // the third goes through unasked. That makes two questions for three calls.
    EXPECT_FALSE(model->presentation().readableCopies().confirm(QStringLiteral("Printing")));
    answer = true;
    EXPECT_TRUE(model->presentation().readableCopies().confirm(QStringLiteral("Printing")));
    EXPECT_TRUE(model->presentation().readableCopies().confirm(QStringLiteral("Printing")));
    EXPECT_EQ(asked.size(), 2u) << "after one yes the model stops asking";

    asked.clear();
    // The high-risk role overrides the earlier yes. While exports are off, the user is told so and
    // the copy is refused even though the prompter answers true; once they are allowed, the
    // warning is asked again.
    model->presentation().readableCopies().setHighRisk(ReadableCopyPolicy::HighRiskRole::privateVault);
    EXPECT_FALSE(model->presentation().readableCopies().confirm(QStringLiteral("Printing")));
    model->presentation().readableCopies().setExportsAllowed(true);
    EXPECT_TRUE(model->presentation().readableCopies().confirm(QStringLiteral("Exporting as PDF")));
    EXPECT_EQ(asked, (std::vector<Question>{{Question::Kind::exportsOff, {}},
                                            {Question::Kind::warning, QStringLiteral("Exporting as PDF")}}));
}

} // namespace

namespace {

TEST_F(Tags, RenamingATagReloadsASavedSearchThatNamesIt)
{
    await(model->organization().addTag(QStringLiteral("Work"), {ids[0]}));
    const QString work = model->organization().tags().at(0).id;
    // Saved straight to the store, so the controller is refreshed before the search is used as the
    // list's scope.
    auto saved = model->store().search().createSavedSearch(QStringLiteral("Work notes"), QStringLiteral("tag:Work"));
    await(saved);
    await(model->organization().refreshNotebooks());
    model->noteList().setScope(NoteScope::savedSearch(resultOf(saved).id));
    awaitUntil([&] { return model->noteList().items().size() == 1; });

    // A rename's own reload may give way to a newer one still on its way: each waits for the rows.
    await(model->organization().renameTag(work, QStringLiteral("Job")));
    awaitUntil([&] { return model->noteList().items().empty(); });
    EXPECT_TRUE(model->noteList().items().empty()) << "the search names a tag that no longer has that name";
    await(model->organization().renameTag(work, QStringLiteral("Work")));
    awaitUntil([&] { return model->noteList().items().size() == 1u; });
    EXPECT_EQ(model->noteList().items().size(), 1u);
}

} // namespace
