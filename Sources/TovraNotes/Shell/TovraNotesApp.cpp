#include "TovraNotes/Shell/TovraNotesApp.h"

#include "TovraNotes/Shell/AppCommands.h"
#include "TovraNotes/Shell/ClipServices.h"
#include "TovraNotes/Library/AppEnvironment.h"
#include "TovraNotes/Library/AppModel.h"
#include "TovraNotes/Library/AppearanceController.h"
#include "TovraPlatform/Continuation.h"
#include "TovraNotes/Shell/DataLocation.h"
#include "TovraNotes/Shell/MainWindow.h"
#include "TovraNotes/Services/AppRedirectSession.h"
#include "TovraNotes/Session/PaperEditor.h"
#include "TovraNotes/Shell/OpenedURL.h"
#include "TovraNotes/Shell/QuitReply.h"
#include "TovraNotes/Support/Settings.h"
#include "TovraNotes/Library/SettingsSync.h"
#include "TovraNotes/Views/PanePlaceholder.h"
#include "TovraNotes/Views/SettingsWindow.h"
#include "TovraNotes/Shell/URLInbox.h"
#include "TovraPlatform/Log.h"

#include <QtCore/QFileInfo>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMessageBox>

namespace tovra {

QStringList openedURLArguments(const QStringList &arguments)
{
    QStringList urls;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &argument = arguments[i];
        if (argument.startsWith(QLatin1String("tovranotes:"), Qt::CaseInsensitive))
            urls << argument;
        else if (QFileInfo(argument).isFile())
            urls << QUrl::fromLocalFile(QFileInfo(argument).absoluteFilePath()).toString();
    }
    return urls;
}

TovraNotesApp::TovraNotesApp(QObject *parent) : QObject(parent)
{
}

TovraNotesApp::~TovraNotesApp()
{
    delete m_main.data();
    for (auto &entry : m_windows)
        delete entry.second.data();
}

MainWindow *TovraNotesApp::mainWindow() const
{
    return m_main.data();
}

bool TovraNotesApp::forwardToRunning(const QStringList &arguments)
{
    QStringList requests = openedURLArguments(arguments);
    if (arguments.contains(QLatin1String(ClipServices::argument)))
        requests << QString::fromLatin1(ClipServices::argument);
    return !requests.isEmpty() && URLInbox::sendToRunning(DataLocation::directory(), requests);
}

void TovraNotesApp::start(const QStringList &arguments)
{
    m_launch = Launch::start();
    // Paper notes open in the paper editor.
    PaperEditors::installEditor();
    m_main = new MainWindow(m_launch, [this] {
        return shouldTerminate(AppEnvironment::model(), [this](bool locking) { return QuitReply::ask(locking, m_main); });
    });

    AppCommands &commands = m_main->commands();
    connect(&commands, &AppCommands::settingsRequested, this, [this] { showWindow(QStringLiteral("settings")); });
    connect(&commands, &AppCommands::windowRequested, this, &TovraNotesApp::showWindow);
    // A self-test applies appearances itself.
    if (!qEnvironmentVariableIsSet("TOVRANOTES_SELF_TEST")) {
        auto *appearance = new AppearanceController(std::make_unique<PortalColorScheme>(QDBusConnection::sessionBus()), this);
        appearance->start(std::make_unique<Settings>());
    }
    m_main->show();

    // Only the copy that holds the library takes links for it.
    if (m_launch.state() != Launch::State::failed) {
        m_inbox = new URLInbox(
            [this](const QString &request) {
                if (request == QLatin1String(ClipServices::argument))
                    newNoteWithSelection();
                else
                    open(request);
            },
            this);
        m_inbox->listen(DataLocation::directory());
    }

    // A library that can't take a note yet says so now rather than after its setup.
    QStringList readyArguments = arguments;
    AppModel *launched = m_launch.model().get();
    if (readyArguments.contains(QLatin1String(ClipServices::argument))
        && (!launched || launched->storage().needsSetup())) {
        readyArguments.removeAll(QLatin1String(ClipServices::argument));
        newNoteWithSelection();
    }

    if (AppModel *model = launched) {
        QPointer<AppModel> weak(model);
        // Leaving the application saves every open note now, without waiting for it.
        connect(qApp, &QGuiApplication::applicationStateChanged, this, [](Qt::ApplicationState state) {
            if (state != Qt::ApplicationActive) {
                if (AppModel *current = AppEnvironment::model())
                    current->saving().flushAll();
            }
        });
        // The library's work starts once the user has chosen where notes are kept.
        if (model->storage().needsSetup()) {
            connect(&model->storage(), &SyncService::needsSetupChanged, this, [this, weak, readyArguments] {
                if (weak && !weak->storage().needsSetup())
                    runReadySteps(weak, readyArguments);
            });
        } else {
            runReadySteps(model, readyArguments);
        }
    }
}

