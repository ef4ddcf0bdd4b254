// Turning encryption on: explain, choose the vault passphrase, see the recovery key once, type
// two of its groups back, preview sizes and free space, encrypt. The keys exist only in this
// sheet until the change writes the vault; success restarts the application at its lock
// screen, a rolled-back failure returns to the preview with the library writable again. Main
// thread; key stretching, measuring and the change run on the shared pool.
#pragma once

#include "TovraCrypto/VaultKeyManager.h"
#include "TovraStore/FileCalls.h"
#include "TovraVault/EncryptionMigration.h"

#include <QtWidgets/QDialog>

#include <array>
#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QLineEdit;
class QCheckBox;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace tovra {

class EncryptionHost;

class EnableEncryptionSheet : public QDialog {
    Q_OBJECT
public:
    enum class Step { explain, passphrase, recovery, confirm, preview, encrypting };

    // `files`: the change's writes and moves (tests fail one); none for the system's.
    EnableEncryptionSheet(std::shared_ptr<EncryptionHost> host, QString dataDirectory, QString databasePath,
                          std::shared_ptr<const FileCalls> files = nullptr, QWidget *parent = nullptr);
    ~EnableEncryptionSheet() override;

    // Restarts the application; Relaunch::now() unless a test replaces it.
    std::function<void()> relaunch;
    // The cost of the new keys; tests take a cheaper one.
    Argon2Parameters argon2 = Argon2Parameters::initial();

    Step step() const { return m_step; }
    const std::optional<QString> &error() const { return m_error; }
    bool canContinue() const;
    QString nextTitle() const;
    void next();
    QLineEdit *passphraseField() const { return m_passphrase; }
    QLineEdit *confirmationField() const { return m_confirmation; }
    QCheckBox *savedToggle() const { return m_saved; }
    QLineEdit *answerField(int position) const { return m_answers[std::size_t(position)]; }
    const std::array<int, 2> &checks() const { return m_checks; }
    const VaultKeyManager::Created *created() const { return m_created.get(); }
    const std::optional<EncryptionMigration::Preview> &preview() const { return m_preview; }
    bool working() const { return m_working; }

    // The hint under the passphrase fields and whether it shows as a warning.
    static QString strength(const QString &passphrase, const QString &confirmation);
    static bool weak(const QString &passphrase);
    // A typed group as the key has it: upper case, without spaces and "-", I and L as 1, O as 0.
    static QString normalisedGroup(const QString &typed);
    // Two different group indices of 0 to 13, ascending.
    static std::array<int, 2> chooseChecks();
    // The preview's lines, in order.
    static QStringList previewLines(const EncryptionMigration::Preview &preview);

signals:
    void changed();

public slots:
    void reject() override;

protected:
    void changeEvent(QEvent *event) override;

private:
    void setStep(Step step);
    void setError(const std::optional<QString> &error);
    void refresh();
    void showPreview();
    void makeKeys();
    void measure();
    void encrypt();
    void finishEncrypting(const std::optional<QString> &failure);

    std::shared_ptr<EncryptionHost> m_host;
    QString m_data;
    QString m_database;
    std::shared_ptr<const FileCalls> m_files;
    Step m_step = Step::explain;
    std::optional<QString> m_error;
    bool m_working = false;
    std::shared_ptr<VaultKeyManager::Created> m_created;
    std::array<int, 2> m_checks{0, 1};
    std::optional<EncryptionMigration::Preview> m_preview;
    double m_progress = 0;
    QString m_progressText;

    QStackedWidget *m_pages = nullptr;
    QLabel *m_errorLabel = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_next = nullptr;
    QLineEdit *m_passphrase = nullptr;
    QLineEdit *m_confirmation = nullptr;
    QLabel *m_strength = nullptr;
    QVBoxLayout *m_gridHolder = nullptr;
    QCheckBox *m_saved = nullptr;
    QLabel *m_sharedWarning = nullptr;
    std::array<QLabel *, 2> m_answerLabels{};
    std::array<QLineEdit *, 2> m_answers{};
    QLabel *m_previewText = nullptr;
    QProgressBar *m_measuring = nullptr;
    QProgressBar *m_progressBar = nullptr;
    QLabel *m_progressLabel = nullptr;
};

} // namespace tovra
