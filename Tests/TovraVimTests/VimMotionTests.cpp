#include "VimTable.h"

namespace tovra {
namespace {

TEST(VimMotions, MoveTheCaret)
{
    runRows({
        // h fails at a line start, l on the last character; dl still takes it.
        {"abc\n|def\n", "h", "abc\n|def\n"},
        {"ab|c\n", "l", "ab|c\n"},
        {"ab|c\n", "dl", "a|b\n"},
        {"|abcde\n", "3l", "abc|de\n"},
        {"abc|de\n", "9l", "abcd|e\n"},
        // w on the last word lands on its last character.
        {"foo |bar\n", "w", "foo ba|r\n"},
        {"|foo\n\nbar\n", "w", "foo\n|\nbar\n"},
        {"|foo\n\nbar\n", "2w", "foo\n\n|bar\n"},
        {"|a.b\n", "w", "a|.b\n"},
        {"|a.b c\n", "W", "a.b |c\n"},
        {"foo\n\n|bar\n", "b", "foo\n|\nbar\n"},
        {"foo ba|r\n", "b", "foo |bar\n"},
        {"|foo bar\n", "e", "fo|o bar\n"},
        {"fo|o bar\n", "e", "foo ba|r\n"},
        {"  a|bc\n", "0", "|  abc\n"},
        {"  a|bc\n", "^", "  |abc\n"},
        {"|abc\n", "$", "ab|c\n"},
        {"|a\nb\n  c\n", "2+", "a\nb\n  |c\n"},
        {"a\n  b\n|c\n", "-", "a\n  |b\nc\n"},
        // G goes to the line holding the last character; 5G on three lines to the third.
        {"|a\nb\nc\n", "G", "a\nb\n|c\n"},
        {"|a\nb\nc\n", "5G", "a\nb\n|c\n"},
        {"a\nb\n|c\n", "gg", "|a\nb\nc\n"},
        {"a\nb\n|c\n", "2gg", "a\n|b\nc\n"},
        // Finds.
        {"|axbxc\n", "2fx", "axb|xc\n"},
        {"|axbxc\n", "tx", "|axbxc\n"},
        {"|aaxbxc\n", "tx;", "aax|bxc\n"},
        {"|axbxc\n", "fx;", "axb|xc\n"},
        {"axbx|c\n", "Fx", "axb|xc\n"},
        {"|axbxc\n", "fx,", "a|xbxc\n"},
        {"axb|xc\n", "Fx", "a|xbxc\n"},
        {"|abc\n", "fz", "|abc\n"},
        {"|abc\n", "f<CR>", "|abc\n"},
        // Paragraphs: "}" in the last paragraph lands on the last character.
        {"|a\nb\n\nc\n", "}", "a\nb\n|\nc\n"},
        {"a\n\n|c\nd\n", "}", "a\n\nc\n|d\n"},
        {"a\n\nc\n|d\n", "{", "a\n|\nc\nd\n"},
        {"a\nb|c\n", "{", "|a\nbc\n"},
        // n before any search.
        {"|abc\n", "n", "|abc\n", VimMode::Normal, "E35: No previous regular expression"},
        // An unbound key and Tab do nothing.
        {"a|bc\n", "Q<Tab>", "a|bc\n"},
        {"|a\nb\nc\nd\n", "<Down>", "a\n|b\nc\nd\n"},
        {"|a\nb\nc\nd\n", "3<Up>", "|a\nb\nc\nd\n"},
        {"a\nb\nc\n|d\n", "3<Up>", "|a\nb\nc\nd\n"},
        {"|a\nb\nc\nd\n", "<CR>", "a\n|b\nc\nd\n"},
    });
}

TEST(VimMotions, VerticalMovesKeepTheGoalColumn)
{
    runRows({
        {"0123456789|ab\nxyz\n0123456789abc\n", "jj", "0123456789ab\nxyz\n0123456789|abc\n"},
        {"0123456789|ab\nxyz\n0123456789abc\n", "jhj", "0123456789ab\nxyz\n0|123456789abc\n"},
        {"ab|c\nx\nabcdef\n", "$jj", "abc\nx\nabcde|f\n"},
        {"|abc\n\nxyz\n", "llj", "abc\n|\nxyz\n"},
    });
}

TEST(VimMotions, DisplayLinesFollowTheOption)
{
    // Wrapped at four units: "abcdefgh" shows as "abcd" and "efgh".
    const VimOptions off;
    VimOptions on;
    on.jkDisplayLines = true;
    runRows({{"a|bcdefgh\nxyz\n", "j", "abcdefgh\nx|yz\n"}, {"a|bcdefgh\nxyz\n", "gj", "abcde|fgh\nxyz\n"}}, off, 4);
    runRows({{"a|bcdefgh\nxyz\n", "j", "abcde|fgh\nxyz\n"}, {"a|bcdefgh\nxyz\n", "gj", "abcdefgh\nx|yz\n"},
             {"a|bcdefgh\nxyz\nq\n", "dj", "|q\n"}},
            on, 4);
}

TEST(VimMotions, DisplayLineMovesGoByTextLinesBeforeTheFirstLayout)
{
    FakeVimBuffer buffer(QStringLiteral("abc\nxyz\n"), 1);
    buffer.laidOut = false;
    VimOptions on;
    on.jkDisplayLines = true;
    VimEngine engine(&buffer, on);
    buffer.observe(&engine);
    runKeys(engine, buffer, QStringLiteral("j"));
    EXPECT_EQ(buffer.selection().location, 5);
    runKeys(engine, buffer, QStringLiteral("k"));
    EXPECT_EQ(buffer.selection().location, 1);
    runKeys(engine, buffer, QStringLiteral("kk"));
    EXPECT_EQ(buffer.selection().location, 1) << "and stop where the text does";
}

TEST(VimMotions, FoldedLinesAreSkipped)
{
    FakeVimBuffer buffer(QStringLiteral("head\nx1\nx2\nnext\n"), 0);
    buffer.addFold({5, 6}, true);
    VimEngine engine(&buffer, {});
    buffer.observe(&engine);
    runKeys(engine, buffer, QStringLiteral("j"));
    EXPECT_EQ(buffer.selection().location, 11);
    runKeys(engine, buffer, QStringLiteral("k"));
    EXPECT_EQ(buffer.selection().location, 0);
    runKeys(engine, buffer, QStringLiteral("G"));
    EXPECT_EQ(buffer.selection().location, 11);
    // zo opens the fold under the header line, zc closes it again.
    runKeys(engine, buffer, QStringLiteral("ggzoj"));
    EXPECT_EQ(buffer.selection().location, 5);
    runKeys(engine, buffer, QStringLiteral("zcG"));
    EXPECT_EQ(buffer.selection().location, 11);
    // A word move into the fold settles after it going forward and before it going back.
    runKeys(engine, buffer, QStringLiteral("gg$w"));
    EXPECT_EQ(buffer.selection().location, 11);
    runKeys(engine, buffer, QStringLiteral("b"));
    EXPECT_EQ(buffer.selection().location, 3);

    // G into a fold that runs to the end goes to the line before it.
    FakeVimBuffer tail(QStringLiteral("  a\nb\nc\n"), 4);
    tail.addFold({4, 4}, true);
    VimEngine onTail(&tail, {});
    runKeys(onTail, tail, QStringLiteral("G"));
    EXPECT_EQ(tail.selection().location, 2);
}

} // namespace
} // namespace tovra
