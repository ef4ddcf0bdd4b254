/*
 * Keeps one client secret in the keyring, or in memory when the keyring can't save it. Reads and
 * writes go through a shared State under its mutex, either on the calling thread or, for the Later
 * methods, on a pool thread. Those jobs hold the State by shared pointer, so they can outlive this
 * object. Numbered tickets keep a delayed write from replacing a newer one.
 */
#include "TovraNotes/Tasks/CalendarClientSecret.h"

#include "TovraAuth/Keychain/CalendarKeychain.h"
#include "TovraCalendarModel/Calendar.h"
#include "TovraCalendarSync/CalendarSettings.h"
#include "TovraPlatform/SerialQueue.h"

namespace tovra {

CalendarClientSecret::CalendarClientSecret()
    : CalendarClientSecret(Keyring{
          [] {
              return CalendarKeychain::load(QString::fromLatin1(CalendarSettings::googleSecretAccount),
                                            CalendarKeychain::service());
          },
          [](const QByteArray &data) {
              CalendarKeychain::save(data, QString::fromLatin1(CalendarSettings::googleSecretAccount),
                                     CalendarKeychain::service());
          },
          [] {
              CalendarKeychain::remove(QString::fromLatin1(CalendarSettings::googleSecretAccount),
                                       CalendarKeychain::service());
          }})
{
}

struct CalendarClientSecret::State {
    Keyring keyring;
    std::mutex mutex;
    std::optional<QString> memory;
    // Number of the latest store asked for, run or still waiting.
    std::uint64_t queued = 0;
    // Outcome of the last store that ran; none until then, even if the keyring already holds a
    // secret.
    Place place = Place::none;

    // Under `mutex`.
    std::optional<QString> valueLocked() const
    {
        // Memory comes first: it is filled only when a save failed, and the keyring may then still
        // hold an older secret.
        if (memory)
            return memory;
        const std::optional<QByteArray> data = keyring.load ? keyring.load() : std::nullopt;
        if (!data)
            return std::nullopt;
        // Invalid bytes become replacement characters rather than losing the item.
        return QString::fromUtf8(*data);
    }

    // Under `mutex`.
    Place storeLocked(const QString &text)
    {
        const QString trimmed = text.trimmed();
        memory.reset();
        if (trimmed.isEmpty()) {
            if (keyring.remove)
                keyring.remove();
            place = Place::none;
            return place;
        }
        try {
            // Thrown into the catch below, so a missing keyring ends in memory like a failed save.
            if (!keyring.save)
                throw CalendarSyncError::transient(QStringLiteral("no keyring"));
            keyring.save(trimmed.toUtf8());
            place = Place::keyring;
        } catch (const CalendarSyncError &) {
            memory = trimmed;
            place = Place::memory;
        }
        return place;
    }
};

CalendarClientSecret::CalendarClientSecret(Keyring keyring) : m_state(std::make_shared<State>())
{
    m_state->keyring = std::move(keyring);
}

std::optional<QString> CalendarClientSecret::value() const
{
    const std::lock_guard lock(m_state->mutex);
    return m_state->valueLocked();
}

QFuture<std::optional<QString>> CalendarClientSecret::valueLater() const
{
    return SharedPool::asyncBy(SharedPool::postAlone, [state = m_state] {
        const std::lock_guard lock(state->mutex);
        return state->valueLocked();
    });
}

CalendarClientSecret::Place CalendarClientSecret::store(const QString &text)
{
    const std::lock_guard lock(m_state->mutex);
    ++m_state->queued;
    return m_state->storeLocked(text);
}

QFuture<CalendarClientSecret::Place> CalendarClientSecret::storeLater(const QString &text)
{
    std::uint64_t ticket = 0;
    {
        const std::lock_guard lock(m_state->mutex);
        ticket = ++m_state->queued;
    }
    return SharedPool::asyncBy(SharedPool::postAlone, [state = m_state, text, ticket] {
        const std::lock_guard lock(state->mutex);
        // If storeLater("a") draws ticket 1 and store("b") then raises `queued` to 2, the job for
        // "a" finds 1 against 2, writes nothing and returns the place where "b" went.
        return ticket == state->queued ? state->storeLocked(text) : state->place;
    });
}

} // namespace tovra
