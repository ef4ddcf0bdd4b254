// The main window's alerts about the account's sealing device list, one at a time and in this
// order: a device asking to be added, a list replaced without approval, a list the service
// lost, a change made on another device, a list the service may be holding back. Each is up exactly while the account
// service reports its event (only the held-back one remembers being closed); the answers are
// the account service's operations, which report their own failures. Main thread.
#pragma once

#include "TovraNotes/Views/Common/OutsideConnections.h"
#include <QtCore/QFuture>
#include <QtCore/QObject>
#include <QtCore/QPointer>

class QMessageBox;
class QWidget;

namespace tovra {

class AccountService;

class UnknownSealingKeyAlert : public QObject {
    Q_OBJECT
public:
    enum class Kind { none, pending, replaced, lost, changed, heldBack };

    // `account` is not owned and outlives the alert; it is shown over `window`.
    UnknownSealingKeyAlert(AccountService &account, QWidget *window);
    ~UnknownSealingKeyAlert() override;

    // Which alert the account service's state calls for.
    static Kind due(const AccountService &account);
    QMessageBox *alert() const { return m_alert; }
    Kind shown() const { return m_shownKind; }

private:
    void evaluate();
    // What tells one event from another of the same kind.
    QString identity(Kind kind) const;
    void answered(QFuture<void> running);

    AccountService &m_account;
    QPointer<QWidget> m_window;
    QPointer<QMessageBox> m_alert;
    Kind m_shownKind = Kind::none;
    QString m_shownIdentity;
    OutsideConnections m_outside;
};

} // namespace tovra
