#include "TovraCore/Blocks.h"

#include <gtest/gtest.h>

using namespace tovra;

namespace {

Blocks::MakeID counting()
{
    return [n = 0]() mutable { return QStringLiteral("n%1").arg(++n); };
}

ListLevel bullet(const char *id) { return ListLevel(ListKind::bullet(), QString::fromLatin1(id)); }
ListLevel task(const char *id) { return ListLevel(ListKind::task(), QString::fromLatin1(id)); }
ListLevel quote(const char *id) { return ListLevel(ListKind::quote(), QString::fromLatin1(id)); }

Block block(BlockKind kind, const char *text = "")
{
    Block b;
    b.kind = std::move(kind);
    if (*text)
        b.inlines = {Inline::run(QString::fromUtf8(text))};
    return b;
}
Block para() { return block(BlockKind::paragraph()); }
Block heading(std::int64_t level, std::optional<QString> anchor = std::nullopt)
{
    Block b = block(BlockKind::heading(level));
    b.anchorID = std::move(anchor);
    return b;
}

Block in(Block b, std::vector<ListLevel> levels, bool cont = false, bool checked = false)
{
    b.list = ListContext{std::move(levels), cont, checked};
    return b;
}

const char *kindName(const BlockKind &kind)
{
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
        if (!out.empty())
            out += '\n';
        out += kindName(b.kind);
        if (auto level = b.kind.headingLevel())
            out += std::to_string(*level);
        if (b.list) {
            out += " [";
            for (std::size_t i = 0; i < b.list->levels.size(); ++i) {
                const ListLevel &l = b.list->levels[i];
                out += (i ? " " : "") + std::string(levelName(l.kind)) + ":" + l.listID.toStdString();
            }
            out += "]";
            if (b.list->continuation)
                out += " cont";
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
    for (int i = 0; i < 40; ++i)
        deep.push_back(quote(QByteArray::number(i).constData()));
    Block deepBlock = in(para(), deep);
    std::string deepShape = "p [";
    for (int i = 0; i < 32; ++i)
        deepShape += (i ? " quote:" : "quote:") + std::to_string(i);
    deepShape += "]";

    Block folded = heading(2, QStringLiteral("H"));
    folded.collapsed = true;
    Block anchoredPara = para();
    anchoredPara.anchorID = QStringLiteral("P");
    anchoredPara.collapsed = true;

    struct Case {
        const char *name;
        std::vector<Block> blocks;
        std::vector<ListLevel> context;
        QSet<QString> reserved;
        std::string shape;
    } cases[] = {
        {"one list keeps its id", {in(para(), {bullet("X")}), in(para(), {bullet("X")}, true), in(para(), {bullet("X")})}, {}, {},
         "p [bullet:X]\np [bullet:X] cont\np [bullet:X]"},
        {"a left list is not rejoined", {in(para(), {bullet("X")}), in(para(), {bullet("Y")}), in(para(), {bullet("X")})}, {}, {},
         "p [bullet:X]\np [bullet:Y]\np [bullet:n1]"},
        {"closed nested list starts afresh",
         {in(para(), {bullet("A")}), in(para(), {bullet("A"), bullet("C")}), in(para(), {bullet("A")}, true),
          in(para(), {bullet("A"), bullet("C")})},
         {}, {}, "p [bullet:A]\np [bullet:A bullet:C]\np [bullet:A] cont\np [bullet:A bullet:n1]"},
        {"context continues a list", {in(para(), {bullet("X")}, true)}, {bullet("X")}, {}, "p [bullet:X] cont"},
        {"context, other id opens a list", {in(para(), {bullet("Z")})}, {bullet("X")}, {}, "p [bullet:Z]"},
        {"context matches by id, not kind", {in(para(), {quote("X")})}, {bullet("X")}, {}, "p [bullet:X]"},
        {"context id is taken", {in(para(), {quote("Q"), bullet("X")})}, {bullet("X")}, {}, "p [quote:Q bullet:n1]"},
        {"at most 32 levels", {deepBlock}, {}, {}, deepShape},
        {"one new item level at most", {in(para(), {bullet("A"), bullet("B")})}, {}, {}, "p [bullet:A]"},
        {"containers do not stop", {in(para(), {quote("Q"), bullet("B")})}, {}, {}, "p [quote:Q bullet:B]"},
        // A list id is never shared by two separate runs: B under the second quote is a new list.
        {"new parent, new child", {in(para(), {quote("Q1"), bullet("B")}), in(para(), {quote("Q2"), bullet("B")}, true)}, {}, {},
         "p [quote:Q1 bullet:B]\np [quote:Q2 bullet:n1]"},
        {"heading leaves the list", {in(heading(1, QStringLiteral("H")), {bullet("A")})}, {}, {}, "h1 #H"},
        {"heading moves to the container", {in(heading(1, QStringLiteral("H")), {quote("Q"), bullet("A")})}, {}, {}, "h1 [quote:Q] #H"},
        {"continuing heading stays", {in(para(), {bullet("A")}), in(heading(1, QStringLiteral("H")), {bullet("A")}, true)}, {}, {},
         "p [bullet:A]\nh1 [bullet:A] cont #H"},
        {"atoms, captions and code leave the list",
         {in(block(BlockKind::image({QStringLiteral("r")})), {bullet("A")}), in(block(BlockKind::caption()), {bullet("B")}),
          in(block(BlockKind::codeBlock()), {quote("Q"), task("C")}), in(para(), {bullet("D")})},
         {}, {}, "image\ncaption\ncode [quote:Q]\np [bullet:D]"},
        {"heading levels clamped", {heading(0, QStringLiteral("a")), heading(3, QStringLiteral("b")), heading(7, QStringLiteral("c"))}, {}, {},
         "h1 #a\nh3 #b\nh4 #c"},
        {"duplicate, reserved and empty anchors",
         {heading(1, QStringLiteral("A")), heading(1, QStringLiteral("A")), heading(1, QStringLiteral("R")), heading(1, QString()), heading(1)},
         {}, {QStringLiteral("R")}, "h1 #A\nh1 #n1\nh1 #n2\nh1 #n3\nh1 #n4"},
        {"fold and anchor only on headings", {anchoredPara, folded}, {}, {}, "p\nh2 #H collapsed"},
        {"checked flags",
         {in(para(), {task("T")}, false, true), in(para(), {task("T")}, true, true), in(para(), {bullet("B")}, false, true)}, {}, {},
         "p [task:T] checked\np [task:T] cont\np [bullet:B]"},
        {"unmatched continuation", {in(para(), {bullet("A")}, true), in(para(), {bullet("B")}, true)}, {}, {},
         "p [bullet:A]\np [bullet:B]"},
        {"continuation into a container is none", {in(para(), {quote("Q")}), in(para(), {quote("Q")}, true)}, {}, {},
         "p [quote:Q]\np [quote:Q]"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<Block> out = Blocks::canonicalize(c.blocks, c.reserved, c.context, counting());
        ASSERT_EQ(out.size(), c.blocks.size());
        EXPECT_EQ(shape(out), c.shape);
    }
}

TEST(BlocksCanonicalize, ContentByKind)
{
    Block code = block(BlockKind::codeBlock(QStringLiteral("js")));
    code.inlines = {Inline::run(QStringLiteral("a"), MarkSet::bold), Inline::hardBreak(),
                    Inline::run(QStringLiteral("b"), {}, QStringLiteral("https://x.org"), TextColors(QStringLiteral("#FF0000"), std::nullopt)),
                    Inline::run(QString())};
    Block divider = block(BlockKind::divider(), "stray");
    Block caption = block(BlockKind::caption(), "c");
    caption.textAlign = TextAlignment::center;
    Block paragraph = block(BlockKind::paragraph(), "p");
    paragraph.inlines.front().marks = MarkSet::italic;
    paragraph.textAlign = TextAlignment::right;
    TableData table;
    table.rows.assign(1500, {TableCell::withText(QStringLiteral("x"))});
    Block tableBlock = block(BlockKind::table(table));

    const std::vector<Block> out = Blocks::canonicalize({code, divider, caption, paragraph, tableBlock}, {}, {}, counting());
    ASSERT_EQ(out.size(), 5u);

    const std::vector<Inline> plainCode{Inline::run(QStringLiteral("a")), Inline::run(QStringLiteral("\n")),
                                        Inline::run(QStringLiteral("b")), Inline::run(QString())};
    EXPECT_EQ(out[0].inlines, plainCode);
    EXPECT_EQ(out[0].kind, BlockKind::codeBlock(QStringLiteral("js")));
    EXPECT_TRUE(out[1].inlines.empty());
    EXPECT_EQ(out[2].textAlign, std::nullopt);
    EXPECT_EQ(out[2].inlines, caption.inlines);
    EXPECT_EQ(out[3], paragraph);
    ASSERT_NE(out[4].kind.tableData(), nullptr);
    EXPECT_EQ(out[4].kind.tableData()->rows.size(), 1000u);
    EXPECT_EQ(*out[4].kind.tableData(), table.normalized());
}

// Whatever the input, every listID of the result names one run, so building and reading
// back gives the same nesting.
TEST(BlocksCanonicalize, ResultIsStableUnderASecondPass)
{
    const std::vector<Block> messy{
        in(para(), {bullet("A")}, true),
        in(heading(2, QStringLiteral("H")), {bullet("A")}),
        in(para(), {bullet("A"), quote("Q"), bullet("C")}),
        in(para(), {quote("X")}),
        in(para(), {bullet("A")}),
        in(block(BlockKind::divider()), {task("T")}),
        in(para(), {task("T")}, false, true),
        heading(9, QStringLiteral("H")),
    };
    const std::vector<Block> once = Blocks::canonicalize(messy, {}, {}, counting());
    const std::vector<Block> twice = Blocks::canonicalize(once, {}, {}, counting());
    EXPECT_EQ(shape(twice), shape(once));
}
