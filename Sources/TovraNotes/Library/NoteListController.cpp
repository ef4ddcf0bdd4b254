#include "TovraNotes/Library/NoteListController.h"

#include "TovraPlatform/Continuation.h"
#include "TovraNotes/Support/ControllerSteps.h"
#include "TovraNotes/Library/PresentationController.h"
#include "TovraCore/NoteQuery.h"
#include "TovraStore/NoteStore.h"

#include <QtCore/QPromise>

#include <algorithm>
#include <limits>

namespace tovra {

using controller_steps::finishAfter;
using controller_steps::startedPromise;

namespace {

// The future's value, moved out (nobody else reads it), or none once its failure is reported.
template <typename T>
std::optional<T> takeOrReport(QFuture<T> &future, PresentationController &presentation)
{
    try {
        return takeFinished(future);
    } catch (...) {
        presentation.report(std::current_exception(), QStringLiteral("Couldn't load notes"));
        return std::nullopt;
    }
}
} // namespace

NoteListController::NoteListController(NoteStore &store, PresentationController &presentation, TagName tagName,
                                       QObject *parent)
    : QObject(parent), m_store(store), m_presentation(presentation), m_tagName(std::move(tagName))
{
    connect(&presentation, &PresentationController::selectionChanged, this, &NoteListController::askHeld);
}

void NoteListController::setSearch(SearchController &search)
{
    m_search = &search;
    // Leaving the results, the list's own rows count again.
    connect(&search, &SearchController::searchItemsChanged, this, &NoteListController::askHeld);
}

// The id of the row at a place of the list, for the index, which keeps none; none outside
// the window.
auto NoteListController::listedID() const
{
    return [this](int place) {
        const std::int64_t row = place - m_first;
        return row >= 0 && row < std::int64_t(m_items.size()) ? QStringView(m_items[std::size_t(row)]->id())
                                                              : QStringView();
    };
}

int NoteListController::listedRow(const QString &noteID) const
{
    const int place = m_rowOf.find(noteID, listedID());
    return place >= m_first && place < windowEnd() ? int(place - m_first) : -1;
}

NoteItemPtr NoteListController::listedItem(const QString &noteID) const
{
    const int at = listedRow(noteID);
    return at >= 0 ? m_items[std::size_t(at)] : nullptr;
}

NoteItemPtr NoteListController::rowAt(std::int64_t row) const
{
    return row >= m_first && row < windowEnd() ? m_items[std::size_t(row - m_first)] : nullptr;
}

std::int64_t NoteListController::position(const QString &noteID) const
{
    const int at = listedRow(noteID);
    return at >= 0 ? m_first + at : -1;
}

QFuture<void> NoteListController::setScope(const NoteScope &scope)
{
    auto done = startedPromise();
    if (scope == m_scope) {
        done->finish();
        return done->future();
    }
    m_scope = scope;
    emit scopeChanged();
    QMetaObject::invokeMethod(this, [this, done] { finishAfter(this, reactToScope(), done); }, Qt::QueuedConnection);
    return done->future();
}


std::vector<QString> NoteListController::selectedIDs() const
{
    std::vector<QString> ids;
    const QSet<QString> &selection = m_presentation.selection();
    if (selection.isEmpty())
        return ids;
    const bool searching = m_search && m_search->isShown();
    if (!searching && selection.size() <= 16) {
        // A few selected among tens of thousands of loaded rows: their rows are looked up once
        // and the list compares pointers, instead of hashing every row's id on each change.
        std::vector<const NoteItem *> wanted;
        for (const QString &id : selection)
            if (const NoteItemPtr row = listedItem(id))
                wanted.push_back(row.get());
        for (const NoteItemPtr &row : m_items)
            if (std::find(wanted.begin(), wanted.end(), row.get()) != wanted.end())
                ids.push_back(row->id());
    } else {
        for (const NoteItemPtr &row : searching ? *m_search->searchItems() : m_items) {
            if (selection.contains(row->id()))
                ids.push_back(row->id());
        }
    }
    // Selected notes the list holds past its loaded rows follow the loaded ones; a note it
    // doesn't hold (or not known to) is left out.
    if (!searching && ids.size() < std::size_t(selection.size()) && !m_heldOutside.isEmpty()
        && m_heldKey == membershipKey()) {
        // In the list's order where their places were read, then by id.
        std::vector<std::pair<std::int64_t, const QString *>> rest;
        for (const QString &id : selection)
            if (m_heldOutside.contains(id) && listedRow(id) < 0)
                rest.emplace_back(m_heldPlace.value(id, std::numeric_limits<std::int64_t>::max()), &id);
        std::sort(rest.begin(), rest.end(), [](const auto &a, const auto &b) {
            return a.first != b.first ? a.first < b.first : *a.second < *b.second;
        });
        ids.reserve(ids.size() + rest.size());
        for (const auto &[place, id] : rest)
            ids.push_back(*id);
    }
    return ids;
}

std::size_t NoteListController::selectedCount() const
{
    // Results are few and change without the list knowing: they are counted each time.
    if (m_search && m_search->isShown())
        return selectedIDs().size();
    QString members = membershipKey();
    const std::uint64_t selection = m_presentation.selectionGeneration();
    if (m_selectedCount && m_selectedCount->selection == selection && m_selectedCount->held == m_heldGeneration
        && m_selectedCount->members == members)
        return m_selectedCount->count;
    // As selectedIDs() takes them, without putting them in order: the loaded rows' selected
    // notes, then those held past them.
    const QSet<QString> &chosen = m_presentation.selection();
    std::size_t count = 0;
    for (const NoteItemPtr &row : m_items)
        if (chosen.contains(row->id()))
            ++count;
    if (count < std::size_t(chosen.size()) && !m_heldOutside.isEmpty() && m_heldKey == members)
        for (const QString &id : chosen)
            if (m_heldOutside.contains(id) && listedRow(id) < 0)
                ++count;
    m_selectedCount = CountedSelection{selection, m_heldGeneration, std::move(members), count};
    return count;
}

QFuture<std::vector<QString>> NoteListController::idsAt(const std::vector<std::pair<std::int64_t, std::int64_t>> &runs)
{
    auto done = std::make_shared<QPromise<std::vector<QString>>>();
    done->start();
    const QString key = orderKey();
    whenFinished(this, m_store.search().noteIDs(m_scope, filterQuery(), m_sort, m_direction, runs),
                 [this, key, done, runs](QFuture<std::vector<QString>> read) {
                     std::optional<std::vector<QString>> ids = takeOrReport(read, m_presentation);
                     // Places of another list name other notes.
                     if (!ids || key != orderKey() || key != m_listedOrder || m_heldKey != membershipKey())
                         ids.emplace();
                     // Each id's place, so that actions take the notes in the list's order.
                     std::size_t at = 0;
                     for (const auto &[first, last] : runs)
                         for (std::int64_t place = first; place <= last && at < ids->size(); ++place)
                             m_heldPlace.insert((*ids)[at++], place);
                     for (const QString &id : *ids) {
                         m_heldOutside.insert(id);
                         m_notHeld.remove(id);
                     }
                     ++m_heldGeneration;
                     done->addResult(std::move(*ids));
                     done->finish();
                 });
    return done->future();
}

void NoteListController::setItems(std::vector<NoteItemPtr> items)
{
    ++m_edits;
    const std::int64_t added = std::int64_t(items.size()) - std::int64_t(m_items.size());
    // Only the newest-first order surely puts a new note at the top.
    if (added > 0 && !(m_sort == NoteSort::updated && m_direction == SortDirection::descending))
        m_prefixUncertain = true;
    m_itemCount = items.empty() && m_first == 0 ? 0 : std::max<std::int64_t>(m_first + std::int64_t(items.size()), m_itemCount + added);
    assignItems(std::move(items));
}

void NoteListController::assignItems(std::vector<NoteItemPtr> items, bool moving, std::optional<std::int64_t> first)
{
    // A jump of the window may take the selected note's row away: keep it, as paging does.
    // (The window's place may have moved already, so the rows are looked through, not the index.)
    if (const std::optional<QString> selected = m_presentation.selectedNoteID())
        for (const NoteItemPtr &row : m_items)
            if (row->id() == *selected) {
                m_selectedGone = {row->id(), row->bodyKind()};
                break;
            }
    emit itemsAboutToChange();
    if (first)
        m_first = *first;
    // Every assignment notifies: the rows themselves tell which fields changed.
    m_items = std::move(items);
    indexRows();
    m_movedRows = {m_first, windowEnd()};
    if (moving)
        emit windowMoved();
    else
        emit itemsChanged();
}

void NoteListController::indexRows()
{
    m_rowOf.clear();
    m_rowOf.reserve(m_items.size());
    indexNewRows(0, m_items.size());
}

void NoteListController::indexNewRows(std::size_t from, std::size_t to)
{
    ++m_heldGeneration;
    for (std::size_t i = from; i < to; ++i)
        m_rowOf.insert(m_items[i]->id(), m_items[i]->idHash(), int(m_first + std::int64_t(i)), listedID());
}

void NoteListController::unindexRows(const std::vector<NoteItemPtr> &rows, std::int64_t first)
{
    // Every row in the window is indexed at its place: an entry at a place outside it is no
    // row's, and taking it out loses nothing, however the window moved meanwhile.
    ++m_heldGeneration;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const std::int64_t place = first + std::int64_t(i);
        if (place < m_first || place >= windowEnd())
            m_rowOf.erase(rows[i]->idHash(), int(place));
    }
}

