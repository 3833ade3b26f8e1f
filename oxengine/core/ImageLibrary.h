#ifndef OXENGINE_CORE_IMAGELIBRARY_H
#define OXENGINE_CORE_IMAGELIBRARY_H

#include <cstdint>
#include <string>

namespace oxengine {
namespace core {

// The image library's one-time start-up and the bounds it keeps for every
// image it decodes. A document is untrusted input: a few kilobytes can claim
// an image of billions of pixels, and the library would try to hold them all.
class ImageLibrary {
public:
    // OpenGL ES 1.1 implementations of the reader's class of devices take
    // textures of 2048 or at most 4096 pixels a side (GL_MAX_TEXTURE_SIZE).
    // The texture loader stretches each side up to a power of two, so any
    // image wider or taller than 4096 pixels could only become a texture that
    // no such device can take: it is of no use to decode it.
    static const uint32_t kMaxSide = 4096;
    // The area of the largest such texture.
    static const uint64_t kMaxPixels = static_cast<uint64_t>(kMaxSide) * kMaxSide;
    // What all images decoded at once may hold, in bytes: the largest image
    // (128 MiB at the library's 16 bits a sample) with its resampled copy and
    // its export, and the tiles of several pages beside it.
    static const uint64_t kMaxMemoryBytes = 512ull * 1024 * 1024;
    // The reader decodes on its own worker and decompression threads; teams of
    // the library's own threads would only contend with them.
    static const int kThreadsPerImage = 1;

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
