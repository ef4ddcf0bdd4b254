// This device's side of sealing for the signed-in account: publishes its sealing key, follows
// the account's device list (creating the first one, pinning accepted versions, reporting
// changes made elsewhere, replaced and held-back lists), confirms the list at most every 12
// hours, and makes the list changes of the device screens. Never touches private keys: the
// identity, signing, device name and clock are given. Work runs one job at a time on the
// publisher's SerialQueue, blocking there on the account calls; a check asked for while one
// runs shares its future. Every method may be called from any thread.
#pragma once

#include "TovraAuth/Sealing/SealingKeys.h"
#include "TovraAuth/Sealing/SealingPins.h"
#include "TovraFoundation/Clock.h"

#include <QtCore/QFuture>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <tuple>

namespace tovra {

class AccountClient;
struct AccountProfile;
class SerialQueue;

// This device isn't in the list it wants to change.
class SealingChangeError : public AppError {
public:
    enum class Kind { notListed };
    explicit SealingChangeError(Kind kind = Kind::notListed) : m_kind(kind) {}
    Kind kind() const { return m_kind; }
    const char *what() const noexcept override { return "notListed"; }
    friend bool operator==(const SealingChangeError &a, const SealingChangeError &b) { return a.m_kind == b.m_kind; }

private:
    Kind m_kind;
};

class SealingKeyPublisher {
public:
    // How long a confirmation of the own list, or a list this device signed, stays fresh.
    static constexpr double reconfirm = 43200;
    static constexpr int maxDeviceName = 64;

    struct DeviceKey {
        QString id;
        QByteArray agreement;
        QByteArray signing;
        friend bool operator==(const DeviceKey &, const DeviceKey &) = default;
    };
    enum class Outcome { published, alreadyPublished, signedOut };
    struct Membership {
        enum class Kind { awaitingApproval, listed, unknown };
        Kind kind = Kind::unknown;
        std::vector<PublishedSealingKey> approvers; // awaitingApproval
        friend bool operator==(const Membership &, const Membership &) = default;
    };
    // A change of the own list made by another device after this device's pin.
    struct ChangeElsewhere {
        SealingDeviceList list;
        std::vector<PublishedSealingKey> added; // this device's key left out
        std::vector<PublishedSealingKey> removed;
        std::vector<PublishedSealingKey> approvers;
        Instant time;
        friend bool operator==(const ChangeElsewhere &, const ChangeElsewhere &) = default;
    };
    struct Check {
        Outcome outcome = Outcome::signedOut;
        Membership membership;
        std::optional<SealingDeviceList> list;
        std::vector<PublishedSealingKey> pending;
        std::optional<SealingDeviceChange> replaced;
        std::optional<ChangeElsewhere> changedElsewhere;
        bool heldBack = false;
        friend bool operator==(const Check &, const Check &) = default;
    };

    // `pins` is shared with the directory. The queued work holds the publisher, and through it
    // the account, for as long as it runs.
    SealingKeyPublisher(std::shared_ptr<AccountClient> account, std::function<QString()> deviceName, std::shared_ptr<SealingPins> pins,
                        Clock clock, std::function<DeviceKey()> identity, SealingSign sign);
    ~SealingKeyPublisher();
    SealingKeyPublisher(const SealingKeyPublisher &) = delete;
    SealingKeyPublisher &operator=(const SealingKeyPublisher &) = delete;

    // Fails with AccountError, or the errors of the identity and of reading the lists.
    QFuture<Check> ensurePublishedAndChecked();
    QFuture<Outcome> ensurePublished();

    // The list changes. Each reads the list, signs its successor and puts it, reading again
    // once on a conflict, then pins it.
    QFuture<SealingDeviceList> approve(const PublishedSealingKey &key);
    // None when the key wasn't listed (its published entry still goes) or nobody is signed in.
    QFuture<std::optional<SealingDeviceList>> remove(const PublishedSealingKey &key);
    QFuture<SealingDeviceList> startOver();
    QFuture<SealingDeviceList> reject(const ChangeElsewhere &change);
    // Pins the list as accepted; never fails.
    QFuture<void> acknowledgeList(const SealingDeviceList &list);
    // Takes the key out of the list (never leaving it empty) and off the service.
    QFuture<void> leave(const QString &keyID);
    QFuture<void> unpublish(const QString &keyID);

    // The cleaned device name, at most 64 characters.
    static QString publishedName(const QString &name);
    // Who changed the list after the pin (each once, as they stood before their change) and
    // when the last such change was made; none without both.
    static std::optional<std::pair<std::vector<PublishedSealingKey>, Instant>>
    changeElsewhere(const SealingDevicePin &since, const std::vector<SealingDeviceList> &lists, const QString &thisKeyID);

private:
    struct Read {
        SealingDeviceList list;
        SealingDeviceChange change;
        SealingContact contact;
    };
    using Transform = std::function<std::vector<PublishedSealingKey>(const SealingDeviceList &, const DeviceKey &)>;
    using FirstKeys = std::function<std::vector<PublishedSealingKey>(const DeviceKey &)>;

    Check run();
    std::optional<Read> read(const AccountProfile &profile);
    void pin(const SealingDeviceList &list, const AccountProfile &profile);
    void confirm(const SealingDeviceList &list, const DeviceKey &key, const QString &name,
                 const std::vector<PublishedSealingKey> &published);
    SealingDeviceList change(const Transform &transform, const FirstKeys &first = {});
    SealingDeviceList startOverNow();
    std::optional<AccountProfile> profile() const;
    QString deviceName() const;
    template <typename F>
    auto onQueue(F &&work) -> QFuture<std::invoke_result_t<F>>;

    const std::shared_ptr<AccountClient> m_account;
    const std::function<QString()> m_deviceName;
    const std::shared_ptr<SealingPins> m_pins;
    const Clock m_clock;
    const std::function<DeviceKey()> m_identity;
    const SealingSign m_sign;
    std::mutex m_mutex;
    std::optional<QFuture<Check>> m_running;
    std::unique_ptr<SerialQueue> m_queue;
};

void PrintTo(const SealingKeyPublisher::Check &check, std::ostream *os);

} // namespace tovra
