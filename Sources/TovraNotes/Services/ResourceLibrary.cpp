#include "TovraNotes/Services/ResourceLibrary.h"

#include "TovraPlatform/PrivateFiles.h"
#include "TovraPlatform/AppError.h"
#include "TovraPlatform/Continuation.h"

#include "TovraCore/AppIdentity.h"
#include "TovraEditor/NoteEditorView.h"
#include "TovraPlatform/Log.h"
#include "TovraPlatform/SerialQueue.h"
#include "TovraStore/NoteStore.h"
#include "TovraStore/PictureResolution.h"
#include "TovraStore/RemoteImageRunner.h"

#include <QtCore/QBuffer>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QPointer>
#include <QtCore/QStandardPaths>
#include <QtCore/QTimer>
#include <QtGui/QImageIOHandler>
#include <QtGui/QImageReader>
#include <QtNetwork/QNetworkInformation>

#include <cmath>
#include <functional>

namespace tovra {

namespace {

ResourceDisplayInfo::Kind displayKind(ResourceKind kind)
{
    switch (kind) {
    case ResourceKind::image: return ResourceDisplayInfo::Kind::image;
    case ResourceKind::pdf: return ResourceDisplayInfo::Kind::pdf;
    default: return ResourceDisplayInfo::Kind::file;
    }
}

} // namespace

ResourceLibrary::ResourceLibrary(NoteStore *store, QObject *parent)
    : QObject(parent), m_store(store), m_fetcher(std::make_shared<RemoteImageFetcher>())
{
    m_images.setMaxCost(imageCacheLimit);
    if (!store)
        return;
    // An encrypted library's store lies one folder deeper than its data folder.
    QString data = QFileInfo(store->url()).absolutePath();
    if (store->isEncrypted())
        data = QFileInfo(data).absolutePath();
    m_previewFolder = previews(data, QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation));
    removeFolder(m_previewFolder);
}

ResourceLibrary::~ResourceLibrary()
{
    if (m_runner) {
        m_runner->stop();
        if (m_fetcher)
            m_fetcher->cancel(); // a download under way ends now rather than at its time-out
        m_runner.reset(); // waits for a pass under way
    }
    // Readable copies leave with the service, not only with the next one; none is written after.
    const std::lock_guard closing(m_copyGate->mutex);
    m_copyGate->closed = true;
    if (!m_previewFolder.isEmpty())
        removeFolder(m_previewFolder);
}

void ResourceLibrary::notify(const QString &text)
{
    if (onNotice)
        onNotice(text);
}

void ResourceLibrary::startRemoteImages()
{
    ++m_remoteImageStarts;
    if (!m_store)
        return;
    loadRemoteImages();
    if (m_runner)
        return;
    m_remoteTimer = new QTimer(this);
    m_remoteTimer->setSingleShot(true);
    connect(m_remoteTimer, &QTimer::timeout, this, [this] {
        if (m_remoteFire)
            m_remoteFire();
    });
    QPointer<ResourceLibrary> self(this);
    NoteStore *store = m_store;
    std::shared_ptr<RemoteImageFetcher> fetcher = m_fetcher;
    RemoteImageRunner::Hooks hooks;
    hooks.pass = [store, fetcher](Instant now) { return resultOf(store->resources().runRemoteImages(fetcher, now)); };
    hooks.nextDue = [store] { return resultOf(store->resources().nextRemoteImageDue()); };
    hooks.report = [self](const std::vector<RemoteImageOutcome> &outcomes) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, outcomes] {
                if (!self)
                    return;
                self->handleRemote(outcomes);
                emit self->remoteImagesReported(outcomes);
            },
            Qt::QueuedConnection);
    };
    hooks.arm = [self](double seconds, std::function<void()> fire) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, seconds, fire = std::move(fire)] {
                if (!self)
                    return;
                self->m_remoteFire = fire;
                self->m_remoteTimer->start(static_cast<int>(std::min(seconds, 86400.0) * 1000.0));
            },
            Qt::QueuedConnection);
    };
    m_runner = std::make_unique<RemoteImageRunner>(std::move(hooks));
    if (QNetworkInformation::loadDefaultBackend()) {
        if (QNetworkInformation *network = QNetworkInformation::instance())
            connect(network, &QNetworkInformation::reachabilityChanged, this, [this](QNetworkInformation::Reachability r) {
                if (m_runner)
                    m_runner->networkChanged(r == QNetworkInformation::Reachability::Online);
            });
    }
    m_runner->start();
}

