/*
 * Checks how an editor whose note was merged with another side's text is reloaded without losing
 * its place. A session's showRebased leaves the editor's text, selection, scroll point and focus
 * with the saving controller under the note's ID, and counts up that note's reloads. A second
 * session, on the reloaded editor, takes the place back with restoreRebasedView. The two sessions
 * have nothing in common but the controller and the ID, so showing has to come before restoring.
 * The editors are fakes, and the model's database lies in a temporary folder.
 */
#include "TestSupport.h"

#include "TovraNotes/Library/AppModel.h"
#include "TovraNotes/Session/EditorSession.h"
#include "TovraCore/DocumentSchema.h"
#include "TovraStore/NoteStore.h"

#include <QtCore/QTemporaryDir>

using namespace tovra;
using namespace tovra::test;

namespace {

// An editor that only keeps what it is told: text, selection, scroll point and focus.
class FakeEditor : public RebasableEditor {
public:
    // Content ends each paragraph with a newline, so the 13 characters of "the quick fox" give 14,
    // and an empty list gives empty text. The document is built separately: a test that sets
    // content alone leaves blocks() as it was.
    explicit FakeEditor(std::initializer_list<QString> paragraphs) : document(test::paragraphs(paragraphs))
    {
        for (const QString &paragraph : paragraphs)
            content += paragraph + QLatin1Char('\n');
    }
    QString text() const override { return content; }
    TextRange selectedRange() const override { return selection; }
    void setSelectedRange(TextRange range) override { selection = range; }
    QPoint scrollOrigin() const override { return scroll; }
    void scrollTo(QPoint origin) override
    {
        // laidOut is never set back, so one layoutIfNeeded before the first scroll is enough; a
        // restore that scrolls first fails here.
        EXPECT_TRUE(laidOut) << "the editor is laid out before it scrolls";
        scroll = origin;
    }
    bool hasKeyboardFocus() const override { return focused; }
    void focus() override
    {
        focused = true;
        ++focusCalls;
    }
    void layoutIfNeeded() override { laidOut = true; }
    std::vector<Block> blocks() const override { return Blocks::flatten(document); }

    DocNode document;
    QString content;
    TextRange selection;
    QPoint scroll;
    bool focused = false;
    bool laidOut = false;
    int focusCalls = 0;
};

DocNode saved(const FakeEditor &editor)
{
    // The blocks go through JSON and the schema, so the result is the document in its validated
    // form and not the raw one the fake was built from.
    return DocumentSchema::validate(Blocks::build(editor.blocks()).json()).document();
}

class Rebase : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        model = std::make_unique<AppModel>(NoteStore::open(dir.path() + QStringLiteral("/tovranotes.sqlite3")));
        model->saving().setTimerFactory([log = timers] { return std::make_unique<ManualTimer>(log); });
    }
    EditorSave::Rebased rebasedFrom(const FakeEditor &editor, const QString &title = QStringLiteral("Merged"))
    {
        // The third value is the document the merge started from. Taking it from the editor itself
        // makes showRebased find the editor unchanged.
        return EditorSave::Rebased{title, test::paragraphs({QStringLiteral("merged")}), saved(editor), 2};
    }

    // Declared before the model and so destroyed after it: the folder outlives the store that is
    // open in it.
    QTemporaryDir dir;
    std::shared_ptr<ManualTimer::Log> timers = std::make_shared<ManualTimer::Log>();
    std::unique_ptr<AppModel> model;
    const QString noteID = QStringLiteral("0190a3b4-5c6d-7e8f-9a0b-1c2d3e4f5a6b");
};

