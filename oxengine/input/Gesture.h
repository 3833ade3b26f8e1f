#ifndef OXENGINE_INPUT_GESTURE_H
#define OXENGINE_INPUT_GESTURE_H

#include "oxengine/input/GestureDelegate.h"
#include "oxengine/input/InputEvent.h"

#include <Eigen/Core>
#include <boost/enable_shared_from_this.hpp>
#include <boost/function.hpp>
#include <boost/weak_ptr.hpp>

#include <cstdint>

namespace oxengine {
namespace input {

// A recogniser of one kind of touch gesture. Gestures are owned through shared
// pointers (they hand themselves to their delegate) and report to their client
// through a bound callback, inside which the client reads their state and fields.
class Gesture : public boost::enable_shared_from_this<Gesture> {
public:
    enum State {
        GESTURE_IDLE = 0,  // no touch sequence is followed
        GESTURE_STOP = 1,  // a pointer is followed but the gesture is not recognised
        GESTURE_ACTIVE = 2 // recognised
    };

    // The report of the continuous and directional gestures.
    typedef boost::function<void(Gesture&)> Binding;
    // The report of the gestures that happen at a point (taps, long press).
    typedef boost::function<void(Gesture&, Eigen::Vector2f)> PositionBinding;

    virtual ~Gesture();

    // Forgets everything about the current touch sequence and returns to
    // GESTURE_IDLE; what the client owns stays.
    virtual void reset() = 0;

    // Asks the delegate whether a competing gesture has taken over, and resets
    // this gesture if so. Every recogniser calls this first and then handles the
    // same event, from GESTURE_IDLE when it was just reset.
    virtual void processEvent(const InputEvent& event);

    virtual int32_t state() const = 0;

    // Set by the chain that adopts the gesture; never keeps the chain alive.
    boost::weak_ptr<GestureDelegate> delegate;
};

} // namespace input
} // namespace oxengine

#endif
