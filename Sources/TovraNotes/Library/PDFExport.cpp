/*
 * Turns a stored note into a PDF, either at a path the user picks or in a scratch folder from
 * which it is printed. Both commands read the selected note for its title, then go through
 * `writeNote`, which reads it again by id and splits: paper notes are drawn straight from the
 * store, others pass through flattened blocks, copied pictures and calendar texts to the page
 * writer. The steps are chained with `whenFinished` and share one promise, `done`, finished where
 * the work ends. `writeNote` hands errors on in its future; the two commands report them and
 * finish normally.
 */
#include "TovraNotes/Library/PDFExport.h"

#include "TovraCore/Blocks.h"
#include "TovraExport/ExportFiles.h"
#include "TovraExport/NotePDF.h"
#include "TovraExport/PaperPDF.h"
#include "TovraFoundation/ShortTimes.h"
#include "TovraNotes/Library/AppModel.h"
#include "TovraNotes/Library/ExportSteps.h"
#include "TovraNotes/Library/PDFExportRuns.h"
#include "TovraNotes/Library/PresentationController.h"
#include "TovraNotes/Support/PoolWork.h"
#include "TovraNotes/Support/Prompter.h"
#include "TovraNotes/Support/TaskFutures.h"
#include "TovraPaperModel/PaperModel.h"
#include "TovraPlatform/Continuation.h"
#include "TovraPlatform/PrivateScratch.h"
#include "TovraPlatform/SerialQueue.h"
#include "TovraStore/NoteStore.h"
#include "TovraStore/NoteStoreNotes.h"
#include "TovraStore/StoreError.h"
#include "TovraTasks/DateStyles.h"

#include <poppler/qt6/poppler-qt6.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QLocale>
#include <QtGui/QPainter>
#include <QtPrintSupport/QPrinter>
#include <QtPrintSupport/QPrinterInfo>

