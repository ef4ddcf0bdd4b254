// The note list: its scope, sort and quick filters, its rows in the store's order and the
// counts beside them, reloading them (only the reload started last applies its rows), taking
// rows out and moving the selection on, and the rows a save or a command changed. Rows are
// read a page at a time, each page from the key of the row next to it: the loaded rows are a
// window of the store's order around the shown ones (at most `windowRows`), starting at
// `windowStart`, and `itemCount` is the length of the whole list.
// Collaborators: the store, the PresentationController (selection, error alert) and the
// SearchController the list's changes re-run. Main thread only.
#pragma once

#include "TovraNotes/Library/NoteItem.h"
#include "TovraNotes/Library/RowIndex.h"
#include "TovraNotes/Library/SearchController.h"
#include "TovraCore/Entities.h"
#include "TovraStore/NoteStoreAPI.h"

#include <QtCore/QFuture>
#include <QtCore/QHash>
#include <QtCore/QObject>
#include <QtCore/QSet>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tovra {

class NoteStore;
class PresentationController;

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

class NoteListController : public QObject, public ListedNotes {
    Q_OBJECT
public:
    // The tag's name for the filters' query text; none for an unknown tag.
    using TagName = std::function<std::optional<QString>(const QString &tagID)>;
    // None is owned; all outlive the controller.
    NoteListController(NoteStore &store, PresentationController &presentation, TagName tagName,
                       QObject *parent = nullptr);

    // The search the list's changes re-run; set once by the model before any use.
    void setSearch(SearchController &search);

    // Rows read a page at a time.
    static constexpr std::int64_t pageSize = 100;
    // Rows kept at most: the shown ones and a few pages either side.
    static constexpr std::int64_t windowRows = 1000;

    // The loaded rows: a run of the list in the store's order from windowStart(), never two
    // with one id; every assignment notifies.
    const std::vector<NoteItemPtr> &items() const override { return m_items; }
    std::int64_t windowStart() const { return m_first; }
    std::int64_t windowEnd() const { return m_first + std::int64_t(m_items.size()); }
    // The places whose rows the last windowMoved brought, from first to before second: a page
    // at an edge brings only its own, the rest keeping theirs; a window read again, all of it.
    std::pair<std::int64_t, std::int64_t> movedRows() const { return m_movedRows; }
    // The places the id index holds: the window's, and for a turn of the event loop those of
    // the rows a page let go.
    std::size_t indexedPlaces() const { return m_rowOf.size(); }
    // The row at a place of the whole list; null when it isn't loaded.
    NoteItemPtr rowAt(std::int64_t row) const;
    // Where a note's row is in the whole list; -1 when it isn't loaded.
    std::int64_t position(const QString &noteID) const;
    // Rows put in or taken out by hand: the list's length follows by the difference.
    void setItems(std::vector<NoteItemPtr> items);
    // The number of notes in the whole list, loaded or not (counted with the first page).
    std::int64_t itemCount() const { return m_itemCount; }
    bool canLoadMore() const { return windowEnd() < m_itemCount; }
    bool canLoadEarlier() const { return m_first > 0; }
    // Appends the next page of the same order (loadEarlierNotes: puts the page before in front),
    // letting rows at the far end go past windowRows. Nothing while a page is on its way or all
    // rows are loaded; a window whose rows may have moved is read again at its place instead.
    const NoteCounts &counts() const { return m_counts; }
    void setCounts(NoteCounts counts);
    const NoteScope &scope() const override { return m_scope; }
    // A new scope clears the search and the filters and reloads, from the event loop. The future
    // ends once that reload has shown the scope's rows and the selection followed them, or once a
    // newer scope overtook it; at once for the scope already shown.
    QFuture<void> setScope(const NoteScope &scope);
    NoteSort sort() const { return m_sort; }
    SortDirection direction() const { return m_direction; }
    void setSort(NoteSort sort);
    void setDirection(SortDirection direction);
    // Called after the sort or its direction changed and the list reloaded.
    void setOnSortChanged(std::function<void()> callback) { m_sortChanged = std::move(callback); }
    const ListFilters &filters() const { return m_filters; }
    void setFilters(const ListFilters &filters);
    void toggleTagFilter(const QString &tagID);
    std::optional<QString> filterQuery() const override;

