// A table cell's content as editor text and back, and the look cell text takes inside a
// table: compact paragraphs with their alignment, bold header cells and formula error values
// in the error colour. A cell's text is the projection of its blocks, one terminated
// paragraph per cell paragraph, so an empty last line is an ordinary paragraph of its own.
// Main thread only.
#pragma once

#include "TovraCore/Blocks.h"
#include "TovraText/AttributedText.h"

#include <QtGui/QColor>

#include <memory>
#include <optional>
#include <vector>

namespace tovra {

class DisplayAttributes;
class EditorStyle;
class TextStorage;
struct ParagraphStyle;

namespace TableCellText {

inline constexpr double lineHeightMultiple = 1.12;

// What a cell's text was read back into.
struct Content {
    std::vector<std::vector<Inline>> paragraphs;
    std::vector<std::optional<TextAlignment>> alignments;
    std::vector<CellLine> lines;
    friend bool operator==(const Content &, const Content &) = default;
};

// How the cell's text is drawn beyond the editor's own styling.
struct Look {
    bool header = false;
    bool error = false; // a formula cell showing one of the error values
};
Look look(const TableCell &cell);

// The cell's text in the editor's vocabulary, restyled and with the cell's look.
AttributedText string(const TableCell &cell, const EditorStyle &style);
// The same, made faster for cells of one unformatted run (most cells) by reusing the
// attributes such a cell of the same look got before. One per style; main thread only.
class PlainStrings {
public:
    explicit PlainStrings(const EditorStyle &style) : m_style(style) {}
    AttributedText string(const TableCell &cell);
    // The one display value such a cell's text is drawn in, when its look gives it nothing
    // beyond a font, a paragraph style and a foreground; null for any other cell.
    const DisplayAttributes *plainDisplay(const TableCell &cell);

private:
    const AttributeSet *plainSet(const TableCell &cell);

    const EditorStyle &m_style;
    // By look (header, error): the one set a plain cell gets, or none when it gets more.
    std::optional<AttributeSet> m_sets[2][2];
    bool m_known[2][2] = {{false, false}, {false, false}};
    bool m_terminated[2][2] = {{false, false}, {false, false}};
};
// The cell content of an editor text; alignments and lines empty when all are natural and plain.
Content content(const AttributedText &text);
// `cell` with the content of `text`: a formula cell whose shown value changed loses its
// formula, a cell holding rich lines too; header and spans are kept.
TableCell edited(const TableCell &cell, const AttributedText &text);

// Gives the runs of `range` the cell look over their display attributes (the text must be
// restyled already). Plain paragraphs get the compact table paragraph style of their alignment.
void applyLook(AttributedText &text, TextRange range, const EditorStyle &style, Look look);
void applyLook(TextStorage &storage, TextRange range, const EditorStyle &style, Look look);

// The shared table paragraph style of an alignment (built once).
std::shared_ptr<const ParagraphStyle> paragraphStyle(std::optional<TextAlignment> alignment);

QColor errorColor(bool dark);
// The colour of a formula reference with colour index `index` (cycles by eight).
QColor referenceColor(int index, bool dark);

} // namespace TableCellText

} // namespace tovra
