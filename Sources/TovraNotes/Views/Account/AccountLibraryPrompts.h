// The main window's prompts about the account's library: the alert that asks what to do when
// this computer's library and the account's differ (or the account knows one and this computer
// keeps its notes here), and the change-storage dialog opened for the account's library.
// Main thread.
#pragma once

#include "TovraNotes/Views/Common/OutsideConnections.h"
#include <QtCore/QObject>
#include <QtCore/QPointer>

class QDialog;
class QMessageBox;
class QWidget;

namespace tovra {

class AccountService;
struct LibraryQuestion;

class AccountLibraryPrompts : public QObject {
    Q_OBJECT
public:
    // `account` is not owned and outlives the prompts; they are shown over `window`.
    AccountLibraryPrompts(AccountService &account, QWidget *window);
    ~AccountLibraryPrompts() override;

    static QString title(const LibraryQuestion &question);
    static QString message(const LibraryQuestion &question);

    QMessageBox *alert() const { return m_alert; }
    QDialog *sheet() const { return m_sheet; }

private:
    void showQuestion();
    void showRequest();

    AccountService &m_account;
    QPointer<QWidget> m_window;
    QPointer<QMessageBox> m_alert;
    QPointer<QDialog> m_sheet;
    OutsideConnections m_outside;
};

} // namespace tovra
