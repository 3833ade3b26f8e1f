#ifndef TESTS_PLATFORM_MESADRIVERPIN_H
#define TESTS_PLATFORM_MESADRIVERPIN_H

namespace oxtest {

// Keeps the Mesa drivers loaded so far loaded until the process ends. Mesa
// unloads its driver when the last EGL display is terminated; LeakSanitizer
// can then no longer see the driver's globals and reports everything they
// still point to as leaked. Pinning the driver keeps those reports away
// without hiding real leaks of ours.
class MesaDriverPin {
public:
    static void pinLoadedDrivers();
};

} // namespace oxtest

#endif
