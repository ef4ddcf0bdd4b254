// A process that dies by a fatal signal (a crash, an abort) writes the stack of the thread that
// got it to standard error, the application's log, then still ends by that signal. Only
// addresses and function names are written, never memory the process held.
#pragma once

namespace tovra::CrashStack {

// Once, first thing in main. `headline` opens the report (a string literal: it is read in the
// handler); the signal's number and name follow it. Not under the sanitizers, whose own
// reports say more.
void install(const char *headline);

// Where the report goes instead of standard error: a process that silences its standard error
// keeps a copy of the log's descriptor for it.
void reportTo(int fd);

} // namespace tovra::CrashStack
