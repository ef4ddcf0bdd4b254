// The Account pane of Settings: who is signed in and where the account says the notes are;
// signing in or creating the account; signing out here, on all devices, or deleting the
// account, each behind a confirmation. No account logic of its own. Going away (the Settings
// window closes) cancels a sign-in started here, and cuts a sign-out started here short: it
// signs out at once without waiting on the network. Main thread.
#pragma once

#include "TovraNotes/Views/Common/OutsideConnections.h"
#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <functional>

class QMessageBox;
class QVBoxLayout;

namespace tovra {

class AccountService;

class AccountSettingsView : public QWidget {
    Q_OBJECT
public:
    // `account` is not owned and outlives the view.
    explicit AccountSettingsView(AccountService &account, QWidget *parent = nullptr);
    ~AccountSettingsView() override;

    // "—" for an empty value.
    static QString shown(const QString &value);
    // The confirmation up now, if any.
    QMessageBox *confirmation() const;

private:
    void update();
    void confirm(const QString &title, const QString &confirmLabel, const QString &message, std::function<void()> act);

    AccountService &m_account;
    QWidget *m_content = nullptr;
    QVBoxLayout *m_layout = nullptr;
    QPointer<QMessageBox> m_confirmation;
    int m_working = 0; // The ticket of the sign-in or sign-out started here last.
    OutsideConnections m_outside;
};

} // namespace tovra
