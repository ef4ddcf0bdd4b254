// The marks of a library search in the open note: the words of the query matched at word
// starts, ignoring case and diacritics, merged, at most 2,000, never on an attachment
// character; the first brought into view (revealing a fold) or the attachment the hit lay
// in. Marks are painted overlays, never text attributes. Main thread only.
#pragma once

#include "TovraText/TextRange.h"

#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtGui/QColor>

#include <vector>

namespace tovra {

class EditorCanvas;
class TovraTextView;

class SearchHighlights {
public:
    static constexpr std::size_t maxMatches = 2000;

    // The words searched for: runs of letters, marks and digits of each term, the first
    // spelling of each lower-cased word kept, in order of appearance.
    static QStringList searchWords(const QStringList &terms);
    // The ranges to mark, sorted and merged where they overlap or touch. Nothing in the
    // terms is a pattern.
    static std::vector<TextRange> matchRanges(const QString &text, const QStringList &terms);
    // Replaces the view's marks; with `canvas`, brings the first visible match (else the
    // first) a third of the way down, unfolding it when folded ("Expand").
    static void show(TovraTextView &view, const QStringList &terms, EditorCanvas *canvas);
    // Brings the attachment with this resource id a quarter of the way down; false when the
    // note has none.
    static bool revealResource(TovraTextView &view, const QString &resourceID, EditorCanvas &canvas);
    // The marks' colour: yellow at 35 % on dark palettes, 45 % on light ones.
    static QColor markColor(bool dark);
};

} // namespace tovra
