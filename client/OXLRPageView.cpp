#include "client/OXLRPageView.h"

#include "client/OXLRMemoryMapped.h"
#include "client/OXLRPageRebuild.h"

#include "backend/oxlr/core/Page.h"
#include "backend/oxlr/core/Substream.h"
#include "backend/oxlr/core/Thumbnail.h"
#include "oxengine/core/MemoryImage.h"
#include "oxengine/renderer/FlatTile.h"
#include "oxengine/renderer/Renderer.h"
#include "oxengine/renderer/Texture.h"
#include "oxengine/renderer/interface/TextureLoader.h"
#include "oxengine/util/LockTimeout.h"
#include "oxengine/util/Log.h"

#include <boost/bind/bind.hpp>
#include <boost/make_shared.hpp>
#include <Eigen/LU>
#include <Magick++.h>

#include <pthread.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <exception>
#include <limits>
#include <string>

using oxengine::core::MemoryImage;
using oxengine::math::Rect;
using oxengine::renderer::CompositeNode;
using oxengine::renderer::FlatTile;
using oxengine::renderer::Node;
using oxengine::renderer::Renderer;
using oxengine::renderer::Texture;
using oxengine::util::kLogDebug;
using oxengine::util::kLogError;
using oxengine::util::kLogWarning;

// Records of helper functions carry the name of the operation they serve.
#define OX_LOG_AS(function, level, ...) ::oxengine::util::log(__FILE__, __LINE__, (function), (level), __VA_ARGS__)

namespace {

const char* const kPhotoLayer = "loadPhotoLayerIfNeeded";

const boost::posix_time::time_duration kRebuildDelay = boost::posix_time::microseconds(20000);

// Rebuilds in a row that find no more of the current level's textures
// uploaded before they stop asking for another: two seconds and more.
const int kMostStalledFollowUps = 50;

// The visible window is grown by this factor about its centre, so that a small
// pan finds its tiles loaded.
const float kWindowGrowth = 1.5f;

int clampLevel(int level, int numberOfLevels)
{
    return std::max(0, std::min(level, numberOfLevels - 1));
}

int threadId()
{
    return static_cast<int>(pthread_self());
}

oxlr::core::Buffer bytesOf(const OXLRMemoryMapped& document, const KRMultiLayerRaster::Document_Substream& substream)
{
    return document.bufferWithSubstream(boost::make_shared<oxlr::core::Substream>(substream));
}

// Previews hand even an undecoded image to the loader, so that the page shows
// its place at once. They are decoded on the drawing thread, which never waits
// for room in memory: a thumbnail that finds none is left for a later frame.
boost::shared_ptr<Texture> previewTexture(Renderer* renderer, const oxlr::core::Buffer& bytes, bool& lackedRoom)
{
    MemoryImage::RoomWait withoutWaiting;
    withoutWaiting.mayWait = false;
    const MemoryImage image(bytes.data, static_cast<int32_t>(bytes.size), 0, 0, withoutWaiting);
    lackedRoom = image.lackedRoom();
    if (lackedRoom)
        return boost::shared_ptr<Texture>();
    return renderer->textureLoader()->load(image.image(), FlatTile::textureParameters(), image.memoryPass());
}

// Whether two rebuilds were asked for the same view of the same spread. The
// window in the view's frame is the window's own size divided by the zoom: a
// change of zoom is told by the visible rectangle, as a pan is.
bool sameView(const OXLRPageView::UpdateTask& a, const OXLRPageView::UpdateTask& b)
{
    const auto sameRect = [](const Rect& p, const Rect& q) {
        return p.left == q.left && p.top == q.top && p.right == q.right && p.bottom == q.bottom;
    };
    return a.pageIndex == b.pageIndex && a.numberOfPages == b.numberOfPages && a.fitScale == b.fitScale
        && a.offset == b.offset && a.size == b.size && sameRect(a.visible, b.visible);
}

} // namespace

OXLRPageView::OXLRPageView(Renderer* renderer, const boost::shared_ptr<OXLRMemoryMapped>& document, int pageIndex,
                           const Eigen::Vector3f& size, int numberOfPages)
    : CompositeNode(renderer, size)
    , m_pageIndex(-1)
    , m_document(document)
    , m_zoomScale(1.f)
    , m_fitScale(1.f)
    , m_offset(Eigen::Vector2f::Zero())
    , m_layoutSize(Eigen::Vector2f::Zero())
    , m_scroll(Eigen::Vector2f::Zero())
    , m_numberOfPages(numberOfPages)
{
    setCullingEnabled(false);
    setPage(pageIndex, numberOfPages);
}

