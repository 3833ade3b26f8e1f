#ifndef OXENGINE_RENDERER_INTERFACE_TEXTURELOADERWORKERDELEGATE_H
#define OXENGINE_RENDERER_INTERFACE_TEXTURELOADERWORKERDELEGATE_H

#include <boost/shared_ptr.hpp>

namespace oxengine {
namespace renderer {

class BlobLoadingTask;

namespace interface {

// Where a decompression worker hands its finished pixels. Nothing is ever
// deleted through this interface.
class TextureLoaderWorkerDelegate {
public:
    // Called on the worker's own thread.
    virtual void onImageDecompressed(const boost::shared_ptr<BlobLoadingTask>& task) = 0;

protected:
    ~TextureLoaderWorkerDelegate() {}
};

} // namespace interface
} // namespace renderer
} // namespace oxengine

#endif
