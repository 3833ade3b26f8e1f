#include "client/OXLRPageView.h"

#include "client/OXLRMemoryMapped.h"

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
#include <unordered_set>

using oxengine::core::MemoryImage;
using oxengine::math::Rect;
using oxengine::renderer::CompositeNode;
using oxengine::renderer::FlatTile;
using oxengine::renderer::Node;
using oxengine::renderer::Renderer;
using oxengine::renderer::Texture;
using oxengine::util::kLogDebug;
using oxengine::util::kLogError;
using oxengine::util::kLogInfo;
using oxengine::util::kLogWarning;

// Records of helper functions carry the name of the operation they serve.
#define OX_LOG_AS(function, level, ...) ::oxengine::util::log(__FILE__, __LINE__, (function), (level), __VA_ARGS__)

namespace {

const char* const kVisibleTiles = "updateVisibleTiles";
const char* const kPhotoLayer = "loadPhotoLayerIfNeeded";

const boost::posix_time::time_duration kRebuildDelay = boost::posix_time::microseconds(20000);

// The visible window is grown by this factor about its centre, so that a small
// pan finds its tiles loaded.
const float kWindowGrowth = 1.5f;

// A page may hold at once as many tiles of the level in use as would cover the
// view this many times over: the grown window takes 2.25 coverings, and a
// window cut across tile edges up to one row and one column more. Anything
// beyond is a table of contents that asks for more than the page can show.
const double kViewCoverings = 4.0;

int clampLevel(int level, int numberOfLevels)
{
    return std::max(0, std::min(level, numberOfLevels - 1));
}

int threadId()
{
    return static_cast<int>(pthread_self());
}

// Both rectangles taken per axis from their smaller to their larger edge; a
// shared edge alone is no overlap.
bool overlapsWithArea(float left, float top, float right, float bottom, const Rect& rect)
{
    const float width = std::min(std::max(left, right), std::max(rect.left, rect.right))
        - std::max(std::min(left, right), std::min(rect.left, rect.right));
    const float height = std::min(std::max(top, bottom), std::max(rect.top, rect.bottom))
        - std::max(std::min(top, bottom), std::min(rect.top, rect.bottom));
    return width > 0.f && height > 0.f;
}

enum class InvalidImage { Skip, Load };

// Decodes an image of the document; the document's mapping keeps the bytes
// alive longer than the decoder, which only borrows them. Previews hand even
// an undecoded image to the loader, so that the page shows its place at once.
boost::shared_ptr<Texture> textureForSubstream(Renderer* renderer, const OXLRMemoryMapped& document,
                                               const KRMultiLayerRaster::Document_Substream& substream,
                                               InvalidImage invalid, bool& decoded)
{
    const oxlr::core::Buffer buffer =
        document.bufferWithSubstream(boost::make_shared<oxlr::core::Substream>(substream));
    const MemoryImage image(buffer.data, static_cast<int32_t>(buffer.size));
    decoded = image.isValid();
    if (!decoded && invalid == InvalidImage::Skip)
        return boost::shared_ptr<Texture>();
    return renderer->textureLoader()->load(image.image(), FlatTile::textureParameters());
}

// The texture carries the tile's filtering from the load on, so that an upload
// by the drawing thread before the tile exists is filtered all the same. A
// loader that cannot take images answers an empty texture, which no tile may hold.
boost::shared_ptr<FlatTile> tileWithTexture(Renderer* renderer, const Eigen::Vector2f& size,
                                            const boost::shared_ptr<Texture>& texture)
{
    if (!texture)
        return boost::shared_ptr<FlatTile>();
    return boost::make_shared<FlatTile>(renderer, size, texture);
}

// Whether a tile of the level overlaps its page there, which at level L is
// 2^L pixels per page unit. Tiles without area show nothing anywhere.
bool tileLiesInPage(const KRMultiLayerRaster::Document_Page& page, const KRMultiLayerRaster::Document_Tile& tile,
                    int level)
{
    const int64_t tileWidth = page.tile_size().width();
    const int64_t tileHeight = page.tile_size().height();
    if (tileWidth <= 0 || tileHeight <= 0)
        return false;
    const double left = static_cast<double>(tileWidth * tile.x());
    const double top = static_cast<double>(tileHeight * tile.y());
    const double pageWidth = std::ldexp(static_cast<double>(page.size().width()), level);
    const double pageHeight = std::ldexp(static_cast<double>(page.size().height()), level);
    return left < pageWidth && left + static_cast<double>(tileWidth) > 0.0 && top < pageHeight
        && top + static_cast<double>(tileHeight) > 0.0;
}

// The records of a level worth a look, in record order: those inside the page,
// each position taken by its first record. Counts the rest in skipped.
std::vector<int> tilesWorthLoading(const KRMultiLayerRaster::Document_Page& page,
                                   const KRMultiLayerRaster::Document_ZoomLevel& zoomLevel, int level, int& skipped)
{
    std::vector<int> records;
    std::unordered_set<uint64_t> positions;
    skipped = 0;
    for (int t = 0; t < zoomLevel.tile_size(); ++t) {
        const KRMultiLayerRaster::Document_Tile& tile = zoomLevel.tile(t);
        const uint64_t position = (static_cast<uint64_t>(static_cast<uint32_t>(tile.x())) << 32)
            | static_cast<uint32_t>(tile.y());
        if (tileLiesInPage(page, tile, level) && positions.insert(position).second)
            records.push_back(t);
        else
            ++skipped;
    }
    return records;
}

// How many tiles of the level could cover the view kViewCoverings times over.
// The view is measured in window pixels; a level-L pixel is drawn at least
// max(L, 1) / 2^L window pixels wide wherever a rebuild chooses level L (it
// does from a scale product of L on), and a coarsest level drawn smaller than
// its pixels holds more than the view can show.
int tileBudget(const KRMultiLayerRaster::Document_Page& page, int level, const Eigen::Vector3f& viewSize,
               const Rect& grownWindow, float zoomScale)
{
    const double windowWidth =
        std::fabs(static_cast<double>(grownWindow.right) - grownWindow.left) * zoomScale / kWindowGrowth;
    const double windowHeight =
        std::fabs(static_cast<double>(grownWindow.top) - grownWindow.bottom) * zoomScale / kWindowGrowth;
    const double viewWidth = std::max(static_cast<double>(viewSize.x()), windowWidth);
    const double viewHeight = std::max(static_cast<double>(viewSize.y()), windowHeight);
    const double smallestScale = std::ldexp(static_cast<double>(std::max(level, 1)), -level);
    const double tileWidth = smallestScale * page.tile_size().width();
    const double tileHeight = smallestScale * page.tile_size().height();
    const double budget =
        kViewCoverings * (std::ceil(viewWidth / tileWidth) + 1.0) * (std::ceil(viewHeight / tileHeight) + 1.0);
    // Not a number (a view or tile without size) or past what an int holds.
    if (!(budget < static_cast<double>(std::numeric_limits<int>::max())))
        return std::isnan(budget) ? static_cast<int>(kViewCoverings) : std::numeric_limits<int>::max();
    return static_cast<int>(budget);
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
    OX_LOG_INFO("Destroying OXLRPage view with index %d", m_pageIndex);
    m_workerQueue.stop();
}

void OXLRPageView::stop()
{
    m_workerQueue.stop();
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
        m_vectorLayers = boost::make_shared<LayerMap>();
        removeAllSubnodes();
        setNeedsUpdate(true);
    }
    setName("OXLRPageView_" + std::to_string(m_pageIndex));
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
    int widths = 0;
    for (int i = 0; i < m_numberOfPages; ++i) {
        const boost::shared_ptr<oxlr::core::Page> page = m_document->pageAtIndex(m_pageIndex + i);
        if (!page) {
            OX_LOG_ERROR("Page is null.");
            continue;
        }
        widths = static_cast<int>(static_cast<float>(widths) + page->message().size().width());
        if (doc.x() <= static_cast<float>(widths) && doc.y() <= page->message().size().height())
            return doc;
    }
    return none;
}

