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

PDFRenderer::Layout NotePDF::write(const QString &title, const std::optional<QString> &subtitle,
                                   const std::vector<Block> &blocks, NoteStore &store, const TaskLookup &task,
                                   const EventLookup &event, const QString &destination,
                                   const PDFRenderer::Paper &paper, const QString &scratch)
{
    const WorkFolder folder(scratch, QStringLiteral("PDF"));
    QHash<QString, QString> links;
    QHash<QString, QString> names;
    const std::vector<QString> ids = resourceIDs(blocks);
    if (!ids.empty()) {
        const std::vector<ResourceRecord> records = store.resources().resources(ids).result();
        std::vector<ResourceRecord> pictures;
        for (const ResourceRecord &record : records) {
            names.insert(record.id, record.filename);
            if (record.kind == ResourceKind::image)
                pictures.push_back(record);
        }
        links = ExportFiles::copyResources(pictures, store, folder.filePath(QStringLiteral("files")),
                                           QStringLiteral("files"));
    }
    HTMLExport::PageSources sources;
    sources.resourceLink = [&links](const QString &id) -> std::optional<QString> {
        const auto it = links.constFind(id);
        return it == links.cend() ? std::nullopt : std::optional<QString>(*it);
    };
    sources.resourceName = [&names](const QString &id) -> std::optional<QString> {
        const auto it = names.constFind(id);
        return it == names.cend() ? std::nullopt : std::optional<QString>(*it);
    };
    sources.task = task;
    sources.event = event;
    const QString html = HTMLExport::page(title, subtitle, true, blocks, sources);
    const QString page = folder.filePath(QStringLiteral("note.html"));
    ExportFiles::writeAtomically(page, html.toUtf8(), 0600);
    return PDFRenderer::render(page, folder.path(), destination, title, paper);
}

} // namespace tovra
