#include "TovraExport/NotePDF.h"

#include "TovraExport/ExportFiles.h"
#include "TovraMarkup/HTMLExport.h"
#include "TovraStore/NoteStore.h"
#include "TovraStore/NoteStoreResources.h"
#include "TovraStore/ResourceRecord.h"

#include <QtCore/QDir>
#include <QtCore/QSet>

namespace tovra {

std::vector<QString> NotePDF::resourceIDs(const std::vector<Block> &blocks)
{
    std::vector<QString> ids;
    QSet<QString> seen;
    for (const Block &block : blocks) {
        if (!block.kind.isResource())
            continue;
        const std::optional<QString> id = block.kind.resourceID();
        if (id && !seen.contains(*id)) {
            seen.insert(*id);
            ids.push_back(*id);
        }
    }
    return ids;
}

NotePDF::Materials NotePDF::materials(const std::vector<Block> &blocks, NoteStore &store, const QString &scratch)
{
    Materials made;
    made.folder = std::make_shared<const WorkFolder>(scratch, QStringLiteral("PDF"));
    const std::vector<QString> ids = resourceIDs(blocks);
    if (ids.empty())
        return made;
    const std::vector<ResourceRecord> records = store.resources().resources(ids).result();
    std::vector<ResourceRecord> pictures;
    for (const ResourceRecord &record : records) {
        made.names.insert(record.id, record.filename);
        if (record.kind == ResourceKind::image)
            pictures.push_back(record);
    }
    made.links = ExportFiles::copyResources(pictures, store, made.folder->filePath(QStringLiteral("files")),
                                            QStringLiteral("files"));
    return made;
}

PDFRenderer::Layout NotePDF::write(const QString &title, const std::optional<QString> &subtitle,
                                   const std::vector<Block> &blocks, NoteStore &store, const TaskLookup &task,
                                   const EventLookup &event, const QString &destination,
                                   const PDFRenderer::Paper &paper, const QString &scratch)
{
    return write(title, subtitle, blocks, materials(blocks, store, scratch), task, event, destination, paper);
}

PDFRenderer::Layout NotePDF::write(const QString &title, const std::optional<QString> &subtitle,
                                   const std::vector<Block> &blocks, const Materials &materials,
                                   const TaskLookup &task, const EventLookup &event, const QString &destination,
                                   const PDFRenderer::Paper &paper)
{
    // The work folder goes with this call, whichever copy of the materials outlives it.
    struct Removed {
        QString path;
        ~Removed() { ExportFiles::removeTree(path); }
    } removed{materials.folder->path()};
    HTMLExport::PageSources sources;
    sources.resourceLink = [&materials](const QString &id) -> std::optional<QString> {
        const auto it = materials.links.constFind(id);
        return it == materials.links.cend() ? std::nullopt : std::optional<QString>(*it);
    };
    sources.resourceName = [&materials](const QString &id) -> std::optional<QString> {
        const auto it = materials.names.constFind(id);
        return it == materials.names.cend() ? std::nullopt : std::optional<QString>(*it);
    };
    sources.task = task;
    sources.event = event;
    const QString html = HTMLExport::page(title, subtitle, true, blocks, sources);
    const QString page = materials.folder->filePath(QStringLiteral("note.html"));
    ExportFiles::writeAtomically(page, html.toUtf8(), 0600);
    return PDFRenderer::render(page, materials.folder->path(), destination, title, paper);
}

} // namespace tovra