void NoteListController::setCounts(NoteCounts counts)
{
    if (counts == m_counts)
        return;
    m_counts = std::move(counts);
    emit countsChanged();
}


namespace {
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

QString NoteListController::orderKey() const
{
    // A tag filter's query names its tags, which may be renamed meanwhile: that key is always
    // made again.
    const bool keeps = m_filters.tagIDs.empty();
    if (keeps && m_madeOrderKey && m_madeOrderKey->scope == m_scope && m_madeOrderKey->sort == m_sort
        && m_madeOrderKey->direction == m_direction && m_madeOrderKey->filters == m_filters)
        return m_madeOrderKey->key;
    QString key = scopeText(m_scope) + QLatin1Char('-') + rawValue(m_sort) + QLatin1Char('-') + rawValue(m_direction)
        + QLatin1Char('-') + filterQuery().value_or(QString());
    if (keeps)
        m_madeOrderKey = MadeOrderKey{m_scope, m_sort, m_direction, m_filters, key};
    return key;
}

QFuture<void> NoteListController::refreshNotes()
{
    return refreshRows(true);
}

QFuture<void> NoteListController::refreshRows(bool recount)
{
    // The same order keeps the window where it is; a new one starts at its first page.
    if (orderKey() == m_listedOrder)
        return reload(m_first, std::max<std::int64_t>(pageSize, std::int64_t(m_items.size())), recount);
    return reload(0, pageSize, recount);
}

QFuture<void> NoteListController::reloadFromTop()
{
    return reload(0, pageSize, true);
}

QFuture<void> NoteListController::reload(std::int64_t start, std::int64_t limit, bool recount, bool moving)
{
    auto done = startedPromise();
    // Kept until a reload applies its rows: a reload that voids this one counts instead.
    if (recount)
        m_countsDue = true;
    const int generation = ++m_refreshGeneration;
    ++m_reloading;
    const QString key = orderKey();
    whenFinished(this, m_store.search().countedNotes(m_scope, filterQuery(), m_sort, m_direction, NotePage{limit, start}),
                 [this, generation, key, done, start, limit, recount, moving](QFuture<CountedPage> notes) {
            --m_reloading;
            std::optional<CountedPage> page = takeOrReport(notes, m_presentation);
            if (!page) {
                if (generation == m_refreshGeneration)
                    m_appliedGeneration = generation;
                else
                    settleVoided();
                done->finish();
                return;
            }
            // A newer reload or a new note voided this one.
            if (generation != m_refreshGeneration) {
                settleVoided();
                done->finish();
                return;
            }
            // The list got shorter than the window's place: its last rows are read instead.
            if (page->notes.empty() && start > 0 && page->count > 0) {
                finishAfter(this, reload(std::max<std::int64_t>(0, page->count - limit), limit, recount, moving), done);
                return;
            }
            m_appliedGeneration = generation;
            // Rows of notes still listed are kept and brought up to date, so views keep them.
            std::vector<NoteItemPtr> rows;
            rows.reserve(page->notes.size());
            for (NoteSummary &summary : page->notes) {
                if (const NoteItemPtr kept = listedItem(summary.id)) {
                    kept->update(summary);
                    rows.push_back(kept);
                } else {
                    rows.push_back(std::make_shared<NoteItem>(std::move(summary)));
                }
            }
            const bool sameList = moving && key == m_listedOrder;
            // Another list opens at its first row: the rows shown of the one before are no
            // rows of it.
            if (key != m_listedOrder)
                m_wanted.reset();
            // Selected rows that leave the window of a list holding the same notes (moved, or
            // in another order) stay held; a list read again may have lost some: those are
            // asked of the store.
            std::vector<NoteItemPtr> before;
            // The places the rows had, for the same order only.
            const std::optional<std::int64_t> beforeFirst = key == m_listedOrder ? std::optional(m_first) : std::nullopt;
            if (const QString members = membershipKey(); members != m_heldKey) {
                m_heldOutside.clear();
                ++m_heldGeneration;
                m_heldPlace.clear();
                m_notHeld.clear();
                m_heldKey = members;
            } else if (sameList || key != m_listedOrder) {
                if (!m_presentation.selection().isEmpty())
                    before = m_items;
                // Places in another order name other rows.
                if (key != m_listedOrder)
                    m_heldPlace.clear();
            } else {
                m_notHeld.clear();
            }
            const std::int64_t first = rows.empty() ? 0 : start;
            m_itemCount = std::max<std::int64_t>(page->count, first + std::int64_t(rows.size()));
            m_stamp = page->stamp;
            m_prefixUncertain = false;
            m_listedOrder = key;
            assignItems(std::move(rows), sameList, first);
            keepHeld(before, before.size(), beforeFirst);
            followWanted();
            askHeld();
            // The counts are the library's: a new scope, order or filter leaves them as they are.
            if (!m_countsDue) {
                done->finish();
                return;
            }
            m_countsDue = false;
            whenFinished(this, m_store.search().counts(), [this, done](QFuture<NoteCounts> counts) {
                try {
                    setCounts(resultOf(counts));
                } catch (...) {
                    m_presentation.report(std::current_exception(), QStringLiteral("Couldn't load notes"));
                }
                done->finish();
            });
        });
    return done->future();
}

QFuture<void> NoteListController::loadMoreNotes()
{
    return loadPage(false);
}

QFuture<void> NoteListController::loadEarlierNotes()
{
    return loadPage(true);
}

QFuture<void> NoteListController::loadPage(bool before)
{
    auto done = startedPromise();
    if (m_loadingMore || !(before ? canLoadEarlier() : canLoadMore()) || orderKey() != m_listedOrder) {
        done->finish();
        return done->future();
    }
    if (m_prefixUncertain || m_items.empty()) {
        finishAfter(this, before ? reload(std::max<std::int64_t>(0, m_first - pageSize), std::int64_t(m_items.size()) + pageSize, true, true)
                                 : reloadWindow(),
                    done);
        return done->future();
    }
    m_loadingMore = true;
    const int generation = m_refreshGeneration;
    const int edits = m_edits;
    const std::int64_t first = m_first;
    const std::int64_t limit = before ? std::min(pageSize, m_first) : pageSize;
    const NoteItemPtr &edge = before ? m_items.front() : m_items.back();
    const NotePage next{limit, 0, ListKey::of(edge->summary(), m_sort), before};
    whenFinished(this, m_store.search().stampedNotes(m_scope, filterQuery(), m_sort, m_direction, next),
                 [this, generation, edits, first, limit, before, done](QFuture<CountedPage> notes) {
            m_loadingMore = false;
            std::optional<CountedPage> read = takeOrReport(notes, m_presentation);
            if (!read) {
                done->finish();
                return;
            }
            std::vector<NoteSummary> &page = read->notes;
            // A reload on its way brings the rows (with none, the rows shown are followed
            // afresh); rows changed by hand meanwhile: read again.
            if (generation != m_refreshGeneration) {
                if (m_reloading == 0)
                    followWanted();
                done->finish();
                return;
            }
            if (edits != m_edits) {
                finishAfter(this, loadPage(before), done);
                return;
            }
            // Notes changed since the window was read: the key's place may have moved, and
            // with it the window's. Read at its place again.
            if (read->stamp != m_stamp || first != m_first || (before && std::int64_t(page.size()) != limit)) {
                finishAfter(this, reloadWindow(), done);
                return;
            }
            // New notes only; one already loaded would be a row twice. Each row's id is hashed
            // once, as it is made, for this look-up and the index.
            std::vector<NoteItemPtr> rows = makeRows(page.begin(), page.end());
            std::erase_if(rows, [&](const NoteItemPtr &row) {
                return m_rowOf.find(row->id(), row->idHash(), listedID()) >= 0;
            });
            const std::int64_t added = std::int64_t(rows.size());
            // The rows that leave the window at its far end are let go after the page is in and
            // its repaint asked for: freeing a page of rows takes longer than taking one in.
            // They leave the index then too, as they are freed: by then their rows, read for
            // their hashes, are long out of the cache. Until then their entries match no id,
            // the ids being read back from the window's rows.
            std::vector<NoteItemPtr> gone; // the rows that left first, goneCount of them
            std::size_t goneCount = 0;
            std::int64_t gonePlace = 0;
            if (before) {
                m_items.insert(m_items.begin(), std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.end()));
                m_first -= added;
                if (std::int64_t(m_items.size()) > windowRows) {
                    gone.assign(std::make_move_iterator(m_items.begin() + windowRows), std::make_move_iterator(m_items.end()));
                    goneCount = gone.size();
                    gonePlace = m_first + windowRows;
                    m_items.resize(std::size_t(windowRows));
                }
                indexNewRows(0, std::size_t(added));
                m_movedRows = {m_first, m_first + added};
            } else if (const std::int64_t over = std::int64_t(m_items.size()) + added - windowRows; over > 0) {
                // A full window is made again from the rows that stay and the page, each moved
                // once, where taking the first rows out would move every other one: the old one
                // goes with the rows that left at its front, the rest of it moved out.
                std::vector<NoteItemPtr> next;
                next.reserve(std::size_t(windowRows));
                next.insert(next.end(), std::make_move_iterator(m_items.begin() + over), std::make_move_iterator(m_items.end()));
                next.insert(next.end(), std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.end()));
                gone = std::exchange(m_items, std::move(next));
                goneCount = std::size_t(over);
                gonePlace = m_first;
                m_first += over;
            } else {
                m_items.insert(m_items.end(), std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.end()));
            }
            if (!before) {
                // A short page is the end of the list, whatever it was counted at.
                if (added < limit)
                    m_itemCount = windowEnd();
                else
                    m_itemCount = std::max<std::int64_t>(m_itemCount, windowEnd());
                indexNewRows(m_items.size() - std::size_t(added), m_items.size());
                m_movedRows = {windowEnd() - added, windowEnd()};
            }
            // The selected note stays selected and open with its row gone: what the menus ask of its
            // row (whether it is paper) is kept.
            if (const std::optional<QString> selected = m_presentation.selectedNoteID(); selected && goneCount > 0)
                for (std::size_t k = 0; k < goneCount; ++k)
                    if (gone[k]->id() == *selected) {
                        m_selectedGone = {gone[k]->id(), gone[k]->bodyKind()};
                        break;
                    }
            keepHeld(gone, goneCount, gonePlace);
            // Queued before the next page can be asked for, so that it runs before that page.
            if (goneCount > 0)
                QMetaObject::invokeMethod(
                    this,
                    [this, gone = std::move(gone), goneCount, gonePlace]() mutable {
                        gone.resize(goneCount);
                        unindexRows(gone, gonePlace);
                    },
                    Qt::QueuedConnection);
            emit windowMoved();
            followWanted();
            done->finish();
        });
    return done->future();
}

