/*
 * Drives Animation from pending to stopped on the real clock. Each test builds a shared animation
 * of one key, records the callbacks and value-handler calls in a Journal, calls update, and checks
 * the state, the progress, the order of events and the messages captured by SyslogRecorder. On the
 * first running update the from values come before onStart. While running, each update gives
 * values and then onUpdate. Once the period is over, it gives the to values, onUpdate and onStop.
 * The easing function is also checked directly as a plain function of t.
 */
#include "oxengine/renderer/Animation.h"

#include "SyslogRecorder.h"

#include <boost/bind/bind.hpp>
#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/function.hpp>
#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using oxengine::renderer::Animation;
using oxtest::SyslogRecorder;
using ::testing::ElementsAre;
namespace pt = boost::posix_time;

namespace {

// The wall clock cannot be driven from a test, so these tests place the
// animation's period relative to now with its delay: far in the future, far in
// the past, or hours long around now. The few milliseconds a sanitizer build
// may take between construction and update are then far inside every margin.
const pt::time_duration kLong = pt::hours(1);

// Writes every callback and handler call in order, as "onStart",
// "zoomScale=1.5", ...
class Journal {
public:
    // Replaces the three callbacks with ones that append their own name; a test that sets onStart
    // afterwards drops the journal's entry for it.
    void watch(Animation& animation)
    {
        animation.onStart = [this](Animation&) { events.push_back("onStart"); };
        animation.onUpdate = [this](Animation&) { events.push_back("onUpdate"); };
        animation.onStop = [this](Animation&) { events.push_back("onStop"); };
    }
    // Each call appends key=value, taken from the entry's key, and keeps the value in lastValue
    // for numeric checks.
    Animation::ValueHandler handler()
    {
        return [this](Animation&, const Animation::ValueEntry& entry, float value) {
            std::ostringstream event;
            event << entry.first << "=" << value;
            events.push_back(event.str());
            lastValue = value;
        };
    }

    std::vector<std::string> events;
    // Stays NaN until a handler runs, so a numeric check against it fails if no value was
    // delivered.
    float lastValue = NAN;
};

class AnimationTest : public ::testing::Test {
protected:
    void SetUp() override { SyslogRecorder::clear(); }

    // An animation of one key from 2 to 10 whose period began `ago` before now.
    boost::shared_ptr<Animation> makeAnimation(pt::time_duration duration, pt::time_duration ago)
    {
        // The third argument is the delay: negating ago puts the begin in the past for a positive
        // ago and in the future for a negative one.
        boost::shared_ptr<Animation> animation = boost::make_shared<Animation>("zoom", duration, -ago);
        animation->addAnimationForKey("zoomScale", 2, 10, journal.handler());
        journal.watch(*animation);
        return animation;
    }

