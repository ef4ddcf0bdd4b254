// Views/Account/ holds the account's screens: the sign-in gate, its settings row and the prompts about the account's library.
// The screen that fills the main window while the sign-in gate is up: sign in or create the
// account in the browser, the progress of a sign-in, why the account can't be reached, and the
// ways past the gate the account service allows. It holds no account logic; leaving it cancels
// the sign-in it started. Main thread.
#pragma once

#include "TovraNotes/Views/Common/OutsideConnections.h"
#include <QtWidgets/QScrollArea>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace tovra {

class AccountService;

class AccountGateView : public QScrollArea {
    Q_OBJECT
public:
    // `account` is not owned and outlives the view.
    explicit AccountGateView(AccountService &account, QWidget *parent = nullptr);
    ~AccountGateView() override;

    static QString title(bool required);
    static QString explanation(bool required);

private:
    void start(bool createAccount);
    void cancel();
    // Rebuilds the column from the service's values.
    void update();

    AccountService &m_account;
    QWidget *m_column = nullptr;
    QVBoxLayout *m_actions = nullptr;
    int m_signIn = 0; // The ticket of the sign-in started here.
    OutsideConnections m_outside;
};

} // namespace tovra
