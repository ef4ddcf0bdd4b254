// The shared pool held to one thread while it lives, as on a one-core machine, then given its
// count back: work that waits on work queued behind it on the pool never finishes under it.
#pragma once

#include "TovraPlatform/SerialQueue.h"

#include <QtCore/QThreadPool>

namespace tovra::test {

class OnePoolThread {
public:
    OnePoolThread() : m_count(SharedPool::threads().maxThreadCount()) { SharedPool::threads().setMaxThreadCount(1); }
    ~OnePoolThread() { SharedPool::threads().setMaxThreadCount(m_count); }
    OnePoolThread(const OnePoolThread &) = delete;
    OnePoolThread &operator=(const OnePoolThread &) = delete;

private:
    int m_count;
};

} // namespace tovra::test
