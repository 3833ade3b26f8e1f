/*
 * Follows a two-finger pinch through three states: idle until a finger goes down, stop while it
 * gathers a second finger and usable positions, and active while it reports scale. Each event
 * first passes through Gesture::processEvent, which may reset to idle, and is then handled by the
 * method for the current state. A position stays (0, 0) until a move names that finger, and that
 * zero is also the unset marker. Activation stores the squared distance at that moment, and every
 * active move divides by it.
 */
#include "oxengine/input/ScaleGesture.h"

#include "oxengine/util/Log.h"

#include <cmath>

namespace oxengine {
namespace input {

namespace {

// Fingers closer than 20 units may be one finger seen twice; their distance is
// too small to measure a pinch against.
const float kMinSquaredFingerDistance = 400.0f;
const float kSamePositionPrecision = 1e-5f;

bool isLift(int32_t action)
{
    return action == InputEvent::ACTION_UP || action == InputEvent::ACTION_CANCEL;
}

bool isUnset(const Eigen::Vector2f& position)
{
    // A finger that really sits at (0, 0) counts as not yet seen; the exact comparison matches the
    // setZero calls.
    return position.x() == 0.0f && position.y() == 0.0f;
}

} // namespace

ScaleGesture::ScaleGesture()
    : baseScale(1.0f),
      scale(1.0f),
      m_firstPointerId(-1),
      m_secondPointerId(-1),
      m_firstPosition(Eigen::Vector2f::Zero()),
      m_secondPosition(Eigen::Vector2f::Zero()),
      m_initialSquaredDistance(-1.0f),
      m_state(GESTURE_IDLE)
{
}

void ScaleGesture::reset()
{
    m_firstPointerId = -1;
    m_secondPointerId = -1;
    m_firstPosition.setZero();
    m_secondPosition.setZero();
    m_initialSquaredDistance = -1.0f;
    m_state = GESTURE_IDLE;
}

int32_t ScaleGesture::state() const
{
    return m_state;
}

void ScaleGesture::processEvent(const InputEvent& event)
{
    Gesture::processEvent(event);
    const InputEvent::Pointer* acting = event.actingPointer();
    if (acting == nullptr)
        return;

    switch (m_state) {
    case GESTURE_IDLE:
        p_processIdle(event, *acting, __func__);
        break;
    case GESTURE_STOP:
        p_processStop(event, *acting);
        break;
    case GESTURE_ACTIVE:
        p_processActive(event, *acting, __func__);
        break;
    }
}

// Records are logged under function, the operation that hands the event over.
void ScaleGesture::p_processIdle(const InputEvent& event, const InputEvent::Pointer& acting, const char* function)
{
    if (event.action != InputEvent::ACTION_DOWN)
        return;
    m_firstPointerId = acting.id;
    // Told while still idle, so the client can take a new base for the pinch.
    p_report();
    m_state = GESTURE_STOP;
    util::log(__FILE__, __LINE__, function, util::kLogDebug, "Reference pointer found %d -> go to GESTURE_STOP state",
              m_firstPointerId);
}

void ScaleGesture::p_processStop(const InputEvent& event, const InputEvent::Pointer& acting)
{
    if (event.action == InputEvent::ACTION_DOWN) {
        // A third finger is ignored, and a repeated down of the first finger does not fill the
        // second slot.
        if (acting.id != m_firstPointerId && m_secondPointerId == -1)
            m_secondPointerId = acting.id;
    } else if (event.action == InputEvent::ACTION_MOVE) {
        if (!p_followsBothFingers())
            return;
        p_refreshPositions(event);
        if (!p_arePositionsUsable())
            return;
        const float squaredDistance = p_squaredFingerDistance();
        // Example: fingers at (10, 10) and (25, 30) give 15² + 20² = 625 ≥ 400, so the pinch
        // activates with 625; at (10, 10) and (20, 20) the result is 200 and it stays in stop.
        if (squaredDistance >= kMinSquaredFingerDistance) {
            m_initialSquaredDistance = squaredDistance;
            // Activation reports nothing; the first scale goes out on the next move, and it is 1
            // if the fingers have not moved.
            m_state = GESTURE_ACTIVE;
        }
    } else if (isLift(event.action)) {
        p_releaseInStop(acting.id);
    }
}

void ScaleGesture::p_processActive(const InputEvent& event, const InputEvent::Pointer& acting, const char* function)
{
    if (event.action == InputEvent::ACTION_MOVE) {
        if (!p_followsBothFingers())
            return;
        p_refreshPositions(event);
        if (!p_arePositionsUsable())
            return;
        // The binding is checked before scale is written, so a missing binding leaves scale
        // unchanged and drops the pinch.
        if (!binding) {
            util::log(__FILE__, __LINE__, function, util::kLogError, "Binding for scale detector not set !");
            reset();
            return;
        }
        // Example: activated at 625 (25 units apart), fingers now 50 units apart give sqrt(2500 /
        // 625) = 2.
        scale = std::sqrt(p_squaredFingerDistance() / m_initialSquaredDistance);
        p_report();
    } else if (isLift(event.action)) {
        p_releaseInActive(acting.id);
    }
}

void ScaleGesture::p_releaseInStop(int32_t pointerId)
{
    // In stop, lifting the only finger returns to idle, while lifting the first of two keeps the
    // second as the new first.
    if (pointerId == m_firstPointerId) {
        if (m_secondPointerId != -1) {
            p_promoteSecondFinger();
        } else {
            reset();
        }
    } else if (pointerId == m_secondPointerId) {
        p_forgetSecondFinger();
    }
}

void ScaleGesture::p_releaseInActive(int32_t pointerId)
{
    // A lifted finger that is neither followed one still ends the pinch below.
    if (pointerId == m_firstPointerId)
        p_promoteSecondFinger();
    else if (pointerId == m_secondPointerId)
        p_forgetSecondFinger();
    // Lifting any finger ends the pinch; scale still holds its last value.
    m_state = GESTURE_STOP;
    m_initialSquaredDistance = -1.0f;
    p_report();
}

void ScaleGesture::p_promoteSecondFinger()
{
    // The positions are measured afresh: the remaining finger's last position
    // belongs to the other slot.
    m_firstPointerId = m_secondPointerId;
    m_secondPointerId = -1;
    m_firstPosition.setZero();
    m_secondPosition.setZero();
}

void ScaleGesture::p_forgetSecondFinger()
{
    m_secondPointerId = -1;
    m_secondPosition.setZero();
}

bool ScaleGesture::p_followsBothFingers() const
{
    return m_firstPointerId != -1 && m_secondPointerId != -1;
}

void ScaleGesture::p_refreshPositions(const InputEvent& event)
{
    // A finger missing from the event keeps its last position: the shell sends
    // only the finger that moved.
    const int firstIndex = event.pointerIndexForPointerId(m_firstPointerId);
    if (firstIndex >= 0) {
        const InputEvent::Pointer& first = event.pointers[static_cast<size_t>(firstIndex)];
        m_firstPosition = Eigen::Vector2f(first.x, first.y);
    }
    const int secondIndex = event.pointerIndexForPointerId(m_secondPointerId);
    if (secondIndex >= 0) {
        const InputEvent::Pointer& second = event.pointers[static_cast<size_t>(secondIndex)];
        m_secondPosition = Eigen::Vector2f(second.x, second.y);
    }
}

bool ScaleGesture::p_arePositionsUsable() const
{
    // Both fingers must have been seen moving and must not sit at the same point; otherwise the
    // event is skipped and the state kept.
    return !isUnset(m_firstPosition) && !isUnset(m_secondPosition)
        && !m_firstPosition.isApprox(m_secondPosition, kSamePositionPrecision);
}

float ScaleGesture::p_squaredFingerDistance() const
{
    return (m_secondPosition - m_firstPosition).squaredNorm();
}

void ScaleGesture::p_report()
{
    // Reports go out at the first down, on each active move and at the end of a pinch; an unset
    // binding skips them.
    if (binding)
        binding(*this);
}

} // namespace input
} // namespace oxengine
