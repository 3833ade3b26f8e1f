/*
 * Keeps one scheduler handle for a gesture's delayed report. Scheduling and cancelling each take
 * the scheduler's recursive mutex with a deadline, and log and give up when it cannot be had in
 * time. The report is bound together with a weak pointer to m_alive, so a registered timer that
 * runs after this object is gone finds the pointer expired and skips the report. A handle of 0
 * means nothing is pending; cancel and forgetFiring both return to it.
 */
#include "oxengine/input/GestureTimer.h"

#include "oxengine/util/LockTimeout.h"
#include "oxengine/util/Log.h"

#include <boost/bind/bind.hpp>
#include <boost/make_shared.hpp>
#include <boost/thread/locks.hpp>
#include <boost/weak_ptr.hpp>

namespace oxengine {
namespace input {

namespace {

typedef boost::unique_lock<boost::recursive_timed_mutex> SchedulerLock;

// The scheduler counts in whole milliseconds; special values (never, at once)
// keep their meaning.
boost::posix_time::time_duration wholeMilliseconds(const boost::posix_time::time_duration& delay)
{
    if (delay.is_special())
        return delay;
    // total_milliseconds truncates, so a delay of 1.9 ms is registered as 1 ms.
    return boost::posix_time::milliseconds(delay.total_milliseconds());
}

} // namespace

GestureTimer::GestureTimer()
    : m_handle(0), m_alive(boost::make_shared<bool>(true))
{
}

void GestureTimer::schedule(const boost::function<void()>& report, const boost::posix_time::time_duration& delay)
{
    core::TimerScheduler* scheduler = core::TimerScheduler::getInstance();
    if (scheduler == nullptr)
        return;
    SchedulerLock lock(scheduler->mutex(), util::lockDeadline());
    if (!lock.owns_lock()) {
        p_logDeadlock(__LINE__, "processEvent");
        return;
    }
    const boost::weak_ptr<bool> owner(m_alive);
    // Overwrites any earlier handle without unregistering it, so callers cancel first when a timer
    // may still be pending.
    m_handle = scheduler->registerTimer(boost::bind(&GestureTimer::p_runIfOwnerAlive, owner, report),
                                        wholeMilliseconds(delay));
}

void GestureTimer::cancel()
{
    if (m_handle == 0)
        return;
    core::TimerScheduler* scheduler = core::TimerScheduler::getInstance();
    if (scheduler != nullptr) {
        SchedulerLock lock(scheduler->mutex(), util::lockDeadline());
        if (lock.owns_lock())
            scheduler->unregisterTimer(m_handle);
        else
            p_logDeadlock(__LINE__, "reset");
    }
    m_handle = 0;
}

// Timers are scheduled and cancelled on behalf of a gesture's processEvent and
// reset: the record names that operation, as the gesture's own log would.
void GestureTimer::p_logDeadlock(int line, const char* operation)
{
    util::log(__FILE__, line, operation, util::kLogError, "Deadlock in %s", operation);
}

void GestureTimer::forgetFiring()
{
    m_handle = 0;
}

bool GestureTimer::isPending() const
{
    return m_handle != 0;
}

void GestureTimer::p_runIfOwnerAlive(const boost::weak_ptr<bool>& owner, const boost::function<void()>& report)
{
    // Only the expiry of the weak pointer is tested; the report runs with whatever it bound.
    if (!owner.expired())
        report();
}

} // namespace input
} // namespace oxengine
