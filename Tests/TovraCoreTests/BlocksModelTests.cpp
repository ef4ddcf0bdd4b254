/*
 * Checks the value types behind a document's blocks: what each kind of block allows, which fields
 * count for equality and hashing, and how widths, alignments and names are read from text. Tests
 * with many inputs keep them in a local table beside the expected values and loop over it, with
 * SCOPED_TRACE naming the row that failed. The shared fixtures are run through canonicalize() and
 * normalized() and must come back unchanged. The diagram tests build steps by hand, then read them
 * back as text or as a normalized copy.
 */
#include "TovraCore/Blocks.h"

#include "ProcessFixtures.h"

#include <gtest/gtest.h>

using namespace tovra;

namespace {

// An empty text leaves `inlines` without entries instead of storing one empty run.
Block paragraph(const QString &text, std::optional<ListContext> list = std::nullopt)
{
    Block b;
    b.list = std::move(list);
    if (!text.isEmpty())
        b.inlines = {Inline::run(text)};
    return b;
}

} // namespace

TEST(BlockKind, PredicatesByCase)
{
    struct Case {
        const char *name;
        BlockKind kind;
        // Each leaf atom here is also an atom, but table and process are atoms with content of
        // their own, so they are not leaves. Taking alignment and starting a list item are
        // separate too: a heading does the first and not the second.
        bool atom, leafAtom, textAlign, startsItem;
    } cases[] = {
        {"paragraph", BlockKind::paragraph(), false, false, true, true},
        {"heading", BlockKind::heading(2), false, false, true, false},
        {"code", BlockKind::codeBlock(), false, false, false, false},
        {"caption", BlockKind::caption(), false, false, false, false},
        {"image", BlockKind::image({QStringLiteral("r1")}), true, true, false, false},
        {"attachment", BlockKind::attachment({QStringLiteral("r1")}), true, true, false, false},
        {"divider", BlockKind::divider(), true, true, false, false},
        {"table", BlockKind::table(TableData::empty(1, 1)), true, false, false, false},
        {"process", BlockKind::process(ProcessDiagram{}), true, false, false, false},
        {"toc", BlockKind::tableOfContents(), true, true, false, false},
        {"task", BlockKind::taskRef({}), true, true, false, false},
        {"event", BlockKind::eventRef({}), true, true, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.kind.isAtom(), c.atom);
        EXPECT_EQ(c.kind.isLeafAtom(), c.leafAtom);
        EXPECT_EQ(c.kind.takesTextAlign(), c.textAlign);
        EXPECT_EQ(c.kind.canStartListItem(), c.startsItem);
    }
    EXPECT_EQ(BlockKind::heading(3).headingLevel(), 3);
    // The level is optional, so a paragraph gives no value, not level 0.
    EXPECT_EQ(BlockKind::paragraph().headingLevel(), std::nullopt);
    EXPECT_NE(BlockKind::heading(2), BlockKind::heading(3));
    // The language belongs to the kind's value: a code block without one differs from one marked
    // "swift".
    EXPECT_NE(BlockKind::codeBlock(), BlockKind::codeBlock(QStringLiteral("swift")));
}

TEST(Block, PlainTextAndEquality)
{
    Block b;
    b.inlines = {Inline::run(QStringLiteral("a"), MarkSet::bold), Inline::hardBreak(), Inline::run(QStringLiteral("b"))};
    // Marks leave no trace in plain text and a hard break reads as one newline: "a" + "\n" + "b".
    EXPECT_EQ(b.plainText(), QStringLiteral("a\nb"));

    // An image adds nothing to the plain text although it has a resource, while an attachment
    // reads as its file name.
    EXPECT_EQ((Block{BlockKind::image({QStringLiteral("r")})}).plainText(), QString());
    EXPECT_EQ((Block{BlockKind::attachment({QStringLiteral("r"), QStringLiteral("f.pdf")})}).plainText(),
              QStringLiteral("f.pdf"));

    // The two levels differ in list ID alone, which is enough to make the blocks unequal: the list
    // a block belongs to is part of its value.
    const ListLevel a(ListKind::bullet(), QStringLiteral("L1"));
    const ListLevel other(ListKind::bullet(), QStringLiteral("L2"));
    EXPECT_NE(paragraph(QStringLiteral("x"), ListContext{{a}}), paragraph(QStringLiteral("x"), ListContext{{other}}));
    EXPECT_NE(ListKind::callout(CalloutTone::info), ListKind::callout(CalloutTone::note));
    EXPECT_NE(ListKind::toggle(true), ListKind::toggle(false));
    EXPECT_EQ(ListKind::bullet(), ListKind::bullet());

    Block anchored;
    // An anchor holding a null string is still a set anchor, so it must not compare equal to a
    // block without one.
    anchored.anchorID = QString();
    EXPECT_NE(anchored, Block{});
}

#include "BlockFixtures.h"

