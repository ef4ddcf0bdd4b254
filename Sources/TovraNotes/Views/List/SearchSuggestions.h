// Completions for the search field: titles of the current results, tags, notebooks, stacks
// and saved searches for the word being typed. Worked out afresh from the model's state on
// every call; keeps nothing. Pure; main thread, as it reads list rows.
#pragma once

#include "TovraNotes/Library/NoteItem.h"
#include "TovraCore/Entities.h"

#include <QtCore/QString>

#include <span>
#include <vector>

namespace tovra {

struct Suggestion {
    QString label;
    QString symbol;
    // What the whole search text becomes when the suggestion is chosen.
    QString completion;
    friend bool operator==(const Suggestion &, const Suggestion &) = default;
};

struct SuggestionSection {
    QString title;
    std::vector<Suggestion> entries; // never empty
    friend bool operator==(const SuggestionSection &, const SuggestionSection &) = default;
};

struct SuggestionSources {
    QString searchText;
    std::span<const NoteItemPtr> searchItems; // the last finished search's rows; empty when none
    std::span<const Tag> tags;
    std::span<const Notebook> notebooks;
    std::span<const Stack> stacks;
    std::span<const SavedSearch> savedSearches;
};

// The sections to offer, in the order shown; empty when nothing fits.
std::vector<SuggestionSection> suggestions(const SuggestionSources &sources);

} // namespace tovra
