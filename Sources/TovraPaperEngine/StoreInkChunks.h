// The library's note store as an ink chunk store: what an open paper note seals into and
// reads from. The store must outlive it. Any thread.
#pragma once

#include "TovraPaperEngine/InkChunks.h"

namespace tovra {

class NoteStore;

class StoreInkChunks : public InkChunkStore {
public:
    explicit StoreInkChunks(NoteStore &store) : m_store(store) {}
    QFuture<QString> sealInk(const Entries &entries) override;
    QFuture<std::optional<Entries>> inkEntries(const QString &resourceID) override;

private:
    NoteStore &m_store;
};

} // namespace tovra
