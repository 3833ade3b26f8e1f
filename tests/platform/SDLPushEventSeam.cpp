/*
 * refuseQuits sets a budget of quit events to refuse; the wrapped SDL_PushEvent spends one per
 * quit, returns -1 and counts it, and passes every other push on to SDL.
 */
#include "SDLPushEventSeam.h"

#include <SDL/SDL.h>

#include <atomic>

namespace {

std::atomic<int> g_refusalsLeft{0};
std::atomic<int> g_refused{0};

} // namespace

namespace oxtest {

void SDLPushEventSeam::refuseQuits(int count)
{
    g_refused = 0;
    g_refusalsLeft = count;
}

int SDLPushEventSeam::quitsRefused()
{
    return g_refused;
}

} // namespace oxtest

extern "C" {

int __real_SDL_PushEvent(SDL_Event* event);

int __wrap_SDL_PushEvent(SDL_Event* event)
{
    if (event && event->type == SDL_QUIT) {
        int left = g_refusalsLeft.load();
        while (left > 0) {
            // On a lost race left is reloaded and checked again, so two threads cannot both spend
            // the last refusal.
            if (g_refusalsLeft.compare_exchange_weak(left, left - 1)) {
                ++g_refused;
                return -1;
            }
        }
    }
    return __real_SDL_PushEvent(event);
}

} // extern "C"
