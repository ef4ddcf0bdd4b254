/*
 * Holds the steps other modes use to reach a loaded model and an open note, and two modes that
 * depend on the on-device language model. Both steps hand waitFor() a probe that answers null
 * until everything the caller needs is there. The two modes await loadedModel() first, because the
 * availability is read through the model's AI service.
 */
#include "TovraSelfTest/SelfTest.h"
#include "TovraSelfTest/SelfTestFuture.h"
#include "TovraSelfTest/SelfTestModes.h"

#include "TovraNotes/Library/AppEnvironment.h"
#include "TovraNotes/Library/AppModel.h"
#include "TovraNotes/Library/NoteListController.h"
#include "TovraNotes/Library/PresentationController.h"
#include "TovraNotes/Session/EditorSession.h"
#include "TovraNotes/Services/AIService.h"
#include "TovraPlatform/LanguageModel.h"

namespace tovra::SelfTest {

namespace {

QString caseName(OnDeviceAvailability availability)
{
    switch (availability) {
    case OnDeviceAvailability::available:
        return QStringLiteral("available");
    case OnDeviceAvailability::deviceNotEligible:
        return QStringLiteral("deviceNotEligible");
    case OnDeviceAvailability::notEnabled:
        return QStringLiteral("notEnabled");
    case OnDeviceAvailability::notReady:
        return QStringLiteral("notReady");
    // Leaves the switch for the return below, which also serves a value that matches no case.
    case OnDeviceAvailability::unavailable:
        break;
    }
    return QStringLiteral("unavailable");
}

} // namespace

Task<AppModel *> loadedModel()
{
    // The model can exist before it has loaded, so both are asked; null means not yet.
    co_return co_await waitFor(QStringLiteral("model"), []() -> AppModel * {
        AppModel *model = AppEnvironment::model();
        return model && model->loaded() ? model : nullptr;
    });
}

Task<EditorSession *> openNote(AppModel *model, QString noteID, QString what)
{
    // The refresh is awaited before the selection is set, so a note just written is in the list by
    // the time it is selected.
    co_await whenFinished(model->noteList().refreshNotes());
    QSet<QString> selection;
    selection.insert(noteID);
    model->presentation().setSelection(selection);
    // A named probe, never a closure made inside the co_await (see waitFor).
    const auto probe = [model, noteID]() -> EditorSession * {
        EditorSession *open = model->activeEditor().session();
        // The session of the note selected before may still be the active one, so its ID is
        // compared; a session without its view doesn't count as open either.
        return open && open->noteID() == noteID && open->editorView() ? open : nullptr;
    };
    co_return co_await waitFor(std::move(what), probe);
}

// The model's availability decides both checks; with no model on this computer they say why
// and pass, creating nothing.
Task<> meaning()
{
    AppModel *model = co_await loadedModel();
    const OnDeviceAvailability availability = model->ai().languageModel().availability();
    // Any state but available ends the mode with status 0, and the line printed names the state.
    if (availability != OnDeviceAvailability::available) {
        say(QStringLiteral("meaning: on-device model unavailable (") + caseName(availability) + QLatin1Char(')'));
        finish(0);
    }
    fail(QStringLiteral("meaning: the check over an on-device model can't run yet"));
}

// Passes under the same condition as meaning(), but its line doesn't name the state.
Task<> assistant()
{
    AppModel *model = co_await loadedModel();
    if (model->ai().languageModel().availability() != OnDeviceAvailability::available) {
        say(QStringLiteral("assistant: on-device model unavailable"));
        finish(0);
    }
    fail(QStringLiteral("assistant: the check over an on-device model can't run yet"));
}

} // namespace tovra::SelfTest
