// The exchange of this device's shared settings with the library's settings file: read the
// file, merge it into the device document, and write it back under the revision read when
// this device holds something newer or more. A file of a newer version is read but never
// written; a damaged one is replaced. The sync service decides when to run (`isDue`).
// Main thread: `sync` blocks while the storage place works, `syncAway` leaves that to a pool
// thread and merges here.
#pragma once

#include "TovraSettings/SettingsFileStorage.h"

#include <QtCore/QDateTime>
#include <QtCore/QFuture>
#include <QtCore/QObject>
#include <QtCore/QStringList>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

template <typename T>
class QPromise;

namespace tovra {

class DeviceSettings;

class LibrarySettingsSync {
public:
    enum class Outcome { unchanged, written, newerFile };

    // `settings` is not owned and must outlive this object.
    explicit LibrarySettingsSync(DeviceSettings &settings);

    // Told the keys of the device document that the file changed; never with an empty list.
    std::function<void(const QStringList &)> received;
    // How long a read stays fresh, in seconds.
    double interval = 60;

    DeviceSettings &settings() const { return m_settings; }
    // This device may hold settings the file lacks, or the last run failed.
    bool dirty() const { return m_dirty; }
    const std::optional<QDateTime> &lastRead() const { return m_lastRead; }
    // The last run's error; none after a run that ended well.
    std::exception_ptr lastError() const { return m_lastError; }

    // A shared setting changed here or arrived from the account.
    void changedHere() { m_dirty = true; }
    // Also due when `now` is before the last read (the clock went back).
    bool isDue(const QDateTime &now) const;
    // One run. Rethrows the storage place's error (after two retried conflicts, the third
    // conflict), leaving `dirty` set and the error in `lastError`.
    Outcome sync(SettingsFileStorage &storage, const QDateTime &now);
    // The same run with each storage call on a thread of its own, so that a slow place never holds
    // up this thread or the pool; the merge and `received` stay here. The future finishes here with the outcome
    // or the error, or cancelled when this object went first. One run at a time.
    QFuture<Outcome> syncAway(std::shared_ptr<SettingsFileStorage> storage, const QDateTime &now);

private:
    // What a read file leaves to do: an outcome, or these bytes to write under this condition.
    struct Step {
        std::optional<Outcome> outcome;
        QByteArray bytes;
        SettingsFileStorage::Condition condition;
    };
    Outcome run(SettingsFileStorage &storage, const QDateTime &now);
    Step take(const std::optional<SettingsFileStorage::File> &file, const QDateTime &now);
    void failed();
    void attempt(std::shared_ptr<SettingsFileStorage> storage, QDateTime now, int retries,
                 std::shared_ptr<QPromise<Outcome>> promise);

    DeviceSettings &m_settings; // Not owned.
    bool m_dirty = true;
    std::optional<QDateTime> m_lastRead;
    std::exception_ptr m_lastError;
    // Ends the continuations of a run away with this object.
    QObject m_context;
};

} // namespace tovra
