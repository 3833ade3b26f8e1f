#ifndef OXENGINE_RENDERER_INTERFACE_TEXTUREDELEGATE_H
#define OXENGINE_RENDERER_INTERFACE_TEXTUREDELEGATE_H

#include <boost/shared_ptr.hpp>

namespace oxengine {
namespace renderer {

class Texture;

namespace interface {

// What a texture asks of the object that made it: the one place that binds
// textures and knows which one is bound, and that deletes dead texture names
// on the drawing thread. Nothing is ever deleted through this interface.
class TextureDelegate {
public:
    // Drawing thread: makes the texture the one bound to GL_TEXTURE_2D.
    virtual void bind(const boost::shared_ptr<Texture>& texture) = 0;
    // Drawing thread: whether exactly this texture is the bound one.
    virtual bool isBind(const boost::shared_ptr<Texture>& texture) = 0;
    // Any thread: takes the name of a dying, generated texture for deletion.
    virtual void releaseTexture(Texture& texture) = 0;

protected:
    ~TextureDelegate() {}
};

} // namespace interface
} // namespace renderer
} // namespace oxengine

#endif
