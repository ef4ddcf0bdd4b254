/*
 * Keeps a row's fields and its watchers in step: the setters go through two helpers that compare,
 * store and then signal on one shared object. `update` feeds a fresh summary through the same
 * setters, so watchers hear only of fields that really differ. Constructors and `makeRows` fill
 * rows directly and signal nothing.
 */
#include "TovraNotes/Library/NoteItem.h"

namespace tovra {

// The value is stored before the signal goes out, so a slot that reads the row sees the new one.
// The template can be defined here because all its uses are in this file.
template <typename T>
void NoteItem::assign(T &field, const T &value, NoteItemField which)
{
    if (field == value)
        return;
    field = value;
    emit changes().changed(this, which);
}

// Like `assign`, for a field picked by member pointer. The comparison goes through `marks()`,
// which stands in empty marks for an unmarked row, so clearing the snippet of such a row returns
// before anything is allocated.
template <typename T>
void NoteItem::assignMark(T SearchMarks::*field, const T &value, NoteItemField which)
{
    if (marks().*field == value)
        return;
    // Reached only when there is a differing value to store. Clearing the marks later leaves the
    // allocation in place.
    if (!m_search)
        m_search = std::make_unique<SearchMarks>();
    (*m_search).*field = value;
    emit changes().changed(this, which);
}

const NoteItem::SearchMarks &NoteItem::noMarks()
{
    // Shared by all unmarked rows, hence const: writes must go to a row's own `m_search`.
    static const SearchMarks none;
    return none;
}

// Nobody watches a row being made: the attributions are set without telling.
NoteItem::NoteItem(const SearchHit &hit)
    : m_note(hit.note), m_idHash(RowIndex::hashOf(m_note.id)),
      m_search(std::make_unique<SearchMarks>(SearchMarks{hit.snippet, hit.file, hit.meaning}))
{
}

// The hash is taken from `m_note.id`, since `hit.note` has been moved from by then. This relies on
// `m_note` being declared before `m_idHash`, because members are initialised in declaration order.
NoteItem::NoteItem(SearchHit &&hit)
    : m_note(std::move(hit.note)), m_idHash(RowIndex::hashOf(m_note.id)),
      m_search(std::make_unique<SearchMarks>(
          SearchMarks{std::move(hit.snippet), std::move(hit.file), std::move(hit.meaning)}))
{
}

NoteItemChanges &NoteItem::changes()
{
    // Made on the first call and the same object for all rows, so one connection covers them all.
    static NoteItemChanges changes_;
    return changes_;
}

QString NoteItem::displayTitle() const
{
    return m_note.title.isEmpty() ? QStringLiteral("Untitled") : m_note.title;
}

// Each setter pairs a field with its own `NoteItemField` value; a mismatched pair would compile
// and send watchers to the wrong field.
void NoteItem::setTitle(const QString &title) { assign(m_note.title, title, NoteItemField::title); }
void NoteItem::setSnippet(const QString &snippet) { assign(m_note.snippet, snippet, NoteItemField::snippet); }
void NoteItem::setNotebookID(const QString &id) { assign(m_note.notebookID, id, NoteItemField::notebookID); }
void NoteItem::setUpdatedAt(Instant at) { assign(m_note.updatedAt, at, NoteItemField::updatedAt); }
void NoteItem::setDeletedAt(const std::optional<Instant> &at) { assign(m_note.deletedAt, at, NoteItemField::deletedAt); }
void NoteItem::setPinned(bool pinned) { assign(m_note.isPinned, pinned, NoteItemField::isPinned); }
void NoteItem::setTagIDs(const std::vector<QString> &ids) { assign(m_note.tagIDs, ids, NoteItemField::tagIDs); }
void NoteItem::setCoverResourceID(const std::optional<QString> &id)
{
    assign(m_note.coverResourceID, id, NoteItemField::coverResourceID);
}
void NoteItem::setBodyKind(BodyKind kind) { assign(m_note.bodyKind, kind, NoteItemField::bodyKind); }
void NoteItem::setLocation(const std::optional<NoteLocation> &location)
{
    assign(m_note.location, location, NoteItemField::location);
}
void NoteItem::setSearchSnippet(const std::optional<QString> &snippet)
{
    assignMark(&SearchMarks::snippet, snippet, NoteItemField::searchSnippet);
}
void NoteItem::setSearchFile(const std::optional<SearchHit::MatchedFile> &file)
{
    assignMark(&SearchMarks::file, file, NoteItemField::searchFile);
}
void NoteItem::setSearchMeaning(const std::vector<QString> &words)
{
    assignMark(&SearchMarks::meaning, words, NoteItemField::searchMeaning);
}

// Moves the summaries out of the range, so the caller shouldn't read their contents afterwards. An
// empty range gives no rows.
std::vector<NoteItemPtr> makeRows(std::vector<NoteSummary>::iterator first, std::vector<NoteSummary>::iterator last)
{
    auto page = std::make_shared<std::vector<NoteItem>>();
    page->reserve(std::size_t(last - first));
    for (auto summary = first; summary != last; ++summary)
        page->emplace_back(std::move(*summary));
    // Each pointer shares ownership of the page but points at its own row. For 100 summaries, one
    // surviving pointer keeps all 100 rows in memory.
    std::vector<NoteItemPtr> rows;
    rows.reserve(page->size());
    // Never resized again: the rows stay where they were made.
    for (NoteItem &row : *page)
        rows.emplace_back(page, &row);
    return rows;
}

void NoteItem::update(const NoteSummary &summary)
{
    Q_ASSERT(summary.id == m_note.id);
    // Answers may arrive out of order: one read before the note last changed leaves the row as
    // it is. One without a revision isn't compared.
    if (summary.revision != 0 && summary.revision < m_note.revision)
        return;
    // Set before the fields, so a slot called by the first signal already sees the new revision.
    // For a row at revision 7, a summary at 6 is dropped, 7 or 8 is applied, and 0 is applied
    // while the row stays at 7.
    if (summary.revision != 0)
        m_note.revision = summary.revision;
    // Signals go out one field at a time, so a slot called for the title may still read the old
    // value of a field further down.
    setTitle(summary.title);
    setSnippet(summary.snippet);
    setNotebookID(summary.notebookID);
    setUpdatedAt(summary.updatedAt);
    setDeletedAt(summary.deletedAt);
    setPinned(summary.isPinned);
    setTagIDs(summary.tagIDs);
    setCoverResourceID(summary.coverResourceID);
    setBodyKind(summary.bodyKind);
    setLocation(summary.location);
}

} // namespace tovra
