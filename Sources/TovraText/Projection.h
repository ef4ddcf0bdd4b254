// The mapping between a note's flat block list and the editor's attributed text, and the
// paragraph scanning every editing operation uses. Stateless functions callable from any
// thread, as long as the text they read is not mutated meanwhile.
#pragma once

#include "TovraCore/Blocks.h"
#include "TovraText/AttributedText.h"
#include "TovraText/BlockAttribute.h"

#include <optional>
#include <vector>

namespace tovra {

class EditorStyle;

namespace Projection {

inline constexpr char16_t terminator = u'\n';
inline constexpr char16_t lineSeparator = u'\u2028';
inline constexpr char16_t attachmentCharacter = u'\uFFFC';

// A paragraph's characters without its terminator, and whether a terminator follows.
struct Paragraph {
    TextRange content;
    bool hasTerminator = false;

    TextRange full() const { return TextRange(content.location, content.length + (hasTerminator ? 1 : 0)); }
    friend bool operator==(const Paragraph &, const Paragraph &) = default;
};

AttributedText attributedString(const std::vector<Block> &blocks, const EditorStyle &style);

// One block per paragraph the range touches; the whole text when `range` is absent.
std::vector<Block> blocks(const AttributedText &text, std::optional<TextRange> range = std::nullopt);
Block block(const AttributedText &text, const Paragraph &paragraph);

// Every paragraph from the one containing range.location that starts before range.end(); at least one.
std::vector<Paragraph> paragraphs(const QString &string, TextRange range);
Paragraph paragraph(const QString &string, qsizetype index);
// Just after the last "\n" before `index` (the unit at index is not looked at), or 0.
qsizetype paragraphStart(const QString &string, qsizetype index);
// The first "\n" at or after `index` (negative counts as 0).
std::optional<qsizetype> nextTerminator(const QString &string, qsizetype index);
// The same, read from the text's characters without joining them into one string.
std::vector<Paragraph> paragraphs(const AttributedText &text, TextRange range);
Paragraph paragraph(const AttributedText &text, qsizetype index);
qsizetype paragraphStart(const AttributedText &text, qsizetype index);
std::optional<qsizetype> nextTerminator(const AttributedText &text, qsizetype index);

BlockAttribute::Pointer blockAttribute(const AttributedText &text, qsizetype index);
// The alignment of a non-wrapping picture in the paragraph before `index`.
std::optional<ImageAttributes::Alignment> captionAlignment(const AttributedText &text, qsizetype index);
AttributeSet semantic(const BlockAttribute::Pointer &block, MarkSet marks);

// Units read per step by the boundary scans (at most 4,096). Tests lower it to push the
// window boundaries; not for production use.
qsizetype scanWindow();
void setScanWindowForTesting(qsizetype units);

} // namespace Projection

} // namespace tovra
