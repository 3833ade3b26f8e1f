/*
 * Gives each recogniser its shared first step for an event: reset when the owning chain says a
 * competing gesture has taken over.
 */
#include "oxengine/input/Gesture.h"

namespace oxengine {
namespace input {

Gesture::~Gesture() = default;

void Gesture::processEvent(const InputEvent&)
{
    boost::shared_ptr<GestureDelegate> owner = delegate.lock();
    if (!owner)
        return;
    if (owner->checkGestureStateDependency(shared_from_this()))
        reset();
}

} // namespace input
} // namespace oxengine
