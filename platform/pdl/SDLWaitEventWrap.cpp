// Link-time wrap of SDL_WaitEvent (see CMakeLists.txt): JavaScript calls run on
// the main thread while the shell waits for events, and the bridge's own wake
// events never reach the shell.
#include "platform/pdl/PDLBridge.h"

using oxplatform::PDLBridge;

extern "C" {

int __real_SDL_WaitEvent(SDL_Event* event);

int __wrap_SDL_WaitEvent(SDL_Event* event)
{
    PDLBridge& bridge = PDLBridge::instance();
    if (!event) {
        // Only asks whether an event is there; nothing is taken from the queue.
        bridge.runQueuedCalls();
        return __real_SDL_WaitEvent(nullptr);
    }
    for (;;) {
        bridge.runQueuedCalls();
        const int result = __real_SDL_WaitEvent(event);
        if (result == 0 || !bridge.isWakeEvent(*event)) {
            return result;
        }
    }
}

} // extern "C"
