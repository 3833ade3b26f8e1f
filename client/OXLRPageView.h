#ifndef CLIENT_OXLRPAGEVIEW_H
#define CLIENT_OXLRPAGEVIEW_H

#include "oxengine/core/AsyncWorkerQueue.h"
#include "oxengine/core/MemoryImage.h"
#include "oxengine/math/Rect.h"
#include "oxengine/renderer/CompositeNode.h"

#include <boost/shared_ptr.hpp>
#include <Eigen/Core>

#include <atomic>
#include <cstddef>
#include <limits>
#include <map>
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
class FlatTile;
class Renderer;
} // namespace renderer
} // namespace oxengine

// One spread of the open document: k consecutive pages side by side, fitted
// into the node and drawn at one zoom scale. Its children, in drawing order,
// are a thumbnail preview per page, the photo layer and one tile layer per
// loaded zoom level, coarsest first. Previews are decoded on the drawing
// thread so that something shows at once; tiles and photos are decoded by the
// view's own worker, which rebuilds a copy of the layers and swaps it in.
// Created with make_shared: the rebuild parents its layers to the view.
class OXLRPageView : public oxengine::renderer::CompositeNode {
public:
    typedef boost::shared_ptr<oxengine::renderer::CompositeNode> LayerPtr;
    typedef std::map<int, LayerPtr> LayerMap;
    typedef boost::shared_ptr<LayerMap> LayerMapPtr;

    // What the drawing thread knew when it asked for a rebuild; the worker
    // works from its own copy, never from the view's fields.
    struct UpdateTask {
        // The visible window in the view's frame, enlarged 1.5 times.
        oxengine::math::Rect rect;
        // The visible window itself, in the view's frame.
        oxengine::math::Rect visible;
        int pageIndex = -1;
        int numberOfPages = 0;
        // -1 until the rebuild chose it.
        int level = -1;
        float zoomScale = 1.f;
        float fitScale = 1.f;
        Eigen::Vector2f offset = Eigen::Vector2f::Zero();
        // The view's size, which the new layers take.
        Eigen::Vector3f size = Eigen::Vector3f::Zero();
        // Counts the views that rebuilds were asked for: a rebuild whose
        // view is no longer the latest is superseded.
        uint64_t generation = 0;
    };

    OXLRPageView(oxengine::renderer::Renderer* renderer, const boost::shared_ptr<OXLRMemoryMapped>& document,
                 int pageIndex, const Eigen::Vector3f& size, int numberOfPages);
    // Stops and joins the worker before anything it reads goes.
    ~OXLRPageView() override;

    void stop() override;
    // Asks the worker to end its rebuild after the tile it is on and to start
    // no other, without waiting for it: several views that are about to go
    // wind down at once, and each is then joined in far less time.
    void requestStop();
    // The zero-elapsed pass relays out, builds the previews and queues a
    // rebuild of the tile and photo layers. A timed pass only asks for that
    // pass when a rebuild waits for uploads to end.
    void update(double elapsed) override;

    // Shows the spread that starts at index, or no page for an index out of
    // range; the same index only renames the node.
    void setPage(int index, int numberOfPages);
    void initLayout();

    float zoomScale() const;
    void setZoomScale(float zoom);
    Eigen::Vector2f scrollPosition() const;
    void setScrollPosition(const Eigen::Vector2f& position);
    int pageIndex() const;
    // The margins left of and below the fitted spread at zoom 1.
    Eigen::Vector2f contentOffset() const;
    // The zoom at which the finest level of the page is reached.
    float maxZoomScale();
    // A window point in the spread's page units from its bottom-left corner;
    // (0, 0) when it hits no page.
    Eigen::Vector2f screenToDocCoord(const Eigen::Vector2f& screen);

    // The clip rectangle grown 1.5 times about its centre, so that a small pan
    // finds its tiles loaded.
    static oxengine::math::Rect enlargedRect(const oxengine::math::Rect& clip);
    // The zoom level a rebuild loads for a scale product on a page of n levels.
    static int levelForScale(float zoomScale, float fitScale, int numberOfLevels);

private:
    typedef boost::unique_lock<boost::recursive_timed_mutex> Lock;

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
    // How a rebuild's loading ended. Superseded: a rebuild of another view
    // of the same page was asked for, and what was loaded so far is swapped
    // in for it to go on from. Abandoned: the page is no longer shown, or
    // the view stops, and nothing of it is kept.
    enum class RebuildEnd { Done, Superseded, Abandoned };
    // What one rebuild works on, on the worker: its own copy of the layers,
    // which the view's tree does not share until a swap.
    struct Rebuild {
        LayerMapPtr layers;
        UpdateTask task;
        // The levels that the task's pages are drawn at.
        std::vector<int> current;
        // The view's tree still holds tiles that the copy dropped, and with
        // them their room.
        bool treeHoldsDropped = false;
        // Tiles decoded and handed to the loader by this rebuild.
        size_t loaded = 0;
        // A tile seen found no room before the lock deadline.
        bool lackedRoom = false;
    };
    // A tile of the level that a rebuild holds or loads, nearest the window's
    // centre first.
    struct TileCandidate {
        int record;
        TilePlace place;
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
    static TilePlace p_placeOf(const TileGeometry& geometry, const KRMultiLayerRaster::Document_Tile& record);
    static PagePixelBudget p_budgetForLevel(const TileGeometry& geometry, const UpdateTask& task);
    static std::vector<TileCandidate> p_candidatesNearestFirst(const KRMultiLayerRaster::Document_ZoomLevel& zoomLevel,
                                                               const std::vector<int>& records,
                                                               const TileGeometry& geometry, const UpdateTask& task);

