#include "oxengine/core/ImageMemoryGate.h"

#include "oxengine/core/MemoryBounds.h"
#include "oxengine/math/PowerOfTwo.h"
#include "oxengine/util/LockTimeout.h"
#include "oxengine/util/Log.h"

#include <boost/make_shared.hpp>
#include <boost/thread/condition_variable.hpp>
#include <boost/thread/locks.hpp>
#include <boost/thread/mutex.hpp>

#include <algorithm>
#include <atomic>
#include <deque>
#include <limits>

namespace oxengine {
namespace core {

typedef boost::unique_lock<boost::timed_mutex> RoomLock;

// The room held, and the requests waiting for theirs, oldest first.
class ImageMemoryGate::Room {
public:
    explicit Room(uint64_t capacity)
        : capacity(capacity)
        , held(0)
        , nextTicket(0)
    {
    }

    bool fits(uint64_t bytes) const
    {
        const uint64_t now = held;
        return now == 0 || (now <= capacity && bytes <= capacity - now);
    }

    void leaveQueue(uint64_t ticket)
    {
        waiting.erase(std::find(waiting.begin(), waiting.end(), ticket));
        changed.notify_all();
    }

    void giveBack(uint64_t bytes)
    {
        // Always given back, even without the lock: the lock only keeps a
        // waiter from missing the news between its check and its wait, and
        // such a waiter gives up at its own deadline.
        held -= bytes;
        RoomLock lock(mutex, util::lockDeadline());
        if (!lock.owns_lock())
            OX_LOG_ERROR("Deadlock in %s", "giveBack");
        changed.notify_all();
    }

    const uint64_t capacity;
    // Lowered by passes on any thread without the lock; raised only under it.
    std::atomic<uint64_t> held;
    boost::timed_mutex mutex;
    boost::condition_variable_any changed;
    std::deque<uint64_t> waiting;
    uint64_t nextTicket;
};

ImageMemoryGate::ImageMemoryGate()
    : ImageMemoryGate(MemoryBounds::kDecodedImageBytes)
{
}

ImageMemoryGate::ImageMemoryGate(uint64_t capacityBytes)
    : m_room(boost::make_shared<Room>(capacityBytes))
{
}

ImageMemoryGate::~ImageMemoryGate() {}

uint64_t ImageMemoryGate::bytesToDecode(uint32_t width, uint32_t height)
{
    if (width > MemoryBounds::kMaxImageSide || height > MemoryBounds::kMaxImageSide)
        return std::numeric_limits<uint64_t>::max();
    uint64_t pixels = static_cast<uint64_t>(width) * height;
    if (!math::isPowerOfTwo(width) || !math::isPowerOfTwo(height))
        pixels += static_cast<uint64_t>(math::nextPowerOfTwo(width)) * math::nextPowerOfTwo(height);
    return pixels * MemoryBounds::kLibraryBytesPerPixel;
}

ImageMemoryGate::Pass ImageMemoryGate::admit(uint64_t bytes, const boost::posix_time::ptime& deadline)
{
    Room& room = *m_room;
    RoomLock lock(room.mutex, deadline);
    if (!lock.owns_lock()) {
        OX_LOG_ERROR("Deadlock in %s", "admit");
        return Pass();
    }
    const uint64_t ticket = room.nextTicket++;
    room.waiting.push_back(ticket);
    while (room.waiting.front() != ticket || !room.fits(bytes)) {
        if (!room.changed.timed_wait(lock, deadline) && (room.waiting.front() != ticket || !room.fits(bytes))) {
            room.leaveQueue(ticket);
            return Pass();
        }
    }
    room.held += bytes;
    room.leaveQueue(ticket);
    const boost::shared_ptr<Room> shared = m_room;
    return Pass(shared.get(), [shared, bytes](void*) { shared->giveBack(bytes); });
}

} // namespace core
} // namespace oxengine