    QFuture<void> loadMoreNotes();
    QFuture<void> loadEarlierNotes();
    // Rows `first` to `last` of the whole list are shown: the window follows them, a page at a
    // time when they are near, else read at their place.
    void showRows(std::int64_t first, std::int64_t last);
    // Loads the row of a note the list holds, as the store says, wherever it is in the list:
    // the window grows to it when that keeps it within windowRows, else it is read at the
    // note's place. True once the row is loaded; false when the list doesn't hold the note, or
    // another scope, order or filter took the list's place meanwhile.
    QFuture<bool> loadNote(const QString &noteID);
    // Reads the list again from its first row (a new note goes to the top).
    QFuture<void> reloadFromTop();
    // Reloads the rows of the current scope, order and filters (the first page, or as many
    // rows as are loaded for the same order), keeping the row of every note still listed,
    // then the counts. Only the reload started last applies its rows.
    QFuture<void> refreshNotes();
    // Makes the reloads on their way void (a new row was put in by hand); with none on its
    // way the rows shown are the newest, and pages load as before.
    void voidPendingReloads();
    // Whether the rows are those of the current scope, order and filters (not while the first
    // reload after a change of them is on its way).
    bool listsCurrentOrder() const;
    // Reloads the list when it depends on notebooks, stacks, tags or filters.
    QFuture<void> refreshIfQueryDependent();
    // The row of a note in the list, else among the search results; null when neither has it.
    NoteItemPtr item(const QString &noteID) const;
    // The row of a note in the list only.
    NoteItemPtr listedItem(const QString &noteID) const override;
    // Where a note's row is in items(); -1 when it isn't loaded.
    int listedRow(const QString &noteID) const;
    // The note list's identity: a new order or a switch to search results builds it afresh.
    QString listIdentity() const;
    // Takes rows out of the list and moves a selection that lost its note to the next row.
    void removeFromList(const QString &id);
    void removeFromList(const std::vector<QString> &ids);
    // The rows with a deletion date leave the search results shown (the Trash was emptied).
    void takeOutTrashedResults();
    // The rows shown: the search results while a search is shown, else items().
    const std::vector<NoteItemPtr> &shownItems() const;
    void updateRows(const std::vector<NoteSummary> &summaries);
    // After a save of a note: its rows follow, and the list keeps its newest-first order.
    void noteSaved(const NoteSummary &summary);

    // The selected notes the shown list holds, in its order: the search results' while a search
    // is shown; else the loaded rows', then those the list holds past them (their rows paged
    // out, or found there by the store). A selected note the list doesn't hold is left out.
    std::vector<QString> selectedIDs() const;
    // selectedIDs().size(), counted once for each selection and state of the rows held.
    std::size_t selectedCount() const;
    // The ids at places of the whole list, each run from its first place to its last, read
    // from the store for rows not loaded (a selection reaching past the window): they count
    // as held by the list. None when another list took this one's place meanwhile.
    QFuture<std::vector<QString>> idsAt(const std::vector<std::pair<std::int64_t, std::int64_t>> &runs);
    // A selection the store is still completing (rows past the window); `done` ends once it is
    // chosen or overtaken.
    void completeSelection(QFuture<void> done) { m_selectionCompleting = std::move(done); }
    // Runs `act` while `context` lives once no selection is being completed (at once when
    // none is), so an action on the selection never takes the choice before it.
    void afterSelection(QObject *context, std::function<void()> act);
    // The stored summaries of notes, for those without a loaded row; a gone note is left out.
    QFuture<std::vector<NoteSummary>> storedSummaries(const std::vector<QString> &ids) const;
    // The notes an action on `noteID` affects: all selected notes when it is one of several.
    std::vector<QString> targets(const QString &noteID) const;
    bool selectedNoteIsPaper() const;

signals:
    // The rows are about to be replaced (itemsChanged follows, or windowMoved when the window
    // moved over the same list): rowAt() still reads the old ones at their old places.
    void itemsAboutToChange();
    void itemsChanged();
    // The window moved or grew over the same list (no itemsChanged then); itemCount() may
    // have changed with it, and movedRows() tells which rows came.
    void windowMoved();
    void countsChanged();
    void scopeChanged();
    // A new scope's rows are shown and the selection has followed them.
    void scopeSettled();
    // The store told of a selected note without a loaded row whether the list holds it.
    void selectionHeldChanged();
    void sortChangedSignal();
    void filtersChanged();

private:
    auto listedID() const;
    QFuture<void> reactToScope();
    // The list's first row, or none when it is empty, becomes the selection.
    void selectFirstRow();
    void settleScope(const std::shared_ptr<QPromise<void>> &done);
    QString orderKey() const;
    // `recount` reads the sidebar counts after the rows, as after a change of the notes.
    QFuture<void> refreshRows(bool recount);
    // Reads `limit` rows from `start` (the end of the list when it is shorter); `moving`: the
    // same list at another place, told as windowMoved.
    QFuture<void> reload(std::int64_t start, std::int64_t limit, bool recount, bool moving = false);
    // Reads the window again at its place, one page longer.
    QFuture<void> reloadWindow() { return reload(m_first, std::int64_t(m_items.size()) + pageSize, true, true); }
    QFuture<void> loadPage(bool before);
    // `tries`: how often the note may be looked up again when the list changed under a read.
    void loadNote(const QString &noteID, int tries, std::shared_ptr<QPromise<bool>> done);
    // Moves the window toward the rows last asked for.
    void followWanted();
    // After a voided reload: with none left on its way, the rows shown are the newest.
    void settleVoided();
    void indexRows();
    // Indexes the rows of m_items from `from` up to `to`, come with a page at an edge.
    void indexNewRows(std::size_t from, std::size_t to);
    // Takes rows that left the window from the index; `first` was the place of the first. A
    // place back in the window by then is left alone: its entry is the row there now.
    void unindexRows(const std::vector<NoteItemPtr> &rows, std::int64_t first);
    // `first`: where the window starts from now on, set once the views have read the places
    // their rows still have.
    void assignItems(std::vector<NoteItemPtr> items, bool moving = false, std::optional<std::int64_t> first = std::nullopt);
    // Takes loaded rows out; the list's length follows. True when the list must be counted again.
    bool takeOut(const std::vector<QString> &ids);
    // Whether `a` comes before `b` in the list's order, as the store orders them.
    bool listedBefore(const NoteSummary &a, const NoteSummary &b) const;
    // Whether a save can't take a note into or out of the list.
    bool saveKeepsMembership() const;
    // What decides which notes the list holds (its order aside).
    QString membershipKey() const;
    // Selected notes among `rows`, which left the window of the same list, stay held by it;
    // `first`, when known, was the place of the first.
    void keepHeld(const std::vector<NoteItemPtr> &rows, std::size_t count, std::optional<std::int64_t> first = std::nullopt);
    // Where a removed note was in the whole list: its loaded row's place, else the one read
    // when it left the window or was named by the store.
    std::optional<std::int64_t> placeOf(const QString &noteID) const;
    // Selects the row now at `place` of the whole list, or the last row when the list got
    // shorter; the store names it when it isn't loaded or rows outside the window went too.
    void selectRowAt(std::int64_t place, std::int64_t count, bool askStore);
    // Asks the store, one note after the other, whether the list holds the selected notes
    // neither loaded nor known either way.
    void askHeld();

