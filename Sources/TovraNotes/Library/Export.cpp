/*
 * Runs the note export commands as chains of futures: confirm the readable copy, take the one
 * selected note, flush and read it through ExportSteps, ask for a place and write on a worker
 * thread. Markdown and HTML share a road that splits into paper notes, left to PaperExports, and
 * text notes, whose resources and calendar events are gathered before the page is built. JSON
 * encodes first and asks for a place afterwards. A shared promise travels along each chain, and
 * whichever step ends the chain has to finish it, because the command's returned future waits on
 * it.
 */
#include "TovraNotes/Library/Export.h"

#include "TovraCore/Blocks.h"
#include "TovraCore/NoteJSON.h"
#include "TovraExport/ExportFiles.h"
#include "TovraExport/NotePDF.h"
#include "TovraMarkup/HTMLExport.h"
#include "TovraMarkup/MarkdownExport.h"
#include "TovraNotes/Library/AppModel.h"
#include "TovraNotes/Library/ExportSteps.h"
#include "TovraNotes/Library/PaperExportCommands.h"
#include "TovraNotes/Library/PresentationController.h"
#include "TovraNotes/Support/PoolWork.h"
#include "TovraNotes/Support/Prompter.h"
#include "TovraNotes/Support/Settings.h"
#include "TovraNotes/Support/TaskFutures.h"
#include "TovraPaperModel/PaperModel.h"
#include "TovraPlatform/Continuation.h"
#include "TovraPlatform/PrivateScratch.h"
#include "TovraStore/NoteStore.h"
#include "TovraStore/NoteStoreNotes.h"
#include "TovraStore/NoteStoreOrganization.h"
#include "TovraStore/NoteStoreResources.h"
#include "TovraStore/ResourceRecord.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>

#include <algorithm>

