// The observable model of one open library: it owns the store, the save queue and sequencer,
// the per-note autosavers and the library's lists, and carries the small presentation state
// the windows share. Main thread only; services hold it weakly (QPointer).
#pragma once

#include "TovraNotes/ClipInbox.h"
#include "TovraNotes/LibraryServices.h"
#include "TovraNotes/NoteAutosaver.h"
#include "TovraNotes/NoteItem.h"
#include "TovraNotes/RebasedView.h"
#include "TovraNotes/SyncService.h"
#include "TovraNotes/Vault.h"
#include "TovraNotes/SaveQueue.h"
#include "TovraNotes/SaveSequencer.h"
#include "TovraNotes/SaveTimer.h"
#include "TovraNotes/TagNode.h"
#include "TovraCore/Entities.h"
#include "TovraCore/LinkPolicy.h"
#include "TovraStore/NoteStoreAPI.h"
#include "TovraStore/SearchCancellation.h"

#include <QtCore/QFuture>
#include <QtCore/QObject>
#include <QtCore/QSet>

#include <map>
#include <set>
#include <memory>
#include <optional>
#include <vector>

class QUndoStack;

namespace tovra {

class NoteStore;

// The note list's quick filters.
struct ListFilters {
    bool pinned = false;
    bool images = false;
    bool attachments = false;
    bool paper = false;
    std::vector<QString> tagIDs; // in the order they were added
    bool isOn() const { return pinned || images || attachments || paper || !tagIDs.empty(); }
    friend bool operator==(const ListFilters &, const ListFilters &) = default;
};

class AppModel : public QObject, public SyncHost {
    Q_OBJECT
public:
    // Takes the just-opened store. `notifications` delivers reminders (may be null, not
    // owned); without a storage service the model makes one that keeps the notes here.
    AppModel(std::unique_ptr<NoteStore> store, NotificationClient *notifications,
             std::unique_ptr<StorageService> storage, QObject *parent = nullptr);
    explicit AppModel(std::unique_ptr<NoteStore> store, QObject *parent = nullptr);
    ~AppModel() override;

    NoteStore &store() { return *m_store; }
    ResourceLibrary &resources() { return *m_resources; }
    TaskRepository &tasks() { return *m_tasks; }
    ReminderScheduler &reminders() { return *m_reminders; }
    CalendarService &calendar() { return *m_calendar; }
    AIService &ai() { return *m_ai; }
    SignatureService &signatures() { return *m_signatures; }
    StorageService &storage() { return *m_storage; }
    ClipInbox &clips() { return *m_clips; }
    const ImportRun &importRun() const { return m_importRun; }
    // How background jobs run; none runs them in this process. Set by the launch.
    std::shared_ptr<JobPerformer> jobPerformer;
    // Starts the background-job loop once; a later call while one is recorded does nothing.
    void startBackgroundJobs();
    bool jobsStarted() const { return m_jobsStarted; }
    // The unlocked encrypted library, when this library is one; owned by the model.
    VaultSession *vault() const { return m_vault.get(); }
    void setVault(std::unique_ptr<VaultSession> vault);

    // Editor places kept for notes whose save was rebased, until their editor reloads.
    std::map<QString, RebasedView> rebasedViews;
    const std::map<QString, int> &editorReloads() const { return m_editorReloads; }
    // Makes the note's open editor load the note again from the store.
    void requestEditorReload(const QString &noteID);
    SaveQueue &saveQueue() { return m_saveQueue; }
    SaveSequencer &sequencer() { return m_sequencer; }
    // Tests hand in a timer they drive; by default autosavers use the event loop.
    void setTimerFactory(SaveTimerFactory factory) { m_timerFactory = std::move(factory); }

