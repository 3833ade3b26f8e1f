#ifndef OXENGINE_INPUT_PANGESTURE_H
#define OXENGINE_INPUT_PANGESTURE_H

#include "oxengine/input/Gesture.h"

namespace oxengine {
namespace input {

// Follows a one-finger drag. Once the finger is 5 units away from where it
// started moving, every move reports the translation from that point and the
// step since the previous report; the lift reports the end of the drag.
class PanGesture : public Gesture {
public:
    PanGesture();

    void reset() override;
    void processEvent(const InputEvent& event) override;
    int32_t state() const override;

    // Owned by the client: the gesture never changes it and reset keeps it.
    Eigen::Vector2f offset;
    // Current position minus the start position.
    Eigen::Vector2f translation;
    // Current position minus the position of the previous report.
    Eigen::Vector2f delta;
    Binding binding;

private:
    void p_processIdle(const InputEvent& event, const InputEvent::Pointer& acting);
    void p_processStop(const InputEvent& event, const InputEvent::Pointer& acting, const char* function);
    void p_processActive(const InputEvent& event, const InputEvent::Pointer& acting, const char* function);
    // The two checks of a move; each ends the drag when it fails.
    bool p_checkFollowsPointer(const char* function);
    bool p_checkFollowedIndex(int followedIndex, const char* function);
    bool p_isFollowedLift(const InputEvent& event, const InputEvent::Pointer& acting) const;
    void p_end();
    void p_report();

    int32_t m_state;
    int32_t m_pointerId;
    Eigen::Vector2f m_startPosition;
    Eigen::Vector2f m_lastPosition;
};

} // namespace input
} // namespace oxengine

#endif
