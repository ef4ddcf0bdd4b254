// Pins of device lists (trust on first use) and the comparison of a fetched chain with its
// pin. Contact pins are keyed by normalised e-mail address, own pins by account id. One
// SealingPins object is shared by the publisher and the directory: every operation, storage
// call included, runs under its one lock, so it may be used from any thread.
#pragma once

#include "TovraAuth/Sealing/SealingDeviceList.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace tovra {

struct SealingDevicePin {
    struct Key {
        QString id;
        QByteArray agreement;
        QByteArray signing;
        QString name;
        std::optional<Instant> added;
        std::optional<Instant> held;
        friend bool operator==(const Key &, const Key &) = default;
    };

    QString account;
    std::int64_t seq = 0;
    QByteArray hash; // SHA-256 of the list's text
    std::vector<Key> keys;
    QString name;
    Instant checked;
    bool compared = false;
    std::optional<Instant> confirmed;

    SealingDevicePin() = default;
    SealingDevicePin(const SealingDeviceList &list, const QString &name, Instant checked, bool compared,
                     std::optional<Instant> confirmed, const std::map<QString, Instant> &held);

    // The keys held strictly later than `at`.
    std::map<QString, Instant> held(Instant at) const;
    std::vector<PublishedSealingKey> publishedKeys() const;

    // The stored form: times as seconds since 2001-01-01 UTC, bytes as padded base64.
    JSONValue json() const;
    // None when a required member is missing or of another type.
    static std::optional<SealingDevicePin> fromJSON(const JSONValue &json);

    friend bool operator==(const SealingDevicePin &, const SealingDevicePin &) = default;
};

void PrintTo(const SealingDevicePin &pin, std::ostream *os);

// How a fetched chain (oldest first) relates to the pinned version.
struct SealingDeviceChange {
    enum class Kind { changed, replaced, older, firstUse, unchanged };

    Kind kind = Kind::unchanged;
    std::vector<PublishedSealingKey> added;   // changed, replaced, older
    std::vector<PublishedSealingKey> removed; // changed, replaced, older
    std::vector<QString> approvedBy;          // changed: approving devices' names, each once

    static SealingDeviceChange changed(std::vector<PublishedSealingKey> added, std::vector<PublishedSealingKey> removed,
                                       std::vector<QString> approvedBy);
    static SealingDeviceChange replaced(std::vector<PublishedSealingKey> added, std::vector<PublishedSealingKey> removed);
    static SealingDeviceChange older(std::vector<PublishedSealingKey> added, std::vector<PublishedSealingKey> removed);
    static SealingDeviceChange firstUse() { return {Kind::firstUse, {}, {}, {}}; }
    static SealingDeviceChange unchanged() { return {Kind::unchanged, {}, {}, {}}; }

    // Keys are compared by id, agreement and signing key only. Never fails: every break of the
    // chain is `replaced`.
    static SealingDeviceChange compare(const std::optional<SealingDevicePin> &pin,
                                       const std::vector<SealingDeviceList> &lists);

    bool isReplaced() const { return kind == Kind::replaced; }
    bool isOlder() const { return kind == Kind::older; }
    bool needsConfirming() const { return kind == Kind::changed || kind == Kind::replaced || kind == Kind::older; }

    friend bool operator==(const SealingDeviceChange &, const SealingDeviceChange &) = default;
};

void PrintTo(const SealingDeviceChange &change, std::ostream *os);

// Where the pins document lives. Both calls are made with the SealingPins lock held.
class SealingPinStorage {
public:
    virtual ~SealingPinStorage() = default;
    // The bytes last written, none when nothing was ever written. Throws when the storage
    // can't be read now (SealingPinStorage::Unavailable or the store's own error).
    virtual std::optional<QByteArray> read() = 0;
    virtual void write(const QByteArray &data) = 0;

    struct Unavailable : AppError {
        const char *what() const noexcept override { return "pin storage unavailable"; }
    };
};

class MemorySealingPinStorage : public SealingPinStorage {
public:
    std::optional<QByteArray> read() override;
    void write(const QByteArray &data) override;

private:
    std::mutex m_mutex;
    std::optional<QByteArray> m_stored;
};

class SealingPins {
public:
    struct Record {
        std::map<QString, SealingDevicePin> contacts;
        std::map<QString, SealingDevicePin> own;
        QByteArray encoded() const;
        static std::optional<Record> decode(const QByteArray &bytes);
        friend bool operator==(const Record &, const Record &) = default;
    };
    // Changes made while the storage couldn't be read; an entry without a pin removes one.
    struct Overlay {
        std::map<QString, std::optional<SealingDevicePin>> contacts;
        std::map<QString, std::optional<SealingDevicePin>> own;
        bool empty() const { return contacts.empty() && own.empty(); }
        void apply(Record &record) const;
    };

    explicit SealingPins(std::shared_ptr<SealingPinStorage> storage);

    std::optional<SealingDevicePin> contact(const QString &email);
    void setContact(const std::optional<SealingDevicePin> &pin, const QString &email);
    std::optional<SealingDevicePin> own(const QString &account);
    void setOwn(const std::optional<SealingDevicePin> &pin, const QString &account);

private:
    using Map = std::map<QString, SealingDevicePin>;
    using OverlayMap = std::map<QString, std::optional<SealingDevicePin>>;
    std::optional<SealingDevicePin> get(Map Record::*map, OverlayMap Overlay::*overlay, const QString &key);
    void set(Map Record::*map, OverlayMap Overlay::*overlay, const QString &key,
             const std::optional<SealingDevicePin> &pin);
    // Under the lock: the record, or none while the storage can't be read.
    Record *load();
    void store();

    std::shared_ptr<SealingPinStorage> m_storage;
    std::mutex m_mutex;
    std::optional<Record> m_record;
    Overlay m_overlay;
    bool m_toldUnreadable = false;
};

} // namespace tovra
