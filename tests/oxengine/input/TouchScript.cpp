/*
 * Builds touch sequences as a list of steps, each an event with the pause gathered before it, and
 * replays them. wait() adds to a pending pause that the next event() takes and clears. down, move,
 * up, cancel and moveInSteps all end in event(). playTo sleeps for each step's pause and then
 * restamps the event with the current time, so gestures see the real gaps.
 */
#include "TouchScript.h"

#include <boost/date_time/posix_time/posix_time.hpp>

#include <chrono>
#include <thread>

namespace oxtest {

InputEvent::Pointer pointer(float x, float y, int32_t id)
{
    InputEvent::Pointer result;
    result.x = x;
    result.y = y;
    result.id = id;
    return result;
}

InputEvent multiTouchEvent(int32_t action, int32_t actionIndex, const std::vector<InputEvent::Pointer>& pointers)
{
    InputEvent event;
    event.action = action;
    event.actionIndex = actionIndex;
    event.pointers = pointers;
    // Stamped at build time. playTo replaces this stamp when the event is sent.
    event.time = boost::posix_time::microsec_clock::universal_time();
    return event;
}

InputEvent touchEvent(int32_t action, float x, float y, int32_t id)
{
    return multiTouchEvent(action, 0, {pointer(x, y, id)});
}

TouchScript& TouchScript::down(float x, float y, int32_t id)
{
    return event(touchEvent(InputEvent::ACTION_DOWN, x, y, id));
}

TouchScript& TouchScript::move(float x, float y, int32_t id)
{
    return event(touchEvent(InputEvent::ACTION_MOVE, x, y, id));
}

TouchScript& TouchScript::up(float x, float y, int32_t id)
{
    return event(touchEvent(InputEvent::ACTION_UP, x, y, id));
}

TouchScript& TouchScript::cancel(float x, float y, int32_t id)
{
    return event(touchEvent(InputEvent::ACTION_CANCEL, x, y, id));
}

TouchScript& TouchScript::event(const InputEvent& event)
{
    Step step;
    // A pause left at the end of a script is attached to no step, so playTo never sleeps for it.
    step.waitMilliseconds = m_pendingWait;
    step.event = event;
    m_steps.push_back(step);
    m_pendingWait = 0;
    return *this;
}

TouchScript& TouchScript::moveInSteps(float x, float y, int steps, int32_t id)
{
    // From (200, 100) to (110, 100) in 9 steps, t = i / 9 gives x = 190, 180 and so on, ending at
    // exactly 110. A step count of zero or less adds no events.
    const InputEvent::Pointer from = p_lastPointer(id);
    for (int i = 1; i <= steps; ++i) {
        const float t = static_cast<float>(i) / static_cast<float>(steps);
        move(from.x + (x - from.x) * t, from.y + (y - from.y) * t, id);
    }
    return *this;
}

TouchScript& TouchScript::wait(int milliseconds)
{
    m_pendingWait += milliseconds;
    return *this;
}

TouchScript& TouchScript::then(const TouchScript& other)
{
    for (const Step& step : other.m_steps) {
        // wait() adds to this script's pending pause, so a trailing wait here and the other
        // script's first pause combine. For example, tap(50, 50).wait(300).then(tap(50, 50)) puts
        // the 300 ms before the second touch.
        wait(step.waitMilliseconds);
        event(step.event);
    }
    // The other script's trailing pause carries over to whatever is appended next.
    m_pendingWait += other.m_pendingWait;
    return *this;
}

void TouchScript::playTo(const std::function<void(const InputEvent&)>& sink) const
{
    for (const Step& step : m_steps) {
        if (step.waitMilliseconds > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(step.waitMilliseconds));
        InputEvent event = step.event;
        event.time = boost::posix_time::microsec_clock::universal_time();
        sink(event);
    }
}

InputEvent::Pointer TouchScript::p_lastPointer(int32_t id) const
{
    // Searches from the newest step back, looking at every pointer of multi-pointer events. A
    // pointer that was never scripted starts from (0, 0).
    for (auto step = m_steps.rbegin(); step != m_steps.rend(); ++step) {
        for (const InputEvent::Pointer& candidate : step->event.pointers) {
            if (candidate.id == id)
                return candidate;
        }
    }
    return pointer(0.0f, 0.0f, id);
}

} // namespace oxtest
