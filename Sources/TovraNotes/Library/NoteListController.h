// The note list: its scope, sort and quick filters, its rows in the store's order and the
// counts beside them, reloading them (only the reload started last applies its rows), taking
// rows out and moving the selection on, and the rows a save or a command changed. Rows are
// read a page at a time: the loaded rows are always a prefix of the store's order, and
// `itemCount` is the length of the whole list.
// Collaborators: the store, the PresentationController (selection, error alert) and the
// SearchController the list's changes re-run. Main thread only.
#pragma once

#include "TovraNotes/Library/NoteItem.h"
#include "TovraNotes/Library/RowIndex.h"
#include "TovraNotes/Library/SearchController.h"
#include "TovraCore/Entities.h"
#include "TovraStore/NoteStoreAPI.h"

#include <QtCore/QFuture>
#include <QtCore/QObject>

#include <functional>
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
    void setSearch(SearchController &search) { m_search = &search; }

    // Rows read a page at a time.
    static constexpr std::int64_t pageSize = 100;

    // The loaded rows: a prefix of the list in the store's order, never two with one id;
    // every assignment notifies.
    const std::vector<NoteItemPtr> &items() const override { return m_items; }
    // Rows put in or taken out by hand: the list's length follows by the difference.
    void setItems(std::vector<NoteItemPtr> items);
    // The number of notes in the whole list, loaded or not (counted with the first page).
    std::int64_t itemCount() const { return m_itemCount; }
    bool canLoadMore() const { return std::int64_t(m_items.size()) < m_itemCount; }
    // Appends the next page of the same order. Nothing while a page is on its way or all rows
    // are loaded; a list whose loaded rows may no longer be a prefix is read again instead.
    const NoteCounts &counts() const { return m_counts; }
    void setCounts(NoteCounts counts);
    const NoteScope &scope() const override { return m_scope; }
    // A new scope clears the search and the filters and reloads, from the event loop.
    void setScope(const NoteScope &scope);
    // A new scope that keeps the search and the filters set just before (a notebook just made).
    void setScopeKeepingQuery(const NoteScope &scope);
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
    // Reloads the rows of the current scope, order and filters (the first page, or as many
    // rows as are loaded for the same order), keeping the row of every note still listed,
    // then the counts. Only the reload started last applies its rows.
    QFuture<void> refreshNotes();
    // Makes the reloads on their way void (a new row was put in by hand).
    void voidPendingReloads() { ++m_refreshGeneration; }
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
    void updateRows(const std::vector<NoteSummary> &summaries);
    // After a save of a note: its rows follow, and the list keeps its newest-first order.
    void noteSaved(const NoteSummary &summary);

    // The selected notes in the order shown: the search results' while a search is shown.
    std::vector<QString> selectedIDs() const;
    // The notes an action on `noteID` affects: all selected notes when it is one of several.
    std::vector<QString> targets(const QString &noteID) const;
    bool selectedNoteIsPaper() const;

signals:
    void itemsChanged();
    // Rows from `first` on were appended to the loaded rows (no itemsChanged then).
    void itemsAppended(int first, int count);
    void countsChanged();
    void scopeChanged();
    void sortChangedSignal();
    void filtersChanged();

private:
    auto listedID() const;
    void changeScope(const NoteScope &scope, bool keepQuery);
    QFuture<void> reactToScope(bool keepQuery);
    QString orderKey() const;
    // `recount` reads the sidebar counts after the rows, as after a change of the notes.
    QFuture<void> refreshRows(bool recount);
    QFuture<void> reload(std::int64_t limit, bool recount);
    void assignItems(std::vector<NoteItemPtr> items);
    // Takes loaded rows out; the list's length follows. True when the list must be counted again.
    bool takeOut(const std::vector<QString> &ids);
    // Whether `a` comes before `b` in the list's order, as the store orders them.
    bool listedBefore(const NoteSummary &a, const NoteSummary &b) const;
    // Whether a save can't take a note into or out of the list.
    bool saveKeepsMembership() const;

    NoteStore &m_store;                     // Not owned.
    PresentationController &m_presentation; // Not owned.
    SearchController *m_search = nullptr;   // Not owned.
    TagName m_tagName;
    std::function<void()> m_sortChanged;
    std::vector<NoteItemPtr> m_items;
    NoteCounts m_counts;
    NoteScope m_scope = NoteScope::all();
    NoteSort m_sort = NoteSort::updated;
    SortDirection m_direction = SortDirection::descending;
    ListFilters m_filters;
    bool m_resettingFilters = false;
    int m_refreshGeneration = 0;
    int m_appliedGeneration = 0; // the reload whose rows the list shows
    int m_scopeReactions = 0;     // the newest scope change; an older one chooses no selection
    RowIndex m_rowOf; // each row's place in m_items, by id
    std::int64_t m_itemCount = 0;
    int m_edits = 0;                // rows changed by hand
    bool m_loadingMore = false;
    bool m_countsDue = false;       // a reload that asked for the counts hasn't applied yet
    bool m_prefixUncertain = false; // a change may have moved rows past the loaded ones
    QString m_listedOrder;
};

} // namespace tovra
