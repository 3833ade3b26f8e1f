/*
 * Tests LongPressGesture, which reports through its binding when a touch has lasted `duration`
 * with the followed finger kept within ten units of where it touched down. The timers are real and
 * are driven by the pump helpers, so each case plays its events and then pumps for a while. The
 * parameterised sequences cover distances right at and just past the bound, lifts and cancels,
 * other fingers, new touches, and actions the gesture logs or ignores. Other tests check that
 * reset and destruction cancel a pending press, and that duration and binding survive a reset.
 */
#include "oxengine/input/LongPressGesture.h"

#include "SyslogRecorder.h"
#include "TimerPump.h"
#include "TouchScript.h"

#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/make_shared.hpp>
#include <gtest/gtest.h>

#include <string>
#include <vector>

using boost::posix_time::milliseconds;
using oxengine::input::Gesture;
using oxengine::input::InputEvent;
using oxengine::input::LongPressGesture;
using oxtest::SyslogRecorder;
using oxtest::TouchScript;

namespace {

// Short enough to keep the tests quick; the events of a case all arrive before
// the first timer pass, so nothing depends on how fast they are played.
const int kPressMs = 60;
// Long enough for a report that is due to arrive, whatever the load.
const int kSettleMs = 400;

struct PressReport {
    int32_t state;
    Eigen::Vector2f position;
};

class LongPressGestureTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SyslogRecorder::clear();
        press->duration = milliseconds(kPressMs);
        // Records the state the gesture is in during the report, as well as the position.
        press->binding = [this](Gesture& gesture, Eigen::Vector2f position) {
            reports.push_back(PressReport{gesture.state(), position});
        };
    }

    std::vector<Eigen::Vector2f> reportedPositions() const
    {
        std::vector<Eigen::Vector2f> positions;
        for (const PressReport& report : reports)
            positions.push_back(report.position);
        return positions;
    }

    boost::shared_ptr<LongPressGesture> press = boost::make_shared<LongPressGesture>();
    std::vector<PressReport> reports;
};

TEST_F(LongPressGestureTest, DefaultDurationIsThreeSeconds)
{
    EXPECT_EQ(LongPressGesture::kDefaultDuration, boost::posix_time::seconds(3));
    EXPECT_EQ(boost::make_shared<LongPressGesture>()->duration, boost::posix_time::seconds(3));
}

TEST_F(LongPressGestureTest, ReportsWhereTheFingerTouchedOnceTheDurationHasPassed)
{
    const boost::posix_time::ptime beforeTouch = boost::posix_time::microsec_clock::universal_time();
    TouchScript().down(40, 30).playTo(*press);

    ASSERT_TRUE(oxtest::pumpTimersUntil([this] { return !reports.empty(); }));

    // The report must not come before at least kPressMs has passed since the touch.
    EXPECT_GE(boost::posix_time::microsec_clock::universal_time() - beforeTouch, milliseconds(kPressMs));
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].position, Eigen::Vector2f(40, 30));
    EXPECT_EQ(reports[0].state, Gesture::GESTURE_ACTIVE);
    // The gesture is active while reporting and idle once the report is done.
    EXPECT_EQ(press->state(), Gesture::GESTURE_IDLE);
}

TEST_F(LongPressGestureTest, DefaultPressIsNotReportedEarly)
{
    press->duration = LongPressGesture::kDefaultDuration;
    TouchScript().down(40, 30).playTo(*press);

    // With the three-second default, a 100 ms pump must bring no report.
    oxtest::pumpTimersFor(100);

    EXPECT_TRUE(reports.empty());
}

struct PressCase {
    const char* name;
    TouchScript script; // played right after the touch at (50, 50)
    std::vector<Eigen::Vector2f> expected;
    const char* expectedLog; // or null for no record
};

class LongPressSequenceTest : public LongPressGestureTest, public ::testing::WithParamInterface<PressCase> {};