namespace tovra {

namespace {

const QString pdfExportTitle = QStringLiteral("Couldn't export the note as a PDF");
const QString pdfExportSentence = QStringLiteral("The note couldn't be exported as a PDF. Nothing in it was changed.");
const QString pdfPrintTitle = QStringLiteral("Couldn't print the note");
const QString pdfPrintSentence = QStringLiteral("The note couldn't be printed. Nothing in it was changed.");

// Day and time come from the same local `QDateTime`, so an instant near midnight shows the user's
// day, not the one in UTC.
QString pdfSubtitle(const Instant &updated)
{
    const QDateTime local = updated.toDateTime().toLocalTime();
    const QLocale locale;
    return locale.toString(local.date(), DateStyles::longFormat(locale)) + QStringLiteral(", ")
         + shortTime(locale, local.time());
}

} // namespace

PDFRenderer::Paper PDFExport::pageSetup()
{
    const QPrinterInfo printer = QPrinterInfo::defaultPrinter();
    if (!printer.isNull()) {
        const QSizeF size = printer.defaultPageSize().size(QPageSize::Point);
        // The paper must leave room for text once 54 on each side and the footer's 18 are taken
        // off: more than 108 points wide and 126 high. A label of 288 by 432 passes; one 100 wide
        // doesn't, and the territory decides instead.
        if (size.width() > 2 * 54 && size.height() > 2 * 54 + 18)
            return {size};
    }
    const QLocale::Territory territory = QLocale::system().territory();
    if (territory == QLocale::UnitedStates || territory == QLocale::Canada)
        return PDFRenderer::Paper::letter();
    return PDFRenderer::Paper::a4();
}

QFuture<void> PDFExport::exportNoteAsPDF(const QString &id, const QString &destination)
{
    return writeNote(id, destination, false);
}

// The callbacks hold the model, the promise and copies of the arguments, not `this`, so the
// PDFExport may go while the writing runs. The model and its store must outlive it.
QFuture<void> PDFExport::writeNote(const QString &id, const QString &destination, bool printing)
{
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    AppModel *model = &m_model;
    // Settled once, before the first wait, so a change of default printer can't alter an export
    // under way. An emptied `paper` falls back to `pageSetup`, as calling an empty `std::function`
    // throws.
    const PDFRenderer::Paper setUp = paper ? paper() : pageSetup();
    const auto fail = [done](std::exception_ptr error) {
        done->setException(error);
        done->finish();
    };
    whenFinished(model, model->store().notes().note(id),
                 [model, destination, setUp, printing, done, fail](QFuture<std::pair<Note, DocNode>> finished) {
                     try {
                         finished.waitForFinished();
                         // A cancelled future counts as finished yet holds no result, and
                         // `waitForFinished` then throws nothing. The count is checked so that
                         // `resultOf` isn't asked for a value that isn't there.
                         if (finished.resultCount() == 0)
                             throw StoreError(StoreError::Kind::notFound);
                     } catch (const AppError &) {
                         fail(std::current_exception());
                         return;
                     }
                     const Note note = resultOf(finished).first;
                     const DocNode document = resultOf(finished).second;
                     // Paper notes leave here: `setUp` and `printing` play no part for them, and
                     // their writing isn't added to `PDFExportRuns`, so `cancelAll` doesn't reach
                     // it.
                     if (PaperNote::isPaper(document)) {
                         // Its pictures and ink are read from the store while it draws: on a thread of its own.
                         NoteStore *store = &model->store();
                         whenFinished(model,
                                      workAlone<void>([title = note.title, document, store, destination] {
                                          PaperPDF::write(title, document, *store, destination);
                                      }),
                                      [done, fail](QFuture<void> written) {
                                          try {
                                              written.waitForFinished();
                                              done->finish();
                                          } catch (const AppError &) {
                                              fail(std::current_exception());
                                          }
                                      });
                         return;
                     }
                     const std::vector<Block> blocks = Blocks::flatten(document);
                     // The print page is a readable copy of the note: this user's folder only.
                     const QString scratch = PrivateScratch::processFolder();
                     if (scratch.isEmpty()) {
                         fail(std::make_exception_ptr(
                             ExportFileError(QStringLiteral("find a private scratch folder"), PrivateScratch::root())));
                         return;
                     }
                     // The records are read and the pictures copied off the window thread.
                     NoteStore *store = &model->store();
                     QFuture<NotePDF::Materials> materials = workOnPool<NotePDF::Materials>(
                         [blocks, store, scratch] { return NotePDF::materials(blocks, *store, scratch); });
                     whenFinished(model, materials, [model, note, blocks, destination, setUp, printing, done,
                                                     fail](QFuture<NotePDF::Materials> made) {
                         try {
                             made.waitForFinished();
                         } catch (const AppError &) {
                             fail(std::current_exception());
                             return;
                         }
                         if (made.resultCount() == 0) {
                             fail(std::make_exception_ptr(
                                 PDFRenderer::RenderError(PDFRenderer::RenderError::Kind::renderFailed)));
                             return;
                         }
                         const NotePDF::Materials ready = resultOf(made);
                         // The events named in the blocks are loaded before `exportText` is asked
                         // for them. The callback doesn't look at the outcome: an event without a
                         // text is left out of `events` and the export goes on.
                         whenFinished(model, model->calendar().load(ExportSteps::eventLinkIDs(blocks)),
                                      [model, note, blocks, ready, destination, setUp, printing, done,
                                       fail](QFuture<void>) {
                                          // The page is written on a pool thread: the texts it asks
                                          // for are read here, beforehand.
                                          QHash<QString, TaskRecord> tasks;
                                          QHash<QString, QString> events;
                                          // What can't be found isn't inserted, which the lookups
                                          // below turn into `nullopt`. A task shown in two blocks
                                          // has one entry, as the second insert replaces the
                                          // first.
                                          for (const Block &block : blocks) {
                                              if (const TaskBlock *task = block.kind.taskBlock()) {
                                                  if (const std::optional<TaskRecord> record =
                                                          model->tasks().task(task->taskID))
                                                      tasks.insert(task->taskID, *record);
                                              } else if (const EventBlock *event = block.kind.eventBlock()) {
                                                  if (const std::optional<QString> text =
                                                          model->calendar().exportText(event->linkID))
                                                      events.insert(event->linkID, *text);
                                              }
                                          }
                                          // Both lookups capture their hash by value, so the pool
                                          // thread reads a snapshot of its own and doesn't call
                                          // the model, whose tasks may change meanwhile.
                                          const auto task = [tasks](const TaskBlock &block) {
                                              const auto it = tasks.constFind(block.taskID);
                                              return it == tasks.cend() ? std::nullopt
                                                                        : std::optional<TaskRecord>(*it);
                                          };
                                          const auto event = [events](const EventBlock &block) {
                                              const auto it = events.constFind(block.linkID);
                                              return it == events.cend() ? std::nullopt : std::optional<QString>(*it);
                                          };
                                          auto control = std::make_shared<PDFRenderer::Control>();
                                          const QString shown = note.title.isEmpty() ? QStringLiteral("Untitled")
                                                                                     : note.title;
                                          // Added before `NotePDF::start` is called, so the run
                                          // can be shown and cancelled from the beginning; the
                                          // writer gets the same control. The title goes in by a
                                          // single `arg`, so a title that itself contains %1 is
                                          // shown as it is.
                                          const quint64 run = PDFExportRuns::shared().add(
                                              (printing ? QStringLiteral("Preparing \u201C%1\u201D to print\u2026")
                                                        : QStringLiteral("Exporting \u201C%1\u201D as a PDF\u2026"))
                                                  .arg(shown),
                                              control);
                                          whenFinished(model,
                                                       NotePDF::start(note.title, pdfSubtitle(note.updatedAt), blocks,
                                                                      ready, task, event, destination, setUp, control),
                                                       [run, done, fail](QFuture<PDFRenderer::Layout> written) {
                                                           // Comes before the outcome is looked at, so the run
                                                           // leaves the list after a success, a failure or a
                                                           // cancellation alike.
                                                           PDFExportRuns::shared().remove(run);
                                                           try {
                                                               written.waitForFinished();
                                                               done->finish();
                                                           } catch (const AppError &) {
                                                               fail(std::current_exception());
                                                           }
                                                       });
                                      });
                     });
                 });
    return done->future();
}

// Errors are shown here, so the returned future tells that the command has ended, not whether a
// PDF was written.
QFuture<void> PDFExport::exportSelectedNoteAsPDF()
{
    AppModel *model = &m_model;
    if (!model->presentation().readableCopies().confirm(QStringLiteral("Exporting as PDF")))
        return tasks_internal::readyFuture();
    const std::optional<QString> id = ExportSteps::singleSelection(*model);
    if (!id)
        return tasks_internal::readyFuture();
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    // The callbacks outlast this call, so they share a copy, which carries the `paper` hook with
    // it; `this` may be gone by then.
    auto self = std::make_shared<PDFExport>(*this);
    const QString noteID = *id;
    ExportSteps::readNote(
        *model, noteID,
        [model, self, noteID, done](const Note &note, const DocNode &) {
            Prompter *prompter = model->presentation().readableCopies().prompter();
            const std::optional<QString> path =
                prompter ? prompter->chooseSaveLocation({.message = QStringLiteral("Export the note as a PDF."),
                                                         .proposedName = ExportFiles::fileName(note.title)
                                                                       + QStringLiteral(".pdf"),
                                                         .option = std::nullopt,
                                                         .filters = {QStringLiteral("PDF documents (*.pdf)")},
                                                         .suffix = QStringLiteral("pdf")})
                         : std::nullopt;
            if (!path) {
                done->finish();
                return;
            }
            // Passes the id, not the note just read: `writeNote` asks the store anew, so the PDF
            // holds the note as stored after the panel closed, while the proposed name came from
            // the earlier reading.
            whenFinished(model, self->exportNoteAsPDF(noteID, *path), [model, done](QFuture<void> written) {
                try {
                    written.waitForFinished();
                } catch (const PDFRenderer::Cancelled &) {
                    // Cancelled by the user or by a quit: nothing was written, nothing to say.
                } catch (const AppError &) {
                    ExportSteps::report(*model, std::current_exception(), pdfExportTitle, pdfExportSentence);
                }
                done->finish();
            });
        },
        [model, done](std::exception_ptr error) {
            ExportSteps::report(*model, error, pdfExportTitle, pdfExportSentence);
            done->finish();
        });
    return done->future();
}

QFuture<void> PDFExport::printSelectedNote()
{
    AppModel *model = &m_model;
    const std::optional<QString> id = ExportSteps::singleSelection(*model);
    // The selection is settled first, so `||` skips the confirmation when there is no single note
    // to print.
    if (!id || !model->presentation().readableCopies().confirm(QStringLiteral("Printing")))
        return tasks_internal::readyFuture();
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    // A folder of this user's own, never a shared "Printed" folder someone else may have made.
    const QString folder = PrivateScratch::makeFolder(QStringLiteral("Printed"));
    // The way out for failing steps: the error is shown, the folder with the readable copy removed
    // and the future finished. Paths that end without an error have to do the last two themselves.
    const auto failed = [model, folder, done](std::exception_ptr error) {
        ExportSteps::report(*model, error, pdfPrintTitle, pdfPrintSentence);
        ExportFiles::removeTree(folder);
        done->finish();
    };
    if (folder.isEmpty()) {
        failed(std::make_exception_ptr(ExportFileError(QStringLiteral("make the print folder"), folder)));
        return done->future();
    }
    auto self = std::make_shared<PDFExport>(*this);
    const QString noteID = *id;
    ExportSteps::readNote(
        *model, noteID,
        [model, self, noteID, folder, done, failed](const Note &note, const DocNode &) {
            const QString pdf = QDir(folder).filePath(ExportFiles::fileName(note.title) + QStringLiteral(".pdf"));
            whenFinished(model, self->writeNote(noteID, pdf, true),
                         [model, pdf, folder, title = note.title, done, failed](QFuture<void> written) {
                             try {
                                 written.waitForFinished();
                             } catch (const PDFRenderer::Cancelled &) {
                                 ExportFiles::removeTree(folder);
                                 done->finish();
                                 return;
                             } catch (const AppError &) {
                                 failed(std::current_exception());
                                 return;
                             }
                             // Built from the finished file, so null means that what was written
                             // can't be opened as an unlocked PDF with pages.
                             std::unique_ptr<QPrinter> printer = printOperation(pdf, title);
                             Prompter *prompter = model->presentation().readableCopies().prompter();
                             if (!printer) {
                                 failed(std::make_exception_ptr(
                                     PDFRenderer::RenderError(PDFRenderer::RenderError::Kind::renderFailed)));
                                 return;
                             }
                             if (!prompter) {
                                 ExportFiles::removeTree(folder);
                                 done->finish();
                                 return;
                             }
                             // The job is handed on before its file goes.
                             whenFinished(model, runPrint(std::move(printer), pdf, *prompter),
                                          [folder, done](QFuture<bool>) {
                                              // `printPages` opens the PDF by its path on another
                                              // thread, so the folder has to stay until that
                                              // future has ended. A dismissed panel ends it at
                                              // once.
                                              ExportFiles::removeTree(folder);
                                              done->finish();
                                          });
                         });
        },
        failed);
    return done->future();
}

std::unique_ptr<QPrinter> PDFExport::printOperation(const QString &pdf, const QString &title)
{
    // Opened just for the check and closed on return; `printPages` opens the file again on its own
    // thread, so no poppler object crosses threads.
    const std::unique_ptr<Poppler::Document> document = Poppler::Document::load(pdf);
    if (!document || document->isLocked() || document->numPages() < 1)
        return nullptr;
    auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    // Puts the painter's origin at the corner of the paper instead of the printable area.
    // `printPages` centres on the full paper rectangle and would be off by the printer's margins
    // without it.
    printer->setFullPage(true);
    printer->setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Point);
    printer->setDocName(title.isEmpty() ? QStringLiteral("Untitled") : title);
    printer->setCreator(QStringLiteral("TovraNotes"));
    return printer;
}

