/*
 * Checks the process-wide property store from getInstance: its key constants are the expected
 * dotted names, and values put under the store's mutex read back after a later lock, both by key
 * and as a child of a top-level node. Every put or get happens while that mutex is held.
 */
#include "oxengine/core/CommonProperties.h"

#include "oxengine/util/LockTimeout.h"

#include <boost/optional.hpp>
#include <boost/thread/locks.hpp>
#include <gtest/gtest.h>

#include <string>

using oxengine::core::CommonProperties;

namespace {

// Built with a deadline, the lock gives up instead of blocking on a store held elsewhere, so each
// test checks owns_lock before touching the store.
typedef boost::unique_lock<boost::timed_mutex> StoreLock;

// The store is process-wide: each test works on keys of its own.
class CommonPropertiesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        store = CommonProperties::getInstance();
        ASSERT_NE(store, nullptr);
    }

    CommonProperties* store = nullptr;
};

TEST_F(CommonPropertiesTest, KeysAreTheDottedNamesOfTheSettings)
{
    EXPECT_EQ(CommonProperties::kWorkingDirectoryKey, "application.working_directory");
    EXPECT_EQ(CommonProperties::kNumConfProcessorsKey, "system.num_conf_processors");
    EXPECT_EQ(CommonProperties::kResourcePackageFileKey, "application.resource_package_file");
}

TEST_F(CommonPropertiesTest, StartUpValuesReadBackUnderTheStoreLock)
{
    {
        StoreLock lock(store->mutex(), oxengine::util::lockDeadline());
        ASSERT_TRUE(lock.owns_lock());
        store->put(CommonProperties::kWorkingDirectoryKey, std::string("./"));
        store->put(CommonProperties::kNumConfProcessorsKey, 4);
    }
    // The first lock ended at the closing brace, so the values are read back under a second,
    // separate lock.
    StoreLock lock(store->mutex(), oxengine::util::lockDeadline());
    ASSERT_TRUE(lock.owns_lock());
    EXPECT_EQ(store->get_optional<std::string>(CommonProperties::kWorkingDirectoryKey), std::string("./"));
    EXPECT_EQ(store->get_optional<unsigned>(CommonProperties::kNumConfProcessorsKey), 4u);
    // The dotted key names a child of a top-level node.
    EXPECT_EQ(store->get_child("application").get<std::string>("working_directory"), "./");
}

} // namespace
