#ifndef PLATFORM_EGL_GLESCONTEXT_H
#define PLATFORM_EGL_GLESCONTEXT_H

#include <string>

namespace oxplatform {

// An OpenGL ES 1.1 context made current on the calling thread, created with EGL
// either on an X11 window or, without a display, on an offscreen surface of
// Mesa's surfaceless platform. Keeps EGL and X11 types out of its header so the
// code that includes it stays free of their macros.
class GLESContext {
public:
    GLESContext();
    ~GLESContext();
    GLESContext(const GLESContext&) = delete;
    GLESContext& operator=(const GLESContext&) = delete;

    // x11Display is the Display* of the connection that owns the window.
    bool createOnX11Window(void* x11Display, unsigned long x11Window);
    bool createOffscreen(int width, int height);
    void destroy();

    bool swapBuffers();
    bool isCreated() const;
    bool isOffscreen() const;
    // Why the last create or swap failed, with the EGL error code.
    const std::string& lastError() const;

private:
    bool p_createOnX11Window(void* x11Display, unsigned long x11Window);
    bool p_createOffscreen(int width, int height);
    bool p_openDisplay(unsigned platform, void* nativeDisplay);
    bool p_createContext(void* config);
    bool p_makeCurrent();
    bool p_fail(const char* step);

    void* m_display;
    void* m_surface;
    void* m_context;
    bool m_offscreen;
    std::string m_lastError;
};

} // namespace oxplatform

#endif
