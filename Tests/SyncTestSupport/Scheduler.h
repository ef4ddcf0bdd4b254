// A cooperative scheduler for sync tests: every store and provider call of a sync run is an
// interleave point where the run parks and the driving test thread decides what happens
// next. Exactly one thread works at a time (the driver, or the one run it resumed), so a
// seed replays the same schedule. Thread-safe by its one mutex.
#pragma once

#include "TovraTransport/StorageError.h"

#include <QtCore/QString>

#include <condition_variable>
#include <map>
#include <mutex>

namespace tovra::synctest {

// What the driver does to the call a run is parked at.
enum class Fault {
    none,
    offlineBefore, // the call fails before it acts
    offlineAfter,  // the call acts, then fails
    rateLimited,
    quota,
    corruptItem, // a read answers damaged bytes
    expiredToken,
    sqliteBusy,
    sqliteFull,
    crash, // the run stops here for good: its engine is dropped and its store reopened
};
const char *faultName(Fault fault);

// The run was stopped by a simulated crash. A cancellation, so no step defers it.
struct Crashed : Cancelled {
    const char *what() const noexcept override { return "Crashed"; }
};

class Scheduler {
public:
    // Off: points cost nothing and runs go straight through.
    void setEnabled(bool enabled);
    bool enabled() const;

    // On a run's thread, before a call: parks until resumed; answers the fault to apply.
    Fault point(int device, bool storeCall, const char *call);

    // Driver side. `begin` before a run starts; then wait for it to park or end.
    void begin(int device);
    void awaitParkedOrFinished(int device);
    // Lets a parked run go on to its next point (or its end), with `fault` on the parked call.
    void resume(int device, Fault fault);
    // On the run's own thread, last.
    void finish(int device);

    bool isParked(int device) const;
    bool isStoreCall(int device) const;
    QString parkedCall(int device) const;

private:
    struct Slot {
        bool parked = false;
        bool finished = true;
        bool storeCall = false;
        QString call;
        Fault pending = Fault::none;
    };
    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    int m_turn = 0; // 0: the driver; else the device whose run may work
    bool m_enabled = false;
    std::map<int, Slot> m_slots;
};

} // namespace tovra::synctest
