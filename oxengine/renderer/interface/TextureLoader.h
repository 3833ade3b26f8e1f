#ifndef OXENGINE_RENDERER_INTERFACE_TEXTURELOADER_H
#define OXENGINE_RENDERER_INTERFACE_TEXTURELOADER_H

#include <boost/shared_ptr.hpp>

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
    // The same, with a pass that the loader keeps until the image has been
    // converted and let go: it stands for the image's room in memory.
    virtual boost::shared_ptr<Texture> load(const Magick::Image& image, const TextureParameters& parameters,
                                            const boost::shared_ptr<void>& memoryPass) = 0;

protected:
    ~TextureLoader() {}
};

} // namespace interface
} // namespace renderer
} // namespace oxengine

#endif
