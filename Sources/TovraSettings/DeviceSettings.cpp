/*
 * Keeps one settings document in memory and mirrors it to a QSettings value. The constructor loads
 * and filters what is stored; local changes, merges and seeding then alter the document and go
 * through one save routine, which caps and encodes it.
 */
#include "TovraSettings/DeviceSettings.h"

#include "TovraSettings/SettingsLimits.h"
#include "TovraSettings/SettingsMerge.h"
#include "TovraSettings/SettingsScope.h"

#include <QtCore/QSettings>

namespace tovra {

DeviceSettings::DeviceSettings(QSettings &defaults, QString key, SettingsClockSource clock)
    : m_defaults(defaults), m_key(std::move(key)), m_clock(std::move(clock))
{
    const QVariant stored = m_defaults.value(m_key);
    // A missing value or one of another type leaves the document empty and not kept, so the first
    // seed call will try to write.
    if (stored.metaType().id() != QMetaType::QByteArray)
        return;
    JSONValue decoded;
    try {
        decoded = JSONValue::decode(stored.toByteArray(), 192);
    } catch (const std::exception &) {
        // The bytes stay until the next save replaces them.
        return;
    }
    const JSONValue *settings = decoded.find(QStringLiteral("settings"));
    m_document = SettingsScope::shared(SettingsLimits::document(settings ? *settings : JSONValue(JSONValue::Object{})));
    m_isKept = true;
}

std::optional<JSONValue> DeviceSettings::value(SettingKey key) const
{
    auto it = m_document.find(rawValue(key));
    if (it == m_document.end() || !SettingKeys::accepts(key, it->second.value))
        return std::nullopt;
    return it->second.value;
}

bool DeviceSettings::set(SettingKey key, const JSONValue &value)
{
    if (!SettingKeys::accepts(key, value))
        return false;
    const QString raw = rawValue(key);
    auto it = m_document.find(raw);
    // Setting an equal value returns before stamping, so the entry keeps its old time and does not
    // look newer in a later merge.
    if (it != m_document.end() && it->second.value == value)
        return false;
    const std::optional<std::int64_t> previous =
        it == m_document.end() ? std::nullopt : std::optional<std::int64_t>(it->second.updated);
    m_document[raw] = SettingEntry{value, SettingsClock::stamp(m_clock(), previous)};
    save();
    return true;
}

QStringList DeviceSettings::merge(const SettingsDocument &arriving)
{
    const SettingsDocument result =
        SettingsLimits::capped(SettingsMerge::merge(m_document, SettingsScope::shared(arriving)));
    const QStringList changed = SettingsMerge::changedKeys(m_document, result);
    // Merging a document that changes nothing causes no write.
    if (!changed.isEmpty()) {
        m_document = result;
        save();
    }
    return changed;
}

void DeviceSettings::seed(const std::map<SettingKey, JSONValue> &values)
{
    bool seeded = false;
    for (const auto &[key, value] : values) {
        const QString raw = rawValue(key);
        // Entries already present win over seeded ones, so seeding again with other values cannot
        // overwrite a setting.
        if (m_document.count(raw) || !SettingKeys::accepts(key, value))
            continue;
        m_document.emplace(raw, SettingEntry{value, 0});
        seeded = true;
    }
    if (seeded || !m_isKept)
        save();
}

void DeviceSettings::save()
{
    // Capping the member itself, not a copy, keeps memory and stored bytes alike.
    m_document = SettingsLimits::capped(m_document);
    QByteArray bytes;
    try {
        bytes = JSONValue(JSONValue::Object{{QStringLiteral("settings"), SettingsLimits::json(m_document)}}).encoded(false);
    } catch (const JSONError &) {
        // When encoding fails, the bytes already in the store and the kept flag stay as they were.
        return;
    }
    m_isKept = true;
    m_defaults.setValue(m_key, bytes);
}

} // namespace tovra
