/*
 * Tests GestureTimer against the TimerScheduler singleton, whose passes are driven by the pump
 * helpers, while SyslogRecorder captures what gets logged. A scheduled report runs once on a pass,
 * and cancelling it, even twice, or destroying the timer keeps it from running. SchedulerHolder
 * keeps the scheduler's mutex locked on another thread. With it in place, schedule and cancel both
 * hit their lock deadline, log an error and leave the timer not pending.
 */
#include "oxengine/input/GestureTimer.h"

#include "oxengine/core/TimerScheduler.h"

#include "SyslogRecorder.h"
#include "TimerPump.h"

#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/thread/locks.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

using boost::posix_time::milliseconds;
using oxengine::core::TimerScheduler;
using oxengine::input::GestureTimer;
using oxtest::SyslogRecorder;

namespace {

class GestureTimerTest : public ::testing::Test {
protected:
    // The recorder is shared by all tests, so each test starts from an empty log.
    void SetUp() override { SyslogRecorder::clear(); }

    std::atomic<int> reports{0};
    boost::function<void()> report = [this] { ++reports; };
};

TEST_F(GestureTimerTest, ScheduledReportRunsOnceFromTheTimerPass)
{
    GestureTimer timer;
    timer.schedule(report, milliseconds(10));
    EXPECT_TRUE(timer.isPending());

    ASSERT_TRUE(oxtest::pumpTimersUntil([this] { return reports > 0; }));
    // Keeps pumping after the first run to show that no second run follows.
    oxtest::pumpTimersFor(30);

    EXPECT_EQ(reports, 1);
}

TEST_F(GestureTimerTest, CancelledReportNeverRuns)
{
    GestureTimer timer;
    timer.schedule(report, milliseconds(10));

    timer.cancel();
    timer.cancel();
    oxtest::pumpTimersFor(100);

    EXPECT_FALSE(timer.isPending());
    EXPECT_EQ(reports, 0);
    EXPECT_TRUE(SyslogRecorder::messages().empty()) << "a second cancel has nothing to unregister";
}

TEST_F(GestureTimerTest, ReportOfADestroyedTimerDoesNothing)
{
    // What a gesture destroyed while its cancel timed out would leave behind.
    std::unique_ptr<GestureTimer> timer(new GestureTimer);
    // A zero delay makes the report due on the very next pass, which is triggered by hand below.
    timer->schedule(report, milliseconds(0));

    timer.reset();
    // Runs a pass on this thread; the report registered by the destroyed timer must not reach the
    // counter.
    TimerScheduler::getInstance()->onTriggerTimers();

    EXPECT_EQ(reports, 0);
}

// Holds the scheduler's mutex on a thread of its own until told to let go.
class SchedulerHolder {
public:
    // The constructor returns only once the thread owns the scheduler's mutex, so the caller's
    // next calls are sure to find it taken.
    SchedulerHolder()
        : m_thread([this] {
              boost::unique_lock<boost::recursive_timed_mutex> lock(TimerScheduler::getInstance()->mutex());
              std::unique_lock<std::mutex> state(m_mutex);
              m_holding = true;
              m_changed.notify_all();
              // Waiting releases m_mutex but not the scheduler lock, which stays held until the
              // destructor sets m_released.
              m_changed.wait(state, [this] { return m_released; });
          })
    {
        std::unique_lock<std::mutex> state(m_mutex);
        m_changed.wait(state, [this] { return m_holding; });
    }

    ~SchedulerHolder()
    {
        {
            std::lock_guard<std::mutex> state(m_mutex);
            m_released = true;
        }
        m_changed.notify_all();
        m_thread.join();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_holding = false;
    bool m_released = false;
    // Declared last so that the mutex, condition variable and flags are built before the thread,
    // which uses them at once, starts.
    std::thread m_thread;
};

TEST_F(GestureTimerTest, SchedulerHeldBeyondTheLockDeadlineIsLoggedAndSkipped)
{
    GestureTimer cancelled;
    // Registered before the holder exists, so this registration succeeds and only the later cancel
    // is blocked.
    cancelled.schedule(report, milliseconds(0));
    GestureTimer scheduled;
    {
        SchedulerHolder holder;
        // Both give up after the 10-second deadline; side by side, so the test
        // waits for it once.
        std::thread scheduling([&] { scheduled.schedule(report, milliseconds(0)); });
        // Runs on this thread while the other thread is blocked in schedule, so the two deadlines
        // overlap.
        cancelled.cancel();
        scheduling.join();
    }

    // One error per blocked call. The test expects schedule to be logged under processEvent and
    // cancel under reset.
    EXPECT_EQ(SyslogRecorder::count("Error:oxengine/input/GestureTimer.cpp:"), 2u);
    EXPECT_TRUE(SyslogRecorder::contains(":processEvent Deadlock in processEvent"));
    EXPECT_TRUE(SyslogRecorder::contains(":reset Deadlock in reset"));
    EXPECT_FALSE(scheduled.isPending());
    EXPECT_FALSE(cancelled.isPending());

    // The report that could not be unregistered still comes; the one that
    // could not be registered never does.
    TimerScheduler::getInstance()->onTriggerTimers();
    oxtest::pumpTimersFor(30);
    // Only the report from `cancelled` arrives, because its unregistration failed; `scheduled`
    // never registered one.
    EXPECT_EQ(reports, 1);
}

} // namespace
