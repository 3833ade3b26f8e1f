#ifndef OXENGINE_INPUT_GESTURECHAIN_H
#define OXENGINE_INPUT_GESTURECHAIN_H

#include "oxengine/input/Gesture.h"
#include "oxengine/input/GestureDelegate.h"

#include <boost/enable_shared_from_this.hpp>
#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>

#include <deque>
#include <map>

namespace oxengine {
namespace input {

// Runs several recognisers over one stream of events, in the order they were
// added, and makes a dependent gesture reset itself while a condition on a
// deciding gesture holds (a pinch overrides a drag, a double tap a single tap).
// Created with make_shared: the gestures it adopts hold it weakly.
class GestureChain final : public GestureDelegate, public boost::enable_shared_from_this<GestureChain> {
public:
    // Called with the deciding gesture first and the dependent one second.
    typedef boost::function<bool(boost::shared_ptr<Gesture>, boost::shared_ptr<Gesture>)> Condition;

    struct Dependency {
        boost::shared_ptr<Gesture> gesture; // the deciding gesture
        Condition condition;
    };

    bool checkGestureStateDependency(const boost::shared_ptr<Gesture>& gesture) override;

    void addGesture(const boost::shared_ptr<Gesture>& gesture);
    void removeGesture(const boost::shared_ptr<Gesture>& gesture);
    // The dependent gesture resets itself whenever condition(deciding, dependent)
    // holds; a gesture depends on at most one other.
    void addGestureStateDependency(const boost::shared_ptr<Gesture>& deciding,
                                   const boost::shared_ptr<Gesture>& dependent,
                                   const Condition& condition);

    // Every gesture sees every event, in the order they were added.
    void processEvent(const InputEvent& event);
    void resetAll();

private:
    typedef std::deque<boost::shared_ptr<Gesture>> Gestures;

    Gestures::iterator p_find(const boost::shared_ptr<Gesture>& gesture);

    Gestures m_gestures;
    std::map<boost::shared_ptr<Gesture>, Dependency> m_dependencies;
};

} // namespace input
} // namespace oxengine

#endif
