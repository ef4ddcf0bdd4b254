/*
 * Stores ink chunks under ids derived from their content, or refuses to store them at all. Sealing
 * encodes the entries into one byte string, hashes it and files it under an id made from the hash;
 * reading looks the id up and decodes the bytes again. The work happens on the calling thread, so
 * the futures come back already finished, and codec errors travel inside them. One mutex guards
 * the map.
 */
#include "TovraPaperEngine/InkChunks.h"

#include "TovraCore/InkCodec.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QPromise>

namespace tovra {

namespace {

template <typename T>
QFuture<T> failed(std::exception_ptr error)
{
    QPromise<T> promise;
    promise.start();
    // The exception must be set before finish(), because a finished future accepts nothing more.
    promise.setException(error);
    promise.finish();
    return promise.future();
}

} // namespace

QFuture<QString> UnavailableInkChunks::sealInk(const Entries &)
{
    return failed<QString>(std::make_exception_ptr(Unavailable()));
}

QFuture<std::optional<InkChunkStore::Entries>> UnavailableInkChunks::inkEntries(const QString &)
{
    return QtFuture::makeReadyFuture(std::optional<Entries>());
}

// Shapes the first 16 digest bytes as a lower-case version 8 UUID, so the digest must have at
// least that many. Byte 6 gets the version and byte 8 the variant: 0x3C becomes 0x8C, 0xFF becomes
// 0xBF.
QString MemoryInkChunks::resourceID(const QByteArray &sha256)
{
    QByteArray b = sha256.left(16);
    b[6] = char((std::uint8_t(b[6]) & 0x0F) | 0x80);
    b[8] = char((std::uint8_t(b[8]) & 0x3F) | 0x80);
    const QString hex = QString::fromLatin1(b.toHex());
    return hex.mid(0, 8) + u'-' + hex.mid(8, 4) + u'-' + hex.mid(12, 4) + u'-' + hex.mid(16, 4) + u'-' + hex.mid(20, 12);
}

QString MemoryInkChunks::sealSynchronously(const Entries &entries)
{
    const QByteArray bytes = InkCodec::encodeChunk(entries);
    const QString id = resourceID(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256));
    // Encoding and hashing are done before the lock, so an encoding error leaves the map
    // untouched. Sealing identical bytes again replaces the entry with itself, and count() doesn't
    // grow.
    std::lock_guard lock(m_mutex);
    m_chunks[id] = bytes;
    return id;
}

QFuture<QString> MemoryInkChunks::sealInk(const Entries &entries)
{
    try {
        return QtFuture::makeReadyFuture(sealSynchronously(entries));
    } catch (...) {
        return failed<QString>(std::current_exception());
    }
}

QFuture<std::optional<InkChunkStore::Entries>> MemoryInkChunks::inkEntries(const QString &resourceID)
{
    // Counts requests, including those that find nothing.
    ++m_reads;
    QByteArray bytes;
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_chunks.find(resourceID);
        if (it == m_chunks.end())
            return QtFuture::makeReadyFuture(std::optional<Entries>());
        // The copy lets decoding run outside the lock, unaffected by a remove() meanwhile.
        bytes = it->second;
    }
    try {
        return QtFuture::makeReadyFuture(std::optional<Entries>(InkCodec::decodeChunk(bytes)));
    } catch (...) {
        return failed<std::optional<Entries>>(std::current_exception());
    }
}

int MemoryInkChunks::count() const
{
    std::lock_guard lock(m_mutex);
    return int(m_chunks.size());
}

void MemoryInkChunks::remove(const QString &resourceID)
{
    std::lock_guard lock(m_mutex);
    m_chunks.erase(resourceID);
}

} // namespace tovra
