/*
 * Runs highlight.js in a SpiderMonkey context and turns its JavaScript answers into Qt values. The
 * constructor starts the process-wide library state, makes a context, evaluates the bundle and
 * then the glue script, and keeps the glue's object rooted for the engine's life. Later requests
 * enter the realm, convert their arguments, go through Impl::call, then root and check the answer.
 * A watchdog thread shares the context with the engine's thread and asks it to stop once an armed
 * deadline passes. Load failures are thrown as HighlightLoadFailure, while a failed request gives
 * an absent, empty or false answer.
 */
#include "TovraHighlightEngine/HighlightJSEngine.h"

#include "TovraHighlight/HighlightLog.h"

#include <QtCore/QSet>

#include <jsapi.h>
#include <js/Array.h>
#include <js/CallAndConstruct.h>
#include <js/CompilationAndEvaluation.h>
#include <js/Conversions.h>
#include <js/Exception.h>
#include <js/GlobalObject.h>
#include <js/Initialization.h>
#include <js/Interrupt.h>
#include <js/Realm.h>
#include <js/SourceText.h>
#include <js/String.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace tovra {

// The library's own category of the same name: it shares no code with the application.
Q_LOGGING_CATEGORY(logHighlight, "tovranotes.highlight")

namespace {

// Checks that highlight.js is there, quietens it and answers the five functions the engine calls.
constexpr char16_t kHighlightGlueScript[] = uR"JS((function (candidates, sampleLength) {
  'use strict';
  const hljs = globalThis.hljs;
  if (typeof hljs !== 'object' || hljs === null || typeof hljs.highlight !== 'function') return null;
  const quiet = function () {};
  globalThis.console = Object.freeze({ log: quiet, info: quiet, warn: quiet, error: quiet, debug: quiet, trace: quiet });
  delete globalThis.WebAssembly;
  hljs.configure({ classPrefix: 'hljs-' });
  const ids = new Map();
  for (const id of hljs.listLanguages()) {
    const definition = hljs.getLanguage(id);
    if (definition && !ids.has(definition)) ids.set(definition, id);
  }
  const subset = candidates.filter(function (id) { return !!hljs.getLanguage(id); });
  const canonical = function (name) {
    const definition = hljs.getLanguage(name);
    return definition ? (ids.get(definition) ?? null) : null;
  };
  const sample = function (code) {
    const cut = code.lastIndexOf('\n', sampleLength);
    return cut > sampleLength / 2 ? code.slice(0, cut) : code.slice(0, sampleLength);
  };
  return Object.freeze({
    resolve: function (name) {
      return (typeof name === 'string' && name.length > 0) ? canonical(name) : null;
    },
    highlight: function (code, id) {
      if (typeof code !== 'string') return null;
      if (typeof id !== 'string') {
        if (code.length <= sampleLength) {
          const result = hljs.highlightAuto(code, subset);
          return [result.value, typeof result.language === 'string' ? result.language : null];
        }
        const detected = hljs.highlightAuto(sample(code), subset).language;
        if (typeof detected !== 'string') return [null, null];
        id = detected;
      }
      return [hljs.highlight(code, { language: id, ignoreIllegals: true }).value, id];
    },
    languages: function () {
      return hljs.listLanguages().map(function (id) {
        const definition = hljs.getLanguage(id) || {};
        const name = typeof definition.name === 'string' ? definition.name : id;
        const aliases = Array.isArray(definition.aliases) ? definition.aliases.map(String) : [];
        return [id, name, aliases];
      });
    },
    compileAutoDetectLanguages: function () { hljs.highlightAuto('', subset); },
    globalNames: function () { return Object.getOwnPropertyNames(globalThis); }
  });
}))JS";

const JSClass kHighlightGlobalClass = {
    "TovraHighlight", JSCLASS_GLOBAL_FLAGS, &JS::DefaultGlobalClassOps, nullptr, nullptr, nullptr};

// The engine's process-wide state: started once, shut down once, never started again.
struct HighlightEngineProcess {
    std::mutex mutex;
    bool started = false;
    // Also set when JS_Init fails, so that the constructor refuses to make a context and
    // endProcess does not shut down a library that never came up.
    bool ended = false;
};

