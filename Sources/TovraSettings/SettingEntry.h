// One shared setting's value with the moment it was set, and the settings document: a map
// from key text to entry, sorted by key. Plain values; any thread.
#pragma once

#include "TovraFoundation/JSONValue.h"

#include <QtCore/QString>

#include <cstdint>
#include <map>
#include <ostream>

namespace tovra {

struct SettingEntry {
    JSONValue value;
    // Milliseconds since 1970; 0 for a value taken over from this device's preferences.
    std::int64_t updated = 0;

    friend bool operator==(const SettingEntry &a, const SettingEntry &b)
    {
        return a.updated == b.updated && a.value == b.value;
    }
    std::size_t hash() const;
};

using SettingsDocument = std::map<QString, SettingEntry>;

void PrintTo(const SettingEntry &entry, std::ostream *os);

} // namespace tovra

template <>
struct std::hash<tovra::SettingEntry> {
    std::size_t operator()(const tovra::SettingEntry &e) const { return e.hash(); }
};
