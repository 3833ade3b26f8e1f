#ifndef OXENGINE_CORE_IMAGELIBRARY_H
#define OXENGINE_CORE_IMAGELIBRARY_H

#include "oxengine/core/MemoryBounds.h"

#include <cstdint>
#include <string>

namespace oxengine {
namespace core {

// The image library's one-time start-up and the bounds it keeps for every
// image it decodes. A document is untrusted input: a few kilobytes can claim
// an image of billions of pixels, and the library would try to hold them all.
class ImageLibrary {
public:
    // The bounds themselves and their reasons are in MemoryBounds.
    static constexpr uint32_t kMaxSide = MemoryBounds::kMaxImageSide;
    static constexpr uint64_t kMaxPixels = MemoryBounds::kMaxImagePixels;
    static constexpr uint64_t kMaxMemoryBytes = MemoryBounds::kLibraryMemoryBytes;
    // The reader decodes on its own worker and decompression threads; teams of
    // the library's own threads would only contend with them.
    static constexpr int kThreadsPerImage = 1;

    // Initialises the library with the working directory and sets its limits.
    // An image over them fails to decode like an image that is corrupt. Throws
    // what the library throws.
    static void start(const std::string& workingDirectory);
    // The library's thread limit holds only on the thread that set it: each
    // thread that decodes or converts images calls this before its first one.
    // Cheap after the first call on a thread.
    static void useOneThreadPerImageHere();
};

} // namespace core
} // namespace oxengine

#endif
