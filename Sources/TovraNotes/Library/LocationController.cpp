/*
 * Adds, removes, names and copies a note's location. Changes go to the store first, and the
 * summary it returns then updates the note's list row, so the row never shows a value that wasn't
 * stored. While a position is being fetched, the presentation controller holds the note's id,
 * which also blocks a second fetch. Failures are shown or dropped here, and the returned futures
 * finish without carrying them.
 */
#include "TovraNotes/Library/LocationController.h"

#include "TovraLocation/LocationError.h"
#include "TovraLocation/NoteLocator.h"
#include "TovraNotes/Library/NoteListController.h"
#include "TovraNotes/Library/PresentationController.h"
#include "TovraNotes/Support/ControllerSteps.h"
#include "TovraNotes/Support/Prompter.h"
#include "TovraNotes/Support/TaskFutures.h"
#include "TovraPlatform/AppError.h"
#include "TovraPlatform/Continuation.h"
#include "TovraStore/NoteStore.h"
#include "TovraText/AppPasteboard.h"

#include <QtCore/QMimeData>

namespace tovra {

LocationController::LocationController(NoteStore &store, NoteListController &list,
                                       PresentationController &presentation, QObject *parent)
    : QObject(parent), m_store(store), m_list(list), m_presentation(presentation)
{
}

LocationController::~LocationController() = default;

// Empty in three cases: no note is selected, the selected note has no row in the list, or its row
// has no location.
std::optional<NoteLocation> LocationController::selectedNoteLocation() const
{
    const std::optional<QString> id = m_presentation.selectedNoteID();
    if (!id)
        return std::nullopt;
    const NoteItemPtr row = m_list.item(*id);
    return row ? row->location() : std::nullopt;
}

// A note can be missing from the current list, for example after the selection of notes changed
// while the store was writing; then there is no row to refresh.
void LocationController::updateRow(const NoteSummary &summary)
{
    if (const NoteItemPtr row = m_list.item(summary.id))
        row->update(summary);
}

QFuture<void> LocationController::addCurrentLocation(const QString &noteID)
{
    // Checked and set before anything waits, so two quick requests make one fetch.
    if (m_presentation.locating())
        return tasks_internal::readyFuture();
    // Without a locator the user gets the same message as when location use is restricted, and the
    // locating mark is never set.
    if (!m_locator) {
        m_presentation.setErrorMessage(LocationError(LocationError::Kind::restricted).message());
        return tasks_internal::readyFuture();
    }
    // One mark serves the whole library: while it is set for one note, a request for another is
    // turned away as well. Success and failure both have to clear it.
    m_presentation.setLocating(noteID);
    auto done = controller_steps::startedPromise();
    QFuture<void> finished = done->future();
    // Shared by the fetch and the store step, so either failure clears the mark and finishes the
    // promise. A LocationError brings its own message; other errors go through the general report.
    auto fail = [this, done](const std::exception_ptr &error) {
        m_presentation.setLocating(std::nullopt);
        if (!ifError<LocationError>(error, [this](const LocationError &e) { m_presentation.setErrorMessage(e.message()); }))
            m_presentation.report(error, QStringLiteral("Couldn't add the location"));
        done->finish();
    };
    whenFinished(this, m_locator->locate(), [this, noteID, done, fail](QFuture<NoteLocation> located) {
        std::optional<NoteLocation> location;
        try {
            location = takeFinished(located);
        } catch (...) {
            return fail(std::current_exception());
        }
        // The mark stays set during the write too, so a new request can't start between receiving
        // the position and storing it.
        whenFinished(this, m_store.notes().setLocation(noteID, location), [this, done, fail](QFuture<NoteSummary> stored) {
            try {
                updateRow(takeFinished(stored));
            } catch (...) {
                return fail(std::current_exception());
            }
            m_presentation.setLocating(std::nullopt);
            done->finish();
        });
    });
    return finished;
}

// Stores an empty location. If the write fails, the row isn't updated and goes on showing the
// location the note still has.
QFuture<void> LocationController::removeLocation(const QString &noteID)
{
    auto done = controller_steps::startedPromise();
    QFuture<void> finished = done->future();
    whenFinished(this, m_store.notes().setLocation(noteID, std::nullopt), [this, done](QFuture<NoteSummary> stored) {
        try {
            updateRow(takeFinished(stored));
        } catch (...) {
            m_presentation.report(std::current_exception(), QStringLiteral("Couldn't remove the location"));
        }
        done->finish();
    });
    return finished;
}

// Does nothing when the location already has a place name or there is no locator. It runs without
// the locating mark and shows no message.
QFuture<void> LocationController::nameLocationIfNeeded(const QString &noteID, const NoteLocation &location)
{
    if (location.place || !m_locator)
        return tasks_internal::readyFuture();
    auto done = controller_steps::startedPromise();
    QFuture<void> finished = done->future();
    whenFinished(this, m_locator->name(location), [this, noteID, location, done](QFuture<std::optional<QString>> named) {
        // A lookup that ended without a result is treated like one that found no name.
        const std::optional<QString> place = named.resultCount() > 0 ? resultOf(named) : std::nullopt;
        // A caller that cancelled (the chip went, or shows another value) wants nothing written.
        if (!place || done->isCanceled()) {
            done->finish();
            return;
        }
        // The store writes only while the note still holds exactly `location`.
        whenFinished(this, m_store.notes().fillPlace(noteID, location, *place),
                     [this, done](QFuture<std::optional<NoteSummary>> filled) {
                         try {
                             // An empty result leaves the row as it is; only a summary from the
                             // store changes it.
                             if (const std::optional<NoteSummary> summary = takeFinished(filled))
                                 updateRow(*summary);
                         } catch (const AppError &) {
                             // A name is a nicety: a failed write says nothing.
                         }
                         done->finish();
                     });
    });
    return finished;
}

void LocationController::copyLocation(const NoteLocation &location)
{
    // The place is the note's: where the library keeps copies in the application, it goes
    // where they go.
    if (AppPasteboard::isRouted()) {
        // This route returns before m_pasteboard is looked at, so the text goes to one destination
        // only.
        AppPasteboard::copy([&](QMimeData &data) {
            data.setText(location.copyText());
            return true;
        });
        return;
    }
    // Checked before the data object is created, because that object is handed over as a plain
    // pointer and would have no owner if there were no pasteboard to receive it.
    if (!m_pasteboard)
        return;
    auto *data = new QMimeData;
    data->setText(location.copyText());
    m_pasteboard->setMimeData(data);
}

} // namespace tovra
