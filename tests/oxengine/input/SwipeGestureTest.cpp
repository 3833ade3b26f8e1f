/*
 * Checks when a one-finger horizontal drag is reported as a left or right swipe at the lift. The
 * fixture's binding records each report's state and direction. Each case plays a TouchScript drag,
 * then the test lifts pointer 0 and expects at most one ACTIVE report, after which the gesture
 * must be IDLE with direction NONE. The expectations pin three bounds: at least 85 units of
 * travel, at least 0.6 units per millisecond, and a cosine bound met exactly by a 45 degree step.
 */
#include "oxengine/input/SwipeGesture.h"

#include "TouchScript.h"
#include "WallClock.h"

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>

#include <string>
#include <vector>

using oxengine::input::Gesture;
using oxengine::input::InputEvent;
using oxengine::input::SwipeGesture;
using oxtest::TouchScript;

namespace {

// Aliases for the direction codes the binding reads from SwipeGesture::direction.
const int NONE = SwipeGesture::SWIPE_NONE;
const int LEFT = SwipeGesture::SWIPE_LEFT;
const int RIGHT = SwipeGesture::SWIPE_RIGHT;

// The speed bound is 0.6 units per millisecond. Drags meant to be fast carry no
// pause at all; drags meant to be slow pause long enough to stay far below the
// bound however late the sleeps wake up.
const int kSlowPause = 300;

class SwipeGestureTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The binding receives the base Gesture, so direction is read through a cast. States and
        // directions are kept in parallel lists in call order.
        swipe->binding = [this](Gesture& gesture) {
            reportedStates.push_back(gesture.state());
            reportedDirections.push_back(static_cast<SwipeGesture&>(gesture).direction);
        };
    }

    boost::shared_ptr<SwipeGesture> swipe = boost::make_shared<SwipeGesture>();
    std::vector<int32_t> reportedStates;
    std::vector<int> reportedDirections;
};

struct DragCase {
    const char* name;
    TouchScript drag; // touch and moves; the test lifts the finger afterwards
    int expectedDirection; // NONE: no report
};

class SwipeDragTest : public SwipeGestureTest, public ::testing::WithParamInterface<DragCase> {};

TEST_P(SwipeDragTest, LiftReportsAValidHorizontalFlick)
{
    const DragCase& c = GetParam();
    c.drag.playTo(*swipe);
    // Every case ends with the same lift, of pointer 0 at (0, 0).
    swipe->processEvent(oxtest::touchEvent(InputEvent::ACTION_UP, 0, 0));

    // NONE means no report at all, so the direction list must stay empty.
    if (c.expectedDirection == NONE) {
        EXPECT_TRUE(reportedDirections.empty()) << "reported " << reportedDirections.front();
    } else {
        EXPECT_EQ(reportedDirections, std::vector<int>{c.expectedDirection});
        EXPECT_EQ(reportedStates, std::vector<int32_t>{Gesture::GESTURE_ACTIVE});
    }
    // Whether or not a swipe was reported, the lift leaves the gesture IDLE with its direction
    // cleared.
    EXPECT_EQ(swipe->state(), Gesture::GESTURE_IDLE);
    EXPECT_EQ(swipe->direction, SwipeGesture::SWIPE_NONE);
}

TouchScript fromCentre()
{
    // Every drag starts with pointer 0 at (200, 100), so each case travels in x by its end x minus
    // 200.
    return TouchScript().down(200, 100);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SwipeDragTest,
    ::testing::Values(
        DragCase{"fastLeft", fromCentre().moveInSteps(110, 100, 9), LEFT},
        DragCase{"fastRight", fromCentre().moveInSteps(290, 100, 9), RIGHT},
        DragCase{"distanceJustBelow", fromCentre().moveInSteps(116, 100, 4), NONE},
        DragCase{"distanceAtBound", fromCentre().moveInSteps(115, 100, 5), LEFT},
        DragCase{"slowLeft", fromCentre().wait(kSlowPause).moveInSteps(110, 100, 9), NONE},
        DragCase{"vertical", fromCentre().moveInSteps(200, 10, 9), NONE},
        DragCase{"stepAtCosineBoundLeft", fromCentre().move(130, 30), LEFT},
        DragCase{"stepAtCosineBoundRight", fromCentre().move(270, 170), RIGHT},
        DragCase{"stepJustSteeperThanBound", fromCentre().move(131, 30), NONE},
        DragCase{"diagonalStepsKeepTheDirection", fromCentre().move(100, 100).move(90, 0), LEFT},
        DragCase{"leftThenBackRight", fromCentre().move(100, 100).move(110, 100), NONE},
        DragCase{"rightThenBackLeft", fromCentre().move(300, 100).move(290, 100), NONE},
        DragCase{"slowsDownAfterTheFlick", fromCentre().move(100, 100).wait(kSlowPause).move(90, 100), NONE},
        DragCase{"restsAfterTheFlick", fromCentre().move(100, 100).wait(kSlowPause), LEFT},
        DragCase{"zeroStepAfterTheFlickIsNoMove", fromCentre().move(100, 100).wait(kSlowPause).move(100, 100),
                 LEFT},
        DragCase{"shortStepsBeforeTheBoundDoNotCount", fromCentre().move(199, 100).moveInSteps(100, 100, 3), LEFT},
        DragCase{"otherFingerIgnored", fromCentre().moveInSteps(100, 100, 5, 7), NONE}),
    [](const ::testing::TestParamInfo<DragCase>& info) { return std::string(info.param.name); });

