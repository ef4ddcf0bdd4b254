// The one symbol tovranotes-highlight.so exports: the highlighter finds the engine through it.
#include "TovraHighlightEngine/HighlightJSEngine.h"

namespace {

// The caller owns the engine it gets. On failure the answer is null and `failure` holds the
// reason, because a thrown HighlightLoadFailure is caught here and copied out.
tovra::HighlightScriptEngine *makeEngine(const QString &bundleSource, const QStringList &autoDetectLanguages,
                                         const tovra::HighlightLimits &limits, tovra::HighlightLoadFailure &failure)
{
    try {
        return new tovra::HighlightJSEngine(bundleSource, autoDetectLanguages, limits);
    } catch (const tovra::HighlightLoadFailure &why) {
        failure = why;
    } catch (const std::exception &error) {
        // Standard exceptions, such as std::bad_alloc or a watchdog thread that cannot start,
        // carry no load kind, so they are reported as contextUnavailable.
        failure = {tovra::HighlightLoadKind::contextUnavailable, QString::fromUtf8(error.what())};
    }
    return nullptr;
}

const tovra::HighlightEngineEntry entry = [] {
    tovra::HighlightEngineEntry e;
    e.make = &makeEngine;
    e.endProcess = &tovra::HighlightJSEngine::endProcess;
    return e;
}();

} // namespace

extern "C" __attribute__((visibility("default"))) const tovra::HighlightEngineEntry *tovra_highlight_engine()
{
    return &entry;
}
