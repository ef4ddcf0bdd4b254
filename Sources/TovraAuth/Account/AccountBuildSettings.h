// What the build says about the account service and this version: written at configure time
// (Sources/TovraAuth/CMakeLists.txt), so only one small file changes with them.
#pragma once

namespace tovra::AccountBuildSettings {

// TOVRA_ACCOUNT_URL: the production server, empty when the build names none.
extern const char accountURL[];
// The project's version and TOVRA_BUILD (by default the commit count at configure time).
extern const char shortVersion[];
extern const char buildNumber[];

} // namespace tovra::AccountBuildSettings
