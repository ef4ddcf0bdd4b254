// What the account service's launch decision needs of the launch: its state and, when ready,
// the library model. Plain value; main thread.
#pragma once

namespace tovra {

class AppModel;

struct LaunchOutcome {
    enum class Kind { ready, locked, secured, failed, resuming };
    Kind kind = Kind::failed;
    AppModel *model = nullptr; // ready: not owned
};

} // namespace tovra
