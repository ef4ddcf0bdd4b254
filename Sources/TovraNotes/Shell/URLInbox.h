// Delivers URLs opened by a second start of the application to the running one, over a
// local socket private to the user: the socket sits in a 0700 folder of the user's runtime
// folder, is made user-only, and peers of another user are dropped. Main thread.
#pragma once

#include <QtCore/QObject>
#include <QtCore/QStringList>

#include <functional>

class QLocalServer;

namespace tovra {

class URLInbox : public QObject {
    Q_OBJECT
public:
    // The socket's path for a data folder: one running copy per user and library.
    static QString socketPath(const QString &dataDirectory);
    // Hands the URLs to a running copy; false when none answers.
    static bool sendToRunning(const QString &dataDirectory, const QStringList &urls);

    explicit URLInbox(std::function<void(const QString &url)> receive, QObject *parent = nullptr);
    ~URLInbox() override;
    // False when the socket can't be made (the copy then just doesn't receive URLs).
    bool listen(const QString &dataDirectory);

private:
    void accept();

    std::function<void(const QString &)> m_receive;
    QLocalServer *m_server = nullptr; // Owned as a child.
};

} // namespace tovra
