#ifndef OXENGINE_INPUT_GESTURETIMER_H
#define OXENGINE_INPUT_GESTURETIMER_H

#include "oxengine/core/TimerScheduler.h"

#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>

namespace oxengine {
namespace input {

// The one pending report of a tap or long-press gesture, kept with the timer
// scheduler so that it arrives on the drawing thread from the frame's timer
// pass. Holds at most one timer.
class GestureTimer {
public:
    GestureTimer();
    GestureTimer(const GestureTimer&) = delete;
    GestureTimer& operator=(const GestureTimer&) = delete;

    // Registers the report to run after the delay, cut to whole milliseconds.
    // On a lock time-out nothing is scheduled.
    void schedule(const boost::function<void()>& report, const boost::posix_time::time_duration& delay);
    // Unregisters the pending report. On a lock time-out it stays registered
    // and will still run; either way this timer no longer holds it.
    void cancel();
    // Lets go of the timer whose report runs now: the scheduler frees it once
    // the report returns, so it must not be unregistered.
    void forgetFiring();
    bool isPending() const;

private:
    static void p_logDeadlock(int line, const char* operation);
    static void p_runIfOwnerAlive(const boost::weak_ptr<bool>& owner, const boost::function<void()>& report);

    core::TimerScheduler::TimerHandle m_handle;
    // Expires with this timer: a report that could not be unregistered then
    // finds its gesture gone and does nothing instead of touching freed memory.
    boost::shared_ptr<bool> m_alive;
};

} // namespace input
} // namespace oxengine

#endif
