// A text note as a PDF: its print page (HTMLExport) with the pictures copied beside it in a
// private work folder, paginated by the PDF renderer. The work folder ("TovraNotes-PDF-<UUID>"
// in the scratch folder) is gone when the writing ends, whatever the outcome. `start` is called
// on the main thread and writes the page and the PDF off it but for the engine's steps, which
// answer through the event loop; `materials`, the file work, runs on any other thread.
#pragma once

#include "TovraCore/Blocks.h"
#include "TovraExport/PDFRenderer.h"
#include "TovraTasks/TaskRecord.h"

#include <QtCore/QHash>

#include <functional>
#include <memory>
#include <optional>

namespace tovra {

class NoteStore;
class WorkFolder;

struct NotePDF {
    using TaskLookup = std::function<std::optional<TaskRecord>(const TaskBlock &)>;
    using EventLookup = std::function<std::optional<QString>(const EventBlock &)>;

    // What the print page needs beside it: the work folder with the pictures copied into its
    // "files", their links, and the file names of all the note's attachments. The folder goes
    // with the last copy.
    struct Materials {
        std::shared_ptr<const WorkFolder> folder;
        QHash<QString, QString> links;
        QHash<QString, QString> names;
    };

    // Reads the attachment records and copies the pictures: blocking file work, never on the
    // window thread. Throws the store's error for the records, ExportFileError for the folder.
    static Materials materials(const std::vector<Block> &blocks, NoteStore &store, const QString &scratch);

    // Writes the note to `destination` atomically; the future gives its layout. `task` and
    // `event` are called on a pool thread. Fails with ExportFileError for the work folder and
    // files, RenderError, or PDFRenderer::Cancelled once `control` was cancelled (nothing is
    // written then). The materials' work folder is gone when the future finishes.
    static QFuture<PDFRenderer::Layout> start(const QString &title, const std::optional<QString> &subtitle,
                                              const std::vector<Block> &blocks, const Materials &materials,
                                              const TaskLookup &task, const EventLookup &event,
                                              const QString &destination, const PDFRenderer::Paper &paper,
                                              std::shared_ptr<PDFRenderer::Control> control);

    // `start`, waited for in an event loop of its own (for tests and tools), the materials made
    // first on the calling thread. Throws the store's error for the records and `start`'s errors.
    static PDFRenderer::Layout write(const QString &title, const std::optional<QString> &subtitle,
                                     const std::vector<Block> &blocks, NoteStore &store, const TaskLookup &task,
                                     const EventLookup &event, const QString &destination,
                                     const PDFRenderer::Paper &paper, const QString &scratch);
    // The same with the materials made beforehand.
    static PDFRenderer::Layout write(const QString &title, const std::optional<QString> &subtitle,
                                     const std::vector<Block> &blocks, const Materials &materials,
                                     const TaskLookup &task, const EventLookup &event, const QString &destination,
                                     const PDFRenderer::Paper &paper);

    // The resource ids of the picture and attachment blocks, each once, in block order.
    static std::vector<QString> resourceIDs(const std::vector<Block> &blocks);
};

} // namespace tovra
