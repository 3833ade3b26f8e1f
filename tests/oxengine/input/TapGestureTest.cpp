/*
 * Checks when a TapGesture reports a single, double or triple tap, and how a fire delay moves that
 * report into a timer pass. The fixture binding records the state and the position passed with
 * each report. Immediate cases play a script and expect one report at the lift that completes each
 * sequence. Delayed cases play the taps, then drive TimerScheduler through TimerPump. They check
 * that the report comes only after the delay and only once. They also check that a later event,
 * reset() or destruction cancels it.
 */
#include "oxengine/input/TapGesture.h"

#include "oxengine/core/TimerScheduler.h"

#include "SyslogRecorder.h"
#include "TimerPump.h"
#include "TouchScript.h"

#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/make_shared.hpp>
#include <gtest/gtest.h>

#include <string>
#include <vector>

using boost::posix_time::microseconds;
using boost::posix_time::milliseconds;
using oxengine::input::Gesture;
using oxengine::input::InputEvent;
using oxengine::input::TapGesture;
using oxtest::SyslogRecorder;
using oxtest::TouchScript;

namespace {

// One binding call: the state and the position the gesture passed along.
struct TapReport {
    int32_t state;
    Eigen::Vector2f position;
};

// One quick tap in place by pointer 0, with no pause between the touch and the lift.
TouchScript tap(float x, float y)
{
    return TouchScript().down(x, y).up(x, y);
}

class TapGestureTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SyslogRecorder::clear();
        bindTo(*gesture);
    }

    void bindTo(TapGesture& target)
    {
        // Also used for second gestures in some tests, so the reports of every gesture go into one
        // list in call order.
        target.binding = [this](Gesture& reporting, Eigen::Vector2f position) {
            reports.push_back(TapReport{reporting.state(), position});
        };
    }

    std::vector<Eigen::Vector2f> reportedPositions() const
    {
        std::vector<Eigen::Vector2f> positions;
        for (const TapReport& report : reports)
            positions.push_back(report.position);
        return positions;
    }

    boost::shared_ptr<TapGesture> gesture = boost::make_shared<TapGesture>();
    std::vector<TapReport> reports;
};

TEST_F(TapGestureTest, DefaultsAreOneImmediateTapOfAtMostOneAndAHalfSeconds)
{
    // Defaults are one tap, a fireDelay left as not-a-date-time so the report is not delayed, 500
    // ms between taps and 1500 ms per tap.
    EXPECT_EQ(gesture->numberOfTapNeeded, 1);
    EXPECT_TRUE(gesture->fireDelay.is_not_a_date_time());
    EXPECT_EQ(gesture->maxTapInterval, microseconds(500000));
    EXPECT_EQ(gesture->maxTapDuration, microseconds(1500000));
    EXPECT_EQ(gesture->state(), Gesture::GESTURE_IDLE);
}

struct TapCase {
    const char* name;
    int32_t taps;          // numberOfTapNeeded
    int maxIntervalMs;     // 0: the default
    int maxDurationMs;     // 0: the default
    TouchScript script;
    std::vector<Eigen::Vector2f> expected;
};

class TapSequenceTest : public TapGestureTest, public ::testing::WithParamInterface<TapCase> {};

TEST_P(TapSequenceTest, ReportsAtOnceWhereTheLastTapLifted)
{
    const TapCase& c = GetParam();
    // The field is set directly here. setNumberOfTapNeeded and its range check are tested
    // separately.
    gesture->numberOfTapNeeded = c.taps;
    if (c.maxIntervalMs > 0)
        gesture->maxTapInterval = milliseconds(c.maxIntervalMs);
    if (c.maxDurationMs > 0)
        gesture->maxTapDuration = milliseconds(c.maxDurationMs);

    c.script.playTo(*gesture);

    // Expected positions are those of the lift that completes each sequence. After all events the
    // gesture is back in IDLE.
    EXPECT_EQ(reportedPositions(), c.expected);
    for (const TapReport& report : reports)
        EXPECT_EQ(report.state, Gesture::GESTURE_ACTIVE);
    EXPECT_EQ(gesture->state(), Gesture::GESTURE_IDLE);
}

