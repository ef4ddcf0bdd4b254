/*
 * Turns attachments into images and copies the text recognized in them. decode looks in m_images
 * first, then sends a job to the shared pool or the media worker's lane; a callback tied to the
 * application object fills the cache and completes the promise. decodeLoaded is the way in when an
 * id's info may not be loaded yet: it waits for the load, then calls decode. copyText runs
 * copyTextNow from the event loop, which reports its outcome through notify.
 */
#include "TovraNotes/Services/ResourceLibrary.h"

#include "TovraPlatform/AppError.h"
#include "TovraPlatform/Continuation.h"

#include "TovraPlatform/SerialQueue.h"
#include "TovraPlatform/TypeIdentifiers.h"
#include "TovraStore/MediaWorkerClient.h"
#include "TovraStore/NoteStore.h"
#include "TovraStore/ResourceMedia.h"
#include "TovraText/AppPasteboard.h"

#include <QtCore/QMimeData>
#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>

namespace tovra {

QString ResourceLibrary::cacheKey(const QString &id, int maxPixelSize, bool preview)
{
    // Size and preview flag are part of the key, so one resource can have several cached images:
    // id X at 256 gives “X@256”, and as a preview “X@256p”.
    return id + QLatin1Char('@') + QString::number(maxPixelSize) + (preview ? QStringLiteral("p") : QString());
}

QFuture<std::optional<QImage>> ResourceLibrary::decode(const QString &id, int maxPixelSize, bool preview)
{
    const QString key = cacheKey(id, maxPixelSize, preview);
    if (const QImage *cached = m_images.object(key))
        return QtFuture::makeReadyFuture(std::optional<QImage>(*cached));
    const auto info = m_infos.find(id);
    if (info == m_infos.end() || info->second.kind == ResourceDisplayInfo::Kind::file || maxPixelSize <= 0)
        return QtFuture::makeReadyFuture(std::optional<QImage>());
    const bool pdf = info->second.kind == ResourceDisplayInfo::Kind::pdf;

    // What the job needs is gathered here, because m_records and m_pending may change while it
    // runs. A finished record wins over the pending source.
    std::optional<ResourceRecord> record;
    ResourceSource source;
    // For a dropped file source.path is a /proc/self/fd path, which holds only while the
    // descriptor is open. Naming file in the job makes [=] capture it, and so keeps it open.
    std::shared_ptr<OpenedFile> file;
    if (const auto known = m_records.find(id); known != m_records.end() && m_store) {
        record = known->second;
    } else if (const auto pending = m_pending.find(id); pending != m_pending.end()) {
        source = pending->second.source;
        file = pending->second.file;
    } else {
        return QtFuture::makeReadyFuture(std::optional<QImage>());
    }

    NoteStore *store = m_store;
    const bool sealed = store && store->isEncrypted();
    const auto job = [=]() -> std::optional<QImage> {
        const bool small = maxPixelSize <= NoteStoreJobs::thumbnailPixelSize;
        // The store is asked for a thumbnail only up to thumbnailPixelSize, and for a picture only
        // when preview is set. If it has none, the job goes on and draws from the attachment
        // itself.
        if (record && small && (preview || pdf)) {
            if (std::optional<QImage> stored = store->jobs().thumbnail(*record, maxPixelSize))
                return stored;
        }
        if (record) {
            // An encrypted store's blob can't be drawn from its path, so the job asks for the
            // opened bytes and draws from memory.
            if (sealed) {
                QByteArray bytes;
                try {
                    bytes = store->resources().resourceDataSynchronously(*record);
                } catch (const AppError &) {
                    return std::nullopt;
                }
                return pdf ? ResourceMedia::pdfPreview(bytes, maxPixelSize) : ResourceMedia::thumbnail(bytes, maxPixelSize);
            }
            const QString path = store->resources().blobURL(*record);
            return pdf ? ResourceMedia::pdfPreview(path, maxPixelSize) : ResourceMedia::thumbnail(path, maxPixelSize);
        }
        if (source.kind == ResourceSource::Kind::data)
            return pdf ? ResourceMedia::pdfPreview(source.bytes, maxPixelSize)
                       : ResourceMedia::thumbnail(source.bytes, maxPixelSize);
        (void)file; // held open while the task reads it
        return pdf ? ResourceMedia::pdfPreview(source.path, maxPixelSize)
                   : ResourceMedia::thumbnail(source.path, maxPixelSize);
    };
    // PDFs and HEIF pictures are drawn by the media worker, one request at a time and for up to
    // its time limit: waiting for it on the shared pool would hold the pool's only thread on one
    // core, and a thread for each (a note of many PDFs) would only wait on the worker's lock.
    const std::optional<QString> &type = info->second.typeIdentifier;
    // Without an installed worker the same job goes to the shared pool, whatever the type.
    const bool worker = MediaWorkerClient::installed()
        && (pdf || type == QLatin1String(TypeIdentifiers::heic) || type == QLatin1String(TypeIdentifiers::heif));
    QFuture<std::optional<QImage>> work = worker ? mediaWorkerLane().async(job) : SharedPool::async(job);

    auto promise = std::make_shared<QPromise<std::optional<QImage>>>();
    promise->start();
    QFuture<std::optional<QImage>> result = promise->future();
    QPointer<ResourceLibrary> self(this);
    // The context is the application, not this, so waiters still get their answer if the library
    // goes away first. self then only guards the cache.
    whenFinished(QCoreApplication::instance(), work, [self, key, promise](QFuture<std::optional<QImage>> done) {
        std::optional<QImage> image;
        // A job that was cancelled or threw has no result to ask for; the answer is then empty.
        if (!done.isCanceled() && done.resultCount() > 0)
            image = resultOf(done);
        // A null image counts as a failure and isn't cached, so the next request tries again.
        if (image && image->isNull())
            image.reset();
        // The cache takes over the new QImage and may drop it at once if it costs too much, hence
        // the copy. The cost is in bytes: 1000 × 500 pixels at 4 bytes each make 4000 × 500 =
        // 2,000,000.
        if (image && self)
            self->m_images.insert(key, new QImage(*image), image->bytesPerLine() * image->height());
        promise->addResult(image);
        promise->finish();
    });
    return result;
}

QFuture<std::optional<QImage>> ResourceLibrary::decodeLoaded(const QString &id, int maxPixelSize, bool preview)
{
    if (m_infos.count(id))
        return decode(id, maxPixelSize, preview);
    QFuture<void> known;
    // A load already under way is shared, not started twice.
    if (const auto loading = m_infoLoads.find(id); loading != m_infoLoads.end()) {
        known = loading->second.done;
    } else {
        // A request of info() still waiting for its turn: this load answers it too.
        m_requested.remove(id);
        known = prefetch({id});
    }
    auto promise = std::make_shared<QPromise<std::optional<QImage>>>();
    promise->start();
    QFuture<std::optional<QImage>> result = promise->future();
    QPointer<ResourceLibrary> self(this);
    // The load's outcome isn't looked at: if the id still has no info, decode answers with an
    // empty image.
    whenFinished(this, known, [self, id, maxPixelSize, preview, promise](QFuture<void>) {
        whenFinished(self.data(), self->decode(id, maxPixelSize, preview), [promise](QFuture<std::optional<QImage>> done) {
            std::optional<QImage> image;
            if (!done.isCanceled() && done.resultCount() > 0)
                image = resultOf(done);
            promise->addResult(image);
            promise->finish();
        });
    });
    return result;
}

void ResourceLibrary::copyText(const QString &id)
{
    // The copy starts after the caller has returned, and not at all if the library is destroyed
    // before that.
    QTimer::singleShot(0, this, [this, id] { copyTextNow(id); });
}

QFuture<void> ResourceLibrary::copyTextNow(const QString &id)
{
    const auto info = m_infos.find(id);
    // An unknown id or an empty filename still gives a full sentence: “No text was found in this
    // file.”
    const QString name = info != m_infos.end() && !info->second.filename.isEmpty()
                           ? QStringLiteral("“") + info->second.filename + QStringLiteral("”")
                           : QStringLiteral("this file");
    const QString none = QStringLiteral("No text was found in ") + name + QLatin1Char('.');
    if (!m_store) {
        notify(none);
        return QtFuture::makeReadyFuture();
    }
    QPointer<ResourceLibrary> self(this);
    return whenDone(
        this, m_store->jobs().recognizedText(id),
        [self, name, none](std::optional<NoteStoreJobs::ResourceTextState> state) {
            using Kind = NoteStoreJobs::ResourceTextState::Kind;
            if (!state || state->kind == Kind::noText) {
                self->notify(none);
            } else if (state->kind == Kind::pending) {
                self->notify(QStringLiteral("TovraNotes is still reading ") + name
                             + QStringLiteral(". Try again in a moment."));
            } else if (state->kind == Kind::failed) {
                self->notify(QStringLiteral("The text in ") + name + QStringLiteral(" couldn't be read."));
            } else if (QClipboard *board = self->pasteboard) {
                const QString text = state->text.text;
                // The system clipboard is filled through AppPasteboard, any other board directly.
                // With no pasteboard set, nothing is copied and no notice is given.
                if (board == QGuiApplication::clipboard()) {
                    AppPasteboard::copy([text](QMimeData &data) {
                        data.setText(text);
                        return true;
                    });
                } else {
                    board->clear();
                    board->setText(text);
                }
            }
        },
        [self, none] { self->notify(none); });
}

} // namespace tovra
