// Other people's sealing devices: looks people up at the account service, compares their
// chain with the pin (trust on first use, pinned once the user sends to them), works out
// vouching and held-back devices, checks the senders of received notes, and gives safety
// numbers. Keeps nothing but the shared contact pins. Work runs one job at a time on the
// directory's SerialQueue; a look-up asked for while the same one runs shares its future.
// Every method may be called from any thread.
#pragma once

#include "TovraAuth/Account/AccountTypes.h"
#include "TovraAuth/Sealing/SafetyNumber.h"
#include "TovraAuth/Sealing/SealingKeys.h"
#include "TovraAuth/Sealing/SealingPins.h"
#include "TovraFoundation/Clock.h"

#include <QtCore/QFuture>

#include <map>
#include <memory>
#include <mutex>
#include <optional>

namespace tovra {

class AccountClient;
class SerialQueue;

class SealingDirectory {
public:
    // A pin checked less than this long ago answers a recipient look-up without the network.
    static constexpr double sendFresh = 3600;
    // ... and a sender check for a key it holds.
    static constexpr double receiveFresh = 86400;
    // A list whose last vouch is older counts as not vouched lately.
    static constexpr double vouchedWithin = 259200;

    struct Recipient {
        QString email;
        QString name;
        std::vector<PublishedSealingKey> keys;
        SealingDeviceChange change;
        bool compared = false;
        std::optional<SealingDeviceList> list; // none when answered from the pin, and for older
        std::map<QString, Instant> held;
        std::optional<Instant> lastVouched;
        bool unvouched = false;
        bool heldBack = false;

        // The keys a note is sealed to: those not held back.
        std::vector<PublishedSealingKey> sealedTo() const;
        bool needsConfirming() const { return change.needsConfirming() || heldBack; }
        friend bool operator==(const Recipient &, const Recipient &) = default;
    };

    struct SenderNotice {
        enum class Kind { notRechecked, unvouched, newDevice, heldBack };
        Kind kind = Kind::heldBack;
        std::optional<Instant> since; // notRechecked (always), unvouched (when known)
        QString name;                 // newDevice
        Instant until;                // newDevice
        friend bool operator==(const SenderNotice &, const SenderNotice &) = default;
    };

    struct Sender {
        enum class Kind { found, unavailable, notFound, refused };
        Kind kind = Kind::refused;
        QString email; // found
        QString name;
        std::vector<PublishedSealingKey> keys;
        SealingDeviceChange change;
        std::vector<SenderNotice> notices;
        std::optional<AccountError> error; // unavailable
        friend bool operator==(const Sender &, const Sender &) = default;
    };

    // `pins` is shared with the publisher; the queued look-ups hold the account through the directory.
    SealingDirectory(std::shared_ptr<AccountClient> account, std::shared_ptr<SealingPins> pins, Clock clock);
    ~SealingDirectory();
    SealingDirectory(const SealingDirectory &) = delete;
    SealingDirectory &operator=(const SealingDirectory &) = delete;

    // None when the person has no usable list. Fails with refused("malformed_address") before
    // any look-up, or with the look-up's error.
    QFuture<std::optional<Recipient>> recipient(const QString &email, bool refresh);
    // Pins the list the user sent to (nothing for an answer from the pin or an older list).
    QFuture<void> trust(const Recipient &recipient);
    QFuture<std::optional<QString>> safetyNumber(const SafetyNumber::Party &own, const QString &email);
    QFuture<void> markCompared(const QString &email, bool compared);
    // Never fails.
    QFuture<Sender> sender(const QString &email, const QString &keyID);

private:
    struct Vouching {
        SealingListVouching vouching;
        bool unvouched = false;
    };
    Vouching vouching(const std::optional<SealingDevicePin> &pin, const SealingContact &contact, Instant now) const;
    std::optional<Recipient> lookUp(const QString &email, bool refresh);
    Sender check(const QString &email, const QString &keyID);
    std::vector<SealingContact> fetch(const QString &email, const std::optional<SealingDevicePin> &pin);
    void pinList(const QString &email, const SealingDeviceList &list, const QString &name, Instant now, bool compared,
                 std::optional<Instant> confirmed, const std::map<QString, Instant> &held);

    const std::shared_ptr<AccountClient> m_account;
    const std::shared_ptr<SealingPins> m_pins;
    const Clock m_clock;
    std::mutex m_mutex;
    std::map<std::pair<QString, bool>, QFuture<std::optional<Recipient>>> m_running;
    std::unique_ptr<SerialQueue> m_queue;
};

void PrintTo(const SealingDirectory::Recipient &recipient, std::ostream *os);
void PrintTo(const SealingDirectory::Sender &sender, std::ostream *os);

} // namespace tovra
