#ifndef CLIENT_OXLRPAGEREBUILD_H
#define CLIENT_OXLRPAGEREBUILD_H

#include "client/OXLRPageView.h"

#include "oxengine/core/MemoryImage.h"
#include "oxengine/math/Rect.h"

#include <boost/shared_ptr.hpp>
#include <Eigen/Core>

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

class OXLRMemoryMapped;
class PagePixelBudget;

namespace KRMultiLayerRaster {
class Document_Page;
class Document_Tile;
class Document_ZoomLevel;
} // namespace KRMultiLayerRaster

namespace oxengine {
namespace renderer {
class Node;
} // namespace renderer
} // namespace oxengine

// One rebuild of a page view's tile and photo layers, on the view's worker
// thread: the level to load, the tiles kept, dropped and loaded within the
// room in memory, the level held until the current one shows, the photos,
// and the swap into the view. It works on its own copy of the layers, which
// the view's tree does not share until a swap, and reaches the view's guarded
// state only through the view's own calls.
class OXLRPageRebuild {
public:
    typedef OXLRPageView::LayerPtr LayerPtr;
    typedef OXLRPageView::LayerMap LayerMap;
    typedef OXLRPageView::LayerMapPtr LayerMapPtr;
    typedef OXLRPageView::UpdateTask UpdateTask;

    // The view and its document outlive the rebuild: the view's destructor
    // joins the worker first.
    OXLRPageRebuild(OXLRPageView& view, const OXLRMemoryMapped& document, const UpdateTask& task);

    // Chooses the level, loads into a copy of the view's layers what the
    // task's window shows and swaps it in; run once, then let go.
    void run();

private:
    // Where the tiles of one level of one page of the spread lie in the view's
    // frame at zoom 1.
    struct TileGeometry {
        int level;
        // View units per level pixel.
        float scale;
        float levelScale;
        int tileWidth;
        int tileHeight;
        float pageLeft;
        float pageWidth;
        float pageHeight;
        Eigen::Vector2f offset;
    };
    // A tile's bottom-left corner and size in the view's frame at zoom 1.
    struct TilePlace {
        float x;
        float y;
        float width;
        float height;
    };
    // A tile's cell cut to its page: where its image may show, in the view's
    // frame and in level pixels.
    struct TileCell {
        TilePlace place;
        float pixelWidth;
        float pixelHeight;
        // The page's right or bottom edge cuts the cell.
        bool atPageEdge;
    };
    // How a rebuild's loading ended. Superseded: a rebuild of another view
    // of the same page was asked for, and what was loaded so far is swapped
    // in for it to go on from. Abandoned: the page is no longer shown, or
    // the view stops, and nothing of it is kept.
    enum class RebuildEnd { Done, Superseded, Abandoned };
    // A tile of the level that a rebuild holds or loads, nearest the window's
    // centre first.
    struct TileCandidate {
        int record;
        TileCell cell;
        // Meets the visible window, not only the margin around it.
        bool visible;
        float distance;
    };
    // The tiles of the current level that meet the visible window: missing
    // ones are neither held nor loaded, pending ones wait for their upload.
    struct VisibleCoverage {
        size_t missing = 0;
        size_t pending = 0;
    };
    static TileGeometry p_tileGeometry(const KRMultiLayerRaster::Document_Page& page, int level, int pageInSpread,
                                       const UpdateTask& task);
    static TileCell p_cellOf(const TileGeometry& geometry, const KRMultiLayerRaster::Document_Tile& record);
    // A point that every tile drawn in the cell holds, however little of its
    // image shows.
    static Eigen::Vector2f p_pointHeldIn(const TileCell& cell, float scale);
    // Where a decoded image of width x height pixels shows in a cell at the
    // page's edge: at the level's scale from the cell's top-left corner, and
    // no further than the cell.
    static TilePlace p_placeOfImage(const TileCell& cell, float scale, float width, float height);
    static PagePixelBudget p_budgetForLevel(const TileGeometry& geometry, const UpdateTask& task);
    static std::vector<TileCandidate> p_candidatesNearestFirst(const KRMultiLayerRaster::Document_ZoomLevel& zoomLevel,
                                                               const std::vector<int>& records,
                                                               const TileGeometry& geometry, const UpdateTask& task);

    static void p_removeFailedTiles(const LayerMapPtr& layers);
    void removeHiddenTiles();
    // The levels that the task's pages are drawn at.
    std::vector<int> p_currentLevels() const;
    // Of the levels held besides the coarsest and the current ones, the one
    // that shows most of the visible window; -1 when none shows any of it.
    static int p_fallbackLevel(const LayerMap& layers, const std::vector<int>& current,
                               const oxengine::math::Rect& visible);
    // Drops every level but the coarsest and the current ones.
    static void p_dropFallbacks(LayerMap& layers, const std::vector<int>& current);
    static void p_removeHiddenTilesInLayer(const std::pair<const int, LayerPtr>& entry,
                                           const oxengine::math::Rect& rect);
    static bool p_isTileHidden(const boost::shared_ptr<oxengine::renderer::Node>& tile,
                               const oxengine::math::Rect& rect);
    RebuildEnd updateVisibleTiles(VisibleCoverage& coverage);
    enum class PageOutcome { Done, LevelMissing, Superseded, Abandoned };
    PageOutcome p_loadPageTiles(int pageInSpread, VisibleCoverage& coverage);
    // Skipped: the tile is not to be loaded now. Refused: it would pass the
    // layer's budget. Superseded, Abandoned: as the rebuild's end.
    enum class TileOutcome { Skipped, Loaded, Refused, Superseded, Abandoned };
    // The coarsest level's tiles, like those seen, may wait for room.
    TileOutcome p_loadTile(const LayerPtr& layer, const TileCandidate& candidate,
                           const KRMultiLayerRaster::Document_Tile& record, PagePixelBudget& budget,
                           const TileGeometry& geometry);
    // Lets go of what the view's tree holds and the rebuild no longer needs,
    // by swapping a copy of its work so far in: first the tiles it dropped,
    // then, if that was not enough, the level held only until the current
    // one shows. False when there was nothing (more) to let go.
    bool p_letGoOfDropped(bool fallbackToo);
    static void p_logRefusal(const TileCandidate& candidate, int pageIndex, int level, uint64_t allowance);
    static oxengine::core::MemoryImage::RoomWait p_roomNow();
    static oxengine::core::MemoryImage::RoomWait p_roomForMargin();
    LayerPtr loadPhotoLayerIfNeeded();
    // False when no further photo is to be loaded.
    bool p_addPhotos(const LayerPtr& photoLayer, const KRMultiLayerRaster::Document_Page& page, int pageInSpread,
                     PagePixelBudget& budget);

    OXLRPageView& m_view;
    const OXLRMemoryMapped& m_document;
    // The rebuild's own copy of the view's layers.
    LayerMapPtr m_layers;
    UpdateTask m_task;
    // The levels that the task's pages are drawn at.
    std::vector<int> m_current;
    // The view's tree still holds tiles that the copy dropped, and with
    // them their room.
    bool m_treeHoldsDropped = false;
    // Tiles decoded and handed to the loader by this rebuild.
    size_t m_loaded = 0;
    // A tile seen found no room before the lock deadline.
    bool m_lackedRoom = false;
};

#endif