// Pauses meant to break a bound are three times the bound they break; taps
// meant to be quick carry no pause and meet the default bounds.
const std::vector<TapCase> kTapCases = {
    {"oneTap", 1, 0, 0, TouchScript().down(50, 50).up(53, 54), {{53, 54}}},
    {"liftJustInsideTheMoveBound", 1, 0, 0, TouchScript().down(50, 50).up(59.9f, 50), {{59.9f, 50}}},
    {"liftAtTheMoveBound", 1, 0, 0, TouchScript().down(50, 50).up(60, 50), {}},
    {"liftAtTheMoveBoundDiagonally", 1, 0, 0, TouchScript().down(50, 50).up(56, 58), {}},
    {"movesInBetweenAreIgnored", 1, 0, 0, TouchScript().down(50, 50).move(150, 150).up(51, 50), {{51, 50}}},
    {"heldTooLong", 1, 0, 100, TouchScript().down(50, 50).wait(300).up(50, 50), {}},
    {"cancelled", 1, 0, 0, TouchScript().down(50, 50).cancel(50, 50).up(50, 50), {}},
    {"otherFingerLiftIgnored", 1, 0, 0, TouchScript().down(50, 50, 0).up(50, 50, 1).up(52, 50, 0), {{52, 50}}},
    {"otherFingerCancelIgnored", 1, 0, 0, TouchScript().down(50, 50, 0).cancel(50, 50, 1).up(52, 50, 0), {{52, 50}}},
    {"secondTouchStartsOver", 1, 0, 0, TouchScript().down(0, 0).down(50, 50).up(51, 50), {{51, 50}}},
    {"twoPointerEventResets", 1, 0, 0,
     TouchScript()
         .down(50, 50)
         .event(oxtest::multiTouchEvent(InputEvent::ACTION_MOVE, 0, {oxtest::pointer(50, 50, 0), oxtest::pointer(90, 90, 1)}))
         .up(50, 50),
     {}},
    {"doubleTap", 2, 0, 0, tap(50, 50).down(52, 50).up(53, 50), {{53, 50}}},
    {"doubleTapNeedsTheSecondTap", 2, 0, 0, tap(50, 50), {}},
    {"doubleTapSecondTapTooLate", 2, 100, 0, tap(50, 50).wait(300).then(tap(50, 50)), {}},
    {"lateTapIsNotANewFirstTap", 2, 100, 0, tap(50, 50).wait(300).then(tap(50, 50)).then(tap(50, 50)), {}},
    {"tapsAfterALateTapStartAfresh", 2, 100, 0,
     tap(50, 50).wait(300).then(tap(50, 50)).then(tap(50, 50)).then(tap(51, 50)), {{51, 50}}},
    {"doubleTapSecondTapDragged", 2, 0, 0, tap(50, 50).down(50, 50).up(70, 50), {}},
    {"fourTapsAreTwoDoubleTaps", 2, 0, 0, tap(1, 1).then(tap(2, 2)).then(tap(3, 3)).then(tap(4, 4)), {{2, 2}, {4, 4}}},
    {"tripleTap", 3, 0, 0, tap(1, 1).then(tap(2, 2)).then(tap(3, 3)), {{3, 3}}},
    {"tripleTapNeedsTheThirdTap", 3, 0, 0, tap(1, 1).then(tap(2, 2)), {}},
};

// The move bound is 10 from the touch: a lift 9.9 away reports, one 10 away does not, and (56, 58)
// is sqrt(36 + 64) = 10 away diagonally. A second touch replaces the first, so (51, 50) is judged
// against (50, 50). With two taps needed, a late second tap is dropped and does not count as a
// first tap either, so the tap after it starts a new pair. Four quick taps make two double taps,
// reported at (2, 2) and (4, 4).
INSTANTIATE_TEST_SUITE_P(Cases, TapSequenceTest, ::testing::ValuesIn(kTapCases),
                         [](const ::testing::TestParamInfo<TapCase>& info) { return std::string(info.param.name); });

TEST_F(TapGestureTest, NumberOfTapsOutsideOneToThreeIsRefused)
{
    struct Case {
        int32_t value;
        int32_t stored;
    };
    // Values outside 1 to 3 leave the previous value in place. After 3 is accepted, 0, 4 and -1
    // each leave 3, and only 2 changes it again.
    for (const Case& c : {Case{1, 1}, Case{3, 3}, Case{0, 3}, Case{4, 3}, Case{-1, 3}, Case{2, 2}}) {
        SyslogRecorder::clear();
        gesture->setNumberOfTapNeeded(c.value);

        EXPECT_EQ(gesture->numberOfTapNeeded, c.stored) << c.value;
        // The log must carry the message naming the value exactly when that value was refused. The
        // log is cleared before each value.
        const bool refused = c.value < 1 || c.value > 3;
        EXPECT_EQ(SyslogRecorder::contains("Invalid number of tap value " + std::to_string(c.value)
                                           + ", must be between [1,3]"),
                  refused)
            << c.value;
    }
}

TEST_F(TapGestureTest, DelayedReportArrivesFromTheTimerPassAfterTheDelay)
{
    // An 80 ms delay, set before the touch.
    gesture->fireDelay = milliseconds(80);
    TouchScript().down(50, 50).playTo(*gesture);
    // Time is taken before the lift, so the measured wait covers the whole delay from the lift
    // onward.
    const boost::posix_time::ptime beforeLift = boost::posix_time::microsec_clock::universal_time();
    TouchScript().up(52, 50).playTo(*gesture);
    EXPECT_TRUE(reports.empty()) << "a delayed tap comes only from the timer pass";

    // Passes run until the report shows up, for up to five seconds.
    ASSERT_TRUE(oxtest::pumpTimersUntil([this] { return !reports.empty(); }));

    const boost::posix_time::time_duration waited = boost::posix_time::microsec_clock::universal_time() - beforeLift;
    // At least 80 ms shows the report waited for the delay and not just for the next pass.
    EXPECT_GE(waited, milliseconds(80));
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].position, Eigen::Vector2f(52, 50));
    EXPECT_EQ(reports[0].state, Gesture::GESTURE_ACTIVE);
    EXPECT_EQ(gesture->state(), Gesture::GESTURE_IDLE);
    // Further passes must not repeat the report.
    oxtest::pumpTimersFor(50);
    EXPECT_EQ(reports.size(), 1u);
}

