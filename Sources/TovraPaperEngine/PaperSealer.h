// Moves a page's inline stroke points into one ink chunk and points every such stroke at its
// entry; edits made while the chunk is stored win. Main thread only.
#pragma once

#include "TovraPaperEngine/InkChunks.h"
#include "TovraPaperEngine/PaperDocumentController.h"

#include <memory>

namespace tovra {

struct PaperSealer {
    // A page carrying more inline point text than this is sealed.
    static constexpr qsizetype inlineLimit = 262144;

    struct Entry {
        QString objectID;
        QString pts;
        friend bool operator==(const Entry &, const Entry &) = default;
    };

    // Strokes with an id and inline points, and shapes' inline source strokes (under the
    // shape's id), in page order.
    static std::vector<Entry> inlineEntries(const PaperPage &page);
    static qsizetype inlineByteSize(const PaperPage &page);
    // The number of objects now pointing into the new chunk; 0 when nothing was sealed. Never fails.
    static QFuture<int> seal(const QString &page, PaperDocumentController &controller,
                             std::shared_ptr<InkChunkStore> store);
};

} // namespace tovra
