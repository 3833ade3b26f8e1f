/*
 * Drives the process-wide TimerScheduler: registerTimer hands back a nonzero handle, each
 * onTriggerTimers pass fires the due timers once on the calling thread in ascending handle order,
 * and currentTimer names the timer whose callback is running. Tests cover which delays count as
 * due, callbacks that register, unregister or throw during a pass, the hexadecimal error for
 * unknown handles, many registering threads, and the "Thread deadlocked" record each operation
 * logs when it cannot take the scheduler's lock within its deadline. The fixture's
 * registerRecording appends currentTimer to fired, so tests compare fired against the handles they
 * got back.
 */
#include "oxengine/core/TimerScheduler.h"

#include "oxengine/util/LockTimeout.h"

#include "SyslogRecorder.h"

#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/thread/locks.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using oxengine::core::TimerScheduler;
using oxtest::SyslogRecorder;
namespace pt = boost::posix_time;

// A handle is an integer; 0 is what registerTimer returns when it fails.
typedef TimerScheduler::TimerHandle TimerHandle;

namespace {

std::string hex(TimerHandle handle)
{
    char text[32];
    // Cast to unsigned for %x, so the text matches the scheduler's own %x format in its log.
    snprintf(text, sizeof text, "%x", static_cast<unsigned int>(handle));
    return text;
}

class TimerSchedulerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The instance is shared by every test in the process, which is why tests leave no timer
        // pending behind them.
        scheduler = TimerScheduler::getInstance();
        ASSERT_NE(scheduler, nullptr);
        SyslogRecorder::clear();
    }

    // A timer whose callback records which timer the scheduler says is firing.
    TimerHandle registerRecording(const pt::time_duration& delay)
    {
        // Records the handle reported by currentTimer rather than the one returned, so each test
        // checks both that the right timer fired and that currentTimer named it.
        return scheduler->registerTimer([this] { fired.push_back(scheduler->currentTimer()); }, delay);
    }

    TimerScheduler* scheduler = nullptr;
    std::vector<TimerHandle> fired;
};

// --- when a timer fires

struct DueCase {
    const char* name;
    pt::time_duration delay;
};

class TimerSchedulerDueTest : public TimerSchedulerTest, public ::testing::WithParamInterface<DueCase> {};

// Fires in the first pass and is dropped; the second pass must not fire it again.
TEST_P(TimerSchedulerDueTest, DueTimerFiresOnceAtTheNextPass)
{
    TimerHandle timer = registerRecording(GetParam().delay);
    ASSERT_NE(timer, 0u);

    scheduler->onTriggerTimers();
    scheduler->onTriggerTimers();

    EXPECT_EQ(fired, std::vector<TimerHandle>{timer});
    EXPECT_TRUE(SyslogRecorder::records().empty());
}

// Zero, negative and negative-infinity delays all count as already due.
INSTANTIATE_TEST_SUITE_P(Delays, TimerSchedulerDueTest,
                         ::testing::Values(DueCase{"zero", pt::microseconds(0)},
                                           DueCase{"negative", pt::seconds(-5)},
                                           DueCase{"negativeInfinity", pt::time_duration(pt::neg_infin)}),
                         [](const ::testing::TestParamInfo<DueCase>& info) { return info.param.name; });

class TimerSchedulerNeverDueTest : public TimerSchedulerTest, public ::testing::WithParamInterface<DueCase> {};

// Not-a-date-time, positive infinity and one hour never fire in these passes, and unregistering
// them logs nothing.
TEST_P(TimerSchedulerNeverDueTest, TimerStaysPendingUntilUnregistered)
{
    TimerHandle timer = registerRecording(GetParam().delay);
    ASSERT_NE(timer, 0u);

    scheduler->onTriggerTimers();
    scheduler->unregisterTimer(timer);
    scheduler->onTriggerTimers();

    EXPECT_TRUE(fired.empty());
    // gtest evaluates the streamed message only when the check fails, so front() is only reached
    // when there are records.
    EXPECT_TRUE(SyslogRecorder::records().empty()) << SyslogRecorder::messages().front();
}

INSTANTIATE_TEST_SUITE_P(Delays, TimerSchedulerNeverDueTest,
                         ::testing::Values(DueCase{"notADateTime", pt::time_duration(pt::not_a_date_time)},
                                           DueCase{"positiveInfinity", pt::time_duration(pt::pos_infin)},
                                           DueCase{"oneHour", pt::hours(1)}),
                         [](const ::testing::TestParamInfo<DueCase>& info) { return info.param.name; });

TEST_F(TimerSchedulerTest, DueTimersFireInAscendingHandleOrderWhateverTheirDueTimes)
{
    std::vector<TimerHandle> registered;
    for (int i = 0; i < 8; ++i)
        registered.push_back(registerRecording(pt::seconds(-1 - i % 3)));

    scheduler->onTriggerTimers();

    // Sorting allows for handles that do not rise with registration; the firing order must follow
    // the handles, not the due times.
    std::sort(registered.begin(), registered.end());
    EXPECT_EQ(fired, registered);
}

