/*
 * Asks SDL for its X11 display and window, fetches a single pixel from the server once queued
 * requests are handled, and unpacks it as 8-bit red, green and blue.
 */
#include "SDLWindowPixels.h"

#include <SDL/SDL.h>
#include <SDL/SDL_syswm.h>
#include <X11/Xutil.h>

namespace oxtest {

std::array<int, 3> SDLWindowPixels::read(int x, int y)
{
    const std::array<int, 3> unreadable = {-1, -1, -1};
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    const SDL_Surface* surface = SDL_GetVideoSurface();
    if (!surface || SDL_GetWMInfo(&info) != 1 || info.subsystem != SDL_SYSWM_X11) {
        return unreadable;
    }
    Display* display = info.info.x11.display;
    XSync(display, False);
    // Flips y to X's top-down rows: with a surface 100 high, y = 0 reads X row 99, the bottom one.
    XImage* image = XGetImage(display, info.info.x11.window, x, surface->h - 1 - y, 1, 1, AllPlanes, ZPixmap);
    if (!image) {
        return unreadable;
    }
    const unsigned long pixel = XGetPixel(image, 0, 0);
    XDestroyImage(image);
    return {int((pixel >> 16) & 0xff), int((pixel >> 8) & 0xff), int(pixel & 0xff)};
}

} // namespace oxtest
