// This device's copy of the account's shared settings: kept in a small key-value store so it is
// there before any network traffic, fetched and merged on connect(), and written back through
// the account client shortly after changes (one write in flight; further wishes collapse into
// one more pass). forget() drops everything, and the raised generation turns every fetch or
// write still in flight into AccountError::signedOut. Main thread; writes no log.
#pragma once

#include "TovraAuth/Account/AccountTypes.h"
#include "TovraAuth/AccountSettings/AccountSettings.h"
#include "TovraAuth/AccountSettings/LibraryLocation.h"
#include "TovraSettings/SettingsClock.h"

#include <QtCore/QFuture>
#include <QtCore/QObject>
#include <QtCore/QPromise>

#include <functional>
#include <memory>

class QTimer;

namespace tovra {

class AccountClient;

// Where the local copy is kept: QSettings in the application, memory in tests.
class SettingsCopyStore {
public:
    virtual ~SettingsCopyStore() = default;
    virtual std::optional<QByteArray> value(const QString &key) const = 0;
    virtual void setValue(const QString &key, const QByteArray &data) = 0;
    virtual void remove(const QString &key) = 0;
};

class MemorySettingsCopyStore final : public SettingsCopyStore {
public:
    std::optional<QByteArray> value(const QString &key) const override;
    void setValue(const QString &key, const QByteArray &data) override { m_values[key] = data; }
    void remove(const QString &key) override { m_values.erase(key); }

private:
    std::map<QString, QByteArray> m_values;
};

// The application's preferences (QSettings with the application's names).
class QSettingsCopyStore final : public SettingsCopyStore {
public:
    std::optional<QByteArray> value(const QString &key) const override;
    void setValue(const QString &key, const QByteArray &data) override;
    void remove(const QString &key) override;
};

// The debounce of automatic pushes: calls `fire` once after `seconds`, a new start replacing
// the pending one. A QTimer in the application; tests move time themselves.
class SettingsPushTimer {
public:
    virtual ~SettingsPushTimer() = default;
    virtual void start(double seconds, std::function<void()> fire) = 0;
    virtual void stop() = 0;
};

class QtSettingsPushTimer final : public SettingsPushTimer {
public:
    QtSettingsPushTimer();
    ~QtSettingsPushTimer() override;
    void start(double seconds, std::function<void()> fire) override;
    void stop() override;

private:
    std::unique_ptr<QTimer> m_timer;
    std::function<void()> m_fire;
};

class AccountSettingsSync : public QObject {
public:
    static inline const QString defaultKey = QStringLiteral("account.settings");

    // Loads the local copy under `key`; an unreadable one starts empty. The client, store and
    // timer are shared with or given by the caller.
    AccountSettingsSync(std::shared_ptr<AccountClient> client, std::shared_ptr<SettingsCopyStore> store,
                        QString key = defaultKey, SettingsClockSource clock = SettingsClock::systemNow,
                        std::unique_ptr<SettingsPushTimer> timer = std::make_unique<QtSettingsPushTimer>(),
                        QObject *parent = nullptr);
    ~AccountSettingsSync() override;

    const std::shared_ptr<AccountClient> &client() const { return m_client; }
    const SettingsDocument &document() const { return m_document; }
    std::int64_t version() const { return m_version; }
    bool hasCopy() const { return m_hasCopy; }
    const std::optional<AccountError> &lastError() const { return m_lastError; }

    // Called with the whole merged document when a fetch or push changed the local copy.
    std::function<void(const SettingsDocument &)> received;
    double pushDelay = 0.8; // seconds

    // The stored value when the setting accepts it.
    std::optional<JSONValue> value(SharedSetting setting) const;
    AccountLibrary library() const;

    // Changes one setting here: an accepted, different value gets a stamp that always rises,
    // is saved and pushed after the delay.
    void set(SharedSetting setting, const JSONValue &value);
    // Takes this device's entries that are new or win (never "library", never a bad key);
    // saves, and schedules a push when `push`.
    void adopt(const SettingsDocument &document, bool push);
    // Fills missing keys with accepted values stamped 0, so any account value wins. No push.
    void seed(const std::map<SharedSetting, JSONValue> &values);
    void schedulePush();

    // Fetches, merges, and writes back when this device holds something the account lacks.
    QFuture<void> connect();
    // Writes the local copy; joins a write already in flight.
    QFuture<void> push();
    // Sign-out: everything dropped, the local copy removed.
    void forget();

private:
    void load();
    void save();
    void record(std::exception_ptr error);
    // The account's copy merged with this one, stored and announced; the merge.
    SettingsDocument takeStored(const StoredSettings &stored);
    void write(std::uint64_t generation, std::shared_ptr<QPromise<void>> promise);

    const std::shared_ptr<AccountClient> m_client;
    const std::shared_ptr<SettingsCopyStore> m_store;
    const QString m_key;
    const SettingsClockSource m_clock;
    const std::unique_ptr<SettingsPushTimer> m_timer;
    SettingsDocument m_document;
    std::int64_t m_version = 0;
    bool m_hasCopy = false;
    std::optional<AccountError> m_lastError;
    std::uint64_t m_generation = 0;
    std::optional<QFuture<void>> m_writing;
    bool m_pushAgain = false;
};

} // namespace tovra
