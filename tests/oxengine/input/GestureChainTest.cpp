/*
 * Checks how GestureChain hands each input event to its gestures in the order they were added,
 * logs gestures added twice or removed when unknown, and uses state dependencies: a condition
 * called as (deciding, dependent) that, while it holds, resets the dependent gesture before that
 * gesture handles the event. JournalGesture writes its events and resets into a shared journal, so
 * the tests compare exact sequences. The later fixtures wire the real recognisers as the document
 * view does, where a pinch overrides drag and swipe, a double tap overrides a single tap, and taps
 * and long presses report from timer passes driven by TimerPump.
 */
#include "oxengine/input/GestureChain.h"

#include "oxengine/input/LongPressGesture.h"
#include "oxengine/input/PanGesture.h"
#include "oxengine/input/ScaleGesture.h"
#include "oxengine/input/SwipeGesture.h"
#include "oxengine/input/TapGesture.h"

#include "SyslogRecorder.h"
#include "TimerPump.h"
#include "TouchScript.h"

#include <boost/date_time/posix_time/posix_time.hpp>

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>

#include <string>
#include <vector>

using oxengine::input::Gesture;
using oxengine::input::GestureChain;
using oxengine::input::InputEvent;
using oxengine::input::LongPressGesture;
using oxengine::input::PanGesture;
using oxengine::input::ScaleGesture;
using oxengine::input::SwipeGesture;
using oxengine::input::TapGesture;
using oxtest::SyslogRecorder;
using oxtest::TouchScript;

namespace {

// Writes what happens to it into a journal shared by the gestures of a test.
class JournalGesture : public Gesture {
public:
    // The journal is held by reference, so it must outlive the gesture; the fixture member does.
    JournalGesture(const std::string& name, std::vector<std::string>& journal) : m_name(name), m_journal(journal) {}

    void reset() override
    {
        m_journal.push_back(m_name + " reset");
        m_state = GESTURE_IDLE;
    }

    void processEvent(const InputEvent& event) override
    {
        // The base call comes first, so anything it triggers is journaled before this gesture's
        // "event" entry.
        Gesture::processEvent(event);
        m_journal.push_back(m_name + " event");
        // Only a press makes the gesture active; only reset makes it idle again.
        if (event.action == InputEvent::ACTION_DOWN)
            m_state = GESTURE_ACTIVE;
    }

    int32_t state() const override { return m_state; }

private:
    std::string m_name;
    std::vector<std::string>& m_journal;
    int32_t m_state = GESTURE_IDLE;
};

// The view's condition: the dependent is reset whenever the deciding gesture is active. The
// dependent gesture itself is not consulted.
bool isActive(boost::shared_ptr<Gesture> deciding, boost::shared_ptr<Gesture>)
{
    return deciding->state() == Gesture::GESTURE_ACTIVE;
}

bool always(boost::shared_ptr<Gesture>, boost::shared_ptr<Gesture>)
{
    return true;
}

bool never(boost::shared_ptr<Gesture>, boost::shared_ptr<Gesture>)
{
    return false;
}

class GestureChainTest : public ::testing::Test {
protected:
    void SetUp() override { SyslogRecorder::clear(); }

    boost::shared_ptr<JournalGesture> journalGesture(const std::string& name)
    {
        return boost::make_shared<JournalGesture>(name, journal);
    }

