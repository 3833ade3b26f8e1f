#ifndef PLATFORM_EGL_SDLGLESVIDEO_H
#define PLATFORM_EGL_SDLGLESVIDEO_H

#include "platform/egl/GLESContext.h"

#include <SDL/SDL.h>

namespace oxplatform {

// What the device's SDL offered on top of SDL 1.2: an OpenGL ES context for
// SDL_SetVideoMode with SDL_OPENGL, requested through the attributes 17 and 18,
// and SDL_GL_SwapBuffers for it. Programs linking oxegl reach this through the
// ordinary SDL calls (they are wrapped at link time), so the shell calls SDL as
// it did on the device; desktop OpenGL is never loaded.
class SDLGLESVideo {
public:
    static const int kContextMajorVersion = 17;
    static const int kContextMinorVersion = 18;
    // "WIDTHxHEIGHT": the size used when the shell asks for the display's own
    // mode (0 x 0); without it, the display's size, or 1024 x 768 when the video
    // driver has no display (the dummy driver).
    static const char* const kScreenSizeVariable;

    static SDLGLESVideo& instance();

    // Returns true when the attribute was ours to take.
    bool setAttribute(int attribute, int value);
    SDL_Surface* setVideoMode(int width, int height, int bitsPerPixel, Uint32 flags);
    // False when there is no OpenGL ES context or EGL refused the swap.
    bool swapBuffers();
    void releaseContext();
    // What SDL_Quit does to SDL's own GL attributes: back to the defaults (1.1).
    void shutDown();

    const GLESContext& context() const;

private:
    SDLGLESVideo();
    void p_resolveSize(int& width, int& height) const;
    bool p_createContext(SDL_Surface* surface);

    GLESContext m_context;
    int m_majorVersion;
    int m_minorVersion;
};

} // namespace oxplatform

#endif
