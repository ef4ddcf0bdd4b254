/*
 * Drives the highlighter through its asynchronous calls and waits for each answer with resultOf()
 * where the answer matters. Most tests load a small fake script whose output is predictable and
 * which leaves marks on the global object, so javaScriptGlobalNames() shows what ran inside the
 * engine. Failures are checked from two sides: the caller gets a plain result, and the log gets a
 * fixed line, collected by a message handler. The last test runs the embedded bundle with the
 * default limits.
 */
#include "TovraHighlight/HighlightJS.h"
#include "TovraHighlight/HighlightLoadError.h"
#include "TovraPlatform/Continuation.h"

#include "TovraPlatform/AppError.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include <QtCore/QSet>

using namespace tovra;

namespace {

// A stand-in for highlight.js: every language marks the whole code as one keyword, detection
// looks for "def " (python) or "int " (cpp), and each detection leaves its input's length on the
// global object ("sample2048") so the tests can see what was sampled.
const char *const kFakeHighlightScript = R"JS(
globalThis.hljs = (function () {
  const defs = {
    cpp: { name: 'C++', aliases: ['cc', 'hpp'] },
    python: { name: 'Python', aliases: ['py'] },
    f10: { name: 'Fortran 10', aliases: [] },
    f2: { name: 'Fortran 2', aliases: [] },
    zeta: { name: 'abc', aliases: [] },
    alpha: { name: 'ABC', aliases: [] },
    broken: { name: 'Broken', aliases: [] },
    loop: { name: 'Loop', aliases: [] },
    thrower: { name: 'Thrower', aliases: [] }
  };
  let compiles = 0;
  const find = function (name) {
    if (Object.prototype.hasOwnProperty.call(defs, name)) return defs[name];
    for (const id in defs) if (defs[id].aliases.includes(name)) return defs[id];
    return undefined;
  };
  const esc = function (s) { return s.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;'); };
  const mark = function (code) { return code.length ? '<span class="hljs-keyword">' + esc(code) + '</span>' : ''; };
  const detect = function (code) {
    globalThis['sample' + code.length] = true;
    if (code === '') globalThis['compiled' + (++compiles)] = true;
    if (code.indexOf('def ') >= 0) return 'python';
    if (code.indexOf('int ') >= 0) return 'cpp';
    return undefined;
  };
  return {
    configure: function () {},
    listLanguages: function () { return Object.keys(defs); },
    getLanguage: find,
    highlightAuto: function (code) {
      const language = detect(code);
      return { value: language ? mark(code) : esc(code), language: language };
    },
    highlight: function (code, options) {
      if (options.language === 'loop') for (;;) {}
      if (options.language === 'broken') return { value: esc(code) + 'x' };
      if (options.language === 'thrower') throw new TypeError('a secret message');
      return { value: mark(code) };
    }
  };
})();
)JS";

// Collects the highlighter's critical log lines while it lives. Qt's handler is a plain function
// without a context argument, so the current instance is reached through a static pointer, and
// only one capture may exist at a time. Declare it before the highlighter under test, so that it
// is destroyed after it.
class HighlightLogCapture {
public:
    HighlightLogCapture()
    {
        // Set before the handler is installed, so the first message already finds its target.
        s_current = this;
        m_previous = qInstallMessageHandler(record);
    }
    ~HighlightLogCapture()
    {
        // The previous handler returns first; only then is the pointer cleared.
        qInstallMessageHandler(m_previous);
        s_current = nullptr;
    }
    QStringList lines()
    {
        // Messages may arrive from another thread, so the list is copied under the same lock that
        // record() takes.
        std::lock_guard lock(m_mutex);
        return m_lines;
    }

private:
    static void record(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        // Other categories and severities are dropped here, which lets tests compare the whole
        // list with the exact lines they expect.
        if (s_current && type == QtCriticalMsg && QLatin1String(context.category) == QLatin1String("tovranotes.highlight")) {
            std::lock_guard lock(s_current->m_mutex);
            s_current->m_lines.append(message);
        }
    }
    static inline HighlightLogCapture *s_current = nullptr;
    QtMessageHandler m_previous = nullptr;
    std::mutex m_mutex;
    QStringList m_lines;
};

// The short call limit keeps the test with the endless loop quick; loading gets ten times as long,
// since it has to evaluate the whole script.
HighlightLimits quickLimits()
{
    HighlightLimits limits;
    limits.call = std::chrono::milliseconds(300);
    limits.load = std::chrono::milliseconds(3000);
    return limits;
}

// Counts how often the script is loaded when given a counter, which must outlive the highlighter
// because the loader keeps the pointer. The counter is atomic so that the loader may run on
// another thread.
std::unique_ptr<HighlightJS> fakeHighlighter(std::atomic<int> *loads = nullptr)
{
    return std::make_unique<HighlightJS>(
        [loads] {
            if (loads)
                ++*loads;
            return QString::fromUtf8(kFakeHighlightScript);
        },
        quickLimits());
}

// The answer expected from the fake's mark(): one token over the whole code. It fits non-empty
// code only, as the fake writes no span for an empty string.
HighlightResult keywordAll(const QString &code, const QString &language)
{
    return {{{0, code.size(), QStringLiteral("keyword")}}, language};
}

} // namespace

