// The maker's wordmark above the sign-in and the version line below it. The two images are
// compiled into the module's resources. Any thread.
#pragma once

#include <QtCore/QString>
#include <QtCore/QVariantMap>

#include <optional>

namespace tovra::AccountBranding {

inline const QString wordmarkName = QStringLiteral("quandel-wordmark");
inline const QString darkWordmarkName = QStringLiteral("quandel-wordmark-dark");
inline constexpr double wordmarkWidth = 160;
inline constexpr double wordmarkHeight = 24.266666666666666;

// The resource path (":/TovraAuth/<name>.png") of the dark or light image, or none when it is
// missing (the screens then show no wordmark).
std::optional<QString> wordmarkPath(bool dark);
// "Version <shortVersion> (build <buildNumber>)" of the two string values (spaces and tabs
// trimmed); none when either is missing, not a string, empty or an unexpanded "$(" setting.
std::optional<QString> versionLine(const QVariantMap &info);
// The line of this build: the project version and TOVRA_BUILD.
std::optional<QString> versionLine();

inline const QString shortVersionKey = QStringLiteral("shortVersion");
inline const QString buildNumberKey = QStringLiteral("buildNumber");

} // namespace tovra::AccountBranding
