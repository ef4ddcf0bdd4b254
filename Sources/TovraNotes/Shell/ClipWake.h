// Waking the application for the clip host: the URL to a running copy over its socket, else
// this executable started detached with the URL as its one argument (never through a shell).
// Nothing happens while TOVRANOTES_DATA_DIR is set, so tests and scratch libraries never start
// a window. Any thread of the host process.
#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>

namespace tovra::ClipWake {

struct Seams {
    // Hands the URLs to a running copy for the data folder; false when none answers.
    std::function<bool(const QString &dataDirectory, const QStringList &urls)> sendToRunning;
    // Starts the program detached; false when it couldn't.
    std::function<bool(const QString &program, const QStringList &arguments)> startDetached;
};

// The seams of the real process: URLInbox and QProcess.
Seams system();

void wake(const QString &url, const QString &dataDirectory, const Seams &seams);

} // namespace tovra::ClipWake
