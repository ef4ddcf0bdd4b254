// The one access to keychain items (generic secrets by service and account) for the whole
// process, with a per-process cache of what was read and remembered refusals, so an item is
// asked for at most once. Thread-safe: one mutex serialises every operation, the backend call
// included. Calls block on the keyring: make them from worker threads, never the GUI thread.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace tovra {

namespace KeychainStatus {
inline constexpr int ok = 0;
inline constexpr int userCanceled = -128;
inline constexpr int authFailed = -25293;
inline constexpr int notAvailable = -25291;
inline constexpr int itemNotFound = -25300;
inline constexpr int interactionNotAllowed = -25308;
inline constexpr int noAccessForItem = -25243;
// Statuses that mean the platform or the user denied access.
bool isRefusal(int status);
} // namespace KeychainStatus

struct KeychainRead {
    enum class Kind { found, missing, refused };
    Kind kind = Kind::missing;
    QByteArray data; // found

    static KeychainRead found(QByteArray d) { return {Kind::found, std::move(d)}; }
    static KeychainRead missing() { return {Kind::missing, {}}; }
    static KeychainRead refused() { return {Kind::refused, {}}; }
    friend bool operator==(const KeychainRead &, const KeychainRead &) = default;
};

// The raw operations of a keyring. Statuses are the keychain's (0 on success).
class KeychainBackend {
public:
    virtual ~KeychainBackend() = default;
    // `interactive` false must never ask the user (a locked item reads as refused).
    virtual KeychainRead read(const QString &service, const QString &account, bool interactive) = 0;
    // Adds the item or replaces its data, in one step: a failure leaves what was there.
    virtual int save(const QByteArray &data, const QString &service, const QString &account) = 0;
    // Overwrites an existing item only; itemNotFound when there is none.
    virtual int update(const QByteArray &data, const QString &service, const QString &account) = 0;
    virtual int remove(const QString &service, const QString &account) = 0;
    // The account names of every item of the service; none on failure.
    virtual std::optional<QStringList> accounts(const QString &service) = 0;
};

class KeychainStore {
public:
    explicit KeychainStore(std::unique_ptr<KeychainBackend> backend);
    // The process's store over the Secret Service.
    static KeychainStore &shared();
    // The same store for work that may still run at exit, when the static goes: a thread that
    // holds it keeps it.
    static std::shared_ptr<KeychainStore> sharedOwner();

    // The item's data; none when it is missing or access was refused. A refused silent read is
    // retried once with the user asked; a refusal is then remembered for the process.
    std::optional<QByteArray> load(const QString &account, const QString &service);
    // Stores the item. Throws CalendarSyncError::transient("keychain <status>") on failure,
    // leaving no cache entry.
    void save(const QByteArray &data, const QString &account, const QString &service);
    // Overwrites an existing item; false when there is none, access is refused or it failed.
    bool update(const QByteArray &data, const QString &account, const QString &service);
    // Removes the item; never fails.
    void remove(const QString &account, const QString &service);
    // The accounts of the service's items, read from the keyring (not the cache); empty on failure.
    QStringList accounts(const QString &service);

private:
    KeychainRead firstRead(const QString &service, const QString &account);

    std::mutex m_mutex;
    std::unique_ptr<KeychainBackend> m_backend;                        // Owned.
    std::map<std::pair<QString, QString>, KeychainRead> m_cache;       // (service, account)
};

} // namespace tovra
