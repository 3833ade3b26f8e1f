#ifndef CLIENT_OXLRDOCUMENTVIEW_H
#define CLIENT_OXLRDOCUMENTVIEW_H

#include "oxengine/renderer/Animation.h"
#include "oxengine/renderer/CompositeNode.h"

#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>
#include <Eigen/Core>
#include <cstdint>

namespace oxengine {
namespace input {
class Gesture;
class GestureChain;
class LongPressGesture;
class PanGesture;
class ScaleGesture;
class SwipeGesture;
class TapGesture;
struct InputEvent;
} // namespace input
namespace renderer {
class Renderer;
}
} // namespace oxengine

class OXLRMemoryMapped;
class OXLRPageView;
class OXLRDocumentViewDelegate;

// The scene's root while a document is shown: a horizontal row of three page
// views (previous, current and next spread), 20 units apart, each as large as
// the view. It pages, lays out and moves that row, turns touches into page
// turns, pans, pinches and taps, and reports to its delegate. It must be owned
// by a boost::shared_ptr, because the delegate receives it as one. Main thread
// only.
class OXLRDocumentView : public oxengine::renderer::CompositeNode {
public:
    enum State {
        STATE_IDLE = 0,
        STATE_CENTERING = 1,
        STATE_PREVIOUS_PAGE_TURN = 2,
        STATE_NEXT_PAGE_TURN = 3,
        STATE_ZOOMING = 4,
        STATE_INERTIA = 5
    };

    OXLRDocumentView(oxengine::renderer::Renderer* renderer, const Eigen::Vector3f& size);
    ~OXLRDocumentView() override;

    void update(double elapsed) override;

    bool setDocument(const boost::shared_ptr<OXLRMemoryMapped>& document);
    void closeDocument();
    void setPageIndex(int index);
    int pageIndex() const;
    Eigen::Vector2f pageSize(int index) const;
    void setDelegate(const boost::weak_ptr<OXLRDocumentViewDelegate>& delegate);
    boost::shared_ptr<OXLRDocumentViewDelegate> delegate() const;
    void onInputEvent(const oxengine::input::InputEvent& event);
    // Ends the touch under way as a lift that turns nothing would, but tells
    // no tap, double tap or long press for it: the finger is no longer ours
    // to follow (the reader paused or lost its window while it was down).
    void cancelTouch();
    void zoomToPointWithScaleAnimated(const Eigen::Vector2f& point, float scale, bool animated);

    int numberOfPagesAtIndex(int index) const;
    int nextPageIndex(int index) const;
    int previousPageIndex(int index) const;
    void previousPage();
    void nextPage();
    void setPagesPerView(int count);

    void setDocumentScroll(const Eigen::Vector2f& scroll);
    void setDocumentScrollX(float x);

private:
    int p_numberOfPages() const;
    void p_wireGestures();
    static bool p_isGestureActive(boost::shared_ptr<oxengine::input::Gesture> first,
                                  boost::shared_ptr<oxengine::input::Gesture> second);

    void p_loadPages(int index);
    void p_layoutPages();
    bool p_validateDocumentViewState() const;
    void p_updatePageIndex(int index);
    void p_fitLeavingCentrePage();
    void p_shiftPagesBackward(int distance, int index);
    void p_shiftPagesForward(int distance, int index);
    void p_repage(const boost::shared_ptr<OXLRPageView>& page, int index);
    void p_releasePages();

    void p_handleScale(oxengine::input::Gesture& gesture);
    void p_handlePan(oxengine::input::Gesture& gesture);
    void p_handlePanActive(oxengine::input::PanGesture& pan);
    void p_handlePanRelease(oxengine::input::PanGesture& pan, const char* function);
    void p_handleSwipe(oxengine::input::Gesture& gesture);
    void p_handleLongPress(oxengine::input::Gesture& gesture, Eigen::Vector2f position);
    void p_handleTap(oxengine::input::Gesture& gesture, Eigen::Vector2f position);
    void p_handleDoubleTap(oxengine::input::Gesture& gesture, Eigen::Vector2f position);

