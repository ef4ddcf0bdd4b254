#include "TovraNotes/Services/ResourceLibrary.h"

#include "TovraFoundation/ID.h"
#include "TovraPlatform/Log.h"
#include "TovraPlatform/TypeIdentifiers.h"
#include "TovraStore/NoteStore.h"
#include "TovraStore/ResourceInspector.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QTimer>
#include <QtCore/QLocale>
#include <QtCore/QMimeDatabase>
#include <QtCore/QPointer>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tovra {

namespace {

ResourceDisplayInfo::Kind intakeKind(ResourceKind kind)
{
    switch (kind) {
    case ResourceKind::image: return ResourceDisplayInfo::Kind::image;
    case ResourceKind::pdf: return ResourceDisplayInfo::Kind::pdf;
    default: return ResourceDisplayInfo::Kind::file;
    }
}

QString folderRefusal()
{
    return QStringLiteral("Folders can't be attached. Compress the folder first.");
}

QString sizeRefusal()
{
    return QStringLiteral("Attachments can be at most ")
         + QLocale().formattedDataSize(ResourceLibrary::maxAttachmentBytes, 1, QLocale::DataSizeSIFormat)
         + QLatin1Char('.');
}

std::optional<QString> extensionOf(const QString &type)
{
    if (TypeIdentifiers::isDeclared(type))
        return TypeIdentifiers::preferredExtension(type);
    const QMimeType mime = QMimeDatabase().mimeTypeForName(type);
    if (mime.isValid() && !mime.preferredSuffix().isEmpty())
        return mime.preferredSuffix();
    return std::nullopt;
}

} // namespace

ResourceLibrary::OpenedFile::~OpenedFile()
{
    if (fd >= 0)
        ::close(fd);
}

QString ResourceLibrary::OpenedFile::path() const
{
    return QStringLiteral("/proc/self/fd/%1").arg(fd);
}

QString ResourceLibrary::pastedName(const std::optional<QString> &suggested, const QString &typeIdentifier)
{
    const QString base = suggested && !suggested->isEmpty() ? *suggested : QStringLiteral("Pasted Image");
    const std::optional<QString> ext = extensionOf(typeIdentifier);
    if (!ext || ext->isEmpty())
        return base;
    if (base.toLower().endsWith(QLatin1Char('.') + ext->toLower()))
        return base;
    return base + QLatin1Char('.') + *ext;
}

