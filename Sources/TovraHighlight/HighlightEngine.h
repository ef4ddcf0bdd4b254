// The seam between the highlighter and its script engine. The engine (highlight.js in SpiderMonkey)
// lives in a library of its own beside the executable, tovranotes-highlight.so, which the
// highlighter loads on its first request: a process that never colours code never maps the
// engine or starts its threads. QtCore only, so that the library shares nothing else.
#pragma once

#include "TovraHighlight/HighlightTypes.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

namespace tovra {

struct HighlightLimits {
    std::chrono::milliseconds call{2000};
    std::chrono::milliseconds load{10000};
    // The JavaScript heap's cap.
    uint32_t heapBytes = 64u * 1024 * 1024;
};

// Why the engine couldn't be made.
enum class HighlightLoadKind { evaluationFailed, resourceMissing, contextUnavailable, apiMissing, libraryMissing };

struct HighlightLoadFailure {
    HighlightLoadKind kind = HighlightLoadKind::contextUnavailable;
    QString message;
};

// What highlight.js made of one code text.
struct HighlightAnswer {
    // Its HTML; absent when it chose no language.
    std::optional<QString> html;
    std::optional<QString> language;
};

// highlight.js in one script context. Made, used and destroyed on one thread (the highlighter's
// queue). Every call runs under the limits' time and the heap under their cap; a call that fails
// or runs out of time answers nothing, and the engine goes on working.
class HighlightScriptEngine {
public:
    // The detection sample's length, in UTF-16 units.
    static constexpr int sampleLength = 2048;

    virtual ~HighlightScriptEngine() = default;

    // Absent: no usable answer (none, a throw, or time ran out).
    virtual std::optional<HighlightAnswer> highlight(const QString &code, const std::optional<QString> &id) = 0;
    // Unsorted, as highlight.js lists them; malformed entries dropped.
    virtual QList<HighlightLanguage> languages() = 0;
    virtual std::optional<QString> resolve(const QString &name) = 0;
    virtual QStringList globalNames() = 0;
    // Compiles the detection grammars; false when the call failed.
    virtual bool compileAutoDetectLanguages() = 0;
};

// What the engine library answers through its one exported function, `entrySymbol`.
struct HighlightEngineEntry {
    static constexpr int currentVersion = 1;
    static constexpr char libraryName[] = "tovranotes-highlight.so";
    static constexpr char entrySymbol[] = "tovra_highlight_engine";
    using Function = const HighlightEngineEntry *(*)();

    // currentVersion of the library's build: a library of another build is refused.
    int version = currentVersion;
    // Evaluates the bundle, then the glue script, in a context of its own; none, with `failure`
    // filled, when that failed. The caller owns the engine.
    HighlightScriptEngine *(*make)(const QString &bundleSource, const QStringList &autoDetectLanguages,
                                   const HighlightLimits &limits, HighlightLoadFailure &failure) = nullptr;
    // Shuts the engine down for the process once every engine is gone; nothing is made after it.
    void (*endProcess)() = nullptr;
};

namespace HighlightEngineLibrary {
// The library beside the running executable, loaded on the first call (once, any thread); none,
// with `failure` filled, when it can't be loaded.
const HighlightEngineEntry *entry(HighlightLoadFailure &failure);
// At exit, once the library is loaded, every owner's `dropEngines` runs, then the engine shuts
// down for the process: the library's own statics, made as it loaded, go before any made earlier
// (the shared highlighter), and the engine must be down before them. An owner removes itself
// before it goes; `dropEngines` destroys its engines on their own thread and waits.
void addOwner(const void *owner, std::function<void()> dropEngines);
void removeOwner(const void *owner);
} // namespace HighlightEngineLibrary

} // namespace tovra