QFuture<bool> NoteListController::loadNote(const QString &noteID)
{
    auto done = std::make_shared<QPromise<bool>>();
    done->start();
    loadNote(noteID, 3, done);
    return done->future();
}

void NoteListController::loadNote(const QString &noteID, int tries, std::shared_ptr<QPromise<bool>> done)
{
    auto answer = [done](bool listed) {
        done->addResult(listed);
        done->finish();
    };
    if (listedRow(noteID) >= 0) {
        answer(true);
        return;
    }
    const QString key = orderKey();
    whenFinished(this, m_store.search().place(m_scope, filterQuery(), m_sort, m_direction, noteID),
                 [this, noteID, tries, done, answer, key](QFuture<std::optional<std::int64_t>> found) {
            const std::optional<std::optional<std::int64_t>> place = takeOrReport(found, m_presentation);
            if (!place || !*place || orderKey() != key) {
                answer(false);
                return;
            }
            if (listedRow(noteID) >= 0) {
                answer(true);
                return;
            }
            const std::int64_t at = **place;
            // A page either side of the row, or the window grown down to it from where it is.
            std::int64_t start = std::max<std::int64_t>(0, at - pageSize);
            std::int64_t limit = 2 * pageSize;
            if (!m_items.empty() && at >= m_first && at + pageSize - m_first <= windowRows) {
                start = m_first;
                limit = at + pageSize - m_first;
            }
            whenFinished(this, reload(start, limit, false, true), [this, noteID, tries, done, answer, key] {
                if (listedRow(noteID) >= 0) {
                    answer(true);
                    return;
                }
                // The note moved between the look-up and the read: look again, a few times.
                if (orderKey() != key || tries <= 1) {
                    answer(false);
                    return;
                }
                loadNote(noteID, tries - 1, done);
            });
        });
}

