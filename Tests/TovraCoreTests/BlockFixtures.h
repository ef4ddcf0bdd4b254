// Named block arrays shared by the block tests: every block kind, every list kind, nested
// lists and containers, tables with spans, widths, formulas and rich cells, process diagrams
// and every inline mark. Each array is in the canonical form the editor keeps, so building
// a document from it and reading the document back gives the same blocks, apart from list
// identifiers (every reading makes fresh ones).
#pragma once

#include "TovraCore/Blocks.h"

#include <vector>

namespace tovra::fixtures {

// The name must outlive the fixture because it is a bare pointer; the string literals used below
// do. The flatten test passes it to SCOPED_TRACE, so a failure tells which array broke.
struct BlockFixture {
    const char *name;
    std::vector<Block> blocks;
};

// Fixed canonical identifiers, so fixtures compare equal across runs.
inline QString fixedID(int n)
{
    // Zero padding keeps the last group at twelve digits, so n = 2 ends in 000000000002 and n = 30
    // in 000000000030. The same number gives the same identifier again, so use a fresh number for
    // each new anchor, task, event or note.
    return QStringLiteral("0190a4b2-7c3d-7e8f-9a0b-%1").arg(n, 12, 10, QLatin1Char('0'));
}

// With the defaults this makes plain text: no marks, no link and no colours. Link and colours are
// separate arguments, not marks, so a linked run with no marks passes {} in second place.
inline Inline run(const QString &text, MarkSet marks = {}, std::optional<QString> link = std::nullopt,
                  TextColors colors = {})
{
    return Inline::run(text, marks, std::move(link), std::move(colors));
}

// Sets the kind, inlines and list context and leaves the rest of the block at its defaults.
// Alignment, anchor and the collapsed flag are assigned afterwards by the code that needs them.
inline Block textBlock(BlockKind kind, std::vector<Inline> inlines, std::optional<ListContext> list = std::nullopt)
{
    Block b;
    b.kind = std::move(kind);
    b.inlines = std::move(inlines);
    b.list = std::move(list);
    return b;
}

// Empty text becomes a block without inlines, not a block with one empty run. The two are
// different values to flatten: a paragraph without content has no runs, while a text node holding
// "" gives an empty run, so the wrong form would not compare equal after a round trip.
inline Block para(const QString &text, std::optional<ListContext> list = std::nullopt)
{
    return textBlock(BlockKind::paragraph(), text.isEmpty() ? std::vector<Inline>{} : std::vector<Inline>{run(text)},
                     std::move(list));
}

// Unlike para, this adds a run even for empty text, so pass real text. The anchor is a required
// argument, and each heading below gets its own number.
inline Block heading(std::int64_t level, const QString &text, const QString &anchor)
{
    Block b = textBlock(BlockKind::heading(level), {run(text)});
    b.anchorID = anchor;
    return b;
}

// Used for blocks that hold no text of their own, such as images, dividers, tables and diagrams;
// their data travels inside the kind.
inline Block atom(BlockKind kind, std::optional<ListContext> list = std::nullopt)
{
    return textBlock(std::move(kind), {}, std::move(list));
}

// The id ties blocks together: blocks whose levels carry the same id belong to the same list.
// These short names never come back from flatten, so a comparison has to rename the lists on both
// sides first.
inline ListLevel level(ListKind kind, const char *id, std::int64_t start = 1)
{
    return ListLevel(kind, QString::fromLatin1(id), start);
}

// The context of a block that starts an item (or sits in a container) at these levels.
inline ListContext at(std::vector<ListLevel> levels, bool checked = false)
{
    // The two flags are continuation and then checked. So at({t}, true) is a ticked item starting
    // here, not a second block of an earlier item.
    return ListContext{std::move(levels), false, checked};
}

// For a later block of an item that has already started. Checked stays false because flatten
// reports the tick on the block that starts the item and not on those that continue it.
inline ListContext continuing(std::vector<ListLevel> levels)
{
    return ListContext{std::move(levels), true, false};
}

// Builds the whole set anew on each call, so a test may change or move from its copy without
// touching another test. Each group sits in its own scope, which lets short names such as b1 or
// image be reused.
inline std::vector<BlockFixture> blockFixtures()
{
    std::vector<BlockFixture> out;

    {
        Block centered = para(QStringLiteral("Centered"));
        centered.textAlign = TextAlignment::center;
        out.push_back({"paragraphs", {para(QStringLiteral("Plain text")), centered, para(QString())}});
    }
    {
        // Folding is a flag on the heading alone. The blocks after it stay in the array as usual.
        Block collapsed = heading(2, QStringLiteral("Folded"), fixedID(2));
        collapsed.collapsed = true;
        Block aligned = heading(4, QStringLiteral("Right"), fixedID(4));
        aligned.textAlign = TextAlignment::right;
        out.push_back({"headings",
                       {heading(1, QStringLiteral("Title"), fixedID(1)), collapsed,
                        heading(3, QStringLiteral("Third"), fixedID(3)), para(QStringLiteral("Body")), aligned}});
    }
    // Code text is a single run with the line break inside it as a newline character, because
    // flatten joins the texts of a code block and drops hard break nodes. The second block covers
    // a missing language and no text at all.
    out.push_back({"code blocks",
                   {textBlock(BlockKind::codeBlock(QStringLiteral("swift")), {run(QStringLiteral("let a = 1\nprint(a)"))}),
                    textBlock(BlockKind::codeBlock(), {})}});
    {
        // Colours are written in upper case because flatten returns them that way: "#ff0000" comes
        // back as "#FF0000", so a lower-case value here would fail the comparison.
        TextColors colors(QStringLiteral("#FF0000"), QStringLiteral("#00FF00"), FontFamily::serif, 14);
        out.push_back({"marks",
                       {textBlock(BlockKind::paragraph(),
                                  {run(QStringLiteral("bold "), MarkSet::bold),
                                   run(QStringLiteral("italic underline "), {MarkSet::italic, MarkSet::underline}),
                                   run(QStringLiteral("strike "), MarkSet::strike),
                                   run(QStringLiteral("code "), MarkSet::code),
                                   run(QStringLiteral("x"), MarkSet::superscript),
                                   run(QStringLiteral("2"), MarkSet::subscript),
                                   run(QStringLiteral(" link"), {}, QStringLiteral("https://example.com/a")),
                                   Inline::hardBreak(),
                                   run(QStringLiteral("coloured"), MarkSet::bold, std::nullopt, colors),
                                   run(QStringLiteral(" note link"), {},
                                       QStringLiteral("tovranotes://note/") + fixedID(9)),
                                   run(QStringLiteral(" script"), {}, std::nullopt,
                                       TextColors(std::nullopt, std::nullopt, FontFamily::script)),
                                   run(QStringLiteral(" big"), {}, std::nullopt,
                                       TextColors(std::nullopt, std::nullopt, std::nullopt, 72))})}});
    }
    {
        ImageAttributes full;
        full.resourceID = QStringLiteral("res-1");
        full.alt = QStringLiteral("A cat");
        full.displayWidth = 320;
        full.alignment = ImageAttributes::Alignment::center;
        full.wrap = ImageAttributes::Wrap::left;
        ImageAttributes signature;
        signature.resourceID = QStringLiteral("sig_2");
        signature.signature = true;
        // The task reference carries both of its identifiers. When the block identifier is
        // missing, flatten makes a new one, and the result would no longer equal the fixture.
        out.push_back(
            {"atoms",
             {atom(BlockKind::image(full)), atom(BlockKind::image(signature)),
              atom(BlockKind::attachment({QStringLiteral("file-3"), QStringLiteral("report.pdf")})),
              atom(BlockKind::attachment({QStringLiteral("file-4")})), atom(BlockKind::divider()),
              atom(BlockKind::tableOfContents()), atom(BlockKind::taskRef({fixedID(10), fixedID(11)})),
              atom(BlockKind::eventRef({fixedID(12), true})), para(QStringLiteral("after"))}});
    }
    {
        ImageAttributes image;
        image.resourceID = QStringLiteral("pic");
        // The second caption is empty on purpose of form: flatten gives a caption block for every
        // figure it keeps, even without caption text, so the empty block has to be listed.
        out.push_back({"figures",
                       {atom(BlockKind::image(image)),
                        textBlock(BlockKind::caption(), {run(QStringLiteral("Caption "), MarkSet::italic)}),
                        atom(BlockKind::image(image)), textBlock(BlockKind::caption(), {})}});
    }
    {
        // The ordered list starts at 3, so "two.a" is number 3 and "two.b" number 4. "two, more"
        // returns to the outer item after the nested lists; without the continuation flag it would
        // be a third bullet.
        const ListLevel b1 = level(ListKind::bullet(), "B1");
        const ListLevel o2 = level(ListKind::ordered(), "O2", 3);
        const ListLevel b3 = level(ListKind::bullet(), "B3");
        out.push_back({"nested lists",
                       {para(QStringLiteral("one"), at({b1})), para(QStringLiteral("two"), at({b1})),
                        para(QStringLiteral("two.a"), at({b1, o2})), para(QStringLiteral("two.b"), at({b1, o2})),
                        para(QStringLiteral("two.b.i"), at({b1, o2, b3})),
                        para(QStringLiteral("two, more"), continuing({b1})), para(QStringLiteral("top"))}});
    }
    {
        // The last two items are both bullets at the same depth and differ just in list id. That
        // difference keeps them in two neighbouring lists; with one shared id they would be two
        // items of one list.
        const ListLevel t = level(ListKind::task(), "T1");
        const ListLevel second = level(ListKind::bullet(), "B2");
        const ListLevel third = level(ListKind::bullet(), "B3");
        out.push_back({"checklists and adjacent lists",
                       {para(QStringLiteral("done"), at({t}, true)), para(QStringLiteral("details"), continuing({t})),
                        para(QStringLiteral("open"), at({t})), para(QStringLiteral("first list"), at({second})),
                        para(QStringLiteral("second list"), at({third}))}});
    }
    {
        // Quotes, callouts and toggles are levels like lists, but they have no items, so their
        // second and later blocks use at and not continuing. The same holds for a quote inside a
        // bullet, where the innermost level decides.
        const ListLevel q = level(ListKind::quote(), "Q1");
        const ListLevel c = level(ListKind::callout(CalloutTone::warning), "C1");
        const ListLevel g = level(ListKind::toggle(false), "G1");
        const ListLevel b = level(ListKind::bullet(), "B1");
        const ListLevel inner = level(ListKind::quote(), "Q2");
        const ListLevel cb = level(ListKind::bullet(), "CB");
        Block calloutHeading = heading(2, QStringLiteral("Careful"), fixedID(20));
        calloutHeading.list = at({c});
        out.push_back({"containers",
                       {para(QStringLiteral("quoted"), at({q})), para(QStringLiteral("quoted too"), at({q})),
                        calloutHeading, para(QStringLiteral("inside callout"), at({c})),
                        para(QStringLiteral("callout item"), at({c, cb})),
                        para(QStringLiteral("toggle title"), at({g})), para(QStringLiteral("hidden"), at({g})),
                        para(QStringLiteral("item"), at({b})), para(QStringLiteral("quote in item"), at({b, inner})),
                        atom(BlockKind::divider(), at({level(ListKind::quote(), "Q3")}))}});
    }
    {
        TableCell header = TableCell::withText(QStringLiteral("Name"), true);
        TableCell wide = TableCell::withText(QStringLiteral("Wide"), true);
        wide.colspan = 2;
        // One width for each column the cell covers: a colspan of 2 goes with the two widths 120
        // and 80.
        wide.colwidth = std::vector<std::int64_t>{120, 80};
        TableCell tall = TableCell::withText(QStringLiteral("Tall"));
        tall.rowspan = 2;
        TableCell number = TableCell::withText(QStringLiteral("41"));
        // The cell stores its shown text beside the formula. B2 is the cell holding 41, so =B2+1
        // matches the text 42.
        TableCell formula = TableCell::withText(QStringLiteral("42"));
        formula.formula = QStringLiteral("=B2+1");
        // The alignment list runs parallel to the paragraphs: the first entry is empty, meaning
        // natural alignment, and the second aligns the bold line to the right.
        TableCell aligned(false, 1, 1, std::nullopt,
                          {{run(QStringLiteral("left"))}, {run(QStringLiteral("right"), MarkSet::bold)}},
                          {std::nullopt, TextAlignment::right});
        // A rich cell has one CellLine for each paragraph, in the same order: here a paragraph, a
        // bullet item and a code line. It carries no formula, since a rich cell does not keep one
        // once normalised.
        TableCell rich(false, 1, 1, std::nullopt,
                       {{run(QStringLiteral("intro"))}, {run(QStringLiteral("point"))}, {run(QStringLiteral("x = 1"))}},
                       {}, std::nullopt,
                       {CellLine::paragraph(), CellLine{BlockKind::paragraph(), at({level(ListKind::bullet(), "TB")})},
                        CellLine{BlockKind::codeBlock(QStringLiteral("js")), std::nullopt}});
        TableCell empty;
        TableData table({{header, wide}, {tall, number, formula}, {aligned, rich, empty}});
        out.push_back({"table", {para(QStringLiteral("before")), atom(BlockKind::table(std::move(table)))}});
    }
    {
        ProcessStep start;
        start.text = QStringLiteral("Start");
        start.color = ProcessColor::blue;
        start.filled = true;
        start.id = QStringLiteral("s1");
        start.shape = ProcessShape(QStringLiteral("start"));
        start.links = std::vector<ProcessLink>{{QStringLiteral("s2"), QStringLiteral("go")}};
        ProcessStep check;
        check.text = QStringLiteral("Check");
        check.id = QStringLiteral("s2");
        check.shape = ProcessShape(QStringLiteral("decision"));
        // An empty link list is not the same as no link list: flatten keeps the two apart, so this
        // step must hold an empty vector while the next one leaves links unset.
        check.links = std::vector<ProcessLink>{};
        ProcessStep linked;
        linked.note = QStringLiteral("tovranotes://note/") + fixedID(30);
        ProcessDiagram down{{start, check, linked}, ProcessDirection::down};
        ProcessStep plain;
        plain.text = QStringLiteral("Only step");
        plain.color = ProcessColor::gray;
        ProcessDiagram right{{plain}, ProcessDirection::right};
        out.push_back({"process diagrams", {atom(BlockKind::process(down)), atom(BlockKind::process(right))}});
    }
    return out;
}

} // namespace tovra::fixtures
