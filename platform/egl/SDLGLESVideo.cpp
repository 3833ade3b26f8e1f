/*
 * Takes the place of SDL 1.2's OpenGL video path. For an SDL_OPENGL mode, SDL opens the window or
 * dummy surface as a plain mode, and an OpenGL ES context is then built on it through GLESContext.
 * The context version comes from two attributes, and only 1.x is accepted. The single instance is
 * a function-local static, so its context persists between calls and is destroyed before each new
 * mode is set.
 */
#include "platform/egl/SDLGLESVideo.h"

#include "oxengine/util/Log.h"

#include <SDL/SDL_syswm.h>

#include <cstdio>
#include <cstdlib>

// The real SDL calls behind the link-time wraps (SDLVideoWraps.cpp).
extern "C" SDL_Surface* __real_SDL_SetVideoMode(int width, int height, int bpp, Uint32 flags);

namespace oxplatform {

namespace {

const int kDefaultWidth = 1024;
const int kDefaultHeight = 768;
const int kLargestSide = 16384;

bool parseSize(const char* text, int& width, int& height)
{
    int w = 0;
    int h = 0;
    char end = 0;
    // sscanf returns 2 only when nothing follows the height. "800x600" is taken, "800x600px" scans
    // a third item and is refused, and "800" alone is refused too.
    if (!text || std::sscanf(text, "%dx%d%c", &w, &h, &end) != 2) {
        return false;
    }
    // Each side must lie in 1 to 16384. On refusal width and height stay untouched, so the caller
    // falls back to the display size.
    if (w <= 0 || h <= 0 || w > kLargestSide || h > kLargestSide) {
        return false;
    }
    width = w;
    height = h;
    return true;
}

} // namespace

const char* const SDLGLESVideo::kScreenSizeVariable = "PAGORA_SCREEN_SIZE";

SDLGLESVideo& SDLGLESVideo::instance()
{
    static SDLGLESVideo video;
    return video;
}

SDLGLESVideo::SDLGLESVideo()
    : m_majorVersion(1)
    , m_minorVersion(1)
{
}

bool SDLGLESVideo::setAttribute(int attribute, int value)
{
    if (attribute == kContextMajorVersion) {
        m_majorVersion = value;
        return true;
    }
    if (attribute == kContextMinorVersion) {
        m_minorVersion = value;
        return true;
    }
    return false;
}

SDL_Surface* SDLGLESVideo::setVideoMode(int width, int height, int bitsPerPixel, Uint32 flags)
{
    // The old context is released even when the new mode is not OpenGL, so switching to a plain
    // mode leaves no context behind.
    releaseContext();
    if (!(flags & SDL_OPENGL)) {
        return __real_SDL_SetVideoMode(width, height, bitsPerPixel, flags);
    }
    // Only the major version is checked; any minor version is accepted and appears only in the
    // log.
    if (m_majorVersion != 1) {
        SDL_SetError("Only OpenGL ES 1.x contexts are offered, not %d.%d", m_majorVersion, m_minorVersion);
        return nullptr;
    }
    // One zero side is enough to replace both: with no variable and no display size, 0 x 600
    // becomes 1024 x 768.
    if (width == 0 || height == 0) {
        p_resolveSize(width, height);
    }
    // SDL only opens the window (or the dummy surface); the context is ours.
    SDL_Surface* surface = __real_SDL_SetVideoMode(width, height, bitsPerPixel, flags & ~SDL_OPENGL);
    if (!surface || !p_createContext(surface)) {
        return nullptr;
    }
    // Set again so the caller sees the OpenGL mode it asked for, although SDL itself opened a
    // plain one.
    surface->flags |= SDL_OPENGL;
    return surface;
}

bool SDLGLESVideo::swapBuffers()
{
    return m_context.isCreated() && m_context.swapBuffers();
}

void SDLGLESVideo::releaseContext()
{
    m_context.destroy();
}

void SDLGLESVideo::shutDown()
{
    releaseContext();
    m_majorVersion = 1;
    m_minorVersion = 1;
}

const GLESContext& SDLGLESVideo::context() const
{
    return m_context;
}

void SDLGLESVideo::p_resolveSize(int& width, int& height) const
{
    if (parseSize(std::getenv(kScreenSizeVariable), width, height)) {
        return;
    }
    const SDL_VideoInfo* info = SDL_GetVideoInfo();
    // SDL's current display mode; zero sides mean it has none to report, as under a driver without
    // a display.
    if (info && info->current_w > 0 && info->current_h > 0) {
        width = info->current_w;
        height = info->current_h;
        return;
    }
    width = kDefaultWidth;
    height = kDefaultHeight;
}

bool SDLGLESVideo::p_createContext(SDL_Surface* surface)
{
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    // Without X11 window information, as under the dummy driver, the context is built offscreen at
    // the surface's size.
    const bool onX11 = SDL_GetWMInfo(&info) == 1 && info.subsystem == SDL_SYSWM_X11;
    const bool created = onX11 ? m_context.createOnX11Window(info.info.x11.display, info.info.x11.window)
                               : m_context.createOffscreen(surface->w, surface->h);
    if (!created) {
        SDL_SetError("Could not create the OpenGL ES context: %s", m_context.lastError().c_str());
        return false;
    }
    OX_LOG_INFO("OpenGL ES %d.%d context on %s, %d x %d", m_majorVersion, m_minorVersion,
                onX11 ? "the X11 window" : "an offscreen surface", surface->w, surface->h);
    return true;
}

} // namespace oxplatform
