// The attachment service of one open library: the display information of every attachment an
// editor asked about, loaded in batches from the store with point sizes read from the image
// headers; the intake of dropped files and pasted bytes, imported in the background; a
// bounded cache of decoded images; copying recognised text; remote pictures of a paste; and
// readable file copies in the previews folder. Changes go out as "TovraResourcesDidChange"
// and failed downloads as "TovraRemoteImagesFailed" on the editors' notification hub. State
// is used on the main thread only; header reading and decoding run on the shared pool.
#pragma once

#include "TovraEditor/ResourceDisplayInfo.h"
#include "TovraEditor/ResourceProvider.h"
#include "TovraPlatform/SerialQueue.h"
#include "TovraStore/BlobStore.h"
#include "TovraStore/RemoteImages.h"
#include "TovraStore/ResourceRecord.h"

#include <QtCore/QCache>
#include <QtCore/QFuture>
#include <QtCore/QIODevice>
#include <QtCore/QObject>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtGui/QImage>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class QClipboard;
class QTimer;

namespace tovra {

class NoteStore;
class RemoteImageRunner;

class ResourceLibrary : public QObject, public ResourceProvider {
    Q_OBJECT
public:
    static constexpr qint64 imageCacheLimit = 268'435'456;
    static constexpr qint64 maxAttachmentBytes = 262'144'000;

    // Whether readable copies of a sealed library's attachments are made, and how often the
    // user hears of them.
    enum class ReadableCopies { once, everyTime, refused };

    // Without a store (tests of other services) nothing is found or imported. Empties the previews
    // folder of this library, and empties it again when it goes away.
    explicit ResourceLibrary(NoteStore *store = nullptr, QObject *parent = nullptr);

    // The general clipboard goes through the application's pasteboard policy; any other is
    // written directly; none copies nothing. Not owned.
    QClipboard *pasteboard = nullptr;
    std::function<void(const QString &)> onNotice;
    ReadableCopies readableCopies = ReadableCopies::once;
    ~ResourceLibrary() override;

    // --- Intake ---
    // Refuses folders, unreadable files and anything over 262,144,000 bytes; the rest get a
    // new id, show as importing and are imported in the background. A dropped file is opened
    // here, so moving or deleting it afterwards loses nothing. Asks no media worker: a HEIF
    // picture shows as an importing picture of unknown size until it is measured (a post).
    // Posts nothing itself.
    ResourceIngestResult ingest(const std::vector<IncomingResource> &items) override;
    // The suggested name (else "Pasted Image") with the type's extension unless it has it.
    static QString pastedName(const std::optional<QString> &suggested, const QString &typeIdentifier);
    // Restarts a failed import; nothing while it runs or for an id never taken in.
    void retry(const QString &id) override;
    // At quit: waits for the queued imports and imports what is still pending at once,
    // skipping what the queue stored. False when one failed. REQUIRES: main thread.
    bool finishImportsSynchronously();
    bool isImporting(const QString &id) const { return m_imports.contains(id); }

    // --- Images and text ---
    // Its display information loaded first when it isn't yet: a paper page asks for its pictures
    // without asking for their information, as at the first showing after a start.
    QFuture<std::optional<QImage>> image(const QString &id, int maxPixelSize) override
    {
        return decodeLoaded(id, maxPixelSize, false);
    }
    // Cached under "<id>@<bound>" ("p" added for a preview); previews and PDFs up to 512
    // come from the stored thumbnail, pictures in the editor from their full bytes.
    QFuture<std::optional<QImage>> decode(const QString &id, int maxPixelSize, bool preview);
    static QString cacheKey(const QString &id, int maxPixelSize, bool preview);
    // A preview decoded as decode() does, its display information loaded first when it isn't
    // yet (a note list's cover, asked for before any editor showed the attachment).
    QFuture<std::optional<QImage>> preview(const QString &id, int maxPixelSize)
    {
        return decodeLoaded(id, maxPixelSize, true);
    }
    QFuture<std::optional<QImage>> decodeLoaded(const QString &id, int maxPixelSize, bool preview);
    // Copies the recognised text as plain text, or says why it can't (later, on the main thread).
    void copyText(const QString &id) override;
    QFuture<void> copyTextNow(const QString &id);

