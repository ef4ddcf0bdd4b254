// The first-run storage setup, shown by the main window while the storage service needs a
// choice: the provider cards, the browser sign-in panel, the connected place, and the
// confirmation of keeping the notes on this computer. It stores nothing itself: the choice is
// saved by the service, whose needsSetup then turns false and the main window swaps this screen
// for the library. Main thread.
#pragma once

#include "TovraNotes/Views/Common/OutsideConnections.h"
#include "TovraNotes/Views/Storage/StorageScreenParts.h"

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

class QLabel;
class QVBoxLayout;

namespace tovra {

class AccountService;
class NoteStore;
class StorageService;

class StorageSetupView : public QWidget {
    Q_OBJECT
public:
    // `store`: the local library, whose notes are counted; may be null (then none are).
    StorageSetupView(StorageService &storage, NoteStore *store, QWidget *parent = nullptr);
    // A connection made and not used is forgotten.
    ~StorageSetupView() override;

    // The account's known library is offered above the cards; null takes it away.
    void setAccount(AccountService *account);

    const storagescreens::SetupStep &step() const { return m_machine.step(); }
    std::int64_t localNotes() const { return m_localNotes; }
    // A card's button (or Try Again): `folder` becomes the connected place's storage root.
    void choose(StorageProviderKind kind, const std::optional<QString> &folder = std::nullopt);

signals:
    void stepChanged();

private:
    void countLocalNotes();
    void cancelSignIn();
    void use();
    void chooseLocal();
    void showStep();
    QWidget *choicePage();
    QWidget *panel(int spacing);
    QWidget *connectedPage();
    QWidget *copyingPage();
    QWidget *failedPage();
    QWidget *confirmLocalPage();
    void placeAccountCard();

    QPointer<StorageService> m_storage;
    NoteStore *m_store; // Not owned.
    QPointer<AccountService> m_account;
    storagescreens::SetupMachine m_machine;
    std::int64_t m_localNotes = 0;
    // Each sign-in gets a number; Cancel moves on, so a late answer is known as cancelled.
    int m_attempt = 0;
    std::uint64_t m_signIn = 0; // the browser sign-in of the latest connect started here
    QLabel *m_invalid;
    QVBoxLayout *m_content;
    QWidget *m_page = nullptr;
    QWidget *m_accountSlot = nullptr;
    OutsideConnections m_outside;
};

} // namespace tovra
