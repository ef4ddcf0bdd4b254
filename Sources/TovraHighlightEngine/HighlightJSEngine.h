// highlight.js running inside one SpiderMonkey context, the library tovranotes-highlight.so
// (HighlightEngine.h is its seam). Made, used and destroyed on one thread (the HighlightJS
// queue). The global has no host functions: a replaced script can only mis-highlight.
#pragma once

#include "TovraHighlight/HighlightEngine.h"

#include <memory>

namespace tovra {

class HighlightJSEngine final : public HighlightScriptEngine {
public:
    // Starts the engine for the process, once; `endProcess` shuts it down.
    static void startProcess();
    static void endProcess();

    // Evaluates the bundle, then the glue script; throws HighlightLoadFailure.
    HighlightJSEngine(const QString &bundleSource, const QStringList &autoDetectLanguages,
                      const HighlightLimits &limits = {});
    ~HighlightJSEngine() override;
    HighlightJSEngine(const HighlightJSEngine &) = delete;
    HighlightJSEngine &operator=(const HighlightJSEngine &) = delete;

    std::optional<HighlightAnswer> highlight(const QString &code, const std::optional<QString> &id) override;
    QList<HighlightLanguage> languages() override;
    std::optional<QString> resolve(const QString &name) override;
    QStringList globalNames() override;
    bool compileAutoDetectLanguages() override;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace tovra
