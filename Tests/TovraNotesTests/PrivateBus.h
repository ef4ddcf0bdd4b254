// A D-Bus daemon of the test's own: services are served from a thread of their own, so the
// client's blocking calls from the test's thread are answered.
#pragma once

#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtCore/QThread>
#include <QtDBus/QDBusConnection>

#include <gtest/gtest.h>

#include <vector>

namespace tovra::test {

class PrivateBusFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (daemon.isEmpty())
            GTEST_SKIP() << "dbus-daemon is not installed";
        bus.start(daemon, {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address")});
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

    QProcess bus;
    QString address;
    QThread serverThread;
    std::vector<QObject *> served;
};

} // namespace tovra::test
