// 2,000 lines of C++ from the libstdc++ headers (build-essential installs them): our highlight
// call (queue, engine, reading the HTML back, the check) beside highlight.js called directly in
// a context of its own, warm, in the same run; and detection on a 2,048-unit sample beside
// highlight.js's own detection of the same text among the same candidates.
#include "BenchSupport.h"

#include "TovraHighlight/HighlightJS.h"
#include "TovraHighlight/HighlightEngine.h"

#include <QtCore/QFile>

#include <jsapi.h>
#include <js/CallAndConstruct.h>
#include <js/CompilationAndEvaluation.h>
#include <js/GlobalObject.h>
#include <js/Initialization.h>
#include <js/Realm.h>
#include <js/SourceText.h>
#include <js/String.h>

#include <cstdio>
#include <cstring>

using namespace tovra;

namespace {

// The flags reserve the slots SpiderMonkey needs on a global object, so a class without them could
// not serve here.
const JSClass kBenchGlobalClass = {"bench", JSCLASS_GLOBAL_FLAGS, &JS::DefaultGlobalClassOps, nullptr, nullptr, nullptr};

// highlight.js in a bare context: the floor.
class RawHighlightJS {
public:
    // Makes no JS_Init call itself, so the engine must already run in this process. Then the order
    // is fixed: context, self-hosted code, global, and the realm entered before any script is
    // compiled.
    explicit RawHighlightJS(const QString &bundle)
    {
        m_cx = JS_NewContext(64u * 1024 * 1024);
        JS::InitSelfHostedCode(m_cx);
        JS::RealmOptions options;
        m_global.emplace(m_cx, JS_NewGlobalObject(m_cx, &kBenchGlobalClass, nullptr, JS::FireOnNewGlobalHook, options));
        // This guard leaves the realm when the constructor returns, which is why call() enters it
        // again.
        JSAutoRealm realm(m_cx, *m_global);
        JS::InitRealmStandardClasses(m_cx);
        JS::RootedValue ignored(m_cx);
        evaluate(bundle, &ignored);
        QStringList quoted;
        for (const QString &id : HighlightJS::autoDetectLanguages())
            quoted << QLatin1Char('\'') + id + QLatin1Char('\'');
        // Stores two functions on the global, so a timed call passes only the text. The candidates
        // are captured once: ids a and b turn %1 into 'a','b'. With ignoreIllegals highlight.js
        // goes on past syntax it finds illegal instead of giving up.
        evaluate(QStringLiteral("globalThis.bench = (function (subset) { return {"
                                "  highlight: function (code) { return hljs.highlight(code, { language: 'cpp', ignoreIllegals: true }).value.length; },"
                                "  detect: function (code) { return hljs.highlightAuto(code, subset).language; }"
                                "}; })([%1]);")
                     .arg(quoted.join(u',')),
                 &ignored);
    }
    // The persistent root has to go before its context. Members are destroyed only after this body
    // has run, so the reset must be explicit.
    ~RawHighlightJS()
    {
        m_global.reset();
        JS_DestroyContext(m_cx);
    }

    void highlight(const QString &code) { call("highlight", code); }
    void detect(const QString &code) { call("detect", code); }

private:
    // The caller must be inside the realm. The script text is borrowed, not copied, which works
    // because the source outlives this synchronous evaluation.
    void evaluate(const QString &source, JS::MutableHandleValue result)
    {
        JS::CompileOptions options(m_cx);
        JS::SourceText<char16_t> text;
        if (!text.init(m_cx, reinterpret_cast<const char16_t *>(source.utf16()), size_t(source.size()),
                       JS::SourceOwnership::Borrowed)
            || !JS::Evaluate(m_cx, options, text, result))
            std::fprintf(stderr, "the floor's script failed\n");
    }
    // Needs the bench object set up by the constructor. The text is copied into a new JavaScript
    // string on every call, so the floor's time includes that copy; the result is dropped.
    void call(const char *function, const QString &code)
    {
        JSAutoRealm realm(m_cx, *m_global);
        JS::RootedValue bench(m_cx);
        JS::RootedObject global(m_cx, *m_global);
        JS_GetProperty(m_cx, global, "bench", &bench);
        JS::RootedObject object(m_cx, &bench.toObject());
        JS::RootedValueArray<1> arguments(m_cx);
        arguments[0].setString(JS_NewUCStringCopyN(m_cx, reinterpret_cast<const char16_t *>(code.utf16()), size_t(code.size())));
        JS::RootedValue result(m_cx);
        if (!JS_CallFunctionName(m_cx, object, function, arguments, &result))
            std::fprintf(stderr, "the floor's %s failed\n", function);
    }

    JSContext *m_cx = nullptr;
    // Rooting needs a live context, so this stays empty until the constructor has made one.
    std::optional<JS::PersistentRootedObject> m_global;
};

// The name is both label and selector: "highlight" prints highlight_2000_lines, any other name
// prints name_sample. Times of 30 and 24 ms give a ratio of 1.25; the limit is only printed, not
// enforced.
void highlightReport(const char *name, double ours, double floor)
{
    std::printf("%s_%s: %.3f ms\n%s_floor: %.3f ms\n%s_ratio: %.2f x (at most 1.5)\n", name,
                std::strcmp(name, "highlight") == 0 ? "2000_lines" : "sample", ours, name, floor, name, ours / floor);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString code = bench::libstdcxxLines(2000);
    const QString sample = code.left(HighlightScriptEngine::sampleLength);
    // The last line has no line break after it to count, hence the one added: 1,999 breaks make
    // 2,000 lines.
    std::printf("corpus: %lld lines of libstdc++ headers, %lld UTF-16 units\n", static_cast<long long>(code.count(u'\n') + 1),
                static_cast<long long>(code.size()));

    HighlightJS highlighter;
    // The warm-up loads the engine's library, which starts the engine for the process: the floor's
    // context too.
    highlighter.warmUp().waitForFinished();
    QFile bundleFile(*HighlightResources::scriptPath());
    bundleFile.open(QIODevice::ReadOnly);
    RawHighlightJS raw(QString::fromUtf8(bundleFile.readAll()));

    const std::optional<QString> cpp = QStringLiteral("cpp");
    const HighlightResult check = highlighter.highlight(code, cpp).result();
    // A highlighter that returns nothing would look very fast, so the run stops before any figure
    // is printed.
    if (check.tokens.isEmpty()) {
        std::fprintf(stderr, "no tokens: the highlighter is not working\n");
        return 1;
    }
    // Warm both.
    for (int i = 0; i < 3; ++i) {
        highlighter.highlight(code, cpp).waitForFinished();
        raw.highlight(code);
    }
    // Waiting on the future makes our figure cover the whole asynchronous call; the floor runs
    // directly on this thread.
    const auto [ours, floor] = bench::interleavedMedians(
        9, [&] { highlighter.highlight(code, cpp).waitForFinished(); }, [&] { raw.highlight(code); });
    highlightReport("highlight", ours, floor);

    // Detection tries the other candidate languages too, which the C++ rounds above never touched,
    // so it gets a warm-up of its own.
    for (int i = 0; i < 6; ++i) {
        highlighter.highlight(sample, std::nullopt).waitForFinished();
        raw.detect(sample);
    }
    const auto [detect, detectFloor] = bench::interleavedMedians(
        9, [&] { highlighter.highlight(sample, std::nullopt).waitForFinished(); }, [&] { raw.detect(sample); });
    highlightReport("detect", detect, detectFloor);
    return 0;
}
