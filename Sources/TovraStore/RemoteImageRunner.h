// Decides when the remote picture queue is worked off: at start, on a wake after a paste,
// when the network becomes usable and when the earliest waiting request falls due. One pass
// at a time; wakes during a pass collapse into one more. Clock, timer and the pass itself
// are injected so the owner (and tests) decide what they are.
#pragma once

#include "TovraFoundation/Instant.h"
#include "TovraPlatform/SerialQueue.h"
#include "TovraStore/RemoteImages.h"

#include <functional>
#include <mutex>
#include <optional>
#include <vector>

namespace tovra {

class RemoteImageRunner {
public:
    struct Hooks {
        // One pass at `now`; the store's runRemoteImages.
        std::function<std::vector<RemoteImageOutcome>(Instant now)> pass;
        // The store's nextRemoteImageDue.
        std::function<std::optional<Instant>()> nextDue;
        // Called on the runner's queue with a non-empty list; the next pass waits for it.
        std::function<void(const std::vector<RemoteImageOutcome> &)> report;
        std::function<Instant()> now = [] { return Instant::now(); };
        // Arms a one-shot wake-up; arming again replaces it. Any thread may call `fire`.
        std::function<void(double seconds, std::function<void()> fire)> arm;
    };

    explicit RemoteImageRunner(Hooks hooks);
    ~RemoteImageRunner();
    RemoteImageRunner(const RemoteImageRunner &) = delete;
    RemoteImageRunner &operator=(const RemoteImageRunner &) = delete;

    void start();
    // Network changes and the pending wake-up wake nothing afterwards; wake() still does.
    void stop();
    void wake();
    void networkChanged(bool usable);
    // Returns once no pass loop is under way (one already asked for included).
    void waitUntilIdle();

private:
    void loop();
    void schedule();

    Hooks m_hooks;
    std::mutex m_mutex;
    bool m_running = false;
    bool m_again = false;
    bool m_stopped = true;
    std::uint64_t m_timerGeneration = 0;
    SerialQueue m_queue{QStringLiteral("remote-images")};
};

} // namespace tovra
