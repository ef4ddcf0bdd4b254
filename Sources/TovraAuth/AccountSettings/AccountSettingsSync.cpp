/*
 * Holds the local copy of the shared settings and reconciles it with the account's. Local edits
 * change the document, are stored at once and start a delayed push; replies to fetches and pushes
 * go through one merge that stores the result and announces changes. A push repeats until the
 * account's reply equals the merged document and nobody has asked for another pass. Requests carry
 * the generation they started in, and a reply from an earlier generation is failed instead of
 * merged, so it can't refill a document that forget() has emptied.
 */
#include "TovraAuth/AccountSettings/AccountSettingsSync.h"

#include "TovraAuth/Account/AccountClient.h"
#include "TovraPlatform/Continuation.h"
#include "TovraSettings/SettingsMerge.h"

#include <QtCore/QSettings>
#include <QtCore/QTimer>

namespace tovra {

namespace {

// An exception_ptr can't be inspected directly, so it is thrown again and sorted by type. Anything
// that isn't an AccountError counts as unreachable.
AccountError accountErrorOf(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const AccountError &e) {
        return e;
    } catch (...) {
        return AccountError::unreachable();
    }
}

// The future's failure, or none when it holds a value.
template <typename T>
std::exception_ptr failureOf(QFuture<T> &future)
{
    try {
        future.waitForFinished();
        // A QFuture<void> has no result to read, so the wait alone has to bring out its exception.
        if constexpr (!std::is_void_v<T>)
            (void)resultOf(future);
    } catch (...) {
        return std::current_exception();
    }
    return {};
}

void fail(const std::shared_ptr<QPromise<void>> &promise, std::exception_ptr error)
{
    promise->setException(error);
    promise->finish();
}

} // namespace

std::optional<QByteArray> MemorySettingsCopyStore::value(const QString &key) const
{
    const auto it = m_values.find(key);
    return it == m_values.end() ? std::nullopt : std::optional(it->second);
}

std::optional<QByteArray> QSettingsCopyStore::value(const QString &key) const
{
    const QVariant v = QSettings().value(key);
    return v.isValid() ? std::optional(v.toByteArray()) : std::nullopt;
}

void QSettingsCopyStore::setValue(const QString &key, const QByteArray &data)
{
    // Kept as text: the copy is compact JSON.
    QSettings().setValue(key, QString::fromUtf8(data));
}

void QSettingsCopyStore::remove(const QString &key)
{
    QSettings().remove(key);
}

QtSettingsPushTimer::QtSettingsPushTimer() : m_timer(std::make_unique<QTimer>())
{
    m_timer->setSingleShot(true);
    QObject::connect(m_timer.get(), &QTimer::timeout, [this] {
        if (m_fire)
            m_fire();
    });
}

QtSettingsPushTimer::~QtSettingsPushTimer() = default;

void QtSettingsPushTimer::start(double seconds, std::function<void()> fire)
{
    m_fire = std::move(fire);
    // The interval is whole milliseconds, the fraction cut off: 0.8 seconds gives 800.
    m_timer->start(int(seconds * 1000));
}

void QtSettingsPushTimer::stop()
{
    m_timer->stop();
}

AccountSettingsSync::AccountSettingsSync(std::shared_ptr<AccountClient> client, std::shared_ptr<SettingsCopyStore> store,
                                         QString key, SettingsClockSource clock,
                                         std::unique_ptr<SettingsPushTimer> timer, QObject *parent)
    : QObject(parent), m_client(std::move(client)), m_store(std::move(store)), m_key(std::move(key)),
      m_clock(std::move(clock)), m_timer(std::move(timer))
{
    load();
}

AccountSettingsSync::~AccountSettingsSync()
{
    m_timer->stop();
}

void AccountSettingsSync::load()
{
    const auto data = m_store->value(m_key);
    if (!data)
        return;
    JSONValue copy;
    try {
        // A copy that can't be decoded leaves the empty document, version 0 and hasCopy() false,
        // as if nothing had been stored.
        copy = JSONValue::decode(*data, 192);
    } catch (const AppError &) {
        return;
    }
    const JSONValue *settings = copy.find(QStringLiteral("settings"));
    // A decoded copy without "settings" still counts as a copy, with an empty document.
    m_document = AccountSettings::document(settings ? *settings : JSONValue(JSONValue::Object{}));
    const JSONValue *version = copy.find(QStringLiteral("version"));
    m_version = version ? version->integerValue().value_or(0) : 0;
    m_hasCopy = true;
}