// Asks the context to stop when a call outlives its limit. The interrupt callback only stops
// the script when this watchdog fired for the call in progress.
class HighlightWatchdog {
public:
    explicit HighlightWatchdog(JSContext *cx) : m_cx(cx), m_thread([this] { run(); }) {}
    // The flag changes under the mutex so that run() cannot miss it between its check and its
    // wait; the join then guarantees that the context is not touched by this thread afterwards.
    ~HighlightWatchdog()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_cv.notify_one();
        m_thread.join();
    }

    // Clears the mark of an earlier call before setting the new deadline, so an interrupt request
    // left over from that call cannot stop this one. The notify wakes run() to wait for the new
    // deadline.
    void arm(std::chrono::milliseconds limit)
    {
        std::lock_guard lock(m_mutex);
        m_fired = false;
        m_deadline = std::chrono::steady_clock::now() + limit;
        m_cv.notify_one();
    }
    // Leaves m_fired as it is: call() and the constructor ask fired() after disarming to tell a
    // timeout from other failures.
    void disarm()
    {
        std::lock_guard lock(m_mutex);
        m_deadline.reset();
        m_cv.notify_one();
    }
    bool fired() const { return m_fired.load(); }

private:
    // Holds the mutex except while waiting, and looks at the state afresh after each wake, so
    // spurious wakes do no harm. With a limit of 2000 ms and a call that ends after 30 ms,
    // disarm() wakes the thread early, it finds no deadline and goes back to the open-ended wait.
    void run()
    {
        std::unique_lock lock(m_mutex);
        while (!m_stopping) {
            if (!m_deadline) {
                m_cv.wait(lock);
            } else if (std::chrono::steady_clock::now() >= *m_deadline) {
                // Dropping the deadline makes the watchdog fire at most once for each arm().
                m_deadline.reset();
                // Must come before the interrupt request: the callback runs on the engine's thread
                // and would let the script go on if it still read false.
                m_fired = true;
                JS_RequestInterruptCallback(m_cx);
            } else {
                m_cv.wait_until(lock, *m_deadline);
            }
        }
    }

    JSContext *m_cx;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::optional<std::chrono::steady_clock::time_point> m_deadline;
    std::atomic<bool> m_fired{false};
    bool m_stopping = false;
    // Declared last because the thread starts in the constructor's initializer and uses the
    // members above at once, so they have to be constructed first.
    std::thread m_thread;
};

// Answering false ends the running script without a catchable exception, so a try/catch in the
// bundle cannot swallow the timeout. SpiderMonkey may also run interrupt callbacks for reasons of
// its own, and a late request may reach the next call; in both cases fired() is false and the
// script continues.
bool highlightInterruptCallback(JSContext *cx)
{
    const auto *watchdog = static_cast<const HighlightWatchdog *>(JS_GetContextPrivate(cx));
    return !(watchdog && watchdog->fired());
}

// Copies the characters out, so the text no longer depends on the JavaScript heap. A null string,
// as a failed conversion leaves it, gives no text. A failed copy may leave an exception pending,
// which the callers clear.
std::optional<QString> highlightStringOf(JSContext *cx, JSString *string)
{
    if (!string)
        return std::nullopt;
    const size_t length = JS_GetStringLength(string);
    QString text(qsizetype(length), Qt::Uninitialized);
    if (!JS_CopyStringChars(cx, mozilla::Range<char16_t>(reinterpret_cast<char16_t *>(text.data()), length), string))
        return std::nullopt;
    return text;
}

std::optional<QString> highlightStringValue(JSContext *cx, JS::HandleValue value)
{
    if (!value.isString())
        return std::nullopt;
    return highlightStringOf(cx, value.toString());
}

// Counts by length and not by terminator, so embedded null characters survive. Null on failure; a
// result that is kept must be rooted before the next allocation.
JSString *highlightNewString(JSContext *cx, const QString &text)
{
    return JS_NewUCStringCopyN(cx, reinterpret_cast<const char16_t *>(text.utf16()), size_t(text.size()));
}

} // namespace

struct HighlightJSEngine::Impl {
    JSContext *cx = nullptr;
    HighlightLimits limits;
    std::unique_ptr<HighlightWatchdog> watchdog;
    std::optional<JS::PersistentRootedObject> global;
    // The frozen object of functions the glue script returned; set as the constructor's last step,
    // so call() may rely on it.
    std::optional<JS::PersistentRootedObject> api;
    // Languages whose call already logged running out of time.
    QSet<QString> timedOut;

