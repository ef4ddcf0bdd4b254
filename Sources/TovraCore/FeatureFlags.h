// Labs feature flags: decided by the TOVRANOTES_FEATURES environment variable, then by
// the user's switch stored under "labs.<flag>", then by the shipped set. Any thread may
// call these; the QSettings passed in must not be used by another thread at the same time.
#pragma once

#include <QtCore/QHash>
#include <QtCore/QSettings>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <array>
#include <functional>
#include <optional>

namespace tovra {

enum class FeatureFlag { paperNotesV065, highRiskSecurityModeV070 };

inline constexpr std::array<FeatureFlag, 2> allFeatureFlags{FeatureFlag::paperNotesV065,
                                                            FeatureFlag::highRiskSecurityModeV070};
// The flag's name.
QString rawValue(FeatureFlag flag);
// Exact and case-sensitive.
std::optional<FeatureFlag> featureFlagFromRaw(QStringView raw);

namespace FeatureFlags {

inline constexpr char environmentKey[] = "TOVRANOTES_FEATURES";

// Flags that are on unless switched off; built once.
const QList<FeatureFlag> &shipped();
// Names of flags that no longer exist and whose stored switches are removed.
const QStringList &retired();

// "labs." followed by the flag's name.
QString preferenceKey(FeatureFlag flag);
bool buildDefault(FeatureFlag flag);

// Items of the environment value are split at commas and trimmed of spaces and tabs;
// "name" switches on, "-name" off, the last matching item wins. A stored non-boolean
// value reads by QVariant::toBool.
bool isEnabled(FeatureFlag flag, const QHash<QString, QString> &environment, const QSettings &defaults);
// The process environment as a map, for isEnabled.
QHash<QString, QString> processEnvironment();

// Stores the user's switch; absent removes it, so the built-in default applies again.
// Then tells the announcer, on the caller's thread.
void set(FeatureFlag flag, std::optional<bool> enabled, QSettings &defaults);
// Who hears `set`: the application routes it to its settings signal. Replaces the last one.
void setAnnouncer(std::function<void(FeatureFlag)> announcer);
// Removes the stored switch of every retired flag; other keys are untouched.
void forgetRetired(QSettings &defaults);

} // namespace FeatureFlags

} // namespace tovra