TEST(BlockFixtures, AreAlreadyCanonical)
{
    int made = 0;
    // Counts how often canonicalize() asks for a new ID. The count must still be 0 at the end,
    // since a fixture in canonical form needs no ID replaced or added.
    const Blocks::MakeID counting = [&made] { return QStringLiteral("new-%1").arg(++made); };
    for (const auto &fixture : fixtures::blockFixtures()) {
        SCOPED_TRACE(fixture.name);
        EXPECT_EQ(Blocks::canonicalize(fixture.blocks, {}, {}, counting), fixture.blocks);
        for (const Block &b : fixture.blocks) {
            if (const TableData *t = b.kind.tableData()) {
                EXPECT_EQ(t->normalized(), *t);
            } else if (const ProcessDiagram *p = b.kind.processDiagram()) {
                EXPECT_EQ(p->normalized(), *p);
            }
        }
    }
    EXPECT_EQ(made, 0);
}

TEST(ImageAttributes, WidthFromText)
{
    // Digits and points are picked out and other characters skipped: "1e3" gives 13 and "-20"
    // gives 20. The result must be one valid number above zero, so "0", "." and "1.2.3" give
    // nothing, and 25000 is capped at 10000. The escaped row holds Arabic-Indic digits, which do
    // not count as digits.
    struct Case {
        const char *text;
        std::optional<double> width;
    } cases[] = {{"320px", 320}, {"12.5em", 12.5}, {"50%", 50},        {"-20", 20},   {"1e3", 13},
                 {"0", std::nullopt}, {"px", std::nullopt}, {"1.2.3", std::nullopt}, {"25000", 10000},
                 {"\u0663\u0662", std::nullopt}, {".", std::nullopt}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ImageAttributes::width(QString::fromUtf8(c.text)), c.width);
    }
    EXPECT_EQ(ImageAttributes::width(std::nullopt), std::nullopt);
}

TEST(TextAlignment, FromRawAndFromValue)
{
    EXPECT_EQ(textAlignmentNamed(u"center"), TextAlignment::center);
    // Lookup by name is exact about case, while textAlignmentFromValue() below accepts any mix of
    // upper and lower case.
    EXPECT_EQ(textAlignmentNamed(u"Center"), std::nullopt);
    EXPECT_EQ(textAlignmentFromValue(QStringLiteral("Justify")), TextAlignment::justify);
    EXPECT_EQ(textAlignmentFromValue(QStringLiteral("cEnTeR")), TextAlignment::center);
    // "left" yields no value, the same answer as for a missing attribute.
    EXPECT_EQ(textAlignmentFromValue(QStringLiteral("left")), std::nullopt);
    EXPECT_EQ(textAlignmentFromValue(std::nullopt), std::nullopt);
    EXPECT_EQ(title(TextAlignment::right), QStringLiteral("Right"));
    EXPECT_EQ(calloutToneNamed(u"danger"), CalloutTone::danger);
    EXPECT_EQ(calloutToneNamed(u"Danger"), std::nullopt);
    EXPECT_EQ(imageWrapNamed(u"right"), ImageAttributes::Wrap::right);
    EXPECT_EQ(imageAlignmentNamed(u"middle"), std::nullopt);
}

TEST(ListContext, StartsItem)
{
    // The innermost level decides. Bullet and task levels start an item; a quote, callout or
    // toggle does not, even when the quote sits inside a bullet. The second field of ListContext
    // marks a continuation, which belongs to an item already open.
    const ListLevel bullet(ListKind::bullet(), QStringLiteral("B"));
    EXPECT_TRUE((ListContext{{bullet}}).startsItem());
    EXPECT_FALSE((ListContext{{bullet}, true}).startsItem());
    EXPECT_FALSE((ListContext{{bullet, ListLevel(ListKind::quote())}}).startsItem());
    EXPECT_FALSE((ListContext{{ListLevel(ListKind::callout(CalloutTone::note))}}).startsItem());
    EXPECT_FALSE((ListContext{{ListLevel(ListKind::toggle(true))}}).startsItem());
    EXPECT_TRUE((ListContext{{ListLevel(ListKind::task())}}).startsItem());
    EXPECT_FALSE(ListContext{}.startsItem());
    // A level made without an ID gets a new one each time, so two such levels are never taken for
    // the same list.
    EXPECT_NE(ListLevel(ListKind::bullet()).listID, ListLevel(ListKind::bullet()).listID);
}

