/*
 * Looks up pointers within one event, logging an error and returning a sentinel when the event
 * lacks what is asked.
 */
#include "oxengine/input/InputEvent.h"

#include "oxengine/util/Log.h"

namespace oxengine {
namespace input {

int InputEvent::pointerIndexForPointerId(int32_t pointerId) const
{
    for (size_t index = 0; index < pointers.size(); ++index) {
        if (pointers[index].id == pointerId)
            return static_cast<int>(index);
    }
    OX_LOG_ERROR("Unable to find pointer id %d in event pointers.", pointerId);
    return -1;
}

const InputEvent::Pointer* InputEvent::actingPointer() const
{
    // actionIndex is signed, so both bounds are checked: with three pointers, -1 and 3 both give
    // null.
    if (actionIndex < 0 || static_cast<size_t>(actionIndex) >= pointers.size()) {
        OX_LOG_ERROR("Invalid action index %d for %d event pointers.", actionIndex,
                     static_cast<int>(pointers.size()));
        return nullptr;
    }
    return &pointers[static_cast<size_t>(actionIndex)];
}

} // namespace input
} // namespace oxengine
