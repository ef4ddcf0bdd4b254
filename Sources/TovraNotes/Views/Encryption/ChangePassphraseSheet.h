// Views/Encryption/ holds the encrypted library's screens: its lock screen, turning encryption on and off, passphrases, recovery and new keys, and pairing a device.
// Replacing the unlocked library's passphrase: the current passphrase or recovery key proves
// the user, the new passphrase is typed twice, and a manifest with a new passphrase slot is
// stored. The keys stay, so nothing is re-encrypted and the session goes on. Main thread; the
// key stretching runs on the shared pool, and a result that arrives after Cancel is dropped.
#pragma once

#include "TovraCrypto/Primitives.h"

#include <QtWidgets/QDialog>

#include <memory>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;

namespace tovra {

struct VaultManifest;
class VaultStore;

class ChangePassphraseSheet : public QDialog {
    Q_OBJECT
public:
    // `vault`: the unlocked library's store; none means there is nothing to change.
    explicit ChangePassphraseSheet(std::shared_ptr<VaultStore> vault, QWidget *parent = nullptr);
    ~ChangePassphraseSheet() override;

    // The cost of the new slot; tests may take a cheaper one where the bounds allow.
    Argon2Parameters argon2 = Argon2Parameters::initial();

    QLineEdit *currentField() const { return m_current; }
    QLineEdit *passphraseField() const { return m_passphrase; }
    QLineEdit *confirmationField() const { return m_confirmation; }
    QPushButton *changeButton() const { return m_change; }
    bool mismatchShown() const;
    bool canChange() const;
    bool working() const { return m_working; }
    bool done() const { return m_done; }
    const std::optional<QString> &error() const { return m_error; }

    void change();

signals:
    // Any state the sheet shows changed (tests wait on it).
    void changed();

public slots:
    void reject() override;

private:
    void refresh();
    void finish(const std::shared_ptr<const VaultManifest> &manifest);

    std::shared_ptr<VaultStore> m_vault;
    bool m_working = false;
    bool m_done = false;
    bool m_closed = false;
    std::optional<QString> m_error;

    QStackedWidget *m_pages = nullptr;
    QLineEdit *m_current = nullptr;
    QLineEdit *m_passphrase = nullptr;
    QLineEdit *m_confirmation = nullptr;
    QLabel *m_mismatch = nullptr;
    QLabel *m_errorLabel = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_change = nullptr;
    QPushButton *m_doneButton = nullptr;
};

} // namespace tovra
