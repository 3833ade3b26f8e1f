#ifndef OXENGINE_CORE_ASYNCWORKERQUEUE_H
#define OXENGINE_CORE_ASYNCWORKERQUEUE_H

#include "oxengine/core/TimerScheduler.h"
#include "oxengine/util/LockTimeout.h"
#include "oxengine/util/Log.h"

#include <boost/bind/bind.hpp>
#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/make_shared.hpp>
#include <boost/noncopyable.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/thread/condition_variable.hpp>
#include <boost/thread/future.hpp>
#include <boost/thread/locks.hpp>
#include <boost/thread/mutex.hpp>
#include <boost/thread/recursive_mutex.hpp>
#include <boost/thread/thread.hpp>

#include <algorithm>
#include <atomic>
#include <deque>
#include <exception>

namespace oxengine {
namespace core {

// What the queue shares with its worker thread and with the timer callbacks of
// its delayed tasks. Both hold it by shared pointer, so it outlives the queue
// when the queue is destroyed by one of its own tasks (the worker is then
// detached, not joined) or when its timers could not be cancelled.
template <class R, unsigned N>
class AsyncWorkerQueue_Impl : private boost::noncopyable {
public:
    typedef boost::shared_ptr<boost::packaged_task<R> > TaskPtr;
    typedef boost::unique_lock<boost::timed_mutex> QueueLock;

    AsyncWorkerQueue_Impl()
        : stopped(false)
    {
    }

    void queueNow(TaskPtr task, bool fromTimer);
    void execute();

    // Delayed timers not yet fired nor unregistered; guarded by the timer
    // scheduler's mutex, not by ours.
    std::deque<TimerScheduler::TimerHandle> timers;
    // Tasks waiting for the worker, oldest first; at most N.
    std::deque<TaskPtr> tasks;
    // Set once, under the queue mutex when it can be had; read without it.
    std::atomic<bool> stopped;
    boost::timed_mutex mutex;
    boost::condition_variable_any condition;

private:
    enum TimerClaim { kTimerClaimed, kTimerForgotten, kSchedulerDeadlock, kNoCurrentTimer };

    TimerClaim p_claimFiringTimer();
};

// Runs tasks on a worker thread of its own, one after the other, with no lock
// held while a task runs. At most N tasks wait and at most N delayed requests
// are pending: a newer request takes the place of the oldest waiting one, so a
// burst of requests collapses into a run of the newest. A task that is dropped
// before it ran reports a broken promise through its future.
//
// Delays are measured by TimerScheduler, whose callbacks run on the drawing
// thread: a delayed task is queued at the first frame after its delay.
template <class R, unsigned N>
class AsyncWorkerQueue : private boost::noncopyable {
public:
    typedef boost::packaged_task<R> Task;
    typedef boost::shared_ptr<Task> TaskPtr;

    // Starts the worker thread.
    AsyncWorkerQueue();
    // Stops and joins the worker (see stop).
    ~AsyncWorkerQueue();

    // Queues the task now (a delay of exactly zero) or after the delay, and
    // returns its future. A delay of not-a-date-time or positive infinity
    // never comes.
    boost::unique_future<R> queue(TaskPtr task, const boost::posix_time::time_duration& delay);
    // Puts the task in the waiting slot and wakes the worker; fromTimer says
    // the call comes from the callback of one of this queue's delayed timers.
    void queueNow(TaskPtr task, bool fromTimer);
    // Lets the running task finish, runs no other, cancels the delayed timers
    // and joins the worker. Acts once; never throws. Called by a task of this
    // very queue it detaches the worker instead of joining it.
    void stop();
    bool isStopped() const { return m_impl->stopped.load(); }

private:
    typedef AsyncWorkerQueue_Impl<R, N> Impl;
    typedef boost::unique_lock<boost::recursive_timed_mutex> SchedulerLock;

    void p_replaceOldestTimer(TimerScheduler* scheduler, TimerScheduler::TimerHandle timer);
    bool p_raiseStopFlag();
    void p_unregisterTimers(TimerScheduler* scheduler);
    bool p_isWorkerThread() const;
    void p_joinWorker(bool workerWasWoken);

