#include "TovraPlatform/Continuation.h"

#include <map>
#include <mutex>

namespace tovra::continuation_internal {

namespace {

struct List {
    std::uint64_t number = 0;
    std::vector<std::unique_ptr<Waiter>> waiters;
};

std::mutex s_mutex;
std::map<const void *, List> s_lists; // by the future's state, while its continuation is pending
std::uint64_t s_numbers = 0;

} // namespace

std::uint64_t Waiters::add(const void *state, std::unique_ptr<Waiter> waiter)
{
    std::lock_guard lock(s_mutex);
    auto [it, fresh] = s_lists.try_emplace(state);
    it->second.waiters.push_back(std::move(waiter));
    if (!fresh)
        return 0;
    it->second.number = ++s_numbers;
    return it->second.number;
}

std::vector<std::unique_ptr<Waiter>> Waiters::take(const void *state, std::uint64_t list)
{
    std::lock_guard lock(s_mutex);
    const auto it = s_lists.find(state);
    if (it == s_lists.end() || it->second.number != list)
        return {};
    std::vector<std::unique_ptr<Waiter>> waiters = std::move(it->second.waiters);
    s_lists.erase(it);
    return waiters;
}

void Waiters::drop(const void *state, std::uint64_t list)
{
    // Released here, outside the lock: a waiter's captures may make whenFinished calls of their own.
    take(state, list).clear();
}

} // namespace tovra::continuation_internal
