// The library's calendar service: the calendar sync with the browser sign-in and this device's
// client settings, plus what needs the application around it: linking events to notes (through
// the note's open editor, else through the store behind the note's saves), meeting notes in the
// notebook being looked at, deleting the library's own events with undo, and the editor's
// event provider. It reaches the library through narrow collaborators set once the library
// model has built its parts; each may be missing, and an operation then skips what needs it.
// Main thread only.
#pragma once

#include "TovraAuth/Keychain/TokenVault.h"
#include "TovraCalendarSync/CalendarSync.h"
#include "TovraEditor/EventProvider.h"
#include "TovraTransport/CurlTransport.h"
#include "TovraNotes/Support/Reporter.h"
#include "TovraNotes/Support/WeakPart.h"
#include "TovraNotes/Tasks/CalendarClientSecret.h"
#include "TovraNotes/Tasks/TaskHost.h"

#include <QtCore/QFuture>
#include <QtCore/QPointer>

#include <functional>
#include <memory>
#include <optional>

class QUndoStack;
class QUrl;

namespace tovra {

class DesktopCalendars;
class NoteStore;

// What the calendar service lends its sync: the transport, the keychain's token vault and this
// computer's calendar store, made before the sync and gone after it.
struct CalendarServiceParts {
    CalendarServiceParts();
    ~CalendarServiceParts();
    CurlTransport transport;
    KeychainVault vault;
    std::shared_ptr<DesktopCalendars> desktop;
    CalendarClientSecret secret;
};

class CalendarService : private CalendarServiceParts, public CalendarSync, public EventProvider {
public:
    // The library around the service.
    struct Library {
        WeakPart<NoteSaves> saves;
        WeakPart<Reporter> reporter;
        // The note's open text, if any.
        std::function<EventCardTextView *(const QString &noteID)> editor;
        // Stores the note's pending edits.
        std::function<QFuture<void>(const QString &noteID)> flush;
        // The notebook the note list shows, when it shows one.
        std::function<std::optional<QString>()> scopedNotebook;
        // Opens the note in the main window.
        std::function<QFuture<void>(const QString &noteID)> open;
        // Shows the stored note again in its editor, if one is open.
        std::function<void(const QString &noteID)> reloadEditor;
    };
    // The popovers the views provide; without them the editor's requests do nothing.
    struct Popovers {
        // Shows the event picker; `choose` gets the chosen event or none.
        std::function<void(QWidget *anchor, const QRect &rect, std::function<void(std::optional<CalendarEvent>)> choose)>
            eventPicker;
        // Shows the notes linked to the event, leaving out `excluding`; `open` gets a note id.
        std::function<void(QWidget *anchor, const CalendarEvent &event, const std::optional<QString> &excluding,
                            std::function<void(const QString &)> open)>
            linkedNotes;
    };

    explicit CalendarService(NoteStore &store, QObject *parent = nullptr);
    ~CalendarService() override;

    void setLibrary(Library library) { m_library = std::move(library); }
    bool hasLibrary() const { return m_library.saves && m_library.reporter; }
    Popovers &popovers() { return m_popovers; }
    // The user's own Google client secret, which the Google sign-in uses with the user's own id.
    CalendarClientSecret &clientSecret() { return secret; }
    // Opens a conference link; the desktop's URL handler by default.
    std::function<void(const QUrl &)> openURL;
    // Opens the desktop's online accounts settings, where Google, Outlook and Exchange accounts
    // are added to this computer; its answer is ignored.
    std::function<void()> openOnlineAccounts;

    // Links the event to the note: through its open editor at the start of the note, else a
    // card before its first block written behind its saves. Reports its own failure.
    QFuture<void> link(const CalendarEvent &event, const QString &noteID);
    // The event's meeting note in the notebook being looked at (else the default one); none
    // after reporting the failure.
    QFuture<std::optional<NoteSummary>> createNote(const CalendarEvent &event);
    // Deletes a local event with an undo step on `undoStack` when given; other events stay.
    QFuture<void> deleteLocalEvent(const CalendarEvent &event, QUndoStack *undoStack);
    // True when the change was stored; a failure is reported.
    QFuture<bool> apply(const LocalEventChange &change);
    // One step that applies `undo` when undone and `redo` when redone, named `actionName`.
    void registerUndo(const LocalEventChange &undo, const LocalEventChange &redo, QUndoStack *undoStack,
                      const QString &actionName);
    // Puts a card for the event at the view's selection, or reveals the card the note shows.
    void insert(const CalendarEvent &event, EventCardTextView *view);

    // --- EventProvider ---
    EventCardContent eventCard(const QString &linkID) override { return CalendarSync::eventCard(linkID); }
    void chooseEvent(QWidget *anchor, const QRect &rect, EventCardTextView *from) override;
    void openConference(const QUrl &url) override;
    void showLinkedNotes(const QString &linkID, QWidget *anchor, EventCardTextView *from) override;

    // Whether this computer's calendar server answers; asked off the main thread.
    QFuture<bool> desktopCalendarsAvailable();

    // Only "https" links, spelled exactly so, open.
    static bool opensConference(const QUrl &url);

private:
    void report(const std::exception_ptr &error, const QString &title);
    void bump();

    Library m_library;
    Popovers m_popovers;
};

} // namespace tovra
