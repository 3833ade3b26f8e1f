#ifndef OXENGINE_UTIL_LOCKTIMEOUT_H
#define OXENGINE_UTIL_LOCKTIMEOUT_H

#include <boost/date_time/posix_time/posix_time_types.hpp>

namespace oxengine {
namespace util {

// How long any thread waits for any lock of the system. A lock that is not
// obtained by then is logged and the guarded step skipped: this deadline is the
// only defence against a lock cycle.
extern const boost::posix_time::time_duration kLockTimeout;

// The absolute UTC deadline for a lock taken now.
boost::posix_time::ptime lockDeadline();

} // namespace util
} // namespace oxengine

#endif
