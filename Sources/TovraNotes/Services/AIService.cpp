/*
 * Runs a loop that alternates between sleeping on the scheduler and one describing pass on the
 * shared pool, and answers the screens' questions from the main thread. Each loop is a shared
 * token: the timer callback, the pass and those waiting for its end hold it, so it can be
 * cancelled and replaced without being reused. Operations that clear the stored words first stop
 * the loop and wait for it, then clear, then read the status again. The setting and the model's
 * availability are looked at anew in each pass, so a change takes effect without rebuilding the
 * loop.
 */
#include "TovraNotes/Services/AIService.h"

#include "TovraAI/Topics.h"
#include "TovraAI/Translation.h"
#include "TovraCore/NoteQuery.h"
#include "TovraNotes/Support/Settings.h"
#include "TovraPlatform/Continuation.h"
#include "TovraPlatform/Log.h"
#include "TovraPlatform/SerialQueue.h"
#include "TovraPlatform/Unicode.h"
#include "TovraStore/NoteStore.h"
#include "TovraStore/SearchCancellation.h"
#include "TovraStore/StoreError.h"

#include <QtCore/QLocale>
#include <QtCore/QPromise>
#include <QtCore/QTimer>

namespace tovra {

namespace {

QFuture<void> finishedAIFuture()
{
    QPromise<void> promise;
    promise.start();
    promise.finish();
    return promise.future();
}

} // namespace

AIService::AIService(NoteStore &store, std::shared_ptr<LanguageModel> model, QObject *parent)
    : QObject(parent), m_store(store), m_keywordWriter(std::make_shared<KeywordTopicWriter>(store)),
      m_translation(std::make_shared<ApertiumTranslation>())
{
    // The service is the timer's context object, so a pending shot is dropped when the service is
    // destroyed.
    scheduler = [this](Duration delay, std::function<void()> callback) {
        QTimer::singleShot(delay, this, std::move(callback));
    };
    setLanguageModel(model ? std::move(model) : std::make_shared<NoLanguageModel>());
}

AIService::~AIService()
{
    stop();
    // The pass works on the store and the writers: let it end before they go. Short: the token
    // raised above ends it after at most one note's keyword pass and its write.
    m_pass.waitForFinished();
}

// `model` must not be null; the constructor puts NoLanguageModel in its place. The writer, the
// expander and the cache are rebuilt together because they all depend on the model.
void AIService::setLanguageModel(std::shared_ptr<LanguageModel> model)
{
    m_model = std::move(model);
    const std::optional<QString> other = preferredOtherLanguage(QLocale::system().uiLanguages());
    m_modelWriter = std::make_shared<ModelTopicWriter>(m_model, other);
    m_expander = std::make_shared<ModelQueryExpander>(m_model, other);
    m_expansions = std::make_shared<ExpansionCache>(64);
    setAvailability(m_model->availability());
}

// Fills both slots with the same writer, so activeWriter() returns it whichever way its check
// goes.
void AIService::setTopicWriter(std::shared_ptr<TopicWriter> writer)
{
    m_modelWriter = writer;
    m_keywordWriter = std::move(writer);
}

void AIService::setQueryExpander(std::shared_ptr<QueryExpanding> expander)
{
    m_expander = std::move(expander);
    // A fresh cache, so words from the previous expander aren't given out as this one's. A lookup
    // already running keeps the old pair.
    m_expansions = std::make_shared<ExpansionCache>(64);
}

TopicWriter &AIService::activeWriter() const
{
    return m_modelWriter->isAvailable() ? *m_modelWriter : *m_keywordWriter;
}

bool AIService::canDescribe() const
{
    return activeWriter().isAvailable();
}

bool AIService::meaningSearch() const
{
    return Settings().aiMeaningSearch();
}

void AIService::start()
{
    m_started = true;
    setAvailability(m_model->availability());
    whenFinished(this, m_store.topics().notebooksKeptOutOfAI(), [this](QFuture<QSet<QString>> read) {
        try {
            setKeptOut(resultOf(read));
        } catch (const std::exception &) {
            setKeptOut({});
        }
    });
    refreshStatus();
    if (meaningSearch())
        startDescribing(startDelay);
}

// The returned future finishes after a failed read too, with the status set to none, so callers
// chained on it always go on.
QFuture<void> AIService::refreshStatus()
{
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    whenFinished(this, m_store.topics().topicIndexStatus(), [this, done](QFuture<TopicIndexStatus> read) {
        try {
            setStatus(resultOf(read));
        } catch (const std::exception &) {
            setStatus(std::nullopt);
        }
        done->finish();
    });
    return done->future();
}

QFuture<void> AIService::setNotebook(const QString &notebookID, bool keptOut)
{
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    whenFinished(this, m_store.topics().setNotebook(notebookID, keptOut), [this, done, keptOut](QFuture<void> set) {
        try {
            // The write has already ended here; this call only rethrows its failure. The set is
            // read back either way, so the screens show what the store holds.
            set.waitForFinished();
        } catch (const std::exception &) {
            qCCritical(logAI) << "Couldn't change a notebook's AI setting";
        }
        whenFinished(this, m_store.topics().notebooksKeptOutOfAI(), [this, done, keptOut](QFuture<QSet<QString>> read) {
            try {
                setKeptOut(resultOf(read));
            } catch (const std::exception &) {
                // The set keeps its value until the next read that works.
            }
            whenFinished(this, refreshStatus(), [this, done, keptOut] {
                if (!keptOut && meaningSearch())
                    startDescribing(Duration(0));
                done->finish();
            });
        });
    });
    return done->future();
}

QFuture<void> AIService::setMeaningSearch(bool on)
{
    // Stored before the loop starts, because describeSome() reads the setting again and would do
    // nothing while it is off.
    Settings().setAIMeaningSearch(on);
    if (on) {
        startDescribing(Duration(0));
        return refreshStatus();
    }
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    // Clearing has to wait for the loop to end: a pass still running could write words back after
    // they were removed.
    whenFinished(this, stopAndWait(), [this, done] {
        whenFinished(this, m_store.topics().clearTopics(), [this, done](QFuture<void>) {
            whenFinished(this, refreshStatus(), [done] { done->finish(); });
        });
    });
    return done->future();
}

// The loop is stopped before the words are cleared and starts again only with search by meaning
// on; otherwise the index stays empty.
QFuture<void> AIService::describeAllAgain()
{
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    whenFinished(this, stopAndWait(), [this, done] {
        whenFinished(this, m_store.topics().clearTopics(), [this, done](QFuture<void>) {
            whenFinished(this, refreshStatus(), [this, done] {
                if (meaningSearch())
                    startDescribing(Duration(0));
                done->finish();
            });
        });
    });
    return done->future();
}

void AIService::startDescribing(Duration delay)
{
    stop();
    // A new token for each loop. Resetting the old one's flag could revive a loop whose callback
    // is still pending.
    m_loop = std::make_shared<Loop>();
    schedule(m_loop, delay);
}

void AIService::stop()
{
    if (!m_loop)
        return;
    // Moving the pointer out makes looping() false at once, even while the cancelled loop's pass
    // is still finishing.
    std::shared_ptr<Loop> loop = std::move(m_loop);
    loop->cancelled = true;
    // A sleeping loop ends now; one in a pass ends when the pass returns.
    if (!loop->inPass)
        endLoop(loop);
}

QFuture<void> AIService::stopAndWait()
{
    // Copied first, since stop() empties m_loop. A sleeping loop is ended inside stop(), so only
    // one in a pass gets a waiter.
    std::shared_ptr<Loop> loop = m_loop;
    stop();
    if (!loop || loop->ended)
        return finishedAIFuture();
    auto waiter = std::make_shared<QPromise<void>>();
    waiter->start();
    loop->waiters.push_back(waiter);
    return waiter->future();
}

// May be reached more than once for a loop, for instance from stop() and later from its leftover
// timer callback; `ended` makes the repeats harmless. Static, so it also works when the service is
// gone.
void AIService::endLoop(const std::shared_ptr<Loop> &loop)
{
    if (loop->ended)
        return;
    loop->ended = true;
    for (const std::shared_ptr<QPromise<void>> &waiter : loop->waiters)
        waiter->finish();
    loop->waiters.clear();
}

void AIService::schedule(const std::shared_ptr<Loop> &loop, Duration delay)
{
    // `scheduler` can be replaced by one that outlives the service, hence the guard; the loop's
    // waiters are then still released.
    scheduler(delay, [guard = QPointer<AIService>(this), loop] {
        if (guard)
            guard->wake(loop);
        else
            endLoop(loop);
    });
}

void AIService::wake(const std::shared_ptr<Loop> &loop)
{
    if (loop->cancelled || loop->ended) {
        endLoop(loop);
        return;
    }
    loop->inPass = true;
    // Hands the token to describeSome(), which takes it before returning, so stop() can cancel
    // this very pass.
    m_passLoop = loop;
    whenFinished(this, describeSome(), [this, loop](QFuture<bool> pass) {
        loop->inPass = false;
        // describeSome reports its failures itself and always gives a value.
        const bool more = !pass.isCanceled() && pass.resultCount() > 0 && resultOf(pass);
        // Cancelled during the pass: stop() left the ending to this point, and the waiters are
        // released here instead of another wake being scheduled.
        if (loop->cancelled) {
            endLoop(loop);
            return;
        }
        // With the default intervals, 250 ms while notes are waiting and a minute otherwise. A
        // failed pass counts as nothing waiting, so it is retried after the longer pause.
        schedule(loop, more ? busyInterval : idleInterval);
    });
}

QFuture<bool> AIService::describeSome()
{
    // The loop's token when the loop runs this pass, else one of its own.
    const std::shared_ptr<Loop> loop = m_passLoop ? std::move(m_passLoop) : std::make_shared<Loop>();
    m_passLoop.reset();
    setAvailability(m_model->availability());
    TopicWriter &writer = activeWriter();
    if (!writer.isAvailable() || !meaningSearch())
        return QtFuture::makeReadyFuture(false);
    setDescribing(true);
    auto promise = std::make_shared<QPromise<bool>>();
    promise->start();
    // Shared ownership keeps the writer alive on the pool even if setTopicWriter() or
    // setLanguageModel() replaces it during the pass. The captured `loop` does the same for the
    // cancel flag, which is passed as a raw pointer.
    std::shared_ptr<TopicWriter> held = &writer == m_modelWriter.get() ? m_modelWriter : m_keywordWriter;
    NoteStore *store = &m_store;
    QFuture<TopicPass> work = SharedPool::async([store, held, loop] {
        return TopicIndexer(*store, *held, held->modelName()).pass(passLimit, &loop->cancelled);
    });
    // Only its end is waited for (its failure is reported below), so it holds none.
    auto passed = std::make_shared<QPromise<void>>();
    passed->start();
    m_pass = passed->future();
    afterFinished(work, [passed](QFuture<TopicPass>) { passed->finish(); });
    whenFinished(this, work, [this, promise](QFuture<TopicPass> finished) {
        bool more = false;
        try {
            const TopicPass pass = resultOf(finished);
            if (pass.described > 0)
                refreshStatus();
            more = pass.more;
        } catch (const CancellationError &) {
            // Stopped on purpose.
        } catch (const ModelFailure &failure) {
            if (failure.kind() != ModelFailure::Kind::unavailable)
                qCCritical(logAI) << "Describing notes failed";
        } catch (const std::exception &) {
            qCCritical(logAI) << "Describing notes failed";
        }
        // Cleared before the promise finishes, so whoever waits for the pass already sees
        // describing() as false.
        setDescribing(false);
        promise->addResult(more);
        promise->finish();
    });
    return promise->future();
}

// Signals only a real change, as do the three setters below; describeSome() calls this on each
// pass and would otherwise notify the screens every time.
void AIService::setAvailability(OnDeviceAvailability availability)
{
    if (m_availability == availability)
        return;
    m_availability = availability;
    emit availabilityChanged();
}

void AIService::setStatus(std::optional<TopicIndexStatus> status)
{
    if (m_status == status)
        return;
    m_status = status;
    emit statusChanged();
}

void AIService::setDescribing(bool describing)
{
    if (m_describing == describing)
        return;
    m_describing = describing;
    emit describingChanged();
}

void AIService::setKeptOut(const QSet<QString> &keptOut)
{
    if (m_keptOut == keptOut)
        return;
    m_keptOut = keptOut;
    emit keptOutChanged();
}

QFuture<std::optional<std::vector<QString>>> AIService::expansion(const QString &text)
{
    using Words = std::optional<std::vector<QString>>;
    if (!meaningSearch() || m_availability != OnDeviceAvailability::available)
        return QtFuture::makeReadyFuture(Words());
    // Characters as the reader sees them: an emoji or an accented letter counts once.
    const qsizetype length = text.size() < 3 ? text.size() : Unicode::graphemeCount(text);
    const std::optional<NoteQuery> query = NoteQuery::parse(text);
    if (length < 3 || length > 200 || !query || !query->isPlainText())
        return QtFuture::makeReadyFuture(Words());
    // Captures the cache and expander rather than `this`, so the work doesn't touch members from a
    // pool thread. A model failure becomes no words; other exceptions travel on in the future.
    return SharedPool::async([cache = m_expansions, expander = m_expander, text]() -> Words {
        try {
            return cache->terms(text, *expander);
        } catch (const ModelFailure &) {
            return std::nullopt;
        }
    });
}

QFuture<std::vector<NoteSummary>> AIService::relatedNotes(NoteStore &store, const QString &noteID, int limit)
{
    if (relatedFinder)
        return relatedFinder(noteID, limit);
    return store.topics().relatedNotes(noteID, limit);
}

} // namespace tovra
