// The note list's scope, sort and quick filters in the library model.
#include "TovraNotes/AppModelInternal.h"

#include "TovraCore/NoteQuery.h"

namespace tovra {

using namespace model_internal;

// The signal goes out as soon as the field changes, while the sortChanged callback waits until
// refreshNotes has finished, so its listener runs after the reload. Setting the current sort again
// does neither.
void AppModel::setSort(NoteSort sort)
{
    if (sort == m_sort)
        return;
    m_sort = sort;
    emit sortChangedSignal();
    refreshNotes().then(this, [this] {
        if (sortChanged)
            sortChanged();
    });
}

void AppModel::setDirection(SortDirection direction)
{
    if (direction == m_direction)
        return;
    m_direction = direction;
    emit sortChangedSignal();
    refreshNotes().then(this, [this] {
        if (sortChanged)
            sortChanged();
    });
}

void AppModel::setFilters(const ListFilters &filters)
{
    if (filters == m_filters)
        return;
    m_filters = filters;
    emit filtersChanged();
    // reactToScope raises this flag around its reset and then starts a refresh of its own. Without
    // the early return, a scope change with filters on would reload the list twice.
    if (m_resettingFilters)
        return;
    refreshNotes().then(this, [this] {
        if (m_searchItems)
            scheduleSearch();
    });
}

void AppModel::toggleTagFilter(const QString &tagID)
{
    // The edit is made on a copy because setFilters compares its argument with m_filters. Changing
    // the member in place would make the two equal, and no signal or refresh would follow.
    ListFilters filters = m_filters;
    auto found = std::find(filters.tagIDs.begin(), filters.tagIDs.end(), tagID);
    if (found != filters.tagIDs.end())
        filters.tagIDs.erase(found);
    else
        filters.tagIDs.push_back(tagID);
    setFilters(filters);
}

// Builds the terms in a fixed order, joined by single spaces: pinned and images together give
// "is:pinned has:image". Absent, rather than an empty string, means there is nothing to filter by.
std::optional<QString> AppModel::filterQuery() const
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
        // An id that no longer names a known tag adds no term. If it was the sole filter, the
        // result is absent even though tagIDs isn't empty.
        if (auto known = tag(id))
            terms << QStringLiteral("tag:") + NoteQuery::quoted(known->name);
    }
    if (terms.isEmpty())
        return std::nullopt;
    return terms.join(QLatin1Char(' '));
}

QFuture<void> AppModel::reactToScope()
{
    auto done = startedPromise();
    setSearchText(QString());
    m_resettingFilters = true;
    setFilters(ListFilters{});
    m_resettingFilters = false;
    refreshNotes().then(this, [this, done] {
        const std::optional<QString> selected = selectedNoteID();
        // The selection survives when its note is still listed under the new scope. Otherwise the
        // first row is selected, or nothing when the list is empty.
        const bool listed = selected && std::any_of(m_items.begin(), m_items.end(),
                                                    [&](const NoteItemPtr &row) { return row->id() == *selected; });
        if (!listed)
            setSelectedNoteID(m_items.empty() ? std::nullopt : std::optional<QString>(m_items.front()->id()));
        done->finish();
    });
    return done->future();
}

QFuture<void> AppModel::refreshIfQueryDependent()
{
    auto done = startedPromise();
    auto rerunSearch = [this, done] {
        if (m_searchItems)
            scheduleSearch();
        done->finish();
    };
    // Filters make any scope dependent on a query; with none on, just the four scopes below do. In
    // the other scopes the notes aren't reloaded, but an open search still runs again.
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
        refreshNotes().then(this, rerunSearch);
    else
        rerunSearch();
    return done->future();
}

} // namespace tovra
