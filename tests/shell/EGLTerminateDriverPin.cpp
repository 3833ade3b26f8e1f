// Linked into the reader built for the end-to-end tests: before EGL lets a
// display go, the Mesa drivers loaded so far are pinned, so that they stay
// loaded until the process ends. Mesa unloads its driver with the last
// display; LeakSanitizer would then no longer see the driver's globals and
// would report what they still point to as leaked by an unknown module.
// Nothing else changes: the call goes on to EGL's own eglTerminate.

#include "MesaDriverPin.h"

#include <EGL/egl.h>

#include <dlfcn.h>

extern "C" EGLBoolean eglTerminate(EGLDisplay display)
{
    using Terminate = EGLBoolean (*)(EGLDisplay);
    static const Terminate next = reinterpret_cast<Terminate>(dlsym(RTLD_NEXT, "eglTerminate"));
    oxtest::MesaDriverPin::pinLoadedDrivers();
    return next ? next(display) : EGL_FALSE;
}
