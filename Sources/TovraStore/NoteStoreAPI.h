// The values that cross the note store's interface: which notes a list covers
// (NoteScope) and which part of it (NotePage, CountedPage), a search result (SearchHit), the
// sidebar's counters (NoteCounts), the outcome of an editor save (EditorSave) and the
// question asked before a notebook is deleted with its notes (NotebookDeletion). Plain
// values; any thread.
#pragma once

#include "TovraCore/DocNode.h"
#include "TovraCore/Entities.h"

#include <QtCore/QString>

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace tovra {

// Which notes a note list or a search covers.
struct NoteScope {
    enum class Case : int { all = 0, notebook, stack, tag, untagged, savedSearch, trash };

    Case scopeCase = Case::all;
    QString id; // the notebook, stack, tag or saved search; empty for the others

    static NoteScope all() { return {Case::all, {}}; }
    static NoteScope notebook(QString id) { return {Case::notebook, std::move(id)}; }
    static NoteScope stack(QString id) { return {Case::stack, std::move(id)}; }
    static NoteScope tag(QString id) { return {Case::tag, std::move(id)}; }
    static NoteScope untagged() { return {Case::untagged, {}}; }
    static NoteScope savedSearch(QString id) { return {Case::savedSearch, std::move(id)}; }
    static NoteScope trash() { return {Case::trash, {}}; }

    friend bool operator==(const NoteScope &, const NoteScope &) = default;
    std::size_t hash() const;
};

// A row's place in a list's order: pinned or not, the sort column as stored (the time's
// canonical text, or the title) and the id that breaks ties.
struct ListKey {
    bool pinned = false;
    QString sortValue;
    QString id;
    static ListKey of(const NoteSummary &row, NoteSort sort);
    friend bool operator==(const ListKey &, const ListKey &) = default;
};

// One page of a note list: at most `limit` entries after skipping `offset` of the list's
// total order, so consecutive pages of one snapshot concatenate to the whole list. A limit
// of 0 or less gives an empty page; a negative offset counts as 0. With a key, the offset
// is ignored and the page holds the rows right after the key's place (or, `before`, the rows
// right before it, still in the list's order): each page costs the same anywhere in the list.
struct NotePage {
    std::int64_t limit = 100;
    std::int64_t offset = 0;
    std::optional<ListKey> key = std::nullopt;
    bool before = false;
    friend bool operator==(const NotePage &, const NotePage &) = default;
};

// A page of a note list with the number of notes in the whole list, both read in one snapshot,
// and the stamp of the notes' list fields then: it changes with every note added, removed,
// renamed, moved, pinned, tagged or saved, so a list whose rows carry an older stamp may be out
// of order. A page read without its count has a count of -1.
struct CountedPage {
    std::vector<NoteSummary> notes;
    std::int64_t count = 0;
    std::int64_t stamp = 0;
    friend bool operator==(const CountedPage &, const CountedPage &) = default;
};

struct SearchHit {
    struct MatchedFile {
        QString resourceID;
        QString filename;
        friend bool operator==(const MatchedFile &, const MatchedFile &) = default;
    };

    NoteSummary note;
    QString snippet; // matched terms between highlightStart and highlightEnd
    std::optional<MatchedFile> file = std::nullopt;
    std::vector<QString> meaning;

    static inline const QString highlightStart = QStringLiteral("\u0002");
    static inline const QString highlightEnd = QStringLiteral("\u0003");

    const QString &id() const { return note.id; }
    friend bool operator==(const SearchHit &, const SearchHit &) = default;
    std::size_t hash() const;
};

struct NoteCounts {
    std::int64_t all = 0;
    std::int64_t trash = 0;
    std::map<QString, std::int64_t> perNotebook; // every notebook, 0 included
    std::map<QString, std::int64_t> perStack;    // stacks holding at least one notebook
    std::map<QString, std::int64_t> perTag;      // tags whose subtree carries a live note
    std::int64_t untagged = 0;
    friend bool operator==(const NoteCounts &, const NoteCounts &) = default;
};

// What an editor's paper save carries: an edit, or only the ink's points moved out of the
// document into ink chunks, which changes nothing the user sees.
enum class PaperSaveKind { edit, inkForm };

struct EditorSave {
    struct Rebased {
        QString title;
        DocNode document;
        DocNode ours;
        std::int64_t outsideVersion = 0;
        friend bool operator==(const Rebased &, const Rebased &) = default;
    };

    std::optional<NoteSummary> summary = std::nullopt;
    std::optional<std::int64_t> outsideVersion = std::nullopt;
    bool keptOther = false;
    std::optional<Rebased> rebased = std::nullopt;
    friend bool operator==(const EditorSave &, const EditorSave &) = default;
    std::size_t hash() const;
};

// What the user confirms before a notebook is deleted together with its notes.
struct NotebookDeletion {
    Notebook notebook;
    std::int64_t notes = 0; // live notes when asked; passed back as expectedNotes

    const QString &id() const { return notebook.id; }
    QString title() const;
    QString message(const QString &defaultNotebook) const;
    QString button() const;
    QString changedMessage() const;
    friend bool operator==(const NotebookDeletion &, const NotebookDeletion &) = default;
};

} // namespace tovra

template <>
struct std::hash<tovra::SearchHit> {
    std::size_t operator()(const tovra::SearchHit &v) const { return v.hash(); }
};
template <>
struct std::hash<tovra::EditorSave> {
    std::size_t operator()(const tovra::EditorSave &v) const { return v.hash(); }
};
template <>
struct std::hash<tovra::NoteScope> {
    std::size_t operator()(const tovra::NoteScope &v) const { return v.hash(); }
};
