#ifndef OXENGINE_RENDERER_TEXTURELOADERDECOMPRESSIONWORKER_H
#define OXENGINE_RENDERER_TEXTURELOADERDECOMPRESSIONWORKER_H

#include "oxengine/renderer/interface/TextureLoaderWorkerDelegate.h"

#include <boost/enable_shared_from_this.hpp>
#include <boost/noncopyable.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/thread/thread.hpp>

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

class ImageDecompressionTask;
class Texture;
class TextureLoaderDecompressionWorker_Impl;

// A thread of its own that turns decoded images into raw RGBA pixels with
// power-of-two sides and hands them to its delegate, the texture loader.
//
// The thread shares the worker's state through the implementation record
// rather than through the worker itself: if the loader's last owner lets go
// while this thread hands it a result, the loader and this worker are
// destroyed on this very thread, which cannot join itself; the thread then
// finishes on the record alone.
class TextureLoaderDecompressionWorker : public boost::enable_shared_from_this<TextureLoaderDecompressionWorker>,
                                         private boost::noncopyable {
public:
    explicit TextureLoaderDecompressionWorker(const boost::shared_ptr<interface::TextureLoaderWorkerDelegate>& delegate);
    // Tells the thread to stop after its current image and waits for it.
    ~TextureLoaderDecompressionWorker();
    // The same stop as the destructor's, ahead of it; later calls do nothing.
    void stop();
    // Tells the thread to stop after its current image, without waiting for
    // it: an owner of several workers tells them all before joining each.
    void requestStop();

    bool isIdle() const;
    // Queues the image on the caller's thread; the worker's thread takes it.
    void decompressImageForTexture(const Magick::Image& image, const boost::shared_ptr<Texture>& texture,
                                   const boost::shared_ptr<core::MemoryPass>& memoryPass = boost::shared_ptr<core::MemoryPass>());

    // The thread body, and the handling of one image on the worker's thread.
    void start();
    void processDecompressionTask(const boost::shared_ptr<ImageDecompressionTask>& task);

private:
    void p_stopThread();
    void p_tellToStop();
    void p_guarded(void (TextureLoaderDecompressionWorker::*step)());

    boost::shared_ptr<TextureLoaderDecompressionWorker_Impl> m_impl;
    boost::thread m_thread;
    bool m_toldWithoutLock = false;
};

} // namespace renderer
} // namespace oxengine

#endif
