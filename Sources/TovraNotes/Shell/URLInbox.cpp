#include "TovraNotes/Shell/URLInbox.h"

#include "TovraCore/AppIdentity.h"
#include "TovraPlatform/Log.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QStandardPaths>
#include <QtNetwork/QLocalServer>
#include <QtNetwork/QLocalSocket>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tovra {

namespace {
constexpr qint64 maxMessage = 64 * 1024;

QString privateFolder()
{
    QString base = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (base.isEmpty())
        base = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    return base + QLatin1Char('/') + QLatin1String(AppIdentity::bundleIdentifier);
}

// A folder only this user can enter; false when it exists with looser rights or another owner.
bool makePrivateFolder(const QString &path)
{
    QDir().mkpath(path);
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid())
        return false;
    if ((info.st_mode & 0777) != 0700 && ::chmod(QFile::encodeName(path).constData(), 0700) != 0)
        return false;
    return true;
}

bool peerIsThisUser(QLocalSocket *socket)
{
    struct ucred credentials {};
    socklen_t length = sizeof credentials;
    if (::getsockopt(static_cast<int>(socket->socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0)
        return false;
    return credentials.uid == ::getuid();
}
} // namespace

QString URLInbox::socketPath(const QString &dataDirectory)
{
    const QByteArray digest = QCryptographicHash::hash(QDir::cleanPath(dataDirectory).toUtf8(), QCryptographicHash::Sha256);
    return privateFolder() + QStringLiteral("/urls-") + QString::fromLatin1(digest.toHex().left(16)) + QStringLiteral(".sock");
}

bool URLInbox::sendToRunning(const QString &dataDirectory, const QStringList &urls)
{
    if (!makePrivateFolder(privateFolder()))
        return false;
    QLocalSocket socket;
    socket.connectToServer(socketPath(dataDirectory));
    if (!socket.waitForConnected(1000))
        return false;
    socket.write(urls.join(QLatin1Char('\n')).toUtf8() + '\n');
    socket.waitForBytesWritten(1000);
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(1000);
    return true;
}

URLInbox::URLInbox(std::function<void(const QString &)> receive, QObject *parent)
    : QObject(parent), m_receive(std::move(receive)), m_server(new QLocalServer(this))
{
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, &URLInbox::accept);
}

URLInbox::~URLInbox() = default;

bool URLInbox::listen(const QString &dataDirectory)
{
    if (!makePrivateFolder(privateFolder())) {
        qCWarning(logApp, "Couldn't make a private folder for opened links");
        return false;
    }
    const QString path = socketPath(dataDirectory);
    {
        // Never take the socket from a copy that is still running.
        QLocalSocket probe;
        probe.connectToServer(path);
        if (probe.waitForConnected(500)) {
            probe.abort();
            return false;
        }
    }
    // A socket left by a copy that crashed.
    QLocalServer::removeServer(path);
    if (!m_server->listen(path)) {
        qCWarning(logApp, "Couldn't listen for opened links: %s", qUtf8Printable(m_server->errorString()));
        return false;
    }
    return true;
}

void URLInbox::accept()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        socket->setParent(this);
        if (!peerIsThisUser(socket)) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QLocalSocket::readyRead, socket, [socket, buffer] {
            buffer->append(socket->readAll());
            if (buffer->size() > maxMessage)
                socket->abort();
        });
        connect(socket, &QLocalSocket::disconnected, this, [this, socket, buffer] {
            buffer->append(socket->readAll());
            socket->deleteLater();
            if (buffer->size() > maxMessage)
                return;
            for (const QByteArray &line : buffer->split('\n')) {
                if (!line.isEmpty())
                    m_receive(QString::fromUtf8(line));
            }
        });
    }
}

} // namespace tovra
