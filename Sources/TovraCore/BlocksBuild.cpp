// Blocks -> stored tree. The nesting that blocks carry only in their list contexts is
// rebuilt from runs of equal listIDs; inline runs are brought into the marks' normal form
// and merged. Nested levels work on sub-ranges of the caller's array, never on copies.
#include "TovraCore/Blocks.h"

#include "TovraFoundation/ID.h"
#include "TovraCore/LinkPolicy.h"

#include <QtCore/QSet>

#include <algorithm>
#include <array>

namespace tovra {

namespace {

using Slice = std::span<const Block>;
using Nodes = std::vector<DocNode>;

// An empty list becomes nullopt, so a paragraph, heading or caption without inline nodes is
// written with no content at all, the same shape emptyParagraph() gives, instead of an empty
// array.
std::optional<Nodes> contentOrAbsent(Nodes nodes)
{
    if (nodes.empty())
        return std::nullopt;
    return nodes;
}

// Filler node used where a paragraph must stand but no block supplies one: an item that opens with
// an atom or a deeper list, and a document with no blocks.
DocNode emptyParagraph() { return DocNode(QStringLiteral("paragraph")); }

// An unset text becomes a default JSONValue, so the attribute key is still written. Keys that must
// vanish when unset are added with emplace instead.
JSONValue optionalText(const std::optional<QString> &text) { return text ? JSONValue(*text) : JSONValue(); }

// The formatting a run is written with: what the schema accepts, nothing more.
struct Formatting {
    MarkSet marks;
    std::optional<QString> link;
    TextColors colors;

