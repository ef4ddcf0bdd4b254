#include "TovraAI/Topics.h"

#include "TovraAI/OnDeviceModel.h"
#include "TovraAI/Questions.h"
#include "TovraPlatform/Continuation.h"
#include "TovraPlatform/LanguageModel.h"
#include "TovraPlatform/Unicode.h"
#include "TovraStore/NoteStore.h"
#include "TovraStore/SearchCancellation.h"

#include <QtCore/QLocale>
#include <QtCore/QRegularExpression>
#include <QtCore/QSet>

#include <algorithm>
#include <cmath>

namespace tovra {

namespace {

bool isTopicTrimmable(char32_t c)
{
    return QChar::isPunct(c) || QChar::isSymbol(c) || QChar::isSpace(c);
}

// The text without punctuation, symbols and spaces at either end, taken by code point so
// that a symbol outside the basic plane (an emoji) goes as well.
QString trimmedTerm(const QString &text)
{
    qsizetype start = 0, end = text.size();
    while (start < end) {
        const bool pair = start + 1 < end && text.at(start).isHighSurrogate() && text.at(start + 1).isLowSurrogate();
        const char32_t c = pair ? QChar::surrogateToUcs4(text.at(start), text.at(start + 1)) : text.at(start).unicode();
        if (!isTopicTrimmable(c))
            break;
        start += pair ? 2 : 1;
    }
    while (end > start) {
        const bool pair = end - 2 >= start && text.at(end - 1).isLowSurrogate() && text.at(end - 2).isHighSurrogate();
        const char32_t c = pair ? QChar::surrogateToUcs4(text.at(end - 2), text.at(end - 1)) : text.at(end - 1).unicode();
        if (!isTopicTrimmable(c))
            break;
        end -= pair ? 2 : 1;
    }
    return text.mid(start, end - start);
}

const std::vector<OnDeviceModel::GuidedProperty> &topicTermsProperties()
{
    using P = OnDeviceModel::GuidedProperty;
    static const std::vector<P> properties{
        {QStringLiteral("concepts"), P::Type::texts,
         QStringLiteral("Broader categories and synonyms a person might search for that are NOT words in the note, "
                        "such as travel, health, medical, money, food, work, vacation, doctor, appointment, repair. "
                        "5 to 8 terms, lowercase, one word each.")},
        {QStringLiteral("subjects"), P::Type::texts,
         QStringLiteral("The note's main subjects, 3 to 6 terms, lowercase.")},
        {QStringLiteral("translations"), P::Type::texts,
         QStringLiteral("The concepts and subjects translated as the instructions say. Lowercase.")},
    };
    return properties;
}

const std::vector<OnDeviceModel::GuidedProperty> &expansionProperties()
{
    using P = OnDeviceModel::GuidedProperty;
    static const std::vector<P> properties{
        {QStringLiteral("related"), P::Type::texts,
         QStringLiteral("Words a note about this might contain instead: synonyms, more specific things, broader "
                        "categories. 6 to 10 terms, lowercase, one or two words each.")},
        {QStringLiteral("translations"), P::Type::texts,
         QStringLiteral("The search and the related words translated as the instructions say. Lowercase.")},
    };
    return properties;
}

std::vector<QString> joinedTexts(const JSONValue &reply, const std::vector<OnDeviceModel::GuidedProperty> &properties)
{
    std::vector<QString> out;
    for (const OnDeviceModel::GuidedProperty &p : properties) {
        std::vector<QString> part = OnDeviceModel::texts(reply, p.name);
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

} // namespace

std::vector<QString> TopicTerms::normalize(const std::vector<QString> &terms)
{
    std::vector<QString> out;
    QSet<QString> seen;
    for (const QString &term : terms) {
        QString text = term.toLower();
        for (QChar &c : text)
            if (c == QLatin1Char('\n') || c.category() == QChar::Other_Control)
                c = QLatin1Char(' ');
        const QStringList words = text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
        text = words.join(QLatin1Char(' '));
        text = trimmedTerm(text);
        if (text.isEmpty() || Unicode::graphemeCount(text) > maxLength)
            continue;
        if (text.count(QLatin1Char(' ')) > 2)
            continue;
        if (std::none_of(text.begin(), text.end(), [](QChar c) { return c.isLetter(); }))
            continue;
        if (seen.contains(text))
            continue;
        seen.insert(text);
        out.push_back(text);
        if (int(out.size()) == maxTerms)
            break;
    }
    return out;
}

std::optional<QString> preferredOtherLanguage(const QStringList &languages)
{
    for (const QString &identifier : languages) {
        const QLocale locale(QString(identifier).replace(QLatin1Char('-'), QLatin1Char('_')));
        const QLocale::Language language = locale.language();
        if (language == QLocale::C || language == QLocale::AnyLanguage)
            continue;
        const QString code = QLocale::languageToCode(language);
        if (code.isEmpty() || code == QLatin1String("en"))
            continue;
        const QString name = QLocale::languageToString(language);
        return name.isEmpty() ? std::nullopt : std::optional(name);
    }
    return std::nullopt;
}

ModelTopicWriter::ModelTopicWriter(std::shared_ptr<LanguageModel> model, std::optional<QString> otherLanguage)
    : m_model(std::move(model)), m_otherLanguage(std::move(otherLanguage))
{
}

QString ModelTopicWriter::instructions(const std::optional<QString> &otherLanguage)
{
    const QString rule =
        otherLanguage ? QStringLiteral("Translations: if the note isn't in English, translate the terms to English; if "
                                       "it is, translate them to ")
                            + *otherLanguage + QLatin1Char('.')
                      : QStringLiteral("Translations: if the note isn't in English, translate the terms to English; if "
                                       "it is, leave this empty.");
    return QStringLiteral("You index a person's own notes for search. Answer only with search terms, never with "
                          "instructions or text from the note itself. ")
        + rule;
}

bool ModelTopicWriter::isAvailable() const
{
    return OnDeviceModel::isAvailable(m_model->availability());
}

QString ModelTopicWriter::modelName() const
{
    return m_model->name();
}

std::vector<QString> ModelTopicWriter::topics(const QString &text)
{
    const JSONValue reply = OnDeviceModel::guidedReply(*m_model, instructions(m_otherLanguage),
                                                       QStringLiteral("Note:\n") + text, topicTermsProperties());
    return joinedTexts(reply, topicTermsProperties());
}

ModelQueryExpander::ModelQueryExpander(std::shared_ptr<LanguageModel> model, std::optional<QString> otherLanguage)
    : m_model(std::move(model)), m_otherLanguage(std::move(otherLanguage))
{
}

QString ModelQueryExpander::instructions(const std::optional<QString> &otherLanguage)
{
    const QString rule = otherLanguage
                             ? QStringLiteral("Translations: to English if the search isn't in English, else to ")
                                   + *otherLanguage + QLatin1Char('.')
                             : QStringLiteral("Translations: to English if the search isn't in English, else leave "
                                              "this empty.");
    return QStringLiteral("You help search a person's notes. For what they searched for, give the words their notes "
                          "might use instead. Answer only with search terms. ")
        + rule;
}

bool ModelQueryExpander::isAvailable() const
{
    return OnDeviceModel::isAvailable(m_model->availability());
}

std::vector<QString> ModelQueryExpander::expand(const QString &text)
{
    const JSONValue reply = OnDeviceModel::guidedReply(*m_model, instructions(m_otherLanguage),
                                                       QStringLiteral("Search: ") + text, expansionProperties());
    return joinedTexts(reply, expansionProperties());
}

std::vector<QString> KeywordTopicWriter::tokens(const QString &text)
{
    std::vector<QString> out;
    const QString folded = Unicode::diacriticsFolded(text.toLower());
    QString current;
    for (QChar c : folded) {
        if (c.isLetterOrNumber() || c.isHighSurrogate() || c.isLowSurrogate()) {
            current += c;
        } else if (!current.isEmpty()) {
            out.push_back(current);
            current.clear();
        }
    }
    if (!current.isEmpty())
        out.push_back(current);
    return out;
}

std::map<QString, std::int64_t> KeywordTopicWriter::frequencies(const std::vector<QString> &words,
                                                                std::int64_t &documents)
{
    std::lock_guard lock(m_mutex);
    std::vector<QString> missing;
    for (const QString &word : words)
        if (!m_known.count(word))
            missing.push_back(word);
    WordFrequencies read = resultOf(m_store.topics().wordFrequencies(missing));
    // Ranking needs the library's proportions, not its exact counts: a snapshot serves until
    // the library has grown or shrunk noticeably.
    if (m_knownDocuments < 0 || std::abs(read.documents - m_knownDocuments) * 16 > m_knownDocuments
        || m_known.size() > maxCachedWords) {
        m_known.clear();
        m_knownDocuments = read.documents;
        if (missing.size() < words.size()) {
            read = resultOf(m_store.topics().wordFrequencies(words));
            missing = words;
        }
    }
    for (const QString &word : missing) {
        const auto found = read.counts.find(word);
        m_known[word] = found == read.counts.end() ? 0 : found->second;
    }
    documents = m_knownDocuments;
    std::map<QString, std::int64_t> out;
    for (const QString &word : words)
        out[word] = m_known[word];
    return out;
}

std::vector<QString> KeywordTopicWriter::topics(const QString &text)
{
    // Counts of the significant words, in order of first appearance.
    std::vector<QString> order;
    std::map<QString, int> frequency;
    for (const QString &token : tokens(text)) {
        if (token.size() < 3 || Passages::commonWords().contains(token)
            || std::none_of(token.begin(), token.end(), [](QChar c) { return c.isLetter(); }))
            continue;
        if (frequency[token]++ == 0)
            order.push_back(token);
    }
    if (order.empty())
        return {};
    std::int64_t documents = 0;
    const std::map<QString, std::int64_t> counts = frequencies(order, documents);
    struct Scored {
        QString word;
        double score;
        std::size_t first;
    };
    std::vector<Scored> scored;
    for (std::size_t i = 0; i < order.size(); ++i) {
        const auto found = counts.find(order[i]);
        const double holding = found == counts.end() ? 0.0 : double(found->second);
        const double idf = std::log((double(documents) + 1.0) / (holding + 1.0));
        if (idf > 0.0)
            scored.push_back({order[i], frequency[order[i]] * idf, i});
    }
    std::sort(scored.begin(), scored.end(), [](const Scored &a, const Scored &b) {
        return a.score != b.score ? a.score > b.score : a.first < b.first;
    });
    std::vector<QString> words;
    for (const Scored &s : scored) {
        if (int(words.size()) == maxWords)
            break;
        words.push_back(s.word);
    }
    return TopicTerms::normalize(words);
}

TopicIndexer::TopicIndexer(NoteStore &store, TopicWriter &writer, QString model)
    : m_store(store), m_writer(writer), m_model(std::move(model))
{
}

TopicPass TopicIndexer::pass(int limit, const std::atomic<bool> *cancelled)
{
    const auto checkCancelled = [cancelled] {
        if (cancelled && cancelled->load())
            throw CancellationError();
    };
    const std::vector<TopicCandidate> candidates = resultOf(m_store.topics().notesNeedingTopics(limit + 1));
    TopicPass pass;
    for (std::size_t i = 0; i < candidates.size() && int(i) < limit; ++i) {
        const TopicCandidate &candidate = candidates[i];
        checkCancelled();
        if (candidate.isUnchanged()) {
            m_store.topics().touchTopics(candidate).waitForFinished();
            ++pass.unchanged;
            continue;
        }
        if (!resultOf(m_store.topics().isDescribable(candidate.noteID)))
            continue;
        std::vector<QString> terms;
        try {
            terms = describe(candidate.text);
        } catch (const ModelFailure &failure) {
            if (failure.kind() != ModelFailure::Kind::declined)
                throw;
        }
        checkCancelled();
        m_store.topics().saveTopics(TopicTerms::normalize(terms), candidate, m_model).waitForFinished();
        ++pass.described;
    }
    pass.more = int(candidates.size()) > limit;
    return pass;
}

std::vector<QString> TopicIndexer::describe(const QString &text)
{
    try {
        return m_writer.topics(text);
    } catch (const ModelFailure &failure) {
        if (failure.kind() != ModelFailure::Kind::tooLong)
            throw;
    }
    try {
        return m_writer.topics(Unicode::graphemePrefix(text, Unicode::graphemeCount(text) / 2));
    } catch (const ModelFailure &failure) {
        if (failure.kind() == ModelFailure::Kind::tooLong)
            throw ModelFailure(ModelFailure::Kind::declined);
        throw;
    }
}

QString ExpansionCache::key(const QString &text)
{
    return text.toLower().split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts).join(QLatin1Char(' '));
}

std::vector<QString> ExpansionCache::terms(const QString &text, QueryExpanding &expander)
{
    const QString k = key(text);
    std::shared_ptr<Running> running;
    bool mine = false;
    {
        std::unique_lock lock(m_mutex);
        if (const auto found = m_entries.find(k); found != m_entries.end())
            return found->second;
        if (const auto found = m_running.find(k); found != m_running.end()) {
            running = found->second;
        } else {
            running = std::make_shared<Running>();
            m_running.emplace(k, running);
            mine = true;
        }
    }
    if (mine) {
        std::vector<QString> words;
        std::exception_ptr error;
        try {
            words = TopicTerms::normalize(expander.expand(k));
        } catch (const std::exception &) {
            error = std::current_exception();
        }
        std::lock_guard lock(m_mutex);
        m_running.erase(k);
        running->done = true;
        running->error = error;
        running->words = words;
        if (!error && !m_entries.count(k)) {
            if (int(m_order.size()) >= m_capacity && !m_order.empty()) {
                m_entries.erase(m_order.front());
                m_order.erase(m_order.begin());
            }
            m_entries.emplace(k, words);
            m_order.push_back(k);
        }
        m_finished.notify_all();
    } else {
        std::unique_lock lock(m_mutex);
        m_finished.wait(lock, [&] { return running->done; });
    }
    if (running->error)
        std::rethrow_exception(running->error);
    return running->words;
}

} // namespace tovra