    // --- Observed state; setters notify only on a real change. ---
    const std::optional<QString> &notice() const { return m_notice; }
    void setNotice(const std::optional<QString> &notice);
    const std::optional<QString> &errorMessage() const { return m_errorMessage; }
    void setErrorMessage(const std::optional<QString> &message);
    bool loaded() const { return m_loaded; }
    const std::vector<Notebook> &notebooks() const { return m_notebooks; }
    const std::vector<Stack> &stacks() const { return m_stacks; }
    const std::vector<Tag> &tags() const { return m_tags; }
    const std::vector<TagNode> &tagTree() const { return m_tagTree; }
    // Every assignment rebuilds the tree.
    void setTags(std::vector<Tag> tags);
    std::optional<Tag> tag(const QString &id) const;
    const std::vector<Shortcut> &shortcuts() const { return m_shortcuts; }
    const std::vector<SavedSearch> &savedSearches() const { return m_savedSearches; }
    // Titles of the notes that shortcuts point to ("Untitled" for an empty title).
    const std::map<QString, QString> &noteTitles() const { return m_noteTitles; }
    // The list's rows in the store's order, never two with one id; every assignment notifies.
    const std::vector<NoteItemPtr> &items() const { return m_items; }
    const NoteCounts &counts() const { return m_counts; }
    const NoteScope &scope() const { return m_scope; }
    void setScope(const NoteScope &scope);
    NoteSort sort() const { return m_sort; }
    SortDirection direction() const { return m_direction; }
    void setSort(NoteSort sort);
    void setDirection(SortDirection direction);
    std::function<void()> sortChanged; // called after the sort or its direction changed
    const ListFilters &filters() const { return m_filters; }
    void setFilters(const ListFilters &filters);
    void toggleTagFilter(const QString &tagID);
    // The search-language text of the quick filters; absent when none is on.
    std::optional<QString> filterQuery() const;
    // Reloads the list when it depends on notebooks, stacks, tags or filters.
    QFuture<void> refreshIfQueryDependent();
    const QString &searchText() const { return m_searchText; }
    void setSearchText(const QString &text);
    // The search results; absent while no search is shown. A listed note's result is its list row.
    const std::optional<std::vector<NoteItemPtr>> &searchItems() const { return m_searchItems; }
    // Starts (after a pause) or stops the search for the current text.
    void scheduleSearch();
    // The search task's pause after the last change, replaceable by tests.
    std::function<std::unique_ptr<SaveTimer>()> searchTimerFactory;
    static constexpr std::chrono::milliseconds searchDelay{90};
    const QSet<QString> &selection() const { return m_selection; }
    void setSelection(const QSet<QString> &selection);
    std::vector<QString> selectedIDs() const;
    std::optional<QString> selectedNoteID() const;
    void setSelectedNoteID(const std::optional<QString> &id);
    const std::optional<QString> &focusTitleRequest() const { return m_focusTitleRequest; }
    int linkRevision() const { return m_linkRevision; }

    // --- Presentation state the windows ask each other through; setters notify only on a change. ---
    // The overlay text that pauses editing during a long library operation.
    const std::optional<QString> &maintenance() const { return m_maintenance; }
    void setMaintenance(const std::optional<QString> &text);
    bool highRiskDestructionArmed() const { return m_highRiskDestructionArmed; }
    void setHighRiskDestructionArmed(bool armed);
    bool showingAgenda() const { return m_showingAgenda; }
    void setShowingAgenda(bool showing);
    // The note whose version history is shown.
    const std::optional<QString> &showingHistory() const { return m_showingHistory; }
    void setShowingHistory(const std::optional<QString> &noteID);
    // The note whose location is being fetched.
    const std::optional<QString> &locating() const { return m_locating; }
    void setLocating(const std::optional<QString> &noteID);
    const std::optional<QString> &showingTaskDetails() const { return m_showingTaskDetails; }
    void setShowingTaskDetails(const std::optional<QString> &taskID);
    // A task block to reveal once its note's editor is open.
    struct PendingTask {
        QString noteID;
        QString taskID;
    };
    std::optional<PendingTask> pendingTask;
    bool isCreatingNotebook() const { return m_isCreatingNotebook; }
    void setCreatingNotebook(bool creating);
    // Counters: each raise asks once for the focus.
    int searchFocusRequest() const { return m_searchFocusRequest; }
    void requestSearchFocus();
    int tagFieldFocusRequest() const { return m_tagFieldFocusRequest; }
    void requestTagFieldFocus();

