#ifndef TESTS_PLATFORM_SDLWINDOWPIXELS_H
#define TESTS_PLATFORM_SDLWINDOWPIXELS_H

#include <array>

namespace oxtest {

// Reads what the X server shows in SDL's window, after every request sent so
// far has been handled. Kept apart from the tests because Xlib's macros clash
// with GoogleTest's names.
class SDLWindowPixels {
public:
    // Red, green, blue at (x, y), y measured from the bottom as in OpenGL;
    // -1 each when the window cannot be read.
    static std::array<int, 3> read(int x, int y);
};

} // namespace oxtest

#endif
