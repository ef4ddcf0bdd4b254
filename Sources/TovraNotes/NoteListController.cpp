/*
 * Keeps the listed rows in step with the store and with the chosen scope, sort, direction and
 * filters. Changing one of these leads to refreshNotes, which numbers its requests so that an
 * overtaken result is dropped, and which reuses row objects by note id. Saves and removals change
 * the rows at once, without waiting for a reload. Selection lives in the presentation controller
 * and is adjusted here after the rows have changed, so that it can be checked against what is now
 * listed.
 */
#include "TovraNotes/NoteListController.h"

#include "TovraNotes/Continuation.h"
#include "TovraNotes/ControllerSteps.h"
#include "TovraNotes/PresentationController.h"
#include "TovraCore/NoteQuery.h"
#include "TovraStore/NoteStore.h"

#include <QtCore/QHash>
#include <QtCore/QPromise>

#include <algorithm>

namespace tovra {

using controller_steps::startedPromise;

namespace {

bool contains(const std::vector<QString> &ids, const QString &id)
{
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}
} // namespace

NoteListController::NoteListController(NoteStore &store, PresentationController &presentation, TagName tagName,
                                       QObject *parent)
    : QObject(parent), m_store(store), m_presentation(presentation), m_tagName(std::move(tagName))
{
}

// Searches the listed rows only and gives null for others; item() goes on to the search results.
NoteItemPtr NoteListController::listedItem(const QString &noteID) const
{
    for (const NoteItemPtr &row : m_items) {
        if (row->id() == noteID)
            return row;
    }
    return nullptr;
}

void NoteListController::setScope(const NoteScope &scope)
{
    if (scope == m_scope)
        return;
    m_scope = scope;
    emit scopeChanged();
    // Queued, so the caller and the handlers of scopeChanged finish first. The reaction reads
    // m_scope when it runs: after two quick changes both reactions load the second scope.
    QMetaObject::invokeMethod(this, [this] { reactToScope(); }, Qt::QueuedConnection);
}


// Walks the rows and not the selection, because a set has no order: the ids come out in list
// order, and selected notes that aren't listed are left out.
std::vector<QString> NoteListController::selectedIDs() const
{
    std::vector<QString> ids;
    for (const NoteItemPtr &row : m_items) {
        if (m_presentation.selection().contains(row->id()))
            ids.push_back(row->id());
    }
    return ids;
}


void NoteListController::setItems(std::vector<NoteItemPtr> items)
{
    // Every assignment notifies: the rows themselves tell which fields changed.
    m_items = std::move(items);
    emit itemsChanged();
}

void NoteListController::setCounts(NoteCounts counts)
{
    if (counts == m_counts)
        return;
    m_counts = std::move(counts);
    emit countsChanged();
}


namespace {
// The id is part of the text, so two notebooks give different keys in refreshNotes.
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

// The returned future finishes after a failure, after a dropped result, or once the counts have
// been dealt with. A failed load leaves the old rows and m_listedOrder in place.
QFuture<void> NoteListController::refreshNotes()
{
    auto done = startedPromise();
    // With requests 4 and 5 under way, the result of 4 finds 5 here and is dropped, whichever of
    // the two arrives first.
    const int generation = ++m_refreshGeneration;
    const std::optional<QString> filter = filterQuery();
    // Built with the request, since scope, sort or filters may change before the result comes. It
    // becomes m_listedOrder only together with the rows it describes.
    const QString key = scopeText(m_scope) + QLatin1Char('-') + rawValue(m_sort) + QLatin1Char('-')
        + rawValue(m_direction) + QLatin1Char('-') + filter.value_or(QString());
    whenFinished(this, m_store.notes(m_scope, filter, m_sort, m_direction),
                 [this, generation, key, done](QFuture<std::vector<NoteSummary>> notes) {
            std::vector<NoteSummary> list;
            try {
                list = notes.result();
            } catch (...) {
                // A failed reload is over too. Without this, removeFromList would take it as still
                // under way and start another reload at each removal.
                if (generation == m_refreshGeneration)
                    m_appliedGeneration = generation;
                m_presentation.report(std::current_exception(), QStringLiteral("Couldn't load notes"));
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
            current.reserve(qsizetype(m_items.size()));
            for (const NoteItemPtr &row : m_items)
                current.insert(row->id(), row);
            std::vector<NoteItemPtr> rows;
            rows.reserve(list.size());
            // The order comes from the store's list alone. Looking up a note that wasn't listed
            // gives a null pointer and so a new row; old rows missing from the list are dropped.
            for (const NoteSummary &summary : list) {
                if (const NoteItemPtr kept = current.value(summary.id)) {
                    kept->update(summary);
                    rows.push_back(kept);
                } else {
                    rows.push_back(std::make_shared<NoteItem>(summary));
                }
            }
            setItems(std::move(rows));
            m_listedOrder = key;
            // Counts are read after the rows are in place; if that fails, the new rows stay with
            // the previous counts.
            whenFinished(this, m_store.counts(), [this, done](QFuture<NoteCounts> counts) {
                try {
                    setCounts(counts.result());
                } catch (...) {
                    m_presentation.report(std::current_exception(), QStringLiteral("Couldn't load notes"));
                }
                done->finish();
            });
        });
    return done->future();
}

NoteItemPtr NoteListController::item(const QString &noteID) const
{
    for (const NoteItemPtr &row : m_items) {
        if (row->id() == noteID)
            return row;
    }
    return m_search->searchItem(noteID);
}


// Stays equal across reloads of the same scope, sort, direction and filter, and changes when one
// of them does or when search is shown or hidden. Without a filter the key part ends in a bare
// dash, so "--false" closes the text.
QString NoteListController::listIdentity() const
{
    return m_listedOrder + (m_search->isShown() ? QStringLiteral("-true") : QStringLiteral("-false"));
}


// Looks at the listed rows only: a selected note found just through search gives false.
bool NoteListController::selectedNoteIsPaper() const
{
    const std::optional<QString> id = m_presentation.selectedNoteID();
    if (!id)
        return false;
    for (const NoteItemPtr &row : m_items) {
        if (row->id() == *id)
            return row->bodyKind() == BodyKind::paper;
    }
    return false;
}


void NoteListController::noteSaved(const NoteSummary &summary)
{
    m_search->rerunIfShown();
    // A search result outside the list follows too; a listed one is the same row.
    if (const NoteItemPtr result = m_search->searchItem(summary.id))
        result->update(summary);
    auto row = std::find_if(m_items.begin(), m_items.end(), [&](const NoteItemPtr &item) { return item->id() == summary.id; });
    if (row == m_items.end())
        return;
    (*row)->update(summary);
    const auto index = static_cast<std::size_t>(row - m_items.begin());
    // Only under newest-first does a save tell the new place without a reload: directly below the
    // pinned rows. In other orders the row is updated where it stands.
    if (m_sort == NoteSort::updated && m_direction == SortDirection::descending && !summary.isPinned) {
        std::size_t pinned = 0;
        while (pinned < m_items.size() && m_items[pinned]->isPinned())
            ++pinned;
        // With rows 0 and 1 pinned and the saved note at 4, pinned is 2: the note moves to 2, and
        // the rows at 2 and 3 go down by one. As index is greater than pinned, erasing first
        // doesn't shift the insertion point. At index 2 it is already in place and no signal is
        // sent.
        if (index > pinned) {
            std::vector<NoteItemPtr> items = m_items;
            NoteItemPtr moved = items[index];
            items.erase(items.begin() + static_cast<std::ptrdiff_t>(index));
            items.insert(items.begin() + static_cast<std::ptrdiff_t>(pinned), std::move(moved));
            setItems(std::move(items));
        }
    }
}


void NoteListController::setSort(NoteSort sort)
{
    if (sort == m_sort)
        return;
    m_sort = sort;
    emit sortChangedSignal();
    // sortChangedSignal goes out before the reload, the m_sortChanged callback only when the
    // reload has finished.
    whenFinished(this, refreshNotes(), [this] {
        if (m_sortChanged)
            m_sortChanged();
    });
}

void NoteListController::setDirection(SortDirection direction)
{
    if (direction == m_direction)
        return;
    m_direction = direction;
    emit sortChangedSignal();
    whenFinished(this, refreshNotes(), [this] {
        if (m_sortChanged)
            m_sortChanged();
    });
}

void NoteListController::setFilters(const ListFilters &filters)
{
    if (filters == m_filters)
        return;
    m_filters = filters;
    emit filtersChanged();
    // reactToScope sets this flag while it clears the filters: the change is signalled, but the
    // reload is left to reactToScope, so a scope change doesn't load the list twice.
    if (m_resettingFilters)
        return;
    whenFinished(this, refreshNotes(), [this] {
        m_search->rerunIfShown();
    });
}

void NoteListController::toggleTagFilter(const QString &tagID)
{
    // Edits a copy, because setFilters compares its argument with m_filters; changed in place, the
    // two would be equal and nothing would be reloaded.
    ListFilters filters = m_filters;
    auto found = std::find(filters.tagIDs.begin(), filters.tagIDs.end(), tagID);
    if (found != filters.tagIDs.end())
        filters.tagIDs.erase(found);
    else
        filters.tagIDs.push_back(tagID);
    setFilters(filters);
}

// Terms are joined by spaces: pinned and images together give "is:pinned has:image". A tag whose
// name can't be found adds no term, and no terms at all give no query instead of an empty one.
std::optional<QString> NoteListController::filterQuery() const
{
    QStringList terms;
    if (m_filters.pinned)
        terms << QStringLiteral("is:pinned");
    if (m_filters.images)
        terms << QStringLiteral("has:image");
    if (m_filters.attachments)
        terms << QStringLiteral("has:attachment");
    if (m_filters.paper)
        terms << QStringLiteral("is:paper");
    for (const QString &id : m_filters.tagIDs) {
        if (const std::optional<QString> name = m_tagName ? m_tagName(id) : std::nullopt)
            terms << QStringLiteral("tag:") + NoteQuery::quoted(*name);
    }
    if (terms.isEmpty())
        return std::nullopt;
    return terms.join(QLatin1Char(' '));
}

// Search text and filters belong to the scope being left, so both are cleared before the single
// reload.
QFuture<void> NoteListController::reactToScope()
{
    auto done = startedPromise();
    m_search->setSearchText(QString());
    m_resettingFilters = true;
    setFilters(ListFilters{});
    m_resettingFilters = false;
    whenFinished(this, refreshNotes(), [this, done] {
        // Judged after the reload, against the new rows: a note that is still listed stays
        // selected, otherwise the first row is chosen, or nothing in an empty list.
        const std::optional<QString> selected = m_presentation.selectedNoteID();
        const bool listed = selected && std::any_of(m_items.begin(), m_items.end(),
                                                    [&](const NoteItemPtr &row) { return row->id() == *selected; });
        if (!listed)
            m_presentation.setSelectedNoteID(m_items.empty() ? std::nullopt : std::optional<QString>(m_items.front()->id()));
        done->finish();
    });
    return done->future();
}

QFuture<void> NoteListController::refreshIfQueryDependent()
{
    auto done = startedPromise();
    // Shared by both branches, so that the search is rerun after the reload where there is one,
    // and the future finishes either way.
    auto rerunSearch = [this, done] {
        m_search->rerunIfShown();
        done->finish();
    };
    // An active filter makes the list depend on a query in whatever scope. Without one, the all,
    // trash and notebook scopes skip the reload and only rerun the search.
    bool dependent = m_filters.isOn();
    switch (m_scope.scopeCase) {
    case NoteScope::Case::stack:
    case NoteScope::Case::tag:
    case NoteScope::Case::savedSearch:
    case NoteScope::Case::untagged:
        dependent = true;
        break;
    default:
        break;
    }
    if (dependent)
        whenFinished(this, refreshNotes(), rerunSearch);
    else
        rerunSearch();
    return done->future();
}


// Brings rows up to date in place: none is moved, added or removed, itemsChanged isn't sent, and
// summaries of unlisted notes are passed over.
void NoteListController::updateRows(const std::vector<NoteSummary> &summaries)
{
    for (const NoteSummary &summary : summaries) {
        for (const NoteItemPtr &row : m_items) {
            if (row->id() == summary.id)
                row->update(summary);
        }
    }
}

void NoteListController::removeFromList(const QString &id)
{
    const auto first = std::find_if(m_items.begin(), m_items.end(), [&](const NoteItemPtr &row) { return row->id() == id; });
    // Taken before the row goes, as it is the only trace of where the note stood.
    const std::optional<std::size_t> position =
        first == m_items.end() ? std::nullopt : std::optional<std::size_t>(first - m_items.begin());
    std::vector<NoteItemPtr> items = m_items;
    std::erase_if(items, [&](const NoteItemPtr &row) { return row->id() == id; });
    setItems(std::move(items));
    // A reload already on its way read the list before this change: read it again after it.
    if (m_appliedGeneration != m_refreshGeneration)
        refreshNotes();
    // The selection moves on only if this note was all of it; otherwise it is left as it is.
    if (m_presentation.selection() != QSet<QString>{id})
        return;
    if (!position || m_items.empty()) {
        m_presentation.setSelection({});
        return;
    }
    // The index now holds the row that followed. Of five rows, removing index 2 selects the former
    // row 3; removing the last, index 4, gives min(4, 3) and so the new last row.
    m_presentation.setSelectedNoteID(m_items[std::min(*position, m_items.size() - 1)]->id());
}

void NoteListController::removeFromList(const std::vector<QString> &ids)
{
    if (ids.empty())
        return;
    const auto first =
        std::find_if(m_items.begin(), m_items.end(), [&](const NoteItemPtr &row) { return contains(ids, row->id()); });
    const bool found = first != m_items.end();
    const std::size_t position = found ? std::size_t(first - m_items.begin()) : 0;
    // Worked out before the selection is reduced below. The test for empty is needed because
    // all_of is true for an empty set, which would select a note where none was selected.
    const bool takenWhole = !m_presentation.selection().isEmpty()
        && std::all_of(m_presentation.selection().begin(), m_presentation.selection().end(), [&](const QString &id) { return contains(ids, id); });
    std::vector<NoteItemPtr> items = m_items;
    std::erase_if(items, [&](const NoteItemPtr &row) { return contains(ids, row->id()); });
    setItems(std::move(items));
    // A reload already on its way read the list before this change: read it again after it.
    if (m_appliedGeneration != m_refreshGeneration)
        refreshNotes();
    QSet<QString> selection = m_presentation.selection();
    for (const QString &id : ids)
        selection.remove(id);
    // Notes that stay keep their selection; a neighbour is chosen only if the removal took the
    // whole selection.
    m_presentation.setSelection(selection);
    if (!takenWhole || !found || m_items.empty())
        return;
    // position is that of the first removed row. Removing 1 and 3 of six rows selects the former
    // row 2, now at 1; removing 4 and 5 gives min(4, 3), the new last row.
    m_presentation.setSelectedNoteID(m_items[std::min(position, m_items.size() - 1)]->id());
}


// An action on a note within a multiple selection applies to the selected rows in list order. On a
// note outside the selection, or the only one selected, it applies to that note alone.
std::vector<QString> NoteListController::targets(const QString &noteID) const
{
    if (m_presentation.selection().contains(noteID) && m_presentation.selection().size() > 1)
        return selectedIDs();
    return {noteID};
}

} // namespace tovra
