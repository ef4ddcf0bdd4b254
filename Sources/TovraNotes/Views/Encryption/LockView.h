// The lock screen of an encrypted library: the vault passphrase, or the recovery key, or quick
// unlock through the desktop's password prompt when this computer keeps the key. Hands the
// opened library on through `unlocked`. Main thread.
#pragma once

#include "TovraNotes/Views/Common/OutsideConnections.h"
#include "TovraNotes/Services/Vault.h"

#include <QtWidgets/QWidget>

#include <memory>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace tovra {

class LockView : public QWidget {
    Q_OBJECT
public:
    explicit LockView(VaultLock &lock, QWidget *parent = nullptr);
    ~LockView() override;

    bool usingRecoveryKey() const { return m_usingRecoveryKey; }
    QLineEdit *field() const { return m_field; }
    QPushButton *unlockButton() const { return m_unlock; }
    QPushButton *quickButton() const { return m_quick; }
    // Shown while the desktop's prompt for quick unlock is up.
    QPushButton *cancelButton() const { return m_cancel; }
    QPushButton *switchButton() const { return m_switch; }
    QLabel *errorLabel() const { return m_error; }
    QLabel *noticeLabel() const { return m_notice; }

    // Return in the field: an attempt with the shown text, even an empty one.
    void unlock();
    // An attempt with a given secret (the quick-unlock button's device key).
    void run(const VaultLock::Secret &secret);
    // Between the passphrase and the recovery key; both typed texts stay.
    void toggleRecoveryKey();

    QSize minimumSizeHint() const override;

signals:
    void unlocked(std::shared_ptr<UnlockedLibrary> vault);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void refresh();

    VaultLock &m_lock;
    bool m_usingRecoveryKey = false;
    QString m_passphrase;
    QString m_recoveryKey;
    QLabel *m_explanation = nullptr;
    QLabel *m_notice = nullptr;
    QLineEdit *m_field = nullptr;
    QLabel *m_error = nullptr;
    QPushButton *m_quick = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_unlock = nullptr;
    QProgressBar *m_progress = nullptr;
    QPushButton *m_switch = nullptr;
    OutsideConnections m_outside;
};

} // namespace tovra
