// highlight.js running inside one SpiderMonkey context. Made, used and destroyed on one thread
// (the HighlightJS queue). The global has no host functions: a replaced script can only
// mis-highlight. Every call runs under a time limit and the heap under a cap; a call that runs
// out of time answers nothing and the engine goes on working.
#pragma once

#include "TovraHighlight/HighlightTypes.h"

#include "TovraPlatform/AppError.h"

#include <chrono>
#include <memory>

namespace tovra {

class HighlightLoadError : public AppError {
public:
    enum class Kind { evaluationFailed, resourceMissing, contextUnavailable, apiMissing };

    HighlightLoadError(Kind kind, QString message = {});
    Kind kind() const { return m_kind; }
    // "evaluation failed: …", "highlight.bundle.js not found", …
    QString description() const;

private:
    Kind m_kind;
    QString m_message;
};

struct HighlightLimits {
    std::chrono::milliseconds call{2000};
    std::chrono::milliseconds load{10000};
    // The JavaScript heap's cap.
    uint32_t heapBytes = 64u * 1024 * 1024;
};

class HighlightJSEngine {
public:
    // The detection sample's length, in UTF-16 units.
    static constexpr int sampleLength = 2048;

    // Sets the engine up for the process, once; shut down at exit. Call it before making anything
    // static that holds an engine, so that the engine outlives it.
    static void initializeProcess();

    // Evaluates the bundle, then the glue script; throws HighlightLoadError.
    HighlightJSEngine(const QString &bundleSource, const QStringList &autoDetectLanguages,
                      const HighlightLimits &limits = {});
    ~HighlightJSEngine();
    HighlightJSEngine(const HighlightJSEngine &) = delete;
    HighlightJSEngine &operator=(const HighlightJSEngine &) = delete;

    // Absent: the output is not usable (no answer, a throw, time ran out, or HTML that does not
    // reproduce the code).
    std::optional<HighlightResult> highlight(const QString &code, const std::optional<QString> &id);
    // Unsorted, as highlight.js lists them; malformed entries dropped.
    QList<HighlightLanguage> languages();
    std::optional<QString> resolve(const QString &name);
    QStringList globalNames();
    // Compiles the detection grammars; false when the call failed.
    bool compileAutoDetectLanguages();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace tovra