    // The order matters: persistent roots have to go before their context, and the watchdog thread
    // has to be joined before the context it would interrupt is destroyed. This also runs when the
    // engine's constructor throws halfway, hence the check for a null context.
    ~Impl()
    {
        api.reset();
        global.reset();
        watchdog.reset();
        if (cx)
            JS_DestroyContext(cx);
    }

    // The pending exception's text, cleared; none when there is none.
    std::optional<QString> takeException()
    {
        if (!JS_IsExceptionPending(cx))
            return std::nullopt;
        JS::RootedValue exception(cx);
        const bool got = JS_GetPendingException(cx, &exception);
        JS_ClearPendingException(cx);
        if (!got || exception.isNullOrUndefined())
            return std::nullopt;
        // Converting a thrown object can run its own toString, which may throw in turn. The string
        // is then null, the second clear removes the new exception, and the text becomes "unknown
        // error".
        JSString *string = JS::ToString(cx, exception);
        JS_ClearPendingException(cx);
        return highlightStringOf(cx, string).value_or(QStringLiteral("unknown error"));
    }

    // The exception's name for the log; its message never goes there.
    QString takeExceptionName()
    {
        JS::RootedValue exception(cx);
        const bool got = JS_GetPendingException(cx, &exception);
        JS_ClearPendingException(cx);
        QString name = QStringLiteral("Error");
        if (got && exception.isObject()) {
            JS::RootedObject object(cx, &exception.toObject());
            JS::RootedValue value(cx);
            if (JS_GetProperty(cx, object, "name", &value)) {
                const auto text = highlightStringValue(cx, value);
                // The name comes from the script, so only a short run of letters is accepted,
                // which keeps pieces of the highlighted code out of the log. "TypeError" passes,
                // while "my error" fails on its space and is logged as "Error".
                if (text && !text->isEmpty() && text->size() <= 40
                    && std::all_of(text->begin(), text->end(), [](QChar c) { return c.isLetter(); }))
                    name = *text;
            }
        }
        JS_ClearPendingException(cx);
        return name;
    }

    // The source is borrowed, not copied, so it has to outlive this call. On failure the
    // exception, if there is one, stays pending for the caller to read; `url` only names the
    // script in error positions.
    bool evaluate(const char16_t *source, size_t length, const char *url, JS::MutableHandleValue result)
    {
        JS::CompileOptions options(cx);
        options.setFileAndLine(url, 1);
        JS::SourceText<char16_t> text;
        if (!text.init(cx, source, length, JS::SourceOwnership::Borrowed))
            return false;
        watchdog->arm(limits.load);
        const bool ok = JS::Evaluate(cx, options, text, result);
        watchdog->disarm();
        return ok;
    }

    // A glue function's answer; none when it is missing, threw or ran out of time.
    std::optional<JS::Value> call(const char *function, const JS::HandleValueArray &arguments,
                                  std::chrono::milliseconds limit, const QString &subject = {})
    {
        // Needs the realm entered already, which each public method does with JSAutoRealm before
        // it gets here.
        JS::RootedObject apiObject(cx, *api);
        JS::RootedValue fn(cx);
        if (!JS_GetProperty(cx, apiObject, function, &fn) || !fn.isObject()) {
            JS_ClearPendingException(cx);
            return std::nullopt;
        }
        JS::RootedValue result(cx);
        watchdog->arm(limit);
        const bool ok = JS_CallFunctionValue(cx, apiObject, fn, arguments, &result);
        watchdog->disarm();
        // The value leaves its root here, so a caller has to root it before anything that can
        // collect garbage. A function that returns undefined still counts as an answer.
        if (ok)
            return result.get();
        // A script stopped by the watchdog leaves no pending exception, so this test separates a
        // real throw from a timeout. If neither holds, the call fails without a log line.
        if (JS_IsExceptionPending(cx)) {
            const QString name = takeExceptionName();
            qCCritical(logHighlight, "highlight.js %s threw %s", function, qPrintable(name));
        } else if (watchdog->fired()) {
            // One log line for each function and subject: a second slow Python block finds
            // "highlight python" in the set and stays silent, while a slow "highlight auto" is
            // still reported once.
            const QString key = QLatin1String(function) + u' ' + subject;
            if (!timedOut.contains(key)) {
                timedOut.insert(key);
                qCCritical(logHighlight, "highlight.js %s ran out of time (%s); leaving it unhighlighted", function,
                           qPrintable(subject));
            }
        }
        return std::nullopt;
    }

