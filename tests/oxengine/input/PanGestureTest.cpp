/*
 * Tests PanGesture. After a touch, the first move away from the origin sets the start, and a later
 * move at least five units from the start makes the pan ACTIVE without a report. Each further move
 * reports through the binding, with translation measured from the start and delta from the
 * previous move. A release reports STOP then IDLE after a drag, or only IDLE before one, and keeps
 * the last values until the next event. A move without the followed finger ends the drag with an
 * IDLE report and a log record. The tests also cover other fingers, the client-owned offset, and
 * having no binding.
 */
#include "oxengine/input/PanGesture.h"

#include "SyslogRecorder.h"
#include "TouchScript.h"

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>

#include <string>
#include <vector>

using oxengine::input::Gesture;
using oxengine::input::InputEvent;
using oxengine::input::PanGesture;
using oxtest::SyslogRecorder;
using oxtest::TouchScript;

namespace {

struct PanReport {
    int32_t state;
    Eigen::Vector2f translation;
    Eigen::Vector2f delta;
};

class PanGestureTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SyslogRecorder::clear();
        pan->binding = [this](Gesture& gesture) {
            PanGesture& reporting = static_cast<PanGesture&>(gesture);
            // Copies state, translation and delta at the moment of the report, since the gesture
            // changes them afterwards.
            reports.push_back(PanReport{reporting.state(), reporting.translation, reporting.delta});
        };
    }

    std::vector<int32_t> reportedStates() const
    {
        std::vector<int32_t> states;
        for (const PanReport& report : reports)
            states.push_back(report.state);
        return states;
    }

    boost::shared_ptr<PanGesture> pan = boost::make_shared<PanGesture>();
    std::vector<PanReport> reports;
};

const int32_t IDLE = Gesture::GESTURE_IDLE;
const int32_t STOP = Gesture::GESTURE_STOP;
const int32_t ACTIVE = Gesture::GESTURE_ACTIVE;

TEST_F(PanGestureTest, ReportsTranslationFromTheFirstMoveAndDeltaFromThePreviousReport)
{
    // (10, 10) sets the start, and (13, 14) is exactly 5 away, so it activates without a report.
    TouchScript().down(5, 5).move(10, 10).move(13, 14).playTo(*pan);
    EXPECT_EQ(pan->state(), ACTIVE);
    EXPECT_TRUE(reports.empty()) << "activation itself is not reported";

    TouchScript().move(20, 20).move(21, 25).playTo(*pan);

    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0].state, ACTIVE);
    EXPECT_EQ(reports[0].translation, Eigen::Vector2f(10, 10));
    // The first delta is measured from the activating move: (20, 20) - (13, 14) = (7, 6).
    EXPECT_EQ(reports[0].delta, Eigen::Vector2f(7, 6));
    // (21, 25) - (10, 10) = (11, 15); the delta from (20, 20) is (1, 5).
    EXPECT_EQ(reports[1].translation, Eigen::Vector2f(11, 15));
    EXPECT_EQ(reports[1].delta, Eigen::Vector2f(1, 5));
}

struct ThresholdCase {
    const char* name;
    float x, y; // the move after the one at (10, 10) that sets the start
    int32_t expectedState;
};

class PanThresholdTest : public PanGestureTest, public ::testing::WithParamInterface<ThresholdCase> {};

