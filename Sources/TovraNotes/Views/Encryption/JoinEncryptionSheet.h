// Joining a library another computer encrypted at the same storage place: its passphrase or
// recovery key is checked against the manifest the sync found there, and this computer's
// readable library is encrypted with the same keys under a new generation, then the
// application restarts at its lock screen. A rolled-back failure returns to the form with the
// library writable. Main thread; the check and the change run on the shared pool.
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
class QStackedWidget;

namespace tovra {

class EncryptionHost;
struct VaultManifest;

class JoinEncryptionSheet : public QDialog {
    Q_OBJECT
public:
    // The manifest the sync service holds from the storage place, read when Encrypt is pressed.
    using Elsewhere = std::function<std::optional<VaultManifest>()>;
    JoinEncryptionSheet(std::shared_ptr<EncryptionHost> host, Elsewhere elsewhere, QString dataDirectory,
                        QString databasePath, std::shared_ptr<const FileCalls> files = nullptr,
                        QWidget *parent = nullptr);
    ~JoinEncryptionSheet() override;

    // Restarts the application; Relaunch::now() unless a test replaces it.
    std::function<void()> relaunch;

    QLineEdit *secretField() const { return m_secret; }
    QPushButton *encryptButton() const { return m_encrypt; }
    bool buttonsShown() const;
    bool working() const { return m_working; }
    double progress() const { return m_progress; }
    const QString &progressText() const { return m_progressText; }
    const std::optional<QString> &error() const { return m_error; }

    void join();

signals:
    void changed();

public slots:
    void reject() override;

private:
    struct Joined;
    void refresh();
    void encrypt(std::shared_ptr<const Joined> joined);
    void finish(const std::optional<QString> &failure);

    std::shared_ptr<EncryptionHost> m_host;
    Elsewhere m_elsewhere;
    QString m_data;
    QString m_database;
    std::shared_ptr<const FileCalls> m_files;
    bool m_working = false;
    double m_progress = 0;
    QString m_progressText;
    std::optional<QString> m_error;

    QStackedWidget *m_pages = nullptr;
    QLineEdit *m_secret = nullptr;
    QProgressBar *m_bar = nullptr;
    QLabel *m_progressLabel = nullptr;
    QLabel *m_errorLabel = nullptr;
    QWidget *m_buttons = nullptr;
    QPushButton *m_encrypt = nullptr;
};

} // namespace tovra
