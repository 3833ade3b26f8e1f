/*
 * Decides from SDL_VIDEODRIVER which SDL video driver is used. An unset or empty value means x11
 * and is written back into the environment. "x11" in any case and "dummy" exactly are accepted,
 * and anything else is refused with a reason. isWindowed and noDisplayReason read the environment
 * again on each call, so they reflect what choose wrote.
 */
#include "platform/egl/SDLVideoDriver.h"

#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace oxplatform {

namespace {

// SDL finds a driver by its name in any case, but its dummy driver starts
// only when named exactly.
bool namesWindowed(const char* asked)
{
    return strcasecmp(asked, SDLVideoDriver::kWindowed) == 0;
}

bool isOffered(const char* asked)
{
    // So "X11" passes, but "Dummy" is refused.
    return namesWindowed(asked) || std::strcmp(asked, SDLVideoDriver::kHeadless) == 0;
}

const char* askedDriver()
{
    const char* asked = std::getenv(SDLVideoDriver::kVariable);
    return asked && *asked ? asked : nullptr;
}

} // namespace

const char* const SDLVideoDriver::kVariable = "SDL_VIDEODRIVER";
const char* const SDLVideoDriver::kWindowed = "x11";
const char* const SDLVideoDriver::kHeadless = "dummy";
const char* const SDLVideoDriver::kHowToRun =
    "run the reader with a display in DISPLAY, or headless with SDL_VIDEODRIVER=dummy";

bool SDLVideoDriver::choose(std::string& refusal)
{
    const char* asked = askedDriver();
    if (!asked) {
        // The overwrite flag replaces an empty value as well; after this call, isWindowed returns
        // true.
        setenv(kVariable, kWindowed, 1);
        return true;
    }
    if (isOffered(asked))
        return true;
    refusal = std::string(kVariable) + "=" + asked + " is not a video driver the reader draws with";
    return false;
}

bool SDLVideoDriver::isWindowed()
{
    const char* asked = askedDriver();
    return asked && namesWindowed(asked);
}

std::string SDLVideoDriver::noDisplayReason()
{
    const char* display = std::getenv("DISPLAY");
    // An empty DISPLAY is reported the same way as an unset one.
    const std::string which = display && *display ? std::string("DISPLAY=") + display + " names no display it can open"
                                                   : std::string("DISPLAY is not set");
    return "no X display to draw on (" + which + ")";
}

} // namespace oxplatform
