/*
 * Takes the calendar client ids from macros that the build defines.
 */
#include "TovraCore/AppIdentity.h"

namespace tovra::AppIdentity {

const char googleCalendarClientID[] = TOVRA_GOOGLE_CALENDAR_CLIENT_ID;
const char microsoftCalendarClientID[] = TOVRA_MICROSOFT_CALENDAR_CLIENT_ID;

} // namespace tovra::AppIdentity
