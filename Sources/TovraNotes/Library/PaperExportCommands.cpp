/*
 * Exports paper notes as PNG pages, Notability packages, Markdown or HTML, and duplicates them.
 * The two export commands go the same way: confirmation, selection, reading the note, a panel for
 * the destination, writing on another thread, then a report if it failed. Their futures end
 * normally after a reported failure too. The Markdown and HTML writers are blocking calls that
 * throw to their caller and show nothing.
 */
#include "TovraNotes/Library/PaperExportCommands.h"

#include "TovraExport/ExportFiles.h"
#include "TovraExport/PaperPDF.h"
#include "TovraMarkup/MarkdownExport.h"
#include "TovraNotes/Library/AppModel.h"
#include "TovraNotes/Library/ExportSteps.h"
#include "TovraNotes/Library/NoteListController.h"
#include "TovraNotes/Library/PresentationController.h"
#include "TovraNotes/Session/SavingController.h"
#include "TovraNotes/Support/PoolWork.h"
#include "TovraNotes/Support/Prompter.h"
#include "TovraNotes/Support/Settings.h"
#include "TovraNotes/Support/TaskFutures.h"
#include "TovraPaperEngine/NotabilityExporter.h"
#include "TovraPaperModel/PaperModel.h"
#include "TovraPlatform/Continuation.h"
#include "TovraPlatform/PrivateScratch.h"
#include "TovraStore/NoteStore.h"
#include "TovraStore/NoteStorePaper.h"
#include "TovraStore/StoreError.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>

