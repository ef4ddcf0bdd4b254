/*
 * Connects the calendar sync to the application around it: browser sign-in, the desktop's
 * calendars, open editors, the note store, undo and popovers. The constructor hands the sync its
 * seams; after that, user actions arrive as method calls on the main thread. Linking changes the
 * open editor first where there is one and queues the store write behind the note's other saves,
 * so the card and its link row are written together. Asynchronous work reports its failure through
 * the library's reporter and then finishes its future. Callbacks that may come late check that the
 * service, the view or the stack still exists.
 */
#include "TovraNotes/Tasks/CalendarService.h"

#include "TovraAuth/Keychain/CalendarKeychain.h"
#include "TovraCalendarSync/CalendarSettings.h"
#include "TovraCalendarSync/DesktopCalendarAdapter.h"
#include "TovraCore/Blocks.h"
#include "TovraFoundation/ID.h"
#include "TovraNotes/Services/OAuthSignIn.h"
#include "TovraNotes/Support/SaveQueue.h"
#include "TovraNotes/Support/Settings.h"
#include "TovraNotes/Support/TaskFutures.h"
#include "TovraPlatform/Continuation.h"
#include "TovraPlatform/DesktopCalendars.h"
#include "TovraPlatform/SerialQueue.h"
#include "TovraStore/NoteStore.h"
#include "TovraStore/NoteStoreCalendar.h"
#include "TovraStore/NoteStoreNotes.h"

#include <QtCore/QProcess>
#include <QtGui/QDesktopServices>
#include <QtGui/QUndoCommand>
#include <QtGui/QUndoStack>
#include <QtCore/QUrl>
#include <QtWidgets/QWidget>