OXLRPageView::~OXLRPageView()
{
    OX_LOG_INFO("Destroying OXLRPage view with index %d", m_pageIndex.load());
    m_workerQueue.stop();
}

void OXLRPageView::stop()
{
    m_workerQueue.stop();
}

void OXLRPageView::requestStop()
{
    m_stopRequested = true;
}

// --- Layout

void OXLRPageView::setPage(int index, int numberOfPages)
{
    if (!m_document || m_document->numberOfPages() == 0) {
        OX_LOG_ERROR("The oxlr document has no pages.");
        return;
    }
    Lock lock(subnodesMutex, oxengine::util::lockDeadline());
    if (!lock.owns_lock()) {
        OX_LOG_ERROR("Dead lock in %s", __func__);
        return;
    }
    const bool inRange = index >= 0 && index < m_document->numberOfPages();
    const bool samePage = inRange && index == m_pageIndex;
    if (!samePage) {
        if (inRange) {
            m_pageIndex = index;
            m_numberOfPages = numberOfPages;
        } else {
            m_pageIndex = -1;
        }
        initLayout();
        m_photoLayer.reset();
        m_previewTiles.clear();
        m_previewsPending = false;
        m_vectorLayers = boost::make_shared<LayerMap>();
        removeAllSubnodes();
        setNeedsUpdate(true);
    }
    setName("OXLRPageView_" + std::to_string(m_pageIndex.load()));
}

void OXLRPageView::initLayout()
{
    if (m_pageIndex == -1)
        return;
    if (!m_document) {
        OX_LOG_ERROR("Document not loaded !");
        return;
    }
    const boost::shared_ptr<oxlr::core::Page> page = m_document->pageAtIndex(m_pageIndex);
    if (!page)
        return;
    const float width = size().x();
    const float height = size().y();
    const float pageWidth = page->message().size().width();
    const float pageHeight = page->message().size().height();
    const float pages = static_cast<float>(m_numberOfPages);
    m_fitScale = std::min(width / (pages * pageWidth), height / pageHeight);
    m_offset = Eigen::Vector2f((width - m_fitScale * pageWidth * pages) * 0.5f,
                               (height - m_fitScale * pageHeight) * 0.5f);
    m_layoutSize = Eigen::Vector2f(width, height);
    for (size_t i = 0; i < m_previewTiles.size(); ++i) {
        OX_LOG_INFO("Preview layer size is %f, %f", static_cast<double>(m_fitScale * pageWidth),
                    static_cast<double>(m_fitScale * pageHeight));
        m_previewTiles[i]->setSize(Eigen::Vector3f(m_fitScale * pageWidth, m_fitScale * pageHeight, 0.f));
        m_previewTiles[i]->setPosition(
            Eigen::Vector3f(m_zoomScale * m_offset.x(), m_zoomScale * m_offset.y(), 0.f));
    }
}

void OXLRPageView::setSize(const Eigen::Vector3f& size)
{
    CompositeNode::setSize(size);
    if (this->size().x() != m_layoutSize.x() || this->size().y() != m_layoutSize.y())
        initLayout();
}

float OXLRPageView::zoomScale() const
{
    return m_zoomScale;
}

void OXLRPageView::setZoomScale(float zoom)
{
    m_zoomScale = zoom;
    p_updateTransform();
}

Eigen::Vector2f OXLRPageView::scrollPosition() const
{
    return m_zoomScale * m_scroll;
}

void OXLRPageView::setScrollPosition(const Eigen::Vector2f& position)
{
    m_scroll = (1.f / m_zoomScale) * position;
    p_updateTransform();
}

int OXLRPageView::pageIndex() const
{
    return m_pageIndex;
}

Eigen::Vector2f OXLRPageView::contentOffset() const
{
    return m_offset;
}

float OXLRPageView::maxZoomScale()
{
    const boost::shared_ptr<oxlr::core::Page> page =
        m_document ? m_document->pageAtIndex(m_pageIndex) : boost::shared_ptr<oxlr::core::Page>();
    // Without a page the document view still needs a usable upper bound.
    if (!page)
        return 1.f;
    return (1.f / m_fitScale) * static_cast<float>(page->message().zoom_level_size());
}

