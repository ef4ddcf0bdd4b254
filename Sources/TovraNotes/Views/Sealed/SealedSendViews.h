// The sheet of sending a sealed note over one send flow: signing in, adding people by address
// (each with a `SealedPersonRow` and `SealedPersonDetails`), the PIN, the stage and the
// deliveries, and the `SafetyNumberSheet` it opens. Views only: every change goes through the
// flow, the person or the account service. Main thread.
#pragma once

#include "TovraNotes/Views/Common/OutsideConnections.h"
#include "TovraNotes/Views/Sealed/SafetyNumberSheet.h"
#include "TovraNotes/Views/Sealed/SealedPersonViews.h"
#include "TovraNotes/Views/Sealed/SealedSharing.h"

#include <QtCore/QPointer>
#include <QtCore/QUuid>
#include <QtWidgets/QDialog>
#include <QtWidgets/QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace tovra {

class AccountService;
class AppModel;
class SealedPerson;

// The flow and the services are held by shared pointer, so they live at least as long as the
// sheet. The model, the account and the safety sheet are held by `QPointer`, which turns null when
// the object goes, so each needs a test before use.
class SendSealedNoteSheet : public QDialog {
    Q_OBJECT
public:
    static inline const QString pinExplanation = QStringLiteral(
        "The PIN keeps the note shut on their device if it's lost or borrowed: TovraNotes allows five tries, then "
        "makes them wait. The key sits in the keyring of each of their computers, so someone who can read that "
        "keyring can guess on their own: a 4-digit PIN still falls within a minute or so, an 8-digit one takes days. "
        "Use 8 digits for anything sensitive.");
    static inline const QString senderExplanation = QStringLiteral(
        "They'll see it's from you, checked by their device. It can't be shown to others as proof you wrote it: "
        "their device could have made the same check.");

    // `services` is the same interface `SealedSharing` takes, so a caller can pass its own and
    // open no mail program or dialog.
    SendSealedNoteSheet(std::shared_ptr<SealedSending> sending, AppModel &model, AccountService *account,
                        std::shared_ptr<SealedDeliveryServices> services, QWidget *parent = nullptr);
    ~SendSealedNoteSheet() override;

    // A reference to the sheet's own pointer: copy it where the flow has to outlive the sheet.
    const std::shared_ptr<SealedSending> &sending() const { return m_sending; }
    // An id rather than a pointer, so a kept selection can't dangle when its person goes. Empty
    // means nobody is selected.
    std::optional<QUuid> selected() const { return m_selected; }
    SealedPerson *selectedPerson() const;
    // The hint under the add row; empty when there is none.
    static QString hint(const SealedSending &sending);
    // 40 points a person for at most four, plus 8.
    static int listHeight(std::size_t people);

    void add(SealedPerson *person);
    void remove(SealedPerson *person);
    // Has the shape `SharingButton` calls its press with: `from` is the widget pressed, where a
    // menu can open.
    void press(QWidget *from);
    // The future carries the same `Delivery` values that `SealedSharing::start` hands to `done`.
    QFuture<SealedSending::Delivery> deliver(SealedPerson &person, const QString &file, QWidget *from);
    void compare(SealedPerson *person);
    SafetyNumberSheet *comparing() const { return m_comparing; }
    // `QDialog` brings Escape and closing the window here too, not just a Cancel button.
    void reject() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool working() const;
    void refresh();
    void rebuildForm();
    void rebuildPeople();
    void rebuildDetails();
    QWidget *signedOutPanel();
    QWidget *form();

    std::shared_ptr<SealedSending> m_sending;
    QPointer<AppModel> m_model;
    QPointer<AccountService> m_account;
    std::shared_ptr<SealedDeliveryServices> m_services;
    int m_signIn = 0;
    std::optional<QUuid> m_selected;
    QPointer<SafetyNumberSheet> m_comparing;
    // Empty is a third state beside true and false, so a first comparison differs whichever way
    // the account stands.
    std::optional<bool> m_shownSignedIn;
    std::vector<QUuid> m_shownPeople;
    bool m_closing = false;

    // The widgets from here on are plain pointers: they don't turn null when a widget is deleted,
    // so a rebuild has to replace or clear them.
    QVBoxLayout *m_body = nullptr;
    QWidget *m_content = nullptr;
    QListWidget *m_list = nullptr;
    QLineEdit *m_typed = nullptr;
    QToolButton *m_addButton = nullptr;
    QLabel *m_hint = nullptr;
    QWidget *m_detailsSlot = nullptr;
    SealedPersonDetails *m_details = nullptr;
    QLineEdit *m_pin = nullptr;
    QToolButton *m_eye = nullptr;
    QLabel *m_pinFooter = nullptr;
    QProgressBar *m_sealingProgress = nullptr;
    QLabel *m_stageLine = nullptr;
    QLabel *m_failure = nullptr;
    QPushButton *m_cancel = nullptr;
    SharingButton *m_send = nullptr;
    QLabel *m_signInError = nullptr;
    QPushButton *m_signInButton = nullptr;
    QPushButton *m_createButton = nullptr;
    QPushButton *m_cancelSignIn = nullptr;
    // Declared last, so it is destroyed first, while the members above still exist.
    OutsideConnections m_outside;
};

} // namespace tovra
