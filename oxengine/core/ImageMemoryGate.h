#ifndef OXENGINE_CORE_IMAGEMEMORYGATE_H
#define OXENGINE_CORE_IMAGEMEMORYGATE_H

#include "oxengine/core/MemoryPass.h"
#include "oxengine/util/Singleton.h"

#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>

#include <cstdint>

namespace oxengine {
namespace core {

// The one account of the memory that the document's images take, in bytes,
// for the whole process: each image is charged from the moment its header is
// read until its texture is deleted or its work is dropped, through its
// decoding, its conversion, its wait for upload and the texture itself, its
// mipmaps included (MemoryBounds::kImageMemoryBytes says how much).
//
// A decode asks for its room before it starts and gets a pass, which shrinks
// as the image moves on and gives the rest back when its last copy goes.
//
// Why no wait can deadlock: only the page views' workers wait, each for one
// image at a time, holding no lock, while everything else that holds room
// moves on without room of its own (a decode in progress ends, a conversion
// only shrinks a charge, an upload only shrinks one, a texture that no page
// shows any more goes) and work for a page no longer shown is dropped at
// every stage. A wait ends once its page is no longer wanted, and at the
// lock deadline at the latest.
//
// Room is handed out in the order it was asked for: a large image is not
// overtaken for ever by a stream of small ones. An image larger than the
// whole capacity is let through when nothing else holds room, so that no
// request waits for room that can never be free.
class ImageMemoryGate : public util::Singleton<ImageMemoryGate> {
    friend class util::Singleton<ImageMemoryGate>;

public:
    typedef boost::shared_ptr<MemoryPass> Pass;
    // Asked now and then while a request waits: false ends the wait.
    typedef boost::function<bool()> StillWanted;

    explicit ImageMemoryGate(uint64_t capacityBytes);
    ~ImageMemoryGate();

    // What the library holds for an image of these sides from its decoding to
    // the end of its conversion (MemoryBounds::kLibraryBytesPerPixel says why).
    // Sides beyond the per-image bound, which the library refuses, are
    // charged more than any capacity.
    static uint64_t bytesToDecode(uint32_t width, uint32_t height);
    // What the texture made from an image of these sides holds: four bytes a
    // pixel at power-of-two sides, and a third more for its mipmaps.
    static uint64_t bytesOfTexture(uint32_t width, uint32_t height, bool mipmapped);

    // Waits until the bytes fit beside the room already held, and this
    // request is the oldest waiting, then holds them until the pass goes.
    // An empty pass when the deadline passed first, or once stillWanted
    // answers false.
    Pass admit(uint64_t bytes, const boost::posix_time::ptime& deadline,
               const StillWanted& stillWanted = StillWanted());
    // For a thread that must never wait (the drawing thread), or for an image
    // that is only worth room to spare: the room now, leaving at least
    // keepFree bytes free, or an empty pass.
    Pass admitWithoutWaiting(uint64_t bytes, uint64_t keepFree = 0);

    uint64_t capacity() const;
    uint64_t heldBytes() const;

private:
    class Room;

    // The process-wide account, of MemoryBounds::kImageMemoryBytes.
    ImageMemoryGate();

    Pass p_passFor(uint64_t bytes);

    // Shared with every pass, which may outlive the gate.
    boost::shared_ptr<Room> m_room;
};

} // namespace core
} // namespace oxengine

#endif
