// The end of a test process (the test mains, the kill tests' children): OpenSSL is set up before
// the pools, the pools' work is waited for, within a limit, before main returns, and a crash
// prints its stack.
#pragma once

#include <chrono>

namespace tovra::test {

// First thing in main: OpenSSL's exit handler is registered now, then the pools are made. Exit
// handlers run last-made first, so the pools' threads are joined (and free their per-thread
// random generators) while OpenSSL is still up, even those of a job started after the wait below.
void setUpOpenSslBeforeThePools();

// Last thing before main returns, while the application object is still there (the work's
// continuations hop through it): waits for the pools' work. Work still running after a minute
// (stretched by TOVRA_TEST_TIME_SCALE) is named on stderr and the process ends at once with
// status 3, rather than hanging in the pools' destructors until the run's own limit.
void waitForThePools();
// The same with another limit.
void waitForThePools(std::chrono::milliseconds limit);

// A test process that dies by a signal (a crash, an abort) prints its stack to standard error
// first, so the run names the fault. Called once, first thing; not under the sanitizers, whose
// own reports say more.
void printStackOnCrash();

} // namespace tovra::test