    // --- Files ---
    // A copy in <previews>/<id>/<file name>, made once; decrypted copies are 0600, plain ones
    // 0644, in 0700 folders. The file name is made one safe path component. A sealed library's
    // copy is decrypted and written off the window thread: until it is there, fileURL gives
    // none and starts it (copying and dragging then offer nothing yet), readableFile waits.
    std::optional<QString> fileURL(const QString &id) override;
    QFuture<std::optional<QString>> readableFile(const QString &id) override;
    // "/" and NUL replaced, at most 255 bytes; "", "." and ".." become "Attachment".
    static QString safeComponent(const QString &name);
    // <folder>/<id>/<safe name>; none for an id that isn't a valid resource id.
    static std::optional<QString> copyLocation(const QString &folder, const QString &id, const QString &filename);

    // Starts working off the remote picture queue (once): now, on a wake, when the network
    // becomes usable and when a waiting request falls due. Without a network backend the
    // network counts as usable.
    void startRemoteImages();
    // At quit: no further wake-ups; a pass under way runs to its end.
    void stopRemoteImages();
    // After a paste queued remote pictures.
    void wakeRemoteImages();
    int remoteImageStarts() const { return m_remoteImageStarts; }
    bool hasRemoteImageRunner() const { return m_runner != nullptr; }
    // The fetcher whose rules decide whether a pasted source may be queued.
    std::shared_ptr<RemoteImageFetcher> remoteImageFetcher() const { return m_fetcher; }
    // Rebuilds the waiting and failed pictures from the store's queue.
    QFuture<void> loadRemoteImages();
    // One pass's outcomes: stored pictures are loaded again, failed ones posted once and
    // reported in one "TovraRemoteImagesFailed" ("images": id -> {"src", "alt"}).
    QFuture<void> handleRemote(const std::vector<RemoteImageOutcome> &outcomes);
    bool acceptsRemoteImage(const QString &source) override;
    // Shows the pictures as importing images and queues their downloads in the library.
    void ingestRemote(const std::vector<std::pair<QString, PastedImage>> &images,
                      const std::optional<QString> &noteID) override;
    std::map<QString, PastedImage> failedRemoteImages() const override;
    void remoteImagesReplaced(const QSet<QString> &ids) override;

    // The display information; when there is none yet, starts loading it (once per id) and
    // answers nothing: "TovraResourcesDidChange" follows.
    std::optional<ResourceDisplayInfo> info(const QString &id) override;
    // Loads the display information of the ids that have none, in one batch, and posts them.
    QFuture<void> prefetch(const QSet<QString> &ids);
    // Posts "TovraResourcesDidChange" for a non-empty set.
    void post(const QSet<QString> &ids);
    // Remote pictures waiting for their download show as importing images.
    QSet<QString> pendingRemote;

    // The folder for file copies of attachments: <caches>/<app id>/Previews/<data folder name>.
    static QString previews(const QString &dataFolder, const QString &caches);
    const QString &previewFolder() const { return m_previewFolder; }
    // Removes the folder and what it holds; a symbolic link is removed, never followed.
    static void removeFolder(const QString &path);

    // An image's size in points from its header: pixels, turned for EXIF orientations 5 to 8,
    // divided by min(floor(dpi / 72), 4) from 144 dpi on. None when unreadable.
    static std::optional<QSizeF> pointSize(QIODevice &device);
    static std::optional<QSizeF> pointSize(const QByteArray &bytes);
    // A measured picture's size at one point a pixel, for pictures Qt reads no header of (HEIF);
    // none without both sides.
    static std::optional<QSizeF> pixelPointSize(std::optional<std::int64_t> width, std::optional<std::int64_t> height);
    // The horizontal resolution of a PNG (pHYs), a JPEG (JFIF density, else EXIF), a TIFF or a
    // bitmap, in dpi (PictureResolution, where the fuzzers reach it). The device is left where it was.
    static std::optional<double> dotsPerInch(const QByteArray &header);
    static std::optional<double> dotsPerInch(QIODevice &device);

