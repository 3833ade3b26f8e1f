#ifndef OXENGINE_RENDERER_BLOBLOADINGTASK_H
#define OXENGINE_RENDERER_BLOBLOADINGTASK_H

#include "oxengine/core/MemoryPass.h"
#include "oxengine/renderer/Texture.h"

#include <Magick++.h>

#include <boost/shared_ptr.hpp>

#include <cstdint>

namespace oxengine {
namespace renderer {

// Raw RGBA pixels of 8 bits per sample, top row first, waiting for their
// upload into the texture on the drawing thread. The task owns the texture,
// so that it lives until its upload, and the pixels' room in memory, which
// the texture keeps once they are uploaded.
class BlobLoadingTask {
public:
    BlobLoadingTask(const boost::shared_ptr<Texture>& texture, const Magick::Blob& blob, uint32_t width,
                    uint32_t height,
                    const boost::shared_ptr<core::MemoryPass>& memoryPass = boost::shared_ptr<core::MemoryPass>())
        : texture(texture)
        , blob(blob)
        , width(width)
        , height(height)
        , memoryPass(memoryPass)
    {
    }

    boost::shared_ptr<Texture> texture;
    Magick::Blob blob;
    uint32_t width;
    uint32_t height;
    boost::shared_ptr<core::MemoryPass> memoryPass;
};

} // namespace renderer
} // namespace oxengine

#endif
