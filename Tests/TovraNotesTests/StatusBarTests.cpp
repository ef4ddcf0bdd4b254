/*
 * Checks the note's status bar, first through its plain text functions and then as a live widget
 * following an editing session. The fixture creates notes in a store in a temporary folder, and a
 * session opened on one of them supplies the save state, word count, backlinks and related notes
 * that the bar shows. Each live test builds the bar on a session not yet loaded, then loads it, so
 * the bar has to pick up its contents from the session's changes. The session is closed at the end
 * of each of these tests.
 */
#include "PaneTestSupport.h"
#include "TestSupport.h"

#include "TovraNotes/Library/AppModel.h"
#include "TovraNotes/Session/EditorSession.h"
#include "TovraNotes/Views/NotePane/NoteStatusBar.h"
#include "TovraPlatform/Continuation.h"
#include "TovraStore/NoteStore.h"

#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QToolButton>

using namespace tovra;
using namespace tovra::test;

// Both functions are static, so the texts are checked without a note or a session. The flag that
// ends each indicator is true for the failed state alone.
TEST(StatusBar, SaveStatesAndWordCountsReadAsTheRowShowsThem)
{
    using State = NoteAutosaver::State;
    struct Case {
        State state;
        NoteStatusBar::SaveIndicator shown;
    };
    const std::vector<Case> cases{
        {State::saved, {QStringLiteral("Saved"), QStringLiteral("checkmark.circle"), false}},
        {State::editing, {QStringLiteral("Editing"), QStringLiteral("pencil.circle"), false}},
        {State::saving, {QStringLiteral("Saving\u2026"), QStringLiteral("arrow.triangle.2.circlepath"), false}},
        {State::failed,
         {QStringLiteral("Not saved \u2014 will retry"), QStringLiteral("exclamationmark.triangle.fill"), true}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.shown.text.toStdString());
        EXPECT_EQ(NoteStatusBar::indicator(c.state), c.shown);
    }
    // An unknown count gives an empty text, while a known count of zero is written out. Only 1
    // takes the singular, and large numbers have no thousands separator.
    EXPECT_EQ(NoteStatusBar::wordsText(std::nullopt), QString());
    EXPECT_EQ(NoteStatusBar::wordsText(0), QStringLiteral("0 words"));
    EXPECT_EQ(NoteStatusBar::wordsText(1), QStringLiteral("1 word"));
    EXPECT_EQ(NoteStatusBar::wordsText(12000), QStringLiteral("12000 words"));
}

// Keeps the row from shifting while someone types: in many fonts a 1 is narrower than an 8, yet
// both texts must ask for the same size. A further digit may still widen the label.
TEST(StatusBar, EveryDigitTakesTheSameWidth)
{
    TabularLabel label;
    label.setText(QStringLiteral("111 words"));
    const QSize ones = label.sizeHint();
    label.setText(QStringLiteral("888 words"));
    EXPECT_EQ(label.sizeHint(), ones);
    label.setText(QStringLiteral("1111 words"));
    EXPECT_GT(label.sizeHint().width(), ones.width());
}

namespace {

// Sets up a loaded model over a fresh store for each test, with helpers that write notes directly
// to the store rather than through an editor.
class StatusBarRows : public ::testing::Test {
protected:
    void SetUp() override { await(model.load()); }
    // Waits until the note is stored and returns its id, so a session can be opened on it at once.
    QString make(const QString &title, const DocNode &document)
    {
        auto made = model.store().notes().createNote(std::nullopt, title, document);
        await(made);
        return resultOf(made).id;
    }
    // The new note's body is a link to the target, which gives the target one more backlink.
    QString makeLinking(const QString &target, const QString &title)
    {
        return make(title, linkingTo(target, QStringLiteral("see")));
    }
    // Lists the entries in menu order. The heading is an action too, so it comes first and the
    // notes start at index 1.
    static QStringList titles(QToolButton *menuButton)
    {
        QStringList texts;
        for (QAction *action : menuButton->menu()->actions())
            texts << action->text();
        return texts;
    }

    // Declared before the model, so the folder is removed only after the model that keeps its
    // store there is gone.
    QTemporaryDir dir;
    AppModel model{tickingStore(dir)};
};

} // namespace

