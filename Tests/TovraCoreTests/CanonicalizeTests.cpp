/*
 * Checks Blocks::canonicalize by feeding it hand-built blocks and comparing the result with what
 * is expected. Small builders make the blocks and list levels, and a counting id source makes
 * generated ids predictable. For structure, the result is flattened to text by shape() and
 * compared as a string, so a failure prints both nestings. Inline content, alignment and table
 * rows are absent from that text, so a separate test compares them directly. The last test feeds a
 * result back in and expects the same text again.
 */
#include "TovraCore/Blocks.h"

#include <gtest/gtest.h>

using namespace tovra;

namespace {

// The counter lives inside the returned lambda, so each call to canonIDs() starts again at n1.
// Expected strings rely on this: n1 is the first id that canonicalize asks for in that run.
Blocks::MakeID canonIDs()
{
    return [n = 0]() mutable { return QStringLiteral("n%1").arg(++n); };
}

// The id decides which run a level belongs to. Tests repeat an id to continue a list and change it
// to start another.
ListLevel canonBullet(const char *id) { return ListLevel(ListKind::bullet(), QString::fromLatin1(id)); }
ListLevel canonTask(const char *id) { return ListLevel(ListKind::task(), QString::fromLatin1(id)); }
ListLevel canonQuote(const char *id) { return ListLevel(ListKind::quote(), QString::fromLatin1(id)); }

Block canonBlock(BlockKind kind, const char *text = "")
{
    Block b;
    b.kind = std::move(kind);
    // Empty text adds no run, so a block built without text keeps the inlines of a default Block.
    if (*text)
        b.inlines = {Inline::run(QString::fromUtf8(text))};
    return b;
}
Block canonPara() { return canonBlock(BlockKind::paragraph()); }
// An omitted anchor leaves the optional empty, while QString() gives a present but empty anchor.
// Both forms are tested, and both are expected to receive a generated id.
Block canonHeading(std::int64_t level, std::optional<QString> anchor = std::nullopt)
{
    Block b = canonBlock(BlockKind::heading(level));
    b.anchorID = std::move(anchor);
    return b;
}

// Setting cont asks for the block to be a further part of an item that is already open.
// Canonicalizing drops the flag when there is nothing to continue: a leading bullet A with cont
// comes out as "p [bullet:A]", and a quote has no item to continue either.
Block canonIn(Block b, std::vector<ListLevel> levels, bool cont = false, bool checked = false)
{
    b.list = ListContext{std::move(levels), cont, checked};
    return b;
}

const char *kindName(const BlockKind &kind)
{
    // There is no default case, so compilers that check enum switches can warn about a new tag. A
    // value without a case falls through to "?".
    switch (kind.tag()) {
    case BlockKind::Tag::paragraph: return "p";
    case BlockKind::Tag::heading: return "h";
    case BlockKind::Tag::codeBlock: return "code";
    case BlockKind::Tag::image: return "image";
    case BlockKind::Tag::attachment: return "attachment";
    case BlockKind::Tag::divider: return "divider";
    case BlockKind::Tag::table: return "table";
    case BlockKind::Tag::process: return "process";
    case BlockKind::Tag::tableOfContents: return "toc";
    case BlockKind::Tag::taskRef: return "task";
    case BlockKind::Tag::eventRef: return "event";
    case BlockKind::Tag::caption: return "caption";
    }
    return "?";
}

const char *levelName(const ListKind &kind)
{
    switch (kind.tag()) {
    case ListKind::Tag::bullet: return "bullet";
    case ListKind::Tag::ordered: return "ordered";
    case ListKind::Tag::task: return "task";
    case ListKind::Tag::quote: return "quote";
    case ListKind::Tag::callout: return "callout";
    case ListKind::Tag::toggle: return "toggle";
    }
    return "?";
}

// One line per block: kind (heading level), levels as kind:listID, then flags and anchor.
std::string shape(const std::vector<Block> &blocks)
{
    std::string out;
    for (const Block &b : blocks) {
        // The separator goes before every line but the first, so the text has no trailing newline
        // and expected strings must not end in one.
        if (!out.empty())
            out += '\n';
        out += kindName(b.kind);
        if (auto level = b.kind.headingLevel())
            out += std::to_string(*level);
        // A list context with no levels would print " []", while a block without one prints
        // nothing. An expected "h1 #H" therefore requires the list to be gone, not just emptied.
        if (b.list) {
            out += " [";
            for (std::size_t i = 0; i < b.list->levels.size(); ++i) {
                const ListLevel &l = b.list->levels[i];
                // The std::string conversion is needed because two C string pointers cannot be
                // joined with +.
                out += (i ? " " : "") + std::string(levelName(l.kind)) + ":" + l.listID.toStdString();
            }
            out += "]";
            if (b.list->continuation)
                out += " cont";
            // Only the first block of a task item is expected to keep this flag. The "checked
            // flags" case sets it on a task, on its continuation and on a bullet, and just the
            // first still prints it.
            if (b.list->checked)
                out += " checked";
        }
        if (b.anchorID)
            out += " #" + b.anchorID->toStdString();
        if (b.collapsed)
            out += " collapsed";
    }
    return out;
}

} // namespace

