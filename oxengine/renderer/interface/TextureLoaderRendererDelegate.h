#ifndef OXENGINE_RENDERER_INTERFACE_TEXTURELOADERRENDERERDELEGATE_H
#define OXENGINE_RENDERER_INTERFACE_TEXTURELOADERRENDERERDELEGATE_H

namespace oxengine {
namespace renderer {
namespace interface {

// What the renderer drives once per frame on the drawing thread. Nothing is
// ever deleted through this interface.
class TextureLoaderRendererDelegate {
public:
    // Uploads every finished image and deletes the names of dead textures.
    virtual void onTextureLoad() = 0;
    // Whether finished images still wait for their upload: a frame uploads
    // for a slice of its time only, and the rest waits for the next frames.
    virtual bool hasPendingUploads() = 0;

protected:
    ~TextureLoaderRendererDelegate() {}
};

} // namespace interface
} // namespace renderer
} // namespace oxengine

#endif
