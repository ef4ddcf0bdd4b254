// The receive's batches (SyncEngine::Receiving): received pairs taken in order, those that
// plainly replace the local item applied a batch at a time on the store's writer while the
// next batches are read and made ready. On the engine's queue, as the engine.
#pragma once

#include "TovraSync/SyncEngine.h"

#include <deque>
#include <functional>
#include <vector>

namespace tovra {

class SyncEngine::Receiving {
public:
    Receiving(SyncEngine &engine, const Records &records, SyncReport &report, std::vector<Pair> &later)
        : m_engine(engine), m_records(records), m_report(report), m_later(later)
    {
    }
    Receiving(const Receiving &) = delete;
    Receiving &operator=(const Receiving &) = delete;
    // The run stopped with batches in flight: what they recorded still counts as pulled.
    ~Receiving();

    void add(Pair pair);
    // Every pair added taken and settled.
    void finish();

private:
    struct Batch {
        std::vector<Pair> pairs;
        std::function<std::vector<AppliedSyncItem>()> wait;
    };

    // The waiting pairs' local items read in one read transaction (the guard hash is checked
    // again at apply time); a pair that needs the whole receive waits for every batch before it.
    void guardWaiting();
    // The batch goes to the store; then the oldest are settled while more than receiveAhead are in flight.
    void start(Batch batch, std::vector<SyncItemToApply> items);
    // The oldest batches settled until no more than `leaving` are in flight.
    void drain(size_t leaving = 0);
    void settle(Batch &batch);
    void one(const Pair &pair);

    SyncEngine &m_engine;
    const Records &m_records;
    SyncReport &m_report;
    std::vector<Pair> &m_later;
    std::vector<Pair> m_waiting;
    std::deque<Batch> m_inFlight; // oldest first
};

} // namespace tovra
