// Link-time wraps (see CMakeLists.txt) that route the shell's SDL video calls for
// an OpenGL ES surface to SDLGLESVideo; everything else goes to SDL unchanged.
#include "platform/egl/SDLGLESVideo.h"

using oxplatform::SDLGLESVideo;

extern "C" {

int __real_SDL_GL_SetAttribute(SDL_GLattr attribute, int value);
void __real_SDL_GL_SwapBuffers(void);
void __real_SDL_Quit(void);

int __wrap_SDL_GL_SetAttribute(SDL_GLattr attribute, int value)
{
    if (SDLGLESVideo::instance().setAttribute(attribute, value)) {
        return 0;
    }
    return __real_SDL_GL_SetAttribute(attribute, value);
}

SDL_Surface* __wrap_SDL_SetVideoMode(int width, int height, int bpp, Uint32 flags)
{
    return SDLGLESVideo::instance().setVideoMode(width, height, bpp, flags);
}

void __wrap_SDL_GL_SwapBuffers(void)
{
    SDLGLESVideo& video = SDLGLESVideo::instance();
    if (video.context().isCreated()) {
        video.swapBuffers();
    } else {
        __real_SDL_GL_SwapBuffers();
    }
}

// The EGL display may be SDL's own X connection: release it before SDL closes it.
void __wrap_SDL_Quit(void)
{
    SDLGLESVideo::instance().shutDown();
    __real_SDL_Quit();
}

} // extern "C"
