// A text note as a PDF: its print page (HTMLExport) with the pictures copied beside it in a
// private work folder, paginated by the PDF renderer. The work folder ("TovraNotes-PDF-<UUID>"
// in the scratch folder) is gone when `write` returns, whatever the outcome. Main thread.
#pragma once

#include "TovraCore/Blocks.h"
#include "TovraExport/PDFRenderer.h"
#include "TovraTasks/TaskRecord.h"

#include <functional>
#include <optional>

namespace tovra {

class NoteStore;

struct NotePDF {
    using TaskLookup = std::function<std::optional<TaskRecord>(const TaskBlock &)>;
    using EventLookup = std::function<std::optional<QString>(const EventBlock &)>;

    // Writes the note to `destination` atomically and returns its layout. Throws the store's
    // error for the records, ExportFileError for the work folder and files, RenderError.
    static PDFRenderer::Layout write(const QString &title, const std::optional<QString> &subtitle,
                                     const std::vector<Block> &blocks, NoteStore &store, const TaskLookup &task,
                                     const EventLookup &event, const QString &destination,
                                     const PDFRenderer::Paper &paper, const QString &scratch);

    // The resource ids of the picture and attachment blocks, each once, in block order.
    static std::vector<QString> resourceIDs(const std::vector<Block> &blocks);
};

} // namespace tovra