    // Member-wise equality is what inlineNodes uses to decide whether two runs merge, so a field
    // added here also splits runs that differ in it.
    friend bool operator==(const Formatting &, const Formatting &) = default;
};

// Reduces a run to the form in which equal-looking formatting compares equal. Both the merge test
// and the written marks use this result, so a rule applied only in markNodes would leave
// neighbouring text nodes with identical marks.
Formatting normalFormatting(const Inline &run)
{
    Formatting f;
    // Code excludes everything else: a run that is bold, linked and code comes out as code alone,
    // which lets it merge with a plain code run next to it.
    if (run.marks.contains(MarkSet::code)) {
        f.marks = MarkSet::code;
        return f;
    }
    // Bit 128 names no mark and is never written, so it must not keep equal runs apart.
    f.marks = run.marks.intersection(MarkSet(0x7F));
    // The two cannot stand together; superscript wins when a run carries both.
    if (f.marks.contains(MarkSet::superscript) && f.marks.contains(MarkSet::subscript))
        f.marks.subtract(MarkSet::subscript);
    // A link the policy refuses is dropped while the run's text stays, so such a run can merge
    // with unlinked neighbours of the same formatting.
    if (run.link && LinkPolicy::isAllowed(*run.link))
        f.link = run.link;
    f.colors.text = TextColors::normalize(run.colors.text);
    f.colors.highlight = TextColors::normalize(run.colors.highlight);
    f.colors.fontFamily = run.colors.fontFamily;
    f.colors.setFontSize(run.colors.fontSize());
    return f;
}

// Mark names as shared strings: building a name per text node would allocate each time.
struct NamedMark {
    MarkSet mark;
    QString name;
};

// Built once, on the first call, and then shared by reference. The array order is the order in
// which the marks are written.
const std::array<NamedMark, 5> &firstMarks()
{
    static const std::array<NamedMark, 5> marks{{{MarkSet::bold, QStringLiteral("bold")},
                                                 {MarkSet::italic, QStringLiteral("italic")},
                                                 {MarkSet::underline, QStringLiteral("underline")},
                                                 {MarkSet::strike, QStringLiteral("strike")},
                                                 {MarkSet::code, QStringLiteral("code")}}};
    return marks;
}

// Kept apart from firstMarks() because the link, colour and font marks are written between the two
// groups.
const std::array<NamedMark, 2> &lastMarks()
{
    static const std::array<NamedMark, 2> marks{{{MarkSet::superscript, QStringLiteral("superscript")},
                                                 {MarkSet::subscript, QStringLiteral("subscript")}}};
    return marks;
}

// In the canonical order: plain marks, the valued marks, then superscript and subscript.
std::vector<MarkNode> markNodes(const Formatting &f)
{
    // Expects a Formatting from normalFormatting and does no filtering of its own. Plain text
    // returns early with an empty vector, which inlineNodes turns into absent marks.
    std::vector<MarkNode> marks;
    if (f.marks.isEmpty() && !f.link && f.colors.isEmpty())
        return marks;
    marks.reserve(4);
    for (const NamedMark &m : firstMarks())
        if (f.marks.contains(m.mark))
            marks.emplace_back(m.name);
    // Builds a mark that holds exactly one attribute. Type and key are taken by value so that they
    // can be moved into the node.
    const auto valued = [&marks](QString type, QString key, JSONValue value) {
        marks.emplace_back(std::move(type), Attrs{{std::move(key), std::move(value)}});
    };
    if (f.link)
        valued(QStringLiteral("link"), QStringLiteral("href"), *f.link);
    if (f.colors.text)
        valued(QStringLiteral("textColor"), QStringLiteral("color"), *f.colors.text);
    if (f.colors.highlight)
        valued(QStringLiteral("highlight"), QStringLiteral("color"), *f.colors.highlight);
    if (f.colors.fontFamily)
        valued(QStringLiteral("fontFamily"), QStringLiteral("family"), rawValue(*f.colors.fontFamily));
    if (auto size = f.colors.fontSize())
        valued(QStringLiteral("fontSize"), QStringLiteral("size"), JSONValue(double(*size)));
    for (const NamedMark &m : lastMarks())
        if (f.marks.contains(m.mark))
            marks.emplace_back(m.name);
    return marks;
}

// Runs with equal normal formatting merge into one text node; empty runs vanish without
// separating their neighbours; a hard break always ends the text before it.
Nodes inlineNodes(const std::vector<Inline> &inlines)
{
    // Works with one open text node: pendingText gathers characters while pending holds their
    // formatting. For bold "ab", an empty italic run and bold "cd", the empty run is skipped
    // before its formatting is looked at, so one bold node "abcd" results.
    Nodes out;
    out.reserve(inlines.size());
    QString pendingText;
    Formatting pending;
    // Does nothing while no text is waiting. That makes it harmless before the first run, between
    // two hard breaks and at the end of an empty list.
    const auto flush = [&] {
        if (pendingText.isEmpty())
            return;
        std::vector<MarkNode> marks = markNodes(pending);
        std::optional<std::vector<MarkNode>> written;
        if (!marks.empty())
            written = std::move(marks);
        out.emplace_back(QStringLiteral("text"), std::nullopt, std::nullopt, std::move(written),
                         std::move(pendingText));
        // A moved-from string has no guaranteed value, so it is cleared explicitly before the next
        // run appends to it.
        pendingText.clear();
    };
    for (const Inline &run : inlines) {
        // Breaks are tested before the empty-text check, so a break is written whatever text its
        // run holds.
        if (run.isHardBreak()) {
            flush();
            out.emplace_back(QStringLiteral("hardBreak"));
            continue;
        }
        if (run.text.isEmpty())
            continue;
        Formatting f = normalFormatting(run);
        // The flush must come before pending is overwritten, since it writes the gathered text
        // with the old formatting. After a hard break pending is still the earlier formatting, but
        // with no text waiting the comparison has no effect on the output.
        if (f != pending)
            flush();
        pending = std::move(f);
        pendingText += run.text;
    }
    flush();
    return out;
}

// Returns no attributes at all when the alignment is unset, so an unaligned paragraph carries no
// textAlign key.
std::optional<Attrs> alignment(const std::optional<TextAlignment> &align)
{
    if (!align)
        return std::nullopt;
    return Attrs{{QStringLiteral("textAlign"), rawValue(*align)}};
}

// Depth counts from 0 at the outermost list. The result points into the block, so it is valid only
// while the caller's array is; nullptr means the block lies outside any list at this depth.
const ListLevel *levelAt(const Block &block, std::size_t depth)
{
    const auto &levels = block.levels();
    return depth < levels.size() ? &levels[depth] : nullptr;
}

// One call of build: the identifier source and the heading anchors handed out so far,
// shared by the whole document, rich table cells included.
class BuildContext {
public:
    // Keeps only a reference to makeID, so the function object must outlive the context.
    explicit BuildContext(const Blocks::MakeID &makeID) : m_makeID(makeID) {}