void NoteListController::showRows(std::int64_t first, std::int64_t last)
{
    if (first > last)
        return;
    m_wanted = std::pair(first, last);
    followWanted();
}

void NoteListController::voidPendingReloads()
{
    ++m_refreshGeneration;
    if (m_reloading == 0)
        m_appliedGeneration = m_refreshGeneration;
}

bool NoteListController::listsCurrentOrder() const { return orderKey() == m_listedOrder; }

void NoteListController::settleVoided()
{
    if (m_reloading > 0 || m_appliedGeneration == m_refreshGeneration)
        return;
    m_appliedGeneration = m_refreshGeneration;
    followWanted();
}

void NoteListController::followWanted()
{
    if (!m_wanted || m_loadingMore || m_appliedGeneration != m_refreshGeneration || orderKey() != m_listedOrder)
        return;
    // A page either side of the shown rows, no more than the window holds.
    const std::int64_t margin = pageSize;
    std::int64_t first = std::max<std::int64_t>(0, m_wanted->first - margin);
    std::int64_t last = std::min(m_itemCount - 1, m_wanted->second + margin);
    last = std::min(last, first + windowRows - 1);
    if (first > last || (first >= m_first && last < windowEnd())) {
        m_wanted.reset();
        return;
    }
    // Near the window it grows a page at a time from its edge; far from it, it is read there.
    if (!m_items.empty() && first >= m_first && first <= windowEnd() + windowRows / 2) {
        loadMoreNotes();
        return;
    }
    if (!m_items.empty() && last < windowEnd() && last >= m_first - windowRows / 2) {
        loadEarlierNotes();
        return;
    }
    reload(first, last - first + 1, false, true);
}