QFuture<bool> PDFExport::runPrint(std::unique_ptr<QPrinter> printer, const QString &pdf, Prompter &prompter)
{
    if (!printer || !prompter.print(*printer))
        return QtFuture::makeReadyFuture(false);
    std::shared_ptr<QPrinter> job(std::move(printer));
    return SharedPool::asyncBy(SharedPool::postAlone, [job = std::move(job), pdf]() mutable {
        const bool printed = printPages(*job, pdf);
        // Lets go of the printer before the result is returned, instead of whenever the lambda is
        // destroyed. The lambda is `mutable` because this changes its capture.
        job.reset();
        return printed;
    });
}

bool PDFExport::printPages(QPrinter &printer, const QString &pdf)
{
    // Printing to a PDF file hands on the PDF itself, so its text stays text.
    if (printer.outputFormat() == QPrinter::PdfFormat && !printer.outputFileName().isEmpty()) {
        QFile source(pdf);
        if (!source.open(QIODevice::ReadOnly))
            return false;
        try {
            ExportFiles::writeAtomically(printer.outputFileName(), source.readAll());
        } catch (const ExportFileError &) {
            return false;
        }
        return true;
    }
    const std::unique_ptr<Poppler::Document> document = Poppler::Document::load(pdf);
    if (!document || document->numPages() < 1)
        return false;
    // `renderToPainter` needs this backend; with poppler's default Splash one it returns false and
    // draws nothing.
    document->setRenderBackend(Poppler::Document::QPainterBackend);
    QPainter painter;
    if (!painter.begin(&printer))
        return false;
    for (int i = 0; i < document->numPages(); ++i) {
        const std::unique_ptr<Poppler::Page> page = document->page(i);
        if (!page)
            continue;
        // `begin` has already opened the first sheet, so `newPage` is for the later ones: two
        // calls for a PDF of three pages.
        if (i > 0)
            printer.newPage();
        // In points from here: the paper's size, the page at its actual size in the middle,
        // turned when its orientation is the paper's other one.
        const QSizeF paper = printer.pageLayout().fullRect(QPageLayout::Point).size();
        // Both sizes are in points and compare directly. A landscape A4 page, 842 by 595, on
        // upright A4 paper makes `turn` true and `placed` 595 by 842. A square page counts as
        // upright.
        const QSizeF size = page->pageSizeF();
        const bool turn = (size.width() > size.height()) != (paper.width() > paper.height());
        const QSizeF placed = turn ? size.transposed() : size;
        // Saved and restored for each page, or the scale and shifts of one page would add to those
        // of the next.
        painter.save();
        // Scaling comes first so that the shifts below are in points: at 600 dots per inch the
        // factor is about 8.33.
        painter.scale(printer.resolution() / 72.0, printer.resolution() / 72.0);
        // An A5 page of 420 by 595 on A4 paper of 595 by 842 moves by 87.5 and 123.5. A page
        // larger than the paper gets negative shifts, so it loses the same amount on opposite
        // edges and isn't shrunk.
        painter.translate((paper.width() - placed.width()) / 2, (paper.height() - placed.height()) / 2);
        if (turn) {
            // A quarter turn sends (x, y) to (-y, x), which is left of the origin; the shift by
            // the placed width brings it back. For the 842 by 595 page, the top left corner lands
            // at (595, 0) and the bottom left one at (0, 0).
            painter.translate(placed.width(), 0);
            painter.rotate(90);
        }
        // At 72 dots per inch one page point is one painter unit, which the scale above turns into
        // printer dots. A higher figure here would enlarge the page.
        page->renderToPainter(&painter, 72, 72);
        painter.restore();
    }
    return painter.end();
}

} // namespace tovra
