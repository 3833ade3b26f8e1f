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
    // Lays the spread out again at once: the document view reads the fit
    // (the largest zoom, the margins, tapped points) before the next frame.
    void setSize(const Eigen::Vector3f& size) override;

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

    void p_updateTransform();
    void p_buildPreviews();
    void p_queueRebuild();
    static std::pair<int, LayerPtr> copyNode(const std::pair<const int, LayerPtr>& entry);

    // The rebuild, on the worker thread: one OXLRPageRebuild a task, which
    // reaches the view's guarded state through the calls below alone.
    friend class OXLRPageRebuild;
    void p_update(UpdateTask task);
    LayerMapPtr p_copyLayers();
    static LayerMapPtr p_cloneLayers(const LayerMap& layers);
    // True once the view was stopped or shows another page than the task's.
    bool p_rebuildAbandoned(const UpdateTask& task) const;
    // True once a rebuild of another view was asked for.
    bool p_rebuildSuperseded(const UpdateTask& task) const;
    oxengine::core::MemoryImage::RoomWait p_roomWaitFor(const UpdateTask& task) const;
    oxengine::core::MemoryImage::RoomWait p_roomWaitForTile(const UpdateTask& task) const;
    bool p_needsPhotoLayer();
    void swapRenderingTree(const LayerPtr& photo, const LayerMapPtr& layers, const UpdateTask& task);
    // After a swap: asks the next frame for another rebuild while the level
    // held before waits for the current one's uploads, or while a tile seen
    // is missing for want of room. Loaded counts the tiles the rebuild
    // decoded; lackedRoom tells that a tile seen found no room.
    void p_askForFollowUp(bool awaitingUploads, size_t pending, size_t loaded, bool lackedRoom);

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
