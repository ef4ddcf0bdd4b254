// The syntax highlighter of the application: highlight.js in an embedded engine on a queue of
// its own. The engine (its library, its context and its threads) loads with the first request,
// once, off the main thread; a load that fails is logged and never tried again, and from then on
// every answer is empty. No failure reaches a caller.
#pragma once

#include "TovraHighlight/SyntaxHighlighter.h"

#include <QtCore/QHash>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

namespace tovra {

class HighlightScriptEngine;
class SerialQueue;
struct HighlightLimits;

namespace HighlightResources {
// The embedded "highlight.bundle.js", when the executable carries it.
std::optional<QString> scriptPath();
} // namespace HighlightResources

class HighlightJS final : public SyntaxHighlighter {
public:
    // Answers highlight.js's source text or throws an AppError.
    using ScriptLoader = std::function<QString()>;

    // The longest code, in UTF-16 units, that is highlighted.
    static constexpr qsizetype maximumLength = 200000;
    // The most names `resolve` remembers.
    static constexpr qsizetype resolveCacheLimit = 1000;
    // The 31 languages automatic detection chooses among.
    static const QStringList &autoDetectLanguages();

    // The application's one highlighter, made on first use.
    static HighlightJS &shared();

    // Loads the embedded bundle.
    HighlightJS();
    // Nothing is loaded here; `limits` shortens the engine's time limits for tests.
    explicit HighlightJS(ScriptLoader loadScript);
    HighlightJS(ScriptLoader loadScript, const HighlightLimits &limits);
    ~HighlightJS() override;

    // Loads the engine and compiles the detection grammars, once.
    QFuture<void> warmUp();
    bool isReady() const { return m_state.load() == State::ready; }
    // Whether a request has started the engine's load yet.
    bool hasStarted() const { return m_started.load(); }
    // Told, on the thread of the request that starts the engine's load, the load's future. Set
    // before the first request.
    void setStartObserver(std::function<void(const QFuture<void> &)> observer);

    QFuture<HighlightResult> highlight(const QString &code, const std::optional<QString> &language) override;
    QFuture<QList<HighlightLanguage>> languages() override;
    QFuture<std::optional<QString>> resolve(const QString &name) override;
    // The own property names of the engine's global object; empty without an engine.
    QFuture<QStringList> javaScriptGlobalNames();

    // Case-insensitive, digit runs by their value, no locale; equal names by id.
    static bool languageOrder(const HighlightLanguage &a, const HighlightLanguage &b);

private:
    enum class State { unloaded, ready, failed };

    // The first request queues the load ahead of itself and tells the observer.
    void startOnFirstRequest();
    // On the queue.
    HighlightScriptEngine *engine();
    std::optional<QString> resolveHere(const QString &name);

    ScriptLoader m_loadScript;
    std::unique_ptr<HighlightLimits> m_limits;
    std::unique_ptr<HighlightScriptEngine> m_engine;
    std::atomic<State> m_state{State::unloaded};
    std::atomic<bool> m_started{false};
    std::function<void(const QFuture<void> &)> m_startObserver;
    bool m_compiledAutoDetectLanguages = false;
    std::optional<QList<HighlightLanguage>> m_sortedLanguages;
    QHash<QString, std::optional<QString>> m_resolved;
    // Last: it goes first, running what is queued while the rest still lives.
    std::unique_ptr<SerialQueue> m_queue;
};

} // namespace tovra
