#ifndef OXENGINE_INPUT_SWIPEGESTURE_H
#define OXENGINE_INPUT_SWIPEGESTURE_H

#include "oxengine/input/Gesture.h"

#include <boost/date_time/posix_time/posix_time_types.hpp>

namespace oxengine {
namespace input {

// Recognises one horizontal flick: reported at the lift when the finger went at
// least 85 units from its touch, fast enough, and never turned back.
class SwipeGesture : public Gesture {
public:
    enum Direction {
        SWIPE_NONE = 0,
        SWIPE_LEFT = 1, // towards negative x
        SWIPE_RIGHT = 2 // towards positive x
    };

    SwipeGesture();

    void reset() override;
    void processEvent(const InputEvent& event) override;
    int32_t state() const override;

    Binding binding;
    // The horizontal direction found so far; read by the client in its report.
    Direction direction;

private:
    void p_start(const InputEvent::Pointer& acting);
    void p_processFollowed(const InputEvent& event, const InputEvent::Pointer& acting);
    void p_processMove(const Eigen::Vector2f& position);
    void p_judgeStep(const Eigen::Vector2f& step);
    void p_turnTo(Direction wanted);
    float p_millisecondsSinceStart() const;
    void p_finish();

    int32_t m_state;
    int32_t m_pointerId;
    Eigen::Vector2f m_startPosition;
    Eigen::Vector2f m_lastPosition;
    boost::posix_time::ptime m_startTime;
    float m_velocity; // units per millisecond, averaged since the touch
    bool m_invalid;
};

} // namespace input
} // namespace oxengine

#endif
