#include "TovraNotes/Shell/Launch.h"
#include "TovraNotes/Shell/LaunchRole.h"
#include "TovraNotes/Shell/MainWindow.h"
#include "TovraNotes/Shell/TovraNotesApp.h"
#include "TovraStore/MediaWorkerClient.h"

#include <QtWidgets/QApplication>

#include <csignal>
#include <cstdio>

int main(int argc, char *argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);

    switch (tovra::chooseRole(arguments)) {
    case tovra::LaunchRole::jobWorker:
        return tovra::JobWorker::serve();
    case tovra::LaunchRole::clipHost:
        std::fputs("The web clipper's browser host isn't built yet.\n", stderr);
        return 2;
    case tovra::LaunchRole::windowed:
        break;
    }

    // Writing to a job worker that has gone must fail, never end the application.
    std::signal(SIGPIPE, SIG_IGN);
    tovra::Launch::markApplicationProcess();
    // PDFs and HEIF pictures from outside are parsed in a worker, never in this process.
    tovra::MediaWorkerClient::install(std::make_shared<tovra::MediaWorkerClient>(
        QStringLiteral("/proc/self/exe"), QStringList{QString::fromLatin1(tovra::JobWorker::argument)},
        std::uint64_t(2147483648ULL), std::chrono::seconds(60)));
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("TovraNotes"));
    QApplication::setDesktopFileName(QStringLiteral("tovranotes"));
    // Closing the main window runs the quit loop; the secondary windows never end the process.
    QApplication::setQuitOnLastWindowClosed(false);
    if (tovra::TovraNotesApp::forwardToRunning(arguments))
        return 0;
    tovra::TovraNotesApp tovra;
    tovra.start(arguments);
    QObject::connect(tovra.mainWindow(), &QObject::destroyed, &app, [] { QApplication::quit(); });
    tovra.mainWindow()->setAttribute(Qt::WA_DeleteOnClose);
    return app.exec();
}
