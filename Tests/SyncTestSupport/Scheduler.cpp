/*
 * Lets a controlling thread run device threads one at a time, stopping each at its calls to
 * point(). A device parks there and sets m_turn to 0, which hands control back; resume() gives the
 * turn and a fault to one device, then blocks until it parks again or finishes. One mutex guards
 * slots and turn.
 */
#include "SyncTestSupport/Scheduler.h"

namespace tovra::synctest {

const char *faultName(Fault fault)
{
    switch (fault) {
    case Fault::none: return "none";
    case Fault::offlineBefore: return "offline-before";
    case Fault::offlineAfter: return "offline-after";
    case Fault::rateLimited: return "rate-limited";
    case Fault::quota: return "quota";
    case Fault::corruptItem: return "corrupt-item";
    case Fault::expiredToken: return "expired-token";
    case Fault::sqliteBusy: return "sqlite-busy";
    case Fault::sqliteFull: return "sqlite-full";
    case Fault::crash: return "crash";
    }
    return "?";
}

void Scheduler::setEnabled(bool enabled)
{
    std::lock_guard lock(m_mutex);
    m_enabled = enabled;
}

bool Scheduler::enabled() const
{
    std::lock_guard lock(m_mutex);
    return m_enabled;
}

Fault Scheduler::point(int device, bool storeCall, const char *call)
{
    std::unique_lock lock(m_mutex);
    if (!m_enabled)
        return Fault::none;
    Slot &slot = m_slots[device];
    slot.parked = true;
    slot.storeCall = storeCall;
    slot.call = QString::fromLatin1(call);
    // 0 is the controller's turn, so no device may have that number.
    m_turn = 0;
    m_cv.notify_all();
    // notify_all wakes every parked device; the check sends all but the chosen one back to sleep.
    m_cv.wait(lock, [&] { return m_turn == device; });
    slot.parked = false;
    const Fault fault = slot.pending;
    // Cleared as it is taken, so a fault hits one call only.
    slot.pending = Fault::none;
    if (fault == Fault::crash)
        throw Crashed();
    return fault;
}

void Scheduler::begin(int device)
{
    std::lock_guard lock(m_mutex);
    Slot &slot = m_slots[device];
    // A `finished` left from an earlier run would let awaitParkedOrFinished() return too early.
    slot = Slot{};
    slot.finished = false;
}

void Scheduler::awaitParkedOrFinished(int device)
{
    std::unique_lock lock(m_mutex);
    m_cv.wait(lock, [&] { return m_turn == 0 && (m_slots[device].parked || m_slots[device].finished); });
}

void Scheduler::resume(int device, Fault fault)
{
    std::unique_lock lock(m_mutex);
    Slot &slot = m_slots[device];
    // A device that isn't parked can't take the turn, and after finish() the wait below would
    // never end.
    if (!slot.parked)
        return;
    slot.pending = fault;
    m_turn = device;
    m_cv.notify_all();
    m_cv.wait(lock, [&] { return m_turn == 0 && (slot.parked || slot.finished); });
}

void Scheduler::finish(int device)
{
    std::lock_guard lock(m_mutex);
    m_slots[device].finished = true;
    m_slots[device].parked = false;
    m_turn = 0;
    m_cv.notify_all();
}

bool Scheduler::isParked(int device) const
{
    std::lock_guard lock(m_mutex);
    const auto it = m_slots.find(device);
    return it != m_slots.end() && it->second.parked;
}

bool Scheduler::isStoreCall(int device) const
{
    std::lock_guard lock(m_mutex);
    const auto it = m_slots.find(device);
    return it != m_slots.end() && it->second.storeCall;
}

QString Scheduler::parkedCall(int device) const
{
    std::lock_guard lock(m_mutex);
    const auto it = m_slots.find(device);
    return it != m_slots.end() ? it->second.call : QString();
}

} // namespace tovra::synctest
