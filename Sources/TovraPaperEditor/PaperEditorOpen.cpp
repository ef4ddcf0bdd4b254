// Opening a paper note into a new editor, flushing its edits, closing it, saving it at quit and
// retrying missing ink after a sync.
#include "TovraPaperEditor/PaperEditor.h"
#include "TovraPaperEditor/PaperImageCache.h"
#include "TovraPaperEditor/PaperTools.h"

#include "TovraPaperEngine/StoreInkChunks.h"
#include "TovraPlatform/Continuation.h"

#include <QtCore/QPromise>

namespace tovra {

QFuture<std::shared_ptr<PaperEditor>> PaperEditor::open(const OpenOptions &options)
{
    auto images = std::make_shared<PaperImageCache>();
    PaperSession::Options session;
    session.chunks = std::make_shared<StoreInkChunks>(*options.store);
    session.screenScale = options.screenScale;
    session.thumbnailDirectory = options.thumbnailDirectory;
    session.timing = options.timing;
    session.images = images->lookup();
    session.tileBudget = tileBudget;
    auto persistence = std::make_shared<StorePaperPersistence>(*options.store);
    auto promise = std::make_shared<QPromise<std::shared_ptr<PaperEditor>>>();
    promise->start();
    whenFinished(QCoreApplication::instance(), PaperSession::open(options.noteID, persistence, session),
                 [promise, options, images](QFuture<std::shared_ptr<PaperSession>> opened) {
        try {
            std::shared_ptr<PaperSession> s = resultOf(opened);
            promise->addResult(std::make_shared<PaperEditor>(std::move(s), *options.tools, options.isEditable,
                                                             options.resources, images));
        } catch (...) {
            // Handed on whole: the caller reports the store's or the session's own error.
            promise->setException(std::current_exception());
        }
        promise->finish();
    });
    return promise->future();
}

QFuture<void> PaperEditor::flush()
{
    endTextEditing();
    return m_session->autosave().flush();
}

QFuture<void> PaperEditor::enterBackground()
{
    endTextEditing();
    return m_session->enterBackground();
}

QFuture<void> PaperEditor::close()
{
    endTextEditing();
    dropGesture();
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    std::shared_ptr<PaperSession> session = m_session;
    whenFinished(QCoreApplication::instance(), session->sealAll(), [promise, session](QFuture<void>) {
        whenFinished(QCoreApplication::instance(), session->autosave().flush(),
                     [promise, session](QFuture<void>) { promise->finish(); });
    });
    return promise->future();
}

bool PaperEditor::flushSynchronously()
{
    endTextEditing();
    dropGesture();
    m_session->autosave().flushSynchronously();
    return !m_session->autosave().isDirty();
}

bool PaperEditor::holdsUnsavedChanges() const { return m_session->autosave().isDirty(); }

QFuture<void> PaperEditor::syncBrought()
{
    // A picture that failed is not cached, so asking again fetches what the sync brought.
    loadImages();
    return m_session->retryMissingChunks();
}

} // namespace tovra
