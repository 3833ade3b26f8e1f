#include "oxengine/input/TapGesture.h"

#include "oxengine/util/Log.h"

#include <boost/bind/bind.hpp>
#include <boost/date_time/posix_time/posix_time.hpp>

namespace oxengine {
namespace input {

namespace {

// A finger that lifts 10 units or more from where it touched was dragging.
const float kMaxSquaredTapMove = 100.0f;

} // namespace

TapGesture::TapGesture()
    : fireDelay(boost::posix_time::not_a_date_time),
      numberOfTapNeeded(1),
      maxTapInterval(boost::posix_time::microseconds(500000)),
      maxTapDuration(boost::posix_time::microseconds(1500000)),
      m_state(GESTURE_IDLE),
      m_pointerId(-1),
      m_tapCount(0),
      m_downPosition(Eigen::Vector2f::Zero()),
      m_downTime(boost::posix_time::not_a_date_time),
      m_lastTapTime(boost::posix_time::not_a_date_time)
{
}

TapGesture::~TapGesture()
{
    // A pending report must not outlive the gesture it refers to.
    reset();
}

void TapGesture::reset()
{
    m_state = GESTURE_IDLE;
    m_lastTapTime = boost::posix_time::not_a_date_time;
    m_downTime = boost::posix_time::not_a_date_time;
    m_tapCount = 0;
    m_pointerId = -1;
    m_timer.cancel();
}

int32_t TapGesture::state() const
{
    return m_state;
}

void TapGesture::setNumberOfTapNeeded(int32_t count)
{
    if (count < 1 || count > 3) {
        OX_LOG_ERROR("Invalid number of tap value %d, must be between [1,3]", count);
        return;
    }
    numberOfTapNeeded = count;
}

void TapGesture::processEvent(const InputEvent& event)
{
    Gesture::processEvent(event);
    const InputEvent::Pointer* acting = event.actingPointer();
    if (acting == nullptr)
        return;

    // Whatever comes after a recognised tap shows it was not the last one.
    if (m_timer.isPending())
        reset();
    if (event.pointers.size() >= 2) {
        reset();
        return;
    }

    switch (event.action) {
    case InputEvent::ACTION_DOWN:
        if (m_pointerId != -1)
            reset();
        p_follow(*acting);
        break;
    case InputEvent::ACTION_CANCEL:
        if (acting->id == m_pointerId)
            reset();
        break;
    case InputEvent::ACTION_UP:
        if (acting->id == m_pointerId)
            p_countTap(acting->position());
        break;
    default:
        // Movement is judged only at the lift.
        break;
    }
}

void TapGesture::p_follow(const InputEvent::Pointer& pointer)
{
    m_pointerId = pointer.id;
    m_downPosition = pointer.position();
    m_downTime = boost::posix_time::microsec_clock::universal_time();
}

void TapGesture::p_countTap(const Eigen::Vector2f& position)
{
    if ((position - m_downPosition).squaredNorm() >= kMaxSquaredTapMove) {
        reset();
        return;
    }
    const boost::posix_time::ptime now = boost::posix_time::microsec_clock::universal_time();
    if (!p_isTapInTime(now)) {
        // A late tap does not start a new series either: the finger has to
        // tap again.
        reset();
        return;
    }
    m_lastTapTime = now;
    ++m_tapCount;
    if (m_tapCount < numberOfTapNeeded) {
        m_pointerId = -1;
        return;
    }
    p_recognise(position);
}

bool TapGesture::p_isTapInTime(const boost::posix_time::ptime& now) const
{
    if (!(now - m_downTime < maxTapDuration))
        return false;
    return m_tapCount == 0 || now - m_lastTapTime < maxTapInterval;
}

void TapGesture::p_recognise(const Eigen::Vector2f& position)
{
    if (fireDelay.is_not_a_date_time())
        p_fire(position);
    else
        m_timer.schedule(boost::bind(&TapGesture::p_fire, this, position), fireDelay);
}

void TapGesture::p_fire(const Eigen::Vector2f& position)
{
    m_state = GESTURE_ACTIVE;
    // When called from the timer pass, that timer is freed by the scheduler
    // once this returns.
    m_timer.forgetFiring();
    if (binding)
        binding(*this, position);
    m_state = GESTURE_IDLE;
    reset();
}

} // namespace input
} // namespace oxengine
