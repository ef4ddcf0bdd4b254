// What sealing and opening need of the secret store, the attempt limiter's clock and the
// PIN stretching, as narrow interfaces: the keyring store, the system clock and libsodium in
// the application, fakes in tests. Implementations are safe on any thread.
#pragma once

#include "TovraFoundation/Instant.h"
#include "TovraCrypto/Primitives.h"

#include <QtCore/QByteArray>
#include <QtCore/QHash>
#include <QtCore/QString>

#include <memory>
#include <mutex>
#include <optional>

namespace tovra {

// Small secret records named by an account text. Failures throw the store's own error.
class SealSecretStore {
public:
    virtual ~SealSecretStore() = default;
    // Nothing when the record is missing.
    virtual std::optional<QByteArray> read(const QString &account) = 0;
    // Creates or replaces the record.
    virtual void write(const QByteArray &bytes, const QString &account) = 0;
    // A missing record is no error.
    virtual void remove(const QString &account) = 0;
};

// Records in memory, for tests and for runs without a keyring.
class MemorySealSecretStore : public SealSecretStore {
public:
    std::optional<QByteArray> read(const QString &account) override;
    void write(const QByteArray &bytes, const QString &account) override;
    void remove(const QString &account) override;
    // Every account held now.
    QStringList accounts() const;

private:
    mutable std::mutex m_mutex;
    QHash<QString, QByteArray> m_records;
};

// The attempt limiter's time: the wall clock, the boot and a clock that never goes back
// within one boot and counts suspend.
class SealLimiterClock {
public:
    virtual ~SealLimiterClock() = default;
    virtual Instant now() const = 0;
    virtual std::optional<QString> bootID() const = 0;
    virtual double monotonic() const = 0;
};

// The kernel's boot id and CLOCK_BOOTTIME.
class SystemSealLimiterClock : public SealLimiterClock {
public:
    Instant now() const override;
    std::optional<QString> bootID() const override;
    double monotonic() const override;
};

// PIN stretching: a 32-byte key from the secret, a 16-byte salt and the parameters.
class SealKeyDerivation {
public:
    virtual ~SealKeyDerivation() = default;
    virtual SymmetricKey argon2id(const QByteArray &secret, const QByteArray &salt,
                                  const Argon2Parameters &parameters) const = 0;
};

// Argon2id by libsodium; refuses parameters outside its bounds before taking memory.
class LibsodiumSealKeyDerivation : public SealKeyDerivation {
public:
    SymmetricKey argon2id(const QByteArray &secret, const QByteArray &salt,
                          const Argon2Parameters &parameters) const override;
};

// Failures since the last success, one record in the secret store: with 5, 6, 7 and 8 or
// more failures the next attempt waits 60, 300, 900 and 3600 s after the last failure.
// An attempt counts as a failure when it begins. A record that can't be read counts as fully
// spent. Guards its record with a lock of its own.
class SealAttemptLimiter {
public:
    SealAttemptLimiter(std::shared_ptr<SealSecretStore> secrets, std::shared_ptr<const SealLimiterClock> clock,
                       QString recordName);

    // Seconds still to wait (nothing recorded), or nothing after counting this attempt.
    std::optional<double> beginAttempt();
    std::optional<double> retryAfter();
    void forget();

    static double delayAfter(int failures);

private:
    struct State {
        int failures = 0;
        std::int64_t lastMillis = 0;
        QString boot;
        double monotonic = 0;
    };
    State load();
    std::optional<double> wait(const State &state) const;

    std::shared_ptr<SealSecretStore> m_secrets;
    std::shared_ptr<const SealLimiterClock> m_clock;
    QString m_recordName;
    std::mutex m_mutex;
};

} // namespace tovra
