/*
 * Pins kLockTimeout to exactly ten seconds, checks that adding it to the current time gives a
 * normal time ten seconds later, and checks that lockDeadline() returns a time ten seconds after
 * it is called.
 */
#include "oxengine/util/LockTimeout.h"

#include <boost/date_time/posix_time/posix_time.hpp>
#include <gtest/gtest.h>

namespace {

using namespace boost::posix_time;

TEST(LockTimeoutTest, IsTenSeconds)
{
    EXPECT_EQ(oxengine::util::kLockTimeout.total_microseconds(), 10000000);
}

TEST(LockTimeoutTest, FiniteNowPlusTimeoutIsExactlyTenSecondsLater)
{
    const ptime now = microsec_clock::universal_time();
    const ptime deadline = now + oxengine::util::kLockTimeout;
    // is_special would mean an infinite or not-a-date-time result instead of a real instant.
    EXPECT_FALSE(deadline.is_special());
    EXPECT_EQ((deadline - now).total_microseconds(), 10000000);
}

TEST(LockTimeoutTest, DeadlineLiesTenSecondsAhead)
{
    const ptime before = microsec_clock::universal_time();
    const ptime deadline = oxengine::util::lockDeadline();
    const ptime after = microsec_clock::universal_time();
    // The clock moves during the call, so the deadline is bracketed by readings taken before and
    // after it.
    EXPECT_GE(deadline, before + seconds(10));
    EXPECT_LE(deadline, after + seconds(10));
}

} // namespace