struct PaceCase {
    const char* name;
    int milliseconds; // from the touch to the last move
    int expectedDirection;
};

class SwipePaceTest : public SwipeGestureTest, public ::testing::WithParamInterface<PaceCase> {};

TEST_P(SwipePaceTest, NinetyUnitsAreAFlickOnlyAtSixTenthsOfAUnitPerMillisecondOrFaster)
{
    const PaceCase& c = GetParam();
    // Ninety units to the left in two steps, the clock moved on by half the
    // time before each: the real time the events take adds microseconds only.
    swipe->processEvent(oxtest::touchEvent(InputEvent::ACTION_DOWN, 200, 100));
    // Half the time passes before the first move and the rest before the second, so odd totals
    // still add up exactly: 151 splits into 75 and 76.
    oxtest::WallClock::advance(c.milliseconds / 2);
    swipe->processEvent(oxtest::touchEvent(InputEvent::ACTION_MOVE, 155, 100));
    oxtest::WallClock::advance(c.milliseconds - c.milliseconds / 2);
    swipe->processEvent(oxtest::touchEvent(InputEvent::ACTION_MOVE, 110, 100));
    swipe->processEvent(oxtest::touchEvent(InputEvent::ACTION_UP, 110, 100));

    if (c.expectedDirection == NONE)
        EXPECT_TRUE(reportedDirections.empty()) << "reported " << reportedDirections.front();
    else
        EXPECT_EQ(reportedDirections, std::vector<int>{c.expectedDirection});
}

// Ninety units in 100 ms is 0.9 per millisecond, in 151 ms about 0.596, and in 200 ms 0.45. Only
// the first reaches 0.6.
INSTANTIATE_TEST_SUITE_P(Cases, SwipePaceTest,
                         ::testing::Values(PaceCase{"in100ms", 100, LEFT}, PaceCase{"in151ms", 151, NONE},
                                           PaceCase{"in200ms", 200, NONE}),
                         [](const ::testing::TestParamInfo<PaceCase>& info) { return std::string(info.param.name); });

TEST_F(SwipeGestureTest, CosineBoundIsWhatTheDiagonalStepsAbove)
{
    // The rows at the bound above rely on a 45° step computing exactly to it.
    const Eigen::Vector2f step(-70, -70);
    // This is an exact comparison with no tolerance, so the quotient must match bit for bit.
    EXPECT_EQ(step.x() / step.norm(), -0.70710677f);
}

TEST_F(SwipeGestureTest, CancelForgetsTheFlick)
{
    // The cancel drops a drag that had already gone 100 units left, so the later lift has nothing
    // to report.
    fromCentre().moveInSteps(100, 100, 5).cancel(100, 100).up(100, 100).playTo(*swipe);

    EXPECT_TRUE(reportedDirections.empty());
    EXPECT_EQ(swipe->state(), Gesture::GESTURE_IDLE);
}

TEST_F(SwipeGestureTest, FlickWithoutBindingJustResets)
{
    swipe->binding.clear();

    fromCentre().moveInSteps(100, 100, 5).playTo(*swipe);
    // Direction is already set while the finger is still down. The lift clears it even though no
    // binding receives it.
    EXPECT_EQ(swipe->direction, SwipeGesture::SWIPE_LEFT);
    swipe->processEvent(oxtest::touchEvent(InputEvent::ACTION_UP, 100, 100));

    EXPECT_EQ(swipe->state(), Gesture::GESTURE_IDLE);
    EXPECT_EQ(swipe->direction, SwipeGesture::SWIPE_NONE);
}

TEST_F(SwipeGestureTest, NewTouchAfterAnInvalidDragStartsAfresh)
{
    // The step back to the right invalidates this first drag.
    fromCentre().move(100, 100).move(110, 100).up(110, 100).playTo(*swipe);
    ASSERT_TRUE(reportedDirections.empty());

    // A new touch from (200, 100) that covers 90 units right in 3 steps is judged on its own.
    fromCentre().moveInSteps(290, 100, 3).up(290, 100).playTo(*swipe);

    EXPECT_EQ(reportedDirections, std::vector<int>{RIGHT});
}

TEST_F(SwipeGestureTest, SecondTouchDuringADragIsIgnored)
{
    // Pointer 4 touches mid-drag. Pointer 0 still travels 100 units left and is reported as LEFT.
    fromCentre().move(150, 100).down(0, 0, 4).move(100, 100).up(100, 100).playTo(*swipe);

    EXPECT_EQ(reportedDirections, std::vector<int>{LEFT});
}

} // namespace
