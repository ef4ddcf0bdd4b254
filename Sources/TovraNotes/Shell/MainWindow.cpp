/*
 * Builds the main window for the launch it is given and changes its screens as the storage choice
 * and the account's gate change. Two stacks are nested: the outer one, `m_screens`, shows the
 * deciding page, the account gate or the inner one, `m_launchScreens`, which holds the library,
 * the storage choice, a failure or a waiting area. applyGate() moves only the outer stack, while
 * setLaunchScreen() and followStorageSetup() move only the inner one, so a launch screen can
 * change while the gate covers it. followGate() has to supply the account before applyGate() can
 * run.
 */
#include "TovraNotes/Shell/MainWindow.h"

#include "TovraNotes/Shell/AppCommands.h"
#include "TovraNotes/Library/AccountService.h"
#include "TovraNotes/Views/Account/AccountGateView.h"
#include "TovraNotes/Views/Common/AppAccessibility.h"
#include "TovraNotes/Library/AppModel.h"
#include "TovraNotes/Views/Encryption/LockView.h"
#include "TovraNotes/Views/HighRisk/HighRiskGateView.h"
#include "TovraNotes/Views/NotePane/PanePlaceholder.h"
#include "TovraNotes/Views/RootView.h"
#include "TovraNotes/Views/Export/PDFExportProgressWindow.h"
#include "TovraNotes/Views/Signatures/SignPDFView.h"
#include "TovraNotes/Views/Storage/StorageSetupView.h"
#include "TovraNotes/Views/WindowUndo.h"
#include "TovraNotes/Support/Settings.h"
#include "TovraPlatform/Log.h"

#include <QtGui/QCloseEvent>
#include <QtCore/QPointer>
#include <QtGui/QAction>
#include <QtGui/QUndoStack>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QToolBar>
#include <QtWidgets/QVBoxLayout>

namespace tovra {

namespace {

// Every window of the process takes keys alike from the application's start on, and reads
// alike once the application is built.
void startAppAccessibility()
{
    installButtonKeys();
    // Startup functions run inside the QCoreApplication constructor, before the derived
    // application object is complete. The queued call waits for the event loop, when it is.
    QMetaObject::invokeMethod(QCoreApplication::instance(), &installAppAccessibility, Qt::QueuedConnection);
}
Q_COREAPP_STARTUP_FUNCTION(startAppAccessibility)

} // namespace

const std::vector<SecondaryWindow> &secondaryWindows()
{
    // Built on the first call and constant from then on, so the returned reference stays valid for
    // callers that keep it.
    static const std::vector<SecondaryWindow> windows{
        {QStringLiteral("tasks"), QStringLiteral("Tasks"), QSize(1000, 640), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_0)},
        {QStringLiteral("ask"), QStringLiteral("Ask Your Notes"), QSize(560, 640), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_A)},
        {QStringLiteral("calendar"), QStringLiteral("Calendar"), QSize(1100, 720), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_9)},
    };
    return windows;
}

QWidget *MainWindow::failedView(const QString &message, QWidget *parent)
{
    auto *view = new QWidget(parent);
    view->setObjectName(QStringLiteral("failed"));
    view->setMinimumSize(480, 320);
    paneProblem(QStringLiteral("Can't Open Notes"), view);
    // Depends on paneProblem() having put a label named "message" into the view, so it has to
    // follow that call.
    view->findChild<QLabel *>(QStringLiteral("message"))->setText(message);
    return view;
}