    std::optional<JS::Value> call(const char *function)
    {
        return call(function, JS::HandleValueArray::empty(), limits.call);
    }

};

namespace {

HighlightEngineProcess &highlightProcess()
{
    static HighlightEngineProcess process;
    return process;
}

} // namespace

// Repeated calls return early, so the library is initialized at most once, even after
// endProcess(). A failed JS_Init is not reported here; the constructor notices it through `ended`.
void HighlightJSEngine::startProcess()
{
    HighlightEngineProcess &process = highlightProcess();
    std::lock_guard lock(process.mutex);
    if (process.started)
        return;
    process.started = true;
    if (!JS_Init())
        process.ended = true;
}

// Does nothing if no engine was ever requested, if initialization failed, or on a second call.
// JS_ShutDown requires that the contexts are gone, so destroy the engines first.
void HighlightJSEngine::endProcess()
{
    HighlightEngineProcess &process = highlightProcess();
    std::lock_guard lock(process.mutex);
    if (!process.started || process.ended)
        return;
    process.ended = true;
    JS_ShutDown();
}

HighlightJSEngine::HighlightJSEngine(const QString &bundleSource, const QStringList &autoDetectLanguages,
                                     const HighlightLimits &limits)
    : d(std::make_unique<Impl>())
{
    startProcess();
    {
        HighlightEngineProcess &process = highlightProcess();
        std::lock_guard lock(process.mutex);
        if (process.ended)
            throw HighlightLoadFailure{HighlightLoadKind::contextUnavailable, {}};
    }
    d->limits = limits;
    d->cx = JS_NewContext(limits.heapBytes);
    if (!d->cx)
        throw HighlightLoadFailure{HighlightLoadKind::contextUnavailable, {}};
    JSContext *cx = d->cx;
    // A context made by JS_NewContext needs this before its first global can be created.
    if (!JS::InitSelfHostedCode(cx))
        throw HighlightLoadFailure{HighlightLoadKind::contextUnavailable, {}};
    d->watchdog = std::make_unique<HighlightWatchdog>(cx);
    // The interrupt callback receives only the context, so this pointer is how it finds the
    // watchdog of its engine.
    JS_SetContextPrivate(cx, d->watchdog.get());
    JS_AddInterruptCallback(cx, highlightInterruptCallback);

    JS::RealmOptions options;
    JSObject *global = JS_NewGlobalObject(cx, &kHighlightGlobalClass, nullptr, JS::FireOnNewGlobalHook, options);
    if (!global)
        throw HighlightLoadFailure{HighlightLoadKind::contextUnavailable, {}};
    d->global.emplace(cx, global);
    JSAutoRealm realm(cx, global);
    if (!JS::InitRealmStandardClasses(cx))
        throw HighlightLoadFailure{HighlightLoadKind::contextUnavailable, {}};

    // Call it straight after the failing step. A thrown exception supplies the message; without
    // one, the watchdog's mark, which survives disarm(), decides between "ran out of time" and
    // "unknown error".
    const auto failed = [&] {
        if (auto text = d->takeException())
            return HighlightLoadFailure{HighlightLoadKind::evaluationFailed, *text};
        return HighlightLoadFailure{HighlightLoadKind::evaluationFailed,
                                    d->watchdog->fired() ? QStringLiteral("ran out of time") : QStringLiteral("unknown error")};
    };

    JS::RootedValue ignored(cx);
    if (!d->evaluate(reinterpret_cast<const char16_t *>(bundleSource.utf16()), size_t(bundleSource.size()),
                     "tovrahighlight:///highlight.bundle.js", &ignored))
        throw failed();

    // The glue script evaluates to a function and does nothing by itself; it runs further down,
    // with the candidates as its argument. It has to follow the bundle, because it reads
    // globalThis.hljs.
    JS::RootedValue glue(cx);
    if (!d->evaluate(kHighlightGlueScript, std::char_traits<char16_t>::length(kHighlightGlueScript),
                     "tovrahighlight:///glue.js", &glue))
        throw failed();
    if (glue.isUndefined())
        throw HighlightLoadFailure{HighlightLoadKind::apiMissing, {}};

    // A rooted vector, because creating each further string can trigger a collection that would
    // move or free the earlier ones.
    JS::RootedValueVector candidates(cx);
    for (const QString &id : autoDetectLanguages) {
        JSString *string = highlightNewString(cx, id);
        if (!string || !candidates.append(JS::StringValue(string)))
            throw failed();
    }
    JS::RootedObject candidateArray(cx, JS::NewArrayObject(cx, candidates));
    if (!candidateArray)
        throw failed();
    JS::RootedValueArray<2> arguments(cx);
    arguments[0].setObject(*candidateArray);
    // Above this length the glue detects the language on a sample, cut at the last newline if that
    // lies beyond half the length. With 2048, a last newline at 1500 gives the first 1500 units,
    // while one at 900 is not past 1024 and gives the full 2048.
    arguments[1].setInt32(sampleLength);
    JS::RootedValue api(cx);
    JS::RootedObject globalObject(cx, global);
    // The glue lists the languages and fetches their definitions, which can be slow work, so it
    // gets the load limit and not the shorter call limit.
    d->watchdog->arm(limits.load);
    const bool ok = JS_CallFunctionValue(cx, globalObject, glue, arguments, &api);
    d->watchdog->disarm();
    if (!ok)
        throw failed();
    // The glue answers null when the bundle ran but left no usable hljs object behind.
    if (!api.isObject())
        throw HighlightLoadFailure{HighlightLoadKind::apiMissing, {}};
    d->api.emplace(cx, &api.toObject());
}