    // --- Readable copies ---
    struct ExportQuestion {
        enum class Kind { warning, readableCopy, exportsOff };
        Kind kind = Kind::readableCopy;
        QString action; // warning
        friend bool operator==(const ExportQuestion &, const ExportQuestion &) = default;
    };
    enum class HighRiskRole { privateVault, decoyVault };
    // The modal alert; true when the user chose to go on.
    static bool ask(const ExportQuestion &question);
    // Replaceable, for tests and for the windows' parent; `ask` by default.
    std::function<bool(const ExportQuestion &)> askAboutExport = &AppModel::ask;
    // Set by the launch for an unlocked encrypted library (with `vault`) and for the high-risk mode.
    bool encryptedLibrary = false;
    std::optional<HighRiskRole> highRisk;
    bool exportsAllowed = false;
    // Whether the named action may make a readable copy of notes; asks when it must.
    bool confirmReadableCopy(const QString &action);

    // --- Loading ---
    // The first load: lists, counts, then a selection of one note; sets `loaded`.
    QFuture<void> load();
    QFuture<void> refreshNotebooks();
    // Reloads the rows of the current scope, order and filters, keeping the row of every note
    // still listed, then the counts. Only the reload started last applies its rows.
    QFuture<void> refreshNotes();
    // The row of a note in the list, else among the search results; null when neither has it.
    NoteItemPtr item(const QString &noteID) const;
    // The loaded notebook's name, or the empty text.
    QString notebookName(const QString &notebookID) const;
    // The note list's identity: a new order or a switch to search results builds it afresh.
    QString listIdentity() const;
    // The search row of a note, when it is among the search results; else null.
    NoteItemPtr searchItem(const QString &noteID) const;
    // Logs the title with the error's kind and shows the title in the error alert.
    void report(const std::exception_ptr &error, const QString &title);

    // --- Notes ---
    // A new empty text note where the user is looking, selected, its title focused.
    QFuture<void> newNote();

    // Shows the linked note (in the Trash when it is there) and leaves its anchor for the
    // editor; says so when the note is gone.
    QFuture<void> openNoteLink(const NoteLink &link);
    // Puts a link to the note on the clipboard, named by its title ("Untitled" when none is known).
    void copyNoteLink(const QString &noteID);
    // A note is selected (all notes shown when the list lacks it); anything else becomes the scope.
    QFuture<void> open(const ShortcutTarget &target);
    struct PendingAnchor {
        QString noteID;
        QString anchorID;
    };
    // Every assignment notifies.
    const std::optional<PendingAnchor> &pendingAnchor() const { return m_pendingAnchor; }
    void setPendingAnchor(const std::optional<PendingAnchor> &anchor);
    bool selectedNoteIsPaper() const;

    // --- Notebooks and stacks ---
    // Without a stack: the notebooks outside any known stack. In the order of `notebooks`.
    std::vector<Notebook> notebooks(const std::optional<QString> &stackID) const;
    QString stackName(const QString &stackID) const;
    QFuture<void> createNotebook(const QString &name, const std::optional<QString> &stackID);
    QFuture<void> renameNotebook(const QString &id, const QString &name);
    // Absent after a failure (reported).
    QFuture<std::optional<NotebookDeletion>> notebookDeletion(const Notebook &notebook);
    QFuture<void> deleteNotebook(const NotebookDeletion &deletion);
    QFuture<void> setStack(const QString &notebookID, const std::optional<QString> &stackID);
    QFuture<void> createStack(const QString &name, const std::optional<QString> &notebookID);
    QFuture<void> renameStack(const QString &id, const QString &name);
    QFuture<void> deleteStack(const QString &id);
    QFuture<void> loadShortcutNoteTitles();

