#include "TovraNotes/Shell/TovraNotesApp.h"
#include "TovraEditor/VimCursorDrawing.h"
#include "TovraPlatform/MotionPreference.h"
#include <QtDBus/QDBusConnection>

#include "TovraNotes/Shell/AppCommands.h"
#include "TovraAuth/Account/AccountTypes.h"
#include "TovraNotes/Library/AccountHost.h"
#include "TovraNotes/Library/AccountService.h"
#include "TovraNotes/Services/AccountWebSignIn.h"
#include "TovraNotes/Views/Settings/AISettingsView.h"
#include "TovraNotes/Views/Assistant/AskView.h"
#include "TovraNotes/Library/NoteController.h"
#include "TovraNotes/Views/Settings/ImportSettingsView.h"
#include "TovraNotes/Views/Account/AccountLibraryPrompts.h"
#include "TovraNotes/Views/Sealed/UnknownSealingKeyAlert.h"
#include "TovraNotes/Views/Account/AccountRow.h"
#include "TovraNotes/Views/Account/AccountViewParts.h"
#include "TovraNotes/Shell/ClipServices.h"
#include "TovraNotes/Library/AppEnvironment.h"
#include "TovraNotes/Library/AppModel.h"
#include "TovraNotes/Library/AppearanceController.h"
#include "TovraNotes/Library/LibraryCommands.h"
#include "TovraPlatform/Continuation.h"
#include "TovraNotes/Shell/DataLocation.h"
#include "TovraNotes/Shell/MainWindow.h"
#include "TovraNotes/Services/AppRedirectSession.h"
#include "TovraNotes/Services/SealedInbox.h"
#include "TovraNotes/Services/SealedOutbox.h"
#include "TovraNotes/Session/PaperEditor.h"
#include "TovraNotes/Shell/OpenedURL.h"
#include "TovraNotes/Shell/QuitReply.h"
#include "TovraNotes/Support/Settings.h"
#include "TovraNotes/Library/SettingsSync.h"
#include "TovraNotes/Views/NotePane/PanePlaceholder.h"
#include "TovraNotes/Views/RootView.h"
#include "TovraNotes/Views/Settings/SettingsWindow.h"
#include "TovraNotes/Views/Storage/StorageSettingsView.h"
#include "TovraNotes/Views/CalendarViews/CalendarSettingsView.h"
#include "TovraNotes/Tasks/CalendarService.h"
#include "TovraNotes/Views/TaskDialog/TaskDialog.h"
#include "TovraNotes/Views/TasksWindow/TasksWindow.h"
#include "TovraNotes/Views/CalendarPage/CalendarPageWindow.h"
#include "TovraCore/AppIdentity.h"
#include <QtCore/QSettings>
#include "TovraNotes/Library/VaultSession.h"
#include "TovraNotes/Services/StorageService.h"
#include "TovraSync/StorageConfiguration.h"
#include "TovraSync/StorageProvider.h"
#include "TovraNotes/Views/Encryption/ChangePassphraseSheet.h"
#include "TovraNotes/Views/Encryption/DisableEncryptionSheet.h"
#include "TovraNotes/Views/Encryption/EnableEncryptionSheet.h"
#include "TovraCrypto/VaultManifest.h"
#include "TovraNotes/Views/Encryption/JoinEncryptionSheet.h"
#include "TovraNotes/Views/Encryption/NewKeysSheet.h"
#include "TovraNotes/Views/Encryption/NewRecoveryKeySheet.h"
#include "TovraNotes/Views/Encryption/PairDeviceSheet.h"
#include "TovraNotes/Views/Settings/SecuritySettingsView.h"
#include "TovraNotes/Views/HighRisk/HighRiskViews.h"
#include "TovraNotes/Views/Settings/SettingsView.h"
#include "TovraNotes/Library/EncryptionHost.h"
#include "TovraNotes/Shell/URLInbox.h"
#include "TovraNotes/Shell/WindowCloseKeys.h"
#include "TovraNotes/Services/Vault.h"
#include "TovraNotes/Support/QuitWork.h"
#include "TovraNotes/Support/Relaunch.h"
#include "TovraPlatform/Log.h"
#include "TovraStore/NoteStore.h"
#include "TovraPlatform/SelfTest.h"

