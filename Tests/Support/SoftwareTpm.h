// A software TPM (swtpm) of the caller's own: a fresh state folder in this user's scratch,
// listening on two consecutive ports of 127.0.0.1, stopped and removed with the object.
// Absent when swtpm isn't installed or doesn't start; tests then skip.
#pragma once

#include "TovraPlatform/PrivateScratch.h"

#include <QtCore/QDir>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtCore/QString>
#include <QtCore/QThread>

#include <memory>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tovra::swtpm {

class SoftwareTpm {
public:
    static bool installed() { return !QStandardPaths::findExecutable(QStringLiteral("swtpm")).isEmpty(); }

    // A running software TPM, or null (see why()).
    static std::unique_ptr<SoftwareTpm> start(QString *why = nullptr)
    {
        if (!installed()) {
            if (why)
                *why = QStringLiteral("swtpm isn't installed");
            return nullptr;
        }
        auto tpm = std::unique_ptr<SoftwareTpm>(new SoftwareTpm);
        tpm->m_state = PrivateScratch::makeFolder(QStringLiteral("swtpm"));
        if (tpm->m_state.isEmpty()) {
            if (why)
                *why = QStringLiteral("no private scratch folder");
            return nullptr;
        }
        // A free pair can be taken between the probe and swtpm's bind: try a few pairs.
        for (int tries = 0; tries < 5; ++tries) {
            const int port = freePair();
            if (port && tpm->launch(port))
                return tpm;
        }
        if (why)
            *why = QStringLiteral("swtpm didn't start: ") + QString::fromUtf8(tpm->m_process.readAllStandardError());
        return nullptr;
    }

    ~SoftwareTpm()
    {
        stop();
        if (!m_state.isEmpty())
            QDir(m_state).removeRecursively();
    }

    QString tcti() const { return QStringLiteral("swtpm:host=127.0.0.1,port=%1").arg(m_port); }

    // Starts it again on the same state, as after a reboot: persistent objects stay. The port
    // may change (see tcti()).
    bool restart()
    {
        stop();
        if (launch(m_port))
            return true;
        for (int tries = 0; tries < 5; ++tries) {
            const int port = freePair();
            if (port && launch(port))
                return true;
        }
        return false;
    }

    // Starts it again on the same state and the same ports, so a connection made before finds
    // it there. swtpm refuses a port still held by the old process's closing connections: it is
    // tried again until the port takes it.
    bool restartOnItsPort()
    {
        stop();
        for (int tries = 0; tries < 50; ++tries) {
            if (launch(m_port))
                return true;
            // launch() waited for swtpm to leave; the next try meets the port as it is now.
        }
        return false;
    }

    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

private:
    SoftwareTpm() = default;

    static int bound(int port)
    {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return -1;
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(std::uint16_t(port));
        socklen_t size = sizeof address;
        if (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
            || ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &size) != 0) {
            ::close(fd);
            return -1;
        }
        const int got = ntohs(address.sin_port);
        ::close(fd);
        return got;
    }

    // A port whose next one is free too, both on 127.0.0.1; 0 when none was found.
    static int freePair()
    {
        for (int i = 0; i < 20; ++i) {
            const int port = bound(0);
            if (port > 0 && port < 65535 && bound(port + 1) == port + 1)
                return port;
        }
        return 0;
    }

    static bool accepts(int port)
    {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return false;
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(std::uint16_t(port));
        const bool ok = ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
        ::close(fd);
        return ok;
    }

    bool launch(int port)
    {
        stop();
        m_port = port;
        m_process.start(QStringLiteral("swtpm"),
                        {QStringLiteral("socket"), QStringLiteral("--tpm2"),
                         QStringLiteral("--tpmstate"), QStringLiteral("dir=%1,mode=0600").arg(m_state),
                         QStringLiteral("--server"), QStringLiteral("type=tcp,port=%1,bindaddr=127.0.0.1").arg(port),
                         QStringLiteral("--ctrl"), QStringLiteral("type=tcp,port=%1,bindaddr=127.0.0.1").arg(port + 1),
                         QStringLiteral("--flags"), QStringLiteral("not-need-init,startup-clear")});
        if (!m_process.waitForStarted(10000))
            return false;
        // Ready once both ports take a connection: swtpm opens them one after the other, so the
        // control port alone can answer while the command port isn't listening yet. A connection
        // closed without a command doesn't reach the TPM.
        for (int i = 0; i < 500; ++i) {
            if (m_process.state() != QProcess::Running)
                return false;
            if (accepts(port + 1) && accepts(port))
                return true;
            QThread::msleep(20);
        }
        return false;
    }

    QString m_state;
    QProcess m_process;
    int m_port = 0;
};

} // namespace tovra::swtpm
