#include "TovraNotes/Services/ResourceLibrary.h"

#include "TovraPlatform/PrivateFiles.h"
#include "TovraPlatform/AppError.h"
#include "TovraPlatform/Continuation.h"

#include "TovraCore/AppIdentity.h"
#include "TovraEditor/NoteEditorView.h"
#include "TovraPlatform/Log.h"
#include "TovraPlatform/SerialQueue.h"
#include "TovraStore/NoteStore.h"
#include "TovraStore/RemoteImageRunner.h"

#include <QtCore/QBuffer>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QPointer>
#include <QtCore/QStandardPaths>
#include <QtCore/QTimer>
#include <QtCore/QtEndian>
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

// Enough of a header for the resolution chunks, which come before the pixel data.
constexpr qint64 headerBytes = 64 * 1024;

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
    hooks.pass = [store, fetcher](Instant now) { return store->resources().runRemoteImages(fetcher, now).result(); };
    hooks.nextDue = [store] { return store->resources().nextRemoteImageDue().result(); };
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
    NoteStore *store = m_store;
    QPointer<ResourceLibrary> self(this);
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    QFuture<void> future = done->future();
    for (const QString &id : wanted)
        m_infoLoads[id] = future;
    auto failed = [self, wanted, done] {
        qCWarning(logApp, "Loading resource metadata failed");
        if (self) {
            self->m_requested.subtract(wanted);
            for (const QString &id : wanted)
                self->m_infoLoads.erase(id);
        }
        done->finish();
    };
    whenDone(
        this, store->resources().resources(std::vector<QString>(wanted.begin(), wanted.end())),
        [self, store, wanted, done, failed](std::vector<ResourceRecord> records) {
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
                [self, wanted, records, done](std::map<QString, QSizeF> found) {
                    if (self)
                        self->apply(wanted, records, found);
                    done->finish();
                },
                failed);
        },
        failed);
    return future;
}

