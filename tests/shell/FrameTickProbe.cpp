// Linked into the reader built for the end-to-end tests. Each buffer swap,
// the end of drawing a frame, can be made slow (OX_SWAP_DELAY_MS, as a slow
// display would make it); after each slow swap the system log gets the number
// of frame ticks that were queued while it was under way, and the number
// queued since the start, which shows that the probe sees ticks at all.
//
// Each texture upload can be made slow too (OX_UPLOAD_DELAY_MS, as a large
// texture would make it), and is then logged with the number uploaded so far;
// one made while a frame is drawn (from the buffer's clearing to its swap)
// can be given another delay (OX_FRAME_UPLOAD_DELAY_MS), to tell a frame made
// slow by its uploads from one made slow by its drawing.
// The frame timer can be given another interval (OX_FRAME_INTERVAL_MS); each
// tick that the timer itself queues, as opposed to one the reader queues from
// its own thread, is then logged with the number of textures uploaded so far.
//
// Nothing else changes: the swap goes on to EGL's own eglSwapBuffers, the
// upload to the GL library's own glTexImage2D, every event to SDL's own
// SDL_PushEvent and the timer to SDL's own SDL_AddTimer (the SDL calls are
// wrapped at link time, see program.cmake).

#include "FrameTickEvent.h"

#include <EGL/egl.h>
#include <GLES/gl.h>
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
std::atomic<int> g_timerTicks(0);
std::atomic<int> g_uploads(0);
std::atomic<bool> g_inFrame(false);
// The thread that starts the frame timer is the reader's main thread.
thread_local bool t_startsTheTimer = false;

int millisecondsFrom(const char* variable)
{
    const char* text = getenv(variable);
    return text != nullptr ? atoi(text) : 0;
}

int swapDelayMs()
{
    static const int delay = millisecondsFrom("OX_SWAP_DELAY_MS");
    return delay;
}

int uploadDelayMs()
{
    static const int delay = millisecondsFrom("OX_UPLOAD_DELAY_MS");
    return delay;
}

int frameUploadDelayMs()
{
    static const int delay = millisecondsFrom("OX_FRAME_UPLOAD_DELAY_MS");
    return delay;
}

int frameIntervalMs()
{
    static const int interval = millisecondsFrom("OX_FRAME_INTERVAL_MS");
    return interval;
}

template <typename Function>
Function next(const char* name)
{
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

} // namespace

extern "C" {

int __real_SDL_PushEvent(SDL_Event* event);
SDL_TimerID __real_SDL_AddTimer(Uint32 interval, SDL_NewTimerCallback callback, void* param);

int __wrap_SDL_PushEvent(SDL_Event* event)
{
    if (event != nullptr && event->type == SDL_USEREVENT && event->user.code == kFrameTickCode) {
        ++g_ticks;
        if (g_swapping)
            ++g_ticksWhileSwapping;
        if (frameIntervalMs() > 0 && !t_startsTheTimer)
            syslog(LOG_INFO, "FrameTickProbe: timer tick %d, %d textures uploaded", ++g_timerTicks,
                   g_uploads.load());
    }
    return __real_SDL_PushEvent(event);
}

SDL_TimerID __wrap_SDL_AddTimer(Uint32 interval, SDL_NewTimerCallback callback, void* param)
{
    t_startsTheTimer = true;
    const int probeInterval = frameIntervalMs();
    return __real_SDL_AddTimer(probeInterval > 0 ? static_cast<Uint32>(probeInterval) : interval, callback, param);
}

GL_API void GL_APIENTRY glClear(GLbitfield mask)
{
    using Clear = void (*)(GLbitfield);
    static const Clear clear = next<Clear>("glClear");
    g_inFrame = true;
    if (clear)
        clear(mask);
}

GL_API void GL_APIENTRY glTexImage2D(GLenum target, GLint level, GLint internalFormat, GLsizei width, GLsizei height,
                                     GLint border, GLenum format, GLenum type, const void* pixels)
{
    using TexImage2D = void (*)(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*);
    static const TexImage2D upload = next<TexImage2D>("glTexImage2D");
    const int delay = g_inFrame && frameUploadDelayMs() > 0 ? frameUploadDelayMs() : uploadDelayMs();
    if (delay > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    if (upload)
        upload(target, level, internalFormat, width, height, border, format, type, pixels);
    const int uploads = ++g_uploads;
    if (delay > 0)
        syslog(LOG_INFO, "FrameTickProbe: texture uploaded, %d in all", uploads);
}

EGLBoolean eglSwapBuffers(EGLDisplay display, EGLSurface surface)
{
    using Swap = EGLBoolean (*)(EGLDisplay, EGLSurface);
    static const Swap swap = next<Swap>("eglSwapBuffers");
    g_inFrame = false;
    const int delay = swapDelayMs();
    if (delay <= 0)
        return swap ? swap(display, surface) : EGL_FALSE;
    g_ticksWhileSwapping = 0;
    g_swapping = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    const EGLBoolean swapped = swap ? swap(display, surface) : EGL_FALSE;
    g_swapping = false;
    syslog(LOG_INFO, "FrameTickProbe: slow swap done, %d frame ticks queued meanwhile, %d in all",
           g_ticksWhileSwapping.load(), g_ticks.load());
    return swapped;
}

} // extern "C"
