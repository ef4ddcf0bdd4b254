// The documents of the showcase's six sample notes: between them nearly every block, list and
// run formatting the document model has.
#include "TovraSelfTest/SelfTestShowcase.h"

#include "TovraCore/LinkPolicy.h"
#include "TovraFoundation/ID.h"

namespace tovra::SelfTest {

namespace sampleparts {

Inline plain(const QString &text) { return Inline::run(text); }
Inline marked(const QString &text, MarkSet marks) { return Inline::run(text, marks); }
// Takes the colours before the marks, unlike Inline::run, so that the marks can be left out. The
// empty optional passed on is the link.
Inline coloured(const QString &text, TextColors colors, MarkSet marks = {})
{
    return Inline::run(text, marks, std::nullopt, std::move(colors));
}
// The third argument of Inline::run is the link target, so such a run has neither marks nor
// colours.
Inline linked(const QString &text, const QString &target) { return Inline::run(text, {}, target); }

// Leaves the block's kind at its default. heading() and listed() build on this and then change
// what differs.
Block paragraph(std::vector<Inline> runs, std::optional<TextAlignment> align = std::nullopt)
{
    Block block;
    block.inlines = std::move(runs);
    block.textAlign = align;
    return block;
}

Block heading(int level, std::vector<Inline> runs, std::optional<TextAlignment> align = std::nullopt)
{
    Block block = paragraph(std::move(runs), align);
    block.kind = BlockKind::heading(level);
    return block;
}

// Every level starts at 1 with no numbering style; never a continuation.
Block listed(std::vector<ListLevel> levels, std::vector<Inline> runs, bool checked = false)
{
    Block block = paragraph(std::move(runs));
    // The order is levels, continuation, checked. Several levels mean nesting, from the outermost
    // to the innermost, and the checked state is passed as true just for a finished task item.
    block.list = ListContext{std::move(levels), false, checked};
    return block;
}

// Blocks whose levels carry the same list ID belong to one list, so callers make a level once and
// reuse it for all items of that list.
ListLevel level(ListKind kind, const QString &listID) { return ListLevel(kind, listID, 1, JSONValue()); }

// A block described by its kind alone, with no runs. Pictures, attachments, tables, dividers and
// the table of contents are made this way; codeBlock() starts here too and then adds its text.
Block atom(BlockKind kind)
{
    Block block;
    block.kind = std::move(kind);
    return block;
}

Block codeBlock(std::optional<QString> language, const QString &code)
{
    Block block = atom(BlockKind::codeBlock(std::move(language)));
    // The whole sample is a single run, with line breaks kept as newline characters in its text
    // and not as hard breaks.
    block.inlines = {plain(code)};
    return block;
}

// Arguments passed as empty optionals stay unset in the attributes, which keeps "not specified"
// apart from a chosen value. Width is the displayed width and does not alter the resource.
Block image(const QString &resourceID, std::optional<QString> alt, std::optional<double> width,
            std::optional<ImageAttributes::Alignment> alignment, std::optional<ImageAttributes::Wrap> wrap)
{
    ImageAttributes attributes;
    attributes.resourceID = resourceID;
    attributes.alt = std::move(alt);
    attributes.displayWidth = width;
    attributes.alignment = alignment;
    attributes.wrap = wrap;
    return atom(BlockKind::image(std::move(attributes)));
}

// The four helpers from here on fill one slot each of the same constructor: text colour,
// highlight, font family and size. The position of the argument decides its meaning, so the empty
// optionals in front must stay. The two colour helpers normalize their string first.
TextColors textColour(const QString &colour) { return TextColors(TextColors::normalize(QStringView(colour)), std::nullopt); }
TextColors highlight(const QString &colour) { return TextColors(std::nullopt, TextColors::normalize(QStringView(colour))); }
TextColors family(FontFamily font) { return TextColors(std::nullopt, std::nullopt, font); }
TextColors sized(std::int64_t size) { return TextColors(std::nullopt, std::nullopt, std::nullopt, size); }

TableCell cell(std::vector<Inline> runs, bool header = false)
{
    TableCell made;
    made.header = header;
    // A cell holds a list of paragraphs, and this makes exactly one. The header flag belongs to
    // the cell, so a header row has to set it on all of its cells.
    made.paragraphs = {std::move(runs)};
    return made;
}

// Used after both floating images in imageLayoutBlocks(). Its length matters: the text must run
// over several lines for the wrapping to be seen.
const QString wrapSentence = QStringLiteral(
    "Text wraps beside an image that floats to one side, and the paragraphs that follow keep flowing next to it "
    "until they pass its bottom edge; then they use the full width again.");

} // namespace sampleparts

using namespace sampleparts;

std::vector<Block> groceryRunBlocks()
{
    return {paragraph({plain(QStringLiteral("Milk, eggs, coffee beans and something for the weekend."))})};
}

std::vector<Block> readingListBlocks(const SampleIDs &ids)
{
    // Both titles share this level and with it the list ID, which makes them two items of one
    // list.
    const ListLevel a = level(ListKind::bullet(), ids.listA);
    return {listed({a}, {marked(QStringLiteral("The Design of Everyday Things"), MarkSet::italic)}),
            listed({a}, {marked(QStringLiteral("Thinking in Systems"), MarkSet::italic)})};
}

std::vector<Block> typeSpecimenBlocks()
{
    std::vector<Block> blocks = {
        heading(1, {coloured(QStringLiteral("Type specimen"), family(FontFamily::serif))}, TextAlignment::center),
        paragraph({marked(QStringLiteral("Fonts, sizes and alignment travel with the note."), MarkSet::italic)},
                  TextAlignment::center),
    };
    // Walks all font families, so one added to that list gets its line here without a change. The
    // family's name and the sample sentence are both set in the family itself.
    for (const FontFamily font : allFontFamilies)
        blocks.push_back(paragraph({coloured(title(font), family(font), MarkSet::bold),
                                    coloured(QStringLiteral(": the quick brown fox jumps over the lazy dog."), family(font))}));
    // The "12 pt" run has no size of its own and so appears in the default size, while its
    // neighbours carry 9, 18 and 28 explicitly. The spaces between the samples belong to the runs.
    blocks.push_back(paragraph({plain(QStringLiteral("Sizes: ")), coloured(QStringLiteral("9 pt "), sized(9)),
                                plain(QStringLiteral("12 pt ")), coloured(QStringLiteral("18 pt "), sized(18)),
                                coloured(QStringLiteral("28 pt"), sized(28), MarkSet::bold)}));
    // The lowered and raised digits are ordinary "2" characters in runs with a mark, so the plain
    // text reads "H2O" and "mc2".
    blocks.push_back(paragraph({plain(QStringLiteral("Water is H")), marked(QStringLiteral("2"), MarkSet::subscript),
                                plain(QStringLiteral("O; Einstein wrote E = mc")),
                                marked(QStringLiteral("2"), MarkSet::superscript), plain(QStringLiteral("."))}));
    blocks.push_back(paragraph({plain(QStringLiteral("Aligned right, like a signature."))}, TextAlignment::right));
    // The text has to fill more than one line, since the last line of a justified paragraph is not
    // stretched.
    blocks.push_back(paragraph({plain(QStringLiteral(
                                   "Justified text fills the line from edge to edge: each line but the last is stretched so "
                                   "both margins are straight, as in a printed book or a newspaper column."))},
                               TextAlignment::justify));
    return blocks;
}

// Builds the fullest of the sample documents, with quote, callout, task and nested lists, a table,
// an attachment and two code blocks. The levels, attributes and long texts are prepared first, so
// that the returned list reads in the order of the note.
std::vector<Block> productStrategyBlocks(const SampleIDs &ids)
{
    // These three lists get fresh IDs on each call, while the ordered and bullet lists take theirs
    // from the caller. Calling this twice with the same IDs therefore gives blocks that differ in
    // the fresh ones.
    const ListLevel quote = level(ListKind::quote(), ID::make());
    const ListLevel callout = level(ListKind::callout(CalloutTone::warning), ID::make());
    const ListLevel tasks = level(ListKind::task(), ID::make());
    const ListLevel ordered = level(ListKind::ordered(), ids.listC);
    const ListLevel bullets = level(ListKind::bullet(), ids.listB);

    AttachmentAttributes deck;
    // The block refers to the stored file by resource ID; the file name is carried along
    // separately as the name of the attachment.
    deck.resourceID = ids.boardDeck;
    deck.filename = QStringLiteral("Board deck.pdf");

    // The outer vector holds rows and the inner ones hold cells: a header row and two body rows,
    // three cells in each. The "Sync" cell has a hard break inside its single paragraph, so it
    // shows two lines without a second paragraph.
    TableData table(std::vector<std::vector<TableCell>>{
        {cell({plain(QStringLiteral("Milestone"))}, true), cell({plain(QStringLiteral("Owner"))}, true),
         cell({plain(QStringLiteral("Due"))}, true)},
        {cell({plain(QStringLiteral("Native editor"))}), cell({plain(QStringLiteral("Maya"))}),
         cell({marked(QStringLiteral("Oct 15"), MarkSet::bold)})},
        {cell({plain(QStringLiteral("Sync")), Inline::hardBreak(), marked(QStringLiteral("(cloud)"), MarkSet::italic)}),
         cell({plain(QStringLiteral("Jonas"))}), cell({plain(QStringLiteral("Nov 30"))})},
    });

    // The pieces join into one string. The tabs, the empty line and the escaped quotes give the
    // code block characters that are easily altered when text is stored or copied, and no newline
    // follows the last brace.
    const QString cppSample = QStringLiteral("#include <vector>\n"
                                             "\n"
                                             "// Sum the squares of a vector\n"
                                             "int sum_squares(const std::vector<int>& v) {\n"
                                             "\tint total = 0;\n"
                                             "\tfor (int x : v) total += x * x;\n"
                                             "\treturn total; // \"done\"\n"
                                             "}");
    // Indented with spaces and passed on without a language, as the counterpart to the C++ sample,
    // which names its own.
    const QString fortranSample = QStringLiteral("program average\n"
                                                 "  implicit none\n"
                                                 "  real :: a(3) = [1.0, 2.0, 3.0]\n"
                                                 "  print *, sum(a) / size(a)\n"
                                                 "end program average");
    // The vector's order is the note's order. The two nested bullets repeat the ordered level in
    // front of their own, so the items after them still belong to the same ordered list. The table
    // is moved into its block and must not be used again after that.
    return {
        heading(1, {plain(QStringLiteral("Q4 planning"))}),
        image(ids.roadmap, QStringLiteral("Roadmap"), std::nullopt, std::nullopt, std::nullopt),
        atom(BlockKind::attachment(deck)),
        paragraph({plain(QStringLiteral("Capture anything, organize lightly, ")),
                   marked(QStringLiteral("search everything"), MarkSet::bold), plain(QStringLiteral(" and never lose it."))}),
        paragraph({marked(QStringLiteral("Status: "), MarkSet::bold), coloured(QStringLiteral("on track"), textColour(QStringLiteral("#16A34A"))),
                   plain(QStringLiteral(" — budget ")), coloured(QStringLiteral("needs sign-off"), highlight(QStringLiteral("#FEF08A"))),
                   plain(QStringLiteral(" by Friday; ")),
                   coloured(QStringLiteral("risk: vendor delay"), textColour(QStringLiteral("#DC2626")), MarkSet::italic),
                   plain(QStringLiteral("."))}),
        listed({quote}, {marked(QStringLiteral("Simplicity is prerequisite for reliability."), MarkSet::italic)}),
        listed({quote}, {plain(QStringLiteral("— Edsger W. Dijkstra"))}),
        listed({callout}, {marked(QStringLiteral("Freeze: "), MarkSet::bold),
                           plain(QStringLiteral("no schema changes after the 15th without a migration plan."))}),
        listed({tasks}, {plain(QStringLiteral("Draft the launch post"))}, true),
        listed({tasks}, {plain(QStringLiteral("Record the demo video"))}, false),
        atom(BlockKind::table(std::move(table))),
        atom(BlockKind::divider()),
        heading(2, {plain(QStringLiteral("Priorities"))}),
        listed({ordered}, {marked(QStringLiteral("Ship the native editor"), MarkSet::bold)}),
        listed({ordered, bullets}, {plain(QStringLiteral("Text layout, ")), marked(QStringLiteral("undo"), MarkSet::italic),
                                    plain(QStringLiteral(" that is exact"))}),
        listed({ordered, bullets}, {plain(QStringLiteral("Paste from anywhere"))}),
        listed({ordered}, {plain(QStringLiteral("Local-first sync"))}),
        listed({ordered}, {plain(QStringLiteral("Search ")), marked(QStringLiteral("everything"), MarkSet::underline)}),
        heading(3, {plain(QStringLiteral("Notes"))}),
        paragraph({plain(QStringLiteral("Inline ")), marked(QStringLiteral("code()"), MarkSet::code), plain(QStringLiteral(" and ")),
                   marked(QStringLiteral("struck"), MarkSet::strike), plain(QStringLiteral(" text."))}),
        paragraph({plain(QStringLiteral("Line one")), Inline::hardBreak(), plain(QStringLiteral("line two after a hard break."))}),
        codeBlock(QStringLiteral("cpp"), cppSample),
        codeBlock(std::nullopt, fortranSample),
    };
}

// Needs the strategy note's ID, so that note has to exist before this document is built. The
// anchor is optional: without one, both links lead to the note as a whole.
std::vector<Block> teamHandbookBlocks(const QString &strategyNoteID, const std::optional<QString> &prioritiesAnchor)
{
    const QString toNote = NoteLink{strategyNoteID, std::nullopt}.href();
    // Differs from the link above by the anchor alone. With a value, it points to a heading inside
    // the note.
    const QString toHeading = NoteLink{strategyNoteID, prioritiesAnchor}.href();
    // Each toggle consists of two blocks with the same level, a question in bold and its answer.
    // The flag passed to the kind is the open state, so the sample shows one folded and one
    // unfolded.
    const ListLevel closed = level(ListKind::toggle(false), ID::make());
    const ListLevel open = level(ListKind::toggle(true), ID::make());
    Block archived = heading(2, {plain(QStringLiteral("Archived process"))});
    // Folding is a flag on the heading. The paragraph that it hides remains a normal block after
    // it in the vector, so code that walks the blocks still meets its text.
    archived.collapsed = true;
    return {
        atom(BlockKind::tableOfContents()),
        heading(1, {plain(QStringLiteral("How we plan"))}),
        paragraph({plain(QStringLiteral("Plans live in ")), linked(QStringLiteral("Product strategy"), toNote),
                   plain(QStringLiteral("; this quarter's order is in ")), linked(QStringLiteral("its priorities"), toHeading),
                   plain(QStringLiteral("."))}),
        archived,
        paragraph({plain(QStringLiteral("This section is folded away; its text is still in the note."))}),
        heading(2, {plain(QStringLiteral("FAQ"))}),
        listed({closed}, {marked(QStringLiteral("Why local-first?"), MarkSet::bold)}),
        listed({closed}, {plain(QStringLiteral("Typing never waits for the network."))}),
        listed({open}, {marked(QStringLiteral("Where do links point?"), MarkSet::bold)}),
        listed({open}, {plain(QStringLiteral("To a note's id (and a heading's anchor), so renaming never breaks them."))}),
        heading(1, {plain(QStringLiteral("Next steps"))}),
        paragraph({plain(QStringLiteral("Click a chevron to fold or unfold."))}),
    };
}

// Order carries the layout here: each floating image comes directly before the text that is to
// flow around it. Wrap and alignment are set on different images, with two that float and one that
// is centred. The three share one resource and differ in display width: 220, 180 and 260.
std::vector<Block> imageLayoutBlocks(const SampleIDs &ids)
{
    // The two list items follow the first floating image's paragraph, so their bullets are laid
    // out beside the image too.
    const ListLevel a = level(ListKind::bullet(), ids.listA);
    using Wrap = ImageAttributes::Wrap;
    return {
        image(ids.roadmap, QStringLiteral("Roadmap"), 220, std::nullopt, Wrap::left),
        paragraph({plain(wrapSentence)}),
        listed({a}, {plain(QStringLiteral("List items wrap too"))}),
        listed({a}, {plain(QStringLiteral("with their bullets beside the image"))}),
        codeBlock(QStringLiteral("swift"), QStringLiteral("// Code starts below the image")),
        image(ids.roadmap, std::nullopt, 180, std::nullopt, Wrap::right),
        paragraph({plain(QStringLiteral("This image floats right; the text stays on its left. ") + wrapSentence)}),
        paragraph({plain(QStringLiteral("Centered, on its own line:"))}),
        image(ids.roadmap, std::nullopt, 260, ImageAttributes::Alignment::center, std::nullopt),
        paragraph({plain(QStringLiteral("The end."))}),
    };
}

// Compares the name exactly, including case, and returns a copy of the first match, which does not
// depend on the vector staying alive.
std::optional<Tag> tagNamed(const std::vector<Tag> &tags, const QString &name)
{
    for (const Tag &tag : tags)
        if (tag.name == name)
            return tag;
    return std::nullopt;
}

// Empty pointers among the rows are skipped. The first row with exactly this title wins; null
// means that there is none.
NoteItemPtr rowTitled(const std::vector<NoteItemPtr> &rows, const QString &title)
{
    for (const NoteItemPtr &row : rows)
        if (row && row->title() == title)
            return row;
    return nullptr;
}

// Joins the runs of all blocks in document order and drops the borders between blocks. Text in
// table cells is not included, because it sits in the table's data and not in the block's runs.
std::vector<Inline> allInlines(const std::vector<Block> &blocks)
{
    std::vector<Inline> all;
    for (const Block &block : blocks)
        all.insert(all.end(), block.inlines.begin(), block.inlines.end());
    return all;
}

// Collects the targets of links that lead to a particular place in a note. Of the handbook's two
// links, the one to the note alone is left out, and the one to the heading is returned if it was
// built with an anchor. Order and repeated targets are kept.
QStringList anchoredNoteLinkTargets(const std::vector<Inline> &inlines)
{
    QStringList targets;
    for (const Inline &run : inlines) {
        // Hard breaks and runs without a link are passed over first, so the link can be read below
        // without another check.
        if (run.isHardBreak() || !run.link)
            continue;
        const std::optional<NoteLink> link = NoteLink::fromHref(*run.link);
        // A target that does not parse as a note link, such as a web address, gives an empty
        // result and is skipped.
        if (link && link->anchorID)
            targets << *run.link;
    }
    return targets;
}

// Looks for the first block whose whole text equals the given one, whatever its kind. An empty
// result has two meanings: no such block, or a block that has no anchor.
std::optional<QString> anchorOfBlock(const std::vector<Block> &blocks, const QString &text)
{
    for (const Block &block : blocks)
        if (block.plainText() == text)
            return block.anchorID;
    return std::nullopt;
}

} // namespace tovra::SelfTest
