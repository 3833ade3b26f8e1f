#ifndef TESTS_PLATFORM_SDLPUSHEVENTSEAM_H
#define TESTS_PLATFORM_SDLPUSHEVENTSEAM_H

namespace oxtest {

// Link-time wrap of SDL_PushEvent in the bridge's test program: SDL refuses
// an event while its queue is full, which a test brings about for the quit
// events alone, so that other events pass as ever.
struct SDLPushEventSeam {
    // The next count SDL_QUIT events pushed are refused.
    static void refuseQuits(int count);
    static int quitsRefused();
};

} // namespace oxtest

#endif