namespace tovra {

namespace {

const QString noteExportTitle = QStringLiteral("Couldn't export the note");

enum class NoteExportFormat { markdown, html };

// What the Markdown and HTML pages link their pictures and files to.
struct NoteExportResources {
    // Keyed by resource id; the values are what ExportFiles::copyResources returned.
    QHash<QString, QString> links;
    // Keyed by resource id and filled from the store's records before anything is copied, so an id
    // can have a name here and no link. Only the HTML page reads it.
    QHash<QString, QString> names;
};

// Copies the note's pictures and files into the resource folder beside `path` (made only when
// the note has some), on a thread of its own: the folder may be on a slow or network disk.
QFuture<NoteExportResources> copyNoteExportResources(NoteStore &store, const std::vector<Block> &blocks,
                                                     const QString &path)
{
    const std::vector<QString> ids = NotePDF::resourceIDs(blocks);
    // A note without resources ends here with an empty result, so no worker thread is started.
    if (ids.empty())
        return tasks_internal::readyFuture(NoteExportResources{});
    // The worker captures a plain pointer, so the store has to outlive the copying.
    NoteStore *library = &store;
    // For /home/a/Trip.md the name is "Trip files" and the folder is /home/a/Trip files.
    const QString name = ExportSteps::resourceFolderName(path);
    const QString folder = QFileInfo(path).absoluteDir().filePath(name);
    return workAlone<NoteExportResources>([library, ids, name, folder] {
        NoteExportResources found;
        // Blocks until the store answers, which is acceptable on this worker thread but would
        // freeze the window on the main one. An error leaves through the future and is reported by
        // writeTextNoteExport.
        const std::vector<ResourceRecord> records = resultOf(library->resources().resources(ids));
        for (const ResourceRecord &record : records)
            found.names.insert(record.id, record.filename);
        found.links = ExportFiles::copyResources(records, *library, folder, name);
        return found;
    });
}

// The chosen folder may sit on a slow or network disk: the file is written on a thread of its
// own, never on the window's, and `done` finishes once it is there or the failure is shown.
void writeExportFile(AppModel *model, const QString &path, const QByteArray &bytes,
                     std::shared_ptr<QPromise<void>> done)
{
    // The worker holds its own copies of the path and the bytes, as the caller may have returned
    // long before it runs.
    whenFinished(model, workAlone<void>([path, bytes] { ExportFiles::writeAtomically(path, bytes); }),
                 [model, done](QFuture<void> written) {
                     try {
                         // The future is already finished, so this doesn't wait; it rethrows what
                         // the worker threw.
                         written.waitForFinished();
                     } catch (const AppError &) {
                         ExportSteps::report(*model, std::current_exception(), noteExportTitle);
                     }
                     // Reached after a success and after a reported failure alike, so the future
                     // says that the command ended, not that a file was written.
                     done->finish();
                 });
}

// Writes a text note as Markdown or HTML once its resources are copied and its events loaded.
void writeTextNoteExport(AppModel *model, NoteExportFormat format, const Note &note, const DocNode &document,
                         const QString &path, bool colors, std::shared_ptr<QPromise<void>> done)
{
    // Flattened once for three uses: the resource ids, the event link ids and the HTML page.
    // Markdown is made from the document itself.
    const std::vector<Block> blocks = Blocks::flatten(document);
    whenFinished(model, copyNoteExportResources(model->store(), blocks, path),
                 [model, format, note, document, blocks, path, colors, done](QFuture<NoteExportResources> copied) {
                     try {
                         copied.waitForFinished();
                     } catch (const AppError &) {
                         // Copying comes before writing, so a failure here ends the command with
                         // no page written. The chain stops at this point and has to finish the
                         // promise itself.
                         ExportSteps::report(*model, std::current_exception(), noteExportTitle);
                         done->finish();
                         return;
                     }
                     const NoteExportResources resources = resultOf(copied);
                     // The events are loaded before any text is built, because the `event`
                     // callback below asks for its text synchronously. The load's future isn't
                     // looked at: the page is written with whatever the calendar then gives.
                     whenFinished(model, model->calendar().load(ExportSteps::eventLinkIDs(blocks)), [=](QFuture<void>) {
                         const auto task = [model](const TaskBlock &block) { return model->tasks().task(block.taskID); };
                         const auto event = [model](const EventBlock &block) {
                             return model->calendar().exportText(block.linkID);
                         };
                         QString text;
                         if (format == NoteExportFormat::markdown) {
                             MarkdownExport::Sources sources;
                             // Refers to this lambda's own copy of `resources`, which is enough
                             // because the text is complete before `sources` goes out of scope. An
                             // id that has no copied file still gets a link, the fixed fragment
                             // below.
                             sources.resourceLink = [&resources](const QString &id) {
                                 return resources.links.value(id, QStringLiteral("#missing-attachment"));
                             };
                             sources.task = task;
                             sources.event = event;
                             // `colors` is the save panel's checkbox: checked keeps colors as
                             // inline HTML, unchecked drops them and keeps the text.
                             text = MarkdownExport::markdown(note.title, document,
                                                             colors ? MarkdownExport::Colors::inlineHTML
                                                                    : MarkdownExport::Colors::drop,
                                                             sources);
                         } else {
                             HTMLExport::PageSources sources;
                             // Unlike Markdown's fixed fallback link, an id without a copied file
                             // gives no value here, so the page can tell it apart from a real
                             // link.
                             sources.resourceLink = [&resources](const QString &id) -> std::optional<QString> {
                                 const auto it = resources.links.constFind(id);
                                 return it == resources.links.cend() ? std::nullopt : std::optional<QString>(*it);
                             };
                             sources.resourceName = [&resources](const QString &id) -> std::optional<QString> {
                                 const auto it = resources.names.constFind(id);
                                 return it == resources.names.cend() ? std::nullopt : std::optional<QString>(*it);
                             };
                             sources.task = task;
                             sources.event = event;
                             text = HTMLExport::page(note.title, std::nullopt, false, blocks, sources);
                         }
                         // Passes the promise on; from here writeExportFile is the one that
                         // finishes it.
                         writeExportFile(model, path, text.toUtf8(), done);
                     });
                 });
}

// The shared road of Markdown and HTML. Exits before the promise exists return a ready future;
// exits after that have to finish `done`. A refusal, a cancelled panel and a reported failure all
// end in a normally finished future.
QFuture<void> exportSelectedNoteAs(AppModel *model, Settings *settings, NoteExportFormat format)
{
    const bool markdown = format == NoteExportFormat::markdown;
    // Asked before the selection is looked at, so a refusal ends the command without flushing or
    // reading a note.
    if (!model->presentation().readableCopies().confirm(markdown ? QStringLiteral("Exporting as Markdown")
                                                                 : QStringLiteral("Exporting as HTML")))
        return tasks_internal::readyFuture();
    const std::optional<QString> id = ExportSteps::singleSelection(*model);
    if (!id)
        return tasks_internal::readyFuture();
    // Held by a shared pointer because a QPromise can't be copied, while the callbacks given to
    // readNote are std::functions and must be copyable.
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    ExportSteps::readNote(
        *model, *id,
        [model, settings, format, markdown, done](const Note &note, const DocNode &document) {
            Prompter *prompter = model->presentation().readableCopies().prompter();
            SavePanel panel{.message = markdown ? QStringLiteral("Export the note as Markdown.")
                                                : QStringLiteral("Export the note as an HTML page."),
                            .proposedName = ExportFiles::fileName(note.title)
                                          + (markdown ? QStringLiteral(".md") : QStringLiteral(".html")),
                            .option = std::nullopt,
                            .filters = {markdown ? QStringLiteral("Markdown files (*.md)")
                                                 : QStringLiteral("HTML pages (*.html *.htm)")},
                            .suffix = markdown ? QStringLiteral("md") : QStringLiteral("html")};
            // Only Markdown offers the checkbox, preset from the stored preference. HTML leaves
            // the option empty, and the HTML branch of writeTextNoteExport doesn't read the
            // choice.
            if (markdown)
                panel.option = SaveOption{NoteExportCommands::markdownOptionTitle(),
                                          QStringLiteral("Plain Markdown has no colors. Unchecked, colors and "
                                                         "highlights are left out of the file; the text stays."),
                                          settings->markdownExportColors()};
            // Without a prompter there is no one to ask, which is treated like a cancelled panel:
            // the command ends with no file and no alert.
            const std::optional<SaveChoice> choice =
                prompter ? prompter->chooseSaveLocationWithOption(panel) : std::nullopt;
            if (!choice) {
                done->finish();
                return;
            }
            // Remembered as soon as a place is chosen, even if the writing fails later. A
            // cancelled panel leaves the preference as it was.
            if (markdown)
                settings->setMarkdownExportColors(choice->checked);
            // Decided after the panel, so both kinds of note are asked the same questions. The
            // color choice is passed on for text notes only.
            if (PaperNote::isPaper(document)) {
                // Its pages are drawn and its pictures copied while the store is read: on a thread of its own.
                NoteStore *store = &model->store();
                // Worked out here, before the worker starts, because it comes from the model and
                // the settings, which belong to the main thread. Only the Markdown writer takes
                // it.
                const int dpi = PaperExports(*model, *settings).resolution();
                // The captures with initialisers are evaluated now, on the main thread, so the
                // worker owns its title, path and scratch folder and needs neither `note` nor
                // `choice`, which are gone by the time it finishes.
                QFuture<void> writing = workAlone<void>([store, markdown, title = note.title, document,
                                                         path = choice->path, dpi,
                                                         scratch = PrivateScratch::processFolder()] {
                    if (markdown)
                        PaperExports::writePaperMarkdown(*store, title, document, path, dpi, scratch);
                    else
                        PaperExports::writePaperHTML(*store, title, document, path);
                });
                whenFinished(model, writing, [model, done](QFuture<void> written) {
                    try {
                        written.waitForFinished();
                    } catch (const AppError &) {
                        ExportSteps::report(*model, std::current_exception(), noteExportTitle);
                    }
                    done->finish();
                });
                // The continuation above now holds `done`; finishing it here would end the command
                // before the file is written.
                return;
            }
            writeTextNoteExport(model, format, note, document, choice->path, choice->checked, done);
        },
        [model, done](std::exception_ptr error) {
            // readNote calls this or the callback above, not both, so `done` is finished on one
            // road only.
            ExportSteps::report(*model, error, noteExportTitle);
            done->finish();
        });
    // This promise's future is returned rather than readNote's, which finishes as soon as the read
    // callback returns, while the file may still be being written.
    return done->future();
}

} // namespace

const QString &NoteExportCommands::markdownOptionTitle()
{
    // A local static, so the returned reference stays valid after the call.
    static const QString title = QStringLiteral("Keep text colors and highlights (as inline HTML)");
    return title;
}

QFuture<void> NoteExportCommands::exportSelectedNoteAsMarkdown()
{
    return exportSelectedNoteAs(&m_model, &m_settings, NoteExportFormat::markdown);
}

QFuture<void> NoteExportCommands::exportSelectedNoteAsHTML()
{
    return exportSelectedNoteAs(&m_model, &m_settings, NoteExportFormat::html);
}

// Encodes before the panel opens, so a note that can't be encoded is reported without the user
// having picked a place for it first.
QFuture<void> NoteExportCommands::exportSelectedNoteAsJSON()
{
    AppModel *model = &m_model;
    if (!model->presentation().readableCopies().confirm(QStringLiteral("Exporting as JSON")))
        return tasks_internal::readyFuture();
    const std::optional<QString> id = ExportSteps::singleSelection(*model);
    if (!id)
        return tasks_internal::readyFuture();
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    NoteStore *store = &model->store();
    const QString noteID = *id;
    ExportSteps::readNote(
        *model, noteID,
        [model, store, noteID, done](const Note &note, const DocNode &document) {
            // Encoding waits on the store twice, so it runs on the pool and not on the main
            // thread. The note and document are captured as copies.
            QFuture<QByteArray> encoding = workOnPool<QByteArray>([store, noteID, note, document] {
                const NoteSummary summary = resultOf(store->notes().summary(noteID));
                std::vector<QString> names;
                // The summary holds tag ids but the file wants names, so the whole tag list is
                // filtered by those ids. An id with no matching tag drops out silently.
                for (const Tag &tag : resultOf(store->organization().tags()))
                    if (std::find(summary.tagIDs.begin(), summary.tagIDs.end(), tag.id) != summary.tagIDs.end())
                        names.push_back(tag.name);
                // This comparison is case-sensitive and ignores the locale, so the same tags give
                // the same order on any machine: "Zoo" comes before "apple".
                std::sort(names.begin(), names.end(),
                          [](const QString &a, const QString &b) { return QString::compare(a, b) < 0; });
                NoteJSON::Note file{note.title, document, note.createdAt, note.updatedAt, note.isPinned, names,
                                    note.location};
                return NoteJSON::encode(file);
            });
            whenFinished(model, encoding, [model, note, done](QFuture<QByteArray> encoded) {
                try {
                    encoded.waitForFinished();
                } catch (const AppError &) {
                    ExportSteps::report(*model, std::current_exception(), noteExportTitle);
                    done->finish();
                    return;
                }
                // Asked for only now, once the bytes are ready. As in the shared road, a null
                // prompter counts as a cancelled panel.
                Prompter *prompter = model->presentation().readableCopies().prompter();
                const std::optional<QString> path =
                    prompter ? prompter->chooseSaveLocation({.message = QStringLiteral("Export the note as JSON."),
                                                             .proposedName = ExportFiles::fileName(note.title)
                                                                           + QStringLiteral(".json"),
                                                             .option = std::nullopt,
                                                             .filters = {QStringLiteral("TovraNotes notes (*.json)")},
                                                             .suffix = QStringLiteral("json")})
                             : std::nullopt;
                if (!path) {
                    done->finish();
                    return;
                }
                // The result can be taken without a catch, because waitForFinished above has
                // already let any encoding error out.
                writeExportFile(model, *path, resultOf(encoded), done);
            });
        },
        [model, done](std::exception_ptr error) {
            ExportSteps::report(*model, error, noteExportTitle);
            done->finish();
        });
    return done->future();
}

} // namespace tovra