MainWindow::MainWindow(const Launch &launch, std::function<bool()> canClose, QWidget *parent)
    : QMainWindow(parent), m_canClose(std::move(canClose))
{
    setObjectName(QStringLiteral("main"));
    setWindowTitle(QStringLiteral("TovraNotes"));
    installAppAccessibility();
    installSignatureWindows();
    resize(1240, 820);
    // The bar and its commands first, so that they go before the stack, which clears itself
    // (and signals) as it goes.
    QMenuBar *bar = menuBar();
    m_undo = new QUndoStack(this);
    m_undo->setObjectName(QString::fromLatin1(windowUndoStackName));
    // In every state but ready the commands get a null model and must work without a library.
    m_commands = new AppCommands(*bar, launch.state() == Launch::State::ready ? launch.model().get() : nullptr, *m_undo);
    // Quitting goes through close(), so `m_canClose` is asked just as it is for the window's own
    // close button.
    connect(m_commands, &AppCommands::quitRequested, this, &QWidget::close);
    m_screens = new QStackedWidget(this);
    m_launchScreens = new QStackedWidget(m_screens);
    m_screens->addWidget(m_launchScreens);
    setCentralWidget(m_screens);
    switch (launch.state()) {
    case Launch::State::failed:
        setLaunchScreen(failedView(launch.message(), this));
        break;
    case Launch::State::ready: {
        auto *frame = new QWidget(this);
        frame->setObjectName(QStringLiteral("library"));
        AppModel *model = launch.model().get();
        if (model) {
            auto *column = new QVBoxLayout(frame);
            column->setContentsMargins(0, 0, 0, 0);
            auto *root = new RootView(*model, frame);
            column->addWidget(root);
            QToolBar *toolbar = addToolBar(QStringLiteral("Main"));
            toolbar->setObjectName(QStringLiteral("toolbar"));
            toolbar->setMovable(false);
            toolbar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
            toolbar->addAction(root->agendaAction());
            connect(root, &RootView::windowRequested, m_commands, &AppCommands::windowRequested);
            // Not kept in a variable: the main window is its parent and deletes it.
            new PDFExportProgressWindow(this);
        }
        // The first page added to an empty stack becomes the current one, so followStorageSetup()
        // below starts with the library as the shown screen.
        m_launchScreens->addWidget(frame);
        if (model) {
            // The storage choice comes first, at launch and again after Start Over. Queued: the
            // choice is made from a button of the view it replaces.
            followStorageSetup(*model, frame);
            connect(
                &model->storage(), &SyncService::needsSetupChanged, this,
                [this, frame, model] { followStorageSetup(*model, frame); }, Qt::QueuedConnection);
        }
        break;
    }
    case Launch::State::locked:
        if (launch.lock()) {
            auto *view = new LockView(*launch.lock(), this);
            connect(view, &LockView::unlocked, this, &MainWindow::vaultUnlocked);
            setCentralWidget(view);
            break;
        }
        // A locked launch without its lock has no gate either, so it passes through the next case
        // and ends at the waiting area, with no library opened.
        [[fallthrough]];
    case Launch::State::secured:
        if (launch.gate()) {
            auto *view = new HighRiskGateView(*launch.gate(), this);
            connect(view, &HighRiskGateView::opened, this, &MainWindow::highRiskOpened);
            setLaunchScreen(view);
            break;
        }
        [[fallthrough]];
    case Launch::State::resuming: {
        // Until the launch has resumed the high-risk mode, no library is opened or touched.
        auto *area = new QWidget(this);
        area->setObjectName(QStringLiteral("waiting"));
        area->setMinimumSize(560, 440);
        setLaunchScreen(area);
        break;
    }
    }
}

void MainWindow::setLaunchScreen(QWidget *screen)
{
    // Read before the new screen is added, since adding to an empty stack would already make that
    // one current.
    QWidget *old = m_launchScreens->currentWidget();
    m_launchScreens->addWidget(screen);
    m_launchScreens->setCurrentWidget(screen);
    if (old && old != screen) {
        m_launchScreens->removeWidget(old);
        // Deleted later, not at once, so that an old screen whose own signal led here can finish
        // handling it.
        old->deleteLater();
    }
}

