// Linked into the reader built for the end-to-end tests. The start can be
// held once the bridge takes calls (OX_START_HOLD_MS), before the surface is
// made, as a loaded machine holds it: the system log gets a record as the
// hold begins, so that a test knows the reader is at that step of its start
// and has made nothing after it yet. Nothing else changes: the bridge's own
// call has run before the hold (wrapped at link time, see program.cmake).

#include "platform/pdl/PDL.h"

#include <chrono>
#include <cstdlib>
#include <syslog.h>
#include <thread>

extern "C" {

PDL_Err __real_PDL_JSRegistrationComplete(void);

PDL_Err __wrap_PDL_JSRegistrationComplete(void)
{
    const PDL_Err result = __real_PDL_JSRegistrationComplete();
    const char* text = getenv("OX_START_HOLD_MS");
    const int hold = text != nullptr ? atoi(text) : 0;
    if (hold > 0) {
        syslog(LOG_INFO, "StartHoldProbe: the start held for %d ms", hold);
        std::this_thread::sleep_for(std::chrono::milliseconds(hold));
    }
    return result;
}

} // extern "C"
