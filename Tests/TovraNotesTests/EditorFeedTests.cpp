/*
 * Types into a text view and follows the text through the feed and the autosaver into a real
 * store, then reads the note back. A manual timer stands in for the autosave delay, so the test
 * decides when the save begins, while the save itself still finishes asynchronously and has to be
 * awaited. A second test covers the feed's snapshot with and without a view.
 */
#include "TestSupport.h"

#include "TovraEditor/TovraTextView.h"
#include "TovraNotes/Session/EditorFeed.h"
#include "TovraNotes/Session/NoteAutosaver.h"
#include "TovraNotes/Support/SaveQueue.h"
#include "TovraNotes/Support/SaveSequencer.h"
#include "TovraPlatform/Continuation.h"
#include "TovraStore/NoteStore.h"
#include "TovraText/EditorStyle.h"
#include "TovraText/Projection.h"

#include <QtCore/QTemporaryDir>

using namespace tovra;
using namespace tovra::test;

namespace {

Block paragraph(const QString &text, std::optional<ListContext> list = std::nullopt)
{
    Block b;
    b.inlines.push_back(Inline::run(text));
    b.list = std::move(list);
    return b;
}

// Typing in a text view on a real store: the saved document is the projection of the text.
TEST(EditorFeed, KeystrokesReachTheStoreAsTheProjectedDocument)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    auto store = NoteStore::open(dir.path() + QStringLiteral("/tovranotes.sqlite3"));
    auto created = store->notes().createNote(std::nullopt, QStringLiteral("Typed"));
    created.waitForFinished();
    const QString noteID = resultOf(created).id;
    SaveQueue queue;
    SaveSequencer sequencer;
    auto timers = std::make_shared<ManualTimer::Log>();
    NoteAutosaver saver(noteID, *store, queue, sequencer, std::make_unique<ManualTimer>(timers));

    EditorStyle style(15, false);
    const ListLevel bullets(ListKind::bullet(), QStringLiteral("0190a4b2-7c3d-7e8f-9a0b-000000000001"));
    TovraTextView view(style, Projection::attributedString({paragraph(QStringLiteral("Shopping")),
                                                            paragraph(QStringLiteral("milk"), ListContext{{bullets}})},
                                                           style));
    // The only link between view and saver: the typing below reaches the saver through it.
    EditorFeed feed(view, saver);
    // "Shopping" and its line feed take 0 to 8 and "milk" 9 to 12, so 13 is the end of the list
    // item.
    view.selection().setSelectedRange(TextRange(13, 0));
    for (const QChar c : QStringLiteral(" and bread"))
        view.insertText(QString(c));
    view.keys().doCommand(EditorCommand::insertNewline);
    view.insertText(QStringLiteral("eggs"));
    // Edits are pending until the timer fires.
    EXPECT_EQ(saver.state(), NoteAutosaver::State::editing);

    ASSERT_TRUE(fire(*timers));
    awaitUntil([&] { return saver.state() == NoteAutosaver::State::saved; });
    auto note = store->notes().note(noteID);
    note.waitForFinished();
    // Expected value comes from the view's own text, so the literal checks below are needed to
    // catch typing that went wrong in both.
    const DocNode expected = Blocks::build(Projection::blocks(view.textStorage().text()));
    EXPECT_EQ(resultOf(note).second.json(), expected.json());
    const auto blocks = Blocks::flatten(resultOf(note).second);
    ASSERT_EQ(blocks.size(), 3u);
    EXPECT_EQ(blocks[1].plainText(), QStringLiteral("milk and bread"));
    EXPECT_EQ(blocks[2].plainText(), QStringLiteral("eggs"));
    // Return in a bullet must open a new item, not continue "milk and bread".
    EXPECT_TRUE(blocks[2].list && blocks[2].list->startsItem());
}

TEST(EditorFeed, AGoneViewGivesNoSnapshot)
{
    EXPECT_EQ(EditorFeed::snapshot(nullptr), nullptr);
    EditorStyle style(15, false);
    TovraTextView view(style, Projection::attributedString({paragraph(QStringLiteral("two words"))}, style));
    const SnapshotPtr snapshot = EditorFeed::snapshot(&view);
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(snapshot->wordCount(), 2);
}

} // namespace
