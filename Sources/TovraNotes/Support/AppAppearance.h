// The appearance the user chose, stored as text under the "appearance" preference. Any thread.
#pragma once

#include <QtCore/QString>

#include <array>

namespace tovra {

enum class AppAppearance { system, light, dark, greenScreen };

inline constexpr std::array<AppAppearance, 4> allAppearances{AppAppearance::system, AppAppearance::light,
                                                            AppAppearance::dark, AppAppearance::greenScreen};

QString rawValue(AppAppearance appearance);
// Exact, case included; anything else, or nothing stored, is `system`.
AppAppearance appearanceFromRaw(const QString &raw);

} // namespace tovra