NoteItemPtr NoteListController::item(const QString &noteID) const
{
    if (NoteItemPtr row = listedItem(noteID))
        return row;
    return m_search ? m_search->searchItem(noteID) : nullptr;
}


QString NoteListController::listIdentity() const
{
    return m_listedOrder + (m_search->isShown() ? QStringLiteral("-true") : QStringLiteral("-false"));
}


bool NoteListController::selectedNoteIsPaper() const
{
    // A search result outside the list counts too, and a selected row that left the window.
    const std::optional<QString> id = m_presentation.selectedNoteID();
    if (const NoteItemPtr row = id ? item(*id) : nullptr)
        return row->bodyKind() == BodyKind::paper;
    return id && m_selectedGone && m_selectedGone->first == *id && m_selectedGone->second == BodyKind::paper;
}


bool NoteListController::listedBefore(const NoteSummary &a, const NoteSummary &b) const
{
    if (a.isPinned != b.isPinned)
        return a.isPinned;
    int order = 0;
    switch (m_sort) {
    case NoteSort::updated:
        order = a.updatedAt.millis() < b.updatedAt.millis() ? -1 : a.updatedAt.millis() > b.updatedAt.millis() ? 1 : 0;
        break;
    case NoteSort::created:
        order = a.createdAt.millis() < b.createdAt.millis() ? -1 : a.createdAt.millis() > b.createdAt.millis() ? 1 : 0;
        break;
    case NoteSort::title: {
        // The store's NOCASE: ASCII letters folded, then UTF-8 bytes.
        QByteArray left = a.title.toUtf8(), right = b.title.toUtf8();
        for (QByteArray *text : {&left, &right})
            for (char &c : *text)
                if (c >= 'A' && c <= 'Z')
                    c = char(c - 'A' + 'a');
        order = left < right ? -1 : right < left ? 1 : 0;
        break;
    }
    }
    if (order == 0)
        order = a.id < b.id ? -1 : b.id < a.id ? 1 : 0;
    return m_direction == SortDirection::ascending ? order < 0 : order > 0;
}

