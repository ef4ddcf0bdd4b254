// The Privacy & Security pane: whether the library is encrypted and the one place its
// encryption sheets open from; for an unlocked library also this computer's settings (shared,
// the auto-lock delay, quick unlock). Main thread.
#pragma once

#include "TovraNotes/Views/Common/OutsideConnections.h"
#include <QtCore/QString>
#include <QtWidgets/QWidget>

#include <functional>
#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QScrollArea;

namespace tovra {

class NoteListController;
class SyncService;
class VaultSession;

// What the pane says about syncing, read from the sync service when it is built.
struct SecurityPaneStorage {
    bool syncing = false;            // the library syncs with a storage place
    bool hasCopies = false;          // syncing, or a redundant copy is configured
    std::optional<QString> place;    // the primary place's name; none without storage
    bool encryptedElsewhere = false; // the place holds a library encrypted on another computer
    bool operator==(const SecurityPaneStorage &) const = default;
};

class SecuritySettingsView : public QWidget {
    Q_OBJECT
public:
    // The sheets the pane opens, by raw value (exactly these strings).
    enum class Sheet { enable, join, disable, passphrase, recovery, rekey, pair };
    static std::optional<Sheet> sheet(const QString &raw);
    static QString rawValue(Sheet sheet);

    struct Actions {
        std::function<void(Sheet)> open;       // a sheet over the pane
        std::function<void()> restoreBackup;   // Restore Encrypted Backup…
    };

    using Storage = SecurityPaneStorage;

    // `session`: the unlocked library's, none while the library isn't encrypted.
    SecuritySettingsView(NoteListController &list, VaultSession *session, Actions actions, Storage storage = {},
                         QWidget *parent = nullptr);
    ~SecuritySettingsView() override;

    QPushButton *button(const QString &name) const;

    // What the sync service says now.
    static Storage storageOf(const SyncService &sync);
    // Redraws the pane when the storage facts change; the same facts change nothing.
    void setStorage(Storage storage);
    // From now on the pane follows the sync service's storage choice and what it found at the place.
    void follow(const SyncService &sync);

private:
    void build();
    void buildOff();
    void buildOn();
    void buildDevice();
    bool libraryEmpty() const;

    NoteListController &m_list;
    VaultSession *m_session;
    Actions m_actions;
    Storage m_storage;
    bool m_empty = false; // the counts shown: no notes, an empty trash
    QScrollArea *m_scroll = nullptr;
    QWidget *m_body = nullptr;
    OutsideConnections m_outside;
};

// The "This Computer" section.
class DeviceSection : public QWidget {
    Q_OBJECT
public:
    struct Choice {
        int minutes;
        QString title;
    };
    static const std::vector<Choice> &choices();

    explicit DeviceSection(VaultSession &session, QWidget *parent = nullptr);
    ~DeviceSection() override;

    QCheckBox *sharedSwitch() const { return m_shared; }
    QComboBox *lockPicker() const { return m_minutes; }
    QCheckBox *quickSwitch() const { return m_quick; }
    QLabel *errorLabel() const { return m_error; }

private:
    void load();
    void showAvailability();
    void sharedChanged(bool shared);
    void minutesChanged(int index);
    void quickChanged(bool on);
    void selectMinutes(int minutes);
    bool switchable() const;

    VaultSession &m_session;
    QCheckBox *m_shared = nullptr;
    QComboBox *m_minutes = nullptr;
    QCheckBox *m_quick = nullptr;
    QLabel *m_error = nullptr;
    bool m_loading = false;
    bool m_availabilityKnown = false;     // the key store has said whether it can hand keys out
    bool m_saving = false;                // the keyring is keeping the key
    std::optional<QString> m_unavailable; // why quick unlock can't be offered here
    OutsideConnections m_outside;
};

} // namespace tovra
