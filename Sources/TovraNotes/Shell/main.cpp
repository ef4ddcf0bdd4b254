#include "TovraSelfTest/SelfTest.h"
#include "TovraNotes/Services/ClipHost.h"
#include "TovraNotes/Shell/ClipWake.h"
#include "TovraNotes/Shell/DataLocation.h"
#include "TovraNotes/Shell/Launch.h"
#include "TovraNotes/Shell/LaunchRole.h"
#include "TovraNotes/Shell/MainWindow.h"
#include "TovraNotes/Shell/TovraNotesApp.h"
#include "TovraNotes/Support/QuitWork.h"
#include "TovraNotes/Support/Settings.h"
#include "TovraHighlight/HighlightJS.h"
#include "TovraPaperEngine/PaperPageLayer.h"
#include "TovraPlatform/CrashStack.h"
#include "TovraPlatform/ProcessAllocator.h"
#include "TovraPlatform/Quitting.h"
#include "TovraPlatform/SerialQueue.h"
#include "TovraPlatform/SharedPoolWait.h"
#include "TovraPlatform/WaylandDecorations.h"
#include "TovraStore/MediaWorkerClient.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QThreadPool>
#include <QtWidgets/QApplication>

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include <sys/stat.h>

namespace {

QtMessageHandler g_otherMessages = nullptr;

// Qt's X11 plugin says this, then calls exit(1), when the display has gone: exit's static teardown
// would then run under the threads still at work (the highlighter's script engine among them) and
// crash. The process ends at once instead, with that status.
void endWhenTheDisplayIsGone(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (g_otherMessages)
        g_otherMessages(type, context, message);
    if (type == QtWarningMsg && message.startsWith(QLatin1String("The X11 connection broke"))) {
        std::fflush(nullptr);
        std::_Exit(1);
    }
}

} // namespace

int main(int argc, char *argv[])
{
    // A crash in any role writes its stack to the log, so that a report carries it.
    tovra::CrashStack::install("TovraNotes ended by a fatal signal");
    // Whatever writes a file in this process (exports, printing, the web engine, settings) makes it
    // this user's alone.
    ::umask(077);
    tovra::tuneProcessAllocator();
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);

    switch (tovra::chooseRole(arguments)) {
    case tovra::LaunchRole::jobWorker:
        return tovra::JobWorker::serve();
    case tovra::LaunchRole::clipHost: {
        // Standard output carries only frames; logs go to standard error.
        const tovra::ClipCaller caller = *tovra::ClipCaller::from(arguments);
        if (!caller.isAllowed())
            return tovra::ClipHost::refuse();
        std::signal(SIGPIPE, SIG_IGN);
        QCoreApplication host(argc, argv);
        tovra::Settings::nameApplication();
        const tovra::ClipWake::Seams seams = tovra::ClipWake::system();
        return tovra::ClipHost::serve(0, 1, &tovra::DataLocation::directory, [&](const QString &url) {
            tovra::ClipWake::wake(url, tovra::DataLocation::directory(), seams);
        });
    }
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
    // Every pen and mouse sample reaches the paper canvas; merged moves would flatten ink.
    QCoreApplication::setAttribute(Qt::AA_CompressHighFrequencyEvents, false);
    QCoreApplication::setAttribute(Qt::AA_CompressTabletEvents, false);
    g_otherMessages = qInstallMessageHandler(&endWhenTheDisplayIsGone);
    // Where the compositor draws title bars, Qt needn't set EGL up to learn whether it could.
    tovra::WaylandDecorations::preferCompositorTitleBars();
    QApplication app(argc, argv);
    // The threads Qt's painting hands parts of large fills to end after 5 s idle, as the shared
    // pool's do, rather than 30: an idle window holds none of them.
    QThreadPool::globalInstance()->setExpiryTimeout(5000);
    // Every QSettings made without arguments is the application's one file.
    tovra::Settings::nameApplication();
    QApplication::setDesktopFileName(QStringLiteral("tovranotes"));
    // Closing the last window runs the quit loop (the application watches its windows); a main
    // window closed before the others is only hidden.
    QApplication::setQuitOnLastWindowClosed(false);
    if (tovra::TovraNotesApp::forwardToRunning(arguments))
        return 0;
    tovra::Settings::foldEarlierSettings();
    // The highlighter's engine starts with the first code block to colour, never in a library
    // without one. A quit soon after lets its start end first: the engine is torn down at exit,
    // and mid-script it crashes there.
    tovra::HighlightJS::shared().setStartObserver([](const QFuture<void> &start) {
        // Held on the window thread, whichever thread asked first.
        QMetaObject::invokeMethod(qApp, [start] { tovra::QuitWork::hold(QStringLiteral("the highlighter's start"), start); });
    });
    int code = 0;
    {
        tovra::TovraNotesApp tovra;
        tovra.start(arguments);
        // The last step of launching: a self-test run, when one was asked for.
        tovra::SelfTest::runIfRequested(tovra);
        // The loop ends once what the closed windows handed on (a paper note's ink, an export, an
        // import stopping) has finished, or after ten seconds: nothing is left waiting to run here.
        QObject::connect(&tovra, &tovra::TovraNotesApp::mainWindowGone, &app, [] {
            tovra::QuitWork::whenDone(tovra::QuitWork::heldWorkBound, [] { QApplication::quit(); });
        });
        code = app.exec();
        // From here the process ends within ten seconds, whatever the teardown waits for: a
        // sign-in's browser, a preview on the media worker, a call on the network are cancelled.
        tovra::Quitting::begin(code, tovra::Quitting::teardownBound);
        // Page thumbnails and tiles not yet drawn never will be.
        tovra::PaperPageLayer::queue().clear();
    }
    // Those being drawn end before the application object goes: they draw text, which needs it.
    tovra::PaperPageLayer::queue().clear();
    tovra::PaperPageLayer::queue().waitForDone();
    // Threads of their own (a TPM look among them) end before the exit handlers run. One that
    // still waits on something outside (a device, the keyring) after the limit would race them: the
    // library is closed by now, so the process ends without them.
    if (!tovra::SharedPool::waitForDone(tovra::Quitting::left())) {
        qWarning("Quitting with work still running: %s",
                 qPrintable(tovra::SharedPool::unfinished().join(QStringLiteral("; "))));
        std::fflush(nullptr);
        std::_Exit(code);
    }
    return code;
}