TEST(BlocksCanonicalize, ListsHeadingsAndAnchors)
{
    std::vector<ListLevel> deep;
    // Forty nested quotes with ids 0 to 39 go past the depth limit. The expected text stops at
    // quote:31, so the outermost 32 levels are kept.
    for (int i = 0; i < 40; ++i)
        deep.push_back(canonQuote(QByteArray::number(i).constData()));
    Block deepBlock = canonIn(canonPara(), deep);
    std::string deepShape = "p [";
    for (int i = 0; i < 32; ++i)
        deepShape += (i ? " quote:" : "quote:") + std::to_string(i);
    deepShape += "]";

    Block folded = canonHeading(2, QStringLiteral("H"));
    folded.collapsed = true;
    // A paragraph may carry neither an anchor nor a fold, so this block should print as a bare
    // "p", while the heading above keeps both.
    Block anchoredPara = canonPara();
    anchoredPara.anchorID = QStringLiteral("P");
    anchoredPara.collapsed = true;

    // Several rows test when an id may be reused. For bullets X, Y, X the third block gets n1,
    // because Y ended the first run. For A, A+C, A, A+C the second C gets n1, because returning to
    // A alone closed the nested list.
    struct Case {
        const char *name;
        // A block may open one new item level: new bullets A and B together are cut to A. Quotes
        // do not count towards this, so quote Q with bullet B keeps both. A heading in Q and A
        // that is not a continuation keeps just Q.
        std::vector<Block> blocks;
        // Levels already open before the first block. Matching goes by id and the context supplies
        // the kind, so quote X under context bullet X becomes bullet:X. Below a new quote Q, X no
        // longer lines up with the context and gets n1.
        std::vector<ListLevel> context;
        // Anchors that the result must not use. With R reserved, headings A, A, R, empty and none
        // become A, n1, n2, n3, n4.
        QSet<QString> reserved;
        // The expected text. It shares its name with the function, so the check below compares
        // shape(out) with c.shape.
        std::string shape;
    } cases[] = {
        {"one list keeps its id", {canonIn(canonPara(), {canonBullet("X")}), canonIn(canonPara(), {canonBullet("X")}, true), canonIn(canonPara(), {canonBullet("X")})}, {}, {},
         "p [bullet:X]\np [bullet:X] cont\np [bullet:X]"},
        {"a left list is not rejoined", {canonIn(canonPara(), {canonBullet("X")}), canonIn(canonPara(), {canonBullet("Y")}), canonIn(canonPara(), {canonBullet("X")})}, {}, {},
         "p [bullet:X]\np [bullet:Y]\np [bullet:n1]"},
        {"closed nested list starts afresh",
         {canonIn(canonPara(), {canonBullet("A")}), canonIn(canonPara(), {canonBullet("A"), canonBullet("C")}), canonIn(canonPara(), {canonBullet("A")}, true),
          canonIn(canonPara(), {canonBullet("A"), canonBullet("C")})},
         {}, {}, "p [bullet:A]\np [bullet:A bullet:C]\np [bullet:A] cont\np [bullet:A bullet:n1]"},
        {"context continues a list", {canonIn(canonPara(), {canonBullet("X")}, true)}, {canonBullet("X")}, {}, "p [bullet:X] cont"},
        {"context, other id opens a list", {canonIn(canonPara(), {canonBullet("Z")})}, {canonBullet("X")}, {}, "p [bullet:Z]"},
        {"context matches by id, not kind", {canonIn(canonPara(), {canonQuote("X")})}, {canonBullet("X")}, {}, "p [bullet:X]"},
        {"context id is taken", {canonIn(canonPara(), {canonQuote("Q"), canonBullet("X")})}, {canonBullet("X")}, {}, "p [quote:Q bullet:n1]"},
        {"at most 32 levels", {deepBlock}, {}, {}, deepShape},
        {"one new item level at most", {canonIn(canonPara(), {canonBullet("A"), canonBullet("B")})}, {}, {}, "p [bullet:A]"},
        {"containers do not stop", {canonIn(canonPara(), {canonQuote("Q"), canonBullet("B")})}, {}, {}, "p [quote:Q bullet:B]"},
        // A list id is never shared by two separate runs: B under the second quote is a new list.
        {"new parent, new child", {canonIn(canonPara(), {canonQuote("Q1"), canonBullet("B")}), canonIn(canonPara(), {canonQuote("Q2"), canonBullet("B")}, true)}, {}, {},
         "p [quote:Q1 bullet:B]\np [quote:Q2 bullet:n1]"},
        {"heading leaves the list", {canonIn(canonHeading(1, QStringLiteral("H")), {canonBullet("A")})}, {}, {}, "h1 #H"},
        {"heading moves to the container", {canonIn(canonHeading(1, QStringLiteral("H")), {canonQuote("Q"), canonBullet("A")})}, {}, {}, "h1 [quote:Q] #H"},
        {"continuing heading stays", {canonIn(canonPara(), {canonBullet("A")}), canonIn(canonHeading(1, QStringLiteral("H")), {canonBullet("A")}, true)}, {}, {},
         "p [bullet:A]\nh1 [bullet:A] cont #H"},
        {"atoms, captions and code leave the list",
         {canonIn(canonBlock(BlockKind::image({QStringLiteral("r")})), {canonBullet("A")}), canonIn(canonBlock(BlockKind::caption()), {canonBullet("B")}),
          canonIn(canonBlock(BlockKind::codeBlock()), {canonQuote("Q"), canonTask("C")}), canonIn(canonPara(), {canonBullet("D")})},
         {}, {}, "image\ncaption\ncode [quote:Q]\np [bullet:D]"},
        {"heading levels clamped", {canonHeading(0, QStringLiteral("a")), canonHeading(3, QStringLiteral("b")), canonHeading(7, QStringLiteral("c"))}, {}, {},
         "h1 #a\nh3 #b\nh4 #c"},
        {"duplicate, reserved and empty anchors",
         {canonHeading(1, QStringLiteral("A")), canonHeading(1, QStringLiteral("A")), canonHeading(1, QStringLiteral("R")), canonHeading(1, QString()), canonHeading(1)},
         {}, {QStringLiteral("R")}, "h1 #A\nh1 #n1\nh1 #n2\nh1 #n3\nh1 #n4"},
        {"fold and anchor only on headings", {anchoredPara, folded}, {}, {}, "p\nh2 #H collapsed"},
        {"checked flags",
         {canonIn(canonPara(), {canonTask("T")}, false, true), canonIn(canonPara(), {canonTask("T")}, true, true), canonIn(canonPara(), {canonBullet("B")}, false, true)}, {}, {},
         "p [task:T] checked\np [task:T] cont\np [bullet:B]"},
        {"unmatched continuation", {canonIn(canonPara(), {canonBullet("A")}, true), canonIn(canonPara(), {canonBullet("B")}, true)}, {}, {},
         "p [bullet:A]\np [bullet:B]"},
        {"continuation into a container is none", {canonIn(canonPara(), {canonQuote("Q")}), canonIn(canonPara(), {canonQuote("Q")}, true)}, {}, {},
         "p [quote:Q]\np [quote:Q]"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<Block> out = Blocks::canonicalize(c.blocks, c.reserved, c.context, canonIDs());
        // Blocks are neither added nor dropped. A failure here ends the whole test, while a shape
        // mismatch lets the remaining cases run.
        ASSERT_EQ(out.size(), c.blocks.size());
        EXPECT_EQ(shape(out), c.shape);
    }
}

// Covers what each kind of block may contain, which shape() does not print.
TEST(BlocksCanonicalize, ContentByKind)
{
    Block code = canonBlock(BlockKind::codeBlock(QStringLiteral("js")));
    // Mixes a mark, a hard break, a link with a colour, and an empty run, to show what code
    // reduces to plain text.
    code.inlines = {Inline::run(QStringLiteral("a"), MarkSet::bold), Inline::hardBreak(),
                    Inline::run(QStringLiteral("b"), {}, QStringLiteral("https://x.org"), TextColors(QStringLiteral("#FF0000"), std::nullopt)),
                    Inline::run(QString())};
    Block divider = canonBlock(BlockKind::divider(), "stray");
    Block caption = canonBlock(BlockKind::caption(), "c");
    caption.textAlign = TextAlignment::center;
    Block paragraph = canonBlock(BlockKind::paragraph(), "p");
    // front() relies on the non-empty text given above, which creates the run.
    paragraph.inlines.front().marks = MarkSet::italic;
    paragraph.textAlign = TextAlignment::right;
    TableData table;
    // More rows than the limit of 1000 expected below.
    table.rows.assign(1500, {TableCell::withText(QStringLiteral("x"))});
    Block tableBlock = canonBlock(BlockKind::table(table));

    const std::vector<Block> out = Blocks::canonicalize({code, divider, caption, paragraph, tableBlock}, {}, {}, canonIDs());
    ASSERT_EQ(out.size(), 5u);

    // Marks, link and colour go and the hard break becomes a "\n" run. Neighbouring runs are not
    // merged and the empty one stays, so four inlines go in and four come out.
    const std::vector<Inline> plainCode{Inline::run(QStringLiteral("a")), Inline::run(QStringLiteral("\n")),
                                        Inline::run(QStringLiteral("b")), Inline::run(QString())};
    EXPECT_EQ(out[0].inlines, plainCode);
    EXPECT_EQ(out[0].kind, BlockKind::codeBlock(QStringLiteral("js")));
    EXPECT_TRUE(out[1].inlines.empty());
    EXPECT_EQ(out[2].textAlign, std::nullopt);
    EXPECT_EQ(out[2].inlines, caption.inlines);
    // Whole-block equality: italic text and right alignment must survive on a paragraph, though
    // the caption loses its alignment.
    EXPECT_EQ(out[3], paragraph);
    // Stops the test before the pointer is dereferenced below.
    ASSERT_NE(out[4].kind.tableData(), nullptr);
    EXPECT_EQ(out[4].kind.tableData()->rows.size(), 1000u);
    EXPECT_EQ(*out[4].kind.tableData(), table.normalized());
}

// Whatever the input, every listID of the result names one run, so building and reading
// back gives the same nesting.
TEST(BlocksCanonicalize, ResultIsStableUnderASecondPass)
{
    // Combines an unmatched continuation, a heading inside a list, reused list ids, a checked task
    // after a divider, and a level 9 heading with a duplicate anchor.
    const std::vector<Block> messy{
        canonIn(canonPara(), {canonBullet("A")}, true),
        canonIn(canonHeading(2, QStringLiteral("H")), {canonBullet("A")}),
        canonIn(canonPara(), {canonBullet("A"), canonQuote("Q"), canonBullet("C")}),
        canonIn(canonPara(), {canonQuote("X")}),
        canonIn(canonPara(), {canonBullet("A")}),
        canonIn(canonBlock(BlockKind::divider()), {canonTask("T")}),
        canonIn(canonPara(), {canonTask("T")}, false, true),
        canonHeading(9, QStringLiteral("H")),
    };
    const std::vector<Block> once = Blocks::canonicalize(messy, {}, {}, canonIDs());
    // The id source restarts at n1 here, so the texts match only if the second pass keeps the ids
    // given by the first.
    const std::vector<Block> twice = Blocks::canonicalize(once, {}, {}, canonIDs());
    EXPECT_EQ(shape(twice), shape(once));
}
