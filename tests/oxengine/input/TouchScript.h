#ifndef TESTS_OXENGINE_INPUT_TOUCHSCRIPT_H
#define TESTS_OXENGINE_INPUT_TOUCHSCRIPT_H

#include "oxengine/input/InputEvent.h"

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <cstdint>
#include <functional>
#include <vector>

namespace oxtest {

using oxengine::input::InputEvent;

// One event of one pointer, as the shell sends them.
InputEvent touchEvent(int32_t action, float x, float y, int32_t id = 0);

// One event of several pointers; the action is about pointers[actionIndex].
InputEvent multiTouchEvent(int32_t action, int32_t actionIndex, const std::vector<InputEvent::Pointer>& pointers);

InputEvent::Pointer pointer(float x, float y, int32_t id);

// A scripted touch sequence: events with the pauses between them, played to
// anything that takes events (a gesture or a chain).
class TouchScript {
public:
    TouchScript& down(float x, float y, int32_t id = 0);
    TouchScript& move(float x, float y, int32_t id = 0);
    TouchScript& up(float x, float y, int32_t id = 0);
    TouchScript& cancel(float x, float y, int32_t id = 0);
    TouchScript& event(const InputEvent& event);
    // Moves in `steps` equal steps from the last scripted position of that
    // pointer to (x, y).
    TouchScript& moveInSteps(float x, float y, int steps, int32_t id = 0);
    // The next event goes out at least this long after the previous one.
    TouchScript& wait(int milliseconds);
    // Appends another script.
    TouchScript& then(const TouchScript& other);

    // Sends every event in order, each stamped with the time it is sent.
    void playTo(const std::function<void(const InputEvent&)>& sink) const;

    template <class Target>
    void playTo(Target& target) const
    {
        playTo([&target](const InputEvent& event) { target.processEvent(event); });
    }

private:
    struct Step {
        int waitMilliseconds = 0;
        InputEvent event;
    };

    InputEvent::Pointer p_lastPointer(int32_t id) const;

    std::vector<Step> m_steps;
    int m_pendingWait = 0;
};

} // namespace oxtest

#endif
