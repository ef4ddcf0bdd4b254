/*
 * Building blocks for edits that change the kind, list or alignment of paragraphs: they make block
 * attributes, build or retag text with them and step from paragraph to paragraph. A block is
 * stored as an attribute on characters, and attachment characters inside a paragraph carry blocks
 * of their own. Code that writes one block over a range therefore has to put those back
 * afterwards.
 */
#include "TovraEditor/StructureEditing.h"

#include "TovraEditor/ResourceEditing.h"

namespace tovra::StructureEditing {

BlockAttribute::Pointer plainBlock(std::optional<ListContext> list, std::optional<TextAlignment> align)
{
    if (!list && !align)
        return BlockAttribute::paragraph();
    return std::make_shared<const BlockAttribute>(BlockKind::paragraph(), std::nullopt, false, std::move(list), align);
}

std::optional<ListContext> continued(std::optional<ListContext> list)
{
    if (list)
        list->continuation = true;
    return list;
}

BlockAttribute::Pointer withList(const BlockAttribute &block, std::optional<ListContext> list)
{
    BlockAttribute::Changes changes;
    changes.list = std::move(list);
    return block.with(changes);
}

AttributedText blockText(const TovraTextView &view, const QString &text, const BlockAttribute::Pointer &block)
{
    return AttributedText(text, view.style().typingAttributes(block, {}, std::nullopt, {}));
}

AttributedText retagged(const TovraTextView &view, TextRange range, const BlockAttribute::Pointer &block)
{
    AttributedText copy = view.textStorage().text().attributedSubstring(range);
    if (copy.isEmpty())
        return copy;
    // Covers the attachment characters in the copy as well, so their blocks are restored after it,
    // from the same range of the note. The note itself isn't touched.
    copy.addAttribute(AttributeKey::Block, AttributeValue(block), TextRange(0, copy.length()));
    ResourceEditing::restoreResourceBlocks(view, copy, range);
    return copy;
}

ListLevel newLevel(const TovraTextView &view, ListKind kind, std::int64_t start)
{
    return ListLevel(kind, view.delegate().makeID(), start);
}

// Expects the paragraphs in text order, as only the first and last are read. Contents at 5 to 9
// and 10 to 14, each with a terminator, give location 5 and length 10.
TextRange span(const std::vector<Projection::Paragraph> &paragraphs)
{
    if (paragraphs.empty())
        return TextRange();
    const qsizetype s = paragraphs.front().content.location;
    return TextRange(s, paragraphs.back().full().end() - s);
}

std::optional<Projection::Paragraph> next(const TovraTextView &view, const Projection::Paragraph &p)
{
    const qsizetype at = p.full().end();
    // A terminator at the very end of the text has no paragraph after it here.
    if (!p.hasTerminator || at >= view.length())
        return std::nullopt;
    return view.structure().paragraph(at);
}

std::optional<Projection::Paragraph> previous(const TovraTextView &view, const Projection::Paragraph &p)
{
    if (p.content.location == 0)
        return std::nullopt;
    // The character before a paragraph is the terminator of the one above, so the lookup lands
    // there.
    return view.structure().paragraph(p.content.location - 1);
}

BlockAttribute::Pointer blockOf(const TovraTextView &view, const Projection::Paragraph &p)
{
    return Projection::blockAttribute(view.textStorage().text(), p.content.location);
}

void setBlock(const TovraTextView &view, TextStorage &storage, TextRange range, const BlockAttribute::Pointer &block)
{
    // Read before the block is written, since the write replaces the attachments' own blocks. An
    // atom's block is meant for the attachment character itself, so nothing is put back then.
    std::vector<TovraTextView::ResourceCharacter> resources;
    if (!block->kind().isAtom())
        resources = view.structure().resourceCharacters(range);
    storage.addAttribute(AttributeKey::Block, AttributeValue(block), range);
    for (const auto &r : resources)
        storage.addAttribute(AttributeKey::Block, AttributeValue(r.block), TextRange(r.location, 1));
}

// The title is the first paragraph in the note with the toggle's id at any list level. The scan
// reaches one character into `p`, enough to include it, and the first paragraph found decides: an
// earlier one makes the answer false.
bool isToggleTitle(const TovraTextView &view, const Projection::Paragraph &p, const QString &toggleID)
{
    for (const auto &q : Projection::paragraphs(view.string(), TextRange(0, p.content.location + 1))) {
        const auto &list = blockOf(view, q)->list();
        if (list && std::any_of(list->levels.begin(), list->levels.end(),
                                [&](const ListLevel &l) { return l.listID == toggleID; }))
            return q == p;
    }
    return false;
}

void makeBodyText(TovraTextView &view, const Projection::Paragraph &p)
{
    const auto b = blockOf(view, p);
    BlockAttribute::Changes changes;
    changes.kind = BlockKind::paragraph();
    changes.anchorID = std::optional<QString>();
    changes.collapsed = false;
    // Built from the present block, not from `plainBlock`, so that only the properties set above
    // are changed. Attachments in the paragraph keep their blocks through `setBlock`.
    const auto body = b->with(changes);
    view.rewriteBlocks(
        p.full(), [&](TextStorage &s) { setBlock(view, s, p.full(), body); }, QStringLiteral("Body Text"));
}

} // namespace tovra::StructureEditing
