// Keeps the shared settings in step between this computer's preferences, the device document,
// the library's settings file and the account's copy. A change made here is stamped in the
// device document and sent to both channels; what arrives from one is merged, written into the
// preferences without echo and passed to the other. One per application. Main thread.
#pragma once

#include "TovraNotes/Library/SyncedPreferences.h"
#include "TovraSettings/DeviceSettings.h"
#include "TovraSettings/LibrarySettingsSync.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>

namespace tovra {

class AppModel;
class Settings;
class StorageService;

// The account's copy of the shared settings, as the settings sync uses it. The account
// service sets it; none while there is no account service.
class AccountSettingsCopy {
public:
    virtual ~AccountSettingsCopy() = default;
    // Stores the entries that are new or win over the copy's; pushes them when `push`.
    virtual void adopt(const SettingsDocument &document, bool push) = 0;
};

class SettingsSync : public QObject {
    Q_OBJECT
public:
    // `settings` is not owned and must outlive this object.
    SettingsSync(Settings &settings, SettingsClockSource clock = SettingsClock::systemNow, QObject *parent = nullptr);
    ~SettingsSync() override;

    DeviceSettings &device() { return m_device; }
    SyncedPreferences &preferences() { return m_preferences; }
    LibrarySettingsSync &library() { return m_library; }
    bool started() const { return m_started; }
    // Not owned; the account service clears it before the copy goes.
    AccountSettingsCopy *account() const { return m_account; }
    void setAccount(AccountSettingsCopy *account) { m_account = account; }

    // Takes over choices made while nothing listened, applies the device document and starts
    // listening. Once.
    void start();
    // Binds the sort settings and the library's settings file to the model. Nothing before start().
    void attach(AppModel &model);
    // Keys of the device document that changed by a merge, from the account or the library file.
    void arrived(const QStringList &keys, bool fromAccount);

private:
    void changedHere(SettingKey key, const JSONValue &value);
    void takeChoicesMadeMeanwhile();
    void markLibraryDirty();
    SettingsDocument entries(const QStringList &keys) const;

    DeviceSettings m_device;
    SyncedPreferences m_preferences;
    LibrarySettingsSync m_library;
    bool m_started = false;
    AccountSettingsCopy *m_account = nullptr; // Not owned.
    QPointer<StorageService> m_storage;
};

} // namespace tovra
