// Link-time wraps (see CMakeLists.txt) that route the shell's SDL video calls for
// an OpenGL ES surface to SDLGLESVideo, and SDL's video start to a driver the
// context draws through; everything else goes to SDL unchanged.
#include "platform/egl/SDLGLESVideo.h"
#include "platform/egl/SDLVideoDriver.h"

#include <string>

using oxplatform::SDLGLESVideo;
using oxplatform::SDLVideoDriver;

extern "C" {

int __real_SDL_Init(Uint32 flags);
int __real_SDL_GL_SetAttribute(SDL_GLattr attribute, int value);
void __real_SDL_GL_SwapBuffers(void);
void __real_SDL_Quit(void);

int __wrap_SDL_Init(Uint32 flags)
{
    if (!(flags & SDL_INIT_VIDEO))
        return __real_SDL_Init(flags);
    // SDL keeps at most 128 characters of each part of an error: the reason
    // and the way to run go as two.
    std::string refusal;
    if (!SDLVideoDriver::choose(refusal)) {
        SDL_SetError("%s: %s", refusal.c_str(), SDLVideoDriver::kHowToRun);
        return -1;
    }
    const int started = __real_SDL_Init(flags);
    // SDL only says that no video device is available.
    if (started != 0 && SDLVideoDriver::isWindowed())
        SDL_SetError("%s: %s", SDLVideoDriver::noDisplayReason().c_str(), SDLVideoDriver::kHowToRun);
    return started;
}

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
