// Ink chunks: the points of many strokes in one content-addressed resource, sealed once per
// content and read back through the store's small cache of decoded chunks.
#include "TovraStore/NoteStore.h"
#include "TovraStore/OffQueue.h"
#include "TovraPlatform/Continuation.h"

#include "TovraPaperModel/PaperModel.h"
#include "TovraPaperModel/PaperSealing.h"

#include "TovraStore/StoreError.h"

#include <QtCore/QCryptographicHash>

namespace tovra {

// The last message serves whatever kind is not named before it, here notInk; a new kind needs its
// own branch or it would be reported as an id conflict.
InkChunkError::InkChunkError(Kind kind)
    : AppError(kind == Kind::empty     ? "no ink entries to seal"
                         : kind == Kind::tooMany ? "too many ink entries for one chunk"
                         : kind == Kind::damaged ? "the stored ink chunk is damaged"
                         : kind == Kind::noEntry ? "the ink chunk has no such entry"
                                                 : "the ink chunk's id holds another resource"),
      m_kind(kind)
{
}

// Encodes the entries, hashes the encoded bytes and derives the resource id from that hash, so
// equal bytes lead to the same id. Both sealing methods build their chunk here.
std::pair<QByteArray, InkChunk> NoteStorePaper::inkChunk(const std::vector<QByteArray> &entries)
{
    // Ruled out before encoding, so that a codec error below can be reported as too many entries.
    if (entries.empty())
        throw InkChunkError(InkChunkError::Kind::empty);
    QByteArray bytes;
    try {
        bytes = InkCodec::encodeChunk(entries);
    } catch (const InkCodec::CodecError &) {
        throw InkChunkError(InkChunkError::Kind::tooMany);
    }
    const QString sha256 = QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
    InkChunk chunk{PaperSealing::inkChunkResourceID(sha256), sha256, std::int64_t(entries.size()),
                   std::int64_t(bytes.size())};
    return {std::move(bytes), std::move(chunk)};
}

// Describes the chunk outright instead of examining its bytes. The role set here is the one
// checkInk demands of the stored record.
ResourceInspection NoteStorePaper::inkInspection(std::int64_t byteSize)
{
    ResourceInspection inspection;
    inspection.filename = inkChunkFilename();
    inspection.mimeType = QString::fromLatin1(InkCodec::chunkMIMEType);
    inspection.byteSize = byteSize;
    inspection.kind = ResourceKind::file;
    inspection.role = QStringLiteral("ink");
    return inspection;
}

// Turns the codec's error into InkChunkError, so readers of a stored chunk see damage as a kind of
// their own.
std::vector<QByteArray> NoteStorePaper::inkChunkEntries(const QByteArray &bytes)
{
    try {
        return InkCodec::decodeChunk(bytes);
    } catch (const InkCodec::CodecError &) {
        throw InkChunkError(InkChunkError::Kind::damaged);
    }
}

namespace {

// The import refuses an id already held by other bytes; for a chunk that is another resource.
template <typename F>
ResourceRecord importChunk(F &&import)
{
    // Only the id conflict is translated; any other StoreError goes on unchanged through the bare
    // throw.
    try {
        return import();
    } catch (const StoreError &e) {
        if (e.kind() == StoreError::Kind::resourceConflict)
            throw InkChunkError(InkChunkError::Kind::notInk);
        throw;
    }
}

// Looks at the record the import returned, not at what was asked for: the same bytes held under
// another role are refused as well.
void checkInk(const ResourceRecord &record, const InkChunk &chunk)
{
    if (record.sha256 != chunk.sha256 || record.role != QStringLiteral("ink"))
        throw InkChunkError(InkChunkError::Kind::notInk);
}

std::optional<InkCodec::Points> decodeEntry(const QByteArray &bytes, const InkStroke &stroke)
{
    return InkCodec::decode(bytes, stroke.count, stroke.channels);
}

} // namespace

// Import, check and caching must stay in this order: entries are remembered only once the stored
// record has proved to be this chunk. A refusal at either step fails the future and leaves the
// cache as it was.
QFuture<InkChunk> NoteStorePaper::sealInk(const std::vector<QByteArray> &entries)
{
    return m_store.onPool([this, entries] {
        // Named, not a structured binding: clang 14 can't capture those in the lambda below.
        auto sealed = inkChunk(entries);
        const QByteArray &bytes = sealed.first;
        const InkChunk &chunk = sealed.second;
        const ResourceRecord record = importChunk([&] {
            return m_store.importResourceNow(chunk.resourceID, ResourceSource::fromData(bytes),
                                             inkInspection(chunk.byteSize), ResourceLimits::maxByteSize);
        });
        checkInk(record, chunk);
        // Stored under the content hash, the key by which inkEntries looks it up, so reading a
        // freshly sealed chunk can skip the blob and the decoding.
        m_store.m_inkCache.remember(chunk.sha256, entries);
        return chunk;
    });
}

// Does what sealInk does, but blocks the calling thread and throws to it directly. The two guards
// come before any work: a caller already on the import or writer queue would wait for a queue that
// it is itself holding up.
InkChunk NoteStorePaper::sealInkSynchronously(const std::vector<QByteArray> &entries)
{
    store_internal::requireOffQueue(*m_store.m_lease->importQueue(), "NoteStorePaper::sealInkSynchronously");
    store_internal::requireOffQueue(m_store.m_writer->queue(), "NoteStorePaper::sealInkSynchronously");
    auto sealed = inkChunk(entries);
    const QByteArray &bytes = sealed.first;
    const InkChunk &chunk = sealed.second;
    const ResourceRecord record = importChunk([&] {
        return m_store.resources().importResourceSynchronously(chunk.resourceID, ResourceSource::fromData(bytes),
                                                               inkInspection(chunk.byteSize));
    });
    checkInk(record, chunk);
    m_store.m_inkCache.remember(chunk.sha256, entries);
    return chunk;
}

// Gives none for an unknown id and for a blob that can't be read, but fails with the damaged kind
// when the bytes can be read and don't decode.
QFuture<std::optional<std::vector<QByteArray>>> NoteStorePaper::inkEntries(const QString &resourceID)
{
    return m_store.onPool([this, resourceID]() -> std::optional<std::vector<QByteArray>> {
        // Only the record is fetched on the reader's queue; reading and decoding the blob happen
        // outside it, so a large chunk doesn't hold up other reads.
        const auto record = m_store.m_reader->queue().sync([&] { return m_store.m_reader->resource(resourceID); });
        if (!record)
            return std::nullopt;
        // The cache is keyed by content, so the record is needed first even for a cached chunk,
        // and an id without a record gives none whatever the cache holds.
        if (auto cached = m_store.m_inkCache.entries(record->sha256))
            return cached;
        QByteArray bytes;
        try {
            bytes = m_store.resources().resourceDataSynchronously(*record);
        } catch (const AppError &) {
            // A blob that can't be read (missing, damaged, refused by the cipher) is a chunk not
            // here yet, not a failure.
            return std::nullopt;
        }
        // Kept outside the try above, whose handler would otherwise report a damaged chunk as one
        // that isn't here yet.
        std::vector<QByteArray> entries = inkChunkEntries(bytes);
        m_store.m_inkCache.remember(record->sha256, entries);
        return entries;
    });
}

// A stroke carries its points either inline as base64 or as an entry number in a chunk; both ways
// end in decodeEntry with the stroke's own count and channels. None can mean that the chunk isn't
// available or that the entry didn't decode.
QFuture<std::optional<InkCodec::Points>> NoteStorePaper::inkPoints(const InkStroke &stroke)
{
    if (const auto *text = std::get_if<InkStroke::Inline>(&stroke.points)) {
        return m_store.onPool([stroke, text = text->text]() -> std::optional<InkCodec::Points> {
            const auto bytes = InkCodec::decodeBase64(text);
            if (!bytes)
                throw InkCodec::CodecError(QStringLiteral("pts is not canonical base64"));
            return decodeEntry(*bytes, stroke);
        });
    }
    const auto &chunk = std::get<InkStroke::Chunk>(stroke.points);
    // The stroke and the entry number are copied into the continuation, which may run after this
    // call has returned.
    return tovra::then(inkEntries(chunk.resourceID), [stroke, entry = chunk.entry](const std::optional<std::vector<QByteArray>> &entries)
                  -> std::optional<InkCodec::Points> {
                  if (!entries)
                      return std::nullopt;
                  // With three entries, 0 to 2 are valid while 3 and -1 throw. The test comes
                  // before the cast below, which would turn -1 into a huge index.
                  if (entry < 0 || entry >= std::int64_t(entries->size()))
                      throw InkChunkError(InkChunkError::Kind::noEntry);
                  return decodeEntry((*entries)[std::size_t(entry)], stroke);
              });
}

} // namespace tovra
