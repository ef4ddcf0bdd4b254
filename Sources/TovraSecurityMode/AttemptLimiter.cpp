/*
 * Decides from one stored record whether a credential may be tried now. A caller runs
 * beginAttempt() first; when it returns nothing the try is already charged and saved, and
 * finishAttempt() or refundAttempt() settles it afterwards. Public calls that touch the record
 * take the lock and then use private helpers that don't, because the mutex isn't recursive.
 * sameBoot() and elapsed() date the loaded state on the boot clock, and the private retryAfter()
 * turns it into a wait under one of two schedules: growing waits, or a count that drains with
 * time.
 */
#include "TovraSecurityMode/AttemptLimiter.h"

#include "TovraSecurityMode/SecretStore.h"

#include <QtCore/QDateTime>
#include <QtCore/QFile>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <ostream>
#include <utility>

namespace tovra {

double SystemLimiterClock::now() const
{
    return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0 - referenceOffset;
}

std::optional<QString> SystemLimiterClock::bootID() const
{
    QFile file(QStringLiteral("/proc/sys/kernel/random/boot_id"));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return QString::fromUtf8(file.readAll()).trimmed();
}

double SystemLimiterClock::monotonic() const
{
    timespec ts{};
    clock_gettime(CLOCK_BOOTTIME, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// Equal states must give equal bytes, because refundAttempt() compares them; QJsonObject keeps its
// keys sorted. Absent fields are left out, since decode() refuses a null.
QByteArray AttemptLimiter::State::encoded() const
{
    QJsonObject object;
    object.insert(QStringLiteral("failures"), qint64(failures));
    if (boot)
        object.insert(QStringLiteral("boot"), *boot);
    // Whole seconds, written as integers so that no exponent form appears.
    if (lastFailure)
        object.insert(QStringLiteral("lastFailure"), qint64(std::floor(*lastFailure)));
    if (latestSeen)
        object.insert(QStringLiteral("latestSeen"), qint64(std::ceil(*latestSeen)));
    // Rounded down so that the saved reading is never ahead of the clock: 50.2 stored as 51 would
    // look like a restart to sameBoot() when there is no boot id.
    if (lastFailureMonotonic)
        object.insert(QStringLiteral("lastFailureMonotonic"), qint64(std::floor(*lastFailureMonotonic)));
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<AttemptLimiter::State> AttemptLimiter::State::decode(const QByteArray &data)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonObject object = doc.object();
    const QJsonValue failures = object.value(QStringLiteral("failures"));
    // A negative count would grant tries: such a record reads as unreadable, that is as spent.
    if (!failures.isDouble() || failures.toDouble() != std::floor(failures.toDouble()) || failures.toDouble() < 0
        || failures.toDouble() > 9.0e15)
        return std::nullopt;
    State state;
    // The bound of 9.0e15 is below 2^53, so the double is exact and the cast can't overflow.
    state.failures = std::int64_t(failures.toDouble());
    bool ok = true;
    // An absent field stays empty; one of another type clears ok, which refuses the whole record.
    const auto number = [&](const char *key) -> std::optional<double> {
        const QJsonValue v = object.value(QLatin1String(key));
        if (v.isUndefined())
            return std::nullopt;
        if (!v.isDouble()) {
            ok = false;
            return std::nullopt;
        }
        return v.toDouble();
    };
    state.lastFailure = number("lastFailure");
    state.latestSeen = number("latestSeen");
    state.lastFailureMonotonic = number("lastFailureMonotonic");
    const QJsonValue boot = object.value(QStringLiteral("boot"));
    if (boot.isString())
        state.boot = boot.toString();
    else if (!boot.isUndefined())
        ok = false;
    if (!ok)
        return std::nullopt;
    return state;
}

void PrintTo(const AttemptLimiter::State &state, std::ostream *os) { *os << state.encoded().toStdString(); }

AttemptLimiter::AttemptLimiter(std::shared_ptr<SecretStore> secrets, std::shared_ptr<const LimiterClock> clock,
                               const QString &recordName, Schedule schedule)
    : m_secrets(std::move(secrets)), m_clock(std::move(clock)), m_recordName(recordName), m_schedule(schedule)
{
}

// A counted try isn't carried over, so a refund must go to the instance that counted it.
std::shared_ptr<AttemptLimiter> AttemptLimiter::on(Schedule schedule) const
{
    return std::make_shared<AttemptLimiter>(m_secrets, m_clock, m_recordName, schedule);
}

AttemptLimiter::State AttemptLimiter::load() const
{
    const std::optional<QByteArray> data = m_secrets->read(m_recordName);
    if (!data)
        return {};
    if (std::optional<State> state = State::decode(*data))
        return *state;
    // A record that can't be read counts as fully spent, never as zero.
    State spent;
    // 9 is past the last step of the waits (8 failures), so the full 3600 seconds apply.
    spent.failures = m_schedule.kind == Schedule::Kind::drained ? m_schedule.capacity : 9;
    spent.lastFailure = m_clock->now();
    spent.latestSeen = spent.lastFailure;
    return spent;
}

void AttemptLimiter::save(const State &state) const { m_secrets->write(state.encoded(), m_recordName); }

// Recorded wall time never goes back: with latestSeen 1000 and the clock set to 400, this gives
// 1000.
double AttemptLimiter::wallNow(const State &state) const
{
    return state.latestSeen ? std::max(m_clock->now(), *state.latestSeen) : m_clock->now();
}

bool AttemptLimiter::sameBoot(const State &state) const
{
    const std::optional<QString> current = m_clock->bootID();
    if (state.boot)
        return current && *current == *state.boot;
    if (current)
        return false;
    // Without a boot id on either side, only a clock behind the saved reading shows a restart: 500
    // saved, 20 now.
    return state.lastFailureMonotonic && *state.lastFailureMonotonic <= m_clock->monotonic();
}

std::optional<double> AttemptLimiter::elapsed(const State &state) const
{
    if (!state.lastFailure)
        return std::nullopt;
    if (sameBoot(state) && state.lastFailureMonotonic)
        return std::max(0.0, m_clock->monotonic() - *state.lastFailureMonotonic);
    // Readings of two boots can't be compared, so after a restart no time counts as passed.
    return 0.0;
}

// Takes off one failure per full interval and moves both times on by as much, so a part interval
// still counts. With 30 failures, 600-second intervals and 1500 seconds passed, 28 remain and 300
// seconds count towards the next. Call it only under a drained schedule: the interval divides, and
// it is 0 in the other kind.
AttemptLimiter::State AttemptLimiter::drained(const State &state) const
{
    const std::optional<double> since = elapsed(state);
    if (state.failures <= 0 || !since)
        return state;
    const double steps = std::floor(*since / m_schedule.interval);
    if (steps < 1)
        return state;
    // Steps are capped before the cast, which is undefined for a double out of range; the count
    // can't fall below zero.
    const std::int64_t n = std::min<std::int64_t>(state.failures, std::int64_t(std::min(steps, 9.0e15)));
    State out = state;
    out.failures -= n;
    if (out.lastFailure)
        *out.lastFailure += double(n) * m_schedule.interval;
    if (out.lastFailureMonotonic)
        *out.lastFailureMonotonic += double(n) * m_schedule.interval;
    return out;
}

std::optional<double> AttemptLimiter::retryAfter(const State &state) const
{
    if (m_schedule.kind == Schedule::Kind::failuresSinceSuccess) {
        const std::optional<double> since = elapsed(state);
        if (state.failures < freeAttempts || !since)
            return std::nullopt;
        // Five failures wait 60 seconds, six 300, seven 900, eight or more 3600. After five
        // failures and 45 seconds, 15 are left.
        constexpr std::int64_t last = freeAttempts + std::int64_t(std::size(waits)) - 1;
        const double wait = waits[std::min<std::int64_t>(state.failures, last) - freeAttempts];
        return wait - *since > 0 ? std::optional<double>(wait - *since) : std::nullopt;
    }
    const State d = drained(state);
    if (d.failures < m_schedule.capacity)
        return std::nullopt;
    const std::optional<double> since = elapsed(d);
    const double rest = since ? m_schedule.interval - *since : m_schedule.interval;
    return rest > 0 ? std::optional<double>(rest) : std::nullopt;
}

std::optional<double> AttemptLimiter::retryAfter()
{
    std::lock_guard guard(m_lock);
    return retryAfter(load());
}

std::optional<double> AttemptLimiter::beginAttempt()
{
    std::lock_guard guard(m_lock);
    State state = load();
    // Saved even if the try is then refused. Otherwise elapsed() would stay 0 for the whole boot
    // and the wait would never run out.
    if (state.lastFailure && !sameBoot(state)) {
        // A new boot: measuring starts again from now.
        state.lastFailureMonotonic = m_clock->monotonic();
        state.boot = m_clock->bootID();
        save(state);
    }
    if (const std::optional<double> wait = retryAfter(state))
        return wait;
    const double now = wallNow(state);
    const bool drainedSchedule = m_schedule.kind == Schedule::Kind::drained;
    State next = drainedSchedule ? drained(state) : state;
    // Under a drained schedule the times mark the start of the running interval, so a later try
    // must not move them: tries at 0 and 500 seconds still drain one at 600. They start afresh
    // only from an empty count.
    if (!drainedSchedule || next.failures == 0 || !next.lastFailure) {
        next.lastFailure = now;
        next.lastFailureMonotonic = m_clock->monotonic();
    }
    next.failures += 1;
    next.latestSeen = now;
    next.boot = m_clock->bootID();
    // Cleared before the write, so that if save() throws, no earlier try can be refunded in place
    // of this one.
    m_counted.reset();
    save(next);
    m_counted = Counted{state.encoded(), next.encoded()};
    return std::nullopt;
}

void AttemptLimiter::refundAttempt()
{
    std::lock_guard guard(m_lock);
    const std::optional<Counted> counted = std::exchange(m_counted, std::nullopt);
    if (!counted)
        return;
    const State now = load();
    // Encoding whole seconds again changes nothing, so an untouched record matches byte for byte.
    if (now.encoded() != counted->after)
        return;
    std::optional<State> before = State::decode(counted->before);
    if (!before)
        return;
    // The clock guard only ever moves forward.
    before->latestSeen = now.latestSeen;
    save(*before);
}

void AttemptLimiter::finishAttempt(bool succeeded)
{
    std::lock_guard guard(m_lock);
    State state = load();
    // Under a drained schedule a success gives nothing back; only time lowers the count. A failure
    // adds nothing here, as beginAttempt() has counted it.
    if (succeeded && m_schedule.kind == Schedule::Kind::failuresSinceSuccess) {
        state.failures = 0;
        state.lastFailure.reset();
        state.lastFailureMonotonic.reset();
    }
    state.latestSeen = wallNow(state);
    save(state);
}

void AttemptLimiter::finishAttempt()
{
    std::lock_guard guard(m_lock);
    State state = load();
    state.latestSeen = wallNow(state);
    save(state);
}

// The drained figure is worked out for the answer and not saved.
std::int64_t AttemptLimiter::failures()
{
    std::lock_guard guard(m_lock);
    State state = load();
    if (m_schedule.kind == Schedule::Kind::drained)
        state = drained(state);
    return state.failures;
}

void AttemptLimiter::forget()
{
    std::lock_guard guard(m_lock);
    m_secrets->remove(m_recordName);
}

} // namespace tovra