TEST(ProcessDiagram, PlainAndCopiedText)
{
    using process_fixtures::step;
    // The second step has a line break inside it. Plain text keeps that break and puts each step
    // on a new line, while copied text turns the break into a space and joins the steps with
    // arrows.
    const ProcessDiagram linear{{step("A"), step("B\nb"), step("C")}};
    const Block block{BlockKind::process(linear)};
    EXPECT_EQ(block.plainText(), QStringLiteral("A\nB\nb\nC"));
    EXPECT_EQ(block.copiedText(), QStringLiteral("A \u2192 B b \u2192 C"));

    ProcessStep decide = step("Approved?", "d", "decision");
    // A link gives the target step's ID first, then its label.
    decide.links = std::vector<ProcessLink>{{QStringLiteral("ok"), QStringLiteral("yes")},
                                            {QStringLiteral("w"), QStringLiteral("no")}};
    const ProcessDiagram branching{{step("Write", "w"), decide, step("Ship", "ok"), step("", nullptr, "end")}};
    // Each link of the branching step gets its own indented line. "ok" leads on to Ship, which has
    // no links and so runs into the next step; that one has no text and reads as "End" from its
    // shape. "w" points at an earlier step, so the line stops at "back to Write".
    EXPECT_EQ(branching.flowText(), QStringLiteral("Write \u2192 Approved?\n"
                                                   "  yes \u2192 Ship \u2192 End\n"
                                                   "  no \u2192 back to Write"));
    const ProcessDiagram unnamed{{step("x"), step("y"), step("")}};
    // A step with neither text nor a telling shape is named by its position, counted from 1.
    EXPECT_EQ(unnamed.flowText(), QStringLiteral("x \u2192 y \u2192 Step 3"));
}

TEST(ProcessDiagram, Normalized)
{
    ProcessDiagram empty;
    const ProcessDiagram one = empty.normalized();
    ASSERT_EQ(one.steps.size(), 1u);
    EXPECT_EQ(one.steps[0], ProcessStep{});

    ProcessDiagram d;
    d.direction = ProcessDirection::down;
    // One step more than the 100 that normalizing keeps. The first eight each get a different flaw
    // or test value below.
    for (int i = 0; i < 101; ++i)
        d.steps.push_back(ProcessStep{});
    d.steps[0].id = QStringLiteral("a");
    // Of two steps with the same ID the first keeps it and the later one loses it. An ID with a
    // space, as in the next step, is cleared too.
    d.steps[1].id = QStringLiteral("a");
    d.steps[2].id = QStringLiteral("bad id");
    d.steps[3].shape = ProcessShape(QStringLiteral("Upper"));
    d.steps[4].shape = ProcessShape(QStringLiteral("end"));
    // The target exists, so it is the "end" shape that costs this step its links.
    d.steps[4].links = std::vector<ProcessLink>{{QStringLiteral("a")}};
    d.steps[5].note = QStringLiteral("https://not.a/note");
    std::vector<ProcessLink> links;
    // Nine links, of which one remains: the first points at a step that does not exist, and the
    // other eight all lead to "a" and collapse into one. Its label is cut from 100 to 80
    // characters.
    for (int i = 0; i < 9; ++i)
        links.push_back({i == 0 ? QStringLiteral("missing") : QStringLiteral("a"), QString(100, u'x')});
    d.steps[6].links = links;
    // The line break in this label becomes a space, and the label is kept although nothing else is
    // in it.
    d.steps[7].links = std::vector<ProcessLink>{{QStringLiteral("a"), QStringLiteral("\n")}};
    const ProcessDiagram n = d.normalized();
    EXPECT_EQ(n.steps.size(), 100u);
    EXPECT_EQ(n.direction, ProcessDirection::down);
    EXPECT_EQ(n.steps[0].id, QStringLiteral("a"));
    EXPECT_EQ(n.steps[1].id, std::nullopt);
    EXPECT_EQ(n.steps[2].id, std::nullopt);
    EXPECT_EQ(n.steps[3].shape, ProcessShape::process());
    EXPECT_EQ(n.steps[4].links, std::nullopt);
    EXPECT_EQ(n.steps[5].note, std::nullopt);
    ASSERT_TRUE(n.steps[6].links);
    ASSERT_EQ(n.steps[6].links->size(), 1u);
    EXPECT_EQ((*n.steps[6].links)[0].label, QString(80, u'x'));
    EXPECT_EQ((*n.steps[7].links)[0].label, QStringLiteral(" "));
}

TEST(Block, HashFollowsEquality)
{
    for (const auto &fixture : fixtures::blockFixtures()) {
        SCOPED_TRACE(fixture.name);
        // A separate copy, so that equal hashes must come from equal contents and not from the
        // same object.
        const std::vector<Block> copy = fixture.blocks;
        for (std::size_t i = 0; i < copy.size(); ++i)
            EXPECT_EQ(std::hash<Block>()(copy[i]), std::hash<Block>()(fixture.blocks[i]));
    }
    Block a = fixtures::para(QStringLiteral("x"));
    Block b = a;
    b.inlines[0].marks = MarkSet::bold;
    // Different values may share a hash in general; this pins down that a change of marks alone
    // does reach it.
    EXPECT_NE(a.hash(), b.hash());
    EXPECT_EQ(Inline::hardBreak().hash(), Inline::hardBreak().hash());
}
