#include "TovraNotes/Library/NoteItem.h"

namespace tovra {

namespace {
// Assigns and emits only on a real change.
template <typename T, typename Signal>
void assign(NoteItem *item, T &field, const T &value, Signal signal)
{
    if (field == value)
        return;
    field = value;
    emit(item->*signal)();
    emit NoteItem::changes().changed(item);
}
} // namespace

NoteItem::NoteItem(const NoteSummary &summary, QObject *parent)
    : QObject(parent), m_id(summary.id), m_title(summary.title), m_snippet(summary.snippet),
      m_notebookID(summary.notebookID), m_createdAt(summary.createdAt), m_updatedAt(summary.updatedAt),
      m_deletedAt(summary.deletedAt), m_isPinned(summary.isPinned), m_tagIDs(summary.tagIDs),
      m_coverResourceID(summary.coverResourceID), m_bodyKind(summary.bodyKind), m_location(summary.location)
{
}

NoteItem::NoteItem(NoteSummary &&summary, QObject *parent)
    : QObject(parent), m_id(std::move(summary.id)), m_title(std::move(summary.title)),
      m_snippet(std::move(summary.snippet)), m_notebookID(std::move(summary.notebookID)),
      m_createdAt(summary.createdAt), m_updatedAt(summary.updatedAt), m_deletedAt(summary.deletedAt),
      m_isPinned(summary.isPinned), m_tagIDs(std::move(summary.tagIDs)),
      m_coverResourceID(std::move(summary.coverResourceID)), m_bodyKind(summary.bodyKind),
      m_location(std::move(summary.location))
{
}

NoteItem::NoteItem(const SearchHit &hit, QObject *parent) : NoteItem(hit.note, parent)
{
    // Nobody watches a row being made: the fields are set without telling.
    m_searchSnippet = hit.snippet;
    m_searchFile = hit.file;
    m_searchMeaning = hit.meaning;
}

NoteItem::NoteItem(SearchHit &&hit, QObject *parent) : NoteItem(std::move(hit.note), parent)
{
    m_searchSnippet = std::move(hit.snippet);
    m_searchFile = std::move(hit.file);
    m_searchMeaning = std::move(hit.meaning);
}

NoteItemChanges &NoteItem::changes()
{
    static NoteItemChanges changes_;
    return changes_;
}

QString NoteItem::displayTitle() const
{
    return m_title.isEmpty() ? QStringLiteral("Untitled") : m_title;
}

NoteSummary NoteItem::summary() const
{
    return NoteSummary{m_id,       m_title,  m_snippet, m_notebookID,      m_createdAt, m_updatedAt,
                       m_deletedAt, m_isPinned, m_tagIDs, m_coverResourceID, m_bodyKind,  m_location};
}

void NoteItem::setTitle(const QString &title) { assign(this, m_title, title, &NoteItem::titleChanged); }
void NoteItem::setSnippet(const QString &snippet) { assign(this, m_snippet, snippet, &NoteItem::snippetChanged); }
void NoteItem::setNotebookID(const QString &id) { assign(this, m_notebookID, id, &NoteItem::notebookIDChanged); }
void NoteItem::setUpdatedAt(Instant at) { assign(this, m_updatedAt, at, &NoteItem::updatedAtChanged); }
void NoteItem::setDeletedAt(const std::optional<Instant> &at) { assign(this, m_deletedAt, at, &NoteItem::deletedAtChanged); }
void NoteItem::setPinned(bool pinned) { assign(this, m_isPinned, pinned, &NoteItem::isPinnedChanged); }
void NoteItem::setTagIDs(const std::vector<QString> &ids) { assign(this, m_tagIDs, ids, &NoteItem::tagIDsChanged); }
void NoteItem::setCoverResourceID(const std::optional<QString> &id)
{
    assign(this, m_coverResourceID, id, &NoteItem::coverResourceIDChanged);
}
void NoteItem::setBodyKind(BodyKind kind) { assign(this, m_bodyKind, kind, &NoteItem::bodyKindChanged); }
void NoteItem::setLocation(const std::optional<NoteLocation> &location)
{
    assign(this, m_location, location, &NoteItem::locationChanged);
}
void NoteItem::setSearchSnippet(const std::optional<QString> &snippet)
{
    assign(this, m_searchSnippet, snippet, &NoteItem::searchSnippetChanged);
}
void NoteItem::setSearchFile(const std::optional<SearchHit::MatchedFile> &file)
{
    assign(this, m_searchFile, file, &NoteItem::searchFileChanged);
}
void NoteItem::setSearchMeaning(const std::vector<QString> &words)
{
    assign(this, m_searchMeaning, words, &NoteItem::searchMeaningChanged);
}

void NoteItem::update(const NoteSummary &summary)
{
    Q_ASSERT(summary.id == m_id);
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
