/*
 * Makes the process's one hub at the first call to shared().
 */
#include "TovraPlatform/SignalHub.h"

namespace tovra {

SignalHub &SignalHub::shared()
{
    static SignalHub hub;
    return hub;
}

} // namespace tovra