TEST_F(Rebase, ShowingTakesThePlaceTitlesAndAsksForAReload)
{
    FakeEditor editor{QStringLiteral("the quick fox")};
    editor.selection = TextRange(10, 3); // "fox"
    editor.scroll = QPoint(0, 120);
    editor.focused = true;
    EditorSession session(noteID, &model->saving(), &editor);
    session.setTitle(QStringLiteral("Mine"));
    int reloads = 0;
    QObject::connect(&model->saving(), &SavingController::editorReloadsChanged, [&] { ++reloads; });

    session.showRebased(rebasedFrom(editor));
    EXPECT_EQ(reloads, 1);
    EXPECT_EQ(model->saving().editorReloads().at(noteID), 1);
    EXPECT_EQ(session.title(), QStringLiteral("Merged"));
    ASSERT_EQ(model->saving().rebasedViews().count(noteID), 1u);
    const RebasedView &view = model->saving().rebasedViews().at(noteID);
    EXPECT_EQ(view.text, editor.content);
    EXPECT_EQ(view.selection, TextRange(10, 3));
    EXPECT_EQ(view.scroll, QPoint(0, 120));
    EXPECT_TRUE(view.focused);

    // The reloaded editor: the other side put text before the caret.
    FakeEditor reloaded{QStringLiteral("oh, the quick fox")};
    EditorSession next(noteID, &model->saving(), &reloaded);
    EXPECT_TRUE(next.restoreRebasedView());
    // The four characters "oh, " went in before the selection, so its start moves from 10 to 14
    // while its length stays 3.
    EXPECT_EQ(reloaded.selection, TextRange(14, 3)) << "still on the same word";
    EXPECT_EQ(reloaded.content.mid(reloaded.selection.location, reloaded.selection.length), QStringLiteral("fox"));
    EXPECT_EQ(reloaded.scroll, QPoint(0, 120));
    EXPECT_EQ(reloaded.focusCalls, 1);
    EXPECT_TRUE(model->saving().rebasedViews().empty()) << "a place is restored once";
    EXPECT_FALSE(next.restoreRebasedView());
}

TEST_F(Rebase, RestoringClampsTheStartBeforeTheLastParagraphEnd)
{
    struct Case {
        const char *name;
        QString oldText;
        TextRange selection;
        QString newText;
        TextRange expected;
        bool focused;
    };
    // Offset 4 of "abc\n" lies behind the last newline. The start is pulled back to 3 while the
    // end stays at 4, hence a length of 1. In the second case XYZ is gone, so start and end both
    // land on 3. With no text at all both are 0.
    const Case cases[] = {
        {"caret at the very end", QStringLiteral("abc\n"), TextRange(4, 0), QStringLiteral("abc\n"), TextRange(3, 1), false},
        {"selection whose text was deleted", QStringLiteral("aa XYZ bb\n"), TextRange(3, 3),
         QStringLiteral("aa  bb\n"), TextRange(3, 0), true},
        {"empty new text", QStringLiteral("abc\n"), TextRange(1, 2), QString(), TextRange(0, 0), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RebasedView view;
        view.text = c.oldText;
        view.selection = c.selection;
        view.focused = c.focused;
        FakeEditor editor{};
        editor.content = c.newText;
        view.restore(editor);
        EXPECT_EQ(editor.selection, c.expected);
        EXPECT_EQ(editor.focusCalls, c.focused ? 1 : 0) << "focus only comes back when the editor had it";
    }
}

TEST_F(Rebase, NothingIsReloadedWhileEditsAreOnTheirWayOrTheEditorDiffers)
{
    FakeEditor editor{QStringLiteral("typed on")};
    EditorSession session(noteID, &model->saving(), &editor);
    const EditorSave::Rebased rebased = rebasedFrom(editor);

    NoteAutosaver *autosaver = model->saving().acquireAutosaver(noteID);
    // The editor still shows exactly what was merged, so only the pending change can hold the
    // reload back.
    autosaver->documentChanged([] { return std::make_shared<TextSnapshot>(QStringLiteral("typed on and on")); });
    session.showRebased(rebased);
    EXPECT_TRUE(model->saving().editorReloads().empty()) << "a pending change decides again with its own save";
    EXPECT_TRUE(model->saving().rebasedViews().empty());
    // Left pending, the change would hold back the calls below too, and they would show nothing
    // about their own reasons.
    autosaver->discard();

    FakeEditor changed{QStringLiteral("typed on, then more")};
    EditorSession other(noteID, &model->saving(), &changed);
    other.showRebased(rebased);
    EXPECT_TRUE(model->saving().editorReloads().empty()) << "the editor no longer shows what was merged";

    EditorSession paper(noteID, &model->saving(), nullptr);
    paper.showRebased(rebased);
    EXPECT_TRUE(model->saving().editorReloads().empty()) << "a paper note ignores it";

    // The same call as the first, which now goes through. A count of 1 also shows that the refused
    // calls before it counted nothing.
    session.showRebased(rebased);
    EXPECT_EQ(model->saving().editorReloads().at(noteID), 1) << "a discarded autosaver holds nothing back";
    EXPECT_FALSE(model->saving().rebasedViews().at(noteID).focused);
}

} // namespace
