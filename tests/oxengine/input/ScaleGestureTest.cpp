/*
 * Drives a ScaleGesture with scripted touches and checks what its binding reports and which state
 * it ends in. The fixture installs a binding that records each report's state and scale. Each test
 * plays TouchScript sequences through play() or calls processEvent directly. The expectations pin
 * three rules. A pinch becomes active once its two fingers are at least 20 apart. Each report
 * carries the current finger distance divided by the distance at activation. Lifting or cancelling
 * a finger ends an active pinch with one STOP report.
 */
#include "oxengine/input/ScaleGesture.h"

#include "SyslogRecorder.h"
#include "TouchScript.h"

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>

#include <string>
#include <vector>

using oxengine::input::Gesture;
using oxengine::input::InputEvent;
using oxengine::input::ScaleGesture;
using oxtest::SyslogRecorder;
using oxtest::TouchScript;

namespace {

// Short names for the gesture states, so the expected state lists below stay readable.
const int32_t IDLE = Gesture::GESTURE_IDLE;
const int32_t STOP = Gesture::GESTURE_STOP;
const int32_t ACTIVE = Gesture::GESTURE_ACTIVE;

struct ScaleReport {
    int32_t state;
    float scale;
};

class ScaleGestureTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SyslogRecorder::clear();
        // The binding receives the base Gesture, so the cast is needed to read scale. Recording
        // state and scale together lets tests check both the order of states and the value each
        // report carried.
        pinch->binding = [this](Gesture& gesture) {
            reports.push_back(ScaleReport{gesture.state(), static_cast<ScaleGesture&>(gesture).scale});
        };
    }

    // Two fingers down, each seen moving once where it touched.
    static TouchScript twoFingers(float x0, float y0, float x1, float y1)
    {
        return TouchScript().down(x0, y0, 0).down(x1, y1, 1).move(x0, y0, 0).move(x1, y1, 1);
    }

    void play(const TouchScript& script)
    {
        script.playTo(*pinch);
    }

    std::vector<int32_t> reportedStates() const
    {
        std::vector<int32_t> states;
        for (const ScaleReport& report : reports)
            states.push_back(report.state);
        return states;
    }

    // gtest builds a new fixture for each test, so no gesture state carries from one test into the
    // next.
    boost::shared_ptr<ScaleGesture> pinch = boost::make_shared<ScaleGesture>();
    std::vector<ScaleReport> reports;
};

TEST_F(ScaleGestureTest, FirstTouchIsReportedWhileStillIdle)
{
    // A lone finger with id 4 is reported once while the state is still IDLE. The gesture then
    // waits in STOP for a second finger, and the debug log names that pointer id.
    play(TouchScript().down(100, 100, 4));

    EXPECT_EQ(reportedStates(), std::vector<int32_t>{IDLE});
    EXPECT_EQ(pinch->state(), STOP);
    EXPECT_TRUE(SyslogRecorder::contains("Debug:oxengine/input/ScaleGesture.cpp:"));
    EXPECT_TRUE(SyslogRecorder::contains(":processEvent Reference pointer found 4 -> go to GESTURE_STOP state"));
}

TEST_F(ScaleGestureTest, ReportsTheRatioOfFingerDistances)
{
    // The activation distance is from (100, 100) to (112, 116), which is sqrt(144 + 256) = 20.
    play(twoFingers(100, 100, 112, 116));
    EXPECT_EQ(pinch->state(), ACTIVE);
    reports.clear();

    // (124, 132) is 40 from finger 0, so 40 / 20 = 2.0. (106, 108) is 10 away, so 10 / 20 = 0.5.
    play(TouchScript().move(124, 132, 1).move(106, 108, 1));

    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0].state, ACTIVE);
    EXPECT_FLOAT_EQ(reports[0].scale, 2.0f);
    EXPECT_FLOAT_EQ(reports[1].scale, 0.5f);
}

TEST_F(ScaleGestureTest, EventWithBothFingersRefreshesBoth)
{
    play(twoFingers(100, 100, 120, 100));
    reports.clear();
    SyslogRecorder::clear();

    // One move that carries both pointers updates each of them. Going from 90 to 130 gives a
    // distance of 40 against the initial 20, so the scale is 2.0, and neither id is left
    // unmatched.
    pinch->processEvent(oxtest::multiTouchEvent(InputEvent::ACTION_MOVE, 0,
                                                {oxtest::pointer(90, 100, 0), oxtest::pointer(130, 100, 1)}));

    ASSERT_EQ(reports.size(), 1u);
    EXPECT_FLOAT_EQ(reports[0].scale, 2.0f);
    EXPECT_FALSE(SyslogRecorder::contains("Unable to find pointer id"));
}

struct ActivationCase {
    const char* name;
    float x0, y0, x1, y1;
    int32_t expectedState;
};

class ScaleActivationTest : public ScaleGestureTest, public ::testing::WithParamInterface<ActivationCase> {};

TEST_P(ScaleActivationTest, ActivatesSilentlyOnceTheFingersAreTwentyApart)
{
    const ActivationCase& c = GetParam();
    play(twoFingers(c.x0, c.y0, c.x1, c.y1));

    // Activation itself sends no report, so the single IDLE entry is the first touch whatever
    // state the case ends in.
    EXPECT_EQ(pinch->state(), c.expectedState);
    EXPECT_EQ(reportedStates(), std::vector<int32_t>{IDLE}) << "only the first touch is reported";
}

