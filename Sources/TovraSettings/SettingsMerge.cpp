#include "TovraSettings/SettingsMerge.h"

#include "TovraSettings/SettingsLimits.h"

#include <algorithm>

namespace tovra {

bool SettingsMerge::wins(const SettingEntry &candidate, const SettingEntry &current)
{
    if (candidate.updated != current.updated)
        return candidate.updated > current.updated;
    const QByteArray mine = SettingsLimits::compactBytes(candidate.value);
    const QByteArray theirs = SettingsLimits::compactBytes(current.value);
    const auto byte = [](char a, char b) { return static_cast<unsigned char>(a) < static_cast<unsigned char>(b); };
    return std::lexicographical_compare(theirs.begin(), theirs.end(), mine.begin(), mine.end(), byte);
}

SettingsDocument SettingsMerge::merge(const SettingsDocument &base, const SettingsDocument &arriving)
{
    SettingsDocument out = base;
    for (const auto &[key, entry] : arriving) {
        auto it = out.find(key);
        if (it == out.end())
            out.emplace(key, entry);
        else if (wins(entry, it->second))
            it->second = entry;
    }
    return out;
}

QStringList SettingsMerge::changedKeys(const SettingsDocument &a, const SettingsDocument &b)
{
    QStringList keys;
    for (const auto &[key, entry] : a) {
        auto it = b.find(key);
        if (it == b.end() || !(it->second == entry))
            keys.append(key);
    }
    for (const auto &[key, entry] : b) {
        if (!a.count(key))
            keys.append(key);
    }
    std::sort(keys.begin(), keys.end());
    return keys;
}

} // namespace tovra
