/*
 * Replaces gettimeofday with one that reads CLOCK_REALTIME and adds the total that advance has
 * gathered in an atomic, so calls on any thread see the same shift.
 */
#include "WallClock.h"

#include <atomic>
#include <cstdint>
#include <ctime>
#include <sys/time.h>

namespace {

std::atomic<int64_t> advancedMicroseconds(0);

} // namespace

namespace oxtest {

void WallClock::advance(int milliseconds)
{
    // Widened to 64 bits before multiplying, so the product cannot overflow an int.
    advancedMicroseconds += static_cast<int64_t>(milliseconds) * 1000;
}

} // namespace oxtest

extern "C" int gettimeofday(struct timeval* __restrict tv, void* __restrict) __THROW
{
    timespec now;
    if (clock_gettime(CLOCK_REALTIME, &now) != 0)
        return -1;
    // Real time 100.250000 s after advance(1500) gives 101,750,000 microseconds: tv_sec 101,
    // tv_usec 750000.
    const int64_t microseconds =
        static_cast<int64_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000 + advancedMicroseconds.load();
    tv->tv_sec = static_cast<time_t>(microseconds / 1000000);
    tv->tv_usec = static_cast<suseconds_t>(microseconds % 1000000);
    return 0;
}
