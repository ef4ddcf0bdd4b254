// The library model's PDF commands: Export Note as PDF… writes the selected note where the user
// chooses; Print… writes it into a private "Printed" folder of the temporary folder, shows the
// print panel and prints the PDF's pages (drawn through poppler, so they stay vector), then
// removes that folder. Paper notes go to the paper PDF writer, other notes to the note PDF
// writer with their task and event texts; a text note's writing is one of the PDFExportRuns,
// whose Cancel (and a quit) ends it without a word. Holds only the model. Main thread.
#pragma once

#include "TovraExport/PDFRenderer.h"

#include <QtCore/QFuture>
#include <QtCore/QString>

#include <functional>
#include <memory>

class QPrinter;

namespace tovra {

class AppModel;
class Prompter;

class PDFExport {
public:
    explicit PDFExport(AppModel &model) : m_model(model) {}

    // The page set-up of ordinary notes: the default printer's paper, else A4, or Letter in the
    // US and Canada; margin 54, footer 18.
    static PDFRenderer::Paper pageSetup();
    // The ordinary notes' paper (tests set one).
    std::function<PDFRenderer::Paper()> paper = &PDFExport::pageSetup;

    // Writes the note as a PDF; fails with the writers' error.
    QFuture<void> exportNoteAsPDF(const QString &id, const QString &destination);
    QFuture<void> exportSelectedNoteAsPDF();
    QFuture<void> printSelectedNote();

    // A printer set up for the PDF (no margins, job title or "Untitled"), or none when the file
    // isn't a PDF with pages.
    static std::unique_ptr<QPrinter> printOperation(const QString &pdf, const QString &title);
    // Shows the print panel for `printer`; when the user prints, draws each page at its actual
    // size, centred and turned to fit the paper (printing to a PDF file writes the PDF itself),
    // on a thread of its own: the print system may take its time, and a long PDF too. The
    // printer goes on that thread once the job is handed on. False when cancelled or nothing
    // could be drawn.
    static QFuture<bool> runPrint(std::unique_ptr<QPrinter> printer, const QString &pdf, Prompter &prompter);
    // The drawing and writing of `runPrint` once the user printed; any thread.
    static bool printPages(QPrinter &printer, const QString &pdf);

private:
    // A text note's writing shows in the progress window as an export, or as a print's preparation.
    QFuture<void> writeNote(const QString &id, const QString &destination, bool printing);

    AppModel &m_model;
};

} // namespace tovra