TEST_P(PanThresholdTest, StartsOnlyFiveUnitsAwayFromTheFirstMove)
{
    TouchScript().down(0, 30).move(10, 10).move(GetParam().x, GetParam().y).playTo(*pan);

    EXPECT_EQ(pan->state(), GetParam().expectedState);
    EXPECT_TRUE(reports.empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, PanThresholdTest,
                         ::testing::Values(ThresholdCase{"justBelow", 13, 13.9f, STOP},
                                           ThresholdCase{"atBound", 13, 14, ACTIVE},
                                           ThresholdCase{"atBoundBackwards", 5, 10, ACTIVE},
                                           ThresholdCase{"sameSpot", 10, 10, STOP}),
                         [](const ::testing::TestParamInfo<ThresholdCase>& info) { return std::string(info.param.name); });

TEST_F(PanGestureTest, MoveExactlyAtTheOriginDoesNotSetTheStart)
{
    // If (0, 0) had become the start, (3, 4) would have been 5 away and activated; STOP shows that
    // (3, 4) is the start.
    TouchScript().down(0, 0).move(0, 0).move(3, 4).playTo(*pan);
    EXPECT_EQ(pan->state(), STOP) << "(3, 4) must have become the start";

    TouchScript().move(6, 8).move(7, 8).playTo(*pan);

    ASSERT_EQ(reports.size(), 1u);
    // (6, 8) is 5 from (3, 4) and activates, so the one report is for (7, 8): (7, 8) - (3, 4) =
    // (4, 4).
    EXPECT_EQ(reports[0].translation, Eigen::Vector2f(4, 4));
}

struct ReleaseCase {
    const char* name;
    bool dragged; // whether the drag became a pan before the release
    int32_t releaseAction;
    std::vector<int32_t> expectedReports; // states of the reports the release makes
};

class PanReleaseTest : public PanGestureTest, public ::testing::WithParamInterface<ReleaseCase> {};

TEST_P(PanReleaseTest, ReleaseEndsTheDragWithItsReports)
{
    const ReleaseCase& c = GetParam();
    TouchScript touch;
    touch.down(50, 50);
    // (50, 50) sets the start, (60, 50) activates, and (70, 52) gives translation (20, 2) and
    // delta (10, 2).
    if (c.dragged)
        touch.move(50, 50).move(60, 50).move(70, 52);
    touch.playTo(*pan);
    // Drops the drag's reports so that only those caused by the release are compared.
    reports.clear();

    pan->processEvent(oxtest::touchEvent(c.releaseAction, 70, 52));

    EXPECT_EQ(reportedStates(), c.expectedReports);
    EXPECT_EQ(pan->state(), IDLE);
    if (c.dragged) {
        // The release keeps the last move's values: the client reads delta as
        // the speed the finger let go with.
        for (const PanReport& report : reports) {
            EXPECT_EQ(report.translation, Eigen::Vector2f(20, 2));
            EXPECT_EQ(report.delta, Eigen::Vector2f(10, 2));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PanReleaseTest,
    ::testing::Values(ReleaseCase{"liftAfterDrag", true, InputEvent::ACTION_UP, {STOP, IDLE}},
                      ReleaseCase{"cancelAfterDrag", true, InputEvent::ACTION_CANCEL, {STOP, IDLE}},
                      ReleaseCase{"liftOfATouch", false, InputEvent::ACTION_UP, {IDLE}},
                      ReleaseCase{"cancelOfATouch", false, InputEvent::ACTION_CANCEL, {IDLE}}),
    [](const ::testing::TestParamInfo<ReleaseCase>& info) { return std::string(info.param.name); });

TEST_F(PanGestureTest, ReleasedValuesStayReadableUntilTheNextEvent)
{
    TouchScript().down(50, 50).move(50, 50).move(60, 50).move(70, 52).up(70, 52).playTo(*pan);
    EXPECT_EQ(pan->translation, Eigen::Vector2f(20, 2));
    EXPECT_EQ(pan->delta, Eigen::Vector2f(10, 2));

    // The next event clears the released values, and a move with no touch before it leaves the pan
    // idle.
    pan->processEvent(oxtest::touchEvent(InputEvent::ACTION_MOVE, 1, 1));

    EXPECT_EQ(pan->translation, Eigen::Vector2f::Zero());
    EXPECT_EQ(pan->delta, Eigen::Vector2f::Zero());
    EXPECT_EQ(pan->state(), IDLE) << "a move without a touch starts nothing";
}

TEST_F(PanGestureTest, EventsOfOtherFingersDoNotEndTheDrag)
{
    TouchScript().down(50, 50, 1).move(50, 50, 1).move(60, 50, 1).playTo(*pan);

    // Finger 2 touching, lifting and cancelling does not end the drag followed on finger 1.
    TouchScript().down(10, 10, 2).up(10, 10, 2).cancel(10, 10, 2).playTo(*pan);

    EXPECT_EQ(pan->state(), ACTIVE);
    EXPECT_TRUE(reports.empty());
}

struct LostPointerCase {
    const char* name;
    TouchScript before; // brings the pan into the state under test
    std::string expectedLog;
};

class PanLostPointerTest : public PanGestureTest, public ::testing::WithParamInterface<LostPointerCase> {};

TEST_P(PanLostPointerTest, MoveWithoutTheFollowedFingerEndsTheDrag)
{
    GetParam().before.playTo(*pan);
    reports.clear();
    SyslogRecorder::clear();

    // The event carries only pointer id 8, so the finger being followed (id 3) cannot be found.
    pan->processEvent(oxtest::touchEvent(InputEvent::ACTION_MOVE, 90, 90, 8));

    EXPECT_EQ(reportedStates(), std::vector<int32_t>{IDLE});
    EXPECT_EQ(pan->state(), IDLE);
    EXPECT_TRUE(SyslogRecorder::contains(GetParam().expectedLog)) << ::testing::PrintToString(SyslogRecorder::messages());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PanLostPointerTest,
    ::testing::Values(
        LostPointerCase{"touched", TouchScript().down(50, 50, 3),
                        ":processEvent Invalid pointer index for reference pointer id 3"},
        LostPointerCase{"moving", TouchScript().down(50, 50, 3).move(50, 50, 3),
                        ":processEvent Invalid pointer index for reference pointer id 3"},
        LostPointerCase{"panning", TouchScript().down(50, 50, 3).move(50, 50, 3).move(60, 60, 3),
                        ":processEvent Invalid pointer index for reference pointer id 3"},
        LostPointerCase{"touchedByFingerWithoutId", TouchScript().down(50, 50, -1),
                        ":processEvent Unable to find reference pointer id for MOVE pan gesture."}),
    [](const ::testing::TestParamInfo<LostPointerCase>& info) { return std::string(info.param.name); });

TEST_F(PanGestureTest, OffsetBelongsToTheClient)
{
    pan->offset = Eigen::Vector2f(3, -4);

    // A whole drag, a release, a new touch and then a reset must all leave the client's offset as
    // it was.
    TouchScript().down(50, 50).move(50, 50).move(60, 50).move(70, 50).up(70, 50).down(0, 0).playTo(*pan);
    pan->reset();

    EXPECT_EQ(pan->offset, Eigen::Vector2f(3, -4));
}

TEST_F(PanGestureTest, DragWithoutBindingIsFollowedSilently)
{
    // With no binding there are no reports, yet translation and state still follow the drag.
    pan->binding.clear();

    TouchScript().down(50, 50).move(50, 50).move(60, 50).move(70, 50).playTo(*pan);
    EXPECT_EQ(pan->state(), ACTIVE);
    EXPECT_EQ(pan->translation, Eigen::Vector2f(20, 0));

    pan->processEvent(oxtest::touchEvent(InputEvent::ACTION_UP, 70, 50));
    EXPECT_EQ(pan->state(), IDLE);
}

} // namespace
