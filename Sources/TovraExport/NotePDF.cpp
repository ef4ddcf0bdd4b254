/*
 * Prepares a note's print page and hands it to PDFRenderer, tying the life of the work folder to
 * the outcome. Materials come first (folder, copied pictures, names); start then builds the HTML
 * on a pool thread, returns to the application's thread for the rendering, and answers through a
 * promise of its own. Success, failure and cancel all pass through one closing step, which removes
 * the folder before the future finishes. The write overloads are start with a wait around it.
 */
#include "TovraExport/NotePDF.h"

#include "TovraExport/ExportFiles.h"
#include "TovraMarkup/HTMLExport.h"
#include "TovraStore/NoteStore.h"
#include "TovraStore/NoteStoreResources.h"
#include "TovraStore/ResourceRecord.h"
#include "TovraPlatform/Continuation.h"
#include "TovraPlatform/SerialQueue.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QPromise>
#include <QtCore/QSet>

namespace tovra {

std::vector<QString> NotePDF::resourceIDs(const std::vector<Block> &blocks)
{
    // The vector keeps the block order and the set only answers whether an id was met: blocks
    // showing a, b, a give a, b. A resource block without an id is passed over.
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
    // Made even when the note has no attachments, because start writes note.html into it.
    made.folder = std::make_shared<const WorkFolder>(scratch, QStringLiteral("PDF"));
    const std::vector<QString> ids = resourceIDs(blocks);
    if (ids.empty())
        return made;
    const std::vector<ResourceRecord> records = resultOf(store.resources().resources(ids));
    std::vector<ResourceRecord> pictures;
    for (const ResourceRecord &record : records) {
        // Names are kept for all the records but files are copied for pictures alone, so another
        // attachment has a name and no link. An id the store returned no record for has neither,
        // and the page's lookups answer nullopt.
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
    // The Control made here is never handed to the caller, who therefore has no way to cancel this
    // form.
    return PDFRenderer::waitFor(start(title, subtitle, blocks, materials, task, event, destination, paper,
                                      std::make_shared<PDFRenderer::Control>()));
}

// `control` must not be null here: the page task reads it, unlike PDFRenderer::start, which makes
// one when none is given.
QFuture<PDFRenderer::Layout> NotePDF::start(const QString &title, const std::optional<QString> &subtitle,
                                            const std::vector<Block> &blocks, const Materials &materials,
                                            const TaskLookup &task, const EventLookup &event,
                                            const QString &destination, const PDFRenderer::Paper &paper,
                                            std::shared_ptr<PDFRenderer::Control> control)
{
    auto done = std::make_shared<QPromise<PDFRenderer::Layout>>();
    done->start();
    // The work folder is kept until the writing ends, then goes whichever copy of the materials
    // outlives it; off the window thread, as the page was written.
    const auto finish = [done, folder = materials.folder](std::exception_ptr error,
                                                          std::optional<PDFRenderer::Layout> layout) {
        // The folder goes before the promise finishes, so whoever sees the future finished finds
        // it gone. WorkFolder's destructor tries again later and ignores that nothing is left.
        // `layout` is read only without an error, so a call without one must pass the exception.
        SharedPool::post([done, folder, error, layout] {
            ExportFiles::removeTree(folder->path());
            if (error)
                done->setException(error);
            else
                done->addResult(*layout);
            done->finish();
        });
    };
    // The task holds its own copy of the materials, which keeps the folder in place while the page
    // is written; the two lookups refer to that copy and are used only inside the task.
    QFuture<QString> page = SharedPool::async([materials, title, subtitle, blocks, task, event, control] {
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
        if (control->cancelled())
            throw PDFRenderer::Cancelled();
        const QString path = materials.folder->filePath(QStringLiteral("note.html"));
        ExportFiles::writeAtomically(path, html.toUtf8(), 0600);
        return path;
    });
    // PDFRenderer::start fails on any thread but the application's, so the application object is
    // given as context for this step.
    whenFinished(QCoreApplication::instance(), page,
                 [finish, root = materials.folder->path(), title, destination, paper, control](QFuture<QString> written) {
                     QString path;
                     try {
                         path = resultOf(written);
                         // A cancel that came after the page was built is caught here, before a
                         // helper process is started for it.
                         if (control->cancelled())
                             throw PDFRenderer::Cancelled();
                     } catch (...) {
                         // Errors have to be passed to finish and not thrown on: nothing else ends
                         // the promise, and a waiting caller would wait for good.
                         finish(std::current_exception(), std::nullopt);
                         return;
                     }
                     whenFinished(QCoreApplication::instance(),
                                  PDFRenderer::start(path, root, destination, title, paper, control),
                                  [finish](QFuture<PDFRenderer::Layout> rendered) {
                                      try {
                                          finish(nullptr, resultOf(rendered));
                                      } catch (...) {
                                          finish(std::current_exception(), std::nullopt);
                                      }
                                  });
                 });
    return done->future();
}

} // namespace tovra