    // Turns a range into sibling nodes, taking the levels above `depth` as already handled. With
    // list ids x, x, none, x at this depth it gives a list of two blocks, a text block, then a
    // second list: only adjacent blocks are grouped. It recurses through list() and item() with
    // depth + 1 and ends where blocks have no further level.
    Nodes sequence(Slice blocks, std::size_t depth)
    {
        Nodes out;
        std::size_t i = 0;
        while (i < blocks.size()) {
            // The list test comes first, so an image and caption inside a deeper list are paired
            // by the call for that depth and not here.
            if (const ListLevel *level = levelAt(blocks[i], depth)) {
                std::size_t end = i + 1;
                while (end < blocks.size()) {
                    const ListLevel *next = levelAt(blocks[end], depth);
                    if (!next || next->listID != level->listID)
                        break;
                    ++end;
                }
                out.push_back(list(blocks.subspan(i, end - i), depth));
                i = end;
            } else if (Blocks::captionFollows(blocks, i)) {
                // captionFollows has checked that index i + 1 exists within this range. A caption
                // that is not paired this way falls through to textblock and becomes a paragraph.
                out.push_back(figure(blocks[i], blocks[i + 1]));
                i += 2;
            } else {
                out.push_back(textblock(blocks[i], false));
                ++i;
            }
        }
        return out;
    }

private:
    // `run` is non-empty and every block in it has a level at `depth`.
    DocNode list(Slice run, std::size_t depth)
    {
        // The first block speaks for the whole run: kind, start, tone and open state are read from
        // its level, and later blocks are matched by listID alone.
        const ListLevel &level = run.front().levels()[depth];
        const ListKind &kind = level.kind;
        switch (kind.tag()) {
        case ListKind::Tag::callout:
            // Containers have no item nodes, so the whole run goes straight to the next depth.
            // Every block in it has a level here, which leaves the container with at least one
            // child.
            return DocNode(QStringLiteral("callout"), Attrs{{QStringLiteral("tone"), rawValue(kind.tone())}},
                           sequence(run, depth + 1));
        case ListKind::Tag::toggle:
            return DocNode(QStringLiteral("toggle"), Attrs{{QStringLiteral("open"), kind.isOpen()}},
                           sequence(run, depth + 1));
        case ListKind::Tag::quote:
            return DocNode(QStringLiteral("blockquote"), std::nullopt, sequence(run, depth + 1));
        case ListKind::Tag::bullet:
        case ListKind::Tag::ordered:
        case ListKind::Tag::task:
            break;
        }

        const bool task = kind.tag() == ListKind::Tag::task;
        Nodes items;
        std::size_t start = 0;
        // Runs one step past the end so that the last item is closed by the same code as the
        // others. With level counts 1, 2, 1 (continuation), 1 at depth 0, the cuts fall at 3 and
        // 4: the first item takes three blocks, the second takes one.
        for (std::size_t i = 1; i <= run.size(); ++i) {
            if (i < run.size()) {
                const Block &b = run[i];
                // Only a block whose innermost level is this list can open an item; deeper blocks
                // and continuations stay with the item before them. The run's first block is never
                // tested and begins an item in any case.
                const bool opensItem = b.levels().size() == depth + 1 && !(b.list && b.list->continuation);
                if (!opensItem)
                    continue;
            }
            items.push_back(item(run.subspan(start, i - start), depth, task));
            start = i;
        }

        if (kind.tag() == ListKind::Tag::bullet)
            return DocNode(QStringLiteral("bulletList"), std::nullopt, std::move(items));
        if (task)
            return DocNode(QStringLiteral("taskList"), std::nullopt, std::move(items));
        return DocNode(QStringLiteral("orderedList"),
                       Attrs{{QStringLiteral("start"), JSONValue(double(level.start))},
                             {QStringLiteral("type"), level.orderedType}},
                       std::move(items));
    }