#include <QtCore/QFileInfo>
#include <QtGui/QAction>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMessageBox>

#include <algorithm>
#include <functional>
#include <typeinfo>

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

namespace {

// A window-modal sheet or alert shadows the shortcuts of the window under it, Quit's too: each
// dialog that shows gets the Quit command as well, so one left open (an alert, a question from
// another device) never keeps Ctrl+Q from ending the application.
class QuitFromDialogs : public QObject {
public:
    QuitFromDialogs(std::function<QAction *()> quit, QObject *parent) : QObject(parent), m_quit(std::move(quit)) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Show || !watched->isWidgetType())
            return false;
        auto *dialog = static_cast<QWidget *>(watched);
        if (!dialog->isWindow() || (dialog->windowType() != Qt::Dialog && dialog->windowType() != Qt::Sheet))
            return false;
        if (QAction *quit = m_quit(); quit && !dialog->actions().contains(quit))
            dialog->addAction(quit);
        return false;
    }

private:
    std::function<QAction *()> m_quit;
};

} // namespace

TovraNotesApp::TovraNotesApp(QObject *parent) : QObject(parent)
{
    WindowCloseKeys::install(this);
    qApp->installEventFilter(new QuitFromDialogs(
        [this]() -> QAction * {
            if (!m_main)
                return nullptr;
            for (QAction *command : m_main->commands().appWideActions())
                if (command->objectName() == QLatin1String("quit"))
                    return command;
            return nullptr;
        },
        this));
}

TovraNotesApp::~TovraNotesApp()
{
    delete m_main.data();
    for (auto &entry : m_windows)
        delete entry.second.data();
    m_account.reset();
}

MainWindow *TovraNotesApp::mainWindow() const
{
    return m_main.data();
}

void TovraNotesApp::useAccount(std::unique_ptr<AccountService> account)
{
    m_account = std::move(account);
}

bool TovraNotesApp::forwardToRunning(const QStringList &arguments)
{
    QStringList requests = openedURLArguments(arguments);
    if (arguments.contains(QLatin1String(ClipServices::argument)))
        requests << QString::fromLatin1(ClipServices::argument);
    // Opened with nothing to hand on, it brings the running copy's main window forward (it may
    // be hidden behind the Tasks or Calendar window).
    if (requests.isEmpty())
        requests << QString::fromLatin1(showRequest);
    return URLInbox::sendToRunning(DataLocation::directory(), requests);
}

