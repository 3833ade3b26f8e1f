/*
 * Tests how the base Gesture::processEvent uses its delegate. A probe subclass first forwards each
 * event to the base, then records the state it was in when the event reached it, then turns itself
 * active. A gmock delegate answers checkGestureStateDependency. Together they show that a missing
 * delegate, or one whose last shared_ptr is gone, causes no reset, that the delegate is asked
 * about this same gesture, and that a true answer resets the gesture before the subclass handles
 * the event.
 */
#include "oxengine/input/Gesture.h"

#include "TouchScript.h"

#include <boost/make_shared.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

using oxengine::input::Gesture;
using oxengine::input::GestureDelegate;
using oxengine::input::InputEvent;
using ::testing::_;
using ::testing::Return;

namespace {

// Counts resets and notes the state in which it handled each event.
class ProbeGesture : public Gesture {
public:
    void reset() override
    {
        ++resets;
        m_state = GESTURE_IDLE;
    }

    void processEvent(const InputEvent& event) override
    {
        // The base runs first, so any reset it triggers has already happened when the state is
        // recorded on the next line.
        Gesture::processEvent(event);
        handledIn.push_back(m_state);
        // Each handled event leaves the probe active, so a later event recorded as IDLE can only
        // mean a reset came in between.
        m_state = GESTURE_ACTIVE;
    }

    int32_t state() const override { return m_state; }

    int resets = 0;
    std::vector<int32_t> handledIn;

private:
    int32_t m_state = GESTURE_IDLE;
};

class MockDelegate final : public GestureDelegate {
public:
    MOCK_METHOD(bool, checkGestureStateDependency, (const boost::shared_ptr<Gesture>&), (override));
};

class GestureTest : public ::testing::Test {
protected:
    boost::shared_ptr<ProbeGesture> gesture = boost::make_shared<ProbeGesture>();
    InputEvent event = oxtest::touchEvent(InputEvent::ACTION_MOVE, 1, 1);
};

TEST_F(GestureTest, WithoutDelegateEventsAreHandledWithoutCheck)
{
    gesture->processEvent(event);
    gesture->processEvent(event);

    EXPECT_EQ(gesture->resets, 0);
    // Nothing resets, so the second event still finds the state the first one left.
    EXPECT_EQ(gesture->handledIn, (std::vector<int32_t>{Gesture::GESTURE_IDLE, Gesture::GESTURE_ACTIVE}));
}

TEST_F(GestureTest, ExpiredDelegateIsSkipped)
{
    {
        boost::shared_ptr<MockDelegate> delegate = boost::make_shared<MockDelegate>();
        // The only shared_ptr dies at the end of this block, so the delegate has expired by the
        // time the event arrives.
        gesture->delegate = delegate;
    }

    gesture->processEvent(event);

    EXPECT_EQ(gesture->resets, 0);
    EXPECT_EQ(gesture->handledIn.size(), 1u);
}

TEST_F(GestureTest, DelegateIsAskedAboutThisVeryGesture)
{
    boost::shared_ptr<MockDelegate> delegate = boost::make_shared<MockDelegate>();
    gesture->delegate = delegate;
    // The matcher compares shared_ptrs, so it passes only if the delegate receives a pointer to
    // this very object.
    EXPECT_CALL(*delegate, checkGestureStateDependency(boost::shared_ptr<Gesture>(gesture))).WillOnce(Return(false));

    gesture->processEvent(event);

    EXPECT_EQ(gesture->resets, 0);
}

TEST_F(GestureTest, DelegateAnsweringTrueResetsBeforeTheEventIsHandled)
{
    boost::shared_ptr<MockDelegate> delegate = boost::make_shared<MockDelegate>();
    gesture->delegate = delegate;
    // The first event gets false and the second true, so exactly one reset is expected, and it
    // falls before the second event.
    EXPECT_CALL(*delegate, checkGestureStateDependency(_)).WillOnce(Return(false)).WillOnce(Return(true));

    gesture->processEvent(event);
    gesture->processEvent(event);

    EXPECT_EQ(gesture->resets, 1);
    // The second event left the gesture active, was reset, and still handled.
    EXPECT_EQ(gesture->handledIn, (std::vector<int32_t>{Gesture::GESTURE_IDLE, Gesture::GESTURE_IDLE}));
}

} // namespace
