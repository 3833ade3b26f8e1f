/*
 * Checks Singleton<T>::getInstance through four small classes, each befriending its Singleton base
 * so that getInstance can call the private constructor. The cases are: concurrent first calls
 * sharing one instance built once, a constructor that calls getInstance itself and gets null with
 * a log record, a throwing constructor that leaves nothing stored so the next call retries, and a
 * caller blocked past the lock deadline that gets null with a log record. Each class has its own
 * lock, so holding one class's lock does not block another class.
 */
#include "oxengine/util/Singleton.h"

#include "SyslogRecorder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>
#include <vector>

using oxengine::util::Singleton;
using oxtest::SyslogRecorder;

namespace {

class Counted : public Singleton<Counted> {
    friend class Singleton<Counted>;

public:
    static std::atomic<int> constructions;

private:
    Counted()
    {
        // Counts constructions across all threads; the test expects exactly one.
        ++constructions;
        // Widens the window in which other threads arrive while the first
        // one is still creating the instance.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
};
std::atomic<int> Counted::constructions(0);

class Reentrant : public Singleton<Reentrant> {
    friend class Singleton<Reentrant>;

public:
    Reentrant* seenFromConstructor;

private:
    Reentrant()
        : seenFromConstructor(getInstance())
    {
    }
};

class FailsOnce : public Singleton<FailsOnce> {
    friend class Singleton<FailsOnce>;

public:
    static int attempts;

private:
    FailsOnce()
    {
        // Throws only on the first attempt, so a retry can succeed.
        if (attempts++ == 0)
            throw std::runtime_error("no resources");
    }
};
int FailsOnce::attempts = 0;

// Its constructor blocks until released, holding its class's lock meanwhile.
class Blocking : public Singleton<Blocking> {
    friend class Singleton<Blocking>;

public:
    static std::promise<void> entered;
    static std::shared_future<void> released;

private:
    Blocking()
    {
        // Tells the test that the constructor has begun and the class lock is held.
        entered.set_value();
        released.wait();
    }
};
std::promise<void> Blocking::entered;
std::shared_future<void> Blocking::released;

class SingletonTest : public ::testing::Test {
protected:
    void SetUp() override { SyslogRecorder::clear(); }
};

TEST_F(SingletonTest, ThreadsAskingAtOnceShareOneInstance)
{
    std::atomic<bool> go(false);
    std::vector<Counted*> seen(16, nullptr);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&go, &seen, i] {
            // Every thread spins on go, so all of them call getInstance at about the same moment.
            while (!go.load())
                std::this_thread::yield();
            seen[i] = Counted::getInstance();
        });
    go = true;
    for (std::thread& t : threads)
        t.join();

    EXPECT_EQ(Counted::constructions.load(), 1);
    ASSERT_NE(seen[0], nullptr);
    for (Counted* instance : seen)
        EXPECT_EQ(instance, seen[0]);
    EXPECT_EQ(Counted::getInstance(), seen[0]);
}

TEST_F(SingletonTest, ConstructorReenteringGetInstanceGetsNullWithoutWaiting)
{
    Reentrant* instance = Reentrant::getInstance();

    ASSERT_NE(instance, nullptr);
    // The nested call returned null at once instead of waiting on the lock its own thread holds.
    EXPECT_EQ(instance->seenFromConstructor, nullptr);
    EXPECT_EQ(Reentrant::getInstance(), instance);
    EXPECT_TRUE(SyslogRecorder::contains("Recursive creation of a singleton in getInstance."));
    EXPECT_FALSE(SyslogRecorder::contains("Thread deadlocked"));
}

TEST_F(SingletonTest, FailedConstructionStoresNothingAndTheNextCallCreates)
{
    EXPECT_THROW(FailsOnce::getInstance(), std::runtime_error);

    FailsOnce* instance = FailsOnce::getInstance();
    EXPECT_NE(instance, nullptr);
    // Two attempts: the one that threw and the one that succeeded.
    EXPECT_EQ(FailsOnce::attempts, 2);
    EXPECT_EQ(FailsOnce::getInstance(), instance);
}

// Holds Blocking's lock for a little over the 10-second deadline.
TEST_F(SingletonTest, CallerThatCannotTakeTheLockLogsAndGetsWhatExists)
{
    std::promise<void> release;
    Blocking::released = release.get_future().share();
    Blocking* created = nullptr;
    std::thread creator([&created] { created = Blocking::getInstance(); });
    // Waits until the creator is inside the constructor and holding Blocking's lock.
    Blocking::entered.get_future().wait();

    // Each class has a lock of its own.
    EXPECT_NE(Counted::getInstance(), nullptr);
    EXPECT_FALSE(SyslogRecorder::contains("Thread deadlocked"));

    // Blocks until the ten-second lock deadline passes, then returns null because nothing has been
    // stored yet.
    Blocking* late = Blocking::getInstance();
    // Released only after the late caller has given up, so its null result is certain.
    release.set_value();
    creator.join();

    EXPECT_EQ(late, nullptr);
    EXPECT_NE(created, nullptr);
    EXPECT_EQ(Blocking::getInstance(), created);
    std::vector<oxtest::SyslogRecord> records = SyslogRecorder::records();
    // The one record is the timed-out caller's; creating Counted, and the creator finishing, log
    // nothing.
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].format.rfind("Error:oxengine/util/Singleton.h:", 0), 0u) << records[0].format;
    EXPECT_NE(records[0].message.find(":getInstance Thread deadlocked in getInstance."), std::string::npos)
        << records[0].message;
}

} // namespace
