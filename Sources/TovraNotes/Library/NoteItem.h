// One row of the note list or the search results: an observable copy of a note's summary
// plus what a search matched, shared by every list that shows the note. Besides a signal per
// field, every change of any row is told once through `NoteItem::changes()`, so that a list
// of thousands of rows watches them with one connection. Main thread only.
#pragma once

#include "TovraCore/Entities.h"
#include "TovraStore/NoteStoreAPI.h"

#include <QtCore/QObject>

#include <memory>
#include <optional>
#include <vector>

namespace tovra {

class NoteItem;

// The one place every row's changes are told, after the field's own signal.
class NoteItemChanges : public QObject {
    Q_OBJECT
signals:
    void changed(tovra::NoteItem *row);
};

class NoteItem : public QObject {
    Q_OBJECT
public:
    // A new row with the summary's fields and no search attributions.
    explicit NoteItem(const NoteSummary &summary, QObject *parent = nullptr);
    // The same, taking the summary's fields instead of copying them.
    explicit NoteItem(NoteSummary &&summary, QObject *parent = nullptr);
    // A new row for a search result, with its attributions.
    explicit NoteItem(const SearchHit &hit, QObject *parent = nullptr);
    explicit NoteItem(SearchHit &&hit, QObject *parent = nullptr);

    const QString &id() const { return m_id; }
    const QString &title() const { return m_title; }
    const QString &snippet() const { return m_snippet; }
    const QString &notebookID() const { return m_notebookID; }
    Instant createdAt() const { return m_createdAt; } // fixed when the row is made
    Instant updatedAt() const { return m_updatedAt; }
    const std::optional<Instant> &deletedAt() const { return m_deletedAt; }
    bool isPinned() const { return m_isPinned; }
    const std::vector<QString> &tagIDs() const { return m_tagIDs; }
    const std::optional<QString> &coverResourceID() const { return m_coverResourceID; }
    BodyKind bodyKind() const { return m_bodyKind; }
    const std::optional<NoteLocation> &location() const { return m_location; }
    // Set and cleared by the search only.
    const std::optional<QString> &searchSnippet() const { return m_searchSnippet; }
    const std::optional<SearchHit::MatchedFile> &searchFile() const { return m_searchFile; }
    const std::vector<QString> &searchMeaning() const { return m_searchMeaning; }

    // The title, or "Untitled" when it is empty (blanks are kept).
    QString displayTitle() const;
    // The row's note fields as a summary (createdAt as the row keeps it).
    NoteSummary summary() const;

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
    // id, the creation time and the search attributions alone.
    void update(const NoteSummary &summary);

signals:
    void titleChanged();
    void snippetChanged();
    void notebookIDChanged();
    void updatedAtChanged();
    void deletedAtChanged();
    void isPinnedChanged();
    void tagIDsChanged();
    void coverResourceIDChanged();
    void bodyKindChanged();
    void locationChanged();
    void searchSnippetChanged();
    void searchFileChanged();
    void searchMeaningChanged();

private:
    const QString m_id;
    QString m_title;
    QString m_snippet;
    QString m_notebookID;
    const Instant m_createdAt;
    Instant m_updatedAt;
    std::optional<Instant> m_deletedAt;
    bool m_isPinned = false;
    std::vector<QString> m_tagIDs;
    std::optional<QString> m_coverResourceID;
    BodyKind m_bodyKind = BodyKind::text;
    std::optional<NoteLocation> m_location;
    std::optional<QString> m_searchSnippet;
    std::optional<SearchHit::MatchedFile> m_searchFile;
    std::vector<QString> m_searchMeaning;
};

// Rows are shared: the list and the search results hold the same object for a note.
using NoteItemPtr = std::shared_ptr<NoteItem>;

} // namespace tovra