void TovraNotesApp::present()
{
    auto *window = new MainWindow(m_launch, [this] {
        // Closing it while another window is open only hides it, to come back when asked for.
        if (!m_quitting && m_main && otherWindowShown(m_main)) {
            // Whichever of them closes last quits: windows made elsewhere (the teleprompter) too.
            for (QWidget *other : QApplication::topLevelWidgets())
                if (other != m_main && isAppWindow(other))
                    track(other);
            m_main->hide();
            return false;
        }
        return mayQuit(m_main);
    });
    window->setAttribute(Qt::WA_DeleteOnClose);
    // Quit runs the quit loop whatever else is open.
    disconnect(&window->commands(), &AppCommands::quitRequested, window, &QWidget::close);
    connect(&window->commands(), &AppCommands::quitRequested, this, &TovraNotesApp::quit);
    MainWindow *before = m_main.data();
    m_main = window;
    m_shown = window;
    connect(window, &QObject::destroyed, this, [this, window] {
        if (m_shown == window) {
            m_shown = nullptr;
            emit mainWindowGone();
        }
    });
    window->followGate(*m_account);
    connect(&SealedInbox::shared(), &SealedInbox::arrived, window, [window] {
        window->show();
        window->raise();
        window->activateWindow();
    });
    new AccountLibraryPrompts(*m_account, window);
    new UnknownSealingKeyAlert(*m_account, window);

    AppCommands &commands = window->commands();
    const auto followGate = [this, window] {
        const bool passed = m_account->gate().kind == AccountService::Gate::Kind::passed;
        window->commands().setAccountGatePassed(passed);
    };
    connect(m_account.get(), &AccountService::gateChanged, window, followGate);
    followGate();
    // The sidebar's account row shows who is signed in.
    const auto showProfile = [this, window] {
        for (TovraNotesAccountRow *row : window->findChildren<TovraNotesAccountRow *>())
            showAccountState(*row, *m_account);
    };
    connect(m_account.get(), &AccountService::profileChanged, window, showProfile);
    showProfile();
    connect(&commands, &AppCommands::settingsRequested, this, [this] { showWindow(QStringLiteral("settings")); });
    connect(&commands, &AppCommands::windowRequested, this, &TovraNotesApp::showWindow);
    connect(window, &MainWindow::onScreenChanged, this, &TovraNotesApp::mainWindowOnScreenChanged);
    connect(window, &MainWindow::vaultUnlocked, this, &TovraNotesApp::unlocked, Qt::QueuedConnection);
    connect(window, &MainWindow::highRiskOpened, this, &TovraNotesApp::highRiskOpened, Qt::QueuedConnection);
    if (before) {
        window->setGeometry(before->geometry());
        before->hide();
        before->deleteLater();
    }
    window->show();
    for (auto &entry : m_windows)
        if (entry.second)
            lendAppCommands(entry.second);
}

bool TovraNotesApp::mayQuit(QWidget *over)
{
    return shouldTerminate(AppEnvironment::model(), [over = QPointer<QWidget>(over)](bool locking) {
        return QuitReply::ask(locking, over);
    });
}

void TovraNotesApp::quit()
{
    if (!m_main)
        return;
    m_quitting = true;
    // The main window goes once everything is saved, and with it the application.
    m_main->close();
    m_quitting = false;
}

bool TovraNotesApp::isAppWindow(const QWidget *widget)
{
    // Dialogs, sheets, tool windows and popups belong to a window; they count with it.
    return widget->isWindow() && widget->windowType() == Qt::Window && widget->isVisible();
}

bool TovraNotesApp::otherWindowShown(const QWidget *except) const
{
    const QWidgetList windows = QApplication::topLevelWidgets();
    return std::any_of(windows.begin(), windows.end(),
                       [except](const QWidget *window) { return window != except && isAppWindow(window); });
}

void TovraNotesApp::track(QWidget *window)
{
    window->installEventFilter(this);
    lendAppCommands(window);
}

void TovraNotesApp::lendAppCommands(QWidget *window)
{
    // Ctrl+Q, Lock Notes and the others reach their commands from this window too, also while
    // the main window is hidden.
    if (!m_main)
        return;
    for (QAction *command : m_main->commands().appWideActions())
        if (!window->actions().contains(command))
            window->addAction(command);
}

bool TovraNotesApp::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::Close || m_quitting || !watched->isWidgetType())
        return QObject::eventFilter(watched, event);
    auto *window = static_cast<QWidget *>(watched);
    if (window == m_main || !isAppWindow(window) || otherWindowShown(window))
        return QObject::eventFilter(watched, event);
    // The last window closing quits: the quit loop first, and a refusal keeps the window open.
    if (!mayQuit(window)) {
        event->ignore();
        return true;
    }
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (!otherWindowShown(nullptr) && m_shown) {
                m_shown = nullptr;
                emit mainWindowGone();
            }
        },
        Qt::QueuedConnection);
    return QObject::eventFilter(watched, event);
}

void TovraNotesApp::unlocked(std::shared_ptr<UnlockedLibrary> vault)
{
    if (!vault || !m_launch.lock())
        return;
    const std::shared_ptr<VaultLock> lock = m_launch.lock();
    m_launch = Launch::unlocked(*lock, std::move(*vault));
    present();
    // The selection was answered while locked.
    QStringList arguments = m_arguments;
    arguments.removeAll(QLatin1String(ClipServices::argument));
    startLibrary(arguments);
}

