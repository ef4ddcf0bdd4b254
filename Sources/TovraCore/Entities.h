// The records with which the system talks about the library's organisation: notes,
// note-list entries, notebooks, stacks, tags, saved searches, shortcuts and the keys
// of a note list's order. Plain values (public fields, member-wise equality and
// order-sensitive hashing); they validate nothing. Any thread.
//
// Build them with designated initialisers in field order; optional fields left out
// are absent: Notebook{.id = ..., .name = ..., .isDefault = ..., .createdAt = ..., .updatedAt = ...}.
#pragma once

#include "TovraCore/BodyKind.h"
#include "TovraFoundation/Instant.h"
#include "TovraCore/NoteLocation.h"

#include <QtCore/QHash>
#include <QtCore/QString>

#include <array>
#include <cstdint>
#include <optional>
#include <ostream>
#include <vector>

namespace tovra {

// One note as stored, without its document body.
struct Note {
    QString id;
    QString title;
    QString notebookID;
    std::int64_t documentSchemaVersion = 0;
    Instant createdAt;
    Instant updatedAt;
    std::optional<Instant> deletedAt = std::nullopt;
    bool isPinned = false;
    std::int64_t revision = 0;
    std::int64_t outsideVersion = 0;
    std::optional<NoteLocation> location = std::nullopt;

    bool isTrashed() const { return deletedAt.has_value(); }

    friend bool operator==(const Note &, const Note &) = default;
    std::size_t hash() const;
};

// One entry of a note list.
struct NoteSummary {
    QString id;
    QString title;
    QString snippet;
    QString notebookID;
    Instant createdAt;
    Instant updatedAt;
    std::optional<Instant> deletedAt = std::nullopt;
    bool isPinned = false;
    std::vector<QString> tagIDs; // order counts
    std::optional<QString> coverResourceID = std::nullopt;
    BodyKind bodyKind = BodyKind::text;
    std::optional<NoteLocation> location = std::nullopt;
    // The note's revision when this was read, which every change to it raises (the newer of two
    // summaries has the higher); 0 when it wasn't read from the store.
    std::int64_t revision = 0;

    // The candidates for a note link that match `query`: titles starting with it, then
    // titles with a word starting with it, then titles containing it, then notes whose
    // notebook name contains it; newest first within each group; at most `limit`
    // (REQUIRES: limit >= 0). Case and diacritics are ignored. Pure.
    static std::vector<NoteSummary> rankedForLinking(const std::vector<NoteSummary> &notes,
                                                     const QString &query,
                                                     const std::optional<QString> &excluding,
                                                     qsizetype limit,
                                                     const QHash<QString, QString> &notebookNames);

    friend bool operator==(const NoteSummary &, const NoteSummary &) = default;
    std::size_t hash() const;
};

struct Notebook {
    QString id;
    QString name;
    bool isDefault = false;
    std::optional<QString> stackID = std::nullopt;
    Instant createdAt;
    Instant updatedAt;

    friend bool operator==(const Notebook &, const Notebook &) = default;
    std::size_t hash() const;
};

// A named group of notebooks.
struct Stack {
    QString id;
    QString name;
    Instant createdAt;
    Instant updatedAt;

    friend bool operator==(const Stack &, const Stack &) = default;
    std::size_t hash() const;
};

// Tags form a tree through parentID. `color` is canonical "#RRGGBB" text (TagColor).
struct Tag {
    QString id;
    QString name;
    std::optional<QString> parentID = std::nullopt;
    std::optional<QString> color = std::nullopt;
    Instant createdAt;
    Instant updatedAt;

    friend bool operator==(const Tag &, const Tag &) = default;
    std::size_t hash() const;
};

struct SavedSearch {
    QString id;
    QString name;
    QString query; // kept exactly as typed
    Instant createdAt;
    Instant updatedAt;

    friend bool operator==(const SavedSearch &, const SavedSearch &) = default;
    std::size_t hash() const;
};

// What a sidebar shortcut opens: one of five kinds of object, by identifier.
struct ShortcutTarget {
    enum class Case : int { note = 0, notebook = 1, stack = 2, tag = 3, savedSearch = 4 };
    static constexpr std::array<Case, 5> allCases{Case::note, Case::notebook, Case::stack, Case::tag,
                                                  Case::savedSearch};

    Case targetCase = Case::note;
    QString entityID;

    static ShortcutTarget note(QString id) { return {Case::note, std::move(id)}; }
    static ShortcutTarget notebook(QString id) { return {Case::notebook, std::move(id)}; }
    static ShortcutTarget stack(QString id) { return {Case::stack, std::move(id)}; }
    static ShortcutTarget tag(QString id) { return {Case::tag, std::move(id)}; }
    static ShortcutTarget savedSearch(QString id) { return {Case::savedSearch, std::move(id)}; }

    // The stored kind text: "note", "notebook", "stack", "tag", "saved_search".
    QString kind() const;
    // Exact and case-sensitive; absent for any other kind text. The identifier is kept as given.
    static std::optional<ShortcutTarget> fromKind(QStringView kind, QString id);

    friend bool operator==(const ShortcutTarget &, const ShortcutTarget &) = default;
    std::size_t hash() const;
};

// An entry of the sidebar's shortcut list, shown by ascending position, ties by id.
struct Shortcut {
    QString id;
    ShortcutTarget target;
    std::int64_t position = 0;

    friend bool operator==(const Shortcut &, const Shortcut &) = default;
    std::size_t hash() const;
};

// The key by which a note list is ordered.
enum class NoteSort { updated, created, title };
inline constexpr std::array<NoteSort, 3> allNoteSorts{NoteSort::updated, NoteSort::created, NoteSort::title};
QString rawValue(NoteSort sort);
std::optional<NoteSort> noteSortFromRaw(QStringView raw); // exact, case-sensitive

enum class SortDirection { ascending, descending };
inline constexpr std::array<SortDirection, 2> allSortDirections{SortDirection::ascending,
                                                                SortDirection::descending};
QString rawValue(SortDirection direction);
std::optional<SortDirection> sortDirectionFromRaw(QStringView raw); // exact, case-sensitive

void PrintTo(const NoteSummary &summary, std::ostream *os);
void PrintTo(const ShortcutTarget &target, std::ostream *os);

} // namespace tovra

#define TOVRA_RECORD_STD_HASH(T)                                                                  \
    template <>                                                                                   \
    struct std::hash<tovra::T> {                                                                  \
        std::size_t operator()(const tovra::T &v) const { return v.hash(); }                     \
    };
TOVRA_RECORD_STD_HASH(Note)
TOVRA_RECORD_STD_HASH(NoteSummary)
TOVRA_RECORD_STD_HASH(Notebook)
TOVRA_RECORD_STD_HASH(Stack)
TOVRA_RECORD_STD_HASH(Tag)
TOVRA_RECORD_STD_HASH(SavedSearch)
TOVRA_RECORD_STD_HASH(ShortcutTarget)
TOVRA_RECORD_STD_HASH(Shortcut)
#undef TOVRA_RECORD_STD_HASH