void ResourceLibrary::stopRemoteImages()
{
    if (m_runner)
        m_runner->stop();
    if (m_remoteTimer)
        m_remoteTimer->stop();
}

void ResourceLibrary::wakeRemoteImages()
{
    if (m_runner)
        m_runner->wake();
}

QString ResourceLibrary::previews(const QString &dataFolder, const QString &caches)
{
    return QDir(caches).filePath(QString::fromLatin1(AppIdentity::bundleIdentifier) + QStringLiteral("/Previews/")
                                 + QFileInfo(QDir::cleanPath(dataFolder)).fileName());
}

void ResourceLibrary::removeFolder(const QString &path)
{
    // A link goes itself; a file that isn't a folder stays.
    if (QFileInfo(path).isSymLink() || QFileInfo(path).isDir())
        PrivateFiles::removeTree(path);
}

std::optional<ResourceDisplayInfo> ResourceLibrary::info(const QString &id)
{
    if (const auto found = m_infos.find(id); found != m_infos.end())
        return found->second;
    if (!m_requested.contains(id)) {
        m_requested.insert(id);
        QPointer<ResourceLibrary> self(this);
        QTimer::singleShot(0, this, [this, id] {
            // Taken out again so that the batch loads it.
            m_requested.remove(id);
            prefetch({id});
        });
    }
    return std::nullopt;
}

QFuture<void> ResourceLibrary::prefetch(const QSet<QString> &ids)
{
    QSet<QString> wanted;
    for (const QString &id : ids) {
        if (!m_infos.count(id) && !m_requested.contains(id) && !m_infoLoads.count(id))
            wanted.insert(id);
    }
    if (wanted.isEmpty())
        return QtFuture::makeReadyFuture();
    m_requested.unite(wanted);
    if (!m_store) {
        apply(wanted, {}, {});
        return QtFuture::makeReadyFuture();
    }
    const std::uint64_t serial = ++m_infoLoadSerial;
    NoteStore *store = m_store;
    QPointer<ResourceLibrary> self(this);
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    QFuture<void> future = done->future();
    for (const QString &id : wanted)
        m_infoLoads[id] = InfoLoad{serial, future};
    auto failed = [self, serial, wanted, done] {
        qCWarning(logApp, "Loading resource metadata failed");
        if (self) {
            const QSet<QString> owned = self->ownedBy(serial, wanted);
            self->m_requested.subtract(owned);
            for (const QString &id : owned)
                self->m_infoLoads.erase(id);
        }
        done->finish();
    };
    whenDone(
        this, store->resources().resources(std::vector<QString>(wanted.begin(), wanted.end())),
        [self, store, serial, wanted, done, failed](std::vector<ResourceRecord> records) {
            std::vector<std::pair<QString, ResourceRecord>> images;
            for (const ResourceRecord &record : records) {
                if (record.kind == ResourceKind::image)
                    images.emplace_back(record.id, record);
            }
            const bool sealed = store->isEncrypted();
            // Headers only, off the main thread; sealed blobs are opened first.
            QFuture<std::map<QString, QSizeF>> sizes = SharedPool::async([store, images, sealed] {
                std::map<QString, QSizeF> found;
                for (const auto &[id, record] : images) {
                    std::optional<QSizeF> size;
                    try {
                        if (sealed) {
                            size = pointSize(store->resources().resourceDataSynchronously(record));
                        } else {
                            QFile file(store->resources().blobURL(record));
                            if (file.open(QIODevice::ReadOnly))
                                size = pointSize(file);
                        }
                    } catch (const AppError &) {
                        // An unreadable picture keeps its natural size.
                    }
                    if (size)
                        found.emplace(id, *size);
                }
                return found;
            });
            whenDone(
                self.data(), sizes,
                [self, serial, wanted, records, done](std::map<QString, QSizeF> found) {
                    if (self)
                        self->apply(self->ownedBy(serial, wanted), records, found);
                    done->finish();
                },
                failed);
        },
        failed);
    return future;
}