void TovraNotesApp::highRiskOpened(std::shared_ptr<AppModel> model, QString failure)
{
    if (m_launch.state() != Launch::State::secured)
        return;
    m_launch = Launch::unlockedHighRisk(std::move(model), failure.isEmpty() ? std::nullopt : std::optional(failure));
    present();
    QStringList arguments = m_arguments;
    arguments.removeAll(QLatin1String(ClipServices::argument));
    startLibrary(arguments);
}

void TovraNotesApp::start(const QStringList &arguments)
{
    // The Vim cursor's pulse follows the desktop's reduce-motion setting, read on first use.
    VimCursorDrawing::setReduceMotionSource([] {
        static auto *motion = new MotionPreference(QDBusConnection::sessionBus(), qApp);
        return motion->reduceMotion();
    });
    m_arguments = arguments;
    m_launch = Launch::start();
    // Paper notes open in the paper editor.
    PaperEditors::installEditor();
    if (!m_account) {
        m_settings = std::make_unique<Settings>();
        m_account = AccountService::forApp(*m_settings);
    }
    connect(m_account.get(), &AccountService::gateChanged, this, &TovraNotesApp::followGate);
    // A relaunch ends this process the way the user would, closing the main window, then leaves
    // every event loop at once: a sheet's own loop or a window that won't close keeps nothing running.
    Relaunch::setTerminate([this] {
        m_quitting = true;
        const bool ended = Relaunch::endThisCopy(m_main);
        m_quitting = false;
        return ended;
    });
    present();

    // Sealed files left waiting by an earlier run go; a self-test leaves the user's alone.
    if (!SelfTest::isRunning()) {
        SealedOutbox::removeAll(SealedOutbox::folder());
        connect(qApp, &QCoreApplication::aboutToQuit, this, [] { SealedOutbox::removeAll(SealedOutbox::folder()); });
    }
    // A self-test applies appearances itself, through the same controller left unstarted.
    m_appearance = new AppearanceController(std::make_unique<PortalColorScheme>(QDBusConnection::sessionBus()), this);
    if (!SelfTest::isRunning())
        m_appearance->start(std::make_unique<Settings>());

    // Only the copy that holds the library takes links for it.
    if (m_launch.state() != Launch::State::failed) {
        m_inbox = new URLInbox(
            [this](const QString &request) {
                if (request == QLatin1String(ClipServices::argument))
                    newNoteWithSelection();
                else if (request == QLatin1String(showRequest))
                    showMainWindow();
                else
                    open(request);
            },
            this);
        m_inbox->listen(DataLocation::directory());
    }
    startLibrary(arguments);
    // The high-risk mode's repairs wait on the keyring and the TPM: off the window thread, which
    // shows the waiting screen until they are done.
    if (m_launch.state() == Launch::State::resuming) {
        const QString data = DataLocation::directory();
        whenFinished(this, Launch::repairHighRisk(data), [this, data](QFuture<HighRiskLaunch::Repaired> repaired) {
            if (m_launch.state() != Launch::State::resuming)
                return;
            HighRiskLaunch::Repaired result;
            try {
                result = takeFinished(repaired);
            } catch (const std::exception &error) {
                qCCritical(logVault, "The high-risk mode's launch stopped: %s", typeid(error).name());
                result.failure = QStringLiteral("TovraNotes couldn't open your notes. Nothing was changed.");
            }
            m_launch = Launch::resumedHighRisk(data, std::move(result));
            present();
            QStringList rest = m_arguments;
            rest.removeAll(QLatin1String(ClipServices::argument));
            startLibrary(rest);
        });
    }
}