void OXLRPageView::p_updateTransform()
{
    Eigen::Matrix4f transform = Eigen::Matrix4f::Zero();
    transform(0, 0) = m_zoomScale;
    transform(1, 1) = m_zoomScale;
    transform(2, 2) = 1.f;
    transform(3, 3) = 1.f;
    transform(0, 3) = m_zoomScale * m_scroll.x();
    transform(1, 3) = m_zoomScale * m_scroll.y();
    setTransform(transform);
}

Eigen::Vector2f OXLRPageView::screenToDocCoord(const Eigen::Vector2f& screen)
{
    const Eigen::Vector2f none = Eigen::Vector2f::Zero();
    Lock lock(subnodesMutex, oxengine::util::lockDeadline());
    if (!lock.owns_lock()) {
        OX_LOG_ERROR("Deadlock %s", __func__);
        return none;
    }
    if (m_pageIndex == -1)
        return none;
    if (!m_document) {
        OX_LOG_ERROR("Document not loaded !");
        return none;
    }
    const Eigen::Matrix4f inverse = renderer()->localTransformForNode(shared_from_this()).inverse();
    const Eigen::Vector4f point = inverse * Eigen::Vector4f(screen.x(), screen.y(), 0.f, 1.f);
    const float unitsPerView = 1.f / m_fitScale;
    const Eigen::Vector2f doc(point.x() * unitsPerView - unitsPerView * m_offset.x(),
                              point.y() * unitsPerView - unitsPerView * m_offset.y());
    if (doc.x() < 0.f || doc.y() < 0.f)
        return none;
    if (m_numberOfPages < 1)
        return doc;
    // Page sizes are floats: a page under one unit wide, or the last fraction
    // of a page's width, is as much a page as a whole unit of it.
    double widths = 0.0;
    for (int i = 0; i < m_numberOfPages; ++i) {
        const boost::shared_ptr<oxlr::core::Page> page = m_document->pageAtIndex(m_pageIndex + i);
        if (!page) {
            OX_LOG_ERROR("Page is null.");
            continue;
        }
        widths += page->message().size().width();
        if (doc.x() <= widths && doc.y() <= page->message().size().height())
            return doc;
    }
    return none;
}

// --- Drawing-thread side of an update

void OXLRPageView::update(double elapsed)
{
    if (elapsed != 0.0) {
        // A thumbnail that found no room in memory is tried again every frame.
        if (m_previewsPending)
            p_buildPreviews();
        // The zero-elapsed pass of this same frame then queues the rebuild.
        if (m_followUpWanted.exchange(false))
            setNeedsUpdate(true);
        return;
    }
    if (size().x() != m_layoutSize.x() || size().y() != m_layoutSize.y())
        initLayout();
    if (m_pageIndex == -1)
        return;
    OX_LOG_INFO("Prepare updating page index %d", m_pageIndex.load());
    if (m_previewTiles.empty() || m_previewsPending)
        p_buildPreviews();
    // Until the first resize there is no camera, hence no window to load
    // around: the rebuild waits for it.
    if (!renderer()->hasCamera()) {
        setNeedsUpdate(true);
        OX_LOG_INFO("Update done");
        return;
    }
    try {
        p_queueRebuild();
    } catch (const std::exception& exception) {
        OX_LOG_ERROR("Exception while trying to update rendering tree %s", exception.what());
    }
    OX_LOG_INFO("Update done");
}

void OXLRPageView::p_buildPreviews()
{
    std::vector<boost::shared_ptr<FlatTile> > previews;
    float sum = 0.f;
    for (int i = 0; i < m_numberOfPages; ++i) {
        const boost::shared_ptr<oxlr::core::Page> page = m_document->pageAtIndex(m_pageIndex + i);
        if (!page)
            continue;
        if (page->message().thumbnail_size() == 0) {
            OX_LOG_AS("update", kLogWarning, "Page at index %d has no thumbnail.", m_pageIndex + i);
            continue;
        }
        const oxlr::core::Thumbnail thumbnail(page->message().thumbnail(0));
        bool lackedRoom = false;
        const boost::shared_ptr<Texture> texture =
            previewTexture(renderer(), bytesOf(*m_document, thumbnail.message().data()), lackedRoom);
        // The spread's previews are laid out side by side: all or none.
        m_previewsPending = lackedRoom;
        if (lackedRoom)
            return;
        if (!texture)
            continue;
        const float width = m_fitScale * page->message().size().width();
        const float height = m_fitScale * page->message().size().height();
        const boost::shared_ptr<FlatTile> tile =
            boost::make_shared<FlatTile>(renderer(), Eigen::Vector2f(width, height), texture);
        tile->setPosition(Eigen::Vector3f(sum + m_zoomScale * m_offset.x(), m_zoomScale * m_offset.y(), 0.f));
        previews.push_back(tile);
        sum += width;
    }
    // The worker reads the preview list while it assembles the new children.
    Lock lock(subnodesMutex, oxengine::util::lockDeadline());
    if (!lock.owns_lock()) {
        OX_LOG_AS("update", kLogError, "Deadlock in %s", "update");
        return;
    }
    for (size_t i = 0; i < previews.size(); ++i) {
        m_previewTiles.push_back(previews[i]);
        addNode(previews[i]);
    }
}

