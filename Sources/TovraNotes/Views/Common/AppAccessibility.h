// What every window of the application does for screen readers and keyboards alike, installed
// once for the process as the application starts: combo boxes named by their labels, a stack of
// pages read as its showing page alone, and a focused push or tool button pressed by Return and
// Enter as by Space. Main thread.
#pragma once

namespace tovra {

// Idempotent; once the application object is built (its own accessibility comes before).
void installAppAccessibility();
// Only the keys; from the application object's start on.
void installButtonKeys();

} // namespace tovra