TEST_F(TimerSchedulerTest, CurrentTimerIsSetOnlyWhileItsCallbackRuns)
{
    // Outside a callback currentTimer is 0.
    EXPECT_EQ(scheduler->currentTimer(), 0u);
    TimerHandle timer = registerRecording(pt::microseconds(0));

    scheduler->onTriggerTimers();

    EXPECT_EQ(fired, std::vector<TimerHandle>{timer});
    EXPECT_EQ(scheduler->currentTimer(), 0u);
}

// --- re-entrant callbacks

TEST_F(TimerSchedulerTest, TimerRegisteredFromACallbackFiresInThisPassOnlyAboveTheRunningOne)
{
    TimerHandle inner = 0;
    TimerHandle outer = scheduler->registerTimer(
        [this, &inner] {
            fired.push_back(scheduler->currentTimer());
            inner = registerRecording(pt::microseconds(0));
        },
        pt::microseconds(0));

    scheduler->onTriggerTimers();
    ASSERT_NE(inner, 0u);
    // Taken before the second pass: true when the inner timer already fired in the pass that
    // registered it.
    const bool firedInFirstPass = fired.size() == 2;
    scheduler->onTriggerTimers();

    // A timer registered during a pass fires in that pass exactly when its handle is above the
    // running one. With outer 5 and inner 6 both fire in the first pass; with inner 3 it waits for
    // the second.
    EXPECT_EQ(firedInFirstPass, inner > outer);
    // Either way each fires exactly once, outer first.
    EXPECT_EQ(fired, (std::vector<TimerHandle>{outer, inner}));
}

TEST_F(TimerSchedulerTest, CallbackThatUnregistersAnotherDueTimerKeepsItFromFiring)
{
    TimerHandle first = 0;
    TimerHandle second = 0;
    auto unregisterTheOther = [this, &first, &second] {
        TimerHandle self = scheduler->currentTimer();
        fired.push_back(self);
        // Whichever runs first removes the other.
        scheduler->unregisterTimer(self == first ? second : first);
    };
    first = scheduler->registerTimer(unregisterTheOther, pt::microseconds(0));
    second = scheduler->registerTimer(unregisterTheOther, pt::microseconds(0));

    scheduler->onTriggerTimers();
    scheduler->onTriggerTimers();

    // The lower handle runs first and removes the higher one. No error is logged, because the
    // other timer was still pending when it was removed.
    EXPECT_EQ(fired, std::vector<TimerHandle>{std::min(first, second)});
    EXPECT_TRUE(SyslogRecorder::records().empty());
}

TEST_F(TimerSchedulerTest, CallbackThatUnregistersItsOwnTimerFiresOnceAndFreesItOnce)
{
    TimerHandle timer = scheduler->registerTimer(
        [this] {
            fired.push_back(scheduler->currentTimer());
            // Unregistering the timer that is running right now.
            scheduler->unregisterTimer(scheduler->currentTimer());
        },
        pt::microseconds(0));

    scheduler->onTriggerTimers();
    scheduler->onTriggerTimers();

    EXPECT_EQ(fired, std::vector<TimerHandle>{timer});
    // No "never registered" error appears, so the pass did not try to free the timer a second
    // time.
    EXPECT_TRUE(SyslogRecorder::records().empty());
}

TEST_F(TimerSchedulerTest, CallbackThatThrowsLeavesThePassAndFiresAgainNextTime)
{
    int calls = 0;
    TimerHandle timer = scheduler->registerTimer(
        [&calls] {
            if (++calls == 1)
                throw std::runtime_error("first call fails");
        },
        pt::microseconds(0));

    // The exception leaves onTriggerTimers, and currentTimer goes back to 0.
    EXPECT_THROW(scheduler->onTriggerTimers(), std::runtime_error);
    EXPECT_EQ(scheduler->currentTimer(), 0u);
    // The lock was released: another thread registers without waiting out the deadline.
    TimerHandle fromOtherThread =
        std::async(std::launch::async, [this] { return scheduler->registerTimer([] {}, pt::hours(1)); }).get();
    EXPECT_NE(fromOtherThread, 0u);

    scheduler->onTriggerTimers();
    scheduler->onTriggerTimers();
    scheduler->unregisterTimer(fromOtherThread);

    // The throw left the timer pending; the next pass fired it and removed it, so the last pass
    // did not call it again.
    EXPECT_EQ(calls, 2);
    scheduler->unregisterTimer(timer);
    // By now the timer has fired and been removed, so unregistering it logs "never registered"
    // exactly once.
    EXPECT_EQ(SyslogRecorder::count("it has never been registered"), 1u);
}

TEST_F(TimerSchedulerTest, EmptyCallbackRaisesOutOfThePass)
{
    // An empty boost::function; calling it throws bad_function_call.
    TimerHandle timer = scheduler->registerTimer(TimerScheduler::Callback(), pt::microseconds(0));

    EXPECT_THROW(scheduler->onTriggerTimers(), boost::bad_function_call);

    scheduler->unregisterTimer(timer);
    // The throw left the timer pending, so unregistering it logs nothing.
    EXPECT_TRUE(SyslogRecorder::records().empty());
}

