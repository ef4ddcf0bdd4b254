// The Settings window's "Storage & Sync" pane: where the library lives and how its sync stands
// (with Sync Now and signing in again), the conflicts, the storage places and their
// availability, and, for a build without its own registrations, the user's Dropbox app key and
// Box client (its secret only in the keyring). It reads the storage service each time it draws
// and keeps no copy of its state. Main thread.
#pragma once

#include "TovraNotes/Views/Common/OutsideConnections.h"
#include <QtCore/QByteArray>
#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <functional>
#include <optional>

class QDialog;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace tovra {

enum class StorageProviderKind;
class NoteController;
class StorageService;

class StorageSettingsView : public QWidget {
    Q_OBJECT
public:
    // Where the Box client secret is kept; both run on a worker thread. By default the
    // keyring's "box.client-secret" of the storage secrets' service. `save` throws when the
    // keyring refuses.
    struct BoxSecretStore {
        std::function<std::optional<QByteArray>()> load;
        std::function<void(const QByteArray &)> save;
        static BoxSecretStore keyring();
    };

    StorageSettingsView(StorageService &storage, NoteController *notes, QWidget *parent = nullptr);
    StorageSettingsView(StorageService &storage, NoteController *notes, BoxSecretStore secrets, QWidget *parent = nullptr);
    ~StorageSettingsView() override;

    // Held (the high-risk mode is on): the place where notes are kept can't be changed here;
    // Start Over, Change Storage and adding a redundant place say so instead. Set once, right
    // after the view is made.
    void setHeld(bool held) { m_held = held; }
    bool held() const { return m_held; }
    // The red line under Primary Storage; empty when none shows.
    QString failure() const;
    QDialog *signInSheet() const { return m_signInSheet; }
    QDialog *changeStorageSheet() const;
    // The pane's actions, also for tests.
    void openChangeStorage();
    void addRedundant(StorageProviderKind kind);
    bool boxSecretSaved() const { return m_boxSecretSaved; }

    static inline const QString boxSecretFailure =
        QStringLiteral("Couldn't save the Box secret: TovraNotes can't reach the keyring.");

protected:
    void showEvent(QShowEvent *event) override;

private:
    void refresh();
    void reconnect();
    void saveBoxSecret();
    void followConnecting();
    void setFailure(const QString &text);
    QWidget *primarySection();
    QWidget *redundantSection();
    QWidget *providersSection();
public:
    void confirmStartOver();

private:
    void confirmDisconnect();
    QWidget *advancedSection();

    QPointer<StorageService> m_storage;
    QPointer<NoteController> m_notes;
    BoxSecretStore m_secrets;
    bool m_reconnecting = false;
    bool m_held = false;
    bool m_boxSecretSaved = false;
    QString m_failure;
    QVBoxLayout *m_column;
    QWidget *m_body = nullptr;
    QLineEdit *m_boxSecret = nullptr;
    QPointer<QDialog> m_signInSheet;
    QPointer<QDialog> m_changeStorage;
    bool m_addingRedundant = false;
    QString m_redundantFailure;
    std::uint64_t m_signIn = 0; // the browser sign-in of the pane's latest reconnect or add
    OutsideConnections m_outside;
};

} // namespace tovra