void AccountSettingsSync::save()
{
    m_hasCopy = true;
    const JSONValue copy(JSONValue::Object{{QStringLiteral("settings"), AccountSettings::json(m_document)},
                                           {QStringLiteral("version"), JSONValue(double(m_version))}});
    try {
        m_store->setValue(m_key, copy.encoded(false));
    } catch (const JSONError &) {
        // A value that can't be written keeps the stored copy as it was.
    }
}

SettingsDocument AccountSettingsSync::takeStored(const StoredSettings &stored)
{
    // Merged into the current document, so edits made during a request stay.
    const SettingsDocument merged = AccountSettings::merge(stored.settings, m_document);
    // Compared before m_document is overwritten, since afterwards the two would be equal and no
    // change would be announced.
    const bool changed = merged != m_document;
    m_version = stored.version;
    m_document = merged;
    // Saved even when the document is unchanged, because the version may have moved. It comes
    // before the callback, so a listener that changes a setting builds on the stored merge.
    save();
    if (changed && received)
        received(merged);
    // The merge is returned rather than left to be read from m_document, which the callback may
    // have changed by now. Callers compare it with the reply it came from.
    return merged;
}

void AccountSettingsSync::record(std::exception_ptr error)
{
    m_lastError = accountErrorOf(error);
}

std::optional<JSONValue> AccountSettingsSync::value(SharedSetting setting) const
{
    const auto it = m_document.find(SharedSettings::rawValue(setting));
    // A value the setting doesn't accept is hidden from the reader but stays in the document, so
    // it is still merged and pushed.
    if (it == m_document.end() || !SharedSettings::accepts(setting, it->second.value))
        return std::nullopt;
    return it->second.value;
}

AccountLibrary AccountSettingsSync::library() const
{
    const auto it = m_document.find(SharedSettings::rawValue(SharedSetting::library));
    // Unlike value(), this passes on an entry that can't be read, so that it is told apart from an
    // account with no library.
    return AccountLibrary::from(it == m_document.end() ? std::nullopt : std::optional(it->second.value));
}

void AccountSettingsSync::set(SharedSetting setting, const JSONValue &value)
{
    if (!SharedSettings::accepts(setting, value))
        return;
    const QString key = SharedSettings::rawValue(setting);
    const auto it = m_document.find(key);
    // Setting the same value again keeps the old stamp. A fresh one would let a change that never
    // happened beat a real edit from another device.
    if (it != m_document.end() && it->second.value == value)
        return;
    const std::optional<std::int64_t> previous =
        it == m_document.end() ? std::nullopt : std::optional(it->second.updated);
    // The previous stamp goes in along with the clock, so an edit made after the clock was set
    // back still outranks the entry it replaces.
    m_document[key] = SettingEntry{value, SettingsClock::stamp(m_clock(), previous)};
    save();
    schedulePush();
}

void AccountSettingsSync::adopt(const SettingsDocument &document, bool push)
{
    bool taken = false;
    for (const auto &[key, entry] : document) {
        // The library is left out because changing it is a decision of its own, not a matter of
        // which stamp is later.
        if (key == SharedSettings::rawValue(SharedSetting::library) || !AccountSettings::isKey(key))
            continue;
        const auto it = m_document.find(key);
        if (it != m_document.end() && !SettingsMerge::wins(entry, it->second))
            continue;
        m_document[key] = entry;
        taken = true;
    }
    if (!taken)
        return;
    save();
    if (push)
        schedulePush();
}

void AccountSettingsSync::seed(const std::map<SharedSetting, JSONValue> &values)
{
    bool stored = false;
    for (const auto &[setting, value] : values) {
        const QString key = SharedSettings::rawValue(setting);
        // A key already present is kept whatever its stamp, even if its value isn't accepted.
        if (m_document.count(key) || !SharedSettings::accepts(setting, value))
            continue;
        m_document.emplace(key, SettingEntry{value, 0});
        stored = true;
    }
    if (stored)
        save();
}

