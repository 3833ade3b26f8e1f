#include "oxengine/input/PanGesture.h"

#include "oxengine/util/Log.h"

namespace oxengine {
namespace input {

namespace {

// The finger must move this far (squared) from where it started moving before
// the drag is taken for a pan rather than the jitter of a tap.
const float kMinSquaredPanDistance = 25.0f;

} // namespace

PanGesture::PanGesture()
    : offset(Eigen::Vector2f::Zero()),
      translation(Eigen::Vector2f::Zero()),
      delta(Eigen::Vector2f::Zero()),
      m_state(GESTURE_IDLE),
      m_pointerId(-1),
      m_startPosition(Eigen::Vector2f::Zero()),
      m_lastPosition(Eigen::Vector2f::Zero())
{
}

void PanGesture::reset()
{
    m_state = GESTURE_IDLE;
    m_pointerId = -1;
    translation.setZero();
    delta.setZero();
    m_startPosition.setZero();
    m_lastPosition.setZero();
}

int32_t PanGesture::state() const
{
    return m_state;
}

void PanGesture::processEvent(const InputEvent& event)
{
    Gesture::processEvent(event);
    const InputEvent::Pointer* acting = event.actingPointer();
    if (acting == nullptr)
        return;

    switch (m_state) {
    case GESTURE_IDLE:
        p_processIdle(event, *acting);
        break;
    case GESTURE_STOP:
        p_processStop(event, *acting, __func__);
        break;
    case GESTURE_ACTIVE:
        p_processActive(event, *acting, __func__);
        break;
    }
}

void PanGesture::p_processIdle(const InputEvent& event, const InputEvent::Pointer& acting)
{
    // The previous drag's values stay readable until this next event.
    reset();
    if (event.action != InputEvent::ACTION_DOWN)
        return;
    m_pointerId = acting.id;
    m_state = GESTURE_STOP;
}

// A lost finger is logged under function, the operation that hands the event over.
void PanGesture::p_processStop(const InputEvent& event, const InputEvent::Pointer& acting, const char* function)
{
    if (event.action == InputEvent::ACTION_MOVE) {
        if (!p_checkFollowsPointer(function))
            return;
        const int index = event.pointerIndexForPointerId(m_pointerId);
        if (!p_checkFollowedIndex(index, function))
            return;
        // The first move fixes the start, so the time the finger rested before
        // moving does not count as part of the drag.
        if (m_startPosition.x() == 0.0f && m_startPosition.y() == 0.0f) {
            m_startPosition = acting.position();
            return;
        }
        const Eigen::Vector2f followed = event.pointers[static_cast<size_t>(index)].position();
        if ((followed - m_startPosition).squaredNorm() < kMinSquaredPanDistance)
            return;
        m_lastPosition = followed;
        m_state = GESTURE_ACTIVE;
        return;
    }
    if (p_isFollowedLift(event, acting))
        p_end();
}

void PanGesture::p_processActive(const InputEvent& event, const InputEvent::Pointer& acting, const char* function)
{
    const int followedIndex = event.pointerIndexForPointerId(m_pointerId);
    if (event.action == InputEvent::ACTION_MOVE) {
        if (!p_checkFollowsPointer(function) || !p_checkFollowedIndex(followedIndex, function))
            return;
        const Eigen::Vector2f followed = event.pointers[static_cast<size_t>(followedIndex)].position();
        translation = followed - m_startPosition;
        delta = followed - m_lastPosition;
        p_report();
        m_lastPosition = followed;
        return;
    }
    if (p_isFollowedLift(event, acting)) {
        // Translation and delta keep the last move's values: the client reads
        // delta as the speed the drag was released with.
        m_state = GESTURE_STOP;
        p_report();
        p_end();
    }
}

bool PanGesture::p_checkFollowsPointer(const char* function)
{
    if (m_pointerId != -1)
        return true;
    util::log(__FILE__, __LINE__, function, util::kLogError,
              "Unable to find reference pointer id for MOVE pan gesture.");
    p_end();
    return false;
}

bool PanGesture::p_checkFollowedIndex(int followedIndex, const char* function)
{
    if (followedIndex >= 0)
        return true;
    util::log(__FILE__, __LINE__, function, util::kLogError, "Invalid pointer index for reference pointer id %d",
              m_pointerId);
    p_end();
    return false;
}

bool PanGesture::p_isFollowedLift(const InputEvent& event, const InputEvent::Pointer& acting) const
{
    return (event.action == InputEvent::ACTION_UP || event.action == InputEvent::ACTION_CANCEL)
        && acting.id == m_pointerId;
}

void PanGesture::p_end()
{
    m_state = GESTURE_IDLE;
    p_report();
}

void PanGesture::p_report()
{
    // A client that has not bound yet simply hears nothing; the drag is still
    // followed so that its state stays right.
    if (binding)
        binding(*this);
}

} // namespace input
} // namespace oxengine