    // --- Tags ---
    QFuture<std::optional<Tag>> createTag(const QString &name, const std::optional<QString> &parentID);
    QFuture<void> renameTag(const QString &id, const QString &name);
    QFuture<void> setTagColor(const QString &id, const std::optional<QString> &color);
    QFuture<void> moveTag(const QString &id, const std::optional<QString> &parentID);
    QFuture<void> deleteTag(const QString &id);
    QFuture<void> addTag(const QString &name, const std::vector<QString> &noteIDs);
    // Removes the tag when every listed note's row carries it, else adds it to all.
    QFuture<void> toggleTag(const QString &id, const std::vector<QString> &noteIDs);

    // --- Shortcuts and saved searches ---
    struct ShortcutLabel {
        QString title;
        QString symbol; // the name of the symbol shown before it
        friend bool operator==(const ShortcutLabel &, const ShortcutLabel &) = default;
    };
    // Absent when the target is no longer loaded (notes always have one).
    std::optional<ShortcutLabel> shortcutLabel(const Shortcut &shortcut) const;
    bool isShortcut(const ShortcutTarget &target) const;
    QFuture<void> toggleShortcut(const ShortcutTarget &target);
    // A list drag: the dragged rows and the destination offset in the list before the move.
    QFuture<void> moveShortcuts(const std::set<int> &rows, int offset);
    std::optional<SavedSearch> savedSearch(const QString &id) const;
    QFuture<void> saveCurrentSearch(const QString &name);
    QFuture<void> updateSavedSearch(const QString &id, const std::optional<QString> &name,
                                    const std::optional<QString> &query);
    // With an undo stack, deleting can be undone (a new saved search of the same name and query).
    QFuture<void> deleteSavedSearch(const QString &id, QUndoStack *undo = nullptr);
    // The notes an action on `noteID` affects: all selected notes when it is one of several.
    std::vector<QString> targets(const QString &noteID) const;

    // --- Changing several notes (each reports its own failure) ---
    QFuture<void> trashNotes(const std::vector<QString> &ids);
    QFuture<void> restoreNotes(const std::vector<QString> &ids);
    QFuture<void> deletePermanently(const std::vector<QString> &ids);
    QFuture<void> emptyTrash();
    QFuture<void> moveNotes(const std::vector<QString> &ids, const QString &notebookID);
    QFuture<void> setPinned(const std::vector<QString> &ids, bool pinned);
    // Takes rows out of the list and moves a selection that lost its note to the next row.
    void removeFromList(const QString &id);
    void removeFromList(const std::vector<QString> &ids);

    // --- Autosavers ---
    NoteAutosaver *acquireAutosaver(const QString &noteID);
    void releaseAutosaver(const QString &noteID);
    NoteAutosaver *existingAutosaver(const QString &noteID) const;
    std::vector<QString> autosaverIDs() const;
    QFuture<void> flush(const QString &noteID);
    QFuture<void> flushAll() override;
    // Blocks on the store's writer; true when everything was saved.
    bool flushAllSynchronously();
    // After any save of a note: bump the link revision and update its row.
    void noteSaved(const NoteSummary &summary);

signals:
    void noticeChanged();
    void errorMessageChanged();
    void loadedChanged();
    void notebooksChanged();
    void stacksChanged();
    void shortcutsChanged();
    void savedSearchesChanged();
    void noteTitlesChanged();
    void tagsChanged();
    void itemsChanged();
    void countsChanged();
    void scopeChanged();
    void searchTextChanged();
    void sortChangedSignal();
    void filtersChanged();
    void selectionChanged();
    void focusTitleRequestChanged();
    void linkRevisionChanged();
    void pendingAnchorChanged();
    void searchItemsChanged();
    void maintenanceChanged();
    void highRiskDestructionArmedChanged();
    void showingAgendaChanged();
    void showingHistoryChanged();
    void locatingChanged();
    void showingTaskDetailsChanged();
    void isCreatingNotebookChanged();
    void searchFocusRequestChanged();
    void tagFieldFocusRequestChanged();
    void vaultChanged();
    void editorReloadsChanged();

private:
    void setItems(std::vector<NoteItemPtr> items);
    void setSearchItems(std::optional<std::vector<NoteItemPtr>> items);
    void clearSearchAttributions();
    void runSearch(int generation, NoteScope scope, std::optional<QString> filter, QString text);
    void searchFailed(int generation, const std::exception_ptr &error);
    QFuture<void> reactToScope();
    void tagError(const std::exception_ptr &error, const QString &fallback);
    // After the tags of notes changed: rows, then the organisation lists.
    void tagsChangedOnNotes(const std::vector<NoteSummary> &summaries, std::shared_ptr<QPromise<void>> done);
    void loadTitlesFrom(std::shared_ptr<std::vector<QString>> ids, std::size_t index,
                        std::shared_ptr<std::map<QString, QString>> titles, std::shared_ptr<QPromise<void>> done);
    // Flushes the notes' autosavers one after the other.
    QFuture<void> flushNotes(const std::vector<QString> &ids);
    void updateRows(const std::vector<NoteSummary> &summaries);
    void deleteFrom(std::shared_ptr<std::vector<QString>> ids, std::size_t index,
                    std::shared_ptr<std::vector<QString>> deleted, std::shared_ptr<QPromise<void>> done);
    void setCounts(NoteCounts counts);
    void flushAllFrom(std::shared_ptr<std::vector<QString>> ids, std::size_t index,
                      std::shared_ptr<QPromise<void>> done);
    void showNewNote(const NoteSummary &summary, bool stackWithoutNotebook, std::shared_ptr<QPromise<void>> done);

