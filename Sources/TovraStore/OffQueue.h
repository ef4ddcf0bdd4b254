// The store's synchronous calls wait on the writer's (or the import's) queue: made from that
// queue they would wait on themselves. They fail at once instead, in every build.
#pragma once

#include "TovraPlatform/SerialQueue.h"

#include <stdexcept>
#include <string>

namespace tovra::store_internal {

inline void requireOffQueue(const SerialQueue &queue, const char *call)
{
    if (queue.isCurrent())
        throw std::logic_error(std::string(call) + " was called on " + queue.label().toStdString() + ", which it waits on");
}

} // namespace tovra::store_internal
