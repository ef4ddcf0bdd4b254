// The library's one chain of writes to note documents: operations run off the main thread,
// one at a time, in the order of their `reserve` calls; a failed one doesn't stop the chain.
// `reserve` is called on the main thread.
#pragma once

#include "TovraPlatform/SerialQueue.h"

#include <QtCore/QFuture>

#include <memory>

namespace tovra {

class SaveQueue {
public:
    SaveQueue() : m_queue(std::make_unique<SerialQueue>(QStringLiteral("tovranotes.save"))) {}

    // The future carries the operation's value or the exception it threw.
    template <typename F>
    auto reserve(F &&operation) -> QFuture<std::invoke_result_t<F>>
    {
        return m_queue->async(std::forward<F>(operation));
    }

private:
    std::unique_ptr<SerialQueue> m_queue;
};

} // namespace tovra
