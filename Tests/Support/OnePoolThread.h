// The global pool held to one thread while it lives, as on a one-core machine, then given its
// count back: work that waits on work queued behind it on the pool never finishes under it.
#pragma once

#include <QtCore/QThreadPool>

namespace tovra::test {

class OnePoolThread {
public:
    OnePoolThread() : m_count(QThreadPool::globalInstance()->maxThreadCount())
    {
        QThreadPool::globalInstance()->setMaxThreadCount(1);
    }
    ~OnePoolThread() { QThreadPool::globalInstance()->setMaxThreadCount(m_count); }
    OnePoolThread(const OnePoolThread &) = delete;
    OnePoolThread &operator=(const OnePoolThread &) = delete;

private:
    int m_count;
};

} // namespace tovra::test
