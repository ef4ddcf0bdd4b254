// A settings document's JSON form and its limits: key syntax, at most 100 entries and 512
// bytes of compact JSON per value. Reading drops what breaks a limit instead of failing.
// Pure; any thread.
#pragma once

#include "TovraSettings/SettingEntry.h"

#include <QtCore/QByteArray>

namespace tovra::SettingsLimits {

inline constexpr int maxKeys = 100;
inline constexpr int maxValueBytes = 512;

// 1 to 64 ASCII characters: a letter, then letters, digits, "_", "." and "-".
bool isKey(const QString &key);
// Members of a JSON object with a valid key, a "value" and a whole "updated" of 0 or more, as
// entries, without the limits on count and value size; anything else gives the empty document.
// Values are not checked against their keys here. Never fails.
SettingsDocument entries(const JSONValue &json);
// entries() within the limits: values of at most maxValueBytes, then capped().
SettingsDocument document(const JSONValue &json);
// Setting keys first, then the alphabetically first of the others, up to maxKeys.
SettingsDocument capped(const SettingsDocument &document);
// {key: {"updated": number, "value": any}}.
JSONValue json(const SettingsDocument &document);
// The value's compact JSON, empty when it can't be written (a number that is not finite).
QByteArray compactBytes(const JSONValue &value);

} // namespace tovra::SettingsLimits