void AccountSettingsSync::schedulePush()
{
    // Each call restarts the delay, so with 0.8 seconds, edits at 0.0 and 0.5 give one push at
    // 1.3.
    m_timer->stop();
    // The timer is supplied from outside and may keep the callback, so the callback holds a
    // guarded pointer and does nothing once this object is gone.
    QPointer<AccountSettingsSync> self(this);
    m_timer->start(pushDelay, [self] {
        if (!self)
            return;
        whenFinished(self.data(), self->push(), [self](QFuture<void> done) {
            if (const auto error = failureOf(done); error && self)
                self->record(error);
        });
    });
}

// Inside this class the name hides QObject::connect, so a signal connection made here has to be
// qualified.
QFuture<void> AccountSettingsSync::connect()
{
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<void> result = promise->future();
    // Taken before the request starts. If forget() runs meanwhile, the numbers differ when the
    // reply arrives and its settings are discarded.
    const std::uint64_t generation = m_generation;
    whenFinished(this, m_client->settings(), [this, promise, generation](QFuture<StoredSettings> fetched) {
        std::exception_ptr error = failureOf(fetched);
        if (!error && generation != m_generation)
            error = std::make_exception_ptr(AccountError::signedOut());
        if (error) {
            record(error);
            fail(promise, error);
            return;
        }
        const StoredSettings stored = resultOf(fetched);
        const SettingsDocument merged = takeStored(stored);
        m_lastError.reset();
        // Equality means the account already holds every entry that won here, so no write is
        // needed.
        if (merged == stored.settings) {
            promise->finish();
            return;
        }
        // The caller's future finishes only after this write, so success means that the fetch and
        // the write back both went through.
        whenFinished(this, push(), [this, promise](QFuture<void> pushed) {
            if (const auto failure = failureOf(pushed)) {
                record(failure);
                fail(promise, failure);
                return;
            }
            promise->finish();
        });
    });
    return result;
}

QFuture<void> AccountSettingsSync::push()
{
    // Every caller gets a future of its own to continue.
    if (m_writing) {
        // The request in flight carries the document as it was when sent. The flag asks write()
        // for one more pass, however many callers join.
        m_pushAgain = true;
        return ownFuture(*m_writing);
    }
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    // Set before write() starts, so that a push() made from then on joins this one instead of
    // opening a second request.
    m_writing = promise->future();
    write(m_generation, promise);
    return ownFuture(*m_writing);
}

void AccountSettingsSync::write(std::uint64_t generation, std::shared_ptr<QPromise<void>> promise)
{
    // Cleared as the current document is handed over: earlier wishes are covered by this request,
    // and later ones raise the flag again.
    m_pushAgain = false;
    whenFinished(this, m_client->pushSettings(m_document, m_version, 3),
                 [this, generation, promise](QFuture<StoredSettings> pushed) {
                     std::exception_ptr error = failureOf(pushed);
                     if (!error && generation != m_generation)
                         error = std::make_exception_ptr(AccountError::signedOut());
                     if (error) {
                         // After forget(), m_writing may already belong to a newer write, which a
                         // late failure of this one must not clear.
                         if (generation == m_generation)
                             m_writing.reset();
                         fail(promise, error);
                         return;
                     }
                     const StoredSettings stored = resultOf(pushed);
                     const SettingsDocument merged = takeStored(stored);
                     // An edit made during the request shows up here: if textSize changed after
                     // sending, the reply has the old entry and the merge the new one, so another
                     // pass follows.
                     if (merged != stored.settings)
                         m_pushAgain = true;
                     if (m_pushAgain) {
                         // The next pass keeps the same promise, so everyone who joined waits
                         // until the last pass is done.
                         write(generation, promise);
                         return;
                     }
                     m_lastError.reset();
                     // Cleared before the promise finishes, so a continuation that calls push()
                     // starts a new write instead of joining a completed one.
                     m_writing.reset();
                     promise->finish();
                 });
}

void AccountSettingsSync::forget()
{
    // Raised so that replies still under way are recognised as old. Their promises aren't finished
    // here; each fails with signedOut when its reply arrives.
    ++m_generation;
    m_writing.reset();
    m_pushAgain = false;
    m_timer->stop();
    m_document.clear();
    m_version = 0;
    m_hasCopy = false;
    m_lastError.reset();
    m_store->remove(m_key);
}

} // namespace tovra
