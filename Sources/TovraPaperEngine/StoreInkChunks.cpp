/*
 * Forwards both calls to the note store's paper part; from the answer to sealing, only the chunk's
 * resourceID is passed on.
 */
#include "TovraPaperEngine/StoreInkChunks.h"
#include "TovraPlatform/Continuation.h"

#include "TovraStore/NoteStore.h"

namespace tovra {

QFuture<QString> StoreInkChunks::sealInk(const Entries &entries)
{
    return tovra::then(m_store.paper().sealInk(entries), [](const InkChunk &chunk) { return chunk.resourceID; });
}

QFuture<std::optional<InkChunkStore::Entries>> StoreInkChunks::inkEntries(const QString &resourceID)
{
    return m_store.paper().inkEntries(resourceID);
}

} // namespace tovra
