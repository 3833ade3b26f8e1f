#ifndef OXENGINE_INPUT_LONGPRESSGESTURE_H
#define OXENGINE_INPUT_LONGPRESSGESTURE_H

#include "oxengine/input/Gesture.h"
#include "oxengine/input/GestureTimer.h"

#include <boost/date_time/posix_time/posix_time_types.hpp>

namespace oxengine {
namespace input {

// Recognises a finger held down, within 10 units of where it touched, for
// `duration`, and reports where it touched. The report comes from the timer
// pass of the first frame after that.
class LongPressGesture : public Gesture {
public:
    static const boost::posix_time::time_duration kDefaultDuration;

    LongPressGesture();
    ~LongPressGesture() override;

    void reset() override;
    void processEvent(const InputEvent& event) override;
    int32_t state() const override;

    // How long the finger must stay; kept by reset.
    boost::posix_time::time_duration duration;
    PositionBinding binding;

private:
    void p_start(const InputEvent::Pointer& pointer);
    void p_followMove(const Eigen::Vector2f& position, const char* function);
    void p_fire(const Eigen::Vector2f& position);

    GestureTimer m_timer;
    int32_t m_state;
    int32_t m_pointerId;
    Eigen::Vector2f m_downPosition;
};

} // namespace input
} // namespace oxengine

#endif
