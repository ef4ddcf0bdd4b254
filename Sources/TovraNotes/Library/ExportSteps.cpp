/*
 * Takes one note from the selection to a caller's callbacks: readNote chains the flush, the store
 * read and the callback on futures, and failures come back as exception pointers that report can
 * show. The remaining helpers derive what an export needs from the file path and the blocks.
 */
#include "TovraNotes/Library/ExportSteps.h"

#include "TovraNotes/Library/AppModel.h"
#include "TovraNotes/Library/PresentationController.h"
#include "TovraNotes/Session/SavingController.h"
#include "TovraPlatform/Continuation.h"
#include "TovraStore/NoteStore.h"
#include "TovraStore/NoteStoreNotes.h"
#include "TovraStore/StoreError.h"

#include <QtCore/QFileInfo>

namespace tovra {

std::optional<QString> ExportSteps::singleSelection(AppModel &model)
{
    const QSet<QString> &selection = model.presentation().selection();
    // An empty selection and one of several notes both give no value.
    if (selection.size() != 1)
        return std::nullopt;
    return *selection.cbegin();
}

QFuture<void> ExportSteps::readNote(AppModel &model, const QString &id, Read read, Failed failed)
{
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    AppModel *owner = &model;
    whenFinished(owner, model.saving().flush(id), [owner, id, read, failed, done](QFuture<void>) {
        QFuture<std::pair<Note, DocNode>> reading;
        // The store may throw before there is a future to watch, so the call needs its own catch
        // beside the one for the finished read.
        try {
            reading = owner->store().notes().note(id);
        } catch (const AppError &) {
            failed(std::current_exception());
            done->finish();
            return;
        }
        whenFinished(owner, reading, [read, failed, done](QFuture<std::pair<Note, DocNode>> finished) {
            try {
                finished.waitForFinished(); // rethrows the store's error
            } catch (const AppError &) {
                failed(std::current_exception());
                done->finish();
                return;
            }
            // A future can finish without holding a result, for instance when cancelled. Taking
            // the result would then be invalid, so this is passed on as a note not found.
            if (finished.resultCount() == 0)
                failed(std::make_exception_ptr(StoreError(StoreError::Kind::notFound)));
            else
                read(resultOf(finished).first, resultOf(finished).second);
            // Follows the callback's return, not the end of work the callback has started.
            done->finish();
        });
    });
    return done->future();
}

void ExportSteps::report(AppModel &model, std::exception_ptr error, const QString &title,
                         const std::optional<QString> &sentence)
{
    model.presentation().report(error, title);
    if (sentence)
        model.presentation().setErrorMessage(sentence);
}

std::vector<QString> ExportSteps::eventLinkIDs(const std::vector<Block> &blocks)
{
    std::vector<QString> ids;
    for (const Block &block : blocks)
        if (const EventBlock *event = block.kind.eventBlock())
            ids.push_back(event->linkID);
    return ids;
}

QString ExportSteps::resourceFolderName(const QString &file)
{
    // Only the last suffix is cut: "Trip.v2.md" gives "Trip.v2 files".
    return QFileInfo(file).completeBaseName() + QStringLiteral(" files");
}

} // namespace tovra
