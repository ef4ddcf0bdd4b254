// Whether the process's serial queues have work: a self-test waits for none before it looks.
#pragma once

namespace tovra::QueueActivity {

// True while any SerialQueue of the process has a job queued or running. Any thread.
bool anyBusy();

} // namespace tovra::QueueActivity