namespace tovra {

using tasks_internal::readyFuture;
using tasks_internal::startedPromise;
using tasks_internal::succeeded;
using tasks_internal::take;

namespace {

// Each seam owns what it uses: a sign-in on the pool may outlive the service.
CalendarSync::Seams calendarSeams(const std::shared_ptr<DesktopCalendars> &desktop, const CalendarClientSecret &secret)
{
    // The lambdas capture the shared pointer and the secret by value, never the service, so they
    // stay valid on another thread after the service is gone.
    CalendarSync::Seams seams;
    seams.desktopAdapter = [desktop](const CalendarConnection &connection) -> std::shared_ptr<CalendarAdapter> {
        return std::make_shared<DesktopCalendarAdapter>(connection.id, desktop);
    };
    seams.desktopAccess = [desktop] { return desktop->available(); };
    seams.oauthConfig = [secret](CalendarProviderKind kind) {
        // A fresh set of sources is built for each call, so a secret or setting changed since the
        // last sign-in is used by the next one without rebuilding the seams.
        CalendarSettings::Sources sources = CalendarSettings::builtIn();
        // Kept in memory when no keyring took it.
        sources.googleSecret = [secret] { return secret.value(); };
        // Device-local: the shared settings never carry these keys.
        sources.setting = [](const QString &key) { return Settings().backing().value(key); };
        return CalendarSettings::config(kind, sources, CalendarHosts::published());
    };
    seams.signIn = [](const OAuthConfig &config) {
        // It waits for the browser's redirect, minutes perhaps: not on a pool thread.
        return SharedPool::asyncBy(SharedPool::postAlone, [config] {
            // Stateless, so the sign-in's own.
            CurlTransport transport;
            // Both the config copy and the transport live in the job itself, since run() keeps
            // using them until the browser answers.
            OAuthSignIn signIn(config, transport);
            return signIn.run();
        });
    };
    return seams;
}

// A local-event change undone and redone; the first redo is the change already made.
class LocalEventStep final : public QUndoCommand {
public:
    // Takes both directions as ready-made changes, so a step holds no event state of its own. For
    // a deletion, undo is a restore and redo a remove of the same id.
    LocalEventStep(CalendarService *service, CalendarSync::LocalEventChange undo, CalendarSync::LocalEventChange redo,
                   const QString &name)
        : QUndoCommand(name), m_service(service), m_undo(std::move(undo)), m_redo(std::move(redo))
    {
    }
    void undo() override
    {
        if (m_service)
            m_service->apply(m_undo);
    }
    void redo() override
    {
        // QUndoStack::push calls redo() at once. Without this flag, pushing the step would apply a
        // change that has already been stored a second time.
        if (m_first) {
            m_first = false;
            return;
        }
        if (m_service)
            m_service->apply(m_redo);
    }

private:
    // The undo stack may outlive the service; the pointer then reads null and the step does
    // nothing.
    QPointer<CalendarService> m_service;
    CalendarSync::LocalEventChange m_undo;
    CalendarSync::LocalEventChange m_redo;
    bool m_first = true;
};

} // namespace

CalendarServiceParts::CalendarServiceParts()
    : vault(CalendarKeychain::service()), desktop(DesktopCalendars::session())
{
}

CalendarServiceParts::~CalendarServiceParts() = default;

// Base classes are built in the order they are declared, so transport, vault, desktop and secret
// exist by the time CalendarSync takes them. Moving CalendarServiceParts behind CalendarSync in
// the class would pass on members that are not built yet.
CalendarService::CalendarService(NoteStore &store, QObject *parent)
    : CalendarServiceParts(), CalendarSync(store, transport, vault, calendarSeams(desktop, secret), parent)
{
    // Set here and not in calendarSeams because the watch needs this service as its context
    // object.
    seams().watchDesktop = [this](std::function<void()> changed) { desktop->watch(this, std::move(changed)); };
    openURL = [](const QUrl &url) { QDesktopServices::openUrl(url); };
    openOnlineAccounts = [] {
        QProcess::startDetached(QStringLiteral("gnome-control-center"), {QStringLiteral("online-accounts")});
    };
}

CalendarService::~CalendarService() = default;

void CalendarService::report(const std::exception_ptr &error, const QString &title)
{
    if (Reporter *reporter = m_library.reporter.get())
        reporter->report(error, title);
}

void CalendarService::bump() { bumpVersion(); }

// Works in three steps: reveal an existing card, else show the new card at once, then store it in
// the background. The card is taken out again if the write fails, so the editor and the store end
// up agreeing.
void CalendarService::insert(const CalendarEvent &event, EventCardTextView *view)
{
    if (!view || !hasLibrary())
        return;
    const std::optional<QString> noteID = view->eventNoteID();
    if (!noteID || !view->acceptsEventCards())
        return;
    NoteSaves *saves = m_library.saves.get();

    // A note that already shows the event's card gets no second one.
    for (const QString &linkID : view->eventLinkIDsInDocument()) {
        auto found = links().find(linkID);
        if (found != links().end() && found->second.eventKey == event.key) {
            view->revealEventCard(linkID);
            return;
        }
    }

    // The link is remembered before the card goes in, so the service already knows the id when the
    // view holds a card for it.
    const CalendarLink link{ID::make(), *noteID, event.key, seams().clock(), std::nullopt};
    remember(link, event);
    view->insertEventCard(link.id);
    // Taken after the card was inserted, so the blocks written with the link row contain the card.
    const EditorSnapshot snapshot = view->eventDocumentSnapshot();
    const std::uint64_t sequence = saves->nextSaveNumber(*noteID);
    // The callback reads the view's latest text while the view lives. Once its lifetime has
    // expired, the raw view pointer must not be touched, and the snapshot taken here stands in.
    saves->noteDocumentChanged(*noteID, [view, lifetime = view->eventLifetime(), snapshot]() -> SnapshotPtr {
        return std::make_shared<EditorSaveSnapshot>(lifetime.expired() ? snapshot : view->eventDocumentSnapshot());
    });

    NoteStore *store = &this->store();
    // The job captures only values and the store pointer. waitForFinished rethrows an exception
    // held by the future, which is how a failed write leaves the job.
    QFuture<void> saved = saves->saveQueue().reserve([store, link, snapshot, sequence] {
        store->calendar()
            .linkEvent(link.eventKey, link.noteID, link.id, Blocks::build(snapshot.blocks()), sequence)
            .waitForFinished();
    });
    whenFinished(this, saved, [this, view, lifetime = view->eventLifetime(), linkID = link.id](QFuture<void> done) {
        std::exception_ptr error;
        if (!succeeded(done, error)) {
            // A card whose link row never got stored would point nowhere after a restart.
            if (!lifetime.expired())
                view->withdrawEventCard(linkID);
            forget(linkID);
            report(error, QStringLiteral("Couldn't link the event"));
        }
        bump();
    });
}

// With an open editor the returned future is ready at once, before insert's write has finished.
// Otherwise it finishes after the write, whether that succeeded, failed or found the note already
// linked.
QFuture<void> CalendarService::link(const CalendarEvent &event, const QString &noteID)
{
    if (!hasLibrary())
        return readyFuture();
    if (m_library.editor) {
        if (EventCardTextView *view = m_library.editor(noteID)) {
            view->moveCaretToStart();
            insert(event, view);
            return readyFuture();
        }
    }
    auto done = startedPromise();
    // Pending edits are stored first, because the job below rebuilds the note from its stored
    // text.
    QFuture<void> flushed = m_library.flush ? m_library.flush(noteID) : readyFuture();
    whenFinished(this, flushed, [this, event, noteID, done](QFuture<void>) {
        NoteSaves *saves = m_library.saves.get();
        // The library's saves may have gone while the flush ran, so they are looked up again here.
        if (!saves) {
            done->finish();
            return;
        }
        const std::uint64_t sequence = saves->nextSaveNumber(noteID);
        const QString linkID = ID::make();
        NoteStore *store = &this->store();
        QFuture<bool> written = saves->saveQueue().reserve([store, key = event.key, noteID, linkID, sequence] {
            // Checked inside the job, so it sees the links that are stored when the write is about
            // to happen. A note already linked to the event is left unchanged.
            const std::vector<QString> linked = resultOf(store->calendar().linkedNoteIDs(key));
            if (std::find(linked.begin(), linked.end(), noteID) != linked.end())
                return false;
            const DocNode document = resultOf(store->notes().note(noteID)).second;
            std::vector<Block> blocks = Blocks::flatten(document);
            // The card goes before the first block: a note of blocks A, B is written as card, A,
            // B.
            blocks.insert(blocks.begin(), Block{BlockKind::eventRef(EventBlock{linkID, false})});
            store->calendar().linkEvent(key, noteID, linkID, Blocks::build(blocks), sequence).waitForFinished();
            return true;
        });
        whenFinished(this, written, [this, noteID, done](QFuture<bool> finished) {
            std::exception_ptr error;
            // No value means the job threw and is reported; false means the note was already
            // linked, so nothing needs reloading; true means the stored text changed.
            const std::optional<bool> wrote = take(finished, error);
            if (!wrote)
                report(error, QStringLiteral("Couldn't link the note"));
            else if (*wrote && m_library.reloadEditor)
                // An editor without cards of its own shows the stored note again.
                m_library.reloadEditor(noteID);
            bump();
            done->finish();
        });
    });
    return done->future();
}

QFuture<std::optional<NoteSummary>> CalendarService::createNote(const CalendarEvent &event)
{
    // Without a library or a scoped notebook this is none, and the sync picks the notebook.
    const std::optional<QString> notebookID =
        hasLibrary() && m_library.scopedNotebook ? m_library.scopedNotebook() : std::nullopt;
    auto done = std::make_shared<QPromise<std::optional<NoteSummary>>>();
    done->start();
    whenFinished(this, CalendarSync::createNote(event, notebookID), [this, done](QFuture<NoteSummary> created) {
        std::exception_ptr error;
        std::optional<NoteSummary> summary = take(created, error);
        if (!summary)
            report(error, QStringLiteral("Couldn't create the note"));
        done->addResult(std::move(summary));
        done->finish();
    });
    return done->future();
}

// The future carries a failure as false, after reporting it, and not as an exception. Callers can
// therefore read the result directly, as deleteLocalEvent does.
QFuture<bool> CalendarService::apply(const LocalEventChange &change)
{
    auto done = std::make_shared<QPromise<bool>>();
    done->start();
    whenFinished(this, applyLocalEventChange(change), [this, done](QFuture<void> applied) {
        std::exception_ptr error;
        const bool ok = succeeded(applied, error);
        if (!ok)
            report(error, QStringLiteral("Couldn't change the event"));
        done->addResult(ok);
        done->finish();
    });
    return done->future();
}

QFuture<void> CalendarService::deleteLocalEvent(const CalendarEvent &event, QUndoStack *undoStack)
{
    if (!event.isLocal())
        return readyFuture();
    const QString id = event.providerEventID;
    auto done = startedPromise();
    // The stack may be destroyed while the deletion runs; the undo step is then left out.
    QPointer<QUndoStack> stack(undoStack);
    whenFinished(this, apply({LocalEventChange::Kind::remove, id, {}}), [this, id, stack, undoStack, done](QFuture<bool> ok) {
        if (resultOf(ok) && undoStack && stack)
            registerUndo({LocalEventChange::Kind::restore, id, {}}, {LocalEventChange::Kind::remove, id, {}}, stack,
                         QStringLiteral("Delete Event"));
        done->finish();
    });
    return done->future();
}

void CalendarService::registerUndo(const LocalEventChange &undo, const LocalEventChange &redo, QUndoStack *undoStack,
                                   const QString &actionName)
{
    if (!undoStack)
        return;
    // The stack takes ownership of the step and calls its redo() during the push.
    undoStack->push(new LocalEventStep(this, undo, redo, actionName));
}

QFuture<bool> CalendarService::desktopCalendarsAvailable()
{
    // Copied out on the calling thread, so the pool job doesn't touch the service.
    std::function<bool()> access = seams().desktopAccess;
    if (!access)
        return readyFuture(false);
    return SharedPool::async([access] { return access(); });
}

bool CalendarService::opensConference(const QUrl &url) { return url.scheme() == QLatin1String("https"); }

void CalendarService::openConference(const QUrl &url)
{
    if (opensConference(url) && openURL)
        openURL(url);
}

void CalendarService::chooseEvent(QWidget *anchor, const QRect &rect, EventCardTextView *from)
{
    if (!m_popovers.eventPicker || !anchor || !from)
        return;
    QPointer<CalendarService> self(this);
    m_popovers.eventPicker(anchor, rect,
                           [self, from, lifetime = from->eventLifetime()](std::optional<CalendarEvent> chosen) {
                               // The picker may answer long after it opened, or with no choice, so
                               // service and view are checked before either is used.
                               if (!self || lifetime.expired() || !chosen)
                                   return;
                               if (QWidget *view = from->eventAnchor())
                                   view->setFocus();
                               self->insert(*chosen, from);
                           });
}

void CalendarService::showLinkedNotes(const QString &linkID, QWidget *anchor, EventCardTextView *from)
{
    // Goes from the card's link id to the event key and from there to the event. An unknown link
    // or an event no longer held shows nothing.
    auto link = links().find(linkID);
    if (link == links().end() || !m_popovers.linkedNotes)
        return;
    auto found = events().find(link->second.eventKey);
    if (found == events().end())
        return;
    const std::optional<QString> excluding = from ? from->eventNoteID() : std::nullopt;
    QPointer<CalendarService> self(this);
    m_popovers.linkedNotes(anchor, found->second, excluding, [self](const QString &noteID) {
        if (self && self->hasLibrary() && self->m_library.open)
            self->m_library.open(noteID);
    });
}

} // namespace tovra