TEST_F(TapGestureTest, DelayIsCutToWholeMillisecondsAndFiresAtTheNextPass)
{
    // 999 microseconds, zero and a negative delay each lead to a report from the very first timer
    // pass.
    for (const boost::posix_time::time_duration& delay :
         std::vector<boost::posix_time::time_duration>{microseconds(999), microseconds(0), milliseconds(-5)}) {
        reports.clear();
        gesture->fireDelay = delay;
        tap(50, 50).playTo(*gesture);

        // A single pass, called directly with no sleep before it.
        oxengine::core::TimerScheduler::getInstance()->onTriggerTimers();

        EXPECT_EQ(reports.size(), 1u) << delay;
    }
}

struct CancelCase {
    const char* name;
    InputEvent event;
};

class TapCancelTest : public TapGestureTest, public ::testing::WithParamInterface<CancelCase> {};

TEST_P(TapCancelTest, AnyEventBeforeTheDelayedReportCancelsIt)
{
    gesture->fireDelay = milliseconds(30);
    tap(50, 50).playTo(*gesture);

    // No timer pass has run since the lift, however long that took, so the
    // report is still pending when this event arrives.
    gesture->processEvent(GetParam().event);
    // 150 ms is five times the delay, so a report that was still live would have had ample time to
    // arrive.
    oxtest::pumpTimersFor(150);

    EXPECT_TRUE(reports.empty());
    EXPECT_FALSE(SyslogRecorder::contains("Unable to unregister timer"));
}

// Every kind of event counts, including a lift of another pointer and an event whose action is
// ACTION_NONE. No failure to unregister may be logged.
INSTANTIATE_TEST_SUITE_P(
    Cases, TapCancelTest,
    ::testing::Values(CancelCase{"move", oxtest::touchEvent(InputEvent::ACTION_MOVE, 50, 50)},
                      CancelCase{"touch", oxtest::touchEvent(InputEvent::ACTION_DOWN, 90, 90)},
                      CancelCase{"otherFingerLift", oxtest::touchEvent(InputEvent::ACTION_UP, 9, 9, 4)},
                      CancelCase{"cancel", oxtest::touchEvent(InputEvent::ACTION_CANCEL, 50, 50)},
                      CancelCase{"unusedAction", oxtest::touchEvent(InputEvent::ACTION_NONE, 50, 50)}),
    [](const ::testing::TestParamInfo<CancelCase>& info) { return std::string(info.param.name); });

TEST_F(TapGestureTest, ResetOrDestructionCancelsThePendingReport)
{
    // A second gesture with a pending report, held here only through this pointer. Resetting the
    // pointer tests destruction, while reset() tests the first gesture.
    boost::shared_ptr<TapGesture> destroyed = boost::make_shared<TapGesture>();
    bindTo(*destroyed);
    for (TapGesture* pending : {gesture.get(), destroyed.get()}) {
        pending->fireDelay = milliseconds(30);
        tap(50, 50).playTo(*pending);
    }

    gesture->reset();
    destroyed.reset();
    oxtest::pumpTimersFor(150);

    EXPECT_TRUE(reports.empty());
    EXPECT_FALSE(SyslogRecorder::contains("Unable to unregister timer"));
}

TEST_F(TapGestureTest, ReportMayCancelAnotherPendingTapFromTheTimerPass)
{
    boost::shared_ptr<TapGesture> other = boost::make_shared<TapGesture>();
    bindTo(*other);
    // The other report is due 1000 ms after its lift, well inside the 1300 ms pump, so only the
    // reset made from the first report can stop it.
    other->fireDelay = milliseconds(1000);
    gesture->fireDelay = milliseconds(10);
    // Captures by reference. reports and other both outlive the pump below.
    gesture->binding = [&](Gesture&, Eigen::Vector2f position) {
        reports.push_back(TapReport{Gesture::GESTURE_ACTIVE, position});
        other->reset();
    };
    tap(50, 50).playTo(*gesture);
    tap(70, 70).playTo(*other);

    // The first report runs with the scheduler's mutex held; the reset it
    // makes takes that mutex again to unregister the other timer.
    oxtest::pumpTimersFor(1300);

    // Only the first tap arrives. The second, cancelled from within the first report, never fires.
    EXPECT_EQ(reportedPositions(), (std::vector<Eigen::Vector2f>{{50, 50}}));
    EXPECT_FALSE(SyslogRecorder::contains("Deadlock"));
    EXPECT_FALSE(SyslogRecorder::contains("Unable to unregister timer"));
}

} // namespace
