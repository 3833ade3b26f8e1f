#include "oxengine/renderer/TextureLoaderDecompressionWorker.h"

#include "oxengine/core/ImageLibrary.h"
#include "oxengine/core/ImageMemoryGate.h"
#include "oxengine/math/PowerOfTwo.h"
#include "oxengine/renderer/BlobLoadingTask.h"
#include "oxengine/renderer/ImageDecompressionTask.h"
#include "oxengine/util/LockTimeout.h"
#include "oxengine/util/Log.h"

#include <Magick++.h>

#include <boost/bind/bind.hpp>
#include <boost/make_shared.hpp>
#include <boost/smart_ptr/bad_weak_ptr.hpp>
#include <boost/thread/condition_variable.hpp>
#include <boost/thread/locks.hpp>
#include <boost/thread/mutex.hpp>
#include <boost/weak_ptr.hpp>

#include <atomic>
#include <cstdint>
#include <deque>
#include <exception>

namespace oxengine {
namespace renderer {

typedef boost::shared_ptr<ImageDecompressionTask> ImageDecompressionTaskPtr;
typedef std::deque<ImageDecompressionTaskPtr> ImageDecompressionQueue;
typedef boost::unique_lock<boost::timed_mutex> QueueLock;

class TextureLoaderDecompressionWorker_Impl {
public:
    explicit TextureLoaderDecompressionWorker_Impl(
        const boost::shared_ptr<interface::TextureLoaderWorkerDelegate>& delegate)
        : delegate(delegate)
        , terminated(false)
        , busy(false)
    {
    }

    void start();
    void processDecompressionTask(const ImageDecompressionTaskPtr& task);

