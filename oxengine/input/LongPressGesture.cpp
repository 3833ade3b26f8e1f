#include "oxengine/input/LongPressGesture.h"

#include "oxengine/util/Log.h"

#include <boost/bind/bind.hpp>
#include <boost/date_time/posix_time/posix_time.hpp>

namespace oxengine {
namespace input {

namespace {

// A finger that wanders further than this is dragging, not pressing.
const float kMaxPressMove = 10.0f;

} // namespace

const boost::posix_time::time_duration LongPressGesture::kDefaultDuration = boost::posix_time::microseconds(3000000);

LongPressGesture::LongPressGesture()
    : duration(kDefaultDuration),
      m_state(GESTURE_IDLE),
      m_pointerId(-1),
      m_downPosition(Eigen::Vector2f::Zero())
{
}

LongPressGesture::~LongPressGesture()
{
    // A pending recognition must not outlive the gesture it refers to.
    reset();
}

void LongPressGesture::reset()
{
    m_downPosition.setZero();
    m_state = GESTURE_IDLE;
    m_pointerId = -1;
    m_timer.cancel();
}

int32_t LongPressGesture::state() const
{
    return m_state;
}

void LongPressGesture::processEvent(const InputEvent& event)
{
    Gesture::processEvent(event);
    const InputEvent::Pointer* acting = event.actingPointer();
    if (acting == nullptr)
        return;

    switch (event.action) {
    case InputEvent::ACTION_DOWN:
        p_start(*acting);
        break;
    case InputEvent::ACTION_MOVE:
        if (acting->id == m_pointerId)
            p_followMove(acting->position(), __func__);
        break;
    case InputEvent::ACTION_UP:
    case InputEvent::ACTION_CANCEL:
        // Lifted before the time was up.
        if (acting->id == m_pointerId)
            reset();
        break;
    case InputEvent::ACTION_NONE:
    case InputEvent::ACTION_OUTSIDE:
        OX_LOG_ERROR("Invalid Action !");
        break;
    default:
        break;
    }
}

void LongPressGesture::p_start(const InputEvent::Pointer& pointer)
{
    if (m_timer.isPending())
        reset();
    m_pointerId = pointer.id;
    m_downPosition = pointer.position();
    m_timer.schedule(boost::bind(&LongPressGesture::p_fire, this, m_downPosition), duration);
}

// Logged under function, the operation that hands the move over.
void LongPressGesture::p_followMove(const Eigen::Vector2f& position, const char* function)
{
    if ((position - m_downPosition).norm() > kMaxPressMove) {
        util::log(__FILE__, __LINE__, function, util::kLogDebug, "Too much move.");
        reset();
    }
}

void LongPressGesture::p_fire(const Eigen::Vector2f& position)
{
    m_state = GESTURE_ACTIVE;
    // The timer that calls this is freed by the scheduler once this returns.
    m_timer.forgetFiring();
    if (binding)
        binding(*this, position);
    m_state = GESTURE_IDLE;
    reset();
}

} // namespace input
} // namespace oxengine
