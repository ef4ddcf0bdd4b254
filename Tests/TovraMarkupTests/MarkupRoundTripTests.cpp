// Random documents of what Markdown carries, written out and read back: Markdown with a
// title through the file importer's reading, and HTML fragments through the HTML importer.
#include "../TovraCoreTests/BlockFixtures.h"
#include "../TovraCoreTests/BlocksTestSupport.h"
#include "TovraMarkup/HTMLExport.h"
#include "TovraMarkup/HTMLImport.h"
#include "TovraMarkup/MarkdownExport.h"
#include "TovraMarkup/MarkdownImport.h"

#include <gtest/gtest.h>

#include <random>

using namespace tovra;
using namespace tovra::fixtures;

namespace {

// Both sides of a comparison pass through here, so anchor IDs, which are cleared, cannot make two
// documents differ. The blocks are taken by value because they are changed before the dump.
QString roundTripDump(std::vector<Block> blocks)
{
    for (Block &block : blocks)
        block.anchorID.reset();
    return debugDump(tovra::blocks_testing::withNamedLists(std::move(blocks)));
}

// What the writers cannot carry narrows the generator:
// | case                                         | why                                       |
// |----------------------------------------------|-------------------------------------------|
// | spaces or a break at a block or cell edge     | both readers trim them                    |
// | two formatted runs touching                  | delimiters meet (MarkdownExportTests)     |
// | emphasis that starts or ends on punctuation  | Markdown flanking rules                   |
// | backticks or bars in code, code edge spaces  | code span and pipe table syntax           |
// | code blocks or tables inside lists           | the stored document keeps them top level  |
// | empty paragraphs                             | Markdown writes them as blank lines       |
// | runs of spaces in table cells                | HTML cells carry no white-space style     |
class Generator {
public:
    // A fixed seed repeats the same documents on every run with one standard library. The
    // algorithm behind uniform_int_distribution is left to the library, so another one may draw
    // different documents.
    explicit Generator(unsigned seed) : m_random(seed) {}

    // Appends one to six segments. Of the eight equally likely draws, two give a paragraph, two a
    // list, and one each a heading, a code block, a divider or table, and a quote or callout.
    std::vector<Block> document()
    {
        std::vector<Block> blocks;
        const int segments = pick(1, 6);
        for (int s = 0; s < segments; ++s) {
            switch (pick(0, 7)) {
            case 0:
            case 1:
                blocks.push_back(textBlock(BlockKind::paragraph(), inlines(true)));
                break;
            case 2:
                // Level 4 is the deepest heading readAsFile can give back, since it parses up to
                // level 5 and raises what it reads by one.
                blocks.push_back(textBlock(BlockKind::heading(pick(1, 4)), inlines(false)));
                break;
            case 3:
                blocks.push_back(textBlock(BlockKind::codeBlock(word()), {run(code())}));
                break;
            case 4:
                blocks.push_back(atom(pick(0, 1) ? BlockKind::divider() : BlockKind::table(table())));
                break;
            case 5: {
                // The container is made once, before the loop, so its one or two paragraphs share
                // an identifier and belong to the same quote or callout.
                const ListLevel container(pick(0, 1) ? ListKind::quote() : ListKind::callout(allCalloutTones[pick(0, 4)]),
                                          fresh());
                for (int p = pick(1, 2); p > 0; --p)
                    blocks.push_back(textBlock(BlockKind::paragraph(), inlines(true), at({container})));
                break;
            }
            default:
                list(blocks, {}, 1);
            }
        }
        return blocks;
    }

private:
    // Both bounds are inclusive, so a draw that indexes an array must end at its size minus one.
    int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(m_random); }
    // The counter runs on across documents, so one generator never hands out the same identifier
    // twice.
    QString fresh() { return QStringLiteral("list-%1").arg(++m_lists); }

    QString word()
    {
        static const char *words[] = {"alpha", "beta", "gamma", "delta", "kappa", "sigma", "tau", "rho", "zeta"};
        return QString::fromLatin1(words[pick(0, 8)]);
    }
    QString words(int most)
    {
        QStringList out;
        // The count is drawn once, when the loop starts, and not again on each pass.
        for (int n = pick(1, most); n > 0; --n)
            out << word();
        return out.join(QLatin1Char(' '));
    }
    QString escapes()
    {
        static const QString characters = QStringLiteral("*_`[]<>#|~&\\!+-=.()'\"{}: 1");
        QString out;
        for (int n = pick(1, 6); n > 0; --n)
            out += characters.at(pick(0, int(characters.size()) - 1));
        return out;
    }
    // A word at each end keeps spaces and line feeds off the edges. With zero characters drawn in
    // between, the result is two words run together, such as "alphabeta".
    QString code()
    {
        static const QString characters = QStringLiteral("ab*_[]<>#&\\ (){};\n");
        QString out = word();
        for (int n = pick(0, 12); n > 0; --n)
            out += characters.at(pick(0, int(characters.size()) - 1));
        return out + word();
    }

