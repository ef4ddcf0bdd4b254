/*
 * Checks that Blocks::build and Blocks::flatten undo each other, and that the trees they make pass
 * DocumentSchema::validate without a byte changed. Fixtures are taken as already canonical;
 * hand-made and random arrays go through Blocks::canonicalize first, and it is the canonical form
 * that must come back. Block arrays read from a tree are compared after their list identifiers are
 * renamed by order of appearance, while trees are compared as encoded bytes.
 */
#include "BlockFixtures.h"

#include "TovraCore/Blocks.h"
#include "TovraCore/DocumentSchema.h"

#include <gtest/gtest.h>

#include <QtCore/QHash>

#include <random>

using namespace tovra;
using tovra::fixtures::blockFixtures;

namespace {

// Reading makes fresh list identifiers: name every listID by its first appearance, table
// cells included, so two block arrays compare by structure.
class ListIDNames {
public:
    // Works on its own copy, so the caller's blocks keep their identifiers. The name table lasts
    // for the whole array, which lets two blocks of one list get the same name.
    std::vector<Block> apply(std::vector<Block> blocks)
    {
        for (Block &b : blocks)
            apply(b);
        return blocks;
    }

private:
    void apply(std::optional<ListContext> &list)
    {
        if (!list)
            return;
        for (ListLevel &level : list->levels) {
            auto it = m_names.find(level.listID);
            // Identifiers X, Y, X become list1, list2, list1. Two arrays match when they share
            // lists in the same places, whatever the identifiers were.
            if (it == m_names.end())
                it = m_names.insert(level.listID, QStringLiteral("list%1").arg(m_names.size() + 1));
            level.listID = *it;
        }
    }
    // Names follow the visiting order, the block's own list before its table cells, so both sides
    // of a comparison have to be walked the same way.
    void apply(Block &b)
    {
        apply(b.list);
        if (TableData *table = b.kind.tableData())
            for (auto &row : table->rows)
                for (TableCell &cell : row)
                    for (CellLine &line : cell.lines)
                        apply(line.list);
    }

    QHash<QString, QString> m_names;
};

// A new table for each call restarts the numbering at list1. With one table for both sides, fresh
// identifiers would get new numbers and equal structures would differ.
std::vector<Block> named(const std::vector<Block> &blocks) { return ListIDNames().apply(blocks); }

} // namespace

TEST(BlocksRoundTrip, BuildThenFlattenGivesTheBlocksBack)
{
    for (const auto &fixture : blockFixtures()) {
        SCOPED_TRACE(fixture.name);
        const DocNode doc = Blocks::build(fixture.blocks);
        EXPECT_EQ(named(Blocks::flatten(doc)), named(fixture.blocks));
    }
}

TEST(BlocksRoundTrip, BuiltTreesAreValidAndCanonical)
{
    for (const auto &fixture : blockFixtures()) {
        SCOPED_TRACE(fixture.name);
        const DocNode doc = Blocks::build(fixture.blocks);
        const DocumentValidationResult result = DocumentSchema::validate(doc.encoded());
        // ASSERT leaves the test here, because a failed result has no document to compare below.
        ASSERT_TRUE(result.isValid()) << result.error().what();
        // Validation has nothing left to repair: the stored bytes are the built bytes.
        EXPECT_EQ(result.document().encoded(), doc.encoded());
    }
}

TEST(BlocksRoundTrip, FlattenThenBuildGivesTheTreeBack)
{
    for (const auto &fixture : blockFixtures()) {
        SCOPED_TRACE(fixture.name);
        const DocNode doc = Blocks::build(fixture.blocks);
        // No renaming is needed: the second build works from fresh list identifiers and must still
        // give the same bytes.
        EXPECT_EQ(Blocks::build(Blocks::flatten(doc)).encoded(), doc.encoded());
    }
}

TEST(BlocksRoundTrip, CanonicalBlocksAreLeftAlone)
{
    for (const auto &fixture : blockFixtures()) {
        SCOPED_TRACE(fixture.name);
        // Compared without renaming, so canonicalize must also keep the list identifiers it was
        // given.
        EXPECT_EQ(Blocks::canonicalize(fixture.blocks), fixture.blocks);
    }
}

