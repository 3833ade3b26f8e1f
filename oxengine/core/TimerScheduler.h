#ifndef OXENGINE_CORE_TIMERSCHEDULER_H
#define OXENGINE_CORE_TIMERSCHEDULER_H

#include "oxengine/util/Singleton.h"

#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/function.hpp>
#include <boost/thread/recursive_mutex.hpp>

#include <atomic>
#include <cstdint>
#include <set>

namespace oxengine {
namespace core {

// One-shot timers without a thread or clock of their own: the drawing thread
// calls onTriggerTimers once per frame and every timer that is due by then
// fires on that thread. Callbacks run with mutex() held, so they never run
// concurrently with each other or with a registration from another thread,
// and they may register or unregister other timers (the mutex is recursive).
class TimerScheduler : public util::Singleton<TimerScheduler> {
    friend class util::Singleton<TimerScheduler>;

public:
    typedef boost::function<void()> Callback;
    // The timer record's address; 0 means no timer. Valid until the timer
    // fires or is unregistered: a later timer may get the same value.
    typedef std::uintptr_t TimerHandle;

    struct Timer {
        Callback callback;
        boost::posix_time::ptime due;
    };

    // Fires the callback at the first pass at or after now + delay; a delay of
    // not-a-date-time or positive infinity never fires. Returns 0 when the
    // lock could not be taken.
    TimerHandle registerTimer(const Callback& callback, const boost::posix_time::time_duration& delay);
    // Cancels a pending timer.
    void unregisterTimer(TimerHandle timer);
    // Fires every due timer once, in ascending order of their handles.
    void onTriggerTimers();

    // Callers that must register and unregister within one hold (the worker
    // queue, the gestures) lock this themselves, before any lock of their own.
    boost::recursive_timed_mutex& mutex() { return m_mutex; }
    // The timer whose callback runs now, 0 outside a callback.
    TimerHandle currentTimer() const { return reinterpret_cast<TimerHandle>(m_current.load()); }

private:
    TimerScheduler();

    static bool p_isDue(const Timer& timer, const boost::posix_time::ptime& now);
    void p_fire(Timer* timer);

    std::set<Timer*> m_timers;
    boost::recursive_timed_mutex m_mutex;
    std::atomic<Timer*> m_current;
    // A callback that unregisters its own timer takes it out of m_timers; the
    // record itself must live until the callback has returned.
    bool m_currentUnregistered;
};

} // namespace core
} // namespace oxengine

#endif