    NoteStore &m_store;                     // Not owned.
    PresentationController &m_presentation; // Not owned.
    SearchController *m_search = nullptr;   // Not owned.
    TagName m_tagName;
    std::function<void()> m_sortChanged;
    std::vector<NoteItemPtr> m_items;
    // The selected note's id and kind, kept for when its row has left the window.
    std::optional<std::pair<QString, BodyKind>> m_selectedGone;
    NoteCounts m_counts;
    NoteScope m_scope = NoteScope::all();
    NoteSort m_sort = NoteSort::updated;
    SortDirection m_direction = SortDirection::descending;
    ListFilters m_filters;
    // The last order key made without a tag filter, with what it was made of: each page asks
    // for it twice.
    struct MadeOrderKey {
        NoteScope scope;
        NoteSort sort;
        SortDirection direction;
        ListFilters filters;
        QString key;
    };
    mutable std::optional<MadeOrderKey> m_madeOrderKey;
    bool m_resettingFilters = false;
    int m_refreshGeneration = 0;
    int m_appliedGeneration = 0; // the reload whose rows the list shows
    int m_reloading = 0;          // reloads on their way
    int m_scopeReactions = 0;     // the newest scope change; an older one chooses no selection
    // Each loaded row's place in the whole list, by id: a page at an edge indexes only its own
    // rows and takes out those that left, the others keeping their places.
    RowIndex m_rowOf;
    std::int64_t m_itemCount = 0;
    std::int64_t m_first = 0;  // the window's place in the list
    std::int64_t m_stamp = -1; // the store's list stamp the window's rows agree with
    std::pair<std::int64_t, std::int64_t> m_movedRows{0, 0};
    std::optional<std::pair<std::int64_t, std::int64_t>> m_wanted; // rows shown, not all loaded
    int m_edits = 0;                // rows changed by hand
    bool m_loadingMore = false;
    bool m_countsDue = false;       // a reload that asked for the counts hasn't applied yet
    bool m_prefixUncertain = false; // a change may have moved rows across the window's edges
    QString m_listedOrder;
    // Selected notes without a loaded row that the list of m_heldKey holds, or doesn't; a
    // selected note in neither is asked of the store.
    QSet<QString> m_heldOutside;
    // Changes as the rows loaded or the notes held outside them do, for selectedCount().
    std::uint64_t m_heldGeneration = 0;
    struct CountedSelection {
        std::uint64_t selection, held;
        QString members;
        std::size_t count;
    };
    mutable std::optional<CountedSelection> m_selectedCount;
    // Places read for held notes (idsAt), for their order; a place may be stale, never wrong
    // about which notes are held.
    QHash<QString, std::int64_t> m_heldPlace;
    QSet<QString> m_notHeld;
    QFuture<void> m_selectionCompleting;
    QString m_heldKey;
    bool m_askingHeld = false;
};

} // namespace tovra
