#include "TovraCore/Blocks.h"

#include <gtest/gtest.h>

using namespace tovra;

namespace {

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
    EXPECT_EQ(BlockKind::paragraph().headingLevel(), std::nullopt);
    EXPECT_NE(BlockKind::heading(2), BlockKind::heading(3));
    EXPECT_NE(BlockKind::codeBlock(), BlockKind::codeBlock(QStringLiteral("swift")));
}

TEST(Block, PlainTextAndEquality)
{
    Block b;
    b.inlines = {Inline::run(QStringLiteral("a"), MarkSet::bold), Inline::hardBreak(), Inline::run(QStringLiteral("b"))};
    EXPECT_EQ(b.plainText(), QStringLiteral("a\nb"));

    EXPECT_EQ((Block{BlockKind::image({QStringLiteral("r")})}).plainText(), QString());
    EXPECT_EQ((Block{BlockKind::attachment({QStringLiteral("r"), QStringLiteral("f.pdf")})}).plainText(),
              QStringLiteral("f.pdf"));

    const ListLevel a(ListKind::bullet(), QStringLiteral("L1"));
    const ListLevel other(ListKind::bullet(), QStringLiteral("L2"));
    EXPECT_NE(paragraph(QStringLiteral("x"), ListContext{{a}}), paragraph(QStringLiteral("x"), ListContext{{other}}));
    EXPECT_NE(ListKind::callout(CalloutTone::info), ListKind::callout(CalloutTone::note));
    EXPECT_NE(ListKind::toggle(true), ListKind::toggle(false));
    EXPECT_EQ(ListKind::bullet(), ListKind::bullet());

    Block anchored;
    anchored.anchorID = QString();
    EXPECT_NE(anchored, Block{});
}