QSet<QString> ResourceLibrary::ownedBy(std::uint64_t serial, const QSet<QString> &wanted) const
{
    QSet<QString> owned;
    for (const QString &id : wanted)
        if (const auto load = m_infoLoads.find(id); load != m_infoLoads.end() && load->second.serial == serial)
            owned.insert(id);
    return owned;
}

void ResourceLibrary::apply(const QSet<QString> &wanted, const std::vector<ResourceRecord> &records,
                            const std::map<QString, QSizeF> &sizes)
{
    for (const QString &id : wanted)
        m_infoLoads.erase(id);
    QSet<QString> changed;
    for (const ResourceRecord &record : records) {
        if (!wanted.contains(record.id))
            continue;
        m_records[record.id] = record;
        ResourceDisplayInfo info;
        info.id = record.id;
        info.filename = record.filename;
        info.typeIdentifier = record.typeIdentifier;
        info.byteSize = record.byteSize;
        info.kind = displayKind(record.kind);
        info.pageCount = record.pageCount;
        if (const auto size = sizes.find(record.id); size != sizes.end())
            info.pointSize = size->second;
        else if (record.kind == ResourceKind::image)
            info.pointSize = pixelPointSize(record.pixelWidth, record.pixelHeight);
        info.state = ResourceDisplayInfo::State::ready;
        m_infos[record.id] = info;
        changed.insert(record.id);
    }
    for (const QString &id : wanted) {
        if (m_infos.count(id))
            continue;
        ResourceDisplayInfo info;
        info.id = id;
        const bool remote = pendingRemote.contains(id);
        info.kind = remote ? ResourceDisplayInfo::Kind::image : ResourceDisplayInfo::Kind::file;
        info.state = remote ? ResourceDisplayInfo::State::importing : ResourceDisplayInfo::State::missing;
        m_infos[id] = info;
        changed.insert(id);
    }
    post(changed);
}

void ResourceLibrary::post(const QSet<QString> &ids)
{
    if (ids.isEmpty())
        return;
    QStringList list(ids.begin(), ids.end());
    list.sort();
    emit EditorNotifications::shared().resourcesDidChange({{QStringLiteral("ids"), list}});
}

std::optional<double> ResourceLibrary::dotsPerInch(const QByteArray &header)
{
    return PictureResolution::dotsPerInch(header);
}

std::optional<double> ResourceLibrary::dotsPerInch(QIODevice &device)
{
    return PictureResolution::dotsPerInch(device);
}

std::optional<QSizeF> ResourceLibrary::pointSize(QIODevice &device)
{
    const qint64 start = device.pos();
    const std::optional<double> dpi = dotsPerInch(device);
    QImageReader reader(&device);
    reader.setAutoTransform(false);
    const QSize pixels = reader.size();
    if (pixels.width() <= 0 || pixels.height() <= 0)
        return std::nullopt;
    double width = pixels.width();
    double height = pixels.height();
    if (reader.transformation() & QImageIOHandler::TransformationRotate90)
        std::swap(width, height);
    double scale = 1;
    if (dpi && *dpi >= 144)
        scale = std::min(std::floor(*dpi / 72), 4.0);
    device.seek(start);
    return QSizeF(width / scale, height / scale);
}

std::optional<QSizeF> ResourceLibrary::pixelPointSize(std::optional<std::int64_t> width,
                                                     std::optional<std::int64_t> height)
{
    if (!width || !height || *width < 1 || *height < 1)
        return std::nullopt;
    return QSizeF(double(*width), double(*height));
}

std::optional<QSizeF> ResourceLibrary::pointSize(const QByteArray &bytes)
{
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    if (!buffer.open(QIODevice::ReadOnly))
        return std::nullopt;
    return pointSize(buffer);
}

} // namespace tovra
