// This device's copy of the shared settings: one settings document kept in a QSettings store
// under "settings.device" as compact JSON bytes. Local changes are stamped here, arriving
// documents merged here, and existing preferences seeded here with the stamp 0. Every change
// is written to the store at once. Main thread; only the clock may be called elsewhere.
#pragma once

#include "TovraSettings/SettingKey.h"
#include "TovraSettings/SettingEntry.h"
#include "TovraSettings/SettingsClock.h"

#include <QtCore/QStringList>

#include <map>

class QSettings;

namespace tovra {

class DeviceSettings {
public:
    static constexpr char defaultsKey[] = "settings.device";

    // Reads the stored document; unreadable bytes give an empty one that is not kept.
    // `defaults` is not owned and must outlive this object.
    DeviceSettings(QSettings &defaults, QString key, SettingsClockSource clock);

    // Only shared keys, at most SettingsLimits::maxKeys entries.
    const SettingsDocument &document() const { return m_document; }
    // A document is stored (read at start or written since).
    bool isKept() const { return m_isKept; }

    // The stored value when the key accepts it.
    std::optional<JSONValue> value(SettingKey key) const;
    // Stamps and stores a new accepted value; false when refused or equal to the stored one.
    bool set(SettingKey key, const JSONValue &value);
    // Merges the shared entries of `arriving`; the changed keys, sorted (stored when any).
    QStringList merge(const SettingsDocument &arriving);
    // Adds accepted values missing from the document with the stamp 0. Stores when something
    // was added, and on first use even when nothing was, replacing unreadable bytes.
    void seed(const std::map<SettingKey, JSONValue> &values);

private:
    void save();

    SettingsDocument m_document;
    bool m_isKept = false;
    QSettings &m_defaults; // Not owned.
    QString m_key;
    SettingsClockSource m_clock;
};

} // namespace tovra
