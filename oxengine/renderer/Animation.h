#ifndef OXENGINE_RENDERER_ANIMATION_H
#define OXENGINE_RENDERER_ANIMATION_H

#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/function.hpp>
#include <boost/noncopyable.hpp>
#include <boost/unordered_map.hpp>

#include <cstddef>
#include <string>
#include <utility>

namespace oxengine {
namespace renderer {

// A named animation of keyed float values over a period of wall-clock time.
// Each update reads the UTC clock, so the values follow time, not the frame
// rate. The owner adds the values, sets the callbacks and calls update every
// frame until state is ANIMATION_STOPPED; it runs once and is never restarted.
// Drawing thread only; callbacks run synchronously inside update or the
// destructor, and must not release the last reference to the animation.
class Animation : private boost::noncopyable {
public:
    enum State {
        ANIMATION_PENDING = 0,
        ANIMATION_STARTING = 1,
        ANIMATION_RUNNING = 2,
        ANIMATION_STOPPING = 3,
        ANIMATION_STOPPED = 4
    };

    struct ValueAnimation;
    // The map's element for one key, handed to its handler as a copy.
    typedef std::pair<const std::string, ValueAnimation> ValueEntry;
    typedef boost::function<void(Animation&)> Callback;
    typedef boost::function<void(Animation&, const ValueEntry&, float)> ValueHandler;
    typedef boost::function<float(float, float, float)> Interpolator;

    struct ValueAnimation {
        std::string key;
        float from;
        float to;
        ValueHandler handler;
    };

    Animation(const std::string& name, boost::posix_time::time_duration duration,
              boost::posix_time::time_duration delay = boost::posix_time::time_duration(0, 0, 0));
    ~Animation();

    // A key already present keeps its first registration.
    void addAnimationForKey(const std::string& key, float from, float to, const ValueHandler& handler);
    size_t removeAnimationForKey(const std::string& key);
    // The elapsed time is not used: the step reads the UTC clock.
    void update(double elapsed);

    // The default interpolator: from at t ≤ 0, to at t ≥ 1, easing in and out
    // between.
    static float quadraticEaseInOut(float t, float from, float to);

    std::string name;
    Callback onStart;
    // After every running step, and once more when the animation finishes.
    Callback onUpdate;
    // When the animation finishes, or is destroyed before it finished.
    Callback onStop;
    Interpolator interpolator;
    State state;
    float progress;
    boost::posix_time::time_period period;
    boost::unordered_map<std::string, ValueAnimation> values;

private:
    void p_start(const boost::posix_time::ptime& now);
    void p_update(const boost::posix_time::ptime& now);
    void p_finish();
    float p_progressAt(const boost::posix_time::ptime& now) const;
    void p_startValueAnimation(const ValueEntry& entry);
    void p_updateValueAnimation(const ValueEntry& entry);
    void p_stopValueAnimation(const ValueEntry& entry);
    void p_callHandler(const ValueEntry& entry, float value, const char* function);
    void p_call(const Callback& callback);
};

} // namespace renderer
} // namespace oxengine

#endif