void MainWindow::followStorageSetup(AppModel &model, QWidget *library)
{
    QWidget *shown = m_launchScreens->currentWidget();
    // The library's toolbar shows with the library, not over the storage choice.
    if (auto *toolbar = findChild<QToolBar *>(QStringLiteral("toolbar")))
        toolbar->setVisible(!model.storage().needsSetup());
    if (model.storage().needsSetup()) {
        // The signal can arrive again while the choice is showing. Returning keeps the view the
        // user is working in instead of stacking a second one on it.
        if (qobject_cast<StorageSetupView *>(shown))
            return;
        auto *setup = new StorageSetupView(model.storage(), &model.store(), this);
        // Null until followGate() has run, which is the usual case for the call from the
        // constructor; followGate() then hands the account to a view that already exists.
        if (m_account)
            setup->setAccount(m_account);
        m_launchScreens->addWidget(setup);
        m_launchScreens->setCurrentWidget(setup);
        // The keys go to the choice, not to the library's sidebar hidden under it.
        setup->setFocus();
        // The library's list titled the window while it showed.
        setWindowTitle(QStringLiteral("TovraNotes"));
        return;
    }
    if (shown == library)
        return;
    m_launchScreens->setCurrentWidget(library);
    // Only the storage view is thrown away. The library's frame stays in the stack throughout, so
    // its state survives the choice.
    if (shown) {
        m_launchScreens->removeWidget(shown);
        shown->deleteLater();
    }
}

void MainWindow::followGate(AccountService &account)
{
    m_account = &account;
    if (auto *root = findChild<RootView *>())
        root->setAccount(&account);
    // The signal reports only later changes, so the gate as it stands now is applied by hand right
    // after connecting.
    connect(&account, &AccountService::gateChanged, this, &MainWindow::applyGate);
    applyGate();
    // The first-run storage choice names the account's library above its choices.
    if (auto *setup = m_launchScreens->findChild<StorageSetupView *>())
        setup->setAccount(&account);
}

QWidget *MainWindow::screen() const
{
    QWidget *page = m_screens->currentWidget();
    // Looks through the outer stack: when the launch screens are in front, the answer is the page
    // inside them, not the stack itself.
    return page == m_launchScreens ? m_launchScreens->currentWidget() : page;
}

void MainWindow::applyGate()
{
    const AccountService::Gate gate = m_account->gate();
    if (gate.kind != AccountService::Gate::Kind::showing && m_gateView) {
        // Leaving the gate cancels a sign-in it started.
        QWidget *view = std::exchange(m_gateView, nullptr);
        m_screens->removeWidget(view);
        delete view;
    }
    switch (gate.kind) {
    case AccountService::Gate::Kind::deciding:
        // Made on first need and kept for later, unlike the gate view, which is new each time the
        // gate shows again.
        if (!m_deciding) {
            m_deciding = new QWidget(m_screens);
            m_deciding->setObjectName(QStringLiteral("deciding"));
            m_deciding->setMinimumSize(760, 560);
            m_screens->addWidget(m_deciding);
        }
        m_screens->setCurrentWidget(m_deciding);
        break;
    case AccountService::Gate::Kind::showing:
        if (!m_gateView) {
            m_gateView = new AccountGateView(*m_account, m_screens);
            m_screens->addWidget(m_gateView);
        }
        m_screens->setCurrentWidget(m_gateView);
        setWindowTitle(QStringLiteral("TovraNotes"));
        break;
    case AccountService::Gate::Kind::passed:
        // Brings back whatever launch screen is current by now, including one that changed behind
        // the gate.
        m_screens->setCurrentWidget(m_launchScreens);
        break;
    }
}

bool MainWindow::anyOnScreen()
{
    for (QWidget *window : QApplication::topLevelWidgets()) {
        // Goes by the start of the object name, which the constructor sets to "main", so "main2"
        // would count too. A minimised window is still visible to Qt and counts as on screen.
        if (window->isVisible() && window->objectName().startsWith(QLatin1String("main")))
            return true;
    }
    return false;
}

void MainWindow::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    emit onScreenChanged();
}

void MainWindow::hideEvent(QHideEvent *event)
{
    QMainWindow::hideEvent(event);
    emit onScreenChanged();
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    // An empty function means closing is always allowed. When it answers false the event is
    // ignored, which keeps the window open.
    if (m_canClose && !m_canClose()) {
        event->ignore();
        return;
    }
    event->accept();
}

} // namespace tovra
