/*
 * Checks how a note's blocks become the lines a teleprompter shows, with styled runs, list
 * markers, indents and a word count. The small builders at the top make input blocks and expected
 * lines, which are compared as whole values. Task rows hold just an id, so their titles come from
 * a look-up function the caller passes in. The last test starts from whole documents and covers
 * the two reasons for having nothing to read.
 */
#include "TovraTeleprompter/TeleprompterScript.h"

#include "TovraCore/Blocks.h"
#include "TovraCore/DocNode.h"

#include <gtest/gtest.h>

using namespace tovra;

namespace {

using Kind = TeleprompterLine::Kind;

// The kind is left at the block's default, which the script reads as a paragraph, or as an item
// when a list level gives it a marker.
Block paragraph(std::vector<Inline> inlines, std::optional<ListContext> list = std::nullopt)
{
    Block b;
    b.inlines = std::move(inlines);
    b.list = std::move(list);
    return b;
}

Block text(const QString &words, std::optional<ListContext> list = std::nullopt)
{
    return paragraph({Inline::run(words)}, std::move(list));
}

// The levels go from the outermost to the innermost. A continuation is a further paragraph of the
// same item, so it is indented but gets no marker or number.
ListContext in(std::vector<ListLevel> levels, bool continuation = false)
{
    return ListContext{std::move(levels), continuation, false};
}

ListLevel level(ListKind kind, const char *id, std::int64_t start = 1)
{
    return ListLevel(kind, QString::fromLatin1(id), start);
}

TeleprompterRun plain(const QString &t)
{
    return {t, false, false};
}

// The heading level comes last and is 0 by default, since the other kinds of line have none.
TeleprompterLine line(Kind kind, std::optional<QString> marker, int indent, bool quoted, std::vector<TeleprompterRun> runs,
                      int lvl = 0)
{
    return TeleprompterLine{kind, lvl, std::move(marker), indent, quoted, std::move(runs)};
}

// Stands in for the look-up where a test has no task rows; it knows no titles.
const Teleprompter::TaskTitle noTasks = [](const QString &) { return std::nullopt; };

} // namespace

TEST(TeleprompterScript, CountsWordsByLettersAndNumbers)
{
    struct Case {
        const char16_t *text;
        std::int64_t words;
    };
    // Text is split at white space of any kind, and a piece counts if it holds a letter or a
    // number. Dashes, bullets and "&" on their own are therefore no words, while "don't" is one.
    // The tab, U+2028, U+00A0 and U+3000 all split, which gives 5.
    const Case cases[] = {
        {u"—", 0},
        {u"•", 0},
        {u"&", 0},
        {u"— • &", 0},
        {u"3 apples", 2},
        {u"before — after", 2},
        {u"  tab\tand\u2028line\u00A0sep\u3000wide ", 5},
        {u"don't stop", 2},
        {u"", 0},
        {u"\U0001D400bc", 1}, // a letter outside the BMP
    };
    for (const Case &c : cases) {
        const QString t = QString::fromUtf16(c.text);
        SCOPED_TRACE(t.toStdString());
        EXPECT_EQ(Teleprompter::wordCount(t), c.words);
    }
}

TEST(TeleprompterScript, TrimsRunsKeepingInnerSpace)
{
    const auto runs = Teleprompter::runs({Inline::run(QStringLiteral("  ")), Inline::run(QStringLiteral("Bold"), MarkSet::bold),
                                          Inline::run(QStringLiteral(" plain  "))});
    ASSERT_TRUE(runs);
    // The blank first run is dropped and the last one loses its trailing spaces. The space between
    // "Bold" and "plain" stays, or the two words would run together.
    EXPECT_EQ(*runs, (std::vector<TeleprompterRun>{{QStringLiteral("Bold"), true, false}, plain(QStringLiteral(" plain"))}));

    // A hard break takes the style of the run before it and joins it; marks other than bold and italic go.
    const auto broken = Teleprompter::runs({Inline::run(QStringLiteral("one"), MarkSet::italic), Inline::hardBreak(),
                                            Inline::run(QStringLiteral("two"), MarkSet{MarkSet::italic, MarkSet::underline})});
    ASSERT_TRUE(broken);
    // Once the underline is gone, both words are just italic, so they and the line break between
    // them merge into one run.
    EXPECT_EQ(*broken, (std::vector<TeleprompterRun>{{QStringLiteral("one\ntwo"), false, true}}));

    // Blank text and breaks leave nothing to show, which is reported as no value, the same as for
    // an empty list.
    EXPECT_FALSE(Teleprompter::runs({Inline::run(QStringLiteral("  ")), Inline::hardBreak(), Inline::run(QString())}));
    EXPECT_FALSE(Teleprompter::runs({}));
}

