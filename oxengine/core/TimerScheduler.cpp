#include "oxengine/core/TimerScheduler.h"

#include "oxengine/util/LockTimeout.h"
#include "oxengine/util/Log.h"

#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/thread/locks.hpp>

namespace oxengine {
namespace core {

using boost::posix_time::microsec_clock;
using boost::posix_time::ptime;

typedef boost::unique_lock<boost::recursive_timed_mutex> SchedulerLock;

namespace {

// "%x" is the record's width on the devices the log format was written for;
// wider addresses show their low 32 bits.
unsigned int printable(TimerScheduler::TimerHandle timer)
{
    return static_cast<unsigned int>(timer);
}

} // namespace

TimerScheduler::TimerScheduler()
    : m_current(nullptr)
    , m_currentUnregistered(false)
{
}

TimerScheduler::TimerHandle TimerScheduler::registerTimer(const Callback& callback,
                                                          const boost::posix_time::time_duration& delay)
{
    SchedulerLock lock(m_mutex, util::lockDeadline());
    if (!lock.owns_lock()) {
        OX_LOG_ERROR("Thread deadlocked in %s.", "registerTimer");
        return 0;
    }
    Timer* timer = new Timer;
    timer->callback = callback;
    timer->due = microsec_clock::universal_time() + delay;
    m_timers.insert(timer);
    return reinterpret_cast<TimerHandle>(timer);
}

void TimerScheduler::unregisterTimer(TimerHandle handle)
{
    SchedulerLock lock(m_mutex, util::lockDeadline());
    if (!lock.owns_lock()) {
        OX_LOG_ERROR("Thread deadlocked in %s.", "unregisterTimer");
        return;
    }
    Timer* timer = reinterpret_cast<Timer*>(handle);
    std::set<Timer*>::iterator found = m_timers.find(timer);
    if (found == m_timers.end()) {
        OX_LOG_ERROR("Unable to unregister timer %x, it has never been registered.", printable(handle));
        return;
    }
    m_timers.erase(found);
    if (timer == m_current.load())
        m_currentUnregistered = true;
    else
        delete timer;
}

void TimerScheduler::onTriggerTimers()
{
    SchedulerLock lock(m_mutex, util::lockDeadline());
    if (!lock.owns_lock()) {
        OX_LOG_ERROR("Thread deadlocked in %s.", "onTriggerTimers");
        return;
    }
    std::set<Timer*>::iterator it = m_timers.begin();
    while (it != m_timers.end()) {
        Timer* timer = *it;
        if (!p_isDue(*timer, microsec_clock::universal_time())) {
            ++it;
            continue;
        }
        p_fire(timer);
        // The callback may have registered or unregistered timers: take the
        // successor in the set as it is now.
        it = m_timers.upper_bound(timer);
        m_timers.erase(timer);
        delete timer;
    }
}

bool TimerScheduler::p_isDue(const Timer& timer, const ptime& now)
{
    // Special due times order like their raw counts: not-a-date-time and
    // positive infinity lie beyond every instant, negative infinity before all.
    if (timer.due.is_not_a_date_time() || timer.due.is_pos_infinity())
        return false;
    if (timer.due.is_neg_infinity())
        return true;
    return timer.due <= now;
}

void TimerScheduler::p_fire(Timer* timer)
{
    m_current.store(timer);
    m_currentUnregistered = false;
    try {
        timer->callback();
    } catch (...) {
        m_current.store(nullptr);
        // A timer whose callback threw stays pending and fires again at the
        // next pass, unless it took itself out while it ran.
        if (m_currentUnregistered)
            delete timer;
        throw;
    }
    m_current.store(nullptr);
}

} // namespace core
} // namespace oxengine