    std::unique_ptr<NoteStore> m_store;
    // Services the model owns; declared after the store so that they go first.
    ResourceLibrary *m_resources = nullptr;
    TaskRepository *m_tasks = nullptr;
    ReminderScheduler *m_reminders = nullptr;
    CalendarService *m_calendar = nullptr;
    AIService *m_ai = nullptr;
    SignatureService *m_signatures = nullptr;
    std::unique_ptr<StorageService> m_storage;
    std::unique_ptr<ClipInbox> m_clips;
    ImportRun m_importRun;
    std::optional<QString> m_maintenance;
    bool m_highRiskDestructionArmed = false;
    bool m_showingAgenda = false;
    std::optional<QString> m_showingHistory;
    std::optional<QString> m_locating;
    std::optional<QString> m_showingTaskDetails;
    bool m_isCreatingNotebook = false;
    int m_searchFocusRequest = 0;
    int m_tagFieldFocusRequest = 0;
    bool m_jobsStarted = false;
    std::unique_ptr<VaultSession> m_vault;
    std::map<QString, int> m_editorReloads;
    std::optional<std::vector<NoteItemPtr>> m_searchItems;
    int m_searchGeneration = 0; // the search task started last
    std::unique_ptr<SaveTimer> m_searchTimer;
    std::shared_ptr<SearchCancellation> m_searchCancellation;
    SaveQueue m_saveQueue;
    SaveSequencer m_sequencer;
    SaveTimerFactory m_timerFactory;
    std::map<QString, std::unique_ptr<NoteAutosaver>> m_autosavers;

    std::optional<QString> m_notice;
    std::optional<QString> m_errorMessage;
    bool m_loaded = false;
    std::vector<Notebook> m_notebooks;
    std::vector<Stack> m_stacks;
    std::vector<Tag> m_tags;
    std::vector<TagNode> m_tagTree;
    std::vector<Shortcut> m_shortcuts;
    std::vector<SavedSearch> m_savedSearches;
    std::map<QString, QString> m_noteTitles;
    std::vector<NoteItemPtr> m_items;
    NoteCounts m_counts;
    NoteScope m_scope = NoteScope::all();
    NoteSort m_sort = NoteSort::updated;
    SortDirection m_direction = SortDirection::descending;
    QString m_searchText;
    ListFilters m_filters;
    bool m_resettingFilters = false;
    QSet<QString> m_selection;
    std::optional<QString> m_focusTitleRequest;
    int m_linkRevision = 0;
    int m_refreshGeneration = 0;
    int m_appliedGeneration = 0; // the reload whose rows the list shows

    bool m_agreedToReadableCopies = false;
    QString m_listedOrder;
    std::optional<PendingAnchor> m_pendingAnchor;
};

} // namespace tovra
