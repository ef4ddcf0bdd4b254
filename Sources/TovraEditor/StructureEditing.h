// Pieces the structure edits of the text view share: block attributes made from others,
// list contexts continued, and paragraph text carrying a block. Main thread only.
#pragma once

#include "TovraEditor/TovraTextView.h"

#include <optional>
#include <vector>

namespace tovra::StructureEditing {

// A paragraph terminator as a string.
inline const QString newline = QString(QChar(Projection::terminator));
// Items added inside containers stay within the schema's 32 list levels.
inline constexpr std::size_t maxLevelsForNesting = 31;

// Kind paragraph, no anchor, not collapsed, with the given list and alignment.
BlockAttribute::Pointer plainBlock(std::optional<ListContext> list,
                                   std::optional<TextAlignment> align = std::nullopt);
// The same levels and checked flag, continuing the item; no list stays none.
std::optional<ListContext> continued(std::optional<ListContext> list);
BlockAttribute::Pointer withList(const BlockAttribute &block, std::optional<ListContext> list);
// Text with the typing attributes of `block`: no marks, no link, no colours.
AttributedText blockText(const TovraTextView &view, const QString &text, const BlockAttribute::Pointer &block);
// The view's text in `range` with `block` over it; attachment characters keep their own.
AttributedText retagged(const TovraTextView &view, TextRange range, const BlockAttribute::Pointer &block);
ListLevel newLevel(const TovraTextView &view, ListKind kind, std::int64_t start = 1);
// From the first paragraph's start to the end of the last one with its terminator.
TextRange span(const std::vector<Projection::Paragraph> &paragraphs);
// The paragraph after `p`, if `p` has a terminator and text follows.
std::optional<Projection::Paragraph> next(const TovraTextView &view, const Projection::Paragraph &p);
// The paragraph before `p`, unless `p` is the first.
std::optional<Projection::Paragraph> previous(const TovraTextView &view, const Projection::Paragraph &p);
BlockAttribute::Pointer blockOf(const TovraTextView &view, const Projection::Paragraph &p);
// Sets `block` over `range` of a storage being edited, leaving attachment characters' own blocks.
void setBlock(const TovraTextView &view, TextStorage &storage, TextRange range, const BlockAttribute::Pointer &block);
// The toggle's title line: the first paragraph of the text that carries the toggle's identifier.
bool isToggleTitle(const TovraTextView &view, const Projection::Paragraph &p, const QString &toggleID);
// Heading and code back to body text: no anchor, not collapsed, list and alignment kept ("Body Text").
void makeBodyText(TovraTextView &view, const Projection::Paragraph &p);

} // namespace tovra::StructureEditing
