// The shared settings as this computer's preferences: reads each one as a setting value,
// writes arriving values into the preferences, and tells `changed` when the user changed one.
// What it writes itself is noted first, so it is never reported back. The note list's sort and
// direction live in the attached library model, the rest in the settings store. Main thread.
#pragma once

#include "TovraSettings/SettingEntry.h"
#include "TovraSettings/SettingKey.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>

#include <array>
#include <functional>
#include <map>
#include <optional>
#include <set>

namespace tovra {

class AppModel;
class Settings;

class SyncedPreferences : public QObject {
    Q_OBJECT
public:
    static constexpr char sharedDeviceKey[] = "vault.sharedDevice";
    // The order in which every walk over the settings runs.
    static const std::array<SettingKey, 16> &order();
    // The preference key of each setting; none for the two held by the model.
    static std::optional<QString> preferenceKey(SettingKey key);
    // 06:00 to 21:00 in steps of 30 minutes: the reminder times offered.
    static const std::set<std::int64_t> &reminderMinutes();
    // Accepted by the key and, for the reminder time, one of the offered times.
    static bool usable(SettingKey key, const JSONValue &value);

    // `settings` is not owned and must outlive this object.
    explicit SyncedPreferences(Settings &settings, QObject *parent = nullptr);

    // Told of each preference the user changed.
    std::function<void(SettingKey, const JSONValue &)> changed;

    // Notes the current values and starts watching the settings' change signal. Once.
    void start();
    // The model that holds the sort settings; its sort changes are checked from then on.
    void attach(AppModel *model);
    // Writes every accepted, different value of the document into the preferences.
    void apply(const SettingsDocument &document);
    // The setting as the preferences hold it; none for the sort without a model, and for the
    // lock time on a shared computer.
    std::optional<JSONValue> current(SettingKey key) const;
    // Reports the settings that changed since last seen.
    void check();
    // The usable values of the preferences the user has set at some time.
    std::map<SettingKey, JSONValue> explicitValues() const;

private:
    void snapshot();
    bool onSharedDevice() const;

    Settings &m_settings; // Not owned.
    QPointer<AppModel> m_model;
    QMetaObject::Connection m_sortConnection;
    std::map<SettingKey, JSONValue> m_lastSeen;
    bool m_observing = false;
};

} // namespace tovra