TEST(TeleprompterScript, TurnsBlocksIntoLines)
{
    Block heading = text(QStringLiteral("Welcome"));
    heading.kind = BlockKind::heading(1);
    // Numbering goes by the list's id: "a" starts at 5 and "b" at 1, and the two count separately
    // although they have the same kind and depth.
    const ListLevel five = level(ListKind::ordered(), "a", 5);
    const ListLevel other = level(ListKind::ordered(), "b", 1);
    const ListLevel quote = level(ListKind::quote(), "q");
    const ListLevel bullet = level(ListKind::bullet(), "c");
    Block code;
    code.kind = BlockKind::codeBlock();
    code.inlines = {Inline::run(QStringLiteral("x = 1")), Inline::hardBreak(), Inline::run(QStringLiteral("y = 2  "))};
    code.list = in({other});
    Block picture;
    picture.kind = BlockKind::image(ImageAttributes{QStringLiteral("r1")});
    picture.list = in({five});
    Block divider;
    divider.kind = BlockKind::divider();

    // In list "a", "first" is 5, the picture takes 6 without giving a line, and "third" is 7. In
    // list "b", "again" is 1, its continuation takes no number, the code block takes 2 without
    // showing it, and "next" is 3.
    const std::vector<Block> blocks = {
        heading,
        paragraph({Inline::run(QStringLiteral("Two words"), MarkSet::bold)}),
        text(QStringLiteral("first"), in({five})),
        picture, // uses up 6
        text(QStringLiteral("third"), in({five})),
        text(QStringLiteral("again"), in({other})),
        text(QStringLiteral("more of it"), in({other}, true)),
        code, // uses up 2
        text(QStringLiteral("next"), in({other})),
        text(QStringLiteral("quoted"), in({quote, bullet})),
        text(QStringLiteral("hidden"), in({level(ListKind::toggle(true), "t")})),
        text(QStringLiteral("called"), in({level(ListKind::callout(CalloutTone::info), "k")})),
        divider,
        text(QStringLiteral("   ")),
    };
    const TeleprompterScript script = Teleprompter::script(blocks, noTasks);
    // Fourteen blocks give eleven lines: the picture, the divider and the blank paragraph drop
    // out. A quote adds an indent and marks the line as quoted, and so does a callout, while a
    // toggle adds no indent and its text is still read.
    const std::vector<TeleprompterLine> expected = {
        line(Kind::heading, {}, 0, false, {plain(QStringLiteral("Welcome"))}, 1),
        line(Kind::paragraph, {}, 0, false, {{QStringLiteral("Two words"), true, false}}),
        line(Kind::item, QStringLiteral("5."), 1, false, {plain(QStringLiteral("first"))}),
        line(Kind::item, QStringLiteral("7."), 1, false, {plain(QStringLiteral("third"))}),
        line(Kind::item, QStringLiteral("1."), 1, false, {plain(QStringLiteral("again"))}),
        line(Kind::paragraph, {}, 1, false, {plain(QStringLiteral("more of it"))}),
        line(Kind::paragraph, {}, 1, false, {plain(QStringLiteral("x = 1\ny = 2"))}),
        line(Kind::item, QStringLiteral("3."), 1, false, {plain(QStringLiteral("next"))}),
        line(Kind::item, QStringLiteral("•"), 2, true, {plain(QStringLiteral("quoted"))}),
        line(Kind::paragraph, {}, 0, false, {plain(QStringLiteral("hidden"))}),
        line(Kind::paragraph, {}, 1, true, {plain(QStringLiteral("called"))}),
    };
    EXPECT_EQ(script.lines, expected);
    EXPECT_EQ(script.words(), 1 + 2 + 1 + 1 + 1 + 3 + 4 + 1 + 1 + 1 + 1) << "\"=\" is no word";
}