    void p_syncGestures();
    void p_resetGestureBases();
    void p_comeToRest();
    // The zooms the centre page rests in are from 1 to this: a page whose
    // fit already outgrows its finest level has nothing to zoom in to, and
    // resting below its fit would show it smaller than the window allows.
    float p_largestRestingZoom() const;
    void p_startInertia(const Eigen::Vector2f& velocity);
    void p_stopInertia();
    void p_updateInertia();
    void p_clampCenterPageScrollToEdge();
    void p_distributePanOffset(const Eigen::Vector2f& pan, Eigen::Vector2f& pageScroll, Eigen::Vector2f& overflow);
    Eigen::Vector2f p_fittedMargins() const;
    Eigen::Vector2f p_contentMargins() const;
    Eigen::Vector2f p_zoomTargetScroll(const Eigen::Vector2f& point, float scale) const;

    void p_animateToNextPage();
    void p_animateToPreviousPage();
    void p_animateToCenter();
    void p_startAnimation(const boost::shared_ptr<oxengine::renderer::Animation>& animation, State state);
    // Ends the current animation where it stands, without its handlers: they
    // would go on from the page or the document it started on.
    void p_dropAnimation();
    // Ends the animation or the glide under way, the row back at 0 and the
    // gestures' bases taken from the centre page as it stands.
    void p_endAnimationWhereItStands();
    // The same, and the gestures' bases at rest, for a row of new pages.
    void p_restRow();
    boost::shared_ptr<oxengine::renderer::Animation> p_makeAnimation(const char* name);
    void p_bindZoomKey(oxengine::renderer::Animation& animation, float from, float to);
    void p_bindDocumentScrollKey(oxengine::renderer::Animation& animation, float to);
    // pageCalls is the count of page calls when the turn started.
    void p_nextPageTurnDidFinish(oxengine::renderer::Animation& animation, unsigned pageCalls);
    void p_previousPageTurnDidFinish(oxengine::renderer::Animation& animation, unsigned pageCalls);
    void p_pageTurnDidFinish(unsigned pageCalls, int index);
    void p_zoomAnimationDidFinish(oxengine::renderer::Animation& animation);
    void p_centerAnimationDidUpdate(oxengine::renderer::Animation& animation);
    void p_zoomAnimationDidUpdate(oxengine::renderer::Animation& animation, float scale, Eigen::Vector2f from,
                                  Eigen::Vector2f to);
    bool p_isAnimationRunning() const;
    // Resets every gesture, cancelling any tap or long press still to be
    // told. Each recogniser then waits for a new press, so the rest of the
    // touch under way, its moves and its release, does nothing.
    void p_forgetTouch();

    boost::shared_ptr<OXLRDocumentView> p_self();
    void p_tellPageTap(const Eigen::Vector2f& position, bool longPress, const char* function);
    void p_tellScrollToPage(int index);
    void p_tellScrollBeyondLastPage();
    void p_tellScrollBeforeFirstPage();

    Eigen::Vector2f m_layoutSize;
    boost::shared_ptr<OXLRMemoryMapped> m_document;
    boost::shared_ptr<OXLRPageView> m_leftPage;
    boost::shared_ptr<OXLRPageView> m_centerPage;
    boost::shared_ptr<OXLRPageView> m_rightPage;
    int32_t m_pageIndex;
    // Page calls accepted so far: a turn that ends after one lands where
    // that call asked, not where the turn was going.
    unsigned m_pageCalls = 0;
    boost::shared_ptr<oxengine::input::GestureChain> m_gestureChain;
    boost::shared_ptr<oxengine::input::ScaleGesture> m_scaleGesture;
    boost::shared_ptr<oxengine::input::PanGesture> m_panGesture;
    boost::shared_ptr<oxengine::input::SwipeGesture> m_swipeGesture;
    boost::shared_ptr<oxengine::input::LongPressGesture> m_longPressGesture;
    boost::shared_ptr<oxengine::input::TapGesture> m_doubleTapGesture;
    boost::shared_ptr<oxengine::input::TapGesture> m_singleTapGesture;
    boost::shared_ptr<oxengine::renderer::Animation> m_animation;
    Eigen::Vector2f m_panReference;
    Eigen::Vector2f m_documentScroll;
    State m_state;
    boost::weak_ptr<OXLRDocumentViewDelegate> m_delegate;
    Eigen::Vector2f m_inertiaVelocity;
    int32_t m_pagesPerView;
};

#endif
