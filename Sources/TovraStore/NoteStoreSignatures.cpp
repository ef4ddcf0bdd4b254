/*
 * Imports resources through one blocking routine and builds the saved signatures on it, from
 * adding and listing to placing their pictures and filing signed PDFs. Plain lookups run on the
 * reader and small edits on the writer. Work that measures bytes or stores blobs starts on the
 * pool or the import queue instead, and enters the reader and writer queues just for its database
 * steps. A signature is a row pointing to a resource, which in turn points to a blob by its hash,
 * and reading a picture follows that chain.
 */
#include "TovraStore/NoteStore.h"

#include "TovraFoundation/ID.h"
#include "TovraPlatform/Log.h"
#include "TovraStore/ResourceInspector.h"
#include "TovraStore/ResourceWriter.h"
#include "TovraStore/StoreError.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>

namespace tovra {

namespace {

// Bounds the pictures measured from memory here; addSignature reports one beyond it as notPNG.
constexpr std::int64_t kMaxPixels = 250000000;
// 250 * 1024 * 1024 bytes. The bound is inclusive: 262144000 bytes pass, one more is
// resourceTooLarge.
constexpr std::int64_t kMaxBytes = 262144000;

ResourceInspection inspect(const QByteArray &bytes, const QString &filename)
{
    return ResourceInspector::inspection(ResourceInspector::content(bytes, kMaxPixels), bytes.size(), filename,
                                         std::nullopt);
}

} // namespace

// Blocks its caller until blob and record are both stored, so it belongs on the pool or the import
// queue. It waits for the writer in turn, so a task on the writer must not wait for an import.
ResourceRecord NoteStore::importResourceNow(const QString &id, const ResourceSource &source,
                                            const ResourceInspection &inspection, std::int64_t maxByteSize)
{
    // Checked before the blob is written, so a refused id leaves nothing behind.
    if (!ResourceID::isValid(id)) {
        qCCritical(logStore, "Resource import refused: invalid id");
        throw StoreError(StoreError::Kind::invalidResourceID);
    }
    QElapsedTimer timer;
    timer.start();
    BlobStore::Stored stored;
    ResourceRecord record;
    try {
        // Refuses by the stated size before any bytes are copied. The blob store gets the same
        // bound, as the stated size is the caller's figure.
        if (inspection.byteSize > maxByteSize)
            throw StoreError(StoreError::Kind::resourceTooLarge);
        // Serial, so that the garbage collection never runs between the blob write and the record.
        record = m_lease->importQueue()->sync([&] {
            // The blob comes first because the record needs its hash, and the size it reports is
            // the one recorded.
            stored = m_blobs->store(source, maxByteSize);
            const QString name = ResourceInspector::sanitizeFilename(inspection.filename,
                                                                     ResourceInspector::defaultStem(inspection.kind));
            ResourceInspection metadata = inspection;
            // A plain blob is measured again rather than trusting the caller's word for it.
            if (!m_blobs->cipher() && inspection.role != QLatin1String(ResourceRole::ink)) {
                // When measuring fails with a StoreError the import goes on with the caller's
                // inspection; any other exception ends it.
                try {
                    metadata = ResourceInspector::inspectFile(m_blobs->url(stored.sha256), true, name);
                } catch (const StoreError &) {
                }
            } else if (m_blobs->cipher() && inspection.kind == ResourceKind::pdf && !inspection.pageCount) {
                // The sealed blob isn't read back: its pages are counted from the plain bytes given.
                const std::optional<int> pages = source.kind == ResourceSource::Kind::data
                                                   ? ResourceInspector::pdfPageCount(source.bytes)
                                                   : ResourceInspector::pdfPageCountOfFile(source.path);
                // Kind and page count are replaced together, so both stem from the same count,
                // even when no count was obtained.
                const ResourceInspector::Content counted = ResourceInspector::pdfContent(pages);
                metadata.kind = counted.kind;
                metadata.pageCount = counted.pageCount;
            }
            // Set last, because inspectFile may have replaced the whole struct. The role is the
            // caller's to say and can't be measured from the bytes.
            metadata.filename = name;
            metadata.byteSize = stored.byteSize;
            metadata.role = inspection.role;
            return m_writer->queue().sync(
                [&] { return ResourceWriter(*m_writer).insertResource(id, stored.sha256, metadata); });
        });
    } catch (const std::exception &error) {
        // Covers the size check, the blob store and the insert alike; the exception then goes on
        // to the caller unchanged.
        qCCritical(logStore, "Resource import %s failed: %s", qUtf8Printable(privateValue(id)),
                   qUtf8Printable(privateValue(QString::fromUtf8(error.what()))));
        throw;
    }
    qCInfo(logStore, "Imported resource %s: %s bytes, %lld ms, deduplicated: %d", qUtf8Printable(privateValue(id)),
           qUtf8Printable(privateValue(QString::number(stored.byteSize))), static_cast<long long>(timer.elapsed()),
           int(stored.deduplicated));
    // Fired once the record is in, so a failed import wakes nobody.
    m_jobSignal.fire();
    return record;
}

QFuture<std::vector<Signature>> NoteStoreSignatures::signatures(bool includingDeleted)
{
    return m_store.onReader([this, includingDeleted] { return SignatureRows::signatures(m_store.m_reader->db(), includingDeleted); });
}

QFuture<std::optional<Signature>> NoteStoreSignatures::signature(const QString &id)
{
    return m_store.onReader([this, id] { return SignatureRows::signatureRow(m_store.m_reader->db(), id); });
}

QFuture<Signature> NoteStoreSignatures::addSignature(const QByteArray &png, const QString &name, const QString &id)
{
    return m_store.onPool([this, png, name, id] {
        if (!ID::isValid(id))
            throw SignatureError(SignatureError::Kind::invalidID);
        // A known id returns its stored signature; the picture and name of this call are then
        // ignored and nothing is imported.
        if (auto existing = m_store.m_reader->queue().sync([&] { return SignatureRows::signatureRow(m_store.m_reader->db(), id); }))
            return *existing;
        ResourceInspection inspection = inspect(png, Signature::defaultName + QStringLiteral(".png"));
        // Missing dimensions count as 0 and are refused, which the dereferences in the insert
        // below rely on.
        if (inspection.kind != ResourceKind::image || inspection.typeIdentifier != QStringLiteral("public.png") ||
            inspection.pixelWidth.value_or(0) < 1 || inspection.pixelHeight.value_or(0) < 1)
            throw SignatureError(SignatureError::Kind::notPNG);
        inspection.role = QStringLiteral("signature");
        // The picture gets a resource id of its own, apart from the signature's id.
        const ResourceRecord record =
            m_store.importResourceNow(ID::make(), ResourceSource::fromData(png), inspection, kMaxBytes);
        const QString trimmed = name.trimmed();
        // "  Work  " is stored as "Work", and a name of blanks alone as the default name.
        const QString stored = trimmed.isEmpty() ? Signature::defaultName : trimmed;
        return m_store.m_writer->queue().sync([&] {
            return SignatureWriter(*m_store.m_writer).insertSignature(id, stored, record.id, *inspection.pixelWidth,
                                                              *inspection.pixelHeight);
        });
    });
}

QFuture<Signature> NoteStoreSignatures::renameSignature(const QString &id, const QString &name)
{
    return m_store.onWriter([this, id, name] {
        // A blank name is refused here, whereas addSignature replaces it with the default.
        if (name.trimmed().isEmpty())
            throw SignatureError(SignatureError::Kind::invalidName);
        return SignatureWriter(*m_store.m_writer).renameSignature(id, name);
    });
}

QFuture<std::vector<Signature>> NoteStoreSignatures::reorderSignatures(const std::vector<QString> &ids)
{
    return m_store.onWriter([this, ids] {
        SignatureWriter(*m_store.m_writer).reorderSignatures(ids);
        // Read through the writer's connection in the same turn, so the list shows the order just
        // written.
        return SignatureRows::signatures(m_store.m_writer->db(), false);
    });
}

QFuture<Signature> NoteStoreSignatures::deleteSignature(const QString &id)
{
    // Deleting sets a mark on the signature that restoreSignature clears again.
    return m_store.onWriter([this, id] { return SignatureWriter(*m_store.m_writer).setSignatureDeleted(id, true); });
}

QFuture<Signature> NoteStoreSignatures::restoreSignature(const QString &id)
{
    return m_store.onWriter([this, id] { return SignatureWriter(*m_store.m_writer).setSignatureDeleted(id, false); });
}

QFuture<QByteArray> NoteStoreSignatures::signaturePNG(const QString &id)
{
    return m_store.onPool([this, id] { return m_store.signaturePNGNow(id); });
}

QByteArray NoteStore::signaturePNGNow(const QString &id)
{
    {
        // Signature and resource are looked up in one turn on the reader.
        const auto record = m_reader->queue().sync([&]() -> std::optional<ResourceRecord> {
            const auto signature = SignatureRows::signatureRow(m_reader->db(), id);
            if (!signature)
                return std::nullopt;
            return m_reader->resource(signature->resourceID);
        });
        // An unknown signature, a missing resource and an absent blob file all end as notFound.
        if (!record || !QFile::exists(m_blobs->url(record->sha256)))
            throw SignatureError(SignatureError::Kind::notFound);
        return m_blobs->data(record->sha256);
    }
}

QFuture<NoteStoreSignatures::PlacedResource> NoteStoreSignatures::signatureImage(const QString &id, double displayWidth)
{
    return m_store.onPool([this, id, displayWidth] {
        const QByteArray bytes = m_store.signaturePNGNow(id);
        // Looked up separately from the bytes, so the row may be gone by now; the default name
        // stands in then.
        const auto signature = m_store.m_reader->queue().sync([&] { return SignatureRows::signatureRow(m_store.m_reader->db(), id); });
        const QString name = signature ? signature->name : Signature::defaultName;
        // Imported again under a fresh id, so the placed picture has a record apart from the
        // signature's.
        const ResourceRecord record = m_store.importResourceNow(ID::make(), ResourceSource::fromData(bytes),
                                                        inspect(bytes, name + QStringLiteral(".png")), kMaxBytes);
        // Qualified because the plain name would find this member function instead of the free one
        // that builds the block.
        return PlacedResource{record, tovra::signatureImage(record.id, displayWidth)};
    });
}

QFuture<NoteStoreSignatures::PlacedResource> NoteStoreSignatures::importSignedPDF(const QByteArray &pdf, const QString &original)
{
    // On the import queue, not waited for from the pool: measuring the PDF waits on the media worker.
    return m_store.onQueue(*m_store.m_lease->importQueue(), [this, pdf, original] {
        // Here the id names a resource, not a signature, and it must exist before anything is
        // imported.
        const auto signedRecord = m_store.m_reader->queue().sync([&] { return m_store.m_reader->resource(original); });
        if (!signedRecord)
            throw SignatureError(SignatureError::Kind::notFound);
        const QString filename = Signature::signedCopyName(signedRecord->filename);
        // This already runs on the import queue, so the import's own sync on that queue has to run
        // in place.
        const ResourceRecord record =
            m_store.importResourceNow(ID::make(), ResourceSource::fromData(pdf), inspect(pdf, filename), kMaxBytes);
        Block block;
        block.kind = BlockKind::attachment(AttachmentAttributes{record.id, filename});
        return PlacedResource{record, std::move(block)};
    });
}

QFuture<SignatureImport> NoteStoreSignatures::importSignatures(const std::vector<Signature> &entries)
{
    return m_store.onPool([this, entries] {
        SignatureImport counts;
        for (const Signature &entry : entries) {
            // One visit to the writer per entry lets other writes in between. If an entry throws,
            // the earlier ones stay stored but their counts are not returned.
            switch (m_store.m_writer->queue().sync([&] { return SignatureWriter(*m_store.m_writer).importSignature(entry); })) {
            case SignatureImportResult::added: ++counts.added; break;
            case SignatureImportResult::existing: ++counts.existing; break;
            case SignatureImportResult::unreadable: ++counts.unreadable; break;
            }
        }
        return counts;
    });
}

} // namespace tovra
