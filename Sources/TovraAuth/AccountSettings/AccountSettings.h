// The settings document the account keeps for every device: which keys travel with the
// account and what they accept, reading the document from the service and merging two copies.
// Pure; any thread.
#pragma once

#include "TovraSettings/SettingEntry.h"
#include "TovraSettings/SettingKey.h"

#include <QtCore/QDateTime>

#include <array>
#include <optional>

namespace tovra {

// The account's copy as the service holds it.
struct StoredSettings {
    SettingsDocument settings;
    std::int64_t version = 0;
    friend bool operator==(const StoredSettings &, const StoredSettings &) = default;
};

enum class SharedSetting {
    appearance,
    textSize,
    lockAfter,
    noteSort,
    sortAscending,
    vimMode,
    vimDisplayLines,
    vimLineNumbers,
    vimRelativeNumbers,
    library,
};

namespace SharedSettings {
inline constexpr std::array<SharedSetting, 10> allCases{
    SharedSetting::appearance,     SharedSetting::textSize,        SharedSetting::lockAfter,
    SharedSetting::noteSort,       SharedSetting::sortAscending,   SharedSetting::vimMode,
    SharedSetting::vimDisplayLines, SharedSetting::vimLineNumbers, SharedSetting::vimRelativeNumbers,
    SharedSetting::library};
inline constexpr auto appearances = SettingKeys::appearances;
inline constexpr auto noteSorts = SettingKeys::noteSorts;
inline constexpr auto textSizes = SettingKeys::textSizes;
inline constexpr auto lockMinutes = SettingKeys::lockMinutes;

// The key text ("library" for library, else the setting key's).
QString rawValue(SharedSetting setting);
std::optional<SharedSetting> fromRaw(const QString &raw);
// The setting key's rule; library takes null or a readable LibraryLocation.
bool accepts(SharedSetting setting, const JSONValue &value);
} // namespace SharedSettings

namespace AccountSettings {

// Members with a valid key, a "value" and a non-negative whole "updated"; the rest dropped.
// Anything but an object gives the empty document. Values aren't checked against their keys.
SettingsDocument document(const JSONValue &json);
// {key: {"value", "updated"}}.
JSONValue json(const SettingsDocument &document);
// `theirs` with every entry of `mine` that is new there or wins by SettingsMerge::wins (the
// later stamp; equal stamps by the values' compact JSON bytes, so both sides agree).
SettingsDocument merge(const SettingsDocument &theirs, const SettingsDocument &mine);
bool isKey(const QString &key);
// Whole milliseconds since 1970, rounded down.
std::int64_t milliseconds(const QDateTime &time);

} // namespace AccountSettings

} // namespace tovra
