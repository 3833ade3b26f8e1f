/*
 * Creates and tears down an EGL display, surface and OpenGL ES 1 context, either for an X11 window
 * or for a pbuffer on the surfaceless platform. Each public create call first destroys any
 * previous context. It then runs a private builder that opens the display, picks a configuration,
 * makes the surface and context, and makes them current. On failure it calls destroy again, so no
 * half-built state remains. Failing steps go through p_fail, which records the error text and
 * returns false, so builders can end with a call or'ed with p_fail.
 */
#include "platform/egl/GLESContext.h"

#include "oxengine/util/Log.h"

// Native window handles are passed as plain integers; nothing here needs Xlib.
#define EGL_NO_X11
#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <cstdio>
#include <vector>

namespace oxplatform {

namespace {

// Client version 1: an OpenGL ES 1.x context.
const EGLint kContextAttributes[] = {EGL_CONTEXT_CLIENT_VERSION, 1, EGL_NONE};

std::vector<EGLConfig> chooseConfigs(EGLDisplay display, EGLint surfaceType)
{
    const EGLint attributes[] = {EGL_SURFACE_TYPE, surfaceType, EGL_RENDERABLE_TYPE, EGL_OPENGL_ES_BIT,
                                 EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_NONE};
    EGLint count = 0;
    // The first call only counts matching configurations; a failed query or no match gives an
    // empty list.
    if (!eglChooseConfig(display, attributes, nullptr, 0, &count) || count <= 0) {
        return {};
    }
    std::vector<EGLConfig> configs(static_cast<size_t>(count));
    eglChooseConfig(display, attributes, configs.data(), count, &count);
    // The second call may fill fewer entries than were counted, so the vector is cut to what it
    // actually wrote.
    configs.resize(static_cast<size_t>(count));
    return configs;
}

} // namespace

GLESContext::GLESContext()
    : m_display(EGL_NO_DISPLAY)
    , m_surface(EGL_NO_SURFACE)
    , m_context(EGL_NO_CONTEXT)
    , m_offscreen(false)
{
}

GLESContext::~GLESContext()
{
    destroy();
}

bool GLESContext::createOnX11Window(void* x11Display, unsigned long x11Window)
{
    destroy();
    if (p_createOnX11Window(x11Display, x11Window)) {
        return true;
    }
    // Clears whatever the builder got before it failed, such as an open display or a surface
    // without a context.
    destroy();
    return false;
}

bool GLESContext::createOffscreen(int width, int height)
{
    destroy();
    if (p_createOffscreen(width, height)) {
        return true;
    }
    destroy();
    return false;
}

bool GLESContext::p_createOnX11Window(void* x11Display, unsigned long x11Window)
{
    if (!p_openDisplay(EGL_PLATFORM_X11_KHR, x11Display)) {
        return false;
    }
    // The window already has its visual; the first configuration EGL accepts
    // for it is the one that matches.
    for (EGLConfig config : chooseConfigs(m_display, EGL_WINDOW_BIT)) {
        m_surface = eglCreatePlatformWindowSurface(m_display, config, &x11Window, nullptr);
        if (m_surface != EGL_NO_SURFACE) {
            // Only the first configuration that EGL accepts for the window is carried on. If its
            // context or make-current step fails, the later configurations are not tried.
            return p_createContext(config) && p_makeCurrent();
        }
    }
    // Reached with no surface: either the list was empty or every configuration refused the
    // window.
    return p_fail("eglCreatePlatformWindowSurface");
}

bool GLESContext::p_createOffscreen(int width, int height)
{
    if (!p_openDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY)) {
        return false;
    }
    std::vector<EGLConfig> configs = chooseConfigs(m_display, EGL_PBUFFER_BIT);
    if (configs.empty()) {
        return p_fail("eglChooseConfig");
    }
    const EGLint size[] = {EGL_WIDTH, width, EGL_HEIGHT, height, EGL_NONE};
    m_surface = eglCreatePbufferSurface(m_display, configs.front(), size);
    if (m_surface == EGL_NO_SURFACE) {
        return p_fail("eglCreatePbufferSurface");
    }
    // Set before the context is made; if that step fails, the destroy in createOffscreen clears
    // the flag again.
    m_offscreen = true;
    return p_createContext(configs.front()) && p_makeCurrent();
}

void GLESContext::destroy()
{
    if (m_display == EGL_NO_DISPLAY) {
        return;
    }
    // Releases the context from the calling thread first, so destroying it is not deferred while
    // it is still current.
    eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (m_context != EGL_NO_CONTEXT) {
        eglDestroyContext(m_display, m_context);
    }
    if (m_surface != EGL_NO_SURFACE) {
        eglDestroySurface(m_display, m_surface);
    }
    eglTerminate(m_display);
    // Drops this thread's EGL state, including the API bound by eglBindAPI in p_openDisplay.
    eglReleaseThread();
    m_display = EGL_NO_DISPLAY;
    m_surface = EGL_NO_SURFACE;
    m_context = EGL_NO_CONTEXT;
    m_offscreen = false;
}

bool GLESContext::swapBuffers()
{
    if (m_display == EGL_NO_DISPLAY || m_context == EGL_NO_CONTEXT) {
        m_lastError = "no OpenGL ES context";
        return false;
    }
    // p_fail returns false, so a refused swap both records its error and yields false.
    return eglSwapBuffers(m_display, m_surface) || p_fail("eglSwapBuffers");
}

bool GLESContext::isCreated() const
{
    return m_context != EGL_NO_CONTEXT;
}

bool GLESContext::isOffscreen() const
{
    return m_offscreen;
}

const std::string& GLESContext::lastError() const
{
    return m_lastError;
}

bool GLESContext::p_openDisplay(unsigned platform, void* nativeDisplay)
{
    m_display = eglGetPlatformDisplay(platform, nativeDisplay, nullptr);
    if (m_display == EGL_NO_DISPLAY) {
        return p_fail("eglGetPlatformDisplay");
    }
    if (!eglInitialize(m_display, nullptr, nullptr)) {
        p_fail("eglInitialize");
        // Cleared so that destroy, finding no display, does not terminate one that never
        // initialised.
        m_display = EGL_NO_DISPLAY;
        return false;
    }
    // A failure here leaves the display set, so the following destroy terminates it.
    return eglBindAPI(EGL_OPENGL_ES_API) || p_fail("eglBindAPI");
}

bool GLESContext::p_createContext(void* config)
{
    m_context = eglCreateContext(m_display, config, EGL_NO_CONTEXT, kContextAttributes);
    return m_context != EGL_NO_CONTEXT || p_fail("eglCreateContext");
}

bool GLESContext::p_makeCurrent()
{
    return eglMakeCurrent(m_display, m_surface, m_surface, m_context) || p_fail("eglMakeCurrent");
}

bool GLESContext::p_fail(const char* step)
{
    char text[96];
    // The text is the step name, "failed", and the EGL code as at least four hexadecimal digits.
    // Anything beyond 95 characters is cut off.
    std::snprintf(text, sizeof text, "%s failed (EGL error 0x%04x)", step, static_cast<unsigned>(eglGetError()));
    m_lastError = text;
    OX_LOG_ERROR("%s", text);
    return false;
}

} // namespace oxplatform