void TovraNotesApp::runReadySteps(AppModel *model, const QStringList &arguments)
{
    if (m_readyStepsRan)
        return;
    m_readyStepsRan = true;
    QPointer<AppModel> weak(model);
    auto afterLoad = [this, weak, arguments] {
        if (!weak)
            return;
        weak->startBackgroundJobs();
        StorageService &storage = weak->storage();
        storage.setHost(&weak->saving());
        storage.start(&weak->saving());
        if (!m_settingsSync) {
            m_settings = std::make_unique<Settings>();
            m_settingsSync = std::make_unique<SettingsSync>(*m_settings);
        }
        m_settingsSync->start();
        m_settingsSync->attach(*weak);
        // An unlocked encrypted library never takes in clips.
        if (!weak->vault())
            weak->clips().start();
        for (const QString &url : openedURLArguments(arguments))
            open(url);
        if (arguments.contains(QLatin1String(ClipServices::argument)))
            newNoteWithSelection();
    };
    if (!model->loaded())
        whenFinished(this, model->load(), afterLoad);
    else
        afterLoad();
}

void TovraNotesApp::open(const QString &url)
{
    const OpenedURL opened = OpenedURL::from(url);
    AppModel *model = m_launch.model().get();
    switch (opened.route) {
    case OpenedURL::Route::ignored:
        // A sign-in waiting for a redirect to one of our schemes takes it.
        AppRedirectSession::offer(url);
        return;
    case OpenedURL::Route::note:
        if (model)
            model->notes().openNoteLink(opened.noteLink);
        return;
    case OpenedURL::Route::clip:
        if (model)
            model->clips().take();
        return;
    case OpenedURL::Route::task:
        if (model)
            model->taskController().openTask(opened.taskID);
        return;
    case OpenedURL::Route::sealedFile:
        // Its receiver (the sealed-note inbox) isn't part of this build yet.
        qCInfo(logApp, "Opened link has no receiver yet: %s", qUtf8Printable(privateValue(url)));
        return;
    }
}

void TovraNotesApp::newNoteWithSelection()
{
    AppModel *model = m_launch.model().get();
    QPointer<MainWindow> main = m_main;
    const std::optional<QString> refusal =
        ClipServices::newNoteWithSelection(model, ClipServices::selection(), [main] {
            if (!main)
                return;
            main->show();
            main->raise();
            main->activateWindow();
        });
    if (!refusal)
        return;
    qCInfo(logApp, "New note with selection refused: %s", qUtf8Printable(*refusal));
    if (model) {
        model->presentation().setNotice(refusal);
        return;
    }
    // No library is open: the window shows the refusal without holding up the caller.
    auto *box = new QMessageBox(QMessageBox::Information, QStringLiteral("TovraNotes"), *refusal, QMessageBox::Ok,
                                m_main);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

void TovraNotesApp::showWindow(const QString &identifier)
{
    auto existing = m_windows.find(identifier);
    if (existing != m_windows.end() && existing->second) {
        existing->second->show();
        existing->second->raise();
        existing->second->activateWindow();
        return;
    }
    if (identifier == QLatin1String("settings")) {
        // No account gate exists yet, so it counts as passed.
        AppModel *model = m_launch.model().get();
        auto *window = new SettingsWindow(m_launch.state() == Launch::State::ready, true,
                                          model ? &model->reminders() : nullptr,
                                          model ? &model->signatures() : nullptr);
        window->setAttribute(Qt::WA_DeleteOnClose);
        window->show();
        m_windows[identifier] = window;
        return;
    }
    for (const SecondaryWindow &window : secondaryWindows()) {
        if (window.identifier != identifier)
            continue;
        auto *widget = new QWidget;
        widget->setAttribute(Qt::WA_DeleteOnClose);
        widget->setObjectName(window.identifier);
        widget->setWindowTitle(window.title);
        widget->resize(window.size);
        // Tasks and Calendar wait for the storage choice of a ready library.
        AppModel *model = m_launch.model().get();
        if (model && model->storage().needsSetup() && window.identifier != QLatin1String("ask"))
            panePlaceholder(QStringLiteral("Choose Where to Store Your Notes"),
                            QStringLiteral("Finish setting up TovraNotes in its main window first."), widget);
        widget->show();
        m_windows[identifier] = widget;
    }
}

} // namespace tovra