    // Every item node begins with a paragraph, as the schema requires.
    DocNode item(Slice blocks, std::size_t depth, bool task)
    {
        // `rest` counts the leading blocks consumed here; those after it are built by sequence one
        // level deeper, where continuations become text blocks and deeper levels become nested
        // lists.
        Nodes content;
        bool checked = false;
        std::size_t rest = 0;
        const Block &first = blocks.front();
        if (first.levels().size() == depth + 1) {
            // The tick is read from the block that opens the item. An item that starts with a
            // deeper block has no such block and is written unchecked.
            checked = task && first.list && first.list->checked;
            if (first.kind.isAtom()) {
                content.push_back(emptyParagraph());
                // The caption has to be taken along with its image here, because the remaining
                // blocks are handed on without the image and could no longer be paired.
                if (Blocks::captionFollows(blocks, 0)) {
                    content.push_back(figure(first, blocks[1]));
                    rest = 2;
                } else {
                    content.push_back(textblock(first, false));
                    rest = 1;
                }
            } else {
                // Forces a heading or code block at the start of an item to be written as a
                // paragraph. Further on in the item both keep their own node type.
                content.push_back(textblock(first, true));
                rest = 1;
            }
        } else {
            // The item opens with a deeper list, so nothing is consumed: rest stays 0 and the
            // first block is built by the sequence call below.
            content.push_back(emptyParagraph());
        }
        Nodes inner = sequence(blocks.subspan(rest), depth + 1);
        content.insert(content.end(), std::make_move_iterator(inner.begin()), std::make_move_iterator(inner.end()));

        if (task)
            return DocNode(QStringLiteral("taskItem"), Attrs{{QStringLiteral("checked"), checked}}, std::move(content));
        return DocNode(QStringLiteral("listItem"), std::nullopt, std::move(content));
    }

    // Callers must have confirmed the pair with captionFollows. The caption contributes its inline
    // content only.
    DocNode figure(const Block &image, const Block &caption)
    {
        Nodes content;
        content.push_back(textblock(image, false));
        content.push_back(DocNode(QStringLiteral("figureCaption"), std::nullopt, contentOrAbsent(inlineNodes(caption.inlines))));
        return DocNode(QStringLiteral("figure"), std::nullopt, std::move(content));
    }

    DocNode paragraph(const Block &block)
    {
        return DocNode(QStringLiteral("paragraph"), alignment(block.textAlign), contentOrAbsent(inlineNodes(block.inlines)));
    }

    // Writes one block, ignoring its list context. forceParagraph affects headings and code blocks
    // alone; the other kinds come out the same either way.
    DocNode textblock(const Block &block, bool forceParagraph)
    {
        const BlockKind &kind = block.kind;
        switch (kind.tag()) {
        case BlockKind::Tag::paragraph:
        case BlockKind::Tag::caption:
            return paragraph(block);
        case BlockKind::Tag::heading:
            return forceParagraph ? paragraph(block) : heading(block);
        case BlockKind::Tag::codeBlock:
            return forceParagraph ? paragraph(block) : codeBlock(block);
        case BlockKind::Tag::image:
            // This and the accessors in the cases below are dereferenced unchecked, so each must
            // yield a value for the tag its case has matched.
            return image(*kind.imageAttributes());
        case BlockKind::Tag::attachment: {
            const AttachmentAttributes &a = *kind.attachmentAttributes();
            return DocNode(QStringLiteral("attachment"), Attrs{{QStringLiteral("resourceId"), a.resourceID},
                                                               {QStringLiteral("filename"), optionalText(a.filename)}});
        }
        case BlockKind::Tag::taskRef: {
            const TaskBlock &t = *kind.taskBlock();
            return DocNode(QStringLiteral("task"),
                           Attrs{{QStringLiteral("taskId"), t.taskID}, {QStringLiteral("blockId"), t.blockID}});
        }
        case BlockKind::Tag::eventRef: {
            const EventBlock &e = *kind.eventBlock();
            return DocNode(QStringLiteral("calendarEvent"),
                           Attrs{{QStringLiteral("linkId"), e.linkID}, {QStringLiteral("collapsed"), e.collapsed}});
        }
        case BlockKind::Tag::divider:
            return DocNode(QStringLiteral("horizontalRule"));
        case BlockKind::Tag::tableOfContents:
            return DocNode(QStringLiteral("tableOfContents"));
        case BlockKind::Tag::table:
            return table(*kind.tableData());
        case BlockKind::Tag::process:
            return process(*kind.processDiagram());
        }
        // The switch has no default, so that a compiler can warn about an unhandled tag. Where
        // assertions are disabled, the block is still written as a paragraph with its inline text.
        Q_ASSERT(false);
        return paragraph(block);
    }

