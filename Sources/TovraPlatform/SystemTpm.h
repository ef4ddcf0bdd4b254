// This computer's TPM as the application finds it: looked for on a thread of its own (at launch,
// and again after a failed look at most every 30 seconds), and kept once found. The window thread
// only asks whether it is known yet; other threads may wait for a look. A look's thread is one of
// SharedPool::postAlone, which SharedPool::waitForDone waits for. Any thread.
#pragma once

#include <QtCore/QObject>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace tovra {

class Tpm;

class SystemTpm : public QObject {
    Q_OBJECT

public:
    using Clock = std::chrono::steady_clock;
    // Null, or a TpmError, when there is none this time.
    using Connect = std::function<std::shared_ptr<Tpm>()>;
    static constexpr std::chrono::seconds retryAfter{30};

    explicit SystemTpm(Connect connect, std::function<Clock::time_point()> now = &Clock::now);
    // Waits for a look still running (never a device: it ends with the connect it made).
    ~SystemTpm() override;
    SystemTpm(const SystemTpm &) = delete;
    SystemTpm &operator=(const SystemTpm &) = delete;

    // The kernel's resource manager (Tpm::systemDevice()) when it answers; made once, kept for
    // the process.
    static SystemTpm &instance();

    // Never waits: nothing while no look has ended, else what the last one found (null: none).
    // Starts a look on a thread of its own when none is due to be skipped (see lookSoon()).
    std::optional<std::shared_ptr<Tpm>> known();
    // Starts a look on a thread of its own unless the TPM is found, a look runs, or the last one
    // failed less than retryAfter ago.
    void lookSoon();
    // Waits for the TPM: a look of its own on this thread unless one failed less than
    // retryAfter ago (then null at once) or another thread's look is running (then its answer).
    // Never on the window thread.
    std::shared_ptr<Tpm> resolve();
    // As resolve(), but a failed look less than retryAfter ago doesn't answer for now: unless the
    // TPM is found, a look of its own is made once any running look has ended. For the step that
    // would make a key elsewhere when there is no TPM: such a key is kept for good.
    std::shared_ptr<Tpm> resolveNow();
    // For an operation on the calling thread: on the window thread what known() says (null while
    // unknown), elsewhere resolve() (resolveNow() when `now`).
    std::shared_ptr<Tpm> forThisThread(bool now = false);

    // How many looks have started; for tests.
    int looks() const;

signals:
    // A look ended (on its own thread; connect across threads).
    void looked();

private:
    // Under m_lock: whether a new look is due.
    bool due() const;
    // Waits for a running look, then, when one is due (or `now` and the TPM isn't found), runs
    // one on the calling thread; the answer.
    std::shared_ptr<Tpm> resolve(bool now);
    // Runs a look started under m_lock (m_looking set), and says its answer. Whatever ends it
    // (any exception), it ends as a look: a failed one unless the connect gave a TPM.
    std::shared_ptr<Tpm> look();

    const Connect m_connect;
    const std::function<Clock::time_point()> m_now;
    mutable std::mutex m_lock;
    std::condition_variable m_answered;
    std::shared_ptr<Tpm> m_tpm;
    bool m_known = false;
    bool m_looking = false;
    std::optional<Clock::time_point> m_failedAt;
    int m_looks = 0;
    int m_threads = 0; // looks' threads not yet ended
};

} // namespace tovra
