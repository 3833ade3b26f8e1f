#ifndef OXENGINE_RENDERER_IMAGEDECOMPRESSIONTASK_H
#define OXENGINE_RENDERER_IMAGEDECOMPRESSIONTASK_H

#include "oxengine/renderer/Texture.h"

#include <Magick++.h>

#include <boost/shared_ptr.hpp>

namespace oxengine {
namespace renderer {

// One decoded image waiting for a decompression worker, with the texture it
// will fill. The task owns the texture, so that it lives until its upload.
class ImageDecompressionTask {
public:
    ImageDecompressionTask(const Magick::Image& image, const boost::shared_ptr<Texture>& texture)
        : image(image)
        , texture(texture)
    {
    }

    Magick::Image image;
    boost::shared_ptr<Texture> texture;
};

} // namespace renderer
} // namespace oxengine

#endif