// Blocks from outside may not fit together; once canonical they survive the round trip.
TEST(BlocksRoundTrip, CanonicalizedImportSurvivesTheRoundTrip)
{
    const auto level = [](ListKind kind, const char *id) { return ListLevel(kind, QString::fromLatin1(id)); };
    const auto para = [](const char *text, std::vector<ListLevel> levels, bool cont = false) {
        Block b;
        b.inlines = {Inline::run(QString::fromUtf8(text))};
        if (!levels.empty())
            b.list = ListContext{std::move(levels), cont, false};
        return b;
    };
    Block head;
    head.kind = BlockKind::heading(7);
    head.inlines = {Inline::run(QStringLiteral("h"))};
    head.list = ListContext{{level(ListKind::bullet(), "A")}, false, false};
    // Each entry strains the one before it: a continuation with nothing to continue, a heading
    // inside a list, a quote between two lists, list B under two different quotes, and a return to
    // list A after other blocks.
    const std::vector<Block> imported{
        para("a", {level(ListKind::bullet(), "A")}, true),
        head,
        para("b", {level(ListKind::bullet(), "A"), level(ListKind::quote(), "Q"), level(ListKind::task(), "T")}),
        para("c", {level(ListKind::quote(), "Q1"), level(ListKind::bullet(), "B")}),
        para("d", {level(ListKind::quote(), "Q2"), level(ListKind::bullet(), "B")}, true),
        para("e", {level(ListKind::bullet(), "A")}),
    };
    const std::vector<Block> canonical = Blocks::canonicalize(imported);
    const DocNode doc = Blocks::build(canonical);
    ASSERT_TRUE(DocumentSchema::validate(doc.encoded()).isValid());
    EXPECT_EQ(named(Blocks::flatten(doc)), named(canonical));
}

// Random arrays of blocks with clashing list contexts, once made canonical, must build into a
// valid tree that reads back as the same blocks. Fixed seed, so a failure repeats.
TEST(BlocksRoundTrip, RandomCanonicalBlocksSurviveTheRoundTrip)
{
    // The engine's numbers are fixed by the standard, but what uniform_int_distribution makes of
    // them is up to the library, so a failing round may not repeat on another platform. Adding or
    // removing a pick changes all the draws after it.
    std::mt19937 rng(20261216);
    const auto pick = [&rng](int n) { return int(std::uniform_int_distribution<int>(0, n - 1)(rng)); };
    const char *ids[] = {"A", "B", "C", "D", "E"};
    // Five identifiers serve all the kinds, so one identifier often turns up as a bullet here and
    // a quote there, which canonicalize has to sort out.
    const auto randomLevel = [&] {
        const char *id = ids[pick(5)];
        switch (pick(6)) {
        case 0: return ListLevel(ListKind::bullet(), QString::fromLatin1(id));
        case 1: return ListLevel(ListKind::ordered(), QString::fromLatin1(id), 1 + pick(3), pick(2) ? JSONValue() : JSONValue("a"));
        case 2: return ListLevel(ListKind::task(), QString::fromLatin1(id));
        case 3: return ListLevel(ListKind::quote(), QString::fromLatin1(id));
        case 4: return ListLevel(ListKind::callout(allCalloutTones[pick(5)]), QString::fromLatin1(id));
        default: return ListLevel(ListKind::toggle(pick(2)), QString::fromLatin1(id));
        }
    };
    const MarkSet markChoices[] = {{}, MarkSet::bold, MarkSet::italic | MarkSet::strike, MarkSet::code, MarkSet::subscript};

    for (int round = 0; round < 300; ++round) {
        std::vector<Block> blocks;
        for (int i = 0; i < 12; ++i) {
            Block b;
            const QString text = QStringLiteral("t%1").arg(i);
            // Values 4 to 7 keep the default kind, so about half the blocks do.
            switch (pick(8)) {
            case 0: b.kind = BlockKind::heading(pick(6)); b.anchorID = QString::fromLatin1(ids[pick(5)]); break;
            case 1: b.kind = BlockKind::codeBlock(); break;
            case 2: b.kind = BlockKind::image({QStringLiteral("img")}); break;
            case 3: b.kind = BlockKind::divider(); break;
            default: break;
            }
            // Atoms get no text, about a quarter of the other blocks stay empty, and code blocks
            // get no marks.
            if (!b.kind.isAtom() && pick(4))
                b.inlines = {Inline::run(text, b.kind.isCodeBlock() ? MarkSet() : markChoices[pick(5)])};
            if (b.kind.takesTextAlign() && pick(4) == 0)
                b.textAlign = TextAlignment::justify;
            // About two thirds of the blocks get a list of one to four levels. The two flags are
            // drawn without looking at the levels, so checked can be set where there is no task.
            if (pick(3)) {
                ListContext list;
                for (int depth = pick(4) + 1; depth > 0; --depth)
                    list.levels.push_back(randomLevel());
                list.continuation = pick(2);
                list.checked = pick(2);
                b.list = std::move(list);
            }
            blocks.push_back(std::move(b));
        }
        SCOPED_TRACE(round);
        const std::vector<Block> canonical = Blocks::canonicalize(blocks);
        const DocNode doc = Blocks::build(canonical);
        const DocumentValidationResult result = DocumentSchema::validate(doc.encoded());
        ASSERT_TRUE(result.isValid()) << result.error().what();
        EXPECT_EQ(result.document().encoded(), doc.encoded());
        ASSERT_EQ(named(Blocks::flatten(doc)), named(canonical)) << debugDump(canonical).toStdString();
    }
}
