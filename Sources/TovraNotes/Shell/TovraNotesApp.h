// The windowed application: decides the launch state, shows the windows, routes opened URLs
// to the library and runs the quit loop. Main thread.
#pragma once

#include "TovraNotes/Shell/Launch.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QStringList>

#include <map>
#include <memory>

class QWidget;

namespace tovra {

class AccountService;
class AppModel;
class AppearanceController;
class MainWindow;
class Settings;
class SettingsSync;
class SettingsWindow;
class URLInbox;
struct SecondaryWindow;
struct UnlockedLibrary;

class TovraNotesApp : public QObject {
    Q_OBJECT
public:
    explicit TovraNotesApp(QObject *parent = nullptr);
    ~TovraNotesApp() override;

    // Hands URL arguments and the selection request to a copy already running on this
    // library; true when it took them and this process should end.
    static bool forwardToRunning(const QStringList &arguments);
    // Decides the launch state, shows the main window and starts the ready library's work.
    void start(const QStringList &arguments);

    const Launch &launch() const { return m_launch; }
    // The account service, made at start unless one was given before.
    AccountService *account() const { return m_account.get(); }
    void useAccount(std::unique_ptr<AccountService> account);
    MainWindow *mainWindow() const;
    // The appearance controller, made in a self-test run too but started only outside one.
    AppearanceController *appearance() const { return m_appearance; }
    void open(const QString &url);
    // What a second launch with nothing to open asks of the running copy.
    static constexpr const char *showRequest = "--show-main-window";
    // Brings the main window back and forward, hidden or not.
    void showMainWindow();
    // Makes a note of the selected text, or says why not.
    void newNoteWithSelection();
    void showWindow(const QString &identifier);
    // Quit TovraNotes: the quit loop, then the application ends, whichever windows are open.
    void quit();

signals:
    // Quit, or the last window closed, with everything saved: the application ends.
    void mainWindowGone();
    // A main window was shown or hidden (closed while another window stays, or brought back).
    void mainWindowOnScreenChanged();

protected:
    // The last of the windows closing quits the application, as the main window does.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The quit loop, its question over `over`; true when the application may end.
    bool mayQuit(QWidget *over);
    // A window of the application on screen: a top-level window, not a dialog, tool or popup.
    static bool isAppWindow(const QWidget *widget);
    // Whether a window of the application other than `except` is on screen.
    bool otherWindowShown(const QWidget *except) const;
    // A window other than the main one: its close may be the last, and the application's own
    // commands' keys (Ctrl+Q, Lock Notes, ...) work in it.
    void track(QWidget *window);
    void lendAppCommands(QWidget *window);
    // Shows the main window of the current launch state in place of the one before.
    void present();
    // The lock screen opened the library: the library in a window of its own.
    void unlocked(std::shared_ptr<UnlockedLibrary> vault);
    void highRiskOpened(std::shared_ptr<AppModel> model, QString failure);
    // The ready library's first steps: leaving saves, and its work starts after the storage choice.
    void startLibrary(const QStringList &arguments);
    // The Privacy & Security pane over the library, opening its sheets over `window`.
    static QWidget *securityPage(AppModel &model, QWidget *window);
    // Loading, background jobs, sync and the clip inbox of a ready library, once.
    void runReadySteps(AppModel *model, const QStringList &arguments);

    // What the Tasks, Calendar and Ask Your Notes windows show: their content only once the
    // library is open, the account's gate has passed and the notes have a place.
    enum class Gated { noLibrary, accountFirst, storageChoice, content };
    Gated gatedContent() const;
    QWidget *gatedWindow(const QString &identifier, Gated content);
    static QWidget *emptyWindow(const SecondaryWindow &window);
    // Open Tasks, Calendar and Ask Your Notes windows take the content that now fits, in the
    // same place, and an open Settings window the tabs that now fit.
    void followGate();

    // What the Settings window's tabs and panes are made for: the library, whether it is
    // ready, whether the account's gate has passed.
    struct SettingsBasis {
        QPointer<AppModel> model;
        bool ready = false;
        bool passed = false;
    };
    SettingsBasis settingsBasis() const;
    // A Settings window for the launch state and the gate of now.
    SettingsWindow *settingsWindow();
    // An open Settings window made for another launch state or gate is made again.
    void followSettings();

    Launch m_launch;
    bool m_readyStepsRan = false;
    bool m_quitting = false; // Quit runs: the main window's close ends the application
    QPointer<MainWindow> m_main;
    MainWindow *m_shown = nullptr; // the window whose going ends the application
    QStringList m_arguments;
    std::map<QString, QPointer<QWidget>> m_windows;
    std::map<QString, Gated> m_gated; // what each gated window was made to show
    SettingsBasis m_settingsBasis;     // what the open Settings window was made for
    URLInbox *m_inbox = nullptr; // Owned as a child.
    AppearanceController *m_appearance = nullptr; // Owned as a child.
    // The preferences the account service keeps its defaults and settings sync in.
    std::unique_ptr<Settings> m_settings;
    std::unique_ptr<AccountService> m_account;
};

// URL arguments: every argument after the executable that parses as a tovranotes URL or
// names an existing file.
QStringList openedURLArguments(const QStringList &arguments);

} // namespace tovra