    // Created with make_shared so that a test can drop the chain while gestures still hold on.
    boost::shared_ptr<GestureChain> chain = boost::make_shared<GestureChain>();
    std::vector<std::string> journal;
    InputEvent move = oxtest::touchEvent(InputEvent::ACTION_MOVE, 1, 1);
    // A press and a move, both at (1, 1).
    InputEvent touch = oxtest::touchEvent(InputEvent::ACTION_DOWN, 1, 1);
};

TEST_F(GestureChainTest, EveryGestureSeesEveryEventInTheOrderAdded)
{
    boost::shared_ptr<JournalGesture> a = journalGesture("a"), b = journalGesture("b"), c = journalGesture("c");
    // Added as b, a, c, so the expected order follows the adding and not the names.
    chain->addGesture(b);
    chain->addGesture(a);
    chain->addGesture(c);

    chain->processEvent(move);
    chain->resetAll();

    // resetAll resets the gestures in that same order.
    EXPECT_EQ(journal, (std::vector<std::string>{"b event", "a event", "c event", "b reset", "a reset", "c reset"}));
}

TEST_F(GestureChainTest, GestureAddedTwiceIsLoggedAndSeesEachEventOnce)
{
    boost::shared_ptr<JournalGesture> a = journalGesture("a");
    chain->addGesture(a);
    // The second add is logged and not stored, so the gesture does not see each event twice.
    chain->addGesture(a);

    chain->processEvent(move);

    EXPECT_EQ(journal, std::vector<std::string>{"a event"});
    EXPECT_TRUE(SyslogRecorder::contains("Error:oxengine/input/GestureChain.cpp:"));
    EXPECT_TRUE(SyslogRecorder::contains("Adding a gesture already present in gesture chain."));
}

TEST_F(GestureChainTest, RemovedGestureSeesNoMoreEventsAndUnknownOneIsLogged)
{
    boost::shared_ptr<JournalGesture> a = journalGesture("a"), b = journalGesture("b");
    chain->addGesture(a);
    chain->addGesture(b);

    chain->removeGesture(a);
    chain->removeGesture(a);
    chain->processEvent(move);

    EXPECT_EQ(journal, std::vector<std::string>{"b event"});
    // The first remove succeeds; only the second is logged.
    EXPECT_EQ(SyslogRecorder::count("Trying to remove an unknown gesture from gesture chain."), 1u);
}

TEST_F(GestureChainTest, ResetAllOnAnEmptyChainDoesNothing)
{
    chain->resetAll();
    chain->processEvent(move);

    // An empty chain logs nothing.
    EXPECT_TRUE(SyslogRecorder::messages().empty());
}

TEST_F(GestureChainTest, DependentResetsBeforeHandlingWhileTheConditionHolds)
{
    boost::shared_ptr<JournalGesture> deciding = journalGesture("deciding"), dependent = journalGesture("dependent"),
                                      free = journalGesture("free");
    chain->addGesture(deciding);
    chain->addGesture(dependent);
    chain->addGesture(free);
    chain->addGestureStateDependency(deciding, dependent, isActive);

    chain->processEvent(move);
    // On a move the deciding gesture stays idle, so no reset happens.
    EXPECT_EQ(journal, (std::vector<std::string>{"deciding event", "dependent event", "free event"}));
    journal.clear();

    // The deciding gesture becomes active on this very event before the
    // dependent one asks, so the dependent one is reset at once.
    chain->processEvent(touch);
    EXPECT_EQ(journal,
              (std::vector<std::string>{"deciding event", "dependent reset", "dependent event", "free event"}));
}

TEST_F(GestureChainTest, ConditionIsAskedWithTheDecidingGestureFirst)
{
    boost::shared_ptr<JournalGesture> deciding = journalGesture("deciding"), dependent = journalGesture("dependent");
    chain->addGesture(dependent);
    std::vector<boost::shared_ptr<Gesture>> asked;
    // The deciding gesture is not in the chain, yet the condition is still asked.
    chain->addGestureStateDependency(deciding, dependent,
                                     [&asked](boost::shared_ptr<Gesture> first, boost::shared_ptr<Gesture> second) {
                                         asked = {first, second};
                                         return false;
                                     });

    chain->processEvent(move);

    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0], deciding) << "the deciding gesture need not be in the chain";
    EXPECT_EQ(asked[1], dependent);
}

TEST_F(GestureChainTest, SecondDependencyForTheSameGestureIsRefused)
{
    boost::shared_ptr<JournalGesture> dependent = journalGesture("dependent");
    chain->addGesture(dependent);
    chain->addGestureStateDependency(journalGesture("first"), dependent, always);

    // Refused because the dependent already has a dependency, whatever the new condition is, an
    // empty one included.
    chain->addGestureStateDependency(journalGesture("second"), dependent, never);
    chain->addGestureStateDependency(journalGesture("third"), dependent, GestureChain::Condition());
    chain->processEvent(move);

    EXPECT_EQ(SyslogRecorder::count("Unable to insert dependency !"), 2u);
    // Only the first dependency, with always, takes effect: a reset before the event.
    EXPECT_EQ(journal, (std::vector<std::string>{"dependent reset", "dependent event"}));
}

