#include "TovraPaperEngine/StoreInkChunks.h"

#include "TovraStore/NoteStore.h"

namespace tovra {

QFuture<QString> StoreInkChunks::sealInk(const Entries &entries)
{
    return m_store.paper().sealInk(entries).then(QtFuture::Launch::Sync,
                                                 [](const InkChunk &chunk) { return chunk.resourceID; });
}

QFuture<std::optional<InkChunkStore::Entries>> StoreInkChunks::inkEntries(const QString &resourceID)
{
    return m_store.paper().inkEntries(resourceID);
}

} // namespace tovra
