// Counts credential tries before they are made and imposes waits between them. Its whole
// state is one JSON record of a secret store, read and written on every call, so the count
// survives quitting, crashes and restarts. Waits are measured on the clock of the current boot
// that keeps counting in suspend; moving the wall clock never shortens one.
// Every public operation holds the instance's lock from its read to its write.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <optional>

namespace tovra {

class SecretStore;

// Wall time in seconds since 2001-01-01 00:00:00 UTC, the boot's identity and the boot's clock.
class LimiterClock {
public:
    virtual ~LimiterClock() = default;
    virtual double now() const = 0;
    // Changes at every start of the system; nothing when it can't be read.
    virtual std::optional<QString> bootID() const = 0;
    // Seconds that never go back within one boot and count suspend.
    virtual double monotonic() const = 0;
};

// The system's clocks: /proc/sys/kernel/random/boot_id and CLOCK_BOOTTIME.
class SystemLimiterClock final : public LimiterClock {
public:
    double now() const override;
    std::optional<QString> bootID() const override;
    double monotonic() const override;
    // Seconds between 1970 and 2001, the epoch of the record's wall times.
    static constexpr double referenceOffset = 978307200.0;
};

class AttemptLimiter {
public:
    struct Schedule {
        enum class Kind { drained, failuresSinceSuccess };
        Kind kind = Kind::failuresSinceSuccess;
        int capacity = 0;    // drained only
        double interval = 0; // drained only, seconds

        static Schedule drained(int capacity, double interval) { return {Kind::drained, capacity, interval}; }
        static Schedule failuresSinceSuccess() { return {}; }
        // Thirty tries in a row, then one per ten minutes.
        static Schedule highRisk() { return drained(30, 600); }
        friend bool operator==(const Schedule &, const Schedule &) = default;
    };

    struct State {
        std::int64_t failures = 0;
        std::optional<double> lastFailure;
        std::optional<double> latestSeen;
        std::optional<QString> boot;
        std::optional<double> lastFailureMonotonic;
        friend bool operator==(const State &, const State &) = default;

        // JSON with sorted keys; the times rounded to whole seconds (latestSeen up, the others down).
        QByteArray encoded() const;
        // Nothing unless an object with an integer "failures" and fields of their types.
        static std::optional<State> decode(const QByteArray &data);
    };

    static constexpr int freeAttempts = 5;
    static constexpr double waits[] = {60, 300, 900, 3600};
    static QString account() { return QStringLiteral("attempts"); }

    AttemptLimiter(std::shared_ptr<SecretStore> secrets, std::shared_ptr<const LimiterClock> clock,
                   const QString &recordName, Schedule schedule);

    // The same store, clock and record under another schedule, with a lock of its own.
    std::shared_ptr<AttemptLimiter> on(Schedule schedule) const;

    // Seconds to wait, or nothing when a try may be made now. Writes nothing.
    std::optional<double> retryAfter();
    // Seconds to wait (the try is refused and not counted), or nothing: the try is counted
    // as a failure and saved before this returns.
    std::optional<double> beginAttempt();
    // Takes back the try counted by this instance's last beginAttempt() when the credential was
    // never tried (its device key couldn't be used): the record goes back to what it was, unless
    // something else changed it since, when the try stays counted.
    void refundAttempt();
    void finishAttempt(bool succeeded);
    void finishAttempt();
    void recordSuccess() { finishAttempt(true); }
    std::int64_t failures();
    void forget();

    const std::shared_ptr<SecretStore> &secrets() const { return m_secrets; }
    const std::shared_ptr<const LimiterClock> &clock() const { return m_clock; }
    const QString &recordName() const { return m_recordName; }
    const Schedule &schedule() const { return m_schedule; }

private:
    State load() const;
    void save(const State &state) const;
    double wallNow(const State &state) const;
    bool sameBoot(const State &state) const;
    std::optional<double> elapsed(const State &state) const;
    State drained(const State &state) const;
    std::optional<double> retryAfter(const State &state) const;

    const std::shared_ptr<SecretStore> m_secrets;
    const std::shared_ptr<const LimiterClock> m_clock;
    const QString m_recordName;
    const Schedule m_schedule;
    std::mutex m_lock;
    // The record before and after the last counted try, for refundAttempt() alone.
    struct Counted {
        QByteArray before, after;
    };
    std::optional<Counted> m_counted;
};

void PrintTo(const AttemptLimiter::State &state, std::ostream *os);

} // namespace tovra
