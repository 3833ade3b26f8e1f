/*
 * Tracks one pointer from its touch to its lift and reports a horizontal flick through binding. An
 * idle gesture starts on a down event, then follows only moves, lifts and cancels of that same
 * pointer while m_state is GESTURE_STOP. Each move recomputes the average speed since the touch.
 * Once the finger is both far and fast enough, the move classifies its latest step as left or
 * right. A step the other way, or slowing down after a direction was found, marks the swipe
 * invalid for the rest of the touch; the lift reports a valid swipe and then resets everything.
 */
#include "oxengine/input/SwipeGesture.h"

#include <boost/date_time/posix_time/posix_time.hpp>

#include <limits>

namespace oxengine {
namespace input {

namespace {

// Measured as the straight-line distance from the touch point, not as the length of the path.
const float kMinSwipeDistance = 85.0f;
const float kMinSwipeVelocity = 0.6f; // units per millisecond
// cos(45°): a step closer than this to the vertical says nothing about the
// horizontal direction.
const float kHorizontalCosine = 0.70710677f;

} // namespace

SwipeGesture::SwipeGesture()
    : direction(SWIPE_NONE),
      m_state(GESTURE_IDLE),
      m_pointerId(-1),
      m_startPosition(Eigen::Vector2f::Zero()),
      m_lastPosition(Eigen::Vector2f::Zero()),
      m_startTime(boost::posix_time::not_a_date_time),
      m_velocity(0.0f),
      m_invalid(false)
{
}

void SwipeGesture::reset()
{
    m_state = GESTURE_IDLE;
    m_pointerId = -1;
    m_startPosition.setZero();
    m_lastPosition.setZero();
    m_startTime = boost::posix_time::not_a_date_time;
    m_velocity = 0.0f;
    direction = SWIPE_NONE;
    m_invalid = false;
}

int32_t SwipeGesture::state() const
{
    return m_state;
}

void SwipeGesture::processEvent(const InputEvent& event)
{
    Gesture::processEvent(event);
    const InputEvent::Pointer* acting = event.actingPointer();
    if (acting == nullptr)
        return;

    // While tracking, a down from a second finger and events of other pointers are ignored, so
    // only the first finger can steer the swipe.
    if (m_state == GESTURE_IDLE) {
        if (event.action == InputEvent::ACTION_DOWN)
            p_start(*acting);
    } else if (m_state == GESTURE_STOP && acting->id == m_pointerId) {
        p_processFollowed(event, *acting);
    }
}

void SwipeGesture::p_start(const InputEvent::Pointer& acting)
{
    reset();
    m_startPosition = acting.position();
    m_lastPosition = m_startPosition;
    m_pointerId = acting.id;
    m_startTime = boost::posix_time::microsec_clock::universal_time();
    m_state = GESTURE_STOP;
}

void SwipeGesture::p_processFollowed(const InputEvent& event, const InputEvent::Pointer& acting)
{
    switch (event.action) {
    case InputEvent::ACTION_MOVE:
        // Once invalid, moves are dropped, but the lift or cancel still arrives and resets the
        // gesture.
        if (!m_invalid)
            p_processMove(acting.position());
        break;
    case InputEvent::ACTION_UP:
        p_finish();
        break;
    case InputEvent::ACTION_CANCEL:
        reset();
        break;
    default:
        break;
    }
}

void SwipeGesture::p_processMove(const Eigen::Vector2f& position)
{
    const float distance = (position - m_startPosition).norm();
    const float elapsed = p_millisecondsSinceStart();
    // Elapsed time is in whole milliseconds, so a move within the first millisecond counts as
    // infinitely fast. Example: 90 units after 100 ms gives 0.9, past 0.6; after 200 ms it gives
    // 0.45, too slow.
    m_velocity = elapsed == 0.0f ? std::numeric_limits<float>::infinity() : distance / elapsed;

    const Eigen::Vector2f step = position - m_lastPosition;
    m_lastPosition = position;
    // m_lastPosition is already updated, so the next step is measured from here even when this one
    // is not judged.
    if (step.isZero(0.0f))
        return;

    if (distance >= kMinSwipeDistance && m_velocity >= kMinSwipeVelocity)
        p_judgeStep(step);
    else if (direction != SWIPE_NONE)
        m_invalid = true; // the flick slowed down or came back: a drag, not a swipe
}

void SwipeGesture::p_judgeStep(const Eigen::Vector2f& step)
{
    // Cannot divide by zero, because zero steps return earlier. Example: step (4, -3) gives 0.8, a
    // right step; (3, -4) gives 0.6, too steep, and leaves direction unchanged.
    const float cosine = step.x() / step.norm();
    if (cosine <= -kHorizontalCosine)
        p_turnTo(SWIPE_LEFT);
    if (cosine >= kHorizontalCosine)
        p_turnTo(SWIPE_RIGHT);
}

void SwipeGesture::p_turnTo(Direction wanted)
{
    if (direction == SWIPE_NONE || direction == wanted)
        direction = wanted;
    else
        m_invalid = true;
}

float SwipeGesture::p_millisecondsSinceStart() const
{
    const boost::posix_time::time_duration elapsed =
        boost::posix_time::microsec_clock::universal_time() - m_startTime;
    // total_milliseconds drops the sub-millisecond part.
    return static_cast<float>(elapsed.total_milliseconds());
}

void SwipeGesture::p_finish()
{
    // m_state reads GESTURE_ACTIVE only while the binding call runs; reset sets it back to idle.
    if (binding && !m_invalid && direction != SWIPE_NONE) {
        m_state = GESTURE_ACTIVE;
        binding(*this);
    }
    reset();
}

} // namespace input
} // namespace oxengine
