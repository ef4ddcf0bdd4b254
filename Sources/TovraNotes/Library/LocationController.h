// A note's location: adding or replacing it with this computer's position, removing it, filling
// in a missing place name later and copying it. One fetch runs at a time, guarded by the
// PresentationController's `locating`; failures go to the error alert. Collaborators: the store,
// the NoteListController whose row follows, the PresentationController, the locator and the
// Pasteboard. Main thread only.
#pragma once

#include "TovraCore/Entities.h"
#include "TovraCore/NoteLocation.h"

#include <QtCore/QFuture>
#include <QtCore/QObject>

#include <memory>

namespace tovra {

class NoteListController;
class NoteLocator;
class NoteStore;
class Pasteboard;
class PresentationController;

class LocationController : public QObject {
    Q_OBJECT
public:
    // None is owned; all outlive the controller.
    LocationController(NoteStore &store, NoteListController &list, PresentationController &presentation,
                       QObject *parent = nullptr);
    ~LocationController() override;

    // Where positions and names come from; without one, adding says the location isn't
    // available on this device and nothing is named.
    void setLocator(std::shared_ptr<const NoteLocator> locator) { m_locator = std::move(locator); }
    // Where copied locations go; without one nothing is copied.
    void setPasteboard(std::shared_ptr<Pasteboard> pasteboard) { m_pasteboard = std::move(pasteboard); }

    // The location of the one selected note whose row is listed; none otherwise.
    std::optional<NoteLocation> selectedNoteLocation() const;
    // Gives the note this computer's location now, replacing an earlier one. Does nothing while
    // any fetch runs. A LocationError's sentence or "Couldn't add the location" on failure;
    // nothing is stored then.
    QFuture<void> addCurrentLocation(const QString &noteID);
    // Takes the location off; "Couldn't remove the location" on failure. Doesn't wait for a fetch.
    QFuture<void> removeLocation(const QString &noteID);
    // Names a location without a place, writing the name only while the note still holds
    // exactly that location; the note's modification time and revision stay. Silent. Cancelling
    // the returned future before the name arrives writes nothing.
    QFuture<void> nameLocationIfNeeded(const QString &noteID, const NoteLocation &location);
    // Puts the location's copy text on the pasteboard as plain text.
    void copyLocation(const NoteLocation &location);

private:
    void updateRow(const NoteSummary &summary);

    NoteStore &m_store;
    NoteListController &m_list;
    PresentationController &m_presentation;
    std::shared_ptr<const NoteLocator> m_locator;
    std::shared_ptr<Pasteboard> m_pasteboard;
};

} // namespace tovra
