#include "TovraPlatform/ScreenSaverInhibitor.h"

#include "TovraPlatform/Log.h"

#include <QtDBus/QDBusMessage>

#include <atomic>

namespace tovra {

namespace {

const QString screenSaverService = QStringLiteral("org.freedesktop.ScreenSaver");
const QString screenSaverPath = QStringLiteral("/org/freedesktop/ScreenSaver");

QDBusMessage call(const QString &method)
{
    return QDBusMessage::createMethodCall(screenSaverService, screenSaverPath, screenSaverService, method);
}

} // namespace

ScreenSaverInhibitor::ScreenSaverInhibitor(QDBusConnection bus, QString application)
    : m_bus(std::move(bus)), m_application(std::move(application))
{
}

ScreenSaverInhibitor::~ScreenSaverInhibitor()
{
    release();
}

bool ScreenSaverInhibitor::hold(const QString &reason)
{
    if (m_cookie)
        return true;
    QDBusMessage message = call(QStringLiteral("Inhibit"));
    message << m_application << reason;
    const QDBusMessage reply = m_bus.isConnected() ? m_bus.call(message, QDBus::Block, 2000) : QDBusMessage();
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1) {
        static std::atomic<bool> logged{false};
        if (!logged.exchange(true))
            qCInfo(logApp) << "No screen saver service to keep the display awake:" << reply.errorName();
        return false;
    }
    m_cookie = reply.arguments().constFirst().toUInt();
    return true;
}

void ScreenSaverInhibitor::release()
{
    if (!m_cookie)
        return;
    QDBusMessage message = call(QStringLiteral("UnInhibit"));
    message << *m_cookie;
    m_cookie.reset();
    m_bus.call(message, QDBus::Block, 2000);
}

} // namespace tovra
