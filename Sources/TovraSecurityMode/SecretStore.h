// Small secret items by account name, the inventory of a store without its values, and the
// store kept in memory. The keyring-backed store implements the same interfaces.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QDateTime>
#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QString>

#include <iosfwd>
#include <mutex>
#include <optional>

namespace tovra {

class SecretStore {
public:
    virtual ~SecretStore() = default;
    // Nothing when there is no item. Throws SecurityModeError::keychain(status).
    virtual std::optional<QByteArray> read(const QString &account) = 0;
    // Creates the item or replaces its bytes.
    virtual void write(const QByteArray &data, const QString &account) = 0;
    // A missing item is not an error.
    virtual void remove(const QString &account) = 0;
    // Replaces the bytes of an existing item; a missing one throws keychain(itemNotFound).
    virtual void update(const QByteArray &data, const QString &account);
};

// One stored item, described without any byte of its value.
struct SecretItemInfo {
    QString account;
    qint64 size = 0;
    std::optional<QDateTime> created;
    std::optional<QDateTime> modified;
    friend bool operator==(const SecretItemInfo &, const SecretItemInfo &) = default;
};

void PrintTo(const SecretItemInfo &info, std::ostream *os);

class SecretStoreInventory : public SecretStore {
public:
    // Ordered by account ascending.
    virtual QList<SecretItemInfo> inventory() = 0;
    virtual void removeAll() = 0;
};

// Items in memory only, under a lock of its own; nothing of its own ever throws.
class MemorySecretStore final : public SecretStoreInventory {
public:
    std::optional<QByteArray> read(const QString &account) override;
    void write(const QByteArray &data, const QString &account) override;
    void remove(const QString &account) override;
    QList<SecretItemInfo> inventory() override;
    void removeAll() override;
    // Sorted.
    QStringList accounts() const;

private:
    struct Dates {
        QDateTime created, modified;
    };
    mutable std::mutex m_lock;
    QHash<QString, QByteArray> m_items;
    QHash<QString, Dates> m_dates;
};

} // namespace tovra