TEST_F(GestureChainTest, EmptyConditionIsRefusedAndLeavesRoomForAUsableOne)
{
    boost::shared_ptr<JournalGesture> dependent = journalGesture("dependent");
    chain->addGesture(dependent);

    // An empty condition is refused and nothing is stored, so the later usable dependency can
    // still go in.
    chain->addGestureStateDependency(journalGesture("deciding"), dependent, GestureChain::Condition());
    chain->processEvent(move);
    chain->addGestureStateDependency(journalGesture("deciding"), dependent, always);
    chain->processEvent(move);

    EXPECT_EQ(SyslogRecorder::count("Unable to insert dependency !"), 1u);
    // The first move passes with no reset; after the always dependency is added, a reset comes
    // before the event.
    EXPECT_EQ(journal, (std::vector<std::string>{"dependent event", "dependent reset", "dependent event"}));
}

TEST_F(GestureChainTest, GesturesOutliveTheirChainWithoutDependencyChecks)
{
    boost::shared_ptr<JournalGesture> dependent = journalGesture("dependent");
    chain->addGesture(dependent);
    chain->addGestureStateDependency(journalGesture("deciding"), dependent, always);

    chain.reset();
    dependent->processEvent(move);

    // The condition always holds, yet no reset happens once the chain is gone.
    EXPECT_EQ(journal, std::vector<std::string>{"dependent event"});
}

TEST_F(GestureChainTest, ReportThatChangesTheChainDoesNotDisturbTheWalk)
{
    boost::shared_ptr<PanGesture> pan = boost::make_shared<PanGesture>();
    boost::shared_ptr<JournalGesture> after = journalGesture("after");
    std::vector<boost::shared_ptr<JournalGesture>> added;
    // The pan's report adds 64 gestures and removes the pan itself while the chain is still in the
    // middle of handling that event.
    pan->binding = [&](Gesture&) {
        for (int i = 0; i < 64; ++i) {
            added.push_back(journalGesture("added"));
            chain->addGesture(added.back());
        }
        chain->removeGesture(pan);
    };
    chain->addGesture(pan);
    chain->addGesture(after);

    TouchScript().down(5, 5).up(5, 5).playTo(*chain);

    // Nothing happened before "after" saw the first event, and "after" saw each of the two events
    // exactly once.
    EXPECT_EQ(journal.front(), "after event");
    EXPECT_EQ(std::count(journal.begin(), journal.end(), "after event"), 2);
}

// The chain as the document view wires it: a pinch overrides the drag and the
// flick.
class CompetingGesturesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        scale->binding = [this](Gesture& gesture) { scaleStates.push_back(gesture.state()); };
        pan->binding = [this](Gesture& gesture) { panStates.push_back(gesture.state()); };
        swipe->binding = [this](Gesture&) { ++swipes; };
        chain->addGesture(scale);
        chain->addGesture(pan);
        chain->addGesture(swipe);
        chain->addGestureStateDependency(scale, pan, isActive);
        // While the pinch is active, both the drag and the flick are reset.
        chain->addGestureStateDependency(scale, swipe, isActive);
    }

    boost::shared_ptr<GestureChain> chain = boost::make_shared<GestureChain>();
    boost::shared_ptr<ScaleGesture> scale = boost::make_shared<ScaleGesture>();
    boost::shared_ptr<PanGesture> pan = boost::make_shared<PanGesture>();
    boost::shared_ptr<SwipeGesture> swipe = boost::make_shared<SwipeGesture>();
    std::vector<int32_t> scaleStates;
    std::vector<int32_t> panStates;
    int swipes = 0;
};

