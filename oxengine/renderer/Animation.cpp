/*
 * Drives an animation from pending through running to stopped by reading the UTC clock on each
 * update. The first update inside the period hands every value its from value and calls onStart.
 * Each later update inside it recomputes progress, hands every value its interpolated value and
 * calls onUpdate. The first update at or after the period's end hands every value its to value,
 * then calls onUpdate and onStop. STARTING and STOPPING are set only around these callback runs.
 */
#include "oxengine/renderer/Animation.h"

#include "oxengine/util/Log.h"

#include <boost/date_time/posix_time/posix_time.hpp>

namespace oxengine {
namespace renderer {

namespace pt = boost::posix_time;

namespace {

pt::ptime utcNow()
{
    return pt::microsec_clock::universal_time();
}

} // namespace

Animation::Animation(const std::string& name, pt::time_duration duration, pt::time_duration delay)
    : name(name)
    , interpolator(&Animation::quadraticEaseInOut)
    , state(ANIMATION_PENDING)
    , progress(0)
    , period(utcNow() + delay, duration)
{
}

Animation::~Animation()
{
    // A destroyed animation calls only onStop; value handlers and onUpdate are not run.
    if (state == ANIMATION_STOPPED)
        return;
    OX_LOG_WARNING("Animation %s destroyed while updating.", name.c_str());
    p_call(onStop);
    state = ANIMATION_STOPPED;
}

void Animation::addAnimationForKey(const std::string& key, float from, float to, const ValueHandler& handler)
{
    const ValueAnimation value = {key, from, to, handler};
    // The map's insert keeps the existing entry, and the failure is only logged.
    if (!values.insert(std::make_pair(key, value)).second)
        OX_LOG_ERROR("Unable to insert animation for key %s", key.c_str());
}

size_t Animation::removeAnimationForKey(const std::string& key)
{
    return values.erase(key);
}

void Animation::update(double)
{
    const pt::ptime now = utcNow();
    // In STARTING, STOPPING or STOPPED this does nothing, so an update called from inside a
    // callback is ignored.
    if (state == ANIMATION_PENDING)
        p_start(now);
    else if (state == ANIMATION_RUNNING)
        p_update(now);
}

float Animation::quadraticEaseInOut(float t, float from, float to)
{
    if (t <= 0)
        return from;
    if (t >= 1)
        return to;
    // Example: t = 0.25 gives 0.125, and t = 0.75 gives 3 − 1.125 − 1 = 0.875; from 0 to 10 at t =
    // 0.25 returns 1.25.
    const float eased = t <= 0.5f ? 2 * t * t : t * 4 + (t * -2) * t - 1;
    if (eased <= 0)
        return from;
    if (eased >= 1)
        return to;
    return to * eased + from * (1 - eased);
}

void Animation::p_start(const pt::ptime& now)
{
    // The period includes its begin and excludes its end, so a zero duration contains no time.
    if (period.contains(now)) {
        state = ANIMATION_STARTING;
        for (const ValueEntry& entry : values)
            p_startValueAnimation(entry);
        p_call(onStart);
        state = ANIMATION_RUNNING;
    }
    // Before the begin time the animation stays pending; a period that has
    // already passed (or is empty) finishes without ever starting.
    if (now < period.end())
        return;
    p_finish();
}

void Animation::p_update(const pt::ptime& now)
{
    if (!period.contains(now)) {
        p_finish();
        return;
    }
    progress = p_progressAt(now);
    for (const ValueEntry& entry : values)
        p_updateValueAnimation(entry);
    p_call(onUpdate);
}

void Animation::p_finish()
{
    state = ANIMATION_STOPPING;
    // Progress is 1 even when the animation finishes without a running step.
    progress = 1;
    for (const ValueEntry& entry : values)
        p_stopValueAnimation(entry);
    p_call(onUpdate);
    p_call(onStop);
    state = ANIMATION_STOPPED;
}

float Animation::p_progressAt(const pt::ptime& now) const
{
    const pt::time_duration elapsed = now - period.begin();
    const pt::time_duration length = period.length();
    // Whole milliseconds, so that progress moves in steps of one millisecond.
    const long long length_ms = length.total_microseconds() / 1000;
    if (length_ms > 0)
        return static_cast<float>(elapsed.total_microseconds() / 1000) / static_cast<float>(length_ms);
    // Shorter than a millisecond: whole milliseconds would divide by zero.
    return static_cast<float>(elapsed.total_microseconds()) / static_cast<float>(length.total_microseconds());
}

void Animation::p_startValueAnimation(const ValueEntry& entry)
{
    p_callHandler(entry, entry.second.from, __func__);
}

void Animation::p_updateValueAnimation(const ValueEntry& entry)
{
    p_callHandler(entry, interpolator(progress, entry.second.from, entry.second.to), __func__);
}

void Animation::p_stopValueAnimation(const ValueEntry& entry)
{
    p_callHandler(entry, entry.second.to, __func__);
}

void Animation::p_callHandler(const ValueEntry& entry, float value, const char* function)
{
    // The warning names the caller passed in as function, not this method.
    if (!entry.second.handler) {
        util::log(__FILE__, __LINE__, function, util::kLogWarning, "No handler for animation %s for key %s",
                  name.c_str(), entry.first.c_str());
        return;
    }
    // A copy, so that a handler that changes the map cannot pull the entry
    // from under its own call.
    const ValueEntry copy(entry);
    copy.second.handler(*this, copy, value);
}

void Animation::p_call(const Callback& callback)
{
    if (callback)
        callback(*this);
}

} // namespace renderer
} // namespace oxengine
