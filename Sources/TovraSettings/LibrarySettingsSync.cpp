/*
 * Exchanges settings between the device document and the library file in a read, merge and
 * conditional write cycle. The blocking and the asynchronous paths share one decision step, which
 * merges what was read and says whether anything must be written. A write conflict starts the
 * cycle again from a fresh read, because both the revision and the merged content may be out of
 * date. Both paths share the dirty flag, the last read time and the last error.
 */
#include "TovraSettings/LibrarySettingsSync.h"

#include "TovraPlatform/Continuation.h"
#include "TovraPlatform/Log.h"
#include "TovraPlatform/SerialQueue.h"
#include "TovraSettings/DeviceSettings.h"
#include "TovraSettings/LibrarySettingsFile.h"
#include "TovraSettings/SettingsScope.h"

#include <QtCore/QPromise>

namespace tovra {

namespace {

// Counts repeats after the first try: conflicts at 0 and 1 start again, and one at 2 is reported,
// making three tries at most.
constexpr int maxRetries = 2;

} // namespace

LibrarySettingsSync::LibrarySettingsSync(DeviceSettings &settings) : m_settings(settings)
{
}

bool LibrarySettingsSync::isDue(const QDateTime &now) const
{
    if (m_dirty || !m_lastRead)
        return true;
    // A clock set back puts the last read in the future; waiting for it to come round again
    // could take far longer than the interval, so read now and start over from the new time.
    const qint64 elapsed = m_lastRead->msecsTo(now);
    // The interval is in seconds and the difference in milliseconds: with 60, a read 59999 ms old
    // is still fresh and one 60000 ms old is due.
    return elapsed < 0 || elapsed >= qint64(interval * 1000);
}

LibrarySettingsSync::Outcome LibrarySettingsSync::sync(SettingsFileStorage &storage, const QDateTime &now)
{
    // Cleared before the run, not after it, so that a change reported while the run is under way
    // leaves the flag set for the next one.
    m_dirty = false;
    try {
        const Outcome outcome = run(storage, now);
        m_lastError = nullptr;
        return outcome;
    } catch (...) {
        failed();
        throw;
    }
}

// Must be called from inside a catch block, since it takes the error from std::current_exception.
void LibrarySettingsSync::failed()
{
    m_dirty = true;
    m_lastError = std::current_exception();
    qCInfo(logSettings, "SETTINGS_SYNC_FAILED");
}

LibrarySettingsSync::Outcome LibrarySettingsSync::run(SettingsFileStorage &storage, const QDateTime &now)
{
    const QString path = QLatin1String(LibrarySettingsFile::path);
    for (int retries = 0;; ++retries) {
        const Step step = take(storage.read(path), now);
        if (step.outcome)
            return *step.outcome;
        try {
            storage.write(path, step.bytes, step.condition);
            return Outcome::written;
        } catch (const SettingsFileStorage::Conflict &) {
            if (retries >= maxRetries)
                throw;
        }
    }
}

LibrarySettingsSync::Step LibrarySettingsSync::take(const std::optional<SettingsFileStorage::File> &file,
                                                    const QDateTime &now)
{
    std::optional<LibrarySettingsFile> decoded;
    if (file) {
        try {
            decoded = LibrarySettingsFile::decode(file->data);
        } catch (const LibrarySettingsFile::Damaged &) {
            qCInfo(logSettings, "SETTINGS_FILE_DAMAGED");
        }
    }
    if (decoded) {
        // Merging comes before the comparison below, so the document written back also carries the
        // entries taken from the file.
        const QStringList changed = m_settings.merge(decoded->settings());
        if (!changed.isEmpty() && received)
            received(changed);
    }
    // A damaged or absent file also counts as read; a storage error never gets here, so it leaves
    // the old time.
    m_lastRead = now;
    if (decoded && decoded->isNewer())
        return {Outcome::newerFile, {}, std::nullopt};

    const SettingsDocument local = SettingsScope::shared(m_settings.document());
    // A damaged file matches neither case, so it is rewritten even when this device has no
    // settings.
    if ((decoded && decoded->settings() == local) || (!file && local.empty()))
        return {Outcome::unchanged, {}, std::nullopt};
    return {std::nullopt, LibrarySettingsFile(local).encoded(),
            file ? SettingsFileStorage::Condition(file->revision) : std::nullopt};
}

QFuture<LibrarySettingsSync::Outcome> LibrarySettingsSync::syncAway(std::shared_ptr<SettingsFileStorage> storage,
                                                                     const QDateTime &now)
{
    m_dirty = false;
    auto promise = std::make_shared<QPromise<Outcome>>();
    promise->start();
    attempt(std::move(storage), now, 0, promise);
    return promise->future();
}

// The promise is shared by the continuations. If this object is destroyed first, they are dropped,
// and the last reference to the unfinished promise cancels the future.
void LibrarySettingsSync::attempt(std::shared_ptr<SettingsFileStorage> storage, QDateTime now, int retries,
                                  std::shared_ptr<QPromise<Outcome>> promise)
{
    const auto fail = [this, promise] {
        failed();
        promise->setException(std::current_exception());
        promise->finish();
    };
    const auto succeed = [this, promise](Outcome outcome) {
        m_lastError = nullptr;
        promise->addResult(outcome);
        promise->finish();
    };
    // The place answers over the network: each call waits on a thread of its own, never on one of
    // the pool's (the only one on one core).
    QFuture<std::optional<SettingsFileStorage::File>> read = SharedPool::asyncBy(
        SharedPool::postAlone, [storage] { return storage->read(QLatin1String(LibrarySettingsFile::path)); });
    whenFinished(&m_context, read, [=, this](QFuture<std::optional<SettingsFileStorage::File>> finished) {
        Step step;
        try {
            step = take(takeFinished(finished), now);
        } catch (...) {
            fail();
            return;
        }
        if (step.outcome) {
            succeed(*step.outcome);
            return;
        }
        // The step is captured by value because the enclosing continuation returns before the
        // write has run.
        QFuture<void> written = SharedPool::asyncBy(SharedPool::postAlone, [storage, step] {
            storage->write(QLatin1String(LibrarySettingsFile::path), step.bytes, step.condition);
        });
        whenFinished(&m_context, written, [=, this](QFuture<void> finished) {
            try {
                // The write has already finished, so this does not block; it rethrows the
                // exception held by the future.
                finished.waitForFinished();
            } catch (const SettingsFileStorage::Conflict &) {
                if (retries < maxRetries) {
                    attempt(storage, now, retries + 1, promise);
                    return;
                }
                fail();
                return;
            } catch (...) {
                fail();
                return;
            }
            succeed(Outcome::written);
        });
    });
}

} // namespace tovra
