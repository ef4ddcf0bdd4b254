// The shared settings that follow the user between devices: their names in settings
// documents and the JSON values each one accepts. Pure values; any thread.
#pragma once

#include "TovraFoundation/JSONValue.h"

#include <QtCore/QHash>
#include <QtCore/QString>
#include <QtCore/QStringView>

#include <array>
#include <optional>
#include <ostream>

namespace tovra {

enum class SettingKey {
    appearance,
    textSize,
    lockAfter,
    noteSort,
    sortAscending,
    vimMode,
    vimDisplayLines,
    vimLineNumbers,
    vimRelativeNumbers,
    pastedTodoLists,
    highContrastColors,
    dateOnlyReminderMinutes,
    markdownExportColors,
    calendarEvents,
    calendarTasks,
    paperNotes,
};

// The key's text in documents ("calendar.events" for calendarEvents).
QString rawValue(SettingKey key);
// Exact and case-sensitive; absent for any other text.
std::optional<SettingKey> settingKeyFromRaw(QStringView raw);
void PrintTo(SettingKey key, std::ostream *os);

namespace SettingKeys {

template <typename T>
struct ClosedRange {
    T lower;
    T upper;
    bool contains(T x) const { return lower <= x && x <= upper; }
};

inline constexpr std::array<const char *, 4> appearances{"system", "light", "dark", "greenScreen"};
inline constexpr std::array<const char *, 3> noteSorts{"updated", "created", "title"};
inline constexpr std::array<const char *, 3> pastedTodoChoices{"ask", "makeTasks", "keepAsText"};
inline constexpr ClosedRange<double> textSizes{13, 24};
inline constexpr ClosedRange<std::int64_t> lockMinutes{0, 1440};
inline constexpr ClosedRange<std::int64_t> reminderMinutes{0, 1439};

inline constexpr std::array<SettingKey, 16> allCases{
    SettingKey::appearance,         SettingKey::textSize,           SettingKey::lockAfter,
    SettingKey::noteSort,           SettingKey::sortAscending,      SettingKey::vimMode,
    SettingKey::vimDisplayLines,    SettingKey::vimLineNumbers,     SettingKey::vimRelativeNumbers,
    SettingKey::pastedTodoLists,    SettingKey::highContrastColors, SettingKey::dateOnlyReminderMinutes,
    SettingKey::markdownExportColors, SettingKey::calendarEvents,   SettingKey::calendarTasks,
    SettingKey::paperNotes};

// Whether `value` is one of the key's allowed values. Booleans are never numbers and
// numbers never booleans; whole-number keys take 1440.0 as 1440.
bool accepts(SettingKey key, const JSONValue &value);

} // namespace SettingKeys

} // namespace tovra

template <>
struct std::hash<tovra::SettingKey> {
    std::size_t operator()(tovra::SettingKey key) const { return qHash(tovra::rawValue(key)); }
};