TEST_F(StatusBarRows, FollowsTheSessionAndListsNoEmptyMenu)
{
    const QString id = make(QStringLiteral("Trip"), paragraphs({QStringLiteral("Pack the tent")}));
    EditorSession session(id);
    NoteStatusBar bar(model.notes(), session, NoteStatusBar::Kind::text);
    // Shown before the checks, because a child of a hidden bar counts as invisible whatever its
    // own state.
    bar.show();
    EXPECT_FALSE(bar.wordCount()->isVisible()) << "no count before it is known";
    EXPECT_FALSE(bar.relatedMenu()->isVisible());
    EXPECT_FALSE(bar.backlinksMenu()->isVisible()) << "no note links here: no menu at all";

    await(session.load(model.editorHost(), 15, false));
    // The count isn't necessarily there when loading ends, so it is waited for. "Pack the tent"
    // gives the 3 words expected.
    awaitUntil([&] { return session.wordCount().has_value(); });
    EXPECT_EQ(bar.wordCount()->text(), QStringLiteral("3 words"));
    EXPECT_TRUE(bar.wordCount()->isVisible());
    EXPECT_EQ(bar.shownSave().text, QStringLiteral("Saved"));

    // A title typed makes the note's autosaver edit, then save.
    session.titleChanged(QStringLiteral("Trip north"));
    // Read without waiting: the change to Editing comes at once, while the save follows through
    // the event loop.
    EXPECT_EQ(bar.saveLabel()->text(), QStringLiteral("Editing"));
    awaitUntil([&] { return bar.saveLabel()->text() == QStringLiteral("Saved"); });
    // Hands the bar the failed indicator directly, so that its colour can be checked without
    // making a save fail.
    bar.showSave(NoteStatusBar::indicator(NoteAutosaver::State::failed));
    EXPECT_EQ(bar.saveLabel()->palette().color(QPalette::WindowText), QColor(Qt::red));
    session.close();
}

TEST_F(StatusBarRows, MenusCountTheirNotesAndOpenTheChosenOne)
{
    const QString id = make(QStringLiteral("Trip"), paragraphs({QStringLiteral("Tent")}));
    const QString first = makeLinking(id, QStringLiteral("Plans"));
    std::vector<NoteSummary> related;
    // The finder reads the list by reference at each call, so changing the list changes the next
    // answer. The future is ready at once, with no real search behind it.
    model.ai().relatedFinder = [&related](const QString &, int) { return QtFuture::makeReadyFuture(related); };
    EditorSession session(id);
    NoteStatusBar bar(model.notes(), session, NoteStatusBar::Kind::text);
    await(session.load(model.editorHost(), 15, false));

    struct Case {
        std::size_t notes;
        QString backlinks;
        QString related;
    };
    const std::vector<Case> cases{
        {1, QStringLiteral("1 backlink"), QStringLiteral("1 related")},
        {3, QStringLiteral("3 backlinks"), QStringLiteral("3 related")},
    };
    // Grows across the cases instead of starting over, since notes made for the first case stay in
    // the store and still count as backlinks in the second.
    std::vector<QString> linking{first};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.notes);
        // The first case needs one note and adds none. The second adds an untitled note when the
        // size is 1 and "Gear" when it is 2, which makes three.
        while (linking.size() < c.notes)
            linking.push_back(makeLinking(id, linking.size() == 1 ? QString() : QStringLiteral("Gear")));
        related.clear();
        for (const QString &note : linking) {
            NoteSummary summary;
            summary.id = note;
            // Only the first note has a title here, "Gear" included among those without, so the
            // related menu shows "Untitled" twice. The backlinks take their titles from the store
            // and show it once.
            summary.title = note == first ? QStringLiteral("Plans") : QString();
            related.push_back(summary);
        }
        // The notes were added after the session loaded, so both lists are refreshed by hand
        // before the buttons are read.
        await(session.refreshBacklinks(model.editorHost()));
        await(session.refreshRelated(model.editorHost()));
        EXPECT_EQ(bar.backlinksMenu()->text(), c.backlinks);
        EXPECT_EQ(bar.relatedMenu()->text(), c.related);
    }
    EXPECT_EQ(bar.backlinksMenu()->toolTip(), QStringLiteral("Notes that link to this note"));
    EXPECT_EQ(bar.relatedMenu()->toolTip(),
              QStringLiteral("Notes about the same things, found by their most distinctive words"));
    EXPECT_EQ(titles(bar.relatedMenu()),
              (QStringList{QStringLiteral("About the Same Things"), QStringLiteral("Plans"), QStringLiteral("Untitled"),
                           QStringLiteral("Untitled")}));
    EXPECT_EQ(titles(bar.backlinksMenu()).first(), QStringLiteral("Linked From"));
    EXPECT_EQ(titles(bar.backlinksMenu()).count(QStringLiteral("Untitled")), 1);

    // Index 0 is the heading, so 1 is the first note, "Plans". Choosing it must select that note
    // in the model.
    bar.relatedMenu()->menu()->actions().at(1)->trigger();
    awaitUntil([&] { return model.presentation().selectedNoteID() == first; });
    session.close();
}

