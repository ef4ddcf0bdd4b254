/*
 * Turns a stored node tree into a flat list of blocks and supplies the node readers that go with
 * it. Reader walks the nodes in document order, pushing a ListLevel on entering a list or
 * container and popping it on leaving, and stamps the blocks it produced with the levels then
 * open. Tables go through readTable, which starts a new Reader for cells that hold more than
 * paragraphs, so the two recurse into each other and share one depth count. Missing attributes
 * fall back to defaults, and nodes that cannot be read produce no block.
 */
#include "TovraCore/Blocks.h"

#include "TovraFoundation/ID.h"

namespace tovra {

namespace {

// Trees that passed validation nest far less; deeper content of an unvalidated tree is dropped
// rather than risking the stack.
constexpr int maxWalkDepth = 256;

// Gives nullptr both for absent attributes and for a missing key, while a key stored with a null
// value still gives a pointer. The pointer leads into the node's own map and lasts no longer than
// the node.
const JSONValue *attribute(const std::optional<Attrs> &attrs, const QString &key)
{
    if (!attrs)
        return nullptr;
    auto it = attrs->find(key);
    return it == attrs->end() ? nullptr : &it->second;
}

// Like boolAttr and intAttr, folds a missing key and a value its accessor does not yield into the
// same nullopt, so callers choose the default in one place with value_or.
std::optional<QString> textAttr(const std::optional<Attrs> &attrs, const QString &key)
{
    const JSONValue *v = attribute(attrs, key);
    return v ? v->stringValue() : std::nullopt;
}

std::optional<bool> boolAttr(const std::optional<Attrs> &attrs, const QString &key)
{
    const JSONValue *v = attribute(attrs, key);
    return v ? v->boolValue() : std::nullopt;
}

std::optional<std::int64_t> intAttr(const std::optional<Attrs> &attrs, const QString &key)
{
    const JSONValue *v = attribute(attrs, key);
    return v ? v->integerValue() : std::nullopt;
}

// Absent content reads as a shared empty list, so callers can loop or take a size without a test.
// The reference is tied to the node's lifetime.
const std::vector<DocNode> &children(const DocNode &node)
{
    static const std::vector<DocNode> none;
    return node.content ? *node.content : none;
}

std::optional<TextAlignment> textAlign(const DocNode &node)
{
    return textAlignmentFromValue(textAttr(node.attrs, QStringLiteral("textAlign")));
}

Inline textRun(const DocNode &child)
{
    Inline run = Inline::run(child.text.value_or(QString()));
    if (!child.marks)
        return run;
    // Marks add up in any order, and unknown types are ignored while the text is kept. If a valued
    // mark occurs twice the later one wins, even when its attribute is missing and so clears the
    // value.
    for (const MarkNode &mark : *child.marks) {
        if (auto bit = MarkSet::named(mark.type)) {
            run.marks.formUnion(*bit);
        } else if (mark.type == QLatin1String("link")) {
            // The address is kept as stored; the link policy is applied by normalFormatting when
            // blocks are written back.
            run.link = textAttr(mark.attrs, QStringLiteral("href"));
        } else if (mark.type == QLatin1String("textColor")) {
            run.colors.text = TextColors::normalize(textAttr(mark.attrs, QStringLiteral("color")));
        } else if (mark.type == QLatin1String("highlight")) {
            run.colors.highlight = TextColors::normalize(textAttr(mark.attrs, QStringLiteral("color")));
        } else if (mark.type == QLatin1String("fontFamily")) {
            const auto family = textAttr(mark.attrs, QStringLiteral("family"));
            run.colors.fontFamily = family ? fontFamilyNamed(*family) : std::nullopt;
        } else if (mark.type == QLatin1String("fontSize")) {
            run.colors.setFontSize(intAttr(mark.attrs, QStringLiteral("size")));
        }
    }
    return run;
}

// Children other than text and hard breaks are dropped. Neighbouring runs are not merged here;
// inlineNodes does that on writing.
std::vector<Inline> inlinesOf(const DocNode &node)
{
    std::vector<Inline> out;
    const auto &kids = children(node);
    out.reserve(kids.size());
    for (const DocNode &child : kids) {
        if (child.type == QLatin1String("text"))
            out.push_back(textRun(child));
        else if (child.type == QLatin1String("hardBreak"))
            out.push_back(Inline::hardBreak());
    }
    return out;
}

// Declared ahead because Reader::read calls it while its definition needs the complete Reader
// class.
TableData readTable(const DocNode &node, int depth);

class Reader {
public:
    // Blocks are appended to the caller's vector, which must outlive the reader. The levels are
    // taken by value, as they serve as the reader's own stack.
    explicit Reader(std::vector<Block> &out, std::vector<ListLevel> levels = {})
        : m_out(out), m_levels(std::move(levels))
    {
    }

