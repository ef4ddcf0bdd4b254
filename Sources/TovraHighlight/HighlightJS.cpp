/*
 * Colours code by running highlight.js on one serial queue and turning its HTML into tokens.
 * Public calls return futures: the first request queues the load, and jobs reach the engine
 * through engine(), which loads it once or remembers that it failed. The engine, the resolve cache
 * and the sorted language list are used inside queue jobs, so they need no lock of their own.
 * Without an engine, jobs answer with empty results.
 */
#include "TovraHighlight/HighlightJS.h"

#include "TovraHighlight/HTMLTokenParser.h"
#include "TovraHighlight/HighlightEngine.h"
#include "TovraHighlight/HighlightLoadError.h"
#include "TovraHighlight/HighlightLog.h"

#include "TovraPlatform/SerialQueue.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>

namespace tovra {

Q_LOGGING_CATEGORY(logHighlight, "tovranotes.highlight")

namespace {

// Gives a failed read a type that engine() catches as an AppError, so it ends in the failed state
// with the file's error as the reason.
class HighlightReadError : public AppError {
public:
    explicit HighlightReadError(const QString &text) : AppError(text.toStdString()) {}
};

QString highlightDefaultScript()
{
    const auto path = HighlightResources::scriptPath();
    if (!path)
        throw HighlightLoadError(HighlightLoadError::Kind::resourceMissing);
    QFile file(*path);
    if (!file.open(QIODevice::ReadOnly))
        throw HighlightReadError(QStringLiteral("couldn't read %1: %2").arg(*path, file.errorString()));
    return QString::fromUtf8(file.readAll());
}

// Compares digit runs by value: "Fortran 2" before "Fortran 10".
int highlightCompareNames(const QString &a, const QString &b)
{
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < a.size() && j < b.size()) {
        if (a[i].isDigit() && b[j].isDigit() && a[i].unicode() < 128 && b[j].unicode() < 128) {
            qsizetype iEnd = i;
            qsizetype jEnd = j;
            while (iEnd < a.size() && a[iEnd].unicode() >= u'0' && a[iEnd].unicode() <= u'9')
                ++iEnd;
            while (jEnd < b.size() && b[jEnd].unicode() >= u'0' && b[jEnd].unicode() <= u'9')
                ++jEnd;
            qsizetype iStart = i;
            qsizetype jStart = j;
            // Leading zeros are skipped but one digit always stays: "007" compares as "7" and
            // "000" as "0".
            while (iStart + 1 < iEnd && a[iStart] == u'0')
                ++iStart;
            while (jStart + 1 < jEnd && b[jStart] == u'0')
                ++jStart;
            // Without leading zeros the longer run is the larger number, and runs of equal length
            // compare digit by digit. Nothing is converted to an integer, so a run of any length
            // is fine.
            if (iEnd - iStart != jEnd - jStart)
                return iEnd - iStart < jEnd - jStart ? -1 : 1;
            const int digits = QStringView(a).mid(iStart, iEnd - iStart).compare(QStringView(b).mid(jStart, jEnd - jStart));
            if (digits != 0)
                return digits;
            i = iEnd;
            j = jEnd;
            continue;
        }
        // Letter case is folded away, so names differing only in case compare equal here and
        // languageOrder() has to separate them.
        const char32_t x = QChar::toCaseFolded(a[i].unicode());
        const char32_t y = QChar::toCaseFolded(b[j].unicode());
        if (x != y)
            return x < y ? -1 : 1;
        ++i;
        ++j;
    }
    if (i < a.size())
        return 1;
    if (j < b.size())
        return -1;
    return 0;
}

} // namespace

std::optional<QString> HighlightResources::scriptPath()
{
    const QString path = QStringLiteral(":/tovrahighlight/highlight.bundle.js");
    if (QFile::exists(path))
        return path;
    return std::nullopt;
}

