/*
 * Tests a worker queue whose tasks run on its own thread: a task queued with no delay goes
 * straight to the worker, while a delayed one waits on the global TimerScheduler until something
 * calls onTriggerTimers, as the drawing thread does each frame. A newer request replaces a task
 * still waiting or a pending timer, and stop lets the running task finish, cancels the rest and
 * joins the worker, or detaches it when a task destroys its own queue. Each test gets a fresh
 * queue and a cleared SyslogRecorder, and many checks read the queue's log messages. A task
 * dropped unrun shows up as broken_promise in its future once the last reference to it goes.
 */
#include "oxengine/core/AsyncWorkerQueue.h"

#include "oxengine/core/TimerScheduler.h"
#include "oxengine/util/LockTimeout.h"

#include "Eventually.h"
#include "SyslogRecorder.h"
#include "ThreadLifetime.h"

#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/make_shared.hpp>
#include <boost/thread/future.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using oxengine::core::TimerScheduler;
using oxtest::SyslogRecorder;
using oxtest::ThreadLifetime;
namespace pt = boost::posix_time;

namespace {

typedef oxengine::core::AsyncWorkerQueue<void, 1> Queue;
typedef boost::unique_future<void> Future;

// Bounds every wait of these tests: far beyond what a sanitizer build needs,
// and only ever reached when the queue is broken.
const std::chrono::seconds kPatience(60);

// The task's future is taken by queue(), or by get_future() where a test calls queueNow or the
// scheduler itself.
Queue::TaskPtr makeTask(const std::function<void()>& work)
{
    return boost::make_shared<Queue::Task>(work);
}

// True once the future is ready, holding either a value or an exception; false only after
// kPatience, 60 seconds, converted to posix seconds.
bool finishes(Future& future)
{
    return future.timed_wait(pt::seconds(kPatience.count()));
}

bool ranToCompletion(Future& future)
{
    return finishes(future) && future.has_value();
}

// Checks without waiting, so it holds only for a task already dropped at the moment of the call.
// get() rethrows what was stored, and any exception other than broken_promise counts as false.
bool reportsBrokenPromise(Future& future)
{
    if (!future.is_ready() || !future.has_exception())
        return false;
    try {
        future.get();
    } catch (const boost::broken_promise&) {
        return true;
    } catch (...) {
    }
    return false;
}

// Fires due timers as the drawing thread does once per frame, until done.
bool pumpTimersUntil(const std::function<bool()>& done)
{
    const auto giveUp = std::chrono::steady_clock::now() + kPatience;
    while (!done()) {
        if (std::chrono::steady_clock::now() > giveUp)
            return false;
        TimerScheduler::getInstance()->onTriggerTimers();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

bool eventually(const std::function<bool()>& done)
{
    return oxtest::eventually(done, kPatience);
}

bool logEventually(const std::string& text)
{
    return eventually([&text] { return SyslogRecorder::contains(text); });
}

// Keeps the worker busy in a task until released.
class BusyWorker {
public:
    // m_release is declared before m_released, so its future exists when this initializer runs.
    // The task captures a copy of the shared future and a raw pointer to m_started, and the
    // constructor waits until the task has begun, so the worker is surely busy before any later
    // task is queued.
    explicit BusyWorker(Queue& queue)
        : m_released(m_release.get_future().share())
    {
        std::shared_future<void> released = m_released;
        std::promise<void>* started = &m_started;
        future = queue.queue(makeTask([started, released] {
                                 started->set_value();
                                 released.wait();
                             }),
                             pt::microseconds(0));
        m_started.get_future().wait();
    }
    // Releasing here unblocks the worker even when a test fails early; busy is a local of the test
    // body, so this runs before the fixture's queue is destroyed and joined.
    ~BusyWorker() { release(); }

    void release()
    {
        // Setting a promise's value twice throws, so the flag lets release() be called both by a
        // test and by the destructor.
        if (!m_isReleased) {
            m_isReleased = true;
            m_release.set_value();
        }
    }

    Future future;

private:
    std::promise<void> m_started;
    std::promise<void> m_release;
    std::shared_future<void> m_released;
    bool m_isReleased = false;
};

// A missing record yields messages.size(), so it orders after every record that was found.
size_t indexOfRecord(const std::string& text)
{
    std::vector<std::string> messages = SyslogRecorder::messages();
    for (size_t i = 0; i < messages.size(); ++i)
        if (messages[i].find(text) != std::string::npos)
            return i;
    return messages.size();
}

class AsyncWorkerQueueTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // An ASSERT in SetUp stops the test before the queue is built.
        ASSERT_NE(TimerScheduler::getInstance(), nullptr);
        // Cleared before the queue is built, so the queue's own start-up records are counted too.
        SyslogRecorder::clear();
        queue.reset(new Queue);
    }

    std::unique_ptr<Queue> queue;
};

// --- running tasks

TEST_F(AsyncWorkerQueueTest, TaskQueuedNowRunsOnTheQueuesOwnThread)
{
    std::thread::id ranOn;
    Future done = queue->queue(makeTask([&ranOn] { ranOn = std::this_thread::get_id(); }), pt::microseconds(0));

    ASSERT_TRUE(ranToCompletion(done));
    EXPECT_NE(ranOn, std::this_thread::get_id());
    // at(0) throws if nothing was logged, so this also requires that some record exists.
    EXPECT_NE(SyslogRecorder::messages().at(0).find(":execute Start worker thread"), std::string::npos);
}

TEST_F(AsyncWorkerQueueTest, NewerTaskReplacesTheWaitingOneButNotTheRunningOne)
{
    // With the worker held, the next task stays waiting, so the one after it can replace it.
    BusyWorker busy(*queue);
    std::atomic<int> runsOfReplaced(0);
    Future replaced = queue->queue(makeTask([&runsOfReplaced] { ++runsOfReplaced; }), pt::microseconds(0));
    Future newer = queue->queue(makeTask([] {}), pt::microseconds(0));

    // Dropped as soon as it is replaced, while the worker is still busy.
    EXPECT_TRUE(reportsBrokenPromise(replaced));
    busy.release();

    EXPECT_TRUE(ranToCompletion(busy.future));
    EXPECT_TRUE(ranToCompletion(newer));
    EXPECT_EQ(runsOfReplaced.load(), 0);
}

TEST_F(AsyncWorkerQueueTest, TaskThatThrowsStoresItInItsFutureAndTheWorkerGoesOn)
{
    Future failing = queue->queue(makeTask([] { throw std::runtime_error("bad tile"); }), pt::microseconds(0));
    ASSERT_TRUE(finishes(failing));
    Future next = queue->queue(makeTask([] {}), pt::microseconds(0));

    EXPECT_THROW(failing.get(), std::runtime_error);
    EXPECT_TRUE(ranToCompletion(next));
    // A task's own exception goes only to its future and is not logged as an error.
    EXPECT_EQ(SyslogRecorder::count("Error:"), 0u);
}

TEST_F(AsyncWorkerQueueTest, TaskThatWasAlreadyRunIsLoggedAndTheWorkerGoesOn)
{
    Queue::TaskPtr task = makeTask([] {});
    (*task)();
    queue->queueNow(task, false);
    EXPECT_TRUE(logEventually(":execute Exception starting task"));
    Future next = queue->queue(makeTask([] {}), pt::microseconds(0));

    EXPECT_TRUE(ranToCompletion(next));
}

TEST_F(AsyncWorkerQueueTest, TaskMayQueueFurtherWorkOnItsOwnQueue)
{
    // The promise carries the inner future out of the worker thread. Queueing from inside a task
    // must return rather than wait on the worker that is running it.
    std::promise<Future> inner;
    Queue* self = queue.get();
    Future outer = queue->queue(makeTask([self, &inner] {
                                    inner.set_value(self->queue(makeTask([] {}), pt::microseconds(0)));
                                }),
                                pt::microseconds(0));

    ASSERT_TRUE(ranToCompletion(outer));
    Future queuedFromTask = inner.get_future().get();
    EXPECT_TRUE(ranToCompletion(queuedFromTask));
}

TEST_F(AsyncWorkerQueueTest, EmptyTaskIsRefused)
{
    // The delay makes no difference: the call returns a default future with no shared state.
    Future future = queue->queue(Queue::TaskPtr(), pt::milliseconds(20));

    EXPECT_FALSE(future.valid());
    EXPECT_TRUE(SyslogRecorder::contains(":queue Unable to queue an empty task."));
}

// --- delayed tasks

TEST_F(AsyncWorkerQueueTest, DelayedTaskRunsOnlyOnceTheTimerPassHasQueuedIt)
{
    // The 20 ms pass quickly, but the task is only handed to the worker by a timer pass.
    Future delayed = queue->queue(makeTask([] {}), pt::milliseconds(20));

    // Without frames nothing fires: the task waits, however long.
    EXPECT_FALSE(delayed.timed_wait(pt::milliseconds(100)));
    EXPECT_TRUE(pumpTimersUntil([&delayed] { return delayed.is_ready(); }));
    EXPECT_TRUE(delayed.has_value());
}

TEST_F(AsyncWorkerQueueTest, NewerDelayedRequestCancelsThePendingTimer)
{
    std::atomic<int> runsOfFirst(0);
    Future first = queue->queue(makeTask([&runsOfFirst] { ++runsOfFirst; }), pt::milliseconds(20));
    Future second = queue->queue(makeTask([] {}), pt::milliseconds(20));

    // The cancelled timer's callback held the only other reference to the task.
    EXPECT_TRUE(reportsBrokenPromise(first));
    EXPECT_TRUE(pumpTimersUntil([&second] { return second.is_ready(); }));
    EXPECT_TRUE(second.has_value());
    // No timer of the first request is left to fire.
    TimerScheduler::getInstance()->onTriggerTimers();
    EXPECT_EQ(runsOfFirst.load(), 0);
    EXPECT_EQ(SyslogRecorder::count("Error:"), 0u);
}

TEST_F(AsyncWorkerQueueTest, TimerCallbackOfATimerTheQueueDoesNotKnowDropsItsTask)
{
    std::atomic<int> runs(0);
    Queue* target = queue.get();
    Queue::TaskPtr task = makeTask([&runs] { ++runs; });
    Future future = task->get_future();
    // The bound callback holds a reference to the task, and the queue never learned this timer's
    // id.
    TimerScheduler::getInstance()->registerTimer(boost::bind(&Queue::queueNow, target, task, true),
                                                 pt::microseconds(0));
    // From here the callback's bound copy is the only holder, so dropping it breaks the promise.
    task.reset();

    TimerScheduler::getInstance()->onTriggerTimers();

    EXPECT_TRUE(reportsBrokenPromise(future));
    EXPECT_EQ(runs.load(), 0);
    EXPECT_EQ(SyslogRecorder::count("Error:"), 0u);
}

TEST_F(AsyncWorkerQueueTest, TimerCallbackOutsideATimerPassLogsAndQueuesTheTaskAnyway)
{
    Queue::TaskPtr task = makeTask([] {});
    Future future = task->get_future();

    // true claims the call comes from a timer callback, which is false here; the queue logs that
    // once and still runs the task.
    queue->queueNow(task, true);

    EXPECT_TRUE(ranToCompletion(future));
    EXPECT_EQ(SyslogRecorder::count(":queueNow Unable to retreive current timer id."), 1u);
}

// --- stopping

TEST_F(AsyncWorkerQueueTest, StopLetsTheRunningTaskFinishAndCancelsTheRest)
{
    BusyWorker busy(*queue);
    Future waiting = queue->queue(makeTask([] {}), pt::microseconds(0));
    // A not_a_date_time delay still takes the timer path, since stop reports one delayed task
    // unregistered.
    Future delayed = queue->queue(makeTask([] {}), pt::time_duration(pt::not_a_date_time));
    // stop blocks until the busy task ends, so it runs on another thread. Waiting for isStopped
    // before the release makes sure both pending tasks are still there when stop acts.
    std::thread stopper([this] { queue->stop(); });
    ASSERT_TRUE(eventually([this] { return queue->isStopped(); }));
    busy.release();
    stopper.join();

    EXPECT_TRUE(ranToCompletion(busy.future));
    EXPECT_TRUE(reportsBrokenPromise(delayed));
    queue.reset(); // the waiting task goes with the queue, unrun
    EXPECT_TRUE(reportsBrokenPromise(waiting));
    EXPECT_EQ(SyslogRecorder::count(":stop Unregister 1 delayed tasks"), 1u);
}

TEST_F(AsyncWorkerQueueTest, StopActsOnceAndTheWorkerEndsBeforeTheJoinReturns)
{
    // The second stop must neither log again nor join again; reset then runs the destructor.
    queue->stop();
    queue->stop();
    queue.reset();

    EXPECT_EQ(SyslogRecorder::count(":stop Join success"), 1u);
    EXPECT_EQ(SyslogRecorder::count(":execute Stop worker thread."), 1u);
    EXPECT_LT(indexOfRecord("Stop worker thread."), indexOfRecord("Join success"));
}

TEST_F(AsyncWorkerQueueTest, TasksQueuedAfterStopAreDroppedWithoutAMessage)
{
    // Clearing after stop leaves only what the later calls log, which must be nothing. The timer
    // pass shows that the delayed request left no timer to fire.
    queue->stop();
    SyslogRecorder::clear();

    Future now = queue->queue(makeTask([] {}), pt::microseconds(0));
    Future delayed = queue->queue(makeTask([] {}), pt::milliseconds(20));
    TimerScheduler::getInstance()->onTriggerTimers();

    EXPECT_TRUE(reportsBrokenPromise(now));
    EXPECT_TRUE(reportsBrokenPromise(delayed));
    EXPECT_TRUE(SyslogRecorder::records().empty());
}

TEST_F(AsyncWorkerQueueTest, TaskThatDestroysItsOwnQueueDetachesTheWorkerInsteadOfJoiningIt)
{
    // The task destroys the queue from the worker thread itself, where a thread cannot join
    // itself.
    std::unique_ptr<Queue>* owner = &queue;
    std::atomic<pid_t> workerThread{0};
    Future done = queue->queue(makeTask([owner, &workerThread] {
                                   workerThread = ThreadLifetime::currentThread();
                                   owner->reset();
                               }),
                               pt::microseconds(0));

    ASSERT_TRUE(ranToCompletion(done));
    // Nothing can join the detached worker: it must still run to its end, and
    // end before the test program tears down what it uses at exit.
    EXPECT_TRUE(ThreadLifetime::waitForEnd(workerThread, std::chrono::seconds(60)));
    EXPECT_TRUE(logEventually(":execute Stop worker thread."));
    EXPECT_EQ(queue, nullptr);
    EXPECT_EQ(SyslogRecorder::count("Join success"), 0u);
    EXPECT_EQ(SyslogRecorder::count(":stop Worker thread stopped from its own task, detached"), 1u);
}

// Holds the timer scheduler's lock in another thread for a little over the
// 10-second deadline, while one queue asks for a delay and another stops.
TEST_F(AsyncWorkerQueueTest, SchedulerLockTimeOutRegistersNothingAndStopStillJoins)
{
    // A separate queue is stopped so the fixture's queue remains free for the delayed request.
    Queue stopping;
    std::promise<void> locked;
    std::promise<void> release;
    std::thread holder([&locked, &release] {
        // Both queue() and stop() block on this lock until their own deadline, so each runs on an
        // async thread.
        boost::unique_lock<boost::recursive_timed_mutex> lock(TimerScheduler::getInstance()->mutex(),
                                                               oxengine::util::lockDeadline());
        locked.set_value();
        release.get_future().wait();
    });
    locked.get_future().wait();

    std::future<Future> delayed =
        std::async(std::launch::async, [this] { return queue->queue(makeTask([] {}), pt::milliseconds(20)); });
    std::future<void> stopped = std::async(std::launch::async, [&stopping] { stopping.stop(); });
    // Returns only after queue() has given up on the lock; by then no timer was registered, so the
    // task's future is already broken.
    Future neverQueued = delayed.get();
    stopped.get();
    release.set_value();
    holder.join();

    EXPECT_TRUE(reportsBrokenPromise(neverQueued));
    EXPECT_EQ(SyslogRecorder::count(":queue Deadlock in queue"), 1u);
    EXPECT_EQ(SyslogRecorder::count(":stop Deadlock in stop"), 1u);
    EXPECT_EQ(SyslogRecorder::count(":stop Join success"), 1u);
}

} // namespace