QString NoteListController::membershipKey() const
{
    return scopeText(m_scope) + QLatin1Char('-') + filterQuery().value_or(QString());
}

void NoteListController::keepHeld(const std::vector<NoteItemPtr> &rows, std::size_t count, std::optional<std::int64_t> first)
{
    const QSet<QString> &selection = m_presentation.selection();
    if (selection.isEmpty())
        return;
    for (std::size_t i = 0; i < count && i < rows.size(); ++i) {
        const QString &id = rows[i]->id();
        if (selection.contains(id) && listedRow(id) < 0) {
            m_heldOutside.insert(id);
            m_notHeld.remove(id);
            if (first)
                m_heldPlace.insert(id, *first + std::int64_t(i));
        }
    }
    ++m_heldGeneration;
}

void NoteListController::askHeld()
{
    // The search results decide while they are shown; a reload on its way asks after it.
    if (m_askingHeld || (m_search && m_search->isShown()) || orderKey() != m_listedOrder
        || m_presentation.selection().isEmpty())
        return;
    const QString key = membershipKey();
    if (key != m_heldKey)
        return;
    // With the whole list loaded, a note without a row isn't in it.
    const bool whole = m_first == 0 && !canLoadMore() && !m_prefixUncertain;
    std::optional<QString> asked;
    for (const QString &id : m_presentation.selection()) {
        if (m_heldOutside.contains(id) || m_notHeld.contains(id) || listedRow(id) >= 0)
            continue;
        if (whole) {
            m_notHeld.insert(id);
            continue;
        }
        asked = id;
        break;
    }
    if (!asked)
        return;
    m_askingHeld = true;
    whenFinished(this, m_store.search().place(m_scope, filterQuery(), m_sort, m_direction, *asked),
                 [this, id = *asked, key](QFuture<std::optional<std::int64_t>> found) {
                     m_askingHeld = false;
                     bool held = false;
                     try {
                         held = takeFinished(found).has_value();
                     } catch (...) {
                         // Unread, it counts as not held: an action then leaves it alone.
                     }
                     if (key == m_heldKey && key == membershipKey()) {
                         (held ? m_heldOutside : m_notHeld).insert(id);
                         if (held)
                             emit selectionHeldChanged();
                     }
                     askHeld();
                 });
}

bool NoteListController::saveKeepsMembership() const
{
    // A saved search or a filter looks at the text; the other scopes don't.
    return m_scope.scopeCase != NoteScope::Case::savedSearch && !m_filters.isOn();
}

void NoteListController::noteSaved(const NoteSummary &summary)
{
    m_search->rerunIfShown();
    // A search result outside the list follows too; a listed one is the same row.
    if (const NoteItemPtr result = m_search->searchItem(summary.id))
        result->update(summary);
    auto row = std::find_if(m_items.begin(), m_items.end(), [&](const NoteItemPtr &item) { return item->id() == summary.id; });
    const bool listed = row != m_items.end();
    if (listed)
        (*row)->update(summary);
    if (!saveKeepsMembership()) {
        m_prefixUncertain = true;
        return;
    }
    // Which list a note not loaded belongs to is known only for these scopes.
    const bool member = listed
        || (m_scope.scopeCase == NoteScope::Case::all && !summary.deletedAt)
        || (m_scope.scopeCase == NoteScope::Case::notebook && summary.notebookID == m_scope.id && !summary.deletedAt);
    if (!listed && !member) {
        if (m_scope.scopeCase != NoteScope::Case::notebook && m_scope.scopeCase != NoteScope::Case::all)
            m_prefixUncertain = true;
        return;
    }
    // The row goes where the store now orders it; past the loaded rows it leaves them.
    std::vector<NoteItemPtr> items = m_items;
    NoteItemPtr moved = listed ? *row : std::make_shared<NoteItem>(summary);
    if (listed)
        items.erase(items.begin() + (row - m_items.begin()));
    const auto at = std::find_if(items.begin(), items.end(),
                                 [&](const NoteItemPtr &other) { return listedBefore(summary, other->summary()); });
    const bool rowsFollow = canLoadMore();
    // With rows before the window, a note not loaded may have come from among them, and one
    // that sorts ahead of the window's first row may belong among them: either moves the
    // window's place, so the next page reads it again there.
    const bool placeMoved = canLoadEarlier() && (!listed || at == items.begin());
    if (placeMoved)
        m_prefixUncertain = true;
    if (at == items.end() && rowsFollow) {
        if (listed)
            assignItems(std::move(items));
        ++m_edits;
        return;
    }
    if (!listed && at == items.end()) {
        // Loaded to the end yet not listed: a note this list doesn't know of, or one from before.
        if (placeMoved)
            ++m_edits;
        return;
    }
    if (placeMoved && at == items.begin()) {
        ++m_edits;
        // Most likely it went before the window, which then starts a row later.
        if (listed)
            assignItems(std::move(items), false, m_first + 1);
        return;
    }
    const auto index = at - items.begin();
    if (listed && index == row - m_items.begin())
        return;
    items.insert(items.begin() + index, std::move(moved));
    ++m_edits;
    assignItems(std::move(items));
}