TEST(TeleprompterScript, ReadsTaskRowsThroughTheLookUp)
{
    auto task = [](const char *id) {
        Block b;
        b.kind = BlockKind::taskRef(TaskBlock{QString::fromLatin1(id), QStringLiteral("blk")});
        return b;
    };
    // Records the ids in the order they are asked for, to show that a row is looked up once, in
    // document order.
    QStringList asked;
    const Teleprompter::TaskTitle titles = [&](const QString &id) -> std::optional<QString> {
        asked << id;
        if (id == u"t1")
            return QStringLiteral(" Call the bank ");
        if (id == u"t2")
            return QStringLiteral("  ");
        return std::nullopt;
    };
    const TeleprompterScript script = Teleprompter::script({task("t1"), task("t2"), task("gone")}, titles);
    EXPECT_EQ(asked, (QStringList{"t1", "t2", "gone"}));
    // One line is left of three rows: the first title is trimmed, the second is blank, and the
    // third id has no task. The last two vanish without leaving an empty bullet.
    EXPECT_EQ(script.lines,
              (std::vector<TeleprompterLine>{line(Kind::item, QStringLiteral("•"), 1, false, {plain(QStringLiteral("Call the bank"))})}));
}

TEST(TeleprompterScript, DocumentsAndTheirRefusals)
{
    Block heading = text(QStringLiteral("Title"));
    heading.kind = BlockKind::heading(2);
    const DocNode readable = Blocks::build({heading, text(QStringLiteral("Some words here"))});
    const auto script = Teleprompter::script(readable, noTasks);
    // Has to stop the test on failure, because the lines below read through the optional.
    ASSERT_TRUE(script);
    EXPECT_EQ(script->words(), 4);
    EXPECT_EQ(script->lines[0].level, 2);
    EXPECT_EQ(Teleprompter::unavailable(readable, noTasks), std::nullopt);

    Block picture;
    picture.kind = BlockKind::image(ImageAttributes{QStringLiteral("r1")});
    Block table;
    table.kind = BlockKind::table(TableData::empty(2, 2));
    Block divider;
    divider.kind = BlockKind::divider();
    const DocNode unreadable = Blocks::build({picture, table, divider});
    // A document that can be read but has no text gives an empty script, not a missing one.
    // unavailable() then turns the empty script into a reason.
    EXPECT_EQ(Teleprompter::script(unreadable, noTasks), TeleprompterScript{});
    EXPECT_EQ(Teleprompter::unavailable(unreadable, noTasks), Teleprompter::Unavailable::empty);

    const DocNode paper(QStringLiteral("doc"), std::nullopt,
                        std::vector<DocNode>{DocNode(QStringLiteral("paper"), Attrs{{QStringLiteral("id"), JSONValue(QStringLiteral("p"))}})});
    // Here the script is missing altogether, which is how a paper note is told apart from a note
    // with nothing in it.
    EXPECT_EQ(Teleprompter::script(paper, noTasks), std::nullopt);
    EXPECT_EQ(Teleprompter::unavailable(paper, noTasks), Teleprompter::Unavailable::paperNote);
    EXPECT_EQ(Teleprompter::reason(Teleprompter::Unavailable::paperNote), QStringLiteral("Paper Notes have no text to read"));
    EXPECT_EQ(Teleprompter::reason(Teleprompter::Unavailable::empty), QStringLiteral("Nothing to read yet"));
}