namespace tovra {

int PaperExports::resolution() const
{
    return PaperExportResolution::fromStored(m_settings.paperResolution()).rawValue();
}

QFuture<void> PaperExports::exportSelectedPaperNoteAsPNG()
{
    AppModel *model = &m_model;
    if (!model->presentation().readableCopies().confirm(QStringLiteral("Exporting the pages as PNG")))
        return tasks_internal::readyFuture();
    const std::optional<QString> id = ExportSteps::singleSelection(*model);
    if (!id)
        return tasks_internal::readyFuture();
    const QString title = QStringLiteral("Couldn't export the pages");
    const QString sentence = QStringLiteral("The pages couldn't be exported. Nothing in the note was changed.");
    // Read once, before the panel opens, so the label shown to the user and the pages written
    // agree even if the setting changes meanwhile.
    const int dpi = resolution();
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    ExportSteps::readNote(
        *model, *id,
        [model, dpi, title, sentence, done](const Note &note, const DocNode &document) {
            Prompter *prompter = model->presentation().readableCopies().prompter();
            // The kind of note is known once it has been read; for one that isn't a paper note the
            // command ends without a message and without asking for a folder.
            if (!PaperNote::isPaper(document) || !prompter) {
                done->finish();
                return;
            }
            const QString label = PaperExportResolution::fromStored(dpi).label();
            const std::vector<QString> picked =
                prompter->choose({.message = QStringLiteral("Choose a folder for the pages (") + label
                                           + QStringLiteral(")."),
                                  .button = QStringLiteral("Export"),
                                  .files = false,
                                  .folders = true,
                                  .multiple = false,
                                  .createFolders = true,
                                  .filters = {}});
            if (picked.empty()) {
                done->finish();
                return;
            }
            // Drawn, rasterised and written on a thread of its own: the store is read while it draws.
            NoteStore *store = &model->store();
            // The lambda has copies of what it needs except the store, held by pointer, which must
            // outlive the drawing. `scratch` is worked out on the calling thread, as the capture
            // is made.
            QFuture<void> writing = workAlone<void>(
                [name = note.title, document, store, folder = picked.front(), dpi, scratch = PrivateScratch::processFolder()] {
                    PaperPDF::writePNGs(name, document, *store, folder, ExportFiles::fileName(name), dpi, scratch);
                });
            whenFinished(model, writing, [model, title, sentence, done](QFuture<void> written) {
                try {
                    written.waitForFinished();
                } catch (const AppError &) {
                    ExportSteps::report(*model, std::current_exception(), title, sentence);
                }
                done->finish();
            });
        },
        [model, title, sentence, done](std::exception_ptr error) {
            ExportSteps::report(*model, error, title, sentence);
            done->finish();
        });
    return done->future();
}

QFuture<void> PaperExports::exportSelectedPaperNoteAsNotability()
{
    AppModel *model = &m_model;
    if (!model->presentation().readableCopies().confirm(QStringLiteral("Exporting as a Notability note")))
        return tasks_internal::readyFuture();
    const std::optional<QString> id = ExportSteps::singleSelection(*model);
    if (!id)
        return tasks_internal::readyFuture();
    const QString title = QStringLiteral("Couldn't export the Notability note");
    const QString sentence = QStringLiteral("The note couldn't be exported for Notability. Nothing in the note was changed.");
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    const QString noteID = *id;
    ExportSteps::readNote(
        *model, noteID,
        [model, noteID, title, sentence, done](const Note &note, const DocNode &document) {
            Prompter *prompter = model->presentation().readableCopies().prompter();
            // `&&` binds tighter than `?:`, so the panel is shown just for a paper note with a
            // prompter at hand. Otherwise there is no path, as when the user dismisses the panel,
            // and the command ends silently.
            const std::optional<QString> path =
                PaperNote::isPaper(document) && prompter
                    ? prompter->chooseSaveLocation(
                          {.message = QStringLiteral("A Notability note: its ink, pictures and text, for Notability on "
                                                     "the iPad, iPhone or Mac."),
                           .proposedName = NotabilityExport::folderName(note.title) + QStringLiteral(".note"),
                           .option = std::nullopt,
                           .button = QStringLiteral("Export"),
                           .filters = {QStringLiteral("Notability notes (*.note)")},
                           .suffix = QStringLiteral("note")})
                    : std::nullopt;
            if (!path) {
                done->finish();
                return;
            }
            NoteStore *store = &model->store();
            // Written member by member into the save file: the package is never held whole.
            QFuture<void> exporting = workOnPool<void>([store, noteID, path = *path] {
                // The exporter is given the id, not the `document` read earlier, which served to
                // tell the kind of note.
                ExportFiles::writeAtomically(path, [&](QIODevice &file) { NotabilityExporter(*store).write(noteID, file); });
            });
            whenFinished(model, exporting, [model, title, sentence, done](QFuture<void> exported) {
                try {
                    exported.waitForFinished();
                } catch (const std::exception &) {
                    ExportSteps::report(*model, std::current_exception(), title, sentence);
                }
                done->finish();
            });
        },
        [model, title, sentence, done](std::exception_ptr error) {
            ExportSteps::report(*model, error, title, sentence);
            done->finish();
        });
    return done->future();
}

QFuture<void> PaperExports::duplicatePaperNote(const QString &id)
{
    AppModel *model = &m_model;
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    // The copy is made from what the store holds, so pending changes are flushed first;
    // duplicating at once could miss the latest ones.
    whenFinished(model, model->saving().flush(id), [model, id, done](QFuture<void>) {
        whenFinished(model, model->store().paper().duplicatePaperNote(id), [model, done](QFuture<NoteSummary> copied) {
            try {
                copied.waitForFinished();
                // A cancelled future has neither a result nor an exception to rethrow, so it is
                // turned into an error before `resultOf` asks for the summary.
                if (copied.resultCount() == 0)
                    throw StoreError(StoreError::Kind::notFound);
            } catch (const AppError &) {
                ExportSteps::report(*model, std::current_exception(), QStringLiteral("Couldn't duplicate the note"),
                                    QStringLiteral("The note couldn't be duplicated. Nothing was changed."));
                done->finish();
                return;
            }
            const QString copyID = resultOf(copied).id;
            // The list is refreshed before the copy is selected, so that the selection doesn't
            // point to a note it hasn't loaded yet.
            whenFinished(model, model->noteList().refreshNotes(), [model, copyID, done](QFuture<void>) {
                model->presentation().setSelection({copyID});
                done->finish();
            });
        });
    });
    return done->future();
}

// Leaves the Markdown at `path` and the page pictures in a folder beside it. The pictures come
// first: if drawing them throws, no Markdown is written that would link to missing pages.
void PaperExports::writePaperMarkdown(NoteStore &store, const QString &title, const DocNode &document,
                                      const QString &path, int dpi, const QString &scratch)
{
    const QString name = ExportSteps::resourceFolderName(path);
    const QString folder = QFileInfo(path).absoluteDir().filePath(name);
    const QStringList pages = PaperPDF::writePNGs(title, document, store, folder, ExportFiles::fileName(title), dpi, scratch);
    QStringList links;
    // Links are relative, folder name then file name, so the Markdown and its folder can be moved
    // together. The parts are encoded one by one to keep the slash between them a separator.
    for (const QString &page : pages)
        links.push_back(ExportFiles::encodeComponent(name) + QLatin1Char('/')
                        + ExportFiles::encodeComponent(QFileInfo(page).fileName()));
    MarkdownExport::Sources sources;
    sources.pageImageLink = [links](int number) -> std::optional<QString> {
        // Page numbers count from 1, the list from 0: with three pages, number 1 gives `links[0]`
        // and 3 gives `links[2]`, while 0 or 4 gives no link instead of reading outside the list.
        if (number < 1 || number > links.size())
            return std::nullopt;
        return links[number - 1];
    };
    const QString markdown = MarkdownExport::markdown(title, document, MarkdownExport::Colors::inlineHTML, sources);
    ExportFiles::writeAtomically(path, markdown.toUtf8());
}

void PaperExports::writePaperHTML(NoteStore &store, const QString &title, const DocNode &document, const QString &path)
{
    // The HTML is built in full before `path` is written, so an exception from `page` leaves a
    // file already there as it was. The resource folder's name is derived from `path`, as for
    // Markdown.
    const QString html = PaperPDF::page(title, std::nullopt, false, document, store, QFileInfo(path).absolutePath(),
                                        ExportSteps::resourceFolderName(path));
    ExportFiles::writeAtomically(path, html.toUtf8());
}

} // namespace tovra
