// The on-device assistant of an open library: the model's availability and the progress of
// search by meaning for the screens, the background loop that describes notes a few at a
// time, related words for a search and the notebooks kept out of the assistant. Main thread.
#pragma once

#include "TovraCore/Entities.h"
#include "TovraPlatform/LanguageModel.h"
#include "TovraStore/StoreTopics.h"

#include <QtCore/QFuture>
#include <QtCore/QObject>
#include <QtCore/QSet>
#include <QtCore/QString>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tovra {

class ExpansionCache;
class NoteStore;
class QueryExpanding;
class TopicWriter;
class TranslationService;

class AIService : public QObject {
    Q_OBJECT
public:
    using Duration = std::chrono::milliseconds;
    // Runs `callback` on the main thread after `delay` (a single-shot timer; tests step it).
    using Scheduler = std::function<void(Duration delay, std::function<void()> callback)>;

    // Without a model the backend that has none; the topic writer is the model's while it is
    // available and the keyword writer otherwise.
    explicit AIService(NoteStore &store, std::shared_ptr<LanguageModel> model = nullptr, QObject *parent = nullptr);
    ~AIService() override;

    // Reads availability, kept-out notebooks and status, then starts describing after
    // `startDelay` when search by meaning is on.
    void start();
    bool started() const { return m_started; }

    OnDeviceAvailability availability() const { return m_availability; }
    // Described and describable notes; none before the first read or after a failed one.
    std::optional<TopicIndexStatus> status() const { return m_status; }
    bool describing() const { return m_describing; }
    // Whether notes can be described now: by the model, or by their own words without one.
    bool canDescribe() const;
    // Notebooks whose notes the assistant never sees.
    const QSet<QString> &keptOut() const { return m_keptOut; }
    // The "aiMeaningSearch" setting: on unless it holds false.
    bool meaningSearch() const;

    QFuture<void> refreshStatus();
    // Stores the choice, reads the set back; letting a notebook in describes its notes at once.
    QFuture<void> setNotebook(const QString &notebookID, bool keptOut);
    // Off waits for the loop to end, then removes every note's words.
    QFuture<void> setMeaningSearch(bool on);
    QFuture<void> describeAllAgain();

    // At most one loop: starting one cancels the one before.
    void startDescribing(Duration delay);
    void stop();
    // Finishes once the running loop (if any) has ended.
    QFuture<void> stopAndWait();
    bool looping() const { return m_loop != nullptr; }
    // One pass of at most `passLimit` notes; true when more are waiting.
    QFuture<bool> describeSome();

    // Related words for a search text, or none (model unavailable, setting off, a text that
    // isn't 3 to 200 characters of plain words).
    QFuture<std::optional<std::vector<QString>>> expansion(const QString &text);
    // Notes about the same things as `noteID`, best first.
    QFuture<std::vector<NoteSummary>> relatedNotes(NoteStore &store, const QString &noteID, int limit);
    // Stands in for the topic store's related notes where set (tests of the screens).
    std::function<QFuture<std::vector<NoteSummary>>(const QString &, int)> relatedFinder;

    // The model and what is made from it (availability read again); tests put scripted ones in.
    void setLanguageModel(std::shared_ptr<LanguageModel> model);
    void setTopicWriter(std::shared_ptr<TopicWriter> writer);
    void setQueryExpander(std::shared_ptr<QueryExpanding> expander);
    LanguageModel &languageModel() const { return *m_model; }
    const std::shared_ptr<LanguageModel> &model() const { return m_model; }
    // The query expander made from the model (the Ask window's questions use it).
    const std::shared_ptr<QueryExpanding> &queryExpander() const { return m_expander; }
    // What the assistant sheet translates with: this computer's Apertium unless set.
    const std::shared_ptr<TranslationService> &translation() const { return m_translation; }
    void setTranslation(std::shared_ptr<TranslationService> translation) { m_translation = std::move(translation); }

    static constexpr int passLimit = 8;
    Duration startDelay{15000};
    Duration busyInterval{250};
    Duration idleInterval{60000};
    Scheduler scheduler;

signals:
    void availabilityChanged();
    void statusChanged();
    void describingChanged();
    void keptOutChanged();

private:
    struct Loop {
        std::atomic<bool> cancelled = false;
        bool inPass = false;
        bool ended = false;
        std::vector<std::shared_ptr<QPromise<void>>> waiters;
    };
    void setAvailability(OnDeviceAvailability availability);
    void setStatus(std::optional<TopicIndexStatus> status);
    void setDescribing(bool describing);
    void setKeptOut(const QSet<QString> &keptOut);
    void schedule(const std::shared_ptr<Loop> &loop, Duration delay);
    void wake(const std::shared_ptr<Loop> &loop);
    static void endLoop(const std::shared_ptr<Loop> &loop);
    TopicWriter &activeWriter() const;

    NoteStore &m_store;
    std::shared_ptr<LanguageModel> m_model;
    std::shared_ptr<TopicWriter> m_modelWriter;
    std::shared_ptr<TopicWriter> m_keywordWriter;
    std::shared_ptr<QueryExpanding> m_expander;
    std::shared_ptr<ExpansionCache> m_expansions;
    std::shared_ptr<TranslationService> m_translation;
    bool m_started = false;
    OnDeviceAvailability m_availability = OnDeviceAvailability::unavailable;
    std::optional<TopicIndexStatus> m_status;
    bool m_describing = false;
    QSet<QString> m_keptOut;
    std::shared_ptr<Loop> m_loop;
    std::shared_ptr<Loop> m_passLoop; // the loop whose pass runs now
    QFuture<void> m_pass;             // the running pass's work, waited for on release
};

} // namespace tovra