TEST_F(CompetingGesturesTest, PinchSilencesAnActiveDragWhileItLasts)
{
    using oxtest::multiTouchEvent;
    using oxtest::pointer;
    // One finger, pointer 0, presses and moves 20 px, which makes the pan active.
    TouchScript().down(100, 100, 0).move(100, 100, 0).move(110, 100, 0).move(120, 100, 0).playTo(*chain);
    ASSERT_EQ(pan->state(), Gesture::GESTURE_ACTIVE);
    panStates.clear();

    // Events that carry both fingers, so that the dragging finger's own move
    // is the one that makes the pinch active.
    TouchScript()
        .event(multiTouchEvent(InputEvent::ACTION_DOWN, 1, {pointer(120, 100, 0), pointer(200, 100, 1)}))
        .event(multiTouchEvent(InputEvent::ACTION_MOVE, 0, {pointer(125, 100, 0), pointer(200, 100, 1)}))
        .playTo(*chain);
    EXPECT_EQ(scale->state(), Gesture::GESTURE_ACTIVE);
    // The pinch became active on pointer 0's move, and the pan was reset to idle on that same
    // event.
    EXPECT_EQ(pan->state(), Gesture::GESTURE_IDLE);

    TouchScript()
        .event(multiTouchEvent(InputEvent::ACTION_MOVE, 0, {pointer(140, 100, 0), pointer(200, 100, 1)}))
        .event(multiTouchEvent(InputEvent::ACTION_MOVE, 0, {pointer(160, 100, 0), pointer(200, 100, 1)}))
        .event(multiTouchEvent(InputEvent::ACTION_UP, 1, {pointer(160, 100, 0), pointer(200, 100, 1)}))
        .move(170, 100, 0)
        .up(170, 100, 0)
        .playTo(*chain);

    // After the pinch began the pan reported nothing more, even after finger 1 lifted and finger 0
    // moved on alone.
    EXPECT_TRUE(panStates.empty()) << ::testing::PrintToString(panStates);
    EXPECT_EQ(scaleStates.back(), Gesture::GESTURE_STOP);
}

TEST_F(CompetingGesturesTest, DragAloneIsNotDisturbedByTheScaleGesture)
{
    // A one-finger drag from x 300 to 100 in five steps, then a lift. With no pinch active, the
    // pan and the swipe both report.
    TouchScript().down(300, 100).move(300, 100).moveInSteps(100, 100, 5).up(100, 100).playTo(*chain);

    EXPECT_EQ(panStates.back(), Gesture::GESTURE_IDLE);
    EXPECT_EQ(panStates.size(), 6u) << "four moves reported, then the two ends";
    EXPECT_EQ(swipes, 1);
}

TEST_F(CompetingGesturesTest, FlickDuringAPinchIsNotASwipe)
{
    // Two fingers rest, then finger 0 flicks away. The active pinch resets the swipe, so no swipe
    // is reported.
    TouchScript()
        .down(300, 100, 0)
        .down(340, 100, 1)
        .move(300, 100, 0)
        .move(340, 100, 1)
        .moveInSteps(100, 100, 5, 0)
        .up(100, 100, 0)
        .playTo(*chain);

    EXPECT_EQ(swipes, 0);
}

