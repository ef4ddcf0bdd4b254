/*
 * Settles both gate questions from the arguments alone, with the first matching check winning.
 */
#include "TovraAuth/Account/AccountGate.h"

namespace tovra::AccountGate {

Decision decide(bool signedIn, bool hasLibrary, bool askedBefore, bool selfTest)
{
    if (signedIn || selfTest)
        return Decision::open();
    if (!hasLibrary)
        return Decision::ask(true);
    return askedBefore ? Decision::open() : Decision::ask(false);
}

bool canContinueOffline(bool required, std::optional<AccountReachability> reachability, bool signInFailed)
{
    // An empty reachability compares unequal to unreachable, so only signInFailed can then allow
    // it.
    return !required && (reachability == AccountReachability::unreachable || signInFailed);
}

} // namespace tovra::AccountGate