    // Builds runs that begin and end with a plain word and keeps formatted runs apart, because
    // each pass first adds a run of escapes with a space on either side. With no passes the result
    // is, for example, "alpha" and " beta". Headings and table cells pass false, which leaves out
    // hard breaks.
    std::vector<Inline> inlines(bool breaks)
    {
        std::vector<Inline> runs{run(word())};
        for (int n = pick(0, 4); n > 0; --n) {
            runs.push_back(run(QLatin1Char(' ') + escapes() + QLatin1Char(' ')));
            switch (pick(0, 6)) {
            case 0:
                runs.push_back(run(words(3), MarkSet::bold));
                break;
            case 1:
                runs.push_back(run(words(3), MarkSet::italic));
                break;
            case 2:
                runs.push_back(run(words(2), MarkSet::strike | MarkSet::bold));
                break;
            case 3:
                runs.push_back(run(words(2) + QStringLiteral("*(x)"), MarkSet::code));
                break;
            case 4:
                runs.push_back(run(words(2), pick(0, 1) ? MarkSet() : MarkSet::bold, QStringLiteral("https://e.com/") + word()));
                break;
            case 5:
                // A word must follow the break, because the next run starts with a space and
                // Markdown drops spaces at the start of a line. When breaks are not allowed, the
                // case falls through to a plain word.
                if (breaks) {
                    runs.push_back(Inline::hardBreak());
                    runs.push_back(run(word()));
                    break;
                }
                [[fallthrough]];
            default:
                runs.push_back(run(word()));
            }
        }
        runs.push_back(run(QLatin1Char(' ') + word()));
        return runs;
    }

    TableData table()
    {
        const int columns = pick(1, 3);
        TableData data;
        for (int r = pick(1, 3); r > 0; --r) {
            std::vector<TableCell> row;
            for (int c = 0; c < columns; ++c) {
                TableCell cell;
                // A row is added only once it is full, so rows is empty just while the first row
                // is built and only that row's cells become headers.
                cell.header = data.rows.empty();
                // No run from inlines ends in a space where the next one starts with a space, so
                // collapsing within each run is enough for the whole cell.
                cell.paragraphs = {inlines(false)};
                // Cell paragraphs are written without a white-space style, so runs of spaces collapse.
                for (Inline &text : cell.paragraphs.front())
                    while (text.text.contains(QLatin1String("  ")))
                        text.text.replace(QLatin1String("  "), QLatin1String(" "));
                row.push_back(cell);
            }
            data.rows.push_back(std::move(row));
        }
        return data;
    }

    // Appends one list to blocks and calls itself for nested ones, down to depth 3. outer is a
    // copy, so the level added here reaches this list's items and the lists inside them, but not
    // the caller's later items.
    void list(std::vector<Block> &blocks, std::vector<ListLevel> outer, int depth)
    {
        ListLevel level(ListKind::bullet(), fresh());
        switch (pick(0, 2)) {
        case 0:
            level.kind = ListKind::ordered();
            level.start = std::vector<int>{1, 2, 3, 10}[std::size_t(pick(0, 3))];
            break;
        case 1:
            level.kind = ListKind::task();
            break;
        default:
            break;
        }
        // The level is copied in, so its kind and start must be settled before this line. An item
        // at depth 2 then carries two levels, the outermost first.
        outer.push_back(level);
        for (int item = pick(1, 3); item > 0; --item) {
            // Only a task level can pass true here. For the other kinds the && stops early, and no
            // number is drawn.
            blocks.push_back(textBlock(BlockKind::paragraph(), inlines(true), at(outer, level.kind.tag() == ListKind::Tag::task && pick(0, 1))));
            if (depth < 3 && pick(0, 3) == 0)
                list(blocks, outer, depth + 1);
        }
    }

    // Shared by all draws, so adding, removing or reordering a pick changes every document that
    // follows it.
    std::mt19937 m_random;
    int m_lists = 0;
};

// What the file importer does: headings one deeper allowed, the title dropped, the rest raised.
std::vector<Block> readAsFile(const QString &markdown)
{
    std::vector<Block> blocks = MarkdownImport::parse(markdown, 5);
    // Only a heading in first place is taken for the title; later headings stay in the document.
    if (!blocks.empty() && blocks.front().kind.isHeading())
        blocks.erase(blocks.begin());
    // Level 5 becomes 4 and level 2 becomes 1, while a level 1 heading stays at 1 instead of
    // dropping to 0.
    for (Block &block : blocks)
        if (const auto level = block.kind.headingLevel())
            block.kind = BlockKind::heading(std::max<std::int64_t>(1, *level - 1));
    return Blocks::canonicalize(blocks);
}

} // namespace

// The expected side also goes through build and flatten, so whatever the tree form changes by
// itself does not count as a loss in the Markdown. The first mismatch stops the run and prints the
// document's number and text.
TEST(MarkupRoundTrip, MarkdownCarriesWhatItWrites)
{
    Generator generator(20261217);
    for (int n = 0; n < 500; ++n) {
        const std::vector<Block> original = Blocks::canonicalize(generator.document());
        const QString markdown =
            MarkdownExport::markdown(QStringLiteral("Note #%1").arg(n), Blocks::build(original), MarkdownExport::Colors::inlineHTML);
        ASSERT_EQ(roundTripDump(readAsFile(markdown)), roundTripDump(Blocks::flatten(Blocks::build(original)))) << n << "\n" << markdown.toStdString();
    }
}

TEST(MarkupRoundTrip, HTMLCarriesWhatItWrites)
{
    Generator generator(20261217);
    for (int n = 0; n < 500; ++n) {
        // The same seed gives the same documents as the Markdown test. They are flattened before
        // the export here, because the HTML writer takes the block list and not the tree.
        const std::vector<Block> original = Blocks::flatten(Blocks::build(Blocks::canonicalize(generator.document())));
        const QString html = HTMLExport::html(original);
        ASSERT_EQ(roundTripDump(HTMLImport::blocks(html)), roundTripDump(original)) << n << "\n" << html.toStdString();
    }
}