// All six recognisers, in the order and with the rules and handlers of the
// document view: the taps and the long press report from the timer pass.
class DocumentViewChainTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SyslogRecorder::clear();
        doubleTap->numberOfTapNeeded = 2;
        // The single tap waits out the double tap's interval, so a second tap can still turn the
        // touch into a double tap.
        singleTap->fireDelay = doubleTap->maxTapInterval;
        // The long press fires after 60 ms.
        longPress->duration = boost::posix_time::milliseconds(60);
        for (const boost::shared_ptr<Gesture>& gesture :
             std::vector<boost::shared_ptr<Gesture>>{scale, pan, swipe, longPress, doubleTap, singleTap})
            chain->addGesture(gesture);
        chain->addGestureStateDependency(scale, pan, isActive);
        chain->addGestureStateDependency(scale, swipe, isActive);
        // The single tap is reset while a double tap is active.
        chain->addGestureStateDependency(doubleTap, singleTap, isActive);

        scale->binding = [](Gesture&) {};
        pan->binding = [](Gesture&) {};
        doubleTap->binding = [this](Gesture&, Eigen::Vector2f position) {
            journal.push_back("double tap");
            doubleTapPosition = position;
            // Each tap handler resets the other tap, so only one of them is reported for the same
            // touches.
            singleTap->reset();
        };
        singleTap->binding = [this](Gesture&, Eigen::Vector2f) {
            journal.push_back("single tap");
            doubleTap->reset();
        };
        longPress->binding = [this](Gesture&, Eigen::Vector2f) {
            journal.push_back("long press");
            // The chain is reset from inside the long press's report, which arrives during a timer
            // pass.
            chain->resetAll();
        };
    }

    boost::shared_ptr<GestureChain> chain = boost::make_shared<GestureChain>();
    boost::shared_ptr<ScaleGesture> scale = boost::make_shared<ScaleGesture>();
    boost::shared_ptr<PanGesture> pan = boost::make_shared<PanGesture>();
    boost::shared_ptr<SwipeGesture> swipe = boost::make_shared<SwipeGesture>();
    boost::shared_ptr<LongPressGesture> longPress = boost::make_shared<LongPressGesture>();
    boost::shared_ptr<TapGesture> doubleTap = boost::make_shared<TapGesture>();
    boost::shared_ptr<TapGesture> singleTap = boost::make_shared<TapGesture>();
    std::vector<std::string> journal;
    Eigen::Vector2f doubleTapPosition = Eigen::Vector2f::Zero();
};

TEST_F(DocumentViewChainTest, SingleTapIsReportedOnlyAfterTheDoubleTapInterval)
{
    // Taken before the lift, so the elapsed time below is a lower bound on the single tap's delay.
    const boost::posix_time::ptime beforeLift = boost::posix_time::microsec_clock::universal_time();
    TouchScript().down(50, 50).up(50, 50).playTo(*chain);
    // The single tap is not reported at once when the finger lifts.
    EXPECT_TRUE(journal.empty());

    ASSERT_TRUE(oxtest::pumpTimersUntil([this] { return !journal.empty(); }));
    // A little more pumping, to catch a second report if one came.
    oxtest::pumpTimersFor(50);

    EXPECT_GE(boost::posix_time::microsec_clock::universal_time() - beforeLift, doubleTap->maxTapInterval);
    EXPECT_EQ(journal, std::vector<std::string>{"single tap"});
}

TEST_F(DocumentViewChainTest, DoubleTapIsReportedAtOnceAndNoSingleTapFollows)
{
    // A second tap 2 px from the first, lifted at (53, 51).
    TouchScript().down(50, 50).up(50, 50).down(52, 50).up(53, 51).playTo(*chain);
    EXPECT_EQ(journal, std::vector<std::string>{"double tap"});
    // The double tap reports where the last finger lifted.
    EXPECT_EQ(doubleTapPosition, Eigen::Vector2f(53, 51));

    oxtest::pumpTimersFor(700);

    EXPECT_EQ(journal, std::vector<std::string>{"double tap"});
    // Resetting the single tap that was waiting logs no unregister error.
    EXPECT_FALSE(SyslogRecorder::contains("Unable to unregister timer"));
}

TEST_F(DocumentViewChainTest, LongPressResetsTheWholeChainFromTheTimerPass)
{
    // A 2 px move leaves the pan and the pinch both stopped.
    TouchScript().down(50, 50).move(52, 50).playTo(*chain);
    ASSERT_EQ(pan->state(), Gesture::GESTURE_STOP);
    ASSERT_EQ(scale->state(), Gesture::GESTURE_STOP);

    ASSERT_TRUE(oxtest::pumpTimersUntil([this] { return !journal.empty(); }));
    // The lift comes after the long press has already been reported.
    TouchScript().up(52, 50).playTo(*chain);
    oxtest::pumpTimersFor(700);

    // The reset from the long press means the lift is not taken as a tap.
    EXPECT_EQ(journal, std::vector<std::string>{"long press"}) << "the lift after a long press is no tap";
    EXPECT_EQ(pan->state(), Gesture::GESTURE_IDLE);
    EXPECT_EQ(scale->state(), Gesture::GESTURE_IDLE);
    // Resetting the whole chain from inside a timer pass logs no deadlock.
    EXPECT_FALSE(SyslogRecorder::contains("Deadlock"));
}

} // namespace
