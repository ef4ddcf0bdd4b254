// The paper note glyph fitted into rectangles.
#include "TovraPaperEngine/PaperNoteGlyph.h"

#include <gtest/gtest.h>

namespace tovra {
namespace {

TEST(PaperNoteGlyph, FitsTheDesignSquareIntoTheRectangle)
{
    const PaperNoteGlyph::Paths design = PaperNoteGlyph::paths(QRectF(0, 0, 24, 24));
    EXPECT_EQ(QPointF(design.sheet.elementAt(0)), QPointF(6, 2.5));
    EXPECT_EQ(design.grid.elementCount(), 8);
    EXPECT_EQ(QPointF(design.grid.elementAt(7)), QPointF(19.5, 17));
    EXPECT_EQ(QPointF(design.scribble.elementAt(design.scribble.elementCount() - 1)), QPointF(17.2, 15.6));
    // The rounded corners stay within the sheet's edges.
    EXPECT_EQ(design.sheet.boundingRect(), QRectF(4.5, 2.5, 15, 19));

    // Twice as wide: x doubled and shifted, y only shifted.
    const PaperNoteGlyph::Paths wide = PaperNoteGlyph::paths(QRectF(10, 20, 48, 24));
    EXPECT_EQ(QPointF(wide.sheet.elementAt(0)), QPointF(22, 22.5));
    EXPECT_EQ(QPointF(wide.grid.elementAt(0)), QPointF(29, 30.5));
}

} // namespace
} // namespace tovra
