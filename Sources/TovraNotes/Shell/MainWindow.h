// The application's windows: the main window showing one screen per launch state, and the
// single-instance Tasks, Ask Your Notes and Calendar windows. Main thread.
#pragma once

#include "TovraNotes/Shell/Launch.h"

#include <QtGui/QKeySequence>
#include <QtWidgets/QMainWindow>

#include <vector>

#include <functional>
#include <memory>

class QStackedWidget;
class QUndoStack;

namespace tovra {

class AccountService;
class AppModel;
class AppCommands;
struct UnlockedLibrary;

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    // `canClose` runs the quit loop; false keeps the window (and the application) open.
    MainWindow(const Launch &launch, std::function<bool()> canClose, QWidget *parent = nullptr);

    static QWidget *failedView(const QString &message, QWidget *parent = nullptr);

    // Whether a main library window is on screen (a window whose name begins with "main").
    // Named apart from QWidget::isVisible, which a static member can't overload.
    static bool anyOnScreen();

    // From now on the window shows what the account's gate allows: an empty area while it
    // decides, the gate screen while it shows, the launch's screen once it has passed. The
    // storage choice then names the account's library. `account` is not owned and outlives the
    // window.
    void followGate(AccountService &account);
    // The screen shown: "library", "storageSetup", "failed", "waiting", "highRiskGate", "deciding",
    // "accountGate".
    QWidget *screen() const;

    // The menu bar's commands and the stack Undo uses outside text; both owned by the window.
    AppCommands &commands() const { return *m_commands; }
    QUndoStack &undoStack() const { return *m_undo; }

signals:
    // The lock screen opened the library; the application shows it in a window of its own.
    void vaultUnlocked(std::shared_ptr<UnlockedLibrary> vault);
    // The high-risk mode's gate opened a library (`model`), or its model failed (`failure`).
    void highRiskOpened(std::shared_ptr<AppModel> model, QString failure);
    // Shown or hidden: `anyOnScreen` may have changed.
    void onScreenChanged();

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    // The launch's screen, replacing the one shown (which goes).
    void setLaunchScreen(QWidget *screen);
    // The storage choice while `model` needs one, else `library` (kept in the launch screens).
    void followStorageSetup(AppModel &model, QWidget *library);
    void applyGate();

    std::function<bool()> m_canClose;
    QStackedWidget *m_screens = nullptr; // The gate's pages over the launch's screens.
    QStackedWidget *m_launchScreens = nullptr;
    QWidget *m_deciding = nullptr;
    QWidget *m_gateView = nullptr;
    AccountService *m_account = nullptr; // Not owned.
    AppCommands *m_commands = nullptr;
    QUndoStack *m_undo = nullptr;
};

// A secondary window by identifier ("tasks", "ask", "calendar"): its title and size; empty
// until those screens exist and the library is ready.
struct SecondaryWindow {
    QString identifier;
    QString title;
    QSize size;
    QKeySequence shortcut;
};
const std::vector<SecondaryWindow> &secondaryWindows();

} // namespace tovra
