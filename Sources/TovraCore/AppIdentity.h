// The application's fixed identity: one constant used for the data folder's name, the
// log subsystem and the prefix of its private pasteboard and socket names. Any thread.
#pragma once

namespace tovra::AppIdentity {

inline constexpr char bundleIdentifier[] = "app.tovranotes.TovraNotes";
inline constexpr char urlScheme[] = "tovranotes";
// The calendar services' client ids set when the application was built; empty when none.
extern const char googleCalendarClientID[];
extern const char microsoftCalendarClientID[];

} // namespace tovra::AppIdentity
