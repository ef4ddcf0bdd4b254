/*
 * Passes each changed setting between the preferences, the device document and two channels, the
 * library's settings file and the account's copy. Local changes enter through changedHere, merged
 * ones through arrived, and both leave the device document as the common source for what is sent
 * on. start() has to come before attach(), which returns at once without it.
 */
#include "TovraNotes/Library/SettingsSync.h"

#include "TovraNotes/Library/AppModel.h"
#include "TovraNotes/Support/Settings.h"

namespace tovra {

SettingsSync::SettingsSync(Settings &settings, SettingsClockSource clock, QObject *parent)
    : QObject(parent), m_device(settings.backing(), QLatin1String(DeviceSettings::defaultsKey), std::move(clock)),
      m_preferences(settings), m_library(m_device)
{
    QPointer<SettingsSync> self(this);
    m_library.received = [self](const QStringList &keys) {
        if (self && !keys.isEmpty())
            self->arrived(keys, false);
    };
}

SettingsSync::~SettingsSync()
{
    // Unregisters only while the service still holds this object's m_library, so another owner's
    // registration is kept.
    if (m_storage && m_storage->librarySettings() == &m_library)
        m_storage->setLibrarySettings(nullptr);
}

void SettingsSync::start()
{
    if (m_started)
        return;
    m_started = true;
    // Comes before apply, which would overwrite these choices: with 15 in the document and 18 in
    // the preferences, 18 is set first and survives.
    takeChoicesMadeMeanwhile();
    m_preferences.apply(m_device.document());
    QPointer<SettingsSync> self(this);
    m_preferences.changed = [self](SettingKey key, const JSONValue &value) {
        if (self)
            self->changedHere(key, value);
    };
    m_preferences.start();
}

void SettingsSync::takeChoicesMadeMeanwhile()
{
    std::map<SettingKey, JSONValue> seed;
    for (const auto &[key, value] : m_preferences.explicitValues()) {
        auto it = m_device.document().find(rawValue(key));
        if (it == m_device.document().end()) {
            // Keys the document lacks are collected and seeded together after the walk.
            seed.emplace(key, value);
            continue;
        }
        const JSONValue &stored = it->second.value;
        if (SyncedPreferences::usable(key, stored) && stored != value)
            m_device.set(key, value);
    }
    m_device.seed(seed);
}

void SettingsSync::attach(AppModel &model)
{
    if (!m_started)
        return;
    m_preferences.attach(&model);
    m_preferences.apply(m_device.document());
    StorageService *service = &model.storage();
    if (m_storage == service)
        return;
    if (m_storage && m_storage->librarySettings() == &m_library)
        m_storage->setLibrarySettings(nullptr);
    m_storage = service;
    service->setLibrarySettings(&m_library);
}

void SettingsSync::changedHere(SettingKey key, const JSONValue &value)
{
    // When set returns false, neither channel is told.
    if (!m_device.set(key, value))
        return;
    if (m_account)
        m_account->adopt(entries({rawValue(key)}), true);
    markLibraryDirty();
}

void SettingsSync::arrived(const QStringList &keys, bool fromAccount)
{
    if (keys.isEmpty())
        return;
    // The document already holds the merge, so the preferences follow it first; then only the
    // channel that did not deliver the keys gets them.
    m_preferences.apply(m_device.document());
    if (fromAccount)
        markLibraryDirty();
    else if (m_account)
        m_account->adopt(entries(keys), true);
}

void SettingsSync::markLibraryDirty()
{
    if (!m_storage)
        return;
    m_storage->settingsChangedHere();
}

SettingsDocument SettingsSync::entries(const QStringList &keys) const
{
    SettingsDocument out;
    for (const QString &key : keys) {
        // Keys without an entry in the document are left out.
        auto it = m_device.document().find(key);
        if (it != m_device.document().end())
            out.insert(*it);
    }
    return out;
}

} // namespace tovra