    ImageDecompressionQueue queue;
    boost::weak_ptr<interface::TextureLoaderWorkerDelegate> delegate;
    boost::timed_mutex mutex;
    boost::condition_variable_any condition;
    // Read without the lock by design (the loader's choice of an idle worker,
    // the check before each task), hence atomic.
    std::atomic<bool> terminated;
    std::atomic<bool> busy;

private:
    ImageDecompressionQueue p_takeBatch();
    void p_processBatch(ImageDecompressionQueue& batch);
    Magick::Blob p_convert(const ImageDecompressionTask& task, uint32_t& width, uint32_t& height);
    void p_handOver(const boost::shared_ptr<BlobLoadingTask>& result);
    // The image and its room go; the texture stays with the task.
    static void p_letGo(ImageDecompressionTask& task);
};

namespace {

// Raw samples of 8 bits each, whatever depth the library keeps internally.
Magick::Blob exportRGBA(Magick::Image& image, uint32_t width, uint32_t height)
{
    const size_t length = static_cast<size_t>(width) * height * 4;
    unsigned char* pixels = new unsigned char[length];
    try {
        image.write(0, 0, width, height, "RGBA", Magick::CharPixel, pixels);
    } catch (...) {
        delete[] pixels;
        throw;
    }
    Magick::Blob blob;
    blob.updateNoCopy(pixels, length, Magick::Blob::NewAllocator);
    return blob;
}

} // namespace

void TextureLoaderDecompressionWorker_Impl::start()
{
    OX_LOG_INFO("Start texture loader decompression worker thread");
    try {
        core::ImageLibrary::useOneThreadPerImageHere();
        for (;;) {
            ImageDecompressionQueue batch = p_takeBatch();
            busy = true;
            p_processBatch(batch);
            if (terminated) {
                OX_LOG_INFO("Stop image decompression worker thread.");
                return;
            }
        }
    } catch (const std::exception& e) {
        OX_LOG_ERROR("Exception in image decompression worker thread %s", e.what());
    } catch (...) {
        OX_LOG_ERROR("Exception in image decompression worker thread.");
    }
}

ImageDecompressionQueue TextureLoaderDecompressionWorker_Impl::p_takeBatch()
{
    ImageDecompressionQueue batch;
    QueueLock lock(mutex, util::lockDeadline());
    if (!lock.owns_lock()) {
        util::log(__FILE__, __LINE__, "start", util::kLogError, "Deadlock in %s", "start");
        return batch;
    }
    // The stop signal is given under this lock; once it has been given there
    // is nobody left to wake a waiting thread.
    if (queue.empty() && !terminated) {
        busy = false;
        condition.wait(lock);
    }
    if (!terminated && !queue.empty())
        batch.swap(queue);
    return batch;
}

void TextureLoaderDecompressionWorker_Impl::p_processBatch(ImageDecompressionQueue& batch)
{
    for (ImageDecompressionQueue::iterator it = batch.begin(); it != batch.end() && !terminated; ++it) {
        try {
            processDecompressionTask(*it);
        } catch (const std::exception&) {
            util::log(__FILE__, __LINE__, "start", util::kLogError, "Exception starting image decompression task");
        } catch (...) {
            util::log(__FILE__, __LINE__, "start", util::kLogError,
                      "Unknown exception starting image decompression task");
        }
        // Also after a failure: the image and its room go with the task.
        it->reset();
    }
}

namespace {

// The task holds its texture; when nothing else does, no page shows it any
// more (a page turned away from, a rebuild abandoned) and converting it would
// only hold memory that others wait for.
bool isWanted(const ImageDecompressionTask& task)
{
    return task.texture && task.texture.use_count() > 1;
}

} // namespace

void TextureLoaderDecompressionWorker_Impl::processDecompressionTask(const ImageDecompressionTaskPtr& task)
{
    if (!isWanted(*task)) {
        p_letGo(*task);
        return;
    }
    boost::shared_ptr<BlobLoadingTask> result;
    {
        uint32_t width = 0;
        uint32_t height = 0;
        Magick::Blob blob;
        try {
            blob = p_convert(*task, width, height);
        } catch (...) {
            // Its owner learns that it will never be loaded, and may try again.
            task->texture->setFailed(true);
            p_letGo(*task);
            throw;
        }
        // The pixels are out of the library: the image goes now, not when the
        // batch ends, and its room shrinks to what the texture will hold, so
        // that a decode waiting for room gets it while this thread hands the
        // result over.
        task->image = Magick::Image();
        const boost::shared_ptr<core::MemoryPass> pass = task->memoryPass;
        task->memoryPass.reset();
        if (blob.length() != static_cast<size_t>(width) * height * 4) {
            OX_LOG_ERROR("Texture blob has invalid size.");
            task->texture->setFailed(true);
            return;
        }
        if (pass)
            pass->shrinkTo(core::ImageMemoryGate::bytesOfTexture(width, height,
                                                                 task->texture->parameters().generatesMipmaps()));
        result = boost::make_shared<BlobLoadingTask>(task->texture, blob, width, height, pass);
    }
    // This thread's own handle on the pixels is gone before they are handed
    // over: Magick++ counts a blob's owners without a lock, so the drawing
    // thread must be the only one left to release it.
    p_handOver(result);
}

void TextureLoaderDecompressionWorker_Impl::p_letGo(ImageDecompressionTask& task)
{
    task.image = Magick::Image();
    task.memoryPass.reset();
}

// The task's image as raw RGBA samples of power-of-two sides; every copy the
// conversion made is gone on return.
Magick::Blob TextureLoaderDecompressionWorker_Impl::p_convert(const ImageDecompressionTask& task, uint32_t& width,
                                                              uint32_t& height)
{
    // A copy of the handle: resampling it leaves the task's image alone.
    Magick::Image image = task.image;
    // The export writes the pixel cache's channels as they are: a CMYK image
    // would come out as (C, M, Y, 255 - K), a colour negative with its dark
    // ink transparent.
    if (image.colorSpace() != Magick::RGBColorspace)
        image.colorSpace(Magick::RGBColorspace);
    width = static_cast<uint32_t>(image.columns());
    height = static_cast<uint32_t>(image.rows());
    if (!math::isPowerOfTwo(width) || !math::isPowerOfTwo(height)) {
        Magick::Geometry size(math::nextPowerOfTwo(width), math::nextPowerOfTwo(height), 0, 0);
        size.aspect(true);
        image.sample(size);
        width = static_cast<uint32_t>(image.columns());
        height = static_cast<uint32_t>(image.rows());
    }
    return exportRGBA(image, width, height);
}

void TextureLoaderDecompressionWorker_Impl::p_handOver(const boost::shared_ptr<BlobLoadingTask>& result)
{
    const char* const function = "processDecompressionTask";
    try {
        boost::shared_ptr<interface::TextureLoaderWorkerDelegate> loader = delegate.lock();
        if (!loader) {
            util::log(__FILE__, __LINE__, function, util::kLogError,
                      "Unable to acquire texture loader worker delegate shared pointer.");
            return;
        }
        loader->onImageDecompressed(result);
    } catch (const boost::bad_weak_ptr&) {
        util::log(__FILE__, __LINE__, function, util::kLogError,
                  "Texture loader delegate has been deleted terminating image decompression thread.");
        terminated = true;
    }
}

TextureLoaderDecompressionWorker::TextureLoaderDecompressionWorker(
    const boost::shared_ptr<interface::TextureLoaderWorkerDelegate>& delegate)
    : m_impl(boost::make_shared<TextureLoaderDecompressionWorker_Impl>(delegate))
    , m_thread(boost::bind(&TextureLoaderDecompressionWorker_Impl::start, m_impl))
{
}

TextureLoaderDecompressionWorker::~TextureLoaderDecompressionWorker()
{
    stop();
}

void TextureLoaderDecompressionWorker::stop()
{
    p_guarded(&TextureLoaderDecompressionWorker::p_stopThread);
}

void TextureLoaderDecompressionWorker::requestStop()
{
    p_guarded(&TextureLoaderDecompressionWorker::p_tellToStop);
}

void TextureLoaderDecompressionWorker::p_guarded(void (TextureLoaderDecompressionWorker::*step)())
{
    // An early stop is the destructor's stop brought forward: its records say so.
    const char* const function = "~TextureLoaderDecompressionWorker";
    try {
        (this->*step)();
    } catch (const std::exception& e) {
        util::log(__FILE__, __LINE__, function, util::kLogError,
                  "Exception while trying to stop image decompression worker thread: %s", e.what());
    } catch (...) {
        util::log(__FILE__, __LINE__, function, util::kLogError,
                  "Exception while trying to stop image decompression worker thread.");
    }
}

void TextureLoaderDecompressionWorker::p_tellToStop()
{
    const char* const function = "~TextureLoaderDecompressionWorker";
    if (!m_thread.joinable() || m_impl->terminated)
        return;
    // Images queued and not yet taken are dropped at once, with their room in
    // memory: a decode waiting for room must not wait for images that nobody
    // will convert. They go outside the lock.
    ImageDecompressionQueue dropped;
    QueueLock lock(m_impl->mutex, util::lockDeadline());
    if (lock.owns_lock()) {
        m_impl->terminated = true;
        m_impl->condition.notify_all();
        dropped.swap(m_impl->queue);
    } else {
        util::log(__FILE__, __LINE__, function, util::kLogError, "Deadlock in %s", function);
        // Told without the lock, the thread may miss the signal and wait for
        // ever: it is let go rather than joined.
        m_impl->terminated = true;
        m_impl->condition.notify_all();
        m_toldWithoutLock = true;
    }
    lock = QueueLock();
    dropped.clear();
}

void TextureLoaderDecompressionWorker::p_stopThread()
{
    if (!m_thread.joinable())
        return;
    p_tellToStop();
    // The thread keeps the shared record alive, so letting it go is safe.
    if (m_toldWithoutLock || m_thread.get_id() == boost::this_thread::get_id())
        m_thread.detach();
    else
        m_thread.join();
}

bool TextureLoaderDecompressionWorker::isIdle() const
{
    return !m_impl->busy;
}

void TextureLoaderDecompressionWorker::decompressImageForTexture(const Magick::Image& image,
                                                                 const boost::shared_ptr<Texture>& texture,
                                                                 const boost::shared_ptr<core::MemoryPass>& memoryPass)
{
    const ImageDecompressionTaskPtr task = boost::make_shared<ImageDecompressionTask>(image, texture, memoryPass);
    if (m_impl->terminated) {
        OX_LOG_WARNING("Texture loader has been terminated.");
        return;
    }
    QueueLock lock(m_impl->mutex, util::lockDeadline());
    if (!lock.owns_lock()) {
        OX_LOG_ERROR("Deadlock in %s", "decompressImageForTexture");
        return;
    }
    // Told to stop since the check above: the queue has been dropped already.
    if (m_impl->terminated) {
        lock.unlock();
        OX_LOG_WARNING("Texture loader has been terminated.");
        return;
    }
    m_impl->queue.push_back(task);
    m_impl->condition.notify_all();
}

void TextureLoaderDecompressionWorker::start()
{
    m_impl->start();
}

void TextureLoaderDecompressionWorker::processDecompressionTask(const ImageDecompressionTaskPtr& task)
{
    m_impl->processDecompressionTask(task);
}

} // namespace renderer
} // namespace oxengine
