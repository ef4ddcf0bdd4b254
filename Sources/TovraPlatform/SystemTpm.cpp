#include "TovraPlatform/SystemTpm.h"

#include "TovraPlatform/SerialQueue.h"
#include "TovraPlatform/Tpm.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QScopeGuard>
#include <QtCore/QThread>

namespace tovra {

namespace {

bool onWindowThread()
{
    const QCoreApplication *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

} // namespace

SystemTpm::SystemTpm(Connect connect, std::function<Clock::time_point()> now)
    : m_connect(std::move(connect)), m_now(std::move(now))
{
}

SystemTpm::~SystemTpm()
{
    std::unique_lock guard(m_lock);
    m_answered.wait(guard, [this] { return !m_looking && m_threads == 0; });
}

SystemTpm &SystemTpm::instance()
{
    // Never destroyed: a look may still run at exit.
    static SystemTpm *system = new SystemTpm([]() -> std::shared_ptr<Tpm> {
        if (const auto device = Tpm::systemDevice())
            return Tpm::connect(*device);
        return nullptr;
    });
    return *system;
}

bool SystemTpm::due() const
{
    if (m_tpm || m_looking)
        return false;
    // A failed connect isn't kept: early in a session the device's group may not apply yet, or
    // the TPM may have asked to be asked again.
    return !m_failedAt || m_now() - *m_failedAt >= retryAfter;
}

std::optional<std::shared_ptr<Tpm>> SystemTpm::known()
{
    lookSoon();
    std::lock_guard guard(m_lock);
    if (!m_known)
        return std::nullopt;
    return m_tpm;
}

void SystemTpm::lookSoon()
{
    {
        std::lock_guard guard(m_lock);
        if (!due())
            return;
        m_looking = true;
        ++m_looks;
        ++m_threads;
    }
    const auto ended = [this] {
        {
            std::lock_guard guard(m_lock);
            --m_threads;
        }
        m_answered.notify_all();
    };
    bool started = false;
    try {
        started = SharedPool::startAlone([this, ended] {
            const auto last = qScopeGuard(ended);
            (void)look();
        });
    } catch (...) {
    }
    if (!started) {
        // No thread to look on: the look ends here, failed.
        {
            std::lock_guard guard(m_lock);
            --m_threads;
            m_looking = false;
            m_known = true;
            m_failedAt = m_now();
        }
        m_answered.notify_all();
        emit looked();
    }
}

std::shared_ptr<Tpm> SystemTpm::resolve() { return resolve(false); }

std::shared_ptr<Tpm> SystemTpm::resolveNow() { return resolve(true); }

std::shared_ptr<Tpm> SystemTpm::resolve(bool now)
{
    std::unique_lock guard(m_lock);
    m_answered.wait(guard, [this] { return !m_looking; });
    if (m_tpm || !(now || due()))
        return m_tpm;
    m_looking = true;
    ++m_looks;
    guard.unlock();
    return look();
}

std::shared_ptr<Tpm> SystemTpm::forThisThread(bool now)
{
    if (onWindowThread())
        return known().value_or(nullptr);
    return resolve(now);
}

int SystemTpm::looks() const
{
    std::lock_guard guard(m_lock);
    return m_looks;
}

std::shared_ptr<Tpm> SystemTpm::look()
{
    std::shared_ptr<Tpm> found;
    {
        // A look left marked running would keep every later resolve() waiting and known() unknown.
        const auto answer = qScopeGuard([&] {
            {
                std::lock_guard guard(m_lock);
                m_looking = false;
                m_known = true;
                if (found)
                    m_tpm = found;
                else
                    m_failedAt = m_now();
                found = m_tpm;
            }
            m_answered.notify_all();
        });
        try {
            found = m_connect();
        } catch (...) {
            // Whatever the connect threw, there is no TPM this time.
            found = nullptr;
        }
    }
    emit looked();
    return found;
}

} // namespace tovra
