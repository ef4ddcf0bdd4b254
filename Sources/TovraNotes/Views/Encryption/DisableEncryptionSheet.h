// Turning encryption off: the vault passphrase is checked, editing pauses, the library and its
// attachments are written out readable and checked, the encrypted copy goes, and the
// application restarts into the readable library. A failure before the switch took effect
// leaves the library encrypted, unlocked and editable. Main thread; the check and the change
// run on the shared pool.
#pragma once

#include "TovraStore/FileCalls.h"

#include <QtWidgets/QDialog>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace tovra {

class EncryptionHost;
class NoteStore;
class VaultStore;

class DisableEncryptionSheet : public QDialog {
    Q_OBJECT
public:
    // `vault` and `store`: the unlocked library's vault and its working copy (none: nothing to
    // do); the store must outlive the sheet. `files`: the change's writes and moves (tests fail
    // one); none for the system's.
    DisableEncryptionSheet(std::shared_ptr<EncryptionHost> host, std::shared_ptr<VaultStore> vault, NoteStore *store,
                           QString dataDirectory, QString databasePath,
                           std::shared_ptr<const FileCalls> files = nullptr, QWidget *parent = nullptr);
    ~DisableEncryptionSheet() override;

    // Run once the switch took effect, in this order; Relaunch::now() unless a test replaces it.
    std::function<void()> quickUnlockOff;
    std::function<void()> relaunch;

    QLineEdit *passphraseField() const { return m_passphrase; }
    QPushButton *turnOffButton() const { return m_turnOff; }
    QPushButton *cancelButton() const { return m_cancel; }
    bool working() const { return m_working; }
    bool progressShown() const;
    double progress() const { return m_progress; }
    const std::optional<QString> &error() const { return m_error; }

    void disable();

signals:
    void changed();

public slots:
    void reject() override;

private:
    void refresh();
    void turnOff();
    void finish(bool failed);
    void restart();

    std::shared_ptr<EncryptionHost> m_host;
    std::shared_ptr<VaultStore> m_vault;
    NoteStore *m_store;
    QString m_data;
    QString m_database;
    std::shared_ptr<const FileCalls> m_files;
    bool m_working = false;
    double m_progress = 0;
    std::optional<QString> m_error;

    QLineEdit *m_passphrase = nullptr;
    QProgressBar *m_bar = nullptr;
    QLabel *m_errorLabel = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_turnOff = nullptr;
};

} // namespace tovra
