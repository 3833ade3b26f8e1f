#include "oxengine/renderer/TextureLoader.h"

#include "oxengine/core/CommonProperties.h"
#include "oxengine/math/PowerOfTwo.h"
#include "oxengine/renderer/BlobLoadingTask.h"
#include "oxengine/renderer/Texture.h"
#include "oxengine/renderer/TextureLoaderDecompressionWorker.h"
#include "oxengine/util/LockTimeout.h"
#include "oxengine/util/Log.h"

#include <Magick++.h>

#include <boost/algorithm/string/trim.hpp>
#include <boost/make_shared.hpp>
#include <boost/optional.hpp>
#include <boost/thread/locks.hpp>

#include <chrono>
#include <cstdlib>
#include <limits>
#include <string>

namespace oxengine {
namespace renderer {

namespace {

typedef boost::unique_lock<boost::timed_mutex> Lock;

// A frame uploads for about this long, and at least one texture: the rest
// waits for the next frames. Large textures (a document may hold many of the
// largest size, each a fraction of a second to upload) would otherwise hold
// the drawing thread, and with it the input and the JavaScript calls, for
// seconds. Small tiles take well under a millisecond each, so a frame still
// uploads everything a page turn brings. Short, so that a frame that both
// uploads and draws a page of many tiles stays short too: the drawing thread
// goes on uploading between frames while results wait, so a shorter slice
// costs no upload time.
const std::chrono::milliseconds kUploadTimeSlice(25);

// The whole value must be a decimal number of 32 bits; blanks around it are
// allowed.
bool parseCount(std::string text, uint32_t& count)
{
    boost::algorithm::trim(text);
    if (text.empty() || text.size() > 10)
        return false;
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + static_cast<uint64_t>(c - '0');
    }
    if (value > std::numeric_limits<uint32_t>::max())
        return false;
    count = static_cast<uint32_t>(value);
    return true;
}

} // namespace

TextureLoader::TextureLoader()
    : m_initialised(false)
{
}

TextureLoader::~TextureLoader()
{
    // Each worker stops and is joined as it goes; results that reach the
    // loader meanwhile find it gone and are dropped.
    stopWorkers();
    for (WorkerPtr& worker : m_workers)
        worker.reset();
    m_workers.clear();
}

void TextureLoader::stopWorkers()
{
    // All are told first, so that each finishes no more than the image it is
    // on while the others are joined.
    for (const WorkerPtr& worker : m_workers)
        worker->requestStop();
    for (const WorkerPtr& worker : m_workers)
        worker->stop();
}

void TextureLoader::releaseBoundTexture()
{
    boost::shared_ptr<Texture> bound;
    {
        Lock lock(m_bindingMutex, util::lockDeadline());
        if (!lock.owns_lock()) {
            OX_LOG_ERROR("Deadlock in %s", "releaseBoundTexture");
            return;
        }
        bound.swap(m_boundTexture);
    }
}

void TextureLoader::dropPendingUploads()
{
    std::deque<BlobLoadingTaskPtr> dropped;
    {
        Lock lock(m_blobQueueMutex, util::lockDeadline());
        if (!lock.owns_lock()) {
            OX_LOG_ERROR("Deadlock in %s", "dropPendingUploads");
            return;
        }
        dropped.swap(m_blobQueue);
    }
}

void TextureLoader::init()
{
    const uint32_t count = p_configuredWorkerCount();
    OX_LOG_INFO("Initialisation of TextureLoader with %u decompression threads.", count);
    const boost::shared_ptr<interface::TextureLoaderWorkerDelegate> delegate = shared_from_this();
    for (uint32_t i = 1; i <= count; ++i) {
        OX_LOG_INFO("Creating %u/%u decompression threads.", i, count);
        m_workers.push_back(boost::make_shared<TextureLoaderDecompressionWorker>(delegate));
    }
    m_initialised = true;
}

uint32_t TextureLoader::p_configuredWorkerCount()
{
    core::CommonProperties* properties = util::Singleton<core::CommonProperties>::getInstance();
    if (properties == nullptr)
        return 1;
    boost::optional<std::string> text;
    {
        Lock lock(properties->mutex(), util::lockDeadline());
        if (!lock.owns_lock()) {
            util::log(__FILE__, __LINE__, "init", util::kLogError, "Deadlock in %s", "init");
            return 1;
        }
        text = properties->get_optional<std::string>(core::CommonProperties::kNumConfProcessorsKey);
    }
    uint32_t count = 0;
    // No worker at all would leave load nothing to choose from: 0 counts as
    // not configured.
    if (!text || !parseCount(*text, count) || count == 0) {
        util::log(__FILE__, __LINE__, "init", util::kLogWarning, "The number of processor available is not configured.");
        return 1;
    }
    return count;
}

boost::shared_ptr<Texture> TextureLoader::load(const Magick::Image& image)
{
    return load(image, TextureParameters());
}

boost::shared_ptr<Texture> TextureLoader::load(const Magick::Image& image, const TextureParameters& parameters)
{
    return load(image, parameters, boost::shared_ptr<core::MemoryPass>());
}

boost::shared_ptr<Texture> TextureLoader::load(const Magick::Image& image, const TextureParameters& parameters,
                                               const boost::shared_ptr<core::MemoryPass>& memoryPass)
{
    if (!m_initialised) {
        OX_LOG_ERROR("Texture loader is not initialized, must call init() before use.");
        return boost::shared_ptr<Texture>();
    }
    const WorkerPtr worker = p_chooseWorker();
    const boost::shared_ptr<interface::TextureDelegate> delegate = shared_from_this();
    const boost::shared_ptr<Texture> texture = boost::make_shared<Texture>(delegate, parameters);
    texture->setPlannedSize(math::nextPowerOfTwo(static_cast<uint32_t>(image.columns())),
                            math::nextPowerOfTwo(static_cast<uint32_t>(image.rows())));
    worker->decompressImageForTexture(image, texture, memoryPass);
    return texture;
}

TextureLoader::WorkerPtr TextureLoader::p_chooseWorker() const
{
    for (const WorkerPtr& worker : m_workers) {
        if (worker->isIdle())
            return worker;
    }
    if (m_workers.size() == 1)
        return m_workers.front();
    return m_workers[static_cast<size_t>(random()) % m_workers.size()];
}

void TextureLoader::bind(const boost::shared_ptr<Texture>& texture)
{
    Lock lock(m_bindingMutex, util::lockDeadline());
    if (!lock.owns_lock()) {
        OX_LOG_ERROR("Deadlock in %s", "bind");
        return;
    }
    if (!texture || texture == m_boundTexture)
        return;
    m_boundTexture = texture;
    glBindTexture(GL_TEXTURE_2D, texture->id());
}

bool TextureLoader::isBind(const boost::shared_ptr<Texture>& texture)
{
    Lock lock(m_bindingMutex, util::lockDeadline());
    if (!lock.owns_lock()) {
        OX_LOG_ERROR("Deadlock in %s", "isBind");
        return false;
    }
    return texture && texture == m_boundTexture;
}

void TextureLoader::releaseTexture(Texture& texture)
{
    Lock lock(m_deletionMutex, util::lockDeadline());
    if (lock.owns_lock())
        m_pendingDeletions.push_back(texture.id());
}

void TextureLoader::onImageDecompressed(const boost::shared_ptr<BlobLoadingTask>& task)
{
    Lock lock(m_blobQueueMutex, util::lockDeadline());
    if (!lock.owns_lock()) {
        OX_LOG_ERROR("Deadlock in %s", "onImageDecompressed");
        return;
    }
    m_blobQueue.push_back(task);
}

void TextureLoader::onTextureLoad()
{
    const std::chrono::steady_clock::time_point end = std::chrono::steady_clock::now() + kUploadTimeSlice;
    BlobLoadingTaskPtr entry;
    while (p_frontEntry(entry)) {
        // The entry holds its texture; when nothing else does, no page shows
        // it any more: it goes without an upload, and its room with it.
        const bool wanted = !entry->texture || entry->texture.use_count() > 1;
        if (wanted)
            p_uploadEntry(entry);
        p_removeEntry(entry);
        if (!wanted) {
            entry.reset();
            continue;
        }
        entry.reset();
        if (std::chrono::steady_clock::now() >= end)
            break;
    }
    p_deletePendingNames();
}

// False when there is nothing (more) to upload in this frame.
bool TextureLoader::p_frontEntry(BlobLoadingTaskPtr& entry)
{
    const char* const function = "onTextureLoad";
    {
        Lock lock(m_blobQueueMutex, util::lockDeadline());
        if (!lock.owns_lock()) {
            util::log(__FILE__, __LINE__, function, util::kLogError, "Deadlock in %s", function);
            return false;
        }
        if (m_blobQueue.empty())
            return false;
        entry = m_blobQueue.front();
    }
    if (!entry) {
        util::log(__FILE__, __LINE__, function, util::kLogError, "Selected blob to load is invalid");
        // Left at the front it would block every later texture for good.
        p_removeEntry(entry);
        return false;
    }
    return true;
}

void TextureLoader::p_uploadEntry(const BlobLoadingTaskPtr& entry)
{
    const char* const function = "onTextureLoad";
    if (entry->blob.length() != static_cast<size_t>(entry->width) * entry->height * 4) {
        util::log(__FILE__, __LINE__, function, util::kLogError, "Texture blob has invalid size.");
        return;
    }
    if (!entry->texture) {
        util::log(__FILE__, __LINE__, function, util::kLogError, "Texture is empty.");
        return;
    }
    entry->texture->upload(entry->blob.data(), entry->width, entry->height);
    entry->texture->keepMemoryPass(entry->memoryPass);
}

bool TextureLoader::p_removeEntry(const BlobLoadingTaskPtr& entry)
{
    const char* const function = "onTextureLoad";
    Lock lock(m_blobQueueMutex, util::lockDeadline());
    if (!lock.owns_lock()) {
        util::log(__FILE__, __LINE__, function, util::kLogError, "Deadlock in %s", function);
        return false;
    }
    if (m_blobQueue.empty() || m_blobQueue.front() != entry) {
        util::log(__FILE__, __LINE__, function, util::kLogError,
                  "CRITICAL ERROR: Current loaded texture disappeared from blob queue.");
        return false;
    }
    m_blobQueue.pop_front();
    return true;
}

bool TextureLoader::hasPendingUploads()
{
    Lock lock(m_blobQueueMutex, util::lockDeadline());
    if (!lock.owns_lock()) {
        OX_LOG_ERROR("Deadlock in %s", "hasPendingUploads");
        return false;
    }
    return !m_blobQueue.empty();
}

void TextureLoader::p_deletePendingNames()
{
    Lock lock(m_deletionMutex, util::lockDeadline());
    if (!lock.owns_lock() || m_pendingDeletions.empty())
        return;
    glDeleteTextures(static_cast<GLsizei>(m_pendingDeletions.size()), m_pendingDeletions.data());
    m_pendingDeletions.clear();
}

} // namespace renderer
} // namespace oxengine
