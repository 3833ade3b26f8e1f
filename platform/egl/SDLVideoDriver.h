#ifndef PLATFORM_EGL_SDLVIDEODRIVER_H
#define PLATFORM_EGL_SDLVIDEODRIVER_H

#include <string>

namespace oxplatform {

// The video drivers the OpenGL ES context draws through: an X11 window, or
// the dummy driver's surface, which the context replaces with an offscreen
// one. Left to itself, SDL falls back without a display to drivers that draw
// with characters on the terminal, and standard output carries the
// JavaScript bridge: SDL's video start is therefore always told which of the
// two to use, and any other is refused before SDL can touch the terminal.
class SDLVideoDriver {
public:
    static const char* const kVariable;
    static const char* const kWindowed;
    static const char* const kHeadless;
    // What to do instead, said after either reason below.
    static const char* const kHowToRun;

    // Names the driver for SDL's video start: the one asked for in
    // kVariable, or X11 when none is. False, with the reason in refusal,
    // when the driver asked for is neither.
    static bool choose(std::string& refusal);
    // Whether the driver chosen is X11, which needs a display.
    static bool isWindowed();
    // Why X11 did not start.
    static std::string noDisplayReason();
};

} // namespace oxplatform

#endif