// --- unregistering

TEST_F(TimerSchedulerTest, UnregisteringAHandleThatIsNotPendingLogsItInHexadecimal)
{
    TimerHandle timer = registerRecording(pt::microseconds(0));
    scheduler->onTriggerTimers();

    scheduler->unregisterTimer(timer);
    // The first handle has already fired and 0 was never a handle, so each call logs one error.
    scheduler->unregisterTimer(0);

    std::vector<oxtest::SyslogRecord> records = SyslogRecorder::records();
    ASSERT_EQ(records.size(), 2u);
    // The recorder keeps both the format and the formatted message: the format is checked with its
    // %x, the message with hex(timer).
    EXPECT_EQ(records[0].format.rfind("Error:oxengine/core/TimerScheduler.cpp:", 0), 0u);
    EXPECT_NE(records[0].format.find(":unregisterTimer Unable to unregister timer %x, it has never been registered."),
              std::string::npos);
    EXPECT_NE(records[0].message.find("Unable to unregister timer " + hex(timer) + ", it has never been registered."),
              std::string::npos);
    EXPECT_NE(records[1].message.find("Unable to unregister timer 0, it has never been registered."),
              std::string::npos);
    EXPECT_EQ(fired.size(), 1u);
}

// --- threads

TEST_F(TimerSchedulerTest, TimersRegisteredFromManyThreadsEachFireOnceOnTheTriggeringThread)
{
    const int threadCount = 4;
    // 4 × 50 = 200 due timers, plus 200 one-hour timers that are unregistered at once.
    const int timersPerThread = 50;
    std::atomic<int> firings(0);
    std::atomic<bool> firedElsewhere(false);
    const std::thread::id triggeringThread = std::this_thread::get_id();
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < timersPerThread; ++i) {
                TimerHandle kept = scheduler->registerTimer(
                    [&] {
                        ++firings;
                        if (std::this_thread::get_id() != triggeringThread)
                            firedElsewhere = true;
                    },
                    pt::microseconds(0));
                // Registered and unregistered straight away; if it ever fired, firings would
                // exceed 200.
                TimerHandle dropped = scheduler->registerTimer([&] { ++firings; }, pt::hours(1));
                EXPECT_NE(kept, 0u);
                scheduler->unregisterTimer(dropped);
            }
        });
    // Passes until all 200 have fired, capped at 1000 passes so the test cannot hang.
    for (int pass = 0; pass < 1000 && firings.load() < threadCount * timersPerThread; ++pass) {
        scheduler->onTriggerTimers();
        std::this_thread::yield();
    }
    for (std::thread& t : threads)
        t.join();
    // Catches any timers registered after the loop stopped, since the loop can end before the
    // threads finish.
    scheduler->onTriggerTimers();

    // Exactly 200: no dropped callback ran, and no kept one ran twice.
    EXPECT_EQ(firings.load(), threadCount * timersPerThread);
    EXPECT_FALSE(firedElsewhere.load());
    EXPECT_TRUE(SyslogRecorder::records().empty());
}

// Holds the scheduler's lock in another thread for a little over the 10-second deadline.
TEST_F(TimerSchedulerTest, OperationsThatCannotTakeTheLockLogAndDoNothing)
{
    TimerHandle pending = registerRecording(pt::microseconds(0));
    std::promise<void> locked;
    std::promise<void> release;
    std::thread holder([this, &locked, &release] {
        // The lock is recursive, but only for the thread that holds it; the other threads below
        // each wait out their deadline.
        boost::unique_lock<boost::recursive_timed_mutex> lock(scheduler->mutex(), oxengine::util::lockDeadline());
        locked.set_value();
        release.get_future().wait();
    });
    locked.get_future().wait();

    std::future<TimerHandle> registered =
        std::async(std::launch::async, [this] { return registerRecording(pt::microseconds(0)); });
    std::future<void> unregistered =
        std::async(std::launch::async, [this, pending] { scheduler->unregisterTimer(pending); });
    std::future<void> triggered = std::async(std::launch::async, [this] { scheduler->onTriggerTimers(); });
    const TimerHandle lateTimer = registered.get();
    unregistered.get();
    triggered.get();
    // Released only after all three operations have given up.
    release.set_value();
    holder.join();

    // A registration that could not take the lock returns 0.
    EXPECT_EQ(lateTimer, 0u);
    EXPECT_TRUE(fired.empty());
    for (const char* function : {"registerTimer", "unregisterTimer", "onTriggerTimers"})
        EXPECT_EQ(SyslogRecorder::count(std::string(":") + function + " Thread deadlocked in " + function + "."), 1u)
            << function;
    // The timer that could not be unregistered fires later.
    scheduler->onTriggerTimers();
    // The failed unregister left the timer pending, so it fires now and the test leaves no timer
    // behind.
    EXPECT_EQ(fired, std::vector<TimerHandle>{pending});
}

} // namespace