// Taken by the rebuild when it starts, not when it was asked for: a rebuild
// that waited behind another goes on from what that one swapped in, and no
// rebuild waiting its turn keeps the textures of a tree already replaced.
OXLRPageView::LayerMapPtr OXLRPageView::p_copyLayers()
{
    Lock lock(subnodesMutex, oxengine::util::lockDeadline());
    if (!lock.owns_lock()) {
        OX_LOG_AS("update", kLogError, "Deadlock in %s", "update");
        return boost::make_shared<LayerMap>();
    }
    if (!m_vectorLayers)
        return boost::make_shared<LayerMap>();
    return p_cloneLayers(*m_vectorLayers);
}

OXLRPageView::LayerMapPtr OXLRPageView::p_cloneLayers(const LayerMap& layers)
{
    const LayerMapPtr copy = boost::make_shared<LayerMap>();
    for (LayerMap::const_iterator it = layers.begin(); it != layers.end(); ++it) {
        const std::pair<int, LayerPtr> entry = copyNode(*it);
        if (entry.second)
            copy->insert(entry);
    }
    return copy;
}

std::pair<int, OXLRPageView::LayerPtr> OXLRPageView::copyNode(const std::pair<const int, LayerPtr>& entry)
{
    const LayerPtr layer = boost::dynamic_pointer_cast<CompositeNode>(CompositeNode::cloneNode(entry.second));
    if (!layer)
        OX_LOG_ERROR("Cloned node pointer is invalid !");
    return std::make_pair(entry.first, layer);
}

void OXLRPageView::p_queueRebuild()
{
    UpdateTask task;
    task.visible = renderer()->clipRectForNode(shared_from_this());
    task.rect = enlargedRect(task.visible);
    task.pageIndex = m_pageIndex;
    task.numberOfPages = m_numberOfPages;
    task.level = -1;
    task.zoomScale = m_zoomScale;
    task.fitScale = m_fitScale;
    task.offset = m_offset;
    task.size = size();
    if (m_workerQueue.isStopped() || m_stopRequested)
        return;
    // Another view makes the rebuild in progress, if any, superseded; the
    // same view asked for again (a follow-up) does not.
    if (m_generation == 0 || !sameView(task, m_lastQueued))
        ++m_generation;
    task.generation = m_generation;
    m_lastQueued = task;
    OX_LOG_AS("update", kLogDebug, "Push page update");
    // A plain pointer is safe: the destructor joins the worker first.
    const boost::shared_ptr<boost::packaged_task<void> > rebuild = boost::make_shared<boost::packaged_task<void> >(
        boost::bind(&OXLRPageView::p_update, this, task));
    m_workerQueue.queue(rebuild, kRebuildDelay);
    OX_LOG_AS("update", kLogDebug, "Push page update done");
}

Rect OXLRPageView::enlargedRect(const Rect& clip)
{
    const float width = std::fabs(clip.right - clip.left);
    const float height = std::fabs(clip.bottom - clip.top);
    const float centerX = static_cast<float>(static_cast<double>(clip.left) + static_cast<double>(width) * 0.5);
    const float centerY = static_cast<float>(static_cast<double>(clip.top) - static_cast<double>(height) * 0.5);
    const float grownWidth = kWindowGrowth * width;
    const float grownHeight = kWindowGrowth * height;
    return Rect(static_cast<float>(static_cast<double>(centerX) - static_cast<double>(grownWidth) * 0.5),
                static_cast<float>(static_cast<double>(centerY) + static_cast<double>(grownHeight) * 0.5),
                static_cast<float>(static_cast<double>(centerX) + static_cast<double>(grownWidth) * 0.5),
                static_cast<float>(static_cast<double>(centerY) - static_cast<double>(grownHeight) * 0.5));
}

