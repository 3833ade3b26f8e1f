#include "client/OXLRPageRebuild.h"

#include "client/OXLRMemoryMapped.h"
#include "client/PagePixelBudget.h"
#include "client/TileIndex.h"

#include "backend/oxlr/core/Page.h"
#include "backend/oxlr/core/Substream.h"
#include "oxengine/core/MemoryBounds.h"
#include "oxengine/renderer/FlatTile.h"
#include "oxengine/renderer/Renderer.h"
#include "oxengine/renderer/Texture.h"
#include "oxengine/renderer/interface/TextureLoader.h"
#include "oxengine/util/Log.h"

#include <boost/make_shared.hpp>
#include <Magick++.h>

#include <pthread.h>

#include <algorithm>
#include <cmath>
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

// The rebuild's records are its page view's: readers of the log, and the
// view's tests, find them under the view's source and the operation's name.
#define OX_LOG_AS_VIEW(function, level, ...) \
    ::oxengine::util::log("client/OXLRPageView.cpp", __LINE__, (function), (level), __VA_ARGS__)

namespace {

const char* const kRebuild = "p_update";
const char* const kHiddenTiles = "removeHiddenTiles";
const char* const kVisibleTiles = "updateVisibleTiles";
const char* const kPhotoLayer = "loadPhotoLayerIfNeeded";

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

// The area that a node's rectangle shares with the rectangle, by the same rule.
double overlapArea(const Node& node, const Rect& rect)
{
    const Eigen::Vector3f& position = node.position();
    const Eigen::Vector3f& size = node.size();
    const double width = std::min<double>(position.x() + size.x(), std::max(rect.left, rect.right))
        - std::max<double>(position.x(), std::min(rect.left, rect.right));
    const double height = std::min<double>(position.y() + size.y(), std::max(rect.top, rect.bottom))
        - std::max<double>(position.y(), std::min(rect.top, rect.bottom));
    return width > 0.0 && height > 0.0 ? width * height : 0.0;
}

// The coarsest level is held whole and the current one is loaded; any other
// is only kept while it shows where the current one does not yet.
bool isCoarsestOrCurrent(int level, const std::vector<int>& current)
{
    return level == 0 || std::find(current.begin(), current.end(), level) != current.end();
}

oxlr::core::Buffer bytesOf(const OXLRMemoryMapped& document, const KRMultiLayerRaster::Document_Substream& substream)
{
    return document.bufferWithSubstream(boost::make_shared<oxlr::core::Substream>(substream));
}

// What an image of the document is charged, and the sides its header states,
// from the header alone. False when the header cannot be read. An image
// larger than the library decodes at all is charged nothing: its decoding
// fails, as for a corrupt image.
bool chargeForImage(const oxlr::core::Buffer& bytes, uint64_t& charge, uint32_t& width, uint32_t& height)
{
    charge = 0;
    if (!MemoryImage::readSize(bytes.data, static_cast<int32_t>(bytes.size), width, height))
        return false;
    if (width <= oxengine::core::MemoryBounds::kMaxImageSide && height <= oxengine::core::MemoryBounds::kMaxImageSide)
        charge = PagePixelBudget::chargeFor(width, height);
    return true;
}

enum class ImageLoad { Loaded, Refused, Failed, NoRoom };

// Charges an image of the document to a budget and, when it fits, decodes it,
// keeps at most its top-left keptWidth x keptHeight pixels, and asks the
// loader for its texture; width and height are then the sides kept. The
// document's mapping keeps the bytes alive longer than the decoder, which
// only borrows them, and the loader keeps the image's memory pass until it
// has converted the image. An image whose header cannot be read is decoded
// all the same, which fails at once with the library's reason, and charged
// once decoded. The charge stays that of the whole image: a bound.
ImageLoad loadCharged(Renderer* renderer, const oxlr::core::Buffer& bytes, PagePixelBudget& budget,
                      const MemoryImage::RoomWait& wait, uint32_t keptWidth, uint32_t keptHeight,
                      boost::shared_ptr<Texture>& texture, uint32_t& width, uint32_t& height)
{
    uint64_t charge = 0;
    width = 0;
    height = 0;
    const bool sized = chargeForImage(bytes, charge, width, height);
    if (sized && !budget.tryCharge(charge))
        return ImageLoad::Refused;
    const MemoryImage image(bytes.data, static_cast<int32_t>(bytes.size), width, height, wait, keptWidth, keptHeight);
    if (!image.isValid()) {
        budget.refund(charge);
        return image.lackedRoom() ? ImageLoad::NoRoom : ImageLoad::Failed;
    }
    const Magick::Image decoded = image.image();
    width = static_cast<uint32_t>(decoded.columns());
    height = static_cast<uint32_t>(decoded.rows());
    if (!sized) {
        charge = PagePixelBudget::chargeFor(width, height);
        if (!budget.tryCharge(charge))
            return ImageLoad::Refused;
    }
    texture = renderer->textureLoader()->load(decoded, FlatTile::textureParameters(), image.memoryPass());
    if (!texture) {
        budget.refund(charge);
        return ImageLoad::Failed;
    }
    return ImageLoad::Loaded;
}

// Level pixels that an image keeps of a cell's extent: the part of its last
// pixel that the cell still covers counts as a whole one.
uint32_t keptPixels(float cellPixels)
{
    const double kept = std::ceil(static_cast<double>(cellPixels));
    const uint32_t whole = MemoryImage::kWholeSide;
    return kept >= static_cast<double>(whole) ? whole : static_cast<uint32_t>(std::max(1.0, kept));
}

// What a tile already in a layer is charged: its texture as it is or will be
// uploaded.
uint64_t pixelsHeldBy(const boost::shared_ptr<Node>& node)
{
    const boost::shared_ptr<FlatTile> tile = boost::dynamic_pointer_cast<FlatTile>(node);
    const uint64_t planned = tile && tile->texture() ? tile->texture()->plannedPixelCount() : 0;
    return std::max(planned, oxengine::core::MemoryBounds::kMinimumTilePixels);
}

size_t tileCount(const OXLRPageView::LayerMap& layers)
{
    size_t count = 0;
    for (const OXLRPageView::LayerMap::value_type& entry : layers)
        count += entry.second ? entry.second->subnodes().size() : 0;
    return count;
}

// Whether a tile's texture is on the GPU, so that the tile is drawn.
bool isUploaded(const Node& node)
{
    const FlatTile* tile = dynamic_cast<const FlatTile*>(&node);
    return tile && tile->texture() && tile->texture()->isLoaded();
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

} // namespace

OXLRPageRebuild::OXLRPageRebuild(OXLRPageView& view, const OXLRMemoryMapped& document, const UpdateTask& task)
    : m_view(view)
    , m_document(document)
    , m_task(task)
{
}

void OXLRPageRebuild::run()
{
    const boost::shared_ptr<oxlr::core::Page> page = m_document.pageAtIndex(m_task.pageIndex);
    if (!page)
        return;
    m_task.level = OXLRPageView::levelForScale(m_task.zoomScale, m_task.fitScale, page->message().zoom_level_size());
    const UpdateTask& task = m_task;
    m_layers = m_view.p_copyLayers();
    m_current = p_currentLevels();
    OX_LOG_AS_VIEW("update", kLogDebug, "Acquire renderering mutex done tree copy done");
    const LayerMapPtr& layers = m_layers;
    // A failed tile holds no room: only what is pruned below does.
    p_removeFailedTiles(layers);
    const size_t held = tileCount(*layers);
    removeHiddenTiles();
    m_treeHoldsDropped = tileCount(*layers) != held;
    // Stopping, or a view moved on to another page, ends the rebuild between
    // two tiles or photos: what it made would be thrown away by the swap.
    // Another view of the same page ends it too, and what it loaded so far
    // is swapped in for the next rebuild to go on from.
    VisibleCoverage coverage;
    const RebuildEnd end = updateVisibleTiles(coverage);
    if (end == RebuildEnd::Abandoned)
        return;
    // A level held besides the coarsest and the current ones shows where the
    // current one does not yet: it goes once the current level shows the
    // whole visible window. When only uploads are missing for that, the next
    // frame asks for another rebuild to notice them done.
    const std::vector<int>& current = m_current;
    const bool done = end == RebuildEnd::Done;
    const bool covered = done && coverage.missing == 0 && coverage.pending == 0;
    const bool fallbackHeld = std::any_of(layers->begin(), layers->end(), [&current](const LayerMap::value_type& entry) {
        return !isCoarsestOrCurrent(entry.first, current);
    });
    if (covered)
        p_dropFallbacks(*layers, current);
    const LayerPtr photo = done ? loadPhotoLayerIfNeeded() : LayerPtr();
    if (m_view.p_rebuildAbandoned(task)) {
        OX_LOG_AS_VIEW(kRebuild, kLogInfo, "Rebuild of page %d abandoned.", task.pageIndex);
        return;
    }
    m_view.swapRenderingTree(photo, layers, task);
    if (done)
        m_view.p_askForFollowUp(!covered && coverage.missing == 0 && fallbackHeld, coverage.pending, m_loaded,
                                m_lackedRoom);
}

// A tile whose image could not be converted would stay blank, charged and in
// the way of its own place for good: it goes, and is tried again below.
void OXLRPageRebuild::p_removeFailedTiles(const LayerMapPtr& layers)
{
    for (LayerMap::const_iterator it = layers->begin(); it != layers->end(); ++it) {
        if (!it->second)
            continue;
        CompositeNode::NodeList& tiles = it->second->subnodes();
        tiles.erase(std::remove_if(tiles.begin(), tiles.end(),
                                   [](const boost::shared_ptr<Node>& node) {
                                       const boost::shared_ptr<FlatTile> tile = boost::dynamic_pointer_cast<FlatTile>(node);
                                       return tile && tile->texture() && tile->texture()->hasFailed();
                                   }),
                    tiles.end());
    }
}

void OXLRPageRebuild::removeHiddenTiles()
{
    const LayerMapPtr& layers = m_layers;
    const UpdateTask& task = m_task;
    const std::vector<int>& current = m_current;
    const int fallback = p_fallbackLevel(*layers, current, task.visible);
    for (LayerMap::iterator it = layers->begin(); it != layers->end();) {
        const bool kept = it->first == fallback || isCoarsestOrCurrent(it->first, current);
        it = kept ? std::next(it) : layers->erase(it);
    }
    for (LayerMap::const_iterator it = layers->begin(); it != layers->end(); ++it)
        p_removeHiddenTilesInLayer(*it, it->first == fallback ? task.visible : task.rect);
    OX_LOG_AS_VIEW(kHiddenTiles, kLogInfo, "Remove hidden tiles %p done for thread %d", static_cast<void*>(&m_view),
                   threadId());
}

std::vector<int> OXLRPageRebuild::p_currentLevels() const
{
    const UpdateTask& task = m_task;
    std::vector<int> levels;
    for (int i = 0; i < task.numberOfPages; ++i) {
        const boost::shared_ptr<oxlr::core::Page> page = m_document.pageAtIndex(task.pageIndex + i);
        if (!page)
            continue;
        const int level = clampLevel(task.level, page->message().zoom_level_size());
        if (std::find(levels.begin(), levels.end(), level) == levels.end())
            levels.push_back(level);
    }
    return levels;
}

int OXLRPageRebuild::p_fallbackLevel(const LayerMap& layers, const std::vector<int>& current, const Rect& visible)
{
    int best = -1;
    std::pair<double, double> bestShown(0.0, 0.0);
    for (LayerMap::const_iterator it = layers.begin(); it != layers.end(); ++it) {
        if (!it->second || isCoarsestOrCurrent(it->first, current))
            continue;
        // Uploaded tiles first, those still on their way next; the finer
        // level of two that show as much.
        std::pair<double, double> shown(0.0, 0.0);
        for (const boost::shared_ptr<Node>& node : it->second->subnodes()) {
            const double area = overlapArea(*node, visible);
            if (isUploaded(*node))
                shown.first += area;
            shown.second += area;
        }
        if (shown.second > 0.0 && shown >= bestShown) {
            best = it->first;
            bestShown = shown;
        }
    }
    return best;
}

void OXLRPageRebuild::p_dropFallbacks(LayerMap& layers, const std::vector<int>& current)
{
    for (LayerMap::iterator it = layers.begin(); it != layers.end();)
        it = isCoarsestOrCurrent(it->first, current) ? std::next(it) : layers.erase(it);
}

void OXLRPageRebuild::p_removeHiddenTilesInLayer(const std::pair<const int, LayerPtr>& entry, const Rect& rect)
{
    if (entry.first == 0 || !entry.second)
        return;
    CompositeNode::NodeList& tiles = entry.second->subnodes();
    tiles.erase(std::remove_if(tiles.begin(), tiles.end(),
                               [&rect](const boost::shared_ptr<Node>& tile) { return p_isTileHidden(tile, rect); }),
                tiles.end());
}

bool OXLRPageRebuild::p_isTileHidden(const boost::shared_ptr<Node>& tile, const Rect& rect)
{
    const Eigen::Vector3f& position = tile->position();
    const Eigen::Vector3f& size = tile->size();
    return !overlapsWithArea(position.x(), position.y() + size.y(), position.x() + size.x(), position.y(), rect);
}

OXLRPageRebuild::RebuildEnd OXLRPageRebuild::updateVisibleTiles(VisibleCoverage& coverage)
{
    const UpdateTask& task = m_task;
    OX_LOG_AS_VIEW(kVisibleTiles, kLogInfo, "Updating visible tile(s) %p for thread %d", static_cast<void*>(&m_view),
                   threadId());
    if (task.numberOfPages < 1)
        return RebuildEnd::Done;
    for (int i = 0; i < task.numberOfPages; ++i) {
        const PageOutcome outcome = p_loadPageTiles(i, coverage);
        if (outcome == PageOutcome::Abandoned) {
            OX_LOG_AS_VIEW(kVisibleTiles, kLogInfo, "Rebuild of page %d abandoned.", task.pageIndex);
            return RebuildEnd::Abandoned;
        }
        if (outcome == PageOutcome::Superseded) {
            OX_LOG_AS_VIEW(kVisibleTiles, kLogInfo, "Rebuild of page %d superseded.", task.pageIndex);
            return RebuildEnd::Superseded;
        }
        if (outcome == PageOutcome::LevelMissing)
            return RebuildEnd::Done;
    }
    return RebuildEnd::Done;
}

OXLRPageRebuild::PageOutcome OXLRPageRebuild::p_loadPageTiles(int pageInSpread, VisibleCoverage& coverage)
{
    const UpdateTask& task = m_task;
    const LayerMapPtr& layers = m_layers;
    const int pageIndex = task.pageIndex + pageInSpread;
    const boost::shared_ptr<oxlr::core::Page> page = m_document.pageAtIndex(pageIndex);
    if (!page) {
        OX_LOG_AS_VIEW(kVisibleTiles, kLogError, "Invalid page (zero pointer) for index %d.", pageIndex);
        return PageOutcome::Done;
    }
    const KRMultiLayerRaster::Document_Page& message = page->message();
    const int level = clampLevel(task.level, message.zoom_level_size());
    LayerPtr& layer = (*layers)[level];
    if (!layer) {
        layer = boost::make_shared<CompositeNode>(m_view.renderer(), task.size);
        layer->setName("VectorLayer_level_" + std::to_string(level));
    }
    if (level >= message.zoom_level_size()) {
        OX_LOG_AS_VIEW(kVisibleTiles, kLogError, "Error in OXLR file zoom level %d is empty.", level);
        return PageOutcome::LevelMissing;
    }
    const TileGeometry geometry = p_tileGeometry(message, level, pageInSpread, task);
    const KRMultiLayerRaster::Document_ZoomLevel& zoomLevel = message.zoom_level(level);
    int skipped = 0;
    const std::vector<int> records = tilesWorthLoading(message, zoomLevel, level, skipped);
    if (skipped > 0)
        OX_LOG_AS_VIEW(kVisibleTiles, kLogError,
                       "Page %d zoom level %d: %d tile(s) outside the page or at a position already listed skipped.",
                       pageIndex, level, skipped);
    const std::vector<TileCandidate> candidates = p_candidatesNearestFirst(zoomLevel, records, geometry, task);

    // The tiles the layer holds already, each found in its candidate's cell.
    TileIndex index(geometry.scale * geometry.tileWidth, geometry.scale * geometry.tileHeight);
    for (const boost::shared_ptr<Node>& tile : layer->subnodes())
        index.add(tile);
    std::vector<boost::shared_ptr<Node> > held(candidates.size());
    std::unordered_set<const Node*> claimed;
    for (size_t c = 0; c < candidates.size(); ++c) {
        held[c] = index.find(p_pointHeldIn(candidates[c].cell, geometry.scale));
        if (held[c])
            claimed.insert(held[c].get());
    }
    // What the layer holds counts, not only what this rebuild adds, so that
    // rebuild after rebuild cannot pile up more. The tiles of this page are
    // charged in the candidates' order, nearest the window's centre first, as
    // new ones are: room goes to what is seen before the margin, and a held
    // tile that no longer fits goes. Tiles of the spread's other pages stay.
    PagePixelBudget budget = p_budgetForLevel(geometry, task);
    for (const boost::shared_ptr<Node>& tile : layer->subnodes()) {
        if (!claimed.count(tile.get()))
            budget.chargeHeld(pixelsHeldBy(tile));
    }
    std::unordered_set<const Node*> dropped;
    bool full = false;
    PageOutcome outcome = PageOutcome::Done;
    for (size_t c = 0; c < candidates.size() && outcome == PageOutcome::Done; ++c) {
        const TileCandidate& candidate = candidates[c];
        const bool wasFull = full;
        bool shown = false;
        if (!full && held[c]) {
            shown = budget.tryCharge(pixelsHeldBy(held[c]));
            full = !shown;
        } else if (!full) {
            // Each rebuild loads one tile at least, so that a view that moves
            // on every frame still fills in.
            if (m_loaded > 0 && m_view.p_rebuildSuperseded(task)) {
                outcome = PageOutcome::Superseded;
                break;
            }
            const TileOutcome loading =
                p_loadTile(layer, candidate, zoomLevel.tile(candidate.record), budget, geometry);
            if (loading == TileOutcome::Abandoned)
                return PageOutcome::Abandoned;
            if (loading == TileOutcome::Superseded)
                outcome = PageOutcome::Superseded;
            shown = loading == TileOutcome::Loaded;
            full = loading == TileOutcome::Refused;
        }
        if (full && !wasFull)
            p_logRefusal(candidate, pageIndex, level, budget.allowance());
        if (held[c] && !shown)
            dropped.insert(held[c].get());
        if (candidate.visible) {
            coverage.missing += shown ? 0 : 1;
            coverage.pending += shown && !(held[c] && isUploaded(*held[c])) ? 1 : 0;
        }
    }
    CompositeNode::NodeList& tiles = layer->subnodes();
    tiles.erase(std::remove_if(tiles.begin(), tiles.end(),
                               [&dropped](const boost::shared_ptr<Node>& tile) { return dropped.count(tile.get()) > 0; }),
                tiles.end());
    OX_LOG_AS_VIEW(kVisibleTiles, kLogInfo, "Updating visible tile(s) %p done for thread %d",
                   static_cast<void*>(&m_view), threadId());
    return outcome;
}

OXLRPageRebuild::TileGeometry OXLRPageRebuild::p_tileGeometry(const KRMultiLayerRaster::Document_Page& page,
                                                              int level, int pageInSpread, const UpdateTask& task)
{
    TileGeometry geometry;
    geometry.level = level;
    geometry.levelScale = powf(2.f, static_cast<float>(level));
    geometry.scale = (1.f / geometry.levelScale) * task.fitScale;
    geometry.tileWidth = page.tile_size().width();
    geometry.tileHeight = page.tile_size().height();
    geometry.pageLeft = geometry.levelScale * (static_cast<float>(pageInSpread) * page.size().width());
    geometry.pageWidth = geometry.levelScale * page.size().width();
    geometry.pageHeight = geometry.levelScale * page.size().height();
    geometry.offset = task.offset;
    return geometry;
}

// The document counts rows from the page top; the cell's bottom edge is found
// from the page's height at the level, y pointing up. Column and row offsets
// in 64 bits: a hostile page may list columns whose pixel offset no int holds.
// A cell past the page's right or bottom edge is cut there; one wholly inside
// keeps the tile's whole size.
OXLRPageRebuild::TileCell OXLRPageRebuild::p_cellOf(const TileGeometry& geometry,
                                                    const KRMultiLayerRaster::Document_Tile& record)
{
    const float s = geometry.scale;
    const float left = static_cast<float>(static_cast<int64_t>(geometry.tileWidth) * record.x());
    const float top = static_cast<float>(static_cast<int64_t>(geometry.tileHeight) * record.y());
    TileCell cell;
    cell.pixelWidth = std::min(static_cast<float>(geometry.tileWidth), geometry.pageWidth - left);
    cell.pixelHeight = std::min(static_cast<float>(geometry.tileHeight), geometry.pageHeight - top);
    cell.atPageEdge = cell.pixelWidth < static_cast<float>(geometry.tileWidth)
        || cell.pixelHeight < static_cast<float>(geometry.tileHeight);
    cell.place.x = geometry.offset.x() + s * (left + geometry.pageLeft);
    cell.place.y = geometry.offset.y() + s * ((geometry.pageHeight - cell.pixelHeight) - top);
    cell.place.width = s * cell.pixelWidth;
    cell.place.height = s * cell.pixelHeight;
    return cell;
}

// Half a level pixel in from the cell's top-left corner, or half the cell
// where it is narrower than a pixel: every image has a pixel at least, and
// shows from that corner.
Eigen::Vector2f OXLRPageRebuild::p_pointHeldIn(const TileCell& cell, float scale)
{
    const float inX = scale * std::min(0.5f, cell.pixelWidth * 0.5f);
    const float inY = scale * std::min(0.5f, cell.pixelHeight * 0.5f);
    return Eigen::Vector2f(cell.place.x + inX, cell.place.y + cell.place.height - inY);
}

// An image as large as its cell takes the cell's place as it is. A smaller
// one is drawn at the scale of the level, not stretched over the cell; of a
// larger one (an edge tile padded to the whole tile) the part past the page
// is not drawn.
OXLRPageRebuild::TilePlace OXLRPageRebuild::p_placeOfImage(const TileCell& cell, float scale, float width,
                                                           float height)
{
    TilePlace place = cell.place;
    if (width < cell.pixelWidth)
        place.width = scale * width;
    if (height < cell.pixelHeight) {
        place.height = scale * height;
        place.y = cell.place.y + cell.place.height - place.height;
    }
    return place;
}

// The coarsest level is held whole; a finer one around the window. A spread
// of several pages shares one layer a level, so it holds as many pages' worth.
PagePixelBudget OXLRPageRebuild::p_budgetForLevel(const TileGeometry& geometry, const UpdateTask& task)
{
    PagePixelBudget single = geometry.level == 0
        ? PagePixelBudget::forCoarsestLevel()
        : PagePixelBudget::forFinerLevel(task.rect, geometry.scale, static_cast<uint32_t>(std::max(0, geometry.tileWidth)),
                                         static_cast<uint32_t>(std::max(0, geometry.tileHeight)));
    return PagePixelBudget(single.allowance() * static_cast<uint64_t>(std::max(1, task.numberOfPages)));
}

// The tiles of the level that the rebuild holds: every tile of the coarsest
// level, those of a finer one that meet the grown window. Those that meet the
// visible window come first, then those of the margin, each nearest the
// window's centre first, so that a bound cuts the margin before anything seen.
std::vector<OXLRPageRebuild::TileCandidate>
OXLRPageRebuild::p_candidatesNearestFirst(const KRMultiLayerRaster::Document_ZoomLevel& zoomLevel,
                                          const std::vector<int>& records, const TileGeometry& geometry,
                                          const UpdateTask& task)
{
    const float centreX = (task.visible.left + task.visible.right) * 0.5f;
    const float centreY = (task.visible.top + task.visible.bottom) * 0.5f;
    std::vector<TileCandidate> candidates;
    candidates.reserve(records.size());
    for (const int record : records) {
        const TileCell cell = p_cellOf(geometry, zoomLevel.tile(record));
        const TilePlace& place = cell.place;
        const float left = place.x, top = place.y + place.height, right = place.x + place.width, bottom = place.y;
        if (geometry.level != 0 && !overlapsWithArea(left, top, right, bottom, task.rect))
            continue;
        const float dx = place.x + place.width * 0.5f - centreX;
        const float dy = place.y + place.height * 0.5f - centreY;
        candidates.push_back(
            TileCandidate{record, cell, overlapsWithArea(left, top, right, bottom, task.visible), dx * dx + dy * dy});
    }
    std::stable_sort(candidates.begin(), candidates.end(), [](const TileCandidate& a, const TileCandidate& b) {
        return a.visible != b.visible ? a.visible : a.distance < b.distance;
    });
    return candidates;
}

// A well-formed page within the reader's envelope has room for every tile
// that meets the visible window: a refusal there, or anywhere in the coarsest
// level, is the document's fault. The margin around the window of a finer
// level is only cut.
void OXLRPageRebuild::p_logRefusal(const TileCandidate& candidate, int pageIndex, int level, uint64_t allowance)
{
    if (candidate.visible || level == 0)
        OX_LOG_AS_VIEW(kVisibleTiles, kLogError,
                       "Page %d zoom level %d asks for more than %llu pixels at once; the rest are refused.", pageIndex,
                       level, static_cast<unsigned long long>(allowance));
    else
        OX_LOG_AS_VIEW(kVisibleTiles, kLogInfo,
                       "Page %d zoom level %d: the tiles around the window past %llu pixels are left out.", pageIndex,
                       level, static_cast<unsigned long long>(allowance));
}

// Room free at once, for a tile seen whose rebuild may first have room of its
// own to let go.
MemoryImage::RoomWait OXLRPageRebuild::p_roomNow()
{
    MemoryImage::RoomWait wait;
    wait.mayWait = false;
    return wait;
}

// A tile of the margin around the window is not worth waiting for, nor worth
// the room that the tiles seen next may need: it is decoded only when room is
// free at once, with a quarter of the account to spare; otherwise the margin
// is cut, quietly, and tried again by a later rebuild.
MemoryImage::RoomWait OXLRPageRebuild::p_roomForMargin()
{
    MemoryImage::RoomWait wait;
    wait.mayWait = false;
    wait.keepFree = oxengine::core::MemoryBounds::kImageMemoryBytes / 4;
    return wait;
}

bool OXLRPageRebuild::p_letGoOfDropped(bool fallbackToo)
{
    bool lettingGo = m_treeHoldsDropped;
    if (fallbackToo) {
        const size_t held = tileCount(*m_layers);
        p_dropFallbacks(*m_layers, m_current);
        lettingGo = lettingGo || tileCount(*m_layers) != held;
    }
    if (!lettingGo)
        return false;
    // The rebuild goes on adding to its own copy: the tree takes a copy of
    // that, whose tiles share their textures.
    OX_LOG_AS_VIEW(kVisibleTiles, kLogInfo,
                   "Page %d lets go of the tiles it no longer shows before it waits for room.", m_task.pageIndex);
    m_view.swapRenderingTree(LayerPtr(), OXLRPageView::p_cloneLayers(*m_layers), m_task);
    m_treeHoldsDropped = false;
    return true;
}

// The tile's size is read from its image's header and charged before the
// image is decoded, so that a tile the budget refuses costs no decoding.
OXLRPageRebuild::TileOutcome OXLRPageRebuild::p_loadTile(const LayerPtr& layer, const TileCandidate& candidate,
                                                         const KRMultiLayerRaster::Document_Tile& record,
                                                         PagePixelBudget& budget, const TileGeometry& geometry)
{
    const UpdateTask& task = m_task;
    const bool coarsest = geometry.level == 0;
    if (!record.has_data())
        return TileOutcome::Skipped;
    if (m_view.p_rebuildAbandoned(task))
        return TileOutcome::Abandoned;
    boost::shared_ptr<Texture> texture;
    uint32_t width = 0, height = 0;
    const oxlr::core::Buffer bytes = bytesOf(m_document, record.data());
    const bool seen = coarsest || candidate.visible;
    // A cell inside the page is its tile's whatever the image. At the page's
    // edge the image tells how much of the page it holds: what lies past the
    // page never reaches the texture, so no padding bleeds into the edge
    // through the mipmaps, and the texture is smaller.
    const TileCell& cell = candidate.cell;
    const uint32_t keptWidth = cell.atPageEdge ? keptPixels(cell.pixelWidth) : MemoryImage::kWholeSide;
    const uint32_t keptHeight = cell.atPageEdge ? keptPixels(cell.pixelHeight) : MemoryImage::kWholeSide;
    const auto loadWithRoom = [&](const MemoryImage::RoomWait& wait) {
        return loadCharged(m_view.renderer(), bytes, budget, wait, keptWidth, keptHeight, texture, width, height);
    };
    ImageLoad load = loadWithRoom(seen ? p_roomNow() : p_roomForMargin());
    // A tile seen never waits for room that its own rebuild holds: the tree
    // lets go of what the rebuild dropped first, then of the level kept only
    // until the current one shows (the coarsest stays under it).
    if (seen && load == ImageLoad::NoRoom && p_letGoOfDropped(false))
        load = loadWithRoom(p_roomNow());
    // Once a tile seen waited in vain, the rest of the rebuild waits no more:
    // a follow-up tries them again.
    if (seen && load == ImageLoad::NoRoom && !m_lackedRoom) {
        p_letGoOfDropped(true);
        load = loadWithRoom(m_view.p_roomWaitForTile(task));
    }
    if (load == ImageLoad::Refused)
        return TileOutcome::Refused;
    if (load == ImageLoad::NoRoom && m_view.p_rebuildAbandoned(task))
        return TileOutcome::Abandoned;
    if (load == ImageLoad::NoRoom && seen && m_view.p_rebuildSuperseded(task))
        return TileOutcome::Superseded;
    if (load == ImageLoad::NoRoom) {
        // A margin tile is cut quietly; a tile seen waited until the lock
        // deadline, which the image's own record tells, and is tried again.
        m_lackedRoom = m_lackedRoom || seen;
        return TileOutcome::Skipped;
    }
    if (load == ImageLoad::Failed && m_view.p_rebuildAbandoned(task))
        return TileOutcome::Abandoned;
    if (load == ImageLoad::Failed) {
        OX_LOG_AS_VIEW(kVisibleTiles, kLogError, "Unable to load tile at pos %f, %f", static_cast<double>(record.x()),
                       static_cast<double>(record.y()));
        return TileOutcome::Skipped;
    }
    ++m_loaded;
    const TilePlace place = cell.atPageEdge
        ? p_placeOfImage(cell, geometry.scale, static_cast<float>(width), static_cast<float>(height))
        : cell.place;
    const boost::shared_ptr<FlatTile> tile =
        boost::make_shared<FlatTile>(m_view.renderer(), Eigen::Vector2f(place.width, place.height), texture);
    tile->setPosition(Eigen::Vector3f(place.x, place.y, 0.f));
    layer->addNode(tile);
    return TileOutcome::Loaded;
}

OXLRPageRebuild::LayerPtr OXLRPageRebuild::loadPhotoLayerIfNeeded()
{
    const UpdateTask& task = m_task;
    OX_LOG_AS_VIEW(kPhotoLayer, kLogInfo, "Update photo layer %p for thread %d", static_cast<void*>(&m_view),
                   threadId());
    LayerPtr photoLayer;
    if (m_view.p_needsPhotoLayer() && task.numberOfPages >= 1) {
        // The spread is the task's: the drawing thread may move the view's own
        // fields meanwhile, and a layer made for another page is dropped by the
        // swap anyway.
        std::vector<boost::shared_ptr<oxlr::core::Page> > pages;
        int photos = 0;
        for (int j = 0; j < task.numberOfPages; ++j) {
            pages.push_back(m_document.pageAtIndex(task.pageIndex + j));
            if (pages.back())
                photos += pages.back()->message().photo_size();
        }
        if (photos > 0) {
            photoLayer = boost::make_shared<CompositeNode>(m_view.renderer(), task.size);
            photoLayer->setName("PhotoLayer");
            PagePixelBudget budget(PagePixelBudget::forPhotos().allowance()
                                   * static_cast<uint64_t>(task.numberOfPages));
            for (int j = 0; j < task.numberOfPages; ++j) {
                if (pages[j] && !p_addPhotos(photoLayer, pages[j]->message(), j, budget))
                    break;
            }
        }
    }
    OX_LOG_AS_VIEW(kPhotoLayer, kLogInfo, "Update photo layer %p done for thread %d", static_cast<void*>(&m_view),
                   threadId());
    return photoLayer;
}

bool OXLRPageRebuild::p_addPhotos(const LayerPtr& photoLayer, const KRMultiLayerRaster::Document_Page& page,
                                  int pageInSpread, PagePixelBudget& budget)
{
    const UpdateTask& task = m_task;
    const float f = task.fitScale;
    for (int q = 0; q < page.photo_size(); ++q) {
        if (m_view.p_rebuildAbandoned(task))
            return false;
        const KRMultiLayerRaster::Document_Photo& photo = page.photo(q);
        boost::shared_ptr<Texture> texture;
        uint32_t width = 0, height = 0;
        const ImageLoad load = loadCharged(m_view.renderer(), bytesOf(m_document, photo.data()), budget,
                                           m_view.p_roomWaitFor(task), MemoryImage::kWholeSide, MemoryImage::kWholeSide, texture, width, height);
        if (load == ImageLoad::Refused) {
            OX_LOG_AS_VIEW(kPhotoLayer, kLogError,
                           "Page %d photos ask for more than %llu pixels at once; the rest are refused.",
                           task.pageIndex + pageInSpread, static_cast<unsigned long long>(budget.allowance()));
            return false;
        }
        if (load != ImageLoad::Loaded && m_view.p_rebuildAbandoned(task))
            return false;
        if (load != ImageLoad::Loaded) {
            OX_LOG_AS_VIEW(kPhotoLayer, kLogError, "Unable to load memory image for photo at index %d", q);
            continue;
        }
        const KRMultiLayerRaster::Document_FloatRect& r = photo.rect();
        const boost::shared_ptr<FlatTile> tile =
            boost::make_shared<FlatTile>(m_view.renderer(), Eigen::Vector2f(f * r.width(), f * r.height()), texture);
        const float x = task.offset.x() + (page.size().width() * f) * static_cast<float>(pageInSpread) + f * r.x();
        const float y = task.offset.y() + f * ((page.size().height() - r.height()) - r.y());
        tile->setPosition(Eigen::Vector3f(x, y, 0.f));
        photoLayer->addNode(tile);
    }
    return true;
}
