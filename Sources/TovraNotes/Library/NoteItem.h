// One row of the note list or the search results: a note's summary plus what a search
// matched, shared by every list that shows the note. A plain value, no QObject: a page makes a
// hundred of them at once. Every change of any row is told once through `NoteItem::changes()`,
// with the field that changed, so that a list of thousands of rows watches them with one
// connection. Main thread only.
#pragma once

#include "TovraCore/Entities.h"
#include "TovraStore/NoteStoreAPI.h"
#include "TovraNotes/Library/RowIndex.h"

#include <QtCore/QObject>

#include <memory>
#include <optional>
#include <vector>

namespace tovra {

class NoteItem;

enum class NoteItemField {
    title,
    snippet,
    notebookID,
    updatedAt,
    deletedAt,
    isPinned,
    tagIDs,
    coverResourceID,
    bodyKind,
    location,
    searchSnippet,
    searchFile,
    searchMeaning,
};

// The one place every row's changes are told.
class NoteItemChanges : public QObject {
    Q_OBJECT
signals:
    void changed(tovra::NoteItem *row, tovra::NoteItemField field);
};

class NoteItem {
public:
    // A new row with the summary's fields and no search attributions.
    explicit NoteItem(const NoteSummary &summary) : m_note(summary), m_idHash(RowIndex::hashOf(m_note.id)) {}
    // The same, taking the summary's fields instead of copying them.
    explicit NoteItem(NoteSummary &&summary) : m_note(std::move(summary)), m_idHash(RowIndex::hashOf(m_note.id)) {}
    // A new row for a search result, with its attributions.
    explicit NoteItem(const SearchHit &hit);
    explicit NoteItem(SearchHit &&hit);
    NoteItem(const NoteItem &) = delete;
    NoteItem &operator=(const NoteItem &) = delete;
    // Only while a page's rows are made, before anyone holds one.
    NoteItem(NoteItem &&) = default;

    const QString &id() const { return m_note.id; }
    // The id's RowIndex hash, worked out with the row: the list's index takes a row out without
    // reading its id again (by then long out of the cache).
    std::uint32_t idHash() const { return m_idHash; }
    const QString &title() const { return m_note.title; }
    const QString &snippet() const { return m_note.snippet; }
    const QString &notebookID() const { return m_note.notebookID; }
    Instant createdAt() const { return m_note.createdAt; } // fixed when the row is made
    Instant updatedAt() const { return m_note.updatedAt; }
    const std::optional<Instant> &deletedAt() const { return m_note.deletedAt; }
    bool isPinned() const { return m_note.isPinned; }
    const std::vector<QString> &tagIDs() const { return m_note.tagIDs; }
    const std::optional<QString> &coverResourceID() const { return m_note.coverResourceID; }
    BodyKind bodyKind() const { return m_note.bodyKind; }
    const std::optional<NoteLocation> &location() const { return m_note.location; }
    // Set and cleared by the search only.
    const std::optional<QString> &searchSnippet() const { return marks().snippet; }
    const std::optional<SearchHit::MatchedFile> &searchFile() const { return marks().file; }
    const std::vector<QString> &searchMeaning() const { return marks().meaning; }

    // The title, or "Untitled" when it is empty (blanks are kept).
    QString displayTitle() const;
    // The row's note fields as a summary (createdAt as the row keeps it).
    const NoteSummary &summary() const { return m_note; }

    // Each setter stores and notifies only when the value differs.
    void setTitle(const QString &title);
    void setSnippet(const QString &snippet);
    void setNotebookID(const QString &notebookID);
    void setUpdatedAt(Instant updatedAt);
    void setDeletedAt(const std::optional<Instant> &deletedAt);
    void setPinned(bool pinned);
    void setTagIDs(const std::vector<QString> &tagIDs);
    void setCoverResourceID(const std::optional<QString> &id);
    void setBodyKind(BodyKind kind);
    void setLocation(const std::optional<NoteLocation> &location);
    void setSearchSnippet(const std::optional<QString> &snippet);
    void setSearchFile(const std::optional<SearchHit::MatchedFile> &file);
    void setSearchMeaning(const std::vector<QString> &words);

    static NoteItemChanges &changes();

    // Brings the row up to date from a summary of the same note, field by field; leaves the
    // id, the creation time and the search attributions alone. A summary of an older revision
    // than the row's changes nothing.
    void update(const NoteSummary &summary);

private:
    // What a search matched in the note.
    struct SearchMarks {
        std::optional<QString> snippet;
        std::optional<SearchHit::MatchedFile> file;
        std::vector<QString> meaning;
    };

    template <typename T>
    void assign(T &field, const T &value, NoteItemField which);
    template <typename T>
    void assignMark(T SearchMarks::*field, const T &value, NoteItemField which);
    const SearchMarks &marks() const { return m_search ? *m_search : noMarks(); }
    static const SearchMarks &noMarks();

    NoteSummary m_note;
    std::uint32_t m_idHash = 0;
    // Only a row a search has marked holds any: a page of a hundred list rows is made, and
    // freed, without them (a quarter of each row).
    std::unique_ptr<SearchMarks> m_search;
};

// Rows are shared: the list and the search results hold the same object for a note.
using NoteItemPtr = std::shared_ptr<NoteItem>;

// Rows for the summaries, made in one allocation: each row keeps the whole page alive, which
// costs a few kilobytes and spares a page of allocations.
std::vector<NoteItemPtr> makeRows(std::vector<NoteSummary>::iterator first, std::vector<NoteSummary>::iterator last);

} // namespace tovra