    // Reads sibling nodes under the levels now open. With inItem set, `nodes` must be the children
    // of one single item, since the position in the list decides which block opens the item and
    // which continue it.
    void walk(const std::vector<DocNode> &nodes, bool inItem, bool checked, int depth)
    {
        // Content past the cap is left out silently, while blocks already read stay in the output.
        if (depth > maxWalkDepth)
            return;
        for (std::size_t i = 0; i < nodes.size(); ++i) {
            const DocNode &node = nodes[i];
            // Remembers a position rather than an iterator, because reading a node may grow the
            // vector and move its storage. One node can yield no block, one, or many.
            const std::size_t before = m_out.size();
            read(node, depth);
            // At the top level no list is open, so blocks keep an empty list context and inItem
            // has no effect.
            if (m_levels.empty())
                continue;
            for (std::size_t b = before; b < m_out.size(); ++b) {
                // Blocks of nested lists and containers already carry their own context.
                if (m_out[b].list)
                    continue;
                // For a checked task item with two paragraphs, the first block gets checked
                // without continuation and the second continuation without checked. This is what
                // list() in the build step uses to find the item boundaries again.
                m_out[b].list = ListContext{m_levels, inItem && i > 0, inItem && i == 0 && checked};
            }
        }
    }

private:
    void append(Block block) { m_out.push_back(std::move(block)); }

    // Handles one node by its type name. Block nodes append directly; lists and containers recurse
    // through walk with a greater depth. List context is not set here but by walk, once this
    // returns.
    void read(const DocNode &node, int depth)
    {
        const QString &type = node.type;
        if (type == QLatin1String("paragraph")) {
            Block b;
            b.inlines = inlinesOf(node);
            b.textAlign = textAlign(node);
            append(std::move(b));
        } else if (type == QLatin1String("heading")) {
            Block b;
            b.kind = BlockKind::heading(intAttr(node.attrs, QStringLiteral("level")).value_or(1));
            b.inlines = inlinesOf(node);
            b.textAlign = textAlign(node);
            b.anchorID = textAttr(node.attrs, QStringLiteral("anchorId"));
            b.collapsed = boolAttr(node.attrs, QStringLiteral("collapsed")).value_or(false);
            append(std::move(b));
        } else if (type == QLatin1String("codeBlock")) {
            Block b;
            b.kind = BlockKind::codeBlock(textAttr(node.attrs, QStringLiteral("language")));
            // Joins the text of all direct children and ignores their marks. Empty code leaves the
            // block without inline runs instead of adding an empty one.
            QString code;
            for (const DocNode &child : children(node))
                if (child.text)
                    code += *child.text;
            if (!code.isEmpty())
                b.inlines.push_back(Inline::run(std::move(code)));
            append(std::move(b));
        } else if (type == QLatin1String("image") || type == QLatin1String("attachment")) {
            // An image or attachment without a resourceId yields no block.
            if (auto kind = Blocks::resourceKind(node))
                append(Block{std::move(*kind)});
        } else if (type == QLatin1String("figure")) {
            const auto &kids = children(node);
            if (kids.empty())
                return;
            // The figure hangs on its first child: if that is not a readable image or attachment,
            // the caption is dropped with it.
            auto kind = Blocks::resourceKind(kids[0]);
            if (!kind)
                return;
            append(Block{std::move(*kind)});
            // A caption block follows even when the figure has no second child, so that a figure
            // holding an image can be recognised as a pair by captionFollows and built again as a
            // figure.
            Block caption{BlockKind::caption()};
            if (kids.size() > 1)
                caption.inlines = inlinesOf(kids[1]);
            append(std::move(caption));
        } else if (type == QLatin1String("horizontalRule")) {
            append(Block{BlockKind::divider()});
        } else if (type == QLatin1String("tableOfContents")) {
            append(Block{BlockKind::tableOfContents()});
        } else if (type == QLatin1String("task")) {
            TaskBlock task;
            task.taskID = textAttr(node.attrs, QStringLiteral("taskId")).value_or(QString());
            auto blockID = textAttr(node.attrs, QStringLiteral("blockId"));
            // A reference without a stored blockId gets a new identifier, so reading such a node
            // twice gives different values.
            task.blockID = blockID ? *blockID : ID::make();
            append(Block{BlockKind::taskRef(std::move(task))});
        } else if (type == QLatin1String("calendarEvent")) {
            EventBlock event;
            event.linkID = textAttr(node.attrs, QStringLiteral("linkId")).value_or(QString());
            event.collapsed = boolAttr(node.attrs, QStringLiteral("collapsed")).value_or(false);
            append(Block{BlockKind::eventRef(std::move(event))});
        } else if (type == QLatin1String("table")) {
            // The depth is passed on, raised by one, and a rich cell raises it once more, so each
            // nested table uses up two steps of the cap.
            append(Block{BlockKind::table(readTable(node, depth + 1))});
        } else if (type == QLatin1String("processDiagram")) {
            append(Block{BlockKind::process(Blocks::process(node))});
        } else if (type == QLatin1String("bulletList")) {
            list(node, ListKind::bullet(), depth);
        } else if (type == QLatin1String("orderedList")) {
            list(node, ListKind::ordered(), depth);
        } else if (type == QLatin1String("taskList")) {
            list(node, ListKind::task(), depth);
        } else if (type == QLatin1String("blockquote")) {
            container(node, ListKind::quote(), depth);
        } else if (type == QLatin1String("callout")) {
            const auto tone = textAttr(node.attrs, QStringLiteral("tone"));
            // A missing or unknown tone becomes info.
            const auto parsed = tone ? calloutToneNamed(*tone) : std::nullopt;
            container(node, ListKind::callout(parsed.value_or(CalloutTone::info)), depth);
        } else if (type == QLatin1String("toggle")) {
            // A toggle without a stored state reads as open.
            container(node, ListKind::toggle(boolAttr(node.attrs, QStringLiteral("open")).value_or(true)), depth);
        }
        // Anything else, with all it contains, is skipped.
    }

