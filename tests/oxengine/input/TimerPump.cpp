/*
 * Stands in for a frame loop in timer tests. Each turn runs one TimerScheduler pass and checks the
 * predicate. It stops at a steady-clock deadline and otherwise sleeps 2 ms before the next turn.
 */
#include "TimerPump.h"

#include "oxengine/core/TimerScheduler.h"

#include <chrono>
#include <thread>

namespace oxtest {

namespace {

const std::chrono::milliseconds kFramePeriod(2);

} // namespace

// The predicate is checked after each pass, so at least one pass runs even with a zero limit.
bool pumpTimersUntil(const std::function<bool()>& done, int limitMilliseconds)
{
    const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMilliseconds);
    for (;;) {
        oxengine::core::TimerScheduler::getInstance()->onTriggerTimers();
        if (done())
            return true;
        if (std::chrono::steady_clock::now() >= limit)
            return false;
        std::this_thread::sleep_for(kFramePeriod);
    }
}

void pumpTimersFor(int milliseconds)
{
    // A predicate that never holds makes passes run for the full time.
    pumpTimersUntil([] { return false; }, milliseconds);
}

} // namespace oxtest
