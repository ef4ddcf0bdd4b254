/*
 * Keeps secret records in memory, reads the system's clocks and slows down repeated PIN attempts.
 * The limiter keeps its whole state as one JSON record in the secret store and loads it afresh on
 * each call, so it carries on after a restart if the store does. An attempt is counted by
 * beginAttempt() before the PIN is tried, and the caller clears the count with forget() after a
 * success.
 */
#include "TovraSeal/SealServices.h"

#include "TovraCrypto/Zeroize.h"

#include <QtCore/QFile>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>

#include <cmath>
#include <time.h>

namespace tovra {

// Returns bytes in a buffer of their own. With Qt's implicit sharing, a later wipe of the record
// would work on a detached copy and leave the secret in the old buffer.
std::optional<QByteArray> MemorySealSecretStore::read(const QString &account)
{
    std::lock_guard lock(m_mutex);
    const auto found = m_records.constFind(account);
    if (found == m_records.cend())
        return std::nullopt;
    return QByteArray(found->constData(), found->size());
}

void MemorySealSecretStore::write(const QByteArray &bytes, const QString &account)
{
    std::lock_guard lock(m_mutex);
    auto found = m_records.find(account);
    // The old secret is wiped before insert() lets go of its buffer.
    if (found != m_records.end())
        zeroize(*found);
    m_records.insert(account, QByteArray(bytes.constData(), bytes.size()));
}

void MemorySealSecretStore::remove(const QString &account)
{
    std::lock_guard lock(m_mutex);
    auto found = m_records.find(account);
    if (found == m_records.end())
        return;
    zeroize(*found);
    m_records.erase(found);
}

QStringList MemorySealSecretStore::accounts() const
{
    std::lock_guard lock(m_mutex);
    QStringList names = m_records.keys();
    // QHash has no fixed order; sorting makes the result repeatable.
    names.sort();
    return names;
}

Instant SystemSealLimiterClock::now() const
{
    return Instant::now();
}

// Nothing when the file can't be read or is blank; wait() then goes by the wall clock.
std::optional<QString> SystemSealLimiterClock::bootID() const
{
    QFile file(QStringLiteral("/proc/sys/kernel/random/boot_id"));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QString id = QString::fromLatin1(file.readAll()).trimmed();
    if (id.isEmpty())
        return std::nullopt;
    return id;
}

double SystemSealLimiterClock::monotonic() const
{
    timespec ts{};
    clock_gettime(CLOCK_BOOTTIME, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

SymmetricKey LibsodiumSealKeyDerivation::argon2id(const QByteArray &secret, const QByteArray &salt,
                                                  const Argon2Parameters &parameters) const
{
    return CryptoProvider::argon2id(secret, salt, parameters);
}

SealAttemptLimiter::SealAttemptLimiter(std::shared_ptr<SealSecretStore> secrets,
                                       std::shared_ptr<const SealLimiterClock> clock, QString recordName)
    : m_secrets(std::move(secrets)), m_clock(std::move(clock)), m_recordName(std::move(recordName))
{
}

// Takes the failures already recorded: with four the next attempt goes straight on, and once that
// one is counted as the fifth, the one after it waits 60 s.
double SealAttemptLimiter::delayAfter(int failures)
{
    if (failures < 5)
        return 0;
    if (failures == 5)
        return 60;
    if (failures == 6)
        return 300;
    if (failures == 7)
        return 900;
    return 3600;
}

SealAttemptLimiter::State SealAttemptLimiter::load()
{
    const std::optional<QByteArray> record = m_secrets->read(m_recordName);
    if (!record)
        return {};
    const QJsonObject object = QJsonDocument::fromJson(*record).object();
    // Text that isn't a JSON object gives undefined values here, so it ends in the damage branch
    // like a missing field.
    const QJsonValue failures = object.value(QStringLiteral("failures"));
    const QJsonValue last = object.value(QStringLiteral("last"));
    const QJsonValue monotonic = object.value(QStringLiteral("monotonic"));
    if (!failures.isDouble() || !last.isDouble() || !monotonic.isDouble() || failures.toDouble() < 0
        || std::fabs(last.toDouble()) > 9.0e15) {
        // Never read damage as a fresh start: a spent record waiting from now.
        return {8, m_clock->now().millis(), m_clock->bootID().value_or(QString()), m_clock->monotonic()};
    }
    State state;
    // Capped so that the conversion to int and the later increment can't overflow.
    state.failures = int(std::min(failures.toDouble(), 1e6));
    state.lastMillis = std::int64_t(last.toDouble());
    // A missing boot id becomes an empty text, which wait() never matches.
    state.boot = object.value(QStringLiteral("boot")).toString();
    state.monotonic = monotonic.toDouble();
    return state;
}

// Within the recorded boot the monotonic clock decides, so changing the wall clock has no effect;
// after a reboot only the wall clock can tell. With 6 failures and 100 s gone, 300 - 100 = 200 s
// remain.
std::optional<double> SealAttemptLimiter::wait(const State &state) const
{
    const double delay = delayAfter(state.failures);
    if (delay <= 0)
        return std::nullopt;
    const std::optional<QString> boot = m_clock->bootID();
    double elapsed = 0;
    if (boot && !boot->isEmpty() && *boot == state.boot)
        elapsed = m_clock->monotonic() - state.monotonic;
    else
        elapsed = m_clock->now().secondsSince1970 - double(state.lastMillis) / 1000.0;
    // A clock set back doesn't shorten the wait.
    elapsed = std::max(elapsed, 0.0);
    if (elapsed >= delay)
        return std::nullopt;
    return delay - elapsed;
}

// One lock spans the check and the write, so two threads can't both pass on the same count. The
// count is stored before the caller may go on, so ending the process during an attempt doesn't
// undo it. A refused call writes nothing and doesn't lengthen the wait.
std::optional<double> SealAttemptLimiter::beginAttempt()
{
    std::lock_guard lock(m_mutex);
    State state = load();
    if (const auto remaining = wait(state))
        return remaining;
    state.failures += 1;
    QJsonObject object;
    object.insert(QStringLiteral("failures"), state.failures);
    object.insert(QStringLiteral("last"), double(m_clock->now().millis()));
    object.insert(QStringLiteral("boot"), m_clock->bootID().value_or(QString()));
    object.insert(QStringLiteral("monotonic"), m_clock->monotonic());
    m_secrets->write(QJsonDocument(object).toJson(QJsonDocument::Compact), m_recordName);
    return std::nullopt;
}

std::optional<double> SealAttemptLimiter::retryAfter()
{
    std::lock_guard lock(m_mutex);
    return wait(load());
}

void SealAttemptLimiter::forget()
{
    std::lock_guard lock(m_mutex);
    m_secrets->remove(m_recordName);
}

} // namespace tovra
