#ifndef OXENGINE_CORE_IMAGEMEMORYGATE_H
#define OXENGINE_CORE_IMAGEMEMORYGATE_H

#include "oxengine/util/Singleton.h"

#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/shared_ptr.hpp>

#include <cstdint>

namespace oxengine {
namespace core {

// Admits decoded images into the image library's memory, in bytes, so that
// the images decoded and converted at once never need more than the library
// may hold (MemoryBounds). A decode asks for its room before it starts and
// gets a pass; the room is given back when the last copy of the pass goes,
// which the texture loader keeps until the image has been converted.
//
// Room is handed out in the order it was asked for: a large image is not
// overtaken for ever by a stream of small ones. An image larger than the
// whole capacity is let through when nothing else holds room, so that no
// request waits for room that can never be free.
class ImageMemoryGate : public util::Singleton<ImageMemoryGate> {
    friend class util::Singleton<ImageMemoryGate>;

public:
    typedef boost::shared_ptr<void> Pass;

    explicit ImageMemoryGate(uint64_t capacityBytes);
    ~ImageMemoryGate();

    // What the library holds for an image of these sides from its decoding to
    // the end of its conversion (MemoryBounds::kDecodedImageBytes says why).
    // Sides beyond the per-image bound, which the library refuses, are
    // charged more than any capacity.
    static uint64_t bytesToDecode(uint32_t width, uint32_t height);

    // Waits until the bytes fit beside the room already held, and this
    // request is the oldest waiting, then holds them until the pass goes.
    // An empty pass when the deadline passed first.
    Pass admit(uint64_t bytes, const boost::posix_time::ptime& deadline);

private:
    class Room;

    // The process-wide gate, of MemoryBounds::kDecodedImageBytes.
    ImageMemoryGate();

    // Shared with every pass, which may outlive the gate.
    boost::shared_ptr<Room> m_room;
};

} // namespace core
} // namespace oxengine

#endif
