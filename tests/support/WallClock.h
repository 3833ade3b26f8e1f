#ifndef TESTS_SUPPORT_WALLCLOCK_H
#define TESTS_SUPPORT_WALLCLOCK_H

// Test programs that link ox_test_wall_clock replace the C library's
// gettimeofday, the clock behind Boost's microsecond UTC clock that the
// engine reads for gestures, timers and lock deadlines. It runs with the real
// clock, moved forward by as much as the test has asked for, so a test can let
// a given time pass between two events without sleeping and without the
// machine's speed adding to it beyond a few microseconds.
namespace oxtest {

class WallClock {
public:
    // Moves the clock forward. It never goes back, so every deadline and
    // timer of the engine still sees time pass in order.
    static void advance(int milliseconds);
};

} // namespace oxtest

#endif
