// What the iCloud storage place asks of a store of file records (CloudRecordStore), the
// record names of paths (CloudRecordNames) and the in-memory store that stands in for the
// cloud (LocalCloudRecordStore). There is no CloudKit on this platform, so the in-memory
// store is the only one. Any thread: the in-memory store guards its state with one lock.
#pragma once

#include "TovraTransport/StorageError.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

namespace tovra {

struct CloudFileRecord {
    QString path;
    std::int64_t size = 0;
    QString tag;
    std::optional<QByteArray> data;
    friend bool operator==(const CloudFileRecord &, const CloudFileRecord &) = default;
};

struct CloudSaveCondition {
    enum class Kind { absent, tag, any };
    Kind kind = Kind::any;
    QString tag;
    friend bool operator==(const CloudSaveCondition &, const CloudSaveCondition &) = default;
};

struct CloudChanges {
    std::vector<CloudFileRecord> changed; // by path, without data
    std::vector<QString> deleted;
    QByteArray token;
    bool complete = false;
    friend bool operator==(const CloudChanges &, const CloudChanges &) = default;
};

// The user removed the application's data from the cloud; until prepare() runs again.
struct ICloudDataDeleted : std::exception {
    const char *what() const noexcept override { return "ICloudDataDeleted"; }
    friend bool operator==(const ICloudDataDeleted &, const ICloudDataDeleted &) { return true; }
};

namespace CloudRecordNames {
// Letters, digits, "-", "." and "~".
bool isAllowed(char c);
// Percent-encoded, or "sha256-" + the path's digest when that is longer than 255 bytes.
QString name(const QString &path);
// Absent for a hashed name or broken percent-encoding.
std::optional<QString> path(const QString &name);
} // namespace CloudRecordNames

// Throws StorageError or ICloudDataDeleted.
class CloudRecordStore {
public:
    virtual ~CloudRecordStore() = default;
    virtual QString accountID() = 0;
    virtual void prepare() = 0;
    virtual std::optional<CloudFileRecord> fetch(const QString &path) = 0;
    virtual QString save(const QString &path, const QByteArray &data, const CloudSaveCondition &condition) = 0;
    virtual CloudChanges changes(const std::optional<QByteArray> &token) = 0;
    // Removing a repository resets the zone.
    virtual void removeZone() = 0;
};

class LocalCloudRecordStore : public CloudRecordStore {
public:
    LocalCloudRecordStore() = default;

    QString accountID() override;
    void prepare() override;
    std::optional<CloudFileRecord> fetch(const QString &path) override;
    QString save(const QString &path, const QByteArray &data, const CloudSaveCondition &condition) override;
    CloudChanges changes(const std::optional<QByteArray> &token) override;
    void removeZone() override;

    // Control, each one lock section.
    std::optional<QString> account() const;
    void setAccount(std::optional<QString> account);
    std::set<QString> prepared() const;
    // The next interface call throws it instead of working.
    void inject(StorageError failure);
    // Runs once, outside the lock, during the next accountID().
    void duringNextAccountCheck(std::function<void()> hook);
    void expireTokens();
    void remove(const QString &path);
    void resetZone(const QString &account);
    void deleteZoneByUser(const QString &account);
    std::vector<QString> paths(const QString &account) const;

private:
    struct Stored {
        QByteArray data;
        QString tag;
        std::int64_t sequence = 0;
    };
    struct Database {
        std::map<QString, Stored> records;
        std::vector<std::pair<QString, std::int64_t>> deletions;
        std::int64_t sequence = 0;
        std::int64_t epoch = 0;
        bool deletedByUser = false;
    };
    // The account check every interface call starts with. REQUIRES: m_lock held.
    std::pair<QString, std::shared_ptr<Database>> check(bool refusesDeletedZone);
    std::shared_ptr<Database> databaseLocked(const QString &account);

    mutable std::mutex m_lock;
    std::map<QString, std::shared_ptr<Database>> m_databases;
    std::optional<StorageError> m_failure;
    std::optional<QString> m_account = QStringLiteral("_test-account");
    std::function<void()> m_accountHook;
    std::set<QString> m_prepared;
};

} // namespace tovra