TEST(HighlightJS, LengthLimitHoldsEvenWithALanguage)
{
    auto js = fakeHighlighter();
    const QString longest(HighlightJS::maximumLength, u'a');
    EXPECT_EQ(resultOf(js->highlight(longest, QStringLiteral("cpp"))), keywordAll(longest, "cpp"));
    // One character over the limit loses the language as well as the tokens, although the caller
    // named it.
    EXPECT_EQ(resultOf(js->highlight(longest + u'a', QStringLiteral("cpp"))), HighlightResult::empty());
}

TEST(HighlightJS, NamesResolveAndDetectionTakesOver)
{
    auto js = fakeHighlighter();
    // An alias highlights under its canonical id.
    EXPECT_EQ(resultOf(js->resolve(QStringLiteral("py"))), QStringLiteral("python"));
    EXPECT_EQ(resultOf(js->highlight(QStringLiteral("x = 1"), QStringLiteral("py"))), keywordAll("x = 1", "python"));
    // A misspelt name detects.
    EXPECT_EQ(resultOf(js->resolve(QStringLiteral("pyhton"))), std::nullopt);
    EXPECT_EQ(resultOf(js->highlight(QStringLiteral("int x;"), QStringLiteral("pyhton"))), keywordAll("int x;", "cpp"));
    // The code holds neither "int " nor "def ", so detection finds nothing once the name has
    // failed to resolve.
    const HighlightResult unknown = resultOf(js->highlight(QStringLiteral("plain"), QStringLiteral("pyhton")));
    EXPECT_TRUE(unknown.tokens.isEmpty());
    EXPECT_EQ(unknown.language, std::nullopt);
    EXPECT_EQ(resultOf(js->resolve(QString())), std::nullopt);
}

TEST(HighlightJS, LongCodeIsDetectedOnASample)
{
    auto js = fakeHighlighter();
    // 4 + 2044 characters make exactly 2048, the longest code that is still detected whole.
    const QString whole = QStringLiteral("int ") + QString(2044, u'a');
    ASSERT_EQ(whole.size(), 2048);
    EXPECT_EQ(resultOf(js->highlight(whole, std::nullopt)).language, QStringLiteral("cpp"));

    // The line feed sits at index 1500 of 2101 characters, and the sample ends just before it. The
    // second text is 2049 long without a line feed, so it is cut at 2048. In the third the line
    // feed at index 1000 comes too early to be used.
    QString cutAt1500 = QStringLiteral("int ") + QString(1496, u'a') + u'\n' + QString(600, u'b');
    QString noLineFeed = QStringLiteral("int ") + QString(2045, u'a');
    QString earlyLineFeed = QStringLiteral("int ") + QString(996, u'a') + u'\n' + QString(1500, u'b');
    // Only detection sees the sample; the tokens must still cover the full code.
    EXPECT_EQ(resultOf(js->highlight(cutAt1500, std::nullopt)), keywordAll(cutAt1500, "cpp"));
    EXPECT_EQ(resultOf(js->highlight(noLineFeed, std::nullopt)), keywordAll(noLineFeed, "cpp"));
    EXPECT_EQ(resultOf(js->highlight(earlyLineFeed, std::nullopt)), keywordAll(earlyLineFeed, "cpp"));
    // Read after all the calls, since each detection adds its sample length to the globals. The
    // full lengths 2049 and 2501 must be missing.
    const QStringList names = resultOf(js->javaScriptGlobalNames());
    EXPECT_TRUE(names.contains("sample1500"));
    EXPECT_TRUE(names.contains("sample2048"));
    EXPECT_FALSE(names.contains("sample2049"));
    EXPECT_FALSE(names.contains("sample2501"));

    // A sample that detects nothing: no tokens, no language.
    const QString plain(3000, u'z');
    EXPECT_EQ(resultOf(js->highlight(plain, std::nullopt)), HighlightResult::empty());
}

