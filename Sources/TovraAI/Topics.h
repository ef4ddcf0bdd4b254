// Topic words: the normalisation every term list goes through, the writers that describe a
// note (the model's, and the keyword writer used while there is none), one describing pass
// over the notes that need words, the model's related words for a search and their cache.
#pragma once

#include "TovraStore/StoreTopics.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace tovra {

class LanguageModel;
class NoteStore;

namespace TopicTerms {
constexpr int maxTerms = 40;  // the most terms a list holds
constexpr int maxLength = 40; // the most characters of a term
// Lowercased, one line, single spaces, trimmed of punctuation and symbols; at most three
// words with a letter, each once, in first order; at most maxTerms.
std::vector<QString> normalize(const std::vector<QString> &terms);
} // namespace TopicTerms

// The terms of one note's text (not yet normalised). Throws ModelFailure.
class TopicWriter {
public:
    virtual ~TopicWriter() = default;
    virtual bool isAvailable() const = 0;
    // The identifier stored with the words.
    virtual QString modelName() const = 0;
    virtual std::vector<QString> topics(const QString &text) = 0;
};

// Related words of a search text (not yet normalised). Throws ModelFailure.
class QueryExpanding {
public:
    virtual ~QueryExpanding() = default;
    virtual bool isAvailable() const = 0;
    virtual std::vector<QString> expand(const QString &text) = 0;
};

// The English name of the first preferred language that isn't English; none without one.
std::optional<QString> preferredOtherLanguage(const QStringList &languages);

class ModelTopicWriter final : public TopicWriter {
public:
    ModelTopicWriter(std::shared_ptr<LanguageModel> model, std::optional<QString> otherLanguage);
    static QString instructions(const std::optional<QString> &otherLanguage);
    bool isAvailable() const override;
    QString modelName() const override;
    std::vector<QString> topics(const QString &text) override;

private:
    std::shared_ptr<LanguageModel> m_model;
    std::optional<QString> m_otherLanguage;
};

class ModelQueryExpander final : public QueryExpanding {
public:
    ModelQueryExpander(std::shared_ptr<LanguageModel> model, std::optional<QString> otherLanguage);
    static QString instructions(const std::optional<QString> &otherLanguage);
    bool isAvailable() const override;
    std::vector<QString> expand(const QString &text) override;

private:
    std::shared_ptr<LanguageModel> m_model;
    std::optional<QString> m_otherLanguage;
};

// Describes a note by its most distinctive words without a model: term frequency in the
// text against the library's document frequencies, common words left out.
class KeywordTopicWriter final : public TopicWriter {
public:
    explicit KeywordTopicWriter(NoteStore &store) : m_store(store) {}
    static constexpr int maxWords = 20;
    bool isAvailable() const override { return true; }
    QString modelName() const override { return QStringLiteral("tovranotes-keywords/1"); }
    std::vector<QString> topics(const QString &text) override;
    // The text's tokens as the full-text table makes them: lowercase, diacritics removed,
    // split at every character that is neither a letter nor a number.
    static std::vector<QString> tokens(const QString &text);

private:
    // The document frequencies read so far; a snapshot, dropped once the library's size moved
    // by more than a sixteenth or it holds maxCachedWords.
    std::map<QString, std::int64_t> frequencies(const std::vector<QString> &words, std::int64_t &documents);
    static constexpr std::size_t maxCachedWords = 100000;

    NoteStore &m_store;
    std::mutex m_mutex;
    std::map<QString, std::int64_t> m_known; // absent from the library: 0
    std::int64_t m_knownDocuments = -1;
};

struct TopicPass {
    int described = 0; // saved, an empty list included
    int unchanged = 0; // confirmed without the writer
    bool more = false; // more notes were waiting than the pass handled
    friend bool operator==(const TopicPass &, const TopicPass &) = default;
};

// One pass of describing; blocks its caller (run it off the main thread). Notes saved before
// an error or a cancellation stay saved.
class TopicIndexer {
public:
    TopicIndexer(NoteStore &store, TopicWriter &writer, QString model);
    // Throws ModelFailure, StoreError, or CancellationError once `cancelled` is set.
    TopicPass pass(int limit, const std::atomic<bool> *cancelled = nullptr);

private:
    std::vector<QString> describe(const QString &text);

    NoteStore &m_store;
    TopicWriter &m_writer;
    QString m_model;
};

// Normalised expansions by search key (lowercase, single spaces); concurrent requests for
// one key share one call. Evicts the key stored first. Caches no failure. Any thread.
class ExpansionCache {
public:
    explicit ExpansionCache(int capacity) : m_capacity(capacity) {}
    static QString key(const QString &text);
    // Blocks until the words are there. Throws what the expander throws.
    std::vector<QString> terms(const QString &text, QueryExpanding &expander);

private:
    struct Running {
        bool done = false;
        bool failed = false;
        std::exception_ptr error;
        std::vector<QString> words;
    };
    std::mutex m_mutex;
    std::condition_variable m_finished;
    std::map<QString, std::vector<QString>> m_entries;
    std::map<QString, std::shared_ptr<Running>> m_running;
    std::vector<QString> m_order;
    int m_capacity;
};

} // namespace tovra
