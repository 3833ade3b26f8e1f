#include "oxengine/core/ImageMemoryGate.h"

#include "oxengine/core/MemoryBounds.h"
#include "oxengine/math/PowerOfTwo.h"
#include "oxengine/util/LockTimeout.h"
#include "oxengine/util/Log.h"

#include <boost/date_time/posix_time/posix_time.hpp>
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

namespace {

typedef boost::unique_lock<boost::timed_mutex> RoomLock;

// How often a waiting request asks whether it is still wanted: a page turned
// away from lets its worker go within this.
const boost::posix_time::time_duration kWantedCheck = boost::posix_time::milliseconds(20);

} // namespace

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

    void giveBack(uint64_t bytes)
    {
        // Always given back, even without the lock: the lock only keeps a
        // waiter from missing the news between its check and its wait, and
        // such a waiter asks again within kWantedCheck.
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

namespace {

// A request's place in the queue, left however the wait ends: by room, by
// its deadline, or by an exception such as a thread interruption, which
// would otherwise leave a dead ticket at the head and every later request
// waiting behind it.
class QueuePlace {
public:
    QueuePlace(std::deque<uint64_t>& waiting, boost::condition_variable_any& changed, uint64_t ticket)
        : m_waiting(waiting)
        , m_changed(changed)
        , m_ticket(ticket)
    {
        m_waiting.push_back(ticket);
    }
    // Runs with the room's lock held: the wait gives it back before it unwinds.
    ~QueuePlace()
    {
        m_waiting.erase(std::find(m_waiting.begin(), m_waiting.end(), m_ticket));
        m_changed.notify_all();
    }
    bool isFirst() const { return m_waiting.front() == m_ticket; }

private:
    std::deque<uint64_t>& m_waiting;
    boost::condition_variable_any& m_changed;
    const uint64_t m_ticket;
};

} // namespace

ImageMemoryGate::ImageMemoryGate()
    : ImageMemoryGate(MemoryBounds::kImageMemoryBytes)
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

uint64_t ImageMemoryGate::bytesOfTexture(uint32_t width, uint32_t height, bool mipmapped)
{
    uint64_t levelWidth = math::nextPowerOfTwo(std::max<uint32_t>(width, 1));
    uint64_t levelHeight = math::nextPowerOfTwo(std::max<uint32_t>(height, 1));
    uint64_t bytes = levelWidth * levelHeight * 4;
    // Each mipmap halves both sides down to one pixel: a third more in all
    // for a square texture.
    while (mipmapped && (levelWidth > 1 || levelHeight > 1)) {
        levelWidth = std::max<uint64_t>(levelWidth / 2, 1);
        levelHeight = std::max<uint64_t>(levelHeight / 2, 1);
        bytes += levelWidth * levelHeight * 4;
    }
    return bytes;
}

ImageMemoryGate::Pass ImageMemoryGate::admit(uint64_t bytes, const boost::posix_time::ptime& deadline,
                                             const StillWanted& stillWanted)
{
    Room& room = *m_room;
    RoomLock lock(room.mutex, deadline);
    if (!lock.owns_lock()) {
        OX_LOG_ERROR("Deadlock in %s", "admit");
        return Pass();
    }
    const QueuePlace place(room.waiting, room.changed, room.nextTicket++);
    while (!place.isFirst() || !room.fits(bytes)) {
        if (stillWanted && !stillWanted())
            return Pass();
        const boost::posix_time::ptime now = boost::posix_time::microsec_clock::universal_time();
        if (now >= deadline)
            return Pass();
        room.changed.timed_wait(lock, std::min(deadline, now + kWantedCheck));
    }
    room.held += bytes;
    return p_passFor(bytes);
}

ImageMemoryGate::Pass ImageMemoryGate::admitWithoutWaiting(uint64_t bytes, uint64_t keepFree)
{
    Room& room = *m_room;
    RoomLock lock(room.mutex, util::lockDeadline());
    if (!lock.owns_lock()) {
        OX_LOG_ERROR("Deadlock in %s", "admitWithoutWaiting");
        return Pass();
    }
    const uint64_t held = room.held;
    const bool fits = keepFree == 0 ? room.fits(bytes)
                                    : held <= room.capacity && keepFree <= room.capacity - held
                                          && bytes <= room.capacity - held - keepFree;
    if (!fits)
        return Pass();
    room.held += bytes;
    return p_passFor(bytes);
}

ImageMemoryGate::Pass ImageMemoryGate::p_passFor(uint64_t bytes)
{
    const boost::shared_ptr<Room> shared = m_room;
    return boost::make_shared<MemoryPass>(bytes, [shared](uint64_t given) { shared->giveBack(given); });
}

uint64_t ImageMemoryGate::capacity() const
{
    return m_room->capacity;
}

uint64_t ImageMemoryGate::heldBytes() const
{
    return m_room->held;
}

} // namespace core
} // namespace oxengine
