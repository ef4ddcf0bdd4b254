// Where ink chunks are sealed and read: the interface, a store that has none (only inline ink
// can be drawn), and one in memory for fixtures and tests. Any thread.
#pragma once

#include "TovraPlatform/AppError.h"

#include <QtCore/QByteArray>
#include <QtCore/QFuture>
#include <QtCore/QString>

#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

namespace tovra {

class InkChunkStore {
public:
    using Entries = std::vector<QByteArray>;
    virtual ~InkChunkStore() = default;
    // The resource id of the chunk that holds the entries, entry n the n-th.
    virtual QFuture<QString> sealInk(const Entries &entries) = 0;
    // None when this store doesn't have the chunk.
    virtual QFuture<std::optional<Entries>> inkEntries(const QString &resourceID) = 0;
};

class UnavailableInkChunks : public InkChunkStore {
public:
    class Unavailable : public AppError {
    public:
        Unavailable() : AppError("ink chunks can't be stored here") {}
    };
    QFuture<QString> sealInk(const Entries &entries) override;
    QFuture<std::optional<Entries>> inkEntries(const QString &resourceID) override;
};

class MemoryInkChunks : public InkChunkStore {
public:
    QFuture<QString> sealInk(const Entries &entries) override;
    QFuture<std::optional<Entries>> inkEntries(const QString &resourceID) override;

    // Throws InkCodec::CodecError for more entries than a chunk holds.
    QString sealSynchronously(const Entries &entries);
    // The chunk id of a SHA-256 digest, as the library names chunks.
    static QString resourceID(const QByteArray &sha256);
    int readCount() const { return m_reads.load(); }
    int count() const;
    void remove(const QString &resourceID);

private:
    mutable std::mutex m_mutex;
    std::map<QString, QByteArray> m_chunks;
    std::atomic<int> m_reads{0};
};

} // namespace tovra
