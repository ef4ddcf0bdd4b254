// New keys after a compromise: the current passphrase is checked and a new epoch (root key,
// passphrase and recovery key) is made in memory and its key shown once; Re-encrypt Everything
// then seals the whole library again under it and restarts the application. Cancel before that
// writes nothing. Main thread; the key stretching and the re-encryption run on the shared pool.
#pragma once

#include "TovraCrypto/Primitives.h"

#include <QtWidgets/QDialog>

#include <functional>
#include <memory>
#include <optional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;

namespace tovra {

class EncryptionHost;
class NoteStore;
class VaultStore;

namespace VaultSheetParts {
class KeyPanel;
}

class NewKeysSheet : public QDialog {
    Q_OBJECT
public:
    // `vault` and `store`: the unlocked library's vault and its working copy (none: nothing to
    // do); the store must outlive the sheet.
    NewKeysSheet(std::shared_ptr<EncryptionHost> host, std::shared_ptr<VaultStore> vault, NoteStore *store,
                 QWidget *parent = nullptr);
    ~NewKeysSheet() override;

    // Run after a successful re-encryption, in this order; Relaunch::now() unless replaced.
    std::function<void()> quickUnlockOff;
    std::function<void()> relaunch;
    // The cost of the new passphrase slot.
    Argon2Parameters argon2 = Argon2Parameters::initial();

    QLineEdit *currentField() const { return m_current; }
    QLineEdit *passphraseField() const { return m_passphrase; }
    QLineEdit *confirmationField() const { return m_confirmation; }
    QCheckBox *savedToggle() const;
    QPushButton *primaryButton() const { return m_primary; }
    QPushButton *cancelButton() const { return m_cancel; }
    bool working() const { return m_working; }
    // The new recovery key as shown, formatted; empty until the new keys are made.
    QString shownKey() const;
    const std::optional<QString> &error() const { return m_error; }

    // Continue: checks the passphrase and makes the new keys.
    void prepare();
    // Re-encrypt Everything.
    void rekey();

signals:
    void changed();

public slots:
    void reject() override;

private:
    struct Made;
    void refresh();
    void fail();

    std::shared_ptr<EncryptionHost> m_host;
    std::shared_ptr<VaultStore> m_vault;
    NoteStore *m_store;
    std::shared_ptr<const Made> m_created;
    bool m_working = false;
    bool m_closed = false;
    std::optional<QString> m_error;

    QStackedWidget *m_pages = nullptr;
    QLineEdit *m_current = nullptr;
    QLineEdit *m_passphrase = nullptr;
    QLineEdit *m_confirmation = nullptr;
    VaultSheetParts::KeyPanel *m_keyPanel = nullptr;
    QLabel *m_errorLabel = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_primary = nullptr;
};

} // namespace tovra
