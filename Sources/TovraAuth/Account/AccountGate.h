// Whether the sign-in gate shows at launch and whether it may offer to go on without the
// account. Pure; any thread.
#pragma once

#include "TovraAuth/Account/AccountTypes.h"

#include <optional>

namespace tovra::AccountGate {

struct Decision {
    enum class Kind { ask, open };
    Kind kind = Kind::open;
    bool required = false; // ask: the library can't be opened without the account

    static Decision ask(bool required) { return {Kind::ask, required}; }
    static Decision open() { return {}; }
    friend bool operator==(const Decision &, const Decision &) = default;
};

// Signed in or a self-test run: open; else with a library: open when asked before, else an
// optional gate; without a library: a required gate.
Decision decide(bool signedIn, bool hasLibrary, bool askedBefore, bool selfTest);
// Only an optional gate, and only when the probe said unreachable or the last sign-in failed.
bool canContinueOffline(bool required, std::optional<AccountReachability> reachability, bool signInFailed);

} // namespace tovra::AccountGate