const QStringList &HighlightJS::autoDetectLanguages()
{
    static const QStringList ids = {
        "c",    "cpp",  "fortran", "perl",   "javascript", "java",    "python",     "rust",    "go",     "swift", "typescript",
        "bash", "sql",  "json",    "yaml",   "xml",        "css",     "kotlin",     "ruby",    "php",    "csharp", "objectivec",
        "haskell", "scala", "r",   "matlab", "lua",        "makefile", "dockerfile", "markdown", "diff",
    };
    return ids;
}

HighlightJS &HighlightJS::shared()
{
    static HighlightJS instance;
    return instance;
}

HighlightJS::HighlightJS() : HighlightJS(highlightDefaultScript) {}

HighlightJS::HighlightJS(ScriptLoader loadScript) : HighlightJS(std::move(loadScript), HighlightLimits{}) {}

// Stores the loader without calling it; the script is read by the first job that needs the engine.
HighlightJS::HighlightJS(ScriptLoader loadScript, const HighlightLimits &limits)
    : m_loadScript(std::move(loadScript))
    , m_limits(std::make_unique<HighlightLimits>(limits))
    , m_queue(std::make_unique<SerialQueue>(QStringLiteral("tovranotes.highlight")))
{
    // The reset runs on the queue because the engine must die on the thread that made it, and
    // sync() makes the exit handler wait for it. The callback captures this, so it must be removed
    // before the object goes.
    HighlightEngineLibrary::addOwner(this, [this] { m_queue->sync([this] { m_engine.reset(); }); });
}

HighlightJS::~HighlightJS()
{
    // Comes first so that an exit handler starting later no longer finds a callback into this
    // object.
    HighlightEngineLibrary::removeOwner(this);
    // The context dies on the thread that made it.
    m_queue->post([this] { m_engine.reset(); });
    m_queue.reset();
}

// Takes effect only if set before the first request, as the observer is called once, when the load
// is queued.
void HighlightJS::setStartObserver(std::function<void(const QFuture<void> &)> observer)
{
    m_startObserver = std::move(observer);
}

void HighlightJS::startOnFirstRequest()
{
    // The exchange lets exactly one caller queue the load. Another caller's job may get ahead of
    // it, which does no harm: a job that needs the engine calls engine() itself.
    if (m_started.exchange(true))
        return;
    QFuture<void> loading = m_queue->async([this] { engine(); });
    if (m_startObserver)
        m_startObserver(loading);
}

// To be called on the queue only. The state leaves unloaded once, for ready or failed, and never
// changes again. Callers must check for null even when ready, since the exit handler may have
// dropped the engine.
HighlightScriptEngine *HighlightJS::engine()
{
    switch (m_state.load()) {
    case State::ready:
        return m_engine.get();
    case State::failed:
        return nullptr;
    case State::unloaded:
        break;
    }
    QElapsedTimer elapsed;
    elapsed.start();
    QString reason;
    try {
        // Read before the library is asked for, so a missing script never loads the library.
        const QString source = m_loadScript();
        HighlightLoadFailure failure;
        const HighlightEngineEntry *library = HighlightEngineLibrary::entry(failure);
        if (library)
            m_engine.reset(library->make(source, autoDetectLanguages(), *m_limits, failure));
        // Covers both failures: no library, where entry() filled the failure, and a library whose
        // make() returned no engine.
        if (!m_engine)
            throw HighlightLoadError(failure.kind, failure.message);
        m_state = State::ready;
        qCInfo(logHighlight, "highlight.js loaded in %s",
               qPrintable(QStringLiteral("%1 seconds").arg(double(elapsed.nsecsElapsed()) / 1e9, 0, 'f', 3)));
        return m_engine.get();
    } catch (const HighlightLoadError &error) {
        reason = error.description();
    } catch (const AppError &error) {
        reason = QString::fromUtf8(error.what());
    }
    m_engine.reset();
    m_state = State::failed;
    qCCritical(logHighlight, "highlight.js unavailable: %s", qPrintable(reason));
    return nullptr;
}

