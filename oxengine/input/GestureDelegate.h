#ifndef OXENGINE_INPUT_GESTUREDELEGATE_H
#define OXENGINE_INPUT_GESTUREDELEGATE_H

#include <boost/shared_ptr.hpp>

namespace oxengine {
namespace input {

class Gesture;

// Settles conflicts between gestures: asked by a gesture at the start of every
// event whether a competing gesture has taken over.
class GestureDelegate {
public:
    // True when the gesture must forget its touch sequence at once.
    virtual bool checkGestureStateDependency(const boost::shared_ptr<Gesture>& gesture) = 0;

protected:
    // Implementations are owned and destroyed as themselves, never through this
    // interface.
    ~GestureDelegate() = default;
};

} // namespace input
} // namespace oxengine

#endif
