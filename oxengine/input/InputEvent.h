#ifndef OXENGINE_INPUT_INPUTEVENT_H
#define OXENGINE_INPUT_INPUTEVENT_H

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <cstdint>
#include <Eigen/Core>

#include <vector>

namespace oxengine {
namespace input {

// One touch event as the shell builds it: what happened to one pointer (the one
// at actionIndex) and where every pointer of the event is.
struct InputEvent {
    enum Action {
        ACTION_NONE = 0, // no action; never produced
        ACTION_UP = 1,
        ACTION_DOWN = 2,
        ACTION_MOVE = 3,
        ACTION_CANCEL = 4,
        ACTION_OUTSIDE = 5 // the pointer left the surface; never produced
    };

    struct Pointer {
        float x = 0.0f;
        float y = 0.0f; // measured upwards from the bottom edge of the surface
        int32_t id = -1; // identifies the finger across events

        Eigen::Vector2f position() const { return Eigen::Vector2f(x, y); }
    };

    int32_t action = ACTION_NONE;
    int32_t actionIndex = 0;
    std::vector<Pointer> pointers;
    // Carried for the consumers; the recognisers read the clock themselves.
    boost::posix_time::ptime time;

    // Index of the first pointer with this id, or -1 (logged) when there is none.
    int pointerIndexForPointerId(int32_t pointerId) const;

    // The pointer the action is about, or null (logged) when the event breaks
    // the rule that actionIndex names one of its pointers.
    const Pointer* actingPointer() const;
};

} // namespace input
} // namespace oxengine

#endif