// --- Drawing-thread side of an update

void OXLRPageView::update(double elapsed)
{
    if (elapsed != 0.0)
        return;
    if (size().x() != m_layoutSize.x() || size().y() != m_layoutSize.y())
        initLayout();
    if (m_pageIndex == -1)
        return;
    OX_LOG_INFO("Prepare updating page index %d", m_pageIndex);
    if (m_previewTiles.empty())
        p_buildPreviews();
    const LayerMapPtr layers = p_copyLayers();
    OX_LOG_DEBUG("Acquire renderering mutex done tree copy done");
    try {
        p_queueRebuild(layers);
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
        bool decoded = false;
        const boost::shared_ptr<Texture> texture =
            textureForSubstream(renderer(), *m_document, thumbnail.message().data(), InvalidImage::Load, decoded);
        const float width = m_fitScale * page->message().size().width();
        const float height = m_fitScale * page->message().size().height();
        const boost::shared_ptr<FlatTile> tile = tileWithTexture(renderer(), Eigen::Vector2f(width, height), texture);
        if (!tile)
            continue;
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

OXLRPageView::LayerMapPtr OXLRPageView::p_copyLayers()
{
    const LayerMapPtr copy = boost::make_shared<LayerMap>();
    Lock lock(subnodesMutex, oxengine::util::lockDeadline());
    if (!lock.owns_lock()) {
        OX_LOG_AS("update", kLogError, "Deadlock in %s", "update");
        return copy;
    }
    if (!m_vectorLayers)
        return copy;
    for (LayerMap::const_iterator it = m_vectorLayers->begin(); it != m_vectorLayers->end(); ++it) {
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

void OXLRPageView::p_queueRebuild(const LayerMapPtr& layers)
{
    UpdateTask task;
    task.rect = enlargedRect(renderer()->clipRectForNode(shared_from_this()));
    task.pageIndex = m_pageIndex;
    task.numberOfPages = m_numberOfPages;
    task.level = -1;
    task.zoomScale = m_zoomScale;
    task.fitScale = m_fitScale;
    task.offset = m_offset;
    task.size = size();
    if (m_workerQueue.isStopped())
        return;
    OX_LOG_AS("update", kLogDebug, "Push page update");
    // A plain pointer is safe: the destructor joins the worker first.
    const boost::shared_ptr<boost::packaged_task<void> > rebuild = boost::make_shared<boost::packaged_task<void> >(
        boost::bind(&OXLRPageView::p_update, this, layers, task));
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

void OXLRPageView::p_update(LayerMapPtr layers, UpdateTask task)
{
    const boost::shared_ptr<oxlr::core::Page> page = m_document->pageAtIndex(task.pageIndex);
    if (!page)
        return;
    task.level = levelForScale(task.zoomScale, task.fitScale, page->message().zoom_level_size());
    removeHiddenTiles(layers, task);
    updateVisibleTiles(layers, task);
    const LayerPtr photo = loadPhotoLayerIfNeeded(task);
    swapRenderingTree(photo, layers, task);
}

void OXLRPageView::removeHiddenTiles(const LayerMapPtr& layers, const UpdateTask& task)
{
    for (int i = 0; i < task.numberOfPages; ++i) {
        const boost::shared_ptr<oxlr::core::Page> page = m_document->pageAtIndex(task.pageIndex + i);
        if (!page)
            continue;
        const int levels = page->message().zoom_level_size();
        const int keep = clampLevel(task.level, levels);
        for (int level = 1; level < levels; ++level) {
            if (level != keep)
                layers->erase(level);
        }
        for (LayerMap::const_iterator it = layers->begin(); it != layers->end(); ++it)
            p_removeHiddenTilesInLayer(*it, task.rect);
    }
    OX_LOG_INFO("Remove hidden tiles %p done for thread %d", static_cast<void*>(this), threadId());
}

void OXLRPageView::p_removeHiddenTilesInLayer(const std::pair<const int, LayerPtr>& entry, const Rect& rect)
{
    if (entry.first == 0 || !entry.second)
        return;
    NodeList& tiles = entry.second->subnodes();
    tiles.erase(std::remove_if(tiles.begin(), tiles.end(),
                               [&rect](const boost::shared_ptr<Node>& tile) { return p_isTileHidden(tile, rect); }),
                tiles.end());
}

bool OXLRPageView::p_isTileHidden(const boost::shared_ptr<Node>& tile, const Rect& rect)
{
    const Eigen::Vector3f& position = tile->position();
    const Eigen::Vector3f& size = tile->size();
    return !overlapsWithArea(position.x(), position.y() + size.y(), position.x() + size.x(), position.y(), rect);
}

bool OXLRPageView::p_tileContainsPoint(const boost::shared_ptr<Node>& tile, const Eigen::Vector2f& point)
{
    const Eigen::Vector3f& position = tile->position();
    const Eigen::Vector3f& size = tile->size();
    return position.x() < point.x() && point.x() < position.x() + size.x() && position.y() < point.y()
        && point.y() < position.y() + size.y();
}

void OXLRPageView::updateVisibleTiles(const LayerMapPtr& layers, const UpdateTask& task)
{
    OX_LOG_INFO("Updating visible tile(s) %p for thread %d", static_cast<void*>(this), threadId());
    if (task.numberOfPages < 1)
        return;
    for (int i = 0; i < task.numberOfPages; ++i) {
        if (!p_loadPageTiles(layers, task, i))
            return;
    }
}

// False when the rest of the rebuild must load no tile.
bool OXLRPageView::p_loadPageTiles(const LayerMapPtr& layers, const UpdateTask& task, int pageInSpread)
{
    const boost::shared_ptr<oxlr::core::Page> page = m_document->pageAtIndex(task.pageIndex + pageInSpread);
    if (!page) {
        OX_LOG_AS(kVisibleTiles, kLogError, "Invalid page (zero pointer) for index %d.",
                  task.pageIndex + pageInSpread);
        return true;
    }
    const KRMultiLayerRaster::Document_Page& message = page->message();
    const int level = clampLevel(task.level, message.zoom_level_size());
    LayerPtr& layer = (*layers)[level];
    if (!layer) {
        layer = boost::make_shared<CompositeNode>(renderer(), task.size);
        layer->setName("VectorLayer_level_" + std::to_string(level));
    }
    if (level >= message.zoom_level_size()) {
        OX_LOG_AS(kVisibleTiles, kLogError, "Error in OXLR file zoom level %d is empty.", level);
        return false;
    }
    const KRMultiLayerRaster::Document_ZoomLevel& zoomLevel = message.zoom_level(level);
    int skipped = 0;
    const std::vector<int> records = tilesWorthLoading(message, zoomLevel, level, skipped);
    if (skipped > 0)
        OX_LOG_AS(kVisibleTiles, kLogError,
                  "Page %d zoom level %d: %d tile(s) outside the page or at a position already listed skipped.",
                  task.pageIndex + pageInSpread, level, skipped);
    // Counted per page over the tiles it holds, not only the new ones, so that
    // rebuild after rebuild cannot pile up more.
    const int budget = tileBudget(message, level, task.size, task.rect, task.zoomScale);
    int held = 0;
    for (size_t r = 0; r < records.size(); ++r) {
        const TileOutcome outcome = p_loadTileIfMissing(layer, message, zoomLevel.tile(records[r]), level,
                                                        pageInSpread, task, held < budget);
        if (outcome == TileOutcome::Held) {
            ++held;
        } else if (outcome == TileOutcome::Refused) {
            OX_LOG_AS(kVisibleTiles, kLogError,
                      "Page %d zoom level %d asks for more than %d tiles at once; the rest are refused.",
                      task.pageIndex + pageInSpread, level, budget);
            break;
        }
    }
    OX_LOG_AS(kVisibleTiles, kLogInfo, "Updating visible tile(s) %p done for thread %d", static_cast<void*>(this),
              threadId());
    return true;
}

// Tiles are placed by their bottom-left corner in the view's frame at zoom 1;
// the document counts rows from the page top.
OXLRPageView::TileOutcome OXLRPageView::p_loadTileIfMissing(const LayerPtr& layer,
                                                             const KRMultiLayerRaster::Document_Page& page,
                                                             const KRMultiLayerRaster::Document_Tile& record,
                                                             int level, int pageInSpread, const UpdateTask& task,
                                                             bool mayLoad)
{
    const float levelScale = powf(2.f, static_cast<float>(level));
    const float s = (1.f / levelScale) * task.fitScale;
    const int tileWidth = page.tile_size().width();
    const int tileHeight = page.tile_size().height();
    const float pageLeft = levelScale * (static_cast<float>(pageInSpread) * page.size().width());
    // In 64 bits: a hostile page may list columns whose pixel offset no int holds.
    const float x =
        task.offset.x() + s * (static_cast<float>(static_cast<int64_t>(tileWidth) * record.x()) + pageLeft);
    const float y = task.offset.y()
        + s * ((levelScale * page.size().height() - static_cast<float>(tileHeight))
               - static_cast<float>(static_cast<int64_t>(tileHeight) * record.y()));
    const float width = s * static_cast<float>(tileWidth);
    const float height = s * static_cast<float>(tileHeight);
    // The window first: it is cheap, and a tile outside it was pruned anyway.
    if (level != 0 && !overlapsWithArea(x, y + height, x + width, y, task.rect))
        return TileOutcome::Skipped;
    const Eigen::Vector2f center(x + width * 0.5f, y + height * 0.5f);
    const NodeList& loaded = layer->subnodes();
    const bool present = std::any_of(loaded.begin(), loaded.end(), [&center](const boost::shared_ptr<Node>& tile) {
        return p_tileContainsPoint(tile, center);
    });
    if (present)
        return TileOutcome::Held;
    if (!record.has_data())
        return TileOutcome::Skipped;
    if (!mayLoad)
        return TileOutcome::Refused;
    bool decoded = false;
    const boost::shared_ptr<Texture> texture =
        textureForSubstream(renderer(), *m_document, record.data(), InvalidImage::Skip, decoded);
    if (!decoded) {
        OX_LOG_AS(kVisibleTiles, kLogError, "Unable to load tile at pos %f, %f", static_cast<double>(record.x()),
                  static_cast<double>(record.y()));
        return TileOutcome::Skipped;
    }
    const boost::shared_ptr<FlatTile> tile = tileWithTexture(renderer(), Eigen::Vector2f(width, height), texture);
    if (!tile)
        return TileOutcome::Skipped;
    tile->setPosition(Eigen::Vector3f(x, y, 0.f));
    layer->addNode(tile);
    return TileOutcome::Held;
}

OXLRPageView::LayerPtr OXLRPageView::loadPhotoLayerIfNeeded(const UpdateTask& task)
{
    OX_LOG_INFO("Update photo layer %p for thread %d", static_cast<void*>(this), threadId());
    LayerPtr photoLayer;
    if (p_needsPhotoLayer() && task.numberOfPages >= 1) {
        // The spread is the task's: the drawing thread may move the view's own
        // fields meanwhile, and a layer made for another page is dropped by the
        // swap anyway.
        std::vector<boost::shared_ptr<oxlr::core::Page> > pages;
        int photos = 0;
        for (int j = 0; j < task.numberOfPages; ++j) {
            pages.push_back(m_document->pageAtIndex(task.pageIndex + j));
            if (pages.back())
                photos += pages.back()->message().photo_size();
        }
        if (photos > 0) {
            photoLayer = boost::make_shared<CompositeNode>(renderer(), task.size);
            photoLayer->setName("PhotoLayer");
            for (int j = 0; j < task.numberOfPages; ++j) {
                if (pages[j])
                    p_addPhotos(photoLayer, pages[j]->message(), j, task);
            }
        }
    }
    OX_LOG_INFO("Update photo layer %p done for thread %d", static_cast<void*>(this), threadId());
    return photoLayer;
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

void OXLRPageView::p_addPhotos(const LayerPtr& photoLayer, const KRMultiLayerRaster::Document_Page& page,
                               int pageInSpread, const UpdateTask& task)
{
    const float f = task.fitScale;
    for (int q = 0; q < page.photo_size(); ++q) {
        const KRMultiLayerRaster::Document_Photo& photo = page.photo(q);
        bool decoded = false;
        const boost::shared_ptr<Texture> texture =
            textureForSubstream(renderer(), *m_document, photo.data(), InvalidImage::Skip, decoded);
        if (!decoded) {
            OX_LOG_AS(kPhotoLayer, kLogError, "Unable to load memory image for photo at index %d", q);
            continue;
        }
        const KRMultiLayerRaster::Document_FloatRect& r = photo.rect();
        const boost::shared_ptr<FlatTile> tile =
            tileWithTexture(renderer(), Eigen::Vector2f(f * r.width(), f * r.height()), texture);
        if (!tile)
            continue;
        const float x = task.offset.x() + (page.size().width() * f) * static_cast<float>(pageInSpread) + f * r.x();
        const float y = task.offset.y() + f * ((page.size().height() - r.height()) - r.y());
        tile->setPosition(Eigen::Vector3f(x, y, 0.f));
        photoLayer->addNode(tile);
    }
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