void TovraNotesApp::startLibrary(const QStringList &arguments)
{
    // A library that can't take a note yet says so now rather than after its setup.
    QStringList readyArguments = arguments;
    AppModel *launched = m_launch.model().get();
    if (readyArguments.contains(QLatin1String(ClipServices::argument))
        && (!launched || launched->storage().needsSetup())) {
        readyArguments.removeAll(QLatin1String(ClipServices::argument));
        newNoteWithSelection();
    }

    m_account->decide(m_launch.outcome());
    // Windows opened while the library was locked now show it.
    followGate();

    if (AppModel *model = launched) {
        QPointer<AppModel> weak(model);
        connect(&model->storage(), &SyncService::needsSetupChanged, this, &TovraNotesApp::followGate);
        // Leaving the application saves every open note now, without waiting for it; paper
        // notes seal their ink first.
        connect(qApp, &QGuiApplication::applicationStateChanged, this, [](Qt::ApplicationState state) {
            if (state != Qt::ApplicationActive) {
                if (AppModel *current = AppEnvironment::model())
                    current->enterBackground();
            }
        });
        // The library's work (loading, its reminders, sync, the clip inbox) starts once the
        // account's gate has passed and the user has chosen where notes are kept; behind the gate
        // nothing of the library runs. The account comes first in the storage choice, since Box's
        // sign-in there goes through it.
        if (model->storage().needsSetup())
            m_account->attach(ModelAccountHost::of(*model));
        const auto ready = [this, weak, readyArguments] {
            if (weak && !weak->storage().needsSetup() && m_account->gate().kind == AccountService::Gate::Kind::passed)
                runReadySteps(weak, readyArguments);
        };
        connect(&model->storage(), &SyncService::needsSetupChanged, this, ready);
        connect(m_account.get(), &AccountService::gateChanged, this, ready);
        ready();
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
        storage.start(&weak->syncHost());
        storage.followPlatform();
        m_account->attach(ModelAccountHost::of(*weak));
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
    // Behind the account's gate or the storage choice only sealed notes are taken: a clip waits
    // in its inbox for the library's work to start, and links to notes and tasks lead nowhere yet.
    const bool ready = model && gatedContent() == Gated::content;
    switch (opened.route) {
    case OpenedURL::Route::ignored:
        // The account's sign-in takes its callback; with none waiting it is dropped. Other
        // sign-ins waiting for a redirect to one of our schemes take theirs.
        if (AccountServer::isCallback(QUrl(url))) {
            if (m_account)
                m_account->browser().offer(QUrl(url));
            return;
        }
        AppRedirectSession::offer(url);
        return;
    case OpenedURL::Route::note:
        // The main window comes forward, to show the note or what stands before it.
        if (model)
            showMainWindow();
        if (ready)
            model->notes().openNoteLink(opened.noteLink);
        return;
    case OpenedURL::Route::clip:
        if (ready)
            model->clips().take();
        return;
    case OpenedURL::Route::task:
        if (ready)
            model->taskController().openTask(opened.taskID);
        return;
    case OpenedURL::Route::sealedFile:
        // The inbox brings the window forward; the main window opens it when no sheet is up.
        SealedInbox::shared().receive({QUrl::fromLocalFile(opened.filePath)});
        return;
    }
}

void TovraNotesApp::showMainWindow()
{
    if (!m_main)
        return;
    m_main->show();
    m_main->raise();
    m_main->activateWindow();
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

QWidget *TovraNotesApp::securityPage(AppModel &model, QWidget *window)
{
    SecuritySettingsView::Actions actions;
    QPointer<AppModel> weak(&model);
    QPointer<QWidget> owner(window);
    actions.open = [weak, owner](SecuritySettingsView::Sheet sheet) {
        if (!weak || !owner)
            return;
        QDialog *keySheet = nullptr;
        if (VaultSession *session = weak->vault()) {
            if (sheet == SecuritySettingsView::Sheet::passphrase)
                keySheet = new ChangePassphraseSheet(session->vaultStore(), owner);
            else if (sheet == SecuritySettingsView::Sheet::recovery)
                keySheet = new NewRecoveryKeySheet(session->vaultStore(), owner);
            else if (sheet == SecuritySettingsView::Sheet::disable) {
                auto *disable = new DisableEncryptionSheet(std::make_shared<ModelEncryptionHost>(*weak),
                                                           session->vaultStore(), &weak->store(),
                                                           DataLocation::directory(), DataLocation::databasePath(),
                                                           nullptr, owner);
                disable->quickUnlockOff = [guard = QPointer<VaultSession>(session)] {
                    if (guard)
                        guard->disableQuickUnlock();
                };
                keySheet = disable;
            } else if (sheet == SecuritySettingsView::Sheet::pair) {
                PairDeviceSheet::Sync sync;
                sync.syncNow = [weak] { return weak ? weak->storage().syncNow(true) : QtFuture::makeReadyFuture(); };
                sync.failed = [weak] { return weak && weak->storage().state().kind == SyncState::Kind::error; };
                if (const std::optional<StorageProviderKind> kind = weak->storage().primaryKind())
                    sync.place = StorageProviderKinds::title(*kind);
                keySheet = new PairDeviceSheet(session, std::move(sync), owner);
            } else if (sheet == SecuritySettingsView::Sheet::rekey) {
                auto *rekey = new NewKeysSheet(std::make_shared<ModelEncryptionHost>(*weak), session->vaultStore(),
                                               &weak->store(), owner);
                rekey->quickUnlockOff = [guard = QPointer<VaultSession>(session)] {
                    if (guard)
                        guard->disableQuickUnlock();
                };
                keySheet = rekey;
            }
        }
        if (!weak->vault() && sheet == SecuritySettingsView::Sheet::join)
            keySheet = new JoinEncryptionSheet(
                std::make_shared<ModelEncryptionHost>(*weak),
                [weak]() -> std::optional<VaultManifest> {
                    const VaultManifest *manifest = weak ? weak->storage().encryptedElsewhere() : nullptr;
                    return manifest ? std::optional<VaultManifest>(*manifest) : std::nullopt;
                },
                DataLocation::directory(), DataLocation::databasePath(), nullptr, owner);
        if (keySheet) {
            keySheet->setAttribute(Qt::WA_DeleteOnClose);
            keySheet->setWindowModality(Qt::WindowModal);
            keySheet->show();
            return;
        }
        if (sheet != SecuritySettingsView::Sheet::enable) {
            QMessageBox::information(owner, QStringLiteral("TovraNotes"), QStringLiteral("This isn't available yet."));
            return;
        }
        auto *enable = new EnableEncryptionSheet(std::make_shared<ModelEncryptionHost>(*weak), DataLocation::directory(),
                                                 DataLocation::databasePath(), nullptr, owner);
        enable->setAttribute(Qt::WA_DeleteOnClose);
        enable->setWindowModality(Qt::WindowModal);
        enable->show();
    };
    actions.restoreBackup = [weak] {
        // A quit waits for the copy: it ends in the restart.
        if (weak)
            QuitWork::hold(QStringLiteral("a restore"), LibraryCommands(*weak).restoreEncryptedBackup(
                                                            DataLocation::directory(), DataLocation::databasePath()));
    };
    auto *pane = new SecuritySettingsView(model.noteList(), model.vault(), std::move(actions));
    pane->follow(model.storage());
    return pane;
}

void TovraNotesApp::showWindow(const QString &identifier)
{
    if (identifier == QLatin1String("settings"))
        followSettings();
    auto existing = m_windows.find(identifier);
    if (existing != m_windows.end() && existing->second) {
        existing->second->show();
        existing->second->raise();
        existing->second->activateWindow();
        return;
    }
    if (identifier == QLatin1String("settings")) {
        SettingsWindow *window = settingsWindow();
        window->show();
        m_windows[identifier] = window;
        track(window);
        return;
    }
    if (identifier == QLatin1String("tasks") || identifier == QLatin1String("calendar")
        || identifier == QLatin1String("ask")) {
        const Gated content = gatedContent();
        QWidget *window = gatedWindow(identifier, content);
        window->show();
        m_windows[identifier] = window;
        m_gated[identifier] = content;
        track(window);
        return;
    }
    // A window that waits for a library to open.
    for (const SecondaryWindow &window : secondaryWindows()) {
        if (window.identifier != identifier)
            continue;
        QWidget *widget = emptyWindow(window);
        widget->show();
        m_windows[identifier] = widget;
        track(widget);
    }
}

TovraNotesApp::SettingsBasis TovraNotesApp::settingsBasis() const
{
    return {m_launch.model().get(), m_launch.state() == Launch::State::ready,
            m_account->gate().kind == AccountService::Gate::Kind::passed};
}

SettingsWindow *TovraNotesApp::settingsWindow()
{
    const SettingsBasis basis = settingsBasis();
    m_settingsBasis = basis;
    AppModel *model = basis.model;
    auto *window = new SettingsWindow(basis.ready, basis.passed, model ? &model->reminders() : nullptr,
                                      model ? &model->signatures() : nullptr, m_account.get());
    window->setAttribute(Qt::WA_DeleteOnClose);
    if (model && !model->presentation().highRisk())
        window->replacePage(SettingsTab::security, securityPage(*model, window));
    else if (model)
        window->replacePage(SettingsTab::security, new HighRiskSecuritySections(*model, window));
    if (HighRiskLabsRows::shows(model))
        if (auto *general = window->findChild<SettingsView *>())
            general->addLabs(new HighRiskLabsRows(*model, general), HighRiskLabsRows::footer());
    if (model && basis.ready)
        window->replacePage(SettingsTab::calendar,
                            new CalendarSettingsView(model->calendar(), model->calendar().clientSecret()));
    if (model && basis.ready) {
        auto *storage = new StorageSettingsView(model->storage(), &model->notes(), window);
        storage->setHeld(bool(model->presentation().highRisk()));
        window->replacePage(SettingsTab::storage, storage);
    }
    if (model)
        window->replacePage(SettingsTab::ai, new AISettingsView(model->ai(), model->organization(), window));
    if (model && basis.ready)
        window->replacePage(SettingsTab::importing, new ImportSettingsView(*model, window));
    return window;
}

void TovraNotesApp::followSettings()
{
    auto open = m_windows.find(QStringLiteral("settings"));
    if (open == m_windows.end() || !open->second)
        return;
    const SettingsBasis basis = settingsBasis();
    if (basis.model == m_settingsBasis.model.data() && basis.ready == m_settingsBasis.ready
        && basis.passed == m_settingsBasis.passed)
        return;
    // Made again for the library and the gate of now, where it was, on the tab it showed when
    // that tab is still there; the old one goes with every pane it held of the old library.
    auto *before = static_cast<SettingsWindow *>(open->second.data());
    const bool visible = before->isVisible();
    const QString tab = before->currentWidget() ? before->currentWidget()->objectName() : QString();
    SettingsWindow *window = settingsWindow();
    for (int i = 0; i < window->count(); ++i)
        if (window->widget(i)->objectName() == tab)
            window->setCurrentIndex(i);
    window->move(before->pos());
    const bool active = before->isActiveWindow();
    before->hide();
    before->deleteLater();
    open->second = window;
    track(window);
    if (!visible)
        return;
    window->show();
    if (active) {
        window->raise();
        window->activateWindow();
    }
}

TovraNotesApp::Gated TovraNotesApp::gatedContent() const
{
    AppModel *model = m_launch.model().get();
    if (!model)
        return Gated::noLibrary;
    if (m_account->gate().kind != AccountService::Gate::Kind::passed)
        return Gated::accountFirst;
    if (model->storage().needsSetup())
        return Gated::storageChoice;
    return Gated::content;
}

QWidget *TovraNotesApp::emptyWindow(const SecondaryWindow &window)
{
    auto *widget = new QWidget;
    widget->setAttribute(Qt::WA_DeleteOnClose);
    widget->setObjectName(window.identifier);
    widget->setWindowTitle(window.title);
    widget->resize(window.size);
    return widget;
}

QWidget *TovraNotesApp::gatedWindow(const QString &identifier, Gated content)
{
    AppModel *ready = m_launch.model().get();
    if (content != Gated::content) {
        const auto secondary = std::find_if(secondaryWindows().begin(), secondaryWindows().end(),
                                            [&](const SecondaryWindow &w) { return w.identifier == identifier; });
        QWidget *widget = emptyWindow(*secondary);
        // Ask Your Notes waits empty, without a placeholder.
        if (identifier == QLatin1String("ask"))
            return widget;
        if (content == Gated::accountFirst)
            accountFirst(widget);
        else if (content == Gated::storageChoice)
            panePlaceholder(QStringLiteral("Choose Where to Store Your Notes"),
                            QStringLiteral("Finish setting up TovraNotes in its main window first."), widget);
        return widget;
    }
    if (identifier == QLatin1String("ask")) {
        QPointer<MainWindow> main = m_main;
        NoteController *notes = &ready->notes();
        auto *window = new AskView(ready->ai(), ready->store(), [main, notes](const NoteLink &link) {
            if (main) {
                main->show();
                main->raise();
                main->activateWindow();
            }
            notes->openNoteLink(link);
        });
        window->setAttribute(Qt::WA_DeleteOnClose);
        window->setWindowTitle(QStringLiteral("Ask Your Notes"));
        window->resize(560, 640);
        return window;
    }
    if (identifier == QLatin1String("tasks")) {
        OrganizationController *organization = &ready->organization();
        TasksWindow::Parts parts{RootView::taskParts(*ready), &ready->presentation(),
                                 [tasks = &ready->taskController(), organization](const TaskDialogRequest &request,
                                                                                  QUndoStack *undo, QWidget *parent) -> QDialog * {
                                     return new TaskDialog(request, *tasks, *organization, undo, parent);
                                 },
                                 [] { return MainWindow::anyOnScreen(); }};
        auto *window = new TasksWindow(parts, std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                                                          QLatin1String(AppIdentity::bundleIdentifier),
                                                                          QStringLiteral("TovraNotes")));
        window->setAttribute(Qt::WA_DeleteOnClose);
        window->resize(1000, 640);
        connect(this, &TovraNotesApp::mainWindowOnScreenChanged, window, &TasksWindow::followMainWindow);
        return window;
    }
    OrganizationController *organization = &ready->organization();
    CalendarPageWindow::Parts parts{
        {{ready->calendar(), ready->notes(), ready->noteList()},
         RootView::taskParts(*ready),
         [organization](const QString &id) { return organization->notebookName(id); }},
        &ready->presentation(),
        [tasks = &ready->taskController(), organization](const TaskDialogRequest &request, QUndoStack *undo,
                                                          QWidget *parent) -> QDialog * {
            return new TaskDialog(request, *tasks, *organization, undo, parent);
        },
        [this] { showWindow(QStringLiteral("settings")); }};
    auto *window = new CalendarPageWindow(parts, std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                                                        QLatin1String(AppIdentity::bundleIdentifier),
                                                                        QStringLiteral("TovraNotes")));
    window->setAttribute(Qt::WA_DeleteOnClose);
    for (const SecondaryWindow &secondary : secondaryWindows())
        if (secondary.identifier == identifier)
            window->resize(secondary.size);
    return window;
}

void TovraNotesApp::followGate()
{
    followSettings();
    const Gated content = gatedContent();
    for (auto &[identifier, shown] : m_gated) {
        QPointer<QWidget> &open = m_windows[identifier];
        if (!open || shown == content)
            continue;
        // The window goes with everything it held of the library; its place stays.
        QWidget *before = open.data();
        const bool visible = before->isVisible();
        QWidget *window = gatedWindow(identifier, content);
        window->setGeometry(before->geometry());
        before->hide();
        before->deleteLater();
        open = window;
        shown = content;
        track(window);
        if (visible)
            window->show();
    }
}

} // namespace tovra
