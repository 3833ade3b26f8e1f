// Linked into the reader built for the end-to-end tests. Each buffer swap,
// the end of drawing a frame, can be made slow (OX_SWAP_DELAY_MS, as a slow
// display would make it); after each slow swap the system log gets the number
// of frame ticks that were queued while it was under way, and the number
// queued since the start, which shows that the probe sees ticks at all. Nothing else
// changes: the swap goes on to EGL's own eglSwapBuffers, every event to SDL's
// own SDL_PushEvent (wrapped at link time, see program.cmake).

#include "FrameTickEvent.h"

#include <EGL/egl.h>
#include <SDL/SDL.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <dlfcn.h>
#include <syslog.h>
#include <thread>

namespace {

std::atomic<bool> g_swapping(false);
std::atomic<int> g_ticksWhileSwapping(0);
std::atomic<int> g_ticks(0);

int swapDelayMs()
{
    static const int delay = [] {
        const char* text = getenv("OX_SWAP_DELAY_MS");
        return text != nullptr ? atoi(text) : 0;
    }();
    return delay;
}

} // namespace

extern "C" {

int __real_SDL_PushEvent(SDL_Event* event);

int __wrap_SDL_PushEvent(SDL_Event* event)
{
    if (event != nullptr && event->type == SDL_USEREVENT && event->user.code == kFrameTickCode) {
        ++g_ticks;
        if (g_swapping)
            ++g_ticksWhileSwapping;
    }
    return __real_SDL_PushEvent(event);
}

EGLBoolean eglSwapBuffers(EGLDisplay display, EGLSurface surface)
{
    using Swap = EGLBoolean (*)(EGLDisplay, EGLSurface);
    static const Swap next = reinterpret_cast<Swap>(dlsym(RTLD_NEXT, "eglSwapBuffers"));
    const int delay = swapDelayMs();
    if (delay <= 0)
        return next ? next(display, surface) : EGL_FALSE;
    g_ticksWhileSwapping = 0;
    g_swapping = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    const EGLBoolean swapped = next ? next(display, surface) : EGL_FALSE;
    g_swapping = false;
    syslog(LOG_INFO, "FrameTickProbe: slow swap done, %d frame ticks queued meanwhile, %d in all",
           g_ticksWhileSwapping.load(), g_ticks.load());
    return swapped;
}

} // extern "C"
