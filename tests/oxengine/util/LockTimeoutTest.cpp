#include "oxengine/util/LockTimeout.h"

#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/thread/recursive_mutex.hpp>
#include <boost/thread/locks.hpp>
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
    EXPECT_FALSE(deadline.is_special());
    EXPECT_EQ((deadline - now).total_microseconds(), 10000000);
}

TEST(LockTimeoutTest, DeadlineLiesTenSecondsAhead)
{
    const ptime before = microsec_clock::universal_time();
    const ptime deadline = oxengine::util::lockDeadline();
    const ptime after = microsec_clock::universal_time();
    EXPECT_GE(deadline, before + seconds(10));
    EXPECT_LE(deadline, after + seconds(10));
}

TEST(LockTimeoutTest, OwnerReentersARecursiveTimedMutexAtOnce)
{
    boost::recursive_timed_mutex mutex;
    boost::unique_lock<boost::recursive_timed_mutex> outer(mutex, oxengine::util::lockDeadline());
    ASSERT_TRUE(outer.owns_lock());
    const ptime start = microsec_clock::universal_time();
    boost::unique_lock<boost::recursive_timed_mutex> inner(mutex, oxengine::util::lockDeadline());
    EXPECT_TRUE(inner.owns_lock());
    EXPECT_LT(microsec_clock::universal_time() - start, seconds(5));
}

TEST(LockTimeoutTest, SpecialValuesPassThroughArithmetic)
{
    const time_duration nadt(not_a_date_time);
    EXPECT_TRUE((nadt + oxengine::util::kLockTimeout).is_not_a_date_time());
    EXPECT_TRUE((ptime(pos_infin) + oxengine::util::kLockTimeout).is_pos_infinity());
    EXPECT_FALSE(nadt < oxengine::util::kLockTimeout);
    EXPECT_FALSE(oxengine::util::kLockTimeout < nadt);
}

} // namespace