TEST(HighlightJS, AMissingScriptLogsOnceAndIsNeverRetried)
{
    HighlightLogCapture log;
    std::atomic<int> loads = 0;
    HighlightJS js(
        [&loads]() -> QString {
            ++loads;
            throw HighlightLoadError(HighlightLoadError::Kind::resourceMissing);
        },
        quickLimits());
    EXPECT_EQ(resultOf(js.highlight(QStringLiteral("int x;"), QStringLiteral("cpp"))), HighlightResult::empty());
    EXPECT_TRUE(resultOf(js.languages()).isEmpty());
    EXPECT_EQ(resultOf(js.resolve(QStringLiteral("cpp"))), std::nullopt);
    // Waiting matters here: isReady() is then read after the attempt has ended.
    js.warmUp().waitForFinished();
    EXPECT_FALSE(js.isReady());
    // Four requests share a single load attempt, so the failure is remembered and not only the
    // success.
    EXPECT_EQ(loads.load(), 1);
    EXPECT_EQ(log.lines(), QStringList{QStringLiteral("highlight.js unavailable: highlight.bundle.js not found")});
}

TEST(HighlightJS, ScriptsThatFailToLoadSayWhy)
{
    // An hljs object is not enough: in the last row highlight is a number and the other functions
    // are absent. Unlike an exception thrown while highlighting, one thrown while loading is
    // logged with its message.
    const QList<std::pair<QString, QString>> rows = {
        {"var nothing = 1;", "highlight.js unavailable: highlight.js did not define the expected API"},
        {"throw new Error('broken bundle');", "highlight.js unavailable: evaluation failed: Error: broken bundle"},
        {"globalThis.hljs = { highlight: 1 };", "highlight.js unavailable: highlight.js did not define the expected API"},
    };
    for (const auto &[script, line] : rows) {
        SCOPED_TRACE(script.toStdString());
        // A new capture for each row, so the list holds just that row's line.
        HighlightLogCapture log;
        HighlightJS js([script] { return script; }, quickLimits());
        js.warmUp().waitForFinished();
        EXPECT_FALSE(js.isReady());
        EXPECT_EQ(log.lines(), QStringList{line});
    }
}

TEST(HighlightJS, WarmUpCompilesOnce)
{
    std::atomic<int> loads = 0;
    auto js = fakeHighlighter(&loads);
    js->warmUp().waitForFinished();
    js->warmUp().waitForFinished();
    EXPECT_TRUE(js->isReady());
    EXPECT_EQ(loads.load(), 1);
    // The fake adds compiled1, compiled2 and so on for each detection of an empty string. Finding
    // only the first shows that warming up ran such a detection once and that the second call did
    // not repeat it.
    const QStringList names = resultOf(js->javaScriptGlobalNames());
    EXPECT_TRUE(names.contains("compiled1"));
    EXPECT_FALSE(names.contains("compiled2"));
    // The glue leaves no engine extras behind.
    EXPECT_FALSE(names.contains("WebAssembly"));
    EXPECT_TRUE(names.contains("hljs"));
}

TEST(HighlightJS, TheNameCacheStopsAtAThousand)
{
    auto js = fakeHighlighter();
    // These names are all distinct and unknown to the fake, and their answers are not waited for.
    for (int i = 0; i < 1000; ++i)
        js->resolve(QStringLiteral("name%1").arg(i));
    // Past the limit a name is still answered, just not remembered.
    EXPECT_EQ(resultOf(js->resolve(QStringLiteral("cc"))), QStringLiteral("cpp"));
    EXPECT_EQ(resultOf(js->resolve(QStringLiteral("cc"))), QStringLiteral("cpp"));
}