    boost::shared_ptr<Impl> m_impl;
    std::atomic<bool> m_stopCalled;
    boost::thread m_worker;
};

// --- AsyncWorkerQueue

template <class R, unsigned N>
AsyncWorkerQueue<R, N>::AsyncWorkerQueue()
    : m_impl(boost::make_shared<Impl>())
    , m_stopCalled(false)
    , m_worker(boost::bind(&Impl::execute, m_impl))
{
}

template <class R, unsigned N>
AsyncWorkerQueue<R, N>::~AsyncWorkerQueue()
{
    stop();
    if (m_worker.joinable())
        m_worker.detach();
}

template <class R, unsigned N>
boost::unique_future<R> AsyncWorkerQueue<R, N>::queue(TaskPtr task, const boost::posix_time::time_duration& delay)
{
    if (!task) {
        OX_LOG_ERROR("Unable to queue an empty task.");
        return boost::unique_future<R>();
    }
    if (!delay.is_special() && delay.total_microseconds() == 0) {
        queueNow(task, false);
    } else if (!isStopped()) {
        TimerScheduler* scheduler = TimerScheduler::getInstance();
        if (scheduler != nullptr) {
            SchedulerLock lock(scheduler->mutex(), util::lockDeadline());
            if (!lock.owns_lock()) {
                OX_LOG_ERROR("Deadlock in %s", "queue");
            } else {
                // Registered before the previous timer goes, within one hold of
                // the scheduler's lock, so the previous one cannot fire between.
                TimerScheduler::TimerHandle timer =
                    scheduler->registerTimer(boost::bind(&Impl::queueNow, m_impl, task, true), delay);
                p_replaceOldestTimer(scheduler, timer);
            }
        }
    }
    return task->get_future();
}

template <class R, unsigned N>
void AsyncWorkerQueue<R, N>::p_replaceOldestTimer(TimerScheduler* scheduler, TimerScheduler::TimerHandle timer)
{
    if (timer == 0)
        return;
    if (m_impl->timers.size() >= N) {
        scheduler->unregisterTimer(m_impl->timers.front());
        m_impl->timers.pop_front();
    }
    m_impl->timers.push_back(timer);
}

template <class R, unsigned N>
void AsyncWorkerQueue<R, N>::queueNow(TaskPtr task, bool fromTimer)
{
    m_impl->queueNow(task, fromTimer);
}

template <class R, unsigned N>
void AsyncWorkerQueue<R, N>::stop()
{
    if (m_impl->stopped.load() || m_stopCalled.exchange(true))
        return;
    try {
        const bool workerWasWoken = p_raiseStopFlag();
        if (!workerWasWoken)
            OX_LOG_ERROR("Deadlock in %s", "stop");
        TimerScheduler* scheduler = TimerScheduler::getInstance();
        if (scheduler != nullptr) {
            SchedulerLock lock(scheduler->mutex(), util::lockDeadline());
            if (lock.owns_lock()) {
                OX_LOG_DEBUG("Unregister %d delayed tasks", static_cast<int>(m_impl->timers.size()));
                p_unregisterTimers(scheduler);
            } else {
                OX_LOG_ERROR("Deadlock in %s", "stop");
            }
        }
        if (p_isWorkerThread()) {
            // A task released the last owner of this queue: the worker cannot
            // join itself. It ends on its own once the task returns, and keeps
            // the shared state alive until then.
            m_worker.detach();
            OX_LOG_INFO("Worker thread stopped from its own task, detached");
        } else {
            p_joinWorker(workerWasWoken);
            OX_LOG_INFO("Join success");
        }
    } catch (const std::exception& e) {
        OX_LOG_DEBUG("Exception while trying to stop worker thread: %s", e.what());
    } catch (...) {
        OX_LOG_DEBUG("Exception while trying to stop worker thread.");
    }
}

// Returns whether the worker was woken under the queue mutex. Without the
// mutex the flag is set all the same, so that the worker ends at its next look
// at it; p_joinWorker makes up for a wake-up that may then be missed.
template <class R, unsigned N>
bool AsyncWorkerQueue<R, N>::p_raiseStopFlag()
{
    typename Impl::QueueLock lock(m_impl->mutex, util::lockDeadline());
    m_impl->stopped = true;
    m_impl->condition.notify_all();
    return lock.owns_lock();
}

template <class R, unsigned N>
void AsyncWorkerQueue<R, N>::p_unregisterTimers(TimerScheduler* scheduler)
{
    for (TimerScheduler::TimerHandle timer : m_impl->timers)
        scheduler->unregisterTimer(timer);
    m_impl->timers.clear();
}

template <class R, unsigned N>
bool AsyncWorkerQueue<R, N>::p_isWorkerThread() const
{
    return boost::this_thread::get_id() == m_worker.get_id();
}

template <class R, unsigned N>
void AsyncWorkerQueue<R, N>::p_joinWorker(bool workerWasWoken)
{
    if (workerWasWoken) {
        m_worker.join();
        return;
    }
    while (!m_worker.timed_join(boost::posix_time::milliseconds(50)))
        m_impl->condition.notify_all();
}

// --- AsyncWorkerQueue_Impl

template <class R, unsigned N>
void AsyncWorkerQueue_Impl<R, N>::queueNow(TaskPtr task, bool fromTimer)
{
    if (stopped.load())
        return;
    if (fromTimer) {
        switch (p_claimFiringTimer()) {
        case kTimerForgotten:
            return;
        case kSchedulerDeadlock:
            OX_LOG_ERROR("Deadlock for timer scheduler mutex in %s", "queueNow");
            break;
        case kNoCurrentTimer:
            OX_LOG_ERROR("Unable to retreive current timer id.");
            break;
        case kTimerClaimed:
            break;
        }
    }
    TaskPtr replaced; // released after the lock, with its broken promise
    QueueLock lock(mutex, util::lockDeadline());
    if (!lock.owns_lock()) {
        OX_LOG_ERROR("Deadlock in %s", "queueNow");
        return;
    }
    if (tasks.size() >= N) {
        replaced = tasks.front();
        tasks.pop_front();
    }
    tasks.push_back(task);
    condition.notify_all();
}

// Takes the firing timer out of the timer list. A timer the list no longer
// holds belongs to a request that a newer one replaced: its task is dropped.
template <class R, unsigned N>
typename AsyncWorkerQueue_Impl<R, N>::TimerClaim AsyncWorkerQueue_Impl<R, N>::p_claimFiringTimer()
{
    TimerScheduler* scheduler = TimerScheduler::getInstance();
    if (scheduler == nullptr)
        return kSchedulerDeadlock;
    boost::unique_lock<boost::recursive_timed_mutex> lock(scheduler->mutex(), util::lockDeadline());
    if (!lock.owns_lock())
        return kSchedulerDeadlock;
    const TimerScheduler::TimerHandle current = scheduler->currentTimer();
    if (current == 0)
        return kNoCurrentTimer;
    typename std::deque<TimerScheduler::TimerHandle>::iterator found =
        std::find(timers.begin(), timers.end(), current);
    if (found == timers.end())
        return kTimerForgotten;
    timers.erase(found);
    return kTimerClaimed;
}

template <class R, unsigned N>
void AsyncWorkerQueue_Impl<R, N>::execute()
{
    OX_LOG_INFO("Start worker thread");
    try {
        for (;;) {
            std::deque<TaskPtr> taken;
            {
                QueueLock lock(mutex, util::lockDeadline());
                if (lock.owns_lock()) {
                    // Waiting only while not stopped: a stop that came between
                    // the last look at the flag and this lock has already
                    // notified, and would not wake us again.
                    if (tasks.empty() && !stopped.load())
                        condition.wait(lock);
                    if (!stopped.load())
                        taken.swap(tasks);
                } else {
                    OX_LOG_ERROR("Deadlock in %s", "execute");
                }
            }
            for (typename std::deque<TaskPtr>::iterator it = taken.begin(); it != taken.end(); ++it) {
                if (stopped.load())
                    break;
                try {
                    (**it)();
                } catch (const std::exception& e) {
                    OX_LOG_ERROR("Exception starting task %s", e.what());
                } catch (...) {
                    OX_LOG_ERROR("Unknown exception starting task");
                }
            }
            taken.clear();
            if (stopped.load()) {
                OX_LOG_INFO("Stop worker thread.");
                return;
            }
        }
    } catch (const std::exception& e) {
        OX_LOG_ERROR("Exception in worker thread %s", e.what());
    } catch (...) {
        OX_LOG_ERROR("Exception in worker thread.");
    }
}

} // namespace core
} // namespace oxengine

#endif