TEST_P(LongPressSequenceTest, FingerMustStayWithinTenUnits)
{
    const PressCase& c = GetParam();
    // The case's script is appended after the touch, and the whole sequence is played before any
    // timer pass.
    TouchScript().down(50, 50).then(c.script).playTo(*press);

    oxtest::pumpTimersFor(kSettleMs);

    EXPECT_EQ(reportedPositions(), c.expected);
    if (c.expectedLog != nullptr)
        EXPECT_TRUE(SyslogRecorder::contains(c.expectedLog)) << ::testing::PrintToString(SyslogRecorder::messages());
    else
        EXPECT_TRUE(SyslogRecorder::messages().empty()) << ::testing::PrintToString(SyslogRecorder::messages());
}

// Uses the touch point, so only the action differs from an ordinary event.
InputEvent withAction(int32_t action)
{
    return oxtest::touchEvent(action, 50, 50);
}

const std::vector<PressCase> kPressCases = {
    {"stillFinger", TouchScript(), {{50, 50}}, nullptr},
    {"moveByTen", TouchScript().move(60, 50), {{50, 50}}, nullptr},
    {"moveByTenDiagonally", TouchScript().move(44, 42), {{50, 50}}, nullptr},
    {"moveByTenAndAHalf", TouchScript().move(60.5f, 50), {}, "Debug:oxengine/input/LongPressGesture.cpp:"},
    {"moveTooFarIsLoggedAsSuch", TouchScript().move(50, 80), {}, ":processEvent Too much move."},
    {"wandersAndComesBack", TouchScript().move(58, 50).move(42, 50).move(50, 50), {{50, 50}}, nullptr},
    {"lifted", TouchScript().up(50, 50), {}, nullptr},
    {"cancelled", TouchScript().cancel(50, 50), {}, nullptr},
    {"otherFingerMovesFar", TouchScript().move(500, 500, 1), {{50, 50}}, nullptr},
    {"otherFingerLifts", TouchScript().up(500, 500, 1), {{50, 50}}, nullptr},
    {"newTouchStartsOver", TouchScript().down(20, 10, 1), {{20, 10}}, nullptr},
    {"newTouchAfterALiftStartsOver", TouchScript().up(50, 50).down(20, 10), {{20, 10}}, nullptr},
    {"unusedActionZero", TouchScript().event(withAction(InputEvent::ACTION_NONE)), {{50, 50}},
     ":processEvent Invalid Action !"},
    {"unusedActionFive", TouchScript().event(withAction(InputEvent::ACTION_OUTSIDE)), {{50, 50}},
     ":processEvent Invalid Action !"},
    {"unknownAction", TouchScript().event(withAction(9)), {{50, 50}}, nullptr},
};

INSTANTIATE_TEST_SUITE_P(Cases, LongPressSequenceTest, ::testing::ValuesIn(kPressCases),
                         [](const ::testing::TestParamInfo<PressCase>& info) { return std::string(info.param.name); });

TEST_F(LongPressGestureTest, ResetOrDestructionCancelsThePendingPress)
{
    boost::shared_ptr<LongPressGesture> destroyed = boost::make_shared<LongPressGesture>();
    destroyed->duration = milliseconds(kPressMs);
    // Shares the binding so that both gestures feed the same reports vector.
    destroyed->binding = press->binding;
    TouchScript().down(50, 50).playTo(*press);
    TouchScript().down(50, 50).playTo(*destroyed);

    press->reset();
    destroyed.reset();
    oxtest::pumpTimersFor(kSettleMs);

    EXPECT_TRUE(reports.empty());
    // Cancelling through reset or destruction must not log a failed unregistration.
    EXPECT_FALSE(SyslogRecorder::contains("Unable to unregister timer"));
}

TEST_F(LongPressGestureTest, DurationAndBindingSurviveReset)
{
    TouchScript().down(50, 50).playTo(*press);
    press->reset();
    // Played after the reset to show the gesture still uses the set duration and binding.
    TouchScript().down(10, 10).playTo(*press);

    ASSERT_TRUE(oxtest::pumpTimersUntil([this] { return !reports.empty(); }));

    EXPECT_EQ(press->duration, milliseconds(kPressMs));
    EXPECT_EQ(reportedPositions(), (std::vector<Eigen::Vector2f>{{10, 10}}));
}

} // namespace
