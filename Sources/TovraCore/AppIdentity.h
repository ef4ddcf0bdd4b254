// Fixed identity strings of the application; constants, usable from any thread.
#pragma once

namespace tovra::AppIdentity {

inline constexpr const char *bundleIdentifier = "app.tovranotes.TovraNotes";

} // namespace tovra::AppIdentity
