// The topic words that describe each note for search by meaning: which notes need words,
// saving and confirming them, progress, notebooks kept out of the assistant and related
// notes. Futures fail with StoreError; any thread.
#pragma once

#include "TovraCore/Entities.h"

#include <QtCore/QFuture>
#include <QtCore/QSet>
#include <QtCore/QString>

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace tovra {

class NoteStore;

// A note that needs topic words, with the text they are made from.
struct TopicCandidate {
    QString noteID;
    QString title;
    QString text; // title, line feed, body; at most StoreTopics::inputLimit characters
    QString contentHash;
    std::optional<QString> storedHash;
    std::int64_t revision = 0;

    bool isUnchanged() const { return storedHash && *storedHash == contentHash; }
    friend bool operator==(const TopicCandidate &, const TopicCandidate &) = default;
};

// Describable notes (live, not kept out) and how many of them are described.
struct TopicIndexStatus {
    int described = 0;
    int total = 0;
    friend bool operator==(const TopicIndexStatus &, const TopicIndexStatus &) = default;
};

// How many live notes hold each word in their ordinary full-text row.
struct WordFrequencies {
    std::int64_t documents = 0; // notes in the library
    std::map<QString, std::int64_t> counts;
};

class StoreTopics {
public:
    explicit StoreTopics(NoteStore &store)
        : m_store(store)
    {
    }
    StoreTopics(const StoreTopics &) = delete;
    StoreTopics &operator=(const StoreTopics &) = delete;

    // The most user-perceived characters of a note that are described (and hashed).
    static constexpr int inputLimit = 3000;
    // SHA-256 of the UTF-8 text, its first 16 bytes in lowercase hex.
    static QString topicHash(const QString &text);

    // Undescribed and changed notes, most recently updated first.
    QFuture<std::vector<TopicCandidate>> notesNeedingTopics(int limit);
    // Live and not kept out; false for an unknown id.
    QFuture<bool> isDescribable(const QString &noteID);
    // Replaces the note's words (stored as given); nothing when the note went meanwhile.
    QFuture<void> saveTopics(const std::vector<QString> &words, const TopicCandidate &candidate,
                             const QString &model);
    // Confirms the stored words for the candidate's revision.
    QFuture<void> touchTopics(const TopicCandidate &candidate);
    // Every note's words.
    QFuture<void> clearTopics();
    QFuture<TopicIndexStatus> topicIndexStatus();
    // The note's stored words; none when it was never described.
    QFuture<std::optional<std::vector<QString>>> topics(const QString &noteID);
    QFuture<QSet<QString>> notebooksKeptOutOfAI();
    // Keeping out removes the words of the notebook's notes. notFound for an unknown notebook.
    QFuture<void> setNotebook(const QString &notebookID, bool keptOutOfAI);
    // Notes sharing at least two words with the note, best first; never the note itself.
    QFuture<std::vector<NoteSummary>> relatedNotes(const QString &noteID, int limit);
    // Document frequencies of full-text tokens (lowercase, diacritics removed), for writers
    // that describe a note by its most distinctive words.
    QFuture<WordFrequencies> wordFrequencies(const std::vector<QString> &tokens);

private:
    NoteStore &m_store;
};

} // namespace tovra
