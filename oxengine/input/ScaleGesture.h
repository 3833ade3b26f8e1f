#ifndef OXENGINE_INPUT_SCALEGESTURE_H
#define OXENGINE_INPUT_SCALEGESTURE_H

#include "oxengine/input/Gesture.h"

namespace oxengine {
namespace input {

// Recognises a two-finger pinch. Once the two followed fingers are 20 units
// apart it remembers their distance, and every later move reports scale, the
// ratio of their distance to that one; lifting a finger reports the end.
class ScaleGesture : public Gesture {
public:
    ScaleGesture();

    void reset() override;
    void processEvent(const InputEvent& event) override;
    int32_t state() const override;

    // Owned by the client: the gesture never changes it and reset keeps it.
    float baseScale;
    // Finger distance over the distance at activation; kept by reset.
    float scale;
    Binding binding;

private:
    void p_processIdle(const InputEvent& event, const InputEvent::Pointer& acting, const char* function);
    void p_processStop(const InputEvent& event, const InputEvent::Pointer& acting);
    void p_processActive(const InputEvent& event, const InputEvent::Pointer& acting, const char* function);
    void p_releaseInStop(int32_t pointerId);
    void p_releaseInActive(int32_t pointerId);
    void p_promoteSecondFinger();
    void p_forgetSecondFinger();
    bool p_followsBothFingers() const;
    void p_refreshPositions(const InputEvent& event);
    bool p_arePositionsUsable() const;
    float p_squaredFingerDistance() const;
    void p_report();

    int32_t m_firstPointerId;
    int32_t m_secondPointerId;
    Eigen::Vector2f m_firstPosition;  // (0, 0) until the finger is seen moving
    Eigen::Vector2f m_secondPosition; // (0, 0) until the finger is seen moving
    float m_initialSquaredDistance;   // -1 while no pinch is active
    int32_t m_state;
};

} // namespace input
} // namespace oxengine

#endif
