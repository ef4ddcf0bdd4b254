// The showcase's export and history screens: "Product strategy" as a PDF, its first pages drawn
// by a reader of their own, and the version history with two older versions.
#include "TovraSelfTest/SelfTestShowcase.h"

#include "TovraSelfTest/SelfTest.h"
#include "TovraSelfTest/SelfTestFuture.h"

#include "TovraNotes/Library/AppModel.h"
#include "TovraNotes/Library/NoteListController.h"
#include "TovraNotes/Library/PDFExport.h"
#include "TovraNotes/Views/NotePane/VersionHistoryView.h"
#include "TovraStore/NoteStore.h"
#include "TovraStore/NoteStoreNotes.h"
#include "TovraStore/NoteStoreVersions.h"

#include <QtCore/QDir>
#include <QtGui/QImage>

#include <poppler-qt6.h>

#include <stdexcept>

namespace tovra::SelfTest {

std::vector<Block> editedBlocks(std::vector<Block> blocks)
{
    if (blocks.empty())
        throw std::runtime_error("the note has no blocks");
    Block earlier;
    earlier.inlines = {Inline::run(QStringLiteral("An earlier opening paragraph, since rewritten."))};
    blocks.insert(blocks.begin() + 1, earlier);
    return blocks;
}

std::vector<Block> firstBlocks(const std::vector<Block> &blocks, std::size_t count)
{
    return std::vector<Block>(blocks.begin(), blocks.begin() + std::ptrdiff_t(std::min(count, blocks.size())));
}

namespace showcasepdf {

// 1.5 times the media box, that is 108 dots per inch; a page that can't be drawn is left out.
void writePages(const QString &folder, int pages, Poppler::Document &document)
{
    for (int i = 0; i < std::min(pages, 2); ++i) {
        const std::unique_ptr<Poppler::Page> page = document.page(i);
        if (!page)
            continue;
        const QImage image = page->renderToImage(108, 108);
        if (!image.isNull())
            image.save(picturePath(folder, QStringLiteral("15-pdf-page-%1").arg(i + 1)), "PNG");
    }
}

} // namespace showcasepdf

Task<> showcasePDF(AppModel *model, QString folder)
{
    const NoteItemPtr rich = rowTitled(model->noteList().items(), QStringLiteral("Product strategy"));
    if (!rich)
        fail(QStringLiteral("no rich note"));
    const QString noteID = rich->id();
    const QString pdf = QDir(folder.isEmpty() ? QStringLiteral(".") : folder).filePath(QStringLiteral("15-note.pdf"));
    PDFExport exporter(*model);
    try {
        co_await whenFinished(exporter.exportNoteAsPDF(noteID, pdf));
    } catch (const std::exception &error) {
        fail(QStringLiteral("PDF export failed: ") + QString::fromUtf8(error.what()));
    }
    const std::unique_ptr<Poppler::Document> document = Poppler::Document::load(pdf);
    const int pages = document && !document->isLocked() ? document->numPages() : 0;
    if (pages < 1)
        fail(QStringLiteral("no PDF pages"));
    showcasepdf::writePages(folder, pages, *document);
    say(QStringLiteral("PDF pages: %1").arg(pages));

    try {
        const std::pair<Note, DocNode> note = co_await whenFinished(model->store().notes().note(noteID));
        const std::vector<Block> edited = editedBlocks(Blocks::flatten(note.second));
        co_await whenFinished(model->store().versions().checkpoint(noteID, QStringLiteral("Product strategy (draft)"),
                                                                   Blocks::build(firstBlocks(edited, 6)), std::nullopt,
                                                                   RevisionReason::largePaste));
        co_await whenFinished(model->store().versions().checkpoint(noteID, QStringLiteral("Product strategy"),
                                                                   Blocks::build(edited), std::nullopt, RevisionReason::manual));
    } catch (const Failed &) {
        throw;
    } catch (const std::exception &error) {
        fail(QStringLiteral("checkpoints failed: ") + QString::fromUtf8(error.what()));
    }
    auto *history = new VersionHistoryView(model, model->resources(), model->tasks(), &model->calendar(), noteID, [] {});
    co_await render(history, QSize(900, 560), folder, QStringLiteral("16-version-history"));
    history->deleteLater();
}

} // namespace tovra::SelfTest
