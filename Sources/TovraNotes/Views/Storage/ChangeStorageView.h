// Views/Storage/ holds the storage places' screens: choosing and changing where the library syncs, signing in to a provider, and the sync status, details and conflicts.
// The Change Storage dialog: choose another place for the whole library, sign in to it, confirm,
// follow the move and read its outcome. The move runs in the storage service and outlives the
// dialog; reopened, the dialog follows the service's recorded move. Main thread.
#pragma once

#include "TovraNotes/Views/Common/OutsideConnections.h"
#include "TovraAuth/AccountSettings/LibraryLocation.h"
#include "TovraStore/SyncRecords.h"
#include "TovraSync/StorageConfiguration.h"

#include <QtCore/QPointer>
#include <QtWidgets/QDialog>

#include <optional>

class QVBoxLayout;

namespace tovra {

class StorageService;

class ChangeStorageView : public QDialog {
    Q_OBJECT
public:
    enum class Step { choose, connecting, confirm, moving, done, failed };

    // With `accountLibrary`, the choose screen offers the place the account says the notes are in.
    explicit ChangeStorageView(StorageService &storage, QWidget *parent = nullptr,
                               std::optional<LibraryLocation> accountLibrary = std::nullopt);
    ~ChangeStorageView() override;

    Step step() const { return m_step; }
    // The failed screen's text.
    const QString &failureText() const { return m_failure; }
    // The place to move to, once connected.
    const std::optional<ProviderConfiguration> &destination() const { return m_destination; }

    // The choose screen's actions, also for tests.
    // `folder` replaces the connected place's root (the account's library path).
    void pick(StorageProviderKind kind, const std::optional<QString> &folder = std::nullopt);
    void start();

signals:
    void stepChanged();

protected:
    void done(int result) override;

private:
    void show(Step step);
    void connected(const ProviderConfiguration &configuration, bool existing);
    void failWith(const QString &text);
    QString currentTitle() const;
    QWidget *choosePage();
    QWidget *confirmPage();
    QWidget *movingPage();
    QWidget *outcomePage();

    QPointer<StorageService> m_storage;
    std::optional<LibraryLocation> m_accountLibrary;
    Step m_step = Step::choose;
    StorageProviderKind m_kind = StorageProviderKind::local;
    std::optional<ProviderConfiguration> m_destination;
    bool m_destinationHasNotes = false;
    std::optional<LibrarySummary> m_summary;
    QString m_failure;
    bool m_switched = false; // the failed move switched all the same: its text says where the notes are
    QString m_previousTitle;
    int m_attempt = 0;
    std::uint64_t m_signIn = 0; // the browser sign-in of the latest connect started here
    QVBoxLayout *m_column = nullptr;
    QWidget *m_page = nullptr;
    OutsideConnections m_outside;
};

} // namespace tovra
