#pragma once
// Waiting in a test for what another process or thread brings about: a condition polled
// until it holds or a limit passes, never a fixed sleep. The event loop does not run while
// it waits; a test that needs its own events delivered waits with QTest::qWaitFor.

#include <chrono>
#include <functional>
#include <thread>

namespace quenda_test {

// Polls the condition until it holds (true) or the limit passes (false).
inline bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(20),
    std::chrono::milliseconds poll = std::chrono::milliseconds(100))
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (done())
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(poll);
    }
}

} // namespace quenda_test
