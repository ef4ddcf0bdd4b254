// The Settings window: which tabs it shows for the launch state and the account gate, in
// order, each with its label, symbol and size. General, Appearance, Web Clipper and Signatures
// have their panes; the other tabs are empty pages until their features come. Main thread.
#pragma once

#include <QtCore/QSize>
#include <QtCore/QString>
#include <QtWidgets/QTabWidget>

#include <optional>
#include <vector>

namespace tovra {

class AccountService;
class ReminderScheduler;
class SignatureService;

enum class SettingsTab { account, storage, general, appearance, security, importing, webClipper, calendar, ai, signatures };

// In declaration order: account, general, appearance and webClipper always; the others only
// when the library is ready and the account gate has passed.
std::vector<SettingsTab> shownSettingsTabs(bool libraryReady, bool accountPassed);

struct SettingsTabInfo {
    SettingsTab tab;
    QString label;
    QString symbol;
    std::optional<QSize> size; // none: the pane's own
};
const SettingsTabInfo &settingsTabInfo(SettingsTab tab);

class SettingsWindow : public QTabWidget {
    Q_OBJECT
public:
    // `reminders`, `signatures`: the open library's, not owned; null when no library is open.
    // `account`: the account service, not owned; without it the Account tab is an empty page.
    SettingsWindow(bool libraryReady, bool accountPassed, ReminderScheduler *reminders = nullptr,
                   SignatureService *signatures = nullptr, AccountService *account = nullptr,
                   QWidget *parent = nullptr);

    // Puts `page` in the place of the tab's, when the tab is shown; the window owns it.
    void replacePage(SettingsTab tab, QWidget *page);
    // Brings the tab to the front, when it is shown.
    void showTab(SettingsTab tab);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The window takes the size of the tab shown.
    void fitCurrentPage();
};

// Opens (or raises) the Settings window through the menu bar's command, on whichever tab it shows.
void openSettings(QWidget *from);
// The same, then shows the tab.
void openSettingsTab(QWidget *from, SettingsTab tab);

} // namespace tovra