    void p_updateTransform();
    void p_buildPreviews();
    LayerMapPtr p_copyLayers();
    static LayerMapPtr p_cloneLayers(const LayerMap& layers);
    void p_queueRebuild();
    static std::pair<int, LayerPtr> copyNode(const std::pair<const int, LayerPtr>& entry);

    // The rebuild, on the worker thread.
    void p_update(UpdateTask task);
    static void p_removeFailedTiles(const LayerMapPtr& layers);
    void removeHiddenTiles(const LayerMapPtr& layers, const UpdateTask& task);
    // The levels that the task's pages are drawn at.
    std::vector<int> p_currentLevels(const UpdateTask& task) const;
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
    RebuildEnd updateVisibleTiles(Rebuild& rebuild, VisibleCoverage& coverage);
    enum class PageOutcome { Done, LevelMissing, Superseded, Abandoned };
    PageOutcome p_loadPageTiles(Rebuild& rebuild, int pageInSpread, VisibleCoverage& coverage);
    // Skipped: the tile is not to be loaded now. Refused: it would pass the
    // layer's budget. Superseded, Abandoned: as the rebuild's end.
    enum class TileOutcome { Skipped, Loaded, Refused, Superseded, Abandoned };
    // The coarsest level's tiles, like those seen, may wait for room.
    TileOutcome p_loadTile(Rebuild& rebuild, const LayerPtr& layer, const TileCandidate& candidate,
                           const KRMultiLayerRaster::Document_Tile& record, PagePixelBudget& budget, bool coarsest);
    // Lets go of what the view's tree holds and the rebuild no longer needs,
    // by swapping a copy of its work so far in: first the tiles it dropped,
    // then, if that was not enough, the level held only until the current
    // one shows. False when there was nothing (more) to let go.
    bool p_letGoOfDropped(Rebuild& rebuild, bool fallbackToo);
    static void p_logRefusal(const TileCandidate& candidate, int pageIndex, int level, uint64_t allowance);
    // True once the view was stopped or shows another page than the task's.
    bool p_rebuildAbandoned(const UpdateTask& task) const;
    // True once a rebuild of another view was asked for.
    bool p_rebuildSuperseded(const UpdateTask& task) const;
    oxengine::core::MemoryImage::RoomWait p_roomWaitFor(const UpdateTask& task) const;
    oxengine::core::MemoryImage::RoomWait p_roomWaitForTile(const UpdateTask& task) const;
    static oxengine::core::MemoryImage::RoomWait p_roomNow();
    static oxengine::core::MemoryImage::RoomWait p_roomForMargin();
    static bool p_tileContainsPoint(const boost::shared_ptr<oxengine::renderer::Node>& tile,
                                    const Eigen::Vector2f& point);
    LayerPtr loadPhotoLayerIfNeeded(const UpdateTask& task);
    bool p_needsPhotoLayer();
    // False when no further photo is to be loaded.
    bool p_addPhotos(const LayerPtr& photoLayer, const KRMultiLayerRaster::Document_Page& page, int pageInSpread,
                     const UpdateTask& task, PagePixelBudget& budget);
    void swapRenderingTree(const LayerPtr& photo, const LayerMapPtr& layers, const UpdateTask& task);
    // After a swap: asks the next frame for another rebuild while the level
    // held before waits for the current one's uploads, or while a tile seen
    // is missing for want of room.
    void p_askForFollowUp(bool awaitingUploads, size_t pending, const Rebuild& rebuild);

    // Written under subnodesMutex on the drawing thread; the worker reads it
    // between two tiles to learn whether its rebuild is still wanted.
    std::atomic<int> m_pageIndex;
    boost::shared_ptr<OXLRMemoryMapped> m_document;
    float m_zoomScale;
    float m_fitScale;
    Eigen::Vector2f m_offset;
    LayerPtr m_photoLayer;
    LayerMapPtr m_vectorLayers;
    Eigen::Vector2f m_layoutSize;
    Eigen::Vector2f m_scroll;
    std::vector<boost::shared_ptr<oxengine::renderer::FlatTile> > m_previewTiles;
    // A thumbnail found no room in memory: the previews are built again on a
    // later frame.
    bool m_previewsPending = false;
    // After every field the worker reads, so that it is stopped and joined
    // before any of them is destroyed.
    oxengine::core::AsyncWorkerQueue<void, 1> m_workerQueue;
    std::atomic<bool> m_stopRequested{false};
    // Set by a rebuild that keeps a coarser level only until the current
    // one's textures are uploaded, or that left a tile seen without room:
    // the next frame asks for another rebuild.
    std::atomic<bool> m_followUpWanted{false};
    // The drawing thread's own: the last rebuild asked for, and the count of
    // views asked for, which the worker reads to learn whether its rebuild
    // is still the latest.
    UpdateTask m_lastQueued;
    std::atomic<uint64_t> m_generation{0};
    // The worker's own: uploads still pending at the last rebuild, and the
    // follow-ups in a row that saw none of them done nor any tile loaded.
    size_t m_pendingBefore = std::numeric_limits<size_t>::max();
    int m_stalledFollowUps = 0;
    int m_numberOfPages;
};

#endif
