#include "oxengine/core/ImageMemoryGate.h"

#include "oxengine/core/MemoryBounds.h"

#include "SyslogRecorder.h"

#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/thread/thread.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <limits>
#include <memory>
#include <thread>

using oxengine::core::ImageMemoryGate;
using oxengine::core::MemoryBounds;

namespace {

const uint64_t kMiB = 1024 * 1024;
const uint64_t kUnbounded = std::numeric_limits<uint64_t>::max();
// Bounds every wait that should end: far beyond what a sanitizer build needs.
const std::chrono::seconds kPatience(60);
// How long a request that must go on waiting is watched: a request let
// through wrongly would be through long before.
const std::chrono::milliseconds kWatch(200);

boost::posix_time::ptime in(const boost::posix_time::time_duration& delay)
{
    return boost::posix_time::microsec_clock::universal_time() + delay;
}

boost::posix_time::ptime patient()
{
    return in(boost::posix_time::seconds(kPatience.count()));
}

// A request made on a thread of its own, to be watched while it waits.
std::future<ImageMemoryGate::Pass> request(ImageMemoryGate& gate, uint64_t bytes,
                                           const boost::posix_time::ptime& deadline)
{
    return std::async(std::launch::async, [&gate, bytes, deadline] { return gate.admit(bytes, deadline); });
}

bool stillWaiting(std::future<ImageMemoryGate::Pass>& pending)
{
    return pending.wait_for(kWatch) == std::future_status::timeout;
}

bool admitted(std::future<ImageMemoryGate::Pass>& pending)
{
    return pending.wait_for(kPatience) == std::future_status::ready && pending.get();
}

TEST(ImageMemoryGateTest, RequestsThatFitTogetherAreLetThroughAtOnce)
{
    ImageMemoryGate gate(100 * kMiB);

    const ImageMemoryGate::Pass first = gate.admit(60 * kMiB, in(boost::posix_time::seconds(0)));
    const ImageMemoryGate::Pass second = gate.admit(40 * kMiB, in(boost::posix_time::seconds(0)));

    EXPECT_TRUE(first);
    EXPECT_TRUE(second);
}

TEST(ImageMemoryGateTest, ARequestThatDoesNotFitWaitsUntilAPassGoes)
{
    ImageMemoryGate gate(100 * kMiB);
    ImageMemoryGate::Pass held = gate.admit(60 * kMiB, patient());
    ASSERT_TRUE(held);

    std::future<ImageMemoryGate::Pass> pending = request(gate, 41 * kMiB, patient());
    EXPECT_TRUE(stillWaiting(pending));
    // A copy of the pass keeps the room: only the last one gives it back.
    ImageMemoryGate::Pass copy = held;
    held.reset();
    EXPECT_TRUE(stillWaiting(pending));
    copy.reset();

    EXPECT_TRUE(admitted(pending));
}

TEST(ImageMemoryGateTest, RoomIsHandedOutInTheOrderItWasAskedFor)
{
    ImageMemoryGate gate(100 * kMiB);
    ImageMemoryGate::Pass held = gate.admit(50 * kMiB, patient());
    std::future<ImageMemoryGate::Pass> large = request(gate, 100 * kMiB, patient());
    ASSERT_TRUE(stillWaiting(large));

    // This one would fit beside the held room, but the large one asked first.
    std::future<ImageMemoryGate::Pass> small = request(gate, 10 * kMiB, patient());
    EXPECT_TRUE(stillWaiting(small));
    held.reset();
    ASSERT_TRUE(large.wait_for(kPatience) == std::future_status::ready);
    ImageMemoryGate::Pass largePass = large.get();
    EXPECT_TRUE(largePass);
    EXPECT_TRUE(stillWaiting(small));
    largePass.reset();

    EXPECT_TRUE(admitted(small));
}

TEST(ImageMemoryGateTest, ARequestLargerThanTheWholeRoomIsLetThroughWhenNothingElseHoldsAny)
{
    ImageMemoryGate gate(100 * kMiB);
    ImageMemoryGate::Pass held = gate.admit(1, patient());
    std::future<ImageMemoryGate::Pass> huge = request(gate, 300 * kMiB, patient());
    EXPECT_TRUE(stillWaiting(huge));
    held.reset();
    ASSERT_TRUE(huge.wait_for(kPatience) == std::future_status::ready);
    ImageMemoryGate::Pass hugePass = huge.get();
    EXPECT_TRUE(hugePass);

    // While it holds more than the room, nothing else goes through.
    std::future<ImageMemoryGate::Pass> small = request(gate, 1, patient());
    EXPECT_TRUE(stillWaiting(small));
    hugePass.reset();
    EXPECT_TRUE(admitted(small));
}

TEST(ImageMemoryGateTest, ARequestGivesUpAtItsDeadlineAndNoLongerStandsInTheWay)
{
    ImageMemoryGate gate(100 * kMiB);
    const ImageMemoryGate::Pass held = gate.admit(90 * kMiB, patient());
    // Waits behind the held room, then gives up.
    std::future<ImageMemoryGate::Pass> givingUp = request(gate, 20 * kMiB, in(boost::posix_time::seconds(1)));
    ASSERT_TRUE(stillWaiting(givingUp));
    // Asked after it, so it may not overtake it while it waits.
    std::future<ImageMemoryGate::Pass> behind = request(gate, 5 * kMiB, patient());

    ASSERT_TRUE(givingUp.wait_for(kPatience) == std::future_status::ready);
    EXPECT_FALSE(givingUp.get());
    EXPECT_TRUE(admitted(behind));
}

// A page view's worker is interrupted when its view goes: its place in the
// queue must not stay at the head, holding every later request back.
TEST(ImageMemoryGateTest, AnInterruptedWaitLeavesTheQueue)
{
    ImageMemoryGate gate(100 * kMiB);
    ImageMemoryGate::Pass held = gate.admit(90 * kMiB, patient());
    std::atomic<bool> interrupted(false);
    boost::thread waiter([&gate, &interrupted] {
        try {
            gate.admit(50 * kMiB, patient());
        } catch (const boost::thread_interrupted&) {
            interrupted = true;
        }
    });
    std::this_thread::sleep_for(kWatch);
    waiter.interrupt();
    waiter.join();
    ASSERT_TRUE(interrupted);
    // Fits now, and nobody else is waiting.
    std::future<ImageMemoryGate::Pass> next = request(gate, 5 * kMiB, patient());

    EXPECT_TRUE(admitted(next));
}

TEST(ImageMemoryGateTest, AWaitEndsOnceItsImageIsNoLongerWantedAndStandsInNobodysWay)
{
    ImageMemoryGate gate(100 * kMiB);
    const ImageMemoryGate::Pass held = gate.admit(90 * kMiB, patient());
    std::atomic<bool> wanted(true);
    std::future<ImageMemoryGate::Pass> turnedAway = std::async(std::launch::async, [&gate, &wanted] {
        return gate.admit(50 * kMiB, patient(), [&wanted] { return wanted.load(); });
    });
    ASSERT_TRUE(stillWaiting(turnedAway));
    std::future<ImageMemoryGate::Pass> behind = request(gate, 5 * kMiB, patient());
    ASSERT_TRUE(stillWaiting(behind));

    wanted = false;

    ASSERT_TRUE(turnedAway.wait_for(kPatience) == std::future_status::ready);
    EXPECT_FALSE(turnedAway.get());
    EXPECT_TRUE(admitted(behind));
}

// The drawing thread never waits: it takes the room there is, or none.
TEST(ImageMemoryGateTest, AdmissionWithoutWaitingTakesRoomThatFitsAndOtherwiseNothing)
{
    ImageMemoryGate gate(100 * kMiB);
    const ImageMemoryGate::Pass held = gate.admitWithoutWaiting(60 * kMiB);
    ASSERT_TRUE(held);

    EXPECT_FALSE(gate.admitWithoutWaiting(41 * kMiB));
    EXPECT_FALSE(gate.admitWithoutWaiting(21 * kMiB, 20 * kMiB)) << "the room to spare was taken";
    EXPECT_TRUE(gate.admitWithoutWaiting(20 * kMiB, 20 * kMiB));
    EXPECT_TRUE(gate.admitWithoutWaiting(40 * kMiB));
    EXPECT_EQ(gate.heldBytes(), 60 * kMiB);
}

// A converted image holds what its texture takes, far less than its decoding:
// what it gives back lets a waiting decode through.
TEST(ImageMemoryGateTest, APassThatShrinksGivesTheDifferenceBackAndNeverGrows)
{
    ImageMemoryGate gate(100 * kMiB);
    const ImageMemoryGate::Pass decoding = gate.admit(80 * kMiB, patient());
    std::future<ImageMemoryGate::Pass> waiting = request(gate, 50 * kMiB, patient());
    ASSERT_TRUE(stillWaiting(waiting));

    decoding->shrinkTo(20 * kMiB);
    EXPECT_TRUE(admitted(waiting));
    decoding->shrinkTo(30 * kMiB);
    EXPECT_EQ(decoding->bytes(), 20 * kMiB);
}

TEST(ImageMemoryGateTest, ATexturesRoomIsFourBytesAPixelAtPowerOfTwoSidesAndAThirdMoreWithMipmaps)
{
    EXPECT_EQ(ImageMemoryGate::bytesOfTexture(256, 256, false), 256u * 256 * 4);
    EXPECT_EQ(ImageMemoryGate::bytesOfTexture(300, 200, false), 512u * 256 * 4);
    // 256 x 256 down to 1 x 1: (4^9 - 1) / 3 pixels.
    EXPECT_EQ(ImageMemoryGate::bytesOfTexture(256, 256, true), 87381u * 4);
    // 4 x 1, 2 x 1, 1 x 1.
    EXPECT_EQ(ImageMemoryGate::bytesOfTexture(3, 1, true), 7u * 4);
}

TEST(ImageMemoryGateTest, APassOutlivingItsGateStillGivesItsRoomBack)
{
    ImageMemoryGate::Pass pass;
    {
        ImageMemoryGate gate(100 * kMiB);
        pass = gate.admit(10 * kMiB, patient());
    }
    EXPECT_TRUE(pass);
    pass.reset();
}

TEST(ImageMemoryGateTest, TheProcessWideGateHasTheRoomOfTheBounds)
{
    ImageMemoryGate* gate = ImageMemoryGate::getInstance();
    ASSERT_NE(gate, nullptr);
    EXPECT_EQ(gate, ImageMemoryGate::getInstance());

    ImageMemoryGate::Pass all = gate->admit(MemoryBounds::kImageMemoryBytes, patient());
    ASSERT_TRUE(all);
    std::future<ImageMemoryGate::Pass> more = request(*gate, 1, patient());
    EXPECT_TRUE(stillWaiting(more));
    all.reset();
    EXPECT_TRUE(admitted(more));
}

struct Charge {
    uint32_t width;
    uint32_t height;
    uint64_t pixels; // what the bytes stand for
};

class ImageMemoryGateChargeTest : public ::testing::TestWithParam<Charge> {};

TEST_P(ImageMemoryGateChargeTest, AnImageIsChargedItsPixelsAndItsResampledCopy)
{
    const uint64_t perPixel = MemoryBounds::kLibraryBytesPerPixel;
    const uint64_t expected =
        GetParam().pixels == kUnbounded ? kUnbounded : GetParam().pixels * perPixel;
    EXPECT_EQ(ImageMemoryGate::bytesToDecode(GetParam().width, GetParam().height), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Sides, ImageMemoryGateChargeTest,
    ::testing::Values(Charge{256, 256, 256 * 256}, Charge{4096, 4096, 4096 * 4096},
                      Charge{300, 200, 300 * 200 + 512 * 256}, Charge{4095, 4095, 4095ull * 4095 + 4096ull * 4096},
                      Charge{4096, 1, 4096}, Charge{3, 4096, 3 * 4096 + 4 * 4096}, Charge{1, 1, 1},
                      Charge{4097, 1, kUnbounded}, Charge{1, 4097, kUnbounded},
                      Charge{0xffffffffu, 0xffffffffu, kUnbounded}),
    [](const ::testing::TestParamInfo<Charge>& info) {
        return std::to_string(info.param.width) + "x" + std::to_string(info.param.height);
    });

} // namespace