void ResourceLibrary::apply(const QSet<QString> &wanted, const std::vector<ResourceRecord> &records,
                            const std::map<QString, QSizeF> &sizes)
{
    for (const QString &id : wanted)
        m_infoLoads.erase(id);
    QSet<QString> changed;
    for (const ResourceRecord &record : records) {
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

namespace {

// Bytes of an image at an offset from its start, fewer past its end.
using ReadAt = std::function<QByteArray(quint64 at, qint64 length)>;

// The horizontal resolution in the first directory of a TIFF structure (a TIFF file, or the
// EXIF block of a JPEG): XResolution in the ResolutionUnit, inches when none is given. The
// directory may lie anywhere, past the pixels too, so it is read where its offset points.
std::optional<double> tiffDotsPerInch(const ReadAt &read)
{
    const QByteArray head = read(0, 8);
    if (head.size() < 8)
        return std::nullopt;
    bool little = false;
    if (head.startsWith(QByteArray("II*\0", 4)))
        little = true;
    else if (!head.startsWith(QByteArray("MM\0*", 4)))
        return std::nullopt;
    const auto u16 = [little](const char *p) {
        return little ? qFromLittleEndian<quint16>(p) : qFromBigEndian<quint16>(p);
    };
    const auto u32 = [little](const char *p) {
        return little ? qFromLittleEndian<quint32>(p) : qFromBigEndian<quint32>(p);
    };
    const quint32 directory = u32(head.constData() + 4);
    const QByteArray countBytes = read(directory, 2);
    if (countBytes.size() < 2)
        return std::nullopt;
    const qint64 count = u16(countBytes.constData());
    const QByteArray entries = read(quint64(directory) + 2, count * 12);
    if (entries.size() < count * 12)
        return std::nullopt;
    std::optional<double> resolution;
    quint16 unit = 2;
    for (qint64 i = 0; i < count; ++i) {
        const char *entry = entries.constData() + i * 12;
        const quint16 tag = u16(entry);
        const quint16 type = u16(entry + 2);
        const quint32 values = u32(entry + 4);
        constexpr quint16 xResolution = 282, resolutionUnit = 296, rational = 5, shortType = 3;
        if (tag == xResolution && type == rational && values >= 1) {
            const QByteArray fraction = read(u32(entry + 8), 8);
            if (fraction.size() == 8) {
                const quint32 numerator = u32(fraction.constData());
                const quint32 denominator = u32(fraction.constData() + 4);
                if (denominator != 0)
                    resolution = double(numerator) / denominator;
            }
        } else if (tag == resolutionUnit && type == shortType && values == 1) {
            unit = u16(entry + 8);
        }
    }
    if (!resolution || *resolution <= 0)
        return std::nullopt;
    if (unit == 2)
        return *resolution;
    if (unit == 3)
        return *resolution * 2.54;
    return std::nullopt;
}

ReadAt readFrom(const QByteArray &bytes)
{
    return [&bytes](quint64 at, qint64 length) {
        return at > quint64(bytes.size()) ? QByteArray() : bytes.mid(qsizetype(at), length);
    };
}

} // namespace

std::optional<double> ResourceLibrary::dotsPerInch(const QByteArray &header)
{
    QByteArray copy = header;
    QBuffer buffer(&copy);
    if (!buffer.open(QIODevice::ReadOnly))
        return std::nullopt;
    return dotsPerInch(buffer);
}

std::optional<double> ResourceLibrary::dotsPerInch(QIODevice &device)
{
    const qint64 start = device.pos();
    const QByteArray header = device.peek(headerBytes);
    const auto *bytes = reinterpret_cast<const uchar *>(header.constData());
    const qsizetype size = header.size();
    if (header.startsWith("\x89PNG\r\n\x1a\n")) {
        qsizetype at = 8;
        while (at + 8 <= size) {
            const quint32 length = qFromBigEndian<quint32>(bytes + at);
            const QByteArray type = header.mid(at + 4, 4);
            if (type == "IDAT" || type == "IEND" || length > quint32(size))
                return std::nullopt;
            if (type == "pHYs" && length >= 9 && at + 8 + 9 <= size) {
                const quint32 perUnit = qFromBigEndian<quint32>(bytes + at + 8);
                // Unit 1 is the metre; unit 0 only gives the aspect ratio.
                if (bytes[at + 16] != 1 || perUnit == 0)
                    return std::nullopt;
                // Stored as whole dots per metre: 144 dpi reads back as 143.99.
                return std::round(perUnit * 0.0254);
            }
            at += 12 + qsizetype(length);
        }
        return std::nullopt;
    }
    if (size >= 4 && bytes[0] == 0xFF && bytes[1] == 0xD8) {
        // A JFIF density in dots wins; one that only gives the aspect ratio leaves it to EXIF.
        std::optional<double> exif;
        qsizetype at = 2;
        while (at + 4 <= size && bytes[at] == 0xFF) {
            const uchar marker = bytes[at + 1];
            // Start of scan or of a frame: no density segment follows.
            if (marker == 0xDA || marker == 0xD9)
                break;
            const quint16 length = qFromBigEndian<quint16>(bytes + at + 2);
            if (length < 2)
                break;
            if (marker == 0xE0 && length >= 16 && at + 4 + 12 <= size && header.mid(at + 4, 5) == QByteArray("JFIF\0", 5)) {
                const uchar units = bytes[at + 11];
                const quint16 x = qFromBigEndian<quint16>(bytes + at + 12);
                if (x != 0 && units == 1)
                    return double(x);
                if (x != 0 && units == 2)
                    return x * 2.54;
            }
            if (marker == 0xE1 && !exif && length >= 8 && header.mid(at + 4, 6) == QByteArray("Exif\0\0", 6)) {
                // The EXIF block's offsets count from its own start and stay inside the segment.
                const QByteArray block = header.mid(at + 10, length - 8);
                exif = tiffDotsPerInch(readFrom(block));
            }
            at += 2 + length;
        }
        return exif;
    }
    if (header.startsWith(QByteArray("II*\0", 4)) || header.startsWith(QByteArray("MM\0*", 4))) {
        const std::optional<double> dpi = tiffDotsPerInch([&device, start](quint64 at, qint64 length) {
            if (at > quint64(device.size() - start) || !device.seek(start + qint64(at)))
                return QByteArray();
            return device.read(length);
        });
        device.seek(start);
        return dpi;
    }
    // A Windows bitmap with an information header: pixels per metre.
    if (size >= 42 && header.startsWith("BM") && qFromLittleEndian<quint32>(bytes + 14) >= 40) {
        const qint32 perMetre = qFromLittleEndian<qint32>(bytes + 38);
        if (perMetre <= 0)
            return std::nullopt;
        return std::round(perMetre * 0.0254);
    }
    return std::nullopt;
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
