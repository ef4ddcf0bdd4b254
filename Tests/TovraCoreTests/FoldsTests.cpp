#include "TovraCore/Blocks.h"
#include "TovraCore/Folds.h"

#include <gtest/gtest.h>

namespace tovra {
namespace {

ListLevel level(ListKind kind, const char *id) { return ListLevel(kind, QString::fromLatin1(id)); }

Block foldPara(std::vector<ListLevel> levels = {}, bool continuation = false)
{
    Block b;
    b.inlines = {Inline::run("p")};
    if (!levels.empty())
        b.list = ListContext{std::move(levels), continuation, false};
    return b;
}

Block foldHeading(std::int64_t lvl, bool collapsed = false, std::vector<ListLevel> levels = {},
              bool continuation = false)
{
    Block b = foldPara(std::move(levels), continuation);
    b.kind = BlockKind::heading(lvl);
    b.collapsed = collapsed;
    return b;
}

std::vector<bool> flags(std::initializer_list<int> bits)
{
    std::vector<bool> out;
    for (int b : bits)
        out.push_back(b != 0);
    return out;
}

TEST(Folds, HiddenFlags)
{
    const ListLevel closed = level(ListKind::toggle(false), "t");
    const ListLevel open = level(ListKind::toggle(true), "t");
    const ListLevel bullet = level(ListKind::bullet(), "b");
    const ListLevel nested = level(ListKind::bullet(), "n");
    struct Case {
        const char *name;
        std::vector<Block> blocks;
        std::vector<bool> hidden;
    };
    const Case cases[] = {
        {"collapsed top-level heading",
         {foldHeading(1, true), foldPara(), foldHeading(2), foldPara(), foldHeading(1), foldPara()},
         flags({0, 1, 1, 1, 0, 0})},
        {"collapsed level 2 inside an open level 1",
         {foldHeading(1), foldHeading(2, true), foldPara(), foldHeading(3), foldPara(), foldHeading(2), foldPara(), foldHeading(1), foldPara()},
         flags({0, 0, 1, 1, 1, 0, 0, 0, 0})},
        {"closed toggle hides all but its first line",
         {foldPara({closed}), foldPara({closed}, true), foldPara({closed, nested}), foldPara()},
         flags({0, 1, 1, 0})},
        {"open toggle hides nothing", {foldPara({open}), foldPara({open}, true), foldPara({open, nested})}, flags({0, 0, 0})},
        {"heading inside a toggle ends with it",
         {foldPara({open}), foldHeading(1, true, {open}, true), foldPara({open}, true), foldPara()},
         flags({0, 0, 1, 0})},
        {"collapsed heading in a bullet item ends at the next item",
         {foldHeading(2, true, {bullet}), foldPara({bullet}, true), foldPara({bullet, nested}), foldPara({bullet}), foldPara()},
         flags({0, 1, 1, 0, 0})},
        {"collapsed heading continuing an item",
         {foldPara({bullet}), foldHeading(2, true, {bullet}, true), foldPara({bullet}, true), foldPara({bullet, nested}),
          foldPara({bullet})},
         flags({0, 0, 1, 1, 0})},
        {"top-level heading section runs through lists",
         {foldHeading(1, true), foldPara({bullet}), foldPara({bullet, nested}), foldHeading(3)},
         flags({0, 1, 1, 1})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Folds::hidden(c.blocks), c.hidden);
        // The walk that answers only "hidden" agrees, and leaves the walker as a full visit does.
        Folds::Walker full;
        Folds::Walker quick;
        std::vector<bool> quickHidden;
        for (const Block &b : c.blocks) {
            full.visit(b);
            quickHidden.push_back(quick.visitHidden(b));
            EXPECT_EQ(quick.sections, full.sections);
            EXPECT_EQ(quick.seenToggles, full.seenToggles);
        }
        EXPECT_EQ(quickHidden, c.hidden);
    }
}

TEST(Folds, HidersAndOwners)
{
    const std::vector<Block> blocks{foldHeading(1, true), foldHeading(2, true), foldPara(), foldHeading(1), foldPara()};
    EXPECT_EQ(Folds::hiders(1, blocks), (Folds::Hiders{{0}, {}}));
    EXPECT_EQ(Folds::hiders(2, blocks), (Folds::Hiders{{0, 1}, {}}));
    EXPECT_EQ(Folds::hiders(0, blocks), Folds::Hiders{});
    EXPECT_EQ(Folds::hiders(5, blocks), Folds::Hiders{});
    EXPECT_EQ(Folds::hiders(-1, blocks), Folds::Hiders{});

    const std::vector<Block> open{foldHeading(1), foldHeading(2), foldPara(), foldHeading(1), foldPara()};
    EXPECT_EQ(Folds::owners(2, open), (std::vector<qsizetype>{0, 1}));
    EXPECT_EQ(Folds::owners(2, blocks), (std::vector<qsizetype>{0, 1}));
    EXPECT_EQ(Folds::owners(3, open), std::vector<qsizetype>{});
    EXPECT_EQ(Folds::owners(4, open), (std::vector<qsizetype>{3}));
    EXPECT_EQ(Folds::owners(9, open), std::vector<qsizetype>{});

    const ListLevel closed = level(ListKind::toggle(false), "t");
    const std::vector<Block> toggle{foldPara({closed}), foldPara({closed, level(ListKind::bullet(), "n")})};
    EXPECT_EQ(Folds::hiders(1, toggle), (Folds::Hiders{{}, {"t"}}));
    EXPECT_EQ(Folds::hiders(0, toggle), Folds::Hiders{});
}

TEST(Folds, SectionRanges)
{
    const std::vector<Block> blocks{foldHeading(1), foldPara(), foldPara(), foldPara(), foldHeading(1), foldHeading(2)};
    EXPECT_EQ(Folds::section(0, blocks), (Folds::Range{1, 4}));
    EXPECT_EQ(Folds::section(4, blocks), (Folds::Range{5, 6}));
    EXPECT_EQ(Folds::section(5, blocks), (Folds::Range{6, 6}));
    EXPECT_EQ(Folds::section(2, blocks), (Folds::Range{2, 2}));
    EXPECT_EQ(Folds::section(-3, blocks), (Folds::Range{-3, -3}));
    EXPECT_EQ(Folds::section(8, blocks), (Folds::Range{8, 8}));
}

TEST(Folds, WalkerTogglesAndOwnersBefore)
{
    const ListLevel closed = level(ListKind::toggle(false), "t");
    const std::vector<Block> blocks{foldHeading(1, true), foldPara({closed}), foldPara({closed}, true), foldHeading(1)};
    Folds::Walker walker;
    EXPECT_TRUE(walker.sections.empty());
    EXPECT_TRUE(walker.seenToggles.isEmpty());
    EXPECT_EQ(walker.index, 0);
    walker.visit(blocks[0]);
    EXPECT_TRUE(walker.startsToggle(blocks[1]));
    const auto head = walker.visit(blocks[1]);
    EXPECT_EQ(head.headings, std::vector<qsizetype>{0});
    EXPECT_TRUE(head.toggles.empty());
    EXPECT_FALSE(walker.startsToggle(blocks[2]));
    const auto inner = walker.visit(blocks[2]);
    EXPECT_EQ(inner.toggles, std::vector<QString>{"t"});
    EXPECT_EQ(walker.owners(blocks[3]), std::vector<qsizetype>{});
    EXPECT_EQ(walker.sections.size(), 1u); // owners leaves the walker alone
    EXPECT_EQ(walker.index, 3);
}

} // namespace
} // namespace tovra
