#include "TovraPlatform/SystemTpm.h"

#include "TovraPlatform/Tpm.h"

#include <QtCore/QCoreApplication>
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
    std::lock_guard starting(m_starting);
    if (m_thread.joinable())
        m_thread.join();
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
    // One caller at a time hands the thread on.
    std::lock_guard starting(m_starting);
    {
        std::lock_guard guard(m_lock);
        if (!due())
            return;
        m_looking = true;
        ++m_looks;
    }
    // The last look's thread has said its answer (m_looking was clear): it is only ending.
    if (m_thread.joinable())
        m_thread.join();
    m_thread = std::thread([this] { (void)look(); });
}

std::shared_ptr<Tpm> SystemTpm::resolve()
{
    std::unique_lock guard(m_lock);
    m_answered.wait(guard, [this] { return !m_looking; });
    if (!due())
        return m_tpm;
    m_looking = true;
    ++m_looks;
    guard.unlock();
    return look();
}

std::shared_ptr<Tpm> SystemTpm::forThisThread()
{
    if (onWindowThread())
        return known().value_or(nullptr);
    return resolve();
}

int SystemTpm::looks() const
{
    std::lock_guard guard(m_lock);
    return m_looks;
}

std::shared_ptr<Tpm> SystemTpm::look()
{
    std::shared_ptr<Tpm> found;
    try {
        found = m_connect();
    } catch (const TpmError &) {
    }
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
    emit looked();
    return found;
}

} // namespace tovra
