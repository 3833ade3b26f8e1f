#ifndef TESTS_OXENGINE_INPUT_TIMERPUMP_H
#define TESTS_OXENGINE_INPUT_TIMERPUMP_H

#include <functional>

namespace oxtest {

// Stands in for the frame loop: runs the timer scheduler's pass every couple
// of milliseconds, as the renderer does once per frame.

// Until `done` holds or the time limit passes; returns whether it held.
bool pumpTimersUntil(const std::function<bool()>& done, int limitMilliseconds = 5000);

// For a while, for reports that must not come.
void pumpTimersFor(int milliseconds);

} // namespace oxtest

#endif
