#ifndef OXENGINE_RENDERER_IMAGEDECOMPRESSIONTASK_H
#define OXENGINE_RENDERER_IMAGEDECOMPRESSIONTASK_H

#include "oxengine/core/MemoryPass.h"
#include "oxengine/renderer/Texture.h"

#include <Magick++.h>

#include <boost/shared_ptr.hpp>

namespace oxengine {
namespace renderer {

// One decoded image waiting for a decompression worker, with the texture it
// will fill. The task owns the texture, so that it lives until its upload.
//
// The task's image shares nothing with the caller's: Magick++ counts the
// owners of an image without a lock, so one image copied and released on the
// caller's thread and on the worker's at once could be freed twice. The copy
// is cheap: it is a new handle and image record, while the library shares the
// decoded pixels between the two under its own lock (about a microsecond for
// a 256 x 256 tile, against some 70 for the export that follows).
class ImageDecompressionTask {
public:
    ImageDecompressionTask(const Magick::Image& image, const boost::shared_ptr<Texture>& texture,
                           const boost::shared_ptr<core::MemoryPass>& memoryPass = boost::shared_ptr<core::MemoryPass>())
        : image(image)
        , texture(texture)
        , memoryPass(memoryPass)
    {
        this->image.modifyImage();
    }

    Magick::Image image;
    boost::shared_ptr<Texture> texture;
    // The image's room in memory: shrunk to the texture's once converted, and
    // handed on with the pixels.
    boost::shared_ptr<core::MemoryPass> memoryPass;
};

} // namespace renderer
} // namespace oxengine

#endif
