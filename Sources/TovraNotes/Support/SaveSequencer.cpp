/*
 * Counts per note under a mutex; a new entry starts at zero, so it yields 1.
 */
#include "TovraNotes/Support/SaveSequencer.h"

namespace tovra {

std::uint64_t SaveSequencer::next(const QString &noteID)
{
    std::lock_guard lock(m_mutex);
    return ++m_issued[noteID];
}

} // namespace tovra
