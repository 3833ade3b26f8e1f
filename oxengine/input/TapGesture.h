#ifndef OXENGINE_INPUT_TAPGESTURE_H
#define OXENGINE_INPUT_TAPGESTURE_H

#include "oxengine/input/Gesture.h"
#include "oxengine/input/GestureTimer.h"

#include <boost/date_time/posix_time/posix_time_types.hpp>

namespace oxengine {
namespace input {

// Recognises one to three quick taps of one finger and reports where the last
// one lifted, at once or after fireDelay. A delayed report is cancelled by any
// event that arrives before it, so a single tap delayed by the double tap's
// interval is not reported when a second tap follows.
class TapGesture : public Gesture {
public:
    TapGesture();
    ~TapGesture() override;

    void reset() override;
    void processEvent(const InputEvent& event) override;
    int32_t state() const override;

    // Stores values from 1 to 3; logs and ignores any other.
    void setNumberOfTapNeeded(int32_t count);

    // Between recognition and report; not-a-date-time reports at once.
    boost::posix_time::time_duration fireDelay;
    PositionBinding binding;
    int32_t numberOfTapNeeded;
    // Longest time from one lift to the next.
    boost::posix_time::time_duration maxTapInterval;
    // Longest time from touch to lift.
    boost::posix_time::time_duration maxTapDuration;

private:
    void p_follow(const InputEvent::Pointer& pointer);
    void p_countTap(const Eigen::Vector2f& position);
    bool p_isTapInTime(const boost::posix_time::ptime& now) const;
    void p_recognise(const Eigen::Vector2f& position);
    void p_fire(const Eigen::Vector2f& position);

    GestureTimer m_timer;
    int32_t m_state;
    int32_t m_pointerId;
    int32_t m_tapCount;
    Eigen::Vector2f m_downPosition;
    boost::posix_time::ptime m_downTime;
    boost::posix_time::ptime m_lastTapTime;
};

} // namespace input
} // namespace oxengine

#endif
