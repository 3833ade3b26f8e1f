/*
 * Gives the absolute UTC deadline, ten seconds from the moment of the call, that timed locks wait
 * until.
 */
#include "oxengine/util/LockTimeout.h"

#include <boost/date_time/posix_time/posix_time.hpp>

namespace oxengine {
namespace util {

const boost::posix_time::time_duration kLockTimeout = boost::posix_time::microseconds(10000000);

boost::posix_time::ptime lockDeadline()
{
    return boost::posix_time::microsec_clock::universal_time() + kLockTimeout;
}

} // namespace util
} // namespace oxengine
