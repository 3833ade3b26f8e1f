#include "oxengine/input/GestureChain.h"

#include "oxengine/util/Log.h"

#include <algorithm>

namespace oxengine {
namespace input {

bool GestureChain::checkGestureStateDependency(const boost::shared_ptr<Gesture>& gesture)
{
    std::map<boost::shared_ptr<Gesture>, Dependency>::const_iterator entry = m_dependencies.find(gesture);
    if (entry == m_dependencies.end())
        return false;
    return entry->second.condition(entry->second.gesture, gesture);
}

void GestureChain::addGesture(const boost::shared_ptr<Gesture>& gesture)
{
    if (p_find(gesture) != m_gestures.end()) {
        OX_LOG_ERROR("Adding a gesture already present in gesture chain.");
        return;
    }
    gesture->delegate = boost::shared_ptr<GestureDelegate>(shared_from_this());
    m_gestures.push_back(gesture);
}

void GestureChain::removeGesture(const boost::shared_ptr<Gesture>& gesture)
{
    Gestures::iterator found = p_find(gesture);
    if (found == m_gestures.end()) {
        OX_LOG_ERROR("Trying to remove an unknown gesture from gesture chain.");
        return;
    }
    m_gestures.erase(found);
}

void GestureChain::addGestureStateDependency(const boost::shared_ptr<Gesture>& deciding,
                                             const boost::shared_ptr<Gesture>& dependent,
                                             const Condition& condition)
{
    // An empty condition could never be asked; refusing it keeps the slot free
    // for a usable one.
    if (!condition) {
        OX_LOG_ERROR("Unable to insert dependency !");
        return;
    }
    Dependency dependency;
    dependency.gesture = deciding;
    dependency.condition = condition;
    if (!m_dependencies.insert(std::make_pair(dependent, dependency)).second)
        OX_LOG_ERROR("Unable to insert dependency !");
}

void GestureChain::processEvent(const InputEvent& event)
{
    // Walk a copy: a report runs inside this loop and may add or remove
    // gestures, which must not pull the sequence from under the walk.
    const Gestures gestures(m_gestures);
    for (const boost::shared_ptr<Gesture>& gesture : gestures)
        gesture->processEvent(event);
}

void GestureChain::resetAll()
{
    const Gestures gestures(m_gestures);
    for (const boost::shared_ptr<Gesture>& gesture : gestures)
        gesture->reset();
}

GestureChain::Gestures::iterator GestureChain::p_find(const boost::shared_ptr<Gesture>& gesture)
{
    return std::find(m_gestures.begin(), m_gestures.end(), gesture);
}

} // namespace input
} // namespace oxengine