    QCache<QString, QImage> &images() { return m_images; }

    // The media worker's requests, one at a time on a thread of their own: work that waits on
    // the worker goes here, never on the shared pool.
    static SharedPool::Lane &mediaWorkerLane();

signals:
    // What one download pass did, on the main thread, after the service took it in.
    void remoteImagesReported(const std::vector<tovra::RemoteImageOutcome> &outcomes);

private:
    // A dropped file held open from intake on; the import and copies read it through
    // /proc/self/fd, which reaches the file even after it was moved or deleted.
    struct OpenedFile {
        int fd = -1;
        ~OpenedFile();
        QString path() const;
    };
    struct Pending {
        ResourceSource source;
        ResourceInspection inspection;
        std::shared_ptr<OpenedFile> file;
        // The name it came with, and whether `inspection` is the full one (see measure).
        QString name;
        bool inspected = true;
    };

    // The ids of `wanted` that load `serial` still answers for: none that a later load took over.
    QSet<QString> ownedBy(std::uint64_t serial, const QSet<QString> &wanted) const;
    void apply(const QSet<QString> &wanted, const std::vector<ResourceRecord> &records,
               const std::map<QString, QSizeF> &sizes);
    void startImport(const QString &id);
    // The full inspection of what intake could only look at quickly (a HEIF picture, measured
    // by the media worker), off the window thread; when it lands it replaces the provisional
    // facts and the import starts.
    void measure(const QString &id);
    void measured(const QString &id, const std::optional<ResourceInspection> &inspection);
    static ResourceInspection fullInspection(const Pending &entry);
    void importFinished(const QString &id, const std::optional<ResourceRecord> &record);
    void notify(const QString &text);
    std::optional<QString> writeCopy(const QString &id, const QString &file);
    // Where the readable copy goes once the policy allows it; none (told once) when it doesn't.
    std::optional<QString> readableLocation(const QString &id);
    // The sealed record to decrypt for `id`, when the library is sealed.
    std::optional<ResourceRecord> sealedRecord(const QString &id) const;

    NoteStore *m_store;
    std::map<QString, ResourceDisplayInfo> m_infos;
    std::map<QString, ResourceRecord> m_records;
    QSet<QString> m_requested;
    // The display information loads under way, by id. A load answers only for the ids it still
    // holds: a download stored while it ran hands its id to a new load, since this one may have
    // read the library before the picture was there.
    struct InfoLoad {
        std::uint64_t serial;
        QFuture<void> done;
    };
    std::map<QString, InfoLoad> m_infoLoads;
    std::uint64_t m_infoLoadSerial = 0;
    std::map<QString, Pending> m_pending;
    // The sealed copies being written, by resource id.
    std::map<QString, QFuture<std::optional<QString>>> m_writing;
    // Held by a copy's writer while it writes, and by the service's end while it empties the
    // folder: no readable copy is written once the service went.
    struct CopyGate {
        std::mutex mutex;
        bool closed = false;
    };
    std::shared_ptr<CopyGate> m_copyGate = std::make_shared<CopyGate>();
    QSet<QString> m_imports;
    std::map<QString, RemoteImageRequest> m_failedRemote;
    bool m_toldAboutReadableCopy = false;
    bool m_toldAboutRefusal = false;
    QCache<QString, QImage> m_images;
    QString m_previewFolder;
    int m_remoteImageStarts = 0;
    std::shared_ptr<RemoteImageFetcher> m_fetcher;
    QTimer *m_remoteTimer = nullptr;
    std::function<void()> m_remoteFire;
    std::unique_ptr<RemoteImageRunner> m_runner; // released first: its hooks reach the members above
};

} // namespace tovra
