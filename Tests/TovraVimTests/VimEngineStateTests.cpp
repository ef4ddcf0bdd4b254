/*
 * Drives an engine over the fake buffer with key strings and checks what the caret tables do not
 * compare: emitted signals, the recorded last change, undo groups, visual ends and the register.
 * Edits and selections made straight on the buffer reach the engine because the two are joined
 * through observe, so such calls play the part of changes that do not come from Vim keys. Undo
 * groups are checked on both sides, since the engine's flag and the buffer's count of open groups
 * could disagree.
 */
#include "VimTable.h"

namespace tovra {
namespace {

TEST(VimEngineState, KeysInEachMode)
{
    VimFixture f(QStringLiteral("ab|c\n"));
    // The result of handle says whether the engine took the key. Normal mode takes even Tab and an
    // unbound Q, although neither does anything here.
    EXPECT_TRUE(f.engine.handle(VimKey::tab));
    EXPECT_TRUE(f.engine.handle(VimKey(QStringLiteral("Q"), false)));
    f.keys(QStringLiteral("A"));
    EXPECT_EQ(f.engine.mode(), VimMode::Insert);
    EXPECT_EQ(f.engine.modeMessage(), QStringLiteral("-- INSERT --"));
    // Insert mode declines ordinary characters and leaves typing to the caller. The direct call
    // inserts nothing, which is why no x shows up in the text checked below.
    EXPECT_FALSE(f.engine.handle(VimKey(QStringLiteral("x"), false)));
    EXPECT_FALSE(f.engine.handle(VimKey(QStringLiteral("r"), true)));
    f.keys(QStringLiteral("abc<C-c>"));
    // A puts the caret at 3, three letters take it to 6, and leaving insert mode steps it back
    // onto the last letter at 5.
    EXPECT_EQ(visible(markCaret(f.buffer.text(), f.buffer.selection().location)), QStringLiteral("abcab|c\\n"));
    ASSERT_TRUE(f.engine.lastChange());
    EXPECT_EQ(f.engine.lastChange()->inserted, QStringLiteral("abc"));
    EXPECT_EQ(f.engine.lastChange()->action.insert, InsertKind::A);
    EXPECT_FALSE(f.engine.undoGroupOpen());
    // An insert that types nothing leaves the last change; "o" records its empty text.
    f.keys(QStringLiteral("i<Esc>"));
    EXPECT_EQ(f.engine.lastChange()->inserted, QStringLiteral("abc"));
    f.keys(QStringLiteral("o<Esc>"));
    EXPECT_EQ(f.engine.lastChange()->action.insert, InsertKind::o);
    EXPECT_EQ(f.engine.lastChange()->inserted, QString());
    f.keys(QStringLiteral("v"));
    EXPECT_EQ(f.engine.modeMessage(), QStringLiteral("-- VISUAL --"));
    f.keys(QStringLiteral("V"));
    EXPECT_EQ(f.engine.modeMessage(), QStringLiteral("-- VISUAL LINE --"));
    // From here on the engine has no buffer, so it declines keys and has no ruler text. The calls
    // after reset assert nothing; they only have to return.
    f.engine.clearBuffer();
    EXPECT_FALSE(f.engine.handle(VimKey::escape));
    EXPECT_EQ(f.engine.ruler(), QString());
    f.engine.reset();
    f.engine.textDidChange({0, 1}, 1);
    f.engine.externalSelectionChange();
    f.engine.endInsertSession();
}

TEST(VimEngineState, ObserversHearOnlyRealChanges)
{
    VimFixture f(QStringLiteral("|ab\n"));
    int modes = 0, pendings = 0, lines = 0, messages = 0, options = 0;
    QObject::connect(&f.engine, &VimEngine::modeChanged, [&] { ++modes; });
    QObject::connect(&f.engine, &VimEngine::pendingChanged, [&] { ++pendings; });
    QObject::connect(&f.engine, &VimEngine::commandLineChanged, [&] { ++lines; });
    QObject::connect(&f.engine, &VimEngine::messageChanged, [&] { ++messages; });
    QObject::connect(&f.engine, &VimEngine::optionsChanged, [&] { ++options; });
    // These equal the options the engine was built with, so no signal may follow. For the same
    // reason setting rnu twice counts once.
    f.engine.setOptions({});
    EXPECT_EQ(options, 0);
    VimOptions rnu;
    rnu.relativeNumber = true;
    f.engine.setOptions(rnu);
    f.engine.setOptions(rnu);
    EXPECT_EQ(options, 1);
    // The caret is already at the line start, so h fails, and a failed motion must not emit any of
    // the other four signals.
    f.keys(QStringLiteral("h"));
    EXPECT_EQ(modes + pendings + lines + messages, 0);
    // The digit and the operator each change the pending input, which makes two signals; Escape
    // empties it for the third.
    f.keys(QStringLiteral("2d"));
    EXPECT_EQ(pendings, 2);
    f.keys(QStringLiteral("<Esc>"));
    EXPECT_EQ(pendings, 3);
    EXPECT_EQ(f.engine.pending(), QString());
    f.keys(QStringLiteral("vv"));
    EXPECT_EQ(modes, 2);
    // The colon opens the line and the two letters extend it, giving three signals. Return closes
    // it for the fourth and sets a message, which the next key changes again.
    f.keys(QStringLiteral(":ab"));
    EXPECT_EQ(lines, 3);
    f.keys(QStringLiteral("<CR>"));
    EXPECT_EQ(lines, 4);
    EXPECT_EQ(messages, 1);
    f.keys(QStringLiteral("l"));
    EXPECT_EQ(messages, 2);
}

TEST(VimEngineState, InsertRecordingFollowsOutsideEdits)
{
    VimFixture f(QStringLiteral("ab|c\n"));
    // Start is 2 and x goes in there. The first backspace removes x, the second removes b and
    // pulls the start to 1, so y alone is recorded.
    f.keys(QStringLiteral("ix"));
    // Backspace over the character before the start moves the start back.
    f.keys(QStringLiteral("<BS><BS>y<Esc>"));
    EXPECT_EQ(visible(f.buffer.text()), QStringLiteral("ayc\\n"));
    EXPECT_EQ(f.engine.lastChange()->inserted, QStringLiteral("y"));
    EXPECT_EQ(f.engine.lastChange()->action.insert, InsertKind::i);

    // An edit wholly before the start turns the record into a plain insert from the edit on.
    VimFixture g(QStringLiteral("abc|d\n"));
    // The text is "abcdz" with the insert starting at 4. Deleting the first character pulls the
    // start to 0, so the record takes in "bcdz", and A with its count 3 no longer describes it.
    g.keys(QStringLiteral("3Az"));
    g.buffer.replace({0, 1}, QString());
    g.keys(QStringLiteral("<Esc>"));
    EXPECT_EQ(g.engine.lastChange()->action.insert, InsertKind::i);
    EXPECT_EQ(g.engine.lastChange()->count, std::nullopt);
    EXPECT_EQ(g.engine.lastChange()->inserted, QStringLiteral("bcdz"));

    // endInsertSession records what was typed and stays in insert mode.
    VimFixture h(QStringLiteral("|a\n"));
    h.keys(QStringLiteral("iq"));
    h.engine.endInsertSession();
    EXPECT_EQ(h.engine.mode(), VimMode::Insert);
    EXPECT_EQ(h.engine.lastChange()->inserted, QStringLiteral("q"));
    // The undo group has to close with the session even though the mode stays the same.
    EXPECT_FALSE(h.engine.undoGroupOpen());
    EXPECT_EQ(h.buffer.openGroups(), 0);
    // With the session over, the r is not added to the record, and Escape leaves the recorded q in
    // place.
    h.keys(QStringLiteral("r<Esc>"));
    EXPECT_EQ(h.engine.lastChange()->inserted, QStringLiteral("q"));
}

TEST(VimEngineState, OutsideSelectionsAndReset)
{
    VimFixture f(QStringLiteral("|say hello\n"));
    // In normal mode an outside selection collapses to a caret at its start.
    f.buffer.setSelection({4, 5}, false);
    EXPECT_EQ(f.buffer.selection(), (VimRange{4, 0}));
    f.keys(QStringLiteral("vl"));
    EXPECT_EQ(f.engine.cursorLocation(), 5);
    f.buffer.setSelection({0, 3}, false);
    EXPECT_EQ(f.engine.mode(), VimMode::Normal);
    EXPECT_EQ(f.buffer.selection(), (VimRange{0, 0}));
    // A caret the buffer puts on a line break after text is moved onto the last character.
    f.buffer.setSelection({9, 0}, false);
    EXPECT_EQ(f.buffer.selection().location, 8);

    // The reset comes in the middle of an insert: it must close the open undo group and drop the
    // unfinished change, so the last change stays what it was before.
    f.keys(QStringLiteral("cwxy"));
    EXPECT_TRUE(f.engine.undoGroupOpen());
    const auto before = f.engine.lastChange();
    f.engine.reset();
    EXPECT_EQ(f.engine.mode(), VimMode::Normal);
    EXPECT_FALSE(f.engine.undoGroupOpen());
    EXPECT_EQ(f.buffer.openGroups(), 0);
    EXPECT_EQ(f.engine.pending(), QString());
    EXPECT_EQ(f.engine.lastChange(), before);
    EXPECT_FALSE(f.engine.recordingInsert());
}

TEST(VimEngineState, VisualHeadFollowsOutsideEdits)
{
    VimFixture f(QStringLiteral("ab|cdef\n"));
    f.keys(QStringLiteral("vll"));
    // The selection runs from 2 to 4. Replacing one character before it with two shifts both ends
    // by one, to 3 and 5.
    f.buffer.replace({0, 1}, QStringLiteral("XY"));
    EXPECT_EQ(f.engine.visualAnchor(), 3);
    EXPECT_EQ(f.engine.visualHead(), 5);
    // The deletion covers 2 up to 5. The anchor at 3 lies inside it and the head at 5 just after
    // it, so both land on 2.
    f.buffer.replace({2, 3}, QString());
    EXPECT_EQ(f.engine.visualAnchor(), 2);
    EXPECT_EQ(f.engine.visualHead(), 2);
}

TEST(VimEngineState, RefusedEditsLeaveTheEngineConsistent)
{
    const char *commands[] = {"x", "dd", "cwq<Esc>", "ihi<Esc>", "oab<Esc>", "p", "J", "rx", "~", ">>", "vd", ":s/a/b/<CR>", "yyp", "."};
    for (const char *keys : commands) {
        SCOPED_TRACE(keys);
        VimFixture f(QStringLiteral("a|bc\ndef\n"));
        // The yank comes before edits are refused, so that p has something to paste.
        f.keys(QStringLiteral("yl"));
        f.buffer.refuseEdits = true;
        f.keys(QString::fromUtf8(keys));
        EXPECT_EQ(visible(f.buffer.text()), QStringLiteral("abc\\ndef\\n"));
        EXPECT_EQ(f.engine.mode(), VimMode::Normal);
        EXPECT_FALSE(f.engine.undoGroupOpen());
        EXPECT_EQ(f.buffer.openGroups(), 0);
        EXPECT_FALSE(f.engine.recordingInsert());
        EXPECT_EQ(f.engine.busy(), 0);
        // The last line break is at 7 and the other at 3; a normal mode caret may rest on neither,
        // even after a refused edit.
        const int caret = f.buffer.selection().location;
        EXPECT_TRUE(caret >= 0 && caret < 7 && f.buffer.text().at(caret) != u'\n') << caret;
    }
}

TEST(VimEngineState, RegisterMirrorsTheClipboard)
{
    VimOptions clip;
    clip.systemClipboard = true;
    FakeVimBuffer buffer(QStringLiteral("ab\n"), 0);
    VimEngine engine(&buffer, clip);
    buffer.observe(&engine);
    runKeys(engine, buffer, QStringLiteral("yl"));
    ASSERT_TRUE(buffer.clipboard);
    EXPECT_EQ(buffer.clipboard->text, QStringLiteral("a"));
    EXPECT_EQ(std::any_cast<QString>(buffer.clipboard->rich), QStringLiteral("rich:a"));
    // Changing the clipboard behind the engine's back shows that P reads it again: it pastes Z,
    // not the yanked a.
    buffer.clipboard = VimPayload{QStringLiteral("Z"), false, {}};
    runKeys(engine, buffer, QStringLiteral("P"));
    EXPECT_EQ(buffer.text(), QStringLiteral("Zab\n"));

    // Without the option a yank fills the engine's own register and leaves the clipboard unset.
    FakeVimBuffer other(QStringLiteral("ab\n"), 0);
    VimEngine plain(&other, {});
    runKeys(plain, other, QStringLiteral("yl"));
    EXPECT_FALSE(other.clipboard);
    ASSERT_TRUE(plain.registerPayload());
    EXPECT_EQ(plain.registerPayload()->text, QStringLiteral("a"));
}

} // namespace
} // namespace tovra
