// A D-Bus daemon of the test's own and a thread on which fake services answer, so that code
// under test talks to them as it would to the desktop's. Skips when dbus-daemon is missing.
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
    // "server" is the fake services' connection, "client" the one handed to the code under test.
    QDBusConnection connection(const QString &name) { return QDBusConnection::connectToBus(address, name); }
    // Puts the object on the server connection at `path` and moves it to the service thread;
    // the fixture deletes it.
    template <typename T>
    T *serveAt(T *object, const QString &path, QDBusConnection::RegisterOptions options)
    {
        served.push_back(object);
        EXPECT_TRUE(connection(QStringLiteral("server")).registerObject(path, object, options));
        object->moveToThread(&serverThread);
        return object;
    }
    // Runs `emitter` on the service's thread and waits for it.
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