    void list(const DocNode &node, ListKind kind, int depth)
    {
        const JSONValue *orderedType = attribute(node.attrs, QStringLiteral("type"));
        // Each list gets a new listID. Two lists standing next to each other therefore stay apart,
        // because the build step groups adjacent blocks by that id alone. Start and type are read
        // for every list kind, though the build step writes them for ordered lists only.
        m_levels.emplace_back(kind, ID::make(), intAttr(node.attrs, QStringLiteral("start")).value_or(1),
                              orderedType ? *orderedType : JSONValue());
        // Every child counts as an item, whatever its type. An item without children produces no
        // block and so disappears from the flat list.
        for (const DocNode &item : children(node)) {
            const bool checked = boolAttr(item.attrs, QStringLiteral("checked")).value_or(false);
            walk(children(item), true, checked, depth + 1);
        }
        // Must match the push above; a level left behind would be stamped on all blocks that
        // follow.
        m_levels.pop_back();
    }

    void container(const DocNode &node, ListKind kind, int depth)
    {
        // The children share one new level and none is marked as opening or continuing an item. A
        // container without readable children leaves no trace, as levels exist only on blocks.
        m_levels.emplace_back(kind, ID::make());
        walk(children(node), false, false, depth + 1);
        m_levels.pop_back();
    }

