// The attachment service of one open library: the display information of every attachment an
// editor asked about, loaded in batches from the store with point sizes read from the image
// headers, a bounded cache of decoded images and the folder for file copies of attachments.
// Changes go out as "TovraResourcesDidChange" on the editors' notification hub. State is
// used on the main thread only; header reading runs on the shared pool.
#pragma once

#include "TovraEditor/ResourceDisplayInfo.h"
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
#include <optional>
#include <vector>

class QClipboard;
class QTimer;

namespace tovra {

class NoteStore;
class RemoteImageRunner;

class ResourceLibrary : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 imageCacheLimit = 268'435'456;

    // Without a store (tests of other services) nothing is ever found. Empties the previews
    // folder of this library.
    explicit ResourceLibrary(NoteStore *store = nullptr, QObject *parent = nullptr);

    QClipboard *pasteboard = nullptr; // Not owned.
    std::function<void(const QString &)> onNotice;
    ~ResourceLibrary() override;

    // Starts working off the remote picture queue (once): now, on a wake, when the network
    // becomes usable and when a waiting request falls due. Without a network backend the
    // network counts as usable.
    void startRemoteImages();
    // At quit: no further wake-ups; a pass under way runs to its end.
    void stopRemoteImages();
    // After a paste queued remote pictures.
    void wakeRemoteImages();
    int remoteImageStarts() const { return m_remoteImageStarts; }
    // The fetcher whose rules decide whether a pasted source may be queued.
    std::shared_ptr<RemoteImageFetcher> remoteImageFetcher() const { return m_fetcher; }
    // No imports run in the background yet.
    bool finishImportsSynchronously() { return true; }

    // The display information; when there is none yet, starts loading it (once per id) and
    // answers nothing: "TovraResourcesDidChange" follows.
    std::optional<ResourceDisplayInfo> info(const QString &id);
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
    // The horizontal resolution of a PNG (pHYs) or JPEG (JFIF density) header, in dpi.
    static std::optional<double> dotsPerInch(const QByteArray &header);

    QCache<QString, QImage> &images() { return m_images; }

signals:
    // What one download pass did, on the main thread.
    void remoteImagesReported(const std::vector<tovra::RemoteImageOutcome> &outcomes);

private:
    void apply(const QSet<QString> &wanted, const std::vector<ResourceRecord> &records,
               const std::map<QString, QSizeF> &sizes);

    NoteStore *m_store;
    std::map<QString, ResourceDisplayInfo> m_infos;
    std::map<QString, ResourceRecord> m_records;
    QSet<QString> m_requested;
    QCache<QString, QImage> m_images;
    QString m_previewFolder;
    int m_remoteImageStarts = 0;
    std::shared_ptr<RemoteImageFetcher> m_fetcher;
    QTimer *m_remoteTimer = nullptr;
    std::function<void()> m_remoteFire;
    std::unique_ptr<RemoteImageRunner> m_runner; // released first: its hooks reach the members above
};

} // namespace tovra
