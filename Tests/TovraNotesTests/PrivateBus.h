// A D-Bus daemon of the test's own: services are served from a thread of their own, so the
// client's blocking calls from the test's thread are answered. Its configuration names only a
// service folder of its own, never the session's standard ones, so a notification daemon or any
// other service installed on the machine is never started on it.
#pragma once

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThread>
#include <QtDBus/QDBusConnection>

#include <gtest/gtest.h>

#include <vector>

namespace tovra::test {

// A session bus configuration listening in `folder` that activates only what `services` holds.
inline QByteArray privateBusConfiguration(const QString &folder, const QString &services)
{
    return QByteArrayLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                             " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                             "<busconfig>\n  <type>session</type>\n  <listen>unix:dir=")
        + folder.toHtmlEscaped().toUtf8()
        + QByteArrayLiteral("</listen>\n  <auth>EXTERNAL</auth>\n  <servicedir>")
        + services.toHtmlEscaped().toUtf8()
        + QByteArrayLiteral("</servicedir>\n"
                            "  <policy context=\"default\">\n"
                            "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                            "    <allow eavesdrop=\"true\"/>\n"
                            "    <allow own=\"*\"/>\n"
                            "  </policy>\n</busconfig>\n");
}

class PrivateBusFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (daemon.isEmpty())
            GTEST_SKIP() << "dbus-daemon is not installed";
        ASSERT_TRUE(folder.isValid());
        serviceFolder = folder.filePath(QStringLiteral("services"));
        QFile config(folder.filePath(QStringLiteral("session.conf")));
        ASSERT_TRUE(QDir().mkpath(serviceFolder) && config.open(QIODevice::WriteOnly));
        config.write(privateBusConfiguration(folder.path(), serviceFolder));
        config.close();
        bus.start(daemon, {QStringLiteral("--config-file=") + config.fileName(), QStringLiteral("--nofork"),
                           QStringLiteral("--print-address")});
        ASSERT_TRUE(bus.waitForStarted());
        ASSERT_TRUE(bus.waitForReadyRead(10000));
        address = QString::fromUtf8(bus.readLine()).trimmed();
        serverThread.start();
    }
    void TearDown() override
    {
        for (QObject *object : served)
            QMetaObject::invokeMethod(object, [object] { delete object; }, Qt::BlockingQueuedConnection);
        serverThread.quit();
        serverThread.wait();
        QDBusConnection::disconnectFromBus(QStringLiteral("server"));
        QDBusConnection::disconnectFromBus(QStringLiteral("client"));
        if (bus.state() != QProcess::NotRunning) {
            bus.terminate();
            bus.waitForFinished();
        }
    }
    QDBusConnection connection(const QString &name) { return QDBusConnection::connectToBus(address, name); }
    template <typename T>
    T *serve(const QString &service, const QString &path)
    {
        QDBusConnection server = connection(QStringLiteral("server"));
        auto *object = new T;
        served.push_back(object);
        EXPECT_TRUE(server.registerObject(path, object, QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals));
        EXPECT_TRUE(server.registerService(service));
        object->moveToThread(&serverThread);
        return object;
    }
    template <typename T, typename F>
    void emitFrom(T *object, F emitter)
    {
        QMetaObject::invokeMethod(object, [object, emitter] { emitter(object); }, Qt::BlockingQueuedConnection);
    }

    QTemporaryDir folder;
    // The one folder of activatable services the bus reads; empty unless a test puts one there.
    QString serviceFolder;
    QProcess bus;
    QString address;
    QThread serverThread;
    std::vector<QObject *> served;
};

} // namespace tovra::test
