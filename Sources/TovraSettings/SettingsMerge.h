// The one merge rule of settings documents: the later stamp wins; at equal stamps the value
// whose compact JSON bytes are greater wins, so every device ends with the same result.
// Pure; any thread.
#pragma once

#include "TovraSettings/SettingEntry.h"

#include <QtCore/QStringList>

namespace tovra::SettingsMerge {

// Whether `candidate` replaces `current` (entries of the same key). Equal entries don't.
bool wins(const SettingEntry &candidate, const SettingEntry &current);
// `base` with every arriving entry that is new or wins. Keys are not checked, nor is the
// result capped.
SettingsDocument merge(const SettingsDocument &base, const SettingsDocument &arriving);
// Keys whose entries differ (missing on one side, other value or other stamp), sorted.
QStringList changedKeys(const SettingsDocument &a, const SettingsDocument &b);

} // namespace tovra::SettingsMerge