    std::vector<Block> &m_out;
    // The levels around the nodes being read, outermost first.
    std::vector<ListLevel> m_levels;
};

// Cells may hold blocks that hold tables again (only outside the schema); the depth carries
// through so that such nesting ends at the same cap.
TableData readTable(const DocNode &node, int depth)
{
    TableData table;
    const auto &rowNodes = children(node);
    table.rows.reserve(rowNodes.size());
    for (const DocNode &rowNode : rowNodes) {
        std::vector<TableCell> row;
        const auto &cellNodes = children(rowNode);
        row.reserve(cellNodes.size());
        for (const DocNode &cellNode : cellNodes) {
            TableCell cell;
            // Any type other than tableHeader is read as an ordinary cell.
            cell.header = cellNode.type == QLatin1String("tableHeader");
            cell.colspan = intAttr(cellNode.attrs, QStringLiteral("colspan")).value_or(1);
            cell.rowspan = intAttr(cellNode.attrs, QStringLiteral("rowspan")).value_or(1);
            if (const JSONValue *widths = attribute(cellNode.attrs, QStringLiteral("colwidth"))) {
                // An array sets colwidth even if nothing in it is an integer, which gives an empty
                // list; entries that are not integers are skipped. Any other value, null included,
                // leaves it unset.
                if (const JSONValue::Array *array = widths->arrayValue()) {
                    std::vector<std::int64_t> kept;
                    for (const JSONValue &w : *array)
                        if (auto n = w.integerValue())
                            kept.push_back(*n);
                    cell.colwidth = std::move(kept);
                }
            }
            cell.formula = textAttr(cellNode.attrs, QStringLiteral("formula"));

            const auto &kids = children(cellNode);
            // True for a cell without children as well. Such a cell takes the simple path and
            // receives one empty paragraph below.
            const bool plain = std::all_of(kids.begin(), kids.end(),
                                           [](const DocNode &k) { return k.type == QLatin1String("paragraph"); });
            // Emptied first so that index i means the same paragraph in `paragraphs` and
            // `alignments`, and in `lines` for a rich cell.
            cell.paragraphs.clear();
            if (plain) {
                for (const DocNode &p : kids) {
                    cell.paragraphs.push_back(inlinesOf(p));
                    cell.alignments.push_back(textAlign(p));
                }
                if (cell.paragraphs.empty())
                    cell.paragraphs.emplace_back();
                // With no alignment set anywhere the list is emptied, so a cell without alignments
                // has a single representation. If one paragraph is aligned, the unset entries
                // remain to keep the indexes in step.
                if (std::all_of(cell.alignments.begin(), cell.alignments.end(),
                                [](const auto &a) { return !a.has_value(); }))
                    cell.alignments.clear();
            } else {
                std::vector<Block> blocks;
                // The new reader starts without levels, so lists in the cell begin at depth 0, as
                // tableCell expects when it calls sequence.
                Reader(blocks).walk(kids, false, false, depth + 1);
                bool anyAlignment = false;
                // Spreads each block over three parallel lists: alignment, inline runs, and kind
                // with list context. An index must be filled in all of them, so every pass pushes
                // to each one.
                for (Block &b : blocks) {
                    anyAlignment = anyAlignment || b.textAlign.has_value();
                    cell.alignments.push_back(b.textAlign);
                    cell.paragraphs.push_back(std::move(b.inlines));
                    cell.lines.push_back(CellLine{std::move(b.kind), std::move(b.list)});
                }
                if (!anyAlignment)
                    cell.alignments.clear();
            }
            row.push_back(std::move(cell));
        }
        table.rows.push_back(std::move(row));
    }
    return table;
}

} // namespace

std::vector<Block> Blocks::flatten(const DocNode &document)
{
    // The type of the root node is not examined. Absent content gives an empty list, and the
    // reserved size is only a first guess, since a list or table can hold more or fewer blocks
    // than one.
    std::vector<Block> out;
    if (!document.content)
        return out;
    out.reserve(document.content->size());
    Reader(out).walk(*document.content, false, false, 0);
    return out;
}

// Reads nodes as if they stood inside the given levels, outermost first, and appends to `into`.
// Blocks already there are not touched, as the walk only stamps those added after its own start.
// The depth count begins at 0 again.
void Blocks::walk(const std::vector<DocNode> &nodes, const std::vector<ListLevel> &levels, bool inItem, bool checked,
                  std::vector<Block> &into)
{
    Reader(into, levels).walk(nodes, inItem, checked, 0);
}

std::optional<BlockKind> Blocks::resourceKind(const DocNode &node)
{
    // Checked first, since neither kind can exist without it; a node of another type also gives
    // nullopt, even if it has the attribute.
    auto resourceID = textAttr(node.attrs, QStringLiteral("resourceId"));
    if (!resourceID)
        return std::nullopt;
    if (node.type == QLatin1String("image")) {
        ImageAttributes image;
        image.resourceID = std::move(*resourceID);
        image.alt = textAttr(node.attrs, QStringLiteral("alt"));
        if (const JSONValue *w = attribute(node.attrs, QStringLiteral("displayWidth")))
            image.displayWidth = w->numberValue();
        if (auto a = textAttr(node.attrs, QStringLiteral("alignment")))
            image.alignment = imageAlignmentNamed(*a);
        if (auto w = textAttr(node.attrs, QStringLiteral("wrap")))
            image.wrap = imageWrapNamed(*w);
        // Absence means false, matching the build step, which writes the key only when it is set.
        image.signature = boolAttr(node.attrs, QStringLiteral("signature")).value_or(false);
        return BlockKind::image(std::move(image));
    }
    if (node.type == QLatin1String("attachment")) {
        AttachmentAttributes attachment;
        attachment.resourceID = std::move(*resourceID);
        attachment.filename = textAttr(node.attrs, QStringLiteral("filename"));
        return BlockKind::attachment(std::move(attachment));
    }
    return std::nullopt;
}

// Decides whether the blocks at index and index + 1 form a figure. Both sequence and item rely on
// it before they read the second block, so the range check belongs to its contract.
bool Blocks::captionFollows(std::span<const Block> blocks, std::size_t index)
{
    // The first test is not redundant: for the largest size_t value, index + 1 wraps to 0 and the
    // second test alone could pass.
    if (index >= blocks.size() || index + 1 >= blocks.size())
        return false;
    const Block &image = blocks[index];
    const Block &caption = blocks[index + 1];
    if (!image.kind.isImage() || !caption.kind.isCaption())
        return false;
    // A caption that opens an item of its own belongs to that item and cannot be joined to the
    // image before it.
    if (caption.list && caption.list->startsItem())
        return false;
    const auto &a = image.levels();
    const auto &b = caption.levels();
    // Both must sit in exactly the same lists. Ids x, y on each side match; x against x, y does
    // not. Two blocks outside any list have no levels and match too.
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].listID != b[i].listID)
            return false;
    return true;
}