void NoteListController::setSort(NoteSort sort)
{
    if (sort == m_sort)
        return;
    m_sort = sort;
    emit sortChangedSignal();
    whenFinished(this, refreshRows(false), [this] {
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
    whenFinished(this, refreshRows(false), [this] {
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
    if (m_resettingFilters)
        return;
    whenFinished(this, refreshRows(false), [this] {
        m_search->rerunIfShown();
    });
}

void NoteListController::toggleTagFilter(const QString &tagID)
{
    ListFilters filters = m_filters;
    auto found = std::find(filters.tagIDs.begin(), filters.tagIDs.end(), tagID);
    if (found != filters.tagIDs.end())
        filters.tagIDs.erase(found);
    else
        filters.tagIDs.push_back(tagID);
    setFilters(filters);
}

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

QFuture<void> NoteListController::reactToScope()
{
    auto done = startedPromise();
    m_search->setSearchText(QString());
    m_resettingFilters = true;
    setFilters(ListFilters{});
    m_resettingFilters = false;
    const int reaction = ++m_scopeReactions;
    whenFinished(this, refreshRows(false), [this, done, reaction] {
        // Overtaken: the rows shown aren't this scope's, and the newer change selects.
        if (reaction != m_scopeReactions) {
            done->finish();
            return;
        }
        const std::optional<QString> selected = m_presentation.selectedNoteID();
        if (!selected || listedRow(*selected) >= 0) {
            if (!selected)
                selectFirstRow();
            settleScope(done);
            return;
        }
        // Past the loaded rows the store knows whether the note is listed.
        whenFinished(this, m_store.search().place(m_scope, filterQuery(), m_sort, m_direction, *selected),
                     [this, done, reaction, selected](QFuture<std::optional<std::int64_t>> found) {
                         const std::optional<std::optional<std::int64_t>> place = takeOrReport(found, m_presentation);
                         if (reaction != m_scopeReactions) {
                             done->finish();
                             return;
                         }
                         // A note chosen meanwhile stays chosen.
                         if (m_presentation.selectedNoteID() == selected && !(place && *place))
                             selectFirstRow();
                         settleScope(done);
                     });
    });
    return done->future();
}

void NoteListController::selectFirstRow()
{
    m_presentation.setSelectedNoteID(m_items.empty() ? std::nullopt : std::optional<QString>(m_items.front()->id()));
}

void NoteListController::settleScope(const std::shared_ptr<QPromise<void>> &done)
{
    emit scopeSettled();
    done->finish();
}

QFuture<void> NoteListController::refreshIfQueryDependent()
{
    auto done = startedPromise();
    auto rerunSearch = [this, done] {
        m_search->rerunIfShown();
        done->finish();
    };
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


void NoteListController::updateRows(const std::vector<NoteSummary> &summaries)
{
    // A search result outside the list follows too; a listed one is the same row.
    for (const NoteSummary &summary : summaries) {
        const NoteItemPtr listed = listedItem(summary.id);
        if (listed)
            listed->update(summary);
        if (const NoteItemPtr result = m_search ? m_search->searchItem(summary.id) : nullptr; result && result != listed)
            result->update(summary);
    }
}

bool NoteListController::takeOut(const std::vector<QString> &ids)
{
    // Thousands may go at once (a whole list selected): each row is looked up, not compared.
    const QSet<QString> gone(ids.begin(), ids.end());
    if (m_search)
        m_search->takeOutResults([&](const NoteItem &row) { return gone.contains(row.id()); });
    std::vector<NoteItemPtr> items = m_items;
    const auto removed = std::erase_if(items, [&](const NoteItemPtr &row) { return gone.contains(row->id()); });
    m_itemCount = std::max<std::int64_t>(m_first + std::int64_t(items.size()), m_itemCount - std::int64_t(removed));
    for (const QString &id : ids)
        m_heldOutside.remove(id);
    ++m_heldGeneration;
    ++m_edits;
    assignItems(std::move(items));
    // Notes outside the loaded rows may have left the list too.
    return removed < ids.size() && (canLoadMore() || canLoadEarlier());
}

const std::vector<NoteItemPtr> &NoteListController::shownItems() const
{
    if (m_search && m_search->isShown())
        return *m_search->searchItems();
    return m_items;
}

std::optional<std::int64_t> NoteListController::placeOf(const QString &noteID) const
{
    if (const std::int64_t at = position(noteID); at >= 0)
        return at;
    if (m_heldOutside.contains(noteID) && m_heldPlace.contains(noteID))
        return m_heldPlace.value(noteID);
    return std::nullopt;
}

void NoteListController::selectRowAt(std::int64_t place, std::int64_t count, bool askStore)
{
    if (count <= 0) {
        m_presentation.setSelection({});
        return;
    }
    const std::int64_t at = std::min(place, count - 1);
    if (const NoteItemPtr row = askStore ? nullptr : rowAt(at)) {
        m_presentation.setSelectedNoteID(row->id());
        return;
    }
    // Not loaded: the store names it, unless another choice came meanwhile.
    m_presentation.setSelection({});
    whenFinished(this, idsAt({{at, at}}), [this](QFuture<std::vector<QString>> read) {
        // Unread (cancelled or failed), nothing is chosen: the selection stays empty.
        std::vector<QString> ids;
        try {
            ids = takeFinished(read);
        } catch (...) {
        }
        if (!ids.empty() && m_presentation.selection().isEmpty())
            m_presentation.setSelectedNoteID(ids.front());
    });
}

void NoteListController::removeFromList(const QString &id)
{
    const bool searching = m_search && m_search->isShown();
    const std::vector<NoteItemPtr> &before = shownItems();
    const auto first = std::find_if(before.begin(), before.end(), [&](const NoteItemPtr &row) { return row->id() == id; });
    const bool found = first != before.end();
    const std::size_t position = found ? std::size_t(first - before.begin()) : 0;
    const std::optional<std::int64_t> place = searching ? std::nullopt : placeOf(id);
    const bool loaded = listedRow(id) >= 0;
    const bool held = m_heldOutside.contains(id);
    const bool recount = takeOut({id});
    // A reload already on its way read the list before this change: read it again after it.
    if (recount || m_appliedGeneration != m_refreshGeneration)
        refreshNotes();
    if (m_presentation.selection() != QSet<QString>{id})
        return;
    if (place) {
        selectRowAt(*place, m_itemCount - (!loaded && held ? 1 : 0), !loaded);
        return;
    }
    const std::vector<NoteItemPtr> &shown = shownItems();
    if (!found || shown.empty()) {
        m_presentation.setSelection({});
        return;
    }
    m_presentation.setSelectedNoteID(shown[std::min(position, shown.size() - 1)]->id());
}

void NoteListController::removeFromList(const std::vector<QString> &ids)
{
    if (ids.empty())
        return;
    const bool searching = m_search && m_search->isShown();
    const std::vector<NoteItemPtr> &before = shownItems();
    const QSet<QString> taken(ids.begin(), ids.end());
    const auto first =
        std::find_if(before.begin(), before.end(), [&](const NoteItemPtr &row) { return taken.contains(row->id()); });
    const bool found = first != before.end();
    const std::size_t position = found ? std::size_t(first - before.begin()) : 0;
    // In the whole list: the first place among them, and those without a loaded row it holds.
    std::optional<std::int64_t> place;
    std::int64_t heldGone = 0;
    if (!searching)
        for (const QString &id : taken) {
            if (const std::optional<std::int64_t> at = placeOf(id); at && (!place || *at < *place))
                place = at;
            if (listedRow(id) < 0 && m_heldOutside.contains(id))
                ++heldGone;
        }
    const bool takenWhole = !m_presentation.selection().isEmpty()
        && std::all_of(m_presentation.selection().begin(), m_presentation.selection().end(), [&](const QString &id) { return taken.contains(id); });
    const bool recount = takeOut(ids);
    // A reload already on its way read the list before this change: read it again after it.
    if (recount || m_appliedGeneration != m_refreshGeneration)
        refreshNotes();
    QSet<QString> selection = m_presentation.selection();
    for (const QString &id : ids)
        selection.remove(id);
    // The editor shows what the list shows: selected notes the search hides don't stay chosen
    // once the shown ones went.
    bool hiddenLeft = false;
    if (searching && !takenWhole && !selection.isEmpty()) {
        hiddenLeft = std::none_of(selection.begin(), selection.end(),
                                  [&](const QString &id) { return m_search->searchItem(id) != nullptr; });
        if (hiddenLeft)
            selection.clear();
    }
    m_presentation.setSelection(selection);
    if (takenWhole && place) {
        selectRowAt(*place, m_itemCount - heldGone, heldGone > 0);
        return;
    }
    const std::vector<NoteItemPtr> &shown = shownItems();
    if (!(takenWhole || hiddenLeft) || !found || shown.empty())
        return;
    m_presentation.setSelectedNoteID(shown[std::min(position, shown.size() - 1)]->id());
}

void NoteListController::takeOutTrashedResults()
{
    if (m_search)
        m_search->takeOutResults([](const NoteItem &row) { return row.deletedAt().has_value(); });
}


void NoteListController::afterSelection(QObject *context, std::function<void()> act)
{
    if (!m_selectionCompleting.isValid() || m_selectionCompleting.isFinished()) {
        act();
        return;
    }
    // A newer choice may have started meanwhile: wait for that one too.
    whenFinished(this, m_selectionCompleting, [this, owner = QPointer<QObject>(context), act = std::move(act)](QFuture<void>) mutable {
        if (owner)
            afterSelection(owner, std::move(act));
    });
}

std::vector<QString> NoteListController::targets(const QString &noteID) const
{
    if (m_presentation.selection().contains(noteID) && m_presentation.selection().size() > 1)
        return selectedIDs();
    return {noteID};
}

QFuture<std::vector<NoteSummary>> NoteListController::storedSummaries(const std::vector<QString> &ids) const
{
    return m_store.notes().summaries(ids);
}

} // namespace tovra
