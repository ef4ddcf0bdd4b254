// The process's end once its event loop is over. What waits on the outside (a browser's
// redirect, the media worker, the network) is cancelled then, and the rest of the teardown has
// one bound: past it the process ends at once with the loop's status, naming what still ran.
// Before begin() (tests, tools) nothing is cancelled and nothing is bounded.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace tovra::Quitting {

// The application's bound on its teardown.
inline constexpr std::chrono::seconds teardownBound{10};

// Starts the end (main thread, once): every cancel registered runs, and from now on underway()
// is true; at `bound` from now the process ends with `status` if it still runs.
void begin(int status, std::chrono::milliseconds bound);
bool underway();
// The time left of the bound; the largest value before begin().
std::chrono::milliseconds left();

// A cancel for what waits outside, run at begin() (at once if it has begun) for as long as the
// hook lives. The cancel runs under the hooks' lock: it must be quick and register nothing.
class Hook {
public:
    explicit Hook(std::function<void()> cancel);
    ~Hook();
    Hook(const Hook &) = delete;
    Hook &operator=(const Hook &) = delete;

private:
    std::function<void()> m_cancel;
};

} // namespace tovra::Quitting
