/*
 * Takes in pasted data and dropped files and carries them into the store. ingest gives each
 * accepted item a new id, shows it as importing and returns its block while startImport goes on in
 * the background. An item the quick look couldn't fully inspect first goes through measure and
 * measured, which calls startImport again; importFinished then records the outcome. An entry stays
 * in m_pending until its import succeeds, so retry and finishImportsSynchronously can use it, and
 * m_imports marks the ids being worked on.
 */
#include "TovraNotes/Services/ResourceLibrary.h"

#include "TovraFoundation/ID.h"
#include "TovraPlatform/Continuation.h"
#include "TovraPlatform/Log.h"
#include "TovraPlatform/TypeIdentifiers.h"
#include "TovraStore/MediaWorkerClient.h"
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
    // Other kinds are shown as plain files, for which decode makes no image.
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
    // Declared types are looked up first; the MIME database, which knows names such as
    // “image/png”, is the fallback.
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
    // A failed open leaves -1 here, which must not be closed.
    if (fd >= 0)
        ::close(fd);
}

QString ResourceLibrary::OpenedFile::path() const
{
    // Opening this path reaches the file behind the descriptor, even if its name was since removed
    // or given to another file. It holds only in this process and while this object lives.
    return QStringLiteral("/proc/self/fd/%1").arg(fd);
}

QString ResourceLibrary::pastedName(const std::optional<QString> &suggested, const QString &typeIdentifier)
{
    const QString base = suggested && !suggested->isEmpty() ? *suggested : QStringLiteral("Pasted Image");
    const std::optional<QString> ext = extensionOf(typeIdentifier);
    if (!ext || ext->isEmpty())
        return base;
    // Case is ignored: with the extension “png”, “Scan.PNG” stays as it is and “Scan” becomes
    // “Scan.png”.
    if (base.toLower().endsWith(QLatin1Char('.') + ext->toLower()))
        return base;
    return base + QLatin1Char('.') + *ext;
}