ResourceIngestResult ResourceLibrary::ingest(const std::vector<IncomingResource> &items)
{
    ResourceIngestResult result;
    for (const IncomingResource &item : items) {
        Pending entry;
        std::optional<QSizeF> size;
        if (item.kind == IncomingResource::Kind::data) {
            const QString name = pastedName(item.suggestedName, item.typeIdentifier);
            entry.inspection = ResourceInspector::inspect(item.data, name, std::nullopt, false);
            entry.source = ResourceSource::fromData(item.data);
            if (entry.inspection.kind == ResourceKind::image)
                size = pointSize(item.data);
        } else {
            const QString name = QFileInfo(QDir::cleanPath(item.path)).fileName();
            // Non-blocking, so that a pipe dropped by name can't hang the window.
            auto file = std::make_shared<OpenedFile>();
            file->fd = ::open(QFile::encodeName(item.path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            struct stat st {};
            const bool opened = file->fd >= 0 && ::fstat(file->fd, &st) == 0;
            if ((opened && S_ISDIR(st.st_mode)) || (!opened && QFileInfo(item.path).isDir())) {
                result.rejected.push_back({name, folderRefusal()});
                continue;
            }
            try {
                // Only regular files: reading a device or a pipe could block or never end.
                if (!opened || !S_ISREG(st.st_mode))
                    throw std::runtime_error("unreadable");
                entry.inspection = ResourceInspector::inspectFile(file->path(), false, name);
            } catch (const std::exception &) {
                result.rejected.push_back({name, QStringLiteral("The file couldn't be read.")});
                continue;
            }
            entry.source = ResourceSource::fromFile(file->path());
            entry.file = file;
            if (entry.inspection.kind == ResourceKind::image) {
                QFile device(file->path());
                if (device.open(QIODevice::ReadOnly))
                    size = pointSize(device);
            }
        }
        if (entry.inspection.byteSize > maxAttachmentBytes) {
            result.rejected.push_back({entry.inspection.filename, sizeRefusal()});
            continue;
        }
        const QString id = ID::make();
        ResourceDisplayInfo info;
        info.id = id;
        info.filename = entry.inspection.filename;
        info.typeIdentifier = entry.inspection.typeIdentifier;
        info.byteSize = entry.inspection.byteSize;
        info.kind = intakeKind(entry.inspection.kind);
        info.pointSize = size;
        info.pageCount = entry.inspection.pageCount;
        info.state = ResourceDisplayInfo::State::importing;
        m_infos[id] = info;
        if (entry.inspection.kind == ResourceKind::image)
            result.blocks.push_back(BlockKind::image(ImageAttributes{id}));
        else
            result.blocks.push_back(BlockKind::attachment(AttachmentAttributes{id, entry.inspection.filename}));
        m_pending[id] = std::move(entry);
        startImport(id);
    }
    return result;
}

void ResourceLibrary::startImport(const QString &id)
{
    const auto found = m_pending.find(id);
    if (found == m_pending.end() || m_imports.contains(id))
        return;
    m_imports.insert(id);
    if (!m_store) {
        QTimer::singleShot(0, this, [this, id] { importFinished(id, std::nullopt); });
        return;
    }
    QPointer<ResourceLibrary> self(this);
    // The open file travels with the import, so it stays open while the import reads it.
    std::shared_ptr<OpenedFile> file = found->second.file;
    m_store->resources().enqueueImport(id, found->second.source, found->second.inspection,
                                       [self, id, file](std::optional<ResourceRecord> record, std::exception_ptr) {
                                           QMetaObject::invokeMethod(
                                               QCoreApplication::instance(),
                                               [self, id, record] {
                                                   if (self)
                                                       self->importFinished(id, record);
                                               },
                                               Qt::QueuedConnection);
                                       });
}

void ResourceLibrary::importFinished(const QString &id, const std::optional<ResourceRecord> &record)
{
    m_imports.remove(id);
    const auto info = m_infos.find(id);
    if (!record) {
        qCWarning(logApp, "Importing resource %s failed", qUtf8Printable(privateValue(id)));
        if (info != m_infos.end()) {
            info->second.state = ResourceDisplayInfo::State::failed;
            info->second.failure = QStringLiteral("Couldn't import");
        }
    } else {
        m_records[id] = *record;
        m_pending.erase(id);
        ResourceDisplayInfo next;
        next.id = record->id;
        next.filename = record->filename;
        next.typeIdentifier = record->typeIdentifier;
        next.byteSize = record->byteSize;
        next.kind = intakeKind(record->kind);
        next.pageCount = record->pageCount;
        if (info != m_infos.end())
            next.pointSize = info->second.pointSize;
        next.state = ResourceDisplayInfo::State::ready;
        m_infos[id] = next;
    }
    post({id});
}

void ResourceLibrary::retry(const QString &id)
{
    if (!m_pending.count(id) || m_imports.contains(id))
        return;
    if (const auto info = m_infos.find(id); info != m_infos.end()) {
        info->second.state = ResourceDisplayInfo::State::importing;
        info->second.failure.clear();
    }
    post({id});
    startImport(id);
}

bool ResourceLibrary::finishImportsSynchronously()
{
    if (!m_store)
        return m_pending.empty();
    m_store->resources().waitForImports();
    bool ok = true;
    for (const auto &[id, entry] : m_pending) {
        if (m_store->resources().hasResourceSynchronously(id))
            continue;
        try {
            m_store->resources().importResourceSynchronously(id, entry.source, entry.inspection);
        } catch (const std::exception &) {
            qCWarning(logApp, "Importing resource %s failed at quit", qUtf8Printable(privateValue(id)));
            ok = false;
        }
    }
    return ok;
}

} // namespace tovra