// atBound is exactly 20 apart and activates. justBelow is 19.9 apart and stays in STOP. Two
// fingers on one spot never activate. A pair with one finger at (0, 0) is expected to stay in STOP
// even though it is 30 apart.
INSTANTIATE_TEST_SUITE_P(
    Cases, ScaleActivationTest,
    ::testing::Values(ActivationCase{"atBound", 100, 100, 112, 116, ACTIVE},
                      ActivationCase{"justBelow", 100, 100, 119.9f, 100, STOP},
                      ActivationCase{"sameSpot", 50, 50, 50, 50, STOP},
                      ActivationCase{"fingerAtTheOrigin", 0, 0, 30, 0, STOP}),
    [](const ::testing::TestParamInfo<ActivationCase>& info) { return std::string(info.param.name); });

TEST_F(ScaleGestureTest, FingersNineteenApartNeverActivate)
{
    // Finger 1 circles finger 0 at radius 19 (up, left, down) and then goes to (113, 113), about
    // 18.4 away, so the bound of 20 is never reached.
    play(twoFingers(100, 100, 119, 100).move(100, 119, 1).move(81, 100, 1).move(100, 81, 1).move(113, 113, 1));

    EXPECT_EQ(pinch->state(), STOP);
}

struct ReleaseCase {
    const char* name;
    TouchScript release;
    std::vector<int32_t> expectedReports;
    int32_t expectedState;
};

class ScaleReleaseTest : public ScaleGestureTest, public ::testing::WithParamInterface<ReleaseCase> {};

TEST_P(ScaleReleaseTest, LiftingAFingerEndsTheActivePinchOnce)
{
    // Every case starts from an active pinch at scale 2.0: distance 20 at activation, then 40
    // after finger 1 moves.
    play(twoFingers(100, 100, 112, 116).move(124, 132, 1));
    reports.clear();

    play(GetParam().release);

    EXPECT_EQ(reportedStates(), GetParam().expectedReports);
    for (const ScaleReport& report : reports)
        EXPECT_FLOAT_EQ(report.scale, 2.0f) << "the end keeps the last scale";
    EXPECT_EQ(pinch->state(), GetParam().expectedState);
}

// Lifting or cancelling either finger, or a third finger touching and lifting, each yields exactly
// one STOP report. With both fingers up the gesture returns to IDLE. A later move of the remaining
// finger reports nothing more.
INSTANTIATE_TEST_SUITE_P(
    Cases, ScaleReleaseTest,
    ::testing::Values(ReleaseCase{"secondLifted", TouchScript().up(124, 132, 1), {STOP}, STOP},
                      ReleaseCase{"firstLifted", TouchScript().up(100, 100, 0), {STOP}, STOP},
                      ReleaseCase{"secondCancelled", TouchScript().cancel(124, 132, 1), {STOP}, STOP},
                      ReleaseCase{"thirdFingerLifted", TouchScript().down(5, 5, 2).up(5, 5, 2), {STOP}, STOP},
                      ReleaseCase{"bothLifted", TouchScript().up(124, 132, 1).up(100, 100, 0), {STOP}, IDLE},
                      ReleaseCase{"remainingFingerMoves", TouchScript().up(124, 132, 1).move(150, 150, 0),
                                  {STOP}, STOP}),
    [](const ::testing::TestParamInfo<ReleaseCase>& info) { return std::string(info.param.name); });

TEST_F(ScaleGestureTest, RemainingFingerLeadsTheNextPinchWithANewInitialDistance)
{
    // After finger 0 lifts, finger 1 stays behind at (124, 132).
    play(twoFingers(100, 100, 112, 116).move(124, 132, 1).up(100, 100, 0));
    ASSERT_EQ(pinch->state(), STOP);

    // New finger 5 touches 40 below finger 1. Both moves restate the positions, so activation
    // takes 40 as the new initial distance.
    play(TouchScript().down(124, 172, 5).move(124, 132, 1).move(124, 172, 5));
    ASSERT_EQ(pinch->state(), ACTIVE);
    reports.clear();
    // Moving to (124, 212) makes the distance 80, and 80 / 40 = 2.0. Keeping the old distance of
    // 20 would have given 4.0.
    play(TouchScript().move(124, 212, 5));

    ASSERT_EQ(reports.size(), 1u);
    EXPECT_FLOAT_EQ(reports[0].scale, 2.0f);
}

TEST_F(ScaleGestureTest, LiftsBeforeActivationReportNothing)
{
    // Fingers only 5 apart never activate, so their lifts produce no STOP report and the gesture
    // ends in IDLE.
    play(TouchScript().down(100, 100, 0).down(105, 100, 1).up(105, 100, 1).up(100, 100, 0));

    EXPECT_EQ(reportedStates(), std::vector<int32_t>{IDLE});
    EXPECT_EQ(pinch->state(), IDLE);
}

TEST_F(ScaleGestureTest, ActiveMoveWithoutBindingIsLoggedAndResets)
{
    play(twoFingers(100, 100, 112, 116));
    // With the binding emptied, the next active move logs an error and drops the gesture back to
    // IDLE.
    pinch->binding.clear();

    play(TouchScript().move(124, 132, 1));

    EXPECT_TRUE(SyslogRecorder::contains("Error:oxengine/input/ScaleGesture.cpp:"));
    EXPECT_TRUE(SyslogRecorder::contains(":processEvent Binding for scale detector not set !"));
    EXPECT_EQ(pinch->state(), IDLE);
}

TEST_F(ScaleGestureTest, BaseScaleBelongsToTheClient)
{
    // baseScale is set by the client. Neither the pinch nor reset() is expected to overwrite it,
    // while scale keeps the 2.0 from the last move.
    pinch->baseScale = 2.5f;

    play(twoFingers(100, 100, 112, 116).move(124, 132, 1).up(124, 132, 1).up(100, 100, 0));
    pinch->reset();

    EXPECT_FLOAT_EQ(pinch->baseScale, 2.5f);
    EXPECT_FLOAT_EQ(pinch->scale, 2.0f) << "reset keeps the last scale";
}

} // namespace
