#ifndef OXENGINE_UTIL_SINGLETON_H
#define OXENGINE_UTIL_SINGLETON_H

#include "oxengine/util/LockTimeout.h"
#include "oxengine/util/Log.h"

#include <boost/noncopyable.hpp>
#include <boost/thread/locks.hpp>
#include <boost/thread/recursive_mutex.hpp>

#include <atomic>

namespace oxengine {
namespace util {

// The one way the engine makes process-wide objects: T derives from
// Singleton<T> (as its first base) and is created on its first getInstance,
// under a lock of its own class, and never deleted, so that it outlives every
// thread that may still reach it while the process ends.
template <class T>
class Singleton : private boost::noncopyable {
public:
    // The one instance, created on the first call. After a lock time-out the
    // instance that exists already, or null when none was created yet: callers
    // that cannot do without it test for null.
    static T* getInstance();

protected:
    Singleton() {}
    virtual ~Singleton() {}

private:
    // Function-local statics, so that the lock exists before the first caller,
    // whatever the order in which translation units are initialised.
    static boost::recursive_timed_mutex& p_mutex();
    // Read without the lock after a time-out, hence atomic.
    static std::atomic<T*>& p_instance();
    // Set while T's constructor runs; guarded by p_mutex().
    static bool& p_isCreating();
    static T* p_createInstance();
};

template <class T>
T* Singleton<T>::getInstance()
{
    boost::unique_lock<boost::recursive_timed_mutex> lock(p_mutex(), lockDeadline());
    if (!lock.owns_lock()) {
        OX_LOG_ERROR("Thread deadlocked in %s.", "getInstance");
        return p_instance().load();
    }
    if (p_instance().load() == nullptr)
        return p_createInstance();
    return p_instance().load();
}

template <class T>
T* Singleton<T>::p_createInstance()
{
    // The recursive lock lets T's constructor re-enter getInstance; creating a
    // second T from there would recurse without end.
    if (p_isCreating()) {
        OX_LOG_ERROR("Recursive creation of a singleton in %s.", "getInstance");
        return nullptr;
    }
    p_isCreating() = true;
    try {
        T* instance = new T();
        p_isCreating() = false;
        p_instance().store(instance);
        return instance;
    } catch (...) {
        p_isCreating() = false;
        throw;
    }
}

template <class T>
boost::recursive_timed_mutex& Singleton<T>::p_mutex()
{
    static boost::recursive_timed_mutex mutex;
    return mutex;
}

template <class T>
std::atomic<T*>& Singleton<T>::p_instance()
{
    static std::atomic<T*> instance(nullptr);
    return instance;
}

template <class T>
bool& Singleton<T>::p_isCreating()
{
    static bool creating = false;
    return creating;
}

} // namespace util
} // namespace oxengine

#endif