    DocNode heading(const Block &block)
    {
        // A missing level counts as 1 and others are pulled into range, so 0 becomes 1 and 6
        // becomes 4.
        const std::int64_t level = std::clamp<std::int64_t>(block.kind.headingLevel().value_or(1), 1, 4);
        QString anchor;
        // The first heading to use an anchor keeps it. If two headings carry "a", the second gets
        // a new identifier, so reordering the traversal would change which one keeps its anchor.
        if (block.anchorID && !block.anchorID->isEmpty() && !m_anchors.contains(*block.anchorID))
            anchor = *block.anchorID;
        else
            anchor = makeID();
        // Generated anchors are recorded too, so a later heading cannot reuse one of them.
        m_anchors.insert(anchor);

        Attrs attrs{{QStringLiteral("level"), JSONValue(double(level))},
                    {QStringLiteral("anchorId"), anchor},
                    {QStringLiteral("collapsed"), block.collapsed}};
        if (block.textAlign)
            attrs.emplace(QStringLiteral("textAlign"), rawValue(*block.textAlign));
        return DocNode(QStringLiteral("heading"), std::move(attrs), contentOrAbsent(inlineNodes(block.inlines)));
    }

    static DocNode codeBlock(const Block &block)
    {
        // The code becomes a single text node without marks; empty code leaves the node without
        // content.
        const QString text = plainText(block.inlines);
        std::optional<Nodes> content;
        if (!text.isEmpty())
            content = Nodes{DocNode(QStringLiteral("text"), std::nullopt, std::nullopt, std::nullopt, text)};
        return DocNode(QStringLiteral("codeBlock"),
                       Attrs{{QStringLiteral("language"), optionalText(block.kind.codeLanguage())}}, std::move(content));
    }

    static DocNode image(const ImageAttributes &a)
    {
        // These keys are always written, with a null value when unset. The signature key differs:
        // it appears only when true, and resourceKind reads its absence as false.
        Attrs attrs{
            {QStringLiteral("resourceId"), a.resourceID},
            {QStringLiteral("alt"), optionalText(a.alt)},
            {QStringLiteral("displayWidth"), a.displayWidth ? JSONValue(*a.displayWidth) : JSONValue()},
            {QStringLiteral("alignment"), a.alignment ? JSONValue(rawValue(*a.alignment)) : JSONValue()},
            {QStringLiteral("wrap"), a.wrap ? JSONValue(rawValue(*a.wrap)) : JSONValue()},
        };
        if (a.signature)
            attrs.emplace(QStringLiteral("signature"), true);
        return DocNode(QStringLiteral("image"), std::move(attrs));
    }

    DocNode table(const TableData &given)
    {
        // Works on a normalized copy and leaves the caller's table unchanged.
        const TableData data = given.normalized();
        Nodes rows;
        rows.reserve(data.rows.size());
        for (const auto &row : data.rows) {
            Nodes cells;
            cells.reserve(row.size());
            for (const TableCell &cell : row)
                cells.push_back(tableCell(cell));
            rows.push_back(DocNode(QStringLiteral("tableRow"), std::nullopt, std::move(cells)));
        }
        return DocNode(QStringLiteral("table"), std::nullopt, std::move(rows));
    }

