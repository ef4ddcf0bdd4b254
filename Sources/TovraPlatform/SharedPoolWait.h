// Waiting for the shared pool within a limit, for a process's end (the test mains): apart from
// SerialQueue.h, which nearly everything includes.
#pragma once

#include <QtCore/QStringList>
#include <QtCore/QThread>

#include <chrono>

namespace tovra::SharedPool {

// SharedPool::waitForDone for at most `limit`: false when work still runs then (see unfinished).
bool waitForDone(std::chrono::milliseconds limit);
// The work queued or running in the pool and on the idle and alone threads, each named by the type
// of the function it was given (a lambda's names where it was written); Qt's own pool only counted.
QStringList unfinished();

// How a thread of its own (postAlone, postIdle) is started: QThread::start, saying whether the
// thread runs. Tests put in one that refuses; null puts back the real one. Returns the one before.
using ThreadStart = bool (*)(QThread &thread, QThread::Priority priority);
ThreadStart setThreadStart(ThreadStart start);

} // namespace tovra::SharedPool
