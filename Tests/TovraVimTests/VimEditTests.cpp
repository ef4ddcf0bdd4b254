/*
 * Drives the engine with normal and visual mode keys and pins the resulting text and caret for
 * text objects, operators, puts, joins, repeats and counts. Most cases are table rows: marked
 * text, keys, expected marked text. Tests that inspect the ruler, pending keys or text length
 * build a FakeVimBuffer and an engine by hand. Where those send keys, observe() is called first,
 * so that the engine hears of the buffer's edits and selection changes.
 */
#include "VimTable.h"

namespace tovra {
namespace {

// `aw` takes the blanks after a word, or those before it when none follow, but keeps a line's
// leading indent. With a count, `iw` and `ip` treat runs of blanks as units of their own: `2diw`
// removes bar and the space after it.
TEST(VimTextObjects, TakeTheirRegions)
{
    // Quotes and brackets may start later in the line than the caret. `2i"` takes the quotes but
    // not the blank outside them, while `a"` takes that blank as well. A multi-line `di{` keeps
    // the closing brace on its own line with its indent. Asking for more paragraphs than exist, as
    // `5dap` does, changes nothing.
    runRows({
        {"foo b|ar baz\n", "diw", "foo | baz\n"},
        {"foo b|ar baz\n", "daw", "foo |baz\n"},
        {"foo bar ba|z\n", "daw", "foo ba|r\n"},
        {"  |foo\n", "daw", " | \n"},
        {"foo b|ar baz\n", "2diw", "foo |baz\n"},
        {"foo|   bar\n", "daw", "fo|o\n"},
        {"|\nx\n", "ciwab<Esc>", "a|b\nx\n"},
        // An apostrophe inside a word is no quote.
        {"|it's 'x' ok\n", "di'", "it's '|' ok\n"},
        {"|say \"hi\" now\n", "di\"", "say \"|\" now\n"},
        {"|say \"hi\" now\n", "2di\"", "say | now\n"},
        {"|say \"hi\" now\n", "da\"", "say |now\n"},
        {"a\\\"b\"|c\"\n", "di\"", "a\\\"b\"|\"\n"},
        // Curly quotes nest.
        {"\u201Ca \u201C|b\u201D c\u201D\n", "di\"", "\u201Ca \u201C|\u201D c\u201D\n"},
        {"\u201C|a \u201Cb\u201D c\u201D\n", "di\"", "\u201C|\u201D\n"},
        {"(a (|b) c)\n", "di(", "(a (|) c)\n"},
        {"(a (|b) c)\n", "2di(", "(|)\n"},
        {"|(a (b) c)\n", "di(", "(|)\n"},
        {"(a (b) c|)\n", "dib", "(|)\n"},
        {"|x (ab)\n", "di(", "x (|)\n"},
        {"|x ab\n", "di(", "|x ab\n"},
        {"(a (|b) c)\n", "da(", "(a | c)\n"},
        {"{\n  f|oo\n}\n", "di{", "{\n|}\n"},
        {"{\n  f|oo\n  }\n", "di{", "{\n  |}\n"},
        {"|{}\n", "di{", "|{}\n"},
        // Paragraphs over blank lines.
        {"a\n|\n\nb\nc\n", "dip", "a\n|b\nc\n"},
        {"a\n|\n\nb\nc\n", "dap", "|a\n"},
        {"|a\nb\n\nc\n", "dap", "|c\n"},
        {"a\n\n|c\n", "dap", "|a\n"},
        {"|a\nb\n\nc\n", "2dip", "|c\n"},
        {"|a\n\nb\n", "5dap", "|a\n\nb\n"},
    });
}

// `cw` on a word stops at its end and keeps the blank that `dw` would take. `d}` from the start of
// a line removes whole lines, but from mid-line it stops before the line break, so the blank line
// survives.
TEST(VimOperators, ActOnMotionsObjectsAndLines)
{
    // A line count is cut to the lines available as long as there is at least one line below:
    // `3dd` with two lines left deletes both, yet `2dd` on the last line does nothing, like `dj`
    // there.
    runRows({
        {"foo |bar\nbaz\n", "dw", "foo| \nbaz\n"},
        {"|foo bar\n", "cwx<Esc>", "|x bar\n"},
        {"|  foo\n", "cwx<Esc>", "|xfoo\n"},
        {"fo|o bar\n", "cwx<Esc>", "fo|x bar\n"},
        {"|a\nb\n\nc\n", "d}", "|\nc\n"},
        {"a|b\nc\n\nd\n", "d}", "|a\n\nd\n"},
        {"a\n|b\n", "dj", "a\n|b\n"},
        {"a\n|b\nc\n", "3dd", "|a\n"},
        {"a\n|b\n", "2dd", "a\n|b\n"},
        {"a\n|b\n", "dd", "|a\n"},
        {"ab|c\n", "dd", "|\n"},
        {"a\n|\nb\n", "d$", "a\n|\nb\n"},
        {"a\n|\nb\n", "x", "a\n|\nb\n"},
        {"a\n|\nb\n", "sx<Esc>", "a\n|x\nb\n"},
        {"ab|cd\n", "D", "a|b\n"},
        {"  a|bc\nd\n", "ccx<Esc>", "|x\nd\n"},
        {"a\n|b\nc\n", "3ccx<Esc>", "a\n|x\n"},
        {"abc\nde|f\n", "yk", "ab|c\ndef\n"},
        {"ab|c\ndef\n", "yj", "ab|c\ndef\n"},
        {"|aB1\u00e9-x\n", "g~$", "|Ab1\u00c9-X\n"},
        {"|a\nb\n", ">>", "\t|a\nb\n"},
        {"|a\nb\nc\n", "3>>", "\t|a\n\tb\n\tc\n"},
        {"\t\t|a\n", "<<", "\t|a\n"},
        {"|ab\n", "dz", "|ab\n"},
        {"", "dd", "|"},
    });
}

// `J` adds one space, except where the line already ends in a blank, the next line is empty or it
// starts with `)`. `3J` joins three lines, so it removes two breaks.
TEST(VimEdits, PutJoinReplaceToggleAndRepeat)
{
    // `3rx` with two characters left is refused outright, and `3r<CR>` turns three characters into
    // one line break. `3~` counts characters before the change, so ß growing to SS does not
    // shorten its reach. A count given to `.` sticks: `dw3..` deletes 1, 3 and 3 words, leaving h
    // and i.
    runRows({
        {"a\n|b\n", "yyp", "a\nb\n|b\n"},
        {"a\n|b\n", "yyP", "a\n|b\nb\n"},
        {"|a\nb\n", "yyp", "a\n|a\nb\n"},
        {"|ab cd\n", "ywP", "ab| ab cd\n"},
        {"|ab cd\n", "ywp", "aab| b cd\n"},
        {"|a\nb\n", "yjP", "|a\nb\na\nb\n"},
        {"|a\nb\n", "Vjyjp", "a\nb\n|a\nb\n"},
        {"|a\nb\n", "J", "a| b\n"},
        {"|a \nb\n", "J", "a |b\n"},
        {"|a\n\n", "J", "|a\n"},
        {"|f(\n)\n", "J", "f(|)\n"},
        {"|a\n  b\n", "J", "a| b\n"},
        {"|a\nb\nc\nd\n", "3J", "a b| c\nd\n"},
        {"a\n|b\n", "J", "a\n|b\n"},
        {"a|bc\n", "3rx", "a|bc\n"},
        {"|abcd\n", "3rx", "xx|xd\n"},
        {"|abcd\n", "3r<CR>", "\n|d\n"},
        {"|ab\n", "r<Tab>", "|\tb\n"},
        {"ab|c\n", "~", "ab|C\n"},
        {"|a\u00dfcd\n", "3~", "ASSC|d\n"},
        {"|\n", "~", "|\n"},
        {"|a b c d e f g h i\n", "dw3..", "|h i\n", VimMode::Normal, "", 3},
        {"|foo bar\n", "cwxy<Esc>w.", "xy x|y\n", VimMode::Normal, "", 2},
        {"|ab\n", "ihi<Esc>.", "hh|iiab\n", VimMode::Normal, "", 2},
        {"|a\nb\n", "ox<Esc>.", "a\nx\n|x\nb\n", VimMode::Normal, "", 2},
        {"|abc\n", "i<Esc>", "|abc\n"},
    });
}

TEST(VimVisual, SelectOperateAndRepeatByShape)
{
    // A count before `>` in visual mode means levels, not lines. Putting over a selection stores
    // the replaced text, which is why the later `0P` inserts bar. `J` on a single selected line
    // still joins it with the next.
    runRows({
        {"|abcdefgh\n", "vlld.", "|gh\n", VimMode::Normal, "", 2},
        {"a\n|b\n", "Vd", "|a\n"},
        {"|a\nb\nc\nd\n", "Vj>j.", "\ta\n\t\t|b\n\tc\nd\n", VimMode::Normal, "", 2},
        {"a|b\ncd\n", "vjrx", "a|x\nxx\n"},
        {"a|b\ncd\n", "vjr<CR>", "|a\n\n\n\n"},
        {"|foo bar\n", "yiwwviwp0P", "ba|rfoo foo\n", VimMode::Normal, "", 2},
        {"|xy\nab\n", "yyjlvp", "xy\na\n|xy\n\n"},
        {"a\nb|c\n", "Vy", "a\nb|c\n"},
        {"|abc\n", "v$d", "|\n"},
        {"|a\nb\nc\nd\n", "VJ", "a| b\nc\nd\n"},
        {"|a\nb\nc\nd\ne\n", "VjjjJ", "a b c| d\ne\n"},
        {"|a\nb\nc\n", "Vj3>", "\t\t\t|a\n\t\t\tb\nc\n"},
        {"|ab\n", "v<Esc>", "|ab\n"},
        {"|ab\n", "vlv", "a|b\n"},
        {"f|oo bar\n", "viwd", "| bar\n"},
        {"a\n\n|b\nc\n", "vipd", "a\n|\n"},
        {"|ab\ncd\n", "v<C-r>d", "|b\ncd\n"},
    });
    // A two-line selection from column 2 to column 4 replays to column 4 of the next line.
    runRow({"ab|cdef\nghijkl\nmnopqr\nstuvwx\n", "vjlldj0.", "abl\n|x\n", VimMode::Normal, "", 2});
}

TEST(VimGraphemes, CountAsOneCharacter)
{
    // Three emoji of two UTF-16 units each and two joiners make 8 units, which motions and edits
    // must treat as one character.
    const char *family = "\U0001F468\u200D\U0001F469\u200D\U0001F467";
    const std::string fam(family);
    // The `c_str()` pointers come from temporary strings that live until this call ends, so these
    // rows cannot move into a table declared beforehand.
    runRows({
        {("a|" + fam + "b\n").c_str(), "x", "a|b\n"},
        {("|" + fam + "b\n").c_str(), "l", (fam + "|b\n").c_str()},
        {"|e\u0301x\n", "x", "|x\n"},
        {"|\U0001F600x\n", "x", "|x\n"},
        {"|e\u0301x\n", "rz", "|zx\n"},
        {"|e\u0301x\n", "~", "E\u0301|x\n"},
        {("|ab" + fam + "\n").c_str(), "$", ("ab|" + fam + "\n").c_str()},
        {("a" + fam + "|c\n").c_str(), "X", "a|c\n"},
    });
    // The emoji fills offsets 0 and 1, so offset 2 is the second column: the ruler counts
    // characters, not UTF-16 units.
    FakeVimBuffer buffer(QStringLiteral("\U0001F600x\n"), 2);
    VimEngine engine(&buffer, {});
    EXPECT_EQ(engine.ruler(), QStringLiteral("1,2"));
    // observe() was not called on this buffer, so the engine gets no notice of the move and the
    // ruler has to come from the buffer's current selection.
    buffer.setSelection({0, 0}, false);
    EXPECT_EQ(engine.ruler(), QStringLiteral("1,1"));
    FakeVimBuffer empty;
    VimEngine onEmpty(&empty, {});
    EXPECT_EQ(onEmpty.ruler(), QStringLiteral("1,1"));
}

TEST(VimDispatch, CountsPrefixesAndCancels)
{
    runRows({
        {"|a b c d e f g\n", "2d3w", "|g\n"},
        {"|a\nb\nc\nd\n", "d3d", "|d\n"},
        {"|abc\n", "d:", "|abc\n"},
        {"|abC\nd\n", "g~~", "|ABc\nd\n"},
        {"|abC\nd\n", "g~g~", "|ABc\nd\n"},
        {"|abc def\n", "g~w", "|ABC def\n"},
        {"|abc\n", "xx3u", "|abc\n", VimMode::Normal, "", 0},
        {"|abc\n", "xxu<C-r>", "|c\n", VimMode::Normal, "", 0},
        {"|abc\n", "2d<Esc>", "|abc\n"},
        {"a|bc\n", "zc", "a|bc\n"},
        {"|a\nb\nc\nd\ne\nf\ng\nh\ni\nj\nk\nl\n", "10j", "a\nb\nc\nd\ne\nf\ng\nh\ni\nj\n|k\nl\n"},
    });
}

TEST(VimDispatch, CountsStopAt9999)
{
    // One more than the limit would leave two a's: 10001 minus 9999. Without the cap, 99999 would
    // empty the line.
    const QString text = QString(10001, u'a') + u'\n';
    FakeVimBuffer buffer(text, 0);
    VimEngine engine(&buffer, {});
    buffer.observe(&engine);
    runKeys(engine, buffer, QStringLiteral("99999x"));
    EXPECT_EQ(buffer.text(), QStringLiteral("aa\n"));
    runKeys(engine, buffer, QStringLiteral("5"));
    EXPECT_EQ(engine.pending(), QStringLiteral("5"));
    runKeys(engine, buffer, QStringLiteral(":"));
    ASSERT_TRUE(engine.commandLine());
    // A pending count becomes a range of that many lines from the caret, so 5 turns into the
    // current line plus 4, and the count is no longer pending.
    EXPECT_EQ(engine.commandLine()->display(), QStringLiteral(":.,.+4"));
    EXPECT_EQ(engine.pending(), QString());
    runKeys(engine, buffer, QStringLiteral("<Esc>f"));
    EXPECT_EQ(engine.pending(), QStringLiteral("f"));
    // `f` waits for a character to find; Return is not one, so it cancels the command.
    runKeys(engine, buffer, QStringLiteral("<CR>"));
    EXPECT_EQ(engine.pending(), QString());
    runKeys(engine, buffer, QStringLiteral("2d3"));
    EXPECT_EQ(engine.pending(), QStringLiteral("2d3"));
}

TEST(VimEdits, OversizedPutIsRefused)
{
    // With its newline the line is 4097 units long, so 9999 copies would add about 41 million. The
    // put is refused as a whole, with no partial copies inserted.
    FakeVimBuffer buffer(QString(4096, u'a') + u'\n', 0);
    VimEngine engine(&buffer, {});
    buffer.observe(&engine);
    runKeys(engine, buffer, QStringLiteral("yy9999p"));
    EXPECT_EQ(buffer.text().size(), 4097);
    EXPECT_EQ(messageText(engine), QStringLiteral("E: the text would be too long"));
    // The plain `p` succeeds and doubles the text. Repeating it with a count of 9999 must meet the
    // same limit, so `.` is no way past the size check.
    runKeys(engine, buffer, QStringLiteral("p9999."));
    EXPECT_EQ(buffer.text().size(), 2 * 4097);
    EXPECT_EQ(messageText(engine), QStringLiteral("E: the text would be too long"));
}

} // namespace
} // namespace tovra
