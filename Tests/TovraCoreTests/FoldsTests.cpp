#include "TovraCore/Blocks.h"
#include "TovraCore/Folds.h"

#include <gtest/gtest.h>

namespace tovra {
namespace {

ListLevel level(ListKind kind, const char *id) { return ListLevel(kind, QString::fromLatin1(id)); }

Block para(std::vector<ListLevel> levels = {}, bool continuation = false)
{
    Block b;
    b.inlines = {Inline::run("p")};
    if (!levels.empty())
        b.list = ListContext{std::move(levels), continuation, false};
    return b;
}

Block heading(std::int64_t lvl, bool collapsed = false, std::vector<ListLevel> levels = {},
              bool continuation = false)
{
    Block b = para(std::move(levels), continuation);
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
         {heading(1, true), para(), heading(2), para(), heading(1), para()},
         flags({0, 1, 1, 1, 0, 0})},
        {"collapsed level 2 inside an open level 1",
         {heading(1), heading(2, true), para(), heading(3), para(), heading(2), para(), heading(1), para()},
         flags({0, 0, 1, 1, 1, 0, 0, 0, 0})},
        {"closed toggle hides all but its first line",
         {para({closed}), para({closed}, true), para({closed, nested}), para()},
         flags({0, 1, 1, 0})},
        {"open toggle hides nothing", {para({open}), para({open}, true), para({open, nested})}, flags({0, 0, 0})},
        {"heading inside a toggle ends with it",
         {para({open}), heading(1, true, {open}, true), para({open}, true), para()},
         flags({0, 0, 1, 0})},
        {"collapsed heading in a bullet item ends at the next item",
         {heading(2, true, {bullet}), para({bullet}, true), para({bullet, nested}), para({bullet}), para()},
         flags({0, 1, 1, 0, 0})},
        {"collapsed heading continuing an item",
         {para({bullet}), heading(2, true, {bullet}, true), para({bullet}, true), para({bullet, nested}),
          para({bullet})},
         flags({0, 0, 1, 1, 0})},
        {"top-level heading section runs through lists",
         {heading(1, true), para({bullet}), para({bullet, nested}), heading(3)},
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
    const std::vector<Block> blocks{heading(1, true), heading(2, true), para(), heading(1), para()};
    EXPECT_EQ(Folds::hiders(1, blocks), (Folds::Hiders{{0}, {}}));
    EXPECT_EQ(Folds::hiders(2, blocks), (Folds::Hiders{{0, 1}, {}}));
    EXPECT_EQ(Folds::hiders(0, blocks), Folds::Hiders{});
    EXPECT_EQ(Folds::hiders(5, blocks), Folds::Hiders{});
    EXPECT_EQ(Folds::hiders(-1, blocks), Folds::Hiders{});

    const std::vector<Block> open{heading(1), heading(2), para(), heading(1), para()};
    EXPECT_EQ(Folds::owners(2, open), (std::vector<qsizetype>{0, 1}));
    EXPECT_EQ(Folds::owners(2, blocks), (std::vector<qsizetype>{0, 1}));
    EXPECT_EQ(Folds::owners(3, open), std::vector<qsizetype>{});
    EXPECT_EQ(Folds::owners(4, open), (std::vector<qsizetype>{3}));
    EXPECT_EQ(Folds::owners(9, open), std::vector<qsizetype>{});

    const ListLevel closed = level(ListKind::toggle(false), "t");
    const std::vector<Block> toggle{para({closed}), para({closed, level(ListKind::bullet(), "n")})};
    EXPECT_EQ(Folds::hiders(1, toggle), (Folds::Hiders{{}, {"t"}}));
    EXPECT_EQ(Folds::hiders(0, toggle), Folds::Hiders{});
}

TEST(Folds, SectionRanges)
{
    const std::vector<Block> blocks{heading(1), para(), para(), para(), heading(1), heading(2)};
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
    const std::vector<Block> blocks{heading(1, true), para({closed}), para({closed}, true), heading(1)};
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
