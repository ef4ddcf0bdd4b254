/*
 * Drives the engine through its command line and pins what searches, ex ranges and commands,
 * `:set` and `:s` do to the text, caret, message and history. Much of it is tables: a row gives
 * the text with `|` at the caret, the keys to send, the expected text and caret and, where needed,
 * a mode and message. Tests that must look between keys keep a VimFixture and send keys in stages,
 * so later checks build on the history and search state left by earlier ones. Host callbacks are
 * set on the engine before the keys that trigger them.
 */
#include "VimTable.h"

namespace tovra {
namespace {

// Covers where a search lands and what it reports. With the caret on the second foo of "a foo b
// foo" (offset 8), `/foo` finds nothing further on, restarts at the top and lands on offset 2 with
// the BOTTOM notice. A lone match under the caret wraps round to itself.
TEST(VimSearch, MovesWrapsAndReports)
{
    // `n` keeps the direction of the last search, so after `?bar` it steps from 8 back to 2, while
    // `N` reverses it and shows `?foo`. An empty `/` reuses the last pattern but searches forward.
    // As an operator's motion the search is exclusive: `d/b` keeps the b. `#` from inside a word
    // skips that word's own start and goes to the earlier one.
    runRows({
        {"|a foo b foo\n", "/foo<CR>", "a |foo b foo\n"},
        {"|a foo b foo\n", "2/foo<CR>", "a foo b |foo\n"},
        {"a foo b |foo\n", "/foo<CR>", "a |foo b foo\n", VimMode::Normal, "search hit BOTTOM, continuing at TOP"},
        {"a |foo b\n", "?foo<CR>", "a |foo b\n", VimMode::Normal, "search hit TOP, continuing at BOTTOM"},
        {"a |foo b\n", "/foo<CR>", "a |foo b\n", VimMode::Normal, "search hit BOTTOM, continuing at TOP"},
        {"|a foo b foo c foo\n", "3/foo<CR>", "a foo b foo c |foo\n"},
        {"|a foo b foo\n", "/zzz<CR>", "|a foo b foo\n", VimMode::Normal, "E486: Pattern not found: zzz"},
        {"|a foo\n", "/\\(<CR>", "|a foo\n", VimMode::Normal, "E383: Invalid search string: \\("},
        {"|a foo\n", "/<CR>", "|a foo\n", VimMode::Normal, "E35: No previous regular expression"},
        {"|a bar b bar\n", "?bar<CR>/<CR>", "a |bar b bar\n", VimMode::Normal, "search hit BOTTOM, continuing at TOP"},
        {"|a bar b bar\n", "?bar<CR>n", "a |bar b bar\n", VimMode::Normal, "?bar"},
        {"|a foo b foo\n", "/foo<CR>n", "a foo b |foo\n", VimMode::Normal, "/foo"},
        {"|a foo b foo\n", "/foo<CR>nN", "a |foo b foo\n", VimMode::Normal, "?foo"},
        {"|a foo b\n", "d/b<CR>", "|b\n"},
        {"|word x Word word\n", "*", "word x |Word word\n"},
        {"|word xwordx word\n", "*", "word xwordx |word\n"},
        {"word x wo|rd\n", "#", "|word x word\n"},
        {"|, x\n", "*", "|, x\n", VimMode::Normal, "E348: No string under cursor"},
        // Word boundaries see the text around a searched range.
        {"|foo xfoo\n", "*", "|foo xfoo\n", VimMode::Normal, "search hit BOTTOM, continuing at TOP"},
    });
}

// The caret previews the match while the pattern is still being typed: `fo` shows offset 2, `fob`
// moves on to 6, and Escape must put it back at 0, where the search began.
TEST(VimSearch, PreviewFollowsTypingAndEscapeRestores)
{
    VimFixture e(QStringLiteral("|x foo fob\n"));
    e.keys(QStringLiteral("/fo"));
    EXPECT_EQ(e.shown(), QStringLiteral("x |foo fob\\n"));
    e.keys(QStringLiteral("b"));
    EXPECT_EQ(e.shown(), QStringLiteral("x foo |fob\\n"));
    e.keys(QStringLiteral("<Esc>"));
    EXPECT_EQ(e.shown(), QStringLiteral("|x foo fob\\n"));
    EXPECT_EQ(e.line(), QString());
    e.keys(QStringLiteral("/foo<CR>"));
    EXPECT_EQ(e.shown(), QStringLiteral("x |foo fob\\n"));
    // The `fob` search dropped with Escape leaves no entry; the list holds just the pattern sent
    // with Return.
    EXPECT_EQ(e.engine.history(u'/'), QStringList{QStringLiteral("foo")});
    ASSERT_TRUE(e.engine.lastSearch());
    EXPECT_EQ(e.engine.lastSearch()->pattern, QStringLiteral("foo"));
    // `*` records the pattern it builds, word boundaries included, as if it had been typed after
    // `/`.
    e.keys(QStringLiteral("*"));
    EXPECT_EQ(e.engine.history(u'/'), (QStringList{QStringLiteral("foo"), QStringLiteral("\\<foo\\>")}));
}

TEST(VimCommandLine, KeysEditAndCloseTheLine)
{
    VimFixture e(QStringLiteral("ab|c\n"));
    e.keys(QStringLiteral(":"));
    EXPECT_EQ(e.line(), QStringLiteral(":"));
    // Backspace with nothing after the colon closes the line rather than leaving an empty prompt,
    // and the caret in the text stays put.
    e.keys(QStringLiteral("<BS>"));
    EXPECT_EQ(e.line(), QString());
    EXPECT_EQ(e.shown(), QStringLiteral("ab|c\\n"));
    // Ctrl-W first drops the two trailing blanks, then the word before them, so `s/foo bar  `
    // becomes `s/foo ` with its own blank kept.
    e.keys(QStringLiteral(":s/foo bar  <C-w>"));
    EXPECT_EQ(e.line(), QStringLiteral(":s/foo "));
    e.keys(QStringLiteral("<C-u>"));
    EXPECT_EQ(e.line(), QStringLiteral(":"));
    // Tab, Left and Ctrl-X must neither insert anything nor close the line. Ctrl-H then deletes
    // the x, which leaves a bare colon.
    e.keys(QStringLiteral("x<Tab><Left><C-x><C-h>"));
    EXPECT_EQ(e.line(), QStringLiteral(":"));
    e.keys(QStringLiteral("<C-c>"));
    EXPECT_EQ(e.line(), QString());

    // A word here is a run of one kind of character. From `a+b+` just the last `+` goes, because b
    // is of another kind, while `x_1` goes whole, since underscore and digits count with letters.
    // Blank or empty input gives an empty string.
    const struct {
        const char *text;
        const char *dropped;
    } words[] = {{"set nu", "set "}, {"s/foo bar  ", "s/foo "}, {"a+b+", "a+b"}, {"   ", ""}, {"", ""}, {"x_1", ""}};
    for (const auto &w : words)
        EXPECT_EQ(VimEngine::droppingLastWord(QString::fromUtf8(w.text)), QString::fromUtf8(w.dropped)) << w.text;
}

TEST(VimCommandLine, HistoryBrowsesByPrefix)
{
    VimFixture e(QStringLiteral("|a\n"));
    // Returning an empty optional means the host has no message to show for the request.
    e.engine.onExCommand = [](VimExCommand) { return std::optional<VimMessage>(); };
    e.engine.onOptionsChange = [](const VimOptions &) {};
    e.keys(QStringLiteral(":set nu<CR>:s/a/b/<CR>:set rnu<CR>"));
    // The typed `set` acts as a prefix, so Up passes over `s/a/b/`, which lies between the two
    // `:set` commands in the history.
    e.keys(QStringLiteral(":set<Up>"));
    EXPECT_EQ(e.line(), QStringLiteral(":set rnu"));
    e.keys(QStringLiteral("<Up>"));
    EXPECT_EQ(e.line(), QStringLiteral(":set nu"));
    // No older entry matches, so another Up stays on `set nu` instead of wrapping or clearing the
    // line.
    e.keys(QStringLiteral("<Up>"));
    EXPECT_EQ(e.line(), QStringLiteral(":set nu"));
    e.keys(QStringLiteral("<Down>"));
    EXPECT_EQ(e.line(), QStringLiteral(":set rnu"));
    // Going Down past the newest match brings back what was typed before browsing began.
    e.keys(QStringLiteral("<Down>"));
    EXPECT_EQ(e.line(), QStringLiteral(":set"));
    // Running a command again moves its entry to the end rather than adding a second one, hence
    // the count of 1.
    e.keys(QStringLiteral("<Esc>:set nu<CR>"));
    EXPECT_EQ(e.engine.history(u':').last(), QStringLiteral("set nu"));
    EXPECT_EQ(e.engine.history(u':').count(QStringLiteral("set nu")), 1);
    // The history keeps 100 entries. The loop adds `noh 0` to `noh 100`, which is 101 distinct
    // commands, so the three earlier entries and `noh 0` fall off and `noh 1` becomes the oldest.
    for (int i = 0; i < 101; ++i)
        e.keys(QStringLiteral(":noh %1<CR>").arg(i));
    EXPECT_EQ(e.engine.history(u':').size(), 100);
    EXPECT_EQ(e.engine.history(u':').first(), QStringLiteral("noh 1"));
}

// Line numbers outside the text are clamped: `:99999` goes to the last line and `:0` to the first.
// A backward range such as `3,1` is swapped, and extra colons and blanks before the command are
// skipped.
TEST(VimEx, RangesAndCommands)
{
    runRows({
        {"|1\n2\n3\n4\n5\n6\n", ":5<CR>", "1\n2\n3\n4\n|5\n6\n"},
        {"|1\n2\n3\n", ":99999<CR>", "1\n2\n|3\n"},
        {"1\n|2\n3\n", ":0<CR>", "|1\n2\n3\n"},
        {"|1\n2\n3\n4\n", ":+2<CR>", "1\n2\n|3\n4\n"},
        {"1\n2\n|3\n", ":-<CR>", "1\n|2\n3\n"},
        {"|1\n2\n3\n4\n5\n", ":.+1,.+3<CR>", "1\n2\n3\n|4\n5\n"},
        {"|1\n2\n3\n", ":$<CR>", "1\n2\n|3\n"},
        {"|1\n2\n3\n4\n", ":3,1d<CR>", "|4\n"},
        {"1\n|2\n3\n", ":d<CR>", "1\n|3\n"},
        {"1\n|2\n3\n", ":::  d<CR>", "1\n|3\n"},
        {"1\n|2\n3\n", ":%y<CR>p", "1\n2\n|1\n2\n3\n3\n"},
        {"|1\n2\n3\n4\n", "Vj:d<CR>", "|3\n4\n"},
        {"|1\n2\n3\n4\n", "Vj<Esc>:'<,'>d<CR>", "1\n|2\n3\n4\n", VimMode::Normal, "E20: Mark not set"},
        {"|1\n2\n", ":'a<CR>", "|1\n2\n", VimMode::Normal, "E20: Mark not set"},
        {"|1\n2\n", ":,5d<CR>", "|1\n2\n", VimMode::Normal, "E492: Not an editor command: ,5d"},
        {"|1\n2\n", ":W<CR>", "|1\n2\n", VimMode::Normal, "E492: Not an editor command: W"},
        {"|1\n2\n", ":dele<CR>", "|1\n2\n", VimMode::Normal, "E492: Not an editor command: dele"},
        {"|1\n2\n", ":w<CR>", "|1\n2\n", VimMode::Normal, "E492: Not an editor command: w"},
        {"|1\n2\n", ":&<CR>", "|1\n2\n", VimMode::Normal, "E492: Not an editor command: &"},
        {"|1\n2\n", ":noh<CR>", "|1\n2\n"},
        {"|abc\n", "x:u<CR>", "|abc\n", VimMode::Normal, "", 0},
        {"|abc\n", "x:u<CR>:red<CR>", "|bc\n", VimMode::Normal, "", 0},
    });
}

// Past the largest typed count, a range still takes every one of its lines.
TEST(VimEx, ARangeTakesAllItsLinesInALongNote)
{
    // Typed counts stop at 9999, so a range carried out as a count would miss 2001 of these 12000
    // lines.
    constexpr int lineCount = 12000;
    QString text;
    for (int i = 1; i <= lineCount; ++i)
        text += QString::number(i) + u'\n';
    // Skipping empty parts keeps a blank line left in the emptied buffer from being counted as a
    // remaining line.
    const auto lines = [](const QString &t) { return t.split(u'\n', Qt::SkipEmptyParts); };
    {
        VimFixture e(u'|' + text);
        e.keys(QStringLiteral(":%y<CR>"));
        // The assertion has to stop the test here, since the next lines dereference the optional.
        ASSERT_TRUE(e.engine.registerPayload());
        EXPECT_TRUE(e.engine.registerPayload()->linewise);
        EXPECT_EQ(e.engine.registerPayload()->text, text);
    }
    {
        VimFixture e(u'|' + text);
        e.keys(QStringLiteral(":%d<CR>"));
        EXPECT_TRUE(lines(e.buffer.text()).isEmpty()) << lines(e.buffer.text()).size() << " lines left";
        e.keys(QStringLiteral("u"));
        EXPECT_EQ(e.buffer.text(), text) << "one undo step";
    }
    {
        VimFixture e(u'|' + text);
        e.keys(QStringLiteral(":2,11000d<CR>"));
        const QStringList left = lines(e.buffer.text());
        ASSERT_EQ(left.size(), 1 + lineCount - 11000);
        EXPECT_EQ(left[0], QStringLiteral("1"));
        EXPECT_EQ(left[1], QStringLiteral("11001"));
    }
}

TEST(VimEx, HostRequestsAndUndoOfAnOpenInsert)
{
    VimFixture e(QStringLiteral("|abc\n"));
    std::vector<VimExCommand> asked;
    // Records the requests in order and answers Quit alone with a message, so the final check
    // shows that the handler's answer reaches the engine's message.
    e.engine.onExCommand = [&](VimExCommand c) {
        asked.push_back(c);
        return c == VimExCommand::Quit ? std::optional<VimMessage>(VimMessage(QStringLiteral("closed"), false)) : std::nullopt;
    };
    e.keys(QStringLiteral(":w<CR>:w!<CR>:write other<CR>:wq<CR>:q<CR>"));
    // `:w`, `:w!` and `:write other` arrive as the same Write request; neither the bang nor the
    // argument is part of what the host receives.
    EXPECT_EQ(asked, (std::vector<VimExCommand>{VimExCommand::Write, VimExCommand::Write, VimExCommand::Write,
                                                VimExCommand::WriteQuit, VimExCommand::Quit}));
    EXPECT_EQ(messageText(e.engine), QStringLiteral("closed"));
}

TEST(VimEx, SetOptions)
{
    struct Case {
        const char *command;
        VimOptions before;
        VimOptions after;
        const char *message;
    };
    // Both options are off by default, which the rows with `none` rely on, as does `nu&`, which
    // resets to the default.
    const VimOptions none;
    VimOptions nu;
    nu.number = true;
    VimOptions rnu;
    rnu.relativeNumber = true;
    VimOptions both = nu;
    both.relativeNumber = true;
    // Items apply from left to right, so `rnu nu?` turns one option on and then reports the other.
    // An error cancels the whole command: `nu foo` leaves number off although `nu` came first. A
    // plain `:set` lists the options that are on, while `all` lists both.
    const Case cases[] = {
        {":set nu", none, nu, ""},
        {":set nonu", nu, none, ""},
        {":set nu&", nu, none, ""},
        {":set invnu", nu, none, ""},
        {":set nu!", none, nu, ""},
        {":set nu?", nu, nu, "number"},
        {":set nu?", none, none, "nonumber"},
        {":set rnu nu?", none, rnu, "nonumber"},
        {":set", none, none, ""},
        {":set", nu, nu, "number"},
        {":set all", none, none, "nonumber  norelativenumber"},
        {":set ts=4", none, none, "E474: Invalid argument: ts=4"},
        {":set foo", none, none, "E518: Unknown option: foo"},
        {":set nu foo", none, none, "E518: Unknown option: foo"},
        {":set nonu?", nu, nu, "E518: Unknown option: nonu?"},
        {":setl rnu nu", none, both, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.command);
        // Buffer and engine are built anew for each row because the starting options are a
        // constructor argument.
        FakeVimBuffer buffer(QStringLiteral("a\n"), 0);
        VimEngine engine(&buffer, c.before);
        int notified = 0;
        int stored = 0;
        QObject::connect(&engine, &VimEngine::optionsChanged, [&] { ++notified; });
        engine.onOptionsChange = [&](const VimOptions &o) {
            ++stored;
            EXPECT_EQ(o, c.after);
        };
        runKeys(engine, buffer, QString::fromUtf8(c.command) + QStringLiteral("<CR>"));
        EXPECT_EQ(engine.options(), c.after);
        EXPECT_EQ(messageText(engine), QString::fromUtf8(c.message));
        // A command that changes something notifies once however many options it touches: `setl
        // rnu nu` flips two and still counts 1. Queries and failed commands must give 0 for both
        // the signal and the host callback.
        const int changed = c.before == c.after ? 0 : 1;
        EXPECT_EQ(notified, changed);
        EXPECT_EQ(stored, changed);
    }
}

TEST(VimEx, ParseRange)
{
    struct Case {
        const char *text;
        std::optional<std::pair<int, int>> range;
        const char *rest;
        const char *error;
    };
    const Case cases[] = {
        {"%d", std::make_pair(1, 10), "d", ""},
        {"3,1d", std::make_pair(1, 3), "d", ""},
        {"7;3", std::make_pair(3, 7), "", ""},
        {".+2-1", std::make_pair(5, 5), "", ""},
        {"--", std::make_pair(2, 2), "", ""},
        {"3+", std::make_pair(4, 4), "", ""},
        {"1234567890", std::make_pair(10, 10), "", ""},
        {"0", std::make_pair(1, 1), "", ""},
        {"'<,'>y", std::make_pair(2, 3), "y", ""},
        {"'x", std::nullopt, "", "E20: Mark not set"},
        {",5d", std::nullopt, ",5d", ""},
        {"s/a/b/", std::nullopt, "s/a/b/", ""},
        {"\u0663", std::nullopt, "\u0663", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        const QString text = QString::fromUtf8(c.text);
        QStringView rest(text);
        std::optional<VimEngine::ExError> error;
        // `rest` is passed as a view that parseRange moves past the range it has read, leaving the
        // command, such as `d` after `%`.
        const auto range = VimEngine::parseRange(rest, 4, 10, VimEngine::LineRange{2, 3}, error);
        EXPECT_EQ(error ? error->text : QString(), QString::fromUtf8(c.error));
        // After an error, neither the range nor the rest is checked.
        if (c.error[0])
            continue;
        EXPECT_EQ(range.has_value(), c.range.has_value());
        if (range && c.range) {
            EXPECT_EQ(std::make_pair(range->lower, range->upper), *c.range);
        }
        EXPECT_EQ(rest.toString(), QString::fromUtf8(c.rest));
    }
    // Without a visual range, `'<` is an unset mark and gives the same E20 as an unknown letter.
    QStringView rest(u"'<");
    std::optional<VimEngine::ExError> error;
    VimEngine::parseRange(rest, 1, 3, std::nullopt, error);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->text, QStringLiteral("E20: Mark not set"));
    const QList<int> starts{0, 3, 7};
    EXPECT_EQ(VimEngine::lineOf(0, starts), 1);
    EXPECT_EQ(VimEngine::lineOf(6, starts), 2);
    EXPECT_EQ(VimEngine::lineOf(99, starts), 3);
    EXPECT_EQ(VimEngine::lineOf(5, {0}), 1);
}

// Without `g` the first match in a line is replaced, and the caret ends on the last line changed.
// Flag `n` counts matches and leaves the text alone, `e` silences a missing pattern, and when `i`
// and `I` come together `i` wins.
TEST(VimSubstitute, ReplacesOverRanges)
{
    // A missing replacement is empty, so `:s/a` deletes. Removing `\n` over three lines makes 2
    // substitutions, as the final newline stays. A bare `:s` repeats both pattern and replacement,
    // whereas an empty pattern takes the last search: after `*` it still carries word boundaries
    // and would not touch xfoo. `$1` in a replacement is plain text; groups are written `\1`.
    runRows({
        {"|a a\na\n", ":s/a/b/<CR>", "|b a\na\n"},
        {"|a a\na\n", ":s/a/b/g<CR>", "|b b\na\n", VimMode::Normal, "2 substitutions on 1 line"},
        {"|x\nx\nx\n", ":%s/x/y/<CR>", "y\ny\n|y\n", VimMode::Normal, "3 substitutions on 3 lines"},
        {"|a/b\n", ":s#a/b#c#<CR>", "|c\n"},
        {"|a/b\n", ":s/a\\/b/c/<CR>", "|c\n"},
        {"|xay\n", ":s/a/b<CR>", "|xby\n"},
        {"|xay\n", ":s/a<CR>", "|xy\n"},
        {"|xay\n", ":s xay<CR>", "|xay\n", VimMode::Normal, "E146: Regular expressions can't be delimited by letters"},
        {"|xay\n", ":s/a/b/gc<CR>", "|xay\n", VimMode::Normal, "E: confirming each substitution (c) is not supported"},
        {"|xay\n", ":s/zzz/y/<CR>", "|xay\n", VimMode::Normal, "E486: Pattern not found: zzz"},
        {"|xay\n", ":s/zzz/y/e<CR>", "|xay\n"},
        {"|xay\n", ":s/\\(/y/<CR>", "|xay\n", VimMode::Normal, "E383: Invalid search string: \\("},
        {"|a a\na\n", ":%s/a/b/n<CR>", "|a a\na\n", VimMode::Normal, "2 matches on 2 lines"},
        {"|a\nb\n", ":%s/a/b/n<CR>", "|a\nb\n", VimMode::Normal, "1 match on 1 line"},
        {"|aA\n", ":s/A/b/<CR>", "|ab\n"},
        {"|aA\n", ":s/A/b/i<CR>", "|bA\n"},
        {"|Aa\n", ":s/a/b/I<CR>", "|Ab\n"},
        {"|Aa\n", ":s/a/b/iI<CR>", "|ba\n"},
        {"|foo bar baz\n", ":s/\\(\\w\\+\\) \\(\\w\\+\\)/\\2 \\1/<CR>", "|bar foo baz\n"},
        {"|axb\n", ":s/x/[&]/<CR>", "|a[x]b\n"},
        {"|a\nb\n", ":s/$/;/<CR>", "|a;\nb\n"},
        {"|a\nb\nc\n", ":%s/\\n//<CR>", "|abc\n", VimMode::Normal, "2 substitutions on 2 lines"},
        {"|a\nb\n", ":s<CR>", "|a\nb\n", VimMode::Normal, "E35: No previous regular expression"},
        {"|x a\nx a\n", ":s/a/b/<CR>j:s<CR>", "x b\n|x b\n", VimMode::Normal, "", 2},
        {"|foo xfoo foo\n", "*:s//X/<CR>", "|X xfoo foo\n"},
        {"|a.b\n", ":s/./-/g<CR>", "|---\n", VimMode::Normal, "3 substitutions on 1 line"},
        {"|a.b\n", ":s.a\\.b.x.<CR>", "|x\n"},
        {"|a$b\n", ":s/\\$/\\\\/<CR>", "|a\\b\n"},
        {"|ab\n", ":s/a/$1/<CR>", "|$1b\n"},
    });
}

TEST(VimSubstitute, SetsTheSearchAndUndoesInOneStep)
{
    VimFixture e(QStringLiteral("|foo a foo\nfoo\n"));
    e.keys(QStringLiteral(":%s/foo/bar/g<CR>"));
    EXPECT_EQ(e.shown(), QStringLiteral("bar a bar\\n|bar\\n"));
    // A single `u` must bring back all three replacements on both lines.
    e.keys(QStringLiteral("u"));
    EXPECT_EQ(visible(e.buffer.text()), QStringLiteral("foo a foo\\nfoo\\n"));
    // `:s` also sets the search pattern, so `n` jumps to the next foo on the same line without any
    // `/` before it.
    e.keys(QStringLiteral("gg:s/foo/bar/<CR>n"));
    EXPECT_EQ(e.shown(), QStringLiteral("bar a |foo\\nfoo\\n"));
}

// A star inside a starred group can split 40 a's in exponentially many ways, and with no c in the
// text a backtracking matcher would try them all. The search has to give up with a message and
// leave the caret at 0.
TEST(VimSearch, PathologicalPatternIsInterrupted)
{
    VimFixture e(QStringLiteral("|") + QString(40, u'a') + QStringLiteral("b\n"));
    e.keys(QStringLiteral("/\\(a*\\)*c<CR>"));
    EXPECT_EQ(messageText(e.engine), QStringLiteral("Interrupted"));
    EXPECT_EQ(e.buffer.selection().location, 0);
    e.keys(QStringLiteral(":s/\\(a*\\)*c/x/<CR>"));
    EXPECT_EQ(messageText(e.engine), QStringLiteral("Interrupted"));
    // 40 a's, the b and the newline: the interrupted substitution changed nothing.
    EXPECT_EQ(e.buffer.text().size(), 42);
}

} // namespace
} // namespace tovra
