/*
 * Maps setting keys to their document texts and back, and decides which JSON values each key
 * takes. The text table is indexed by the enumerator's number, while the reverse lookup walks the
 * list of all cases, so a new key has to be added to both.
 */
#include "TovraSettings/SettingKey.h"

#include <QtCore/QHash>

namespace tovra {

namespace {

// The order must match the enumeration, since the position is the only link between a key and its
// text.
constexpr std::array<const char *, 16> rawTexts{
    "appearance",         "textSize",        "lockAfter",          "noteSort",
    "sortAscending",      "vimMode",         "vimDisplayLines",    "vimLineNumbers",
    "vimRelativeNumbers", "pastedTodoLists", "highContrastColors", "dateOnlyReminderMinutes",
    "markdownExportColors", "calendar.events", "calendar.tasks",   "labs.paperNotesV065"};

template <std::size_t N>
bool isOneOf(const JSONValue &value, const std::array<const char *, N> &list)
{
    // Values that are not strings are refused, and the comparison is case-sensitive: "dark"
    // passes, "Dark" does not.
    const std::optional<QString> text = value.stringValue();
    if (!text)
        return false;
    for (const char *item : list) {
        if (*text == QLatin1String(item))
            return true;
    }
    return false;
}

} // namespace

QString rawValue(SettingKey key)
{
    return QLatin1String(rawTexts[std::size_t(key)]);
}

std::optional<SettingKey> settingKeyFromRaw(QStringView raw)
{
    for (SettingKey key : SettingKeys::allCases) {
        if (raw == QLatin1String(rawTexts[std::size_t(key)]))
            return key;
    }
    return std::nullopt;
}

void PrintTo(SettingKey key, std::ostream *os)
{
    *os << rawTexts[std::size_t(key)];
}

bool SettingKeys::accepts(SettingKey key, const JSONValue &value)
{
    switch (key) {
    case SettingKey::appearance:
        return isOneOf(value, appearances);
    case SettingKey::noteSort:
        return isOneOf(value, noteSorts);
    case SettingKey::pastedTodoLists:
        return isOneOf(value, pastedTodoChoices);
    case SettingKey::textSize: {
        // NaN fails both comparisons.
        const std::optional<double> x = value.numberValue();
        return x && textSizes.contains(*x);
    }
    case SettingKey::lockAfter:
    case SettingKey::dateOnlyReminderMinutes: {
        const std::optional<std::int64_t> n = value.integerValue();
        // The two ranges differ at the top: 1440 is accepted for lockAfter but refused for
        // dateOnlyReminderMinutes, which ends at 1439.
        return n && (key == SettingKey::lockAfter ? lockMinutes : reminderMinutes).contains(*n);
    }
    // A key without a case of its own is treated as an on/off setting.
    default:
        return value.isBool();
    }
}

} // namespace tovra