// The related notes change while their menu is open under the pointer: its items stay until it
// closes, and the next opening shows the new ones.
TEST_F(StatusBarRows, AnOpenMenuKeepsItsItemsUntilItCloses)
{
    const QString id = make(QStringLiteral("Trip"), paragraphs({QStringLiteral("Tent")}));
    const QString other = make(QStringLiteral("Plans"), paragraphs({QStringLiteral("Tent")}));
    std::vector<NoteSummary> related{NoteSummary{}};
    related[0].id = other;
    related[0].title = QStringLiteral("Plans");
    model.ai().relatedFinder = [&related](const QString &, int) { return QtFuture::makeReadyFuture(related); };
    EditorSession session(id);
    NoteStatusBar bar(model.notes(), session, NoteStatusBar::Kind::text);
    await(session.load(model.editorHost(), 15, false));
    await(session.refreshRelated(model.editorHost()));
    bar.show();
    QMenu *menu = bar.relatedMenu()->menu();
    // popup() returns at once, so the test can go on while the menu is open; exec() would block
    // until it closed.
    menu->popup(bar.relatedMenu()->mapToGlobal(QPoint(0, 0)));
    awaitUntil([&] { return menu->isVisible(); });
    // Keeps the actions themselves, not just their texts, so that a rebuild with equal texts would
    // be noticed too.
    const QList<QAction *> shown = menu->actions();
    const QStringList before{QStringLiteral("About the Same Things"), QStringLiteral("Plans")};
    ASSERT_EQ(titles(bar.relatedMenu()), before);

    related.clear();
    await(session.refreshRelated(model.editorHost()));
    // The session already has the new, empty list, so what the menu still shows is the bar holding
    // back and not a missing update.
    EXPECT_TRUE(session.related().empty());
    EXPECT_EQ(menu->actions(), shown) << "the open menu was rebuilt";
    EXPECT_EQ(titles(bar.relatedMenu()), before);
    EXPECT_TRUE(menu->isVisible());

    menu->hide();
    // The delayed update is carried out after the menu has closed, hence the wait. With no related
    // notes left, the button goes as well.
    awaitUntil([&] { return menu->actions().isEmpty(); });
    EXPECT_FALSE(bar.relatedMenu()->isVisible());
    session.close();
}

TEST_F(StatusBarRows, APaperNotesBarHasNoWordCount)
{
    const QString id = make(QStringLiteral("Sketch"), paragraphs({QStringLiteral("x")}));
    EditorSession session(id);
    NoteStatusBar bar(model.notes(), session, NoteStatusBar::Kind::paper);
    await(session.load(model.editorHost(), 15, false));
    // Waits until the session knows its count, so that its absence from the bar is due to the kind
    // of bar and not to timing.
    awaitUntil([&] { return session.wordCount().has_value(); });
    EXPECT_EQ(bar.wordCount(), nullptr);
    // No such label exists anywhere in the bar, so it isn't merely hidden.
    EXPECT_FALSE(bar.findChild<TabularLabel *>());
    EXPECT_EQ(bar.shownSave().text, QString()) << "the paper pane sets its own indicator";
    session.close();
}