int OXLRPageView::levelForScale(float zoomScale, float fitScale, int numberOfLevels)
{
    return clampLevel(static_cast<int>(lrintf(floorf(zoomScale * fitScale))), numberOfLevels);
}

// --- The rebuild, on the worker thread

void OXLRPageView::p_update(UpdateTask task)
{
    OXLRPageRebuild(*this, *m_document, task).run();
}

void OXLRPageView::p_askForFollowUp(bool awaitingUploads, size_t pending, size_t loaded, bool lackedRoom)
{
    // A texture whose conversion failed is never uploaded, and a document
    // may ask for more than there is room for: follow-ups that see no upload
    // done and no tile loaded for long stop, and the level held before stays
    // until the view changes.
    const bool wanted = awaitingUploads || lackedRoom;
    const bool progressed = loaded > 0 || pending < m_pendingBefore;
    m_stalledFollowUps = wanted && !progressed ? m_stalledFollowUps + 1 : 0;
    m_pendingBefore = wanted ? pending : std::numeric_limits<size_t>::max();
    if (wanted && m_stalledFollowUps < kMostStalledFollowUps)
        m_followUpWanted = true;
}

bool OXLRPageView::p_rebuildAbandoned(const UpdateTask& task) const
{
    return m_stopRequested || m_workerQueue.isStopped() || m_pageIndex.load() != task.pageIndex;
}

bool OXLRPageView::p_rebuildSuperseded(const UpdateTask& task) const
{
    return m_generation.load() != task.generation;
}

// A decode waits for room only while its rebuild is still wanted: the room
// it waits for may only come once the page it would replace has gone.
MemoryImage::RoomWait OXLRPageView::p_roomWaitFor(const UpdateTask& task) const
{
    MemoryImage::RoomWait wait;
    wait.stillWanted = [this, task] { return !p_rebuildAbandoned(task); };
    return wait;
}

// A tile waits only while its view is the latest: the rebuild of the next
// view may no longer need it, and would otherwise queue behind its room.
MemoryImage::RoomWait OXLRPageView::p_roomWaitForTile(const UpdateTask& task) const
{
    MemoryImage::RoomWait wait;
    wait.stillWanted = [this, task] { return !p_rebuildAbandoned(task) && !p_rebuildSuperseded(task); };
    return wait;
}

bool OXLRPageView::p_needsPhotoLayer()
{
    Lock lock(subnodesMutex, oxengine::util::lockDeadline());
    if (!lock.owns_lock()) {
        OX_LOG_AS(kPhotoLayer, kLogError, "Deadlock in %s", kPhotoLayer);
        return false;
    }
    return !m_photoLayer || m_photoLayer->subnodes().empty();
}

void OXLRPageView::swapRenderingTree(const LayerPtr& photo, const LayerMapPtr& layers, const UpdateTask& task)
{
    const boost::shared_ptr<oxlr::core::Page> page = m_document->pageAtIndex(task.pageIndex);
    const int levels = page ? page->message().zoom_level_size() : 0;
    OX_LOG_INFO("Swapping tree %p for thread %d", static_cast<void*>(this), threadId());
    // Throws once no owner holds the view any more, which ends the rebuild.
    const boost::shared_ptr<CompositeNode> self = boost::static_pointer_cast<CompositeNode>(shared_from_this());
    NodeList children;
    if (photo && !photo->subnodes().empty()) {
        photo->setParent(self);
        children.push_back(photo);
    } else {
        Lock lock(subnodesMutex, oxengine::util::lockDeadline());
        if (!lock.owns_lock())
            OX_LOG_ERROR("Deadlock in %s", __func__);
        else if (m_photoLayer)
            children.push_back(m_photoLayer);
    }
    for (int level = 0; level < levels; ++level) {
        LayerMap::const_iterator found = layers->find(level);
        if (found != layers->end() && found->second) {
            found->second->setParent(self);
            children.push_back(found->second);
        }
    }
    {
        Lock lock(subnodesMutex, oxengine::util::lockDeadline());
        if (!lock.owns_lock()) {
            OX_LOG_ERROR("Deadlock in %s", __func__);
        } else if (task.pageIndex == m_pageIndex) {
            // The previews are read under the lock that guards their replacement.
            children.insert(children.begin(), m_previewTiles.begin(), m_previewTiles.end());
            if (photo)
                m_photoLayer = photo;
            m_vectorLayers = layers;
            subnodes().swap(children);
        }
    }
    OX_LOG_INFO("Swapping tree done %p for thread %d", static_cast<void*>(this), threadId());
    // children now holds the view's previous children, released here.
}