    DocNode tableCell(const TableCell &cell)
    {
        Nodes content;
        // True for an empty `lines` as well, which is how readTable leaves a cell made of
        // paragraphs only. Such cells need no list rebuilding.
        const bool plain = std::all_of(cell.lines.begin(), cell.lines.end(), [](const CellLine &l) { return l.isPlain(); });
        if (plain) {
            content.reserve(cell.paragraphs.size());
            for (std::size_t i = 0; i < cell.paragraphs.size(); ++i)
                content.push_back(DocNode(QStringLiteral("paragraph"), alignment(cell.alignment(i)),
                                          contentOrAbsent(inlineNodes(cell.paragraphs[i]))));
        } else {
            const std::vector<Block> blocks = cell.blocks();
            // Depth restarts at 0 because list levels inside a cell are counted from the cell, not
            // from the list the table may sit in. Using the same context keeps heading anchors
            // unique across cells and body.
            content = sequence(blocks, 0);
        }
        return DocNode(cell.header ? QStringLiteral("tableHeader") : QStringLiteral("tableCell"),
                       Blocks::cellAttributes(cell), std::move(content));
    }

    static DocNode process(const ProcessDiagram &given)
    {
        const ProcessDiagram diagram = given.normalized();
        std::optional<Attrs> attrs;
        // Only the downward direction is written. Blocks::process reads a missing attribute as
        // right, so the two sides must keep the same default.
        if (diagram.direction == ProcessDirection::down)
            attrs = Attrs{{QStringLiteral("direction"), QStringLiteral("down")}};
        Nodes steps;
        steps.reserve(diagram.steps.size());
        for (const ProcessStep &step : diagram.steps)
            steps.push_back(processStep(step));
        return DocNode(QStringLiteral("processDiagram"), std::move(attrs), std::move(steps));
    }

    static DocNode processStep(const ProcessStep &step)
    {
        Attrs attrs{{QStringLiteral("color"), step.color ? JSONValue(rawValue(*step.color)) : JSONValue()},
                    {QStringLiteral("filled"), step.filled}};
        if (step.id)
            attrs.emplace(QStringLiteral("id"), *step.id);
        // The default shape is left out; every other shape is written by its raw value.
        if (step.shape != ProcessShape::process())
            attrs.emplace(QStringLiteral("shape"), step.shape.rawValue);
        // An empty but present list is written as an empty array, distinct from no links
        // attribute, and Blocks::process keeps that distinction.
        if (step.links) {
            JSONValue::Array links;
            links.reserve(step.links->size());
            for (const ProcessLink &link : *step.links) {
                Attrs l{{QStringLiteral("to"), link.to}};
                if (link.label)
                    l.emplace(QStringLiteral("label"), *link.label);
                links.emplace_back(std::move(l));
            }
            attrs.emplace(QStringLiteral("links"), std::move(links));
        }
        if (step.note)
            attrs.emplace(QStringLiteral("note"), *step.note);
        std::optional<Nodes> content;
        if (!step.text.isEmpty())
            content = Nodes{DocNode(QStringLiteral("text"), std::nullopt, std::nullopt, std::nullopt, step.text)};
        return DocNode(QStringLiteral("processStep"), std::move(attrs), std::move(content));
    }

    // An empty function object stands for the default source, ID::make().
    QString makeID() { return m_makeID ? m_makeID() : ID::make(); }

    const Blocks::MakeID &m_makeID;
    QSet<QString> m_anchors;
};

} // namespace

DocNode Blocks::build(const std::vector<Block> &blocks, const MakeID &makeID)
{
    // A fresh context per call: the set of used anchors starts empty and is not carried between
    // documents.
    BuildContext context(makeID);
    Nodes content = context.sequence(blocks, 0);
    // A document node is never written without children; an empty block list gives one empty
    // paragraph.
    if (content.empty())
        content.push_back(emptyParagraph());
    return DocNode(QStringLiteral("doc"), std::nullopt, std::move(content));
}

} // namespace tovra
