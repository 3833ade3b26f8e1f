#ifndef OXENGINE_RENDERER_TEXTURELOADER_H
#define OXENGINE_RENDERER_TEXTURELOADER_H

#include "oxengine/renderer/interface/TextureDelegate.h"
#include "oxengine/renderer/interface/TextureLoader.h"
#include "oxengine/renderer/interface/TextureLoaderRendererDelegate.h"
#include "oxengine/renderer/interface/TextureLoaderWorkerDelegate.h"

#include <GLES/gl.h>

#include <boost/enable_shared_from_this.hpp>
#include <boost/noncopyable.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/thread/mutex.hpp>

#include <atomic>
#include <cstdint>
#include <deque>
#include <vector>

namespace oxengine {
namespace renderer {

class BlobLoadingTask;
class TextureLoaderDecompressionWorker;

// Turns decoded images into textures without making the drawing thread decode,
// resample or convert anything: load hands out an empty texture at once and
// gives the image to a decompression worker; once per frame onTextureLoad
// uploads the finished pixels and deletes the names of dead textures. It is
// also the delegate of every texture it made: the only place that binds
// textures, so it knows which one is bound.
//
// Owned by a shared pointer (created with make_shared) before init; it must
// be let go on a thread other than its workers'.
class TextureLoader : public interface::TextureLoader,
                      public interface::TextureDelegate,
                      public interface::TextureLoaderWorkerDelegate,
                      public interface::TextureLoaderRendererDelegate,
                      public boost::enable_shared_from_this<TextureLoader>,
                      private boost::noncopyable {
public:
    TextureLoader();

    // Starts one decompression worker per configured processor.
    void init() override;
    boost::shared_ptr<Texture> load(const Magick::Image& image) override;
    boost::shared_ptr<Texture> load(const Magick::Image& image, const TextureParameters& parameters) override;
    boost::shared_ptr<Texture> load(const Magick::Image& image, const TextureParameters& parameters,
                                    const boost::shared_ptr<core::MemoryPass>& memoryPass) override;
    // Stops and joins the workers; makes no GL call.
    virtual ~TextureLoader();
    // Stops and joins the workers ahead of the destructor. A worker handing a
    // result over holds the loader for a moment: an owner that lets go without
    // this first may leave the last reference, and the destruction, to that
    // worker's own thread. Images loaded afterwards are dropped with a warning.
    void stopWorkers();
    // Lets go of the texture it keeps bound, for an owner about to let the
    // loader go: were the loader the last owner, the texture would go with
    // the loader's destruction and find its delegate already gone. Makes no GL
    // call; the texture's name is handed back like any other's.
    void releaseBoundTexture();
    // Lets go of the pixels waiting for upload and of their textures, for an
    // owner about to let the loader go after its workers stopped: such a
    // texture must not outlive its delegate. Makes no GL call.
    void dropPendingUploads();

    void bind(const boost::shared_ptr<Texture>& texture) override;
    bool isBind(const boost::shared_ptr<Texture>& texture) override;
    void releaseTexture(Texture& texture) override;

    void onImageDecompressed(const boost::shared_ptr<BlobLoadingTask>& task) override;
    // Uploads the finished pixels in the order they came, for a slice of the
    // frame's time and at least one texture, then deletes the dead names.
    void onTextureLoad() override;
    // Answers false when the queue's lock cannot be had in time: the next
    // frame tick uploads them anyway.
    bool hasPendingUploads() override;

private:
    typedef boost::shared_ptr<BlobLoadingTask> BlobLoadingTaskPtr;
    typedef boost::shared_ptr<TextureLoaderDecompressionWorker> WorkerPtr;

    uint32_t p_configuredWorkerCount();
    WorkerPtr p_chooseWorker() const;
    bool p_frontEntry(BlobLoadingTaskPtr& entry);
    void p_uploadEntry(const BlobLoadingTaskPtr& entry);
    bool p_removeEntry(const BlobLoadingTaskPtr& entry);
    void p_deletePendingNames();

    // Innermost lock: may be taken while the blob-queue or binding lock is held.
    boost::timed_mutex m_deletionMutex;
    std::vector<GLuint> m_pendingDeletions;
    boost::timed_mutex m_blobQueueMutex;
    std::deque<BlobLoadingTaskPtr> m_blobQueue;
    // Fixed once init has run.
    std::vector<WorkerPtr> m_workers;
    boost::timed_mutex m_bindingMutex;
    // Keeps the bound texture alive, so GL never holds a dead texture bound.
    boost::shared_ptr<Texture> m_boundTexture;
    std::atomic<bool> m_initialised;
};

} // namespace renderer
} // namespace oxengine

#endif