TEST(HighlightJS, LanguagesSortByNameWithNumbersByValue)
{
    auto js = fakeHighlighter();
    QStringList ids;
    for (const HighlightLanguage &language : resultOf(js->languages()))
        ids.append(language.id);
    // "Fortran 2" comes before "Fortran 10", which a plain text comparison would reverse. "ABC"
    // and "abc" stay together ahead of "Broken", and alpha precedes zeta although the fake defines
    // zeta first.
    EXPECT_EQ(ids, (QStringList{"alpha", "zeta", "broken", "cpp", "f2", "f10", "loop", "python", "thrower"}));
    const auto list = resultOf(js->languages());
    const auto cpp = std::find_if(list.begin(), list.end(), [](const HighlightLanguage &l) { return l.id == "cpp"; });
    // Stops the test before the iterator is dereferenced if the language is missing.
    ASSERT_NE(cpp, list.end());
    EXPECT_EQ(*cpp, (HighlightLanguage{"cpp", "C++", {"cc", "hpp"}}));
}

TEST(HighlightJS, FailingCallsAnswerPlainCodeAndTheEngineGoesOn)
{
    HighlightLogCapture log;
    auto js = fakeHighlighter();
    // The < makes the fake escape its output, so the parser has to decode it to match the code.
    const QString code = QStringLiteral("x < y");
    // Runs forever: interrupted, answered without tokens, logged once for the language.
    EXPECT_EQ(resultOf(js->highlight(code, QStringLiteral("loop"))), (HighlightResult{{}, "loop"}));
    EXPECT_EQ(resultOf(js->highlight(code, QStringLiteral("loop"))), (HighlightResult{{}, "loop"}));
    // A normal call straight after the interrupted ones shows that the engine is still usable.
    EXPECT_EQ(resultOf(js->highlight(code, QStringLiteral("cpp"))), keywordAll(code, "cpp"));
    // The fake appends an x, so the HTML spells six characters against the five of the code and
    // the parse is refused. The language is kept, only the tokens go.
    EXPECT_EQ(resultOf(js->highlight(code, QStringLiteral("broken"))), (HighlightResult{{}, "broken"}));
    EXPECT_EQ(resultOf(js->highlight(code, QStringLiteral("thrower"))), (HighlightResult{{}, "thrower"}));
    const QStringList lines = log.lines();
    // Five calls leave three lines: the second timeout of the same language is silent and the cpp
    // call succeeds. The check must stop the test, as the lines are indexed next.
    ASSERT_EQ(lines.size(), 3) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines[0].startsWith("highlight.js highlight ran out of time"));
    EXPECT_EQ(lines[1], "highlight.js output did not reproduce the input; leaving it unhighlighted");
    // The exception's name only: its message never reaches the log.
    EXPECT_EQ(lines[2], "highlight.js highlight threw TypeError");
}

TEST(HighlightJS, TheEmbeddedBundleHighlightsCpp)
{
    HighlightJS js;
    const QString code = QStringLiteral("class Shape : public Base {};\nint area(int w) { return w; }\n");
    const HighlightResult result = resultOf(js.highlight(code, QStringLiteral("c++")));
    EXPECT_EQ(result.language, QStringLiteral("cpp"));
    // A set, because the test asks which scopes occur, not where or how often.
    QSet<QString> scopes;
    for (const HighlightToken &token : result.tokens)
        scopes.insert(token.scope);
    EXPECT_TRUE(scopes.contains("keyword")) << scopes.values().join(' ').toStdString();
    EXPECT_TRUE(scopes.contains("type"));
    EXPECT_TRUE(scopes.contains("title.class"));
    EXPECT_TRUE(scopes.contains("title"));
    // No language is given, so this one goes through detection with the real grammars.
    EXPECT_EQ(resultOf(js.highlight(QStringLiteral("{\"a\": [1, 2, true]}"), std::nullopt)).language, QStringLiteral("json"));
    // Only highlight.js and the standard objects: no host functions.
    const QStringList names = resultOf(js.javaScriptGlobalNames());
    EXPECT_TRUE(names.contains("hljs"));
    for (const char *host : {"print", "load", "read", "readline", "quit", "os", "WebAssembly"})
        EXPECT_FALSE(names.contains(QLatin1String(host))) << host;
    EXPECT_GT(resultOf(js.languages()).size(), 150);
}