HighlightJSEngine::~HighlightJSEngine() = default;

// Two kinds of missing output are kept apart: no answer at all means the call failed, while an
// answer without HTML means detection found no language. A given id should be one that
// highlight.js knows, since it throws for others and the result is then absent.
std::optional<HighlightAnswer> HighlightJSEngine::highlight(const QString &code, const std::optional<QString> &id)
{
    JSContext *cx = d->cx;
    JSAutoRealm realm(cx, *d->global);
    JS::RootedValueArray<2> arguments(cx);
    JSString *codeString = highlightNewString(cx, code);
    if (!codeString) {
        JS_ClearPendingException(cx);
        return std::nullopt;
    }
    // Stored in the rooted array before the id string is made, as that allocation could otherwise
    // invalidate the bare pointer.
    arguments[0].setString(codeString);
    if (id) {
        JSString *idString = highlightNewString(cx, *id);
        if (!idString) {
            JS_ClearPendingException(cx);
            return std::nullopt;
        }
        arguments[1].setString(idString);
    } else {
        // Null is not a string to the glue, which makes it detect the language.
        arguments[1].setNull();
    }
    const auto reply = d->call("highlight", arguments, d->limits.call, id.value_or(QStringLiteral("auto")));
    if (!reply || !reply->isObject())
        return std::nullopt;
    JS::RootedValue pairValue(cx, *reply);
    bool isArray = false;
    if (!JS::IsArrayObject(cx, pairValue, &isArray) || !isArray) {
        JS_ClearPendingException(cx);
        return std::nullopt;
    }
    JS::RootedObject pair(cx, &pairValue.toObject());
    JS::RootedValue htmlValue(cx);
    JS::RootedValue languageValue(cx);
    if (!JS_GetElement(cx, pair, 0, &htmlValue) || !JS_GetElement(cx, pair, 1, &languageValue)) {
        JS_ClearPendingException(cx);
        return std::nullopt;
    }
    HighlightAnswer answer;
    answer.language = highlightStringValue(cx, languageValue);
    // The glue's [null, null], sent when the sample of a long code matches no language. It is a
    // valid answer, unlike HTML of another type, which is rejected below.
    if (htmlValue.isNull())
        return answer;
    answer.html = highlightStringValue(cx, htmlValue);
    JS_ClearPendingException(cx);
    if (!answer.html)
        return std::nullopt;
    return answer;
}