// A refused item goes to rejected and the loop moves on, so one bad file doesn't hold back the
// others. Blocks keep the order of the items.
ResourceIngestResult ResourceLibrary::ingest(const std::vector<IncomingResource> &items)
{
    ResourceIngestResult result;
    for (const IncomingResource &item : items) {
        Pending entry;
        std::optional<QSizeF> size;
        if (item.kind == IncomingResource::Kind::data) {
            entry.name = pastedName(item.suggestedName, item.typeIdentifier);
            const ResourceInspector::QuickInspection quick =
                ResourceInspector::inspectQuickly(item.data, entry.name, std::nullopt);
            entry.inspection = quick.inspection;
            entry.inspected = quick.complete;
            entry.source = ResourceSource::fromData(item.data);
            // Without a complete inspection the size stays empty here, and measured fills it in
            // later.
            if (entry.inspection.kind == ResourceKind::image && entry.inspected)
                size = pointSize(item.data);
        } else {
            // cleanPath drops a trailing slash: the fileName of “/a/b/” would be empty, that of
            // “/a/b” is “b”.
            const QString name = QFileInfo(QDir::cleanPath(item.path)).fileName();
            // Non-blocking, so that a pipe dropped by name can't hang the window.
            auto file = std::make_shared<OpenedFile>();
            file->fd = ::open(QFile::encodeName(item.path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            struct stat st {};
            const bool opened = file->fd >= 0 && ::fstat(file->fd, &st) == 0;
            // A folder that opened is known by fstat. One that couldn't be opened, say for want of
            // permission, is asked by name, so it still gets the folder message.
            if ((opened && S_ISDIR(st.st_mode)) || (!opened && QFileInfo(item.path).isDir())) {
                result.rejected.push_back({name, folderRefusal()});
                continue;
            }
            try {
                // Only regular files: reading a device or a pipe could block or never end.
                if (!opened || !S_ISREG(st.st_mode))
                    throw std::runtime_error("unreadable");
                // From here on the file is read through its descriptor, so a change on disk can't
                // put another file under the name. The name is passed along because the
                // descriptor's path ends in a number.
                const ResourceInspector::QuickInspection quick =
                    ResourceInspector::inspectFileQuickly(file->path(), name);
                entry.inspection = quick.inspection;
                entry.inspected = quick.complete;
                entry.name = name;
            } catch (const std::exception &) {
                result.rejected.push_back({name, QStringLiteral("The file couldn't be read.")});
                continue;
            }
            // entry.file owns the descriptor that the source's path refers to, so the two must
            // stay together.
            entry.source = ResourceSource::fromFile(file->path());
            entry.file = file;
            if (entry.inspection.kind == ResourceKind::image && entry.inspected) {
                QFile device(file->path());
                if (device.open(QIODevice::ReadOnly))
                    size = pointSize(device);
            }
        }
        // Tested before an id or an info exists, so a refused item leaves nothing to undo. A size
        // of exactly maxAttachmentBytes is accepted.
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
        // Moved only after the blocks above have read entry.inspection, but before startImport,
        // which looks the id up in m_pending.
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
    // The import needs the full inspection; measured comes back here once it has one.
    if (!found->second.inspected) {
        measure(id);
        return;
    }
    if (!m_store) {
        // The failure comes through the event loop, so ingest can return its blocks before it is
        // posted.
        QTimer::singleShot(0, this, [this, id] { importFinished(id, std::nullopt); });
        return;
    }
    QPointer<ResourceLibrary> self(this);
    // The open file travels with the import, so it stays open while the import reads it.
    std::shared_ptr<OpenedFile> file = found->second.file;
    // Wherever the callback runs, the result is handed to the application's thread, and self is
    // checked only there, just before the maps change.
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

SharedPool::Lane &ResourceLibrary::mediaWorkerLane()
{
    // One lane for the whole process: inspections from measure and drawings from decode wait in
    // the same line.
    static SharedPool::Lane lane;
    return lane;
}

// Uses nothing but entry, so measure can run it on another thread and finishImportsSynchronously
// can call it directly.
ResourceInspection ResourceLibrary::fullInspection(const Pending &entry)
{
    if (entry.source.kind == ResourceSource::Kind::data)
        return ResourceInspector::inspect(entry.source.bytes, entry.name, std::nullopt, false);
    return ResourceInspector::inspectFile(entry.source.path, false, entry.name);
}

void ResourceLibrary::measure(const QString &id)
{
    // The job holds its own copy of the bytes, and the open file while it reads it.
    const Pending entry = m_pending.at(id);
    auto job = [entry] { return fullInspection(entry); };
    QFuture<ResourceInspection> work =
        MediaWorkerClient::installed() ? mediaWorkerLane().async(job) : SharedPool::async(job);
    // Both outcomes end in measured, so the mark in m_imports is cleared after a failure too.
    whenDone(
        this, work, [this, id](const ResourceInspection &inspection) { measured(id, inspection); },
        [this, id] { measured(id, std::nullopt); });
}

void ResourceLibrary::measured(const QString &id, const std::optional<ResourceInspection> &inspection)
{
    // Must come before the startImport below, which returns at once for an id still marked.
    m_imports.remove(id);
    const auto entry = m_pending.find(id);
    const auto info = m_infos.find(id);
    if (entry == m_pending.end() || info == m_infos.end())
        return;
    if (!inspection) {
        qCWarning(logApp, "Inspecting resource %s failed", qUtf8Printable(privateValue(id)));
        // The entry stays pending with inspected still false, so a retry measures it again.
        info->second.state = ResourceDisplayInfo::State::failed;
        info->second.failure = QStringLiteral("Couldn't import");
        post({id});
        return;
    }
    entry->second.inspection = *inspection;
    entry->second.inspected = true;
    ResourceDisplayInfo &shown = info->second;
    shown.filename = inspection->filename;
    shown.typeIdentifier = inspection->typeIdentifier;
    shown.kind = intakeKind(inspection->kind);
    shown.pageCount = inspection->pageCount;
    shown.pointSize = inspection->kind == ResourceKind::image
                          ? pixelPointSize(inspection->pixelWidth, inspection->pixelHeight)
                          : std::nullopt;
    post({id});
    startImport(id);
}

void ResourceLibrary::importFinished(const QString &id, const std::optional<ResourceRecord> &record)
{
    m_imports.remove(id);
    const auto info = m_infos.find(id);
    // On failure the pending entry is kept, which is what lets retry start over.
    if (!record) {
        qCWarning(logApp, "Importing resource %s failed", qUtf8Printable(privateValue(id)));
        if (info != m_infos.end()) {
            info->second.state = ResourceDisplayInfo::State::failed;
            info->second.failure = QStringLiteral("Couldn't import");
        }
    } else {
        m_records[id] = *record;
        // The store has the bytes now, so the source and this hold on its descriptor can go.
        m_pending.erase(id);
        ResourceDisplayInfo next;
        next.id = record->id;
        next.filename = record->filename;
        next.typeIdentifier = record->typeIdentifier;
        next.byteSize = record->byteSize;
        next.kind = intakeKind(record->kind);
        next.pageCount = record->pageCount;
        // The record isn't asked for a point size, so the one found at intake is carried over;
        // otherwise the picture would lose it.
        if (info != m_infos.end())
            next.pointSize = info->second.pointSize;
        next.state = ResourceDisplayInfo::State::ready;
        m_infos[id] = next;
    }
    post({id});
}

void ResourceLibrary::retry(const QString &id)
{
    // A second click while the import runs does nothing, and neither does a retry after success,
    // when no pending entry is left.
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
    // Without a store nothing can be saved, so the answer is true only if nothing is waiting.
    if (!m_store)
        return m_pending.empty();
    // The importFinished calls of these imports may still be waiting in the event loop, so
    // m_pending can list resources already stored. The check in the loop skips them.
    m_store->resources().waitForImports();
    bool ok = true;
    for (const auto &[id, entry] : m_pending) {
        if (m_store->resources().hasResourceSynchronously(id))
            continue;
        try {
            // If measuring wasn't done yet, the full inspection is made here, on this thread. An
            // error makes the result false, but the loop goes on to save the rest.
            m_store->resources().importResourceSynchronously(id, entry.source,
                                                             entry.inspected ? entry.inspection : fullInspection(entry));
        } catch (const std::exception &) {
            qCWarning(logApp, "Importing resource %s failed at quit", qUtf8Printable(privateValue(id)));
            ok = false;
        }
    }
    return ok;
}

} // namespace tovra