QFuture<void> HighlightJS::warmUp()
{
    startOnFirstRequest();
    return m_queue->async([this] {
        HighlightScriptEngine *e = engine();
        if (e && !m_compiledAutoDetectLanguages) {
            e->compileAutoDetectLanguages();
            // Set whatever the call answered, so repeated warm-ups don't compile again.
            m_compiledAutoDetectLanguages = true;
        }
    });
}

QFuture<HighlightResult> HighlightJS::highlight(const QString &code, const std::optional<QString> &language)
{
    // Checked before anything starts, so a text that is too long neither loads the engine nor
    // waits in the queue.
    if (code.size() > maximumLength)
        return QtFuture::makeReadyFuture(HighlightResult::empty());
    startOnFirstRequest();
    return m_queue->async([this, code, language] {
        std::optional<QString> id;
        // A name that resolves to nothing leaves the id empty, and the engine is then called as if
        // no language had been given.
        if (language)
            id = resolveHere(*language);
        HighlightScriptEngine *e = engine();
        if (!e)
            return HighlightResult::empty();
        // The answer when the engine gives none or its HTML doesn't match: no tokens, but still
        // the language the caller's name resolved to.
        HighlightResult none;
        none.language = id;
        std::optional<HighlightAnswer> answer = e->highlight(code, id);
        if (!answer)
            return none;
        HighlightResult result;
        result.language = std::move(answer->language);
        // Without HTML there is nothing to parse; the result carries whatever language the answer
        // held and no tokens.
        if (!answer->html)
            return result;
        // Token positions index into the code, so they hold only if the HTML spells out that very
        // text.
        std::optional<QList<HighlightToken>> tokens = HTMLTokenParser::tokens(*answer->html, code);
        if (!tokens) {
            qCCritical(logHighlight, "highlight.js output did not reproduce the input; leaving it unhighlighted");
            return none;
        }
        result.tokens = std::move(*tokens);
        return result;
    });
}

QFuture<QList<HighlightLanguage>> HighlightJS::languages()
{
    startOnFirstRequest();
    return m_queue->async([this] {
        if (m_sortedLanguages)
            return *m_sortedLanguages;
        HighlightScriptEngine *e = engine();
        if (!e)
            return QList<HighlightLanguage>{};
        QList<HighlightLanguage> list = e->languages();
        std::sort(list.begin(), list.end(), languageOrder);
        // Kept only after the engine was available; the empty list for a missing engine isn't
        // stored.
        m_sortedLanguages = list;
        return list;
    });
}

QFuture<std::optional<QString>> HighlightJS::resolve(const QString &name)
{
    startOnFirstRequest();
    return m_queue->async([this, name] { return resolveHere(name); });
}

// Runs on the queue, like the jobs that call it. Names the engine doesn't know are cached as well,
// so asking again costs no script call, while a missing engine leaves no entry.
std::optional<QString> HighlightJS::resolveHere(const QString &name)
{
    const auto cached = m_resolved.constFind(name);
    if (cached != m_resolved.constEnd())
        return *cached;
    HighlightScriptEngine *e = engine();
    if (!e)
        return std::nullopt;
    std::optional<QString> id = e->resolve(name);
    // A full cache evicts nothing: new names are still resolved, just not stored, which bounds the
    // memory that arbitrary names can take.
    if (m_resolved.size() < resolveCacheLimit)
        m_resolved.insert(name, id);
    return id;
}

QFuture<QStringList> HighlightJS::javaScriptGlobalNames()
{
    startOnFirstRequest();
    return m_queue->async([this] {
        HighlightScriptEngine *e = engine();
        return e ? e->globalNames() : QStringList{};
    });
}

// Names that compare equal, such as "Fortran 02" and "fortran 2", are ordered by id, so their
// order doesn't hang on how the engine listed them.
bool HighlightJS::languageOrder(const HighlightLanguage &a, const HighlightLanguage &b)
{
    const int byName = highlightCompareNames(a.name, b.name);
    if (byName != 0)
        return byName < 0;
    return a.id < b.id;
}

} // namespace tovra