// Reads the glue's list of [id, name, aliases] triples. An entry of another shape is skipped and
// the rest kept; a failed call gives an empty list, which looks the same as having no languages.
QList<HighlightLanguage> HighlightJSEngine::languages()
{
    JSContext *cx = d->cx;
    JSAutoRealm realm(cx, *d->global);
    const auto answer = d->call("languages");
    QList<HighlightLanguage> languages;
    if (!answer)
        return languages;
    JS::RootedValue listValue(cx, *answer);
    bool isArray = false;
    if (!JS::IsArrayObject(cx, listValue, &isArray) || !isArray) {
        JS_ClearPendingException(cx);
        return languages;
    }
    JS::RootedObject list(cx, &listValue.toObject());
    uint32_t count = 0;
    JS::GetArrayLength(cx, list, &count);
    JS::RootedValue entryValue(cx);
    JS::RootedValue item(cx);
    for (uint32_t i = 0; i < count; ++i) {
        if (!JS_GetElement(cx, list, i, &entryValue) || !JS::IsArrayObject(cx, entryValue, &isArray) || !isArray)
            continue;
        JS::RootedObject entry(cx, &entryValue.toObject());
        uint32_t length = 0;
        if (!JS::GetArrayLength(cx, entry, &length) || length != 3)
            continue;
        HighlightLanguage language;
        if (!JS_GetElement(cx, entry, 0, &item) || !item.isString())
            continue;
        language.id = highlightStringValue(cx, item).value_or(QString());
        if (!JS_GetElement(cx, entry, 1, &item) || !item.isString())
            continue;
        language.name = highlightStringValue(cx, item).value_or(QString());
        if (!JS_GetElement(cx, entry, 2, &item) || !JS::IsArrayObject(cx, item, &isArray) || !isArray)
            continue;
        JS::RootedObject aliases(cx, &item.toObject());
        uint32_t aliasCount = 0;
        JS::GetArrayLength(cx, aliases, &aliasCount);
        JS::RootedValue alias(cx);
        for (uint32_t a = 0; a < aliasCount; ++a) {
            // An alias that is not a string is left out without dropping its language.
            if (JS_GetElement(cx, aliases, a, &alias) && alias.isString())
                language.aliases.append(highlightStringValue(cx, alias).value_or(QString()));
        }
        languages.append(std::move(language));
    }
    JS_ClearPendingException(cx);
    return languages;
}

// The glue maps aliases of one definition to the first id listed for it, so "js" gives
// "javascript". An unknown name, an empty name and a failed call all give no value, and the caller
// cannot tell them apart.
std::optional<QString> HighlightJSEngine::resolve(const QString &name)
{
    JSContext *cx = d->cx;
    JSAutoRealm realm(cx, *d->global);
    JSString *nameString = highlightNewString(cx, name);
    if (!nameString) {
        JS_ClearPendingException(cx);
        return std::nullopt;
    }
    JS::RootedValueArray<1> arguments(cx);
    arguments[0].setString(nameString);
    const auto answer = d->call("resolve", arguments, d->limits.call);
    if (!answer)
        return std::nullopt;
    JS::RootedValue value(cx, *answer);
    return highlightStringValue(cx, value);
}

QStringList HighlightJSEngine::globalNames()
{
    JSContext *cx = d->cx;
    JSAutoRealm realm(cx, *d->global);
    QStringList names;
    const auto answer = d->call("globalNames");
    if (!answer)
        return names;
    JS::RootedValue listValue(cx, *answer);
    bool isArray = false;
    if (!JS::IsArrayObject(cx, listValue, &isArray) || !isArray)
        return names;
    JS::RootedObject list(cx, &listValue.toObject());
    uint32_t count = 0;
    JS::GetArrayLength(cx, list, &count);
    JS::RootedValue item(cx);
    for (uint32_t i = 0; i < count; ++i) {
        // Entries that cannot be read or copied are skipped, so the list may be shorter than the
        // array.
        if (JS_GetElement(cx, list, i, &item))
            if (auto name = highlightStringValue(cx, item))
                names.append(*name);
    }
    JS_ClearPendingException(cx);
    return names;
}

bool HighlightJSEngine::compileAutoDetectLanguages()
{
    JSAutoRealm realm(d->cx, *d->global);
    // Detection on an empty text makes highlight.js compile each candidate grammar, which is why
    // the longer load limit applies. The glue function returns undefined, so success is judged by
    // having a value at all and not by what it is.
    return d->call("compileAutoDetectLanguages", JS::HandleValueArray::empty(), d->limits.load).has_value();
}

} // namespace tovra