// ---------------------------------------------------------------------------
// Table and process diagram nodes

TableData Blocks::table(const DocNode &node) { return readTable(node, 0); }

ProcessDiagram Blocks::process(const DocNode &node)
{
    ProcessDiagram diagram;
    const auto &stepNodes = children(node);
    diagram.steps.reserve(stepNodes.size());
    for (const DocNode &stepNode : stepNodes) {
        ProcessStep step;
        // The step's text is joined from its direct children; marks on them are ignored.
        for (const DocNode &child : children(stepNode))
            if (child.text)
                step.text += *child.text;
        const auto &attrs = stepNode.attrs;
        // An unknown colour name leaves the step without a colour, and a missing shape keeps the
        // default of ProcessStep.
        if (auto color = textAttr(attrs, QStringLiteral("color")))
            step.color = processColorNamed(*color);
        step.filled = boolAttr(attrs, QStringLiteral("filled")).value_or(false);
        step.id = textAttr(attrs, QStringLiteral("id"));
        if (auto shape = textAttr(attrs, QStringLiteral("shape")))
            step.shape = ProcessShape(*shape);
        if (const JSONValue *links = attribute(attrs, QStringLiteral("links"))) {
            // An empty array still sets `links`, which keeps it distinct from a step without the
            // attribute.
            if (const JSONValue::Array *array = links->arrayValue()) {
                std::vector<ProcessLink> read;
                read.reserve(array->size());
                for (const JSONValue &element : *array) {
                    // Every array element yields one link, also when its target is missing, so
                    // positions in the stored array are preserved.
                    ProcessLink link;
                    if (const JSONValue *to = element.find(QStringLiteral("to")))
                        link.to = to->stringValue().value_or(QString());
                    if (const JSONValue *label = element.find(QStringLiteral("label")))
                        link.label = label->stringValue();
                    read.push_back(std::move(link));
                }
                step.links = std::move(read);
            }
        }
        step.note = textAttr(attrs, QStringLiteral("note"));
        diagram.steps.push_back(std::move(step));
    }
    const auto direction = textAttr(node.attrs, QStringLiteral("direction"));
    // Everything except "down" reads as right, including a missing attribute, which is how the
    // build step writes that direction.
    diagram.direction =
        direction && *direction == QLatin1String("down") ? ProcessDirection::down : ProcessDirection::right;
    return diagram;
}

// Used by tableCell for header and ordinary cells alike. Both spans and colwidth are always
// present, with null for unset widths, whereas formula appears only when the cell has one.
Attrs Blocks::cellAttributes(const TableCell &cell)
{
    Attrs attrs;
    attrs.emplace(QStringLiteral("colspan"), JSONValue(static_cast<long long>(cell.colspan)));
    attrs.emplace(QStringLiteral("rowspan"), JSONValue(static_cast<long long>(cell.rowspan)));
    if (cell.colwidth) {
        JSONValue::Array widths;
        widths.reserve(cell.colwidth->size());
        for (std::int64_t w : *cell.colwidth)
            widths.emplace_back(static_cast<long long>(w));
        attrs.emplace(QStringLiteral("colwidth"), JSONValue(std::move(widths)));
    } else {
        attrs.emplace(QStringLiteral("colwidth"), JSONValue());
    }
    if (cell.formula)
        attrs.emplace(QStringLiteral("formula"), JSONValue(*cell.formula));
    return attrs;
}

} // namespace tovra
