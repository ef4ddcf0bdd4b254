// Questions answered from the notes: the significant words of a text, notes cut into
// passages under their headings, the best passages within a budget, and the numbered passages
// asked of the model with the numbers it cites mapped back. Pure parts any thread; the model's
// and the store's calls block their caller (run them off the main thread).
#pragma once

#include "TovraAI/OnDeviceModel.h"
#include "TovraCore/Blocks.h"

#include <QtCore/QSet>
#include <QtCore/QString>

#include <memory>
#include <optional>
#include <vector>

namespace tovra {

class LanguageModel;
class NoteStore;
class QueryExpanding;

struct Passage {
    QString noteID;
    QString noteTitle;
    std::optional<QString> heading{}; // the last heading above; none before the first
    std::optional<QString> anchorID{};
    QString text;
    std::vector<QString> topics{}; // the note's stored topic words
    friend bool operator==(const Passage &, const Passage &) = default;
};

struct NotesAnswer {
    QString text;
    std::vector<Passage> sources; // cited, in the model's order, without repeats
    friend bool operator==(const NotesAnswer &, const NotesAnswer &) = default;
};

namespace Passages {

constexpr qsizetype maxLength = 700;
constexpr qsizetype budget = 2800;
constexpr qsizetype placeLength = 80;

// Question and function words (English, Norwegian, Swedish, Danish) that never count.
const QSet<QString> &commonWords();
// Lowercased, split at every user-perceived character that is neither a letter nor a number
// (a letter with its combining marks counts as a letter), words of at least three such
// characters that aren't common words.
QSet<QString> words(const QString &text);
// The note title and the heading, each cut to placeLength, the empty ones left out, joined by " › ".
QString place(const Passage &passage);
// The note's blocks packed greedily into passages of at most maxLength characters.
std::vector<Passage> split(const std::vector<Block> &blocks, const QString &noteID, const QString &title);
// By score (query stems found), highest first and stable; never score 0, at most 3 of a
// note, within the budget.
std::vector<Passage> best(const std::vector<Passage> &passages, const QSet<QString> &terms, qsizetype budget);

} // namespace Passages

// A model answering from numbered passages. Throws ModelFailure.
class QuestionAnswering {
public:
    struct Reply {
        QString text;
        std::vector<std::int64_t> used; // 1-based passage numbers
    };
    virtual ~QuestionAnswering() = default;
    virtual Reply answer(const QString &question, const std::vector<Passage> &passages) = 0;
};

class ModelQuestionAnswering final : public QuestionAnswering {
public:
    explicit ModelQuestionAnswering(std::shared_ptr<LanguageModel> model) : m_model(std::move(model)) {}
    static QString instructions();
    static QString prompt(const QString &question, const std::vector<Passage> &passages);
    static const std::vector<OnDeviceModel::GuidedProperty> &replySchema();
    Reply answer(const QString &question, const std::vector<Passage> &passages) override;

private:
    std::shared_ptr<LanguageModel> m_model;
};

// One question over the library: the passages of the best-matching notes, then the model.
class NotesQuestions {
public:
    static constexpr int noteLimit = 8;
    static inline const QString nothingFound = QStringLiteral("I couldn't find anything about that in your notes.");

    NotesQuestions(NoteStore &store, QuestionAnswering &model, QueryExpanding *expander)
        : m_store(store), m_model(model), m_expander(expander)
    {
    }
    // Throws the store's search error.
    std::vector<Passage> passages(const QString &question);
    // Throws the search error or the model's.
    NotesAnswer answer(const QString &question);
    // The cited passages: numbers out of range ignored, repeats dropped.
    static std::vector<Passage> sources(const std::vector<std::int64_t> &used, const std::vector<Passage> &passages);

private:
    NoteStore &m_store;
    QuestionAnswering &m_model;
    QueryExpanding *m_expander;
};

} // namespace tovra