    Journal journal;
};

// --- the course of an animation

TEST_F(AnimationTest, BeforeItsBeginTimeAnUpdateDoesNothing)
{
    // An ago of -kLong puts the begin an hour ahead, so the period has not started yet.
    boost::shared_ptr<Animation> animation = makeAnimation(pt::millisec(400), -kLong);

    animation->update(0.03);

    EXPECT_EQ(animation->state, Animation::ANIMATION_PENDING);
    EXPECT_TRUE(journal.events.empty());
    // Marked stopped before release because destroying a pending or running animation calls onStop
    // and logs a warning, while a stopped one does neither.
    animation->state = Animation::ANIMATION_STOPPED;
}

TEST_F(AnimationTest, StartsWithTheFromValuesThenRunsThroughTheInterpolator)
{
    boost::shared_ptr<Animation> animation = makeAnimation(kLong, pt::seconds(0));

    // The first update is the start step: it delivers the from value 2 and then calls onStart,
    // with no onUpdate.
    animation->update(0);
    EXPECT_EQ(animation->state, Animation::ANIMATION_RUNNING);
    EXPECT_THAT(journal.events, ElementsAre("zoomScale=2", "onStart"));

    // The second update interpolates; an hour-long period begun just now gives a progress near 0,
    // so the eased value stays near 2.
    animation->update(0);
    EXPECT_EQ(animation->state, Animation::ANIMATION_RUNNING);
    ASSERT_EQ(journal.events.size(), 4u);
    EXPECT_EQ(journal.events[3], "onUpdate");
    EXPECT_NEAR(journal.lastValue, 2, 1e-3);
    EXPECT_LT(animation->progress, 1e-3);
    animation->state = Animation::ANIMATION_STOPPED;
}

TEST_F(AnimationTest, ProgressAndValuesFollowTheWallClock)
{
    struct Case {
        pt::time_duration ago;
        float progress;
        float value; // from 2 to 10 with the default easing
    };
    // Progress is ago / 400 s. For 0.25 the ease-in half gives 2 * 0.25^2 = 0.125 of the range, so
    // 2 + 8 * 0.125 = 3. The case for 0.75 mirrors this to 0.875.
    const Case cases[] = {
        {pt::seconds(100), 0.25f, 2 + 8 * 0.125f},
        {pt::seconds(200), 0.5f, 6},
        {pt::seconds(300), 0.75f, 2 + 8 * 0.875f},
    };
    for (const Case& c : cases) {
        boost::shared_ptr<Animation> animation = makeAnimation(pt::seconds(400), c.ago);
        // The first update only delivers the from values; the second computes the progress and the
        // eased value.
        animation->update(0);
        animation->update(0);
        EXPECT_NEAR(animation->progress, c.progress, 1e-3) << c.ago;
        EXPECT_NEAR(journal.lastValue, c.value, 1e-2) << c.ago;
        animation->state = Animation::ANIMATION_STOPPED;
    }
}

TEST_F(AnimationTest, ProgressMovesInWholeMilliseconds)
{
    // 1000.9 ms long: the length counts as 1000 whole milliseconds, so a
    // progress made of whole milliseconds is a multiple of 1/1000.
    boost::shared_ptr<Animation> animation = makeAnimation(pt::microsec(1000900), pt::seconds(0));
    animation->update(0);
    // Seven milliseconds in whole-millisecond steps give at least 7 thousandths; the bound of 6.5
    // accepts 7 and rejects 6.
    std::this_thread::sleep_for(std::chrono::milliseconds(7));

    animation->update(0);

    // If the two updates took longer than the 1000 ms period, the animation has already finished
    // and the progress check does not apply.
    if (animation->state == Animation::ANIMATION_RUNNING) {
        const float thousandths = animation->progress * 1000;
        EXPECT_GT(thousandths, 6.5f);
        EXPECT_NEAR(thousandths, std::round(thousandths), 1e-3f);
        animation->state = Animation::ANIMATION_STOPPED;
    } else {
        GTEST_SKIP() << "the machine took a second between two updates";
    }
}

TEST_F(AnimationTest, ReachingTheEndDeliversTheToValuesThenUpdateAndStop)
{
    boost::shared_ptr<Animation> animation = makeAnimation(kLong, pt::seconds(0));
    animation->update(0);
    journal.events.clear();
    // A period of one microsecond plus a 2 ms sleep puts now past the end without waiting an hour.
    animation->period = pt::time_period(animation->period.begin(), pt::microsec(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(2));

    // The closing step delivers the to value 10 exactly and sets progress to exactly 1.
    animation->update(0);

    EXPECT_THAT(journal.events, ElementsAre("zoomScale=10", "onUpdate", "onStop"));
    EXPECT_EQ(animation->state, Animation::ANIMATION_STOPPED);
    EXPECT_EQ(animation->progress, 1);
}

TEST_F(AnimationTest, APeriodAlreadyOverFinishesWithoutStarting)
{
    const pt::time_duration durations[] = {pt::millisec(400), pt::seconds(0)};
    for (const pt::time_duration& duration : durations) {
        journal.events.clear();
        // The period ended a second ago, so the first update goes straight to the closing step,
        // with no from value and no onStart; this holds for a zero duration too.
        boost::shared_ptr<Animation> animation = makeAnimation(duration, duration + pt::seconds(1));

        animation->update(0);

        EXPECT_THAT(journal.events, ElementsAre("zoomScale=10", "onUpdate", "onStop")) << duration;
        EXPECT_EQ(animation->state, Animation::ANIMATION_STOPPED);
    }
}

TEST_F(AnimationTest, AZeroDurationFinishesAtTheFirstUpdate)
{
    boost::shared_ptr<Animation> animation = makeAnimation(pt::seconds(0), pt::seconds(0));

    animation->update(0);

    EXPECT_THAT(journal.events, ElementsAre("zoomScale=10", "onUpdate", "onStop"));
}

TEST_F(AnimationTest, AStoppedAnimationIgnoresUpdates)
{
    // A zero duration that ended a second ago: the first update finishes it, so the later update
    // and the release both meet a stopped animation.
    boost::shared_ptr<Animation> animation = makeAnimation(pt::seconds(0), pt::seconds(1));
    animation->update(0);
    journal.events.clear();

    animation->update(0);
    animation.reset();

    // Neither events nor log records appear: the destructor of a stopped animation neither calls
    // onStop nor warns.
    EXPECT_TRUE(journal.events.empty());
    EXPECT_TRUE(SyslogRecorder::records().empty());
}

TEST_F(AnimationTest, AnUpdateFromInsideTheStartStepDoesNothing)
{
    boost::shared_ptr<Animation> animation = makeAnimation(kLong, pt::seconds(0));
    std::vector<Animation::State> seen;
    // This replaces the journal's onStart, so only the handler's event is recorded; the nested
    // update sees ANIMATION_STARTING and must leave that state alone.
    animation->onStart = [&seen](Animation& a) {
        seen.push_back(a.state);
        a.update(0);
        seen.push_back(a.state);
    };

    animation->update(0);

    EXPECT_THAT(seen, ElementsAre(Animation::ANIMATION_STARTING, Animation::ANIMATION_STARTING));
    EXPECT_THAT(journal.events, ElementsAre("zoomScale=2"));
    animation->state = Animation::ANIMATION_STOPPED;
}

TEST_F(AnimationTest, EveryKeyIsAnimated)
{
    boost::shared_ptr<Animation> animation = makeAnimation(pt::seconds(0), pt::seconds(1));
    // The second key also reports to the journal; the order across keys is not fixed, hence the
    // unordered match.
    animation->addAnimationForKey("documentScroll", -3, 7, journal.handler());

    animation->update(0);

    EXPECT_THAT(journal.events, ::testing::UnorderedElementsAre("zoomScale=10", "documentScroll=7", "onUpdate",
                                                                "onStop"));
}

// --- keys

TEST_F(AnimationTest, ASecondRegistrationOfAKeyIsRefusedAndLogged)
{
    boost::shared_ptr<Animation> animation = makeAnimation(pt::seconds(0), pt::seconds(1));
    bool secondCalled = false;

    // Registering the same key again is refused with an error log, so only the first handler runs
    // and the final value is that key's 10.
    animation->addAnimationForKey("zoomScale", 50, 60,
                                  [&secondCalled](Animation&, const Animation::ValueEntry&, float) { secondCalled = true; });
    animation->update(0);

    EXPECT_FALSE(secondCalled);
    EXPECT_EQ(journal.lastValue, 10);
    ASSERT_EQ(SyslogRecorder::records().size(), 1u);
    // Each message carries the level and source file before the function name and text; the test
    // pins the prefix and suffix and leaves what lies between free.
    EXPECT_THAT(SyslogRecorder::messages()[0], ::testing::StartsWith("Error:oxengine/renderer/Animation.cpp:"));
    EXPECT_THAT(SyslogRecorder::messages()[0],
                ::testing::EndsWith(":addAnimationForKey Unable to insert animation for key zoomScale"));
}

TEST_F(AnimationTest, RemovingAKeyReportsWhetherItWasThere)
{
    boost::shared_ptr<Animation> animation = makeAnimation(pt::seconds(0), pt::seconds(1));

    // Returns how many entries were removed: 1, then 0 once the key is gone.
    EXPECT_EQ(animation->removeAnimationForKey("zoomScale"), 1u);
    EXPECT_EQ(animation->removeAnimationForKey("zoomScale"), 0u);
    animation->update(0);
    // With no keys left, the closing step still calls onUpdate and onStop.
    EXPECT_THAT(journal.events, ElementsAre("onUpdate", "onStop"));
}

TEST_F(AnimationTest, AValueWithoutHandlerIsWarnedAboutAtEachStep)
{
    // Built without a journal, so only the log is observed; the three updates reach the start,
    // running and closing steps.
    boost::shared_ptr<Animation> animation = boost::make_shared<Animation>("turn", kLong);
    // An empty ValueHandler: each step logs a warning instead of calling it.
    animation->addAnimationForKey("documentScroll", 0, 1, Animation::ValueHandler());

    animation->update(0);
    animation->update(0);
    animation->period = pt::time_period(animation->period.begin(), pt::microsec(1));
    animation->update(0);

    EXPECT_THAT(SyslogRecorder::messages(),
                ElementsAre(::testing::EndsWith(":p_startValueAnimation No handler for animation turn for key documentScroll"),
                            ::testing::EndsWith(":p_updateValueAnimation No handler for animation turn for key documentScroll"),
                            ::testing::EndsWith(":p_stopValueAnimation No handler for animation turn for key documentScroll")));
    for (const std::string& message : SyslogRecorder::messages())
        EXPECT_THAT(message, ::testing::StartsWith("Warning:"));
}

// --- interpolation

TEST_F(AnimationTest, QuadraticEaseInOutClampsAndEases)
{
    struct Case {
        float t;
        float expected;
    };
    // Between 2 and 10: 2 + 8 * 2t^2 up to the middle, 2 + 8 * (1 - 2(1 - t)^2) after it.
    const Case cases[] = {{-1, 2},       {0, 2},        {0.1f, 2.16f}, {0.25f, 3},    {0.4f, 4.56f}, {0.45f, 5.24f},
                          {0.5f, 6},     {0.55f, 6.76f}, {0.6f, 7.44f}, {0.75f, 9},    {0.9f, 9.84f}, {1, 10},
                          {2, 10}};
    // At t = 0.1 this is 2 + 8 * 2 * 0.01 = 2.16, and at t = 0.6 it is 2 + 8 * (1 - 2 * 0.16) =
    // 7.44. Inputs below 0 and above 1 clamp to 2 and 10.
    for (const Case& c : cases)
        EXPECT_NEAR(Animation::quadraticEaseInOut(c.t, 2, 10), c.expected, 1e-5f) << "t = " << c.t;
    // A NaN input is neither clamped nor replaced.
    EXPECT_TRUE(std::isnan(Animation::quadraticEaseInOut(NAN, 2, 10)));
}

// The two halves meet in the middle: the curve is symmetric about (0.5, 0.5).
TEST_F(AnimationTest, QuadraticEaseInOutHalvesMirrorEachOtherAboutTheMiddle)
{
    for (int step = 0; step <= 100; ++step) {
        // Checks f(t) + f(1 - t) = 1 on 0..1 in steps of 0.01.
        const float t = step / 100.0f;
        EXPECT_NEAR(Animation::quadraticEaseInOut(t, 0, 1) + Animation::quadraticEaseInOut(1 - t, 0, 1), 1.0f, 1e-5f)
            << "t = " << t;
    }
}

TEST_F(AnimationTest, AReplacedInterpolatorShapesTheRunningValues)
{
    boost::shared_ptr<Animation> animation = makeAnimation(pt::seconds(400), pt::seconds(100));
    // A linear interpolator: at a quarter of the 400 s period the value is 2 + 8 * 0.25 = 4, where
    // the default easing gives 3.
    animation->interpolator = [](float t, float from, float to) { return from + (to - from) * t; };

    animation->update(0);
    animation->update(0);

    EXPECT_NEAR(journal.lastValue, 4, 1e-2);
    animation->state = Animation::ANIMATION_STOPPED;
}

TEST_F(AnimationTest, AnEmptyInterpolatorFailsTheRunningStep)
{
    boost::shared_ptr<Animation> animation = makeAnimation(kLong, pt::seconds(0));
    // The start step still passes, since it delivers the from values without interpolating. The
    // running step throws on calling the empty function and leaves the state at RUNNING.
    animation->interpolator = Animation::Interpolator();
    animation->update(0);

    EXPECT_THROW(animation->update(0), boost::bad_function_call);
    EXPECT_EQ(animation->state, Animation::ANIMATION_RUNNING);
    animation->state = Animation::ANIMATION_STOPPED;
}

TEST_F(AnimationTest, ShorterThanAMillisecondStillGivesAProgressBetweenZeroAndOne)
{
    boost::shared_ptr<Animation> animation = boost::make_shared<Animation>("blink", pt::microsec(500));
    animation->update(0);
    // Whether this lands inside the half millisecond depends on the machine;
    // either way the progress must stay a number in [0, 1].
    animation->update(0);

    EXPECT_GE(animation->progress, 0);
    EXPECT_LE(animation->progress, 1);
    animation->state = Animation::ANIMATION_STOPPED;
}

// --- destruction

TEST_F(AnimationTest, DestroyingAnUnfinishedAnimationStopsItOnce)
{
    // Pending comes from a begin an hour ahead and running from a begin now. In both, releasing
    // the last reference calls onStop once and logs one warning.
    const pt::time_duration agos[] = {-kLong, pt::seconds(0)}; // pending, running
    for (const pt::time_duration& ago : agos) {
        journal.events.clear();
        SyslogRecorder::clear();
        boost::shared_ptr<Animation> animation = makeAnimation(kLong, ago);
        animation->update(0);
        journal.events.clear();

        animation.reset();

        EXPECT_THAT(journal.events, ElementsAre("onStop")) << ago;
        ASSERT_EQ(SyslogRecorder::records().size(), 1u);
        EXPECT_THAT(SyslogRecorder::messages()[0],
                    ::testing::EndsWith(":~Animation Animation zoom destroyed while updating."));
        EXPECT_THAT(SyslogRecorder::messages()[0], ::testing::StartsWith("Warning:"));
    }
}

} // namespace
