// The "Sealed Notes" section of the Account pane: the devices that can open sealed notes sent
// to this account, as the account service last read the list, with this computer marked,
// devices asking to be added, a change made on another device, and the list's actions behind
// their confirmations. Keeps nothing but the confirmation up now; every action is the account
// service's, which reports its failures itself. Main thread.
#pragma once

#include "TovraNotes/Views/Common/OutsideConnections.h"
#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <functional>
#include <optional>

class QMessageBox;
class QVBoxLayout;

namespace tovra {

class AccountService;
struct PublishedSealingKey;

class SealingDevicesView : public QWidget {
    Q_OBJECT
public:
    // `account` is not owned and outlives the view.
    explicit SealingDevicesView(AccountService &account, QWidget *parent = nullptr);
    ~SealingDevicesView() override;

    // "Remove “name”?", with "this device" for none or an empty name.
    static QString removeQuestion(const std::optional<PublishedSealingKey> &key);
    // What holds this computer's sealing key, and what that leaves open.
    static QString keyHolderText(bool tpm);
    // A device's name as shown: cleaned and cut to 64 characters, "A device" when empty.
    static QString shownName(const QString &name);
    // The confirmation up now, if any.
    QMessageBox *confirmation() const;

private:
    void update();
    void confirm(const QString &title, const QString &button, const QString &message, std::function<void()> act);

    AccountService &m_account;
    QVBoxLayout *m_layout = nullptr;
    QPointer<QMessageBox> m_confirmation;
    OutsideConnections m_outside;
};

} // namespace tovra
