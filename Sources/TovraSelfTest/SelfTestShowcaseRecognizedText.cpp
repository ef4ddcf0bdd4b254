// The showcase's search through a picture's text: a receipt attached to a note, read by the
// background text recognition, then found by its order number.
#include "TovraSelfTest/SelfTestShowcase.h"

#include "TovraSelfTest/SelfTest.h"
#include "TovraSelfTest/SelfTestFuture.h"

#include "TovraNotes/Library/AppModel.h"
#include "TovraNotes/Library/NoteListController.h"
#include "TovraNotes/Library/PresentationController.h"
#include "TovraNotes/Library/SearchController.h"
#include "TovraNotes/Session/EditorSession.h"
#include "TovraFoundation/ID.h"
#include "TovraStore/NoteStore.h"
#include "TovraStore/NoteStoreJobs.h"
#include "TovraStore/NoteStoreNotes.h"
#include "TovraStore/NoteStoreResources.h"
#include "TovraStore/ResourceInspector.h"

namespace tovra::SelfTest {

namespace showcasereceipt {

DocNode receiptDocument(const QString &resourceID)
{
    Block paid;
    paid.inlines = {Inline::run(QStringLiteral("Paid by card; split three ways."))};
    ImageAttributes picture;
    picture.resourceID = resourceID;
    picture.alt = QStringLiteral("Receipt");
    Block image;
    image.kind = BlockKind::image(picture);
    return Blocks::build({paid, image});
}

// Any answer but found, an error included, keeps the wait going.
Task<bool> recognized(NoteStore &store, QString resourceID)
{
    try {
        const std::optional<NoteStoreJobs::ResourceTextState> state =
            co_await whenFinished(store.jobs().recognizedText(resourceID));
        co_return state && state->kind == NoteStoreJobs::ResourceTextState::Kind::found;
    } catch (...) {
        co_return false;
    }
}

} // namespace showcasereceipt

using namespace showcasereceipt;

Task<> showcaseRecognizedText(AppModel *model, QString folder)
{
    NoteStore &store = model->store();
    const QString resourceID = ID::make();
    try {
        const QByteArray bytes = sampleScreenshotPNG();
        co_await whenFinished(store.resources().importResource(
            resourceID, ResourceSource::fromData(bytes), ResourceInspector::inspect(bytes, QStringLiteral("Receipt.png"), std::nullopt, true)));
        co_await whenFinished(store.notes().createNote(std::nullopt, QStringLiteral("Lunch with the harbour team"),
                                                       receiptDocument(resourceID)));
    } catch (const std::exception &error) {
        fail(QStringLiteral("receipt note failed: ") + QString::fromUtf8(error.what()));
    }
    co_await whenFinished(model->noteList().refreshNotes());
    // At most about 30 s, times the time scale; a recognition still pending then shows in the
    // search below.
    for (int answer = 0, limit = scaledAttempts(1200); answer < limit; ++answer) {
        if (co_await recognized(store, resourceID))
            break;
        co_await sleep(0.025);
    }
    co_await searchFor(model, QStringLiteral("7731"));
    const auto &results = model->search().searchItems();
    const NoteItemPtr first = results && !results->empty() ? results->front() : nullptr;
    if (!first || !first->searchFile() || first->searchFile()->resourceID != resourceID)
        fail(QStringLiteral("recognized text not found by search"));
    snapshot(folder, QStringLiteral("17-recognized-text-search"));
    model->presentation().setSelection({});
    co_await settled(QStringLiteral("the cleared selection"));
    const QString firstID = first->id();
    QSet<QString> selection;
    selection.insert(firstID);
    model->presentation().setSelection(selection);
    // A named probe, never a closure made inside the co_await (see waitFor).
    const auto probe = [model, firstID]() -> EditorSession * {
        EditorSession *open = model->activeEditor().session();
        return open && open->noteID() == firstID && open->editorView() ? open : nullptr;
    };
    co_await waitFor(QStringLiteral("receipt editor"), probe);
    co_await settled(QStringLiteral("the picture 17b-recognized-text-result"));
    snapshot(folder, QStringLiteral("17b-recognized-text-result"));
    model->search().setSearchText(QString());
    co_await settled(QStringLiteral("the cleared search"));
}

} // namespace tovra::SelfTest
