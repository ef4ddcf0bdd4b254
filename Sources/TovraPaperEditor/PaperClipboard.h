// Paper objects on the clipboard: the paper fragment, a PNG picture of the objects and the
// plain text of their text boxes side by side. The editor's copy, cut, duplicate and paste are
// in PaperClipboard.cpp beside these. Main thread for the clipboard; the picture any thread.
#pragma once

#include "TovraPaperFragment/PaperFragment.h"

class QMimeData;

namespace tovra {

class PaperRenderer;

struct PaperClipboard {
    static constexpr double pictureScale = 2;
    static constexpr qint64 maxPixels = 63999999;

    static QString type() { return QLatin1String(PaperFragment::mimeType); }
    // Nothing for an empty list; a board keeps what it held when the fragment can't be written.
    static void write(const std::vector<PaperObject> &objects, QMimeData &board, const PaperRenderer &renderer,
                      const StrokePoints::ChunkReader &readChunk);
    // A transparent picture of the objects, 4 points around them; none past maxPixels.
    static std::optional<QByteArray> png(const std::vector<PaperObject> &objects, const PaperRenderer &renderer,
                                         double scale);
    // The text boxes' plain text, empty ones left out, a blank line between.
    static QString plainText(const std::vector<PaperObject> &objects);
};

} // namespace tovra
