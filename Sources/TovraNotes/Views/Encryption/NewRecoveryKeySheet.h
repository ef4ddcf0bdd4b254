// Replacing the unlocked library's recovery key: the passphrase proves the user, a new key and
// a manifest holding it are made and the key is shown once; the manifest is stored only after
// "I've saved the new recovery key" and Use New Key. Cancel at any point before writes nothing.
// Main thread; the key stretching runs on the shared pool.
#pragma once

#include <QtWidgets/QDialog>

#include <memory>
#include <optional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;

namespace tovra {

namespace VaultSheetParts {
class KeyPanel;
}

class VaultStore;

class NewRecoveryKeySheet : public QDialog {
    Q_OBJECT
public:
    // `vault`: the unlocked library's store; none means there is nothing to do.
    explicit NewRecoveryKeySheet(std::shared_ptr<VaultStore> vault, QWidget *parent = nullptr);
    ~NewRecoveryKeySheet() override;

    QLineEdit *passphraseField() const { return m_current; }
    QCheckBox *savedToggle() const { return m_saved; }
    QPushButton *primaryButton() const;
    bool working() const { return m_working; }
    bool done() const { return m_done; }
    // The new key as shown, formatted; empty until one is made.
    QString pendingKey() const;
    const std::optional<QString> &error() const { return m_error; }

    // Continue: checks the passphrase and makes the new key.
    void make();
    // Use New Key: stores the pending manifest.
    void commit();

signals:
    void changed();

public slots:
    void reject() override;

private:
    struct Pending;
    void refresh();
    void show(std::shared_ptr<const Pending> pending);

    std::shared_ptr<VaultStore> m_vault;
    std::shared_ptr<const Pending> m_pending;
    bool m_working = false;
    bool m_done = false;
    bool m_closed = false;
    std::optional<QString> m_error;

    QStackedWidget *m_pages = nullptr;
    QLineEdit *m_current = nullptr;
    VaultSheetParts::KeyPanel *m_keyPanel = nullptr;
    QCheckBox *m_saved = nullptr;
    QLabel *m_errorLabel = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_continue = nullptr;
    QPushButton *m_use = nullptr;
    QPushButton *m_doneButton = nullptr;
};

} // namespace tovra
