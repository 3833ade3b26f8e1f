// Linked into the reader built for the end-to-end tests. SDL's start can be
// held (OX_SDL_INIT_DELAY_MS), as a loaded machine or a slow display server
// holds it: the system log gets a record as the hold begins, so that a test
// knows the reader is at that step of its start and has made nothing after
// it yet. Nothing else changes: the call then goes on to SDL's own SDL_Init
// (wrapped at link time, see program.cmake).

#include <SDL/SDL.h>

#include <chrono>
#include <cstdlib>
#include <syslog.h>
#include <thread>

extern "C" {

int __real_SDL_Init(Uint32 flags);

int __wrap_SDL_Init(Uint32 flags)
{
    const char* text = getenv("OX_SDL_INIT_DELAY_MS");
    const int delay = text != nullptr ? atoi(text) : 0;
    if (delay > 0) {
        syslog(LOG_INFO, "SDLStartProbe: SDL's start held for %d ms", delay);
        std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    }
    return __real_SDL_Init(flags);
}

} // extern "C"
