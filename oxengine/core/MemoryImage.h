#ifndef OXENGINE_CORE_MEMORYIMAGE_H
#define OXENGINE_CORE_MEMORYIMAGE_H

#include "oxengine/core/MemoryPass.h"

#include <boost/function.hpp>
#include <boost/noncopyable.hpp>
#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <memory>

namespace Magick {
class Image;
}

namespace oxengine {
namespace core {

class MemoryImage_Impl;

// Decodes one compressed JPEG or PNG image that already lies in memory,
// typically inside the read-only mapping of the open document. The bytes are
// borrowed, never copied, written or freed: they must stay alive and
// unchanged as long as this object exists. Decoding happens in the
// constructor; a failure is logged and leaves the object invalid, it is never
// thrown. Bytes of any other format fail as corrupt ones do, before the image
// library sees them.
//
// Before decoding, the image asks the process's account of image memory
// (ImageMemoryGate) for the room its pixels take, and waits for it.
class MemoryImage : private boost::noncopyable {
public:
    // How a decode waits for its room.
    struct RoomWait {
        // Asked while the decode waits: false gives up the wait (a page
        // turned away from); empty waits until the lock deadline.
        boost::function<bool()> stillWanted;
        // False for a thread that must never wait: without room at once, the
        // image is left undecoded and lackedRoom says so, with no record.
        bool mayWait = true;
        // Without waiting, the room is taken only when this much stays free
        // besides it.
        uint64_t keepFree = 0;
    };

    // A kept side that keeps any image whole along it.
    static constexpr uint32_t kWholeSide = 0xffffffffu;

    MemoryImage(const void* data, int32_t size);
    // The same, for a caller that has already read the header's sides
    // (readSize): they are not read again.
    MemoryImage(const void* data, int32_t size, uint32_t width, uint32_t height);
    // The same, waiting for room as told; sides of 0 are read from the header.
    MemoryImage(const void* data, int32_t size, uint32_t width, uint32_t height, const RoomWait& wait);
    // The same, keeping only the image's top-left part of at most keptWidth x
    // keptHeight pixels: what lies past it is dropped before anyone sees the
    // image, and its room is charged with the decode's.
    MemoryImage(const void* data, int32_t size, uint32_t width, uint32_t height, const RoomWait& wait,
                uint32_t keptWidth, uint32_t keptHeight);
    ~MemoryImage();

    bool isValid() const;
    // Whether the image was left undecoded for want of room, or because it
    // was no longer wanted while it waited: it may be tried again later.
    bool lackedRoom() const;
    // A handle sharing the decoded pixels; it stays usable after this object
    // is gone. Empty (not valid) when decoding failed.
    Magick::Image image() const;
    // The decoded image's room in memory: whoever keeps a copy of the image
    // past this object keeps the pass with it. Empty when nothing was decoded.
    boost::shared_ptr<MemoryPass> memoryPass() const;

    // The width and height that the image's header states, read without
    // decoding the pixels. False when the header cannot be read, or the bytes
    // are not a JPEG or PNG image.
    static bool readSize(const void* data, int32_t size, uint32_t& width, uint32_t& height);

private:
    std::unique_ptr<MemoryImage_Impl> m_impl;
};

} // namespace core
} // namespace oxengine

#endif
