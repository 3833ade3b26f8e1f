#ifndef OXENGINE_RENDERER_INTERFACE_TEXTURELOADER_H
#define OXENGINE_RENDERER_INTERFACE_TEXTURELOADER_H

#include <boost/shared_ptr.hpp>

namespace oxengine {
namespace core {
class MemoryPass;
}
} // namespace oxengine

namespace Magick {
class Image;
}

namespace oxengine {
namespace renderer {

class Texture;
class TextureParameters;

namespace interface {

// Turns decoded images into textures. Nothing is ever deleted through this
// interface.
class TextureLoader {
public:
    virtual void init() = 0;
    // Returns the texture at once, still empty; it is filled on the drawing
    // thread later. Empty when the loader cannot take images.
    virtual boost::shared_ptr<Texture> load(const Magick::Image& image) = 0;
    // The same, with the texture's settings in place before its first upload.
    virtual boost::shared_ptr<Texture> load(const Magick::Image& image, const TextureParameters& parameters) = 0;
    // The same, with the image's room in memory: the loader shrinks it to the
    // texture's once the image is converted, and the texture keeps it. An
    // image whose texture nobody but the loader holds any more is shown by
    // no page: it is dropped, with its room, before it is converted or
    // uploaded.
    virtual boost::shared_ptr<Texture> load(const Magick::Image& image, const TextureParameters& parameters,
                                            const boost::shared_ptr<core::MemoryPass>& memoryPass) = 0;

protected:
    ~TextureLoader() {}
};

} // namespace interface
} // namespace renderer
} // namespace oxengine

#endif
