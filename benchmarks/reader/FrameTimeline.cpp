// Preloaded into a reader program (LD_PRELOAD) to see from outside when it
// draws and uploads, whatever commit it was built from: every frame's start
// (the colour buffer cleared) and end (the buffers swapped), and the start and
// end of every texture upload, go to the file named by OX_FRAME_TIMELINE as lines of
// "<event> <CLOCK_MONOTONIC nanoseconds>", one write each, so that a reader
// ended by a signal loses nothing. Each call then goes on to the library's own
// entry point.

#include <EGL/egl.h>
#include <GLES/gl.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

int timelineFile()
{
    static const int descriptor = [] {
        const char* path = getenv("OX_FRAME_TIMELINE");
        return path != nullptr ? open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644) : -1;
    }();
    return descriptor;
}

void record(const char* event)
{
    const int descriptor = timelineFile();
    if (descriptor < 0)
        return;
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    char line[64];
    const int length = snprintf(line, sizeof line, "%s %lld\n", event,
                                static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
    if (length > 0 && write(descriptor, line, static_cast<size_t>(length)) < 0)
        return;
}

template <typename Function>
Function next(const char* name)
{
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

} // namespace

extern "C" {

GL_API void GL_APIENTRY glClear(GLbitfield mask)
{
    using Clear = void (*)(GLbitfield);
    static const Clear clear = next<Clear>("glClear");
    record("frame-start");
    if (clear)
        clear(mask);
}

GL_API void GL_APIENTRY glTexImage2D(GLenum target, GLint level, GLint internalFormat, GLsizei width, GLsizei height,
                                     GLint border, GLenum format, GLenum type, const void* pixels)
{
    using TexImage2D = void (*)(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*);
    static const TexImage2D upload = next<TexImage2D>("glTexImage2D");
    if (level == 0)
        record("upload-start");
    if (upload)
        upload(target, level, internalFormat, width, height, border, format, type, pixels);
    if (level == 0)
        record("upload");
}

EGLAPI EGLBoolean EGLAPIENTRY eglSwapBuffers(EGLDisplay display, EGLSurface surface)
{
    using Swap = EGLBoolean (*)(EGLDisplay, EGLSurface);
    static const Swap swap = next<Swap>("eglSwapBuffers");
    const EGLBoolean swapped = swap ? swap(display, surface) : EGL_FALSE;
    record("frame-end");
    return swapped;
}

} // extern "C"
