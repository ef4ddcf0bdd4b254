/*
 * Holds the state behind the note list, such as scope, search text, rows, selection and counts,
 * and turns user actions into asynchronous store calls. Results come back as continuations on this
 * object's thread, where they update members and emit change signals. Reloads carry a generation
 * number, so an answer overtaken by a later reload or a new note is dropped. Edits flow through
 * autosavers shared by note id, and a finished save returns to the model, which updates the row in
 * place. Reloads reuse row objects as well, so a row keeps its identity as long as its note stays
 * listed.
 */
#include "TovraNotes/AppModel.h"

#include "TovraNotes/AppEnvironment.h"
#include "TovraNotes/DropFolder.h"
#include "TovraNotes/EditorSession.h"
#include "TovraPlatform/Log.h"
#include "TovraStore/NoteStore.h"
#include "TovraStore/StoreError.h"

#include <QtCore/QFileInfo>
#include <QtCore/QHash>
#include <QtCore/QMimeData>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtCore/QPointer>
#include <QtCore/QThreadPool>

#include <limits>
#include <typeinfo>

namespace tovra {

namespace {
// The promise is shared because several continuations hold on to it until the work ends. Each path
// must reach finish(): a promise destroyed before that cancels its future, and a handler attached
// to it with no future parameter is then skipped.
std::shared_ptr<QPromise<void>> startedPromise()
{
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    return promise;
}
} // namespace

AppModel::AppModel(std::unique_ptr<NoteStore> store, QObject *parent)
    : AppModel(std::move(store), nullptr, nullptr, parent)
{
}

// Creates the services first and connects them afterwards, since some need another service or the
// model itself.
AppModel::AppModel(std::unique_ptr<NoteStore> store, NotificationClient *notifications,
                   std::unique_ptr<StorageService> storage, QObject *parent)
    : QObject(parent), m_store(std::move(store)), m_timerFactory(makeEventLoopTimer)
{
    searchTimerFactory = makeEventLoopTimer;
    // Without a storage service from the caller, one is made with no location.
    m_storage = storage ? std::move(storage) : std::make_unique<StorageService>(std::nullopt);
    // The clip inbox lives in the folder of the storage settings: the data folder.
    std::optional<QString> dataFolder;
    // Without a configuration store the folder stays unset, and the clip inbox is created with
    // nullopt.
    if (const auto &configuration = m_storage->configurationStore())
        dataFolder = QFileInfo(configuration->url()).absolutePath();
    m_clips = std::make_unique<ClipInbox>(dataFolder);
    m_resources = new ResourceLibrary(this);
    m_tasks = new TaskRepository(this);
    m_calendar = new CalendarService(this);
    m_ai = new AIService(this);
    m_signatures = new SignatureService(this);
    m_reminders = new ReminderScheduler(notifications, this);

    m_signatures->resources = m_resources;
    m_tasks->model = this;
    m_reminders->model = this;
    m_calendar->model = this;
    m_storage->model = this;
    m_storage->setHost(this);
    m_clips->model = this;
    // The notice callback is kept by another object, so it goes through a QPointer, which turns
    // null when the model is destroyed.
    QPointer<AppModel> self(this);
    m_resources->onNotice = [self](const QString &text) {
        if (self)
            self->setNotice(text);
    };
}

AppModel::~AppModel()
{
    // The pending search is stopped first, so neither its timer nor a running query works on for a
    // model that is being torn down.
    m_searchTimer.reset();
    if (m_searchCancellation)
        m_searchCancellation->cancel();
    // Autosavers go before the store and the queue they point to.
    m_autosavers.clear();
    // Store calls start on the shared pool holding the store itself; let the ones already
    // started finish before the store goes. Their main-thread continuations die with us.
    QThreadPool::globalInstance()->waitForDone();
}

// Setting the value it already has changes nothing and emits nothing, so a handler that writes the
// value back doesn't start a loop. Most setters here follow this pattern.
void AppModel::setNotice(const std::optional<QString> &notice)
{
    if (notice == m_notice)
        return;
    m_notice = notice;
    emit noticeChanged();
}

void AppModel::setErrorMessage(const std::optional<QString> &message)
{
    if (message == m_errorMessage)
        return;
    m_errorMessage = message;
    emit errorMessageChanged();
}

void AppModel::setScope(const NoteScope &scope)
{
    if (scope == m_scope)
        return;
    m_scope = scope;
    emit scopeChanged();
    // The reaction waits for the event loop, so a caller that sets the scope and then goes on, as
    // openNoteLink() does with its own reload, completes that work first. Naming this as context
    // drops the call if the model is gone by then.
    QMetaObject::invokeMethod(this, [this] { reactToScope(); }, Qt::QueuedConnection);
}

void AppModel::setSearchText(const QString &text)
{
    if (text == m_searchText)
        return;
    m_searchText = text;
    emit searchTextChanged();
    scheduleSearch();
}

void AppModel::setVault(std::unique_ptr<VaultSession> vault)
{
    // Two owning pointers compare equal here in practice only when both are null, so this stops a
    // repeated clearing. A new session replaces the old one, which is destroyed before the signal
    // goes out.
    if (vault == m_vault)
        return;
    m_vault = std::move(vault);
    emit vaultChanged();
}

void AppModel::requestEditorReload(const QString &noteID)
{
    // A counter instead of a flag lets an editor tell a second request for the same note from the
    // first. A note not seen before starts at 0 and becomes 1.
    ++m_editorReloads[noteID];
    emit editorReloadsChanged();
}

void AppModel::startBackgroundJobs()
{
    // Later calls return here, so the remote pictures are started once in the life of the model.
    if (m_jobsStarted)
        return;
    // The store's job loop comes with background jobs; until then only remote pictures start.
    m_jobsStarted = true;
    QPointer<AppModel> self(this);
    QMetaObject::invokeMethod(
        this,
        [self] {
            if (self)
                self->m_resources->startRemoteImages();
        },
        Qt::QueuedConnection);
}

void AppModel::setSelection(const QSet<QString> &selection)
{
    if (selection == m_selection)
        return;
    m_selection = selection;
    emit selectionChanged();
}

// Walks the rows rather than the set, because a QSet has no order: the result follows the list.
// Selected ids without a listed row are left out.
std::vector<QString> AppModel::selectedIDs() const
{
    std::vector<QString> ids;
    for (const NoteItemPtr &row : m_items) {
        if (m_selection.contains(row->id()))
            ids.push_back(row->id());
    }
    return ids;
}

std::optional<QString> AppModel::selectedNoteID() const
{
    // Several selected notes count as no single selection, just like none at all.
    if (m_selection.size() == 1)
        return *m_selection.begin();
    return std::nullopt;
}

void AppModel::setSelectedNoteID(const std::optional<QString> &id)
{
    setSelection(id ? QSet<QString>{*id} : QSet<QString>{});
}

void AppModel::setItems(std::vector<NoteItemPtr> items)
{
    // Every assignment notifies: the rows themselves tell which fields changed.
    m_items = std::move(items);
    emit itemsChanged();
}

void AppModel::setCounts(NoteCounts counts)
{
    if (counts == m_counts)
        return;
    m_counts = std::move(counts);
    emit countsChanged();
}

// The log gets the name of the error, while the user sees just the title.
void AppModel::report(const std::exception_ptr &error, const QString &title)
{
    qCCritical(logApp, "%s: %s", qUtf8Printable(title), errorName(error));
    setErrorMessage(title);
}

// Loads in a fixed sequence: notebooks, notes, tasks, then reminders and calendar, and last the AI
// service. A failed note load reports its error but still finishes its future, so it doesn't stop
// the steps behind it. Each unwrap() makes the next step wait for the inner load to end, not
// merely to begin.
QFuture<void> AppModel::load()
{
    auto done = startedPromise();
    refreshNotebooks().then(this, [this, done] {
        refreshNotes()
            .then(this, [this] { return m_tasks->load(); })
            .unwrap()
            .then(this, [this] {
                m_reminders->start();
                return m_calendar->load(true);
            })
            .unwrap()
            .then(this, [this, done] {
            m_ai->start();
            // Anything but exactly one selected note is replaced by the first row, or by no
            // selection if the list is empty.
            if (m_selection.size() != 1)
                setSelectedNoteID(m_items.empty() ? std::nullopt : std::optional<QString>(m_items.front()->id()));
            // load() may run again, but the flag turns once and the signal goes out with it.
            if (!m_loaded) {
                m_loaded = true;
                emit loadedChanged();
            }
            // Callers are released here; the cleanup below goes on behind them.
            done->finish();
            // Dropped files older than 86400 seconds, one day, are removed on a pool thread to
            // keep the disk work off this one.
            QThreadPool::globalInstance()->start([] {
                DropFolder::removeOlderThan(DropFolder::path(), QDateTime::currentDateTimeUtc().addSecs(-86400));
            });
            // Attachments nothing has referred to for 30 days; the user never hears of it.
            m_store->collectGarbage(Instant::now().adding(-2592000.0))
                .then(this, [](QFuture<std::int64_t> collected) {
                    try {
                        // Waiting on a finished future doesn't block but rethrows a stored
                        // exception. The handler takes the future instead of its value because a
                        // handler for the plain value would be skipped on failure.
                        collected.waitForFinished();
                    } catch (...) {
                        qCCritical(logApp, "Resource cleanup failed");
                    }
                });
        });
    });
    return done->future();
}

namespace {
// Gives each scope a distinct text for the list key. The kinds with an id include it, so two
// notebooks never share a key.
QString scopeText(const NoteScope &scope)
{
    switch (scope.scopeCase) {
    case NoteScope::Case::all:
        return QStringLiteral("all");
    case NoteScope::Case::untagged:
        return QStringLiteral("untagged");
    case NoteScope::Case::trash:
        return QStringLiteral("trash");
    case NoteScope::Case::notebook:
        return QStringLiteral("notebook(\"%1\")").arg(scope.id);
    case NoteScope::Case::stack:
        return QStringLiteral("stack(\"%1\")").arg(scope.id);
    case NoteScope::Case::tag:
        return QStringLiteral("tag(\"%1\")").arg(scope.id);
    case NoteScope::Case::savedSearch:
        return QStringLiteral("savedSearch(\"%1\")").arg(scope.id);
    }
    return {};
}
} // namespace

QFuture<void> AppModel::refreshNotes()
{
    auto done = startedPromise();
    // Each reload takes a new number and thereby voids the earlier ones. If reloads 5 and 6 are
    // both under way, the answer to 5 finds the counter at 6 and is dropped, in whatever order the
    // two arrive.
    const int generation = ++m_refreshGeneration;
    const std::optional<QString> filter = filterQuery();
    // The key is put together when the request is sent, so it describes what was asked for even if
    // scope or sort change before the answer.
    const QString key = scopeText(m_scope) + QLatin1Char('-') + rawValue(m_sort) + QLatin1Char('-')
        + rawValue(m_direction) + QLatin1Char('-') + filter.value_or(QString());
    m_store->notes(m_scope, filter, m_sort, m_direction)
        .then(this, [this, generation, key, done](QFuture<std::vector<NoteSummary>> notes) {
            std::vector<NoteSummary> list;
            try {
                list = notes.result();
            } catch (...) {
                // A failure of the newest reload also counts as applied, since no other answer is
                // coming for it. An older failure leaves the mark alone, though its error is still
                // reported.
                if (generation == m_refreshGeneration)
                    m_appliedGeneration = generation;
                report(std::current_exception(), QStringLiteral("Couldn't load notes"));
                done->finish();
                return;
            }
            // A newer reload or a new note voided this one.
            if (generation != m_refreshGeneration) {
                done->finish();
                return;
            }
            m_appliedGeneration = generation;
            // Rows of notes still listed are kept and brought up to date, so views keep them.
            QHash<QString, NoteItemPtr> current;
            // Indexing the rows by id avoids searching the whole list again for each summary.
            current.reserve(qsizetype(m_items.size()));
            for (const NoteItemPtr &row : m_items)
                current.insert(row->id(), row);
            std::vector<NoteItemPtr> rows;
            rows.reserve(list.size());
            for (const NoteSummary &summary : list) {
                // The lookup gives null for a note that wasn't listed, and a new row is made for
                // it. The order comes from the store's list, and old rows that don't appear there
                // are dropped.
                if (const NoteItemPtr kept = current.value(summary.id)) {
                    kept->update(summary);
                    rows.push_back(kept);
                } else {
                    rows.push_back(std::make_shared<NoteItem>(summary));
                }
            }
            setItems(std::move(rows));
            // From here on listIdentity() names the request that these rows answer.
            m_listedOrder = key;
            // The future finishes only after the counts have arrived or failed, so a waiting
            // caller finds both rows and counts settled.
            m_store->counts().then(this, [this, done](QFuture<NoteCounts> counts) {
                try {
                    setCounts(counts.result());
                } catch (...) {
                    report(std::current_exception(), QStringLiteral("Couldn't load notes"));
                }
                done->finish();
            });
        });
    return done->future();
}

// Looks in the list before the search results and returns null if neither has the note.
NoteItemPtr AppModel::item(const QString &noteID) const
{
    for (const NoteItemPtr &row : m_items) {
        if (row->id() == noteID)
            return row;
    }
    return searchItem(noteID);
}

NoteItemPtr AppModel::searchItem(const QString &noteID) const
{
    // No search is different from a search without hits: the first has no list at all, the second
    // an empty one.
    if (!m_searchItems)
        return nullptr;
    for (const NoteItemPtr &row : *m_searchItems) {
        if (row->id() == noteID)
            return row;
    }
    return nullptr;
}

QString AppModel::notebookName(const QString &notebookID) const
{
    for (const Notebook &notebook : m_notebooks) {
        if (notebook.id == notebookID)
            return notebook.name;
    }
    return {};
}

QString AppModel::listIdentity() const
{
    // The suffix keeps the plain list and the search results apart even when scope and sort are
    // the same.
    return m_listedOrder + (m_searchItems ? QStringLiteral("-true") : QStringLiteral("-false"));
}

QFuture<void> AppModel::newNote()
{
    auto done = startedPromise();
    // Nothing is added before the user has chosen where notes are kept.
    if (m_storage->needsSetup()) {
        done->finish();
        return done->future();
    }
    std::optional<QString> notebookID;
    bool stackWithoutNotebook = false;
    if (m_scope.scopeCase == NoteScope::Case::notebook) {
        notebookID = m_scope.id;
    } else if (m_scope.scopeCase == NoteScope::Case::stack) {
        // For a stack, the first of its notebooks in the model's order takes the note. If it has
        // none, the store is given no notebook and the flag remembers it for showNewNote().
        for (const Notebook &notebook : m_notebooks) {
            if (notebook.stackID == m_scope.id) {
                notebookID = notebook.id;
                break;
            }
        }
        stackWithoutNotebook = !notebookID;
    }
    m_store->createNote(notebookID, QString())
        .then(this, [this, done, stackWithoutNotebook](QFuture<NoteSummary> created) {
            NoteSummary summary;
            try {
                summary = created.result();
            } catch (...) {
                report(std::current_exception(), QStringLiteral("Couldn't create a note."));
                done->finish();
                return;
            }
            // The scope is read when the note has been created, not when it was asked for. Under a
            // tag, the note needs that tag before it belongs in the list on screen.
            if (m_scope.scopeCase != NoteScope::Case::tag) {
                showNewNote(summary, stackWithoutNotebook, done);
                return;
            }
            m_store->setTags(summary.id, QSet<QString>{m_scope.id})
                .then(this, [this, done, summary, stackWithoutNotebook](QFuture<NoteSummary> tagged) {
                    // If tagging fails, the error is reported and the untagged summary is shown,
                    // as the note itself exists.
                    NoteSummary shown = summary;
                    try {
                        shown = tagged.result();
                    } catch (...) {
                        report(std::current_exception(), QStringLiteral("Couldn't tag the new note."));
                    }
                    showNewNote(shown, stackWithoutNotebook, done);
                });
        });
    return done->future();
}

void AppModel::showNewNote(const NoteSummary &summary, bool stackWithoutNotebook,
                           std::shared_ptr<QPromise<void>> done)
{
    const QString id = summary.id;
    // A note created for a stack without notebooks doesn't lie in that stack. The scope moves to
    // the notebook it landed in, and the selection waits for the reload that brings its row.
    if (m_scope.scopeCase == NoteScope::Case::stack && stackWithoutNotebook) {
        setScope(NoteScope::notebook(summary.notebookID));
        refreshNotes().then(this, [this, id, done] {
            setSelection({id});
            m_focusTitleRequest = id;
            emit focusTitleRequestChanged();
            refreshNotebooks().then(this, [done] { done->finish(); });
        });
        return;
    }
    // Voids reloads that are still under way: they may have been read before the note existed, and
    // their answer would remove it from the list again.
    ++m_refreshGeneration;
    if (m_scope.scopeCase == NoteScope::Case::trash)
        setScope(NoteScope::all());
    setSearchText(QString());
    std::vector<NoteItemPtr> items = m_items;
    // A reload may already have listed the note, and a second row with the same id must not
    // appear.
    std::erase_if(items, [&](const NoteItemPtr &row) { return row->id() == id; });
    // The new row goes behind the pinned ones: with two pinned rows and then others, it lands at
    // index 2.
    auto firstUnpinned = std::find_if(items.begin(), items.end(), [](const NoteItemPtr &row) { return !row->isPinned(); });
    if (firstUnpinned == items.end() && !items.empty())
        firstUnpinned = items.begin();
    items.insert(firstUnpinned, std::make_shared<NoteItem>(summary));
    setItems(std::move(items));
    // The counts are adjusted by hand instead of asking the store. The index operator starts a
    // notebook without an entry at 0.
    NoteCounts counts = m_counts;
    counts.all += 1;
    counts.perNotebook[summary.notebookID] += 1;
    setCounts(std::move(counts));
    // The selection comes before the focus request, so listeners to the request already find the
    // note selected.
    setSelection({id});
    m_focusTitleRequest = id;
    emit focusTitleRequestChanged();
    refreshNotebooks().then(this, [done] { done->finish(); });
}

void AppModel::copyNoteLink(const QString &noteID)
{
    // Looks for a title in the rows and search results, then among the remembered titles, then in
    // the active editor if it shows this note. If all fail, the link is called "Untitled".
    std::optional<QString> title;
    if (const NoteItemPtr row = item(noteID))
        title = row->displayTitle();
    else if (auto found = m_noteTitles.find(noteID); found != m_noteTitles.end())
        title = found->second;
    else if (EditorSession *session = AppEnvironment::activeSession(); session && session->noteID() == noteID)
        title = session->title();
    const QString text = title.value_or(QStringLiteral("Untitled"));
    const QString href = NoteLink{noteID, std::nullopt}.href();
    // A pasteboard set on the resource library takes precedence over the system clipboard.
    QClipboard *clipboard = m_resources->pasteboard ? m_resources->pasteboard : QGuiApplication::clipboard();
    if (!clipboard)
        return;
    // The clipboard takes ownership of the data in setMimeData(), so it isn't deleted here.
    // Allocating it after the null check leaves nothing behind on the early return.
    auto *data = new QMimeData;
    data->setText(text);
    // The link is offered as text, HTML and URL, and the receiving program picks one. Titles may
    // contain angle brackets or quotes, so they are escaped for the HTML form.
    data->setHtml(QStringLiteral("<a href=\"%1\" style=\"font-size:15pt\">%2</a>").arg(href.toHtmlEscaped(), text.toHtmlEscaped()));
    data->setUrls({QUrl(href)});
    clipboard->setMimeData(data);
}

QFuture<void> AppModel::openNoteLink(const NoteLink &link)
{
    auto done = startedPromise();
    const QString id = link.noteID;
    m_store->summary(id).then(this, [this, link, done](QFuture<NoteSummary> found) {
        NoteSummary summary;
        try {
            summary = found.result();
        } catch (...) {
            setErrorMessage(QStringLiteral("The linked note doesn't exist anymore."));
            done->finish();
            return;
        }
        // The anchor is set before the note opens, so it is in place when the selection changes. A
        // link without an anchor clears one left from an earlier link.
        setPendingAnchor(link.anchorID ? std::optional<PendingAnchor>(PendingAnchor{link.noteID, *link.anchorID})
                                       : std::nullopt);
        // A note that isn't deleted opens like a shortcut; a deleted one has to be shown in the
        // trash.
        if (!summary.deletedAt) {
            open(ShortcutTarget::note(link.noteID)).then(this, [done] { done->finish(); });
            return;
        }
        // The id is copied into the callback, which may run after the handler around it has ended.
        auto select = [this, done, id = link.noteID] {
            setSearchText(QString());
            setSelection({id});
            done->finish();
        };
        if (m_scope.scopeCase != NoteScope::Case::trash) {
            setScope(NoteScope::trash());
            refreshNotes().then(this, select);
        } else {
            select();
        }
    });
    return done->future();
}

// Finishes at once for scopes, without waiting for their rows, but for a note only when it has
// been selected.
QFuture<void> AppModel::open(const ShortcutTarget &target)
{
    auto done = startedPromise();
    const QString &id = target.entityID;
    switch (target.targetCase) {
    case ShortcutTarget::Case::note: {
        // Rows shown in the trash don't count as listed, so opening a note from there leads to the
        // full list.
        const bool listed = m_scope.scopeCase != NoteScope::Case::trash
            && std::any_of(m_items.begin(), m_items.end(), [&](const NoteItemPtr &row) { return row->id() == id; });
        if (listed) {
            setSearchText(QString());
            setSelection({id});
            done->finish();
            break;
        }
        setScope(NoteScope::all());
        // The selection follows the reload, which brings in the row it refers to. Although id is a
        // reference into the argument, capturing it by value copies the string, so it outlives the
        // call.
        refreshNotes().then(this, [this, done, id] {
            setSearchText(QString());
            setSelection({id});
            done->finish();
        });
        break;
    }
    case ShortcutTarget::Case::notebook:
        setScope(NoteScope::notebook(id));
        done->finish();
        break;
    case ShortcutTarget::Case::stack:
        setScope(NoteScope::stack(id));
        done->finish();
        break;
    case ShortcutTarget::Case::tag:
        setScope(NoteScope::tag(id));
        done->finish();
        break;
    case ShortcutTarget::Case::savedSearch:
        setScope(NoteScope::savedSearch(id));
        done->finish();
        break;
    }
    return done->future();
}

void AppModel::setPendingAnchor(const std::optional<PendingAnchor> &anchor)
{
    // There is no test for equality here, so following the same link twice signals twice.
    m_pendingAnchor = anchor;
    emit pendingAnchorChanged();
}

bool AppModel::selectedNoteIsPaper() const
{
    const std::optional<QString> id = selectedNoteID();
    if (!id)
        return false;
    // The kind is read from the listed rows; with no row for the selected note the answer is
    // false.
    for (const NoteItemPtr &row : m_items) {
        if (row->id() == *id)
            return row->bodyKind() == BodyKind::paper;
    }
    return false;
}

// Gives all users of one note the same autosaver, so its edits go through a single queue of saves.
// Each call must be matched by releaseAutosaver(), as users counts the holders.
NoteAutosaver *AppModel::acquireAutosaver(const QString &noteID)
{
    auto found = m_autosavers.find(noteID);
    // A discarded autosaver isn't handed out again; a fresh one takes its place under the same id.
    if (found != m_autosavers.end() && !found->second->isDiscarded()) {
        ++found->second->users;
        return found->second.get();
    }
    auto autosaver = std::make_unique<NoteAutosaver>(noteID, *m_store, m_saveQueue, m_sequencer,
                                                     m_timerFactory ? m_timerFactory() : nullptr);
    NoteAutosaver *raw = autosaver.get();
    raw->users = 1;
    QPointer<AppModel> self(this);
    raw->onSaved = [self](const NoteSummary &summary, std::optional<std::int64_t>) {
        if (self)
            self->noteSaved(summary);
    };
    if (found != m_autosavers.end()) {
        // The discarded one may still be finishing a callback.
        found->second.release()->deleteLater();
        found->second = std::move(autosaver);
    } else {
        m_autosavers.emplace(noteID, std::move(autosaver));
    }
    return raw;
}

void AppModel::releaseAutosaver(const QString &noteID)
{
    auto found = m_autosavers.find(noteID);
    if (found == m_autosavers.end())
        return;
    NoteAutosaver *autosaver = found->second.get();
    // The count stops at zero, so a surplus release can't take away the claim of a later user.
    autosaver->users = std::max(0, autosaver->users - 1);
    // The flush takes time, and in the meantime the autosaver can be acquired again, replaced or
    // destroyed. The weak pointer and the checks in the handler cover these cases.
    QPointer<NoteAutosaver> weak(autosaver);
    autosaver->flush().then(this, [this, noteID, weak] {
        // It stays if someone uses it again or if it is neither discarded nor idle, because
        // removing it then could lose unsaved text.
        if (!weak || weak->users > 0 || !(weak->isDiscarded() || weak->isIdle()))
            return;
        // The map may have changed during the flush, so the entry is looked up anew and must still
        // hold this very object.
        auto entry = m_autosavers.find(noteID);
        if (entry == m_autosavers.end() || entry->second.get() != weak.data())
            return;
        entry->second.release()->deleteLater();
        m_autosavers.erase(entry);
    });
}

NoteAutosaver *AppModel::existingAutosaver(const QString &noteID) const
{
    auto found = m_autosavers.find(noteID);
    return found == m_autosavers.end() ? nullptr : found->second.get();
}

std::vector<QString> AppModel::autosaverIDs() const
{
    std::vector<QString> ids;
    for (const auto &entry : m_autosavers)
        ids.push_back(entry.first);
    return ids;
}

QFuture<void> AppModel::flush(const QString &noteID)
{
    // A note without an autosaver has nothing waiting here, and the caller gets a future that is
    // already finished.
    if (NoteAutosaver *autosaver = existingAutosaver(noteID))
        return autosaver->flush();
    auto done = startedPromise();
    done->finish();
    return done->future();
}

QFuture<void> AppModel::flushAll()
{
    // The ids are copied first, so the map may change while the notes are flushed. An autosaver
    // added later isn't part of this round.
    return flushNotes(autosaverIDs());
}

QFuture<void> AppModel::flushNotes(const std::vector<QString> &ids)
{
    auto done = startedPromise();
    flushAllFrom(std::make_shared<std::vector<QString>>(ids), 0, done);
    return done->future();
}

// Flushes one note at a time, each starting when the one before has finished. With two ids the
// index goes 0, 1, 2, and at 2 the promise is finished; an empty list finishes at once.
void AppModel::flushAllFrom(std::shared_ptr<std::vector<QString>> ids, std::size_t index,
                            std::shared_ptr<QPromise<void>> done)
{
    if (index >= ids->size()) {
        done->finish();
        return;
    }
    flush((*ids)[index]).then(this, [this, ids, index, done] { flushAllFrom(ids, index + 1, done); });
}

bool AppModel::flushAllSynchronously()
{
    // Every step runs even after a failed one.
    bool allSaved = m_tasks->flushSynchronously();
    for (auto &entry : m_autosavers) {
        // The call stands on its own instead of being joined with && to the result, which would
        // skip it after the first failure.
        if (!entry.second->flushSynchronously())
            allSaved = false;
    }
    if (!m_resources->finishImportsSynchronously())
        allSaved = false;
    return allSaved;
}

// Runs after each successful save of an autosaver and brings the visible rows up to date without a
// reload.
void AppModel::noteSaved(const NoteSummary &summary)
{
    m_storage->changedHere();
    ++m_linkRevision;
    emit linkRevisionChanged();
    // The saved text may match the running search differently now, so the search is scheduled
    // again.
    if (m_searchItems)
        scheduleSearch();
    // A search result outside the list follows too; a listed one is the same row.
    if (const NoteItemPtr result = searchItem(summary.id))
        result->update(summary);
    auto row = std::find_if(m_items.begin(), m_items.end(), [&](const NoteItemPtr &item) { return item->id() == summary.id; });
    if (row == m_items.end())
        return;
    (*row)->update(summary);
    const auto index = static_cast<std::size_t>(row - m_items.begin());
    // Only this sort order moves a note when it is saved, and pinned notes keep their place.
    if (m_sort == NoteSort::updated && m_direction == SortDirection::descending && !summary.isPinned) {
        // Counts the pinned rows at the top, which gives the place for the note just saved. With
        // two pinned rows followed by a and b, saving b finds index 3 and target 2, and the list
        // becomes the pinned rows, b, a.
        std::size_t pinned = 0;
        while (pinned < m_items.size() && m_items[pinned]->isPinned())
            ++pinned;
        // A note already first among the unpinned ones stays put, and no list change is signalled.
        if (index > pinned) {
            std::vector<NoteItemPtr> items = m_items;
            NoteItemPtr moved = items[index];
            // Removing first is harmless to the target, which lies before the removed row and so
            // doesn't shift.
            items.erase(items.begin() + static_cast<std::ptrdiff_t>(index));
            items.insert(items.begin() + static_cast<std::ptrdiff_t>(pinned), std::move(moved));
            setItems(std::move(items));
        }
    }
}

} // namespace tovra
